#pragma once
// A multipart/form-data body whose last part is a file sent in pieces as it is read, so that
// no copy of the file is ever held: the text parts and the file part's header make the head,
// the closing delimiter the tail, and the length is known from the file's size beforehand.
// The bytes are those BuildMultipartBody (NETWORK/CMimeMultiPart.h) writes for the same parts.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "NETWORK/CMimeMultiPart.h"

namespace kestrin {

class CMultipartStream {
public:
    // fields: the text parts, in order; fileHeader: the header lines of the file part that
    // ends the body; fileSize: the file's length in bytes.
    CMultipartStream(const std::list<std::shared_ptr<CMimeMultiPart>>& fields, const std::string& fileHeader,
                     int64_t fileSize);

    // For the Content-Type header. Random, and inside none of the text parts nor the header.
    const std::string& GetBoundary() const { return m_boundary; }
    // What goes before the file's bytes, and after them.
    const std::string& GetHead() const { return m_head; }
    const std::string& GetTail() const { return m_tail; }
    // Head, file and tail: what Content-Length announces.
    int64_t GetLength() const { return static_cast<int64_t>(m_head.size()) + m_fileSize + int64_t(m_tail.size()); }

    // Looks at the file's next bytes as they are sent: false once the delimiter has occurred
    // in the file so far (also across two pieces), where a server would take the part to end.
    // The boundary is random, so only a file made to match it by chance ever holds it.
    bool TakeFileBytes(const char* bytes, size_t count);

private:
    std::string m_boundary;
    std::string m_delimiter;
    std::string m_head;
    std::string m_tail;
    int64_t m_fileSize = 0;
    // The file's last bytes taken, one fewer than the delimiter: the start of a delimiter that
    // the next piece may complete.
    std::string m_carry;
};

}  // namespace kestrin
