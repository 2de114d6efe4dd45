/*
 * Builds multipart/form-data bodies. Each part keeps its header and either a text value or a
 * copied byte block, and BuildMultipartBody writes the parts between delimiters into a stream. The
 * boundary is drawn at random and redrawn until "--" plus it occurs in no part's header or
 * content, so no part can end the body early.
 */
#include "NETWORK/CMimeMultiPart.h"

#include <cstring>
#include <random>

namespace kestrin {

CMimeMultiPart::CMimeMultiPart(const std::string& header, const std::string& text)
    : m_header(header), m_text(text), m_data(new CBinaryStream::CMemoryInfo()) {}

// A size of zero or less gives an empty block and nothing is copied, so such a part later sends
// its (empty) text.
CMimeMultiPart::CMimeMultiPart(const std::string& header, const CBinaryStream::CMemoryInfo& data)
    : m_header(header), m_data(new CBinaryStream::CMemoryInfo(data.size > 0 ? data.size : 0)) {
    if (data.size > 0 && data.data) std::memcpy(m_data->data, data.data, static_cast<size_t>(data.size));
}

std::string CMimeMultiPart::QuoteName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

bool MultipartBytesContain(const char* data, size_t size, const std::string& needle) {
    if (size < needle.size()) return false;
    const char* end = data + size;
    // memchr jumps to each possible first byte. The scan stops once fewer than needle.size() bytes
    // remain: with size 5 and a needle of 3, a match at offset 3 would leave only 2 bytes.
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, needle[0], end - p))) != nullptr; ++p) {
        if (static_cast<size_t>(end - p) < needle.size()) return false;
        if (std::memcmp(p, needle.data(), needle.size()) == 0) return true;
    }
    return false;
}

namespace {

bool ClashesWith(const std::list<std::shared_ptr<CMimeMultiPart>>& parts, const std::string& delimiter) {
    for (const auto& part : parts) {
        const CBinaryStream::CMemoryInfo& data = part->GetData();
        if (MultipartBytesContain(part->GetHeader().data(), part->GetHeader().size(), delimiter)) return true;
        // Checks the same content BuildMultipartBody writes: the bytes when the block is
        // non-empty, else the text.
        if (data.size > 0 ? MultipartBytesContain(reinterpret_cast<const char*>(data.data),
                                                  static_cast<size_t>(data.size), delimiter)
                          : MultipartBytesContain(part->GetText().data(), part->GetText().size(), delimiter)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string PickMultipartBoundary(const std::list<std::shared_ptr<CMimeMultiPart>>& parts) {
    // Seeded once and shared by every call. The 24 hex digits give 96 random bits, so a redraw is
    // rare.
    static std::mt19937_64 random{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdef";
    std::string boundary;
    do {
        boundary = "KestrinBoundary";
        for (int i = 0; i < 24; ++i) boundary += kDigits[random() & 15];
    } while (ClashesWith(parts, "--" + boundary));
    return boundary;
}

std::string BuildMultipartBody(CBinaryStream& stream, const std::list<std::shared_ptr<CMimeMultiPart>>& parts) {
    const std::string boundary = PickMultipartBoundary(parts);
    const std::string delimiter = "--" + boundary;
    for (const auto& part : parts) {
        // Boundary B gives "--B\r\nheader\r\n\r\ncontent\r\n" per part, and the body ends with
        // "--B--\r\n".
        const std::string head = delimiter + "\r\n" + part->GetHeader() + "\r\n\r\n";
        stream.Write(head.data(), static_cast<unsigned>(head.size()));
        const CBinaryStream::CMemoryInfo& data = part->GetData();
        if (data.size > 0) {
            stream.Write(data.data, static_cast<unsigned>(data.size));
        } else {
            stream.Write(part->GetText().data(), static_cast<unsigned>(part->GetText().size()));
        }
        stream.Write("\r\n", 2);
    }
    const std::string tail = delimiter + "--\r\n";
    stream.Write(tail.data(), static_cast<unsigned>(tail.size()));
    return boundary;
}

}  // namespace kestrin
