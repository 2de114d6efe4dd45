#include "CORE/Platform/PosixCloseSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace kestrin {

namespace {
ICloseSignals* g_closeSignals = nullptr;
volatile sig_atomic_t g_requested = 0;
// Written by the handler, read by sleeps: a signal taken by another thread (SDL's, FFmpeg's)
// still wakes the main thread's sleep.
int g_wake[2] = {-1, -1};

void OnCloseSignal(int) {
    const int saved = errno;
    g_requested = 1;
    if (g_wake[1] >= 0) {
        const char byte = 1;
        // Full (a request already waits) or not: either way a sleep wakes.
        const ssize_t written = write(g_wake[1], &byte, 1);
        (void)written;
    }
    errno = saved;
}

void DrainWake() {
    if (g_wake[0] < 0) return;
    char buffer[64];
    while (read(g_wake[0], buffer, sizeof buffer) > 0) {
    }
}

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

ICloseSignals* GetCloseSignals() {
    static PosixCloseSignals posix;
    return g_closeSignals ? g_closeSignals : &posix;
}

void SetCloseSignals(ICloseSignals* signals) { g_closeSignals = signals; }

bool PosixCloseSignals::Install() {
    bool failed = false;
    if (g_wake[0] < 0) failed |= pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0;
    struct sigaction action = {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and waits carry on; the request is seen at the next frame (the
    // pacer's sleep, which no restart resumes, ends at once).
    action.sa_flags = SA_RESTART;
    failed |= sigaction(SIGINT, &action, nullptr) != 0;
    failed |= sigaction(SIGTERM, &action, nullptr) != 0;
    // Started under nohup, the game was asked to outlive its terminal: SIGHUP stays ignored.
    struct sigaction hangup = {};
    if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN)
        failed |= sigaction(SIGHUP, &action, nullptr) != 0;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    failed |= sigaction(SIGPIPE, &ignore, nullptr) != 0;
    return failed;
}

bool PosixCloseSignals::TakeRequest() {
    if (!g_requested) return false;
    // The flag first: a signal between the two stays a request for the next call.
    g_requested = 0;
    DrainWake();
    return true;
}

bool PosixCloseSignals::HasRequest() const { return g_requested != 0; }

bool PosixCloseSignals::SleepUnlessCloseRequested(uint32_t milliseconds) {
    const uint64_t end = MonotonicNs() + static_cast<uint64_t>(milliseconds) * 1000000ull;
    for (;;) {
        if (g_requested || GetCloseSignals()->HasRequest()) return true;
        const uint64_t now = MonotonicNs();
        if (now >= end) return false;
        const uint64_t left = end - now;
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(left / 1000000000ull);
        wait.tv_nsec = static_cast<long>(left % 1000000000ull);
        pollfd wake{g_wake[0], POLLIN, 0};
        // Another signal (a child's end, a resize) only shortens the wait: it goes on for the rest.
        if (ppoll(&wake, g_wake[0] >= 0 ? 1 : 0, &wait, nullptr) > 0 && !g_requested) {
            // A byte left over from a request already taken: the sleep goes on.
            DrainWake();
        }
    }
}

}  // namespace kestrin
