/*
 * Runs the game's main screen. It picks a hardware or a software renderer, maps the game's
 * fixed-size picture onto the render target, and then updates and draws, each frame, the layer
 * tree, UI controls, unhosted message layers, letterbox bars and overlay. The picture is fitted
 * either with black bars or, with side cut, by overflowing the target. Draw skips a frame when the
 * CPictureChanges counter still matches the last drawn frame, unless a movie, forced frames or the
 * device ask for one. A transition shows a captured picture in m_transitionLayer, optionally
 * through a rule mask, until Flip ends it and commits the tree. Screenshots copy the back buffer
 * and save a scaled PNG through a temporary CLayer.
 */
#include "GRAPHICS/CMainScreen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CORE/CDynamicVariables.h"
#include "CORE/CFileName.h"
#include "CORE/CFrameDemand.h"
#include "CORE/CGameWindow.h"
#include "CORE/CInput.h"
#include "CORE/CLogWindow.h"
#include "CORE/RuntimeConfiguration.h"
#include "CORE/COruPackFileFactory.h"
#include "CORE/FileReplace.h"
#include "CORE/GamePath.h"
#include "GRAPHICS/CDxLayerFactory.h"
#include "GRAPHICS/CDxRenderer.h"
#include "GRAPHICS/CDsVideo.h"
#include "GRAPHICS/CGdiRenderer.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CGraphicRenderer.h"
#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/CLayerFactory.h"
#include "GRAPHICS/COruLayer.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CSurfaceFactory.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "GRAPHICS/IDisplayObject.h"
#include "GRAPHICS/ILayer.h"
#include "GRAPHICS/ILayerFactory.h"
#include "GRAPHICS/ISurfaceFactory.h"
#include "GRAPHICS/TweenRegistry.h"

namespace kestrin {

namespace {

// The fill colour for the bars and for a fresh capture picture; the top byte is alpha, so the fill
// is fully opaque.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// A true return from TryGetMap ends the lookup here, so a missing argument map counts as no
// argument.
bool HasArgument(const char* key) {
    CDynamicVariables::StringMap arguments;
    if (CDynamicVariables::GetInstance()->TryGetMap("ApplicationArguments", arguments)) return false;
    return arguments.count(key) != 0;
}

// Returns 0 when the lookup leaves value unset; callers read 0 as "not configured".
int32_t IntVariable(const char* name) {
    int32_t value = 0;
    CDynamicVariables::GetInstance()->TryGetInt(name, value);
    return value;
}

bool BoolVariable(const char* name) {
    bool value = false;
    CDynamicVariables::GetInstance()->TryGetBool(name, value);
    return value;
}

}  // namespace

CMainScreen::CMainScreen(CGameWindow* window, std::shared_ptr<IFramePresenter> presenter)
    : m_gameWindow(window),
      m_renderer(std::make_shared<CGraphicRenderer>()),
      m_screenshotSurface(std::make_shared<CSurface>()) {
    // Software rendering is forced by the "fsr" argument or the ini flag. The flag is also set
    // further down when the software renderer is the one Init settles on.
    m_software = HasArgument("fsr") || BoolVariable("ini.ForceSoftwareRender");

    // The hardware renderer registers ahead of the software one, unless software is forced.
    std::shared_ptr<CDxRenderer> dx;
    if (!m_software) {
        dx = std::make_shared<CDxRenderer>();
        // Lets the hardware renderer accept a software rasteriser when either the ini or the
        // runtime configuration asks for hardware rendering.
        dx->SetAcceptSoftwareRasteriser(BoolVariable("ini.ForceHardwareRender") ||
                                        GetRuntimeConfiguration().hardwareRender);
        m_renderer->AddRenderer(dx, std::make_unique<CDxLayerFactory>(dx), std::make_unique<CDxSurfaceFactory>(dx));
    }
    auto gdi = std::make_shared<CGdiRenderer>(std::move(presenter));
    m_renderer->AddRenderer(gdi, std::make_unique<CLayerFactory>(gdi), std::make_unique<CSurfaceFactory>());

    // Without a window the renderer is initialised with handle 0.
    const IGraphicRenderer::Window handle = window ? window->GetHandle() : 0;
    // Init returns true on failure; the failure is only logged, and the rest of the setup still
    // runs against whatever renderer is selected.
    if (m_renderer->Init(handle))
        Log(ELogLevel::Error, "renderer", "The screen could not start a renderer for the window");
    // Only the selected renderer decides software mode, so a failed hardware start ends up in
    // software mode.
    if (m_renderer->GetRenderer() == gdi) m_software = true;
    if (dx && m_renderer->GetRenderer() == dx) {
        // A reset loses the render targets: a running transition captures its picture again.
        dx->AddDeviceResetHandler(this, nullptr, [this]() {
            if (m_inTransition) m_recapture = true;
            m_forcedFrames = 2;
        });
    }

    // A missing variable gives 0, which falls back to the renderer's size, so the game area then
    // equals the target.
    m_width = IntVariable("ini.Width");
    m_height = IntVariable("ini.Height");
    m_sideCut = BoolVariable("ini.SideCut");
    if (m_width == 0) m_width = m_renderer->GetWidth();
    if (m_height == 0) m_height = m_renderer->GetHeight();

    ILayerFactory* layerFactory = m_renderer->GetLayerFactory();
    ISurfaceFactory* surfaceFactory = m_renderer->GetSurfaceFactory();
    // Both bars share one surface, which UpdateViewport sizes and fills. The second bar is
    // positioned at the opposite edge.
    if (layerFactory && surfaceFactory) {
        m_firstBarLayer = layerFactory->Create();
        m_secondBarLayer = layerFactory->Create();
        m_barSurface = surfaceFactory->Create();
        m_firstBarLayer->SetSurface(m_barSurface);
        m_secondBarLayer->SetSurface(m_barSurface);
    }
    // Runs before m_layerFactory is stored; it touches only the bar layers and the bar surface,
    // which exist by now.
    UpdateViewport();

    m_layerFactory = layerFactory;
    m_surfaceFactory = surfaceFactory;

    m_fileFactory = std::make_unique<COruPackFileFactory>();
    m_graphicLoaders = std::make_unique<CGraphicLoaders>(m_fileFactory.get());
    m_graphicLoaders->AddLoader(new CPng());
    m_graphicLoaders->AddLoader(new CJpg());
    // The cache size is 0 when the variable is unset.
    m_surfaceManager = std::make_shared<CSurfaceManager>(m_surfaceFactory, m_graphicLoaders.get(),
                                                         IntVariable("ini.SurfaceCacheSize"));
    m_rootLayer = std::make_shared<COruLayer>(m_surfaceManager);

    if (m_layerFactory && m_surfaceFactory) {
        m_transitionLayer = m_layerFactory->Create();
        m_maskSurface = m_surfaceFactory->Create();
        std::shared_ptr<ISurface> picture = m_surfaceFactory->Create();
        m_transitionLayer->SetSurface(picture);
        // The capture picture is the game's size and a render target, so the tree can be drawn
        // into it in game coordinates with the identity matrix.
        picture->Init(m_width, m_height, ISurface::kPixel32, ISurface::kRenderTarget);
        // Init returns true on failure. An 8-bit mask is tried first and a 32-bit alpha one
        // second; if neither works the mask is dropped, and DrawTransition then never applies a
        // rule.
        if (m_maskSurface->Init(m_width, m_height, ISurface::kPixel8, 0) &&
            m_maskSurface->Init(m_width, m_height, ISurface::kPixel32Alpha, 0))
            m_maskSurface.reset();
        m_video = std::make_unique<CDsVideo>(m_surfaceFactory, m_layerFactory, m_fileFactory.get());
    }
}

CMainScreen::~CMainScreen() {
    // Deregisters the reset handler first, so a device reset during the teardown below cannot
    // reach this object.
    if (auto dx = std::dynamic_pointer_cast<CDxRenderer>(m_renderer->GetRenderer())) dx->RemoveDeviceResetHandler(this);
    m_video.reset();
    m_rootLayer.reset();
    m_graphicLoaders.reset();
    m_fileFactory.reset();
    // Only message layers with a recorded tween list have tweens to stop.
    for (const auto& entry : m_messageLayers) {
        auto it = m_messageLayerTweens.find(entry.first);
        if (it == m_messageLayerTweens.end()) continue;
        for (int32_t id : it->second) StopTween(id);
    }
    m_uiControls.clear();
}

void CMainScreen::Update() {
    if (m_video && m_video->IsPlaying()) m_video->Update();
    // During a transition the tree is not advanced; the next frame is still requested on time, so
    // the transition keeps being drawn.
    if (m_inTransition) {
        CFrameDemand::Now();
        return;
    }
    const CMatrix2D matrix = m_screenMatrix;
    if (m_rootLayer) static_cast<IDisplayObject*>(m_rootLayer.get())->Update(matrix, 255.0f);
    for (auto& control : m_uiControls)
        if (control.second) control.second->Update(matrix, 255.0f);
    for (auto& entry : m_messageLayers)
        if (!entry.second.hosted && entry.second.object) entry.second.object->Update(matrix, 255.0f);
    // The overlay is updated in target pixels, not in game coordinates.
    if (m_overlay) m_overlay->Update(m_identityMatrix, 255.0f);
}

bool CMainScreen::Draw() {
    m_drawLeftOut = false;
    const bool movie = m_video && m_video->IsPlaying();
    // Skipping returns false, which is not a failure: the back buffer still holds the last drawn
    // picture.
    if (!movie && m_drawn && m_forcedFrames == 0 && CPictureChanges::Get() == m_drawnChanges && !DeviceNeedsFrame()) {
        ++m_skippedFrames;
        return false;
    }
    // What changes while drawing (caches, the back buffer) is part of the picture shown.
    const bool failed = movie ? DrawMovie() : DrawScene();
    // The scene is drawn again over a movie's last frame.
    m_drawn = !failed && !movie;
    m_drawnChanges = CPictureChanges::Get();
    // What changed may go on changing: the frame after a drawn one runs on time.
    CFrameDemand::Now();
    return failed;
}

bool CMainScreen::DeviceNeedsFrame() const {
    // The software renderer has no device to lose.
    if (m_software) return false;
    // A lost or reset device is found and mended in the frame's drawing.
    auto dx = std::dynamic_pointer_cast<CDxRenderer>(m_renderer->GetRenderer());
    if (!dx) return false;
    IRenderDevice* device = dx->GetDevice();
    // A missing device counts as needing a frame, as does any cooperative level other than kOk.
    return dx->IsDeviceLost() || !device || device->TestCooperativeLevel() != EDeviceState::kOk;
}

bool CMainScreen::DrawMovie() {
    // A movie covers the whole game area; the bars stay.
    m_renderer->RenderStart();
    // Movie frames are not checked against picture changes; each call redraws.
    m_renderer->Clear();
    m_video->Draw(m_screenMatrix, m_width, m_height);
    if (m_firstBarLayer) m_firstBarLayer->Draw(m_identityMatrix, 255.0f);
    if (m_secondBarLayer) m_secondBarLayer->Draw(m_identityMatrix, 255.0f);
    return m_renderer->RenderEnd();
}

bool CMainScreen::DrawScene() {
    m_renderer->RenderStart();
    // Every frame starts from black: where no layer covers, nothing of an earlier frame (or of a
    // back buffer the swap left behind) may show through.
    m_renderer->Clear();
    // Each forced frame is spent here, so a value of 2 makes exactly the next two draws run
    // regardless of change counting.
    if (m_forcedFrames != 0) --m_forcedFrames;
    // Order sets stacking: tree, then the transition picture over it, then controls, unhosted
    // message layers, bars and the overlay on top.
    if (m_rootLayer) static_cast<IDisplayObject*>(m_rootLayer.get())->Draw(m_screenMatrix, 255.0f);
    if (m_inTransition) DrawTransition();
    for (auto& control : m_uiControls)
        if (control.second) control.second->Draw(m_screenMatrix, 255.0f);
    for (auto& entry : m_messageLayers)
        if (!entry.second.hosted && entry.second.object) entry.second.object->Draw(m_screenMatrix, 255.0f);
    // Bars and overlay use the identity matrix: their positions are in target pixels, and the bars
    // cover whatever the scaled scene spills into the margins.
    if (m_firstBarLayer) m_firstBarLayer->Draw(m_identityMatrix, 255.0f);
    if (m_secondBarLayer) m_secondBarLayer->Draw(m_identityMatrix, 255.0f);
    if (m_overlay) m_overlay->Draw(m_identityMatrix, 255.0f);
    return m_renderer->RenderEnd();
}

void CMainScreen::DrawTransition() {
    if (!m_transitionLayer) return;
    // A moving tree keeps a transition's picture current; a frozen picture stays as it was.
    if (m_recapture || (!m_frozen && m_rootLayer && m_rootLayer->IsTweening())) {
        m_recapture = false;
        if (ISurface* picture = m_transitionLayer->GetSurface()) {
            picture->Fill(kOpaqueBlack);
            m_renderer->SetRenderTarget(picture);
            // DrawFrame draws only the tree; controls and message layers are left out of a
            // refreshed capture.
            if (m_rootLayer) m_rootLayer->DrawFrame(m_identityMatrix, 255.0f);
            m_renderer->SetRenderTarget(nullptr);
        }
    }
    // The mask is rebuilt from the rule every frame, so threshold or vague changes take effect on
    // the next draw.
    if (m_ruleSurface && m_maskSurface) {
        m_transitionLayer->SetMask(m_maskSurface);
        BuildRuleMask(m_maskSurface.get(), m_ruleSurface.get(), m_ruleThreshold, m_vague);
    }
    m_transitionLayer->Draw(m_screenMatrix, 255.0f);
}

void CMainScreen::BuildRuleMask(ISurface* mask, ISurface* rule, int32_t threshold, int32_t vague) {
    if (!mask || !rule) return;
    // Example: threshold 128 and vague 32 give low 96, high 160 and step 4. A rule value of 96
    // gives 255, 100 gives (160 − 100) × 4 = 240, 159 gives 4 and 160 gives 0. With vague 0, low
    // equals high, the ramp cannot be reached, and the mask is a hard cut at the threshold.
    const int32_t low = threshold - vague;
    const int32_t high = threshold + vague;
    const float step = vague > 0 ? 256.0f / static_cast<float>(2 * vague) : 0.0f;
    const int32_t format = mask->GetPixelBits();
    mask->Lock();
    rule->Lock();
    // Never beyond either image, whatever sizes they were given.
    const int32_t width = std::min(rule->GetWidth(), mask->GetWidth());
    const int32_t height = std::min(rule->GetHeight(), mask->GetHeight());
    // Only these two formats are written; any other mask is locked and unlocked unchanged.
    if (format == ISurface::kPixel8 || format == ISurface::kPixel32Alpha) {
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* src = rule->GetLine(y);
            uint8_t* dst = mask->GetLine(y);
            // A surface that yields no line stops the fill; rows already written keep their
            // values.
            if (!src || !dst) break;
            for (int32_t x = 0; x < width; ++x) {
                const int32_t r = src[x];
                int32_t value;
                if (r <= low) {
                    value = 255;
                } else if (r < high) {
                    value = static_cast<int32_t>(std::floor(static_cast<float>(high - r) * step));
                    value = value < 0 ? 0 : (value > 255 ? 255 : value);
                } else {
                    value = 0;
                }
                // The 8-bit mask takes one byte per pixel. In the 32-bit alpha mask only byte 3 of
                // each pixel is set, leaving the colour bytes as they were.
                if (format == ISurface::kPixel8)
                    dst[x] = static_cast<uint8_t>(value);
                else
                    dst[x * 4 + 3] = static_cast<uint8_t>(value);
            }
        }
    }
    // The rule is released with the read-only unlock because it was only read.
    mask->Unlock();
    rule->UnlockReadOnly();
}

void CMainScreen::Flip() {
    // Marks a change so the next Draw is not skipped, since the tree's commit below changes the
    // picture.
    CPictureChanges::Mark();
    m_inTransition = false;
    m_frozen = false;
    // Set so that the next transition starts from a fresh capture, not from a picture left over
    // from this one.
    m_recapture = true;
    if (m_ruleSurface) {
        m_ruleSurface.reset();
        if (m_transitionLayer) m_transitionLayer->SetMask(nullptr);
    }
    // The tree's commit is what the transition was showing the way to; it comes after the
    // transition state is cleared.
    if (m_rootLayer) m_rootLayer->Commit();
}

void CMainScreen::FreezePicture() {
    // Without a transition layer or picture, nothing is frozen and the transition state stays as
    // it was.
    ISurface* picture = m_transitionLayer ? m_transitionLayer->GetSurface() : nullptr;
    if (!picture) return;
    // A frozen screen draws the capture layer over the committed tree; here the capture layer
    // holds the whole picture, fully opaque, and is not drawn again from the next generation.
    if (m_ruleSurface) {
        m_ruleSurface.reset();
        m_transitionLayer->SetMask(nullptr);
    }
    m_transitionLayer->SetAlpha(255);
    SetInTransition(true);
    m_frozen = true;
    // A lost device draws nothing: then the capture shows the next generation, as "trans" does.
    m_recapture = DeviceNeedsFrame();
    if (m_recapture) return;
    picture->Fill(kOpaqueBlack);
    m_renderer->SetRenderTarget(picture);
    // The capture uses the identity matrix because the picture is in game coordinates. Bars and
    // the overlay are not captured.
    if (m_rootLayer) static_cast<IDisplayObject*>(m_rootLayer.get())->Draw(m_identityMatrix, 255.0f);
    for (auto& control : m_uiControls)
        if (control.second) control.second->Draw(m_identityMatrix, 255.0f);
    for (auto& entry : m_messageLayers)
        if (!entry.second.hosted && entry.second.object) entry.second.object->Draw(m_identityMatrix, 255.0f);
    m_renderer->SetRenderTarget(nullptr);
}

void CMainScreen::UpdateViewport() {
    // A viewport change always counts as a picture change.
    CPictureChanges::Mark();
    const int32_t rw = m_renderer->GetWidth();
    const int32_t rh = m_renderer->GetHeight();
    const int32_t W = m_width, H = m_height;
    m_screenMatrix = CMatrix2D();
    m_screenScale = 1.0f;
    m_xOffset = m_yOffset = 0.0f;
    CInput* input = CInput::GetInstance();
    auto setBarsVisible = [&](bool visible) {
        if (m_firstBarLayer) m_firstBarLayer->SetVisible(visible);
        if (m_secondBarLayer) m_secondBarLayer->SetVisible(visible);
    };
    // Nothing to map from or to: keep the identity.
    if (rw <= 0 || rh <= 0 || W <= 0 || H <= 0) {
        setBarsVisible(false);
        if (input) {
            input->SetScale(1.0f);
            input->SetOffset(0.0f, 0.0f);
        }
        return;
    }
    // The scales are target pixels per game pixel. Example: a 1920×1200 target with an 800×600
    // game gives sx 2.4 and sy 2.
    const float sx = static_cast<float>(rw) / static_cast<float>(W);
    const float sy = static_cast<float>(rh) / static_cast<float>(H);
    // An exact 1:1 mapping needs no bars and no input correction.
    if (sx == 1.0f && sy == 1.0f) {
        setBarsVisible(false);
        if (input) {
            input->SetScale(1.0f);
            input->SetOffset(0.0f, 0.0f);
        }
        return;
    }
    auto initBars = [&](int32_t width, int32_t height) {
        if (!m_barSurface) return;
        m_barSurface->Init(width, height, ISurface::kPixel32, 0);
        // The bars are opaque black whatever the surface held before.
        m_barSurface->Fill(kOpaqueBlack);
        if (m_firstBarLayer) m_firstBarLayer->SetSurface(m_barSurface);
        if (m_secondBarLayer) m_secondBarLayer->SetSurface(m_barSurface);
    };
    float scale;
    float inputScale;
    // Without side cut the smaller scale wins, so the picture fits with bars. With side cut the
    // larger scale wins, so the picture fills the target and overflows the other axis, where v
    // comes out negative.
    if ((!m_sideCut && sx < sy) || (m_sideCut && sx > sy)) {
        scale = sx;
        const float v = (static_cast<float>(rh) - sx * static_cast<float>(H)) / 2.0f;
        m_yOffset = v;
        m_screenMatrix.Translate(0.0f, v);
        if (!m_sideCut) {
            // Example: a 1600×1200 target with an 800×450 game gives scale 2 and v = (1200 − 900)
            // / 2 = 150. The bars are then 1600×150, and the second one is placed at y 1050.
            initBars(rw, static_cast<int32_t>(std::floor(v + 0.5f)));
            if (m_secondBarLayer) {
                m_secondBarLayer->SetX(0);
                m_secondBarLayer->SetY(rh - (m_barSurface ? m_barSurface->GetHeight() : 0));
            }
        }
        inputScale = static_cast<float>(W) / static_cast<float>(rw);
    } else if ((!m_sideCut && sy < sx) || (m_sideCut && sx < sy)) {
        scale = sy;
        const float v = (static_cast<float>(rw) - sy * static_cast<float>(W)) / 2.0f;
        m_xOffset = v;
        m_screenMatrix.Translate(v, 0.0f);
        if (!m_sideCut) {
            initBars(static_cast<int32_t>(std::floor(v + 0.5f)), rh);
            if (m_secondBarLayer) {
                m_secondBarLayer->SetX(rw - (m_barSurface ? m_barSurface->GetWidth() : 0));
                m_secondBarLayer->SetY(0);
            }
        }
        inputScale = static_cast<float>(H) / static_cast<float>(rh);
    } else {
        scale = sy;
        inputScale = static_cast<float>(H) / static_cast<float>(rh);
    }
    m_screenScale = scale;
    m_screenMatrix.Scale(scale, scale);
    // Bars show only when the fit leaves margins: never with side cut, nor when the scales are
    // equal.
    setBarsVisible(!(m_sideCut || sx == sy));
    if (input) {
        // The input gets game units per target pixel (0.5 in the 1920×1200 example) and the offset
        // of the picture, so mouse positions map back into game coordinates.
        input->SetScale(inputScale);
        input->SetOffset(m_xOffset, m_yOffset);
    }
}

void CMainScreen::OnResize() {
    if (!m_gameWindow) return;
    // A minimised window reports a zero client area: there is nothing to map onto.
    if (m_gameWindow->GetClientWidth() <= 0 || m_gameWindow->GetClientHeight() <= 0) return;
    // The software back buffer follows the client area.
    std::shared_ptr<IGraphicRenderer> selected = m_renderer->GetRenderer();
    // Both renderer Init and ChangeScreenMode return true on failure; on failure the viewport is
    // left as it was.
    if (auto gdi = std::dynamic_pointer_cast<CGdiRenderer>(selected)) {
        if (gdi->Init(m_gameWindow->GetHandle())) return;
        m_forcedFrames = 2;
    } else if (auto dx = std::dynamic_pointer_cast<CDxRenderer>(selected)) {
        // The back buffer is made again at the new size.
        if (dx->ChangeScreenMode(m_gameWindow->GetHandle(), 1, !m_gameWindow->IsFullScreen())) return;
        m_forcedFrames = 2;
    }
    // The capture was taken at the old size or before the reset, so it is drawn again.
    if (m_inTransition) m_recapture = true;
    UpdateViewport();
}

// The names are those CollectLayersNoPrefix gathers for name, and they are reported before the
// child is replaced by null under that name.
void CMainScreen::DeleteLayer(const std::string& name, std::vector<std::string>* names) {
    if (!m_rootLayer) return;
    COruLayer::LayerMap collected;
    m_rootLayer->CollectLayersNoPrefix(name, collected);
    if (names)
        for (const auto& entry : collected) names->push_back(entry.first);
    m_rootLayer->AddChild(name, nullptr);
}

// That is 16,777,216 pixels, for example exactly 4096×4096.
const int64_t CMainScreen::kMaxScreenshotPixels = CLayer::kMaxTransformedPixels;

void CMainScreen::TakeScreenshot() {
    // A late machine leaves frames' draws out: the picture shown may then be older than what a
    // machine that keeps up would have shown by now (a flip's picture never drawn). It is drawn
    // now, as it stands. On time, nothing is left out and nothing is drawn here.
    if (m_drawLeftOut) Draw();
    // The back buffer holds the picture shown (idle frames keep it); writing the copy, which is
    // not shown, changes nothing on the screen.
    const bool current = m_drawn && CPictureChanges::Get() == m_drawnChanges;
    // The capture goes into a surface that is kept, and SaveScreenshot reads it later.
    m_renderer->CaptureScreen(m_screenshotSurface.get());
    // If the picture was current before the capture, whatever the capture marked is adopted, so it
    // does not force the next Draw.
    if (current) m_drawnChanges = CPictureChanges::Get();
}

bool CMainScreen::SaveScreenshot(const std::string& fileName, int32_t width, int32_t height) {
    const int32_t sw = m_screenshotSurface->GetWidth(), sh = m_screenshotSurface->GetHeight();
    // With no capture taken yet, the surface has no pixels and saving fails.
    if (sw < 1 || sh < 1) return true;
    // The scaled image is built whole, so its size stays within what a layer builds whole.
    if (width < 1 || height < 1 || int64_t(width) * height > kMaxScreenshotPixels) {
        Log(ELogLevel::Error, "screenshot", "Screenshot size %dx%d cannot be saved", width, height);
        return true;
    }
    std::shared_ptr<IGraphicRenderer> renderer = m_renderer->GetRenderer();
    CLayer layer(renderer);
    layer.SetSurface(m_screenshotSurface);
    // 16.16 scales, computed wide.
    auto scaleOf = [](int32_t wanted, int32_t actual) {
        // Example: a width of 400 from an 800-pixel capture gives 400 × 65536 / 800 = 32768, which
        // is 0.5. A large upscale exceeds 32 bits, so the result is clamped.
        const int64_t s = int64_t(wanted) * 65536 / actual;
        return static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : s);
    };
    layer.SetXScale(scaleOf(width, sw));
    layer.SetYScale(scaleOf(height, sh));
    CMatrix2D matrix;
    layer.ApplyTransform(matrix);
    // The whole image lies within the pixel limit checked above, so the transformed image is built
    // whole, smoothly resampled.
    layer.RenderTransformed(matrix, layer.GetDirtyFlags(), true);
    ISurface* image = layer.GetTransformedSurface();
    if (!image) {
        Log(ELogLevel::Error, "screenshot", "Screenshot could not be scaled to %dx%d", width, height);
        return true;
    }

    CPng png;
    CPng::SOutputBuffer buffer;
    buffer.capacity = 102400;
    buffer.data = new uint8_t[buffer.capacity];
    const bool encodeFailed = png.Save(image, buffer, -1);
    // The unique_ptr takes whatever buffer.data holds after Save, so the bytes are released on
    // every return below.
    std::unique_ptr<uint8_t[]> bytes(buffer.data);
    if (encodeFailed) {
        Log(ELogLevel::Error, "screenshot", "Screenshot could not be encoded as PNG");
        return true;
    }

    std::string name = fileName;
    // A name without an extension gets ".png".
    if (CFileName(name).GetExtension().empty()) name += ".png";
    // Replaced in one step, so that a failed write never leaves a truncated image (nor
    // destroys an earlier one); inside the save folder no planted link is followed.
    std::string folder;
    std::string relative;
    // PlaceGameName splits the name into a folder and a path relative to it; an empty relative
    // path leaves no file to write.
    if (!PlaceGameName(name, true, folder, relative) || relative.empty()) {
        Log(ELogLevel::Error, "screenshot", "Screenshot not written: the name lies outside the game and save folders");
        return true;
    }
    std::string error;
    // ReplaceFileContents returns true on failure and fills error with the reason.
    if (ReplaceFileContents(folder, relative, bytes.get(), buffer.length, &error)) {
        Log(ELogLevel::Error, "screenshot", "Screenshot could not be written: %s", error.c_str());
        return true;
    }
    return false;
}

void CMainScreen::ChangeMessageLayer(const std::string& name, int32_t host) {
    CPictureChanges::Mark();
    auto it = m_messageLayers.find(name);
    if (it == m_messageLayers.end()) {
        SMessageLayer entry;
        // The text layer is made only once the screen is ready and a factory is set; otherwise the
        // entry stays default and its object may be null.
        if (IsReady() && m_textLayerFactory) entry = m_textLayerFactory(*this);
        // A positive host puts the object into the tree, where the tree draws it; unhosted entries
        // are drawn by Update and DrawScene themselves.
        if (host > 0 && m_rootLayer) {
            m_rootLayer->AddChild(name, COruLayer::COruLayerImmediate(m_surfaceManager, entry.object));
        }
        entry.hosted = host > 0;
        it = m_messageLayers.emplace(name, std::move(entry)).first;
    } else if (it->second.hosted && host < 0) {
        if (m_rootLayer) m_rootLayer->AddChild(name, nullptr);
        it->second.hosted = false;
    } else if (!it->second.hosted && host > 0) {
        if (m_rootLayer)
            m_rootLayer->AddChild(name, COruLayer::COruLayerImmediate(m_surfaceManager, it->second.object));
        it->second.hosted = true;
    }
    // The current message layer becomes this entry's renderer, which may be null for a default
    // entry.
    m_currentMessageLayer = it->second.renderer.get();
}

}  // namespace kestrin
