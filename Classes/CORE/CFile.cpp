/*
 * Reads game files by name through one shared stdio stream per open file. Open confines the name
 * and resolves it to a native path; when that finds nothing, it falls back to the game's shipped
 * file of that name. It then checks reachability and the size limit and wraps the stream in a
 * shared holder. Each CFile keeps its own position, while the holder records where the stdio
 * stream really stands, so Read seeks only when a clone or GetSize has moved it. IdentifyOpen
 * records the open file's status and path, and IsUnchanged later compares a fresh status against
 * that record.
 */
#include "CORE/CFile.h"

#include <climits>
#include <mutex>
#include <set>

#include "CORE/CLogWindow.h"
#include "CORE/DisplayText.h"
#include "CORE/FolderWalk.h"
#include "CORE/GamePath.h"
#include "CORE/Platform/IFileSystem.h"

namespace kestrin {

CFile::SSharedStream::~SSharedStream() {
    if (file) std::fclose(file);
}

namespace {

// Said once per file: a font or a picture is opened again and again.
void SayPastSizeLimit(const std::string& native, int64_t size) {
    static std::mutex guard;
    static std::set<std::string> said;
    {
        std::lock_guard<std::mutex> lock(guard);
        // A repeated path fails the insert and returns at once; the lock guards only the set, so
        // Log is never called while holding it.
        if (!said.insert(native).second) return;
    }
    Log(ELogLevel::Error, "files",
        "refusing to read %s: it is %lld bytes, larger than the %lld bytes (2 GiB - 1) a game's file may have",
        PathToShow(native).c_str(), static_cast<long long>(size), static_cast<long long>(kMaxGameFileBytes));
}

}  // namespace

bool IsPastFileSizeLimit(const std::string& native) {
    SFileStatus status;
    // Stat returns true on failure, so a file that cannot be looked up, or is not a regular file,
    // does not count as past the limit.
    return !GetFileSystem()->Stat(native, status) && status.kind == EFileKind::Regular &&
           status.size > kMaxGameFileBytes;
}

CFile::~CFile() {
    // Not through the virtual Close: a derived object is already gone here.
    m_stream.reset();
}

CFile* CFile::Clone(bool copyState) {
    CFile* clone = new CFile();
    if (copyState) clone->CopyFrom(*this);
    return clone;
}

void CFile::CopyFrom(const CFile& other) {
    m_stream = other.m_stream;
    m_name = other.m_name;
    m_position = other.m_position;
    m_use = other.m_use;
}

bool CFile::Open(const char* name) {
    // The virtual Close drops the shared handle and resets the name and position before anything
    // new is tried, so every failure below leaves the object closed.
    if (m_stream) Close();
    if (!name) return true;
    // Every file a game names is read through here: nothing outside its folders.
    std::string confined;
    if (!ConfineGameNameOrSay(name, confined)) return true;
    std::string native;
    std::string shipped;
    std::string shadowed;
    // When the confined name resolves to nothing, its shipped name is tried instead. A missing
    // shipped name, or one that also resolves to nothing, fails. Otherwise the confined name is
    // kept as shadowed, so IsUnchanged notices when the save folder's own file appears.
    if (ResolveGamePath(confined, native)) {
        if (!ShippedGameName(name, shipped) || ResolveGamePath(shipped, native)) return true;
        shadowed = confined;
    }
    std::FILE* file = GetFileSystem()->OpenRead(native);
    if (!file) return true;
    if (!IsReachable(file, native, m_use)) {
        std::fclose(file);
        return true;
    }
    SFileStatus status;
    // A failed status does not refuse the file; only a known size over the limit does, so a 3 GiB
    // file is closed, reported once and refused.
    if (!GetFileSystem()->StatOpenFile(file, status) && status.size > kMaxGameFileBytes) {
        std::fclose(file);
        SayPastSizeLimit(native, status.size);
        return true;
    }
    m_stream = std::make_shared<SSharedStream>(file);
    m_stream->native = native;
    m_stream->shadowed = shadowed;
    m_name = name;
    m_position = 0;
    return false;
}

int CFile::Read(void* buffer, unsigned size) {
    if (!m_stream || !buffer || size == 0) return 0;
    // The count is returned as an int, so a request of 4 GiB - 1 reads at most INT_MAX bytes.
    if (size > INT_MAX) size = INT_MAX;
    SSharedStream& s = *m_stream;
    // The shared stream stands elsewhere after another clone read or after GetSize. A failed seek
    // stores -1, which never equals a position of 0 or more, so the next Read seeks again.
    if (s.position != m_position) {
        if (std::fseek(s.file, static_cast<long>(m_position), SEEK_SET) != 0) {
            s.position = -1;
            return 0;
        }
        s.position = m_position;
    }
    size_t n = std::fread(buffer, 1, size, s.file);
    // A short read leaves the end-of-file or error flag set on the shared stream; clearing it
    // keeps the next read from being stuck on it.
    if (n < size) std::clearerr(s.file);
    m_position += static_cast<int64_t>(n);
    s.position = m_position;
    return static_cast<int>(n);
}

// Only this object's logical position moves; the stdio stream is positioned lazily by Read. For
// example, SEEK_CUR with -10 at position 4 gives -6, which returns -1 and leaves the position
// unchanged.
int CFile::Seek(int offset, int origin) {
    if (!m_stream) return -1;
    int64_t base;
    switch (origin) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = m_position; break;
        case SEEK_END: {
            int size = GetSize();
            if (size < 0) return -1;
            base = size;
            break;
        }
        default: return -1;
    }
    int64_t target = base + offset;
    if (target < 0 || target > INT_MAX) return -1;
    m_position = target;
    return 0;
}

int CFile::Tell() {
    if (!m_stream) return -1;
    return m_position > INT_MAX ? -1 : static_cast<int>(m_position);
}

int CFile::GetSize() {
    if (!m_stream) return -1;
    SSharedStream& s = *m_stream;
    // This moves the shared stream to its end; recording that in position makes the next Read seek
    // back to its own position.
    if (std::fseek(s.file, 0, SEEK_END) != 0) {
        s.position = -1;
        return -1;
    }
    long size = std::ftell(s.file);
    s.position = size;
    if (size < 0 || size > INT_MAX) return -1;
    return static_cast<int>(size);
}

int CFile::Close() {
    if (!m_stream) return -1;
    m_stream.reset();
    m_name.clear();
    m_position = 0;
    return 0;
}

std::string CFile::GetName() { return m_name; }

// Closed objects report failure without asking the file system; an open one is stat'ed through its
// handle, so a renamed or replaced path is not followed.
bool CFile::StatOpen(SFileStatus& out) { return !m_stream || GetFileSystem()->StatOpenFile(m_stream->file, out); }

bool SFileIdentity::operator==(const SFileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds &&
           changedSeconds == other.changedSeconds && changedNanoseconds == other.changedNanoseconds &&
           start == other.start && length == other.length;
}

namespace {

// The whole of the file the status describes.
void IdentifyWhole(const SFileStatus& status, SFileIdentity& out) {
    out.device = status.device;
    out.inode = status.inode;
    out.size = status.size;
    out.modifiedSeconds = status.modifiedSeconds;
    out.modifiedNanoseconds = status.modifiedNanoseconds;
    out.changedSeconds = status.changedSeconds;
    out.changedNanoseconds = status.changedNanoseconds;
    out.start = 0;
    out.length = status.size;
}

}  // namespace

bool CFile::IdentifyOpen(SFileIdentity& out) {
    SFileStatus status;
    if (StatOpen(status)) return true;
    IdentifyWhole(status, out);
    // The path and shadowed name come from the shared holder, so clones made with copyState give
    // the same identity.
    out.file = m_stream->native;
    out.shadowed = m_stream->shadowed;
    return false;
}

bool CFile::IsUnchanged(const SFileIdentity& read) {
    SFileStatus status;
    // An identity without a path, a failed status, or something other than a regular file all
    // count as changed.
    if (read.file.empty() || GetFileSystem()->Stat(read.file, status) || status.kind != EFileKind::Regular)
        return false;
    SFileIdentity now;
    IdentifyWhole(status, now);
    // A status describes only the whole file, so the recorded window is copied in. An archive
    // entry then compares equal for as long as the archive's own status does.
    now.start = read.start;
    now.length = read.length;
    if (now != read) return false;
    std::string native;
    // A shipped file read in place of a missing save-folder file stays unchanged only while that
    // save-folder name still resolves to nothing.
    return read.shadowed.empty() || ResolveGamePath(read.shadowed, native);
}

}  // namespace kestrin
