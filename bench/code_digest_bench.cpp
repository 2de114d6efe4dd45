// Knowing a game by its code (the fallback save folder): the digest of a large packed game, a
// 4 GiB-class game of two archives (2 GiB - 1 of pictures and movies in 20,000 entries, and the
// scripts: 2,000 entries of 4 KiB), and of a loose game of 20,000 pictures and 2,000 scripts. The
// archives are sparse files whose media entries carry only their heads: the digest must read
// the scripts and the indexes, never the media's bytes. Counters: bytes
// read and entries counted.
//
// Then the start-up's choice of the save folder (PrepareSaveFolder) for a large loose game of
// 30,000 files (20,000 pictures, 10,000 small data files): saving to the player's data folder at
// the path recorded for it (a read-only game's every start but its first), against the same game
// saving in its own writable folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "CORE/CLogWindow.h"
#include "CORE/GameCodeDigest.h"
#include "CORE/StartUp.h"

namespace fs = std::filesystem;
using namespace kestrin;

namespace {

std::string Int32(int32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return s;
}

const char kPngHead[] = "\x89PNG\r\n\x1a\n";

// A "pf0" archive at path of count entries of size bytes each; media entries get only a PNG head
// written (the rest is a hole), script entries their whole bytes.
void WriteArchive(const fs::path& path, int count, int32_t size, bool media) {
    std::string index = "pf0" + Int32(count);
    const int64_t first = 3 + 4 + 268 * static_cast<int64_t>(count);
    for (int i = 0; i < count; ++i) {
        std::string name = (media ? "image\\cg" : "scenario\\s") + std::to_string(i) + (media ? ".png" : ".iet");
        name.resize(260, '\0');
        index += name + Int32(static_cast<int32_t>(first + int64_t(i) * size)) + Int32(size);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(index.data(), 1, index.size(), file);
    std::string script(static_cast<size_t>(size), 'x');
    for (int i = 0; i < count; ++i) {
        std::fseek(file, static_cast<long>(first + int64_t(i) * size), SEEK_SET);
        if (media) {
            std::fwrite(kPngHead, 1, 8, file);
        } else {
            script[0] = static_cast<char>('a' + i % 26);
            std::fwrite(script.data(), 1, script.size(), file);
        }
    }
    std::fseek(file, static_cast<long>(first + int64_t(count) * size - 1), SEEK_SET);
    std::fputc(0, file);
    std::fclose(file);
}

struct Fixture {
    fs::path dir;
    Fixture() {
        dir = fs::temp_directory_path() / ("kestrin_code_digest_bench_" + std::to_string(std::rand()));
        fs::create_directories(dir / "packed");
        fs::create_directories(dir / "loose" / "image");
        fs::create_directories(dir / "loose" / "scenario");
        // 20,000 x 107,000 bytes and the index: just under 2 GiB, the most one archive may have.
        WriteArchive(dir / "packed" / "data.pfs", 20000, 107000, true);
        WriteArchive(dir / "packed" / "root.pfs", 2000, 4096, false);
        std::ofstream(dir / "packed" / "system.ini") << "[SYSTEM]\r\nBOOT=main.iet\r\n";
        std::string png = std::string(kPngHead, 8) + std::string(4088, 'p');
        for (int i = 0; i < 20000; ++i)
            std::ofstream(dir / "loose" / "image" / ("cg" + std::to_string(i) + ".png"), std::ios::binary) << png;
        for (int i = 0; i < 2000; ++i)
            std::ofstream(dir / "loose" / "scenario" / ("s" + std::to_string(i) + ".iet")) << std::string(4096, 's');
        fs::create_directories(dir / "large" / "image");
        fs::create_directories(dir / "large" / "data");
        for (int i = 0; i < 20000; ++i)
            std::ofstream(dir / "large" / "image" / ("cg" + std::to_string(i) + ".png"), std::ios::binary) << png;
        for (int i = 0; i < 10000; ++i)
            std::ofstream(dir / "large" / "data" / ("d" + std::to_string(i) + ".dat")) << std::string(600, 'd');
        std::ofstream(dir / "large" / "main.iet") << "[exit]\n";
        fs::create_directories(dir / "large" / "save");
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void Digest(benchmark::State& state, const char* game) {
    const std::string folder = (Data().dir / game).string();
    SCodeDigest code;
    for (auto _ : state) {
        code = DigestGameCode(folder);
        benchmark::DoNotOptimize(code.hex);
    }
    if (code.hex.empty()) state.SkipWithError("the game was not identified");
    state.counters["bytes_read"] = static_cast<double>(code.bytesRead);
    state.counters["entries"] = static_cast<double>(code.entries);
}

void BM_CodeDigestPackedTwoGiB(benchmark::State& state) { Digest(state, "packed"); }
BENCHMARK(BM_CodeDigestPackedTwoGiB)->Unit(benchmark::kMillisecond);

void BM_CodeDigestLoose22000Files(benchmark::State& state) { Digest(state, "loose"); }
BENCHMARK(BM_CodeDigestLoose22000Files)->Unit(benchmark::kMillisecond);

// The save folder chosen at start-up, lines kept off stderr; xdg is the player's data folder.
void Start(benchmark::State& state, const char* savePath) {
    const std::string game = (Data().dir / "large").string();
    setenv("XDG_DATA_HOME", (Data().dir / "xdg").c_str(), 1);
    CLogWindow::SetLineSink([](const std::string&) {});
    std::string folder = PrepareSaveFolder(game, savePath);  // the first start records the game
    SSaveFolderNotices notices;
    for (auto _ : state) {
        notices = SSaveFolderNotices();
        folder = PrepareSaveFolder(game, savePath, &notices);
        benchmark::DoNotOptimize(folder);
    }
    CLogWindow::SetLineSink(nullptr);
    // What was read to know the game (nothing once it is known by its listing).
    state.counters["bytes_read"] = static_cast<double>(notices.code.bytesRead);
    state.counters["recalled"] = notices.code.recalled ? 1 : 0;
    unsetenv("XDG_DATA_HOME");
}

void BM_StartUpSaveFolderAtRecordedPath(benchmark::State& state) { Start(state, "..\\save"); }
BENCHMARK(BM_StartUpSaveFolderAtRecordedPath)->Unit(benchmark::kMillisecond);

void BM_StartUpSaveFolderWritable(benchmark::State& state) { Start(state, "save"); }
BENCHMARK(BM_StartUpSaveFolderWritable)->Unit(benchmark::kMillisecond);

}  // namespace
