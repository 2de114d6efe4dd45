#pragma once
// One reader of a movie file for decoding one of its streams: shared by the picture decoder and
// the movie's sound, which read the same file each on its own.
//
// FFmpeg reads only the bytes of the file the engine opened (through the game's own file
// layer, packed or loose) by callbacks of ours: it is never given a name to open, every open of
// another resource it asks for is refused (no protocol of its own is reachable: no file:,
// http:, concat: or pipe: address), and only the container formats of self-contained movies
// are read (no playlist, concatenation list, image sequence or external reference).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/Platform/FfmpegLibrary.h"

namespace kestrin {

class CFile;

// "what (FFmpeg's text for code)", or what alone when code is not an FFmpeg error (or FFmpeg
// is not loaded).
std::string FfmpegErrorText(const FfmpegLibrary* av, const std::string& what, int code);

class FfmpegInput {
public:
    // The container formats a movie may have, as FFmpeg names its readers.
    static const char* const kAllowedFormats;
    // Those whose packets carry decoding times of their own.
    static const char* const kDecodingTimeFormats;

    FfmpegInput() = default;
    ~FfmpegInput();
    FfmpegInput(const FfmpegInput&) = delete;
    FfmpegInput& operator=(const FfmpegInput&) = delete;

    // Reads file from its start, picks its first decodable
    // stream of the given type (cover pictures are no video) and opens a decoder for it with
    // the given thread count (0: FFmpeg's choice); every other stream is discarded. Empty on
    // success; on failure nothing stays open and the result says why. A video stream whose
    // picture is larger than IVideoDecoder allows is refused before any of it is decoded. A
    // close request of the program (SIGTERM, the window's close) ends the open, and any later
    // read, early.
    std::string Open(const FfmpegLibrary& av, std::shared_ptr<CFile> file, AVMediaType type, int threads);
    void Close();

    // One step of feeding the decoder from the file: the next packet is read and, when it
    // belongs to the stream, sent to the decoder. At the end of what can be read, the decoder
    // is told to flush and flushing is set. The send's result (0 when nothing was sent);
    // AVERROR_EXIT, without a flush, when a close request stopped the read.
    //
    // Where MPEG streams were joined end to end, their timestamps jump at the join; as FFmpeg's
    // own tools do, a jump back (by more than a tenth of a second) or far ahead (by more than
    // ten seconds) in a container that allows such jumps is taken out, so that the stream
    // goes on from where it was. In the containers whose packets carry decoding times of their
    // own, a presentation time more than ten seconds from the packet's decoding time is taken for
    // damage and dropped: the decoder places the picture by the decoding times.
    //
    // A picture stamped more than ten seconds past every picture before it is judged by the
    // pictures after it, read ahead without being decoded (up to ten seconds of their own
    // times). Where one comes back by more than ten seconds, the run stamped ahead before it is
    // damage (a block or a cluster of a Matroska file whose time is broken): its pictures take
    // the places left free among their neighbours' stamps, at their pace, or (when those
    // places are not one for each) lose their times, and the decoder places them after the
    // picture before. Where they go on from it, it is a still or a real jump and keeps its time.
    int SendNextPacket(AVPacket* packet, bool& flushing);
    // True while the program is asked to close: a close signal, or (looked for every few
    // milliseconds) the window's close waiting in the window system's queue. Long work stops
    // on it, so that the main loop sees the request soon.
    bool IsClosing();

    AVCodecContext* GetCodec() const { return m_codec; }
    // True when the file holds a stream of the type (decodable or not).
    bool HasStreamOf(AVMediaType type) const;
    AVStream* GetStream() const { return m_stream >= 0 ? m_format->streams[m_stream] : nullptr; }
    const std::string& GetName() const { return m_name; }

private:
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    static int Interrupted(void* opaque);
    // The refusal of a video stream whose picture size is known and too large; empty otherwise.
    std::string SizeRefusal(const AVStream* stream) const;
    void FollowTimestamps(AVPacket* packet);
    // A packet's time: its presentation time, or its decoding time when it has none.
    static int64_t StampOf(const AVPacket* packet);
    // The jump ahead of the picture stream judged, reading ahead as needed: 0, or the error of a
    // read (AVERROR_EXIT: a close request stopped it; the packet is judged again later).
    int JudgeJump(AVPacket* packet);
    // Gives the pictures of a damaged run the places left free, at their pace, among the stamps
    // sent before it and those after it up to to; false (nothing changed) when those places are
    // not one for each.
    bool PlaceRun(std::vector<AVPacket*>& run, const std::vector<int64_t>& after, int64_t to) const;
    // True when stamp lies more than ten seconds after of.
    bool FarAhead(int64_t stamp, int64_t of) const;
    bool CanReadAhead() const;
    int ReadPacket(AVPacket* packet);
    // One more packet of the stream into m_ahead (none at the end, or from another stream).
    int ReadAhead();
    // The stamp of a packet sent: the latest so far, and one of those remembered.
    void Accept(int64_t stamp);
    // True when the header gives the first sound stream's codec, rate and channels.
    bool HeaderDescribesSound() const;
    static int RefuseOpen(AVFormatContext* format, AVIOContext** io, const char* url, int flags,
                          AVDictionary** options);
    std::string Fail(const std::string& what, int code);

    const FfmpegLibrary* m_av = nullptr;
    std::shared_ptr<CFile> m_file;
    std::string m_name;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    int m_stream = -1;
    uint32_t m_lastLook = 0;
    bool m_closeSeen = false;
    // Jumps of the stream's timestamps (in its time base) taken out so far, and the limits.
    bool m_joinable = false;
    bool m_decodingTimed = false;  // presentation times are judged against the decoding times
    bool m_haveDts = false;
    int64_t m_offset = 0;
    int64_t m_lastDts = 0;
    int64_t m_nextDts = 0;
    int64_t m_frameTicks = 0;
    int64_t m_backTicks = 0;
    int64_t m_farTicks = 0;
    // Jumps of the picture stream's stamps: the latest so far, and the packets read ahead of
    // the one sent (all of the stream, their timestamps followed).
    bool m_judgesJumps = false;
    bool m_haveLatest = false;
    int64_t m_latestPts = 0;
    std::deque<int64_t> m_recent;  // the latest stamps sent, in the order sent
    bool m_haveForgotten = false;  // and the highest of those sent before them
    int64_t m_forgottenMax = 0;
    std::deque<AVPacket*> m_ahead;
    size_t m_aheadBytes = 0;
    bool m_aheadEnded = false;  // reading ahead met the end of what can be read
};

}  // namespace kestrin
