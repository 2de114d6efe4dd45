// What a script cannot make the interpreter hold or do without end: strings past the string
// limit, the values of one block together, and a frame that a close request must end.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Application/PlatformServicesScope.h"
#include "CORE/Platform/HeadlessCloseSignals.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/CSaveData.h"
#include "support/InterpreterFixture.h"

using kestrin::CMainScript;
using kestrin::CVariant;

namespace {

constexpr size_t kLimit = CVariant::kMaxStringBytes;

class ScriptLimitsTest : public kestrin_test::InterpreterFixture {
protected:
    // Boots main.iet holding text with the trace on (level 1) and the frame's budget clock
    // standing still; the first frame is not run.
    void Boot(const std::string& text) {
        m_dir.Write("main.iet", text);
        m_script = std::make_unique<CMainScript>(nullptr);
        ASSERT_FALSE(m_script->Start());
        m_script->SetDebugMode(1);
        m_script->SetTraceLevel(1);
        // The frame's budget is real time: a loaded machine must not end a frame these tests
        // expect whole. The tests of the budget set a clock of their own.
        m_script->SetBudgetClock([] { return uint64_t{0}; });
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) m_script->Update(m_now += 16);
    }
    kestrin::COruVariables& Vars() { return m_script->GetVariables(); }
    std::string Get(const std::string& name) { return Vars().GetString(name); }
};

// Each line builds a string past the limit: its tag is not run, so "v" keeps its value, a trace
// line names the tag, and the next line runs. The lines marked "under" are the controls.
TEST_F(ScriptLimitsTest, ATagWhoseStringPassesTheLimitIsNotRunAndTheScriptGoesOn) {
    ASSERT_NO_FATAL_FAILURE(
        Boot("[var name=v data=kept]\n"
             "[var name=v data=\"$over+over\"]\n"
             "[var name=under data=\"$half+half\"]\n"
             "[var name=v system=url_encode source=\"$percents\"]\n"
             "[var name=v system=base64_encode source=\"$thirteen\"]\n"
             "[var name=v system=to_utf8 source=\"$kana\"]\n"
             "[var name=underutf8 system=to_utf8 source=\"$smallkana\"]\n"
             "[var name=v data=\"$fifteen\" p=\"$fifteen\" q=\"$fifteen\" r=\"$fifteen\" s=\"$fifteen\"]\n"
             "[var name=after data=1]\n"
             "[stop]\n"));
    Vars().SetString("over", std::string(kLimit / 2 + 1, 'o'));
    Vars().SetString("half", std::string(kLimit / 2, 'h'));
    Vars().SetString("percents", std::string(kLimit / 3 + 1, '%'));  // "%25" each
    Vars().SetString("thirteen", std::string(13u << 20, 'b'));       // 4 bytes for each 3
    Vars().SetString("kana", std::string(kLimit / 3 + 1, '\xB1'));   // half-width kana: 3 bytes in UTF-8
    Vars().SetString("smallkana", std::string(kLimit / 3, '\xB1'));
    Vars().SetString("fifteen", std::string(15u << 20, 'f'));  // five of them pass the block's 64 MiB
    Frames(1);
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_STOP);
    EXPECT_EQ(Get("v"), "kept");
    EXPECT_EQ(Get("after"), "1");
    EXPECT_EQ(Get("under").size(), kLimit);
    EXPECT_EQ(Get("underutf8").size(), kLimit / 3 * 3);
    const char* lines[] = {
        "main.iet(2): [var data] 値の文字列が上限(式で作る値は16777216バイト、1つのタグの値は合わせて67108864バイト)を超えるため、"
        "このタグを実行しません。",
        "main.iet(4): [var system=\"url_encode\"] 結果の文字列が上限(16777216バイト)を超えるため、変数を変更しません。",
        "main.iet(5): [var system=\"base64_encode\"] 結果の文字列が上限(16777216バイト)を超えるため、変数を変更しません。",
        "main.iet(6): [var system=\"to_utf8\"] 結果の文字列が上限(16777216バイト)を超えるため、変数を変更しません。",
        "main.iet(8): [var s] 値の文字列が上限(式で作る値は16777216バイト、1つのタグの値は合わせて67108864バイト)を超えるため、"
        "このタグを実行しません。",
    };
    for (const char* line : lines) EXPECT_TRUE(Logged(line)) << line << "\n" << AllLines().substr(0, 4000);
    EXPECT_FALSE(LoggedWithin("main.iet(3): [var")) << AllLines().substr(0, 4000);
    EXPECT_FALSE(LoggedWithin("main.iet(7): [var")) << AllLines().substr(0, 4000);
}

// A var tag given text past the limit directly (not built by an expression) keeps its variable too.
TEST_F(ScriptLimitsTest, VarDataPastTheLimitLeavesTheVariable) {
    ASSERT_NO_FATAL_FAILURE(Boot("[stop]\n"));
    Frames(1);
    Vars().SetString("v", "kept");
    for (size_t size : {kLimit + 1, kLimit}) {
        kestrin::CScriptBlock block(kestrin::CScriptBlock::kTag, 7, "var");
        block.SetAttribute("name", "v");
        block.SetAttribute("data", std::string(size, 'd'));
        m_script->ExecuteBlock(block, false);
    }
    EXPECT_EQ(Get("v").size(), kLimit);
    EXPECT_TRUE(
        Logged("main.iet(7): [var name=\"v\"] dataの文字列が上限(16777216バイト)を超えるため、変数を変更しません。"))
        << AllLines();
}

// if, elseif and loop take an expression past the limit as a false condition: no branch or
// body they did not choose runs.
TEST_F(ScriptLimitsTest, ConditionsPastTheLimitAreFalse) {
    ASSERT_NO_FATAL_FAILURE(Boot(
        "[if estimate=\"over+over\"][var name=r1 data=then][else][var name=r1 data=else][/if]\n"
        "[loop estimate=\"over+over\"][var name=r2 data=body][/loop]\n"
        "[if estimate=\"$over+over\"][var name=r3 data=then][else][var name=r3 data=else][/if]\n"
        "[if estimate=0][elseif estimate=\"$over+over\"][var name=r4 data=elseif][else][var name=r4 data=else][/if]\n"
        "[if estimate=\"half+half=='' || 1\"][var name=r5 data=then][/if]\n"
        "[stop]\n"));
    Vars().SetString("over", std::string(kLimit / 2 + 1, 'o'));
    Vars().SetString("half", std::string(kLimit / 2, 'h'));
    Frames(1);
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_STOP);
    EXPECT_EQ(Get("r1"), "else");
    EXPECT_EQ(Get("r2"), "");
    EXPECT_EQ(Get("r3"), "else");
    EXPECT_EQ(Get("r4"), "else");
    EXPECT_EQ(Get("r5"), "then");
    EXPECT_TRUE(Logged("main.iet(1): [if estimate] 式の文字列が上限(16777216バイト)を超えるため、式の値は0です。"))
        << AllLines();
    EXPECT_TRUE(Logged("main.iet(2): [loop estimate] 式の文字列が上限(16777216バイト)を超えるため、式の値は0です。"))
        << AllLines();
    EXPECT_TRUE(Logged(
        "main.iet(3): [if estimate] 値の文字列が上限(式で作る値は16777216バイト、1つのタグの値は合わせて67108864バイト)を"
        "超えるため、空の値とします。"))
        << AllLines();
    EXPECT_TRUE(LoggedWithin("main.iet(4): [if estimate] 値の文字列が上限")) << AllLines();
}

// A string that doubles in a loop stops at the limit, and the loop goes on frame after frame.
TEST_F(ScriptLimitsTest, ADoublingLoopStopsAtTheLimitAndKeepsRunning) {
    ASSERT_NO_FATAL_FAILURE(
        Boot("[var name=x data=ab]\n"
             "[loop estimate=1]\n"
             "[var name=x data=\"$x+x\"]\n"
             "[var name=n data=\"$n+1\"]\n"
             "[/loop]\n"));
    uint64_t fakeMs = 0;
    m_script->SetBudgetClock([&fakeMs] { return fakeMs += 1; });
    m_script->SetFrameBudget(20);
    for (int frame = 0; frame < 100 && Vars().GetInt("n") < 40; ++frame) Frames(1);
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_RUN);
    EXPECT_GE(Vars().GetInt("n"), 40);
    EXPECT_EQ(Get("x").size(), kLimit);
    EXPECT_TRUE(LoggedWithin("main.iet(3): [var data] 値の文字列が上限")) << AllLines().substr(0, 4000);
}

// A frame that runs block after block ends at once when a close request (SIGTERM) waits, so
// that the main loop takes it; without one the frame runs to its budget. A value evaluated
// again and again ("$$") stops between its passes, its tag not run.
TEST_F(ScriptLimitsTest, ACloseRequestEndsTheFrameAfterTheBlock) {
    kestrin::HeadlessCloseSignals signals;
    kestrin::SPlatformServices services = kestrin::PlatformServicesInEffect();
    services.closeSignals = kestrin::Unowned(signals);
    kestrin::PlatformServicesScope scope(services);
    ASSERT_FALSE(scope.Failed());
    ASSERT_NO_FATAL_FAILURE(Boot("*top\n[var name=n data=\"$$n+1\"]\n[jump label=top]\n"));
    uint64_t fakeMs = 0;
    m_script->SetBudgetClock([&fakeMs] { return fakeMs += 1; });
    m_script->SetFrameBudget(20);
    Frames(1);
    const int32_t unasked = Vars().GetInt("n");
    EXPECT_GE(unasked, 1000);
    signals.Raise();
    Frames(3);
    EXPECT_EQ(Vars().GetInt("n"), unasked);
    EXPECT_TRUE(signals.HasRequest()) << "the request is left to the main loop";
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_RUN);
}

// The clock is looked at every 256 blocks, and sooner after blocks that join long strings:
// 256 of those could hold the frame, and the window, for seconds.
TEST_F(ScriptLimitsTest, BlocksJoiningLongStringsLookAtTheClockSooner) {
    ASSERT_NO_FATAL_FAILURE(Boot("*top\n[var name=y data=\"$x+x\"]\n[var name=n data=\"$n+1\"]\n[jump label=top]\n"));
    uint64_t fakeMs = 0;
    m_script->SetBudgetClock([&fakeMs] { return fakeMs += 1; });
    m_script->SetFrameBudget(1);  // the first look at the clock ends the frame
    Vars().SetString("x", "short");
    Frames(1);
    EXPECT_GE(Vars().GetInt("n"), 60);
    Vars().SetString("x", std::string(2u << 20, 'x'));
    Vars().SetInt("n", 0);
    Frames(1);
    EXPECT_LE(Vars().GetInt("n"), 2);
    EXPECT_EQ(Get("y").size(), 4u << 20);
}

// Tags that show nothing, in a loop that never waits, would grow the page's record (saved
// and kept in the backlog) without end; new names would grow macroadd's list so.
TEST_F(ScriptLimitsTest, PageRecordsAndTheMacroListStopAtTheirLimits) {
    ASSERT_NO_FATAL_FAILURE(
        Boot("[loop estimate=\"n<10005\"]\n"
             "[link label=nowhere]\n"
             "[var name=n data=\"$n+1\"]\n"
             "[/loop]\n"
             "[loop estimate=\"m<1005\"]\n"
             "[macroadd file=\"$'macro' + m + '.iet'\"]\n"
             "[macroadd file=macro0.iet]\n"
             "[var name=m data=\"$m+1\"]\n"
             "[/loop]\n"
             "[stop]\n"));
    for (int frame = 0; frame < 100 && m_script->GetState() == CMainScript::STAT_RUN; ++frame) Frames(1);
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_STOP);
    EXPECT_EQ(Vars().GetInt("n"), 10005);
    EXPECT_EQ(Vars().GetInt("m"), 1005);
    size_t recorded = 0;
    for (const auto& page : m_script->GetSaveData().GetPageRecords()) recorded += page.second.size();
    EXPECT_EQ(recorded, CMainScript::kMaxPageBlocks);
    EXPECT_EQ(m_script->GetMacroFiles().size(), CMainScript::kMaxMacroFiles);
    EXPECT_EQ(m_script->GetMacroFiles().back(), "macro998.iet");  // after "macro.iet", listed from the start
    EXPECT_TRUE(Logged(
        "main.iet(2): [link] このページは10000個のブロックで一杯のため、以降はセーブとバックログに記録しません。"))
        << AllLines().substr(0, 2000);
    EXPECT_TRUE(Logged(
        "main.iet(6): [macroadd file=\"macro999.iet\"] マクロファイルが上限(1000個)に達しているため、追加しません。"))
        << AllLines().substr(0, 2000);
}

}  // namespace
