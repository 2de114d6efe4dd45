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

protected:
    // One open stdio stream, shared by clones; closed with its last holder.
    struct SSharedStream {
        explicit SSharedStream(std::FILE* f) : file(f) {}
        ~SSharedStream();
        std::FILE* file;
        int64_t position = 0;  // where the stdio stream stands; -1 when unknown
    };

    std::shared_ptr<SSharedStream> m_stream;
    std::string m_name;
    int64_t m_position = 0;
    EFileUse m_use = EFileUse::Media;
};

}  // namespace kestrin
