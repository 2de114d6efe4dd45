// The FFmpeg decoder over clips that the ffmpeg command made from its test source: the picture
// due at a time equals the frame ffmpeg extracts (same conversion to 32-bit pixels), pictures
// follow the asked time, the movie ends after its last picture's time, and files that are no
// movies are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Application/PlatformServicesScope.h"
#include "CORE/Platform/HeadlessClock.h"
#include "CORE/Platform/HeadlessCloseSignals.h"
#include "CORE/Platform/HeadlessWindowSystem.h"
#include "CORE/WindowMessages.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/Platform/FfmpegVideoDecoder.h"
#include "VideoTestSupport.h"
#include "support/GuardedBytes.h"
#include "support/TestSupport.h"

using namespace kestrin;
using namespace kestrin_video_test;

namespace {

constexpr int kWidth = 160, kHeight = 120;

std::string PngPixels(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    CSurface surface;
    CPng png;
    EXPECT_FALSE(png.LoadFromMemory(&surface, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << path;
    return SurfacePixels(surface);
}

}  // namespace

TEST(VideoDecoder, PicturesEqualWhatFfmpegExtractsByTable) {
    const char* const clips[] = {"h264.mp4", "vp9.webm", "mpeg4.avi"};
    // Times (ms) and the frame then due; the clips hold ten frames at 10 fps.
    const std::pair<uint32_t, int> times[] = {{0, 0}, {450, 4}, {999, 9}};
    for (const char* clip : clips) {
        SCOPED_TRACE(clip);
        FfmpegVideoDecoder decoder(1);
        ASSERT_FALSE(decoder.Open(OpenFile(VideoData(std::string("clips/") + clip)))) << decoder.GetError();
        ASSERT_EQ(decoder.GetWidth(), kWidth);
        ASSERT_EQ(decoder.GetHeight(), kHeight);
        std::string base(clip);
        base = base.substr(0, base.find('.'));
        for (const auto& t : times) {
            std::string pixels(size_t(kWidth) * kHeight * 4, '\0');
            ASSERT_EQ(decoder.FrameAt(t.first, reinterpret_cast<uint8_t*>(&pixels[0]), kWidth * 4),
                      IVideoDecoder::EFrame::kNew)
                << t.first;
            EXPECT_TRUE(pixels == PngPixels(VideoData("clips/" + base + "-" + std::to_string(t.second) + ".png")))
                << "frame " << t.second;
        }
        std::string pixels(size_t(kWidth) * kHeight * 4, '\0');
        EXPECT_EQ(decoder.FrameAt(1000, reinterpret_cast<uint8_t*>(&pixels[0]), kWidth * 4),
                  IVideoDecoder::EFrame::kEnd);
    }
}

TEST(VideoDecoder, PicturesFollowTheAskedTime) {
    FfmpegVideoDecoder decoder;
    ASSERT_FALSE(decoder.Open(OpenFile(VideoData("clips/h264.mp4")))) << decoder.GetError();
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    using F = IVideoDecoder::EFrame;
    const std::pair<uint32_t, F> steps[] = {{0, F::kNew},   {99, F::kSame},  {100, F::kNew},  {101, F::kSame},
                                            {850, F::kNew}, {860, F::kSame}, {2000, F::kEnd}, {3000, F::kEnd}};
    for (const auto& step : steps)
        EXPECT_EQ(decoder.FrameAt(step.first, pixels.data(), kWidth * 4), step.second) << step.first;
}

// Picture n of a 30 fps movie is due at n x 1000 / 30 ms, exactly: asked at the first whole
// millisecond from then on (100 ms for picture 3), it is there.
TEST(VideoDecoder, EveryPictureIsDueAtItsOwnTime) {
    FfmpegVideoDecoder decoder;
    ASSERT_FALSE(decoder.Open(OpenFile(VideoData("clips/h264-30fps.mp4")))) << decoder.GetError();
    std::vector<uint8_t> pixels(size_t(decoder.GetWidth()) * decoder.GetHeight() * 4);
    for (uint32_t n = 0; n < 6; ++n) {
        const uint32_t due = (n * 1000 + 29) / 30;
        if (n > 0) {
            EXPECT_EQ(decoder.FrameAt(due - 1, pixels.data(), decoder.GetWidth() * 4), IVideoDecoder::EFrame::kSame)
                << n;
        }
        EXPECT_EQ(decoder.FrameAt(due, pixels.data(), decoder.GetWidth() * 4), IVideoDecoder::EFrame::kNew) << n;
    }
    EXPECT_EQ(decoder.FrameAt(199, pixels.data(), decoder.GetWidth() * 4), IVideoDecoder::EFrame::kSame);
    EXPECT_EQ(decoder.FrameAt(200, pixels.data(), decoder.GetWidth() * 4), IVideoDecoder::EFrame::kEnd);
}

TEST(VideoDecoder, FilesThatAreNoMoviesAreRefused) {
    kestrin_test::TempDir dir;
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", dir.Path() + "/missing.mp4"},
        {"no video stream", VideoData("clips/audio.wav")},
        {"not a movie", dir.Write("text.mp4", std::string(4000, 'k'))},
        {"empty", dir.Write("empty.avi", "")},
    };
    for (const auto& c : cases) {
        FfmpegVideoDecoder decoder;
        EXPECT_TRUE(decoder.Open(OpenFile(c.path))) << c.name;
        EXPECT_FALSE(decoder.GetError().empty()) << c.name;
        uint8_t pixel[4];
        EXPECT_EQ(decoder.FrameAt(0, pixel, 4), IVideoDecoder::EFrame::kError) << c.name;
    }
}

TEST(VideoDecoder, ATruncatedMovieEndsOrFailsWithoutReadingPastIt) {
    kestrin_test::TempDir dir;
    const std::string clip = ReadBytes(VideoData("clips/mpeg4.avi"));
    for (size_t keep : {clip.size() / 2, clip.size() * 3 / 4, clip.size() - 7}) {
        const std::string path = dir.Write("cut" + std::to_string(keep) + ".avi", clip.substr(0, keep));
        FfmpegVideoDecoder decoder;
        if (decoder.Open(OpenFile(path))) continue;
        std::vector<uint8_t> pixels(size_t(decoder.GetWidth()) * decoder.GetHeight() * 4);
        IVideoDecoder::EFrame last = IVideoDecoder::EFrame::kNew;
        uint32_t ms = 0;
        for (; ms < 5000 && (last == IVideoDecoder::EFrame::kNew || last == IVideoDecoder::EFrame::kSame); ms += 50)
            last = decoder.FrameAt(ms, pixels.data(), decoder.GetWidth() * 4);
        EXPECT_LT(ms, 5000u) << keep;
    }
}

// MPEG streams joined end to end ("cat part.ts part.ts"): the timestamps jump back at the join
// (or far ahead, when the second part starts 100 s later) and the movie goes on from there, as
// ffmpeg reads it: every picture of both parts is shown, each at its own time (picture n at
// n x 40 ms, 25 fps), and the movie ends after the last.
TEST(VideoDecoder, JoinedStreamsPlayWholeAtTheirPaceByTable) {
    kestrin_test::TempDir dir;
    const std::pair<const char*, const char*> joins[] = {
        {"part.ts", "part.ts"}, {"part.mpg", "part.mpg"}, {"part.ts", "part-late.ts"}};
    for (const auto& join : joins) {
        SCOPED_TRACE(std::string(join.first) + " + " + join.second);
        const std::string bytes = ReadBytes(VideoData(std::string("clips/") + join.first)) +
                                  ReadBytes(VideoData(std::string("clips/") + join.second));
        const std::string joined = dir.Write(std::string("joined-") + join.second, bytes);
        FfmpegVideoDecoder decoder;
        ASSERT_FALSE(decoder.Open(OpenFile(joined))) << decoder.GetError();
        std::vector<uint8_t> pixels(size_t(decoder.GetWidth()) * decoder.GetHeight() * 4);
        uint32_t shown = 0, ms = 0;
        for (; ms < 10000; ms += 10) {
            const IVideoDecoder::EFrame r = decoder.FrameAt(ms, pixels.data(), decoder.GetWidth() * 4);
            if (r == IVideoDecoder::EFrame::kEnd) break;
            ASSERT_NE(r, IVideoDecoder::EFrame::kError) << decoder.GetError();
            if (r == IVideoDecoder::EFrame::kNew) ++shown;
            ASSERT_EQ(shown, ms / 40 + 1) << ms;
        }
        EXPECT_EQ(shown, 100u);
        EXPECT_EQ(ms, 4000u);
    }
}

// One picture whose presentation time alone is moved far from its decoding time, as a damaged
// or hostile file has it (tools/move-pts.py rewrites its PES header, or its composition offset in
// an MP4): 300 s or three hours ahead, or the first picture three hours back (which would put
// every later one three hours after it), in a transport stream, a program stream and an MP4.
// Matroska and WebM give presentation times alone: one block's time 30 s ahead (the most a
// block's time can move), or a whole cluster (a fifth of the movie) 300 s or three hours ahead;
// ASF gives one time a picture: 300 s or three hours ahead.
// The movie keeps its streams' pace: every picture is shown at about its own time, and the movie
// ends when the undamaged one does. A still of 15 s in Matroska (picture 24 held until 16 s)
// keeps its hold, also with a damaged block after it.
TEST(VideoDecoder, APictureStampedFarFromItsDecodingTimeKeepsThePaceByTable) {
    kestrin_test::TempDir dir;
    const struct {
        const char* clip;
        double seconds;
        // The Nth video packet that carries a presentation time (MP4: sample; Matroska: block,
        // or "cluster:N"; ASF: media object)
        const char* packet;
        uint32_t pictureMs, pictures, endMs;
        uint32_t stillAtMs = 0, stillMs = 0;  // the picture due at stillAtMs comes stillMs later
    } cases[] = {
        {"part.ts", 300, "25", 40, 50, 2000},
        {"part.ts", 3 * 3600, "25", 40, 50, 2000},
        {"part.ts", -3 * 3600, "0", 40, 50, 2000},
        {"part.mpg", 300, "2", 40, 50, 2000},
        {"part.mpg", 3 * 3600, "2", 40, 50, 2000},
        {"part.mpg", -3 * 3600, "0", 40, 50, 2000},
        {"h264-noedit.mp4", 300, "3", 100, 10, 1000},
        {"h264-noedit.mp4", 3 * 3600, "3", 100, 10, 1000},
        {"part.mkv", 30, "20", 40, 50, 2000},
        {"part.mkv", 30, "4", 40, 50, 2000},
        {"part.mkv", 300, "cluster:2", 40, 50, 2000},
        {"part.mkv", 3 * 3600, "cluster:2", 40, 50, 2000},
        {"vp9.webm", 30, "5", 100, 10, 1000},
        {"wmv2.wmv", 300, "3", 100, 10, 1000},
        {"wmv2.wmv", 3 * 3600, "3", 100, 10, 1000},
        {"still.mkv", 0, "0", 40, 50, 17000, 1000, 15000},
        {"still.mkv", 30, "40", 40, 50, 17000, 1000, 15000},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.clip) + " " + std::to_string(int(c.seconds)) + " s at " + c.packet;
        SCOPED_TRACE(name);
        const std::string moved = dir.Path() + "/moved-" + std::to_string(&c - cases) + "-" + c.clip;
        const std::string command = "python3 " KESTRIN_SOURCE_DIR "/tools/move-pts.py " +
                                    VideoData(std::string("clips/") + c.clip) + " " + moved + " " +
                                    std::to_string(c.seconds) + " " + c.packet;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        FfmpegVideoDecoder decoder;
        ASSERT_FALSE(decoder.Open(OpenFile(moved))) << decoder.GetError();
        std::vector<uint8_t> pixels(size_t(decoder.GetWidth()) * decoder.GetHeight() * 4);
        uint32_t shown = 0, ms = 0, late = 0;
        for (; ms < 30000; ms += 10) {
            const IVideoDecoder::EFrame r = decoder.FrameAt(ms, pixels.data(), decoder.GetWidth() * 4);
            if (r == IVideoDecoder::EFrame::kEnd) break;
            ASSERT_NE(r, IVideoDecoder::EFrame::kError) << decoder.GetError();
            if (r == IVideoDecoder::EFrame::kNew) ++shown;
            // Picture n is due at n x pictureMs (those from the still's end stillMs later): one
            // picture early or late at most.
            const uint32_t paceMs = ms < c.stillAtMs               ? ms
                                    : ms < c.stillAtMs + c.stillMs ? c.stillAtMs - 1
                                                                   : ms - c.stillMs;
            const uint32_t due = paceMs / c.pictureMs + 1;
            if (shown + 1 < due || shown > due + 1) ++late;
        }
        EXPECT_EQ(late, 0u) << "times (in 10 ms steps) at which the picture shown was not the one due";
        EXPECT_EQ(shown, c.pictures);
        EXPECT_GE(ms, c.endMs);
        EXPECT_LE(ms, c.endMs + 50);
    }
}

namespace {

// A movie file that raises a close signal at its first read, once armed, at or past a position.
class CloseAtFile : public CFile {
public:
    CloseAtFile(HeadlessCloseSignals& signals, int at) : m_signals(signals), m_at(at) {}
    int Read(void* buffer, unsigned size) override {
        if (armed && !fired && Tell() >= m_at) {
            fired = true;
            m_signals.Raise();
        }
        return CFile::Read(buffer, size);
    }
    bool armed = false;
    bool fired = false;

private:
    HeadlessCloseSignals& m_signals;
    int m_at;
};

}  // namespace

// A close request while the pictures after a still are read ahead to judge it: a Matroska movie
// of large pictures made here (a second, a still of 15 s, a second more), so that reading ahead
// from the still goes past what opening the file read; the request comes with the first read of
// its last quarter, which only reading ahead reaches while the still is due. The decoder stops
// there without an error, and once the request is gone the still holds its 15 s and every
// picture is shown at its time.
TEST(VideoDecoder, ACloseRequestWhileAStillIsJudgedLosesNoPicture) {
    kestrin_test::TempDir dir;
    const std::string path = dir.Path() + "/still-large.mkv";
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
        "-vf \"setpts='PTS+gte(N,25)*15/TB'\" -fps_mode passthrough -c:v mpeg4 -g 1 -q:v 2 " +
        path;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    HeadlessCloseSignals signals;
    SPlatformServices services = PlatformServicesInEffect();
    services.closeSignals = Unowned(signals);
    PlatformServicesScope scope(services);
    auto file = std::make_shared<CloseAtFile>(signals, 0);
    ASSERT_FALSE(file->Open(path.c_str()));
    file = std::make_shared<CloseAtFile>(signals, file->GetSize() / 4 * 3);
    ASSERT_FALSE(file->Open(path.c_str()));
    FfmpegVideoDecoder decoder(1);
    ASSERT_FALSE(decoder.Open(file)) << decoder.GetError();
    file->armed = true;
    std::vector<uint8_t> pixels(size_t(decoder.GetWidth()) * decoder.GetHeight() * 4);
    uint32_t shown = 0, ms = 0, late = 0, stopped = 0;
    while (ms < 30000) {
        const IVideoDecoder::EFrame r = decoder.FrameAt(ms, pixels.data(), decoder.GetWidth() * 4);
        if (r == IVideoDecoder::EFrame::kEnd) break;
        ASSERT_NE(r, IVideoDecoder::EFrame::kError) << decoder.GetError();
        if (r == IVideoDecoder::EFrame::kNew) ++shown;
        if (signals.pending) {
            // Asked again at the same time once the request is gone.
            signals.pending = false;
            ++stopped;
            continue;
        }
        const uint32_t paceMs = ms < 1000 ? ms : ms < 16000 ? 999 : ms - 15000;
        const uint32_t due = paceMs / 40 + 1;
        if (shown + 1 < due || shown > due + 1) ++late;
        ms += 10;
    }
    EXPECT_TRUE(file->fired);
    EXPECT_EQ(stopped, 1u);
    EXPECT_EQ(late, 0u) << "times (in 10 ms steps) at which the picture shown was not the one due";
    EXPECT_EQ(shown, 50u);
    EXPECT_GE(ms, 17000u);
    EXPECT_LE(ms, 17050u);
}

// 4K movies either way round play; a picture larger than any screen is refused at open, before
// it is decoded, with its size named, whether the container's header gives it (MP4) or only the
// stream does (transport stream).
TEST(VideoDecoder, PictureSizesByTable) {
    const struct {
        const char* clip;
        bool plays;
    } cases[] = {
        {"size-4096x2160.mp4", true},
        {"size-2160x3840.mp4", true},
        {"size-16384x8192.mp4", false},
        {"size-16384x8192.ts", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        FfmpegVideoDecoder decoder;
        const bool failed = decoder.Open(OpenFile(VideoData(std::string("clips/") + c.clip)));
        ASSERT_EQ(failed, !c.plays) << decoder.GetError();
        if (c.plays) {
            std::vector<uint8_t> pixels(size_t(decoder.GetWidth()) * decoder.GetHeight() * 4);
            EXPECT_EQ(decoder.FrameAt(0, pixels.data(), decoder.GetWidth() * 4), IVideoDecoder::EFrame::kNew);
        } else {
            EXPECT_NE(decoder.GetError().find("16384x8192"), std::string::npos) << decoder.GetError();
        }
    }
}

// Pictures whose width is no multiple of 16, in the codecs and sampling where FFmpeg's
// converters write whole vector blocks past the end of a row: every picture is written within
// its rows and nothing past them, neither after the last row (the bytes there are watched, and
// a page that cannot be touched follows) nor between rows where the pitch leaves a gap; the
// rows are the same whatever the pitch.
TEST(VideoDecoder, PicturesAreWrittenWithinTheirRowsByTable) {
    const char* const clips[] = {
        "width-1080x1920.mp4",     "width-1080x1080.mp4",      "width-360x640.mp4",
        "width-1000x600.mp4",      "width-1912x1080.mp4",      "width-1000x600-mpeg2.mpg",
        "width-1000x600-vp9.webm", "width-1000x600-mpeg4.avi", "width-1000x600-422.mp4",
    };
    for (const char* clip : clips) {
        SCOPED_TRACE(clip);
        std::vector<std::string> rowsAtPitch;
        for (int32_t gap : {0, 12}) {
            FfmpegVideoDecoder decoder;
            ASSERT_FALSE(decoder.Open(OpenFile(VideoData(std::string("clips/") + clip)))) << decoder.GetError();
            const int32_t width = decoder.GetWidth(), height = decoder.GetHeight();
            ASSERT_NE(width % 16, 0);
            const size_t row = size_t(width) * 4, pitch = row + size_t(gap);
            kestrin_test::GuardedBytes pixels(pitch * size_t(height));
            std::memset(pixels.Data(), 0x5A, pixels.Size());
            for (uint32_t ms : {0u, 40u}) {
                ASSERT_EQ(decoder.FrameAt(ms, pixels.Data(), int32_t(pitch)), IVideoDecoder::EFrame::kNew)
                    << ms << ": " << decoder.GetError();
                EXPECT_EQ(pixels.WrittenPast(), 0u) << "bytes written past the last row at " << ms << " ms";
            }
            std::string rows;
            size_t gapWrites = 0;
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* line = pixels.Data() + size_t(y) * pitch;
                rows.append(reinterpret_cast<const char*>(line), row);
                for (int32_t i = 0; i < gap; ++i) gapWrites += line[row + size_t(i)] != 0x5A;
            }
            EXPECT_EQ(gapWrites, 0u) << "bytes written between rows";
            rowsAtPitch.push_back(rows);
        }
        EXPECT_TRUE(rowsAtPitch[0] == rowsAtPitch[1]);
        // The clips are of one colour (0x3070b0): so is every pixel written.
        const std::string& pixels = rowsAtPitch[0];
        size_t others = 0;
        for (size_t i = 4; i < pixels.size(); i += 4) others += pixels.compare(i, 4, pixels, 0, 4) != 0;
        EXPECT_EQ(others, 0u);
        EXPECT_NEAR(uint8_t(pixels[0]), 0xb0, 3);
        EXPECT_NEAR(uint8_t(pixels[1]), 0x70, 3);
        EXPECT_NEAR(uint8_t(pixels[2]), 0x30, 3);
    }
}

// A close request (SIGTERM, or the window's close in the window system's queue) stops decoding
// that is under way: the movie does not decode on to the picture due; once the request is gone
// it goes on where it was.
TEST(VideoDecoder, ACloseRequestStopsDecodingByTable) {
    for (bool signal : {true, false}) {
        SCOPED_TRACE(signal ? "close signal" : "window closed");
        HeadlessCloseSignals signals;
        auto windows = std::make_shared<HeadlessWindowSystem>();
        auto wall = std::make_shared<HeadlessClock>(1000);
        SPlatformServices services = PlatformServicesInEffect();
        services.closeSignals = Unowned(signals);
        services.windowSystem = windows;
        services.wallClock = wall;
        PlatformServicesScope scope(services);
        FfmpegVideoDecoder decoder(1);
        ASSERT_FALSE(decoder.Open(OpenFile(VideoData("clips/h264.mp4")))) << decoder.GetError();
        std::string pixels(size_t(kWidth) * kHeight * 4, '\0');
        auto* data = reinterpret_cast<uint8_t*>(&pixels[0]);
        ASSERT_EQ(decoder.FrameAt(0, data, kWidth * 4), IVideoDecoder::EFrame::kNew);
        if (signal) {
            signals.Raise();
        } else {
            SWindowEvent quit;
            quit.type = EWindowEvent::Quit;
            windows->PushEvent(quit);
            wall->Advance(100);
        }
        // Pictures the decoder already holds may still come out; none is decoded to reach
        // the one due.
        EXPECT_NE(decoder.FrameAt(450, data, kWidth * 4), IVideoDecoder::EFrame::kError);
        EXPECT_FALSE(pixels == PngPixels(VideoData("clips/h264-4.png")));
        if (signal) {
            signals.pending = false;
            EXPECT_EQ(decoder.FrameAt(450, data, kWidth * 4), IVideoDecoder::EFrame::kNew);
            EXPECT_TRUE(pixels == PngPixels(VideoData("clips/h264-4.png")));
        }
    }
    ClearWindowMessages();
}
