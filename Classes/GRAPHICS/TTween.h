#pragma once
// A tween that drives an integer property through one of the easing curves,
// with repeats (whole cycles) and yoyo turns (legs back and forth). Any gap of the frame
// clock is taken in one step: legs that ended during it are passed at once.
#include <cstdint>
#include <functional>

#include "GRAPHICS/ITween.h"

namespace kestrin {

// Truncation toward zero; values beyond int32 saturate.
int32_t TruncateTweenValue(double v);

template <typename T>
class TTween : public ITween {
public:
    using Setter = std::function<void(T)>;
    using Handler = std::function<void()>;

    // start/end: the values of the first leg; duration and delay in milliseconds.
    TTween(Setter setter, T start, T end, uint32_t duration, int32_t delay)
        : m_start(static_cast<double>(start)),
          m_end(static_cast<double>(end)),
          m_duration(duration),
          m_delay(delay),
          m_setter(std::move(setter)) {}

    // Curve kind: 0 linear, 1..30 the easing curves; others ease linearly.
    TTween& SetEase(int32_t kind) {
        m_ease = kind;
        return *this;
    }
    // Extra whole cycles; -1 for ever.
    TTween& SetRepeat(int32_t count) {
        m_repeat = count;
        return *this;
    }
    // Turns back and forth after the repeats; -1 for ever.
    TTween& SetYoyo(int32_t count) {
        m_yoyo = count;
        return *this;
    }
    void SetOnFinish(Handler handler) { m_onFinish = std::move(handler); }

    int32_t GetRepeat() const { return m_repeat; }
    bool IsBackward() const { return m_backward; }

    bool Update(uint32_t now) override;
    void Stop() override { m_done = true; }
    void Finish() override;

private:
    void Write(double v) {
        if (m_setter) m_setter(ToValue(v));
    }
    static T ToValue(double v) { return static_cast<T>(TruncateTweenValue(v)); }
    // Moves past the legs that ended before now, all at once (after a long gap).
    void SkipEndedLegs(int64_t legLength);
    void RunOnFinish() {
        if (m_onFinish) {
            // A copy: the handler may replace itself through SetOnFinish.
            Handler handler = m_onFinish;
            handler();
        }
    }

    int32_t m_ease = 0;
    double m_start;
    double m_end;
    uint32_t m_duration;
    int32_t m_delay;
    // The tween's own clock: the frame clock's steps added up in 64 bits, so that no gap
    // wraps; the leg's times are on it.
    bool m_started = false;
    uint32_t m_lastNow = 0;
    int64_t m_now = 0;
    int64_t m_startTime = 0;
    int64_t m_endTime = 0;
    int32_t m_repeat = 0;
    int32_t m_yoyo = 0;
    bool m_backward = false;
    Setter m_setter;
    Handler m_onFinish;
    bool m_done = false;
};

extern template class TTween<int32_t>;

}  // namespace kestrin
