#include "CORE/Platform/ExitGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "CORE/Platform/ProcessorLoad.h"
#include "CORE/TeardownStep.h"

namespace kestrin {

namespace {
std::atomic<int> g_holds{0};
std::atomic<unsigned> g_progress{0};
// The teardown guard's line, around the step under way.
const char kTeardownBefore[] = "kestrin: the game had left and saved, but its teardown was not over a second later (";
const char kTeardownAfter[] = "); the program ends now\n";
const char kSdlTeardown[] = "SDL waiting on a display or sound server that does not answer";

void WriteText(const char* text) {
    const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}
// What /proc/self/stat says of the process: whether its main thread waits for a processor (state
// R of the process's first thread) rather than in a call: on a machine loaded to the full it can
// go a deadline without being run at all, and that is slow, not stuck (a thread blocked on a
// server that does not answer sleeps, S or D); and the processor time all its threads have had,
// in milliseconds (-1 when it cannot be read).
struct SProcessLook {
    bool mainRunnable = false;
    long processorMs = -1;
};

SProcessLook LookAtProcess() {
    SProcessLook look;
    const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return look;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return look;
    text[got] = '\0';
    // The name in parentheses may hold anything: the state follows its last ')', and the user
    // and system times are the 12th and 13th fields after it.
    const char* field = std::strrchr(text, ')');
    if (!field || field[1] != ' ') return look;
    field += 2;
    look.mainRunnable = *field == 'R';
    long ticks[2] = {-1, -1};
    for (int index = 1; *field && index <= 13; ++index) {
        if (index >= 12) ticks[index - 12] = std::strtol(field, nullptr, 10);
        field = std::strchr(field, ' ');
        if (!field) break;
        ++field;
    }
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (ticks[0] >= 0 && ticks[1] >= 0 && perSecond > 0) look.processorMs = (ticks[0] + ticks[1]) * 1000 / perSecond;
    return look;
}
}  // namespace

ExitGuard::Hold::Hold() { ++g_holds; }

ExitGuard::Hold::~Hold() { --g_holds; }

void ExitGuard::NoteProgress() { g_progress.fetch_add(1, std::memory_order_relaxed); }

void ExitGuard::Arm(int deadlineMs, const char* why, bool whileProgressing) {
    try {
        std::thread([deadlineMs, why, whileProgressing] {
            unsigned seen = g_progress.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(deadlineMs));
            const long processorAtDeadline = LookAtProcess().processorMs;
            for (int later = 0;; later += deadlineMs) {
                const unsigned now = g_progress.load();
                const SProcessLook look = LookAtProcess();
                const bool slow = whileProgressing && (now != seen || look.mainRunnable);
                const bool busy = ProcessorLoad::Busy();
                if (!slow && !busy) break;
                if (!busy && later >= kProgressLimitMs) break;
                // A busy machine runs the process seldom: what counts there is the work it did.
                if (busy && ((look.processorMs >= 0 && processorAtDeadline >= 0 &&
                              look.processorMs - processorAtDeadline >= kProgressLimitMs) ||
                             later >= kBusyLimitMs))
                    break;
                seen = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(deadlineMs));
            }
            constexpr int kStepMs = 10;
            for (int held = 0; g_holds.load() > 0 && held < kHoldLimitMs; held += kStepMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
            if (why) {
                WriteText(why);
            } else {
                const char* step = TeardownStep::Current();
                WriteText(kTeardownBefore);
                WriteText(step ? step : kSdlTeardown);
                WriteText(kTeardownAfter);
            }
            _exit(0);
        }).detach();
    } catch (...) {
        // No thread to be had: the process ends when its teardown does.
    }
}

void ExitGuard::ArmForTeardown() {
    // Lines still in stdio's buffers would be lost to _exit.
    std::fflush(nullptr);
    // The line names the step under way when the time is up (TeardownStep).
    Arm(kTeardownDeadlineMs, nullptr);
}

}  // namespace kestrin
