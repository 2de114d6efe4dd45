/*
 * Keys a table of weak pointers to decoded sounds. Add wraps each sound so that its deleter takes
 * its bytes off a shared counter. Find hands back a live sound or erases a gone entry.
 */
#include "SOUND/CDecodedSoundCache.h"

#include <utility>

namespace kestrin {

std::shared_ptr<const SDecodedSound> CDecodedSoundCache::Find(const std::string& key) {
    auto it = m_sounds.find(key);
    if (it == m_sounds.end()) return nullptr;
    std::shared_ptr<const SDecodedSound> sound = it->second.lock();
    // A gone entry is erased here, so the caller decodes the file anew.
    if (!sound) m_sounds.erase(it);
    return sound;
}

std::shared_ptr<const SDecodedSound> CDecodedSoundCache::Add(const std::string& key, SDecodedSound sound) {
    // Entries whose sounds have gone are dropped as sounds come, so the table follows what
    // plays now.
    for (auto it = m_sounds.begin(); it != m_sounds.end();) {
        if (it->second.expired())
            it = m_sounds.erase(it);
        else
            ++it;
    }
    const int64_t bytes = static_cast<int64_t>(sound.pcm.size());
    std::shared_ptr<std::atomic<int64_t>> held = m_bytes;
    *held += bytes;
    // The deleter keeps the counter alive by shared_ptr, so the count stays valid after the cache
    // is destroyed.
    std::shared_ptr<const SDecodedSound> shared(new SDecodedSound(std::move(sound)),
                                                [held, bytes](const SDecodedSound* gone) {
                                                    *held -= bytes;
                                                    delete gone;
                                                });
    m_sounds[key] = shared;
    return shared;
}

}  // namespace kestrin
