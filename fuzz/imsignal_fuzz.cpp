// Input-method signals and key replies of any shape, as IBus and fcitx5 might send them,
// through both clients and their event building.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "CORE/Platform/Fcitx5InputMethodClient.h"
#include "CORE/Platform/IbusInputMethodClient.h"

using namespace kestrin;

namespace {

const char kIbusContext[] = "/ic";
const char kFcitxContext[] = "/fc";

class SBytes {
public:
    SBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Reads four bytes most significant first, so bytes 01 02 03 04 give 0x01020304; past the end
    // the missing bytes count as zero.
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return v;
    }
    std::string Text() {
        std::string s;
        // The first byte is the length, and reading stops at the end of input: length 3 with only
        // "ab" left gives "ab".
        for (uint8_t n = Byte(); n > 0 && !Empty(); --n) s += static_cast<char>(Byte());
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

DbusValue Value(SBytes& in, int depth) {
    // Below depth 8 all nine kinds can be chosen; from depth 8 only the scalar kinds 0 to 4 can,
    // which bounds recursion. Byte 13 gives kind 4 at depth 0 but kind 3 at depth 8.
    const uint8_t kind = in.Byte() % (depth < 8 ? 9 : 5);
    switch (kind) {
        case 0: return DbusValue::String(in.Text());
        case 1: return DbusValue::Uint32(in.Word());
        case 2: return DbusValue::Bool(in.Byte() & 1);
        case 3: return DbusValue::Int32(static_cast<int32_t>(in.Word()));
        case 4: return DbusValue::ObjectPath(in.Text());
        case 5: {
            std::vector<DbusValue> items;
            // At most 11 members, and none once the input is used up, so a short tail cannot add a
            // run of zero-filled values.
            for (uint8_t n = in.Byte() % 12; n > 0 && !in.Empty(); --n) items.push_back(Value(in, depth + 1));
            return DbusValue::Struct(std::move(items));
        }
        case 6: {
            std::vector<DbusValue> items;
            const std::string signature = in.Text();
            for (uint8_t n = in.Byte() % 12; n > 0 && !in.Empty(); --n) items.push_back(Value(in, depth + 1));
            return DbusValue::Array(signature, std::move(items));
        }
        case 7: return DbusValue::Variant(Value(in, depth + 1));
        // Kind 8 builds a dictionary entry from two nested values, key first.
        default: return DbusValue::DictEntry(Value(in, depth + 1), Value(in, depth + 1));
    }
}

// The harness pushes into both queues and the connection pops them from the front, so signals and
// replies come out in the order they were fed.
struct SFeed {
    std::deque<SDbusMessage> signals;
    std::deque<std::vector<DbusValue>> replies;
};

class FuzzConnection : public IDbusConnection {
public:
    FuzzConnection(std::shared_ptr<SFeed> feed, const char* context) : m_feed(std::move(feed)), m_context(context) {}
    // CreateInputContext is always answered with the context path, so the client gets a context.
    // Every other call takes the oldest queued reply, or times out when none is queued.
    EDbusReply Call(const SDbusMessage& call, int, std::vector<DbusValue>& reply) override {
        reply.clear();
        if (call.member == "CreateInputContext") {
            reply.push_back(DbusValue::ObjectPath(m_context));
            return EDbusReply::Replied;
        }
        if (m_feed->replies.empty()) return EDbusReply::TimedOut;
        reply = m_feed->replies.front();
        m_feed->replies.pop_front();
        return EDbusReply::Replied;
    }
    bool Send(const SDbusMessage&) override { return true; }
    bool TakeSignal(SDbusMessage& out) override {
        if (m_feed->signals.empty()) return false;
        out = m_feed->signals.front();
        m_feed->signals.pop_front();
        return true;
    }
    // Whatever is fed came before the last answer as much as after it.
    bool TakeSignalBeforeReply(SDbusMessage& out) override { return TakeSignal(out); }
    bool IsConnected() override { return true; }

private:
    std::shared_ptr<SFeed> m_feed;
    const char* m_context;
};

// Names from both input methods sit in one table, so each client also gets members meant for the
// other.
const char* const kMembers[] = {
    "CommitText",          "UpdatePreeditText", "UpdatePreeditTextWithMode",
    "ShowPreeditText",     "HidePreeditText",   "UpdateLookupTable",
    "ShowLookupTable",     "HideLookupTable",   "ForwardKeyEvent",
    "UpdateAuxiliaryText", "CommitString",      "UpdateFormattedPreedit",
    "UpdateClientSideUI",  "ForwardKey",        "Disconnected",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SBytes in(data, size);
    // The low bit of the first byte picks the client: odd for fcitx5, even for IBus.
    const bool fcitx = in.Byte() & 1;
    auto feed = std::make_shared<SFeed>();
    std::unique_ptr<IInputMethodClient> client;
    if (fcitx) {
        client = std::make_unique<Fcitx5InputMethodClient>(std::make_unique<FuzzConnection>(feed, kFcitxContext));
    } else {
        client = std::make_unique<IbusInputMethodClient>(std::make_unique<FuzzConnection>(feed, kIbusContext));
    }
    // A true result from Open ends the run before anything is fed.
    if (client->Open()) return 0;
    std::vector<SWindowEvent> events;
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        // An op divisible by 4 sends a key; any other op queues a signal.
        if (op % 4 == 0) {
            // A key and the reply it gets.
            std::vector<DbusValue> reply;
            // The reply of zero to two values is queued before ProcessKey, so the call that
            // ProcessKey makes finds it waiting.
            for (uint8_t n = in.Byte() % 3; n > 0; --n) reply.push_back(Value(in, 0));
            feed->replies.push_back(reply);
            SInputMethodKey key;
            key.keysym = in.Word();
            key.keycode = in.Byte();
            key.state = in.Word();
            key.release = in.Byte() & 1;
            client->ProcessKey(key, events);
        } else {
            SDbusMessage signal;
            // The byte is taken modulo the table size, 15 entries.
            signal.member = kMembers[in.Byte() % (sizeof kMembers / sizeof kMembers[0])];
            signal.path = fcitx ? kFcitxContext : kIbusContext;
            // Disconnected goes out on the bus-local interface; every other member uses the chosen
            // client's context interface.
            signal.interface = signal.member == "Disconnected" ? "org.freedesktop.DBus.Local"
                               : fcitx                         ? "org.fcitx.Fcitx.InputContext1"
                                                               : "org.freedesktop.IBus.InputContext";
            for (uint8_t n = in.Byte() % 10; n > 0 && !in.Empty(); --n) signal.args.push_back(Value(in, 0));
            feed->signals.push_back(std::move(signal));
        }
        // Polling only on ops divisible by 3 lets signals pile up between polls. Op 12 sends a key
        // and then polls.
        if (op % 3 == 0) client->Poll(events);
    }
    // A last poll takes whatever signals are still queued.
    client->Poll(events);
    return 0;
}
