// The fcitx5 client over a fake session bus that sends what a stock fcitx5 sends for a context
// whose panel the client draws: for each key the preedit in UpdateFormattedPreedit, then an
// UpdateClientSideUI whose own preedit is empty, with the candidates and the selected one.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "CORE/Platform/Fcitx5InputMethodClient.h"
#include "CORE/Platform/HeadlessWindowSystem.h"
#include "support/FakeDbusConnection.h"

namespace kestrin {
namespace {

const char kContext[] = "/org/freedesktop/portal/inputcontext/5";

using kestrin_test::FakeDbusConnection;
using kestrin_test::SFakeBus;

// A bus whose fcitx5 makes the context kContext and takes the keys it is given.
std::shared_ptr<SFakeBus> FcitxBus() {
    auto bus = std::make_shared<SFakeBus>();
    bus->createReply = {DbusValue::ObjectPath(kContext), DbusValue::Array("y", {})};
    bus->keyTaken = true;
    return bus;
}

SDbusMessage Signal(const char* member, std::vector<DbusValue> args) {
    return kestrin_test::ContextSignal(kContext, "org.fcitx.Fcitx.InputContext1", member, std::move(args));
}

SDbusMessage Preedit(const std::string& text) { return kestrin_test::Fcitx5Preedit(kContext, text); }

SDbusMessage Panel(const std::vector<std::string>& candidates, int32_t selected, const std::string& preedit = "") {
    return kestrin_test::Fcitx5Panel(kContext, candidates, selected, preedit);
}

class Fcitx5ClientSidePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = ws.CreateWindow(SWindowDesc{});
        ws.SetInputMethodClient(std::make_unique<Fcitx5InputMethodClient>(std::make_unique<FakeDbusConnection>(bus)));
        ws.StartCandidateTextInput();
        ASSERT_TRUE(ws.InputMethodOwnsKeys());
    }

    // The events of one frame, as "editing:TEXT", "list:A|B|C@SELECTED" and "commit:TEXT".
    std::vector<std::string> Frame() {
        std::vector<std::string> said;
        SWindowEvent e;
        while (ws.PollEvent(e)) {
            if (e.type == EWindowEvent::TextEditing) {
                said.push_back("editing:" + e.text);
            } else if (e.type == EWindowEvent::TextCandidates) {
                std::string list;
                for (const std::string& c : e.candidates) list += (list.empty() ? "" : "|") + c;
                said.push_back("list:" + list + "@" + std::to_string(e.key));
            } else if (e.type == EWindowEvent::TextInput) {
                said.push_back("commit:" + e.text);
            } else if (e.type == EWindowEvent::KeyDown) {
                said.push_back("key:" + std::to_string(e.key));
            }
        }
        return said;
    }

    std::shared_ptr<SFakeBus> bus = FcitxBus();
    HeadlessWindowSystem ws;
    WindowHandle window = 0;
};

TEST_F(Fcitx5ClientSidePanelTest, TheContextKeepsTheClientDrawnPanel) {
    const SDbusMessage* create = nullptr;
    const SDbusMessage* caps = nullptr;
    for (const SDbusMessage& m : bus->calls) {
        if (m.member == "CreateInputContext") create = &m;
        if (m.member == "SetCapability") caps = &m;
    }
    ASSERT_NE(create, nullptr);
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps->args.at(0).Unwrapped().number & (1ull << 39), 1ull << 39);
    // fcitx5 strips the client-drawn panel from contexts of an X display ("x11:..."), and puts a
    // context into the focus group of the display it names.
    std::string display;
    bool named = false;
    for (const DbusValue& entry : create->args.at(0).items) {
        std::string key;
        if (entry.Item(0) && entry.Item(0)->GetString(key) && key == "display") {
            ASSERT_TRUE(entry.Item(1)->GetString(display));
            named = true;
        }
    }
    ASSERT_TRUE(named);
    EXPECT_EQ(display, "kestrin");
}

TEST_F(Fcitx5ClientSidePanelTest, TheEmptyPanelPreeditAfterEachKeyKeepsTheComposition) {
    // Each key's pair of signals, whether a frame falls between the two or not.
    for (bool frameBetween : {false, true}) {
        SCOPED_TRACE(frameBetween ? "a frame between the signals" : "both in one frame");
        struct SStep {
            std::vector<SDbusMessage> signals;
            std::vector<std::string> frame;  // after the last signal
            // With a frame between the signals, when that says more: the new preedit comes with
            // the list as it stood, then the new list.
            std::vector<std::string> split;
        };
        const std::vector<std::string> words = {"日本", "二本", "にほん"};
        const std::vector<SStep> steps = {
            {{Preedit("n"), Panel({}, -1)}, {"editing:n"}, {}},
            {{Preedit("ni"), Panel({}, -1)}, {"editing:ni"}, {}},
            // Space: the list opens on the first candidate.
            {{Preedit("日本"), Panel(words, 0)}, {"editing:日本", "list:日本|二本|にほん@0"}, {}},
            // Space again: the selection moves, the composition follows it.
            {{Preedit("二本"), Panel(words, 1)},
             {"editing:二本", "list:日本|二本|にほん@1"},
             {"editing:二本", "list:日本|二本|にほん@0", "list:日本|二本|にほん@1"}},
            // Return: the word is committed, which ends the list and the composition.
            {{Signal("CommitString", {DbusValue::String("二本")}), Preedit(""), Panel({}, -1)}, {"commit:二本"}, {}},
            {{Preedit("k"), Panel({}, -1)}, {"editing:k"}, {}},
            // Escape drops the composition.
            {{Preedit(""), Panel({}, -1)}, {"editing:"}, {}},
        };
        for (const SStep& step : steps) {
            std::vector<std::string> said;
            for (const SDbusMessage& signal : step.signals) {
                bus->signals.push_back(signal);
                if (frameBetween) {
                    const std::vector<std::string> frame = Frame();
                    said.insert(said.end(), frame.begin(), frame.end());
                }
            }
            if (!frameBetween) said = Frame();
            EXPECT_EQ(said, frameBetween && !step.split.empty() ? step.split : step.frame) << step.frame.front();
        }
    }
}

// A table input method: each key of the code changes the preedit and sends the same list,
// the first candidate selected. The game takes the selection from the list, so the list comes
// after every new preedit, whether it changed or not; a frame with nothing new sends nothing.
TEST_F(Fcitx5ClientSidePanelTest, TheListFollowsEveryKeyOfATableCode) {
    const std::vector<std::string> words = {"可", "克", "刻"};
    const std::string list = "list:可|克|刻@0";
    for (bool frameBetween : {false, true}) {
        SCOPED_TRACE(frameBetween ? "a frame between the signals" : "both in one frame");
        for (const std::string code : {"k", "ke", "kes"}) {
            const std::vector<std::string> both = {"editing:" + code, list};
            bus->signals.push_back(Preedit(code));
            std::vector<std::string> said;
            if (frameBetween) {
                // The first key's list is not there yet; later keys' preedits come with the list.
                said = Frame();
                EXPECT_EQ(said, code == "k" ? std::vector<std::string>{"editing:k"} : both) << code;
            }
            bus->signals.push_back(Panel(words, 0));
            const std::vector<std::string> frame = Frame();
            said.insert(said.end(), frame.begin(), frame.end());
            EXPECT_EQ(said, both) << code;
            EXPECT_TRUE(Frame().empty()) << code;
        }
        // Down moves the selection: the list alone.
        bus->signals.push_back(Preedit("kes"));
        bus->signals.push_back(Panel(words, 1));
        EXPECT_EQ(Frame(), std::vector<std::string>{"list:可|克|刻@1"});
        bus->signals.push_back(Signal("CommitString", {DbusValue::String("克")}));
        bus->signals.push_back(Preedit(""));
        bus->signals.push_back(Panel({}, -1));
        EXPECT_EQ(Frame(), std::vector<std::string>{"commit:克"});
    }
}

TEST_F(Fcitx5ClientSidePanelTest, ThePanelPreeditShowsWhenTheInputMethodKeepsThePreeditThere) {
    // The player turned fcitx5's preedit in applications off: the preedit asked for stays empty
    // and the panel carries it.
    bus->signals.push_back(Preedit(""));
    bus->signals.push_back(Panel({"か", "カ"}, 0, "ka"));
    EXPECT_EQ(Frame(), (std::vector<std::string>{"editing:ka", "list:か|カ@0"}));
    // A preedit asked for wins over the panel's.
    bus->signals.push_back(Preedit("kan"));
    bus->signals.push_back(Panel({}, -1, "ka"));
    EXPECT_EQ(Frame(), (std::vector<std::string>{"list:@-1", "editing:kan"}));
}

TEST_F(Fcitx5ClientSidePanelTest, ACommitBeforeTheAnswerToAPassedOnKeyComesBeforeTheKey) {
    bus->signals.push_back(Preedit("한"));
    EXPECT_EQ(Frame(), (std::vector<std::string>{"editing:한"}));
    // Return: the syllable is committed, and the key is the game's.
    bus->keyTaken = false;
    bus->beforeKeyReply = {Signal("CommitString", {DbusValue::String("한")}), Preedit("")};
    SInputMethodKey enter;
    enter.keysym = 0xFF0D;
    enter.keycode = 36;
    ws.PushKey(window, enter);
    EXPECT_EQ(Frame(), (std::vector<std::string>{"commit:한", "key:13"}));
}

}  // namespace
}  // namespace kestrin
