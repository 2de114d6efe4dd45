#pragma once
// A source to be played whole whose decoded PCM is shared with the other sources of its file
// (CDecodedSoundCache). Made on an opened source, it decodes the file when the player first
// asks for the PCM, unless another source of the file holds it already, and then lets the
// opened source go; made on a file's decoded PCM, it never opens the file at all. After that
// it reads from the decoded PCM: the file's own data, without an "_a" file's loop partner
// (a sound played whole never reaches it).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SOUND/CDecodedSoundCache.h"
#include "SOUND/ISound.h"

namespace kestrin {

class CSharedSound : public ISound {
public:
    // source is opened; cache (not owned) keeps what it decodes under key.
    CSharedSound(std::unique_ptr<ISound> source, const std::string& key, CDecodedSoundCache* cache);
    explicit CSharedSound(std::shared_ptr<const SDecodedSound> decoded);
    ~CSharedSound() override = default;
    CSharedSound(const CSharedSound&) = delete;
    CSharedSound& operator=(const CSharedSound&) = delete;

    // Made by the loaders, never opened again: true.
    bool Open(std::shared_ptr<CFile> file) override;
    int Read(void* buffer, uint32_t n) override;
    void Rewind() override;
    uint32_t GetSamplesPerSec() override;
    uint16_t GetBitsPerSample() override;
    uint16_t GetChannels() override;
    uint32_t GetDataSize() override;
    std::shared_ptr<const std::vector<uint8_t>> GetSharedPcm() override;

private:
    std::unique_ptr<ISound> m_source;  // until decoded
    std::string m_key;
    CDecodedSoundCache* m_cache = nullptr;
    std::shared_ptr<const SDecodedSound> m_decoded;
    size_t m_cursor = 0;
};

}  // namespace kestrin
