/*
 * Builds a multipart/form-data body whose last part is a file sent later in pieces. The
 * constructor picks a boundary found in no text part nor the file header, then writes the head and
 * the tail. TakeFileBytes must get each piece of the file in order: it keeps the file's last bytes
 * so that a delimiter split between two pieces is still caught.
 */
#include "NETWORK/CMultipartStream.h"

#include <algorithm>
#include <cstring>

namespace kestrin {

CMultipartStream::CMultipartStream(const std::list<std::shared_ptr<CMimeMultiPart>>& fields,
                                   const std::string& fileHeader, int64_t fileSize)
    : m_fileSize(fileSize < 0 ? 0 : fileSize) {
    std::list<std::shared_ptr<CMimeMultiPart>> known = fields;
    // The file header joins as an empty part only so that the chosen boundary avoids it too.
    known.push_back(std::make_shared<CMimeMultiPart>(fileHeader, std::string()));
    m_boundary = PickMultipartBoundary(known);
    m_delimiter = "--" + m_boundary;
    for (const auto& field : fields) {
        m_head += m_delimiter + "\r\n" + field->GetHeader() + "\r\n\r\n";
        const CBinaryStream::CMemoryInfo& data = field->GetData();
        // A field with binary data writes its bytes; one without writes its text.
        if (data.size > 0) {
            m_head.append(reinterpret_cast<const char*>(data.data), static_cast<size_t>(data.size));
        } else {
            m_head += field->GetText();
        }
        m_head += "\r\n";
    }
    m_head += m_delimiter + "\r\n" + fileHeader + "\r\n\r\n";
    m_tail = "\r\n" + m_delimiter + "--\r\n";
}

bool CMultipartStream::TakeFileBytes(const char* bytes, size_t count) {
    if (count == 0) return true;
    // For a 10-byte delimiter, 9 bytes are kept: one byte short of a whole delimiter, which the
    // previous check would have found.
    const size_t keep = m_delimiter.size() - 1;
    // A delimiter that starts in the bytes kept and ends in this piece.
    if (!m_carry.empty()) {
        std::string seam = m_carry;
        // Only the piece's first keep bytes can complete a delimiter begun in the carry.
        seam.append(bytes, std::min(count, keep));
        if (MultipartBytesContain(seam.data(), seam.size(), m_delimiter)) return false;
    }
    if (MultipartBytesContain(bytes, count, m_delimiter)) return false;
    if (count >= keep) {
        m_carry.assign(bytes + count - keep, keep);
    } else {
        m_carry.append(bytes, count);
        // Short pieces accumulate, so the carry is cut back to its last keep bytes.
        if (m_carry.size() > keep) m_carry.erase(0, m_carry.size() - keep);
    }
    return true;
}

}  // namespace kestrin
