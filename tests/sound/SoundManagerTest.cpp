#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "GRAPHICS/TTween.h"
#include "SOUND/AudioSystem.h"
#include "SOUND/CDxSoundFactory.h"
#include "SOUND/CSoundLoaders.h"
#include "SOUND/CSoundManager.h"
#include "SOUND/CVorbisLoader.h"
#include "SOUND/CWaveLoader.h"
#include "SoundTestSupport.h"
#include "support/TestSupport.h"

using namespace kestrin;
using namespace sound_test;
using kestrin_test::TempDir;

namespace {

// A player that records what the manager asks of it.
struct FakePlayerLog {
    int created = 0;
    int destroyed = 0;
    bool failOpen = false;
    bool failPlay = false;
};

class FakePlayer : public ISoundPlayer {
public:
    explicit FakePlayer(FakePlayerLog* log) : m_log(log) { ++log->created; }
    ~FakePlayer() override { ++m_log->destroyed; }
    bool Open(ISound* source, bool wholeBuffer) override {
        this->source = source;
        this->wholeBuffer = wholeBuffer;
        return m_log->failOpen;
    }
    void Release() override {}
    void Update() override { ++updates; }
    bool Play(bool loop) override {
        state = loop ? 2 : 1;
        return m_log->failPlay;
    }
    void Stop() override { state = 0; }
    int IsPlaying() override { return state; }
    int GetVolume() override { return volume; }
    void SetVolume(int perMille) override { volume = perMille; }

    ISound* source = nullptr;
    bool wholeBuffer = false;
    int state = 0;
    int volume = -12345;
    int updates = 0;

private:
    FakePlayerLog* m_log;
};

class FakeFactory : public ISoundPlayerFactory {
public:
    ISoundPlayer* Create() override {
        players.push_back(new FakePlayer(&log));
        return players.back();
    }
    FakePlayerLog log;
    std::vector<FakePlayer*> players;  // not owned
};

class SoundManagerTest : public ::testing::Test {
protected:
    SoundManagerTest() {
        loaders.AddLoader(new CVorbisLoader());
        loaders.AddLoader(new CWaveLoader());
        dir.Write("se.wav", Fixture("pcm16_stereo.wav"));
        dir.Write("bgm.ogg", Fixture("mono.ogg"));
    }
    std::string Name(const std::string& n) { return dir.Path() + "/" + n; }

    TempDir dir;
    CFileFactory files;
    CSoundLoaders loaders{&files};
    FakeFactory factory;
    CSoundManager manager{&factory, &loaders};
};

}  // namespace

TEST(CSoundManagerVolume, MasterTimesOwnOverAThousand) {
    struct Case {
        int master, volume, expected;
    } cases[] = {
        {1000, 500, 500}, {500, 500, 250}, {0, 800, 0},  {1000, 1500, 1500},          {-1000, 500, -500},
        {999, 999, 998},  {3, 333, 0},     {-3, 333, 0}, {INT_MAX, INT_MAX, INT_MAX}, {INT_MAX, INT_MIN, INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSoundManager::CombineVolume(c.master, c.volume), c.expected) << c.master << " " << c.volume;
}

TEST_F(SoundManagerTest, HandlesStartAtOneAndCountOnlySuccesses) {
    EXPECT_EQ(manager.Play(Name("missing"), true, false, 1000), 0u);
    EXPECT_EQ(factory.log.created, 0);
    EXPECT_EQ(manager.Play(Name("se"), true, false, 1000), 1u);
    factory.log.failOpen = true;
    EXPECT_EQ(manager.Play(Name("se"), true, false, 1000), 0u);
    factory.log.failOpen = false;
    factory.log.failPlay = true;
    EXPECT_EQ(manager.Play(Name("se"), true, false, 1000), 0u);
    factory.log.failPlay = false;
    // The failed players are gone, and so are their sources.
    EXPECT_EQ(factory.log.destroyed, 2);
    EXPECT_EQ(manager.Play(Name("bgm"), false, true, 700), 2u);
    EXPECT_EQ(manager.Play(Name("bgm"), false, true, 700), 3u);  // a second, independent sound
    EXPECT_TRUE(factory.players.back()->source != factory.players[factory.players.size() - 2]->source);
    EXPECT_FALSE(factory.players.back()->wholeBuffer);
    EXPECT_EQ(manager.IsPlaying(2), 2);
    EXPECT_EQ(manager.IsPlaying(1), 1);
}

TEST_F(SoundManagerTest, UnknownHandles) {
    for (uint32_t handle : {0u, 1u, 99u}) {
        EXPECT_EQ(manager.GetVolume(handle), -1);
        EXPECT_EQ(manager.IsPlaying(handle), 0);
        manager.Stop(handle);
        manager.SetVolume(handle, 10);
    }
}

TEST_F(SoundManagerTest, VolumesCombineWithTheMaster) {
    const uint32_t a = manager.Play(Name("se"), true, false, 500);
    const uint32_t b = manager.Play(Name("bgm"), false, true, 1000);
    FakePlayer* pa = factory.players[0];
    FakePlayer* pb = factory.players[1];
    EXPECT_EQ(pa->volume, 500);
    manager.SetMasterVolume(500);
    EXPECT_EQ(pa->volume, 250);
    EXPECT_EQ(pb->volume, 500);
    // Silenced by the master, each sound keeps its own volume.
    manager.SetMasterVolume(0);
    EXPECT_EQ(pa->volume, 0);
    EXPECT_EQ(manager.GetVolume(a), 500);
    EXPECT_EQ(manager.GetVolume(b), 1000);
    manager.SetMasterVolume(800);
    manager.SetVolume(b, 250);
    EXPECT_EQ(pb->volume, 200);
    EXPECT_EQ(manager.GetVolume(b), 250);
    EXPECT_EQ(manager.GetMasterVolume(), 800);
    // A new sound starts at the current master.
    manager.Play(Name("se"), true, false, 500);
    EXPECT_EQ(factory.players.back()->volume, 400);
}

TEST_F(SoundManagerTest, EndedSoundsAreDroppedByTheNextPlay) {
    const uint32_t once = manager.Play(Name("se"), true, false, 600);
    const uint32_t looped = manager.Play(Name("bgm"), false, true, 1000);
    factory.players[0]->state = 0;  // it ended
    EXPECT_EQ(manager.IsPlaying(once), 0);
    EXPECT_EQ(manager.GetVolume(once), 600);
    manager.Update();
    EXPECT_EQ(factory.players[0]->updates, 1);
    EXPECT_EQ(factory.log.destroyed, 0);
    manager.Play(Name("se"), true, false, 1000);
    EXPECT_EQ(factory.log.destroyed, 1);
    EXPECT_EQ(manager.GetVolume(once), -1);
    EXPECT_EQ(manager.IsPlaying(looped), 2);
    manager.Stop(looped);
    EXPECT_EQ(factory.log.destroyed, 2);
    EXPECT_EQ(manager.IsPlaying(looped), 0);
}

TEST(CSoundManagerPlayback, FadeOutReachesSilenceAtTheTimeAsked) {
    // Music faded out over 1500 ms by a tween (easein_sine, down to 1 per mille) whose end
    // stops it, frame by frame at 60 frames a second, as the script engine does.
    PullOutput output(44100);
    TempDir dir;
    std::vector<int16_t> tone;
    for (int i = 0; i < 4; ++i) {
        const std::vector<int16_t> second = Tone(1000, 44100, 44100, 2, 0.5);
        tone.insert(tone.end(), second.begin(), second.end());
    }
    dir.Write("tone.wav", MakeWave({1, 2, 44100, 16}, Pcm16(tone)));
    CFileFactory files;
    CSoundLoaders loaders(&files);
    loaders.AddLoader(new CVorbisLoader());
    loaders.AddLoader(new CWaveLoader());
    CDxSoundFactory players(0);
    CSoundManager manager(&players, &loaders);
    const uint32_t handle = manager.Play(dir.Path() + "/tone", false, true, 1000);
    ASSERT_EQ(handle, 1u);

    const uint32_t fadeStart = 500, fadeTime = 1500;
    TTween<int32_t> fade([&](int32_t v) { manager.SetVolume(handle, v); }, 1000, 1, fadeTime, 0);
    fade.SetEase(19);
    fade.SetOnFinish([&] { manager.Stop(handle); });
    std::vector<int16_t> out;
    for (uint64_t frame = 1; frame <= 150; ++frame) {
        manager.Update();
        const uint32_t now = static_cast<uint32_t>(frame * 1000 / 60);
        if (now >= fadeStart) fade.Update(now - fadeStart + 1);
        output->RenderToVideoFrame(frame, &out);
    }
    auto level = [&](double fromSeconds, double toSeconds) {
        const size_t from = static_cast<size_t>(fromSeconds * 44100) * 2,
                     to = static_cast<size_t>(toSeconds * 44100) * 2;
        return RmsDb(out.data() + from, to - from);
    };
    const double full = level(0.1, 0.5);
    EXPECT_NEAR(full, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.05);
    // Half way through an easein_sine fade the volume is 1 - cos(pi/4) down: 0.29 of the way.
    EXPECT_NEAR(level(1.24, 1.26) - full, 20 * std::log10(1 - 0.999 * (1 - std::cos(M_PI / 4))), 0.3);
    // The last frame before the end plays near 1 per mille; from the end on, silence.
    EXPECT_LT(level(1.95, 1.98) - full, -30.0);
    EXPECT_EQ(manager.IsPlaying(handle), 0);
    EXPECT_EQ(manager.GetVolume(handle), -1);
    const size_t endSample = static_cast<size_t>((fadeStart + fadeTime) * 44100 / 1000) + 44100 / 60;
    for (size_t i = 2 * endSample; i < out.size(); ++i) {
        if (out[i] != 0) {
            ADD_FAILURE() << "sound at frame " << i / 2 << " after the fade ended";
            break;
        }
    }
}

namespace {

// The loaders and managers the script engine has, playing through the pull output.
struct RealSounds {
    RealSounds() {
        loaders.AddLoader(new CVorbisLoader());
        loaders.AddLoader(new CWaveLoader());
    }
    int64_t MixerBytes() { return GetAudioMixer()->GetBytesHeld(); }
    CFileFactory files;
    CSoundLoaders loaders{&files};
    CDxSoundFactory players{0};
    CSoundManager manager{&players, &loaders};
};

// 16-bit mono at 44.1 kHz (the pull output's rate: nothing is resampled), a different value in
// each frame, quiet enough that two of them add up without clipping.
std::vector<int16_t> Ramp(uint32_t frames) {
    std::vector<int16_t> samples(frames);
    for (uint32_t i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>(static_cast<int32_t>(i % 16000) - 8000);
    return samples;
}

}  // namespace

// An effect started on every channel the mix has holds its decoded data once, not once a
// channel, for a WAVE file and for an Ogg Vorbis one; the data goes with the last of them.
TEST(CSoundManagerPlayback, OneFileOnEveryChannelIsHeldOnce) {
    PullOutput output(44100);
    TempDir dir;
    const std::string pcm = Pcm16(Ramp(44100));
    dir.Write("se.wav", MakeWave({1, 1, 44100, 16}, pcm));
    dir.Write("bgm.ogg", Fixture("mono.ogg"));
    RealSounds sounds;
    std::vector<uint32_t> handles;
    for (size_t i = 0; i < AudioMixer::kMaxBuffers; ++i) {
        handles.push_back(sounds.manager.Play(dir.Path() + "/se", true, true, 1000));
        ASSERT_NE(handles.back(), 0u) << i;
    }
    output->Render(4410);
    EXPECT_EQ(sounds.loaders.GetSharedBytes(), static_cast<int64_t>(pcm.size()));
    EXPECT_EQ(sounds.MixerBytes(), static_cast<int64_t>(pcm.size()));
    for (uint32_t handle : handles) EXPECT_EQ(sounds.manager.IsPlaying(handle), 2);
    for (uint32_t handle : handles) sounds.manager.Stop(handle);
    EXPECT_EQ(sounds.loaders.GetSharedBytes(), 0);
    EXPECT_EQ(sounds.MixerBytes(), 0);

    handles.clear();
    for (int i = 0; i < 16; ++i) handles.push_back(sounds.manager.Play(dir.Path() + "/bgm.ogg", true, true, 1000));
    const int64_t decoded = sounds.loaders.GetSharedBytes();
    EXPECT_EQ(decoded, static_cast<int64_t>(OggdecRaw(dir.Path() + "/bgm.ogg").size()));
    EXPECT_EQ(sounds.MixerBytes(), decoded);
    // Music streams from a source of its own: nothing of it is shared.
    const uint32_t music = sounds.manager.Play(dir.Path() + "/bgm.ogg", false, true, 1000);
    ASSERT_NE(music, 0u);
    EXPECT_EQ(sounds.loaders.GetSharedBytes(), decoded);
}

// Channels of one file share its data, not its play: each has its own position and volume.
TEST(CSoundManagerPlayback, ChannelsOfOneFileKeepTheirOwnPositionAndVolume) {
    PullOutput output(44100);
    TempDir dir;
    const std::vector<int16_t> ramp = Ramp(44100);
    dir.Write("se.wav", MakeWave({1, 1, 44100, 16}, Pcm16(ramp)));
    RealSounds sounds;
    const uint32_t first = sounds.manager.Play(dir.Path() + "/se.wav", true, false, 1000);
    std::vector<int16_t> out;
    output->Render(1000, &out);
    const uint32_t second = sounds.manager.Play(dir.Path() + "/se.wav", true, false, 1000);
    ASSERT_NE(second, 0u);
    output->Render(1000, &out);
    sounds.manager.SetVolume(second, 0);
    output->Render(1000, &out);
    sounds.manager.Stop(first);
    sounds.manager.SetVolume(second, 1000);
    output->Render(1000, &out);
    ASSERT_EQ(out.size(), 2u * 4000);
    for (size_t frame = 0; frame < 4000; ++frame) {
        int expected = 0;
        if (frame < 3000) expected += ramp[frame];  // the first, to its stop
        if (frame >= 1000 && (frame < 2000 || frame >= 3000))
            expected += ramp[frame - 1000];  // the second, muted a while
        ASSERT_EQ(out[2 * frame], expected) << "frame " << frame;
        ASSERT_EQ(out[2 * frame + 1], expected) << "frame " << frame;
    }
}

// A file written anew while a sound of it still plays is read anew by the next sound: written
// over in place with another size, or replaced by another file under its name. A sound that
// still plays keeps what it read.
TEST_F(SoundManagerTest, AFileWrittenAnewIsNotServedFromTheOldSound) {
    // What a player of the newest sound plays.
    auto newest = [this] { return factory.players.back()->source->GetSharedPcm(); };
    const std::string path = dir.Write("fx.wav", MakeWave({1, 1, 22050, 16}, std::string(400, '\x01')));
    ASSERT_NE(manager.Play(Name("fx"), true, true, 1000), 0u);
    const auto first = newest();
    ASSERT_TRUE(first);
    ASSERT_NE(manager.Play(Name("fx"), true, true, 1000), 0u);
    EXPECT_EQ(newest(), first);  // the same file: the same data

    dir.Write("fx.wav", MakeWave({1, 1, 22050, 16}, std::string(600, '\x02')));
    ASSERT_NE(manager.Play(Name("fx"), true, true, 1000), 0u);
    const auto rewritten = newest();
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, std::vector<uint8_t>(600, 2));

    const std::string fresh = dir.Write("fresh.wav", MakeWave({1, 1, 22050, 16}, std::string(600, '\x03')));
    ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
    ASSERT_NE(manager.Play(Name("fx"), true, true, 1000), 0u);
    const auto replaced = newest();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, std::vector<uint8_t>(600, 3));
    EXPECT_EQ(*first, std::vector<uint8_t>(400, 1));
    EXPECT_EQ(loaders.GetSharedBytes(), 400 + 600 + 600);
}
