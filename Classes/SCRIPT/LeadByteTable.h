#pragma once
// Per-encoding table of the lead-byte test, so that scanners classify a byte with one load.
#include <cstdint>

#include "CORE/StringHelpers.h"

namespace kestrin {

// For each byte: 0 when it does not start a multibyte character, else 1 + its trail-byte count
// (as IsLeadByte reports for the encoding). Unknown encodings have no lead bytes.
const uint8_t* GetLeadByteTable(int encoding);

// Bytes that are no character of Shift_JIS (CP932) alone or as a lead: 0x80, 0xA0 and 0xFD to
// 0xFF. Half-width katakana (0xA1 to 0xDF) are characters.
inline bool IsNeverShiftJisByte(unsigned char b) { return b == 0x80 || b == 0xA0 || b >= 0xFD; }

// As GetLeadByteTable, for the script reader: a byte that is never a character of the
// encoding counts as a start too (1), which WholeCharLength then finds broken. In UTF-8 every
// byte from 0x80 is there already; in Shift_JIS the bytes above join the lead bytes.
const uint8_t* GetScriptByteTable(int encoding);

// The length of the whole character that the lead byte at p starts in the encoding (text
// zero-terminated), or 0 when the bytes after it do not complete one: then span receives how
// many bytes the broken start covers (the lead and the continuation bytes that fit it, at
// least 1), and nothing after them is part of it. UTF-8 takes only the continuation bytes a
// lead can have (no overlong forms, surrogates or values past U+10FFFF); Shift_JIS a trail
// byte of 0x40-0x7E or 0x80-0xFC after a lead, and a byte that is never a character is broken
// alone; EUC-JP takes the trail bytes it announces, never past the end.
// Inline: the parser asks it for every multibyte character.
inline unsigned WholeCharLength(const unsigned char* p, int encoding, unsigned& span) {
    const unsigned char b = *p;
    span = 1;
    if (encoding == kEncodingUtf8) {
        unsigned need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return 0;
        }
        for (unsigned i = 1; i <= need; ++i) {
            if (p[i] < lo || p[i] > hi) {
                span = i;
                return 0;
            }
            lo = 0x80;
            hi = 0xBF;
        }
        return need + 1;
    }
    if (encoding == kEncodingShiftJis) {
        if (IsNeverShiftJisByte(b)) return 0;
        const unsigned char t = p[1];
        return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC) ? 2 : 0;
    }
    const unsigned n = GetLeadByteTable(encoding)[b];
    unsigned i = 1;
    while (i < n && p[i]) ++i;
    return i;
}

}  // namespace kestrin
