#include "CORE/CFps.h"

#include "CORE/CTimer.h"
#include "CORE/TimeFunctions.h"

namespace kestrin {

namespace {
constexpr uint32_t kTicksPerMs = 1024;
constexpr uint32_t kResyncGap = 1024000;  // one second in ticks
constexpr uint32_t kResyncGapMs = 1000;
}  // namespace

CFps::CFps(unsigned fps)
    : m_timer(CTimer::GetInstance()),
      m_fps(fps == 0 ? 60 : fps),
      m_period(static_cast<int>(kResyncGap / m_fps)),
      m_lastClockMs(0),
      m_lastTick(0),
      m_lastTickMs(0),
      m_carry(0),
      m_skipFrame(false),
      m_noWait(false) {}

CFps::~CFps() = default;

uint32_t CFps::ReadClock() {
    m_lastClockMs = m_timer->GetTime();
    return m_lastClockMs << 10;
}

void CFps::SetFps(unsigned fps) {
    if (fps != 0) m_fps = fps;
    m_period = static_cast<int>(kResyncGap / m_fps);
    m_lastTick = 0;
    m_carry = 0;
    m_skipFrame = false;
    m_noWait = false;
}

void CFps::Wait() {
    if (m_noWait) {
        ReadClock();
        m_lastTick = 0;
        m_skipFrame = false;
        return;
    }
    if (m_lastTick == 0) {
        m_lastTick = ReadClock();
        m_lastTickMs = m_lastClockMs;
        m_skipFrame = false;
        return;
    }
    const uint32_t now = ReadClock();
    const uint32_t nowMs = m_lastClockMs;
    // Measured in milliseconds, which wrap only after 49 days: the ticks wrap every 70 minutes,
    // and a stop of half that (a suspended process, a paused machine) would read as negative.
    const uint32_t elapsedMs = nowMs - m_lastTickMs;
    if (elapsedMs >= kResyncGapMs) {
        // A stall (suspend, debugger) resynchronises instead of racing to catch up.
        Resynchronise(now);
        return;
    }
    const int64_t remaining = m_period - (static_cast<int64_t>(elapsedMs) << 10) + m_carry;
    if (remaining < -static_cast<int64_t>(kResyncGap)) {
        // Behind by more than a second: every draw would be left out for good and the
        // carry would grow without bound; start a new schedule instead.
        Resynchronise(now);
    } else if (remaining < 0) {
        Advance(now, remaining);
        m_skipFrame = true;
    } else if (remaining < static_cast<int64_t>(kTicksPerMs)) {
        Advance(now, remaining);
        m_skipFrame = false;
    } else {
        SleepMilliseconds(static_cast<uint32_t>(remaining >> 10));
        const uint32_t after = ReadClock();
        const uint32_t sleptMs = m_lastClockMs - nowMs;
        m_skipFrame = false;
        if (static_cast<uint32_t>(m_lastClockMs - m_lastTickMs) >= kResyncGapMs) {
            // Stopped during the sleep: as after any other gap of a second, a new schedule.
            Resynchronise(after);
            return;
        }
        const int64_t carry = remaining - (static_cast<int64_t>(sleptMs) << 10);
        // A sleep cut short (a close request) keeps the deadline, but never more than a
        // period ahead: sleeps that keep ending early must not add up to a long one.
        Advance(after, carry < m_period ? carry : m_period);
    }
}

void CFps::Advance(uint32_t tick, int64_t carry) {
    m_lastTick = tick;
    m_lastTickMs = m_lastClockMs;
    m_carry = static_cast<int>(carry);
}

void CFps::Resynchronise(uint32_t tick) {
    SetFps(m_fps);
    m_lastTick = tick;
    m_lastTickMs = m_lastClockMs;
}

}  // namespace kestrin
