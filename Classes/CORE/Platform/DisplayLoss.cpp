#include "CORE/Platform/DisplayLoss.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "CORE/CLogWindow.h"

// Last: the Display's request buffer is needed (see OnIoErrorExit), and this header defines
// macros named min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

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
// Errors that libraries make up on the client side for requests on the dead connection (GLX's
// "bad drawable" for the swap under way) would reach Xlib's default handler, which exits.
int OnErrorAfterLoss(Display*, XErrorEvent*) { return 0; }

// SDL wakes its wait for events with an event it sends, on a second connection of its own, to
// the window the wait began with. When that window is destroyed on the main connection in the
// meantime (a message box closed by the very key that woke the wait), the server may take the
// destruction first and answers the send with BadWindow, read on the wakeup connection's next
// use. An event with no window left to go to is simply not delivered; Xlib's default handler
// would end the program with status 1 for it. Any other error goes on as before.
XErrorHandler g_errorHandlerBefore = nullptr;

int OnError(Display* display, XErrorEvent* error) {
    if (error->request_code == X_SendEvent && error->error_code == BadWindow) return 0;
    // SDL's handler, put on in front of ours when its video starts, calls the one it found:
    // ours again when that was ours. Then Xlib's own ends the program, as it would have.
    thread_local bool inside = false;
    if (inside || !g_errorHandlerBefore) return _XDefaultError(display, error);
    inside = true;
    const int result = g_errorHandlerBefore(display, error);
    inside = false;
    return result;
}

int OnIoError(Display* display) {
    XSetErrorHandler(&OnErrorAfterLoss);
    DisplayLoss::Mark("the display connection was lost (the X server went away)");
    if (IsWatched(display)) return 0;
    Say("kestrin: a display connection of the window system's own was lost; the program ends now\n");
    _exit(0);
}

// Returning makes the call that noticed the loss return; every later call on the connection
// returns at once (Xlib marks it dead), and the window system makes none. Requests made after
// the loss (by the rest of that call, or by the renderer before the game has left) are never
// sent, and once Xlib's request buffer is full its request calls write through a null pointer:
// the dead connection gets a buffer large enough for anything the leave may still ask of it.
void OnIoErrorExit(Display* display, void*) {
    constexpr size_t kRoom = size_t(16) << 20;
    if (display->bufmax - display->buffer >= static_cast<ptrdiff_t>(kRoom)) return;
    char* room = static_cast<char*>(std::malloc(kRoom));
    if (!room) return;
    display->buffer = display->bufptr = room;
    display->bufmax = room + kRoom;
}

// After the loss, Xlib asserts when a call of SDL's still under way makes a new X resource
// (the connection gives no more ids): that ends the program as the guard would.
void OnAbortAfterLoss(int) {
    Say("kestrin: Xlib gave up on the lost display connection; the program ends now\n");
    _exit(0);
}

}  // namespace

void DisplayLoss::InstallX11Handler() {
    XSetIOErrorHandler(&OnIoError);
    InstallX11ErrorFilter();
}

void DisplayLoss::InstallX11ErrorFilter() {
    // After the loss every error is dropped already.
    if (Lost()) return;
    const XErrorHandler before = XSetErrorHandler(&OnError);
    if (before != &OnError) g_errorHandlerBefore = before;
}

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
    struct sigaction action = {};
    action.sa_handler = &OnAbortAfterLoss;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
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
