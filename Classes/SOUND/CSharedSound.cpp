#include "SOUND/CSharedSound.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "SOUND/AudioMixer.h"

namespace kestrin {

CSharedSound::CSharedSound(std::unique_ptr<ISound> source, const std::string& key, CDecodedSoundCache* cache)
    : m_source(std::move(source)), m_key(key), m_cache(cache) {}

CSharedSound::CSharedSound(std::shared_ptr<const SDecodedSound> decoded) : m_decoded(std::move(decoded)) {}

bool CSharedSound::Open(std::shared_ptr<CFile>) { return true; }

int CSharedSound::Read(void* buffer, uint32_t n) {
    if (!m_decoded) return m_source ? m_source->Read(buffer, n) : -1;
    if (!buffer) return 0;
    const size_t count = std::min<size_t>({n, m_decoded->pcm.size() - m_cursor, 0x7FFFFFFFu});
    if (count) std::memcpy(buffer, m_decoded->pcm.data() + m_cursor, count);
    m_cursor += count;
    return static_cast<int>(count);
}

void CSharedSound::Rewind() {
    if (m_decoded)
        m_cursor = 0;
    else if (m_source)
        m_source->Rewind();
}

uint32_t CSharedSound::GetSamplesPerSec() {
    return m_decoded ? m_decoded->samplesPerSec : m_source ? m_source->GetSamplesPerSec() : 0;
}

uint16_t CSharedSound::GetBitsPerSample() {
    return m_decoded ? m_decoded->bitsPerSample : m_source ? m_source->GetBitsPerSample() : 0;
}

uint16_t CSharedSound::GetChannels() {
    return m_decoded ? m_decoded->channels : m_source ? m_source->GetChannels() : 0;
}

uint32_t CSharedSound::GetDataSize() {
    return m_decoded ? static_cast<uint32_t>(m_decoded->pcm.size()) : m_source ? m_source->GetDataSize() : 0;
}

std::shared_ptr<const std::vector<uint8_t>> CSharedSound::GetSharedPcm() {
    if (!m_decoded && m_source && m_cache) {
        // Another source of the file may have decoded it since this one was made.
        m_decoded = m_cache->Find(m_key);
        if (!m_decoded) {
            SDecodedSound sound;
            // Taken before the data is read: reading to its end moves an "_a" file's source on to
            // its partner.
            sound.samplesPerSec = m_source->GetSamplesPerSec();
            sound.bitsPerSample = m_source->GetBitsPerSample();
            sound.channels = m_source->GetChannels();
            const uint32_t size = m_source->GetDataSize();
            if (size == 0 || size > AudioMixer::kMaxBufferBytes) return nullptr;
            // As a player's own buffer: what the source does not deliver stays silent.
            sound.pcm.assign(size, sound.bitsPerSample == 8 ? 0x80 : 0);
            m_source->Rewind();
            m_source->Read(sound.pcm.data(), size);
            m_decoded = m_cache->Add(m_key, std::move(sound));
        }
        m_source.reset();
        m_cursor = 0;
    }
    if (!m_decoded) return nullptr;
    // Shares the decoded sound's ownership: the PCM lives as long as any player holds it.
    return std::shared_ptr<const std::vector<uint8_t>>(m_decoded, &m_decoded->pcm);
}

}  // namespace kestrin
