#include "GRAPHICS/Platform/FfmpegVideoDecoder.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "CORE/CFile.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/Platform/FfmpegMovieSound.h"

namespace kestrin {

namespace {
// Room the converter's picture leaves past each row and after the last: far more than its
// widest block (16 pixels where it was measured, 64 bytes) overruns, and whole cache lines.
constexpr int kRowSlackBytes = 256;
constexpr int kStrideAlign = 64;
constexpr int kSpareRows = 2;
}  // namespace

FfmpegVideoDecoder::FfmpegVideoDecoder(int threads) : m_threads(threads) {}

FfmpegVideoDecoder::~FfmpegVideoDecoder() { Close(); }

void FfmpegVideoDecoder::Close() {
    m_sound.reset();
    m_soundTried = false;
    if (m_av) {
        m_av->sws_freeContext(m_sws);
        m_sws = nullptr;
        m_av->av_freep(&m_converted);
        m_av->av_frame_free(&m_current);
        m_av->av_frame_free(&m_pending);
        m_av->av_packet_free(&m_packet);
    }
    m_input.Close();
    m_codec = nullptr;
    m_file.reset();
    m_convertedStride = 0;
    m_width = m_height = 0;
    m_firstTimestamp = 0;
    m_haveFirst = m_haveCurrent = m_havePending = m_given = m_unconverted = m_flushing = m_drained = m_ended = false;
}

bool FfmpegVideoDecoder::Fail(const std::string& what, int code) {
    m_error = FfmpegErrorText(m_av, what, code);
    return true;
}

bool FfmpegVideoDecoder::Open(std::shared_ptr<CFile> file) {
    Close();
    m_error.clear();
    if (!file) return Fail("no movie file", 0);
    const std::string path = file->GetName();
    std::string loadError;
    m_av = LoadFfmpeg(loadError);
    if (!m_av) return Fail(loadError, 0);
    // The sound reads a clone made before the pictures move the file on.
    m_file.reset(file->Clone(true));
    const std::string failure = m_input.Open(*m_av, std::move(file), AVMEDIA_TYPE_VIDEO, m_threads);
    if (!failure.empty()) {
        Close();
        return Fail(failure, 0);
    }
    m_codec = m_input.GetCodec();
    AVStream* stream = m_input.GetStream();
    m_width = m_codec->width;
    m_height = m_codec->height;
    if (!CSurface::IsValidSize(m_width, m_height, ISurface::kPixel32)) {
        Close();
        return Fail(path + " has a picture size that cannot be shown", 0);
    }
    m_timeBase[0] = stream->time_base.num;
    m_timeBase[1] = stream->time_base.den > 0 ? stream->time_base.den : 1;
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    m_frameMs = rate.num > 0 && rate.den > 0 ? 1000.0 * rate.den / rate.num : 40.0;
    m_convertedStride = (m_width * 4 + kRowSlackBytes + kStrideAlign - 1) / kStrideAlign * kStrideAlign;
    m_converted = static_cast<uint8_t*>(m_av->av_malloc(size_t(m_convertedStride) * size_t(m_height + kSpareRows)));
    m_packet = m_av->av_packet_alloc();
    m_current = m_av->av_frame_alloc();
    m_pending = m_av->av_frame_alloc();
    if (!m_converted || !m_packet || !m_current || !m_pending) {
        Close();
        return Fail("out of memory for " + path, 0);
    }
    return false;
}

FfmpegVideoDecoder::EDecode FfmpegVideoDecoder::DecodeNext(AVFrame* frame) {
    for (;;) {
        int r = m_av->avcodec_receive_frame(m_codec, frame);
        if (r == 0) return EDecode::kFrame;
        if (r == AVERROR_EOF) return EDecode::kEnd;
        if (r != AVERROR(EAGAIN)) {
            Fail("the movie cannot be decoded", r);
            return EDecode::kError;
        }
        if (m_flushing) return EDecode::kEnd;
        // Checked between packets: a close request is answered while a movie decodes.
        if (m_input.IsClosing()) return EDecode::kClosed;
        // At the end of the file (or of what can be read of it) the pictures still held in
        // the decoder come out, then the movie ends.
        r = m_input.SendNextPacket(m_packet, m_flushing);
        if (r == AVERROR_EXIT) return EDecode::kClosed;
        if (r < 0 && r != AVERROR(EAGAIN)) {
            Fail("the movie cannot be decoded", r);
            return EDecode::kError;
        }
    }
}

double FfmpegVideoDecoder::TimeOf(AVFrame* frame) {
    const int64_t timestamp = frame->best_effort_timestamp;
    double ms;
    if (timestamp == AV_NOPTS_VALUE) {
        ms = m_haveFirst ? m_lastMs + m_frameMs : 0.0;
    } else {
        if (!m_haveFirst) m_firstTimestamp = timestamp;
        // One rounding only, so that a picture due at a whole millisecond is due at exactly it.
        ms = static_cast<double>(timestamp - m_firstTimestamp) * 1000.0 * m_timeBase[0] / m_timeBase[1];
    }
    // Never backwards: a picture stamped before the one shown is shown right after it.
    if (m_haveFirst && ms < m_lastMs) ms = m_lastMs;
    m_haveFirst = true;
    m_lastMs = ms;
    return ms;
}

bool FfmpegVideoDecoder::Convert(AVFrame* frame, uint8_t* pixels, int32_t pitch) {
    m_sws = m_av->sws_getCachedContext(m_sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       m_width, m_height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_sws) {
        Fail("the pictures of the movie cannot be converted", 0);
        return true;
    }
    // Full-range pictures and other colour matrices than the default, as the stream says.
    int* inverse = nullptr;
    int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
    int* table = nullptr;
    if (m_av->sws_getColorspaceDetails(m_sws, &inverse, &sourceRange, &table, &destinationRange, &brightness, &contrast,
                                       &saturation) >= 0) {
        const int wantedRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : sourceRange;
        const int* coefficients = m_av->sws_getCoefficients(frame->colorspace);
        if (frame->colorspace != AVCOL_SPC_UNSPECIFIED || wantedRange != sourceRange)
            m_av->sws_setColorspaceDetails(m_sws, coefficients, wantedRange, table, destinationRange, brightness,
                                           contrast, saturation);
    }
    uint8_t* planes[4] = {m_converted, nullptr, nullptr, nullptr};
    int strides[4] = {m_convertedStride, 0, 0, 0};
    if (m_av->sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0) {
        Fail("the pictures of the movie cannot be converted", 0);
        return true;
    }
    // Only the picture's own bytes reach the caller's rows.
    const size_t row = size_t(m_width) * 4;
    for (int32_t y = 0; y < m_height; ++y)
        std::memcpy(pixels + ptrdiff_t(y) * pitch, m_converted + ptrdiff_t(y) * m_convertedStride, row);
    return false;
}

size_t FfmpegVideoDecoder::ReadSound(uint32_t rate, int16_t* stereo, size_t frames) {
    if (!m_codec) return 0;
    if (!m_soundTried) {
        m_soundTried = true;
        m_sound = std::make_unique<FfmpegMovieSound>();
        // A movie without sound plays silent; one whose file holds no sound stream at all is
        // not read a second time to find that out.
        // Placed against the first picture's time in the file.
        const double start = m_haveFirst ? static_cast<double>(m_firstTimestamp) * m_timeBase[0] / m_timeBase[1] : 0.0;
        if (!m_file || !m_input.HasStreamOf(AVMEDIA_TYPE_AUDIO) || m_sound->Open(m_file, rate, start)) m_sound.reset();
        m_file.reset();
    }
    return m_sound ? m_sound->Read(stereo, frames) : 0;
}

IVideoDecoder::EFrame FfmpegVideoDecoder::FrameAt(uint32_t ms, uint8_t* pixels, int32_t pitch) {
    if (!m_codec) {
        if (m_error.empty()) m_error = "no movie is open";
        return EFrame::kError;
    }
    if (m_ended) return EFrame::kEnd;
    bool changed = false;
    if (!m_haveCurrent) {
        const EDecode r = DecodeNext(m_current);
        if (r != EDecode::kFrame) {
            if (r == EDecode::kEnd) Fail("the movie holds no picture", 0);
            if (r == EDecode::kClosed) Fail("the program is closing", 0);
            return EFrame::kError;
        }
        m_currentMs = TimeOf(m_current);
        m_haveCurrent = true;
        changed = true;
    }
    const double now = static_cast<double>(ms);
    bool closing = false;
    for (;;) {
        if (!m_havePending && !m_drained) {
            const EDecode r = DecodeNext(m_pending);
            if (r == EDecode::kError) return EFrame::kError;
            // The picture reached so far stays while the program closes.
            if (r == EDecode::kClosed) {
                closing = true;
                break;
            }
            if (r == EDecode::kEnd) m_drained = true;
            if (r == EDecode::kFrame) {
                m_pendingMs = TimeOf(m_pending);
                m_havePending = true;
            }
        }
        if (!m_havePending || m_pendingMs > now) break;
        std::swap(m_current, m_pending);
        m_currentMs = m_pendingMs;
        m_havePending = false;
        changed = true;
    }
    // Every picture is out and the last one has had its time.
    if (m_drained && !m_havePending && now >= m_currentMs + m_frameMs) {
        m_ended = true;
        return EFrame::kEnd;
    }
    // Nor is a picture converted then: the one shown stays, and a later call converts it.
    if (closing && m_given) {
        m_unconverted = m_unconverted || changed;
        return EFrame::kSame;
    }
    if (changed || !m_given || m_unconverted) {
        if (!pixels || pitch < m_width * 4) {
            Fail("the picture has no rows to be written into", 0);
            return EFrame::kError;
        }
        if (Convert(m_current, pixels, pitch)) return EFrame::kError;
        m_given = true;
        m_unconverted = false;
        return EFrame::kNew;
    }
    return EFrame::kSame;
}

}  // namespace kestrin
