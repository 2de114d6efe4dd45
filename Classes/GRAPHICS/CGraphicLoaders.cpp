#include "GRAPHICS/CGraphicLoaders.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "CORE/CFile.h"
#include "CORE/CFileFactory.h"
#include "CORE/CFileName.h"
#include "CORE/CLogWindow.h"
#include "CORE/StringHelpers.h"

namespace kestrin {

namespace {

// What a loader said about a file: a kind it does not read, or a damaged file.
struct SRefusal {
    std::string name;
    std::string reason;
    bool broken;
};

// Failed: each refusal is why. Loaded from another file: each says which one is shown.
void LogRefusals(const std::vector<SRefusal>& refusals, const std::string* loaded) {
    for (const SRefusal& r : refusals) {
        const char* prefix = r.broken ? "" : "image not read: ";
        if (loaded)
            Log(ELogLevel::Warning, r.name.c_str(), "%s%s; %s is shown instead", prefix, r.reason.c_str(),
                loaded->c_str());
        else
            Log(ELogLevel::Error, r.name.c_str(), "%s%s", prefix, r.reason.c_str());
    }
}

constexpr char kReadKinds[] = " (only PNG and JPEG images are read)";

// What a file no loader recognised is, by its first bytes; empty for the signatures of PNG
// and JPEG, whose loaders speak for themselves.
std::string DescribeOtherFormat(CFile* file) {
    uint8_t head[12] = {0};
    if (file->Seek(0, 0) != 0) return std::string();
    const int got = file->Read(head, sizeof head);
    if (got <= 0) return std::string("empty file") + kReadKinds;
    const auto starts = [&](const char* magic, size_t at = 0) {
        const size_t length = std::strlen(magic);
        return size_t(got) >= at + length && std::memcmp(head + at, magic, length) == 0;
    };
    if (starts("\x89PNG") || (head[0] == 0xFF && head[1] == 0xD8)) return std::string();
    const char* kind = starts("BM")                           ? "BMP image"
                       : starts("GIF87a") || starts("GIF89a") ? "GIF image"
                       : starts("RIFF") && starts("WEBP", 8)  ? "WebP image"
                       : starts("II*") || starts("MM")        ? "TIFF image"
                       : starts("8BPS")                       ? "PSD image"
                                                              : nullptr;
    return kind ? kind + std::string(kReadKinds) : std::string("not a PNG or JPEG image");
}

}  // namespace

CGraphicLoaders::CGraphicLoaders(CFileFactory* fileFactory) : m_fileFactory(fileFactory) {}

CGraphicLoaders::~CGraphicLoaders() {
    for (IGraphicLoader* loader : m_loaders) delete loader;
}

bool CGraphicLoaders::AddLoader(IGraphicLoader* loader) {
    if (!loader) return true;
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end()) m_loaders.push_back(loader);
    return false;
}

bool CGraphicLoaders::Load(ISurface* surface, CFile* file) {
    m_refusal.clear();
    const std::string name = file ? file->GetName() : std::string();
    for (IGraphicLoader* loader : m_loaders) {
        const bool failed = loader->Load(surface, file);
        if (!loader->GetWarning().empty()) Log(ELogLevel::Warning, name.c_str(), "%s", loader->GetWarning().c_str());
        if (!failed) {
            m_refusal.clear();
            return false;
        }
        if (!loader->GetBreakage().empty()) Log(ELogLevel::Error, name.c_str(), "%s", loader->GetBreakage().c_str());
        if (m_refusal.empty()) m_refusal = loader->GetRefusal();
    }
    return true;
}

bool CGraphicLoaders::IsUnchanged(const SPictureSource& source) {
    return !source.known || CFile::IsUnchanged(source.identity);
}

bool CGraphicLoaders::LoadFile(ISurface* surface, const std::string& name) {
    m_source = SPictureSource();
    if (!m_fileFactory) return true;
    std::unique_ptr<CFile> file(m_fileFactory->Create());
    if (!file) return true;
    // What each spelling opened, taken before its bytes are read: a file written while it is
    // read is then seen as changed by the next look.
    SPictureSource opening;
    const auto identifyOpened = [&]() { opening.known = !file->IdentifyOpen(opening.identity); };
    std::vector<std::string> extensions;
    // Files are named in the log as the game names them (the file objects keep their own
    // spelling of it). A name is opened in several spellings (bg.png, bg.PNG) that may be
    // one file: each file and reason is kept once.
    std::vector<SRefusal> refusals;
    std::vector<SRefusal> warnings;
    const auto seen = [](const std::vector<SRefusal>& list, const SRefusal& note) {
        for (const SRefusal& old : list)
            if (old.reason == note.reason && ToLowerString(old.name) == ToLowerString(note.name)) return true;
        return false;
    };
    const auto note = [&](const std::string& opened, const std::string& reason, bool broken) {
        const SRefusal refusal{opened, reason, broken};
        if (!reason.empty() && !seen(refusals, refusal)) refusals.push_back(refusal);
    };
    auto loaded = [&](IGraphicLoader* loader, const std::string& opened) {
        const bool failed = loader->Load(surface, file.get());
        const SRefusal warning{opened, loader->GetWarning(), false};
        if (!warning.reason.empty() && !seen(warnings, warning)) {
            warnings.push_back(warning);
            Log(ELogLevel::Warning, opened.c_str(), "%s", warning.reason.c_str());
        }
        if (!failed) {
            m_source = opening;
            return true;
        }
        note(opened, loader->GetRefusal(), false);
        note(opened, loader->GetBreakage(), true);
        return false;
    };
    // A file that opened and that no loader said anything about is of another kind.
    const auto unrecognised = [&](const std::string& opened, size_t notesBefore) {
        if (refusals.size() == notesBefore) note(opened, DescribeOtherFormat(file.get()), false);
    };
    if (!file->Open(name.c_str())) {
        identifyOpened();
        // Loaders whose extensions hold the name's (case-sensitive) go first. Every
        // attempt reads the file from its beginning.
        const size_t before = refusals.size();
        std::vector<IGraphicLoader*> tried;
        const std::string ext = CFileName(name).GetExtension();
        if (!ext.empty()) {
            for (IGraphicLoader* loader : m_loaders) {
                loader->GetExtensions(extensions);
                if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
                tried.push_back(loader);
                if (loaded(loader, name)) return false;
            }
        }
        // A loader that already failed on these bytes would fail again.
        for (IGraphicLoader* loader : m_loaders) {
            if (std::find(tried.begin(), tried.end(), loader) != tried.end()) continue;
            if (loaded(loader, name)) return false;
        }
        unrecognised(name, before);
    }
    // "bg" tries bg.png, bg.PNG, bg.jpg, ... in loader and extension order.
    for (IGraphicLoader* loader : m_loaders) {
        loader->GetExtensions(extensions);
        for (const std::string& ext : extensions) {
            const std::string candidate = name + "." + ext;
            if (file->Open(candidate.c_str())) continue;
            identifyOpened();
            const size_t before = refusals.size();
            if (loaded(loader, candidate)) {
                LogRefusals(refusals, &candidate);
                return false;
            }
            unrecognised(candidate, before);
        }
    }
    LogRefusals(refusals, nullptr);
    return true;
}

}  // namespace kestrin
