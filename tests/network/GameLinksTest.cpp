// Links a game's archive carries, as unpacking makes them (owned by the player), are followed
// out of the game folder only to show a picture or play a sound from the system's shared data. A game run by
// kestrin-harness, beside it a folder outside with a secret, code and a file to lose; in the game a file link and a
// folder link that lead there, a save folder shipped as a link that leads there, and links that stay inside. Through
// the links leading out the game's Lua reads, writes, runs and removes nothing, "httppost" sends nothing, "httpget" and
// the saves write nothing, "file" deletes nothing and pictures show nothing; the link inside reads. A file with a
// second name (a hard link) outside is treated as a link leading out.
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
    // The picture through a link into the player's files is not shown.
    EXPECT_NE(trace.find("[lyc file=\"pic\"]"), std::string::npos) << trace;
    ExpectOutsideUntouched();
}

// A picture follows a link of the game only into the system's shared data, where distributions
// link what the games they package share; a picture with a second name inside the game (an
// unpacker linked two identical files) shows too.
TEST_F(GameLinks, PicturesFollowALinkLeadingOutOnlyIntoTheSystemsSharedData) {
    std::string shared;
    for (const auto& entry : fs::directory_iterator("/usr/share")) {
        const std::string logo = entry.path().string() + "/Templates/Windows/ApplicationIcon.png";
        if (entry.path().filename().string().rfind("cmake", 0) == 0 && fs::is_regular_file(logo)) shared = logo;
    }
    ASSERT_FALSE(shared.empty()) << "no picture of CMake's below /usr/share";
    fs::create_symlink(shared, m_dir.Path() + "/game/shared.png");
    fs::copy_file(m_dir.Path() + "/outside/pic.png", m_dir.Path() + "/game/own.png");
    fs::create_hard_link(m_dir.Path() + "/game/own.png", m_dir.Path() + "/game/twin.png");
    const std::string trace =
        Run("[lyc id=\"a\" file=\"pic\"]\n[lyc id=\"b\" file=\"shared\"]\n[lyc id=\"c\" file=\"twin\"]\n"
            "[var name=\"w\" system=\"get_layer_info\" id=\"b\"]",
            "saves");
    EXPECT_NE(trace.find("[lyc file=\"pic\"]"), std::string::npos) << trace;
    EXPECT_NE(trace.find("refusing to read pic.png: a symbolic link on the way leads out of the game and save folders"),
              std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("[lyc file=\"shared\"]"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("[lyc file=\"twin\"]"), std::string::npos) << trace;
    const std::string vars = kestrin_test::ReadFileBytes(m_dir.Path() + "/vars.txt");
    EXPECT_NE(vars.find("\nw.width=100\n"), std::string::npos) << vars;
}

// What the game is told about a file ("file_exist", "file_crc", "file_update_time") follows links
// as its code is read: through a link leading out of the game and save folders (a file link, a
// folder link, one in the save folder) it is told of a missing file. A file with another name is
// there, as its pictures show, but its CRC and time are not told. The game's own files and links
// inside are told of. ("file_update_time" looks in the save folder, "file_crc" in the game folder.)
TEST_F(GameLinks, FileFactsThroughALinkLeadingOutAreThoseOfAMissingFile) {
    const std::string& root = m_dir.Path();
    fs::create_directories(root + "/game/save");
    fs::create_symlink("../../outside/secret.txt", root + "/game/save/lnk.txt");
    fs::create_symlink("../data.txt", root + "/game/save/in.txt");
    fs::create_hard_link(root + "/outside/secret.txt", root + "/game/save/hard.txt");
    fs::create_hard_link(root + "/outside/secret.txt", root + "/game/twin.txt");
    std::string script;
    auto ask = [&script](const char* function, const char* name, const char* file, const char* more) {
        script +=
            std::string("[var system=\"") + function + "\" name=\"" + name + "\" file=\"" + file + "\"" + more + "]\n";
    };
    for (const char* file : {"data/key.txt", "dl/secret.txt", "twin.txt", "data.txt", "alias.txt"}) {
        ask("file_exist", (std::string("e_") + file).c_str(), file, "");
        ask("file_crc", (std::string("c_") + file).c_str(), file, "");
    }
    for (const char* file : {"lnk.txt", "hard.txt", "in.txt"}) {
        ask("file_exist", (std::string("e_save_") + file).c_str(), file, " save");
        ask("file_update_time", (std::string("t_") + file).c_str(), file, " noexist=\"none\"");
    }
    Run(script, "game/save");
    const std::string vars = "\n" + kestrin_test::ReadFileBytes(root + "/vars.txt");
    auto value = [&vars](const std::string& name) {
        const size_t at = vars.find("\n" + name + "=");
        if (at == std::string::npos) return std::string("(unset)");
        const size_t start = at + name.size() + 2;
        return vars.substr(start, vars.find('\n', start) - start);
    };
    for (const char* file : {"data/key.txt", "dl/secret.txt", "twin.txt"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(value(std::string("e_") + file), file == std::string("twin.txt") ? "1" : "0");
        EXPECT_EQ(value(std::string("c_") + file), "");
    }
    for (const char* file : {"lnk.txt", "hard.txt"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(value(std::string("e_save_") + file), file == std::string("hard.txt") ? "1" : "0");
        EXPECT_EQ(value(std::string("t_") + file), "none");
    }
    EXPECT_EQ(value("e_data.txt"), "1");
    EXPECT_EQ(value("e_alias.txt"), "1");
    EXPECT_EQ(value("e_save_in.txt"), "1");
    EXPECT_EQ(value("c_data.txt"), value("c_alias.txt"));
    EXPECT_NE(value("c_data.txt"), "");
    EXPECT_EQ(value("t_in.txt").size(), std::string("yyyy/MM/dd hh:mm:ss").size()) << value("t_in.txt");
    ExpectOutsideUntouched();
}

// A file of the game with another name (a hard link an unpacker made to a file of the player's)
// is neither written in place nor read by the game's Lua nor sent; the file outside stays as it
// was. Saves, which replace a file by renaming, still land.
TEST_F(GameLinks, LuaNeitherReadsNorWritesAFileWithAnotherName) {
    fs::create_hard_link(m_dir.Path() + "/outside/victim.txt", m_dir.Path() + "/game/readme.txt");
    const std::string trace =
        Run("[lua]\nfunction t(o)\n"
            "  local function say(...)\n"
            "    local parts = {}\n"
            "    for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end\n"
            "    o:debug(table.concat(parts, ' '))\n"
            "  end\n"
            "  say('hard', (io.open('readme.txt', 'a')), (io.open('readme.txt', 'w')), (io.open('readme.txt', 'r+')),\n"
            "      (io.open('readme.txt', 'rb')), (pcall(io.lines, 'readme.txt')), (loadfile('readme.txt')))\n"
            "  local own = io.open('data.txt', 'a')\n"
            "  own:write('!')\n"
            "  say('own', own:close())\n"
            "end\n[/lua]\n[calllua function=t]\n"
            "[httppost url=\"" +
                Url("/echo") +
                "\" varname_code=post_code varname_data=post_data key0=t value0=v key1=f file1=\"readme.txt\"]",
            "saves");
    EXPECT_NE(trace.find("Lua: hard nil nil nil nil false nil"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Lua: own true"), std::string::npos) << trace;
    EXPECT_NE(trace.find("refusing to write readme.txt in place: it has more than one name"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("refusing to read readme.txt: it has more than one name"), std::string::npos) << trace;
    const std::string vars = kestrin_test::ReadFileBytes(m_dir.Path() + "/vars.txt");
    EXPECT_NE(vars.find("post_code=200"), std::string::npos) << vars;
    EXPECT_EQ(vars.find("victim"), std::string::npos) << vars;
    EXPECT_EQ(kestrin_test::ReadFileBytes(m_dir.Path() + "/game/data.txt"), "own!");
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
