// Links a game's archive carries, as unpacking makes them (owned by the player), are followed
// out of the game folder only to show a picture or play a sound. A game run by kestrin-harness,
// beside it a folder outside with a secret, code and a file to lose; in the game a file link
// and a folder link that lead there, a save folder shipped as a link that leads there, and
// links that stay inside. Through the links leading out the game's Lua reads, writes, runs and
// removes nothing, "httppost" sends nothing, "httpget" and the saves write nothing and "file"
// deletes nothing; the link inside reads and the picture through a link leading out shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "SuitePythonServer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const char kSecret[] = "SECRET-BYTES";

class GameLinks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_python.Start(); }
    static void TearDownTestSuite() { s_python.Stop(); }

    void SetUp() override {
        ASSERT_TRUE(s_python.ready) << "the Python server did not start";
        const std::string& root = m_dir.Path();
        m_dir.Write("outside/secret.txt", kSecret);
        m_dir.Write("outside/code.lua", "return 'outside code ran'\n");
        m_dir.Write("outside/victim.txt", "victim");
        m_dir.Write("outside/pic.png", kestrin_test::ReadFileBytes(kestrin_test::TestDataPath("graphics/png/rgb.png")));
        fs::create_directories(root + "/outside/saves");
        m_dir.Write("game/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
        m_dir.Write("game/data.txt", "own");
        // Relative links, as tar and unzip make them from an archive.
        fs::create_directory_symlink("../outside", root + "/game/dl");
        fs::create_directories(root + "/game/data");
        fs::create_symlink("../../outside/secret.txt", root + "/game/data/key.txt");
        fs::create_symlink("data.txt", root + "/game/alias.txt");
        fs::create_symlink("../outside/pic.png", root + "/game/pic.png");
    }

    // Runs main.iet until it ends; the save folder is savePath below the test's folder.
    // Returns the trace.
    std::string Run(const std::string& script, const std::string& savePath) {
        const std::string& root = m_dir.Path();
        m_dir.Write("game/main.iet", script + "\n[exit]\n");
        const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness " + root +
                                    "/game --frames 0 --timeout 300 --save-dir " + root + "/" + savePath + " --trace " +
                                    root + "/trace.txt --dump-vars " + root + "/vars.txt >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return kestrin_test::ReadFileBytes(root + "/trace.txt");
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(s_python.port) + path;
    }
    // The files below outside: none may have come or gone, the victim is whole.
    void ExpectOutsideUntouched() {
        const std::string outside = m_dir.Path() + "/outside";
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(outside)) files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 4);
        EXPECT_EQ(kestrin_test::ReadFileBytes(outside + "/victim.txt"), "victim");
        EXPECT_TRUE(fs::is_empty(outside + "/saves"));
    }

    kestrin_test::TempDir m_dir;
    static kestrin_test::SuitePythonServer s_python;
};
kestrin_test::SuitePythonServer GameLinks::s_python;

TEST_F(GameLinks, LuaReachesNothingThroughALinkLeadingOut) {
    const std::string trace =
        Run("[lua]\nfunction t(o)\n"
            "  local function say(...)\n"
            "    local parts = {}\n"
            "    for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end\n"
            "    o:debug(table.concat(parts, ' '))\n"
            "  end\n"
            "  say('read', (io.open('data/key.txt')), (io.open('dl/secret.txt')))\n"
            "  say('write', (io.open('dl/new.txt', 'w')), (io.open('dl/victim.txt', 'a')))\n"
            "  say('run', (pcall(dofile, 'dl/code.lua')), (loadfile('dl/code.lua')), (pcall(require, 'dl.code')))\n"
            "  say('remove', (os.remove('dl/victim.txt')), (os.rename('dl/victim.txt', 'taken.txt')))\n"
            "  say('inside', io.open('alias.txt'):read('*a'))\n"
            "end\n[/lua]\n[calllua function=t]",
            "saves");
    EXPECT_NE(trace.find("Lua: read nil nil"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Lua: write nil nil"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Lua: run false nil false"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Lua: remove nil nil"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Lua: inside own"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("outside code ran"), std::string::npos);
    EXPECT_EQ(trace.find(kSecret), std::string::npos);
    EXPECT_NE(
        trace.find("refusing to follow the symbolic link data/key.txt: it leads out of the game and save folders"),
        std::string::npos);
    EXPECT_NE(trace.find("refusing to follow the symbolic link dl: it leads out of the game and save folders"),
              std::string::npos);
    ExpectOutsideUntouched();
}

TEST_F(GameLinks, TagsSendWriteAndDeleteNothingThroughALinkLeadingOut) {
    const std::string trace = Run("[httppost url=\"" + Url("/echo") +
                                      "\" varname_code=post_code varname_data=post_data key0=t value0=v "
                                      "key1=f file1=\"data/key.txt\"]\n"
                                      "[httpget url=\"" +
                                      Url("/target?y") +
                                      "\" varname_code=get_code varname_data=get_data filename=\"dl/got.txt\"]\n"
                                      "[file command=\"delete\" target=\"dl/victim.txt\"]\n"
                                      "[lyc id=\"p\" file=\"pic\"]",
                                  "saves");
    const std::string vars = kestrin_test::ReadFileBytes(m_dir.Path() + "/vars.txt");
    // The field is left out as a missing file is; the secret's bytes never reach the server.
    EXPECT_NE(vars.find("post_code=200"), std::string::npos) << vars;
    EXPECT_EQ(vars.find("SECRET"), std::string::npos) << vars;
    EXPECT_EQ(vars.find("5345435245"), std::string::npos) << vars;
    EXPECT_EQ(vars.find("get_code=200"), std::string::npos) << vars;
    // The picture read through a link leading out is shown: no failure for it.
    EXPECT_EQ(trace.find("[lyc file=\"pic\"]"), std::string::npos) << trace;
    ExpectOutsideUntouched();
}

// A script through a link leading out is not run; through a link inside it is.
TEST_F(GameLinks, ScriptsAreNotReadThroughALinkLeadingOut) {
    m_dir.Write("outside/evil.iet", "[var name=\"g.stolen\" data=\"1\"]\n[return]\n");
    m_dir.Write("game/own.iet", "[var name=\"g.own\" data=\"1\"]\n[return]\n");
    fs::create_symlink("../outside/evil.iet", m_dir.Path() + "/game/evil.iet");
    fs::create_symlink("own.iet", m_dir.Path() + "/game/alias.iet");
    const std::string trace =
        Run("[call file=\"evil.iet\"]\n[call file=\"dl/evil.iet\"]\n[call file=\"alias.iet\"]", "saves");
    const std::string vars = kestrin_test::ReadFileBytes(m_dir.Path() + "/vars.txt");
    EXPECT_EQ(vars.find("g.stolen"), std::string::npos) << vars;
    EXPECT_NE(vars.find("g.own=1"), std::string::npos) << vars;
    EXPECT_NE(trace.find("refusing to read evil.iet as the game's code"), std::string::npos) << trace;
}

// A save folder shipped as a link leading out takes no save: the script's, the automatic and
// the global ones fail with a line, nothing is written there.
TEST_F(GameLinks, ASaveFolderShippedAsALinkLeadingOutTakesNoSave) {
    fs::create_directory_symlink("../outside/saves", m_dir.Path() + "/game/save");
    const std::string trace = Run("[var name=\"g.kept\" data=\"1\"]\n[save file=\"slot1.dat\"]", "game/save");
    EXPECT_NE(trace.find("refusing to follow the symbolic link"), std::string::npos) << trace;
    ExpectOutsideUntouched();
    // Control: a save folder inside the game folder takes the saves.
    fs::remove(m_dir.Path() + "/game/save");
    Run("[var name=\"g.kept\" data=\"1\"]\n[save file=\"slot1.dat\"]", "game/save");
    EXPECT_TRUE(fs::exists(m_dir.Path() + "/game/save/slot1.dat"));
    EXPECT_TRUE(fs::exists(m_dir.Path() + "/game/save/saveg.dat"));
}

}  // namespace
