#include "SOUND/Platform/ReopeningAudioOutput.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "CORE/CLogWindow.h"
#include "CORE/CTimer.h"
#include "CORE/Platform/IClock.h"
#include "SOUND/AudioMixer.h"

namespace kestrin {

namespace {

// Times are read from the wall clock service (real time, in the harness too), so that tests
// decide when a retry is due.
//
// An open that has not answered in this time is reported (the input methods' daemons get
// the same bound); the game runs silent meanwhile either way.
constexpr uint32_t kSlowOpenMs = 200;
// A device that failed to open or was lost is tried again this long after the last try, while
// a sound plays; when nothing plays, the next sound's start tries it.
constexpr uint32_t kRetryMs = 1000;
// How often a device is asked whether it was lost, while a sound plays through it.
constexpr uint32_t kWatchMs = 100;
constexpr uint32_t kPaceMs = 10;
// The close waits this long for the device to close. On a machine whose processors are plainly
// busy (IClock::ProcessorsBusy) a working server, or the closing thread itself, may take
// seconds to be run at all: there the close waits on, half a second at a time while the machine
// stays busy, up to kCloseBusyWaitMs in all. A server that is stopped never closes: its device
// is left behind either way, sooner on an idle machine.
constexpr uint32_t kCloseWaitMs = 500;
constexpr uint32_t kCloseBusyWaitMs = 3000;
// The silent pace renders in pieces of this many frames, and catches up at most a second
// after the process stood still.
constexpr size_t kPaceFrames = 4096;

}  // namespace

// The threads rest on wake, with no time limit, while nothing plays: a sound's start (the
// mixer's play listener), a change of the device's state (open, opening, live) or the close
// wakes them. They wait with a time limit only while a sound plays (the pacer's pace without
// a device, the opener's watch of a live device and its retries) and while an open is under
// way that has not been reported yet.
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
    // An Open is under way since openingSince (wall clock milliseconds).
    bool opening = false;
    uint32_t openingSince = 0;
    // The current outage has had its line. Lines are said with mutex held and only while
    // nobody has asked to stop: a thread left behind says nothing once the process may be
    // ending.
    bool said = false;
    // What the threads do, for tests: how many rest, how many of those have been woken and
    // not yet run (a loaded machine may leave them so for a while), how often they woke.
    int resting = 0;
    int wokenResting = 0;
    uint64_t wakes = 0;

    // Wakes the threads; with mutex held.
    void Wake() {
        wokenResting = resting;
        wake.notify_all();
    }
};

namespace {

using SShared = ReopeningAudioOutput::SShared;

// Read with the mutex held and only while nobody has asked to stop: a clock service that a
// test puts back after the close is not read by a thread left behind.
uint32_t Now() { return CTimer::GetWallClock().GetMilliseconds(); }

bool Playing(SShared& s) { return s.mixer->IsPlaying(); }

// Waits with no time limit until done().
template <class Done>
void Rest(std::unique_lock<std::mutex>& lock, SShared& s, Done done) {
    if (done()) return;
    ++s.resting;
    while (!done()) {
        s.wake.wait(lock);
        if (s.wokenResting > 0) --s.wokenResting;
        ++s.wakes;
    }
    --s.resting;
}

// Waits until done() (true) or until ms have gone by on the clock since start (false).
template <class Done>
bool WaitFrom(std::unique_lock<std::mutex>& lock, SShared& s, uint32_t start, uint32_t ms, Done done) {
    for (;;) {
        if (done()) return true;
        const uint32_t gone = Now() - start;
        if (gone >= ms) return false;
        s.wake.wait_for(lock, std::chrono::milliseconds(ms - gone));
        ++s.wakes;
    }
}

void RunOpener(std::shared_ptr<SShared> s) {
    // Named so that a look at the process's threads (top -H, /proc) tells them apart.
    pthread_setname_np(pthread_self(), "sound opener");
    const auto playingOrStopped = [&] { return s->stop || Playing(*s); };
    const auto silentOrStopped = [&] { return s->stop || !Playing(*s); };
    bool tried = false;
    uint32_t lastTry = 0;
    std::unique_lock<std::mutex> lock(s->mutex);
    while (!s->stop) {
        if (tried) {
            // The next try comes a second after the last, and only while a sound plays.
            do {
                Rest(lock, *s, playingOrStopped);
            } while (!s->stop && WaitFrom(lock, *s, lastTry, kRetryMs, silentOrStopped));
            if (s->stop) break;
        }
        tried = true;
        s->opening = true;
        s->openingSince = lastTry = Now();
        s->Wake();
        lock.unlock();
        std::string error;
        const bool failed = s->device->Open(*s->mixer, error);
        lock.lock();
        s->opening = false;
        s->Wake();
        if (failed) {
            if (!s->said && !s->stop)
                Log(ELogLevel::Warning, "sound", "no audio device (%s); the game runs silent until one opens",
                    error.c_str());
            s->said = true;
            if (!s->stop) lastTry = Now();
            continue;
        }
        if (s->said && !s->stop) Log(ELogLevel::Note, "sound", "the audio device is open; the sound is back");
        s->said = false;
        s->live = true;
        s->Wake();
        // The device is watched while sounds play through it; a loss while nothing plays is
        // found when the next sound starts.
        std::string why;
        while (!s->stop) {
            Rest(lock, *s, playingOrStopped);
            if (s->stop || WaitFrom(lock, *s, Now(), kWatchMs, silentOrStopped)) continue;
            lock.unlock();
            const bool lost = s->device->IsLost(why);
            lock.lock();
            if (lost) break;
        }
        // The pacer takes the mix over from here, before a close that may wait.
        s->live = false;
        s->Wake();
        if (!s->stop) {
            Log(ELogLevel::Warning, "sound",
                "the audio device was lost (%s); the game runs silent until it opens again", why.c_str());
            s->said = true;
        }
        lock.unlock();
        s->device->Close();
        lock.lock();
        if (!s->stop) lastTry = Now();
    }
    s->openerDone = true;
    s->finished.notify_all();
}

// Renders the mix into nothing at the pace of the wall clock while sounds play and the device
// does not take them, and reports an open that keeps the opener waiting.
void RunPacer(std::shared_ptr<SShared> s) {
    pthread_setname_np(pthread_self(), "sound pacer");
    const uint64_t rate = s->mixer->GetRate();
    std::vector<int16_t> scratch(kPaceFrames * 2);
    bool pacing = false;
    uint32_t start = 0;
    uint64_t rendered = 0;
    const auto stopped = [&] { return s->stop; };
    const auto mustPace = [&] { return !s->live && Playing(*s); };
    const auto openToReport = [&] { return s->opening && !s->said; };
    std::unique_lock<std::mutex> lock(s->mutex);
    while (!s->stop) {
        if (openToReport() && Now() - s->openingSince >= kSlowOpenMs) {
            Log(ELogLevel::Warning, "sound",
                "the audio device has not opened within %d ms (its server does not answer); the game runs "
                "silent until it does",
                static_cast<int>(kSlowOpenMs));
            s->said = true;
        }
        if (!mustPace()) {
            pacing = false;
            if (openToReport()) {
                const uint32_t since = s->openingSince;
                WaitFrom(lock, *s, since, kSlowOpenMs,
                         [&] { return s->stop || !openToReport() || s->openingSince != since || mustPace(); });
            } else {
                Rest(lock, *s, [&] { return s->stop || openToReport() || mustPace(); });
            }
            continue;
        }
        const uint32_t now = Now();
        if (!pacing) {
            pacing = true;
            start = now;
            rendered = 0;
        }
        const uint64_t due = static_cast<uint64_t>(now - start) * rate / 1000;
        if (due > rendered + rate) rendered = due - rate;
        if (due > rendered) {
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
        if (!s->stop) WaitFrom(lock, *s, Now(), kPaceMs, stopped);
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
    // A sound's start wakes the threads. The mixer keeps only a weak reference: the threads'
    // data holds the mixer.
    std::weak_ptr<SShared> weak = s;
    mixer.SetPlayListener([weak] {
        if (const std::shared_ptr<SShared> shared = weak.lock()) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->Wake();
        }
    });
    m_pacer = std::thread(RunPacer, s);
    m_opener = std::thread(RunOpener, s);
    return false;
}

void ReopeningAudioOutput::Close() {
    if (!m_shared) return;
    m_shared->mixer->SetPlayListener(nullptr);
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->Wake();
    const auto closed = [&] { return m_shared->openerDone && m_shared->pacerDone; };
    // The caller's thread reads the clock service it has installed.
    IClock& clock = CTimer::GetWallClock();
    const uint32_t start = clock.GetMilliseconds();
    uint32_t limit = kCloseWaitMs;
    while (!closed()) {
        const uint32_t gone = clock.GetMilliseconds() - start;
        if (gone < limit) {
            m_shared->finished.wait_for(lock, std::chrono::milliseconds(limit - gone));
        } else if (limit < kCloseBusyWaitMs && clock.ProcessorsBusy()) {
            limit += kCloseWaitMs;
        } else {
            break;
        }
    }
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

ReopeningAudioOutput::SRest ReopeningAudioOutput::GetRest() const {
    SRest rest;
    if (!m_shared) return rest;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // A thread woken but not yet run is about to wake: it does not rest.
    rest.resting = m_shared->resting - m_shared->wokenResting;
    rest.wakes = m_shared->wakes;
    return rest;
}

}  // namespace kestrin
