#include "CORE/Platform/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

namespace kestrin {

namespace {
IFileSystem* g_fileSystem = nullptr;

// Links followed on the way to one folder at most, as the kernel's own limit.
constexpr int kMaxLinks = 40;

EFileOwner OwnerOf(uid_t uid) {
    if (uid == ::geteuid()) return EFileOwner::Engine;
    return uid == 0 ? EFileOwner::System : EFileOwner::Other;
}

void Fill(const struct stat& st, SFileStatus& out) {
    if (S_ISREG(st.st_mode)) {
        out.kind = EFileKind::Regular;
    } else if (S_ISDIR(st.st_mode)) {
        out.kind = EFileKind::Directory;
    } else {
        out.kind = EFileKind::Other;
    }
    out.size = static_cast<int64_t>(st.st_size);
    out.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    out.modifiedNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
    out.changeStamp = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec +
                      static_cast<int64_t>(st.st_ino) * 7919 + static_cast<int64_t>(st.st_size);
    out.permissions = static_cast<uint32_t>(st.st_mode & 0777);
    out.owner = OwnerOf(st.st_uid);
    out.names = static_cast<int64_t>(st.st_nlink);
    out.device = static_cast<uint64_t>(st.st_dev);
    out.number = static_cast<uint64_t>(st.st_ino);
    out.statusStamp = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Where the open descriptor lies, as the kernel names it: links resolved, whatever path led there.
bool LocationOf(int fd, std::string& out) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link, buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer || buffer[0] != '/') return true;
    out.assign(buffer, static_cast<size_t>(length));
    return false;
}

// How many names the open file has, a Windows short name beside its long one not counted. ntfs-3g
// counts the short name in st_nlink and shows it as this attribute, which it gives only for a
// file of one long name (EMLINK for more); a name that is both (an 8.3 long name) is no extra link.
int64_t NamesOf(int fd, const struct stat& st) {
    const int64_t names = static_cast<int64_t>(st.st_nlink);
    if (names < 2 || !S_ISREG(st.st_mode)) return names;
    char shortName[64];
    const ssize_t length = ::fgetxattr(fd, "system.ntfs_dos_name", shortName, sizeof shortName);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof shortName) return names;
    std::string dos(shortName, static_cast<size_t>(length));
    while (!dos.empty() && dos.back() == '\0') dos.pop_back();
    std::string location;
    if (dos.empty() || LocationOf(fd, location)) return names;
    if (location.substr(location.rfind('/') + 1) == dos) return names;
    return names - 1;
}

// The kernel's fs.protected_hardlinks: when it is 1, a user may give another name only to a file
// he owns or may read and write.
bool HardLinksProtected() {
    static const bool protectedLinks = [] {
        std::ifstream setting("/proc/sys/fs/protected_hardlinks");
        int value = 0;
        return static_cast<bool>(setting >> value) && value == 1;
    }();
    return protectedLinks;
}

// Whether the engine holds the capability in its effective set; true where that cannot be told.
bool HoldsCapability(unsigned capability) {
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0 || capability / 32 >= _LINUX_CAPABILITY_U32S_3) return true;
    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// Whether the engine's user could link the open file, as the kernel judges a new hard link
// (may_linkat): its owner or one holding CAP_FOWNER always; anyone else only while hard links are
// not protected, or when the file is a plain one (not set-user-ID, not set-group-ID and executable
// by its group) he may read and write.
bool IsLinkableByEngine(int fd, const struct stat& st) {
    if (!HardLinksProtected() || st.st_uid == ::geteuid() || HoldsCapability(CAP_FOWNER)) return true;
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_ISUID) || ((st.st_mode & S_ISGID) && (st.st_mode & S_IXGRP)))
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (::faccessat(AT_FDCWD, path, R_OK | W_OK, AT_EACCESS) == 0) return true;
    if (errno == EACCES || errno == EPERM) return false;
    // On a file system mounted read-only (a Nix store) no link is made now, but one may have been
    // made before: the bits say whether the player could write the file (another user's, so his
    // group's or anyone's). Where access cannot be asked at all (no /proc), it counts as linkable.
    if (errno != EROFS) return true;
    if (st.st_mode & S_IWOTH) return true;
    if (!(st.st_mode & S_IWGRP)) return false;
    if (st.st_gid == ::getegid()) return true;
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = groups.empty() ? 0 : ::getgroups(static_cast<int>(groups.size()), groups.data());
    if (count < 0) return true;
    return std::find(groups.begin(), groups.begin() + count, st.st_gid) != groups.begin() + count;
}

int OpenFolderEntry(int dir, const char* name, int& linksLeft);

// The folder a trusted link's target names, from dir (or from "/"), each element entered
// under the same rule; ".." is the parent of the folder reached, as the kernel takes it.
int OpenLinkTarget(int dir, const std::string& target, int& linksLeft) {
    int current = target[0] == '/' ? ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    size_t start = 0;
    while (current >= 0 && start < target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        const std::string element = target.substr(start, end - start);
        start = end + 1;
        if (element.empty() || element == ".") continue;
        const int next = element == ".." ? ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                         : OpenFolderEntry(current, element.c_str(), linksLeft);
        const int code = errno;
        ::close(current);
        errno = code;
        current = next;
    }
    return current;
}

// The target of the symbolic link name in dir, read through the link itself held open: the
// owner checked is that of the target read, whatever replaces the entry meanwhile. Returns 0,
// or an errno code (notALink when the entry is no link, EACCES for another user's link, ELOOP
// past the links allowed); -1 with errno set when the entry cannot be opened at all.
int ReadOwnLink(int dir, const char* name, int notALink, int& linksLeft, std::string& target) {
    const int link = ::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) return -1;
    struct stat st;
    int code = 0;
    if (::fstat(link, &st) != 0) {
        code = errno;
    } else if (!S_ISLNK(st.st_mode)) {
        code = notALink;
    } else if (OwnerOf(st.st_uid) == EFileOwner::Other) {
        code = EACCES;
    } else if (--linksLeft < 0) {
        code = ELOOP;
    } else {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlinkat(link, "", buffer, sizeof buffer);
        if (length < 0) {
            code = errno;
        } else if (length == 0 || static_cast<size_t>(length) >= sizeof buffer) {
            code = length == 0 ? ENOENT : ENAMETOOLONG;
        } else {
            target.assign(buffer, static_cast<size_t>(length));
        }
    }
    ::close(link);
    return code;
}

// The folder name in dir, a symbolic link followed only when it is the engine's user's or
// root's; -1 (errno set) otherwise.
int OpenFolderEntry(int dir, const char* name, int& linksLeft) {
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return fd;
    std::string target;
    const int code = ReadOwnLink(dir, name, ENOTDIR, linksLeft, target);
    if (code < 0) return -1;
    if (code != 0) {
        errno = code;
        return -1;
    }
    return OpenLinkTarget(dir, target, linksLeft);
}

// The regular file name in dir opened for reading, a symbolic link followed under the rule of
// OpenFolderEntry; -1 (errno set) otherwise.
int OpenFileEntry(int dir, const std::string& name, int& linksLeft) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISLNK(st.st_mode)) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        // O_NONBLOCK: should a FIFO replace the file meanwhile, the open does not wait for a
        // writer; the kind is judged again on what was opened.
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return -1;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    std::string target;
    // EAGAIN: replaced by no link since it was looked at, so judged again from the start.
    const int code = ReadOwnLink(dir, name.c_str(), EAGAIN, linksLeft, target);
    if (code < 0) return -1;
    if (code == EAGAIN && --linksLeft >= 0) return OpenFileEntry(dir, name, linksLeft);
    if (code != 0) {
        errno = code;
        return -1;
    }
    // The folders of the target under the folder rule, then its last element as a file.
    const size_t slash = target.rfind('/');
    const std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
        errno = EISDIR;
        return -1;
    }
    const int parent = slash == std::string::npos
                           ? ::fcntl(dir, F_DUPFD_CLOEXEC, 0)
                           : OpenLinkTarget(dir, slash == 0 ? "/" : target.substr(0, slash), linksLeft);
    if (parent < 0) return -1;
    const int fd = OpenFileEntry(parent, last, linksLeft);
    const int saved = errno;
    ::close(parent);
    errno = saved;
    return fd;
}

// The open flags of a stdio mode that writes: "w", "a", "r+", "w+" or "a+", a "b" anywhere
// after the first letter. O_TRUNC is left out: the caller empties the file once it knows its kind.
bool WriteFlags(const std::string& mode, int& flags) {
    std::string plain;
    for (size_t i = 0; i < mode.size(); ++i) {
        if (i > 0 && mode[i] == 'b') continue;
        plain += mode[i];
    }
    if (plain == "w") {
        flags = O_WRONLY | O_CREAT;
    } else if (plain == "a") {
        flags = O_WRONLY | O_CREAT | O_APPEND;
    } else if (plain == "r+") {
        flags = O_RDWR;
    } else if (plain == "w+") {
        flags = O_RDWR | O_CREAT;
    } else if (plain == "a+") {
        flags = O_RDWR | O_CREAT | O_APPEND;
    } else {
        return false;
    }
    return mode.size() <= 3;
}

class PosixFolder : public IFolder {
public:
    explicit PosixFolder(int fd) : m_fd(fd) {}
    ~PosixFolder() override { ::close(m_fd); }

    std::unique_ptr<IFolder> OpenSubfolder(const std::string& name, bool make) override {
        if (!IsPlainName(name)) {
            errno = EINVAL;
            return nullptr;
        }
        // mkdirat makes nothing through a link (a link there is EEXIST).
        if (make && ::mkdirat(m_fd, name.c_str(), 0777) != 0 && errno != EEXIST) return nullptr;
        int linksLeft = kMaxLinks;
        const int fd = OpenFolderEntry(m_fd, name.c_str(), linksLeft);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixFolder>(fd);
    }

    std::FILE* OpenRead(const std::string& name) override {
        if (!IsPlainName(name)) {
            errno = EINVAL;
            return nullptr;
        }
        int linksLeft = kMaxLinks;
        const int fd = OpenFileEntry(m_fd, name, linksLeft);
        if (fd < 0) return nullptr;
        std::FILE* file = ::fdopen(fd, "rb");
        if (!file) {
            const int code = errno;
            ::close(fd);
            errno = code;
        }
        return file;
    }

    bool StatEntry(const std::string& name, SFileStatus& out) override {
        struct stat st;
        out = SFileStatus();
        if (!IsPlainName(name) || ::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
        Fill(st, out);
        out.symbolicLink = S_ISLNK(st.st_mode);
        return false;
    }

    bool List(std::vector<std::string>& names) override {
        int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return true;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return true;
        }
        while (struct dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        return false;
    }

    std::FILE* CreateNewFile(const std::string& name, int permissions) override {
        if (!IsPlainName(name)) {
            errno = EINVAL;
            return nullptr;
        }
        const mode_t mode = permissions >= 0 ? static_cast<mode_t>(permissions) & 0777 : 0666;
        // O_EXCL with O_CREAT never opens what is there, a link, a FIFO or another file.
        int fd = ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) return nullptr;
        // Made with no more than the bits asked for; the umask may have taken some of them.
        if (permissions >= 0) ::fchmod(fd, mode);
        // Held until the stream closes; nobody else knows the name yet, so it cannot fail.
        ::flock(fd, LOCK_EX | LOCK_NB);
        std::FILE* file = ::fdopen(fd, "wb");
        if (!file) {
            int code = errno;
            ::unlinkat(m_fd, name.c_str(), 0);
            ::close(fd);
            errno = code;
        }
        return file;
    }

    std::FILE* OpenWrite(const std::string& name, const std::string& mode) override {
        int flags = 0;
        if (!IsPlainName(name) || !WriteFlags(mode, flags)) {
            errno = EINVAL;
            return nullptr;
        }
        // O_NONBLOCK: a FIFO is never waited for; the kind is judged on what was opened, and the
        // file emptied only then.
        const mode_t made = 0666;
        const int fd = ::openat(m_fd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, made);
        if (fd < 0) return nullptr;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            errno = code;
            return nullptr;
        }
        // Another name of the file may lie anywhere (an unpacker made it where the archive said).
        if (NamesOf(fd, st) > 1) {
            ::close(fd);
            errno = EMLINK;
            return nullptr;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (mode[0] == 'w' && ::ftruncate(fd, 0) != 0) {
            const int code = errno;
            ::close(fd);
            errno = code;
            return nullptr;
        }
        std::FILE* file = ::fdopen(fd, mode.c_str());
        if (!file) {
            const int code = errno;
            ::close(fd);
            errno = code;
        }
        return file;
    }

    bool Rename(const std::string& from, const std::string& to) override {
        if (!IsPlainName(from) || !IsPlainName(to) || ::renameat(m_fd, from.c_str(), m_fd, to.c_str()) != 0)
            return true;
        // The new entry must reach the disk too, or a crash may bring the old one back.
        ::fsync(m_fd);
        return false;
    }

    bool Remove(const std::string& name) override {
        return !IsPlainName(name) || ::unlinkat(m_fd, name.c_str(), 0) != 0;
    }

    bool RemoveIfAbandoned(const std::string& name, int64_t minimumAgeSeconds) override {
        if (!IsPlainName(name)) return false;
        int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        bool removed = false;
        struct stat st;
        struct stat again;
        // A writer holds the lock from the moment it made the file; the age covers the
        // instant between the two, and the second look makes sure the entry is this file.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(st.st_mtim.tv_sec) >= minimumAgeSeconds &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(m_fd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
            again.st_dev == st.st_dev && again.st_ino == st.st_ino) {
            removed = ::unlinkat(m_fd, name.c_str(), 0) == 0;
        }
        ::close(fd);
        return removed;
    }

    bool GetLocation(std::string& out) override { return LocationOf(m_fd, out); }

private:
    int m_fd;
};

}  // namespace

IFileSystem* GetFileSystem() {
    static PosixFileSystem posix;
    return g_fileSystem ? g_fileSystem : &posix;
}

void SetFileSystem(IFileSystem* fileSystem) { g_fileSystem = fileSystem; }

bool PosixFileSystem::Stat(const std::string& path, SFileStatus& out) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        out = SFileStatus();
        return true;
    }
    Fill(st, out);
    return false;
}

bool PosixFileSystem::ListDirectory(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (!dir) return true;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return false;
}

std::FILE* PosixFileSystem::OpenRead(const std::string& path) {
    if (path.empty()) return nullptr;
    // Checked before opening too: opening a FIFO would block.
    struct stat before;
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return nullptr;
    // O_NONBLOCK: should a FIFO replace the file meanwhile, the open does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Folders and devices open too; only regular files count as files.
    struct stat st;
    std::FILE* file = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        file = ::fdopen(fd, "rb");
    if (!file) ::close(fd);
    return file;
}

std::FILE* PosixFileSystem::OpenWrite(const std::string& path) {
    if (path.empty()) return nullptr;
    return std::fopen(path.c_str(), "wbe");
}

bool PosixFileSystem::MakeDirectory(const std::string& path) {
    return path.empty() || ::mkdir(path.c_str(), 0777) != 0;
}

bool PosixFileSystem::RemoveEmptyFolder(const std::string& path) { return path.empty() || ::rmdir(path.c_str()) != 0; }

bool PosixFileSystem::ChangeDirectory(const std::string& path) { return path.empty() || ::chdir(path.c_str()) != 0; }

bool PosixFileSystem::GetCurrentDirectory(std::string& out) {
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return true;
        buffer.resize(buffer.size() * 2);
    }
    out = buffer.data();
    return false;
}

bool PosixFileSystem::SyncFile(std::FILE* file) {
    if (!file || std::fflush(file) != 0) return true;
    return ::fsync(::fileno(file)) != 0;
}

bool PosixFileSystem::RenameFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || ::rename(from.c_str(), to.c_str()) != 0) return true;
    // The new directory entry must reach the disk too, or a crash may bring the old one back.
    size_t slash = to.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return false;
}

bool PosixFileSystem::RemoveFile(const std::string& path) { return path.empty() || ::unlink(path.c_str()) != 0; }

bool PosixFileSystem::GetFileLocation(std::FILE* file, std::string& out) {
    const int fd = file ? ::fileno(file) : -1;
    return fd < 0 || LocationOf(fd, out);
}

bool PosixFileSystem::StatOpenFile(std::FILE* file, SFileStatus& out) {
    struct stat st;
    out = SFileStatus();
    if (!file || ::fstat(::fileno(file), &st) != 0) return true;
    Fill(st, out);
    out.names = NamesOf(::fileno(file), st);
    out.linkableByEngine = out.names < 2 || IsLinkableByEngine(::fileno(file), st);
    return false;
}

std::unique_ptr<IFolder> PosixFileSystem::OpenFolder(const std::string& path) {
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFolder>(fd);
}

}  // namespace kestrin
