#include "CORE/Platform/ExitGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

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
// Whether the main thread waits for a processor (state R in /proc/self/stat, which describes the
// process's first thread) rather than in a call: on a machine loaded to the full it can go a
// deadline without being run at all, and that is slow, not stuck. A thread blocked on a server
// that does not answer sleeps (S or D).
bool MainThreadIsRunnable() {
    const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    // The name in parentheses may hold anything: the state follows its last ')'.
    const char* end = std::strrchr(text, ')');
    return end && end[1] == ' ' && end[2] == 'R';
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
            for (int later = 0; whileProgressing && later < kProgressLimitMs; later += deadlineMs) {
                const unsigned now = g_progress.load();
                if (now == seen && !MainThreadIsRunnable()) break;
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
