/*
 * Builds, on first use, two 256-entry tables per encoding (the lead-byte lengths and the script
 * reader's starts) and hands out their rows; encodings outside 0 to 2 share an all-zero row.
 */
#include "SCRIPT/LeadByteTable.h"

#include "CORE/StringHelpers.h"

namespace kestrin {

namespace {
struct Tables {
    uint8_t lead[4][256];
    uint8_t script[4][256];
    Tables() {
        for (int e = 0; e < 4; ++e) {
            for (int b = 0; b < 256; ++b) {
                int trail = 0;
                // Row 3 never calls IsLeadByte, so it stays all zero.
                bool isLead = e < 3 && IsLeadByte(static_cast<unsigned char>(b), &trail, e);
                // A lead with one trail byte stores 2.
                lead[e][b] = isLead ? static_cast<uint8_t>(1 + trail) : 0;
                script[e][b] = lead[e][b];
            }
        }
        // Only the Shift_JIS script row differs from the lead row.
        for (int b = 0; b < 256; ++b)
            if (IsNeverShiftJisByte(static_cast<unsigned char>(b))) script[kEncodingShiftJis][b] = 1;
    }
};

const Tables& TheTables() {
    // A function-local static is built once, on the first call, and its initialisation is
    // thread-safe in C++11.
    static const Tables tables;
    return tables;
}
}  // namespace

const uint8_t* GetLeadByteTable(int encoding) { return TheTables().lead[encoding >= 0 && encoding < 3 ? encoding : 3]; }

const uint8_t* GetScriptByteTable(int encoding) {
    return TheTables().script[encoding >= 0 && encoding < 3 ? encoding : 3];
}

}  // namespace kestrin
