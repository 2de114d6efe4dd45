#pragma once
// A connection to one D-Bus bus (the session bus or an input method's own bus), used from the
// frame thread only. Nothing here waits longer than the time a call is given.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CORE/Platform/DbusValue.h"
#include "CORE/Platform/IClock.h"

namespace kestrin {

struct SDbusMessage {
    std::string destination;  // a call's bus name; empty for signals that arrived
    std::string path;
    std::string interface;
    std::string member;
    std::vector<DbusValue> args;
};

enum class EDbusReply {
    Replied,   // the reply's arguments are in the out list
    Failed,    // an error reply, a message that could not be sent, or a closed connection
    TimedOut,  // no reply within the time; one that comes later is dropped
};

class IDbusConnection {
public:
    virtual ~IDbusConnection() = default;

    // Sends a method call and waits up to timeoutMs for its reply. Signals that arrive
    // meanwhile are kept for TakeSignal, in order.
    virtual EDbusReply Call(const SDbusMessage& call, int timeoutMs, std::vector<DbusValue>& reply) = 0;
    // Sends a method call that wants no reply; returns at once (what cannot be written yet is
    // written by later calls). False when the connection is closed.
    virtual bool Send(const SDbusMessage& call) = 0;
    // Reads what has arrived without waiting and takes the oldest signal; false when none is
    // there. Replies that came too late and calls to us are dropped on the way.
    virtual bool TakeSignal(SDbusMessage& out) = 0;
    // Takes the oldest signal that arrived before the last call's reply (or its time-out),
    // without reading on; false when none is left.
    virtual bool TakeSignalBeforeReply(SDbusMessage& out) = 0;
    // False once the other side hung up or the connection was closed.
    virtual bool IsConnected() = 0;

    // The clock that a frame's share and the time of opening are measured by: the wall clock
    // (real time, in the harness too) unless another is handed over, as tests do.
    void UseClock(std::shared_ptr<IClock> clock) { m_clock = std::move(clock); }
    IClock& GetClock();

    // What one frame takes of the signals waiting: at most kSignalsPerFrame of them and no more
    // than kFrameShareMs of handling, so that a peer that keeps sending never holds a frame.
    // The rest wait, in order, for the next frame. handle returns false to stop early.
    static constexpr int kSignalsPerFrame = 256;
    static constexpr uint32_t kFrameShareMs = 4;
    template <class Handler>
    void TakeSignals(Handler&& handle) {
        IClock& clock = GetClock();
        const uint32_t start = clock.GetMilliseconds();
        SDbusMessage signal;
        for (int taken = 0; taken < kSignalsPerFrame && TakeSignal(signal); ++taken) {
            if (!handle(signal) || clock.GetMilliseconds() - start >= kFrameShareMs) break;
        }
    }
    // What a peer said before it answered a call, for the caller to act on before the answer:
    // at most kSignalsPerFrame of them, and no time limit, so that a thread that is preempted
    // meanwhile never leaves part of it to come after the answer.
    template <class Handler>
    void TakeSignalsBeforeReply(Handler&& handle) {
        SDbusMessage signal;
        for (int taken = 0; taken < kSignalsPerFrame && TakeSignalBeforeReply(signal); ++taken) {
            if (!handle(signal)) break;
        }
    }

private:
    std::shared_ptr<IClock> m_clock;
};

}  // namespace kestrin
