// The input-method clients (IBus, fcitx5) as the window system drives them, over a fake bus:
// what they ask the input method for, and how its signals and key answers become the game's
// window events.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "CORE/Platform/Fcitx5InputMethodClient.h"
#include "CORE/Platform/HeadlessClock.h"
#include "CORE/Platform/HeadlessWindowSystem.h"
#include "CORE/Platform/IbusInputMethodClient.h"
#include "support/FakeDbusConnection.h"

namespace kestrin {
namespace {

const char kContext[] = "/org/freedesktop/IBus/InputContext_7";

using kestrin_test::FakeDbusConnection;
using kestrin_test::IbusText;
using kestrin_test::LookupTable;
using kestrin_test::SFakeBus;

// A bus whose daemon makes the context kContext.
std::shared_ptr<SFakeBus> NewBus() {
    auto bus = std::make_shared<SFakeBus>();
    bus->createReply = {DbusValue::ObjectPath(kContext)};
    return bus;
}

SDbusMessage Signal(const char* member, std::vector<DbusValue> args, const std::string& path = kContext,
                    const char* interface = "org.freedesktop.IBus.InputContext") {
    return kestrin_test::ContextSignal(path, interface, member, std::move(args));
}

SInputMethodKey Key(uint32_t keysym, bool release = false, uint32_t state = 0) {
    SInputMethodKey key;
    key.keysym = keysym;
    key.keycode = 38;
    key.state = state;
    key.release = release;
    return key;
}

std::vector<SWindowEvent> Drain(HeadlessWindowSystem& ws) {
    std::vector<SWindowEvent> events;
    SWindowEvent e;
    while (ws.PollEvent(e)) events.push_back(e);
    return events;
}

class InputMethodClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = ws.CreateWindow(SWindowDesc{});
        ws.SetInputMethodClient(std::make_unique<IbusInputMethodClient>(std::make_unique<FakeDbusConnection>(bus)));
        ws.StartCandidateTextInput();
        ASSERT_TRUE(ws.InputMethodOwnsKeys());
        bus->calls.clear();
    }

    std::shared_ptr<SFakeBus> bus = NewBus();
    HeadlessWindowSystem ws;
    WindowHandle window = 0;
};

TEST(InputMethodClientOpenTest, IbusAsksForTheLookupTableAndTakesTheFocus) {
    auto bus = NewBus();
    HeadlessWindowSystem ws;
    ws.CreateWindow(SWindowDesc{});
    ws.SetInputMethodClient(std::make_unique<IbusInputMethodClient>(std::make_unique<FakeDbusConnection>(bus)));
    ws.StartCandidateTextInput();
    EXPECT_TRUE(ws.InputMethodOwnsKeys());
    EXPECT_FALSE(ws.IsTextInputOn());
    const SDbusMessage* create = bus->Find("CreateInputContext");
    ASSERT_NE(create, nullptr);
    const SDbusMessage* caps = bus->Find("SetCapabilities");
    ASSERT_NE(caps, nullptr);
    uint32_t value = 0;
    ASSERT_TRUE(caps->args.at(0).GetUint32(value));
    EXPECT_EQ(value, 1u | 2u | 4u | 8u);  // preedit, auxiliary text, lookup table, focus
    EXPECT_EQ(caps->path, kContext);
    ASSERT_NE(bus->Find("FocusIn"), nullptr);
    // Nothing switches the input method on or off.
    for (const std::string& member : bus->Members()) {
        EXPECT_TRUE(member != "Enable" && member != "Disable" && member != "SetEngine") << member;
    }
    ws.StopTextInput();
    EXPECT_FALSE(ws.InputMethodOwnsKeys());
    EXPECT_EQ(bus->Members().back(), "FocusOut");
}

TEST(InputMethodClientOpenTest, AContextThatIsRefusedLeavesThePlainTextInput) {
    for (std::vector<DbusValue> reply : {std::vector<DbusValue>{}, std::vector<DbusValue>{DbusValue::String("x")},
                                         std::vector<DbusValue>{DbusValue::Uint32(3)}}) {
        auto bus = NewBus();
        bus->createReply = reply;
        HeadlessWindowSystem ws;
        ws.CreateWindow(SWindowDesc{});
        ws.SetInputMethodClient(std::make_unique<IbusInputMethodClient>(std::make_unique<FakeDbusConnection>(bus)));
        ws.StartCandidateTextInput();
        EXPECT_FALSE(ws.InputMethodOwnsKeys());
        EXPECT_TRUE(ws.IsTextInputOn());
    }
}

TEST_F(InputMethodClientTest, PreeditAndLookupTableBecomeCompositionAndTheCursorsPage) {
    // Seven candidates, five to a page, the cursor on the seventh: the second page shows.
    bus->signals.push_back(Signal("UpdatePreeditText", {IbusText("ka"), DbusValue::Uint32(2), DbusValue::Bool(true)}));
    bus->signals.push_back(Signal("UpdateAuxiliaryText", {IbusText("1/7"), DbusValue::Bool(true)}));
    bus->signals.push_back(
        Signal("UpdateLookupTable", {LookupTable({"a", "b", "c", "d", "e", "f", "g"}, 5, 6), DbusValue::Bool(true)}));
    std::vector<SWindowEvent> events = Drain(ws);
    ASSERT_EQ(events.size(), 2u);  // the auxiliary text is not shown
    EXPECT_EQ(events[0].type, EWindowEvent::TextEditing);
    EXPECT_EQ(events[0].text, "ka");
    EXPECT_EQ(events[1].type, EWindowEvent::TextCandidates);
    EXPECT_EQ(events[1].candidates, (std::vector<std::string>{"f", "g"}));
    EXPECT_EQ(events[1].key, 1);

    // Two tables before a frame: only the last is drawn.
    bus->signals.push_back(Signal("UpdateLookupTable", {LookupTable({"x", "y"}, 5, 0), DbusValue::Bool(true)}));
    bus->signals.push_back(Signal("UpdateLookupTable", {LookupTable({"x", "y"}, 5, 1), DbusValue::Bool(true)}));
    events = Drain(ws);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].candidates, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(events[0].key, 1);

    // A list that closes goes before the composition, so no old list stays on the screen.
    bus->signals.push_back(Signal("HideLookupTable", {}));
    bus->signals.push_back(Signal("UpdatePreeditText", {IbusText("k"), DbusValue::Uint32(1), DbusValue::Bool(true)}));
    events = Drain(ws);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EWindowEvent::TextCandidates);
    EXPECT_TRUE(events[0].candidates.empty());
    EXPECT_EQ(events[1].type, EWindowEvent::TextEditing);
    EXPECT_EQ(events[1].text, "k");

    // Signals of another context are not ours.
    bus->signals.push_back(Signal("CommitText", {IbusText("z")}, "/org/freedesktop/IBus/InputContext_1"));
    EXPECT_TRUE(Drain(ws).empty());
}

// A table or pinyin engine whose page stays the same across the keys of a code: each key
// sends the preedit, then the table. The game takes the selection from the list, so the list
// comes after every new preedit; a frame with nothing new sends nothing.
TEST_F(InputMethodClientTest, AnOpenTableFollowsEveryNewPreedit) {
    const std::vector<std::string> words = {"可", "克", "刻"};
    for (bool frameBetween : {false, true}) {
        SCOPED_TRACE(frameBetween ? "a frame between the signals" : "both in one frame");
        for (const std::string code : {"k", "ke", "kes"}) {
            bus->signals.push_back(
                Signal("UpdatePreeditText", {IbusText(code), DbusValue::Uint32(1), DbusValue::Bool(true)}));
            std::vector<SWindowEvent> events;
            if (frameBetween) events = Drain(ws);
            bus->signals.push_back(Signal("UpdateLookupTable", {LookupTable(words, 5, 0), DbusValue::Bool(true)}));
            for (const SWindowEvent& e : Drain(ws)) events.push_back(e);
            ASSERT_EQ(events.size(), 2u) << code;
            EXPECT_EQ(events[0].type, EWindowEvent::TextEditing);
            EXPECT_EQ(events[0].text, code);
            EXPECT_EQ(events[1].type, EWindowEvent::TextCandidates);
            EXPECT_EQ(events[1].candidates, words);
            EXPECT_EQ(events[1].key, 0);
            EXPECT_TRUE(Drain(ws).empty()) << code;
        }
        bus->signals.push_back(Signal("CommitText", {IbusText("可")}));
        bus->signals.push_back(
            Signal("UpdatePreeditText", {IbusText(""), DbusValue::Uint32(0), DbusValue::Bool(false)}));
        bus->signals.push_back(Signal("HideLookupTable", {}));
        ASSERT_EQ(Drain(ws).size(), 1u);
    }
}

TEST_F(InputMethodClientTest, CommittedTextAndForwardedKeysArriveInOrder) {
    bus->signals.push_back(Signal("UpdatePreeditText", {IbusText("ka"), DbusValue::Uint32(2), DbusValue::Bool(true)}));
    Drain(ws);
    bus->signals.push_back(Signal("CommitText", {IbusText("か")}));
    bus->signals.push_back(Signal("UpdatePreeditText", {IbusText(""), DbusValue::Uint32(0), DbusValue::Bool(false)}));
    bus->signals.push_back(
        Signal("ForwardKeyEvent", {DbusValue::Uint32(0xFF0D), DbusValue::Uint32(28), DbusValue::Uint32(0)}));
    const std::vector<SWindowEvent> events = Drain(ws);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EWindowEvent::TextInput);
    EXPECT_EQ(events[0].text, "か");
    EXPECT_EQ(events[1].type, EWindowEvent::KeyDown);
    EXPECT_EQ(events[1].key, 13);
}

std::vector<std::string> Described(const std::vector<SWindowEvent>& events) {
    std::vector<std::string> out;
    for (const SWindowEvent& e : events) {
        switch (e.type) {
            case EWindowEvent::TextInput: out.push_back("text " + e.text); break;
            case EWindowEvent::TextEditing: out.push_back("composition " + e.text); break;
            case EWindowEvent::KeyDown: out.push_back("down " + std::to_string(e.key)); break;
            case EWindowEvent::KeyUp: out.push_back("up " + std::to_string(e.key)); break;
            default: out.push_back("other"); break;
        }
    }
    return out;
}

// A Hangul engine commits the syllable it shows as it passes the next key on (Return, a
// letter): the daemon sends the commit before its answer, and the game gets it before the key.
// What the daemon sends after its answer comes after the key.
TEST_F(InputMethodClientTest, WhatTheInputMethodSaidBeforeItsAnswerComesBeforeThePassedOnKey) {
    struct SCase {
        const char* label;
        uint32_t keysym;
        bool commitBeforeAnswer;
        std::vector<std::string> expected;
    };
    const SCase cases[] = {
        {"Return", 0xFF0D, true, {"text 한", "down 13"}},
        {"a letter", 'y', true, {"text 한", "down 89", "text y"}},
        {"a commit after the answer", 'y', false, {"down 89", "text y", "text 한"}},
    };
    for (const SCase& c : cases) {
        bus->signals.push_back(Signal("UpdatePreeditTextWithMode", {IbusText("한"), DbusValue::Uint32(1),
                                                                    DbusValue::Bool(true), DbusValue::Uint32(1)}));
        ASSERT_EQ(Described(Drain(ws)), std::vector<std::string>{"composition 한"}) << c.label;
        std::deque<SDbusMessage>& sent = c.commitBeforeAnswer ? bus->beforeKeyReply : bus->signals;
        sent.push_back(Signal("UpdatePreeditTextWithMode",
                              {IbusText(""), DbusValue::Uint32(0), DbusValue::Bool(false), DbusValue::Uint32(1)}));
        sent.push_back(Signal("CommitText", {IbusText("한")}));
        ws.PushKey(window, Key(c.keysym));
        EXPECT_EQ(Described(Drain(ws)), c.expected) << c.label;
    }
}

TEST_F(InputMethodClientTest, AKeyTheInputMethodTakesNeverReachesTheGame) {
    bus->keyTaken = true;
    ws.PushKey(window, Key(0xFF0D));  // Return confirming a candidate
    EXPECT_TRUE(Drain(ws).empty());
    const SDbusMessage* key = bus->Find("ProcessKeyEvent");
    ASSERT_NE(key, nullptr);
    uint32_t keysym = 0, keycode = 0, state = 0;
    ASSERT_TRUE(key->args.at(0).GetUint32(keysym) && key->args.at(1).GetUint32(keycode) &&
                key->args.at(2).GetUint32(state));
    EXPECT_EQ(keysym, 0xFF0Du);
    EXPECT_EQ(keycode, 30u);  // IBus counts from the evdev code
    EXPECT_EQ(state, 0u);

    bus->keyTaken = false;
    ws.PushKey(window, Key('a'));
    ws.PushKey(window, Key('a', true));
    const std::vector<SWindowEvent> events = Drain(ws);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, EWindowEvent::KeyDown);
    EXPECT_EQ(events[0].key, 65);
    EXPECT_EQ(events[1].type, EWindowEvent::TextInput);
    EXPECT_EQ(events[1].text, "a");
    EXPECT_EQ(events[2].type, EWindowEvent::KeyUp);
    uint32_t releaseState = 0;
    ASSERT_TRUE(bus->calls.back().args.at(2).GetUint32(releaseState));
    EXPECT_EQ(releaseState, 1u << 30);
}

TEST_F(InputMethodClientTest, AKeyTakesTheFocusBackFromAnotherContext) {
    auto focusCalls = [this] {
        std::vector<std::string> members;
        for (const SDbusMessage& m : bus->calls) {
            if (m.member == "FocusIn" || m.member == "FocusOut") members.push_back(m.member);
        }
        bus->calls.clear();
        return members;
    };
    const std::vector<std::string> retake = {"FocusOut", "FocusIn"};
    ws.SetFocus(0);
    EXPECT_EQ(focusCalls(), std::vector<std::string>{"FocusOut"});
    ws.SetFocus(window);
    EXPECT_EQ(focusCalls(), retake);
    // Ours holds it: keys go as they are.
    bus->focusedContext = kContext;
    ws.PushKey(window, Key('a'));
    ws.PushKey(window, Key('b'));
    EXPECT_TRUE(focusCalls().empty());
    // SDL's context took it: the key takes it back first (the daemon ignores a plain FocusIn).
    bus->focusedContext = "/org/freedesktop/IBus/InputContext_2";
    ws.PushKey(window, Key('c'));
    ASSERT_FALSE(bus->calls.empty());
    EXPECT_EQ(bus->calls.back().member, "ProcessKeyEvent");
    EXPECT_EQ(focusCalls(), retake);
}

// What ibus-daemon sends a context whose engine another context took (ibus 1.5.27, as seen on the
// bus): the preedit, auxiliary text and table cleared, twice over.
std::vector<SDbusMessage> EngineTakenAway() {
    auto preedit = [] {
        return Signal("UpdatePreeditTextWithMode",
                      {IbusText(""), DbusValue::Uint32(0), DbusValue::Bool(false), DbusValue::Uint32(0)});
    };
    auto aux = [] { return Signal("UpdateAuxiliaryText", {IbusText(""), DbusValue::Bool(false)}); };
    auto table = [] { return Signal("UpdateLookupTable", {LookupTable({}, 5, 0), DbusValue::Bool(false)}); };
    return {preedit(), aux(), table(), preedit(), aux(), table(), preedit(), preedit()};
}

TEST_F(InputMethodClientTest, OursTakesTheFocusBackWheneverAnotherContextOfTheWindowTookIt) {
    auto focusCalls = [this] {
        std::vector<std::string> members;
        for (const SDbusMessage& m : bus->calls) {
            if (m.member == "FocusIn" || m.member == "FocusOut" || m.member == "CurrentInputContext")
                members.push_back(m.member);
        }
        bus->calls.clear();
        return members;
    };
    ws.SetFocus(window);
    bus->focusedContext = kContext;
    focusCalls();
    // However many frames later SDL's context gets its request through, ours takes the focus back
    // once the daemon has cleared ours: no time window to outlast.
    for (int frame = 0; frame < 1000; ++frame) Drain(ws);
    EXPECT_TRUE(focusCalls().empty());
    bus->focusedContext = "/org/freedesktop/IBus/InputContext_2";
    for (const SDbusMessage& signal : EngineTakenAway()) bus->signals.push_back(signal);
    Drain(ws);
    EXPECT_EQ(focusCalls(), (std::vector<std::string>{"CurrentInputContext", "FocusOut", "FocusIn"}));

    // An engine that hides its own table while ours holds the focus: asked once, nothing taken.
    bus->focusedContext = kContext;
    bus->signals.push_back(Signal("HideLookupTable", {}));
    Drain(ws);
    EXPECT_EQ(focusCalls(), std::vector<std::string>{"CurrentInputContext"});

    // The window lost the keyboard: the context that took the engine is another program's.
    ws.SetFocus(0);
    focusCalls();
    bus->focusedContext = "/org/freedesktop/IBus/InputContext_9";
    for (const SDbusMessage& signal : EngineTakenAway()) bus->signals.push_back(signal);
    Drain(ws);
    EXPECT_TRUE(focusCalls().empty());
}

TEST_F(InputMethodClientTest, ThePreeditsFocusOutModeCommitsOrDropsTheComposition) {
    // The client asks to be told the mode (and then commits itself, as GTK's client does).
    auto bus2 = NewBus();
    HeadlessWindowSystem ws2;
    ws2.CreateWindow(SWindowDesc{});
    ws2.SetInputMethodClient(std::make_unique<IbusInputMethodClient>(std::make_unique<FakeDbusConnection>(bus2)));
    ws2.StartCandidateTextInput();
    const SDbusMessage* set = bus2->Find("Set");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->path, kContext);
    EXPECT_EQ(set->interface, "org.freedesktop.DBus.Properties");
    std::string name;
    ASSERT_TRUE(set->args.size() == 3 && set->args[1].GetString(name));
    EXPECT_EQ(name, "ClientCommitPreedit");
    EXPECT_EQ(set->args[2].Signature(), "v");
    bool on = false;
    ASSERT_TRUE(set->args[2].Unwrapped().Item(0) && set->args[2].Unwrapped().Item(0)->GetBool(on));
    EXPECT_TRUE(on);

    struct SCase {
        const char* member;
        uint32_t mode;
        bool visible;
        const char* committed;  // null: nothing
    };
    const SCase cases[] = {
        {"UpdatePreeditTextWithMode", 1, true, "\xea\xb0\x80"},  // commit: the syllable is kept
        {"UpdatePreeditTextWithMode", 0, true, nullptr},         // clear: dropped
        {"UpdatePreeditTextWithMode", 1, false, nullptr},        // nothing shown, nothing kept
        {"UpdatePreeditText", 1, true, nullptr},                 // no mode: the daemon's own doing
    };
    for (const SCase& c : cases) {
        ws.SetFocus(window);
        std::vector<DbusValue> args = {IbusText("\xea\xb0\x80"), DbusValue::Uint32(1), DbusValue::Bool(c.visible)};
        if (std::string(c.member) == "UpdatePreeditTextWithMode") args.push_back(DbusValue::Uint32(c.mode));
        bus->signals.push_back(Signal(c.member, args));
        Drain(ws);
        ws.SetFocus(0);
        std::string committed;
        bool compositionEnded = false;
        for (const SWindowEvent& e : Drain(ws)) {
            if (e.type == EWindowEvent::TextInput) committed += e.text;
            if (e.type == EWindowEvent::TextEditing && e.text.empty()) compositionEnded = true;
        }
        EXPECT_EQ(committed, c.committed ? c.committed : "") << c.member << " mode " << c.mode;
        // A commit ends the composition on the game's side by itself.
        EXPECT_EQ(compositionEnded, c.visible && !c.committed) << c.member << " mode " << c.mode;
    }
}

TEST_F(InputMethodClientTest, TheGameEndingTheInputCommitsOrDropsTheCompositionAndNothingLeaks) {
    // The preedit's signal may have been read before the game ends the input or still wait on
    // the bus; the daemon answers the Reset and FocusOut only after the input ended, hiding the
    // preedit, or late with the preedit still shown.
    struct SCase {
        uint32_t mode;
        bool readBeforeTheEnd;
        bool taking;            // StopTextInputTakingCommit, else StopTextInput
        bool lateShownPreedit;  // the daemon's late signal shows the preedit, in commit mode
        const char* committed;  // what the taking stop returns
    };
    const SCase cases[] = {
        {1, true, true, false, "\xea\xb0\x80"},
        {1, false, true, false, "\xea\xb0\x80"},
        {0, true, true, false, ""},
        {0, false, true, false, ""},
        {1, true, false, false, ""},
        {1, true, true, true, "\xea\xb0\x80"},
    };
    for (const SCase& c : cases) {
        const std::string label = "mode " + std::to_string(c.mode) + (c.readBeforeTheEnd ? " read" : " pending") +
                                  (c.taking ? " taking" : " plain") + (c.lateShownPreedit ? " late" : "");
        ws.StartCandidateTextInput();
        ASSERT_TRUE(ws.InputMethodOwnsKeys()) << label;
        Drain(ws);
        bus->signals.push_back(Signal("UpdatePreeditTextWithMode", {IbusText("\xea\xb0\x80"), DbusValue::Uint32(1),
                                                                    DbusValue::Bool(true), DbusValue::Uint32(c.mode)}));
        if (c.readBeforeTheEnd) Drain(ws);
        std::string committed;
        if (c.taking) {
            committed = ws.StopTextInputTakingCommit();
        } else {
            ws.StopTextInput();
        }
        EXPECT_EQ(committed, c.committed) << label;
        bus->signals.push_back(
            Signal("UpdatePreeditTextWithMode",
                   {IbusText(c.lateShownPreedit ? "\xea\xb0\x81" : ""), DbusValue::Uint32(c.lateShownPreedit ? 1 : 0),
                    DbusValue::Bool(c.lateShownPreedit), DbusValue::Uint32(c.lateShownPreedit ? 1 : 0)}));
        // Neither now nor in the next input does any of it come as typed text or a composition.
        std::vector<SWindowEvent> after = Drain(ws);
        ws.StartCandidateTextInput();
        const std::vector<SWindowEvent> next = Drain(ws);
        after.insert(after.end(), next.begin(), next.end());
        for (const SWindowEvent& e : after) {
            EXPECT_FALSE(e.type == EWindowEvent::TextInput) << label << ": " << e.text;
            EXPECT_FALSE(e.type == EWindowEvent::TextEditing && !e.text.empty()) << label << ": " << e.text;
        }
        ws.StopTextInput();
    }
}

// A peer that never stops sending: each poll takes a bounded share and returns. Handling a
// signal takes msPerSignal of its clock (0: the clock stands still).
class FloodingConnection : public IDbusConnection {
public:
    explicit FloodingConnection(uint32_t msPerSignal = 0) : m_msPerSignal(msPerSignal) { UseClock(m_clock); }
    EDbusReply Call(const SDbusMessage& call, int, std::vector<DbusValue>& reply) override {
        reply.clear();
        if (call.member == "CreateInputContext") reply.push_back(DbusValue::ObjectPath(kContext));
        return EDbusReply::Replied;
    }
    bool Send(const SDbusMessage&) override { return true; }
    bool TakeSignal(SDbusMessage& out) override {
        ++taken;
        if (left == 0) return false;
        if (left > 0) --left;
        m_clock->Advance(m_msPerSignal);
        const bool preedit = left == 0 || taken % 2 == 1;
        const std::string text = left == 0 ? "last" : "k" + std::to_string(taken);
        out = Signal(preedit ? "UpdatePreeditText" : "UpdateLookupTable",
                     preedit ? std::vector<DbusValue>{IbusText(text), DbusValue::Uint32(1), DbusValue::Bool(true)}
                             : std::vector<DbusValue>{LookupTable({text, "b"}, 5, 0), DbusValue::Bool(true)});
        return true;
    }
    // Also before every answer, when floodBeforeReply.
    bool TakeSignalBeforeReply(SDbusMessage& out) override { return floodBeforeReply && TakeSignal(out); }
    bool IsConnected() override { return true; }
    long taken = 0;
    long left = -1;  // signals still to come; -1: no end
    bool floodBeforeReply = false;

private:
    uint32_t m_msPerSignal;
    std::shared_ptr<HeadlessClock> m_clock = std::make_shared<HeadlessClock>();
};

// A frame's share ends at whichever bound comes first: the number of signals, or the time
// their handling took.
struct SFloodCase {
    const char* label;
    uint32_t msPerSignal;
    long share;  // signals a frame takes
};
const SFloodCase kFloodCases[] = {
    {"handling takes no time", 0, IDbusConnection::kSignalsPerFrame},
    {"each signal takes 1 ms", 1, static_cast<long>(IDbusConnection::kFrameShareMs)},
    {"each signal takes longer than the share", 10, 1},
};

TEST(InputMethodClientFloodTest, AFrameTakesABoundedShareAndTheLastStateWins) {
    for (const SFloodCase& c : kFloodCases) {
        SCOPED_TRACE(c.label);
        auto owned = std::make_unique<FloodingConnection>(c.msPerSignal);
        FloodingConnection* flood = owned.get();
        IbusInputMethodClient client(std::move(owned));
        ASSERT_FALSE(client.Open());
        client.FocusIn();
        for (int frame = 1; frame <= 3; ++frame) {
            const long before = flood->taken;
            std::vector<SWindowEvent> out;
            client.Poll(out);
            EXPECT_EQ(flood->taken - before, c.share);
            // At most one composition and one list a frame, however many came.
            int compositions = 0, lists = 0;
            for (const SWindowEvent& e : out) {
                compositions += e.type == EWindowEvent::TextEditing;
                lists += e.type == EWindowEvent::TextCandidates;
            }
            EXPECT_EQ(compositions + lists, static_cast<int>(out.size()));
            EXPECT_LE(compositions, 1);
            EXPECT_LE(lists, 1);
            EXPECT_FALSE(out.empty());
        }
        // Once the peer stops, what it said last is drawn: nothing was dropped on the way.
        flood->left = 5000;
        std::string composition;
        for (long frame = 0; frame < 100000 && flood->left > 0; ++frame) {
            std::vector<SWindowEvent> out;
            client.Poll(out);
            for (const SWindowEvent& e : out) {
                if (e.type == EWindowEvent::TextEditing) composition = e.text;
            }
        }
        std::vector<SWindowEvent> out;
        client.Poll(out);
        for (const SWindowEvent& e : out) {
            if (e.type == EWindowEvent::TextEditing) composition = e.text;
        }
        EXPECT_EQ(flood->left, 0);
        EXPECT_EQ(composition, "last");
    }
}

// The window system asks the input method once a pump: a peer that never stops sending
// cannot keep a pump (and so the frame, and a close request) from ending.
TEST(InputMethodClientFloodTest, APumpEndsDuringAFloodWithoutEnd) {
    for (const SFloodCase& c : kFloodCases) {
        SCOPED_TRACE(c.label);
        HeadlessWindowSystem ws;
        ws.CreateWindow(SWindowDesc{});
        auto owned = std::make_unique<FloodingConnection>(c.msPerSignal);
        FloodingConnection* flood = owned.get();
        ws.SetInputMethodClient(std::make_unique<IbusInputMethodClient>(std::move(owned)));
        ws.StartCandidateTextInput();
        ASSERT_TRUE(ws.InputMethodOwnsKeys());
        for (int pump = 1; pump <= 3; ++pump) {
            const long before = flood->taken;
            int events = 0;
            SWindowEvent e;
            while (events < 10000 && ws.PollEvent(e)) ++events;
            EXPECT_LE(events, 2) << "pump " << pump;
            EXPECT_EQ(flood->taken - before, c.share) << "pump " << pump;
        }
        // A key in the flood: what came before its answer is taken before it, a bounded share
        // too (a count only: all of it belongs before the key).
        flood->floodBeforeReply = true;
        for (int pump = 1; pump <= 3; ++pump) {
            const long before = flood->taken;
            ws.PushKey(1, Key('a'));
            int events = 0, keys = 0;
            SWindowEvent e;
            while (events < 10000 && ws.PollEvent(e)) {
                ++events;
                keys += e.type == EWindowEvent::KeyDown;
            }
            EXPECT_EQ(keys, 1) << "pump " << pump;
            EXPECT_LE(events, 6) << "pump " << pump;
            EXPECT_EQ(flood->taken - before, IDbusConnection::kSignalsPerFrame + c.share) << "pump " << pump;
        }
    }
}

TEST_F(InputMethodClientTest, APageHasAtMostSixteenCandidates) {
    std::vector<std::string> words;
    for (int i = 0; i < 40; ++i) words.push_back("w" + std::to_string(i));
    for (uint32_t pageSize : {0u, 17u, 1000000u}) {
        bus->signals.push_back(Signal("UpdateLookupTable", {LookupTable(words, pageSize, 20), DbusValue::Bool(true)}));
        const std::vector<SWindowEvent> events = Drain(ws);
        ASSERT_FALSE(events.empty()) << pageSize;
        EXPECT_EQ(events.back().candidates.size(), 16u) << pageSize;
        EXPECT_EQ(events.back().candidates.front(), "w16") << pageSize;
        EXPECT_EQ(events.back().key, 4) << pageSize;
        bus->signals.push_back(Signal("HideLookupTable", {}));
        Drain(ws);
    }
}

TEST_F(InputMethodClientTest, AHungInputMethodGivesTheKeysBackAfterThreeTimeOuts) {
    bus->keyOutcomes = {EDbusReply::TimedOut, EDbusReply::TimedOut, EDbusReply::TimedOut};
    ws.PushKey(window, Key('a'));
    ws.PushKey(window, Key('b'));
    EXPECT_TRUE(ws.InputMethodOwnsKeys());
    ws.PushKey(window, Key('c'));
    std::vector<SWindowEvent> events = Drain(ws);
    // Late keys count as passed on.
    std::string typed;
    for (const SWindowEvent& e : events) {
        if (e.type == EWindowEvent::TextInput) typed += e.text;
    }
    EXPECT_EQ(typed, "abc");
    EXPECT_FALSE(ws.InputMethodOwnsKeys());
    EXPECT_TRUE(ws.IsTextInputOn());
    const size_t asked = bus->calls.size();
    ws.PushKey(window, Key('d'));
    EXPECT_EQ(bus->calls.size(), asked);
}

TEST_F(InputMethodClientTest, AnAnswerInTimeStartsTheCountAgain) {
    bus->keyOutcomes = {EDbusReply::TimedOut, EDbusReply::TimedOut, EDbusReply::Replied, EDbusReply::TimedOut,
                        EDbusReply::TimedOut};
    for (char c : std::string("abcde")) ws.PushKey(window, Key(static_cast<uint32_t>(c)));
    Drain(ws);
    EXPECT_TRUE(ws.InputMethodOwnsKeys());
}

TEST_F(InputMethodClientTest, MalformedSignalsAreIgnored) {
    const DbusValue notText = DbusValue::Variant(DbusValue::String("IBusText"));
    const DbusValue wrongName = DbusValue::Variant(DbusValue::Struct(
        {DbusValue::String("IBusLookupTable"), DbusValue::Array("{sv}", {}), DbusValue::String("x")}));
    DbusValue shortTable = LookupTable({"a"}, 5, 0);
    shortTable.items[0].items.resize(7);
    DbusValue badCandidate = LookupTable({"a"}, 5, 0);
    badCandidate.items[0].items[7].items[0] = DbusValue::Uint32(1);
    const std::vector<SDbusMessage> bad = {
        Signal("CommitText", {}),
        Signal("CommitText", {notText}),
        Signal("CommitText", {wrongName}),
        Signal("UpdatePreeditText", {IbusText("k")}),
        Signal("UpdatePreeditText", {IbusText("k"), DbusValue::Uint32(1), DbusValue::String("yes")}),
        Signal("UpdateLookupTable", {notText, DbusValue::Bool(true)}),
        Signal("UpdateLookupTable", {shortTable, DbusValue::Bool(true)}),
        Signal("UpdateLookupTable", {badCandidate, DbusValue::Bool(true)}),
        Signal("UpdateLookupTable", {LookupTable({"a"}, 5, 0)}),
        Signal("ForwardKeyEvent", {DbusValue::Uint32(1)}),
        Signal("ProcessKeyEvent", {DbusValue::Variant(DbusValue::Variant(DbusValue()))}),
    };
    for (const SDbusMessage& signal : bad) bus->signals.push_back(signal);
    EXPECT_TRUE(Drain(ws).empty());
    // The client goes on with well-formed ones.
    bus->signals.push_back(Signal("CommitText", {IbusText("ok")}));
    const std::vector<SWindowEvent> events = Drain(ws);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "ok");
    EXPECT_TRUE(ws.InputMethodOwnsKeys());
}

TEST_F(InputMethodClientTest, ABrokenConnectionGivesTheKeysBack) {
    bus->connected = false;
    Drain(ws);
    EXPECT_FALSE(ws.InputMethodOwnsKeys());
    EXPECT_TRUE(ws.IsTextInputOn());
}

DbusValue Formatted(const std::string& text) {
    if (text.empty()) return DbusValue::Array("(si)", {});
    return DbusValue::Array("(si)", {DbusValue::Struct({DbusValue::String(text), DbusValue::Int32(0)})});
}

TEST(Fcitx5InputMethodClientTest, ClientSideInputPanelBecomesCompositionAndCandidates) {
    auto bus = NewBus();
    bus->createReply = {DbusValue::ObjectPath("/org/freedesktop/portal/inputcontext/3"), DbusValue::Array("y", {})};
    HeadlessWindowSystem ws;
    const WindowHandle window = ws.CreateWindow(SWindowDesc{});
    ws.SetInputMethodClient(std::make_unique<Fcitx5InputMethodClient>(std::make_unique<FakeDbusConnection>(bus)));
    ws.StartCandidateTextInput();
    ASSERT_TRUE(ws.InputMethodOwnsKeys());
    const SDbusMessage* caps = bus->Find("SetCapability");
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->args.at(0).Unwrapped().number & (1ull << 39), 1ull << 39);  // the client draws the panel

    auto signal = [](const char* member, std::vector<DbusValue> args) {
        return Signal(member, std::move(args), "/org/freedesktop/portal/inputcontext/3",
                      "org.fcitx.Fcitx.InputContext1");
    };
    auto candidate = [](const char* label, const char* text) {
        return DbusValue::Struct({DbusValue::String(label), DbusValue::String(text)});
    };
    bus->signals.push_back(
        signal("UpdateClientSideUI",
               {Formatted("か"), DbusValue::Int32(3), Formatted("aux"), Formatted(""),
                DbusValue::Array("(ss)", {candidate("1.", "か"), candidate("2.", "カ")}), DbusValue::Int32(1),
                DbusValue::Int32(0), DbusValue::Bool(false), DbusValue::Bool(false)}));
    std::vector<SWindowEvent> events = Drain(ws);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EWindowEvent::TextEditing);
    EXPECT_EQ(events[0].text, "か");
    EXPECT_EQ(events[1].candidates, (std::vector<std::string>{"か", "カ"}));
    EXPECT_EQ(events[1].key, 1);

    bus->signals.push_back(signal("UpdateClientSideUI", {Formatted("x"), DbusValue::Int32(0)}));  // malformed
    bus->signals.push_back(signal("CommitString", {DbusValue::String("カ")}));
    bus->signals.push_back(
        signal("ForwardKey", {DbusValue::Uint32('q'), DbusValue::Uint32(0), DbusValue::Bool(false)}));
    events = Drain(ws);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].type, EWindowEvent::TextInput);
    EXPECT_EQ(events[0].text, "カ");
    EXPECT_EQ(events[1].type, EWindowEvent::KeyDown);
    EXPECT_EQ(events[2].text, "q");

    bus->keyTaken = true;
    ws.PushKey(window, Key(' '));
    EXPECT_TRUE(Drain(ws).empty());
    const SDbusMessage& key = bus->calls.back();
    ASSERT_EQ(key.member, "ProcessKeyEvent");
    uint32_t keycode = 0;
    ASSERT_TRUE(key.args.at(1).GetUint32(keycode));
    EXPECT_EQ(keycode, 38u);  // fcitx5 takes the X key code as it is
}

TEST(InputMethodKeysymTest, TextAndVirtualKeys) {
    EXPECT_EQ(TextOfKeysym('a'), "a");
    EXPECT_EQ(TextOfKeysym(0xE9), "\xC3\xA9");
    EXPECT_EQ(TextOfKeysym(0x01003042), "\xE3\x81\x82");
    EXPECT_EQ(TextOfKeysym(0xFFB7), "7");
    EXPECT_EQ(TextOfKeysym(0xFF0D), "");
    EXPECT_EQ(TextOfKeysym(0x0100D800), "");
    EXPECT_EQ(VirtualKeyOfKeysym('a'), 65);
    EXPECT_EQ(VirtualKeyOfKeysym('Z'), 90);
    EXPECT_EQ(VirtualKeyOfKeysym(0xFF08), 8);
    EXPECT_EQ(VirtualKeyOfKeysym(0xFFBE), 112);
    EXPECT_EQ(VirtualKeyOfKeysym(0x12345), 0);
}

}  // namespace
}  // namespace kestrin
