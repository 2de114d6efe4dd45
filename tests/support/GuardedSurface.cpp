/*
 * Backs the guarded surface's pixel access: Init sizes one GuardedBytes block of pitch times
 * height, and GetLine, GetPixel and Fill all address pixels through it, so before a successful
 * Init they return null or -1, or do nothing.
 */
#include "support/GuardedSurface.h"

#include <cstring>

#include "GRAPHICS/CSurface.h"

namespace kestrin_test {

// Returns true on failure. For example, 10x2 with a nonzero pixelBits has 4 bytes per pixel, a
// pitch of 40 and an 80-byte block.
bool GuardedSurface::Init(int32_t width, int32_t height, int32_t pixelBits, int32_t flags) {
    m_bytes.reset();
    m_width = m_height = 0;
    m_pixelBits = pixelBits;
    m_flags = flags;
    if (!kestrin::CSurface::IsValidSize(width, height, pixelBits)) return true;
    m_width = width;
    m_height = height;
    m_bytes = std::make_unique<GuardedBytes>(size_t(GetPitch()) * size_t(height));
    return false;
}

uint8_t* GuardedSurface::GetLine(int32_t y) { return m_bytes ? m_bytes->Data() + ptrdiff_t(y) * GetPitch() : nullptr; }

int32_t GuardedSurface::GetPixel(const kestrin::IPoint& point) {
    const uint8_t* row = GetLine(point.GetY());
    if (!row) return -1;
    uint32_t word = 0;
    std::memcpy(&word, row + ptrdiff_t(point.GetX()) * GetBytesPerPixel(), size_t(GetBytesPerPixel()));
    return static_cast<int32_t>(word);
}

void GuardedSurface::Fill(uint32_t value) {
    for (int32_t y = 0; y < m_height; ++y) {
        uint8_t* row = GetLine(y);
        for (int32_t x = 0; x < m_width; ++x)
            std::memcpy(row + ptrdiff_t(x) * GetBytesPerPixel(), &value, size_t(GetBytesPerPixel()));
    }
}

}  // namespace kestrin_test
