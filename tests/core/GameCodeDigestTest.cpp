#include "CORE/GameCodeDigest.h"

#include "Application/PlatformServicesScope.h"
#include "CORE/CCloseWatch.h"
#include "CORE/Platform/ICloseSignals.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace kestrin;
namespace fs = std::filesystem;
using kestrin_test::TempDir;

namespace {

std::string Int32(int32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return s;
}

// A "pf0" archive of named entries.
std::string Pf0(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string index, data;
    int32_t offset = 3 + 4 + 268 * static_cast<int32_t>(entries.size());
    for (const auto& e : entries) {
        std::string name = e.first;
        name.resize(260, '\0');
        index += name + Int32(offset) + Int32(static_cast<int32_t>(e.second.size()));
        offset += static_cast<int32_t>(e.second.size());
        data += e.second;
    }
    return "pf0" + Int32(static_cast<int32_t>(entries.size())) + index + data;
}

std::string Png(char fill, size_t size) { return "\x89PNG\r\n\x1a\n" + std::string(size - 8, fill); }

// A small game: loose scripts and pictures, and an archive of both.
void WriteGame(const TempDir& dir, const std::string& game) {
    dir.Write(game + "/system.ini", "[SYSTEM]\r\nCHARSET=utf-8\r\n");
    dir.Write(game + "/main.iet", "[call file=sub.iet]\n");
    dir.Write(game + "/image/bg.png", Png('a', 4096));
    dir.Write(game + "/data.pfs",
              Pf0({{"sub.iet", "[return]\n"}, {"lua\\init.lua", "x = 1\n"}, {"image\\cg.png", Png('c', 65536)}}));
}

}  // namespace

// What changes the digest and what does not, one change to a copy of the game each.
TEST(GameCodeDigest, ScriptsCountByTheirBytesMediaByNameAndSize) {
    TempDir dir;
    WriteGame(dir, "base");
    const SCodeDigest base = DigestGameCode(dir.Path() + "/base");
    ASSERT_EQ(base.hex.size(), 40u);
    EXPECT_FALSE(base.pastLimit);
    struct SCase {
        const char* what;
        std::function<void(const std::string&)> change;
        bool same;
    } cases[] = {
        {"nothing", [](const std::string&) {}, true},
        {"a loose script's byte", [&](const std::string& g) { dir.Write(g + "/main.iet", "[call file=sub.iet]\r"); },
         false},
        {"system.ini", [&](const std::string& g) { dir.Write(g + "/system.ini", "[SYSTEM]\r\nCHARSET=sjis\r\n"); },
         false},
        {"a picture's pixels, same size", [&](const std::string& g) { dir.Write(g + "/image/bg.png", Png('b', 4096)); },
         true},
        {"a picture's size", [&](const std::string& g) { dir.Write(g + "/image/bg.png", Png('a', 4097)); }, false},
        {"a picture's name", [&](const std::string& g) { fs::rename(g + "/image/bg.png", g + "/image/bg2.png"); },
         false},
        {"a packed script's byte",
         [&](const std::string& g) {
             dir.Write(
                 g + "/data.pfs",
                 Pf0({{"sub.iet", "[return]\r"}, {"lua\\init.lua", "x = 1\n"}, {"image\\cg.png", Png('c', 65536)}}));
         },
         false},
        {"packed Lua",
         [&](const std::string& g) {
             dir.Write(
                 g + "/data.pfs",
                 Pf0({{"sub.iet", "[return]\n"}, {"lua\\init.lua", "x = 2\n"}, {"image\\cg.png", Png('c', 65536)}}));
         },
         false},
        {"a packed picture's pixels, same size",
         [&](const std::string& g) {
             dir.Write(
                 g + "/data.pfs",
                 Pf0({{"sub.iet", "[return]\n"}, {"lua\\init.lua", "x = 1\n"}, {"image\\cg.png", Png('d', 65536)}}));
         },
         true},
        {"an empty folder added", [&](const std::string& g) { fs::create_directories(g + "/extra"); }, false},
    };
    int n = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "copy" + std::to_string(n++);
        fs::copy(dir.Path() + "/base", dir.Path() + "/" + name, fs::copy_options::recursive);
        c.change(dir.Path() + "/" + name);
        const SCodeDigest changed = DigestGameCode(dir.Path() + "/" + name);
        ASSERT_EQ(changed.hex.size(), 40u);
        EXPECT_EQ(changed.hex == base.hex, c.same);
    }
    // The pictures' bytes are not read: only the scripts and the archive's index.
    EXPECT_LT(base.bytesRead, 2048u);
}

// Where the game folder was does not count; links are never followed.
TEST(GameCodeDigest, TheSameGameAnywhereAndLinksNotFollowed) {
    TempDir dir;
    WriteGame(dir, "a/game");
    WriteGame(dir, "elsewhere/renamed");
    EXPECT_EQ(DigestGameCode(dir.Path() + "/a/game").hex, DigestGameCode(dir.Path() + "/elsewhere/renamed").hex);
    const std::string outside = dir.Write("outside/secret.txt", "one");
    fs::create_symlink(outside, dir.Path() + "/a/game/link.txt");
    fs::create_directory_symlink(dir.Path() + "/outside", dir.Path() + "/a/game/dirlink");
    const std::string withLinks = DigestGameCode(dir.Path() + "/a/game").hex;
    dir.Write("outside/secret.txt", "two, longer");
    EXPECT_EQ(DigestGameCode(dir.Path() + "/a/game").hex, withLinks);
}

// Past either limit the game is not identified (its saves are then found by path alone).
TEST(GameCodeDigest, PastALimitTheGameIsNotIdentified) {
    TempDir dir;
    WriteGame(dir, "game");
    dir.Write("game/big.dat", std::string(100000, 'x'));
    SCodeDigestLimits bytes;
    bytes.maxBytes = 50000;
    const SCodeDigest pastBytes = DigestGameCode(dir.Path() + "/game", bytes);
    EXPECT_TRUE(pastBytes.pastLimit);
    EXPECT_TRUE(pastBytes.hex.empty());
    // Told from the sizes, before anything is read.
    EXPECT_EQ(pastBytes.bytesRead, 0u);
    // Packed code past the limit: told from the index, before the entries are read.
    dir.Write("packed/data.pfs", Pf0({{"a.iet", std::string(60000, 'a')}, {"cg.png", Png('c', 100000)}}));
    const SCodeDigest pastPacked = DigestGameCode(dir.Path() + "/packed", bytes);
    EXPECT_TRUE(pastPacked.pastLimit);
    EXPECT_LT(pastPacked.bytesRead, 1000u);
    bytes.maxBytes = 70000;
    EXPECT_EQ(DigestGameCode(dir.Path() + "/packed", bytes).hex.size(), 40u);
    SCodeDigestLimits entries;
    entries.maxEntries = 5;
    const SCodeDigest pastEntries = DigestGameCode(dir.Path() + "/game", entries);
    EXPECT_TRUE(pastEntries.pastLimit);
    EXPECT_TRUE(pastEntries.hex.empty());
    const SCodeDigest whole = DigestGameCode(dir.Path() + "/game");
    EXPECT_FALSE(whole.pastLimit);
    EXPECT_EQ(whole.hex.size(), 40u);
    EXPECT_TRUE(DigestGameCode(dir.Path() + "/missing").hex.empty());
}

// Every format the engine reads as a picture, a sound, a movie or a font counts as media, the
// engine's own movies (".mja") and pre-rendered fonts (".rft") and every container its movie
// player opens among them, as do the pictures games ship that it does not read; the game's code
// and every other file is read.
TEST(GameCodeDigest, EveryPictureSoundMovieAndFontFormatIsMedia) {
    for (const char* media : {"op.mja",  "OP.MJA",  "msgothic_24.rft", "movie/op.asf", "op.wmv",   "cg.psd",  "cg.bmp",
                              "cg.gif",  "cg.webp", "cg.png",          "cg.JPG",       "bgm.ogg",  "se.wav",  "op.mpg",
                              "op.m2v",  "op.ts",   "op.m2ts",         "op.avi",       "op.mp4",   "op.mov",  "op.mkv",
                              "op.webm", "op.ogv",  "op.flv",          "font.ttf",     "font.otf", "font.ttc"}) {
        EXPECT_TRUE(IsMediaFile(media)) << media;
    }
    for (const char* code : {"main.iet", "system.ini", "tag.ini", "init.lua", "data.dat", "readme.txt", "root.pfs",
                             "mja", "op.mja.iet", "op.mja~", "game.exe"}) {
        EXPECT_FALSE(IsMediaFile(code)) << code;
    }
}

// A read-only game with hundreds of megabytes of its own movies and fonts, and of ASF movies and
// Photoshop pictures, is known by its scripts: those files are never read, and they do not put
// the game past the limit (where it would be found by its path alone, and lose its saves when
// moved). The files are sparse: only their sizes are large.
TEST(GameCodeDigest, LargeMoviesFontsAndPicturesAreNotReadNorPastTheLimit) {
    TempDir dir;
    WriteGame(dir, "game");
    for (const char* name : {"movie/op.mja", "font/gothic_24.rft", "movie/ed.asf", "image/cg.psd"}) {
        const std::string path = dir.Write(std::string("game/") + name, "head");
        fs::resize_file(path, uintmax_t(100) << 20);
    }
    const SCodeDigest code = DigestGameCode(dir.Path() + "/game");
    EXPECT_FALSE(code.pastLimit);
    ASSERT_EQ(code.hex.size(), 40u);
    EXPECT_LT(code.bytesRead, 4096u);
    // Their names and sizes still count.
    fs::resize_file(dir.Path() + "/game/movie/op.mja", (uintmax_t(100) << 20) + 1);
    EXPECT_NE(DigestGameCode(dir.Path() + "/game").hex, code.hex);
}

namespace {
// A request to close that arrives once the engine has looked for one a given number of times.
struct SCloseAfterLooks : ICloseSignals {
    explicit SCloseAfterLooks(int n) : left(n) {}
    bool Install() override { return false; }
    bool TakeRequest() override { return false; }
    bool HasRequest() const override {
        ++looks;
        return --left < 0;
    }
    mutable int left;
    mutable int looks = 0;
};
}  // namespace

// A game found where it was at an earlier start is known by its listing (names, kinds, sizes,
// times, inode numbers) without a byte read; any change to a file, even one that keeps its size
// and its modification time, makes the listing another and the code is read again.
TEST(GameCodeDigest, AnUnchangedListingStandsForTheDigestMadeBefore) {
    TempDir dir;
    WriteGame(dir, "game");
    const std::string game = dir.Path() + "/game";
    const SCodeDigest first = DigestGameCode(game);
    ASSERT_EQ(first.hex.size(), 40u);
    ASSERT_EQ(first.listing.size(), 40u);
    EXPECT_FALSE(first.recalled);
    const SKnownCode known{first.listing, first.hex};
    const SCodeDigest again = DigestGameCode(game, SCodeDigestLimits(), nullptr, &known);
    EXPECT_TRUE(again.recalled);
    EXPECT_EQ(again.hex, first.hex);
    EXPECT_EQ(again.bytesRead, 0u);
    // Another digest offered with the same listing is taken as it is: the caller decides where a
    // listing may stand for the code (StartUp.cpp).
    const SKnownCode other{first.listing, std::string(40, '0')};
    EXPECT_EQ(DigestGameCode(game, SCodeDigestLimits(), nullptr, &other).hex, other.hex);

    // The same bytes' size, the modification time put back: the status change time tells.
    const fs::file_time_type written = fs::last_write_time(game + "/main.iet");
    dir.Write("game/main.iet", "[call file=sub.iet]\r");
    fs::last_write_time(game + "/main.iet", written);
    const SCodeDigest changed = DigestGameCode(game, SCodeDigestLimits(), nullptr, &known);
    EXPECT_FALSE(changed.recalled);
    EXPECT_NE(changed.listing, first.listing);
    EXPECT_NE(changed.hex, first.hex);
    EXPECT_GT(changed.bytesRead, 0u);
    // The names are those of the files alone: the same after the change.
    EXPECT_EQ(changed.names, first.names);
    dir.Write("game/extra.iet", "[return]\n");
    EXPECT_NE(DigestGameCode(game).names, first.names);
}

// A request to close (SIGTERM, the window's close) ends the listing and the reading within a few
// entries: a game of many small files does not hold the engine's start. Nothing is identified.
TEST(GameCodeDigest, ACloseRequestEndsTheWorkWithinAFewEntries) {
    TempDir dir;
    WriteGame(dir, "game");
    for (int i = 0; i < 600; ++i) dir.Write("game/data/d" + std::to_string(i) + ".dat", std::string(100, 'd'));
    const std::string game = dir.Path() + "/game";
    const SCodeDigest whole = DigestGameCode(game);
    ASSERT_EQ(whole.hex.size(), 40u);
    struct SCase {
        const char* what;
        int looksBefore;  // looks before the request arrives
    } cases[] = {{"before the work", 0}, {"while listing", 100}, {"while reading", 900}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SCloseAfterLooks signals(c.looksBefore);
        SPlatformServices services = PlatformServicesInEffect();
        services.closeSignals = Unowned(signals);
        SCodeDigest stopped;
        {
            PlatformServicesScope scope(services);
            CCloseWatch watch;
            stopped = DigestGameCode(game, SCodeDigestLimits(), &watch);
        }
        EXPECT_TRUE(stopped.stopped);
        EXPECT_TRUE(stopped.hex.empty());
        EXPECT_TRUE(stopped.listing.empty());
        // One look an entry: the work ended at the first look after the request.
        EXPECT_EQ(signals.looks, c.looksBefore + 1);
        EXPECT_LT(stopped.bytesRead, whole.bytesRead);
    }
}
