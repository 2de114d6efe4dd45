#pragma once
// One reader of a movie file for decoding one of its streams: shared by the picture decoder and
// the movie's sound, which read the same file each on its own.
//
// FFmpeg reads only the bytes of the file the engine opened (through the game's own file
// layer, packed or loose) by callbacks of ours: it is never given a name to open, every open of
// another resource it asks for is refused (no protocol of its own is reachable: no file:,
// http:, concat: or pipe: address), and only the container formats of self-contained movies
// are read (no playlist, concatenation list, image sequence or external reference).
#include <memory>
#include <string>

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
};

}  // namespace kestrin
