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
#include "SOUND/AudioSystem.h"
#include "SOUND/CDxSound.h"
#include "SOUND/CWave.h"
#include "SoundTestSupport.h"
#include "support/TestSupport.h"

using namespace kestrin;
using namespace sound_test;

namespace {

using Clock = std::chrono::steady_clock;

// Only a hang fails: the waits below give up after a minute.
constexpr auto kGiveUp = std::chrono::seconds(60);

// Plays 50 ms once through the process's default output and waits for its end.
void PlaysToItsEnd() {
    kestrin_test::TempDir dir;
    auto wave =
        OpenSource<CWave>(dir.Write("beep.wav", MakeWave({1, 2, 44100, 16}, Pcm16(Tone(880, 44100, 2205, 2, 0.3)))));
    ASSERT_TRUE(wave);
    CDxSound player;
    ASSERT_FALSE(player.Open(wave.get(), true));
    ASSERT_FALSE(player.Play(false));
    const auto giveUp = Clock::now() + kGiveUp;
    while (player.IsPlaying() != 0 && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(player.IsPlaying(), 0);
}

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

// GetAudioMixer opens a HeldDevice for the life of the object.
struct HeldOutput {
    HeldOutput() {
        CloseAudioOutput();
        SPlatformServices services = PlatformServicesInEffect();
        services.audioOutput = [c = controls] { return std::make_unique<HeldDevice>(c); };
        scope.emplace(services);
    }
    ~HeldOutput() {
        CloseAudioOutput();
        scope.reset();
    }
    std::shared_ptr<SDeviceControls> controls = std::make_shared<SDeviceControls>();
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
// fail, the mix goes on meanwhile, and the device is opened again by itself.
TEST(AudioOutput, ALostDeviceIsOpenedAgain) {
    HeldOutput output;
    ASSERT_TRUE(GetAudioMixer());
    ASSERT_TRUE(output.controls->WaitFor([](SDeviceControls& c) { return c.opens == 1; }));
    output.controls->Set([](SDeviceControls& c) {
        c.lost = true;
        c.failing = true;
    });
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
            ASSERT_TRUE(GetAudioMixer());
            if (hangInOpen) {
                controls->Set([](SDeviceControls& c) { c.openGate = false; });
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
