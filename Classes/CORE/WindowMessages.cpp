/*
 * Turns window-system events into window messages numbered as on Windows, and holds posted
 * messages in one process-wide queue until the main loop takes them. PumpWindowEvents first turns
 * a taken close signal into a Quit event, then polls the current window system and hands each
 * event to TranslateEvent. TranslateEvent posts messages, except during a resize, where WM_SIZING
 * is sent at once. PeekWindowMessage hands out posted messages in order and only then a pending
 * quit. The window system in use is the one set by SetWindowSystem, or else a desktop one that
 * GetWindowSystem creates on first use.
 */
#include "CORE/WindowMessages.h"

#include <cstdlib>
#include <deque>

#include "CORE/CImeContext.h"
#include "CORE/CWindow.h"
#include "CORE/Platform/ICloseSignals.h"
#include "CORE/Platform/IWindowSystem.h"

namespace kestrin {

namespace {
// A function-local static, so it is built on first use whatever the order of static
// initialisation.
std::shared_ptr<IWindowSystem>& System() {
    static std::shared_ptr<IWindowSystem> system;
    return system;
}
// The desktop's, made on first use while none is set. Kept apart from the one set, so that it
// lives on (with its windows) while a set installed later refers to it.
std::shared_ptr<IWindowSystem>& Desktop() {
    static std::shared_ptr<IWindowSystem> desktop;
    return desktop;
}
// The window system in use; null while none was set or made.
IWindowSystem* Current() { return System() ? System().get() : Desktop().get(); }
// The quit is kept as a flag and code beside the deque, so PeekWindowMessage hands it out only
// after every message posted before it.
struct SQueue {
    std::deque<SMessage> posted;
    bool quit = false;
    int exitCode = 0;
};
SQueue& Queue() {
    static SQueue queue;
    return queue;
}

// Which edge a window-manager resize moved, from the rectangles before and after.
int SizingEdge(const SWindowRect& before, const SWindowRect& after) {
    // A left or top coordinate that moved marks that side as dragged. E.g. before {0,0,100,100},
    // after {-20,0,100,120}: left moved, width and height both changed and top stayed, so the
    // result is kWmszBottomLeft.
    const bool left = after.left != before.left;
    const bool top = after.top != before.top;
    const bool widthChanged = (after.right - after.left) != (before.right - before.left);
    const bool heightChanged = (after.bottom - after.top) != (before.bottom - before.top);
    if (widthChanged && heightChanged) {
        if (top) return left ? kWmszTopLeft : kWmszTopRight;
        return left ? kWmszBottomLeft : kWmszBottomRight;
    }
    if (heightChanged) return top ? kWmszTop : kWmszBottom;
    // With neither size changed, this falls through to a side edge: left if the left coordinate
    // moved, else right.
    return left ? kWmszLeft : kWmszRight;
}

// Takes the new client size; the outer rectangle is that size plus the window's frame extras,
// placed at the position the window system reports.
void HandleResize(CWindow* window, int width, int height) {
    IWindowSystem& ws = GetWindowSystem();
    const WindowHandle h = window->GetHandle();
    // A Resized event that reports the size already noted posts nothing.
    if (width == window->GetClientWidth() && height == window->GetClientHeight()) return;
    int x = 0, y = 0;
    ws.GetPosition(h, x, y);
    const int ew = window->GetFrameExtraWidth();
    const int eh = window->GetFrameExtraHeight();
    const SWindowRect before = window->GetWindowRect();
    // E.g. position (10,20), client 300x200 and extras 16x39 give {10,20,326,259}.
    SWindowRect rect{x, y, x + width + ew, y + height + eh};
    // The window system has no sizing drag of its own: the finished resize is offered
    // as one sizing step, and a corrected rectangle is applied back.
    SendWindowMessage(h, kWmSizing, static_cast<uintptr_t>(SizingEdge(before, rect)),
                      reinterpret_cast<intptr_t>(&rect));
    // The handler may have changed rect through the pointer; taking the extras off again turns it
    // back into a client size.
    const int newWidth = rect.right - rect.left - ew;
    const int newHeight = rect.bottom - rect.top - eh;
    // A correction is applied only when it leaves a positive size and differs from what the window
    // system reported, so an unchanged rectangle costs no SetGeometry call.
    if (newWidth > 0 && newHeight > 0 &&
        (newWidth != width || newHeight != height || rect.left != x || rect.top != y)) {
        ws.SetGeometry(h, rect.left, rect.top, newWidth, newHeight);
        width = newWidth;
        height = newHeight;
    }
    // The window's noted rectangle and size are brought in line with the WM_SIZE posted next,
    // using the corrected values when one was applied.
    window->NoteWindowRect(SWindowRect{rect.left, rect.top, rect.left + width + ew, rect.top + height + eh});
    window->NoteClientSize(width, height);
    PostWindowMessage(h, kWmSize, kSizeRestored, MakeLParam(width, height));
}

// Maps one event to zero or more messages for the CWindow found by its handle. Most events are
// dropped when no CWindow has that handle; text events fall back to the main window.
void TranslateEvent(const SWindowEvent& e) {
    IWindowSystem& ws = GetWindowSystem();
    CWindow* window = CWindow::FromHandle(e.window);
    const WindowHandle h = e.window;
    switch (e.type) {
        case EWindowEvent::Quit:
            // SDL_QUIT, SIGINT and SIGTERM close the main window, so that its leave path runs.
            RequestProgramClose();
            break;
        case EWindowEvent::Close:
            if (window) PostWindowMessage(h, kWmClose, 0, 0);
            break;
        case EWindowEvent::Resized:
            if (window) HandleResize(window, e.x, e.y);
            break;
        case EWindowEvent::Moved:
            if (window) {
                SWindowRect r = window->GetWindowRect();
                // A move keeps the noted width and height and only shifts the rectangle to the new
                // corner.
                const int w = r.right - r.left, hh = r.bottom - r.top;
                window->NoteWindowRect(SWindowRect{e.x, e.y, e.x + w, e.y + hh});
                PostWindowMessage(h, kWmMove, 0, MakeLParam(e.x, e.y));
            }
            break;
        case EWindowEvent::Maximized:
        case EWindowEvent::Restored:
            if (window) {
                int w = 0, hh = 0;
                // Maximize and restore events carry no size, so the client size is read back from
                // the window system before WM_SIZE.
                ws.GetClientSize(h, w, hh);
                window->NoteClientSize(w, hh);
                PostWindowMessage(h, kWmSize, e.type == EWindowEvent::Maximized ? kSizeMaximized : kSizeRestored,
                                  MakeLParam(w, hh));
            }
            break;
        case EWindowEvent::Minimized:
            if (window) PostWindowMessage(h, kWmSize, kSizeMinimized, 0);
            break;
        case EWindowEvent::Exposed:
            if (window) PostWindowMessage(h, kWmPaint, 0, 0);
            break;
        case EWindowEvent::FocusGained:
            if (window) PostWindowMessage(h, kWmSetFocus, 0, 0);
            break;
        case EWindowEvent::FocusLost:
            if (window) PostWindowMessage(h, kWmKillFocus, 0, 0);
            break;
        case EWindowEvent::KeyDown:
        case EWindowEvent::KeyUp: {
            if (!window) break;
            const bool down = e.type == EWindowEvent::KeyDown;
            // Keys pressed with Alt held become the WM_SYSKEY pair.
            const uint32_t msg = e.alt ? (down ? kWmSysKeyDown : kWmSysKeyUp) : (down ? kWmKeyDown : kWmKeyUp);
            // Bit 29: Alt held; bit 30: the key was already down (auto-repeat).
            intptr_t lParam = 1;
            if (e.alt) lParam |= intptr_t(1) << 29;
            if (e.repeat || !down) lParam |= intptr_t(1) << 30;
            PostWindowMessage(h, msg, static_cast<uintptr_t>(e.key), lParam);
            // Backspace and Enter also come as characters, as the keyboard translation makes them.
            if (down && !e.alt && (e.key == kVkBack || e.key == kVkReturn)) {
                // The key number is reused as the character, because for these two keys it equals
                // the character byte (8, 13).
                PostWindowMessage(h, kWmChar, static_cast<uintptr_t>(e.key), lParam);
            }
            break;
        }
        case EWindowEvent::TextInput:
        case EWindowEvent::TextEditing:
        case EWindowEvent::TextCandidates: {
            // Text goes to the window that has the keyboard, else to the main window.
            WindowHandle target = window ? h : 0;
            if (!target && CWindow::GetMainWindow()) target = CWindow::GetMainWindow()->GetHandle();
            if (!target) break;
            CImeContext& ime = CImeContext::GetInstance();
            if (e.type == EWindowEvent::TextInput) {
                if (e.text.empty()) break;
                // The result text waits in CImeContext under a serial; the message carries only
                // that serial in wParam, with kGcsResultStr in lParam.
                const uint32_t serial = ime.AddResult(e.text);
                PostWindowMessage(target, kWmImeComposition, serial, kGcsResultStr);
            } else if (e.type == EWindowEvent::TextEditing) {
                // Start and end follow from whether the composition was empty before this event
                // and is empty after it. Empty to text posts start, then composition; text to text
                // posts only composition; text to empty posts only end.
                const bool was = !ime.GetComposition().empty();
                ime.SetComposition(e.text);
                if (!was && !e.text.empty()) PostWindowMessage(target, kWmImeStartComposition, 0, 0);
                if (!e.text.empty()) PostWindowMessage(target, kWmImeComposition, 0, kGcsCompStr);
                if (was && e.text.empty()) PostWindowMessage(target, kWmImeEndComposition, 0, 0);
            } else {
                // The candidates are stored with e.key before the notify is posted. An empty list
                // posts kImnCloseCandidate, any other list kImnOpenCandidate.
                ime.SetCandidates(e.candidates, e.key);
                PostWindowMessage(target, kWmImeNotify, e.candidates.empty() ? kImnCloseCandidate : kImnOpenCandidate,
                                  0);
            }
            break;
        }
        case EWindowEvent::MouseMove:
            if (window) PostWindowMessage(h, kWmMouseMove, 0, MakeLParam(e.x, e.y));
            break;
        case EWindowEvent::MouseButtonDown:
        case EWindowEvent::MouseButtonUp: {
            if (!window) break;
            const bool down = e.type == EWindowEvent::MouseButtonDown;
            uint32_t msg = 0;
            // Buttons 1, 2 and 4 map to left, right and middle; any other number leaves msg 0, and
            // nothing is posted.
            if (e.key == 1) msg = down ? kWmLButtonDown : kWmLButtonUp;
            if (e.key == 2) msg = down ? kWmRButtonDown : kWmRButtonUp;
            if (e.key == 4) msg = down ? kWmMButtonDown : kWmMButtonUp;
            if (msg) PostWindowMessage(h, msg, 0, MakeLParam(e.x, e.y));
            break;
        }
        case EWindowEvent::MouseWheel: {
            if (!window) break;
            // One message per notch, as a wheel mouse sends them.
            const int count = std::abs(e.wheel);
            const int delta = e.wheel > 0 ? kWheelDelta : -kWheelDelta;
            for (int i = 0; i < count && i < 64; ++i) {
                const uintptr_t wParam = static_cast<uintptr_t>((static_cast<uint32_t>(delta) & 0xFFFFu) << 16);
                PostWindowMessage(h, kWmMouseWheel, wParam, 0);
            }
            break;
        }
    }
}
}  // namespace

// A set system wins. Otherwise the desktop one is created on the first call and reused afterwards,
// also after a later SetWindowSystem(nullptr).
IWindowSystem& GetWindowSystem() {
    if (System()) return *System();
    if (!Desktop()) Desktop() = CreateSystemWindowSystem();
    return *Desktop();
}

// Replaces only the set system; a desktop system already made stays alive and becomes current
// again once null is set.
void SetWindowSystem(std::shared_ptr<IWindowSystem> system) { System() = std::move(system); }

void PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Queue().posted.push_back(SMessage{window, message, wParam, lParam});
}

// Only a flag and a code are set, so repeated calls leave one quit carrying the last exit code.
void PostQuitMessage(int exitCode) {
    Queue().quit = true;
    Queue().exitCode = exitCode;
}

// Bypasses the queue: the window procedure runs now and its return value comes back, which
// HandleResize relies on for WM_SIZING.
intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return CWindow::WindowProc(window, message, wParam, lParam);
}

// WM_CLOSE goes through the queue, so the main window's own close handling runs; with no main
// window, a quit with code 0 is posted directly.
void RequestProgramClose() {
    if (CWindow* main = CWindow::GetMainWindow()) {
        PostWindowMessage(main->GetHandle(), kWmClose, 0, 0);
    } else {
        PostQuitMessage(0);
    }
}

void PumpWindowEvents() {
    // A signal is a quit request like the window system's own, whenever it arrived.
    if (GetCloseSignals()->TakeRequest()) {
        SWindowEvent quit;
        quit.type = EWindowEvent::Quit;
        TranslateEvent(quit);
    }
    IWindowSystem* system = Current();
    if (!system) return;  // nothing was ever created
    SWindowEvent e;
    while (system->PollEvent(e)) TranslateEvent(e);
}

// Checks in order: a taken signal, the quit flag, a queued WM_CLOSE or WM_DESTROY for the main
// window, and finally the window system's own pending close.
bool IsCloseRequested() {
    if (GetCloseSignals()->TakeRequest()) {
        SWindowEvent quit;
        quit.type = EWindowEvent::Quit;
        TranslateEvent(quit);
        return true;
    }
    const SQueue& q = Queue();
    if (q.quit) return true;
    const CWindow* main = CWindow::GetMainWindow();
    // Without a main window the handle is 0 and matches no queued message, so only a signal, the
    // quit flag or the window system can answer true.
    const WindowHandle mainHandle = main ? main->GetHandle() : 0;
    for (const SMessage& m : q.posted) {
        if (mainHandle != 0 && m.window == mainHandle && (m.message == kWmClose || m.message == kWmDestroy))
            return true;
    }
    IWindowSystem* system = Current();
    return system && system->HasCloseEvent(mainHandle);
}

bool WaitWindowEvents(uint32_t ms) {
    const SQueue& q = Queue();
    // A queued message or a pending quit needs no wait.
    if (!q.posted.empty() || q.quit) return true;
    IWindowSystem* system = Current();
    return system && system->WaitEvent(ms);
}

bool PeekWindowMessage(SMessage& out) {
    SQueue& q = Queue();
    // Posted messages drain before the quit. Taking the quit clears the flag, so WM_QUIT comes out
    // once, with the exit code in wParam.
    if (!q.posted.empty()) {
        out = q.posted.front();
        q.posted.pop_front();
        return true;
    }
    if (q.quit) {
        q.quit = false;
        out = SMessage{0, kWmQuit, static_cast<uintptr_t>(q.exitCode), 0};
        return true;
    }
    return false;
}

void DispatchWindowMessage(const SMessage& message) {
    // Messages with handle 0, such as the WM_QUIT from PeekWindowMessage, reach no window here.
    if (message.window != 0) CWindow::WindowProc(message.window, message.message, message.wParam, message.lParam);
}

// Only the queue is reset; the window systems stay as they are.
void ClearWindowMessages() {
    Queue().posted.clear();
    Queue().quit = false;
    Queue().exitCode = 0;
}

}  // namespace kestrin
