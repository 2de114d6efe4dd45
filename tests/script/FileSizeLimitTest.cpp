// A game's file is at most 2 GiB - 1 bytes (sizes and positions are signed 32-bit): a movie or an
// archive past that is refused with a line that names it and says why, once, and the game goes
// on; one of exactly the limit is read as any. Sparse files, run by kestrin-harness.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const char kPastLimit[] = "bytes, larger than the 2147483647 bytes (2 GiB - 1) a game's file may have";

// The number of times text occurs in trace.
int Count(const std::string& trace, const std::string& text) {
    int count = 0;
    for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++count;
    return count;
}

TEST(FileSizeLimit, AMovieOrAnArchivePastTheLimitIsRefusedWithALineNamingIt) {
    kestrin_test::TempDir dir;
    const std::string game = dir.Path() + "/game";
    dir.Write("game/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
    struct Sparse {
        const char* name;
        const char* size;
    } files[] = {
        {"movie/big.mp4", "3G"},           // a movie past the limit
        {"image.pfs", "3G"},               // an archive past it, searched for "image/a.png"
        {"bg.pfs", "2147483647"},          // an archive of the limit: read (and found no archive)
        {"movie/edge.mp4", "2147483648"},  // one byte past it
    };
    for (const Sparse& file : files) {
        fs::create_directories(fs::path(game + "/" + file.name).parent_path());
        ASSERT_EQ(std::system(("truncate -s " + std::string(file.size) + " " + game + "/" + file.name).c_str()), 0);
    }
    dir.Write("game/main.iet",
              "[video file=\"movie/big.mp4\"]\n[video file=\"movie/big.mp4\"]\n[video file=\"movie/edge.mp4\"]\n"
              "[lyc id=\"a\" file=\"image/a.png\"]\n[lyc id=\"b\" file=\"image/b.png\"]\n"
              "[lyc id=\"c\" file=\"bg/c.png\"]\n[var name=\"went_on\" data=\"1\"]\n[exit]\n");
    const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness " + game +
                                " --frames 0 --timeout 300 --save-dir " + game + "/save --trace " + dir.Path() +
                                "/trace.txt --dump-vars " + dir.Path() + "/vars.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string trace = kestrin_test::ReadFileBytes(dir.Path() + "/trace.txt");
    EXPECT_NE(kestrin_test::ReadFileBytes(dir.Path() + "/vars.txt").find("went_on=1"), std::string::npos) << trace;
    // Each played movie says why; the file layer says it once per file.
    EXPECT_EQ(Count(trace, "Movie \"movie/big.mp4\" cannot be played: it is larger than 2147483647 bytes (2 GiB - 1)"),
              2)
        << trace;
    EXPECT_EQ(Count(trace, "Movie \"movie/edge.mp4\" cannot be played: it is larger than 2147483647 bytes"), 1)
        << trace;
    EXPECT_EQ(Count(trace, "refusing to read movie/big.mp4: it is 3221225472 " + std::string(kPastLimit)), 1) << trace;
    EXPECT_EQ(Count(trace, "refusing to read movie/edge.mp4: it is 2147483648 " + std::string(kPastLimit)), 1) << trace;
    EXPECT_EQ(trace.find("no regular file that can be read"), std::string::npos) << trace;
    // The archive is named, once, however many of its entries are looked for.
    EXPECT_EQ(Count(trace, "refusing to read image.pfs: it is 3221225472 " + std::string(kPastLimit)), 1) << trace;
    EXPECT_EQ(Count(trace, "bg.pfs: it is"), 0) << trace;
    EXPECT_NE(trace.find("bg.pfs: not a pack archive"), std::string::npos) << trace;
}

}  // namespace
