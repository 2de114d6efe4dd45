#include "CORE/GameCodeDigest.h"

#include <boost/uuid/detail/sha1.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "CORE/CCloseWatch.h"
#include "CORE/CFile.h"
#include "CORE/CPackFile.h"
#include "CORE/CTimer.h"
#include "CORE/Platform/IClock.h"
#include "CORE/Platform/IFileSystem.h"
#include "CORE/StringHelpers.h"

namespace kestrin {

namespace {

// Folders deeper than this are no game's: the walk stops there (past the limit).
const int kMaxDepth = 64;

using CSha1 = boost::uuids::detail::sha1;

bool IsArchiveHead(const char* head, size_t size) {
    return size >= 3 && head[0] == 'p' && head[1] == 'f' && head[2] >= '0' && head[2] <= '3';
}

// The digest of from, fed into to.
void FeedDigest(CSha1& to, CSha1& from) {
    CSha1::digest_type words;
    from.get_digest(words);
    unsigned char bytes[20];
    for (int w = 0; w < 5; ++w) {
        for (int i = 0; i < 4; ++i)
            bytes[w * 4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(words[w]) >> (24 - 8 * i));
    }
    to.process_bytes(bytes, sizeof bytes);
}

// A pack archive by its name: "<name>.pfs" and its volumes "<name>.pfs.000" to ".999".
bool IsArchiveName(const std::string& name) {
    const std::string lower = ToLowerString(name);
    auto endsWith = [&](const std::string& end) {
        return lower.size() >= end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
    };
    if (endsWith(".pfs")) return true;
    const size_t size = lower.size();
    return size > 8 && lower.compare(size - 8, 5, ".pfs.") == 0 &&
           std::isdigit(static_cast<unsigned char>(lower[size - 3])) &&
           std::isdigit(static_cast<unsigned char>(lower[size - 2])) &&
           std::isdigit(static_cast<unsigned char>(lower[size - 1]));
}

std::string HexOf(CSha1& sha) {
    CSha1::digest_type words;
    sha.get_digest(words);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int w = 0; w < 5; ++w) {
        const uint32_t v = static_cast<uint32_t>(words[w]);
        for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xFu];
    }
    return out;
}

// Fixed-size numbers, lowest byte first.
void AppendNumber(std::string& to, uint64_t value) {
    for (int i = 0; i < 8; ++i) to += static_cast<char>(value >> (8 * i));
}
// A name, its length first, so that no name runs into the next.
void AppendName(std::string& to, char kind, const std::string& name) {
    to += kind;
    AppendNumber(to, name.size());
    to += name;
}

// A look for a request to close at every entry listed or read and every 64 KiB read: on a slow
// disc each takes milliseconds, and a look costs a clock read. Entries of an archive's index,
// already in memory, are looked at 64 at a time.
const uint32_t kUnitsPerEntry = CCloseWatch::kUnitsPerLook;

class CDigestWalk {
public:
    CDigestWalk(const SCodeDigestLimits& limits, CCloseWatch* watch) : m_limits(limits), m_watch(watch) {
        // A request that came before the work is seen at once.
        if (m_watch && m_watch->Tick(CCloseWatch::kUnitsPerLook)) stopped = true;
    }

    // Before anything is read: false when the folder holds more entries, or more bytes in loose
    // files that are neither media nor archives, than the limits allow, so that a game past them
    // costs a listing, not a read of hundreds of megabytes at every start. The listing and the
    // names are digested on the way.
    bool Survey(IFolder& folder, const std::string& relative, int depth, uint64_t& looseCode) {
        if (depth > kMaxDepth) return Past();
        std::vector<std::string> names;
        if (folder.List(names)) return false;
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (Stopped(kUnitsPerEntry)) return false;
            const std::string path = relative.empty() ? name : relative + "/" + name;
            SFileStatus status;
            if (folder.StatEntry(name, status)) continue;
            if (!Count()) return false;
            const char kind = status.symbolicLink                   ? 'L'
                              : status.kind == EFileKind::Directory ? 'D'
                              : status.kind == EFileKind::Regular   ? 'F'
                                                                    : 'O';
            m_entry.clear();
            AppendName(m_entry, kind, path);
            m_names.process_bytes(m_entry.data(), m_entry.size());
            AppendNumber(m_entry, static_cast<uint64_t>(status.size));
            AppendNumber(m_entry, static_cast<uint64_t>(status.modifiedSeconds));
            AppendNumber(m_entry, static_cast<uint64_t>(status.modifiedNanoseconds));
            AppendNumber(m_entry, static_cast<uint64_t>(status.ChangedStamp()));
            AppendNumber(m_entry, status.inode);
            m_listing.process_bytes(m_entry.data(), m_entry.size());
            if (kind == 'D') {
                std::unique_ptr<IFolder> below = folder.OpenSubfolder(name, false);
                if (!below || !Survey(*below, path, depth + 1, looseCode)) return false;
            } else if (kind == 'F' && !IsMediaFile(name) && !IsArchiveName(name)) {
                looseCode += static_cast<uint64_t>(status.size);
                if (looseCode > m_limits.maxBytes) return Past();
            }
        }
        return true;
    }
    // Before the walk that reads: entries are counted again.
    void Surveyed() { entries = 0; }
    std::string Listing() { return HexOf(m_listing); }
    std::string Names() { return HexOf(m_names); }

    // False once past a limit, stopped, or on a failure that leaves the game unidentified.
    bool Folder(IFolder& folder, const std::string& relative, int depth) {
        if (depth > kMaxDepth) return Past();
        std::vector<std::string> names;
        if (folder.List(names)) return false;
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (Stopped(kUnitsPerEntry)) return false;
            const std::string path = relative.empty() ? name : relative + "/" + name;
            SFileStatus status;
            if (folder.StatEntry(name, status)) continue;  // gone meanwhile
            if (!Count()) return false;
            if (status.symbolicLink) {
                Record('L', path, 0);
            } else if (status.kind == EFileKind::Directory) {
                Record('D', path, 0);
                std::unique_ptr<IFolder> below = folder.OpenSubfolder(name, false);
                if (!below || !Folder(*below, path, depth + 1)) return false;
            } else if (status.kind == EFileKind::Regular) {
                Record('F', path, static_cast<uint64_t>(status.size));
                if (!File(folder, name, path, static_cast<uint64_t>(status.size))) return false;
            } else {
                Record('O', path, 0);
            }
        }
        return true;
    }

    std::string Hex() { return HexOf(m_sha); }

    bool pastLimit = false;
    bool stopped = false;
    uint64_t bytesRead = 0;
    uint64_t entries = 0;

private:
    bool Past() {
        pastLimit = true;
        return false;
    }
    bool Stopped(uint32_t units) {
        if (!stopped && m_watch && m_watch->Tick(units)) stopped = true;
        return stopped;
    }
    bool Count() { return ++entries <= m_limits.maxEntries || Past(); }
    // Room for size more bytes to be read.
    bool Room(uint64_t size) { return (size <= m_limits.maxBytes && bytesRead <= m_limits.maxBytes - size) || Past(); }

    // One entry: its kind, its name (length first, so that no name runs into the next) and size.
    void Record(char kind, const std::string& name, uint64_t size) {
        unsigned char fixed[13];
        fixed[0] = static_cast<unsigned char>(kind);
        const uint32_t length = static_cast<uint32_t>(name.size());
        for (int i = 0; i < 4; ++i) fixed[1 + i] = static_cast<unsigned char>(length >> (8 * i));
        for (int i = 0; i < 8; ++i) fixed[5 + i] = static_cast<unsigned char>(size >> (8 * i));
        m_sha.process_bytes(fixed, sizeof fixed);
        m_sha.process_bytes(name.data(), name.size());
    }

    // size bytes from where file stands into sha; false when they cannot all be read.
    bool Bytes(std::FILE* file, uint64_t size, CSha1& sha) {
        char buffer[1 << 16];
        while (size > 0) {
            if (Stopped(kUnitsPerEntry)) return false;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(size, sizeof buffer));
            const size_t got = std::fread(buffer, 1, want, file);
            if (got == 0) return false;
            sha.process_bytes(buffer, got);
            bytesRead += got;
            size -= got;
        }
        return true;
    }

    // Media count by their name and size alone: their bytes are never opened.
    bool File(IFolder& folder, const std::string& name, const std::string& path, uint64_t size) {
        if (IsMediaFile(name)) return true;
        std::FILE* file = folder.OpenRead(name);
        if (!file) return false;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
        char head[3];
        const size_t got = std::fread(head, 1, sizeof head, file);
        if (IsArchiveHead(head, got) && size <= static_cast<uint64_t>(kMaxGameFileBytes)) {
            CPackFile::SArchive archive;
            if (!CPackFile::ReadIndexOfOpenFile(file, path, archive)) return Archive(file, archive);
        }
        if (!Room(size) || std::fseek(file, 0, SEEK_SET) != 0) return false;
        return Bytes(file, size, m_sha);
    }

    // The entries in the index's order; the bytes of those that are not media are read in the
    // order they lie in the file (one pass over a disc, not a seek back and forth per entry).
    bool Archive(std::FILE* file, const CPackFile::SArchive& archive) {
        const long indexEnd = std::ftell(file);
        if (indexEnd > 0) {
            if (!Room(static_cast<uint64_t>(indexEnd))) return false;
            bytesRead += static_cast<uint64_t>(indexEnd);
        }
        auto sizeOf = [](const CPackFile::SEntry& entry) {
            return static_cast<uint64_t>(std::max<int32_t>(entry.size, 0));
        };
        std::vector<size_t> code;
        uint64_t codeBytes = 0;
        for (size_t i = 0; i < archive.entries.size(); ++i) {
            if (!Count() || Stopped(kUnitsPerEntry / 8)) return false;
            if (IsMediaFile(archive.entries[i].name)) continue;
            code.push_back(i);
            codeBytes += sizeOf(archive.entries[i]);
        }
        if (!Room(codeBytes)) return false;
        std::vector<size_t> byStart(code.size());
        for (size_t k = 0; k < code.size(); ++k) byStart[k] = k;
        std::sort(byStart.begin(), byStart.end(),
                  [&](size_t a, size_t b) { return archive.entries[code[a]].start < archive.entries[code[b]].start; });
        std::vector<CSha1> digests(code.size());
        for (size_t k : byStart) {
            const CPackFile::SEntry& entry = archive.entries[code[k]];
            if (std::fseek(file, entry.start, SEEK_SET) != 0 || !Bytes(file, sizeOf(entry), digests[k])) return false;
        }
        size_t next = 0;
        for (size_t i = 0; i < archive.entries.size(); ++i) {
            Record('E', archive.entries[i].name, sizeOf(archive.entries[i]));
            if (next < code.size() && code[next] == i) FeedDigest(m_sha, digests[next++]);
        }
        return true;
    }

    const SCodeDigestLimits m_limits;
    CCloseWatch* const m_watch;
    CSha1 m_sha;
    CSha1 m_listing;
    CSha1 m_names;
    std::string m_entry;  // one entry of the listing, fed at once
};

}  // namespace

bool IsMediaFile(const std::string& name) {
    static const char* const kExtensions[] = {
        // Pictures: what the engine reads, and what games ship beside it.
        "png", "jpg", "jpeg", "jpe", "jfif", "bmp", "dib", "gif", "tga", "webp", "tif", "tiff", "psd", "ico", "cur",
        "ani",
        // Sounds.
        "ogg", "oga", "opus", "spx", "wav", "mp3", "flac", "mid", "midi", "m4a", "aac", "wma",
        // Movies: the engine's own, and the containers of its movie player (MPEG program,
        // transport and elementary streams, AVI, ASF, MP4/QuickTime, Matroska/WebM, Ogg, FLV).
        "mja", "mpg", "mpeg", "m1v", "m2v", "mpv", "vob", "ts", "m2ts", "mts", "h264", "264", "hevc", "h265", "265",
        "avi", "asf", "wmv", "mp4", "m4v", "mov", "qt", "3gp", "3g2", "mkv", "mka", "webm", "ogv", "ogx", "flv", "f4v",
        // Fonts: the engine's own pre-rendered ones, and outline fonts.
        "rft", "ttf", "otf", "ttc", "otc", "woff", "woff2"};
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = ToLowerString(name.substr(dot + 1));
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char* known) { return extension == known; });
}

SCodeDigest DigestGameCode(const std::string& gameFolder, const SCodeDigestLimits& limits, CCloseWatch* watch,
                           const SKnownCode* known) {
    SCodeDigest out;
    IClock& clock = CTimer::GetWallClock();
    const uint32_t start = clock.GetMilliseconds();
    std::unique_ptr<IFolder> folder = GetFileSystem()->OpenFolder(gameFolder);
    CDigestWalk walk(limits, watch);
    uint64_t looseCode = 0;
    bool whole = folder && !walk.stopped && walk.Survey(*folder, std::string(), 0, looseCode);
    if (whole) {
        out.listing = walk.Listing();
        out.names = walk.Names();
        if (known && !known->hex.empty() && known->listing == out.listing) {
            out.hex = known->hex;
            out.recalled = true;
        } else {
            walk.Surveyed();
            if (walk.Folder(*folder, std::string(), 0)) out.hex = walk.Hex();
        }
    }
    out.pastLimit = walk.pastLimit;
    out.stopped = walk.stopped;
    if (out.stopped) {
        out.hex.clear();
        out.listing.clear();
        out.names.clear();
    }
    out.bytesRead = walk.bytesRead;
    out.entries = walk.entries;
    out.milliseconds = clock.GetMilliseconds() - start;
    return out;
}

}  // namespace kestrin
