#pragma once
// Our own mixer over one output: every emulated sound buffer adds itself into a stereo
// float mix at the output's rate, which leaves as signed 16-bit stereo.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "SOUND/AudioBuffer.h"

namespace kestrin {

class AudioMixer : public std::enable_shared_from_this<AudioMixer> {
public:
    explicit AudioMixer(uint32_t rate);
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    uint32_t GetRate() const { return m_rate; }
    // A silent buffer of that many bytes (at least one frame) with notifications at the
    // offsets (AudioBuffer::kNotifyStop for the stop); null, with a log line, when the format
    // cannot be played or kMaxBuffers buffers exist already.
    std::shared_ptr<AudioBuffer> CreateBuffer(const SAudioFormat& format, uint32_t bytes,
                                              const std::vector<uint32_t>& notifyOffsets);
    // A buffer that plays data as it is, shared with its other holders (one sound file played
    // on many channels is held once); null, with a log line, as for CreateBuffer.
    std::shared_ptr<AudioBuffer> CreateBuffer(const SAudioFormat& format,
                                              std::shared_ptr<const std::vector<uint8_t>> data,
                                              const std::vector<uint32_t>& notifyOffsets);
    // Whether a buffer of that format would be made now, before its data is made; says why
    // not, as CreateBuffer would.
    bool Admits(const SAudioFormat& format);
    // Sample formats a buffer plays: 1 or 2 channels of 8-, 16-, 24- or 32-bit PCM at kMinRate
    // to kMaxRate.
    static bool IsPlayableFormat(const SAudioFormat& format);
    // Bytes of PCM the buffers hold, data shared by several counted once.
    int64_t GetBytesHeld();
    // Mixes frames of interleaved stereo; the output thread calls it.
    void Render(int16_t* stereo, size_t frames);

    std::mutex& Mutex() { return m_mutex; }
    // Whether a buffer plays (or still plays its tail).
    bool IsPlaying();
    // Called each time a buffer starts to play, without the mixer's lock, so that an output
    // resting while nothing plays wakes up; empty for none.
    void SetPlayListener(std::function<void()> listener);
    // Bytes of PCM a buffer may hold at most.
    static constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFFu;
    // The sample rates a buffer may have: what sound devices play, from 8 kHz (telephone
    // voices) to 192 kHz, with room below for older odd and lo-fi rates (2, 4, 5.5 kHz). Further
    // below, the resampler makes ever more output from the thousand-odd frames its filter needs
    // to start (at 1 kHz about a second, at 1 Hz hundreds of megabytes and seconds of work for
    // each buffer); above, each output frame costs ever more input frames.
    static constexpr uint32_t kMinRate = 1000;
    static constexpr uint32_t kMaxRate = 192000;
    // Buffers that may exist at once: mixing that many, all resampled, takes about a fifth of a
    // core (bench_sound's BM_MixAtTheCap), where games play a few dozen at most. Further buffers
    // are refused, with a log line when the cap is first reached and again only once the count
    // has come down to three quarters of it. The cap bounds the memory of sounds that share
    // nothing; a file played on many channels shares its data.
    static constexpr size_t kMaxBuffers = 128;

private:
    friend class AudioBuffer;
    // False when kMaxBuffers are attached already.
    bool Attach(AudioBuffer* buffer);
    void Detach(AudioBuffer* buffer);
    void NotifyPlay();
    // Whether the cap refuses another buffer; says so when the episode has not been said.
    bool RefusedAtCap();
    // A buffer made for CreateBuffer: null, with a line, when it cannot play.
    std::shared_ptr<AudioBuffer> Made(std::shared_ptr<AudioBuffer> buffer);

    uint32_t m_rate;
    std::mutex m_mutex;
    std::vector<AudioBuffer*> m_buffers;
    bool m_capSaid = false;
    std::vector<float> m_mix;
    std::mutex m_listenerMutex;
    std::function<void()> m_playListener;
};

}  // namespace kestrin
