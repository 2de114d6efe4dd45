#include "SOUND/Platform/ReopeningAudioOutput.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "CORE/CLogWindow.h"
#include "SOUND/AudioMixer.h"

namespace kestrin {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An open that has not answered in this time is reported (the input methods' daemons get
// the same bound); the game runs silent meanwhile either way.
constexpr milliseconds kSlowOpen(200);
// Opens are tried again after a failure or a loss, the wait doubling up to the last.
constexpr milliseconds kFirstRetry(250);
constexpr milliseconds kLastRetry(1000);
constexpr milliseconds kWatch(100);
constexpr milliseconds kPace(10);
constexpr milliseconds kCloseWait(500);
// The silent pace renders in pieces of this many frames, and catches up at most a second
// after the process stood still.
constexpr size_t kPaceFrames = 4096;

}  // namespace

struct ReopeningAudioOutput::SShared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::shared_ptr<AudioMixer> mixer;
    std::shared_ptr<IAudioOutput> device;
    bool stop = false;
    bool openerDone = false;
    bool pacerDone = false;
    // The device takes the mix; otherwise the pacer renders it.
    bool live = false;
    // An Open is under way since openingSince.
    bool opening = false;
    Clock::time_point openingSince;
    // The current outage has had its line. Lines are said with mutex held and only while
    // nobody has asked to stop: a thread left behind says nothing once the process may be
    // ending.
    bool said = false;
};

namespace {

using SShared = ReopeningAudioOutput::SShared;

void RunOpener(std::shared_ptr<SShared> s) {
    milliseconds retry = kFirstRetry;
    std::unique_lock<std::mutex> lock(s->mutex);
    while (!s->stop) {
        s->opening = true;
        s->openingSince = Clock::now();
        lock.unlock();
        std::string error;
        const bool failed = s->device->Open(*s->mixer, error);
        lock.lock();
        s->opening = false;
        if (failed) {
            if (!s->said && !s->stop)
                Log(ELogLevel::Warning, "sound", "no audio device (%s); the game runs silent until one opens",
                    error.c_str());
            s->said = true;
            s->wake.wait_for(lock, retry, [&] { return s->stop; });
            retry = std::min(retry * 2, kLastRetry);
            continue;
        }
        if (s->said && !s->stop) Log(ELogLevel::Note, "sound", "the audio device is open; the sound is back");
        s->said = false;
        s->live = true;
        retry = kFirstRetry;
        std::string why;
        while (!s->wake.wait_for(lock, kWatch, [&] { return s->stop; })) {
            lock.unlock();
            const bool lost = s->device->IsLost(why);
            lock.lock();
            if (lost) break;
        }
        // The pacer takes the mix over from here, before a close that may wait.
        s->live = false;
        if (!s->stop) {
            Log(ELogLevel::Warning, "sound",
                "the audio device was lost (%s); the game runs silent until it opens again", why.c_str());
            s->said = true;
        }
        lock.unlock();
        s->device->Close();
        lock.lock();
        if (!s->stop) s->wake.wait_for(lock, retry, [&] { return s->stop; });
    }
    s->openerDone = true;
    s->finished.notify_all();
}

// Renders the mix into nothing at the pace of the wall clock while the device does not take
// it, and reports an open that keeps the opener waiting.
void RunPacer(std::shared_ptr<SShared> s) {
    const uint64_t rate = s->mixer->GetRate();
    std::vector<int16_t> scratch(kPaceFrames * 2);
    bool pacing = false;
    Clock::time_point start;
    uint64_t rendered = 0;
    std::unique_lock<std::mutex> lock(s->mutex);
    while (!s->wake.wait_for(lock, kPace, [&] { return s->stop; })) {
        const Clock::time_point now = Clock::now();
        if (s->opening && !s->said && now - s->openingSince >= kSlowOpen) {
            Log(ELogLevel::Warning, "sound",
                "the audio device has not opened within %d ms (its server does not answer); the game runs "
                "silent until it does",
                static_cast<int>(kSlowOpen.count()));
            s->said = true;
        }
        if (s->live) {
            pacing = false;
            continue;
        }
        if (!pacing) {
            pacing = true;
            start = now;
            rendered = 0;
            continue;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
        const uint64_t due = static_cast<uint64_t>(elapsed) * rate / 1000000;
        if (due > rendered + rate) rendered = due - rate;
        if (due <= rendered) continue;
        uint64_t left = due - rendered;
        lock.unlock();
        while (left > 0) {
            const size_t frames = static_cast<size_t>(std::min<uint64_t>(left, kPaceFrames));
            s->mixer->Render(scratch.data(), frames);
            left -= frames;
        }
        lock.lock();
        rendered = due;
    }
    s->pacerDone = true;
    s->finished.notify_all();
}

}  // namespace

ReopeningAudioOutput::ReopeningAudioOutput(std::unique_ptr<IAudioOutput> device) : m_device(std::move(device)) {}

bool ReopeningAudioOutput::Open(AudioMixer& mixer, std::string& error) {
    Close();
    if (m_leftBehind || !m_device) {
        error = "the audio device is still closing";
        return true;
    }
    auto s = std::make_shared<SShared>();
    s->mixer = mixer.shared_from_this();
    s->device = m_device;
    m_shared = s;
    m_pacer = std::thread(RunPacer, s);
    m_opener = std::thread(RunOpener, s);
    return false;
}

void ReopeningAudioOutput::Close() {
    if (!m_shared) return;
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->wake.notify_all();
    m_shared->finished.wait_for(lock, kCloseWait, [&] { return m_shared->openerDone && m_shared->pacerDone; });
    const bool openerDone = m_shared->openerDone;
    const bool pacerDone = m_shared->pacerDone;
    lock.unlock();
    if (pacerDone)
        m_pacer.join();
    else
        m_pacer.detach();
    if (openerDone) {
        m_opener.join();
    } else {
        // The process must be able to end whatever the server does: the thread keeps what it
        // uses and finishes by itself if the server ever answers.
        Log(ELogLevel::Warning, "sound", "the audio device does not close (its server hangs); it is left behind");
        m_opener.detach();
        m_leftBehind = true;
    }
    m_shared.reset();
}

}  // namespace kestrin
