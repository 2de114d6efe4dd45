#include "CORE/GameCodeDigest.h"

#include <boost/uuid/detail/sha1.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "CORE/CFile.h"
#include "CORE/CPackFile.h"
#include "CORE/CTimer.h"
#include "CORE/Platform/IClock.h"
#include "CORE/Platform/IFileSystem.h"
#include "CORE/StringHelpers.h"

namespace kestrin {

namespace {

// Enough of a file's start to tell its kind (an MPEG transport stream repeats its sync byte at 188).
const size_t kHeadBytes = 192;
// Folders deeper than this are no game's: the walk stops there (past the limit).
const int kMaxDepth = 64;

bool StartsWith(const std::string& head, const char* magic, size_t length, size_t at = 0) {
    return head.size() >= at + length && std::memcmp(head.data() + at, magic, length) == 0;
}

// The kinds of media file the engine reads, each by the first bytes every such file has.
bool HasMediaHead(const std::string& head) {
    auto byte = [&](size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u; };
    return StartsWith(head, "\x89PNG", 4) || StartsWith(head, "\xFF\xD8\xFF", 3) || StartsWith(head, "GIF8", 4) ||
           StartsWith(head, "BM", 2) || StartsWith(head, "RIFF", 4) || StartsWith(head, "OggS", 4) ||
           StartsWith(head, "ID3", 3) || StartsWith(head, "fLaC", 4) || StartsWith(head, "MThd", 4) ||
           StartsWith(head, "\x1A\x45\xDF\xA3", 4) || StartsWith(head, "ftyp", 4, 4) ||
           StartsWith(head, "\x00\x00\x01\xBA", 4) || StartsWith(head, "\x00\x00\x01\xB3", 4) ||
           StartsWith(head, "\x30\x26\xB2\x75", 4) || StartsWith(head, "II*\x00", 4) ||
           StartsWith(head, "MM\x00*", 4) || StartsWith(head, "\x00\x01\x00\x00", 4) || StartsWith(head, "OTTO", 4) ||
           StartsWith(head, "true", 4) || StartsWith(head, "ttcf", 4) || StartsWith(head, "wOFF", 4) ||
           StartsWith(head, "wOF2", 4) || StartsWith(head, "FLV", 3) || StartsWith(head, "\x00\x00\x01\x00", 4) ||
           (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0) || (byte(0) == 0x47 && byte(188) == 0x47);
}

// The kinds of file that are media by name.
bool HasMediaName(const std::string& name) {
    static const char* const kExtensions[] = {
        "png",  "jpg",  "jpeg", "bmp",  "gif", "tga", "webp", "tif", "tiff", "ico",  "ogg",   "oga",  "wav", "mp3",
        "opus", "flac", "mid",  "midi", "m4a", "aac", "wma",  "mp4", "m4v",  "webm", "mpg",   "mpeg", "avi", "wmv",
        "mkv",  "ts",   "m2ts", "mov",  "ogv", "flv", "ttf",  "otf", "ttc",  "woff", "woff2", "cur",  "ani"};
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = ToLowerString(name.substr(dot + 1));
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char* known) { return extension == known; });
}

bool IsArchiveHead(const std::string& head) {
    return head.size() >= 3 && head[0] == 'p' && head[1] == 'f' && head[2] >= '0' && head[2] <= '3';
}

class CDigestWalk {
public:
    explicit CDigestWalk(const SCodeDigestLimits& limits) : m_limits(limits) {}

    // False once past a limit or on a failure that leaves the game unidentified.
    bool Folder(IFolder& folder, const std::string& relative, int depth) {
        if (depth > kMaxDepth) return Past();
        std::vector<std::string> names;
        if (folder.List(names)) return false;
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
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

    std::string Hex() {
        boost::uuids::detail::sha1::digest_type words;
        m_sha.get_digest(words);
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (int w = 0; w < 5; ++w) {
            const uint32_t v = static_cast<uint32_t>(words[w]);
            for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xFu];
        }
        return out;
    }

    bool pastLimit = false;
    uint64_t bytesRead = 0;
    uint64_t entries = 0;

private:
    bool Past() {
        pastLimit = true;
        return false;
    }
    bool Count() { return ++entries <= m_limits.maxEntries || Past(); }
    // Room for size more bytes to be read.
    bool Room(uint64_t size) { return (size <= m_limits.maxBytes && bytesRead <= m_limits.maxBytes - size) || Past(); }

    void Feed(const void* data, size_t size) {
        m_sha.process_bytes(data, size);
        bytesRead += size;
    }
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

    // Up to size bytes from where file stands; false when they cannot all be read.
    bool Bytes(std::FILE* file, uint64_t size) {
        char buffer[1 << 16];
        while (size > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(size, sizeof buffer));
            const size_t got = std::fread(buffer, 1, want, file);
            if (got == 0) return false;
            Feed(buffer, got);
            size -= got;
        }
        return true;
    }

    std::string Head(std::FILE* file, uint64_t size) {
        std::string head(static_cast<size_t>(std::min<uint64_t>(size, kHeadBytes)), '\0');
        head.resize(head.empty() ? 0 : std::fread(&head[0], 1, head.size(), file));
        return head;
    }

    bool File(IFolder& folder, const std::string& name, const std::string& path, uint64_t size) {
        std::FILE* file = folder.OpenRead(name);
        if (!file) return false;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
        const std::string head = Head(file, size);
        if (IsArchiveHead(head) && size <= static_cast<uint64_t>(kMaxGameFileBytes)) {
            CPackFile::SArchive archive;
            if (!CPackFile::ReadIndexOfOpenFile(file, path, archive)) return Archive(file, archive);
        }
        if (IsMediaFile(name, head)) return true;
        if (!Room(size)) return false;
        if (std::fseek(file, 0, SEEK_SET) != 0) return false;
        return Bytes(file, size);
    }

    bool Archive(std::FILE* file, const CPackFile::SArchive& archive) {
        const long indexEnd = std::ftell(file);
        if (indexEnd > 0 && !Room(static_cast<uint64_t>(indexEnd))) return false;
        if (indexEnd > 0) bytesRead += static_cast<uint64_t>(indexEnd);
        for (const CPackFile::SEntry& entry : archive.entries) {
            if (!Count()) return false;
            const uint64_t size = static_cast<uint64_t>(std::max<int32_t>(entry.size, 0));
            Record('E', entry.name, size);
            if (std::fseek(file, entry.start, SEEK_SET) != 0) return false;
            const std::string head = Head(file, size);
            if (IsMediaFile(entry.name, head)) continue;
            if (!Room(size) || std::fseek(file, entry.start, SEEK_SET) != 0 || !Bytes(file, size)) return false;
        }
        return true;
    }

    const SCodeDigestLimits m_limits;
    boost::uuids::detail::sha1 m_sha;
};

}  // namespace

bool IsMediaFile(const std::string& name, const std::string& head) { return HasMediaName(name) && HasMediaHead(head); }

SCodeDigest DigestGameCode(const std::string& gameFolder, const SCodeDigestLimits& limits) {
    SCodeDigest out;
    IClock& clock = CTimer::GetWallClock();
    const uint32_t start = clock.GetMilliseconds();
    std::unique_ptr<IFolder> folder = GetFileSystem()->OpenFolder(gameFolder);
    CDigestWalk walk(limits);
    const bool whole = folder && walk.Folder(*folder, std::string(), 0);
    if (whole) out.hex = walk.Hex();
    out.pastLimit = walk.pastLimit;
    out.bytesRead = walk.bytesRead;
    out.entries = walk.entries;
    out.milliseconds = clock.GetMilliseconds() - start;
    return out;
}

}  // namespace kestrin
