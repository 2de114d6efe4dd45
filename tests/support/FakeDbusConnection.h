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

// A serialized IBusText, as ibus-daemon sends one.
inline DbusValue IbusText(const std::string& text) {
    return DbusValue::Variant(DbusValue::Struct(
        {DbusValue::String("IBusText"), DbusValue::Array("{sv}", {}), DbusValue::String(text),
         DbusValue::Variant(DbusValue::Struct(
             {DbusValue::String("IBusAttrList"), DbusValue::Array("{sv}", {}), DbusValue::Array("v", {})}))}));
}

// A serialized IBusLookupTable with the cursor shown.
inline DbusValue LookupTable(const std::vector<std::string>& words, uint32_t pageSize, uint32_t cursor) {
    std::vector<DbusValue> candidates;
    for (const std::string& w : words) candidates.push_back(IbusText(w));
    return DbusValue::Variant(DbusValue::Struct(
        {DbusValue::String("IBusLookupTable"), DbusValue::Array("{sv}", {}), DbusValue::Uint32(pageSize),
         DbusValue::Uint32(cursor), DbusValue::Bool(true), DbusValue::Bool(true), DbusValue::Int32(0),
         DbusValue::Array("v", std::move(candidates)), DbusValue::Array("v", {})}));
}

inline SDbusMessage ContextSignal(const std::string& path, const char* interface, const char* member,
                                  std::vector<DbusValue> args) {
    SDbusMessage m;
    m.path = path;
    m.interface = interface;
    m.member = member;
    m.args = std::move(args);
    return m;
}

// fcitx5's formatted text: split by format, the underlined part and the highlighted one.
inline DbusValue Fcitx5Formatted(const std::string& text) {
    if (text.empty()) return DbusValue::Array("(si)", {});
    const size_t half = text.size() / 2;
    return DbusValue::Array("(si)", {DbusValue::Struct({DbusValue::String(text.substr(0, half)), DbusValue::Int32(8)}),
                                     DbusValue::Struct({DbusValue::String(text.substr(half)), DbusValue::Int32(16)})});
}

inline SDbusMessage Fcitx5Preedit(const std::string& context, const std::string& text) {
    return ContextSignal(context, "org.fcitx.Fcitx.InputContext1", "UpdateFormattedPreedit",
                         {Fcitx5Formatted(text), DbusValue::Int32(static_cast<int32_t>(text.size()))});
}

// The panel as fcitx5 sends it: preedit, its cursor, auxiliary texts, candidates with labels,
// the selected one, layout, previous and next page.
inline SDbusMessage Fcitx5Panel(const std::string& context, const std::vector<std::string>& candidates,
                                int32_t selected, const std::string& preedit = "") {
    std::vector<DbusValue> list;
    int label = 1;
    for (const std::string& c : candidates) {
        list.push_back(DbusValue::Struct({DbusValue::String(std::to_string(label++) + ". "), DbusValue::String(c)}));
    }
    return ContextSignal(context, "org.fcitx.Fcitx.InputContext1", "UpdateClientSideUI",
                         {Fcitx5Formatted(preedit), DbusValue::Int32(-1), Fcitx5Formatted(""), Fcitx5Formatted(""),
                          DbusValue::Array("(ss)", std::move(list)), DbusValue::Int32(selected), DbusValue::Int32(0),
                          DbusValue::Bool(false), DbusValue::Bool(!candidates.empty())});
}

class FakeDbusConnection : public kestrin::IDbusConnection {
public:
    explicit FakeDbusConnection(std::shared_ptr<SFakeBus> bus) : m_bus(std::move(bus)) { UseClock(m_bus->clock); }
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
