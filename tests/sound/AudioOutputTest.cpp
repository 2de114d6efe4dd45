#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Application/PlatformServicesScope.h"
#include "CORE/CLogWindow.h"
#include "CORE/Platform/IClock.h"
#include "SOUND/AudioSystem.h"
#include "SOUND/CDxSound.h"
#include "SOUND/CWave.h"
#include "SOUND/Platform/ReopeningAudioOutput.h"
#include "SoundTestSupport.h"
#include "support/TestSupport.h"

using namespace kestrin;
using namespace sound_test;

namespace {

using Clock = std::chrono::steady_clock;

// Only a hang fails: the waits below give up after a minute.
constexpr auto kGiveUp = std::chrono::seconds(60);

// Polls what may only be asked (a thread's state) until it holds; false after a minute.
bool Eventually(const std::function<bool()>& condition) {
    const auto giveUp = Clock::now() + kGiveUp;
    while (!condition()) {
        if (Clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Plays 50 ms once through the process's default output and waits for its end.
void PlaysToItsEnd() {
    kestrin_test::TempDir dir;
    auto wave =
        OpenSource<CWave>(dir.Write("beep.wav", MakeWave({1, 2, 44100, 16}, Pcm16(Tone(880, 44100, 2205, 2, 0.3)))));
    ASSERT_TRUE(wave);
    CDxSound player;
    ASSERT_FALSE(player.Open(wave.get(), true));
    ASSERT_FALSE(player.Play(false));
    Eventually([&] { return player.IsPlaying() == 0; });
    EXPECT_EQ(player.IsPlaying(), 0);
}

// A wall clock the test moves: by hand, or by step on every reading (retries come at once).
class TestClock : public IClock {
public:
    uint32_t GetMilliseconds() override { return m_now.fetch_add(m_step) + m_step; }
    void Sleep(uint32_t milliseconds) override { m_now += milliseconds; }
    void GetLocalDateTime(SLocalDateTime&) override {}
    int64_t GetUnixTime() override { return 0; }
    void Advance(uint32_t milliseconds) { m_now += milliseconds; }
    void SetStep(uint32_t milliseconds) { m_step = milliseconds; }

private:
    std::atomic<uint32_t> m_now{1};
    std::atomic<uint32_t> m_step{0};
};

// A sound of its own on the process's default output, looping until stopped.
class LoopingSound {
public:
    LoopingSound() {
        m_wave = OpenSource<CWave>(
            m_dir.Write("loop.wav", MakeWave({1, 2, 44100, 16}, Pcm16(Tone(440, 44100, 4410, 2, 0.3)))));
        EXPECT_TRUE(m_wave && !m_player.Open(m_wave.get(), true) && !m_player.Play(true));
    }
    void Stop() { m_player.Stop(); }

private:
    kestrin_test::TempDir m_dir;
    std::unique_ptr<CWave> m_wave;
    CDxSound m_player;
};

// The log lines, which the output's threads write.
class Lines {
public:
    Lines() {
        CLogWindow::SetLineSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
            m_changed.notify_all();
        });
    }
    ~Lines() { CLogWindow::SetLineSink(nullptr); }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // Waits for a line holding text; false after a minute.
    bool WaitFor(const std::string& text) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kGiveUp, [&] {
            for (const auto& line : m_lines)
                if (line.find(text) != std::string::npos) return true;
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

struct DefaultOutput {
    explicit DefaultOutput(const char* driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        CloseAudioOutput();
    }
    ~DefaultOutput() {
        CloseAudioOutput();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    Lines lines;
};

// A device the test holds in its hand: its Open and Close wait while their gates are shut,
// it fails to open or reports itself lost on demand, and it counts.
struct SDeviceControls {
    std::mutex mutex;
    std::condition_variable changed;
    bool openGate = true;
    bool closeGate = true;
    bool failing = false;
    bool lost = false;
    int opens = 0;
    int closes = 0;
    bool destroyed = false;

    void Set(const std::function<void(SDeviceControls&)>& change) {
        std::lock_guard<std::mutex> lock(mutex);
        change(*this);
        changed.notify_all();
    }
    bool Holds(const std::function<bool(SDeviceControls&)>& condition) {
        std::lock_guard<std::mutex> lock(mutex);
        return condition(*this);
    }
    bool WaitFor(const std::function<bool(SDeviceControls&)>& condition) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kGiveUp, [&] { return condition(*this); });
    }
};

class HeldDevice : public IAudioOutput {
public:
    explicit HeldDevice(std::shared_ptr<SDeviceControls> controls) : m_c(std::move(controls)) {}
    ~HeldDevice() override {
        m_c->Set([](SDeviceControls& c) { c.destroyed = true; });
    }
    bool Open(AudioMixer&, std::string& error) override {
        std::unique_lock<std::mutex> lock(m_c->mutex);
        m_c->changed.wait(lock, [this] { return m_c->openGate; });
        ++m_c->opens;
        m_c->changed.notify_all();
        error = "the server is down";
        return m_c->failing;
    }
    void Close() override {
        std::unique_lock<std::mutex> lock(m_c->mutex);
        m_c->changed.wait(lock, [this] { return m_c->closeGate; });
        ++m_c->closes;
        m_c->changed.notify_all();
    }
    bool IsLost(std::string& why) override {
        std::lock_guard<std::mutex> lock(m_c->mutex);
        why = "the test took it away";
        return m_c->lost;
    }

private:
    std::shared_ptr<SDeviceControls> m_c;
};

// GetAudioMixer opens a HeldDevice for the life of the object; with testClock, the wall clock
// is the test's clock, which stands still until moved.
struct HeldOutput {
    explicit HeldOutput(bool testClock = false) {
        CloseAudioOutput();
        SPlatformServices services = PlatformServicesInEffect();
        services.audioOutput = [c = controls] { return std::make_unique<HeldDevice>(c); };
        if (testClock) services.wallClock = clock;
        scope.emplace(services);
    }
    ~HeldOutput() {
        CloseAudioOutput();
        scope.reset();
    }
    std::shared_ptr<SDeviceControls> controls = std::make_shared<SDeviceControls>();
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Lines lines;
    std::optional<PlatformServicesScope> scope;
};

}  // namespace

TEST(AudioOutput, SoundDevicePlaysSoundsInRealTime) {
    DefaultOutput output("dummy");
    ASSERT_TRUE(GetAudioMixer());
    PlaysToItsEnd();
    EXPECT_TRUE(output.lines.Get().empty());
}

TEST(AudioOutput, WithoutADeviceTheGameRunsSilent) {
    DefaultOutput output("kestrin-no-such-driver");
    ASSERT_TRUE(GetAudioMixer());
    ASSERT_TRUE(output.lines.WaitFor("no audio device"));
    // Sounds still end: the mix keeps time by the wall clock.
    PlaysToItsEnd();
    GetAudioMixer();
    EXPECT_EQ(output.lines.Get().size(), 1u);
}

// A server that never answers: the first sound neither waits for it nor stays silent for
// good; one line says so, one more when the device has opened after all.
TEST(AudioOutput, ADeviceSlowToOpenNeverHoldsTheCaller) {
    HeldOutput output;
    output.controls->Set([](SDeviceControls& c) { c.openGate = false; });
    ASSERT_TRUE(GetAudioMixer());
    PlaysToItsEnd();
    ASSERT_TRUE(output.lines.WaitFor("has not opened within 200 ms"));
    output.controls->Set([](SDeviceControls& c) { c.openGate = true; });
    ASSERT_TRUE(output.lines.WaitFor("the sound is back"));
    EXPECT_EQ(output.lines.Get().size(), 2u);
    EXPECT_TRUE(output.controls->Holds([](SDeviceControls& c) { return c.opens == 1; }));
}

// A server that dies and comes back: one line for the loss however often the new opens
// fail, the mix goes on meanwhile, and the device is opened again by itself. A loss while
// nothing plays is found when the next sound starts.
TEST(AudioOutput, ALostDeviceIsOpenedAgain) {
    HeldOutput output(true);
    ASSERT_TRUE(GetAudioMixer());
    ASSERT_TRUE(output.controls->WaitFor([](SDeviceControls& c) { return c.opens == 1; }));
    output.controls->Set([](SDeviceControls& c) {
        c.lost = true;
        c.failing = true;
    });
    // Each reading of the clock is a second on: the retries come at once.
    output.clock->SetStep(1000);
    LoopingSound music;
    ASSERT_TRUE(output.lines.WaitFor("the audio device was lost (the test took it away)"));
    ASSERT_TRUE(output.controls->WaitFor([](SDeviceControls& c) { return c.opens >= 4; }));
    PlaysToItsEnd();
    EXPECT_EQ(output.lines.Get().size(), 1u);
    EXPECT_TRUE(output.controls->Holds([](SDeviceControls& c) { return c.closes == 1; }));
    output.controls->Set([](SDeviceControls& c) {
        c.lost = false;
        c.failing = false;
    });
    ASSERT_TRUE(output.lines.WaitFor("the sound is back"));
    EXPECT_EQ(output.lines.Get().size(), 2u);
}

// A device whose server hangs in its open or in its close does not keep the process from
// ending: Close leaves it behind with a line, and it is freed once the server answers.
TEST(AudioOutput, CloseLeavesAHungDeviceBehind) {
    for (const bool hangInOpen : {true, false}) {
        SCOPED_TRACE(hangInOpen ? "open hangs" : "close hangs");
        std::shared_ptr<SDeviceControls> controls;
        {
            HeldOutput output;
            controls = output.controls;
            // Shut before the mixer starts the opening thread, which may open at once.
            if (hangInOpen) controls->Set([](SDeviceControls& c) { c.openGate = false; });
            ASSERT_TRUE(GetAudioMixer());
            if (hangInOpen) {
                ASSERT_TRUE(output.lines.WaitFor("has not opened"));
            } else {
                ASSERT_TRUE(controls->WaitFor([](SDeviceControls& c) { return c.opens == 1; }));
                controls->Set([](SDeviceControls& c) { c.closeGate = false; });
            }
            CloseAudioOutput();
            EXPECT_TRUE(output.lines.WaitFor("it is left behind"));
            EXPECT_TRUE(controls->Holds([](SDeviceControls& c) { return !c.destroyed; }));
        }
        controls->Set([](SDeviceControls& c) {
            c.openGate = true;
            c.closeGate = true;
        });
        EXPECT_TRUE(controls->WaitFor([](SDeviceControls& c) { return c.destroyed; }));
    }
}

// Retries of a device that cannot be opened wait a second of the wall clock service, and only
// while a sound plays: once nothing plays, no time brings another, and the next sound does.
TEST(AudioOutput, RetriesWaitASecondOfTheClockWhileASoundPlays) {
    HeldOutput output(true);
    output.controls->Set([](SDeviceControls& c) { c.failing = true; });
    ASSERT_TRUE(GetAudioMixer());
    auto music = std::make_unique<LoopingSound>();
    ASSERT_TRUE(output.lines.WaitFor("no audio device (the server is down)"));
    const auto opens = [&](int n) { return output.controls->Holds([n](SDeviceControls& c) { return c.opens == n; }); };
    for (int n = 1; n <= 2; ++n) {
        // The clock stands still: no retry however long the test waits (longer than a second
        // of real time, which must not count).
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        EXPECT_TRUE(opens(n));
        output.clock->Advance(999);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(opens(n));
        output.clock->Advance(1);
        ASSERT_TRUE(output.controls->WaitFor([n](SDeviceControls& c) { return c.opens == n + 1; }));
    }
    music.reset();
    output.clock->Advance(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_TRUE(opens(3));
    LoopingSound again;
    EXPECT_TRUE(output.controls->WaitFor([](SDeviceControls& c) { return c.opens == 4; }));
    EXPECT_EQ(output.lines.Get().size(), 1u);
}

// Once the sound has stopped, the output's two threads wait on their condition with no time
// limit and do not wake, with the device open and without one; the next sound wakes them,
// and without a device it is still played to its end.
TEST(AudioOutput, ThreadsRestWhileNothingPlays) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "no device" : "device open");
        auto controls = std::make_shared<SDeviceControls>();
        controls->failing = failing;
        Lines lines;
        auto mixer = std::make_shared<AudioMixer>(44100);
        ReopeningAudioOutput output(std::make_unique<HeldDevice>(controls));
        std::string error;
        ASSERT_FALSE(output.Open(*mixer, error));
        ASSERT_TRUE(controls->WaitFor([](SDeviceControls& c) { return c.opens == 1; }));
        // A second of sound, looping.
        const SAudioFormat format{44100, 16, 2};
        auto buffer = mixer->CreateBuffer(format, 44100 * 4, {});
        ASSERT_TRUE(buffer);
        buffer->Play(true);
        // While it plays one thread at least keeps time (the pace, the watch, the retries).
        ASSERT_TRUE(Eventually([&] { return output.GetRest().resting < 2; }));
        buffer->Stop();
        ASSERT_TRUE(Eventually([&] { return output.GetRest().resting == 2; }));
        const uint64_t wakes = output.GetRest().wakes;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(output.GetRest().resting, 2);
        EXPECT_EQ(output.GetRest().wakes, wakes);
        // The next sound wakes them: played to its end by the pace when there is no device.
        auto beep = mixer->CreateBuffer(format, 4410 * 4, {});
        ASSERT_TRUE(beep);
        beep->Play(false);
        EXPECT_TRUE(Eventually([&] { return output.GetRest().wakes > wakes; }));
        if (failing) {
            EXPECT_TRUE(Eventually([&] { return !beep->IsPlaying(); }));
        }
        output.Close();
    }
}
