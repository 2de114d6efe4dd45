// A name that lies in the game folder or the save folder reaches its file whether the script
// writes it relative or absolute (either slash, any letter case, a Shift_JIS game's own bytes),
// and a name below the save folder's own name ("save\\...", SAVEPATH=save) reaches the save
// folder when the saves go elsewhere (here the harness's --save-dir), for every tag that names a
// file and for the game's Lua. Nothing is made under the save folder's name in the game folder.
// Controls: names outside both folders stay refused and touch nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const char kOutsideLine[] = "ゲームフォルダとセーブフォルダの外にあるファイルは扱えません。";
const char kSaveOutsideLine[] = "セーブフォルダの外には保存できません。";
// セーブ in UTF-8 (the folder on disk) and in Shift_JIS (the game's own bytes).
const char kSaveUtf8[] = "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96";
const char kSaveSjis[] = "\x83Z\x81[\x83u";

struct SCase {
    const char* name;
    bool shiftJis;                    // a Shift_JIS game, whose save folder is named セーブ
    const char* script;               // "main.iet": @D is the test's folder, @W the same with "\\",
                                      // @S the save folder as the game writes it
    std::vector<std::string> vars;    // "name=value" lines of the dump
    std::vector<std::string> files;   // "path=bytes" below the test's folder ("path" alone: there)
    std::vector<std::string> absent;  // paths below the test's folder
    int refusals;                     // lines saying a name lies outside (either wording)
};

std::ostream& operator<<(std::ostream& out, const SCase& c) { return out << c.name; }

// clang-format off
// (A "\" in a script's attribute is written "\\".)
const SCase kCases[] = {
    {"file_exist", false,
     "[var name=e1 system=file_exist file=\"data\\\\x.txt\"]\n"
     "[var name=e2 system=file_exist file=\"@D/game/data/x.txt\"]\n"
     "[var name=e3 system=file_exist file=\"@W\\\\GAME\\\\Data\\\\x.txt\"]\n"
     "[var name=e4 system=file_exist file=\"@S/have.dat\"]\n"
     "[var name=e5 system=file_exist file=\"save\\\\have.dat\"]\n"
     "[var name=e6 system=file_exist file=\"@D/game/save/have.dat\"]\n"
     "[var name=e7 system=file_exist file=\"have.dat\" save=1]\n"
     "[var name=e8 system=file_exist file=\"@S/have.dat\" save=1]\n"
     "[var name=e9 system=file_exist file=\"@D/outside/o.txt\"]\n"
     "[var name=e10 system=file_exist file=\"save\\\\..\\\\..\\\\outside\\\\o.txt\"]\n",
     {"e1=1", "e2=1", "e3=1", "e4=1", "e5=1", "e6=1", "e7=1", "e8=1", "e9=0", "e10=0"}, {}, {}, 2},
    {"file_crc_and_time", false,
     "[var name=c1 system=file_crc file=\"save\\\\have.dat\"]\n"
     "[var name=c2 system=file_crc file=\"@S\\\\have.dat\"]\n"
     "[var name=c3 system=file_crc file=\"@D/game/data/x.txt\"]\n"
     "[var name=c4 system=file_crc file=\"@D/outside/o.txt\"]\n"
     "[var name=t1 system=file_update_time file=\"@S/have.dat\" format=ok noexist=none]\n"
     "[var name=t2 system=file_update_time file=\"have.dat\" format=ok noexist=none]\n"
     "[var name=t3 system=file_update_time file=\"@D/outside/o.txt\" format=ok noexist=none]\n",
     {"c1=aa05262f", "c2=aa05262f", "c3=b7b2364b", "c4=", "t1=ok", "t2=ok", "t3=none"}, {}, {}, 2},
    {"file_delete", false,
     "[file command=delete target=\"save\\\\del1.dat\"]\n"
     "[file command=delete target=\"@S/del2.dat\"]\n"
     "[file command=delete target=\"@D/game/data/gone.txt\"]\n"
     "[file command=delete target=\"@D/outside/o.txt\"]\n",
     {}, {"outside/o.txt=O"}, {"saves/del1.dat", "saves/del2.dat", "game/data/gone.txt"}, 1},
    {"save_and_load", false,
     "[var name=g.v data=1]\n"
     "[save file=\"@S/slot2.dat\"]\n"
     "[save file=\"@W\\\\game\\\\Save\\\\slot3.dat\"]\n"
     "[save file=\"save\\\\slot4.dat\"]\n"
     "[save file=\"@D/outside/slot5.dat\"]\n"
     "[var name=g.v data=2]\n"
     "[load file=\"@S/saveg.dat\"]\n",
     {"g.v=1"}, {"saves/slot2.dat", "saves/slot3.dat", "saves/save/slot4.dat"}, {"outside/slot5.dat"}, 1},
    {"savess", false,
     "[wait time=100]\n[takess]\n"
     "[savess file=\"@S/shot\" width=16 height=12]\n"
     "[savess file=\"@D/game/save/shot2\" width=16 height=12]\n"
     "[savess file=\"@D/outside/shot3\" width=16 height=12]\n"
     "[lyc id=a file=\"save\\\\shot\"]\n",
     {}, {"saves/shot.png", "saves/shot2.png"}, {"outside/shot3.png"}, 1},
    {"lua", false,
     "[lua]\n"
     "function w(o)\n"
     "  local sp, dp = o:var('s.savepath'), o:var('s.datapath')\n"
     "  local f = io.open(sp .. '/config.txt', 'w'); f:write('C'); f:close()\n"
     "  local g = io.open(dp .. '\\\\data\\\\x.txt'); o:tag{'var', name='lr', data=g:read('*a')}; g:close()\n"
     "  local h = io.open('save/lua2.txt', 'w'); h:write('L'); h:close()\n"
     "  o:tag{'var', name='lx', data=tostring(io.open(dp .. '/../outside/o.txt'))}\n"
     "  o:tag{'var', name='lr2', data=io.open(sp .. '/have.dat'):read('*a')}\n"
     "end\n"
     "[/lua]\n"
     "[calllua function=w]\n",
     {"lr=X", "lx=nil", "lr2=H"}, {"saves/config.txt=C", "saves/lua2.txt=L"}, {}, 0},
    {"shift_jis_save_folder", true,
     "[var name=g.v data=1]\n"
     "[save file=\"@S\\\\slot2.dat\"]\n"
     "[save file=\"$s.savepath+'/slot3.dat'\"]\n"
     "[var name=e1 system=file_exist file=\"@S\\\\have.dat\"]\n"
     "[var name=e2 system=file_exist file=\"save\\\\have.dat\"]\n"
     "[var name=e3 system=file_exist file=\"@S\\\\..\\\\have.dat\"]\n",
     {"e1=1", "e2=1", "e3=0"}, {"saves/slot2.dat", "saves/slot3.dat"}, {}, 1},
};
// clang-format on

std::string Expand(std::string text, const std::string& root, const std::string& save) {
    std::string windows;
    for (char c : root) windows += c == '/' ? std::string("\\\\") : std::string(1, c);
    for (auto [mark, value] : {std::pair<const char*, std::string>{"@D", root}, {"@W", windows}, {"@S", save}}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 2, value);
    }
    return text;
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class GameNamePlacesTest : public ::testing::TestWithParam<SCase> {};

TEST_P(GameNamePlacesTest, NamesReachTheFolderThatHoldsThem) {
    const SCase& c = GetParam();
    kestrin_test::TempDir dir;
    const std::string& root = dir.Path();
    // The Shift_JIS game's save folder is named in UTF-8 on disk, in Shift_JIS by the game.
    const std::string saveDir = c.shiftJis ? std::string(kSaveUtf8) : std::string("saves");
    const std::string saveAsWritten = root + "/" + (c.shiftJis ? std::string(kSaveSjis) : saveDir);
    dir.Write("game/system.ini",
              std::string("[SYSTEM]\nBOOT=main.iet\n") + (c.shiftJis ? "" : "CHARSET=utf-8\n") + "SAVEPATH=save\n");
    dir.Write("game/main.iet", Expand(c.script, root, saveAsWritten) + "[exit]\n");
    dir.Write("game/data/x.txt", "X");
    dir.Write("game/data/gone.txt", "G");
    dir.Write("game/pic.png", kestrin_test::ReadFileBytes(kestrin_test::TestDataPath("graphics/png/rgb.png")));
    for (const char* name : {"have.dat=H", "del1.dat=1", "del2.dat=2"}) {
        const std::string entry(name);
        dir.Write(saveDir + "/" + entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1));
    }
    dir.Write("outside/o.txt", "O");
    const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness " + root +
                                "/game --frames 30 --save-dir " + root + "/" + saveDir + " --trace " + root +
                                "/trace.txt --dump-vars " + root + "/vars.txt >/dev/null 2>" + root + "/stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string log = kestrin_test::ReadFileBytes(root + "/stderr.txt");
    const std::string vars = "\n" + kestrin_test::ReadFileBytes(root + "/vars.txt");
    EXPECT_EQ(Count(log, kOutsideLine) + Count(log, kSaveOutsideLine), c.refusals) << log;
    // Every file a tag reads is found (the picture of the save folder included).
    EXPECT_EQ(log.find("] 指定された"), std::string::npos) << log;
    for (const std::string& line : c.vars) EXPECT_NE(vars.find("\n" + line + "\n"), std::string::npos) << line << vars;
    for (std::string file : c.files) {
        if (c.shiftJis && file.compare(0, 6, "saves/") == 0) file = saveDir + file.substr(5);
        const size_t equals = file.find('=');
        const std::string path = root + "/" + file.substr(0, equals);
        EXPECT_TRUE(fs::exists(path)) << path << "\n" << log;
        if (equals != std::string::npos) {
            EXPECT_EQ(kestrin_test::ReadFileBytes(path), file.substr(equals + 1)) << path;
        }
    }
    for (const std::string& file : c.absent) EXPECT_FALSE(fs::exists(root + "/" + file)) << file;
    // Nothing is made under the save folder's name in the game folder, nothing outside.
    EXPECT_FALSE(fs::exists(root + "/game/save")) << log;
    EXPECT_EQ(kestrin_test::ReadFileBytes(root + "/outside/o.txt"), "O");
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/outside"), fs::directory_iterator()), 1);
}

// Files a game ships under its save folder's name (a picture, a text) are still read when the
// saves go elsewhere: a name there is looked for in the save folder, then as the game's own.
// What the script saves goes to the save folder and nothing is added to the game's.
TEST(GameNamePlaces, FilesShippedUnderTheSaveFoldersNameAreStillRead) {
    kestrin_test::TempDir dir;
    const std::string& root = dir.Path();
    dir.Write("game/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
    dir.Write("game/main.iet",
              "[save file=slot1.dat]\n"
              "[var name=e1 system=file_exist file=\"save\\\\info.txt\"]\n"
              "[var name=e2 system=file_exist file=\"save\\\\slot1.dat\"]\n"
              "[var name=c1 system=file_crc file=\"save\\\\info.txt\"]\n"
              "[wait time=50]\n[lyc id=a file=\"save\\\\noimage\"]\n[exit]\n");
    dir.Write("game/save/info.txt", "X");
    dir.Write("game/save/noimage.png", kestrin_test::ReadFileBytes(kestrin_test::TestDataPath("graphics/png/rgb.png")));
    const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness " + root +
                                "/game --frames 30 --save-dir " + root + "/saves --trace " + root +
                                "/trace.txt --dump-vars " + root + "/vars.txt >/dev/null 2>" + root + "/stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = kestrin_test::ReadFileBytes(root + "/stderr.txt");
    const std::string vars = "\n" + kestrin_test::ReadFileBytes(root + "/vars.txt");
    for (const char* line : {"e1=1", "e2=1", "c1=b7b2364b"})
        EXPECT_NE(vars.find(std::string("\n") + line + "\n"), std::string::npos) << line << vars;
    EXPECT_EQ(log.find("] 指定された"), std::string::npos) << log;
    EXPECT_EQ(Count(log, kOutsideLine), 0) << log;
    EXPECT_TRUE(fs::exists(root + "/saves/slot1.dat"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/game/save"), fs::directory_iterator()), 2);
}

INSTANTIATE_TEST_SUITE_P(Names, GameNamePlacesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.name); });

}  // namespace
