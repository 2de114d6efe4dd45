/*
 * Decodes the sound stream of a movie file into interleaved 16-bit stereo at the mixer's rate, for
 * a caller that pulls it frame by frame through Read. Open must succeed first; it opens the
 * stream's decoder through its own FfmpegInput and allocates one packet and one frame for the
 * whole run. Read takes from m_queue from m_queueStart on, calling Refill when it is empty. Refill
 * feeds the decoder, places the first decoded frame against startSeconds and converts each frame
 * through Convert. Fail keeps the reason in m_error and returns true, so a true result from Fail
 * or Convert means failure; Open returns false on success.
 */
#include "GRAPHICS/Platform/FfmpegMovieSound.h"

#include "CORE/CFile.h"
#include "CORE/CLogWindow.h"
#include "SOUND/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace kestrin {

FfmpegMovieSound::~FfmpegMovieSound() { Close(); }

// Safe to call repeatedly. Freeing needs the loaded library, hence the m_av check. Resetting the
// converter's format, rate and channels makes the next frame build a new converter.
void FfmpegMovieSound::Close() {
    if (m_av) {
        m_av->swr_free(&m_swr);
        m_av->av_frame_free(&m_frame);
        m_av->av_packet_free(&m_packet);
    }
    m_input.Close();
    m_codec = nullptr;
    m_swrFormat = -1;
    m_swrRate = m_swrChannels = 0;
    m_queue.clear();
    m_queueStart = 0;
    m_placed = false;
    m_skipFrames = 0;
    m_flushing = m_ended = false;
}

bool FfmpegMovieSound::Fail(const std::string& what, int code) {
    m_error = FfmpegErrorText(m_av, what, code);
    return true;
}

// Returns true on failure with the reason in m_error, false once the decoder, packet and frame are
// ready. Each open first undoes any earlier one.
bool FfmpegMovieSound::Open(std::shared_ptr<CFile> file, uint32_t rate, double startSeconds) {
    Close();
    m_error.clear();
    m_rate = rate;
    m_startSeconds = startSeconds;
    if (rate == 0) return Fail("no sound rate", 0);
    if (!file) return Fail("no movie file", 0);
    const std::string path = file->GetName();
    std::string loadError;
    m_av = LoadFfmpeg(loadError);
    if (!m_av) return Fail(loadError, 0);
    const std::string failure = m_input.Open(*m_av, std::move(file), AVMEDIA_TYPE_AUDIO, 0);
    if (!failure.empty()) {
        Close();
        return Fail(failure, 0);
    }
    m_codec = m_input.GetCodec();
    m_packet = m_av->av_packet_alloc();
    m_frame = m_av->av_frame_alloc();
    if (!m_packet || !m_frame) {
        Close();
        return Fail("out of memory for " + path, 0);
    }
    return false;
}

// Appends the frame's samples to m_queue, converted to stereo S16 at m_rate, and returns true on
// failure with m_error set.
bool FfmpegMovieSound::Convert(AVFrame* frame) {
    const int channels = frame->ch_layout.nb_channels;
    if (channels <= 0 || frame->sample_rate <= 0) {
        Fail("the sound of the movie has no channels or no rate", 0);
        return true;
    }
    // As for sound files: far below what devices play, each decoded frame would be converted
    // into minutes of output at once (hundreds of megabytes at 1 Hz).
    if (frame->sample_rate < static_cast<int>(AudioMixer::kMinRate) ||
        frame->sample_rate > static_cast<int>(AudioMixer::kMaxRate)) {
        Log(ELogLevel::Error, "video", "the sound of the movie is at %d Hz: sounds play at %u to %u Hz; it is left out",
            frame->sample_rate, AudioMixer::kMinRate, AudioMixer::kMaxRate);
        Fail("the sound of the movie is at " + std::to_string(frame->sample_rate) + " Hz", 0);
        return true;
    }
    // The converter is rebuilt whenever the decoded sample format, rate or channel count differs
    // from the one it was built for, so a stream that changes mid-way still converts.
    if (!m_swr || frame->format != m_swrFormat || frame->sample_rate != m_swrRate || channels != m_swrChannels) {
        m_av->swr_free(&m_swr);
        AVChannelLayout in = {};
        // A layout without a channel order gets the default layout for its channel count, so the
        // resampler has a defined mapping onto stereo.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            m_av->av_channel_layout_default(&in, channels);
        else if (m_av->av_channel_layout_copy(&in, &frame->ch_layout) < 0)
            m_av->av_channel_layout_default(&in, channels);
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        const int r =
            m_av->swr_alloc_set_opts2(&m_swr, &out, AV_SAMPLE_FMT_S16, static_cast<int>(m_rate), &in,
                                      static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        m_av->av_channel_layout_uninit(&in);
        if (r < 0 || m_av->swr_init(m_swr) < 0) {
            m_av->swr_free(&m_swr);
            Fail("the sound of the movie cannot be converted", r);
            return true;
        }
        m_swrFormat = frame->format;
        m_swrRate = frame->sample_rate;
        m_swrChannels = channels;
    }
    // An upper bound on the output frames this input can produce, including those the converter
    // still holds.
    const int room = m_av->swr_get_out_samples(m_swr, frame ? frame->nb_samples : 0);
    if (room <= 0) return false;
    // Samples given are dropped from the queue's front before it grows.
    if (m_queueStart > 0) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_queueStart));
        m_queueStart = 0;
    }
    const size_t used = m_queue.size();
    // Two int16 values per stereo frame. The queue is shrunk back to what was actually made once
    // the conversion is done.
    m_queue.resize(used + size_t(room) * 2);
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(m_queue.data() + used)};
    const int made =
        m_av->swr_convert(m_swr, outPlanes, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (made < 0) {
        m_queue.resize(used);
        Fail("the sound of the movie cannot be converted", made);
        return true;
    }
    m_queue.resize(used + size_t(made) * 2);
    return false;
}

// Returns true when more samples were queued, and false at the end, on failure, or while the
// program is closing.
bool FfmpegMovieSound::Refill() {
    if (!m_codec || m_ended) return false;
    for (;;) {
        int r = m_av->avcodec_receive_frame(m_codec, m_frame);
        if (r == 0) {
            // Only the first decoded frame is placed against startSeconds. Example at 48000 Hz
            // with startSeconds 0: a first stamp of 0.5 s queues 24000 frames of silence, and with
            // startSeconds 2.0 a first stamp of 1.5 s sets 24000 frames to skip.
            if (!m_placed) {
                m_placed = true;
                const int64_t timestamp = m_frame->best_effort_timestamp;
                if (timestamp != AV_NOPTS_VALUE) {
                    const AVRational base = m_input.GetStream()->time_base;
                    const double seconds = static_cast<double>(timestamp) * base.num / (base.den ? base.den : 1);
                    // Bounded, so that a wild timestamp costs no more than a minute of silence.
                    const double limit = 60.0 * m_rate;
                    // The bound is 60 times m_rate frames, 2,880,000 at 48000 Hz.
                    const double offset = std::max(-limit, std::min(limit, (seconds - m_startSeconds) * m_rate));
                    const int64_t frames = static_cast<int64_t>(std::llround(offset));
                    if (frames > 0)
                        m_queue.insert(m_queue.end(), size_t(frames) * 2, int16_t(0));
                    else
                        m_skipFrames = static_cast<uint64_t>(-frames);
                }
            }
            const bool failed = Convert(m_frame);
            m_av->av_frame_unref(m_frame);
            if (failed) {
                m_ended = true;
                return false;
            }
            return true;
        }
        // The loop ends on end of stream, on an error, or on EAGAIN once the decoder has been told
        // to flush, when no more frames can come.
        if (r != AVERROR(EAGAIN) || m_flushing) {
            // End of stream and EAGAIN are normal ends and set no error.
            if (r != AVERROR_EOF && r != AVERROR(EAGAIN)) Fail("the sound of the movie cannot be decoded", r);
            // What the converter still holds comes out last.
            if (m_swr) {
                const int room = m_av->swr_get_out_samples(m_swr, 0);
                if (room > 0) {
                    const size_t used = m_queue.size();
                    m_queue.resize(used + size_t(room) * 2);
                    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(m_queue.data() + used)};
                    // Null input with zero samples drains the converter's remaining samples. A
                    // negative result adds nothing.
                    const int made = m_av->swr_convert(m_swr, outPlanes, room, nullptr, 0);
                    m_queue.resize(used + size_t(made > 0 ? made : 0) * 2);
                }
            }
            m_ended = true;
            // The stream has ended, but samples queued or just drained can still be read.
            return m_queue.size() > m_queueStart;
        }
        // Nothing more while the program is asked to close.
        if (m_input.IsClosing()) return false;
        // A damaged packet is skipped: the sound goes on with the next one.
        if (m_input.SendNextPacket(m_packet, m_flushing) == AVERROR_EXIT) return false;
    }
}

// Fills stereo with up to frames interleaved frames and returns how many were written. The count
// is fewer than asked only when Refill can give no more.
size_t FfmpegMovieSound::Read(int16_t* stereo, size_t frames) {
    size_t given = 0;
    while (given < frames) {
        const size_t queued = (m_queue.size() - m_queueStart) / 2;
        if (queued == 0) {
            if (!Refill()) break;
            continue;
        }
        // Frames from before startSeconds are discarded before any are copied. Skip and leading
        // silence never both apply, since one is set only when the other is zero.
        if (m_skipFrames > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(queued, m_skipFrames));
            m_queueStart += n * 2;
            m_skipFrames -= n;
            continue;
        }
        const size_t n = std::min(queued, frames - given);
        std::memcpy(stereo + 2 * given, m_queue.data() + m_queueStart, n * 2 * sizeof(int16_t));
        m_queueStart += n * 2;
        given += n;
    }
    return given;
}

}  // namespace kestrin
