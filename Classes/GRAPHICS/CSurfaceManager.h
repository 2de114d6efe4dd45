#pragma once
// Loads images by file name into shared surfaces and keeps released ones in a cache
// bounded by a byte limit, oldest evicted first.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/ISurface.h"
#include "GRAPHICS/ISurfaceFactory.h"

namespace kestrin {

class CSurfaceManager {
public:
    using SurfaceMap = std::unordered_map<std::string, std::shared_ptr<ISurface>>;

    // Neither the factory nor the loaders are owned. limit: cache size in bytes.
    CSurfaceManager(ISurfaceFactory* surfaceFactory, CGraphicLoaders* loader, int32_t limit);
    virtual ~CSurfaceManager();
    CSurfaceManager(const CSurfaceManager&) = delete;
    CSurfaceManager& operator=(const CSurfaceManager&) = delete;

    // The named image, shared with its other users; empty when it cannot be loaded. A picture
    // is shared only while its file reads as it did (the loaders' IsUnchanged, one look-up of
    // the file's status): once the file was written anew, the name is read again, and the
    // users of the earlier picture keep it until they give it back.
    virtual std::shared_ptr<ISurface> GetSurface(const std::string& name);
    // One user fewer; the last one moves the surface to the cache, or drops it when the
    // manager holds more than the limit or its file was written anew since it was read.
    // Unknown surfaces are ignored.
    virtual void ReleaseSurface(ISurface* surface);
    // A copy of a surface, made with the manager's factory for a user that changes its pixels:
    // owned by that user alone and unknown to the manager (ReleaseSurface ignores it). Empty
    // when the surface has no pixels or the copy cannot be made.
    virtual std::shared_ptr<ISurface> CopyForEdit(ISurface* surface);
    virtual void RemoveCached(const std::string& name);
    virtual void ClearCache();
    virtual const SurfaceMap& GetUsedSurfaces() const { return m_used; }
    virtual const SurfaceMap& GetCachedSurfaces() const { return m_cached; }
    // Evicts cached surfaces, oldest first, until the limit holds or nothing is cached.
    virtual void TrimCache();

    // Bytes of every surface held, in use or cached.
    int64_t GetBytesHeld() const { return m_bytesHeld; }
    int32_t GetUseCount(ISurface* surface) const;

private:
    ISurfaceFactory* m_surfaceFactory;
    CGraphicLoaders* m_loader;
    int32_t m_limit;
    // 64 bits: many large images never overflow the sum.
    int64_t m_bytesHeld = 0;
    SurfaceMap m_used{11};
    std::unordered_map<ISurface*, std::string> m_names{11};
    std::unordered_map<ISurface*, int32_t> m_counts{11};
    SurfaceMap m_cached{11};
    // Cached names, oldest first, with each name's place for removal in constant time.
    std::list<std::string> m_order;
    std::unordered_map<std::string, std::list<std::string>::iterator> m_orderPos{11};
    // The size each held surface was accounted with, so that a surface re-initialised by a
    // user afterwards cannot skew the sum.
    std::unordered_map<ISurface*, int64_t> m_accounted{11};
    // The file each held surface was read from (in use, cached or detached).
    std::unordered_map<ISurface*, SPictureSource> m_sources{11};
    // Pictures still in use whose file was written anew since: no longer handed out for their
    // name, held here (so that no other surface takes their address while they are counted)
    // until their last user gives them back.
    std::unordered_map<ISurface*, std::shared_ptr<ISurface>> m_detached{11};
    // Pictures given back while a user still keeps them alive without a use (an animation's
    // frames, a layer's mask) and not cached: the next request for the name gets the same
    // picture again, while its file is unchanged, instead of a new decode of the file beside
    // it. Expired entries are swept once the map has doubled.
    struct SKept {
        std::weak_ptr<ISurface> surface;
        SPictureSource source;
    };
    std::unordered_map<std::string, SKept> m_kept{11};
    size_t m_keptSweepAt = 64;

    int64_t Unaccount(ISurface* surface);
    // Puts a surface not held so far in use under name, with one use, and counts its bytes.
    void HoldAnew(const std::string& name, const std::shared_ptr<ISurface>& surface, SPictureSource source);
    void ForgetOrder(const std::string& name);
    void Keep(const std::string& name, const std::shared_ptr<ISurface>& surface, SPictureSource source);
    // Whether the file a held surface was read from still reads the same.
    bool IsUnchanged(ISurface* surface);
    // The source of a held surface, which the manager forgets.
    SPictureSource TakeSource(ISurface* surface);
    // Drops a cached surface; whoever still holds it keeps it, unknown to the manager.
    void DropCached(SurfaceMap::iterator cached);
};

}  // namespace kestrin
