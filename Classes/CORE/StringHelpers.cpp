/*
 * Implements the byte-string helpers the engine and its script functions use on text in the game's
 * encoding. IsLeadByte is the one rule for what a character is, and the walkers
 * (GetBytePositionKind, SplitStringStripping, StringReplaceAll, FindCharMultibyte,
 * CutAtCharBoundary, ToLowerString) step over whole characters with it so that a trail byte is
 * never taken for an ASCII one. StringReplaceAll finds its candidates with FindText, and
 * HmacSha1Base64 is built from Sha1 and Base64Encode. The path helpers work only on text and never
 * touch the file system, and OpenWithShell converts to UTF-8 before handing the target to the
 * shell-open service.
 */
#include "CORE/StringHelpers.h"

#include <boost/uuid/detail/sha1.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "CORE/CGameFileNames.h"
#include "CORE/Platform/IShellOpener.h"

namespace kestrin {

// For UTF-8 a stray continuation byte (0x80 to 0xBF) has one leading one bit, so it counts as a
// lead with 0 trail bytes, and the walkers step over it as a character of one byte.
bool IsLeadByte(unsigned char b, int* trailCount, int encoding) {
    int trail = 0;
    switch (encoding) {
        case kEncodingShiftJis:
            if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) return false;
            trail = 1;
            break;
        case kEncodingEucJp:
            if (!((b >= 0xA1 && b <= 0xF4) || b == 0x8E)) return false;
            trail = 1;
            break;
        case kEncodingUtf8: {
            if (!(b & 0x80)) return false;
            int ones = 0;
            // Counts the leading one bits: 0xC3 gives 2 (one trail byte), 0xE3 gives 3 (two), 0xF0
            // gives 4 (three).
            for (int bit = 7; bit >= 0 && (b & (1u << bit)); --bit) ++ones;
            trail = ones - 1;
            break;
        }
        default: return false;
    }
    // trailCount is written only when true is returned, which is why every caller sets its count
    // to 0 first.
    if (trailCount) *trailCount = trail;
    return true;
}

// Walks from the start of the text, because a lone byte cannot show whether it is a trail byte.
// For Shift_JIS "A表" (41 95 5C), index 0 gives 0, index 1 gives 1 and index 2 gives 2.
int GetBytePositionKind(const char* text, int index, int encoding) {
    if (!text || index < 0) return -1;
    const int length = static_cast<int>(std::strlen(text));
    if (index >= length) return -1;
    int i = 0;
    while (i < length) {
        int trail = 0;
        if (!IsLeadByte(static_cast<unsigned char>(text[i]), &trail, encoding)) {
            if (i == index) return 0;
            ++i;
            continue;
        }
        const int n = trail + 1;
        if (index >= i && index < i + n) return index - i + 1;
        i += n;
    }
    return -1;
}

void SplitStringStripping(const char* text, std::vector<std::string>& out, const std::string& separator,
                          const std::string& escapes, int encoding) {
    // Every encoding except UTF-8 steps over Shift_JIS byte pairs, EUC-JP included, while UTF-8 is
    // scanned byte by byte.
    const bool pairs = encoding != kEncodingUtf8;
    // The first piece is opened before the null check, so a null text still appends one empty
    // piece.
    out.emplace_back();
    size_t current = out.size() - 1;
    if (!text) return;
    const char* pending = nullptr;
    // pending marks the start of the run of bytes not yet copied. Flushing before each escape and
    // separator is what leaves them out of the pieces.
    auto flush = [&](const char* end) {
        if (pending) out[current].append(pending, static_cast<size_t>(end - pending));
        pending = nullptr;
    };
    const char* p = text;
    while (*p) {
        const unsigned char b = static_cast<unsigned char>(*p);
        if (escapes.find(static_cast<char>(b)) != std::string::npos) {
            flush(p);
            if (p[1] == '\0') {  // a trailing escape is dropped
                ++p;
                break;
            }
            // p moves onto the line feed, which the next pass then tests as an escape, a separator
            // or plain text.
            if (p[1] == '\n') {  // escape before a line feed: the line feed is examined normally
                ++p;
                continue;
            }
            // The escaped character starts the run, and the bytes after it join that run until the
            // next flush.
            pending = p + 1;  // the escaped character is taken literally
            // A Shift_JIS one whole: the trail byte of "表" (95 5C) is no escape.
            p += pairs && IsLeadByte(static_cast<unsigned char>(p[1]), nullptr, kEncodingShiftJis) && p[2] != '\0' ? 3
                                                                                                                   : 2;
            continue;
        }
        if (!separator.empty()) {
            size_t j = 0;
            bool match = true;
            // A text ending inside the separator counts as a match.
            while (j < separator.size() && p[j] != '\0') {
                if (p[j] != separator[j]) {
                    match = false;
                    break;
                }
                ++j;
            }
            // With separator "ab", the text "xa" gives the pieces "x" and "": the lone "a" at the
            // end is taken as the separator.
            if (match) {
                flush(p);
                out.emplace_back();
                current = out.size() - 1;
                p += j;
                continue;
            }
        }
        // A pair is passed whole, so its trail byte never reaches the escape or separator tests. A
        // lead byte with nothing after it is kept as the last byte of its piece.
        if (!pending) pending = p;
        if (pairs && IsLeadByte(b, nullptr, kEncodingShiftJis)) {
            if (p[1] == '\0') {
                ++p;
                break;
            }
            p += 2;
        } else {
            ++p;
        }
    }
    flush(p);
}

void SplitString(const char* text, std::vector<std::string>& out, const std::string& separator, int encoding) {
    SplitStringStripping(text, out, separator, std::string(), encoding);
}

// Appends without clearing out, and an empty parts adds nothing.
void JoinStrings(const std::vector<std::string>& parts, std::string& out, const std::string& separator) {
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
}

// A start past the end gives npos and an empty part gives from, the same results as
// std::string::find.
size_t FindText(const std::string& text, const std::string& part, size_t from) {
    if (from > text.size()) return std::string::npos;
    if (part.empty()) return from;
    const void* at = memmem(text.data() + from, text.size() - from, part.data(), part.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : std::string::npos;
}

std::string StringReplaceAll(std::string text, const std::string& from, const std::string& to, int encoding) {
    if (from.empty()) return text;
    const bool pairs = encoding != kEncodingUtf8;
    // The result is built in out, so that each replacement does not move the rest of the text;
    // the bytes still to read are text from source on. Positions below count in out followed
    // by those bytes (the text as replaced so far): boundary is always the start of a
    // character there, so kinds can be found by walking from it (through a replacement too).
    std::string out;
    size_t source = 0;
    // Reads position i of the text as replaced so far: out first, then the unread text from source
    // on.
    auto at = [&](size_t i) {
        return static_cast<unsigned char>(i < out.size() ? out[i] : text[source + i - out.size()]);
    };
    size_t boundary = 0;
    size_t searchFrom = 0;  // never inside out
    for (;;) {
        // searchFrom is a position in the replaced text and is never below out.size(), so this
        // converts it into an offset in text.
        const size_t found = FindText(text, from, source + searchFrom - out.size());
        if (found == std::string::npos) break;
        const size_t p = found - source + out.size();
        // For UTF-8 the walk is skipped (i starts at p), so every match found is replaced.
        size_t i = pairs ? boundary : p;
        bool trail = false;
        while (i < p) {
            int n = 0;
            if (pairs && IsLeadByte(at(i), &n, kEncodingShiftJis)) {
                if (i + 1 + n > p) {
                    trail = true;
                    break;
                }
                i += 1 + n;
            } else {
                ++i;
            }
        }
        // For Shift_JIS "表" (95 5C) and from "\", the match is at p = 1. The walk from 0 finds
        // lead 0x95 whose character ends at 2, beyond p, so the match is skipped. Keeping the lead
        // byte as boundary means the next walk does not start again from the beginning.
        if (trail) {
            // i is the lead byte's position; p is within its character.
            boundary = i;
            searchFrom = p + 1;
            continue;
        }
        out.append(text, source, found - source);
        out += to;
        source = found + from.size();
        // The start of the inserted text is a character start, and later walks read through those
        // bytes with at(). Searching from out.size() means inserted text is never matched again.
        boundary = p;
        searchFrom = out.size();
    }
    // from is not empty, so every replacement moves source forward, and source still 0 means
    // nothing was replaced.
    if (source == 0) return text;
    out.append(text, source, std::string::npos);
    return out;
}

// Whole multibyte characters are skipped, so a trail byte equal to c is never returned.
const char* FindCharMultibyte(const char* text, char c, int encoding, std::string* before) {
    const char* p = text;
    while (*p) {
        int trail = 0;
        if (IsLeadByte(static_cast<unsigned char>(*p), &trail, encoding)) {
            const char* next = p + 1;
            bool truncated = false;
            for (int k = 0; k < trail; ++k, ++next) {
                if (*next == '\0') {
                    truncated = true;
                    break;
                }
            }
            // For a character cut short by the terminator, next stops on the terminator. That
            // pointer is returned and before receives the whole text.
            p = next;
            if (truncated) break;
            continue;
        }
        if (*p == c) {
            if (before) before->assign(text, static_cast<size_t>(p - text));
            return p;
        }
        ++p;
    }
    if (before) before->assign(text, static_cast<size_t>(p - text));
    return p;
}

size_t CutAtCharBoundary(const char* text, size_t size, size_t limit, int encoding) {
    if (size <= limit) return size;
    // Reads text[limit], which exists because size is greater than limit here.
    if (encoding == kEncodingUtf8) {
        // A continuation byte just past the cut: the character it belongs to is dropped whole.
        if ((static_cast<unsigned char>(text[limit]) & 0xC0) != 0x80) return limit;
        // Goes back at most 3 bytes to find the lead byte (bits 11). For "é" (C3 A9) at positions
        // 4 and 5 with limit 5, the cut is at 4.
        size_t k = limit;
        for (int back = 0; back < 3 && k > 0; ++back) {
            const unsigned char b = static_cast<unsigned char>(text[--k]);
            if ((b & 0xC0) == 0xC0) return k;
            if ((b & 0xC0) != 0x80) break;  // stray continuation bytes: any cut keeps them apart
        }
        return limit;
    }
    // A trail byte can look like a lead or a single byte: the characters are counted from the start.
    size_t i = 0;
    // For Shift_JIS "a表" (61 95 5C) with limit 2, the pair would end at 3, so the cut is at 1.
    while (i < limit) {
        int trail = 0;
        const size_t n = IsLeadByte(static_cast<unsigned char>(text[i]), &trail, encoding) ? 1 + trail : 1;
        if (i + n > limit) break;
        i += n;
    }
    return i;
}

// A null text never equals anything.
bool StringEquals(const std::string& s, const char* text) { return text && s.compare(text) == 0; }

std::string ToLowerString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // Uses the Shift_JIS rule whatever the text's encoding. The trail byte, which may lie in
        // 'A' to 'Z', is copied unchanged.
        if (IsLeadByte(b, nullptr, kEncodingShiftJis)) {
            out += static_cast<char>(b);
            if (i + 1 < text.size()) out += text[++i];
            continue;
        }
        out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
    }
    return out;
}

std::string IntToString(int value) {
    // 16 bytes hold the longest int text, "-2147483648", with its terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    return buf;
}

namespace {
std::string Hex32(uint32_t value, bool prefix, bool upper) {
    char buf[16];
    // A negative value shows its 32-bit two's complement: -1 gives "ffffffff".
    std::snprintf(buf, sizeof buf, upper ? "%X" : "%x", static_cast<unsigned>(value));
    return prefix ? std::string("0x") + buf : std::string(buf);
}
}  // namespace

std::string IntToHexString(int value, bool prefix, bool upper) {
    return Hex32(static_cast<uint32_t>(value), prefix, upper);
}

std::string LongToHexString(int32_t value, bool prefix, bool upper) {
    return Hex32(static_cast<uint32_t>(value), prefix, upper);
}

std::string LongToString(int32_t value) { return IntToString(static_cast<int>(value)); }

// Uses the standard alphabet and pads with '=' to a multiple of 4. For the single byte 'M' (0x4D),
// v is 0x4D0000, giving 19 ('T') and 16 ('Q'), so the result is "TQ==".
std::string Base64Encode(const void* bytes, unsigned length) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
    unsigned i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const unsigned rest = length - i;
    if (rest) {
        uint32_t v = uint32_t(in[i]) << 16;
        if (rest == 2) v |= uint32_t(in[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (rest == 2) out += kAlphabet[(v >> 6) & 63];
        while (out.size() % 4) out += '=';
    }
    return out;
}

std::string Sha1(const std::string& data) {
    boost::uuids::detail::sha1 sha;
    sha.process_bytes(data.data(), data.size());
    boost::uuids::detail::sha1::digest_type words;
    sha.get_digest(words);
    std::string out(20, '\0');
    // Each 32-bit word is written high byte first, so the 20 bytes follow the usual SHA-1 byte
    // order.
    for (int w = 0; w < 5; ++w) {
        const uint32_t v = static_cast<uint32_t>(words[w]);
        out[w * 4 + 0] = static_cast<char>(v >> 24);
        out[w * 4 + 1] = static_cast<char>(v >> 16);
        out[w * 4 + 2] = static_cast<char>(v >> 8);
        out[w * 4 + 3] = static_cast<char>(v);
    }
    return out;
}

std::string HmacSha1Base64(const std::string& key, const std::string& message) {
    if (key.size() < 20) return std::string();
    // Keys longer than the 64-byte block are hashed first, and every key is padded with zeros to
    // 64 bytes.
    std::string k = key.size() > 64 ? Sha1(key) : key;
    k.resize(64, '\0');
    std::string inner(64, '\0'), outer(64, '\0');
    for (int i = 0; i < 64; ++i) {
        inner[i] = static_cast<char>(static_cast<unsigned char>(k[i]) ^ 0x36);
        outer[i] = static_cast<char>(static_cast<unsigned char>(k[i]) ^ 0x5C);
    }
    // The inner hash covers key^0x36 and the message, and the outer hash covers key^0x5C and that
    // inner digest.
    const std::string digest = Sha1(outer + Sha1(inner + message));
    return Base64Encode(digest.data(), 20);
}

std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Letters, digits and "-._~" are kept, and every other byte becomes "%" with two upper-case
    // hex digits: a space gives "%20" and byte 0x95 gives "%95".
    for (unsigned char b : text) {
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += static_cast<char>(b);
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::string UrlDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Up to two characters read as base 16 the way strtol does; unreadable text is 0.
            const std::string digits = text.substr(i + 1, 2);
            const long v = std::strtol(digits.c_str(), nullptr, 16);
            out += static_cast<char>(static_cast<unsigned long>(v) & 0xFF);
            // Fewer than two characters remain only at the end of the text: "%4" at the end adds
            // byte 4 and stops.
            if (digits.size() < 2) break;
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

int32_t ParseInt32(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // The negative limit is 2147483648, so "-2147483648" reaches the int32 minimum exactly.
    const int64_t limit =
        negative ? -int64_t(std::numeric_limits<int32_t>::min()) : std::numeric_limits<int32_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at every digit keeps value from growing: "99999999999" gives 2147483647.
        if (value > limit) value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

int PercentToFixed16(int percent) {
    // Whole and fractional parts are scaled apart, both truncated toward zero: 150 gives 65536 +
    // 32768 = 98304, and -50 gives -32768.
    const int64_t whole = static_cast<int64_t>(percent / 100) * 65536;
    const int64_t frac = static_cast<int64_t>(percent % 100) * 65536 / 100;
    const int64_t v = whole + frac;
    // 3276800 percent gives 2^31 and is clamped to 2147483647.
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// The desktop takes UTF-8 (a game's Shift_JIS file name is converted).
void OpenWithShell(const std::string& target) {
    if (target.empty()) return;
    GetShellOpener()->Open(CGameFileNames::ToUtf8(target));
}

std::vector<std::string> CollapsePathElements(const std::string& path, bool* climbed) {
    std::vector<std::string> parts;
    if (climbed) *climbed = false;
    size_t start = 0;
    // Using <= lets the last element be read even when the path ends in "/". A leading "/" only
    // gives an empty first element, so "/a" and "a" give the same elements.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        // "a/../../b" gives ["b"] and sets climbed, because the second ".." has nothing left to
        // take away.
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            } else if (climbed) {
                *climbed = true;
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return parts;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace kestrin
