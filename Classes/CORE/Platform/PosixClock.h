#pragma once
// CLOCK_MONOTONIC milliseconds since construction, a sleep that a close request ends,
// localtime_r, time, the calling thread's CLOCK_THREAD_CPUTIME_ID and ProcessorLoad.
#include "CORE/Platform/IClock.h"

namespace kestrin {

class PosixClock : public IClock {
public:
    PosixClock();
    uint32_t GetMilliseconds() override;
    void Sleep(uint32_t milliseconds) override;
    void GetLocalDateTime(SLocalDateTime& out) override;
    int64_t GetUnixTime() override;
    uint32_t GetThreadMilliseconds() override;
    bool ProcessorsBusy() override;

private:
    uint64_t m_startNs;
};

}  // namespace kestrin
