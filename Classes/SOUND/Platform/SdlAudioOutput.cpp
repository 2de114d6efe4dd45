#include "SOUND/Platform/SdlAudioOutput.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "SOUND/AudioMixer.h"

namespace kestrin {

namespace {

// SDL's audio calls are not made from two threads at once: an output given up while it
// closes (its server hangs) may still be inside SDL when the next one opens. Never
// destroyed, since a thread left waiting in SDL may hold it when the process ends.
std::mutex& SdlAudioLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// SDL's calls here run on a thread SDL did not make, whose SDL data (the error text) SDL
// frees only when asked: each call frees it once done.
struct SThreadDataRelease {
    ~SThreadDataRelease() { SDL_TLSCleanup(); }
};

// The driver that opened a device last (under SdlAudioLock).
std::string& LastDriver() {
    static std::string* driver = new std::string;
    return *driver;
}

// A callback that has not run for this long, seen over at least this many polls, means SDL's
// audio thread waits on a server that does not answer. Both are asked so that a pause of the
// whole machine (a suspend) does not count.
constexpr auto kStallTime = std::chrono::seconds(2);
constexpr int kStallPolls = 10;

}  // namespace

void SdlAudioOutput::Callback(void* user, uint8_t* stream, int length) {
    auto* self = static_cast<SdlAudioOutput*>(user);
    self->m_callbacks.fetch_add(1, std::memory_order_relaxed);
    if (self->m_givenUp.load(std::memory_order_acquire)) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    self->m_mixer->Render(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 4);
}

bool SdlAudioOutput::Open(AudioMixer& mixer, std::string& error) {
    Close();
    std::lock_guard<std::mutex> lock(SdlAudioLock());
    SThreadDataRelease release;
    // The first open lets SDL choose among its drivers. Later ones, after a failure or a
    // loss, ask the driver that worked before, or the sound server's, so that trying again
    // every few seconds does not make every other driver complain on stderr each time. A
    // driver the player names in SDL_AUDIODRIVER is always used. The driver alone is started
    // (not SDL's audio subsystem): this runs beside the frame thread, which owns the rest of
    // SDL.
    const char* driver = nullptr;
    if (m_tried && !std::getenv("SDL_AUDIODRIVER")) driver = LastDriver().empty() ? "pulseaudio" : LastDriver().c_str();
    m_tried = true;
    if (SDL_AudioInit(driver) != 0) {
        error = SDL_GetError();
        return true;
    }
    m_mixer = &mixer;
    m_givenUp = false;
    m_seenCallbacks = m_callbacks.load();
    m_stillPolls = 0;
    m_stillSince = std::chrono::steady_clock::now();
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = static_cast<int>(mixer.GetRate());
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudioOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have;
    // SDL converts to whatever the device wants; the mixer keeps its own rate.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
        error = SDL_GetError();
        m_mixer = nullptr;
        SDL_AudioQuit();
        return true;
    }
    if (const char* name = SDL_GetCurrentAudioDriver()) LastDriver() = name;
    SDL_PauseAudioDevice(m_device, 0);
    return false;
}

void SdlAudioOutput::Close() {
    if (m_device == 0) return;
    m_givenUp = true;
    std::lock_guard<std::mutex> lock(SdlAudioLock());
    SThreadDataRelease release;
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    m_mixer = nullptr;
    // The next Open starts the driver afresh: a server that came back is found again.
    SDL_AudioQuit();
}

bool SdlAudioOutput::IsLost(std::string& why) {
    if (m_device == 0) return false;
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(SdlAudioLock());
        SThreadDataRelease release;
        stopped = SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED;
    }
    const auto now = std::chrono::steady_clock::now();
    const uint64_t callbacks = m_callbacks.load();
    if (callbacks != m_seenCallbacks) {
        m_seenCallbacks = callbacks;
        m_stillPolls = 0;
        m_stillSince = now;
    } else {
        ++m_stillPolls;
    }
    if (stopped) {
        why = "it went away";
    } else if (m_stillPolls >= kStallPolls && now - m_stillSince >= kStallTime) {
        why = "it has taken no sound for 2 s";
    } else {
        return false;
    }
    m_givenUp = true;
    return true;
}

}  // namespace kestrin
