/*
 * Gives out emulated sound buffers and mixes them for the output thread. Admits refuses a format
 * or a full mixer before any buffer memory is taken. CreateBuffer then builds the buffer, and Made
 * drops it if it turned out invalid. Attach and Detach are open only to AudioBuffer as a friend.
 * They keep the list of live buffers under m_mutex. Render takes that same lock for each whole
 * call while it sums every listed buffer. The play listener has its own mutex, so the callback
 * never runs under the mixer lock.
 */
#include "SOUND/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "CORE/CLogWindow.h"
#include "SOUND/SoundRefusals.h"

namespace kestrin {

namespace {
// Frames per mixing pass. m_mix holds twice this for stereo, so Render splits 2500 frames into
// passes of 1024, 1024 and 452.
constexpr size_t kMixFrames = 1024;
}

// A rate of 0 falls back to 44100 Hz.
AudioMixer::AudioMixer(uint32_t rate) : m_rate(rate ? rate : 44100), m_mix(kMixFrames * 2) {}

bool AudioMixer::IsPlayableFormat(const SAudioFormat& format) {
    return (format.channels == 1 || format.channels == 2) &&
           (format.bitsPerSample == 8 || format.bitsPerSample == 16 || format.bitsPerSample == 24 ||
            format.bitsPerSample == 32) &&
           format.samplesPerSec >= kMinRate && format.samplesPerSec <= kMaxRate;
}

// The rate is checked apart from the rest so that it gets its own message with the allowed range.
// The cap is checked last.
bool AudioMixer::Admits(const SAudioFormat& format) {
    // A game may ask for the same sound every frame: each refusal is said once (SoundRefusals.h).
    if (format.samplesPerSec < kMinRate || format.samplesPerSec > kMaxRate) {
        SayRefusal(ELogLevel::Error, "a sound of %u Hz cannot be played: sounds play at %u to %u Hz",
                   format.samplesPerSec, kMinRate, kMaxRate);
        return false;
    }
    if (!IsPlayableFormat(format)) {
        SayRefusal(ELogLevel::Error, "%u Hz, %u-bit, %u-channel PCM cannot be played", format.samplesPerSec,
                   format.bitsPerSample, format.channels);
        return false;
    }
    return !RefusedAtCap();
}

std::shared_ptr<AudioBuffer> AudioMixer::CreateBuffer(const SAudioFormat& format, uint32_t bytes,
                                                      const std::vector<uint32_t>& notifyOffsets) {
    // Before the buffer's memory is taken; its attachment checks the cap again.
    if (!Admits(format)) return nullptr;
    return Made(std::make_shared<AudioBuffer>(shared_from_this(), format, bytes, notifyOffsets));
}

std::shared_ptr<AudioBuffer> AudioMixer::CreateBuffer(const SAudioFormat& format,
                                                      std::shared_ptr<const std::vector<uint8_t>> data,
                                                      const std::vector<uint32_t>& notifyOffsets) {
    if (!Admits(format)) return nullptr;
    return Made(std::make_shared<AudioBuffer>(shared_from_this(), format, std::move(data), notifyOffsets));
}

// When the mixer is at the cap, the cap line stands in for the format line. The cap line is said
// only once per episode.
std::shared_ptr<AudioBuffer> AudioMixer::Made(std::shared_ptr<AudioBuffer> buffer) {
    if (!buffer->IsValid()) {
        const SAudioFormat& format = buffer->GetFormat();
        if (!RefusedAtCap())
            SayRefusal(ELogLevel::Error, "%u Hz, %u-bit, %u-channel PCM cannot be played", format.samplesPerSec,
                       format.bitsPerSample, format.channels);
        return nullptr;
    }
    SoundStarted();
    return buffer;
}

// Buffers on one shared vector are counted once by its address. Three buffers sharing 1 MB plus
// one own 200 KB buffer give 1.2 MB.
int64_t AudioMixer::GetBytesHeld() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::unordered_set<const std::vector<uint8_t>*> shared;
    int64_t bytes = 0;
    for (AudioBuffer* buffer : m_buffers) {
        const std::vector<uint8_t>* data = buffer->GetSharedData();
        if (!data || shared.insert(data).second) bytes += buffer->GetSize();
    }
    return bytes;
}

// The decision is made under the lock, but the log line is written after the lock is released.
// This keeps the output thread from waiting on logging.
bool AudioMixer::RefusedAtCap() {
    bool say = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_buffers.size() < kMaxBuffers) return false;
        say = !m_capSaid;
        m_capSaid = true;
    }
    if (say)
        Log(ELogLevel::Error, "sound",
            "%zu sounds play at once, as many as the mix can take: further sounds are not played until some "
            "have ended",
            kMaxBuffers);
    return true;
}

bool AudioMixer::Attach(AudioBuffer* buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_buffers.size() >= kMaxBuffers) return false;
    m_buffers.push_back(buffer);
    return true;
}

void AudioMixer::Detach(AudioBuffer* buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), buffer), m_buffers.end());
    // The flag is cleared only at three quarters of the cap, that is 96 of 128 buffers. Hovering
    // at the cap therefore does not log a line for each sound.
    if (m_buffers.size() <= kMaxBuffers * 3 / 4) m_capSaid = false;
}

bool AudioMixer::IsPlaying() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (AudioBuffer* buffer : m_buffers)
        if (buffer->IsPlayingLocked()) return true;
    return false;
}

void AudioMixer::SetPlayListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_playListener = std::move(listener);
}

void AudioMixer::NotifyPlay() {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (m_playListener) m_playListener();
}

// The lock covers the whole request, so no buffer attaches, detaches or moves its cursor mid-mix.
// A sample of 1.0 scales to 32768 and clamps to 32767. A sample of -1.0 gives -32768, and the
// values in between are rounded to nearest.
void AudioMixer::Render(int16_t* stereo, size_t frames) {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (frames > 0) {
        const size_t n = std::min(frames, kMixFrames);
        std::fill(m_mix.begin(), m_mix.begin() + 2 * n, 0.0f);
        for (AudioBuffer* buffer : m_buffers) buffer->MixInto(m_mix.data(), n);
        for (size_t i = 0; i < 2 * n; ++i) {
            const float v = m_mix[i] * 32768.0f;
            stereo[i] = v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : static_cast<int16_t>(std::lrintf(v));
        }
        stereo += 2 * n;
        frames -= n;
    }
}

}  // namespace kestrin
