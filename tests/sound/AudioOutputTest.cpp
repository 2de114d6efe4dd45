#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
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
// It counts the readings of the output's opening thread, so that a test can wait for the
// opener to have taken the time of a try before it moves the clock, and those of a thread the
// test names "sound close". It says the machine is busy when told to, and counts the asks.
class TestClock : public IClock {
public:
    uint32_t GetMilliseconds() override {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        if (std::strcmp(name, "sound opener") == 0) ++m_openerReadings;
        if (std::strcmp(name, "sound close") == 0) ++m_closerReadings;
        return m_now.fetch_add(m_step) + m_step;
    }
    uint64_t GetOpenerReadings() const { return m_openerReadings; }
    uint64_t GetCloserReadings() const { return m_closerReadings; }
    bool ProcessorsBusy() override {
        ++m_busyAsks;
        return m_busy;
    }
    void SetBusy(bool busy) { m_busy = busy; }
    uint64_t GetBusyAsks() const { return m_busyAsks; }
    void Sleep(uint32_t milliseconds) override { m_now += milliseconds; }
    void GetLocalDateTime(SLocalDateTime&) override {}
    int64_t GetUnixTime() override { return 0; }
    void Advance(uint32_t milliseconds) { m_now += milliseconds; }
    void SetStep(uint32_t milliseconds) { m_step = milliseconds; }

private:
    std::atomic<uint32_t> m_now{1};
    std::atomic<uint32_t> m_step{0};
    std::atomic<uint64_t> m_openerReadings{0};
    std::atomic<uint64_t> m_closerReadings{0};
    std::atomic<bool> m_busy{false};
    std::atomic<uint64_t> m_busyAsks{0};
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
    // The lines from the first that holds from on (all of them when from is empty; none when
    // no line holds it).
    std::vector<std::string> From(const std::string& from) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return FromLocked(from);
    }
    // The lines but those of an open that was slow to finish: on a loaded machine the first open
    // of any device may take longer than the 200 ms after which it is reported (and the sound
    // said to be back once it has opened).
    std::vector<std::string> ButASlowOpen() {
        std::vector<std::string> lines = Get();
        const auto slow = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("has not opened within 200 ms") != std::string::npos;
        });
        if (slow == lines.end()) return lines;
        const auto back = std::find_if(slow, lines.end(), [](const std::string& line) {
            return line.find("the sound is back") != std::string::npos;
        });
        if (back != lines.end()) lines.erase(back);
        lines.erase(slow);
        return lines;
    }
    // Waits for a line holding text, from the first line holding from on; false after a minute.
    bool WaitFor(const std::string& text, const std::string& from = "") {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kGiveUp, [&] {
            for (const auto& line : FromLocked(from))
                if (line.find(text) != std::string::npos) return true;
            return false;
        });
    }

private:
    std::vector<std::string> FromLocked(const std::string& from) const {
        auto first = m_lines.begin();
        if (!from.empty())
            first = std::find_if(m_lines.begin(), m_lines.end(),
                                 [&](const std::string& line) { return line.find(from) != std::string::npos; });
        return std::vector<std::string>(first, m_lines.end());
    }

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
    // What readings() gave when the last open was asked.
    std::function<uint64_t()> readings;
    uint64_t readingsAtOpen = 0;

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
        if (m_c->readings) m_c->readingsAtOpen = m_c->readings();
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
        if (testClock) {
            services.wallClock = clock;
            controls->readings = [c = clock] { return c->GetOpenerReadings(); };
        }
        scope.emplace(services);
    }
    // Waits for the nth open, and then for the opener to read the clock: a failed try is timed
    // from that reading, so a clock moved before it would move the next try as well.
    bool WaitForTimedOpen(int n) {
        if (!controls->WaitFor([n](SDeviceControls& c) { return c.opens == n; })) return false;
        uint64_t atOpen = 0;
        controls->Holds([&](SDeviceControls& c) {
            atOpen = c.readingsAtOpen;
            return true;
        });
        return Eventually([&] { return clock->GetOpenerReadings() > atOpen; });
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
    EXPECT_TRUE(output.lines.ButASlowOpen().empty());
}

// One line for the outage: that no device opens, or (on a machine too loaded to fail within
// 200 ms) that the open has not finished, which then stands for it.
TEST(AudioOutput, WithoutADeviceTheGameRunsSilent) {
    DefaultOutput output("kestrin-no-such-driver");
    ASSERT_TRUE(GetAudioMixer());
    ASSERT_TRUE(Eventually([&] {
        const std::vector<std::string> lines = output.lines.Get();
        return !lines.empty() && (lines[0].find("no audio device") != std::string::npos ||
                                  lines[0].find("has not opened within 200 ms") != std::string::npos);
    }));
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
//
// Only the lines from the loss on count: the clock that jumps a second at each reading may
// find the first open still under way (its device has opened, the output has not yet taken it
// in), which is then reported as slow and, once taken in, as back.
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
    const std::string loss = "the audio device was lost (the test took it away)";
    ASSERT_TRUE(output.lines.WaitFor(loss));
    ASSERT_TRUE(output.controls->WaitFor([](SDeviceControls& c) { return c.opens >= 4; }));
    PlaysToItsEnd();
    EXPECT_EQ(output.lines.From(loss).size(), 1u);
    // Before the loss, nothing but a slow first open.
    const std::vector<std::string> lines = output.lines.ButASlowOpen();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(loss), std::string::npos);
    EXPECT_TRUE(output.controls->Holds([](SDeviceControls& c) { return c.closes == 1; }));
    output.controls->Set([](SDeviceControls& c) {
        c.lost = false;
        c.failing = false;
    });
    ASSERT_TRUE(output.lines.WaitFor("the sound is back", loss));
    EXPECT_EQ(output.lines.From(loss).size(), 2u);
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

// A device slow to close (a working server that a busy machine does not run soon) is waited
// for longer while the wall clock service says the machine's processors are plainly busy: half
// a second more at a time, up to three seconds. On an idle machine, and past those three
// seconds, it is left behind as a hung one is.
TEST(AudioOutput, ABusyMachineGivesTheCloseMoreTime) {
    const struct {
        bool busy;
        uint32_t gone;  // the wall clock's milliseconds once the close waits
        bool leftBehind;
    } cases[] = {{false, 600, true}, {true, 2900, false}, {true, 3100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.busy ? "busy, " : "idle, ") + std::to_string(c.gone) + " ms");
        std::shared_ptr<SDeviceControls> controls;
        {
            HeldOutput output(true);
            controls = output.controls;
            output.clock->SetBusy(c.busy);
            ASSERT_TRUE(GetAudioMixer());
            ASSERT_TRUE(controls->WaitFor([](SDeviceControls& s) { return s.opens == 1; }));
            controls->Set([](SDeviceControls& s) { s.closeGate = false; });
            std::atomic<bool> closed{false};
            std::thread closing([&] {
                pthread_setname_np(pthread_self(), "sound close");
                CloseAudioOutput();
                closed = true;
            });
            // The close has taken its start and waits; then the time passes at once.
            ASSERT_TRUE(Eventually([&] { return output.clock->GetCloserReadings() >= 2; }));
            const uint64_t asks = output.clock->GetBusyAsks();
            output.clock->Advance(c.gone);
            if (c.leftBehind) {
                EXPECT_TRUE(output.lines.WaitFor("it is left behind"));
            } else {
                // It has asked five times (from half a second to three) and waits on.
                ASSERT_TRUE(Eventually([&] { return output.clock->GetBusyAsks() >= asks + 5; }));
                EXPECT_FALSE(closed);
                controls->Set([](SDeviceControls& s) { s.closeGate = true; });
            }
            closing.join();
            EXPECT_EQ(output.lines.From("it is left behind").empty(), !c.leftBehind);
        }
        controls->Set([](SDeviceControls& s) { s.closeGate = true; });
        EXPECT_TRUE(controls->WaitFor([](SDeviceControls& s) { return s.destroyed; }));
    }
}

// Retries of a device that cannot be opened wait a second of the wall clock service, and only
// while a sound plays: once nothing plays, no time brings another, and the next sound does.
// The clock moves only once the opener has timed its last try, which a loaded machine may let
// it do well after the device's open has returned.
TEST(AudioOutput, RetriesWaitASecondOfTheClockWhileASoundPlays) {
    HeldOutput output(true);
    output.controls->Set([](SDeviceControls& c) { c.failing = true; });
    ASSERT_TRUE(GetAudioMixer());
    auto music = std::make_unique<LoopingSound>();
    ASSERT_TRUE(output.lines.WaitFor("no audio device (the server is down)"));
    ASSERT_TRUE(output.WaitForTimedOpen(1));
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
        ASSERT_TRUE(output.WaitForTimedOpen(n + 1));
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
