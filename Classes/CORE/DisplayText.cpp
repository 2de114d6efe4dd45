/*
 * Checks and decodes UTF-8, escapes the non-UTF-8 bytes of paths, and converts between the game's
 * encodings and UTF-8 through babel. PathToShow reuses IsValidUtf8 on each candidate sequence, and
 * GameTextToUtf8 uses it to decide whether to convert from Shift_JIS.
 */
#include "CORE/DisplayText.h"

#include "babel/babel.h"

namespace kestrin {

bool IsValidUtf8(const std::string& text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = 0;
        uint32_t cp = 0;
        // Lead bytes C0, C1 and F5 and above are refused at once, since they can only start
        // overlong or out-of-range sequences.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0u) != 0x80u) return false;
            cp = (cp << 6) | (t & 0x3Fu);
        }
        // Example: E0 80 80 decodes to 0, below 0x800, so the overlong form is refused; ED A0 80
        // decodes to 0xD800, a surrogate, and is refused too.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

uint32_t NextUtf8CodePoint(const std::string& text, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c < 0x80) return c;
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    // The mask keeps the payload bits of the lead byte: extra 1 gives 0x1F, 2 gives 0x0F, 3 gives
    // 0x07. For C3 A9, (0x03 << 6) | 0x29 = 0xE9.
    uint32_t cp = c & (0x3Fu >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3Fu);
    }
    return cp;
}

std::string PathToShow(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        const size_t len = c < 0x80                 ? 1
                           : c >= 0xC2 && c <= 0xDF ? 2
                           : c >= 0xE0 && c <= 0xEF ? 3
                           : c >= 0xF0 && c <= 0xF4 ? 4
                                                    : 0;
        // Each candidate sequence must be whole and valid; otherwise only its first byte is
        // escaped, and scanning resumes at the next byte. A lone 0x82 becomes "\x82".
        if (len != 0 && i + len <= path.size() && (len == 1 || IsValidUtf8(path.substr(i, len)))) {
            out.append(path, i, len);
            i += len;
            continue;
        }
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xFu];
        ++i;
    }
    return out;
}

// Plain ASCII is valid UTF-8 and passes through unchanged.
std::string GameTextToUtf8(const std::string& text) { return IsValidUtf8(text) ? text : babel::sjis_to_utf8(text); }

std::string Utf8ToGameText(const std::string& utf8, int encoding) {
    // Any encoding other than 1 or 2 is treated as Shift_JIS.
    if (encoding == 2) return utf8;
    return encoding == 1 ? babel::utf8_to_euc(utf8) : babel::utf8_to_sjis(utf8);
}

}  // namespace kestrin
