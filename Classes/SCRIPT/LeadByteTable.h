#pragma once
// Per-encoding table of the lead-byte test, so that scanners classify a byte with one load.
#include <cstdint>

namespace kestrin {

// For each byte: 0 when it does not start a multibyte character, else 1 + its trail-byte count
// (as IsLeadByte reports for the encoding). Unknown encodings have no lead bytes.
const uint8_t* GetLeadByteTable(int encoding);

// The length of the whole character that the lead byte at p starts in the encoding (text
// zero-terminated), or 0 when the bytes after it do not complete one: then span receives how
// many bytes the broken start covers (the lead and the continuation bytes that fit it, at
// least 1), and nothing after them is part of it. UTF-8 takes only the continuation bytes a
// lead can have (no overlong forms, surrogates or values past U+10FFFF); Shift_JIS a trail
// byte of 0x40-0x7E or 0x80-0xFC; EUC-JP takes the trail bytes it announces, never past the end.
unsigned WholeCharLength(const unsigned char* p, int encoding, unsigned& span);

}  // namespace kestrin
