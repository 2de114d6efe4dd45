#include "SCRIPT/LeadByteTable.h"

#include "CORE/StringHelpers.h"

namespace kestrin {

namespace {
struct Tables {
    uint8_t lead[4][256];
    Tables() {
        for (int e = 0; e < 4; ++e) {
            for (int b = 0; b < 256; ++b) {
                int trail = 0;
                bool isLead = e < 3 && IsLeadByte(static_cast<unsigned char>(b), &trail, e);
                lead[e][b] = isLead ? static_cast<uint8_t>(1 + trail) : 0;
            }
        }
    }
};
}  // namespace

const uint8_t* GetLeadByteTable(int encoding) {
    static const Tables tables;
    return tables.lead[encoding >= 0 && encoding < 3 ? encoding : 3];
}

unsigned WholeCharLength(const unsigned char* p, int encoding, unsigned& span) {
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
        const unsigned char t = p[1];
        return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC) ? 2 : 0;
    }
    const unsigned n = GetLeadByteTable(encoding)[b];
    unsigned i = 1;
    while (i < n && p[i]) ++i;
    return i;
}

}  // namespace kestrin
