#pragma once
// The end of the display connection under a running program: the X server killed, the
// desktop session over, a remote session cut. Xlib's own answer is exit(1) from inside the
// call that noticed, whose teardown then waits on the dead connection for ever (SDL's video
// quit reads events that never come) or trips Xlib's assertions. Here the loss is recorded
// and the call returns; the window system turns it into a close request, the game leaves as
// on SIGTERM, and nothing touches the connection again. A guard ends the process with
// status 0 should the leave not be over within two seconds while the main thread is stuck (a
// call of SDL's that waits on the connection cannot be left otherwise); a main thread that is
// only slow (a loaded machine) gets up to five seconds more, and on a machine whose processors
// are plainly busy the process gets five seconds of processor time (ExitGuard).
namespace kestrin {

class DisplayLoss {
public:
    // Puts the handlers on an Xlib connection (a Display*) that SDL opened. Connections the
    // handlers were not put on still end the process at once, with status 0, on their loss.
    static void WatchX11(void* display);
    // Installs the program-wide Xlib handler (idempotent; again after a library took it).
    static void InstallX11Handler();
    // Only the program-wide Xlib error handler, which lets an event sent to a window that is
    // gone go undelivered instead of ending the program (InstallX11Handler includes it).
    static void InstallX11ErrorFilter();
    // The wl_display* of SDL's Wayland driver, which ExitIfLost looks at; the compositor's
    // hang-up arms the guard from a thread of its own.
    static void WatchWayland(void* display);
    // Waits up to ms for the connection to have something to read, without reading it, then
    // looks for the loss. SDL's own wait reads the compositor's last events together with its
    // end, and its next pump then spins for ever in the decorations library on events that
    // cannot be dispatched; here the end is seen first, and SDL is not called again.
    static void WaitWayland(void* display, int ms);
    // Marks the loss when the compositor is gone from a wl_display*: the client library holds
    // an error, or the compositor closed its end of the socket (not yet read). Tells SDL's quit
    // event on the loss from a plain quit, and finds the loss that a close request beat.
    static void CheckWayland(void* display);
    // Records the loss (once; says so on stderr) and arms the guard.
    static void Mark(const char* how);
    static bool Lost();
    // For the end of main: once the display is gone, what is left to release sits on the dead
    // connection (SDL's video state, the GL driver's); the process leaves with the status
    // without that teardown. A Wayland compositor's end is looked for here too: the game may
    // have left on a signal before anything read the dead connection. Returns when the display
    // was not lost.
    static void ExitIfLost(int status);
    // Milliseconds the leave may take after the loss before the guard ends the process: a
    // second's worth of margin over what a loaded machine (under a sanitizer, too) may take
    // to wake the main thread and send it on its way.
    static constexpr int kLeaveDeadlineMs = 2000;
};

}  // namespace kestrin
