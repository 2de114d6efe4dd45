#include "GRAPHICS/TTween.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "GRAPHICS/Easing.h"

namespace kestrin {

int32_t TruncateTweenValue(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

template <typename T>
bool TTween<T>::Update(uint32_t now) {
    if (m_done) return true;
    if (!m_started) {
        m_started = true;
        m_lastNow = now;
        m_now = now;
        m_startTime = m_now + m_delay;
        m_endTime = m_startTime + m_duration;
    } else {
        // The frame clock only runs forward: its step is taken modulo 2^32, wrap-safe. A step
        // of 2^31 ms or more reads as one backwards (or a stop of 25 to 50 days, which 32 bits
        // cannot tell apart): the tween then holds where it is.
        const uint32_t step = now - m_lastNow;
        m_lastNow = now;
        if (step < 0x80000000u) m_now += step;
    }
    double v;
    // A run of 0 ms is at its end as soon as it starts.
    if (m_now < m_startTime || (m_now == m_startTime && m_duration != 0)) {
        v = m_start;
    } else if (m_now >= m_endTime) {
        v = m_end;
    } else {
        const double e = static_cast<double>(m_now - m_startTime);
        const double d = static_cast<double>(m_endTime - m_startTime);
        v = Ease(m_ease, e, m_start, m_end - m_start, d);
    }
    Write(v);
    // The setter may have stopped or finished this tween.
    if (m_done) return true;
    if (v != m_end) return false;
    const int64_t d = m_endTime - m_startTime;
    if (m_repeat != 0) {
        // The next cycle runs from the planned end, not from now.
        m_startTime = m_endTime;
        m_endTime += d;
        if (m_repeat != -1) --m_repeat;
        SkipEndedLegs(d);
        return false;
    }
    if (m_yoyo != 0) {
        std::swap(m_start, m_end);
        m_startTime = m_endTime;
        m_endTime += d;
        m_backward = !m_backward;
        if (m_yoyo != -1) --m_yoyo;
        SkipEndedLegs(d);
        return false;
    }
    m_done = true;
    RunOnFinish();
    return true;
}

template <typename T>
void TTween<T>::SkipEndedLegs(int64_t legLength) {
    if (legLength <= 0 || m_now < m_endTime) return;
    // Whole legs from the current one on that ended before now; each would otherwise take a
    // frame of its own to pass, a repeat=-1 tween catching up for as long as the gap lasted.
    uint64_t legs = static_cast<uint64_t>(m_now - m_startTime) / static_cast<uint64_t>(legLength);
    if (m_repeat != 0) {
        const uint64_t k = m_repeat < 0 ? legs : std::min<uint64_t>(legs, static_cast<uint64_t>(m_repeat));
        m_startTime += static_cast<int64_t>(k) * legLength;
        m_endTime += static_cast<int64_t>(k) * legLength;
        if (m_repeat > 0) m_repeat -= static_cast<int32_t>(k);
        legs -= k;
    }
    if (legs != 0 && m_repeat == 0 && m_yoyo != 0) {
        const uint64_t k = m_yoyo < 0 ? legs : std::min<uint64_t>(legs, static_cast<uint64_t>(m_yoyo));
        m_startTime += static_cast<int64_t>(k) * legLength;
        m_endTime += static_cast<int64_t>(k) * legLength;
        if (k % 2 == 1) {
            std::swap(m_start, m_end);
            m_backward = !m_backward;
        }
        if (m_yoyo > 0) m_yoyo -= static_cast<int32_t>(k);
    }
}

template <typename T>
void TTween<T>::Finish() {
    if (m_done) return;
    // The end value the tween was created with, whichever leg runs.
    m_done = true;
    Write(m_backward ? m_start : m_end);
    RunOnFinish();
}

template class TTween<int32_t>;

}  // namespace kestrin
