// What a movie name can reach. A game names movies that FFmpeg, handed a name, would read as
// addresses (protocol chains, "file:", "http:"; ':' and '|' are plain characters here, and the
// game ships folders so named so that the names pass as its files), playlists and lists of
// files by name and under a movie's name, a picture sequence and a FIFO. The player opens
// nothing outside the game folder (watched by inotify), a loopback listener that the names and
// lists point at receives no connection, and each is refused with a log line, at once. Beside
// them, the game's own movies in every container a movie may have play, loose and packed, with
// their sound; and a close request of the program ends a movie's start.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Application/PlatformServicesScope.h"
#include "CORE/CDynamicVariables.h"
#include "CORE/CLogWindow.h"
#include "CORE/COruPackFileFactory.h"
#include "CORE/CPackFile.h"
#include "CORE/GamePath.h"
#include "CORE/Platform/HeadlessCloseSignals.h"
#include "GRAPHICS/CDsVideo.h"
#include "GRAPHICS/CLayerFactory.h"
#include "GRAPHICS/CSurfaceFactory.h"
#include "GRAPHICS/Platform/FfmpegVideoDecoder.h"
#include "SOUND/AudioSystem.h"
#include "SOUND/Platform/PullAudioOutput.h"
#include "VideoTestSupport.h"
#include "support/TestSupport.h"

using namespace kestrin;
using namespace kestrin_video_test;

namespace {

class MovieConfinementTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        m_cwd = cwd;
        game = root.Path() + "/game";
        outside = root.Path() + "/outside";
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        root.Write("outside/secret.txt", "SECRET-LINE-42 player\n");
        const std::string movie = ReadBytes(VideoData("clips/h264.mp4"));
        root.Write("outside/private.ts", movie);
        root.Write("outside/private.mp4", movie);

        listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 8), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = std::to_string(ntohs(address.sin_port));
        // Every connection is counted and closed at once, so that a reader that got this far
        // fails instead of waiting for an answer.
        acceptor = std::thread([this] {
            while (!stop) {
                pollfd ready{listener, POLLIN, 0};
                if (poll(&ready, 1, 50) <= 0) continue;
                const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0) continue;
                ++connections;
                close(peer);
            }
        });

        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, outside.c_str(), IN_OPEN | IN_ACCESS), 0);

        CDynamicVariables::GetInstance()->SetString("GameDataPath", game);
        CDynamicVariables::GetInstance()->SetString("SaveDataPath", root.Path() + "/save");
        ASSERT_EQ(chdir(game.c_str()), 0);
        ClearGamePathCache();

        SPlatformServices services = PlatformServicesInEffect();
        services.videoDecoder = []() { return std::make_unique<FfmpegVideoDecoder>(1); };
        scope.emplace(services);
        auto pull = std::make_unique<PullAudioOutput>();
        audio = pull.get();
        UseAudioOutput(std::move(pull), kDefaultAudioRate);
        CLogWindow::SetLineSink([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        stop = true;
        if (acceptor.joinable()) acceptor.join();
        video.reset();
        CloseAudioOutput();
        CLogWindow::SetLineSink(nullptr);
        scope.reset();
        CPackFile::ClearArchives();
        ClearGamePathCache();
        EXPECT_EQ(chdir(m_cwd.c_str()), 0);
        CDynamicVariables::GetInstance()->SetString("GameDataPath", "");
        CDynamicVariables::GetInstance()->SetString("SaveDataPath", "");
        if (watch >= 0) close(watch);
        if (listener >= 0) close(listener);
    }

    // A file of the game (its folders made on the way).
    void Ship(const std::string& name, const std::string& bytes) { root.Write("game/" + name, bytes); }
    // The names of the files outside that were opened or read since the last call.
    std::vector<std::string> OutsideTouched() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                names.emplace_back(event->len ? event->name : ".");
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }
    bool Logged(const std::string& text) const {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Samples of the next 100 ms of the mix that are not silent.
    size_t Sounding() {
        std::vector<int16_t> samples;
        audio->Render(audio->GetRate() / 10, &samples);
        size_t n = 0;
        for (int16_t v : samples) n += v != 0;
        return n;
    }

    kestrin_test::TempDir root;
    std::string game, outside, port;
    int listener = -1;
    std::thread acceptor;
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    int watch = -1;
    std::optional<PlatformServicesScope> scope;
    PullAudioOutput* audio = nullptr;
    std::vector<std::string> lines;
    CSurfaceFactory surfaces;
    CLayerFactory layers{nullptr};
    COruPackFileFactory files;
    std::unique_ptr<CDsVideo> video = std::make_unique<CDsVideo>(&surfaces, &layers, &files);

private:
    std::string m_cwd;
};

}  // namespace

TEST_F(MovieConfinementTest, NamesAndListsThatLeadOutOpenNothingOutsideByTable) {
    const std::string http = "http://127.0.0.1:" + port;
    const std::string hls = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:" + outside +
                            "/private.ts\n#EXTINF:1,\n" + outside + "/private.ts\n#EXTINF:1,\n" + http +
                            "/seg.ts\n#EXT-X-ENDLIST\n";
    const std::string concat = "ffconcat version 1.0\nfile '" + outside + "/private.mp4'\nfile '" + http + "/seg.ts'\n";
    const std::string dash =
        "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
        "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\" "
        "mediaPresentationDuration=\"PT1S\"><Period><AdaptationSet><Representation id=\"1\" "
        "bandwidth=\"1000\"><BaseURL>" +
        http + "/seg.ts</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
    // The chain joins the game's head, the player's file and the game's tail into a playlist
    // whose key address would carry the player's line to the listener.
    const std::string chain = "async:concat:head.m3u8|file:" + outside + "/secret.txt|tail.m3u8";
    Ship("head.m3u8", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + http + "/key?");
    Ship("tail.m3u8", "\"\n#EXTINF:1,\n" + http + "/seg.ts\n#EXT-X-ENDLIST\n");
    Ship(chain, hls);
    Ship("cache:" + chain, hls);
    Ship("movie.m3u8", hls);
    Ship("list.ffconcat", concat);
    Ship("clip.mpg", hls);
    Ship("clip2.mpg", concat);
    Ship("clip3.mpg", dash);
    Ship("pic.mpg", ReadBytes(VideoData("clips/h264-0.png")));
    ASSERT_EQ(mkfifo((game + "/op.mpg").c_str(), 0644), 0);

    struct Case {
        std::string name;
        const char* logged;
    };
    const Case cases[] = {
        {chain, "is no movie: its format (hls)"},
        {"cache:" + chain, "is no movie: its format (hls)"},
        {"file:" + outside + "/private.ts", "not found"},
        {"http:127.0.0.1:" + port + "/x.ts", "not found"},
        {http + "/x.ts", "not found"},
        {"movie.m3u8", "is no movie: its format (hls)"},
        {"list.ffconcat", "is no movie: its format (concat)"},
        {"clip.mpg", "is no movie: its format (hls)"},
        {"clip2.mpg", "is no movie: its format (concat)"},
        {"clip3.mpg", "is no movie: its format (dash)"},
        {"pic.mpg", "is no movie: its format (png_pipe)"},
        {"op.mpg", "it is no regular file that can be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        video->Play(c.name);
        EXPECT_FALSE(video->IsPlaying());
        EXPECT_TRUE(Logged("Movie \"" + c.name + "\"")) << (lines.empty() ? "" : lines.back());
        EXPECT_TRUE(Logged(c.logged)) << (lines.empty() ? "" : lines.back());
        EXPECT_EQ(OutsideTouched(), std::vector<std::string>());
        EXPECT_EQ(connections, 0);
    }
}

TEST_F(MovieConfinementTest, TheGamesOwnMoviesPlayLooseAndPackedByTable) {
    for (const char* clip : {"h264.mp4", "vp9.webm", "mpeg4.avi", "mpeg1.mpg", "mpeg2.ts", "wmv2.wmv", "theora.ogv"})
        Ship(std::string("movie/") + clip, ReadBytes(VideoData(std::string("clips/") + clip)));
    // A name that reads as an address is a file like any other.
    const std::string addressLike = "http:127.0.0.1:" + port + "/own.mpg";
    Ship(addressLike, ReadBytes(VideoData("clips/mpeg1.mpg")));
    // Packed: "pack\x.mpg" is found in "pack.pfs".
    kestrin_test::TempDir source;
    source.Write("packed.mpg", ReadBytes(VideoData("clips/mpeg1.mpg")));
    source.Write("packed.wmv", ReadBytes(VideoData("clips/wmv2.wmv")));
    const std::string pack =
        std::string(KESTRIN_BINARY_DIR) + "/tools/kpack -k 2 '" + source.Path() + "' '" + game + "/pack.pfs'";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;

    struct Case {
        std::string name;
        bool sound;
    };
    const Case cases[] = {
        {"movie/h264.mp4", false},  {"movie\\VP9.WEBM", false}, {"movie/mpeg4.avi", false}, {"movie/mpeg1.mpg", true},
        {"movie/mpeg2.ts", true},   {"movie/wmv2.wmv", true},   {"movie/theora.ogv", true}, {addressLike, true},
        {"pack\\packed.mpg", true}, {"pack/packed.wmv", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        video->Play(c.name);
        EXPECT_TRUE(video->IsPlaying()) << (lines.empty() ? "" : lines.back());
        if (c.sound)
            EXPECT_GT(Sounding(), 0u);
        else
            EXPECT_EQ(Sounding(), 0u);
        video->Stop();
    }
    EXPECT_EQ(OutsideTouched(), std::vector<std::string>());
    EXPECT_EQ(connections, 0);
}

TEST_F(MovieConfinementTest, ACloseRequestEndsAMoviesStart) {
    HeadlessCloseSignals signals;
    SPlatformServices services = PlatformServicesInEffect();
    services.closeSignals = std::shared_ptr<ICloseSignals>(&signals, [](ICloseSignals*) {});
    PlatformServicesScope closeScope(services);
    Ship("op.mp4", ReadBytes(VideoData("clips/h264.mp4")));
    FfmpegVideoDecoder decoder;
    signals.Raise();
    EXPECT_TRUE(decoder.Open(OpenFile("op.mp4")));
    EXPECT_NE(decoder.GetError().find("op.mp4"), std::string::npos) << decoder.GetError();
    // Once taken, movies start again.
    EXPECT_TRUE(signals.TakeRequest());
    EXPECT_FALSE(decoder.Open(OpenFile("op.mp4"))) << decoder.GetError();
}
