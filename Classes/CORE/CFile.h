#pragma once
// A read-only file: the one abstraction every loader reads through. Names are game file
// names (see GamePath.h); only regular files open. Clones made with copyState share the
// open handle but keep their own position.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "CORE/FolderWalk.h"

namespace kestrin {

struct SFileStatus;

// What a name read, to tell later whether it still reads the same: the file by its device,
// number, size, modification and change times, the bytes by where they lie in it (the whole of a
// loose file, an entry's window in its archive). Equal when these are.
struct SFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int32_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int32_t changedNanoseconds = 0;
    int64_t start = 0;
    int64_t length = 0;
    // Where the file lay (the native path opened: the loose file or the archive), and a name
    // the look-up found nothing at before it: the save folder's own file, missing, where the
    // game's shipped file of that name was read in its place (empty otherwise).
    std::string file;
    std::string shadowed;

    bool operator==(const SFileIdentity& other) const;
    bool operator!=(const SFileIdentity& other) const { return !(*this == other); }
};

// The most bytes a file read by name may have: positions and sizes are signed 32-bit (2 GiB - 1).
constexpr int64_t kMaxGameFileBytes = 0x7fffffff;
// True when the regular file at the native path is larger than kMaxGameFileBytes (CFile refuses it).
bool IsPastFileSizeLimit(const std::string& native);

class CFile {
public:
    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // A new closed object of the same class; with copyState it shares this object's
    // handle and takes over its name and position.
    virtual CFile* Clone(bool copyState);
    // True on failure (the object is then closed). An open object is closed first. A file larger
    // than kMaxGameFileBytes is refused, with a line naming it (once per file).
    virtual bool Open(const char* name);
    // Bytes read; 0 when closed.
    virtual int Read(void* buffer, unsigned size);
    // Origins 0 start, 1 current, 2 end. 0 on success, -1 on failure (or when closed).
    virtual int Seek(int offset, int origin);
    virtual int Tell();
    virtual int GetSize();
    // -1 when not open.
    virtual int Close();
    virtual std::string GetName();

    void CopyFrom(const CFile& other);
    bool IsOpen() const { return m_stream != nullptr; }
    // What this object opens files for (pictures, sounds, movies and fonts unless set), which
    // says where a link in the game folder may lead them (FolderWalk.h).
    void SetUse(EFileUse use) { m_use = use; }
    // The status of the open file (the one opened, not what its name leads to now); true when
    // closed or when it cannot be told.
    bool StatOpen(SFileStatus& out);
    // What the open object reads (see SFileIdentity); true when closed or when it cannot be told.
    virtual bool IdentifyOpen(SFileIdentity& out);
    // Whether the place an earlier IdentifyOpen told of still holds the same file, so that the
    // name would read the same bytes again: one look-up of the file's status (a second, of the
    // shadowed name, only for a shipped file read in place of the save folder's). A file written
    // anew, replaced or removed is changed; an archive's entries are unchanged while it is.
    static bool IsUnchanged(const SFileIdentity& read);

protected:
    // One open stdio stream, shared by clones; closed with its last holder.
    struct SSharedStream {
        explicit SSharedStream(std::FILE* f) : file(f) {}
        ~SSharedStream();
        std::FILE* file;
        int64_t position = 0;  // where the stdio stream stands; -1 when unknown
        std::string native;    // the path opened
        std::string shadowed;  // see SFileIdentity
    };

    std::shared_ptr<SSharedStream> m_stream;
    std::string m_name;
    int64_t m_position = 0;
    EFileUse m_use = EFileUse::Media;
};

}  // namespace kestrin
