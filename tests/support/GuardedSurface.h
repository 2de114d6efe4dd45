#pragma once
// A surface in main memory, laid out as CSurface is (rows of width x bytes per pixel, one after
// the other), whose pixels are GuardedBytes: a decoder that writes past the last row is seen.
#include <cstdint>
#include <memory>

#include "GRAPHICS/ISurface.h"
#include "support/GuardedBytes.h"

namespace kestrin_test {

class GuardedSurface : public kestrin::ISurface {
public:
    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    bool Init(int32_t width, int32_t height, int32_t pixelBits, int32_t flags) override;
    int32_t GetPixelBits() const override { return m_pixelBits; }
    int32_t GetBytesPerPixel() const override { return m_pixelBits != 0 ? 4 : 1; }
    int32_t GetPitch() const override { return GetBytesPerPixel() * m_width; }
    int32_t GetBufferSize() const override { return GetPitch() * m_height; }
    void Lock() override {}
    void Unlock() override {}
    uint8_t* GetLine(int32_t y) override;
    int32_t GetPixel(const kestrin::IPoint& point) override;
    void Fill(uint32_t value) override;
    void Clear() override { Fill(0); }
    int32_t GetFlags() const override { return m_flags; }

    // Bytes written past the last row (GuardedBytes::WrittenPast); 0 without pixels.
    size_t WrittenPast() const { return m_bytes ? m_bytes->WrittenPast() : 0; }

private:
    std::unique_ptr<GuardedBytes> m_bytes;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pixelBits = 2;
    int32_t m_flags = 0;
};

}  // namespace kestrin_test
