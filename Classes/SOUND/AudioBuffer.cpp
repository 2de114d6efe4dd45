/*
 * Plays one PCM sound through a shared mixer. The bytes are either the buffer's own, writable
 * through Lock, or a shared read-only vector. On each mix pass TakeFrames walks the cursor through
 * whole blocks and converts runs to interleaved stereo float. MixInto adds them, scaled by the
 * gain, into the output, going through a resampler when the sound's rate differs from the mixer's.
 * Reaching a notification offset or stopping sets a flag that TakeNotification hands out once.
 * Public methods take the mixer's mutex; MixInto, TakeFrames and StopLocked take none themselves.
 */
#include "SOUND/AudioBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "SOUND/AudioMixer.h"
#include "SOUND/Platform/IAudioResampler.h"

namespace kestrin {

namespace {

// Frames converted per step: bounds the scratch memory of each buffer.
constexpr size_t kChunkFrames = 1024;

// Writes 2 * frames floats to out, left and right interleaved. Samples are read little-endian, and
// 8-bit ones are unsigned around 128.
void ToStereoFloat(const uint8_t* src, size_t frames, const SAudioFormat& format, float* out) {
    const size_t samples = frames * format.channels;
    float* converted = out;
    // Mono is converted into the upper half of the run, then spread to both sides.
    if (format.channels == 1) converted = out + frames;
    switch (format.bitsPerSample) {
        case 8:
            for (size_t i = 0; i < samples; ++i) converted[i] = (static_cast<int>(src[i]) - 128) * (1.0f / 128.0f);
            break;
        case 16:
            for (size_t i = 0; i < samples; ++i) {
                const int16_t v = static_cast<int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
                converted[i] = v * (1.0f / 32768.0f);
            }
            break;
        case 24:
            for (size_t i = 0; i < samples; ++i) {
                const uint8_t* p = src + 3 * i;
                // The three bytes fill the top of a 32-bit word, and the signed shift by 8 brings
                // them back with the sign extended.
                const int32_t v =
                    static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                         static_cast<uint32_t>(p[2]) << 24) >>
                    8;
                converted[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
            }
            break;
        default:  // 32
            for (size_t i = 0; i < samples; ++i) {
                const uint8_t* p = src + 4 * i;
                const int32_t v =
                    static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
                // The product is formed in double and rounded to float once.
                converted[i] = static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
            }
            break;
    }
    if (format.channels == 1) {
        for (size_t i = 0; i < frames; ++i) {
            const float v = converted[i];
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
    }
}

}  // namespace

AudioBuffer::AudioBuffer(std::shared_ptr<AudioMixer> mixer, const SAudioFormat& format, uint32_t bytes,
                         const std::vector<uint32_t>& notifyOffsets)
    : m_mixer(std::move(mixer)), m_format(format) {
    // Any failed check leaves m_valid false, and every public method then does nothing or returns
    // its empty value.
    if (!m_mixer || !AudioMixer::IsPlayableFormat(format) || bytes < format.BlockAlign() ||
        bytes > AudioMixer::kMaxBufferBytes)
        return;
    // 8-bit PCM is unsigned: its silence is 0x80.
    m_data.assign(bytes, format.bitsPerSample == 8 ? 0x80 : 0);
    m_bytes = m_data.data();
    m_size = bytes;
    m_valid = Init(notifyOffsets);
}

AudioBuffer::AudioBuffer(std::shared_ptr<AudioMixer> mixer, const SAudioFormat& format,
                         std::shared_ptr<const std::vector<uint8_t>> data, const std::vector<uint32_t>& notifyOffsets)
    : m_mixer(std::move(mixer)), m_format(format), m_shared(std::move(data)) {
    if (!m_mixer || !m_shared || !AudioMixer::IsPlayableFormat(format) || m_shared->size() < format.BlockAlign() ||
        m_shared->size() > AudioMixer::kMaxBufferBytes)
        return;
    m_bytes = m_shared->data();
    m_size = static_cast<uint32_t>(m_shared->size());
    m_valid = Init(notifyOffsets);
}

bool AudioBuffer::Init(const std::vector<uint32_t>& notifyOffsets) {
    m_block = m_format.BlockAlign();
    // The end is rounded down to whole blocks: 10 bytes with 4-byte blocks play 8.
    m_end = m_size / m_block * m_block;
    for (uint32_t offset : notifyOffsets)
        m_notifyOffsets.push_back(offset == kNotifyStop ? offset : offset / m_block * m_block);
    // One atomic flag per offset, all clear; TakeNotification reads them without the mutex.
    m_notified.reset(new std::atomic<bool>[m_notifyOffsets.size()]);
    for (size_t i = 0; i < m_notifyOffsets.size(); ++i) m_notified[i] = false;
    // Scratch for one chunk in stereo: 2 floats per frame.
    m_source.resize(kChunkFrames * 2);
    m_converted.resize(kChunkFrames * 2);
    // A resampler is made only when the rates differ. Failing to make one leaves the buffer
    // invalid, as does a refused Attach.
    if (m_format.samplesPerSec != m_mixer->GetRate()) {
        m_resampler = CreateAudioResampler(m_format.samplesPerSec, m_mixer->GetRate());
        if (!m_resampler) return false;
    }
    return m_mixer->Attach(this);
}

// Only a buffer that was attached is detached.
AudioBuffer::~AudioBuffer() {
    if (m_valid) m_mixer->Detach(this);
}

uint8_t* AudioBuffer::Lock(uint32_t offset, uint32_t size) {
    // The offset is checked first so m_size - offset cannot wrap; shared data is never handed out
    // for writing.
    if (!m_valid || m_shared || offset > m_size || size > m_size - offset) return nullptr;
    return m_data.data() + offset;
}

void AudioBuffer::Play(bool looping) {
    if (!m_valid) return;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(m_mixer->Mutex());
        // Only a start from stopped clears the resampler and sends NotifyPlay; Play on a playing
        // buffer just updates looping.
        if (!m_playing) {
            // A tail left from an earlier end is not played into the new start.
            if (m_resampler) m_resampler->Clear();
            m_draining = false;
            started = true;
        }
        m_playing = true;
        m_looping = looping;
    }
    // NotifyPlay is called after the lock is released.
    if (started) m_mixer->NotifyPlay();
}

// Clears the resampler and the drain every time, but sends the stop notification only when it was
// playing.
void AudioBuffer::StopLocked() {
    if (m_resampler) m_resampler->Clear();
    m_draining = false;
    if (m_playing) {
        m_playing = false;
        Notify(kNotifyStop);
    }
}

void AudioBuffer::Stop() {
    if (!m_valid) return;
    std::lock_guard<std::mutex> lock(m_mixer->Mutex());
    StopLocked();
}

void AudioBuffer::SetCurrentPosition(uint32_t position) {
    if (!m_valid) return;
    std::lock_guard<std::mutex> lock(m_mixer->Mutex());
    // Rounded down to a block and capped at m_end. With 4-byte blocks, 1001 gives 1000, and 9000
    // on an end of 4000 gives 4000.
    m_cursor = std::min(position / m_block * m_block, m_end);
    if (m_resampler) m_resampler->Clear();
    m_draining = false;
}

uint32_t AudioBuffer::GetCurrentPosition() {
    if (!m_valid) return 0;
    std::lock_guard<std::mutex> lock(m_mixer->Mutex());
    return m_cursor;
}

bool AudioBuffer::IsPlaying() {
    if (!m_valid) return false;
    std::lock_guard<std::mutex> lock(m_mixer->Mutex());
    // A resampled sound plays until its tail has left the resampler.
    return IsPlayingLocked();
}

void AudioBuffer::SetVolume(int32_t hundredthsOfDecibel) {
    // Hundredths of a decibel to linear gain: -10000 and below mute, 0 and above are unity, and
    // -600 gives 10^-0.3, about 0.5.
    const float gain = hundredthsOfDecibel <= -10000 ? 0.0f
                       : hundredthsOfDecibel >= 0    ? 1.0f
                                                     : static_cast<float>(std::pow(10.0, hundredthsOfDecibel / 2000.0));
    if (!m_valid) return;
    std::lock_guard<std::mutex> lock(m_mixer->Mutex());
    m_gain = gain;
}

bool AudioBuffer::TakeNotification(size_t index) {
    if (!m_valid || index >= m_notifyOffsets.size()) return false;
    // exchange clears the flag as it reads it, so each notification is taken once.
    return m_notified[index].exchange(false);
}

void AudioBuffer::Notify(uint32_t offset) {
    // Every entry equal to offset is set, duplicates included.
    for (size_t i = 0; i < m_notifyOffsets.size(); ++i)
        if (m_notifyOffsets[i] == offset) m_notified[i] = true;
}

size_t AudioBuffer::TakeFrames(float* out, size_t maxFrames) {
    size_t taken = 0;
    while (taken < maxFrames && m_playing) {
        // At the end a non-looping sound stops and notifies. With a resampler it is flushed, and
        // draining keeps MixInto pulling its tail. A looping sound wraps to 0.
        if (m_cursor >= m_end) {
            if (!m_looping) {
                m_playing = false;
                Notify(kNotifyStop);
                if (m_resampler) {
                    m_resampler->Flush();
                    m_draining = true;
                }
                break;
            }
            m_cursor = 0;
        }
        // The run ends at the next notification offset or at the end of the buffer.
        uint32_t boundary = m_end;
        for (uint32_t offset : m_notifyOffsets) {
            // An offset is notified when the cursor stands on it, so a looping sound notifies it
            // again on every pass.
            if (offset == m_cursor) Notify(offset);
            if (offset > m_cursor && offset < boundary) boundary = offset;
        }
        // With 4-byte blocks, cursor 0 and an offset at 400, this run is at most 100 frames, and
        // the next pass starts on 400 and notifies it.
        const size_t run = std::min<size_t>(maxFrames - taken, (boundary - m_cursor) / m_block);
        ToStereoFloat(m_bytes + m_cursor, run, m_format, out + 2 * taken);
        m_cursor += static_cast<uint32_t>(run * m_block);
        taken += run;
    }
    return taken;
}

// Adds into stereo rather than overwriting it, so several buffers sum into one output.
void AudioBuffer::MixInto(float* stereo, size_t frames) {
    if (!m_playing && !m_draining) return;
    const float gain = m_gain;
    size_t done = 0;
    while (done < frames) {
        size_t got = 0;
        if (!m_resampler) {
            got = TakeFrames(m_converted.data(), std::min(frames - done, kChunkFrames));
            if (got == 0) break;
        } else {
            // The resampler's output is used first; new source is fed only when it is empty.
            const size_t available = m_resampler->Available();
            if (available == 0) {
                // Stopped and empty: the tail is out, and draining ends.
                if (!m_playing) {
                    m_draining = false;
                    break;
                }
                // Enough source for what is still wanted, plus a little for the filter.
                const uint64_t want =
                    (static_cast<uint64_t>(frames - done) * m_format.samplesPerSec + m_mixer->GetRate() - 1) /
                        m_mixer->GetRate() +
                    16;
                const size_t taken = TakeFrames(m_source.data(), std::min<uint64_t>(want, kChunkFrames));
                // A true result from Put stops the sound. A run of 0 frames loops back to the
                // stopped check above.
                if (taken > 0 && m_resampler->Put(m_source.data(), taken)) {
                    StopLocked();
                    break;
                }
                continue;
            }
            const size_t take = std::min(std::min(available, frames - done), kChunkFrames);
            got = m_resampler->Get(m_converted.data(), take);
            // No output while frames were reported available stops the sound.
            if (got == 0) {
                StopLocked();
                break;
            }
        }
        float* dst = stereo + 2 * done;
        const float* src = m_converted.data();
        // Each sample is scaled by the gain read at the start of the pass.
        for (size_t i = 0; i < 2 * got; ++i) dst[i] += src[i] * gain;
        done += got;
    }
}

}  // namespace kestrin
