/*
 * Keeps one window-system window per object and routes its messages. Create asks the window system
 * for a window and records its geometry. It registers the object by handle, where WindowProc finds
 * it, and also in the top-level list when it has no parent. Destroy unregisters the handle before
 * destroying the window. Both registries are function-local statics shared by every window.
 */
#include "CORE/CWindow.h"

#include <algorithm>

#include "CORE/DisplayText.h"

namespace kestrin {

namespace {
std::deque<CWindow*>& TopLevel() {
    static std::deque<CWindow*> windows;
    return windows;
}
std::map<WindowHandle, CWindow*>& ByHandle() {
    static std::map<WindowHandle, CWindow*> windows;
    return windows;
}
}  // namespace

// The caption mask holds two bits and both must be set: kWsPopup alone or with one of them is
// frameless, kWsPopup | kWsCaption is framed, and any style without kWsPopup is framed.
bool IsFramelessStyle(uint32_t style) { return (style & kWsPopup) != 0 && (style & kWsCaption) != kWsCaption; }
bool IsResizableStyle(uint32_t style) { return (style & kWsThickFrame) != 0; }

CWindow::CWindow() = default;

CWindow::~CWindow() {
    CWindow::Destroy();
    auto& list = TopLevel();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// The class name is taken for the callers' sake: windows here have no class.
bool CWindow::Create(int x, int y, int width, int height, const char* /*className*/, const char* title, uint32_t style,
                     int showCommand, WindowHandle parent) {
    // Any earlier window of this object is torn down first, so Create may be called again on the
    // same object.
    Destroy();
    IWindowSystem& ws = GetWindowSystem();
    m_style = style | kWsClipChildren;
    // A true from Init ends Create with true, its failure result.
    if (ws.Init()) return true;
    ws.GetDesktopSize(m_desktopWidth, m_desktopHeight);

    // Decorations are known only once a window exists; until then the client size is the outer size.
    int outerWidth = m_desktopWidth;
    int outerHeight = m_desktopHeight;
    if (width != 0 && height != 0) {
        const bool framed = !IsFramelessStyle(m_style);
        outerWidth = width + (framed ? m_frameExtraWidth : 0);
        outerHeight = height + (framed ? m_frameExtraHeight : 0);
    }
    if (outerWidth > m_desktopWidth || outerHeight > m_desktopHeight) return true;
    // Example: desktop 1920x1080, a 1280x720 client and zero frame extents on a first Create give
    // outer 1280x720, which fits, and kCentred gives x = (1920 - 1280) / 2 = 320, y = (1080 - 720)
    // / 2 = 180.
    if (x == kCentred) x = (m_desktopWidth - outerWidth) / 2;
    if (y == kCentred) y = (m_desktopHeight - outerHeight) / 2;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    // A zero height would make the ratio infinite.
    m_aspectRatio = (width > 0 && height > 0) ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;

    SWindowDesc desc;
    desc.title = GameTextToUtf8(title ? title : "");
    desc.x = x;
    desc.y = y;
    // A zero width or height asks for a desktop-sized client, while m_width and m_height keep the
    // zeros passed.
    desc.width = width != 0 && height != 0 ? width : m_desktopWidth;
    desc.height = width != 0 && height != 0 ? height : m_desktopHeight;
    desc.frameless = IsFramelessStyle(m_style);
    desc.resizable = IsResizableStyle(m_style);
    desc.hidden = showCommand == kSwHide;
    desc.noActivate = showCommand == kSwShowNoActivate || showCommand == kSwShowNa;
    WindowHandle handle = ws.CreateWindow(desc);
    if (handle == 0) return true;
    m_handle = handle;
    ByHandle()[handle] = this;

    // The extents now come from the real window; a later Create or Reposition uses them for outer
    // sizes, and the rectangle below is client size plus them.
    ws.GetFrameExtents(handle, m_frameExtraWidth, m_frameExtraHeight);
    int cw = 0, ch = 0, px = 0, py = 0;
    ws.GetClientSize(handle, cw, ch);
    ws.GetPosition(handle, px, py);
    NoteClientSize(cw, ch);
    m_windowRect = SWindowRect{px, py, px + cw + m_frameExtraWidth, py + ch + m_frameExtraHeight};

    // Only parentless windows join the list, so GetMainWindow returns the first of these.
    if (parent == 0) TopLevel().push_back(this);
    return false;
}

void CWindow::Reposition(int x, int y, int width, int height, uint32_t style) {
    if (m_handle == 0) return;
    IWindowSystem& ws = GetWindowSystem();
    // The style goes first because the frame it sets changes the extents read next.
    ws.SetStyle(m_handle, IsFramelessStyle(style), IsResizableStyle(style));
    ws.GetFrameExtents(m_handle, m_frameExtraWidth, m_frameExtraHeight);
    const int outerWidth = width + m_frameExtraWidth;
    const int outerHeight = height + m_frameExtraHeight;
    if (x == kCentred) x = (m_desktopWidth - outerWidth) / 2;
    if (y == kCentred) y = (m_desktopHeight - outerHeight) / 2;
    ws.SetGeometry(m_handle, x, y, width, height);
    ws.Show(m_handle, true, false);
}

void CWindow::Destroy() {
    if (m_handle != 0) {
        // Forget the object first: the last messages of a dying window reach nobody.
        ByHandle().erase(m_handle);
        GetWindowSystem().DestroyWindow(m_handle);
        m_handle = 0;
        auto& list = TopLevel();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void CWindow::LeaveTopLevelList() {
    auto& list = TopLevel();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void CWindow::AddMessageHook(int id, MessageHook hook) { m_hooks[id] = std::move(hook); }

// Returns 1, or 0 when no hook had that id.
int CWindow::RemoveMessageHook(int id) { return static_cast<int>(m_hooks.erase(id)); }

bool CWindow::OnMessage(WindowHandle, uint32_t, uintptr_t, intptr_t, intptr_t*) { return true; }

void CWindow::SetTitle(const std::string& title) {
    if (m_handle != 0) GetWindowSystem().SetTitle(m_handle, GameTextToUtf8(title));
}

intptr_t CWindow::WindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == 0) return 0;
    CWindow* self = FromHandle(window);
    if (!self) return 0;
    intptr_t result = 0;
    // When OnMessage returns false, dispatch ends with whatever it put in result, and no hook sees
    // the message.
    if (!self->OnMessage(window, message, wParam, lParam, &result)) return result;
    // Copy: a hook may add or remove hooks.
    std::map<int, MessageHook> hooks = self->m_hooks;
    for (auto& [id, hook] : hooks) {
        // Empty hooks are skipped; a hook returning false ends dispatch with its result.
        if (hook && !hook(window, message, wParam, lParam, &result)) return result;
    }
    return 0;  // default handling: nothing more to do here
}

CWindow* CWindow::FromHandle(WindowHandle window) {
    auto it = ByHandle().find(window);
    return it == ByHandle().end() ? nullptr : it->second;
}

const std::deque<CWindow*>& CWindow::GetTopLevelWindows() { return TopLevel(); }

CWindow* CWindow::GetMainWindow() { return TopLevel().empty() ? nullptr : TopLevel().front(); }

}  // namespace kestrin
