// The script's timed waits when the millisecond tick wraps at 2^32 (49.7 days after the start):
// each kind lasts as long across the wrap as far from it. Frames run as the engine runs them:
// the frame pacer reads the clock service, here a virtual clock started near the wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Application/PlatformServicesScope.h"
#include "CORE/CDynamicVariables.h"
#include "CORE/CFps.h"
#include "CORE/CFrameDemand.h"
#include "CORE/CTimer.h"
#include "CORE/Platform/HeadlessClock.h"
#include "GRAPHICS/CMainScreen.h"
#include "GRAPHICS/TweenRegistry.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "support/InterpreterFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace kestrin;

namespace {

class TickWrapTest : public kestrin_test::InterpreterFixture {
protected:
    void SetUp() override {
        InterpreterFixture::SetUp();
        CDynamicVariables::GetInstance()->SetInt("ini.SurfaceCacheSize", 1 << 20);
        ASSERT_NO_FATAL_FAILURE(OpenScreen(64, 48));
        fs::copy_file(fs::path(KESTRIN_SOURCE_DIR) / "sample/image/star.png", fs::path(m_dir.Path()) / "star.png");
    }
    void TearDown() override {
        m_script.reset();
        ClearTweenRegistry();
        m_clockScope.reset();
        InterpreterFixture::TearDown();
    }
    // A fresh clock reading startMs, a fresh pacer and the script booted.
    void Boot(uint32_t startMs, const std::string& text) {
        m_script.reset();
        ClearTweenRegistry();
        m_clockScope.reset();
        m_clock = std::make_shared<HeadlessClock>(startMs);
        SPlatformServices services = PlatformServicesInEffect();
        services.clock = m_clock;
        m_clockScope.emplace(services);
        ASSERT_FALSE(m_clockScope->Failed());
        m_fps = std::make_unique<CFps>(60);
        m_dir.Write("main.iet", text);
        m_script = std::make_unique<CMainScript>(m_screen.get());
        ASSERT_FALSE(m_script->Start());
        m_script->SetDebugMode(1);
        m_script->SetTraceLevel(1);
        m_script->SetAutoModeAllowed(true);
    }
    // One frame as the application runs it; returns its clock.
    uint32_t Frame() {
        m_fps->Wait();
        const uint32_t now = m_fps->GetTime();
        UpdateTweens(now);
        m_script->Update(now);
        m_screen->Update();
        return now;
    }

    std::shared_ptr<HeadlessClock> m_clock;
    std::optional<PlatformServicesScope> m_clockScope;
    std::unique_ptr<CFps> m_fps;
};

TEST_F(TickWrapTest, EachTimedWaitLastsItsTimeAcrossTheWrap) {
    constexpr uint32_t kLength = 2000;
    struct Case {
        const char* what;
        const char* wait;
        bool automode;
        CMainScript::STAT status;
    } cases[] = {
        {"a wait", "[wait time=2000]\n", false, CMainScript::STAT_WAIT},
        {"a click wait with a time", "[wait time=2000 input=1]\n", false, CMainScript::STAT_CLICK},
        {"the automode wait", "@\n", true, CMainScript::STAT_CLICK},
        {"a sync tween", "[lyc id=a file=star.png]\n[lytween id=a param=left from=0 to=10 msec=2000 sync=1]\n", false,
         CMainScript::STAT_WAIT},
    };
    // Far from the wrap; the wrap a second into the wait; the wait's end on the wrap's tick 0.
    const uint32_t starts[] = {1000u, 0u - 1000u, 0u - kLength};
    for (const auto& c : cases) {
        for (const uint32_t start : starts) {
            const std::string what = std::string(c.what) + ", clock started at " + std::to_string(start);
            ASSERT_NO_FATAL_FAILURE(Boot(start, std::string(c.wait) + "[var name=done data=1]\n[stop]\n")) << what;
            if (c.automode) {
                m_script->GetVariables().SetInt("s.automodewait", static_cast<int32_t>(kLength));
                m_script->SetAutoMode(true, false);
            }
            uint32_t began = Frame();
            for (int i = 0; i < 10 && m_script->GetState() != c.status; ++i) began = Frame();
            ASSERT_EQ(m_script->GetState(), c.status) << what;
            uint32_t now = began;
            // The longest the loop was let sleep on window events while the wait ran.
            uint32_t longestRest = 0;
            CFrameDemand::Take(0);
            // 2 s of frames and as many again: a wait that never ends fails here.
            for (int i = 0; i < 250; ++i) {
                now = Frame();
                const uint32_t rest = CFrameDemand::Take(UINT32_MAX);
                if (m_script->GetVariables().GetString("done") == "1") break;
                longestRest = std::max(longestRest, rest);
            }
            EXPECT_LE(longestRest, kLength + 1) << what << ": the loop may sleep past the wait's end";
            if (m_script->GetVariables().GetString("done") != "1") {
                ADD_FAILURE() << what << ": the wait never ended";
                continue;
            }
            const uint32_t lasted = now - began;
            EXPECT_GE(lasted, kLength) << what;
            // The automode wait starts the frame after the click wait, a tween the frame after its tag.
            EXPECT_LE(lasted, kLength + 3 * 17) << what;
        }
    }
}

}  // namespace
