#pragma once
// The decoded PCM of the sound files that sounds hold now, each under what tells its file from
// every other: a file played on many channels at once is decoded and held once. Nothing is
// kept beyond its last holder, so a file written anew between plays is read anew.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrin {

struct SDecodedSound {
    uint32_t samplesPerSec = 0;
    uint16_t bitsPerSample = 0;
    uint16_t channels = 0;
    std::vector<uint8_t> pcm;
};

class CDecodedSoundCache {
public:
    CDecodedSoundCache() : m_bytes(std::make_shared<std::atomic<int64_t>>(0)) {}
    CDecodedSoundCache(const CDecodedSoundCache&) = delete;
    CDecodedSoundCache& operator=(const CDecodedSoundCache&) = delete;

    // The sound held under key; null when nobody holds it.
    std::shared_ptr<const SDecodedSound> Find(const std::string& key);
    // Holds sound under key (in place of one nobody holds any more) and returns it.
    std::shared_ptr<const SDecodedSound> Add(const std::string& key, SDecodedSound sound);
    // PCM bytes of the sounds still held by someone.
    int64_t GetBytesHeld() const { return m_bytes->load(); }

private:
    std::unordered_map<std::string, std::weak_ptr<const SDecodedSound>> m_sounds;
    // Kept by each sound's deleter, which may run after the cache has gone.
    std::shared_ptr<std::atomic<int64_t>> m_bytes;
};

}  // namespace kestrin
