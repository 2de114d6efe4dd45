// A file of the game folder with more than one name reads as any file when every name lies in the
// game folder (an author's archive carried one script under two names), counted by one walk that is
// kept until a file changes its names; a name elsewhere, or one the walk did not reach, keeps the
// file refused as code. The walk counts a folder mounted twice once and gives way to a close.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Application/PlatformServicesScope.h"
#include "CORE/CDynamicVariables.h"
#include "CORE/CFile.h"
#include "CORE/CGameLinkCensus.h"
#include "CORE/CLogWindow.h"
#include "CORE/FolderWalk.h"
#include "CORE/GamePath.h"
#include "CORE/Platform/HeadlessCloseSignals.h"
#include "support/TestSupport.h"

using namespace kestrin;
using kestrin_test::TempDir;
namespace fs = std::filesystem;

namespace {

// A game folder (dir/game) and a folder of the player's beside it (dir/outside), set as the
// game's for the test; the census and the log lines are the test's.
class GameLinkCensusTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_game = m_dir.Path() + "/game";
        m_outside = m_dir.Path() + "/outside";
        fs::create_directories(m_game + "/sub");
        fs::create_directories(m_outside);
        CDynamicVariables::GetInstance()->SetString("GameDataPath", m_game);
        CDynamicVariables::GetInstance()->SetString("SaveDataPath", m_game + "/save");
        ClearGamePathCache();
        CGameLinkCensus::Forget();
        ForgetCodeRefusedForOtherNames();
        CLogWindow::SetLineSink([this](const std::string& line) { m_lines += line + "\n"; });
    }
    void TearDown() override {
        CLogWindow::SetLineSink(nullptr);
        CGameLinkCensus::SetLimits(CGameLinkCensus::SLimits());
        CGameLinkCensus::Forget();
        ForgetCodeRefusedForOtherNames();
        CDynamicVariables::GetInstance()->SetString("GameDataPath", "");
        CDynamicVariables::GetInstance()->SetString("SaveDataPath", "");
        ClearGamePathCache();
    }
    // Writes the file below the game folder and gives it the other names (paths below dir).
    void Names(const std::string& file, const std::vector<std::string>& others) {
        m_dir.Write("game/" + file, "[return]\n");
        for (const std::string& other : others) {
            fs::create_directories(fs::path(m_dir.Path() + "/" + other).parent_path());
            fs::create_hard_link(m_game + "/" + file, m_dir.Path() + "/" + other);
        }
    }
    // Whether the file below the game folder reads as code, as a fact told to the game, and
    // through the walk of uploads and Lua.
    bool ReadsAsCode(const std::string& file) {
        CFile code;
        code.SetUse(EFileUse::Code);
        const bool asCode = !code.Open((m_game + "/" + file).c_str());
        CFile facts;
        facts.SetUse(EFileUse::Facts);
        EXPECT_EQ(!facts.Open((m_game + "/" + file).c_str()), asCode) << file;
        std::FILE* walked = OpenFileBelow(m_game + "/" + file, nullptr);
        EXPECT_EQ(walked != nullptr, asCode) << file;
        if (walked) std::fclose(walked);
        return asCode;
    }

    TempDir m_dir;
    std::string m_game;
    std::string m_outside;
    std::string m_lines;
};

}  // namespace

TEST_F(GameLinkCensusTest, AFileWhoseEveryNameLiesInTheGameFolderReadsAsAnyFile) {
    Names("main.iet", {"game/main_backup.iet"});
    Names("twin.iet", {"game/sub/twin.iet", "game/sub/deeper/twin.iet"});
    Names("linked.iet", {"outside/linked.iet"});
    Names("three.iet", {"game/sub/three.iet", "outside/three.iet"});
    const uint64_t walks = CGameLinkCensus::Walks();
    struct Case {
        const char* file;
        bool reads;
    } cases[] = {
        {"main.iet", true},    {"main_backup.iet", true}, {"twin.iet", true},       {"sub/deeper/twin.iet", true},
        {"linked.iet", false}, {"three.iet", false},      {"sub/three.iet", false},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) EXPECT_EQ(ReadsAsCode(c.file), c.reads) << c.file;
    }
    EXPECT_EQ(CGameLinkCensus::Walks(), walks + 1) << "the names are counted once, not at every read";
    EXPECT_EQ(FirstCodeRefusedForOtherNames(), m_game + "/linked.iet");
    EXPECT_NE(m_lines.find("/game/linked.iet as the game's code: it has more than one name"), std::string::npos)
        << m_lines;
    EXPECT_EQ(m_lines.find("main.iet"), std::string::npos) << m_lines;

    // Names made or removed since the count are counted anew: a name elsewhere refuses the file,
    // and once it is gone the file reads again; a pair made inside meanwhile reads.
    fs::create_hard_link(m_game + "/main.iet", m_outside + "/main.iet");
    EXPECT_FALSE(ReadsAsCode("main.iet"));
    fs::remove(m_outside + "/main.iet");
    EXPECT_TRUE(ReadsAsCode("main.iet"));
    Names("late.iet", {"game/sub/late.iet"});
    EXPECT_TRUE(ReadsAsCode("late.iet"));
    // One name removed here and one made elsewhere leave the count of names as it was.
    fs::remove(m_game + "/main_backup.iet");
    fs::create_hard_link(m_game + "/main.iet", m_outside + "/main.iet");
    EXPECT_FALSE(ReadsAsCode("main.iet"));
}

// Past the limits the names not reached are not counted: the file stays refused, said on the log,
// and the folder is not walked again at every read.
TEST_F(GameLinkCensusTest, NamesPastTheLimitsAreNotCounted) {
    Names("a/b/c/deep.iet", {"game/a/b/c/deep_backup.iet"});
    Names("shallow.iet", {"game/shallow_backup.iet"});
    CGameLinkCensus::SLimits limits;
    limits.maxDepth = 2;
    CGameLinkCensus::SetLimits(limits);
    const uint64_t walks = CGameLinkCensus::Walks();
    EXPECT_TRUE(ReadsAsCode("shallow.iet"));
    EXPECT_FALSE(ReadsAsCode("a/b/c/deep.iet"));
    EXPECT_FALSE(ReadsAsCode("a/b/c/deep_backup.iet"));
    EXPECT_EQ(CGameLinkCensus::Walks(), walks + 1);
    EXPECT_NE(m_lines.find("were not all counted"), std::string::npos) << m_lines;
    CGameLinkCensus::SetLimits(CGameLinkCensus::SLimits());
    EXPECT_TRUE(ReadsAsCode("a/b/c/deep.iet"));
}

// A request to close stops the walk: the file is not read, and neither recorded for the player's
// box nor counted as refused for its names; without the request it reads.
TEST_F(GameLinkCensusTest, ARequestToCloseStopsTheWalk) {
    for (int i = 0; i < 5000; ++i) m_dir.Write("game/data/" + std::to_string(i) + ".dat", "");
    Names("main.iet", {"game/main_backup.iet"});
    HeadlessCloseSignals signals;
    SPlatformServices services = PlatformServicesInEffect();
    services.closeSignals = Unowned(signals);
    PlatformServicesScope scope(services);
    signals.Raise();
    CFile code;
    code.SetUse(EFileUse::Code);
    EXPECT_TRUE(code.Open((m_game + "/main.iet").c_str()));
    EXPECT_EQ(FirstCodeRefusedForOtherNames(), "");
    EXPECT_NE(m_lines.find("/game/main.iet as the game's code: the program is closing"), std::string::npos) << m_lines;
    signals.pending = false;
    EXPECT_FALSE(code.Open((m_game + "/main.iet").c_str()));
}

// A folder of the game mounted a second time inside it shows each name there twice: counted once,
// a file with a name elsewhere stays refused. Mounting needs root.
TEST_F(GameLinkCensusTest, AFolderMountedTwiceIsCountedOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    Names("real/script.iet", {"outside/script.iet"});
    fs::create_directories(m_game + "/mirror");
    const std::string mirror = m_game + "/mirror";
    ASSERT_EQ(std::system(("mount --bind " + m_game + "/real " + mirror).c_str()), 0);
    ASSERT_TRUE(fs::exists(mirror + "/script.iet"));
    EXPECT_FALSE(ReadsAsCode("real/script.iet"));
    EXPECT_FALSE(ReadsAsCode("mirror/script.iet"));
    EXPECT_EQ(std::system(("umount " + mirror).c_str()), 0);
}
