#include "CORE/Platform/PosixClock.h"

#include <ctime>

#include "CORE/Platform/PosixCloseSignals.h"
#include "CORE/Platform/ProcessorLoad.h"

namespace kestrin {

namespace {
uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

// The clock starts at 1 ms: the frame pacer reads a tick of 0 as "not started yet",
// which would leave the first millisecond of frames unpaced.
PosixClock::PosixClock() : m_startNs(MonotonicNs() - 1000000ull) {}

uint32_t PosixClock::GetMilliseconds() { return static_cast<uint32_t>((MonotonicNs() - m_startNs) / 1000000ull); }

void PosixClock::Sleep(uint32_t milliseconds) {
    // Other signals do not cut the frame short; a close request does, so that it is answered
    // at once however long the pacer meant to wait.
    PosixCloseSignals::SleepUnlessCloseRequested(milliseconds);
}

void PosixClock::GetLocalDateTime(SLocalDateTime& out) {
    time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local)) return;
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
}

int64_t PosixClock::GetUnixTime() { return static_cast<int64_t>(time(nullptr)); }

uint32_t PosixClock::GetThreadMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000ull +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000ull);
}

bool PosixClock::ProcessorsBusy() { return ProcessorLoad::Busy(); }

std::shared_ptr<IClock> CreateSystemClock() { return std::make_shared<PosixClock>(); }

}  // namespace kestrin
