#include "SOUND/Platform/SdlAudioOutput.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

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

// SDL's audio thread sleeps in the sound server's poll until the server next asks for data,
// which on a new stream may be a second or two away, and SDL's close waits for that thread.
// So while the close waits, the thread is woken by a signal whose handler does nothing: the
// poll ends (signals never restart it), the thread sees the close and ends, whether or not
// the server answers. Only a close that waits on something else (the server inside SDL's
// own calls) is then left to the caller's bound. SIGURG is otherwise ignored, so one that
// reaches another thread changes nothing; the handler restarts what it interrupts there.
constexpr int kWakeSignal = SIGURG;
constexpr auto kWakeEvery = std::chrono::milliseconds(5);
// Wakes stop after this many, for a close that will not end (it is left behind).
constexpr int kWakes = 400;

void IgnoreWake(int) {}

void InstallWakeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = &IgnoreWake;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(kWakeSignal, &action, nullptr);
    });
}

// Signals every playback thread of SDL's in the process (named "SDLAudioP<n>" by SDL); one of
// a device left behind earlier is woken too, which only helps it end.
void WakeSdlAudioThreads() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string comm = std::string("/proc/self/task/") + entry->d_name + "/comm";
        const int fd = open(comm.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char name[32] = {};
        const ssize_t got = read(fd, name, sizeof name - 1);
        close(fd);
        if (got > 0 && std::strncmp(name, "SDLAudioP", 9) == 0)
            syscall(SYS_tgkill, self, static_cast<pid_t>(std::atoi(entry->d_name)), kWakeSignal);
    }
    closedir(tasks);
}

// Closes the device while its audio thread is woken every few milliseconds.
void CloseWaking(SDL_AudioDeviceID device) {
    InstallWakeHandler();
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    std::thread waker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (int i = 0; i < kWakes && !closed; ++i) {
            lock.unlock();
            WakeSdlAudioThreads();
            lock.lock();
            changed.wait_for(lock, kWakeEvery, [&] { return closed; });
        }
    });
    SDL_CloseAudioDevice(device);
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }
    changed.notify_all();
    waker.join();
}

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
    CloseWaking(m_device);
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
