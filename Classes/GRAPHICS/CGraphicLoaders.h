#pragma once
// A loader over the other loaders: picks one by the file name's extension and falls back
// to trying every loader, then every name with each known extension appended.
#include <string>
#include <vector>

#include "CORE/CFile.h"
#include "GRAPHICS/IGraphicLoader.h"

namespace kestrin {

class CFileFactory;

// The file a picture was read from, as it was when it was opened. Unknown where the file layer
// could not tell.
struct SPictureSource {
    SFileIdentity identity;
    bool known = false;
};

class CGraphicLoaders : public IGraphicLoader {
public:
    // The factory is not owned; it makes the file objects names are opened with.
    explicit CGraphicLoaders(CFileFactory* fileFactory);
    ~CGraphicLoaders() override;
    CGraphicLoaders(const CGraphicLoaders&) = delete;
    CGraphicLoaders& operator=(const CGraphicLoaders&) = delete;

    void GetExtensions(std::vector<std::string>&) const override {}
    // Every loader in registration order until one succeeds.
    bool Load(ISurface* surface, CFile* file) override;
    // The first refusal of the last Load's loaders.
    std::string GetRefusal() const override { return m_refusal; }
    // Takes ownership. True for a null loader; false (nothing added) when already listed.
    virtual bool AddLoader(IGraphicLoader* loader);
    // Opens the name (or the name plus a known extension) and loads it; true on failure. Each
    // file a loader refused (a kind of image it does not read) gets one log line saying why.
    virtual bool LoadFile(ISurface* surface, const std::string& name);
    // The file the last LoadFile read, as it was opened; unknown after a failure.
    virtual const SPictureSource& GetSource() const { return m_source; }
    // Whether the source's file is as it was read (CFile::IsUnchanged: one look-up of its status,
    // no read): false once it was written anew, replaced or removed, or its archive changed. True
    // for an unknown source, which nothing can be compared with.
    virtual bool IsUnchanged(const SPictureSource& source);

private:
    CFileFactory* m_fileFactory;
    std::vector<IGraphicLoader*> m_loaders;
    std::string m_refusal;
    SPictureSource m_source;
};

}  // namespace kestrin
