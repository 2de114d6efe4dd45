#include "CORE/Platform/ExitGuard.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace kestrin {

void ExitGuard::Arm(int deadlineMs, const char* why) {
    try {
        std::thread([deadlineMs, why] {
            std::this_thread::sleep_for(std::chrono::milliseconds(deadlineMs));
            const ssize_t written = write(STDERR_FILENO, why, std::strlen(why));
            (void)written;
            _exit(0);
        }).detach();
    } catch (...) {
        // No thread to be had: the process ends when its teardown does.
    }
}

void ExitGuard::ArmForTeardown() {
    // Lines still in stdio's buffers would be lost to _exit.
    std::fflush(nullptr);
    Arm(kTeardownDeadlineMs,
        "kestrin: the game had left and saved, but its teardown was not over a second later (SDL waiting on a "
        "display or sound server that does not answer); the program ends now\n");
}

}  // namespace kestrin
