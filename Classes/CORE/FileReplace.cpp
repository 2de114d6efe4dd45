/*
 * Replaces a whole file through a temporary file in the same folder. BeginInside opens the
 * target's folder level by level and checks the entry being replaced. It then clears abandoned
 * temporaries and creates a fresh, randomly named temporary file. Write appends bytes and
 * remembers the first error; Commit syncs, closes and renames the temporary over the target, while
 * Abandon removes it. The free functions turn game names into native paths, choose between
 * BeginInside (a path below the given folder) and Begin (an absolute or climbing path), then run
 * the writer and Commit; every function reports failure as true.
 */
#include "CORE/FileReplace.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "CORE/FileFunctions.h"
#include "CORE/DisplayText.h"
#include "CORE/FolderWalk.h"
#include "CORE/GamePath.h"
#include "CORE/Platform/IFileSystem.h"
#include "CORE/StringHelpers.h"

namespace kestrin {

namespace {

const char kTemporaryPrefix[] = ".kestrin-";
const char kTemporarySuffix[] = ".tmp";
// Must match the "%016llx" width: one 64-bit value printed as 16 lowercase hex digits, the form
// IsTemporaryName accepts.
constexpr size_t kTemporaryDigits = 16;
// How many fresh names are tried while creation reports EEXIST.
constexpr int kNameTries = 16;

// Always returns true so callers can write "return Fail(...)"; a code of 0 appends no strerror
// text.
bool Fail(std::string* error, const std::string& what, const std::string& path, int code) {
    if (error) {
        *error = what + " " + PathToShow(path);
        if (code != 0) {
            *error += ": ";
            *error += std::strerror(code);
        }
    }
    return true;
}

std::string NewTemporaryName() {
    // Seeded once per process, with two 32-bit random_device draws combined into 64 bits; later
    // names continue the same sequence.
    static std::mt19937_64 random{(static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
    char digits[kTemporaryDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
    return kTemporaryPrefix + std::string(digits) + kTemporarySuffix;
}

// Leftovers of killed runs; a writer that still runs holds its file and keeps it.
void RemoveAbandoned(IFolder& folder) {
    std::vector<std::string> names;
    // When the folder cannot be listed, nothing is removed.
    if (folder.List(names)) return;
    for (const std::string& name : names) {
        if (CFileReplacement::IsTemporaryName(name))
            folder.RemoveIfAbandoned(name, CFileReplacement::kAbandonedSeconds);
    }
}

}  // namespace

CFileReplacement::CFileReplacement() = default;

CFileReplacement::~CFileReplacement() { Abandon(); }

bool CFileReplacement::IsTemporaryName(const std::string& name) {
    // sizeof minus 1 drops the terminating NUL: the prefix is 9 characters and the suffix 4, so a
    // temporary name has 29 characters.
    const size_t prefix = sizeof kTemporaryPrefix - 1;
    const size_t suffix = sizeof kTemporarySuffix - 1;
    if (name.size() != prefix + kTemporaryDigits + suffix) return false;
    if (name.compare(0, prefix, kTemporaryPrefix) != 0 ||
        name.compare(prefix + kTemporaryDigits, suffix, kTemporarySuffix) != 0)
        return false;
    for (size_t i = prefix; i < prefix + kTemporaryDigits; ++i) {
        const char c = name[i];
        // Only lowercase hex counts, as "%016llx" prints it.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool CFileReplacement::Begin(const std::string& nativePath, std::string* error) {
    std::string folder;
    std::string relative;
    // "/a/b/c.sav" splits into folder "/a/b" and relative "c.sav"; a relative path stays whole,
    // with folder "".
    SplitNativePath(nativePath, folder, relative);
    return BeginInside(folder, relative, error);
}

bool CFileReplacement::BeginInside(const std::string& nativeFolder, const std::string& relative, std::string* error) {
    // Drops any temporary left from an earlier Begin on this object before starting over.
    Abandon();
    m_size = 0;
    m_writeError = -1;
    m_shown = JoinPath(nativeFolder, relative);
    std::vector<std::string> levels = SplitNativeLevels(relative);
    // Rejects empty, "." or ".." levels and embedded NULs; for example, "a//b" has an empty level.
    if (!ArePlainLevels(levels)) return Fail(error, "cannot write the file name", m_shown, 0);
    const std::string name = levels.back();
    levels.pop_back();
    std::unique_ptr<IFolder> folder = OpenFolderBelow(nativeFolder, levels, true, error);
    // OpenFolderBelow has already described the failure in error.
    if (!folder) return true;
    // The new file keeps the permissions of the one it replaces (a save kept private stays
    // so); not those of another user's file, which it does not replace as that user.
    int permissions = -1;
    SFileStatus status;
    // StatEntry returns false when the entry exists; a missing target leaves permissions at -1.
    if (!folder->StatEntry(name, status)) {
        if (status.symbolicLink) return Fail(error, "refusing to replace the symbolic link", m_shown, 0);
        if (status.kind == EFileKind::Directory) return Fail(error, "cannot replace the folder", m_shown, 0);
        if (status.kind != EFileKind::Regular) return Fail(error, "refusing to replace the special file", m_shown, 0);
        // Permission bits are copied only from a file the engine's user owns.
        if (status.owner == EFileOwner::Engine) permissions = static_cast<int>(status.permissions);
    }
    RemoveAbandoned(*folder);
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string temporary = NewTemporaryName();
        // Cleared so that a stale errno is not read as the cause of this creation's failure.
        errno = 0;
        m_file = folder->CreateNewFile(temporary, permissions);
        if (m_file) {
            m_folder = std::move(folder);
            m_name = name;
            m_temporary = temporary;
            return false;
        }
        // Only a name collision retries; any other error stops at once.
        if (errno != EEXIST) return Fail(error, "cannot create a temporary file beside", m_shown, errno);
    }
    return Fail(error, "cannot create a temporary file beside", m_shown, EEXIST);
}

bool CFileReplacement::Write(const void* data, size_t size) {
    // Once a write has failed, later writes add nothing and the first errno stays.
    if (!m_file || m_writeError >= 0) return true;
    errno = 0;
    // A zero-size write succeeds without calling fwrite; a short write that sets no errno stores
    // 0, which still counts as failed because only -1 means none.
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size) {
        m_writeError = errno;
        return true;
    }
    m_size += size;
    return false;
}

bool CFileReplacement::Commit(std::string* error) {
    if (!m_file) return Fail(error, "cannot write", m_shown, 0);
    // code stays -1 until a step fails; each later step records an error only if nothing failed
    // before it.
    int code = m_writeError;
    errno = 0;
    // The file is synced before the rename, so the renamed file already holds the bytes on disk.
    if (code < 0 && GetFileSystem()->SyncFile(m_file)) code = errno;
    errno = 0;
    // fclose runs even after a failed write, so the stream is always released.
    if (std::fclose(m_file) != 0 && code < 0) code = errno;
    m_file = nullptr;
    if (code >= 0) {
        Abandon();
        return Fail(error, "cannot write", m_shown, code);
    }
    errno = 0;
    if (m_folder->Rename(m_temporary, m_name)) {
        // errno is taken before Abandon, whose Remove may change it.
        code = errno;
        Abandon();
        return Fail(error, "cannot replace", m_shown, code);
    }
    // After the rename, the temporary name is the target, so clearing m_temporary keeps the
    // destructor's Abandon from removing the new file.
    m_folder.reset();
    m_temporary.clear();
    return false;
}

void CFileReplacement::Abandon() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (m_folder && !m_temporary.empty()) m_folder->Remove(m_temporary);
    m_folder.reset();
    m_temporary.clear();
}

bool ReplaceFileContents(const std::string& folder, const std::string& name, const void* data, size_t size,
                         std::string* error) {
    return ReplaceFileWith(
        folder, name, [&](CFileReplacement& file) { file.Write(data, size); }, error);
}

bool ReplaceFileWith(const std::string& folder, const std::string& name,
                     const std::function<void(CFileReplacement& file)>& write, std::string* error) {
    if (name.empty()) return Fail(error, "cannot write an empty file name", name, 0);
    // A leading slash or backslash makes the name absolute, and folder is then ignored.
    const bool absolute = name[0] == '/' || name[0] == '\\';
    const std::string native = ResolveGamePathForWrite(absolute ? name : JoinPath(folder, name));
    if (native.empty()) return Fail(error, "cannot write an empty file name", name, 0);

    // The levels below the folder, as they are spelled on disk.
    std::string nativeFolder = absolute || folder.empty() ? std::string() : ResolveGamePathForWrite(folder);
    while (nativeFolder.size() > 1 && nativeFolder.back() == '/') nativeFolder.pop_back();
    const std::string prefix = nativeFolder.empty() ? std::string() : JoinPath(nativeFolder, "");
    // With an empty prefix, every relative name counts as inside the current folder.
    bool inside = !absolute && native.compare(0, prefix.size(), prefix) == 0;
    std::vector<std::string> levels;
    if (inside) {
        // A ".." that climbs above the folder leaves it: the path is then written as a whole.
        bool climbed = false;
        // For example, "a/../../b" climbs above the folder, sets climbed, and is written as a
        // whole path.
        levels = CollapsePathElements(native.substr(prefix.size()), &climbed);
        if (climbed) inside = false;
    }
    CFileReplacement replacement;
    bool failed;
    // If no levels remain, the name is written through Begin as a whole path.
    if (inside && !levels.empty()) {
        std::string relative;
        // Rebuilt from the collapsed levels, so no "." or ".." reaches BeginInside, which rejects
        // them.
        for (const std::string& level : levels) relative = JoinPath(relative, level);
        // The folder itself (not what lies below it: that is made without following links).
        if (!nativeFolder.empty()) MakeParentDirectories(JoinPath(nativeFolder, levels.front()));
        failed = replacement.BeginInside(nativeFolder, relative, error);
    } else {
        // An absolute path's folders are made as it says; below the current folder Begin
        // makes them, level by level.
        if (native[0] == '/') MakeParentDirectories(native);
        failed = replacement.Begin(native, error);
    }
    // When Begin fails, the writer is never called.
    if (failed) return true;
    write(replacement);  // a failure is reported by Commit
    return replacement.Commit(error);
}

bool ReplaceFileContents(const std::string& path, const void* data, size_t size, std::string* error) {
    std::string native = ResolveGamePathForWrite(path);
    if (native.empty()) return Fail(error, "cannot write an empty file name", path, 0);
    // Only absolute paths get their folders made here; Begin makes those of a relative path.
    if (native[0] == '/') MakeParentDirectories(native);
    CFileReplacement replacement;
    if (replacement.Begin(native, error)) return true;
    replacement.Write(data, size);  // a failure is reported by Commit
    return replacement.Commit(error);
}

}  // namespace kestrin
