#pragma once
// Whether the machine's processors are plainly busy: threads wait for a processor much of the
// time. A limit that waits for a server or a thread of ours to answer (the sound device's
// close, the session bus, the end of the teardown) gives extra time while this holds: on such
// a machine a working server, or our own thread, may wait seconds to be run at all, while a
// stuck one waits for ever. On an ordinary desktop it does not hold, and the limits are as
// short as they were.
namespace kestrin {

class ProcessorLoad {
public:
    // The kernel's processor pressure (the share of the last ten seconds in which some thread
    // waited for a processor) at kBusyPressurePercent or more; where the kernel does not report
    // it, a one-minute load average above the processors this process may run on. Reads two
    // small files of /proc with plain system calls (no stdio, no allocation), so that a guard's
    // thread may ask while another thread holds any lock.
    static bool Busy();
    static constexpr int kBusyPressurePercent = 20;
};

}  // namespace kestrin
