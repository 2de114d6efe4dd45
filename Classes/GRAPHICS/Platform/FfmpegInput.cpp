#include "GRAPHICS/Platform/FfmpegInput.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "CORE/CFile.h"
#include "CORE/CTimer.h"
#include "CORE/Platform/ICloseSignals.h"
#include "CORE/WindowMessages.h"
#include "GRAPHICS/IVideoDecoder.h"

namespace kestrin {

namespace {
constexpr int kBufferSize = 32768;
// How often long work asks the window system whether the window was closed: about a frame.
constexpr uint32_t kWindowLookMs = 16;
// The decoders themselves refuse pictures this large, should a stream grow past its first
// size; the slack leaves room for the coded size, rounded up to whole blocks.
constexpr int64_t kDecoderMaxPixels = IVideoDecoder::kMaxPicturePixels + IVideoDecoder::kMaxPicturePixels / 8;
// How far the pictures after a jump ahead are read (not decoded) to see whether they come back:
// ten seconds of their own times, and never more packets or bytes than these.
constexpr size_t kAheadPackets = 4096;
constexpr size_t kAheadBytes = size_t(32) << 20;
// Stamps on either side of a damaged run that show the places of its pictures, and how many
// more are read past them.
constexpr size_t kNeighbours = 16;
constexpr size_t kBeyond = 8;
}  // namespace

// Self-contained containers only: program and elementary MPEG streams, transport streams, AVI,
// ASF (WMV), QuickTime/MP4, Matroska/WebM, Ogg and FLV. Never a reader that opens other
// resources (hls, dash, concat, image sequences, tee...): FFmpeg refuses the others.
const char* const FfmpegInput::kAllowedFormats = "mpeg,mpegts,mpegvideo,m4v,h264,hevc,avi,asf,mov,matroska,ogg,flv";

// The containers whose packets carry a decoding time of their own beside the presentation time
// (the others give presentation times, from which FFmpeg makes up decoding times).
const char* const FfmpegInput::kDecodingTimeFormats = "mpeg,mpegts,mov,flv";

std::string FfmpegErrorText(const FfmpegLibrary* av, const std::string& what, int code) {
    if (code >= 0 || !av) return what;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av->av_strerror(code, text, sizeof text);
    return what + " (" + text + ")";
}

FfmpegInput::~FfmpegInput() { Close(); }

void FfmpegInput::Close() {
    if (m_av) {
        for (AVPacket*& packet : m_ahead) m_av->av_packet_free(&packet);
        m_av->avcodec_free_context(&m_codec);
        m_av->avformat_close_input(&m_format);
        // Ours, not the demuxer's: closing the input leaves it.
        if (m_io) {
            m_av->av_freep(&m_io->buffer);
            m_av->avio_context_free(&m_io);
        }
    }
    m_file.reset();
    m_stream = -1;
    m_ahead.clear();
    m_aheadBytes = 0;
    m_recent.clear();
    m_haveForgotten = false;
    m_joinable = m_decodingTimed = m_haveDts = false;
    m_judgesJumps = m_haveLatest = m_aheadEnded = false;
    m_offset = 0;
}

std::string FfmpegInput::Fail(const std::string& what, int code) {
    const std::string text = FfmpegErrorText(m_av, what, code);
    Close();
    return text;
}

int FfmpegInput::Read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<FfmpegInput*>(opaque);
    if (Interrupted(opaque)) return AVERROR_EXIT;
    const int n = size > 0 ? self->m_file->Read(buffer, static_cast<unsigned>(size)) : 0;
    return n > 0 ? n : AVERROR_EOF;
}

int64_t FfmpegInput::Seek(void* opaque, int64_t offset, int whence) {
    CFile& file = *static_cast<FfmpegInput*>(opaque)->m_file;
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        const int size = file.GetSize();
        return size < 0 ? AVERROR(ENOSYS) : size;
    }
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
    if (offset < INT_MIN || offset > INT_MAX || file.Seek(static_cast<int>(offset), whence) < 0) return AVERROR(EINVAL);
    return file.Tell();
}

int FfmpegInput::Interrupted(void* opaque) { return static_cast<FfmpegInput*>(opaque)->IsClosing() ? 1 : 0; }

bool FfmpegInput::IsClosing() {
    if (GetCloseSignals()->HasRequest()) return true;
    const uint32_t now = CTimer::GetInstance()->GetWallTime();
    if (now - m_lastLook >= kWindowLookMs) {
        m_lastLook = now;
        m_closeSeen = IsCloseRequested();
    }
    return m_closeSeen;
}

std::string FfmpegInput::SizeRefusal(const AVStream* stream) const {
    const int64_t width = stream->codecpar->width, height = stream->codecpar->height;
    if (width <= IVideoDecoder::kMaxPictureSide && height <= IVideoDecoder::kMaxPictureSide &&
        width * height <= IVideoDecoder::kMaxPicturePixels)
        return std::string();
    char size[64];
    std::snprintf(size, sizeof size, "%lldx%lld", static_cast<long long>(width), static_cast<long long>(height));
    char bound[160];
    std::snprintf(bound, sizeof bound, "at most %d on a side and %lld pixels in all",
                  static_cast<int>(IVideoDecoder::kMaxPictureSide),
                  static_cast<long long>(IVideoDecoder::kMaxPicturePixels));
    return m_name + " has a picture of " + size + ", larger than any screen a movie is shown on (" + bound + ")";
}

int FfmpegInput::RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

std::string FfmpegInput::Open(const FfmpegLibrary& av, std::shared_ptr<CFile> file, AVMediaType type, int threads) {
    Close();
    m_av = &av;
    m_file = std::move(file);
    m_name = m_file ? m_file->GetName() : std::string();
    m_lastLook = CTimer::GetInstance()->GetWallTime() - kWindowLookMs;
    m_closeSeen = false;
    if (!m_file || m_file->Seek(0, SEEK_SET) < 0) return Fail("cannot read " + m_name, 0);
    auto* buffer = static_cast<unsigned char*>(av.av_malloc(kBufferSize));
    if (buffer) m_io = av.avio_alloc_context(buffer, kBufferSize, 0, this, &Read, nullptr, &Seek);
    if (!m_io) {
        av.av_freep(&buffer);
        return Fail("out of memory for " + m_name, 0);
    }
    // What the file is, from its own bytes: a format outside the list is named in the refusal.
    const AVInputFormat* format = nullptr;
    int r = av.av_probe_input_buffer2(m_io, &format, m_name.c_str(), nullptr, 0, 0);
    if (r < 0) return Fail("cannot open " + m_name, r);
    if (!format || av.av_match_list(format->name, kAllowedFormats, ',') <= 0)
        return Fail(m_name + " is no movie: its format (" + std::string(format ? format->name : "?") +
                        ") is not one a movie is read in",
                    0);
    m_format = av.avformat_alloc_context();
    if (!m_format) return Fail("out of memory for " + m_name, 0);
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_format->interrupt_callback.callback = &Interrupted;
    m_format->interrupt_callback.opaque = this;
    m_format->io_open = &RefuseOpen;
    AVDictionary* options = nullptr;
    av.av_dict_set(&options, "format_whitelist", kAllowedFormats, 0);
    av.av_dict_set(&options, "protocol_whitelist", "none", 0);
    // QuickTime's references to other files stay unread.
    av.av_dict_set(&options, "enable_drefs", "0", 0);
    // On failure FFmpeg frees the context it was given.
    r = av.avformat_open_input(&m_format, m_name.c_str(), format, &options);
    av.av_dict_free(&options);
    if (r < 0) return Fail("cannot open " + m_name, r);
    // Most containers give the picture's size in their header: a huge one is refused before
    // anything is decoded. The others' sizes come from the stream, which the decoders read
    // refusing pictures that large.
    if (type == AVMEDIA_TYPE_VIDEO) {
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            const AVStream* candidate = m_format->streams[i];
            if (candidate->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
                (candidate->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
                continue;
            const std::string refusal = SizeRefusal(candidate);
            if (!refusal.empty()) return Fail(refusal, 0);
            break;
        }
    }
    // The sound's reader skips the look ahead at the streams (which decodes pictures too) where
    // the header already describes the first sound: a large picture costs its start nothing.
    if (type != AVMEDIA_TYPE_AUDIO || !HeaderDescribesSound()) {
        std::vector<AVDictionary*> streamOptions(m_format->nb_streams, nullptr);
        for (AVDictionary*& o : streamOptions)
            av.av_dict_set(&o, "max_pixels", std::to_string(kDecoderMaxPixels).c_str(), 0);
        r = av.avformat_find_stream_info(m_format, streamOptions.empty() ? nullptr : streamOptions.data());
        for (AVDictionary*& o : streamOptions) av.av_dict_free(&o);
        if (r < 0) return Fail("cannot read the streams of " + m_name, r);
    }
    const AVCodec* decoder = nullptr;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream* candidate = m_format->streams[i];
        // A cover picture of a sound file is no movie.
        const bool cover = (candidate->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        if (m_stream < 0 && candidate->codecpar->codec_type == type && !(type == AVMEDIA_TYPE_VIDEO && cover)) {
            decoder = av.avcodec_find_decoder(candidate->codecpar->codec_id);
            if (decoder) {
                m_stream = static_cast<int>(i);
                continue;
            }
        }
        candidate->discard = AVDISCARD_ALL;
    }
    const char* kind = type == AVMEDIA_TYPE_AUDIO ? "sound" : "video stream";
    if (m_stream < 0) return Fail(m_name + " has no " + kind + " that can be decoded", 0);
    AVStream* stream = m_format->streams[m_stream];
    if (type == AVMEDIA_TYPE_VIDEO) {
        const std::string refusal = SizeRefusal(stream);
        if (!refusal.empty()) return Fail(refusal, 0);
    }
    const bool timed = stream->time_base.num > 0 && stream->time_base.den > 0;
    m_joinable = (m_format->iformat->flags & AVFMT_TS_DISCONT) != 0 && timed;
    m_decodingTimed = av.av_match_list(m_format->iformat->name, kDecodingTimeFormats, ',') > 0 && timed;
    m_judgesJumps = type == AVMEDIA_TYPE_VIDEO && timed;
    if (timed) {
        const AVRational base = stream->time_base, rate = stream->avg_frame_rate;
        m_farTicks = int64_t(10) * base.den / base.num;
        m_backTicks = int64_t(base.den) / (int64_t(10) * base.num);
        m_frameTicks = rate.num > 0 && rate.den > 0 ? int64_t(base.den) * rate.den / (int64_t(base.num) * rate.num) : 0;
    }
    const std::string decoderOf = type == AVMEDIA_TYPE_AUDIO ? "sound decoder of " : "decoder of ";
    m_codec = av.avcodec_alloc_context3(decoder);
    if (!m_codec || av.avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0)
        return Fail("cannot set up the " + decoderOf + m_name, 0);
    m_codec->thread_count = threads;
    m_codec->max_pixels = kDecoderMaxPixels;
    r = av.avcodec_open2(m_codec, decoder, nullptr);
    if (r < 0) return Fail("cannot open the " + decoderOf + m_name, r);
    return std::string();
}

bool FfmpegInput::HeaderDescribesSound() const {
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVCodecParameters* p = m_format->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        return p->codec_id != AV_CODEC_ID_NONE && p->sample_rate > 0 && p->ch_layout.nb_channels > 0 &&
               m_av->avcodec_find_decoder(p->codec_id) != nullptr;
    }
    return false;
}

bool FfmpegInput::HasStreamOf(AVMediaType type) const {
    if (!m_format) return false;
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (m_format->streams[i]->codecpar->codec_type == type) return true;
    return false;
}

int FfmpegInput::SendNextPacket(AVPacket* packet, bool& flushing) {
    if (!m_ahead.empty()) {
        m_av->av_packet_move_ref(packet, m_ahead.front());
        m_av->av_packet_free(&m_ahead.front());
        m_ahead.pop_front();
        m_aheadBytes -= size_t(packet->size);
    } else {
        const int r = m_aheadEnded ? AVERROR_EOF : ReadPacket(packet);
        if (r == AVERROR_EXIT) return r;
        if (r < 0) {
            flushing = true;
            m_av->avcodec_send_packet(m_codec, nullptr);
            return 0;
        }
        if (packet->stream_index != m_stream) {
            m_av->av_packet_unref(packet);
            return 0;
        }
        FollowTimestamps(packet);
    }
    const int judged = m_judgesJumps ? JudgeJump(packet) : 0;
    if (judged == AVERROR_EXIT) {
        // Judged again, with what was read ahead so far, once the close request is gone.
        AVPacket* kept = m_av->av_packet_alloc();
        if (!kept) {
            m_av->av_packet_unref(packet);
            return AVERROR(ENOMEM);
        }
        m_av->av_packet_move_ref(kept, packet);
        m_aheadBytes += size_t(kept->size);
        m_ahead.push_front(kept);
        return judged;
    }
    const int sent = judged < 0 ? judged : m_av->avcodec_send_packet(m_codec, packet);
    m_av->av_packet_unref(packet);
    return sent;
}

int FfmpegInput::ReadPacket(AVPacket* packet) {
    const int r = m_av->av_read_frame(m_format, packet);
    if (r == AVERROR_EXIT) {
        // A close request refused a read of the file. FFmpeg's reader keeps the refusal and would
        // give it for every later read: once the request is gone, the next read tries again.
        m_io->error = 0;
        m_io->eof_reached = 0;
    }
    return r;
}

int FfmpegInput::ReadAhead() {
    AVPacket* packet = m_av->av_packet_alloc();
    if (!packet) return AVERROR(ENOMEM);
    const int r = ReadPacket(packet);
    if (r < 0 || packet->stream_index != m_stream) {
        // The end of what can be read is met again by the next read that finds the queue empty.
        if (r < 0 && r != AVERROR_EXIT) m_aheadEnded = true;
        m_av->av_packet_free(&packet);
        return r == AVERROR_EXIT ? r : 0;
    }
    FollowTimestamps(packet);
    m_aheadBytes += size_t(packet->size);
    m_ahead.push_back(packet);
    return 0;
}

int64_t FfmpegInput::StampOf(const AVPacket* packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

int FfmpegInput::JudgeJump(AVPacket* packet) {
    const int64_t stamp = StampOf(packet);
    if (stamp == AV_NOPTS_VALUE) return 0;
    if (!m_haveLatest || !FarAhead(stamp, m_latestPts)) {
        Accept(stamp);
        return 0;
    }
    // More than ten seconds past every picture so far: a still or a real jump when the pictures
    // after it go on from there, damage when one comes back by more than ten seconds. The run
    // is this picture and those after it up to the return.
    int64_t low = stamp, high = stamp;
    size_t next = 0;
    bool back = false;
    while (!back && !FarAhead(high, low)) {
        if (next == m_ahead.size()) {
            if (!CanReadAhead()) break;
            // Between two packets, as decoding does: a close request is answered soon.
            if (IsClosing()) return AVERROR_EXIT;
            const int r = ReadAhead();
            if (r < 0) return r;
            continue;
        }
        const int64_t later = StampOf(m_ahead[next++]);
        if (later == AV_NOPTS_VALUE) continue;
        back = FarAhead(low, later);
        if (!back) {
            low = std::min(low, later);
            high = std::max(high, later);
        }
    }
    if (!back) {
        Accept(stamp);
        return 0;
    }
    const size_t returnAt = next - 1;
    std::vector<AVPacket*> run{packet};
    for (size_t i = 0; i < returnAt; ++i)
        if (StampOf(m_ahead[i]) != AV_NOPTS_VALUE) run.push_back(m_ahead[i]);
    // The stamps from the return on, and a few more beyond them: the places below the lowest of
    // those are all known (a picture is shown at most a few pictures after it is decoded).
    std::vector<int64_t> after;
    size_t beyond = 0;
    int64_t to = INT64_MAX;
    for (size_t i = returnAt; beyond < kBeyond;) {
        if (i == m_ahead.size()) {
            if (!CanReadAhead()) break;
            if (IsClosing()) return AVERROR_EXIT;
            const int r = ReadAhead();
            if (r < 0) return r;
            continue;
        }
        const int64_t later = StampOf(m_ahead[i++]);
        if (later == AV_NOPTS_VALUE) continue;
        if (after.size() < kNeighbours) {
            after.push_back(later);
        } else {
            to = std::min(to, later);
            ++beyond;
        }
    }
    if (!PlaceRun(run, after, to)) {
        // No places to be found: the pictures lose their times (and the decoding times made up
        // from them), and the decoder places them after their neighbours.
        for (AVPacket* damaged : run) {
            damaged->pts = AV_NOPTS_VALUE;
            if (!m_decodingTimed) damaged->dts = AV_NOPTS_VALUE;
        }
    }
    const int64_t placed = StampOf(packet);
    if (placed != AV_NOPTS_VALUE) Accept(placed);
    return 0;
}

bool FfmpegInput::PlaceRun(std::vector<AVPacket*>& run, const std::vector<int64_t>& after, int64_t to) const {
    // Every place above the highest stamp forgotten (or all, before any was) is known from the
    // stamps sent since, up to the lowest beyond those that follow the run.
    const int64_t from = m_haveForgotten ? m_forgottenMax : INT64_MIN;
    std::vector<int64_t> around;
    if (m_haveForgotten && from <= to) around.push_back(from);
    for (int64_t stamp : m_recent)
        if (stamp >= from && stamp <= to) around.push_back(stamp);
    for (int64_t stamp : after)
        if (stamp >= from && stamp <= to) around.push_back(stamp);
    if (to != INT64_MAX && to >= from) around.push_back(to);
    std::sort(around.begin(), around.end());
    // The pace of the pictures around: the median of the steps between their stamps.
    std::vector<double> steps;
    for (size_t i = 1; i < around.size(); ++i)
        if (around[i] > around[i - 1]) steps.push_back(double(around[i]) - double(around[i - 1]));
    if (steps.size() < 2) return false;
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    const double pace = steps[steps.size() / 2];
    // The places left free between them, one for each picture of the run; a gap larger than
    // the whole run is a still.
    std::vector<int64_t> places;
    for (size_t i = 1; i < around.size(); ++i) {
        const double gap = double(around[i]) - double(around[i - 1]);
        const double missing = std::round(gap / pace) - 1;
        if (!(missing >= 1) || missing > double(run.size())) continue;
        if (missing > double(run.size() - places.size())) return false;
        for (int j = 1; j <= int(missing); ++j) {
            const double at = double(around[i - 1]) + gap * j / (missing + 1);
            places.push_back(std::min(around[i], std::max(around[i - 1], static_cast<int64_t>(std::llround(at)))));
        }
    }
    if (places.size() != run.size()) return false;
    // The run's pictures keep their order among themselves.
    std::stable_sort(run.begin(), run.end(),
                     [](const AVPacket* a, const AVPacket* b) { return StampOf(a) < StampOf(b); });
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i]->pts == AV_NOPTS_VALUE) {
            run[i]->dts = places[i];
        } else {
            run[i]->pts = places[i];
            if (!m_decodingTimed) run[i]->dts = AV_NOPTS_VALUE;
        }
    }
    return true;
}

bool FfmpegInput::FarAhead(int64_t stamp, int64_t of) const {
    // In unsigned arithmetic: a hostile file's stamps may lie anywhere.
    return stamp > of && static_cast<uint64_t>(stamp) - static_cast<uint64_t>(of) > static_cast<uint64_t>(m_farTicks);
}

bool FfmpegInput::CanReadAhead() const {
    return !m_aheadEnded && m_ahead.size() < kAheadPackets && m_aheadBytes < kAheadBytes;
}

void FfmpegInput::Accept(int64_t stamp) {
    if (!m_haveLatest || stamp > m_latestPts) m_latestPts = stamp;
    m_haveLatest = true;
    m_recent.push_back(stamp);
    if (m_recent.size() <= kNeighbours) return;
    m_forgottenMax = m_haveForgotten ? std::max(m_forgottenMax, m_recent.front()) : m_recent.front();
    m_haveForgotten = true;
    m_recent.pop_front();
}

void FfmpegInput::FollowTimestamps(AVPacket* packet) {
    if (m_joinable) {
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += m_offset;
        if (packet->dts == AV_NOPTS_VALUE) return;
        packet->dts += m_offset;
        if (m_haveDts) {
            const int64_t jump = packet->dts - m_nextDts;
            if (jump < -m_farTicks || jump > m_farTicks || packet->dts + m_backTicks < m_lastDts) {
                // The next part goes on from where the last one ended.
                m_offset -= jump;
                packet->dts -= jump;
                if (packet->pts != AV_NOPTS_VALUE) packet->pts -= jump;
            }
        }
        m_haveDts = true;
        m_lastDts = packet->dts;
        m_nextDts = packet->dts + (packet->duration > 0 ? packet->duration : m_frameTicks);
    }
    // A picture is shown a few pictures' time after it is decoded at most, never before. One
    // stamped far from its decoding time (a damaged or hostile file: alone of its stream, which
    // would be held at it for as long as the stamp says) loses the stamp, and the decoder places
    // it by the decoding times, as it places pictures that come without one.
    if (!m_decodingTimed || packet->pts == AV_NOPTS_VALUE || packet->dts == AV_NOPTS_VALUE) return;
    if (FarAhead(packet->pts, packet->dts) || FarAhead(packet->dts, packet->pts)) packet->pts = AV_NOPTS_VALUE;
}

}  // namespace kestrin
