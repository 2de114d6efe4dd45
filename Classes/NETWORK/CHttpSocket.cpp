/*
 * Speaks HTTP/1.1 over CClientSocket: RequestHead builds the head for Request, or for BeginPost
 * followed by SendBody calls, and the caller then calls Receive again and again, each call taking
 * at most one received block. Receive runs the reply through READ_HEADER, then READ_LENGTH or
 * READ_CHUNKED, then READ_COMPLETE, reading from a cursor into the newest block of m_chunks. The
 * body goes into m_body, bounded by m_memoryLimit and cut short by m_neededMost or m_enough, or
 * into a replacement file kept only for status 200. Every bool result is true on failure, with the
 * failing step recorded.
 */
#include "NETWORK/CHttpSocket.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "CORE/FileReplace.h"
#include "CORE/Platform/MemoryAdvice.h"
#include "CORE/StringHelpers.h"
#include "NETWORK/CUrl.h"

namespace kestrin {

namespace {

// From this size on a body in memory asks for huge pages: the page faults of a fresh block
// cost more than receiving it.
constexpr size_t kHugeBody = size_t(4) << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips spaces and tabs only, from both ends; an all-blank text gives an empty string.
std::string Trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Decimal digits only, within 63 bits.
bool ParseLength(const std::string& text, int64_t& out) {
    if (text.empty()) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // Checked before multiplying: a digit that would push the value past INT64_MAX fails
        // instead of wrapping; signs, blanks and an empty text also fail.
        if (value > (INT64_MAX - (c - '0')) / 10) return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits, then nothing, blanks or a ";" extension; within 60 bits.
bool ParseChunkSize(const std::string& line, int64_t& out) {
    size_t i = 0;
    int64_t value = 0;
    while (i < line.size() && HexValue(line[i]) >= 0) {
        // A value of 2^56 or more would pass 60 bits with one more digit: fifteen 'f's give
        // 2^60-1, and a sixteenth fails.
        if (value >> 56) return false;
        value = value * 16 + HexValue(line[i]);
        ++i;
    }
    // No digit at all, as in an empty line or ';ext', is no size.
    if (i == 0) return false;
    while (i < line.size() && IsBlank(line[i])) ++i;
    // '1a ;name=v' gives 26, while '1a x' fails because something other than blanks comes before
    // any extension.
    if (i < line.size() && line[i] != ';') return false;
    out = value;
    return true;
}

// Headers that carry the user's credentials: they go to no other host than the one asked.
// Blanks around a name would not make it another header to a lenient server.
bool IsCredential(const std::string& name) {
    const std::string lower = ToLowerString(Trimmed(name));
    return lower == "authorization" || lower == "proxy-authorization" || lower == "cookie";
}

}  // namespace

CHttpSocket::CHttpSocket(const std::string& host, uint16_t port) : CClientSocket(host, port == 0 ? 80 : port) {}

CHttpSocket::~CHttpSocket() {
    DropDownload();
    ReleaseChunks(false);
}

std::string CHttpSocket::RequestHead(const std::string& target, bool post, int64_t length) {
    // m_redirecting is set only while FollowRedirect sends the next request, so a fresh request
    // restarts the redirect count and records the origin, while a redirected one keeps the first
    // origin for the credential check.
    if (!m_redirecting) {
        m_redirects = 0;
        m_originHost = ToLowerString(GetHost());
        m_originPort = GetPort();
    }
    m_interimReplies = 0;
    const bool sameOrigin = ToLowerString(GetHost()) == m_originHost && GetPort() == m_originPort;
    // 'index.html' becomes '/index.html'; an empty target becomes '/'.
    m_target = !target.empty() && target[0] == '/' ? target : "/" + target;
    std::string host = GetHost();
    // Without the port a server with several sites on other ports cannot tell them apart.
    if (GetPort() != 80) host += ":" + std::to_string(GetPort());
    std::string text = std::string(post ? "POST " : "GET ") + m_target + " HTTP/1.1\r\nHost: " + host +
                       "\r\nUser-Agent: " + UserAgent() + "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    // A negative length is announced as 0.
    if (post) text += "Content-Length: " + std::to_string(length < 0 ? 0 : length) + "\r\n";
    for (const auto& header : m_requestHeaders) {
        // After a redirect to another host or port, the Authorization, Proxy-Authorization and
        // Cookie headers are left out.
        if (!sameOrigin && IsCredential(header.first)) continue;
        text += header.first + ": " + header.second + "\r\n";
    }
    text += "\r\n";
    return text;
}

bool CHttpSocket::Request(const std::string& target, const char* body, int length) {
    const std::string text = RequestHead(target, body != nullptr, length);
    // Head and body go out in one block and one Send, so a body pointer with a length of 0 or less
    // sends the head alone, announcing length 0, but still counts as a POST.
    const size_t bodyLength = body && length > 0 ? static_cast<size_t>(length) : 0;
    char* block = new char[text.size() + bodyLength];
    std::memcpy(block, text.data(), text.size());
    if (bodyLength) std::memcpy(block + text.size(), body, bodyLength);
    if (Send(block, static_cast<int>(text.size() + bodyLength))) return true;
    // Set only after a successful Send; while it is true, ParseHeader follows no redirect.
    m_post = body != nullptr;
    return false;
}

bool CHttpSocket::BeginPost(const std::string& target, int64_t length) {
    // Only the head goes now, announcing the length; the body follows through SendBody calls.
    const std::string text = RequestHead(target, true, length);
    m_post = true;
    return SendBody(text.data(), text.size());
}

bool CHttpSocket::SendBody(const char* bytes, size_t count) {
    if (count == 0) return Update();
    // Send counts in int: a larger block fails as a send error rather than being cut.
    if (count > static_cast<size_t>(INT32_MAX)) return Fail(kStepSend);
    char* block = new char[count];
    std::memcpy(block, bytes, count);
    return Send(block, static_cast<int>(count));
}

void CHttpSocket::Stall() {
    Reset(false);
    Close();
    RecordError(kStepStalled, 0);
}

// Returns true so callers can write 'return Fail(step)'; the reply in progress is dropped first.
bool CHttpSocket::Fail(int step) {
    Reset(false);
    RecordError(step, 0);
    return true;
}

void CHttpSocket::ReleaseChunks(bool keepNewest) {
    // keepNewest keeps the last block, which the cursor may still point into; dropping every block
    // also empties the cursor.
    while (m_chunks.size() > (keepNewest ? 1u : 0u)) {
        delete[] m_chunks.front();
        m_chunks.pop_front();
    }
    if (!keepNewest) {
        m_cursor = nullptr;
        m_cursorLeft = 0;
    }
}

void CHttpSocket::DropDownload() { m_download.reset(); }

// keepChunk is used after a complete reply: bytes left in the newest block, the start of a next
// reply, stay under the cursor and are read as its header without a new receive. Without it
// everything is dropped, and the next Receive starts from READ_START.
void CHttpSocket::Reset(bool keepChunk) {
    ReleaseChunks(keepChunk);
    DropDownload();
    m_readerState = keepChunk ? READ_HEADER : READ_START;
    m_needData = !keepChunk || m_cursorLeft == 0;
    m_headerText.clear();
    // Characters still to be seen of the CR LF CR LF that ends a header.
    m_terminator = 4;
    // The headers of a complete reply stay readable until the next one starts.
    if (!keepChunk) m_responseHeaders.clear();
    m_contentLengths.clear();
    m_contentLength = 0;
    m_counted = 0;
    m_chunkLeft = 0;
    m_chunkPhase = CHUNK_SIZE;
    m_chunkLine.clear();
    m_trailerBytes = 0;
    // Swapping with an empty string frees the body's block, which clear would keep.
    std::string().swap(m_body);
    m_bodySize = 0;
    m_cutShort = false;
}

bool CHttpSocket::WriteBody(const char* bytes, size_t count, int step) {
    if (count == 0) return false;
    if (m_downloadFile.empty() && m_neededMost > 0) {
        // Only the start counts: what it needs is kept, the rest of the reply never read.
        count = std::min(count, m_neededMost - std::min(m_neededMost, m_body.size()));
    }
    m_bodySize += static_cast<int64_t>(count);
    if (m_downloadFile.empty()) {
        // The limit is checked on the running total, so it also holds for chunked bodies, whose
        // length is not known ahead.
        if (m_bodySize > m_memoryLimit) return Fail(kStepBodyTooLarge);
        const size_t needed = static_cast<size_t>(m_bodySize);
        if (needed > m_body.capacity()) {
            // Grows by doubling from at least 64 KiB; with a known length within the limit, the
            // whole body is reserved at once: an empty body receiving 1000 of 300000 bytes
            // reserves 300000.
            size_t capacity = std::max<size_t>(m_body.capacity() * 2, 64 * 1024);
            if (m_readerState == READ_LENGTH && m_contentLength <= m_memoryLimit)
                capacity = std::max(capacity, static_cast<size_t>(m_contentLength));
            capacity = std::max(capacity, needed);
            // Growth stops at the limit: no block past it (the string keeps room for its
            // terminator itself).
            capacity = std::min(capacity, static_cast<size_t>(m_memoryLimit));
            if (m_neededMost > 0) capacity = std::min(capacity, std::max(m_neededMost, needed));
            // Reserved on a fresh string, so the block is exactly that size; its pages count only
            // once written, and the old block goes before the next grows.
            std::string grown;
            grown.reserve(capacity);
            if (capacity >= kHugeBody) AdviseHugePages(&grown[0], capacity + 1);
            grown.append(m_body);
            m_body.swap(grown);
        }
        const size_t newest = m_body.size();
        m_body.append(bytes, count);
        // m_enough sees the whole body so far and where the newest bytes begin in it; when either
        // test holds, the reader stops after this block.
        if ((m_neededMost > 0 && m_body.size() >= m_neededMost) || (m_enough && m_enough(m_body, newest)))
            m_cutShort = true;
        // The received blocks are copied out: their memory serves the next receive.
        ReleaseChunks(true);
        return false;
    }
    if (!m_download) {
        // A fresh temporary file beside the target, renamed over it when the body is whole.
        m_download = std::make_unique<CFileReplacement>();
        // Begin and BeginInside return true on failure, which fails the receive with the caller's
        // step.
        const bool failed = m_downloadFolder.empty()
                                ? m_download->Begin(m_downloadFile, nullptr)
                                : m_download->BeginInside(m_downloadFolder, m_downloadFile, nullptr);
        if (failed) return Fail(step);
    }
    if (m_download->Write(bytes, count)) return Fail(step);
    ReleaseChunks(true);
    return false;
}

bool CHttpSocket::Receive(std::string& body, int& length) {
    m_completed = false;
    length = 0;
    if (m_readerState == READ_START) {
        Reset(false);
        m_readerState = READ_HEADER;
    }
    // At most one block is received per call; a cursor still holding bytes is read first.
    if (m_needData) {
        char* chunk = nullptr;
        int got = 0;
        if (CClientSocket::Receive(chunk, got)) {
            Reset(false);
            return true;
        }
        if (chunk) {
            m_chunks.push_back(chunk);
            m_cursor = chunk;
            m_cursorLeft = static_cast<size_t>(got);
            m_needData = false;
        } else if (GetConnectionState() == STATE_NONE) {
            // Nothing arrived and the connection is gone, so the reply can no longer finish.
            return Fail(kStepClosed);
        } else {
            // Nothing has arrived yet on a live connection: the caller calls again.
            return false;
        }
    }
    for (;;) {
        switch (m_readerState) {
            case READ_HEADER: {
                while (m_cursorLeft > 0 && m_terminator > 0) {
                    char c = *m_cursor++;
                    --m_cursorLeft;
                    m_headerText += c;
                    if (c == '\r') {
                        // m_terminator counts down the CR LF CR LF: 4 for none, 3 after CR, 2
                        // after CR LF, 1 after CR LF CR, 0 when done. A CR always restarts at 3
                        // and any other byte at 4, so 'a' followed by CR LF CR LF ends at 0.
                        m_terminator = m_terminator == 4 ? 3 : m_terminator == 2 ? 1 : 3;
                    } else if (c == '\n') {
                        m_terminator = m_terminator == 3 ? 2 : m_terminator == 1 ? 0 : 4;
                    } else {
                        m_terminator = 4;
                    }
                    if (m_headerText.size() > kMaxHeaderBytes) return Fail(kStepHeaderTooLarge);
                }
                if (m_terminator > 0) break;
                bool redirected = false;
                if (ParseHeader(redirected)) return true;
                // FollowRedirect has dropped this reply and queued the next request.
                if (redirected) return false;
                continue;
            }
            case READ_LENGTH: {
                int64_t wanted = m_contentLength - m_counted;
                // Only the body's own bytes are taken; whatever follows stays under the cursor for
                // the next reply.
                size_t take = static_cast<int64_t>(m_cursorLeft) < wanted ? m_cursorLeft : static_cast<size_t>(wanted);
                if (WriteBody(m_cursor, take, kStepWriteLength)) return true;
                m_cursor += take;
                m_cursorLeft -= take;
                m_counted += static_cast<int64_t>(take);
                // A body that was cut short completes without its rest.
                if (m_counted >= m_contentLength || m_cutShort) {
                    m_readerState = READ_COMPLETE;
                    continue;
                }
                break;
            }
            case READ_CHUNKED:
                if (ReadChunked()) return true;
                if (m_readerState == READ_COMPLETE) continue;
                break;
            case READ_COMPLETE: return Complete(body, length);
            default: return Fail(kStepStatusLine);
        }
        // Everything in the cursor was used: the next call receives.
        if (m_cursorLeft == 0) m_needData = true;
        return false;
    }
}

bool CHttpSocket::ReadChunked() {
    while (m_cursorLeft > 0 && m_readerState == READ_CHUNKED) {
        switch (m_chunkPhase) {
            case CHUNK_SIZE:
            case CHUNK_TRAILER: {
                char c = *m_cursor++;
                --m_cursorLeft;
                m_chunkLine += c;
                // A size line is limited to kMaxChunkLine bytes; trailer bytes are counted over
                // all trailer lines together, since m_trailerBytes is cleared only by Reset.
                if (m_chunkPhase == CHUNK_SIZE ? m_chunkLine.size() > kMaxChunkLine
                                               : (m_trailerBytes += 1) > kMaxTrailerBytes) {
                    return Fail(m_chunkPhase == CHUNK_SIZE ? kStepChunkLine : kStepTrailer);
                }
                size_t n = m_chunkLine.size();
                // A line ends only at CR LF; a lone LF stays in it and then fails the size parse.
                if (n < 2 || m_chunkLine[n - 2] != '\r' || c != '\n') break;
                std::string line = m_chunkLine.substr(0, n - 2);
                m_chunkLine.clear();
                if (m_chunkPhase == CHUNK_TRAILER) {
                    // Trailer fields are read and dropped; the empty line ends the body.
                    if (line.empty()) m_readerState = READ_COMPLETE;
                    break;
                }
                int64_t size = 0;
                if (!ParseChunkSize(line, size)) return Fail(kStepChunkLine);
                // Size 0 marks the last chunk: trailer lines follow until an empty one.
                if (size == 0) {
                    m_chunkPhase = CHUNK_TRAILER;
                } else {
                    m_chunkLeft = size;
                    m_chunkPhase = CHUNK_DATA;
                }
                break;
            }
            case CHUNK_DATA: {
                size_t take =
                    static_cast<int64_t>(m_cursorLeft) < m_chunkLeft ? m_cursorLeft : static_cast<size_t>(m_chunkLeft);
                if (WriteBody(m_cursor, take, kStepWriteChunk)) return true;
                m_cursor += take;
                m_cursorLeft -= take;
                m_chunkLeft -= static_cast<int64_t>(take);
                if (m_chunkLeft == 0) m_chunkPhase = CHUNK_END;
                // Cut short even in the middle of a chunk.
                if (m_cutShort) m_readerState = READ_COMPLETE;
                break;
            }
            case CHUNK_END: {
                // The CR and LF after the data, also when they come in separate receives.
                char c = *m_cursor++;
                --m_cursorLeft;
                if (m_chunkLine.empty()) {
                    if (c != '\r') return Fail(kStepChunkEnd);
                    m_chunkLine = "\r";
                } else {
                    if (c != '\n') return Fail(kStepChunkEnd);
                    m_chunkLine.clear();
                    m_chunkPhase = CHUNK_SIZE;
                }
                break;
            }
        }
    }
    return false;
}

bool CHttpSocket::ParseHeader(bool& redirected) {
    const std::string& text = m_headerText;
    size_t lineEnd = text.find("\r\n");
    // Status line as in 'HTTP/1.1 200 OK': three digits right after the first blank, then a blank
    // or the end of the line.
    if (text.compare(0, 5, "HTTP/") != 0) return Fail(kStepStatusLine);
    size_t blank = text.find(' ');
    // lineEnd < blank + 4 means fewer than three characters come before CR LF, as in 'HTTP/1.1
    // 20'.
    if (blank == std::string::npos || blank > lineEnd || lineEnd < blank + 4) return Fail(kStepStatusLine);
    int status = 0;
    for (size_t i = blank + 1; i < blank + 4; ++i) {
        if (text[i] < '0' || text[i] > '9') return Fail(kStepStatusLine);
        status = status * 10 + (text[i] - '0');
    }
    if (blank + 4 < lineEnd && text[blank + 4] != ' ') return Fail(kStepStatusLine);
    m_status = status;
    m_responseHeaders.clear();
    std::string lastName;
    int lines = 0;
    size_t pos = lineEnd + 2;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) return Fail(kStepHeaderLine);
        if (end == pos) break;  // the empty line that ends the header
        if (++lines > kMaxHeaderLines) return Fail(kStepHeaderTooLarge);
        std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        // A bare CR or LF inside a line is rejected rather than read as part of the value.
        if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) {
            return Fail(kStepHeaderLine);
        }
        if (IsBlank(line[0])) {
            // A folded line continues the header before it.
            if (lastName.empty()) return Fail(kStepHeaderLine);
            m_responseHeaders[lastName] += Trimmed(line);
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) return Fail(kStepHeaderLine);
        // Names are kept lowercase, so the lookups below use 'location' and 'transfer-encoding'.
        std::string name = ToLowerString(line.substr(0, colon));
        if (name.empty()) return Fail(kStepEmptyName);
        std::string value = Trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            // A list of equal values ("5, 5") stands for one.
            std::vector<std::string> values;
            // Every value of every Content-Length line is collected and later required to be
            // equal: '5, 5' gives 5, while '5, 6' fails.
            SplitString(value.c_str(), values, ",");
            for (const std::string& v : values) m_contentLengths.push_back(Trimmed(v));
        }
        m_responseHeaders[name] += value;
        lastName = name;
    }

    if (m_status >= 100 && m_status < 200 && m_status != 101) {
        // An interim reply ("100 Continue"): the final one follows on the same connection.
        // Their bytes would keep a stalled request looking alive, so only a few are taken.
        if (++m_interimReplies > kMaxInterimReplies) return Fail(kStepInterimLimit);
        // The next header is read from scratch; bytes after the interim reply stay under the
        // cursor.
        m_headerText.clear();
        m_terminator = 4;
        m_responseHeaders.clear();
        m_contentLengths.clear();
        return false;
    }
    auto location = m_responseHeaders.find("location");
    // Redirects are followed only for requests without a body, and only when a Location header is
    // present.
    if (!m_post && location != m_responseHeaders.end() &&
        (m_status == 301 || m_status == 302 || m_status == 303 || m_status == 307 || m_status == 308)) {
        redirected = true;
        return FollowRedirect(location->second);
    }
    // Replies with status 101, 204 or 304 carry no body.
    if (m_status == 101 || m_status == 204 || m_status == 304) {
        m_readerState = READ_COMPLETE;
        return false;
    }
    auto coding = m_responseHeaders.find("transfer-encoding");
    if (coding != m_responseHeaders.end()) {
        // Only the exact value 'chunked' is taken; 'gzip, chunked' fails.
        if (coding->second != "chunked") return Fail(kStepTransferEncoding);
        m_readerState = READ_CHUNKED;
        return false;
    }
    if (!m_contentLengths.empty()) {
        int64_t length = 0;
        for (size_t i = 0; i < m_contentLengths.size(); ++i) {
            int64_t value = 0;
            if (!ParseLength(m_contentLengths[i], value)) return Fail(kStepContentLength);
            if (i > 0 && value != length) return Fail(kStepContentLength);
            length = value;
        }
        // Checked ahead only when the whole body would be kept in memory; with m_neededMost set,
        // the reply is cut short instead.
        if (m_downloadFile.empty() && m_neededMost == 0 && length > m_memoryLimit) return Fail(kStepBodyTooLarge);
        m_contentLength = length;
        m_readerState = length == 0 ? READ_COMPLETE : READ_LENGTH;
        return false;
    }
    // A body with neither a length nor chunks, one read until the connection closes, is not taken.
    return Fail(kStepNoFraming);
}

bool CHttpSocket::FollowRedirect(const std::string& location) {
    // Counted since the first request; Complete resets the count.
    if (++m_redirects > kMaxRedirects) return Fail(kStepRedirectLimit);
    std::string target = location;
    size_t fragment = target.find('#');
    if (fragment != std::string::npos) target.erase(fragment);
    // A scheme is letters, digits, '+', '-' or '.' before the first ':', ahead of any '/', '?'.
    size_t colon = target.find(':');
    size_t stop = target.find_first_of("/?");
    bool hasScheme = colon != std::string::npos && colon > 0 && (stop == std::string::npos || colon < stop);
    for (size_t i = 0; hasScheme && i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(target[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') hasScheme = false;
    }
    std::string host = GetHost();
    uint16_t port = GetPort();
    std::string path;
    if (hasScheme || target.compare(0, 2, "//") == 0) {
        if (hasScheme && ToLowerString(target.substr(0, colon)) != "http") return Fail(kStepRedirectTarget);
        std::string rest = hasScheme ? target.substr(colon + 1) : target;
        if (rest.compare(0, 2, "//") != 0) return Fail(kStepRedirectTarget);
        // A host without a path gets one: '//h?q' becomes '//h/?q', and '//h' becomes '//h/'.
        if (rest.find('/', 2) == std::string::npos) {
            size_t q = rest.find('?', 2);
            rest.insert(q == std::string::npos ? rest.size() : q, "/");
        }
        CUrl url("http:" + rest);
        if (url.CheckReachable() != CUrl::kReachable) return Fail(kStepRedirectTarget);
        host = url.GetHost();
        port = url.GetPort() == 0 ? 80 : url.GetPort();
        path = url.GetRequestTarget();
    } else {
        // Relative to the current target without its query: with '/d/a?x', an empty Location keeps
        // '/d/a?x', '?y' gives '/d/a?y', and 'b' gives '/d/b'.
        std::string base = m_target.substr(0, m_target.find('?'));
        if (target.empty()) {
            target = m_target;
        } else if (target[0] == '?') {
            target = base + target;
        } else if (target[0] != '/') {
            target = base.substr(0, base.rfind('/') + 1) + target;
        }
        size_t q = target.find('?');
        // Only the path is normalized; the query is kept as it is.
        path = CUrl::NormalizePath(target.substr(0, q)) + (q == std::string::npos ? "" : target.substr(q));
    }
    // A CR, LF, NUL or space would break the request line.
    if (path.find_first_of(std::string("\r\n\0 ", 4)) != std::string::npos) return Fail(kStepRedirectTarget);
    // The current reply and the connection are dropped before the destination changes.
    Reset(false);
    Close();
    SetDestination(host, port);
    // The new request is only queued here: the caller sends it while bytes are queued,
    // so nothing waits inside this call.
    m_redirecting = true;
    bool failed = Get(path);
    m_redirecting = false;
    return failed;
}

bool CHttpSocket::Complete(std::string& body, int& length) {
    if (m_cutShort) {
        // The rest of the reply is never read: the connection cannot carry another one.
        ReleaseChunks(false);
        Close();
    }
    if (m_downloadFile.empty()) {
        // The body is moved out, and m_body is left empty with no block.
        body = std::move(m_body);
        std::string().swap(m_body);
        length = static_cast<int>(body.size());
    } else if (m_status == 200) {
        if (!m_download || !m_download->IsOpen()) return Fail(kStepNoDownload);
        const uint64_t size = m_download->GetSize();
        const bool failed = m_download->Commit(nullptr);
        m_download.reset();
        if (failed) return Fail(kStepRename);
        length = size > INT32_MAX ? INT32_MAX : static_cast<int>(size);
        m_downloadFile.clear();
    } else {
        // Another status leaves the target alone.
        DropDownload();
        m_downloadFile.clear();
    }
    m_completed = true;
    m_redirects = 0;
    // Keeps the newest block and the reply headers, so bytes of a following reply are read on the
    // next call; after a cut-short reply the cursor is empty and a new receive is needed.
    Reset(true);
    return false;
}

}  // namespace kestrin
