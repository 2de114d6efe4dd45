#include "SOUND/CSoundLoaders.h"

#include <algorithm>

#include "CORE/CFileName.h"
#include "CORE/Platform/IFileSystem.h"
#include "SOUND/CSharedSound.h"

namespace kestrin {

CSoundLoaders::~CSoundLoaders() {
    for (ISoundLoader* loader : m_loaders) delete loader;
}

void CSoundLoaders::GetExtensions(std::vector<std::string>&) {}

std::string CSoundLoaders::KeyOf(ISoundLoader* loader, CFile& file) const {
    const size_t index = static_cast<size_t>(std::find(m_loaders.begin(), m_loaders.end(), loader) - m_loaders.begin());
    std::string key = std::to_string(index) + '\n' + file.GetName() + '\n' + std::to_string(file.GetSize());
    // A file written anew has another last write or is another file on the disk (the change
    // stamp holds its inode); one of an archive is told by its archive. Where the file system
    // tells nothing, the name alone holds while some sound holds the PCM.
    SFileStatus status;
    if (!file.StatOpen(status))
        key += '\n' + std::to_string(status.size) + ' ' + std::to_string(status.modifiedSeconds) + '.' +
               std::to_string(status.modifiedNanoseconds) + ' ' + std::to_string(status.changeStamp);
    return key;
}

bool CSoundLoaders::TryLoader(ISoundLoader* loader, ISound*& out, const std::shared_ptr<CFile>& file, bool share) {
    out = nullptr;
    std::string key;
    if (share) {
        // The loader succeeded on this very file before, for a sound that still holds it.
        key = KeyOf(loader, *file);
        if (std::shared_ptr<const SDecodedSound> decoded = m_shared.Find(key)) {
            out = new CSharedSound(std::move(decoded));
            return false;
        }
    }
    // Every trial reads the shared file from its first byte.
    file->Seek(0, 0);
    if (!loader->Load(out, file) && out) {
        if (share) out = new CSharedSound(std::unique_ptr<ISound>(out), key, &m_shared);
        return false;
    }
    delete out;
    out = nullptr;
    return true;
}

bool CSoundLoaders::Load(ISound*& out, std::shared_ptr<CFile> file) {
    out = nullptr;
    if (!file) return true;
    for (ISoundLoader* loader : m_loaders)
        if (!TryLoader(loader, out, file, false)) return false;
    return true;
}

bool CSoundLoaders::AddLoader(ISoundLoader* loader) {
    if (!loader) return true;
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) != m_loaders.end()) return false;
    m_loaders.push_back(loader);
    return false;
}

bool CSoundLoaders::LoadFile(ISound*& out, const std::string& name) { return Find(out, name, false); }

bool CSoundLoaders::LoadShared(ISound*& out, const std::string& name) { return Find(out, name, true); }

bool CSoundLoaders::Find(ISound*& out, const std::string& name, bool share) {
    out = nullptr;
    if (!m_factory) return true;
    std::shared_ptr<CFile> file(m_factory->Create());
    if (!file) return true;
    std::vector<std::string> extensions;
    if (!file->Open(name.c_str())) {
        const std::string ext = CFileName(name).GetExtension();
        if (!ext.empty()) {
            for (ISoundLoader* loader : m_loaders) {
                loader->GetExtensions(extensions);
                if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
                if (!TryLoader(loader, out, file, share)) return false;
            }
        }
        for (ISoundLoader* loader : m_loaders)
            if (!TryLoader(loader, out, file, share)) return false;
    }
    for (ISoundLoader* loader : m_loaders) {
        loader->GetExtensions(extensions);
        for (const std::string& ext : extensions) {
            if (file->Open((name + "." + ext).c_str())) continue;
            if (!TryLoader(loader, out, file, share)) return false;
        }
    }
    return true;
}

}  // namespace kestrin
