#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application/PlatformServicesScope.h"
#include "CORE/CDynamicVariables.h"
#include "CORE/CFile.h"
#include "CORE/CFileFactory.h"
#include "CORE/CFileName.h"
#include "CORE/CGameFileNames.h"
#include "CORE/FileFunctions.h"
#include "CORE/GamePath.h"
#include "CORE/Platform/HeadlessFileSystem.h"
#include "CORE/Platform/IFileSystem.h"
#include "CORE/StringHelpers.h"
#include "support/TestSupport.h"

using namespace kestrin;
using kestrin_test::ScopedCharset;
using kestrin_test::TempDir;

TEST(CFileName, SplitsAtTheLastSeparator) {
    struct Case {
        const char* path;
        const char* dir;
        const char* dirSep;
        const char* base;
        const char* ext;
        const char* noExt;
    } cases[] = {
        {"a\\b\\c.txt", "a\\b", "a\\b\\", "c", "txt", "a\\b\\c"},
        {"file.tar.gz", "", "", "file.tar", "gz", "file.tar"},
        {"dir.d\\name", "dir.d", "dir.d\\", "name", "", "dir.d\\name"},
        {"name", "", "", "name", "", "name"},
        {"a\\", "a", "a\\", "", "", "a\\"},
        {"DATA\\IMG.PNG", "DATA", "DATA\\", "IMG", "PNG", "DATA\\IMG"},
    };
    for (const Case& c : cases) {
        CFileName f(c.path);
        EXPECT_EQ(f.GetPath(), c.path);
        EXPECT_EQ(f.GetDirectory(), c.dir) << c.path;
        EXPECT_EQ(f.GetDirectoryWithSeparator(), c.dirSep) << c.path;
        EXPECT_EQ(f.GetBaseName(), c.base) << c.path;
        EXPECT_EQ(f.GetExtension(), c.ext) << c.path;
        EXPECT_EQ(f.GetPathWithoutExtension(), c.noExt) << c.path;
    }
    CFileName slash("x\\w/y.z", '/');
    EXPECT_EQ(slash.GetDirectory(), "x\\w");
    EXPECT_EQ(slash.GetBaseName(), "y");
}

TEST(CFile, OpenReadSeekTell) {
    TempDir dir;
    std::string path = dir.Write("data.bin", "0123456789abcdefghij");
    std::unique_ptr<CFile> f(CFileFactory().Create());
    EXPECT_FALSE(f->IsOpen());
    EXPECT_EQ(f->Read(nullptr, 0), 0);
    EXPECT_EQ(f->Seek(0, 0), -1);
    EXPECT_EQ(f->Tell(), -1);
    EXPECT_EQ(f->GetSize(), -1);
    EXPECT_EQ(f->Close(), -1);

    ASSERT_FALSE(f->Open(path.c_str()));
    EXPECT_EQ(f->GetName(), path);
    EXPECT_EQ(f->Seek(10, 0), 0);
    EXPECT_EQ(f->GetSize(), 20);
    EXPECT_EQ(f->Tell(), 10);  // GetSize keeps the position
    char buf[8] = {};
    EXPECT_EQ(f->Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(f->Seek(-2, 2), 0);
    EXPECT_EQ(f->Read(buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "ij");
    EXPECT_EQ(f->Seek(-100, 1), -1);
    EXPECT_EQ(f->Seek(0, 7), -1);

    // Clones share the handle and keep their own positions.
    EXPECT_EQ(f->Seek(2, 0), 0);
    std::unique_ptr<CFile> c(f->Clone(true));
    EXPECT_EQ(c->Tell(), 2);
    EXPECT_EQ(c->Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "23");
    EXPECT_EQ(f->Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "23");
    f.reset();  // the clone's handle stays open
    EXPECT_EQ(c->Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "45");
    std::unique_ptr<CFile> fresh(c->Clone(false));
    EXPECT_FALSE(fresh->IsOpen());

    // A failed reopen leaves the object closed.
    EXPECT_TRUE(c->Open((dir.Path() + "/missing").c_str()));
    EXPECT_FALSE(c->IsOpen());
    EXPECT_EQ(c->GetName(), "");
    // Folders are not files.
    EXPECT_TRUE(c->Open(dir.Path().c_str()));
}

TEST(GamePath, BackslashesCaseAndCache) {
    TempDir dir;
    dir.Write("Data/Img/BG.png", "png");
    dir.Write("Data/\x83\x5c.txt", "sjis");  // "ソ": its second byte is '\'
    std::string native;
    ASSERT_FALSE(ResolveGamePath(dir.Path() + "\\data\\img\\bg.PNG", native));
    EXPECT_EQ(native, dir.Path() + "/Data/Img/BG.png");
    ASSERT_FALSE(ResolveGamePath(dir.Path() + "/DATA\\\x83\x5c.TXT", native));
    EXPECT_EQ(native, dir.Path() + "/Data/\x83\x5c.txt");
    EXPECT_TRUE(ResolveGamePath(dir.Path() + "\\data\\nothing", native));
    // Unpacked here under the UTF-8 form of the Shift_JIS name the script uses.
    dir.Write("Data/\xe3\x82\xbd/Y.txt", "utf8");
    ASSERT_FALSE(ResolveGamePath(dir.Path() + "\\data\\\x83\x5c\\y.TXT", native));
    EXPECT_EQ(native, dir.Path() + "/Data/\xe3\x82\xbd/Y.txt");

    // A file added after the folder was listed is found: the listing follows the folder.
    dir.Write("Data/Img/New.PNG", "x");
    ASSERT_FALSE(ResolveGamePath(dir.Path() + "\\data\\img\\new.png", native));
    EXPECT_EQ(native, dir.Path() + "/Data/Img/New.PNG");
}

// What a game creates: levels that exist are used in the spelling they have (letter case,
// and a Shift_JIS game's name in either encoding: a folder an older version made under the
// Shift_JIS name stays in use); missing levels get the UTF-8 form of a Shift_JIS game's
// name, while a level that is UTF-8 already (a folder this system named) is kept.
TEST(GamePath, WhatAGameCreatesIsNamedInUtf8AndWhatExistsIsUsedAsItIs) {
    const std::string game = "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0";      // ゲーム (UTF-8)
    const std::string saveSjis = "\x83\x5a\x81\x5b\x83\x75";              // セーブ
    const std::string saveUtf8 = "\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96";  // セーブ
    const std::string slotSjis =
        "\x83\x58\x83\x8d\x83\x62\x83\x67"
        "1.dat";  // スロット1.dat
    const std::string slotUtf8 =
        "\xe3\x82\xb9\xe3\x83\xad\xe3\x83\x83\xe3\x83\x88"
        "1.dat";
    const std::string soSjis = "\x83\x5c";  // ソ: its trail byte is '\'
    const std::string soUtf8 = "\xe3\x82\xbd";
    TempDir dir;
    const std::string root = dir.Path() + "/" + game;
    dir.Write(game + "/Data/old.dat", "");
    dir.Write(game + "/" + saveSjis + "/" + soSjis + ".dat", "");  // made by an older version
    dir.Write(game + "/" + soUtf8 + "/x", "");                     // unpacked under UTF-8
    struct Case {
        const char* charset;
        std::string name;
        std::string created;
    } cases[] = {
        {"", root + "/" + saveSjis + "\\" + slotSjis, root + "/" + saveSjis + "/" + slotUtf8},
        {"", root + "/" + saveSjis + "\\" + soSjis + ".DAT", root + "/" + saveSjis + "/" + soSjis + ".dat"},
        {"", root + "/" + soSjis + "\\" + slotSjis, root + "/" + soUtf8 + "/" + slotUtf8},
        {"", root + "/new\\" + soSjis + "\\" + slotSjis, root + "/new/" + soUtf8 + "/" + slotUtf8},
        {"", root + "/DATA\\OLD.dat", root + "/Data/old.dat"},
        {"", root + "/" + saveUtf8 + "/" + soSjis, root + "/" + saveUtf8 + "/" + soUtf8},
        {"utf-8", root + "/" + saveUtf8 + "\\a.dat", root + "/" + saveUtf8 + "/a.dat"},
        {"utf-8", root + "/" + saveSjis + "\\" + slotUtf8, root + "/" + saveSjis + "/" + slotUtf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.name);
        ScopedCharset charset(c.charset);
        ClearGamePathCache();
        EXPECT_EQ(ResolveGamePathForWrite(c.name), c.created);
    }
    ClearGamePathCache();
}

// Where a name's separators and letters are depends on the encoding the game declares,
// never on what the bytes look like: "ﾃ能" in Shift_JIS (C3 94 5C) also reads as UTF-8.
TEST(CGameFileNames, BytesAreReadInTheDeclaredEncoding) {
    struct Case {
        const char* charset;
        const char* name;
        const char* native;  // ToNative
        const char* key;     // Key: '\' separated, folded
        std::vector<std::string> parts;
    } cases[] = {
        {"", "a\\\x95\x5c\\b", "a/\x95\x5c/b", "a\\\x95\x5c\\b", {"a", "\x95\x5c", "b"}},  // 表
        {"Shift_JIS", "\xc3\x94\x5c\\X.txt", "\xc3\x94\x5c/X.txt", "\xc3\x94\x5c\\x.txt", {"\xc3\x94\x5c", "X.txt"}},
        {"shift_jis", "\x83\x41/B", "\x83\x41/B", "\x83\x41\\b", {"\x83\x41", "B"}},  // ア: its trail byte is 'A'
        {"utf-8", "\xe3\x81\x82/sub.IET", "\xe3\x81\x82/sub.IET", "\xe3\x81\x82\\sub.iet", {"\xe3\x81\x82", "sub.IET"}},
        {"UTF-8", "\xc3\x94\x5c\\X", "\xc3\x94//X", "\xc3\x94\\\\x", {"\xc3\x94", "", "X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.name);
        ScopedCharset charset(c.charset);
        EXPECT_EQ(CGameFileNames::ToNative(c.name), c.native);
        EXPECT_EQ(CGameFileNames::Key(c.name), c.key);
        EXPECT_EQ(CGameFileNames::Split(CGameFileNames::ToGame(c.name), '\\'), c.parts);
    }
    ScopedCharset sjis("");
    EXPECT_EQ(CGameFileNames::ToUtf8("\x83\x5c"), "\xe3\x82\xbd");  // ソ
    ScopedCharset utf8("utf-8");
    EXPECT_EQ(CGameFileNames::ToUtf8("\x83\x5c"), "\x83\x5c");
}

// The game and save folders as scripts see them: a Shift_JIS game gets its own bytes for every
// level that has them, and the file layer finds the folders from those bytes again.
TEST(CGameFileNames, NativePathsAreGivenInTheGamesEncodingAndLeadBack) {
    const std::string gameUtf8 = "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0";  // ゲーム
    const std::string gameSjis = "\x83\x51\x81\x5b\x83\x80";
    const std::string soUtf8 = "\xe3\x82\xbd";  // ソ: its Shift_JIS trail byte is '\'
    const std::string soSjis = "\x83\x5c";
    const std::string oldSjis = "\x83\x5a\x81\x5b\x83\x75";  // セーブ, as an older version named it
    const std::string umlaut = "M\xc3\xbcller";              // ü: Shift_JIS has no such character
    struct Case {
        int encoding;
        std::string native;
        std::string game;
    } cases[] = {
        {kEncodingShiftJis, "/home/p/games/x/save", "/home/p/games/x/save"},
        {kEncodingShiftJis, "/home/p/" + gameUtf8 + "/" + soUtf8, "/home/p/" + gameSjis + "/" + soSjis},
        {kEncodingShiftJis, "/home/" + umlaut + "/" + gameUtf8 + "/" + oldSjis,
         "/home/" + umlaut + "/" + gameSjis + "/" + oldSjis},
        {kEncodingUtf8, "/home/p/" + gameUtf8, "/home/p/" + gameUtf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.native);
        EXPECT_EQ(CGameFileNames::FromNative(c.native, c.encoding), c.game);
    }

    ScopedCharset sjis("");
    TempDir dir;
    const std::string folder = dir.Path() + "/" + umlaut + "/" + gameUtf8 + "/" + soUtf8;
    dir.Write(umlaut + "/" + gameUtf8 + "/" + soUtf8 + "/slot.dat", "");
    ClearGamePathCache();
    std::string native;
    ASSERT_FALSE(ResolveGamePath(CGameFileNames::FromNative(folder, kEncodingShiftJis) + "\\slot.dat", native));
    EXPECT_EQ(native, folder + "/slot.dat");
    ClearGamePathCache();

    // Absolute names in that form lie in the game and save folders, spelled as those are on
    // disk (never as a folder beside them that holds the Shift_JIS bytes); other names do not.
    CDynamicVariables::GetInstance()->SetString("GameDataPath", "/home/p/" + gameUtf8);
    CDynamicVariables::GetInstance()->SetString("SaveDataPath", "/home/p/data/" + soUtf8);
    std::string confined;
    EXPECT_TRUE(ConfineGameName("/home/p/data/" + soSjis + "\\slot.dat", confined));
    EXPECT_EQ(confined, "/home/p/data/" + soUtf8 + "/slot.dat");
    EXPECT_TRUE(ConfineGameName("/home/p/" + gameSjis + "/bg/a.png", confined));
    EXPECT_EQ(confined, "/home/p/" + gameUtf8 + "/bg/a.png");
    EXPECT_FALSE(ConfineGameName("/home/p/" + gameSjis + "x/a.png", confined));
    // Half-width ﾃｽ in Shift_JIS (C3 BD) would also read as UTF-8: it is kept in UTF-8.
    const std::string halfWidthUtf8 = "\xef\xbe\x83\xef\xbd\xbd";
    CDynamicVariables::GetInstance()->SetString("GameDataPath", "/home/" + halfWidthUtf8);
    EXPECT_EQ(CGameFileNames::FromNative("/home/" + halfWidthUtf8, kEncodingShiftJis), "/home/" + halfWidthUtf8);
    EXPECT_TRUE(ConfineGameName("/home/" + halfWidthUtf8 + "/a.png", confined));
    EXPECT_EQ(confined, "/home/" + halfWidthUtf8 + "/a.png");
    EXPECT_FALSE(ConfineGameName("/home/" + soSjis + "/a.png", confined));
    CDynamicVariables::GetInstance()->SetString("GameDataPath", "");
    CDynamicVariables::GetInstance()->SetString("SaveDataPath", "");
}

TEST(GamePath, FakeFileSystemCachesListings) {
    HeadlessFileSystem fake;
    fake.AddFile("Game/Scenario/Main.iet", "text");
    SPlatformServices services = PlatformServicesInEffect();
    services.fileSystem = Unowned(fake);
    std::optional<PlatformServicesScope> scope(std::in_place, services);
    ClearGamePathCache();
    std::string native;
    EXPECT_FALSE(ResolveGamePath("game\\scenario\\main.iet", native));
    EXPECT_EQ(native, "Game/Scenario/Main.iet");
    int lists = fake.listCalls;
    EXPECT_FALSE(ResolveGamePath("GAME\\SCENARIO\\MAIN.IET", native));
    EXPECT_EQ(fake.listCalls, lists);  // served from the cache
    fake.AddFile("Game/Scenario/Other.iet", "x");
    EXPECT_FALSE(ResolveGamePath("game\\scenario\\other.iet", native));
    EXPECT_GT(fake.listCalls, lists);

    CFile f;
    ASSERT_FALSE(f.Open("game/SCENARIO/main.iet"));
    char buf[8];
    EXPECT_EQ(f.Read(buf, 8), 4);
    EXPECT_TRUE(f.Open("game\\scenario"));

    std::FILE* out = nullptr;
    EXPECT_FALSE(CreateFileWithDirectories("save\\sub\\f.dat", &out));
    std::fputs("abc", out);
    std::fclose(out);
    EXPECT_EQ(fake.Contents("save/sub/f.dat"), "abc");
    // An existing spelling is reused rather than doubled.
    EXPECT_FALSE(CreateFileWithDirectories("SAVE\\SUB\\F.DAT", nullptr));
    EXPECT_EQ(fake.Contents("save/sub/f.dat"), "");
    EXPECT_FALSE(fake.Exists("SAVE"));
    // Below the current folder with nothing of the name there: a Shift_JIS game's new
    // folder and file ("ソ\\ソ") get their UTF-8 names too.
    {
        ScopedCharset sjis("");
        EXPECT_FALSE(CreateFileWithDirectories("\x83\x5c\\\x83\x5c", nullptr));
        EXPECT_TRUE(fake.Exists("\xe3\x82\xbd/\xe3\x82\xbd"));
    }
    scope.reset();
    ClearGamePathCache();
}

TEST(GamePath, WholeSecondFolderTimesStillSeeNewFiles) {
    // A file system whose folder stamps do not change within a second.
    struct CoarseFileSystem : HeadlessFileSystem {
        bool Stat(const std::string& path, SFileStatus& out) override {
            bool missing = HeadlessFileSystem::Stat(path, out);
            if (!missing && out.kind == EFileKind::Directory) {
                out.changeStamp = 1;
                out.modifiedNanoseconds = 0;
                out.modifiedSeconds = static_cast<int64_t>(std::time(nullptr));
            }
            return missing;
        }
    } coarse;
    coarse.AddFile("d/A.txt", "a");
    SPlatformServices services = PlatformServicesInEffect();
    services.fileSystem = Unowned(coarse);
    std::optional<PlatformServicesScope> scope(std::in_place, services);
    ClearGamePathCache();
    std::string native;
    EXPECT_FALSE(ResolveGamePath("D\\a.txt", native));
    coarse.AddFile("d/B.txt", "b");
    EXPECT_FALSE(ResolveGamePath("D\\b.txt", native));
    EXPECT_EQ(native, "d/B.txt");
    scope.reset();
    ClearGamePathCache();
}

TEST(FileFunctions, CreateWithDirectoriesAndTimes) {
    TempDir dir;
    std::string path = dir.Path() + "\\save\\sub\\f.dat";
    EXPECT_FALSE(CreateFileWithDirectories(path, nullptr));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() + "/save/sub/f.dat"));
    EXPECT_EQ(std::filesystem::file_size(dir.Path() + "/save/sub/f.dat"), 0u);
    // A Shift_JIS folder name whose second byte is '\' ("表") stays one folder, made under
    // its UTF-8 name.
    EXPECT_FALSE(CreateFileWithDirectories(dir.Path() + "\\\x95\x5c\\g.dat", nullptr));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() + "/\xe8\xa1\xa8/g.dat"));
    // The parent is a file: no folder, no file.
    EXPECT_TRUE(CreateFileWithDirectories(dir.Path() + "\\save\\sub\\f.dat\\x", nullptr));

    std::tm untouched;
    std::memset(&untouched, 0x11, sizeof untouched);
    EXPECT_EQ(GetFileUpdateTime(dir.Path() + "/none", &untouched), 0);
    EXPECT_EQ(untouched.tm_year, 0x11111111);
}

namespace {
// Sets TZ for the life of the object and puts the old value back.
struct ScopedTimeZone {
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved = old, hadOld = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld) {
            setenv("TZ", saved.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::string saved;
    bool hadOld = false;
};
}  // namespace

TEST(FileFunctions, UpdateTimeIsTheLocalCalendarOfTheLastWrite) {
    struct Case {
        const char* zone;
        int64_t written;
        int year, month, day, weekday, hour, minute, second;
        int32_t result;
    } cases[] = {
        {"UTC0", 0, 70, 0, 1, 4, 0, 0, 0, 0},
        {"UTC0", 1700000000, 123, 10, 14, 2, 22, 13, 20, 1700000000},
        {"JST-9", 1700000000, 123, 10, 15, 3, 7, 13, 20, 1700000000},               // the next day in Tokyo
        {"EST5EDT,M3.2.0,M11.1.0", 951782400, 100, 1, 28, 1, 19, 0, 0, 951782400},  // leap day in UTC
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1700000000, 123, 10, 14, 2, 23, 13, 20, 1700000000},
        // The record says "no daylight saving", so its summer time reads back an hour later.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1690000000, 123, 6, 22, 6, 6, 26, 40, 1690003600},
    };
    HeadlessFileSystem files;
    SPlatformServices services = PlatformServicesInEffect();
    services.fileSystem = Unowned(files);
    std::optional<PlatformServicesScope> scope(std::in_place, services);
    ClearGamePathCache();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.written));
        ScopedTimeZone zone(c.zone);
        files.AddFile("/saves/f.dat", "x", c.written);
        std::tm when;
        std::memset(&when, 0x7f, sizeof when);
        EXPECT_EQ(GetFileUpdateTime("\\saves\\F.DAT", &when), c.result);
        EXPECT_EQ(when.tm_year, c.year);
        EXPECT_EQ(when.tm_mon, c.month);
        EXPECT_EQ(when.tm_mday, c.day);
        EXPECT_EQ(when.tm_wday, c.weekday);
        EXPECT_EQ(when.tm_hour, c.hour);
        EXPECT_EQ(when.tm_min, c.minute);
        EXPECT_EQ(when.tm_sec, c.second);
        EXPECT_EQ(when.tm_yday, 0);
        EXPECT_EQ(when.tm_isdst, 0);
    }
    scope.reset();
    ClearGamePathCache();
}

// Sets the game and save folders for one test, and forgets them after it.
class ScopedGameFolders {
public:
    ScopedGameFolders(const std::string& game, const std::string& save) {
        CDynamicVariables::GetInstance()->SetString("GameDataPath", game);
        CDynamicVariables::GetInstance()->SetString("SaveDataPath", save);
    }
    ~ScopedGameFolders() {
        CDynamicVariables::GetInstance()->SetString("GameDataPath", "");
        CDynamicVariables::GetInstance()->SetString("SaveDataPath", "");
    }
};

TEST(GamePath, GameNamesStayInTheGameAndSaveFolders) {
    ScopedCharset utf8("utf-8");
    ScopedGameFolders folders("/home/p/game", "/home/p/.local/share/kestrin/game");
    struct Case {
        std::string name;
        bool inside;
        const char* confined;
    } cases[] = {
        {"bg\\sky.png", true, "bg/sky.png"},
        {"./bg/../bg/sky.png", true, "bg/sky.png"},
        {"/home/p/game/bg/sky.png", true, "/home/p/game/bg/sky.png"},
        {"/home/p/game/../game/main.iet", true, "/home/p/game/main.iet"},
        {"/home/p/.local/share/kestrin/game/save1.dat", true, "/home/p/.local/share/kestrin/game/save1.dat"},
        {"../secret.txt", false, ""},
        {"bg/../../secret.txt", false, ""},
        {"..\\..\\.aws\\credentials", false, ""},
        {"/etc/passwd", false, ""},
        {"/home/p/game/../secret.txt", false, ""},
        {"/home/p/gamex/main.iet", false, ""},
        {"C:\\game\\main.iet", false, ""},
        {"\\\\server\\share\\main.iet", false, ""},
        {std::string("main.iet\0/../../x", 17), false, ""},
        {std::string(kMaxNativeName, 'a'), false, ""},
        {std::string(kMaxNativeName - 1, 'a'), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 64));
        std::string confined;
        EXPECT_EQ(ConfineGameName(c.name, confined), c.inside);
        if (c.confined) {
            EXPECT_EQ(confined, c.confined);
        }
    }
    // Before a game is entered (tools, tests) only what no name may hold is refused.
    ScopedGameFolders none("", "");
    std::string confined;
    EXPECT_TRUE(ConfineGameName("/etc/passwd", confined));
    EXPECT_FALSE(ConfineGameName(std::string("a\0b", 3), confined));
}

// Names inside the game and save folders are placed in the folder that holds them, relative or
// absolute, in the game's encoding and letter case; names below the save folder's own name reach
// the save folder wherever it lies; the rest stays refused.
TEST(GamePath, NamesArePlacedInTheFolderThatHoldsThem) {
    const std::string save = "/home/p/.local/share/kestrin/\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96";  // セーブ
    const std::string saveSjis = "/home/p/.local/share/kestrin/\x83Z\x81[\x83u";
    ScopedGameFolders folders("/home/p/Game", save);
    CDynamicVariables::GetInstance()->SetString("ini.SavePath", "save\\data");
    struct Case {
        const char* charset;
        std::string name;
        bool saveRelative;
        bool placed;
        bool inSave;
        const char* relative;
    } cases[] = {
        {"utf-8", "bg\\sky.png", false, true, false, "bg/sky.png"},
        {"utf-8", "/home/p/Game/bg/sky.png", false, true, false, "bg/sky.png"},
        {"utf-8", "\\home\\p\\game\\BG\\sky.png", false, true, false, "BG/sky.png"},
        {"utf-8", save + "/slot1.dat", false, true, true, "slot1.dat"},
        {"utf-8", save + "/sub/../slot1.dat", true, true, true, "slot1.dat"},
        {"utf-8", "slot1.dat", true, true, true, "slot1.dat"},
        // Below the save folder's own name: the save folder, from a relative or absolute name;
        // the name of the folder itself and a name relative to the save folder stay as they are.
        {"utf-8", "Save\\Data\\slot1.dat", false, true, true, "slot1.dat"},
        {"utf-8", "/home/p/Game/save/data/dl/page.html", false, true, true, "dl/page.html"},
        {"utf-8", "save\\data", false, true, false, "save/data"},
        {"utf-8", "save\\slot1.dat", false, true, false, "save/slot1.dat"},
        {"utf-8", "save\\data\\slot1.dat", true, true, true, "save/data/slot1.dat"},
        {"utf-8", "/home/p/Game", false, true, false, ""},
        // A Shift_JIS game names the save folder in its own encoding.
        {"shift_jis", saveSjis + "\\slot2.dat", true, true, true, "slot2.dat"},
        {"shift_jis", save + "\\slot2.dat", false, true, true, "slot2.dat"},
        {"shift_jis", "\x83\\\\x.png", false, true, false, "\x83\\/x.png"},  // ソ, then a separator
        // Outside: refused.
        {"utf-8", "/home/p/Gamex/bg/sky.png", false, false, false, ""},
        {"utf-8", "/home/p/Game/../secret.txt", false, false, false, ""},
        {"utf-8", "/home/p/.local/share/kestrin/other/slot1.dat", true, false, false, ""},
        {"utf-8", "../secret.txt", false, false, false, ""},
        {"utf-8", "../secret.txt", true, false, false, ""},
        {"utf-8", "save\\data\\..\\..\\..\\x", false, false, false, ""},
        {"utf-8", "C:\\save\\slot1.dat", true, false, false, ""},
        {"shift_jis", "/home/p/.local/share/kestrin/\x83Z\x81[\x83ux/slot2.dat", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.saveRelative ? " (save)" : ""));
        ScopedCharset charset(c.charset);
        std::string folder;
        std::string relative;
        EXPECT_EQ(PlaceGameName(c.name, c.saveRelative, folder, relative), c.placed);
        if (!c.placed) continue;
        EXPECT_EQ(folder, c.inSave ? save : "");
        EXPECT_EQ(relative, c.relative);
    }
    // Where a folder may be named itself, the save folder's own name is the save folder too.
    {
        ScopedCharset utf8("utf-8");
        const struct {
            const char* name;
            bool inSave;
            const char* relative;
        } folderCases[] = {
            {"save\\data", true, ""}, {"SAVE/Data/", true, ""},       {"/home/p/Game/save/data", true, ""},
            {"save", false, "save"},  {"save\\data\\dl", true, "dl"}, {".", false, ""},
        };
        for (const auto& c : folderCases) {
            SCOPED_TRACE(c.name);
            std::string folder;
            std::string relative;
            EXPECT_TRUE(PlaceGameFolderName(c.name, folder, relative));
            EXPECT_EQ(folder, c.inSave ? save : "");
            EXPECT_EQ(relative, c.relative);
        }
        std::string folder;
        std::string relative;
        EXPECT_FALSE(PlaceGameFolderName("save\\data\\..\\..\\..", folder, relative));
    }
    // What the file layer opens: names of the save folder by its path there, names of the game
    // folder relative as given or absolute as the folder is spelled.
    std::string confined;
    ScopedCharset utf8("utf-8");
    EXPECT_TRUE(ConfineGameName("save\\data\\thumb.png", confined));
    EXPECT_EQ(confined, save + "/thumb.png");
    EXPECT_TRUE(ConfineGameName("/home/p/GAME/bg/sky.png", confined));
    EXPECT_EQ(confined, "/home/p/Game/bg/sky.png");
    ScopedGameFolders inside("/home/p/Game", "/home/p/Game/save/data");
    EXPECT_TRUE(ConfineGameName("save\\data\\thumb.png", confined));
    EXPECT_EQ(confined, "save/data/thumb.png");
    SetRelativeNamesInSaveFolder(true);
    EXPECT_TRUE(ConfineGameName("save\\data\\thumb.png", confined));
    EXPECT_EQ(confined, "save/data/thumb.png");
    EXPECT_TRUE(ConfineGameName("thumb.png", confined));
    EXPECT_EQ(confined, "thumb.png");
    SetRelativeNamesInSaveFolder(false);
    CDynamicVariables::GetInstance()->SetString("ini.SavePath", "");
}

// A file system that counts what it is asked: a name costs calls in proportion to its levels,
// and one longer than the system takes costs none.
TEST(GamePath, ALongNameIsWalkedOnceOrRefusedAtOnce) {
    struct CountingFileSystem : HeadlessFileSystem {
        int calls = 0;
        bool Stat(const std::string& path, SFileStatus& out) override {
            ++calls;
            return HeadlessFileSystem::Stat(path, out);
        }
        bool ListDirectory(const std::string& path, std::vector<std::string>& names) override {
            ++calls;
            return HeadlessFileSystem::ListDirectory(path, names);
        }
    } counting;
    counting.AddFile("A/B/file.txt", "x");
    SPlatformServices services = PlatformServicesInEffect();
    services.fileSystem = Unowned(counting);
    std::optional<PlatformServicesScope> scope(std::in_place, services);
    ClearGamePathCache();
    const auto repeat = [](const std::string& part, size_t times) {
        std::string out;
        for (size_t i = 0; i < times; ++i) out += part;
        return out;
    };
    std::string native;
    // 1,500 levels: under the limit, walked once (before, each shorter prefix was walked again).
    const size_t levels = 1500;
    for (const std::string& name : {repeat("a/", levels) + "x", "a/b/" + repeat("c/", levels) + "x"}) {
        counting.calls = 0;
        EXPECT_TRUE(ResolveGamePath(name, native));
        // The levels that exist in their own spelling ("A/B"), the rest as given.
        EXPECT_TRUE(CGameFileNames::Fold(ResolveGamePathForWrite(name)) == name);
        EXPECT_LE(counting.calls, static_cast<int>(2 * levels + 8));
    }
    // 20,000 levels in 40,000 bytes: refused before any call.
    const std::string tooLong = repeat("a/", 20000) + "x";
    counting.calls = 0;
    EXPECT_TRUE(ResolveGamePath(tooLong, native));
    EXPECT_EQ(ResolveGamePathForWrite(tooLong), "");
    CFile file;
    EXPECT_TRUE(file.Open(tooLong.c_str()));
    EXPECT_EQ(counting.calls, 0);
    // Control: the names that are there still resolve, in any letter case.
    EXPECT_FALSE(ResolveGamePath("a\\b\\FILE.TXT", native));
    EXPECT_EQ(native, "A/B/file.txt");
    EXPECT_EQ(ResolveGamePathForWrite("a/b/new/x.txt"), "A/B/new/x.txt");
    scope.reset();
    ClearGamePathCache();
}

// What a file of the game is read for decides where a link there may lead it: pictures, sounds,
// movies and fonts also into the system's shared data (a distribution links its fonts into the
// games it packages), the game's code and what the game is told about a file only inside the
// game and save folders, and never to a file with another name, which may be any of the
// player's. A save folder outside the game folder is the player's: its links are followed.
TEST(CFile, ALinkOfTheGameFolderLeadsAFileOnlyWhereItsUseMayGo) {
    namespace fs = std::filesystem;
    const char kSystemFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(fs::is_regular_file(kSystemFont));
    TempDir dir;
    const std::string game = dir.Path() + "/game";
    dir.Write("game/own.txt", "own");
    dir.Write("outside/secret.txt", "secret");
    dir.Write("saves/slot.txt", "slot");
    fs::create_symlink("own.txt", game + "/inside.txt");
    fs::create_symlink(kSystemFont, game + "/font.ttf");
    fs::create_directory_symlink("/usr/share/fonts", game + "/fonts");
    fs::create_symlink("../outside/secret.txt", game + "/players.txt");
    fs::create_directory_symlink("../outside", game + "/dl");
    fs::create_hard_link(dir.Path() + "/outside/secret.txt", game + "/twin.txt");
    fs::create_symlink("../outside/secret.txt", dir.Path() + "/saves/lnk.txt");
    ScopedGameFolders folders(game, dir.Path() + "/saves");
    ClearGamePathCache();
    struct Case {
        std::string name;
        bool media;
        bool code;  // and facts
    } cases[] = {
        {game + "/own.txt", true, true},
        {game + "/inside.txt", true, true},
        {game + "/font.ttf", true, false},
        {game + "/fonts/truetype/dejavu/DejaVuSans.ttf", true, false},
        {game + "/players.txt", false, false},
        {game + "/dl/secret.txt", false, false},
        // Pictures through a hard link still show: an unpacker may link identical files.
        {game + "/twin.txt", true, false},
        {dir.Path() + "/saves/slot.txt", true, true},
        {dir.Path() + "/saves/lnk.txt", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (EFileUse use : {EFileUse::Media, EFileUse::Code, EFileUse::Facts}) {
            CFile file;
            file.SetUse(use);
            EXPECT_EQ(!file.Open(c.name.c_str()), use == EFileUse::Media ? c.media : c.code);
            char head[4] = {};
            if (file.IsOpen()) {
                EXPECT_GT(file.Read(head, sizeof head), 0);
            }
        }
    }
    ClearGamePathCache();
}
