/*
 * Plays one movie at a time. Play checks the file, then opens it with a decoder, makes a surface,
 * shows picture 0 and then makes the layer; a failure at any step logs why and leaves the player
 * stopped. Update, called each frame, takes the time since Play on the engine clock, writes the
 * picture due then into the surface and feeds the sound ring up to that time plus a lead.
 * FeedSound keeps the ring written ahead of the mixer and releases it once the ring holds only
 * silence. Stop releases sound, layer, surface and decoder, and every failure path calls it.
 */
#include "GRAPHICS/CDsVideo.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "CORE/CFile.h"
#include "CORE/CFileFactory.h"
#include "CORE/CFrameDemand.h"
#include "CORE/CLogWindow.h"
#include "CORE/CTimer.h"
#include "CORE/GamePath.h"
#include "GRAPHICS/CDisplayObject.h"
#include "GRAPHICS/ILayer.h"
#include "GRAPHICS/ILayerFactory.h"
#include "GRAPHICS/ISurface.h"
#include "GRAPHICS/ISurfaceFactory.h"
#include "GRAPHICS/IVideoDecoder.h"
#include "SOUND/AudioSystem.h"

namespace kestrin {

namespace {
// The ring holds four seconds; the sound is written half a second ahead of the clock, and
// as much again after it is kept silent, so that a stalled game never replays old sound.
constexpr uint32_t kRingMs = 4000;
// At 48000 Hz, 24000 frames are written beyond the clock, and 24000 silent frames follow them.
constexpr uint32_t kLeadMs = 500;
// The most frames one ReadSound call decodes; the scratch holds this many stereo frames as
// kFeedFrames * 2 int16 samples.
constexpr size_t kFeedFrames = 4096;
}  // namespace

CDsVideo::CDsVideo(ISurfaceFactory* surfaceFactory, ILayerFactory* layerFactory, CFileFactory* fileFactory)
    : m_surfaceFactory(surfaceFactory), m_layerFactory(layerFactory), m_fileFactory(fileFactory) {}

CDsVideo::~CDsVideo() { Stop(); }

void CDsVideo::Play(const std::string& path) {
    // Each call starts from a stopped player, so a failure below leaves nothing of the previous
    // movie.
    if (m_playing) Stop();
    m_name = path;
    std::string confined;
    // confined serves only to explain a failed Open below; the Open itself uses the name as given.
    if (!ConfineGameNameOrSay(path, confined)) return;
    // A regular file only, opened without waiting: a FIFO or a device never holds the game.
    std::shared_ptr<CFile> file(m_fileFactory ? m_fileFactory->Create() : new CFile());
    // A nonzero result is a failure. The log then says whether the file is missing, too large, or
    // no regular file that can be read.
    if (file->Open(path.c_str())) {
        std::string native;
        if (ResolveGamePath(confined, native))
            Log(ELogLevel::Error, "video", "Movie \"%s\" not found", path.c_str());
        else if (IsPastFileSizeLimit(native))
            Log(ELogLevel::Error, "video", "Movie \"%s\" cannot be played: it is larger than %lld bytes (2 GiB - 1)",
                path.c_str(), static_cast<long long>(kMaxGameFileBytes));
        else
            Log(ELogLevel::Error, "video", "Movie \"%s\" cannot be played: it is no regular file that can be read",
                path.c_str());
        return;
    }
    if (!m_surfaceFactory || !m_layerFactory) {
        Log(ELogLevel::Error, "video", "Movie \"%s\" cannot be shown: no renderer", path.c_str());
        return;
    }
    m_decoder = CreateVideoDecoder();
    // The decoder takes the file; as with Init below, a nonzero result is a failure.
    if (!m_decoder || m_decoder->Open(std::move(file))) {
        Log(ELogLevel::Error, "video", "Movie \"%s\" cannot be played: %s", path.c_str(),
            m_decoder ? m_decoder->GetError().c_str() : "no decoder");
        m_decoder.reset();
        return;
    }
    m_surface = m_surfaceFactory->Create();
    // A 32-bit surface of the movie's own size; Draw scales it to the game area.
    if (!m_surface || m_surface->Init(m_decoder->GetWidth(), m_decoder->GetHeight(), ISurface::kPixel32, 0)) {
        Log(ELogLevel::Error, "video", "Movie \"%s\" cannot be played: no picture of %dx%d", path.c_str(),
            m_decoder->GetWidth(), m_decoder->GetHeight());
        Stop();
        return;
    }
    // Taken before the first picture, so picture 0 and every later Update measure from the same
    // origin.
    m_startTime = CTimer::GetInstance()->GetTime();
    m_picturesEnded = false;
    // The first picture is written before the layer exists, so a movie that ends or fails at time
    // 0 never becomes playing.
    if (ShowPictureAt(0) != EPictures::kGoOn) {
        Stop();
        return;
    }
    m_layer = m_layerFactory->Create();
    m_layer->SetSurface(m_surface);
    m_playing = true;
    // Sound starts last; a movie whose sound cannot start still plays, silent.
    StartSound();
}

void CDsVideo::StartSound() {
    m_writeFrame = 0;
    m_soundWritten = 0;
    m_soundEnd = 0;
    m_soundEnded = false;
    m_hasSound = false;
    std::shared_ptr<AudioMixer> mixer = GetAudioMixer();
    if (!mixer) return;
    m_soundRate = mixer->GetRate();
    // E.g. 44100 Hz gives 176400 frames. The rest of the code addresses the ring at 4 bytes per
    // stereo 16-bit frame.
    m_ringFrames = static_cast<uint32_t>(uint64_t(m_soundRate) * kRingMs / 1000);
    SAudioFormat format;
    format.samplesPerSec = m_soundRate;
    format.bitsPerSample = 16;
    format.channels = 2;
    m_sound = mixer->CreateBuffer(format, m_ringFrames * format.BlockAlign(), {});
    if (!m_sound) return;
    // The first feed, at time 0, decodes the lead. A decoder that yields no sound at all leaves
    // m_soundEnded set and m_soundEnd at 0.
    FeedSound(0);
    if (m_soundEnded && m_soundEnd == 0) {
        // A movie without sound leaves the mixer alone.
        m_sound.reset();
        return;
    }
    m_hasSound = true;
    m_sound->Play(true);
}

void CDsVideo::FeedSound(uint32_t ms) {
    if (!m_sound) return;
    const uint64_t lead = uint64_t(m_soundRate) * kLeadMs / 1000;
    // The total frames due at ms plus the lead. E.g. 48000 Hz at ms 1000: 48000 + 24000 = 72000.
    const uint64_t target = uint64_t(ms) * m_soundRate / 1000 + lead;
    m_soundScratch.resize(kFeedFrames * 2);
    while (m_soundWritten < target) {
        // Each chunk stops at the ring's end, so one Lock never wraps, and at kFeedFrames, so it
        // fits the scratch.
        const size_t want = static_cast<size_t>(
            std::min<uint64_t>({target - m_soundWritten, m_ringFrames - m_writeFrame, kFeedFrames}));
        size_t got = 0;
        if (!m_soundEnded) {
            got = m_decoder->ReadSound(m_soundRate, m_soundScratch.data(), want);
            // A short read marks the end of the sound; m_soundEnd counts its frames from the start
            // of the movie.
            if (got < want) {
                m_soundEnded = true;
                m_soundEnd = m_soundWritten + got;
            }
        }
        // Past its end the sound is followed by silence: the mixer goes round the ring, which
        // still holds the sound, for as long as the pictures last.
        std::fill(m_soundScratch.begin() + std::ptrdiff_t(got * 2), m_soundScratch.begin() + std::ptrdiff_t(want * 2),
                  int16_t(0));
        if (uint8_t* bytes = m_sound->Lock(m_writeFrame * 4, static_cast<uint32_t>(want * 4)))
            std::memcpy(bytes, m_soundScratch.data(), want * 4);
        // m_soundWritten only grows, while m_writeFrame wraps with the ring.
        m_writeFrame = static_cast<uint32_t>((m_writeFrame + want) % m_ringFrames);
        m_soundWritten += want;
    }
    // A full ring of silence has been written after the end. E.g. sound ending at 100000 frames
    // with a 192000-frame ring releases the buffer once 292000 frames are written.
    if (m_soundEnded && m_soundEnd > 0 && m_soundWritten >= m_soundEnd + m_ringFrames) {
        // The whole ring is silence: nothing is left to mix.
        StopSound();
        return;
    }
    // Silence after what is written.
    uint32_t at = m_writeFrame;
    for (uint64_t left = lead; left > 0;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, m_ringFrames - at));
        if (uint8_t* bytes = m_sound->Lock(at * 4, n * 4)) std::memset(bytes, 0, size_t(n) * 4);
        at = (at + n) % m_ringFrames;
        left -= n;
    }
}

void CDsVideo::StopSound() {
    if (m_sound) m_sound->Stop();
    m_sound.reset();
}

bool CDsVideo::SoundDoneAt(uint32_t ms) const {
    // With no sound, the movie ends with its pictures; otherwise it ends only once the clock has
    // passed the sound's last frame.
    return !m_hasSound || (m_soundEnded && uint64_t(ms) * m_soundRate / 1000 >= m_soundEnd);
}

void CDsVideo::Stop() {
    StopSound();
    m_playing = false;
    m_picturesEnded = false;
    m_hasSound = false;
    m_layer.reset();
    m_surface.reset();
    m_decoder.reset();
}

CDsVideo::EPictures CDsVideo::ShowPictureAt(uint32_t ms) {
    m_surface->Lock();
    uint8_t* pixels = m_surface->GetLine(0);
    const IVideoDecoder::EFrame result =
        pixels ? m_decoder->FrameAt(ms, pixels, m_surface->GetPitch()) : IVideoDecoder::EFrame::kError;
    m_surface->Unlock();
    switch (result) {
        case IVideoDecoder::EFrame::kNew:
            // A layer that resamples the picture builds it again.
            if (auto* object = dynamic_cast<CDisplayObject*>(m_layer.get()))
                object->AddDirtyFlags(CDisplayObject::kDirtyContent);
            return EPictures::kGoOn;
        case IVideoDecoder::EFrame::kSame: return EPictures::kGoOn;
        case IVideoDecoder::EFrame::kEnd: return EPictures::kEnded;
        case IVideoDecoder::EFrame::kError: break;
    }
    Log(ELogLevel::Error, "video", "Movie \"%s\" cannot be decoded: %s", m_name.c_str(),
        pixels ? m_decoder->GetError().c_str() : "its picture cannot be written");
    return EPictures::kFailed;
}

void CDsVideo::Update() {
    if (!m_playing) return;
    CFrameDemand::Now();
    // This one elapsed time drives both the pictures and the sound.
    const uint32_t ms = CTimer::GetInstance()->GetTime() - m_startTime;
    if (!m_picturesEnded) {
        const EPictures pictures = ShowPictureAt(ms);
        if (pictures == EPictures::kFailed) {
            Stop();
            return;
        }
        // Once ended, no further picture is asked for and the last one stays in the surface.
        m_picturesEnded = pictures == EPictures::kEnded;
    }
    FeedSound(ms);
    // The last picture stays while the sound goes on.
    if (m_picturesEnded && SoundDoneAt(ms)) Stop();
}

void CDsVideo::Draw(const CMatrix2D& screenMatrix, int32_t width, int32_t height) {
    if (!m_playing || !m_layer || !m_surface) return;
    const int32_t w = m_surface->GetWidth(), h = m_surface->GetHeight();
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return;
    auto scaleOf = [](int32_t wanted, int32_t actual) {
        // 16.16 fixed point: a 320-wide picture over a 640-wide area gives 131072 (2.0). The
        // result is clamped to INT32_MAX.
        const int64_t s = int64_t(wanted) * 65536 / actual;
        return static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : s);
    };
    m_layer->SetXScale(scaleOf(width, w));
    m_layer->SetYScale(scaleOf(height, h));
    m_layer->Draw(screenMatrix, 255.0f);
}

}  // namespace kestrin
