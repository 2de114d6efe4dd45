#include "CORE/Platform/DisplayLoss.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "CORE/CLogWindow.h"
#include "CORE/Platform/ExitGuard.h"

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

// The wl_display of SDL's Wayland driver, for the look at the end of main.
void* g_wayland = nullptr;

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

// Ends the process with status 0 kLeaveDeadlineMs after the first call, unless it ended before
// or its main thread still comes round (then later, when it stops doing so).
void ArmGuard() {
    static std::atomic<bool> armed{false};
    if (armed.exchange(true)) return;
    ExitGuard::Arm(DisplayLoss::kLeaveDeadlineMs,
                   "kestrin: the game had not closed in time after the display's loss; the program ends now\n", true);
}

// The functions of the Wayland client library that SDL loaded. It is only looked up, never
// loaded; the reference taken keeps it for the functions kept. Null until SDL loaded it.
struct WaylandCalls {
    int (*getError)(void*);
    int (*getFd)(void*);
    int (*flush)(void*);
};

const WaylandCalls* Wayland() {
    static WaylandCalls calls = {};
    static std::atomic<bool> found{false};
    if (found.load()) return &calls;
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library) return nullptr;
    calls.getError = reinterpret_cast<int (*)(void*)>(dlsym(library, "wl_display_get_error"));
    calls.getFd = reinterpret_cast<int (*)(void*)>(dlsym(library, "wl_display_get_fd"));
    calls.flush = reinterpret_cast<int (*)(void*)>(dlsym(library, "wl_display_flush"));
    if (!calls.getError || !calls.getFd || !calls.flush) {
        dlclose(library);
        return nullptr;
    }
    found = true;
    return &calls;
}

// Waits up to ms for the socket to be readable or hung up, reading nothing; true when the
// peer has closed its end.
bool HungUp(int fd, int ms) {
    pollfd socket = {fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&socket, 1, ms);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (socket.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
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
    ArmGuard();
}

void DisplayLoss::WatchWayland(void* display) {
    if (!display || g_wayland) return;
    const WaylandCalls* calls = Wayland();
    if (!calls) return;
    g_wayland = display;
    // The main thread may be inside a call of SDL's that never returns once the connection is
    // dead (SDL's decorations library spins on events it can no longer dispatch): the guard is
    // armed from here, on the compositor's hang-up, whatever the main thread does. Nothing is
    // read: the poll asks for no events, only the hang-up that poll always reports.
    const int fd = calls->getFd(display);
    try {
        std::thread([fd] {
            pollfd socket = {fd, 0, 0};
            while (poll(&socket, 1, -1) < 0 && errno == EINTR) {
            }
            if (socket.revents & (POLLHUP | POLLERR)) ArmGuard();
        }).detach();
    } catch (...) {
        // No thread to be had: the main thread's look at the connection is all there is.
    }
}

void DisplayLoss::CheckWayland(void* display) {
    if (!display || Lost()) return;
    const WaylandCalls* calls = Wayland();
    if (!calls) return;
    bool broken = calls->getError(display) != 0;
    // The client library learns of the end only when it next reads or writes; a SIGTERM taken
    // first sends the game on its way before that, into SDL's teardown on the dead connection.
    // The socket tells at once: the compositor's end is closed.
    if (!broken) broken = HungUp(calls->getFd(display), 0);
    if (broken) Mark("the display connection was lost (the Wayland compositor went away)");
}

void DisplayLoss::WaitWayland(void* display, int ms) {
    const WaylandCalls* calls = Wayland();
    if (!display || !calls || Lost()) return;
    // Requests made since the last read go out before the sleep, as SDL's own wait does.
    calls->flush(display);
    HungUp(calls->getFd(display), ms);
    CheckWayland(display);
}

bool DisplayLoss::Lost() { return g_lost.load(std::memory_order_relaxed); }

void DisplayLoss::ExitIfLost(int status) {
    CheckWayland(g_wayland);
    if (!Lost()) return;
    std::fflush(nullptr);
    _exit(status);
}

}  // namespace kestrin
