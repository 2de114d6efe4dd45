#include "Application/RunApplication.h"
#include "Application/EngineFactories.h"
#include "Application/PlatformServicesScope.h"
#include "CORE/CTimer.h"
#include "CORE/Platform/HeadlessClock.h"
#include "CORE/Platform/HeadlessCloseSignals.h"
#include "CORE/Platform/HeadlessFileSystem.h"
#include "CORE/Platform/HeadlessWindowSystem.h"
#include "CORE/WindowMessages.h"
#include "CORE/CDynamicVariables.h"
#include "CORE/CIni.h"
#include "CORE/CLogWindow.h"
#include "CORE/CPackFile.h"
#include "CORE/GamePath.h"
#include "CORE/Platform/HeadlessMessageBox.h"
#include "CORE/RootArchive.h"
#include "CORE/StartUp.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

int KestrinMain(int argc, char** argv);

using namespace kestrin;
namespace fs = std::filesystem;
using kestrin_test::TempDir;

namespace {
ArgumentMap Parse(const char* line) {
    ArgumentMap m;
    ParseCommandLine(line, m);
    return m;
}

// argv for the functions that take one.
struct Argv {
    explicit Argv(std::vector<std::string> a) : args(std::move(a)) {
        for (auto& s : args) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(args.size()); }
    char** argv() { return ptrs.data(); }
    std::vector<std::string> args;
    std::vector<char*> ptrs;
};

}  // namespace

TEST(ParseCommandLine, GrammarTable) {
    struct Case {
        const char* line;
        ArgumentMap expected;
    } cases[] = {
        {"/s", {{"s", ""}}},
        {"/a /b", {{"a", ""}, {"b", ""}}},
        {"-w 640 -h 480 game.exe", {{"w", "640"}, {"h", "480"}, {"0", "game.exe"}}},
        {"\"my game\" second", {{"0", "my game"}, {"1", "second"}}},
        {"/t 'a b c' x", {{"t", "a b c"}, {"0", "x"}}},
        {"/t \"unterminated rest", {{"t", "unterminated rest"}}},
        {"a\tb c", {{"0", "a\tb"}, {"1", "c"}}},  // tabs are not blanks
        {"/P", {{"P", ""}}},
        {"/c:1234", {{"c:1234", ""}}},
        {"   ", {}},
        {"", {}},
        {"/x 1 /x 2", {{"x", "2"}}},  // later value replaces
        {"/x   ", {{"x", ""}}},       // switch at the end
        {"/fsr  -s", {{"fsr", ""}, {"s", ""}}},
        {"\"\" b", {{"0", ""}, {"1", "b"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.line), c.expected) << "line: " << c.line;

    ArgumentMap kept = {{"old", "1"}};
    ParseCommandLine("/new", kept);
    EXPECT_EQ(kept, (ArgumentMap{{"old", "1"}, {"new", ""}}));
}

TEST(ParseArgumentVector, EveryArgumentComesBackWhole) {
    struct Case {
        std::vector<std::string> args;  // after "kestrin"
        int gameIndex;
        ArgumentMap expected;
    } cases[] = {
        {{"/games/My Game", "/w", "640", "-title", "two words", "/fsr"},
         1,
         {{"0", "/games/My Game"}, {"w", "640"}, {"title", "two words"}, {"fsr", ""}}},
        // Quotes and apostrophes of every kind stay as typed, blanks included.
        {{"g", "-title", "it's \"x\" y"}, 1, {{"0", "g"}, {"title", "it's \"x\" y"}}},
        {{"g", "-v", "say \"hi\" now", "'quoted'"}, 1, {{"0", "g"}, {"v", "say \"hi\" now"}, {"1", "'quoted'"}}},
        {{"g", "-q", "\"", "-a", "'"}, 1, {{"0", "g"}, {"q", "\""}, {"a", "'"}}},
        // A switch before another switch, or at the end, has the value "".
        {{"/s", "/a", "-b"}, 0, {{"s", ""}, {"a", ""}, {"b", ""}}},
        {{"g", "-x", "", "tail"}, 1, {{"0", "g"}, {"x", ""}, {"1", "tail"}}},
        {{"g", "/x", "1", "/x", "2"}, 1, {{"0", "g"}, {"x", "2"}}},
        {{"g", "a\tb", "c d"}, 1, {{"0", "g"}, {"1", "a\tb"}, {"2", "c d"}}},
        {{"/c:1234"}, 0, {{"c:1234", ""}}},
        {{"/abs/game", "/p", "1234"}, 1, {{"0", "/abs/game"}, {"p", "1234"}}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"kestrin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Argv a(args);
        ArgumentMap m;
        ParseArgumentVector(a.argc(), a.argv(), c.gameIndex, m);
        std::string shown;
        for (const auto& arg : c.args) shown += "[" + arg + "]";
        EXPECT_EQ(m, c.expected) << shown;
    }
}

TEST(FindGameArgument, GameComesFirstUnlessItIsASwitch) {
    TempDir dir;
    const std::string game = dir.Write("My Game/system.ini", "");
    const std::string gameFolder = fs::path(game).parent_path().string();  // absolute, starts with "/"
    Argv a({"kestrin", gameFolder, "/w", "640"});
    EXPECT_EQ(FindGameArgument(a.argc(), a.argv()), 1);
    Argv sw({"kestrin", "/s", "x"});
    EXPECT_EQ(FindGameArgument(sw.argc(), sw.argv()), 0);  // "/s" is a switch, not a path
    Argv dash({"kestrin", "-fsr"});
    EXPECT_EQ(FindGameArgument(dash.argc(), dash.argv()), 0);
    Argv missing({"kestrin", "/no/such/game"});
    EXPECT_EQ(FindGameArgument(missing.argc(), missing.argv()), 1);  // a path, reported missing later
    Argv rel({"kestrin", "sample"});
    EXPECT_EQ(FindGameArgument(rel.argc(), rel.argv()), 1);
    HeadlessFileSystem files;
    files.AddDirectory("/bin");
    SPlatformServices services = PlatformServicesInEffect();
    services.fileSystem = Unowned(files);
    PlatformServicesScope scope(services);
    Argv root({"kestrin", "/bin"});
    EXPECT_EQ(FindGameArgument(root.argc(), root.argv()), 1);  // exists: a folder in the root
}

namespace {
// Runs LocateGame on an in-memory file system.
struct FakeGameFiles {
    HeadlessFileSystem files;
    std::optional<PlatformServicesScope> scope;
    FakeGameFiles() {
        ClearGamePathCache();
        SPlatformServices services = PlatformServicesInEffect();
        services.fileSystem = Unowned(files);
        scope.emplace(services);
    }
    ~FakeGameFiles() {
        scope.reset();
        ClearGamePathCache();
    }
};
}  // namespace

TEST(LocateGame, EveryFormOfGameOnTheFileSystemService) {
    const std::string engine = "/opt/kestrin/bin/kestrin";
    struct Case {
        const char* name;
        std::vector<std::string> files;  // "name/" is a folder
        std::string cwd;
        std::string game;
        bool fails;
        std::string gameData, root, application;
        // clang-format off
    } cases[] = {
        {"folder with a trailing slash", {"/g/system.ini"}, "", "/g/", false, "/g", "/g/root.pfs", engine},
        {"relative folder", {"/home/u/g/system.ini"}, "/home/u", "g", false, "/home/u/g", "/home/u/g/root.pfs", engine},
        {"dot-dot folder", {"/a/g/system.ini", "/a/b/"}, "/a/b", "../g/.", false, "/a/g", "/a/g/root.pfs", engine},
        {"folder's root archive in another case", {"/g/ROOT.PFS"}, "", "/g", false, "/g", "/g/ROOT.PFS", engine},
        {"exe: its own archive first", {"/g/Game.exe", "/g/Game.pfs", "/g/root.pfs"}, "", "/g/Game.exe", false, "/g",
         "/g/Game.pfs", "/g/Game.exe"},
        {"exe: its own archive in another case", {"/g/GAME.EXE", "/g/game.pfs"}, "", "/g/GAME.EXE", false, "/g",
         "/g/game.pfs", "/g/GAME.EXE"},
        {"exe: then root.pfs in any case", {"/g/Game.exe", "/g/Root.Pfs"}, "", "/g/Game.exe", false, "/g",
         "/g/Root.Pfs", "/g/Game.exe"},
        {"exe: then the exe itself", {"/g/Game.exe", "/g/root.pfs/"}, "", "/g/Game.exe", false, "/g", "/g/Game.exe",
         "/g/Game.exe"},
        {"exe named in another case", {"/g/game.exe", "/g/game.pfs"}, "", "/G/GAME.EXE", false, "/g", "/g/game.pfs",
         "/g/game.exe"},
        {"pfs", {"/p/data.pfs"}, "/p", "data.pfs", false, "/p", "/p/data.pfs", engine},
        {"pfs in another case", {"/p/DATA.PFS"}, "", "/p/data.pfs", false, "/p", "/p/DATA.PFS", engine},
        {"game in the root folder", {"/Game.exe"}, "", "/Game.exe", false, "/", "/Game.exe", "/Game.exe"},
        {"no game: the engine's folder", {"/opt/kestrin/bin/kestrin", "/opt/kestrin/bin/root.pfs"}, "", "", false,
         "/opt/kestrin/bin", "/opt/kestrin/bin/root.pfs", engine},
        {"no game and no archive", {"/opt/kestrin/bin/kestrin"}, "", "", false, "/opt/kestrin/bin", engine, engine},
        {"missing", {"/g/system.ini"}, "", "/nothing", true, "", "", ""},
        {"below a folder named like an archive", {"/p/data.pfs/"}, "", "/p/data.pfs/x", true, "", "", ""},
        {"not a game", {"/x/readme.txt"}, "", "/x/readme.txt", true, "", "", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGameFiles fake;
        for (const std::string& f : c.files) {
            if (f.back() == '/') {
                fake.files.AddDirectory(f);
            } else {
                fake.files.AddFile(f, "MZ");
            }
        }
        if (!c.cwd.empty()) {
            ASSERT_FALSE(fake.files.ChangeDirectory(c.cwd));
        }
        GameLocation loc;
        std::string error;
        ASSERT_EQ(LocateGame(c.game, engine, loc, error), c.fails) << error;
        if (c.fails) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(loc.gameDataPath, c.gameData);
        EXPECT_EQ(loc.rootArchivePath, c.root);
        EXPECT_EQ(loc.applicationPath, c.application);
    }
}

// The start-up line names the root archive only when there is one to read.
TEST(EnterGame, TheStartUpLineNamesARootArchiveOnlyWhenThereIsOne) {
    const struct {
        std::vector<std::string> files;
        std::string game, says;
    } cases[] = {
        {{"/g/system.ini", "/g/root.pfs"}, "/g", "Kestrin: game folder /g, root archive /g/root.pfs"},
        {{"/g/system.ini"}, "/g", "Kestrin: game folder /g, no root archive"},
        {{"/g/system.ini", "/g/root.pfs/"}, "/g", "Kestrin: game folder /g, no root archive"},
        {{"/p/data.pfs"}, "/p/data.pfs", "Kestrin: game folder /p, root archive /p/data.pfs"},
    };
    for (const auto& c : cases) {
        FakeGameFiles fake;
        for (const std::string& f : c.files) {
            if (f.back() == '/') {
                fake.files.AddDirectory(f);
            } else {
                fake.files.AddFile(f, "MZ");
            }
        }
        std::vector<std::string> lines;
        CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
        GameLocation loc;
        std::string error;
        const bool failed = EnterGame(c.game, "/opt/kestrin/bin/kestrin", loc, error);
        CLogWindow::SetLineSink(nullptr);
        ASSERT_FALSE(failed) << error;
        EXPECT_EQ(lines, std::vector<std::string>{c.says});
    }
    g_rootArchivePath = "root.pfs";
    CDynamicVariables::ReleaseInstance();
    CLogWindow::ReleaseInstance();
}

TEST(LocateGame, FolderExeAndArchiveChoices) {
    TempDir dir;
    const std::string d = dir.Path();
    const std::string engine = "/opt/kestrin/bin/kestrin";
    GameLocation loc;
    std::string error;

    // A folder (trailing slash tolerated): game folder, engine as ApplicationPath.
    dir.Write("folder/system.ini", "");
    ASSERT_FALSE(LocateGame(d + "/folder/", engine, loc, error)) << error;
    EXPECT_EQ(loc.gameDataPath, d + "/folder");
    EXPECT_EQ(loc.applicationPath, engine);
    EXPECT_EQ(loc.rootArchivePath, d + "/folder/root.pfs");

    // A named .exe: its own .pfs wins over root.pfs, then root.pfs, then the .exe itself.
    const std::string exe = dir.Write("g/Game.exe", "MZ");
    dir.Write("g/Game.pfs", "pf3");
    dir.Write("g/root.pfs", "pf3");
    ASSERT_FALSE(LocateGame(exe, engine, loc, error));
    EXPECT_EQ(loc.applicationPath, exe);
    EXPECT_EQ(loc.gameDataPath, d + "/g");
    EXPECT_EQ(loc.rootArchivePath, d + "/g/Game.pfs");
    fs::remove(d + "/g/Game.pfs");
    ASSERT_FALSE(LocateGame(exe, engine, loc, error));
    EXPECT_EQ(loc.rootArchivePath, d + "/g/root.pfs");
    fs::remove(d + "/g/root.pfs");
    fs::create_directory(d + "/g/root.pfs");  // a folder of that name is no archive
    ASSERT_FALSE(LocateGame(exe, engine, loc, error));
    EXPECT_EQ(loc.rootArchivePath, exe);

    // A named .pfs is the root archive.
    const std::string pfs = dir.Write("p/data.pfs", "pf3");
    ASSERT_FALSE(LocateGame(pfs, engine, loc, error));
    EXPECT_EQ(loc.rootArchivePath, pfs);
    EXPECT_EQ(loc.gameDataPath, d + "/p");
    EXPECT_EQ(loc.applicationPath, engine);

    // No GAME: the executable's own folder.
    const std::string own = dir.Write("e/kestrin", "");
    dir.Write("e/root.pfs", "pf3");
    ASSERT_FALSE(LocateGame("", own, loc, error));
    EXPECT_EQ(loc.gameDataPath, d + "/e");
    EXPECT_EQ(loc.rootArchivePath, d + "/e/root.pfs");

    EXPECT_TRUE(LocateGame(d + "/nothing", engine, loc, error));
    EXPECT_NE(error.find("no game"), std::string::npos);
    EXPECT_TRUE(LocateGame(dir.Write("x/readme.txt", ""), engine, loc, error));
}

TEST(LoadSystemIni, DefaultsOverridesAndBadSizes) {
    struct Case {
        const char* name;
        const char* text;
        int width, height;
        std::string boot, charset, savePath;
        bool frameless, sideCut, software;
        int cacheSize;
        // clang-format off
    } cases[] = {
        {"empty", "", 800, 600, "main.iet", "Shift_JIS", "", false, false, false, 0},
        {"sections", "[SYSTEM]\nBOOT=a.iet\nCHARSET=utf-8\nSAVEPATH=sv\nFORCE_SOFTWARE_RENDER=1\n"
                     "[WINDOW]\nWIDTH=1280\nHEIGHT=720\nFRAMELESS=1\nSIDECUT=1\n",
         1280, 720, "a.iet", "utf-8", "sv", true, true, true, 0},
        {"windows overrides", "[SYSTEM]\nBOOT=a.iet\nSAVEPATH=sv\n[WINDOW]\nWIDTH=1280\nFRAMELESS=1\n"
                              "[WINDOWS]\nWIDTH=1024\nBOOT=b.iet\nFRAMELESS=0\nFORCE_SOFTWARE_RENDER=1\n"
                              "SURFACE_CACHE_SIZE=64\n",
         1024, 600, "b.iet", "Shift_JIS", "sv", false, false, true, 64},
        // An empty WINDOWS value keeps ints and bools but empties strings.
        {"empty overrides", "[SYSTEM]\nSAVEPATH=sv\n[WINDOW]\nWIDTH=1280\nSIDECUT=1\n[WINDOWS]\nWIDTH=\nSIDECUT=\nSAVEPATH=\n",
         1280, 600, "main.iet", "Shift_JIS", "", false, true, false, 0},
        {"software render only from SYSTEM", "[WINDOW]\nFORCE_SOFTWARE_RENDER=1\nSURFACE_CACHE_SIZE=9\n",
         800, 600, "main.iet", "Shift_JIS", "", false, false, false, 0},
        {"sizes of 0 or less fall back", "[WINDOW]\nWIDTH=0\nHEIGHT=-5\n[WINDOWS]\nWIDTH=1024\n", 1024, 600,
         "main.iet", "Shift_JIS", "", false, false, false, 0},
        {"bad override keeps earlier", "[WINDOW]\nWIDTH=640\n[WINDOWS]\nWIDTH=-1\nHEIGHT=abc\n", 640, 600,
         "main.iet", "Shift_JIS", "", false, false, false, 0},
        {"lower-case section ignored", "[window]\nWIDTH=1\n", 800, 600, "main.iet", "Shift_JIS", "", false, false,
         false, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        CDynamicVariables::ReleaseInstance();
        CIni ini;
        ini.Parse(c.text);
        ApplySystemIni(ini);
        CDynamicVariables* dv = CDynamicVariables::GetInstance();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dv->GetInt("ini.Width"), c.width);
        EXPECT_EQ(dv->GetInt("ini.Height"), c.height);
        EXPECT_EQ(dv->GetString("ini.Boot"), c.boot);
        EXPECT_EQ(dv->GetString("ini.Charset"), c.charset);
        EXPECT_EQ(dv->GetString("ini.SavePath"), c.savePath);
        EXPECT_EQ(dv->GetBool("ini.Frameless"), c.frameless);
        EXPECT_EQ(dv->GetBool("ini.SideCut"), c.sideCut);
        EXPECT_EQ(dv->GetBool("ini.ForceSoftwareRender"), c.software);
        EXPECT_EQ(dv->GetInt("ini.SurfaceCacheSize"), c.cacheSize);
    }
    CDynamicVariables::ReleaseInstance();
}

TEST(LoadSystemIni, ReadsTheLooseFileOfTheCurrentFolder) {
    TempDir dir;
    dir.Write("system.ini", "[WINDOW]\r\nSCREEN_SAVER=1\r\nSCREEN_SAVER_TITLE=Stars \r\n");
    const fs::path old = fs::current_path();
    fs::current_path(dir.Path());
    LoadSystemIni();
    fs::current_path(old);
    CDynamicVariables* dv = CDynamicVariables::GetInstance();
    EXPECT_TRUE(dv->GetBool("ini.ScreenSaver"));
    EXPECT_EQ(dv->GetString("ini.ScreenSaverTitle"), "Stars");
    CDynamicVariables::ReleaseInstance();
}

TEST(PrepareSaveFolder, CreatesOneLevelOrFallsBackToUserData) {
    TempDir dir;
    const std::string game = dir.Path() + "/My Game";
    fs::create_directory(game);
    EXPECT_EQ(PrepareSaveFolder(game, ""), game);
    EXPECT_EQ(PrepareSaveFolder(game, "save"), game + "/save");
    EXPECT_TRUE(fs::is_directory(game + "/save"));
    EXPECT_EQ(PrepareSaveFolder(game, "save\\slot"), game + "/save/slot");
    EXPECT_TRUE(fs::is_directory(game + "/save/slot"));
    // The folders on the way are made too.
    EXPECT_EQ(PrepareSaveFolder(game, "savedata\\sub\\deeper"), game + "/savedata/sub/deeper");
    EXPECT_TRUE(fs::is_directory(game + "/savedata/sub/deeper"));

    // A file where the save folder should be: it cannot be written, so saves go to XDG.
    dir.Write("My Game/blocked", "");
    setenv("XDG_DATA_HOME", (dir.Path() + "/xdg").c_str(), 1);
    std::vector<std::string> lines;
    CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
    const std::string saved = PrepareSaveFolder(game, "blocked");
    CLogWindow::SetLineSink(nullptr);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(saved, dir.Path() + "/xdg/kestrin/" + FallbackSaveFolderName(game));
    EXPECT_TRUE(fs::is_directory(saved));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cannot be written"), std::string::npos);
}

// A Shift_JIS game's SAVEPATH joined to a game folder with a UTF-8 name: the folder is made
// under the UTF-8 form of the name; one an older version made under the Shift_JIS name is
// used instead, and no second one appears. Lines about it show the path as it is on disk.
TEST(PrepareSaveFolder, AShiftJisGamesFolderIsMadeInUtf8AndAnOlderShiftJisOneIsKept) {
    kestrin_test::ScopedCharset sjis("");
    const std::string sjisName = "\x83\x5a\x81\x5b\x83\x75";              // セーブ
    const std::string utf8Name = "\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96";  // セーブ
    TempDir dir;
    const std::string fresh = dir.Path() + "/\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0";  // ゲーム
    fs::create_directory(fresh);
    ClearGamePathCache();
    EXPECT_EQ(PrepareSaveFolder(fresh, sjisName), fresh + "/" + utf8Name);
    EXPECT_EQ(PrepareSaveFolder(fresh, sjisName), fresh + "/" + utf8Name);
    EXPECT_FALSE(fs::exists(fresh + "/" + sjisName));
    // Nested: every level new gets its UTF-8 name.
    EXPECT_EQ(PrepareSaveFolder(fresh, "data\\" + sjisName + "\\" + sjisName),
              fresh + "/data/" + utf8Name + "/" + utf8Name);

    const std::string older = dir.Path() + "/old";
    fs::create_directories(older + "/" + sjisName);
    ClearGamePathCache();
    EXPECT_EQ(PrepareSaveFolder(older, sjisName), older + "/" + sjisName);
    EXPECT_FALSE(fs::exists(older + "/" + utf8Name));

    // A file of that name where the folder should be: the warning names it byte for byte.
    const std::string blocked = dir.Path() + "/blocked";
    dir.Write("blocked/" + sjisName, "");
    ClearGamePathCache();
    setenv("XDG_DATA_HOME", (dir.Path() + "/xdg").c_str(), 1);
    std::vector<std::string> lines;
    CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(PrepareSaveFolder(blocked, sjisName), dir.Path() + "/xdg/kestrin/" + FallbackSaveFolderName(blocked));
    CLogWindow::SetLineSink(nullptr);
    unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(blocked + "/\\x83Z\\x81[\\x83u cannot be written"), std::string::npos) << lines[0];
}

TEST(PrepareSaveFolder, TheWriteProbeNeverWritesThroughWhatIsPlantedAtItsName) {
    // Someone who may write in a shared save folder plants the probe's name, pointing at a
    // file of the player's.
    TempDir dir;
    const std::string game = dir.Path() + "/game";
    const std::string victim = dir.Write("victim.txt", "victim");
    fs::create_directories(game + "/save");
    fs::create_symlink(victim, game + "/save/.kestrin-write-probe");
    EXPECT_EQ(PrepareSaveFolder(game, "save"), game + "/save");
    EXPECT_EQ(kestrin_test::ReadFileBytes(victim), "victim");
    EXPECT_FALSE(fs::exists(fs::symlink_status(game + "/save/.kestrin-write-probe")));
}

// The fallback folder's name: the game folder's last name and a digest of where it really is,
// the same however the player names the folder, different for every other folder.
TEST(FallbackSaveFolderName, FollowsTheGameFolderNotItsSpelling) {
    TempDir dir;
    fs::create_directories(dir.Path() + "/A/game");
    fs::create_directories(dir.Path() + "/B/game");
    fs::create_directory_symlink(dir.Path() + "/A/game", dir.Path() + "/shortcut");
    const std::string a = FallbackSaveFolderName(dir.Path() + "/A/game");
    EXPECT_EQ(a.size(), std::string("game-").size() + 8);
    EXPECT_EQ(a.compare(0, 5, "game-"), 0);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 5), std::string::npos) << a;
    EXPECT_NE(FallbackSaveFolderName(dir.Path() + "/B/game"), a);
    for (const std::string& same :
         {dir.Path() + "/A/game/", dir.Path() + "/A/./game", dir.Path() + "/B/../A/game", dir.Path() + "/shortcut"}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(FallbackSaveFolderName(same), a);
    }
    // A long UTF-8 name is cut between its characters.
    std::string longName;
    for (int i = 0; i < 60; ++i) longName += "\xe3\x82\xb2";  // ゲ
    fs::create_directories(dir.Path() + "/" + longName);
    const std::string cut = FallbackSaveFolderName(dir.Path() + "/" + longName);
    EXPECT_EQ(cut.size(), 126u + 9u);
    EXPECT_EQ(cut.compare(0, 126, longName, 0, 126), 0);
}

// Two games whose folders share a last name, both saving to the fallback, never share a folder:
// each keeps its own, recorded for it and found again on the next run. A folder recorded for
// another game, or for none (the one an earlier version kept for every game of that name, or
// any the engine did not make), is never read; one line says where such saves are and that the
// player may move them, at every start while they are there. Each game has code of its own (a
// game with the same code is the same game, which shares its folder).
TEST(PrepareSaveFolder, TwoGamesOfOneNameNeverShareAFallbackFolder) {
    TempDir dir;
    const std::string a = dir.Path() + "/A/game";
    const std::string b = dir.Path() + "/B/game";
    dir.Write("A/game/main.iet", "[debugprint data=A]\n");
    dir.Write("B/game/main.iet", "[debugprint data=B]\n");
    const std::string data = dir.Path() + "/xdg/kestrin";
    dir.Write("xdg/kestrin/game/saveg.dat", "an earlier version's");
    setenv("XDG_DATA_HOME", (dir.Path() + "/xdg").c_str(), 1);
    std::vector<std::string> lines;
    CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
    auto prepare = [&](const std::string& game) {
        lines.clear();
        return PrepareSaveFolder(game, "..\\save");
    };
    const std::string earlierLine = data +
                                    "/game holds saves that record no game (an earlier version kept them for "
                                    "any game in a folder named \"game\"); they are not read, as they may be "
                                    "another game's: if they are this game's, move the whole folder into ";

    const std::string savedA = prepare(a);
    EXPECT_EQ(savedA, data + "/" + FallbackSaveFolderName(a));
    EXPECT_EQ(kestrin_test::ReadFileBytes(savedA + "/.kestrin-game"), fs::canonical(a).string() + "\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(earlierLine + savedA), std::string::npos) << lines[1];
    dir.Write("xdg/kestrin/" + FallbackSaveFolderName(a) + "/saveg.dat", "A");

    const std::string savedB = prepare(b);
    EXPECT_EQ(savedB, data + "/" + FallbackSaveFolderName(b));
    EXPECT_NE(savedB, savedA);
    EXPECT_EQ(lines.size(), 2u);
    dir.Write("xdg/kestrin/" + FallbackSaveFolderName(b) + "/saveg.dat", "B");

    // Again, and through a link to A: each finds its own, and the line stays while the saves do.
    fs::create_directory_symlink(a, dir.Path() + "/shortcut");
    EXPECT_EQ(prepare(dir.Path() + "/shortcut"), savedA);
    EXPECT_EQ(prepare(a), savedA);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(prepare(b), savedB);
    EXPECT_EQ(kestrin_test::ReadFileBytes(savedA + "/saveg.dat"), "A");
    EXPECT_EQ(kestrin_test::ReadFileBytes(savedB + "/saveg.dat"), "B");
    EXPECT_EQ(kestrin_test::ReadFileBytes(data + "/game/saveg.dat"), "an earlier version's");

    // Where C's name is taken by a folder recorded for another game, or by one without a record,
    // C goes on to the next name; the unrecorded one is named in the line.
    const std::string c = dir.Path() + "/C/game";
    dir.Write("C/game/main.iet", "[debugprint data=C]\n");
    const std::string takenC = data + "/" + FallbackSaveFolderName(c);
    dir.Write("xdg/kestrin/" + FallbackSaveFolderName(c) + "/.kestrin-game", fs::canonical(a).string() + "\n");
    dir.Write("xdg/kestrin/" + FallbackSaveFolderName(c) + "-2/saveg.dat", "moved by hand");
    const std::string savedC = prepare(c);
    EXPECT_EQ(savedC, takenC + "-3");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(data + "/game and " + takenC + "-2 hold saves that record no game"), std::string::npos)
        << lines[1];
    EXPECT_EQ(prepare(c), savedC);
    EXPECT_EQ(kestrin_test::ReadFileBytes(takenC + "/.kestrin-game"), fs::canonical(a).string() + "\n");
    // An empty folder without a record holds nothing to read: it is taken.
    const std::string d = dir.Path() + "/D/game";
    dir.Write("D/game/main.iet", "[debugprint data=D]\n");
    fs::create_directories(data + "/" + FallbackSaveFolderName(d));
    EXPECT_EQ(prepare(d), data + "/" + FallbackSaveFolderName(d));
    EXPECT_EQ(prepare(d), data + "/" + FallbackSaveFolderName(d));
    CLogWindow::SetLineSink(nullptr);
    unsetenv("XDG_DATA_HOME");
}

// A game that saves to the player's data folder is known there by its code too: moved or renamed,
// it finds its folder and takes it along (one line); a copy of it elsewhere shares it; another
// game at a path the folder served gets nothing of it, and neither does a game of other code at
// the path while the code recorded is still found at another. A game updated in place keeps it.
TEST(PrepareSaveFolder, AMovedGameFindsItsSavesAndNoOtherGameDoes) {
    TempDir dir;
    setenv("XDG_DATA_HOME", (dir.Path() + "/xdg").c_str(), 1);
    std::vector<std::string> lines;
    CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
    auto prepare = [&](const std::string& relative) {
        lines.clear();
        return PrepareSaveFolder(dir.Path() + "/" + relative, "..\\save");
    };
    auto said = [&](const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    dir.Write("A/game/main.iet", "[debugprint data=mine]\n");
    dir.Write("A/game/bg.png", "\x89PNG\r\n\x1a\n....");
    const std::string mine = prepare("A/game");
    dir.Write(mine.substr(dir.Path().size() + 1) + "/saveg.dat", "mine");

    fs::create_directories(dir.Path() + "/B");
    fs::rename(dir.Path() + "/A/game", dir.Path() + "/B/game");
    EXPECT_EQ(prepare("B/game"), mine);
    EXPECT_TRUE(said("this game was at " + dir.Path() + "/A/game before (its code is the same): its saves in " + mine +
                     " now belong to it here"));
    EXPECT_EQ(prepare("B/game"), mine);
    EXPECT_FALSE(said("this game was at"));

    // Another game where the first one was: nothing of the first one's.
    dir.Write("A/game/main.iet", "[debugprint data=other]\n");
    const std::string other = prepare("A/game");
    EXPECT_NE(other, mine);
    EXPECT_EQ(kestrin_test::ReadFileBytes(mine + "/saveg.dat"), "mine");
    EXPECT_FALSE(fs::exists(other + "/saveg.dat"));

    // A copy shares the folder while the first one is still there.
    fs::create_directories(dir.Path() + "/C");
    fs::copy(dir.Path() + "/B/game", dir.Path() + "/C/game", fs::copy_options::recursive);
    EXPECT_EQ(prepare("C/game"), mine);
    EXPECT_TRUE(said("the same game is also at " + dir.Path() + "/B/game: both keep their saves in " + mine));
    EXPECT_EQ(prepare("C/game"), mine);
    EXPECT_EQ(prepare("B/game"), mine);

    // Updated in place, with no other copy of the old code left: the saves stay.
    fs::remove_all(dir.Path() + "/C");
    dir.Write("B/game/main.iet", "[debugprint data=mine, updated]\n");
    EXPECT_EQ(prepare("B/game"), mine);
    EXPECT_TRUE(said("the game's code has changed since it last saved in " + mine + ": its saves stay"));
    EXPECT_EQ(prepare("B/game"), mine);
    EXPECT_TRUE(lines.size() == 1u) << lines.size();

    // A copy of it, then other code in the copy's place while B still holds the code recorded.
    fs::create_directories(dir.Path() + "/D");
    fs::copy(dir.Path() + "/B/game", dir.Path() + "/D/game", fs::copy_options::recursive);
    EXPECT_EQ(prepare("D/game"), mine);
    dir.Write("D/game/main.iet", "[debugprint data=a stranger]\n");
    const std::string stranger = prepare("D/game");
    EXPECT_NE(stranger, mine);
    EXPECT_TRUE(said(mine + " holds the saves of the game at " + dir.Path() +
                     "/B/game, whose code is not this one's: they are not read here"));
    EXPECT_EQ(prepare("D/game"), stranger);
    EXPECT_EQ(prepare("B/game"), mine);
    EXPECT_EQ(kestrin_test::ReadFileBytes(mine + "/saveg.dat"), "mine");
    // The records lie beside the save folders, out of the games' reach.
    EXPECT_TRUE(fs::is_regular_file(dir.Path() + "/xdg/kestrin/.code-digests/" + fs::path(mine).filename().string()));
    CLogWindow::SetLineSink(nullptr);
    unsetenv("XDG_DATA_HOME");
}

// The saves of an earlier version's folder are named at every start while they are there; the
// folder moved whole into the game's own, as the line says, has its files taken in at the next
// start: a file the engine wrote meanwhile under the same name is kept as "<name>.before-move",
// one with the same bytes goes, and the moved folder is gone.
TEST(PrepareSaveFolder, AnEarlierFolderIsNamedAtEveryStartAndTakenInWithNothingLost) {
    TempDir dir;
    setenv("XDG_DATA_HOME", (dir.Path() + "/xdg").c_str(), 1);
    const std::string data = dir.Path() + "/xdg/kestrin";
    dir.Write("G/game/main.iet", "[debugprint data=G]\n");
    dir.Write("xdg/kestrin/game/saveg.dat", "old global");
    dir.Write("xdg/kestrin/game/slot1.dat", "old slot");
    dir.Write("xdg/kestrin/game/same.dat", "same");
    dir.Write("xdg/kestrin/game/shots/1.png", "old shot");
    std::vector<std::string> lines;
    CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
    std::vector<std::string> notices;
    auto prepare = [&]() {
        lines.clear();
        SSaveFolderNotices saves;
        const std::string folder = PrepareSaveFolder(dir.Path() + "/G/game", "..\\save", &saves);
        notices = saves.unrecorded;
        return folder;
    };
    const std::string folder = prepare();
    EXPECT_EQ(notices, std::vector<std::string>{data + "/game"});
    dir.Write(folder.substr(dir.Path().size() + 1) + "/saveg.dat", "new global");
    dir.Write(folder.substr(dir.Path().size() + 1) + "/same.dat", "same");
    dir.Write(folder.substr(dir.Path().size() + 1) + "/shots/2.png", "new shot");
    for (int start = 0; start < 2; ++start) {
        EXPECT_EQ(prepare(), folder);
        EXPECT_EQ(notices, std::vector<std::string>{data + "/game"});
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find("move the whole folder into " + folder), std::string::npos) << lines[1];
    }

    fs::rename(data + "/game", folder + "/game");
    EXPECT_EQ(prepare(), folder);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(kestrin_test::ReadFileBytes(folder + "/saveg.dat"), "old global");
    EXPECT_EQ(kestrin_test::ReadFileBytes(folder + "/saveg.dat.before-move"), "new global");
    EXPECT_EQ(kestrin_test::ReadFileBytes(folder + "/slot1.dat"), "old slot");
    EXPECT_EQ(kestrin_test::ReadFileBytes(folder + "/same.dat"), "same");
    EXPECT_FALSE(fs::exists(folder + "/same.dat.before-move"));
    EXPECT_EQ(kestrin_test::ReadFileBytes(folder + "/shots/1.png"), "old shot");
    EXPECT_EQ(kestrin_test::ReadFileBytes(folder + "/shots/2.png"), "new shot");
    EXPECT_FALSE(fs::exists(folder + "/game"));
    bool kept = false;
    for (const std::string& line : lines)
        kept = kept || line.find("the moved one is used, the other is kept as " + folder + "/saveg.dat.before-move") !=
                           std::string::npos;
    EXPECT_TRUE(kept);

    // A second folder moved in over it: the first one kept aside stays, the next gets its own name.
    dir.Write(folder.substr(dir.Path().size() + 1) + "/game/saveg.dat", "older still");
    EXPECT_EQ(prepare(), folder);
    EXPECT_EQ(kestrin_test::ReadFileBytes(folder + "/saveg.dat"), "older still");
    EXPECT_EQ(kestrin_test::ReadFileBytes(folder + "/saveg.dat.before-move"), "new global");
    EXPECT_EQ(kestrin_test::ReadFileBytes(folder + "/saveg.dat.before-move-2"), "old global");
    CLogWindow::SetLineSink(nullptr);
    unsetenv("XDG_DATA_HOME");
}

namespace {
// A game saving to the player's data folder ("..\save" leaves the game folder, whoever runs the
// tests), with the lines said and what start-up tells the player.
struct SFallbackRuns {
    TempDir dir;
    std::vector<std::string> lines;
    SSaveFolderNotices notices;
    SFallbackRuns() {
        setenv("XDG_DATA_HOME", (dir.Path() + "/xdg").c_str(), 1);
        CLogWindow::SetLineSink([this](const std::string& l) { lines.push_back(l); });
    }
    ~SFallbackRuns() {
        CLogWindow::SetLineSink(nullptr);
        unsetenv("XDG_DATA_HOME");
    }
    std::string Prepare(const std::string& relative, const std::string& savePath = "..\\save") {
        lines.clear();
        notices = SSaveFolderNotices();
        return PrepareSaveFolder(dir.Path() + "/" + relative, savePath, &notices);
    }
    bool Said(const std::string& text) const {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string Data() const { return dir.Path() + "/xdg/kestrin"; }
};
}  // namespace

// At the path recorded for it, with its files as they were, a game is known by its listing: none
// of its code is read. A file changed since, or a second copy of the game found at another path
// the folder serves, has the code read whole (a copy's listing on an image made for the purpose
// could pass for the other's: other code there must not keep sharing the saves).
TEST(PrepareSaveFolder, AGameAtItsRecordedPathIsKnownByItsListingAlone) {
    SFallbackRuns runs;
    runs.dir.Write("B/game/main.iet", "[debugprint data=mine]\n");
    runs.dir.Write("B/game/sub.iet", "[return]\n");
    const std::string mine = runs.Prepare("B/game");
    EXPECT_FALSE(runs.notices.code.recalled);
    EXPECT_GT(runs.notices.code.bytesRead, 0u);
    runs.dir.Write(mine.substr(runs.dir.Path().size() + 1) + "/saveg.dat", "mine");
    for (int start = 0; start < 2; ++start) {
        EXPECT_EQ(runs.Prepare("B/game"), mine);
        EXPECT_TRUE(runs.notices.code.recalled);
        EXPECT_EQ(runs.notices.code.bytesRead, 0u);
    }
    // A script changed in place: read again, and known by the new listing from then on.
    runs.dir.Write("B/game/sub.iet", "[return]\r");
    EXPECT_EQ(runs.Prepare("B/game"), mine);
    EXPECT_FALSE(runs.notices.code.recalled);
    EXPECT_TRUE(runs.Said("the game's code has changed since it last saved in " + mine));
    EXPECT_EQ(runs.Prepare("B/game"), mine);
    EXPECT_TRUE(runs.notices.code.recalled);

    // A copy at C shares the folder: while both are there, each is read whole at its start.
    fs::create_directories(runs.dir.Path() + "/C");
    fs::copy(runs.dir.Path() + "/B/game", runs.dir.Path() + "/C/game", fs::copy_options::recursive);
    EXPECT_EQ(runs.Prepare("C/game"), mine);
    EXPECT_EQ(runs.Prepare("B/game"), mine);
    EXPECT_FALSE(runs.notices.code.recalled);
    EXPECT_EQ(runs.Prepare("C/game"), mine);
    EXPECT_FALSE(runs.notices.code.recalled);
    // The copy gone, its folder left empty (as an image's mount point): B is known by its listing.
    fs::remove_all(runs.dir.Path() + "/C/game");
    fs::create_directories(runs.dir.Path() + "/C/game");
    EXPECT_EQ(runs.Prepare("B/game"), mine);
    EXPECT_TRUE(runs.notices.code.recalled);
    // Other code at C, whatever its listing: it gets nothing of B's saves.
    runs.dir.Write("C/game/main.iet", "[debugprint data=other]\n");
    runs.dir.Write("C/game/sub.iet", "[return]\n");
    EXPECT_NE(runs.Prepare("C/game"), mine);
    EXPECT_FALSE(runs.notices.code.recalled);
    EXPECT_TRUE(runs.Said(mine + " holds the saves of the game at " + runs.dir.Path() + "/B/game"));
    EXPECT_EQ(runs.Prepare("B/game"), mine);
    EXPECT_TRUE(runs.notices.code.recalled);
    EXPECT_EQ(kestrin_test::ReadFileBytes(mine + "/saveg.dat"), "mine");
}

// A request to close while the game's code is read: nothing is chosen, made or recorded, and the
// next start goes on as if it had not come.
TEST(PrepareSaveFolder, ACloseRequestWhileTheCodeIsReadChoosesNothing) {
    SFallbackRuns runs;
    runs.dir.Write("A/game/main.iet", "[debugprint data=mine]\n");
    HeadlessCloseSignals signals;
    signals.Raise();
    SPlatformServices services = PlatformServicesInEffect();
    services.closeSignals = Unowned(signals);
    std::optional<PlatformServicesScope> scope(std::in_place, services);
    const std::string stopped = runs.Prepare("A/game");
    scope.reset();
    EXPECT_TRUE(stopped.empty());
    EXPECT_TRUE(runs.notices.stopped);
    EXPECT_TRUE(runs.notices.code.stopped);
    EXPECT_FALSE(fs::exists(runs.Data()));
    EXPECT_TRUE(signals.pending);
    const std::string folder = runs.Prepare("A/game");
    EXPECT_FALSE(runs.notices.stopped);
    EXPECT_EQ(folder, runs.Data() + "/" + FallbackSaveFolderName(runs.dir.Path() + "/A/game"));
}

// A game gone from where it saved, then an update of it at a new path (its code another): the
// update gets a folder of its own, and while that holds no saves the player is told where the
// earlier ones are (a game gone from a path of this folder name, or of the same files) and how to
// bring them in; moved in, they are taken in. Saves of a game still where it was, or of a game of
// another folder name and other files, are not named.
TEST(PrepareSaveFolder, AGameUpdatedAtANewPathIsToldWhereTheSavesOfItsFormerPathAre) {
    SFallbackRuns runs;
    runs.dir.Write("A/game/main.iet", "[debugprint data=1.0]\n");
    runs.dir.Write("A/game/sub.iet", "[return]\n");
    const std::string before = runs.Prepare("A/game");
    runs.dir.Write(before.substr(runs.dir.Path().size() + 1) + "/saveg.dat", "1.0");
    // Another game, still where it is, of this folder name; and one gone, of another name.
    runs.dir.Write("S/game/main.iet", "[debugprint data=still here]\n");
    const std::string still = runs.Prepare("S/game");
    runs.dir.Write(still.substr(runs.dir.Path().size() + 1) + "/saveg.dat", "still");
    runs.dir.Write("O/other/main.iet", "[debugprint data=other]\n");
    const std::string other = runs.Prepare("O/other");
    runs.dir.Write(other.substr(runs.dir.Path().size() + 1) + "/saveg.dat", "other");
    fs::remove_all(runs.dir.Path() + "/O/other");

    // The update where a mount point is left empty, and at a path of another name.
    fs::rename(runs.dir.Path() + "/A/game", runs.dir.Path() + "/update");
    runs.dir.Write("update/main.iet", "[debugprint data=1.1]\n[debugprint data=new]\n");
    for (const char* path : {"B/game", "M/mnt-4c2a"}) {
        SCOPED_TRACE(path);
        fs::remove_all(runs.dir.Path() + "/B");
        fs::remove_all(runs.dir.Path() + "/M");
        fs::create_directories(fs::path(runs.dir.Path() + "/" + path).parent_path());
        fs::copy(runs.dir.Path() + "/update", runs.dir.Path() + "/" + path, fs::copy_options::recursive);
        const std::string updated = runs.Prepare(path);
        EXPECT_NE(updated, before);
        ASSERT_EQ(runs.notices.former.size(), 1u);
        EXPECT_EQ(runs.notices.former[0].folder, before);
        EXPECT_EQ(runs.notices.former[0].paths,
                  std::vector<std::string>{fs::canonical(runs.dir.Path()).string() + "/A/game"});
        EXPECT_TRUE(runs.Said(before + " holds the saves of a game that was at " +
                              fs::canonical(runs.dir.Path()).string() +
                              "/A/game and is there no more (a game in a folder of this name, or of the same files): "
                              "they are not read, as its code is not this game's; if that was this game before an "
                              "update, move the whole folder into " +
                              updated + ", and at the next start its files are taken in"));
        EXPECT_FALSE(fs::exists(updated + "/saveg.dat"));
    }
    // The player moves the folder in, as told: its files are taken in, and nothing more is said.
    const std::string updated = runs.Prepare("M/mnt-4c2a");
    fs::rename(before, updated + "/" + fs::path(before).filename().string());
    EXPECT_EQ(runs.Prepare("M/mnt-4c2a"), updated);
    EXPECT_EQ(kestrin_test::ReadFileBytes(updated + "/saveg.dat"), "1.0");
    EXPECT_TRUE(runs.notices.former.empty());
    EXPECT_TRUE(runs.Said("the saves moved into " + updated + " are taken in"));
    EXPECT_EQ(kestrin_test::ReadFileBytes(still + "/saveg.dat"), "still");
    EXPECT_EQ(kestrin_test::ReadFileBytes(other + "/saveg.dat"), "other");
}

// A game that saved to the player's data folder while its save folder could not be written, and
// can write it now (a read-only copy made writable): the saves of its path are its own, and stay
// in use, with a line that says how to have them in its own folder instead. Once the player has
// moved them there, its own folder is used.
TEST(PrepareSaveFolder, AGameMadeWritableKeepsTheSavesOfItsPath) {
    SFallbackRuns runs;
    runs.dir.Write("W/game/main.iet", "[debugprint data=mine]\n");
    // A file where the save folder should be: it cannot be written (whoever runs the tests).
    runs.dir.Write("W/game/save", "");
    const std::string fallback = runs.Prepare("W/game", "save");
    EXPECT_EQ(fallback, runs.Data() + "/" + FallbackSaveFolderName(runs.dir.Path() + "/W/game"));
    const std::string own = runs.dir.Path() + "/W/game/save";
    fs::remove(own);
    // Nothing saved there yet: the game's own folder.
    EXPECT_EQ(runs.Prepare("W/game", "save"), own);
    EXPECT_TRUE(runs.lines.empty());
    fs::remove(own);
    runs.dir.Write("W/game/save", "");
    EXPECT_EQ(runs.Prepare("W/game", "save"), fallback);
    runs.dir.Write(fallback.substr(runs.dir.Path().size() + 1) + "/saveg.dat", "mine");
    fs::remove(own);
    EXPECT_EQ(runs.Prepare("W/game", "save"), fallback);
    EXPECT_TRUE(runs.Said(own + " can be written now, but this game's saves are in " + fallback +
                          ", where they went while it could not be: they are used there (to have them in " + own +
                          " instead, move the files of " + fallback + " into it)"));
    EXPECT_EQ(runs.Prepare("W/game", "save"), fallback);
    fs::rename(fallback + "/saveg.dat", own + "/saveg.dat");
    EXPECT_EQ(runs.Prepare("W/game", "save"), own);
    EXPECT_TRUE(runs.lines.empty());
}

// A SAVEPATH that leaves the game folder is not used: the saves go to the player's data
// folder, one line naming it, and nothing is made where it leads. Names that stay inside,
// however written, are used as before.
TEST(PrepareSaveFolder, ASavePathThatLeavesTheGameFolderFallsBackToUserData) {
    TempDir dir;
    const std::string game = dir.Path() + "/area/My Game";
    fs::create_directories(game);
    setenv("XDG_DATA_HOME", (dir.Path() + "/xdg").c_str(), 1);
    const std::string fallback = dir.Path() + "/xdg/kestrin/" + FallbackSaveFolderName(game);
    struct SCase {
        std::string savePath;
        std::string folder;  // "" for the fallback
    } cases[] = {
        {"..\\outsave", ""},
        {"../outsave", ""},
        {"sub/../../outsave", ""},
        {dir.Path() + "/area/outsave", ""},
        {"C:\\outsave", ""},
        {"\\\\server\\outsave", ""},
        {std::string("..\0/outsave", 11), ""},
        {"sub/../inside", game + "/inside"},
        {".\\kept", game + "/kept"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.savePath);
        std::vector<std::string> lines;
        CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
        const std::string saved = PrepareSaveFolder(game, c.savePath);
        CLogWindow::SetLineSink(nullptr);
        EXPECT_EQ(saved, c.folder.empty() ? fallback : c.folder);
        EXPECT_TRUE(fs::is_directory(saved));
        if (c.folder.empty()) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("leaves the game folder; saving to " + fallback + " instead"), std::string::npos)
                << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_FALSE(fs::exists(dir.Path() + "/area/outsave"));
    }
    unsetenv("XDG_DATA_HOME");
}

// A save folder (or a level on the way to it) the game ships as a link that leads out of the
// game folder is not used, and nothing is made through it; a link that stays inside is.
TEST(PrepareSaveFolder, ASaveFolderLinkLeadingOutFallsBackToUserData) {
    TempDir dir;
    const std::string game = dir.Path() + "/My Game";
    const std::string outside = dir.Path() + "/outside";
    fs::create_directories(outside);
    fs::create_directories(game + "/data/saves");
    fs::create_directory_symlink(outside, game + "/savedata");
    fs::create_directory_symlink("../outside", game + "/level");
    fs::create_directory_symlink(dir.Path() + "/nowhere", game + "/dangling");
    fs::create_directory_symlink("data/saves", game + "/inner");
    setenv("XDG_DATA_HOME", (dir.Path() + "/xdg").c_str(), 1);
    const std::string fallback = dir.Path() + "/xdg/kestrin/" + FallbackSaveFolderName(game);
    struct SCase {
        const char* savePath;
        const char* link;  // nullptr: the folder is used
    } cases[] = {
        {"savedata", "/savedata"}, {"SaveData", "/savedata"}, {"level\\save", "/level"},
        {"dangling", "/dangling"}, {"inner", nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.savePath);
        ClearGamePathCache();
        std::vector<std::string> lines;
        CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
        const std::string saved = PrepareSaveFolder(game, c.savePath);
        CLogWindow::SetLineSink(nullptr);
        if (c.link) {
            EXPECT_EQ(saved, fallback);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(
                lines[0].find(game + c.link + " is a symbolic link that leads out of the game folder; saving to " +
                              fallback + " instead"),
                std::string::npos)
                << lines[0];
        } else {
            EXPECT_EQ(saved, game + "/inner");
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_FALSE(fs::exists(dir.Path() + "/nowhere"));
    }
    unsetenv("XDG_DATA_HOME");
}

namespace {
// A headless window system that asks the game to close as soon as its window is made: a request
// that came before would end the start-up where it is looked for (the digest of a game's code).
struct QuitOnceAWindowIsMade : HeadlessWindowSystem {
    WindowHandle CreateWindow(const SWindowDesc& desc) override {
        const WindowHandle window = HeadlessWindowSystem::CreateWindow(desc);
        SWindowEvent quit;
        quit.type = EWindowEvent::Quit;
        PushEvent(quit);
        return window;
    }
};

// Runs the whole start-up on a temporary game with a fake message box.
struct StartUpRun {
    TempDir dir;
    HeadlessMessageBox box;
    HeadlessCloseSignals signals;
    // When the window system asks the game to close: once its window is made, at once (before
    // any window), or never (the game ends by itself).
    enum class Close { OnceAWindowIsMade, AtOnce, Never } close = Close::OnceAWindowIsMade;
    int Run(const std::string& ini, std::vector<std::string> switches) {
        dir.Write("game/system.ini", ini);
        std::vector<std::string> args = {"kestrin", dir.Path() + "/game"};
        args.insert(args.end(), switches.begin(), switches.end());
        return RunArgs(args);
    }
    int RunArgs(const std::vector<std::string>& args) {
        Argv a(args);
        const fs::path old = fs::current_path();
        SPlatformServices services = PlatformServicesInEffect();
        services.messageBox = Unowned(box);
        std::shared_ptr<HeadlessWindowSystem> windows;
        if (close == Close::OnceAWindowIsMade) {
            windows = std::make_shared<QuitOnceAWindowIsMade>();
        } else {
            windows = std::make_shared<HeadlessWindowSystem>();
            SWindowEvent quit;
            quit.type = EWindowEvent::Quit;
            if (close == Close::AtOnce) windows->PushEvent(quit);
        }
        services.windowSystem = windows;
        services.clock = std::make_shared<HeadlessClock>(1000);
        services.closeSignals = Unowned(signals);
        std::optional<PlatformServicesScope> scope(std::in_place, services);
        const int rc = KestrinMain(a.argc(), a.argv());
        scope.reset();
        ClearWindowMessages();
        fs::current_path(old);
        return rc;
    }
    bool SaveFolderMade() const { return fs::is_directory(dir.Path() + "/game/sv"); }
};
const char kScreenSaverIni[] = "[SYSTEM]\nSAVEPATH=sv\n[WINDOW]\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=Settings\n";
}  // namespace

TEST(KestrinMain, ScreenSaverSwitches) {
    {
        StartUpRun run;  // preview: ends at once, nothing shown, no save folder
        EXPECT_EQ(run.Run(kScreenSaverIni, {"/p", "1234"}), 0);
        EXPECT_TRUE(run.box.shown.empty());
        EXPECT_FALSE(run.SaveFolderMade());
    }
    {
        StartUpRun run;  // upper-case P is checked separately and also previews
        EXPECT_EQ(run.Run(kScreenSaverIni, {"/P"}), 0);
        EXPECT_TRUE(run.box.shown.empty());
    }
    {
        StartUpRun run;  // settings switch: the title box, then the end
        EXPECT_EQ(run.Run(kScreenSaverIni, {"/c:1234"}), 0);
        ASSERT_EQ(run.box.shown.size(), 1u);
        EXPECT_EQ(run.box.shown[0].text, "Settings");
        EXPECT_EQ(run.box.shown[0].caption, "");
        EXPECT_EQ(run.box.shown[0].type, kMessageBoxOk);
        EXPECT_FALSE(run.SaveFolderMade());
    }
    {
        StartUpRun run;  // run switch: start-up goes on to the save folder
        EXPECT_EQ(run.Run(kScreenSaverIni, {"/s"}), 0);
        EXPECT_TRUE(run.box.shown.empty());
        EXPECT_TRUE(run.SaveFolderMade());
    }
}

TEST(KestrinMain, SetsVariablesAndReleasesThemAtTheEnd) {
    StartUpRun run;
    std::vector<std::string> lines;
    CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(run.Run("[SYSTEM]\nSAVEPATH=sv\n", {"/fsr"}), 0);
    CLogWindow::SetLineSink(nullptr);
    EXPECT_TRUE(run.SaveFolderMade());
    EXPECT_TRUE(run.box.shown.empty());
    EXPECT_EQ(g_rootArchivePath, run.dir.Path() + "/game/root.pfs");
    bool sawSave = false;
    for (const auto& l : lines) sawSave |= l == "Kestrin: save folder " + run.dir.Path() + "/game/sv";
    EXPECT_TRUE(sawSave);
    // The store was released: a fresh one is empty.
    std::string s;
    EXPECT_TRUE(CDynamicVariables::GetInstance()->TryGetString("SaveDataPath", s));
    CDynamicVariables::ReleaseInstance();

    StartUpRun missing;
    Argv a({"kestrin", missing.dir.Path() + "/absent"});
    EXPECT_NE(KestrinMain(a.argc(), a.argv()), 0);
}

// Saves of an earlier version's folder are named in the player's box at every start while they
// are there, with the folder to move them into; once moved, no box.
TEST(KestrinMain, TheBoxNamesAnEarlierFolderOfSavesAtEveryStartUntilItIsMoved) {
    StartUpRun run;
    const std::string data = run.dir.Path() + "/xdg/kestrin";
    run.dir.Write("xdg/kestrin/game/saveg.dat", "an earlier version's");
    setenv("XDG_DATA_HOME", (run.dir.Path() + "/xdg").c_str(), 1);
    for (int start = 0; start < 2; ++start) {
        run.box.shown.clear();
        EXPECT_EQ(run.Run("[SYSTEM]\nSAVEPATH=..\\save\n", {"/fsr"}), 0);
        ASSERT_EQ(run.box.shown.size(), 1u);
        EXPECT_EQ(run.box.shown[0].caption, "以前のセーブデータ");
        EXPECT_EQ(run.box.shown[0].type, kMessageBoxIconWarning);
        EXPECT_NE(run.box.shown[0].text.find("\n" + data + "/game\n"), std::string::npos) << run.box.shown[0].text;
        EXPECT_NE(run.box.shown[0].text.find("-> " + data + "/" + FallbackSaveFolderName(run.dir.Path() + "/game")),
                  std::string::npos)
            << run.box.shown[0].text;
    }
    fs::rename(data + "/game", data + "/" + FallbackSaveFolderName(run.dir.Path() + "/game") + "/game");
    run.box.shown.clear();
    EXPECT_EQ(run.Run("[SYSTEM]\nSAVEPATH=..\\save\n", {"/fsr"}), 0);
    EXPECT_TRUE(run.box.shown.empty());
    EXPECT_EQ(kestrin_test::ReadFileBytes(data + "/" + FallbackSaveFolderName(run.dir.Path() + "/game") + "/saveg.dat"),
              "an earlier version's");
    unsetenv("XDG_DATA_HOME");
    CDynamicVariables::ReleaseInstance();
}

TEST(KestrinMain, ASignalDuringStartUpClosesTheGameWithStatusZero) {
    // The request arrives before anything is set up; it is kept until the main loop runs,
    // which closes the game window through its leave path.
    StartUpRun run;
    run.signals.Raise();
    EXPECT_EQ(run.Run("[SYSTEM]\nSAVEPATH=sv\n", {}), 0);
    EXPECT_EQ(run.signals.taken, 1);
    EXPECT_FALSE(run.signals.pending);
    EXPECT_TRUE(run.SaveFolderMade());
    EXPECT_TRUE(run.box.shown.empty());
    CDynamicVariables::ReleaseInstance();
}

// A game whose saves go to the player's data folder is known there by its code: a request that
// comes while that code is read ends the start there (status 0), before anything of the game runs
// or is written.
TEST(KestrinMain, ASignalWhileTheGameIsKnownByItsCodeEndsTheStartThere) {
    StartUpRun run;
    setenv("XDG_DATA_HOME", (run.dir.Path() + "/xdg").c_str(), 1);
    run.dir.Write("game/main.iet", "[debugprint data=never]\n");
    run.signals.Raise();
    std::vector<std::string> lines;
    CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(run.Run("[SYSTEM]\nSAVEPATH=..\\save\n", {"/fsr"}), 0);
    CLogWindow::SetLineSink(nullptr);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Kestrin: closed before the game started"), 1);
    for (const std::string& line : lines) EXPECT_EQ(line.find("Kestrin: save folder"), std::string::npos) << line;
    EXPECT_FALSE(fs::exists(run.dir.Path() + "/xdg/kestrin"));
    EXPECT_TRUE(run.box.shown.empty());
    CDynamicVariables::ReleaseInstance();
}

// Saves of a game gone from where it was, whose update starts at a new path, are named in the
// player's box (where they are, where their game was, where to move them), as in the log.
TEST(KestrinMain, TheBoxNamesTheSavesOfAGameGoneFromWhereItWas) {
    StartUpRun run;
    setenv("XDG_DATA_HOME", (run.dir.Path() + "/xdg").c_str(), 1);
    const std::string ini = "[SYSTEM]\nSAVEPATH=..\\save\n";
    run.dir.Write("game/main.iet", "[debugprint data=1.0]\n");
    EXPECT_EQ(run.Run(ini, {"/fsr"}), 0);
    const std::string before = run.dir.Path() + "/xdg/kestrin/" + FallbackSaveFolderName(run.dir.Path() + "/game");
    run.dir.Write("xdg/kestrin/" + FallbackSaveFolderName(run.dir.Path() + "/game") + "/saveg.dat", "1.0");
    EXPECT_TRUE(run.box.shown.empty());
    const std::string real = fs::canonical(run.dir.Path()).string();
    fs::create_directories(run.dir.Path() + "/v1.1");
    fs::rename(run.dir.Path() + "/game", run.dir.Path() + "/v1.1/game");
    run.dir.Write("v1.1/game/main.iet", "[debugprint data=1.1]\n");
    EXPECT_EQ(run.RunArgs({"kestrin", run.dir.Path() + "/v1.1/game", "/fsr"}), 0);
    unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(run.box.shown.size(), 1u);
    EXPECT_EQ(run.box.shown[0].caption, "別の場所のセーブデータ");
    EXPECT_EQ(run.box.shown[0].type, kMessageBoxIconWarning);
    const std::string& text = run.box.shown[0].text;
    EXPECT_NE(text.find("\n" + before + "（以前の場所：" + real + "/game）\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + before + " (was at " + real + "/game)\n-> " + run.dir.Path() + "/xdg/kestrin/" +
                        FallbackSaveFolderName(run.dir.Path() + "/v1.1/game")),
              std::string::npos)
        << text;
    CDynamicVariables::ReleaseInstance();
}

// A boot script with a second name in the game folder (as tar unpacks an author's hard link)
// starts the game, which ends by its own "exit"; a request to close (a signal, or the window's
// close) that comes while the game folder's names are counted ends the start as asked (status 0),
// without a box to wait on.
TEST(KestrinMain, ABootScriptWithTwoNamesInTheGameStartsAndACloseWhileTheyAreCountedShowsNoBox) {
    // The program's interpreter, so that the boot script is really read.
    struct ProgramInterpreter {
        ProgramInterpreter() { DefaultScriptFactory() = MainScriptFactory(); }
        ~ProgramInterpreter() { DefaultScriptFactory() = nullptr; }
    } interpreter;
    struct Case {
        const char* what;
        bool signal;
        bool windowClose;
    } cases[] = {{"no request", false, false}, {"a signal", true, false}, {"the window's close", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartUpRun run;
        run.dir.Write("game/main.iet", "[exit]\n");
        fs::create_hard_link(run.dir.Path() + "/game/main.iet", run.dir.Path() + "/game/main_backup.iet");
        // More entries than are walked between two looks for a request.
        for (int i = 0; i < 5000; ++i) run.dir.Write("game/data/" + std::to_string(i) + ".dat", "");
        if (c.signal) run.signals.Raise();
        run.close = c.windowClose ? StartUpRun::Close::AtOnce : StartUpRun::Close::Never;
        const bool closing = c.signal || c.windowClose;
        std::vector<std::string> lines;
        CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
        EXPECT_EQ(run.Run("[SYSTEM]\nSAVEPATH=sv\n", {}), 0);
        CLogWindow::SetLineSink(nullptr);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Kestrin: closed before the game started"), closing ? 1 : 0);
        EXPECT_TRUE(run.box.shown.empty());
        CDynamicVariables::ReleaseInstance();
    }
}

TEST(KestrinMain, RunsAGameFromAnExeOrArchiveNamedInAnyCase) {
    // "GAME.EXE" beside "game.pfs": the archive holds "system.ini".
    TempDir src;
    src.Write("data/System.ini", "[SYSTEM]\r\nSAVEPATH=sv\r\n[WINDOW]\r\nWIDTH=320\r\n");
    StartUpRun run;
    run.dir.Write("game/GAME.EXE", "MZ");
    const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tools/kpack -k 2 " + src.Path() + "/data " +
                                run.dir.Path() + "/game/game.pfs";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CPackFile::ClearArchives();
    const int rc = run.RunArgs({"kestrin", run.dir.Path() + "/game/GAME.EXE"});
    CPackFile::ClearArchives();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(g_rootArchivePath, run.dir.Path() + "/game/game.pfs");
    EXPECT_TRUE(run.SaveFolderMade()) << "system.ini was not read from the archive";
    EXPECT_TRUE(run.box.shown.empty());
    CDynamicVariables::ReleaseInstance();
}

TEST(ApplySystemIni, ItsOwnNotesGoToStderrAndLeaveTheLogWindowClosed) {
    // A display and an enabled log window: only what the engine logs while running may open it.
    auto windows = std::make_shared<HeadlessWindowSystem>();
    windows->SetHasDisplay(true);
    SPlatformServices services = PlatformServicesInEffect();
    services.windowSystem = windows;
    PlatformServicesScope scope(services);
    CLogWindow::ReleaseInstance();
    CLogWindow::SetWindowEnabled(true);
    struct Case {
        const char* text;
        const char* note;  // "" when the file is clean
        int width, height;
    } cases[] = {
        {"[WINDOW]\nWIDTH=320\nHEIGHT=200\n", "", 320, 200},
        // The section's name runs on to the end: its keys are lost, and one line says why.
        {"[SYSTEM]\nBOOT=a.iet\n[WINDOW\nWIDTH=320\nHEIGHT=200\n",
         "system.ini: the section \"[WINDOW\" has no \"]\" on its line", 800, 600},
        // Closed on a later line: the lines between are its name, the rest its keys.
        {"[WINDOW\r\nWIDTH=320\r\n]\r\nHEIGHT=200\r\n", "system.ini: the section \"[WINDOW\" has no \"]\"", 800, 600},
        // A backslash carries the line break into the name on purpose: no note (the keys
        // belong to the section "WIN\nDOW").
        {"[WIN\\\nDOW]\nWIDTH=320\nHEIGHT=200\n", "", 800, 600},
        // An escaped backslash escapes no line break.
        {"[WINDOW\\\\\nWIDTH=320\n]\nHEIGHT=200\n", "system.ini: the section \"[WINDOW\\\" has no \"]\"", 800, 600},
        {"[WINDOW]\r\nWIDTH=0\r\nHEIGHT=200\r\n", "system.ini: [WINDOW] WIDTH=0 is not a size; using 800", 800, 200},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
        CIni ini;
        ini.Parse(c.text);
        ApplySystemIni(ini);
        CLogWindow::SetLineSink(nullptr);
        if (*c.note) {
            ASSERT_EQ(lines.size(), 1u) << c.text;
            EXPECT_EQ(lines[0].find(c.note), 0u) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << c.text;
        }
        CDynamicVariables* dv = CDynamicVariables::GetInstance();
        EXPECT_EQ(dv->GetInt("ini.Width"), c.width) << c.text;
        EXPECT_EQ(dv->GetInt("ini.Height"), c.height) << c.text;
    }
    EXPECT_EQ(windows->WindowCount(), 0u);
    CDynamicVariables::ReleaseInstance();
    CLogWindow::ReleaseInstance();
    CLogWindow::SetWindowEnabled(false);
}

TEST(KestrinMain, AStartThatFailsExitsWithOneAndSaysWhatIsMissingAndWhere) {
    // The program's interpreter, so that the boot script is really looked for.
    struct ProgramInterpreter {
        ProgramInterpreter() { DefaultScriptFactory() = MainScriptFactory(); }
        ~ProgramInterpreter() { DefaultScriptFactory() = nullptr; }
    } interpreter;
    TempDir packed;
    packed.Write("data/other.iet", "@\n");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // under the game folder; "/" ending: a folder
        const char* archive;                                     // a root archive of packed/data, or ""
        std::vector<std::string> switches;
        std::string says;  // after "Kestrin: cannot start: "; "@" stands for the game folder
    } cases[] = {
        {"an empty folder", {}, "", {}, "no system.ini and no boot script \"main.iet\" in the game folder @"},
        {"no boot script",
         {{"system.ini", "[SYSTEM]\nBOOT=start.iet\n"}},
         "root.pfs",
         {},
         "no boot script \"start.iet\" (BOOT of system.ini) in the game folder @ or the archive @/root.pfs"},
        {"a folder where the boot script should be",
         {{"system.ini", ""}, {"main.iet/", ""}},
         "",
         {},
         "the boot script \"main.iet\" in @ is not a file"},
        {"a window larger than the desktop",
         {{"system.ini", "[WINDOW]\nWIDTH=4000\nHEIGHT=3000\n"}, {"main.iet", "@\n"}},
         "",
         {"/fsr"},
         "the game window of 4000x3000 (WIDTH and HEIGHT of system.ini) does not fit the desktop of 1920x1080"},
    };
    for (const Case& c : cases) {
        StartUpRun run;
        const std::string game = run.dir.Path() + "/game";
        fs::create_directories(game);
        for (const auto& file : c.files) {
            if (file.first.back() == '/') {
                fs::create_directories(game + "/" + file.first);
            } else {
                run.dir.Write("game/" + file.first, file.second);
            }
        }
        if (*c.archive) {
            const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tools/kpack " + packed.Path() + "/data " +
                                        game + "/" + c.archive + " > /dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
        std::vector<std::string> args = {"kestrin", game};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        std::vector<std::string> lines;
        CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
        CPackFile::ClearArchives();
        const int rc = run.RunArgs(args);
        CPackFile::ClearArchives();
        CLogWindow::SetLineSink(nullptr);
        EXPECT_EQ(rc, 1) << c.what;
        std::string says = c.says;
        for (size_t at = says.find('@'); at != std::string::npos; at = says.find('@', at + game.size()))
            says.replace(at, 1, game);
        int found = 0;
        for (const auto& l : lines) found += l == "Kestrin: cannot start: " + says;
        EXPECT_EQ(found, 1) << c.what << "\nwanted: " << says << "\nlogged: " << ::testing::PrintToString(lines);
        ASSERT_FALSE(run.box.shown.empty()) << c.what;
        EXPECT_EQ(run.box.shown.back().caption, "起動エラー") << c.what;
        EXPECT_EQ(run.box.shown.back().type, kMessageBoxIconError) << c.what;
    }
    CDynamicVariables::ReleaseInstance();
}

TEST(KestrinMain, HelpPrintsTheUsageAndStartsNothing) {
    struct Case {
        std::vector<std::string> args;
        bool help;
    } cases[] = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{"some game", "--help"}, true},
        // "-h 480" is a switch with a value for the game, as any other.
        {{"-h", "480"}, false},
    };
    for (const Case& c : cases) {
        StartUpRun run;
        std::vector<std::string> args = {"kestrin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ::testing::internal::CaptureStdout();
        const int rc = run.RunArgs(args);
        const std::string out = ::testing::internal::GetCapturedStdout();
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        if (c.help) {
            EXPECT_EQ(rc, 0) << shown;
            EXPECT_EQ(out.find("usage: kestrin [GAME]"), 0u) << shown << out;
            std::string path;
            EXPECT_TRUE(CDynamicVariables::GetInstance()->TryGetString("GameDataPath", path)) << shown;
        } else {
            EXPECT_EQ(out, "") << shown;
        }
        CDynamicVariables::ReleaseInstance();
    }
}
