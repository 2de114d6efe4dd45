#pragma once
// A virtual clock for tests and the deterministic harness: time moves only when
// the test advances it or the engine sleeps.
#include <functional>
#include <vector>

#include "CORE/Platform/IClock.h"

namespace kestrin {

class HeadlessClock : public IClock {
public:
    // Starts at 1 ms, as the monotonic clock does.
    explicit HeadlessClock(uint32_t startMs = 1) : m_now(startMs) {}

    uint32_t GetMilliseconds() override;
    void Sleep(uint32_t milliseconds) override;
    // The set date; once the wall clock is started, the local time of GetUnixTime (TZ).
    void GetLocalDateTime(SLocalDateTime& out) override;
    // 0 until the wall clock is started, then its start plus the whole seconds gone since.
    int64_t GetUnixTime() override;

    // The threads' processor time: the virtual time but what they spent waiting for a
    // processor (AdvanceWaiting). Read without the read hook.
    uint32_t GetThreadMilliseconds() override { return m_now - m_waited; }
    bool ProcessorsBusy() override { return m_busy; }

    void Advance(uint32_t milliseconds) { m_now += milliseconds; }
    // Time passes while the threads wait for a processor (a busy machine): their processor time
    // stands still.
    void AdvanceWaiting(uint32_t milliseconds) {
        m_now += milliseconds;
        m_waited += milliseconds;
    }
    void SetProcessorsBusy(bool busy) { m_busy = busy; }
    void SetTime(uint32_t milliseconds) { m_now = milliseconds; }
    uint32_t Now() const { return m_now; }
    // Starts the wall clock at seconds since 1970, now; it runs with the virtual time.
    void SetUnixTime(int64_t seconds) {
        m_unixStart = seconds;
        m_unixStartMs = m_now;
        m_wallClock = true;
    }
    // Each sleep lasts this much longer than asked (a busy machine).
    void SetSleepOvershoot(uint32_t milliseconds) { m_overshoot = milliseconds; }
    // Called on every clock reading, before it is taken (e.g. to simulate work).
    void SetOnRead(std::function<void(HeadlessClock&)> onRead) { m_onRead = std::move(onRead); }
    // The sleeps are kept only while recording is on (off at start): a long run through the
    // harness sleeps every frame and must not keep them all.
    void RecordSleeps(bool on) { m_recordSleeps = on; }
    const std::vector<uint32_t>& Sleeps() const { return m_sleeps; }
    void ClearSleeps() { m_sleeps.clear(); }

private:
    uint32_t m_now;
    uint32_t m_overshoot = 0;
    uint32_t m_waited = 0;
    bool m_busy = false;
    bool m_wallClock = false;
    bool m_recordSleeps = false;
    int64_t m_unixStart = 0;
    uint32_t m_unixStartMs = 0;
    std::vector<uint32_t> m_sleeps;
    std::function<void(HeadlessClock&)> m_onRead;
};

}  // namespace kestrin
