#pragma once
// The millisecond clock and sleep the engine paces its frames with, and the wall clock; for the
// limits that catch something stuck, the processor time of a thread and whether the machine is
// plainly busy.
#include <cstdint>
#include <memory>

namespace kestrin {

struct SLocalDateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since the clock started; wraps at 2^32.
    virtual uint32_t GetMilliseconds() = 0;
    // May end early once a close request waits: the frame after it leaves.
    virtual void Sleep(uint32_t milliseconds) = 0;
    virtual void GetLocalDateTime(SLocalDateTime& out) = 0;
    // Seconds since 1970-01-01 00:00 UTC.
    virtual int64_t GetUnixTime() = 0;
    // Milliseconds of processor time the calling thread has had; wraps at 2^32. A limit that
    // catches a computation that never ends counts these: on a busy machine a thread may wait
    // seconds for a processor, doing no work. They never run ahead of GetMilliseconds. A clock
    // that cannot tell gives its milliseconds.
    virtual uint32_t GetThreadMilliseconds() { return GetMilliseconds(); }
    // True while the machine's processors are plainly busy (CORE/Platform/ProcessorLoad.h): a
    // limit that waits for a server or a thread to answer then gives extra time. False for a
    // clock that cannot tell.
    virtual bool ProcessorsBusy() { return false; }
};

// The clock of the system the engine runs on.
std::shared_ptr<IClock> CreateSystemClock();

}  // namespace kestrin
