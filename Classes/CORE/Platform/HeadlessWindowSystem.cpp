/*
 * Implements a test window system that keeps windows as records in a map keyed by handles counted
 * up from 1, and feeds the engine events from a queue that tests fill with PushEvent, PushText,
 * PushKey and the like. An input-method session sits between pushed keys and that queue: while it
 * owns the keys, PushKey hands it each key first, and PollEvent asks it once per pump for what it
 * has to say. Focus, key states, presses and the mouse point are fields that the test controls
 * set, and TakeKeyPresses hands over the presses that SetKeyDown recorded.
 */
#include "CORE/Platform/HeadlessWindowSystem.h"

#include <cstring>

namespace kestrin {

HeadlessWindowSystem::HeadlessWindowSystem()
    : m_inputMethod([this] {
          std::unique_ptr<IInputMethodClient> client = std::move(m_client);
          if (client && client->Open()) client.reset();
          return client;
      }) {}

void HeadlessWindowSystem::StartCandidateTextInput() {
    m_candidateInput = true;
    // When Start returns true the plain text input is left off, so typed text comes only from the
    // session; a false result keeps PushKey's own text path on.
    m_textInput = !m_inputMethod.Start(m_focus != 0);
}

std::string HeadlessWindowSystem::StopTextInputTakingCommit() {
    // The committed text is taken before both flags clear; StopTextInput calls this and discards
    // it.
    std::string committed = m_inputMethod.Stop();
    m_textInput = false;
    m_candidateInput = false;
    return committed;
}

void HeadlessWindowSystem::SetTextInputRect(int x, int y, int width, int height) {
    m_textRect = {x, y, width, height};
    // The rectangle is kept for GetTextInputRect and is also passed on to the session.
    m_inputMethod.SetCursorRect(x, y, width, height);
}

void HeadlessWindowSystem::SetFocus(WindowHandle window) {
    // Only a change between no focus and some focus reaches the session: 0 to 3 reports true, 3 to
    // 5 reports nothing, and 5 to 0 reports false.
    if ((window != 0) != (m_focus != 0)) m_inputMethod.FocusChanged(window != 0);
    m_focus = window;
}

void HeadlessWindowSystem::PushKey(WindowHandle window, const SInputMethodKey& key) {
    const bool owned = m_inputMethod.Owns();
    if (owned) m_inputMethodAsked = false;  // its answer to the key is read in this pump
    std::vector<SWindowEvent> said;
    // The session sees the key only while it owns the keys, and what it produces is gathered in
    // said.
    const bool taken = owned && m_inputMethod.Key(key, said);
    // What it said before its answer comes before the key.
    m_events.insert(m_events.end(), said.begin(), said.end());
    // A key the session takes yields neither a key event nor text.
    if (taken) return;
    SWindowEvent e;
    e.type = key.release ? EWindowEvent::KeyUp : EWindowEvent::KeyDown;
    e.window = window;
    // A keysym with no virtual key (0) gets no key event but may still type text below.
    e.key = VirtualKeyOfKeysym(key.keysym);
    e.alt = (key.state & 8u) != 0;
    if (e.key != 0) m_events.push_back(e);
    // Text comes only from presses, only while the session owns the keys or text input is on, and
    // only when state has neither bit 4 nor bit 8 set; a press with state 4 yields KeyDown but no
    // text.
    if (key.release || (!owned && !m_textInput) || (key.state & (4u | 8u)) != 0) return;
    const std::string text = TextOfKeysym(key.keysym);
    if (!text.empty()) PushText(window, text);
}

void HeadlessWindowSystem::GetDesktopSize(int& width, int& height) {
    width = m_desktopWidth;
    height = m_desktopHeight;
}

WindowHandle HeadlessWindowSystem::CreateWindow(const SWindowDesc& desc) {
    // A failing create returns 0, which no window gets because m_next starts at 1.
    if (m_createFails) return 0;
    WindowHandle h = m_next++;
    SWindow& w = m_windows[h];
    w.desc = desc;
    w.x = desc.x;
    w.y = desc.y;
    w.width = desc.width;
    w.height = desc.height;
    w.frameless = desc.frameless;
    w.resizable = desc.resizable;
    w.onTop = desc.alwaysOnTop;
    w.shown = !desc.hidden;
    // Focus is set directly here, so the session is not told of this change.
    if (w.shown && !desc.noActivate) m_focus = h;
    return h;
}

void HeadlessWindowSystem::DestroyWindow(WindowHandle window) {
    m_windows.erase(window);
    // Destroying the focused window clears the focus without telling the session.
    if (m_focus == window) m_focus = 0;
}

void HeadlessWindowSystem::SetTitle(WindowHandle window, const std::string& utf8) {
    if (SWindow* w = Find(window)) w->desc.title = utf8;
}

void HeadlessWindowSystem::SetStyle(WindowHandle window, bool frameless, bool resizable) {
    if (SWindow* w = Find(window)) {
        w->frameless = frameless;
        w->resizable = resizable;
    }
}

void HeadlessWindowSystem::SetGeometry(WindowHandle window, int x, int y, int width, int height) {
    if (SWindow* w = Find(window)) {
        w->x = x;
        w->y = y;
        w->width = width;
        w->height = height;
    }
}

void HeadlessWindowSystem::SetClientSize(WindowHandle window, int width, int height) {
    if (SWindow* w = Find(window)) {
        w->width = width;
        w->height = height;
    }
}

void HeadlessWindowSystem::SetFullScreen(WindowHandle window, bool fullScreen) {
    SWindow* w = Find(window);
    // Leaving full screen keeps the desktop-sized geometry until it is set again.
    if (!w || w->fullScreen == fullScreen) return;
    w->fullScreen = fullScreen;
    if (fullScreen) {
        w->x = 0;
        w->y = 0;
        w->width = m_desktopWidth;
        w->height = m_desktopHeight;
    }
}

void HeadlessWindowSystem::SetAlwaysOnTop(WindowHandle window, bool onTop) {
    if (SWindow* w = Find(window)) w->onTop = onTop;
}

void HeadlessWindowSystem::Show(WindowHandle window, bool show, bool activate) {
    if (SWindow* w = Find(window)) {
        w->shown = show;
        if (show && activate) m_focus = window;
        if (!show && m_focus == window) m_focus = 0;
    }
}

void HeadlessWindowSystem::GetClientSize(WindowHandle window, int& width, int& height) {
    // An unknown window reads as 0 by 0.
    width = height = 0;
    if (const SWindow* w = Find(window)) {
        width = w->width;
        height = w->height;
    }
}

void HeadlessWindowSystem::GetPosition(WindowHandle window, int& x, int& y) {
    x = y = 0;
    if (const SWindow* w = Find(window)) {
        x = w->x;
        y = w->y;
    }
}

// The fake's windows have no decorations.
void HeadlessWindowSystem::GetFrameExtents(WindowHandle, int& extraWidth, int& extraHeight) {
    extraWidth = 0;
    extraHeight = 0;
}

bool HeadlessWindowSystem::PollEvent(SWindowEvent& out) {
    // As the real window system: the input method is asked once a pump, so that a peer that
    // keeps sending cannot keep the pump going.
    if (!m_inputMethodAsked && m_inputMethod.Owns()) {
        m_inputMethodAsked = true;
        std::vector<SWindowEvent> said;
        // A client that gives up hands the keys back to the plain text input.
        if (!m_inputMethod.Poll(said)) m_textInput = m_candidateInput;
        // Focus changes are told as they happen here: none is left unread.
        m_inputMethod.DisplayRead();
        m_events.insert(m_events.end(), said.begin(), said.end());
    }
    // An empty queue ends the pump and clears m_inputMethodAsked, so the next pump asks the
    // session again.
    if (m_events.empty()) {
        m_inputMethodAsked = false;
        return false;
    }
    out = m_events.front();
    m_events.pop_front();
    return true;
}

bool HeadlessWindowSystem::IsKeyDown(int virtualKey) {
    // Keys outside 0 to 255 read as up.
    return virtualKey >= 0 && virtualKey < 256 && m_keys[virtualKey];
}

void HeadlessWindowSystem::SetKeyDown(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey > 255) return;
    // Only a change from up to down records a press; setting an already held key down again adds
    // nothing.
    if (down && !m_keys[virtualKey]) {
        SKeyPress press;
        press.key = virtualKey;
        press.window = m_focus;
        // Keys 1, 2 and 4 to 6 count as buttons and carry the mouse point in the focused window's
        // client coordinates.
        const bool button = virtualKey == 1 || virtualKey == 2 || (virtualKey >= 4 && virtualKey <= 6);
        if (button && m_focus != 0) {
            press.hasPoint = true;
            GetClientMousePoint(m_focus, press.x, press.y);
        }
        m_presses.push_back(press);
    }
    m_keys[virtualKey] = down;
}

void HeadlessWindowSystem::TakeKeyPresses(std::vector<SKeyPress>& presses) {
    // The swap hands the list over, and the clear empties whatever the caller passed in.
    presses.swap(m_presses);
    m_presses.clear();
}

void HeadlessWindowSystem::GetClientMousePoint(WindowHandle window, int& x, int& y) {
    int wx = 0, wy = 0;
    GetPosition(window, wx, wy);
    // For example, the mouse at (500, 300) and the window at (100, 50) give (400, 250); an unknown
    // window counts as lying at (0, 0).
    x = m_mouseX - wx;
    y = m_mouseY - wy;
}

void HeadlessWindowSystem::UserResize(WindowHandle window, int width, int height) {
    // The size changes before the event is queued, so a handler that reads GetClientSize sees the
    // new size.
    SetClientSize(window, width, height);
    SWindowEvent e;
    e.type = EWindowEvent::Resized;
    e.window = window;
    // A Resized event carries the width in x and the height in y.
    e.x = width;
    e.y = height;
    PushEvent(e);
}

void HeadlessWindowSystem::PresentPixels(WindowHandle window, const uint32_t* pixels, int width, int height,
                                         int pitchBytes) {
    SWindow* w = Find(window);
    // A bad call leaves everything, even the presents count, unchanged.
    if (!w || !pixels || width <= 0 || height <= 0) return;
    ++w->presents;
    w->pictureWidth = width;
    w->pictureHeight = height;
    w->lastPicture.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int row = 0; row < height; ++row) {
        // Rows advance by pitchBytes, which may be more than width times 4, and only width times 4
        // bytes of each row are copied, so lastPicture is packed.
        const auto* src = reinterpret_cast<const unsigned char*>(pixels) + static_cast<size_t>(row) * pitchBytes;
        std::memcpy(&w->lastPicture[static_cast<size_t>(row) * width], src, static_cast<size_t>(width) * 4);
    }
}

const HeadlessWindowSystem::SWindow* HeadlessWindowSystem::Find(WindowHandle window) const {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

HeadlessWindowSystem::SWindow* HeadlessWindowSystem::Find(WindowHandle window) {
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

void HeadlessWindowSystem::PushText(WindowHandle window, const std::string& utf8) {
    SWindowEvent e;
    e.type = EWindowEvent::TextInput;
    e.window = window;
    e.text = utf8;
    m_events.push_back(e);
}

void HeadlessWindowSystem::PushComposition(WindowHandle window, const std::string& utf8) {
    SWindowEvent e;
    e.type = EWindowEvent::TextEditing;
    e.window = window;
    e.text = utf8;
    m_events.push_back(e);
}

void HeadlessWindowSystem::PushCandidates(WindowHandle window, const std::vector<std::string>& utf8, int selected) {
    SWindowEvent e;
    e.type = EWindowEvent::TextCandidates;
    e.window = window;
    e.candidates = utf8;
    // The selected index travels in the key field.
    e.key = selected;
    m_events.push_back(e);
}

}  // namespace kestrin
