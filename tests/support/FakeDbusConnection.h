#pragma once
// A session bus for the input-method clients' tests: it keeps every call and answers as the
// test sets it (the context made, the key taken or not, or a key's reply that never comes),
// and hands out the signals the test queues, those sent before a key's answer first. Its clock
// moves only when the test moves it, so no frame's share of the signals ends early on a busy
// machine.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "CORE/Platform/HeadlessClock.h"
#include "CORE/Platform/IDbusConnection.h"

namespace kestrin_test {

using kestrin::DbusValue;
using kestrin::EDbusReply;
using kestrin::SDbusMessage;

// What the fake bus saw and what it answers; shared with the test after the client took the
// connection.
struct SFakeBus {
    std::vector<SDbusMessage> calls;  // with and without a reply wanted, in order
    std::deque<SDbusMessage> signals;
    // Signals the daemon sends before it answers the next key, and those it sent before the
    // last answer that are not taken yet.
    std::deque<SDbusMessage> beforeKeyReply, beforeReply;
    std::deque<EDbusReply> keyOutcomes;  // Replied by default
    bool keyTaken = false;
    bool connected = true;
    std::vector<DbusValue> createReply;  // CreateInputContext's answer
    std::string focusedContext;          // what CurrentInputContext answers; empty: no answer
    std::shared_ptr<kestrin::HeadlessClock> clock = std::make_shared<kestrin::HeadlessClock>();

    std::vector<std::string> Members() const {
        std::vector<std::string> members;
        for (const SDbusMessage& m : calls) members.push_back(m.member);
        return members;
    }
    const SDbusMessage* Find(const std::string& member) const {
        for (const SDbusMessage& m : calls) {
            if (m.member == member) return &m;
        }
        return nullptr;
    }
};

class FakeDbusConnection : public kestrin::IDbusConnection {
public:
    explicit FakeDbusConnection(std::shared_ptr<SFakeBus> bus) : m_bus(std::move(bus)) { SetClock(m_bus->clock); }
    EDbusReply Call(const SDbusMessage& call, int, std::vector<DbusValue>& reply) override {
        m_bus->calls.push_back(call);
        reply.clear();
        if (call.member == "CreateInputContext") {
            reply = m_bus->createReply;
        } else if (call.member == "CurrentInputContext") {
            if (!m_bus->focusedContext.empty()) reply.push_back(DbusValue::ObjectPath(m_bus->focusedContext));
        } else if (call.member == "ProcessKeyEvent") {
            EDbusReply outcome = EDbusReply::Replied;
            if (!m_bus->keyOutcomes.empty()) {
                outcome = m_bus->keyOutcomes.front();
                m_bus->keyOutcomes.pop_front();
            }
            for (SDbusMessage& m : m_bus->beforeKeyReply) m_bus->beforeReply.push_back(std::move(m));
            m_bus->beforeKeyReply.clear();
            if (outcome != EDbusReply::Replied) return outcome;
            reply.push_back(DbusValue::Bool(m_bus->keyTaken));
        }
        return EDbusReply::Replied;
    }
    bool Send(const SDbusMessage& call) override {
        m_bus->calls.push_back(call);
        return m_bus->connected;
    }
    bool TakeSignal(SDbusMessage& out) override {
        if (TakeSignalBeforeReply(out)) return true;
        if (m_bus->signals.empty()) return false;
        out = m_bus->signals.front();
        m_bus->signals.pop_front();
        return true;
    }
    bool TakeSignalBeforeReply(SDbusMessage& out) override {
        if (m_bus->beforeReply.empty()) return false;
        out = m_bus->beforeReply.front();
        m_bus->beforeReply.pop_front();
        return true;
    }
    bool IsConnected() override { return m_bus->connected; }

private:
    std::shared_ptr<SFakeBus> m_bus;
};

}  // namespace kestrin_test
