/*
 * Hands out surfaces by file name and tracks each held one in several maps keyed by the surface's
 * address: its name, use count, accounted bytes and source file. GetSurface looks in order at the
 * surfaces in use, the cache, the kept weak entries, and finally loads the file anew.
 * ReleaseSurface reverses a use, and the last one moves the surface to the cache, to the kept map
 * or out of the manager. m_bytesHeld always equals the sum of m_accounted, because each removal
 * subtracts exactly what Unaccount returns.
 */
#include "GRAPHICS/CSurfaceManager.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "GRAPHICS/CGraphicLoaders.h"

namespace kestrin {

CSurfaceManager::CSurfaceManager(ISurfaceFactory* surfaceFactory, CGraphicLoaders* loader, int32_t limit)
    : m_surfaceFactory(surfaceFactory), m_loader(loader), m_limit(limit) {}

CSurfaceManager::~CSurfaceManager() = default;

// A surface in use gains a use only while its file is unchanged; otherwise the name falls through
// to the cache, the kept map and a fresh load.
std::shared_ptr<ISurface> CSurfaceManager::GetSurface(const std::string& name) {
    auto used = m_used.find(name);
    if (used != m_used.end()) {
        if (IsUnchanged(used->second.get())) {
            ++m_counts[used->second.get()];
            return used->second;
        }
        // Its file was written anew: the layers showing it keep it, the name reads the file again.
        m_detached[used->second.get()] = used->second;
        m_used.erase(used);
    }
    auto cached = m_cached.find(name);
    if (cached != m_cached.end()) {
        if (!IsUnchanged(cached->second.get())) {
            // A stale cached surface is dropped, and its bytes with it, so the name goes on to the
            // kept check and a new read.
            DropCached(cached);
        } else {
            std::shared_ptr<ISurface> surface = cached->second;
            m_cached.erase(cached);
            // Its bytes and source stay accounted because the surface is still held; only its
            // place in the eviction order goes.
            ForgetOrder(name);
            m_used[name] = surface;
            m_names[surface.get()] = name;
            m_counts[surface.get()] = 1;
            return surface;
        }
    }
    auto kept = m_kept.find(name);
    if (kept != m_kept.end()) {
        // The entry is erased whether or not it is reused, so a dead or changed kept picture leads
        // to a fresh load. Without a loader, any live kept picture is taken as unchanged.
        std::shared_ptr<ISurface> surface = kept->second.surface.lock();
        SPictureSource source = std::move(kept->second.source);
        m_kept.erase(kept);
        if (surface && (!m_loader || m_loader->IsUnchanged(source))) {
            HoldAnew(name, surface, std::move(source));
            return surface;
        }
    }
    // Trimming happens before the new bytes are added, so a fresh load can leave the sum above the
    // limit until the next trim or release.
    TrimCache();
    if (!m_surfaceFactory || !m_loader) return nullptr;
    std::shared_ptr<ISurface> surface = m_surfaceFactory->Create();
    // A true result from LoadFile counts as failure, and the new surface is discarded unheld.
    if (!surface || m_loader->LoadFile(surface.get(), name)) return nullptr;
    HoldAnew(name, surface, m_loader->GetSource());
    return surface;
}

void CSurfaceManager::HoldAnew(const std::string& name, const std::shared_ptr<ISurface>& surface,
                               SPictureSource source) {
    m_used[name] = surface;
    m_names[surface.get()] = name;
    m_counts[surface.get()] = 1;
    m_sources[surface.get()] = std::move(source);
    const int64_t bytes = surface->GetBufferSize();
    m_accounted[surface.get()] = bytes;
    m_bytesHeld += bytes;
}

void CSurfaceManager::ReleaseSurface(ISurface* surface) {
    auto named = m_names.find(surface);
    if (named == m_names.end()) return;
    int32_t& count = m_counts[surface];
    if (--count > 0) return;
    const std::string name = named->second;
    m_names.erase(named);
    m_counts.erase(surface);
    auto detached = m_detached.find(surface);
    if (detached != m_detached.end()) {
        // Read before its file was written anew: nobody gets it for its name again.
        m_bytesHeld -= Unaccount(surface);
        m_sources.erase(surface);
        m_detached.erase(detached);
        return;
    }
    auto used = m_used.find(name);
    std::shared_ptr<ISurface> held = used != m_used.end() ? used->second : nullptr;
    if (used != m_used.end()) m_used.erase(used);
    // The limit test sees this surface's own bytes still counted: with a limit of 100 and 120
    // held, the surface is dropped rather than cached.
    if (m_limit < m_bytesHeld || !held) {
        m_bytesHeld -= Unaccount(surface);
        SPictureSource source = TakeSource(surface);
        // Beside this copy, someone still holds it.
        if (held && held.use_count() > 1) Keep(name, held, std::move(source));
    } else {
        m_cached[name] = held;
        ForgetOrder(name);
        // Appended at the back as the newest; TrimCache evicts from the front.
        m_orderPos[name] = m_order.insert(m_order.end(), name);
    }
}

std::shared_ptr<ISurface> CSurfaceManager::CopyForEdit(ISurface* surface) {
    if (!surface || !m_surfaceFactory) return nullptr;
    std::shared_ptr<ISurface> copy = m_surfaceFactory->Create();
    const int32_t width = surface->GetWidth();
    const int32_t height = surface->GetHeight();
    // A nonzero Init result is treated as failure; the render-target flag is cleared so the copy
    // is a plain surface.
    if (!copy || width <= 0 || height <= 0 ||
        copy->Init(width, height, surface->GetPixelBits(), surface->GetFlags() & ~ISurface::kRenderTarget))
        return nullptr;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(surface->GetBytesPerPixel());
    // With differing bytes per pixel no row is copied and the result is empty, though both
    // surfaces are still locked and unlocked.
    bool whole = copy->GetBytesPerPixel() == surface->GetBytesPerPixel();
    surface->Lock();
    copy->Lock();
    for (int32_t y = 0; whole && y < height; ++y) {
        const uint8_t* from = surface->GetLine(y);
        uint8_t* to = copy->GetLine(y);
        whole = from && to;
        if (whole) std::memcpy(to, from, rowBytes);
    }
    copy->Unlock();
    // Reading the original is no change of it.
    surface->UnlockReadOnly();
    return whole ? copy : nullptr;
}

void CSurfaceManager::Keep(const std::string& name, const std::shared_ptr<ISurface>& surface, SPictureSource source) {
    // Expired entries are swept only at the threshold, which then becomes twice the survivors with
    // a floor of 64: if 70 remain, the next sweep comes at 140.
    if (m_kept.size() >= m_keptSweepAt) {
        for (auto it = m_kept.begin(); it != m_kept.end();)
            it = it->second.surface.expired() ? m_kept.erase(it) : std::next(it);
        m_keptSweepAt = std::max<size_t>(64, m_kept.size() * 2);
    }
    m_kept[name] = SKept{surface, std::move(source)};
}

void CSurfaceManager::RemoveCached(const std::string& name) {
    // A file written anew under the name: what was read before is not handed out again.
    m_kept.erase(name);
    auto cached = m_cached.find(name);
    if (cached != m_cached.end()) DropCached(cached);
}

void CSurfaceManager::DropCached(SurfaceMap::iterator cached) {
    ISurface* surface = cached->second.get();
    m_bytesHeld -= Unaccount(surface);
    m_sources.erase(surface);
    ForgetOrder(cached->first);
    m_cached.erase(cached);
}

void CSurfaceManager::ClearCache() {
    m_kept.clear();
    for (const auto& entry : m_cached) {
        m_bytesHeld -= Unaccount(entry.second.get());
        m_sources.erase(entry.second.get());
    }
    m_cached.clear();
    m_order.clear();
    m_orderPos.clear();
}

void CSurfaceManager::TrimCache() {
    // ForgetOrder keeps m_order listing cached names only, yet a name missing from m_cached is
    // just popped.
    while (m_limit < m_bytesHeld && !m_cached.empty() && !m_order.empty()) {
        const std::string name = m_order.front();
        m_order.pop_front();
        m_orderPos.erase(name);
        auto cached = m_cached.find(name);
        if (cached != m_cached.end()) {
            ISurface* surface = cached->second.get();
            m_bytesHeld -= Unaccount(surface);
            SPictureSource source = TakeSource(surface);
            // Evicted while still owned elsewhere: kept weakly so a later request for the name can
            // reuse it.
            if (cached->second.use_count() > 1) Keep(name, cached->second, std::move(source));
            m_cached.erase(cached);
        }
    }
}

bool CSurfaceManager::IsUnchanged(ISurface* surface) {
    auto it = m_sources.find(surface);
    // A surface without a recorded source, or any surface when there is no loader, counts as
    // unchanged.
    return it == m_sources.end() || !m_loader || m_loader->IsUnchanged(it->second);
}

SPictureSource CSurfaceManager::TakeSource(ISurface* surface) {
    SPictureSource source;
    auto it = m_sources.find(surface);
    if (it != m_sources.end()) {
        source = std::move(it->second);
        m_sources.erase(it);
    }
    return source;
}

void CSurfaceManager::ForgetOrder(const std::string& name) {
    auto it = m_orderPos.find(name);
    if (it != m_orderPos.end()) {
        m_order.erase(it->second);
        m_orderPos.erase(it);
    }
}

// Returns 0 for a surface not accounted, so a second subtraction for the same surface changes
// nothing.
int64_t CSurfaceManager::Unaccount(ISurface* surface) {
    auto it = m_accounted.find(surface);
    if (it == m_accounted.end()) return 0;
    const int64_t bytes = it->second;
    m_accounted.erase(it);
    return bytes;
}

int32_t CSurfaceManager::GetUseCount(ISurface* surface) const {
    auto it = m_counts.find(surface);
    return it == m_counts.end() ? 0 : it->second;
}

}  // namespace kestrin
