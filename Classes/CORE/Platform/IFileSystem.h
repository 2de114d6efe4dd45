#pragma once
// Native file-system access: what a path is, folder listings, opening, folders and the
// current directory. Paths here are native ("/" separated, as the OS spells them); the
// game-name mapping ("\", letter case, Shift_JIS) sits above, in CORE/GamePath.h.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kestrin {

enum class EFileKind { Missing, Regular, Directory, Other };

// Whose an entry is: the user the engine runs as, root (the system's), or another user.
enum class EFileOwner { Other, Engine, System };

struct SFileStatus {
    EFileKind kind = EFileKind::Missing;
    int64_t size = 0;
    // Last write time in seconds since 1970.
    int64_t modifiedSeconds = 0;
    // Its nanoseconds; always 0 on file systems that keep whole seconds (or two) only.
    int32_t modifiedNanoseconds = 0;
    // Changes whenever the entry changes (a folder: whenever an entry is added or removed).
    int64_t changeStamp = 0;
    // The device and the number of the file on it: together they tell one file from another,
    // whatever names lead to it. 0 where the file system does not tell them.
    uint64_t device = 0;
    uint64_t inode = 0;
    // When the entry itself last changed (written, renamed, linked, its permissions set), in
    // seconds since 1970 and nanoseconds.
    int64_t changedSeconds = 0;
    int32_t changedNanoseconds = 0;
    // The change time as one number: it changes whenever the file's own status changes, a name
    // added or removed included.
    int64_t ChangedStamp() const { return changedSeconds * 1000000000 + changedNanoseconds; }
    // Set by IFolder::StatEntry for a symbolic link (kind is then Other).
    bool symbolicLink = false;
    // The permission bits (the mode's lowest nine).
    uint32_t permissions = 0;
    EFileOwner owner = EFileOwner::Other;
    // How many names (hard links) a regular file has. StatOpenFile does not count a Windows short
    // (8.3) name beside the file's one long name, which ntfs-3g counts as a link: it is no entry
    // anyone made, Windows gives one to every long name on its system drive.
    int64_t names = 1;
    // StatOpenFile: whether the engine's user could have given the file another name (a hard
    // link): as its owner, holding CAP_FOWNER, or as one who may read and write it where the kernel
    // allows that (fs.protected_hardlinks is not 1). Told for a file of more than one name; true
    // otherwise and where it cannot be told.
    bool linkableByEngine = true;
};

// A folder held open: names are looked up in it even when the path that led to it changes
// later, and nothing done through it follows a symbolic link, except OpenSubfolder under its
// rule. Used to write and remove files below the game and save folders (CORE/FolderWalk.h)
// so that nothing planted there can send the bytes, or the removal, elsewhere, and to read
// the files whose bytes leave the machine so that nothing planted there hands over another.
class IFolder {
public:
    virtual ~IFolder() = default;
    // Opens the subfolder name, making it first when it is missing and make is set. A
    // symbolic link there is followed only when it belongs to the engine's user or to root,
    // and so is every link on the way to its target (each level entered from the one above,
    // never by path), as the kernel judges links in shared sticky folders: whoever may write
    // in a folder could plant a link there to a folder only the engine may write. Null (errno
    // set) when it cannot be made or opened or is no folder; EACCES when a link on the way
    // belongs to another user, ELOOP after 40 links.
    virtual std::unique_ptr<IFolder> OpenSubfolder(const std::string& name, bool make) = 0;
    // Opens the regular file name for reading ("rb"), a symbolic link there followed under
    // the rule of OpenSubfolder (the link and every one on the way to its target the engine's
    // user's or root's, each level entered from the one above). Null (errno set) otherwise:
    // EACCES when a link on the way belongs to another user, EISDIR for a folder, EINVAL for
    // any other kind of file (a FIFO, a device), which is never left waiting in the open.
    virtual std::FILE* OpenRead(const std::string& name) = 0;
    // The entry itself, a symbolic link not followed; true when nothing is there.
    virtual bool StatEntry(const std::string& name, SFileStatus& out) = 0;
    // The entry names, without "." and ".."; true on failure.
    virtual bool List(std::vector<std::string>& names) = 0;
    // Creates a file for writing ("wb") where nothing is yet, not even a symbolic link;
    // null (errno set, EEXIST when the name is taken) otherwise. Its permission bits are
    // permissions exactly (the umask not applied) when that is 0 or more, else the usual
    // 0666 less the umask. The file stays locked while the stream is open, so that
    // RemoveIfAbandoned leaves it alone.
    virtual std::FILE* CreateNewFile(const std::string& name, int permissions) = 0;
    // Opens the regular file name for writing with the stdio mode ("w", "a", "r+", "w+",
    // "a+", each with "b" or not), making it where nothing is when the mode makes files. A
    // symbolic link there is never followed (ELOOP) and nothing but a regular file is opened
    // (EISDIR, EINVAL), so that nothing planted there sends the bytes elsewhere; an unknown
    // mode is EINVAL. "w" empties the file only once it is known to be a regular one. A file with
    // more than one name (a hard link; a Windows short name not counted, as for StatOpenFile) is
    // not written in place either (EMLINK): another of its names may lie anywhere.
    virtual std::FILE* OpenWrite(const std::string& name, const std::string& mode) = 0;
    // Renames from to to within the folder, replacing an entry at to in one step, and makes
    // the change durable; true on failure.
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    // Removes the entry name, not a folder: a symbolic link goes itself, never what it
    // points to. True on failure.
    virtual bool Remove(const std::string& name) = 0;
    // Removes the regular file name when no stream of CreateNewFile (of any process) holds
    // it open and it last changed at least minimumAgeSeconds ago; true when removed.
    virtual bool RemoveIfAbandoned(const std::string& name, int64_t minimumAgeSeconds) = 0;
    // The absolute path where this folder lies now, every link on the way resolved; true
    // when it cannot be told.
    virtual bool GetLocation(std::string& out) = 0;
};

// The calls that take a whole path follow every symbolic link on it; what scripts write or
// remove goes through IFolder instead.
class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    // True when nothing is at the path (out is then Missing).
    virtual bool Stat(const std::string& path, SFileStatus& out) = 0;
    // The entry names of a folder, without "." and ".."; true on failure.
    virtual bool ListDirectory(const std::string& path, std::vector<std::string>& names) = 0;
    // Opens a regular file for reading ("rb"); null for anything else (folders included).
    virtual std::FILE* OpenRead(const std::string& path) = 0;
    // Creates or truncates a file for writing ("wb"); null on failure.
    virtual std::FILE* OpenWrite(const std::string& path) = 0;
    // Creates one folder level; true on failure (also when it exists).
    virtual bool MakeDirectory(const std::string& path) = 0;
    virtual bool ChangeDirectory(const std::string& path) = 0;
    // The absolute path of the current directory; true on failure.
    virtual bool GetCurrentDirectory(std::string& out) = 0;
    // Pushes a stream opened by OpenWrite through to the storage device (flush and sync);
    // true on failure.
    virtual bool SyncFile(std::FILE* file) = 0;
    // Renames from to to, replacing an existing file at to in one step, and makes the
    // change durable; true on failure.
    virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
    // Removes a file; true on failure.
    virtual bool RemoveFile(const std::string& path) = 0;
    // Removes a folder that holds nothing; true on failure (also when it holds something).
    virtual bool RemoveEmptyFolder(const std::string& path) = 0;
    // Opens a folder to work inside it (see IFolder); the path itself may pass through any
    // symbolic links. Null (errno set) when it is no folder.
    virtual std::unique_ptr<IFolder> OpenFolder(const std::string& path) = 0;
    // The absolute path where an open file lies, every link on the way resolved; true when it
    // cannot be told (a file system without links has nothing to tell).
    virtual bool GetFileLocation(std::FILE* file, std::string& out) = 0;
    // The status of an open file (that of the file opened, whatever its name leads to now);
    // true when it cannot be told.
    virtual bool StatOpenFile(std::FILE* file, SFileStatus& out) = 0;
};

// The service the file layer uses: the one set last, else the POSIX file system.
IFileSystem* GetFileSystem();
// Installs a service (not owned); null goes back to the POSIX file system.
void SetFileSystem(IFileSystem* fileSystem);

}  // namespace kestrin
