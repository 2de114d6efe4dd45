// What the screen shows in whole games run by kestrin-harness, read from screenshots: a click
// in the fade of "reset" ends it at once, and pixels that no layer covers are black on every
// frame (never what an earlier frame left there), on both renderers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "support/TestSupport.h"

using kestrin::CPng;
using kestrin::CSurface;
using kestrin::ISurface;

namespace {

constexpr int kW = 160, kH = 120;
constexpr uint32_t kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kGrey = 0x808080;

// Every pixel of [x0, x1) x [y0, y1) after the frame is within 2 per channel of rgb, or (same
// false) at least one is not.
struct SArea {
    uint32_t frame;
    int x0, y0, x1, y1;
    uint32_t rgb;
    bool same = true;
};

struct SScreenCase {
    const char* name;
    const char* script;
    const char* input;
    uint32_t frames;
    std::vector<SArea> areas;
    std::map<std::string, std::string> vars;
};

// Flat pictures the scripts use: red and green screens, a white one, a blue window strip and
// a small dot.
const std::map<std::string, std::vector<int>> kPictures = {
    {"red.png", {kW, kH, 0xFF0000}},    {"green.png", {kW, kH, 0x00FF00}}, {"white.png", {kW, kH, 0xFFFFFF}},
    {"window.png", {kW, 40, 0x0000FF}}, {"dot.png", {4, 4, 0xFFFF00}},
};

const SScreenCase kCases[] = {
    // The restarted game shows its picture on the frame of the click; no fade goes on.
    {"reset_click",
     "[if estimate=\"g.resets>0\"]\n[lyc id=bg file=green.png]\n[flip]\n@\n[stop]\n[/if]\n"
     "[lyc id=bg file=red.png]\n[flip]\n[var name=g.resets data=1]\n[reset]\n",
     "20 click 10 10\n",
     40,
     {{19, 0, 0, kW, kH, kRed}, {20, 0, 0, kW, kH, kGreen}, {21, 0, 0, kW, kH, kGreen}},
     {{"s.clickskip", "1"}}},
    // A half-transparent white screen over nothing, after a full-screen picture is gone, while a
    // dot keeps the frames drawn: the same grey at frames far apart.
    {"veil_over_nothing",
     "[lyc id=bg file=red.png]\n[flip]\n[wait time=200]\n[lydel id=bg]\n[lyc id=veil file=white.png]\n"
     "[lyprop id=veil alpha=128]\n[lyc id=dot file=dot.png]\n"
     "[lytween id=dot param=left from=0 to=8 msec=300 repeat=-1]\n[flip]\n[stop]\n",
     "",
     100,
     {{5, 0, 0, kW, kH, kRed}, {30, 0, 10, kW, kH, kGrey}, {90, 0, 10, kW, kH, kGrey}},
     {}},
    // The backlog hides the picture and the window: its pages show over black, and the older,
    // shorter page keeps nothing of the newer one.
    {"backlog_hides_all",
     "[lyc id=bg file=red.png]\n[lyc id=window file=window.png]\n[lyprop id=window top=80]\n[flip]\n"
     "[chgmsg id=m]\n[font left=0 top=0 width=160 height=120 size=24]\n[backlog allow=1 hide=bg,window]\n"
     "\\i[rp]\n\\WWWWWWWW[rp]\n\\x@\n[stop]\n",
     "10 wheel 1\n80 wheel 1\n",
     110,
     {{75, 60, 0, kW, kH, kBlack, false}, {75, 0, 60, kW, kH, kBlack}, {100, 30, 0, kW, kH, kBlack}},
     {}},
};

struct SParam {
    const SScreenCase* game;
    const char* renderer;
};

std::ostream& operator<<(std::ostream& out, const SParam& p) { return out << p.game->name << "_" << p.renderer; }

void WritePicture(const kestrin_test::TempDir& dir, const std::string& name, int w, int h, uint32_t rgb) {
    CSurface s;
    ASSERT_FALSE(s.Init(w, h, ISurface::kPixel32, 0));
    for (int y = 0; y < h; ++y) {
        uint8_t* row = s.GetLine(y);
        for (int x = 0; x < w; ++x) std::memcpy(row + x * 4, &rgb, 4);
    }
    CPng png;
    CPng::SOutputBuffer out;
    out.capacity = 4096;
    out.data = new uint8_t[out.capacity];
    ASSERT_FALSE(png.Save(&s, out, 6));
    std::unique_ptr<uint8_t[]> keep(out.data);
    dir.Write("game/" + name, std::string(reinterpret_cast<char*>(out.data), out.length));
}

std::unique_ptr<CSurface> ReadScreenshot(const std::string& path) {
    const std::string bytes = kestrin_test::ReadFileBytes(path);
    auto surface = std::make_unique<CSurface>();
    CPng png;
    if (bytes.empty() ||
        png.LoadFromMemory(surface.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return nullptr;
    return surface;
}

// The first pixel of the area off rgb by more than 2 in a channel, as "x,y rrggbb"; empty when
// none is.
std::string FirstOff(CSurface& s, const SArea& a) {
    for (int y = a.y0; y < a.y1 && y < s.GetHeight(); ++y) {
        const uint8_t* row = s.GetLine(y);
        for (int x = a.x0; x < a.x1 && x < s.GetWidth(); ++x) {
            const uint8_t* p = row + x * 4;
            const int got[3] = {p[2], p[1], p[0]};
            for (int c = 0; c < 3; ++c) {
                const int want = int((a.rgb >> (16 - 8 * c)) & 0xFF);
                if (got[c] - want > 2 || want - got[c] > 2) {
                    char text[40];
                    std::snprintf(text, sizeof text, "%d,%d %02x%02x%02x", x, y, got[0], got[1], got[2]);
                    return text;
                }
            }
        }
    }
    return "";
}

class ScreenGamesTest : public ::testing::TestWithParam<SParam> {};

TEST_P(ScreenGamesTest, TheScreenShowsOnlyWhatTheFrameDraws) {
    const SScreenCase& c = *GetParam().game;
    const std::string renderer = GetParam().renderer;
    kestrin_test::TempDir dir;
    dir.Write("game/system.ini", "[WINDOW]\nWIDTH=160\nHEIGHT=120\n[SYSTEM]\nCHARSET=utf-8\n");
    dir.Write("game/main.iet", c.script);
    for (const auto& picture : kPictures)
        WritePicture(dir, picture.first, picture.second[0], picture.second[1], uint32_t(picture.second[2]));
    const std::string input = dir.Write("input.txt", c.input);
    std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness '" + dir.Path() +
                          "/game' --frames " + std::to_string(c.frames) + " --renderer " + renderer + " --input '" +
                          input + "' --dump-vars '" + dir.Path() + "/vars.txt'";
    std::map<uint32_t, std::string> shots;
    for (const SArea& a : c.areas) {
        shots[a.frame] = dir.Path() + "/frame" + std::to_string(a.frame) + ".png";
        command += " --screenshot " + std::to_string(a.frame) + ":'" + shots[a.frame] + "'";
    }
    // Mesa keeps process-lifetime allocations that the leak check cannot tell from ours.
    command = "LSAN_OPTIONS=detect_leaks=0 " + command + " 2>'" + dir.Path() + "/stderr.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0) << kestrin_test::ReadFileBytes(dir.Path() + "/stderr.txt");
    if (kestrin_test::ReadFileBytes(dir.Path() + "/stderr.txt").find("hardware renderer did not start") !=
        std::string::npos)
        GTEST_SKIP() << "no OpenGL context here";

    const std::string vars = kestrin_test::ReadFileBytes(dir.Path() + "/vars.txt");
    for (const auto& v : c.vars)
        EXPECT_NE(vars.find(v.first + "=" + v.second + "\n"), std::string::npos) << v.first << "\n" << vars;
    for (const SArea& a : c.areas) {
        std::unique_ptr<CSurface> screen = ReadScreenshot(shots[a.frame]);
        ASSERT_TRUE(screen) << "no screenshot of frame " << a.frame;
        const std::string off = FirstOff(*screen, a);
        if (a.same)
            EXPECT_EQ(off, "") << "frame " << a.frame << ": a pixel is not " << std::hex << a.rgb;
        else
            EXPECT_NE(off, "") << "frame " << a.frame << ": every pixel is " << std::hex << a.rgb;
    }
}

std::vector<SParam> Params() {
    std::vector<SParam> params;
    for (const SScreenCase& c : kCases)
        for (const char* renderer : {"software", "hardware"}) params.push_back({&c, renderer});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Games, ScreenGamesTest, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<SParam>& info) {
                             return std::string(info.param.game->name) + "_" + info.param.renderer;
                         });

}  // namespace
