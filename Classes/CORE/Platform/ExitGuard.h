#pragma once
// The last word on the end of the process. Once the game has left and written its saves, what
// is left is teardown: SDL closing the sound device (it joins a thread that waits on the sound
// server), the window and the video (they wait on the X server's answers). A stopped server
// holds such a call for as long as it is stopped, and the process would stay behind, invisible.
// The guard ends it with status 0 when the teardown is not over in time; a teardown that is
// over in time (it restores the desktop's video mode) runs as before.
namespace kestrin {

class ExitGuard {
public:
    // Ends the process with status 0 deadlineMs from now, unless it ended before, saying why
    // on stderr (what is written is written straight to the descriptor, never through stdio
    // or the log, whose locks the stuck thread may hold). Any thread may call it; each call
    // has a deadline of its own and the earliest ends the process. Without a thread to be had
    // the process goes on unguarded. A null why writes the teardown's line, which names the
    // step under way (CORE/TeardownStep.h).
    // With whileProgressing, a deadline that passes while the main thread still comes back to
    // its event pump (NoteProgress), or whose main thread waits only for a processor, is put
    // off by deadlineMs at a time, kProgressLimitMs in all: a loaded machine is slow there, not
    // stuck in a call that never returns. While the machine's processors are plainly busy
    // (ProcessorLoad), any deadline is put off so, until the process has had kProgressLimitMs
    // of processor time since it passed or kBusyLimitMs have gone by: there a leave or a
    // teardown that works may get a few per cent of a processor, while a thread that spins
    // uses up its processor time and one stopped on a server ends at kBusyLimitMs.
    static void Arm(int deadlineMs, const char* why, bool whileProgressing = false);
    // Called by the main thread's event pump each time it comes round.
    static void NoteProgress();
    static constexpr int kProgressLimitMs = 5000;
    static constexpr int kBusyLimitMs = 30000;
    // For the program's end: its output is flushed, then the guard armed with
    // kTeardownDeadlineMs. Called once the leave is over.
    static void ArmForTeardown();
    // What the teardown may take after the leave before the guard ends the process.
    static constexpr int kTeardownDeadlineMs = 900;

    // Held while the leave writes the saves: that is work under way, not a wait on a server
    // that does not answer, so a guard whose time is up lets it finish (on a loaded machine
    // it can outlast the deadline) for at most kHoldLimitMs more before it ends the process.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };
    static constexpr int kHoldLimitMs = 10000;
};

}  // namespace kestrin
