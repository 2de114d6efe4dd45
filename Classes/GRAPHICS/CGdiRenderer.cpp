/*
 * Runs the software back buffer, which is the renderer's own 32-bit surface. A Clear only marks a
 * clear as owed, and SettleClear performs it before anything reads the buffer: presenting,
 * capturing, or handing out the target. GetRenderTargetToReplace drops the owed clear instead.
 * Present and PresentRect hand the rows from GetLine(0), with the pitch, to the frame presenter.
 */
#include "GRAPHICS/CGdiRenderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "GRAPHICS/CRect.h"

namespace kestrin {

CGdiRenderer::CGdiRenderer(std::shared_ptr<IFramePresenter> presenter)
    : m_presenter(presenter ? std::move(presenter) : CreateFramePresenter()), m_renderTarget(this) {
    // An empty 32-bit surface until Init binds a window.
    CSurface::Init(0, 0, kPixel32, 0);
}

CGdiRenderer::~CGdiRenderer() = default;

bool CGdiRenderer::Init(Window window) {
    int32_t width = 0, height = 0;
    // A failed size query keeps the earlier window and buffer; true means failure.
    if (m_presenter->GetClientSize(window, width, height)) return true;
    m_window = window;
    m_renderTarget = this;
    // Rows top-down, 4 bytes per pixel: the layout the presenter copies from.
    if (CSurface::Init(width, height, kPixel32, 0)) return true;
    // Init clears at once, so no earlier owed clear is left over.
    m_clearOwed = false;
    CSurface::Clear();
    return false;
}

void CGdiRenderer::SettleClear() {
    if (!m_clearOwed) return;
    m_clearOwed = false;
    CSurface::Clear();
}

ISurface* CGdiRenderer::GetRenderTarget() {
    if (m_renderTarget == this) SettleClear();
    return m_renderTarget;
}

ISurface* CGdiRenderer::GetRenderTargetToReplace() {
    // The draw that replaces the back buffer makes the owed clear needless, so the flag is dropped
    // unpaid.
    if (m_renderTarget == this) m_clearOwed = false;
    return m_renderTarget;
}

bool CGdiRenderer::Present() {
    SettleClear();
    if (CSurface::GetWidth() <= 0 || CSurface::GetHeight() <= 0) return true;
    return m_presenter->Present(m_window, GetLine(0), GetPitch(), 0, 0, 0, 0, CSurface::GetWidth(),
                                CSurface::GetHeight());
}

bool CGdiRenderer::PresentRect(const IRect& destination, const IRect& source) {
    SettleClear();
    const CRect bounds(0, 0, CSurface::GetWidth(), CSurface::GetHeight(), true);
    CRect dst(destination.GetX(), destination.GetY(), destination.GetRight(), destination.GetBottom(), false);
    CRect src(source.GetX(), source.GetY(), source.GetRight(), source.GetBottom(), false);
    // Clip both areas to the back buffer, moving the other area's origin along.
    auto clip = [&](CRect& a, CRect& b) {
        // Example: a destination x of -5 with a source x of 10 moves the source's left to 15 and
        // the destination's to 0.
        if (a.GetX() < 0) {
            b.SetLeftEx(b.GetX() - a.GetX(), false);
            a.SetLeft(0);
        }
        if (a.GetY() < 0) {
            b.SetTopEx(b.GetY() - a.GetY(), false);
            a.SetTop(0);
        }
        if (a.GetRight() > bounds.GetRight()) a.SetRight(bounds.GetRight());
        if (a.GetBottom() > bounds.GetBottom()) a.SetBottom(bounds.GetBottom());
    };
    clip(dst, src);
    clip(src, dst);
    // Clipping one area's right or bottom does not shrink the other, so the smaller size is drawn.
    const int32_t width = std::min(dst.GetWidth(), src.GetWidth());
    const int32_t height = std::min(dst.GetHeight(), src.GetHeight());
    if (width <= 0 || height <= 0) return true;
    return m_presenter->Present(m_window, GetLine(0), GetPitch(), src.GetX(), src.GetY(), dst.GetX(), dst.GetY(), width,
                                height);
}

void CGdiRenderer::SetRenderTarget(ISurface* surface) { m_renderTarget = surface ? surface : this; }

void CGdiRenderer::CaptureScreen(ISurface* surface) {
    if (!surface || surface == this) return;
    SettleClear();
    const int32_t width = CSurface::GetWidth(), height = CSurface::GetHeight();
    if (surface->Init(width, height, kPixel32, 0)) return;
    surface->Lock();
    // Copied row by row, so each surface keeps its own pitch.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* dst = surface->GetLine(y);
        if (!dst) break;
        std::memcpy(dst, GetLine(y), size_t(width) * 4);
    }
    surface->Unlock();
}

}  // namespace kestrin
