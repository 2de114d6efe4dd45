#include "CORE/Platform/DisplayLoss.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "CORE/CLogWindow.h"

namespace kestrin {

namespace {

std::atomic<bool> g_lost{false};

// The connections with our exit handler. Xlib calls the handlers on the thread that used the
// connection; SDL uses its connections from the main thread only.
constexpr int kMaxWatched = 8;
Display* g_watched[kMaxWatched] = {};
int g_watchedCount = 0;

bool IsWatched(const Display* display) {
    for (int i = 0; i < g_watchedCount; ++i)
        if (g_watched[i] == display) return true;
    return false;
}

// Straight to the descriptor: the guard's thread must not wait on a lock of stdio or the log
// that the stuck main thread may hold.
void Say(const char* text) {
    const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

// Xlib calls this first on a connection's loss; its default prints and exits. Returning lets
// Xlib call the connection's exit handler: ours on a watched connection (and the failed call
// returns), Xlib's exit(1) on any other, which is not let happen.
int OnIoError(Display* display) {
    DisplayLoss::Mark("the display connection was lost (the X server went away)");
    if (IsWatched(display)) return 0;
    Say("kestrin: a display connection of the window system's own was lost; the program ends now\n");
    _exit(0);
}

// Returning makes the call that noticed the loss return; every later call on the connection
// returns at once (Xlib marks it dead), and the window system makes none.
void OnIoErrorExit(Display*, void*) {}

}  // namespace

void DisplayLoss::InstallX11Handler() { XSetIOErrorHandler(&OnIoError); }

void DisplayLoss::WatchX11(void* display) {
    if (!display) return;
    InstallX11Handler();
    Display* d = static_cast<Display*>(display);
    if (IsWatched(d) || g_watchedCount == kMaxWatched) return;
    g_watched[g_watchedCount++] = d;
    XSetIOErrorExitHandler(d, &OnIoErrorExit, nullptr);
}

void DisplayLoss::Mark(const char* how) {
    if (g_lost.exchange(true)) return;
    LogConsole("Kestrin: %s; the game closes", how);
    try {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kLeaveDeadlineMs));
            Say("kestrin: the game had not closed a second after the display's loss; the program ends now\n");
            _exit(0);
        }).detach();
    } catch (...) {
        // No thread to be had: the leave goes on without its guard.
    }
}

void DisplayLoss::CheckWayland(void* display) {
    if (!display || Lost()) return;
    // SDL loads the client library itself; it is only looked up here, never loaded.
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library) return;
    using GetError = int (*)(void*);
    const auto getError = reinterpret_cast<GetError>(dlsym(library, "wl_display_get_error"));
    const bool broken = getError && getError(display) != 0;
    dlclose(library);
    if (broken) Mark("the display connection was lost (the Wayland compositor went away)");
}

bool DisplayLoss::Lost() { return g_lost.load(std::memory_order_relaxed); }

void DisplayLoss::ExitIfLost(int status) {
    if (!Lost()) return;
    std::fflush(nullptr);
    _exit(status);
}

}  // namespace kestrin
