#pragma once
// Close requests from SIGINT, SIGTERM and SIGHUP (the terminal that started the game went
// away; unless it was started ignoring SIGHUP, as nohup does): the handler only sets a flag, which the main loop takes,
// and wakes a sleeping pacer through a pipe of its own, on whatever thread the signal lands. SDL is told to leave these
// signals alone. SIGPIPE is ignored: a log reader that goes away must not end the game, and
// a write to a closed pipe or socket fails with EPIPE instead, which its caller handles.
#include <cstdint>

#include "CORE/Platform/ICloseSignals.h"

namespace kestrin {

class PosixCloseSignals : public ICloseSignals {
public:
    bool Install() override;
    bool TakeRequest() override;
    bool HasRequest() const override;

    // Waits up to the given milliseconds; ends early when a close request arrives (or waits
    // already) for the service in use. True when it ended early for a request.
    static bool SleepUnlessCloseRequested(uint32_t milliseconds);
};

}  // namespace kestrin
