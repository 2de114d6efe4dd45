// What a game names to read stays in its folders: scripts, BOOT, pictures and sounds named by
// a ".." that climbs out or by an absolute name outside the game and save folders are refused
// with one line and read nothing. Each case is a game run by kestrin-harness; beside it lie a
// folder outside (a script that would set "g.stolen", a picture, a sound) and the save
// folder. The controls name the game's own files, also by absolute name, and must work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const char kOutsideLine[] = "ゲームフォルダとセーブフォルダの外にあるファイルは扱えません。";

struct SCase {
    const char* name;
    const char* boot;    // BOOT of "system.ini"; "@D" stands for the test's folder
    const char* script;  // "main.iet" ("@D" as above)
    int status;          // of the harness: 1 when the boot script is not read
    int refusals;        // lines saying a name lies outside
    bool failed;         // the tag says its file was not found or not read
    const char* own;     // "g.own" afterwards ("" for unset)
};

std::ostream& operator<<(std::ostream& out, const SCase& c) { return out << c.name; }

// clang-format off
// (A "\" in a script's attribute is written "\\".)
const SCase kCases[] = {
    {"call_climbing", "main.iet", "[call file=\"../outside/evil.iet\"]", 0, 1, true, ""},
    {"call_absolute", "main.iet", "[call file=\"@D/outside/evil.iet\"]", 0, 1, true, ""},
    {"call_backslashes", "main.iet", "[call file=\"..\\\\outside\\\\evil.iet\"]", 0, 1, true, ""},
    {"call_climbing_from_below", "main.iet", "[call file=\"sub/../../outside/evil.iet\"]", 0, 1, true, ""},
    {"call_drive_letter", "main.iet", "[call file=\"C:\\\\outside\\\\evil.iet\"]", 0, 1, true, ""},
    {"lyc_climbing", "main.iet", "[lyc id=\"a\" file=\"../outside/pic\"]", 0, 1, true, ""},
    {"lyc_absolute", "main.iet", "[lyc id=\"a\" file=\"@D/outside/pic.png\"]", 0, 1, true, ""},
    {"splay_climbing", "main.iet", "[splay file=\"../outside/sound.wav\"]", 0, 1, true, ""},
    {"boot_climbing", "../outside/evil.iet", "", 1, 1, false, ""},
    {"boot_absolute", "@D/outside/evil", "", 1, 1, false, ""},
    // Controls: the game's own script and picture, by relative and absolute name, and a script
    // of the save folder by its absolute name.
    {"call_own", "main.iet", "[call file=\"sub/../own.iet\"]", 0, 0, false, "1"},
    {"call_own_absolute", "main.iet", "[call file=\"@D/game/own.iet\"]", 0, 0, false, "1"},
    {"call_save_folder", "main.iet", "[call file=\"@D/saves/own.iet\"]", 0, 0, false, "1"},
    {"lyc_own", "main.iet", "[lyc id=\"a\" file=\"pic\"]", 0, 0, false, ""},
    {"boot_own", "boot.iet", "", 0, 0, false, "1"},
};
// clang-format on

std::string Expand(std::string text, const std::string& folder) {
    for (size_t at; (at = text.find("@D")) != std::string::npos;) text.replace(at, 2, folder);
    return text;
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class GameFolderReachTest : public ::testing::TestWithParam<SCase> {};

TEST_P(GameFolderReachTest, ReadsOnlyTheGamesFolders) {
    const SCase& c = GetParam();
    kestrin_test::TempDir dir;
    const std::string& root = dir.Path();
    const std::string picture = kestrin_test::ReadFileBytes(kestrin_test::TestDataPath("graphics/png/rgb.png"));
    const std::string sound = kestrin_test::ReadFileBytes(kestrin_test::TestDataPath("sound/pcm16_stereo.wav"));
    dir.Write("game/system.ini", "[SYSTEM]\nBOOT=" + Expand(c.boot, root) + "\nCHARSET=utf-8\nSAVEPATH=save\n");
    dir.Write("game/main.iet", Expand(c.script, root) + "\n[exit]\n");
    dir.Write("game/own.iet", "[var name=\"g.own\" data=\"1\"]\n[return]\n");
    dir.Write("game/boot.iet", "[var name=\"g.own\" data=\"1\"]\n[exit]\n");
    dir.Write("game/sub/keep.txt", "");
    dir.Write("game/pic.png", picture);
    dir.Write("saves/own.iet", "[var name=\"g.own\" data=\"1\"]\n[return]\n");
    dir.Write("outside/evil.iet", "[var name=\"g.stolen\" data=\"1\"]\n[return]\n");
    dir.Write("outside/evil", "[var name=\"g.stolen\" data=\"1\"]\n[exit]\n");
    dir.Write("outside/pic.png", picture);
    dir.Write("outside/sound.wav", sound);
    const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness " + root +
                                "/game --frames 20 --save-dir " + root + "/saves --trace " + root +
                                "/trace.txt --dump-vars " + root + "/vars.txt >/dev/null 2>" + root + "/stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);

    const std::string log = kestrin_test::ReadFileBytes(root + "/stderr.txt");
    const std::string vars = kestrin_test::ReadFileBytes(root + "/vars.txt");
    EXPECT_EQ(Count(log, kOutsideLine), c.refusals) << log;
    EXPECT_EQ(vars.find("g.stolen"), std::string::npos);
    EXPECT_EQ(log.find("g.stolen"), std::string::npos);
    const bool failed = log.find("] 指定された") != std::string::npos;
    EXPECT_EQ(failed, c.failed) << log;
    if (*c.own) {
        EXPECT_NE(vars.find(std::string("g.own=") + c.own), std::string::npos) << vars;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, GameFolderReachTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Names of 40,000 bytes (20,000 levels) from a game's Lua are refused at once: opened to read
// and to write, required, run, removed; nothing is made and the game goes on. (Each took
// minutes when the look-up walked ever shorter prefixes of the name.) Control: a name of 2,000
// levels, under the system's limit, is looked up and simply not found.
TEST(GameFolderReach, LuaNamesPastTheSystemsLimitEndAtOnce) {
    kestrin_test::TempDir dir;
    const std::string& root = dir.Path();
    dir.Write("game/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
    dir.Write(
        "game/main.iet",
        "[lua]\nfunction t(o)\n"
        "  local long = string.rep('a/', 20000) .. 'x'\n"
        "  local under = string.rep('a/', 2000) .. 'x'\n"
        "  local got = {#long, (io.open(long)), (io.open(long, 'w')), (pcall(require, string.rep('a.', 20000) .. 'b')),\n"
        "               (pcall(dofile, long)), (os.remove(long)), (io.open(under, 'w')), (io.open(under))}\n"
        "  for i = 1, 8 do got[i] = tostring(got[i]) end\n"
        "  o:debug(table.concat(got, ' ', 1, 8))\n"
        "  o:debug('went on')\n"
        "end\n[/lua]\n[calllua function=t]\n[exit]\n");
    const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness " + root +
                                "/game --frames 20 --save-dir " + root + "/saves --trace " + root +
                                "/trace.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string trace = kestrin_test::ReadFileBytes(root + "/trace.txt");
    EXPECT_NE(trace.find("Lua: 40001 nil nil false false nil nil nil"), std::string::npos) << trace.substr(0, 2000);
    EXPECT_NE(trace.find("Lua: went on"), std::string::npos);
    EXPECT_FALSE(fs::exists(root + "/game/a"));
}

}  // namespace
