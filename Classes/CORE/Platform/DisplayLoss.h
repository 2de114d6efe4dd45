#pragma once
// The end of the display connection under a running program: the X server killed, the
// desktop session over, a remote session cut. Xlib's own answer is exit(1) from inside the
// call that noticed, whose teardown then waits on the dead connection for ever (SDL's video
// quit reads events that never come) or trips Xlib's assertions. Here the loss is recorded
// and the call returns; the window system turns it into a close request, the game leaves as
// on SIGTERM, and nothing touches the connection again. A guard ends the process with
// status 0 should the leave not be over within a second (a call of SDL's that waits on the
// connection cannot be left otherwise).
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
    // SDL ends a Wayland connection's loss with a quit event of its own; this tells that loss
    // (a wl_display* with an error) from a plain quit.
    static void CheckWayland(void* display);
    // Records the loss (once; says so on stderr) and arms the guard.
    static void Mark(const char* how);
    static bool Lost();
    // For the end of main: once the display is gone, what is left to release sits on the dead
    // connection (SDL's video state, the GL driver's); the process leaves with the status
    // without that teardown. Returns when the display was not lost.
    static void ExitIfLost(int status);
    // Milliseconds the leave may take after the loss before the guard ends the process.
    static constexpr int kLeaveDeadlineMs = 900;
};

}  // namespace kestrin
