#include "CORE/Platform/InputMethodSession.h"

namespace kestrin {

bool InputMethodSession::Start(bool focused) {
    if (!m_tried) {
        m_tried = true;
        if (m_factory) m_client = m_factory();
    }
    if (!m_client || !m_client->IsUsable()) return false;
    if (!m_owns) {
        // Whatever an earlier text left behind is not this one's: signals that came after it
        // ended, and what the reset commits of them.
        std::vector<SWindowEvent> dropped;
        m_client->Poll(dropped);
        m_client->Reset();
        m_client->Poll(dropped);
        if (!m_client->IsUsable()) return false;
        m_owns = true;
        if (focused) m_client->FocusIn();
    }
    return true;
}

std::string InputMethodSession::Stop() {
    if (!m_owns) return std::string();
    m_owns = false;
    // What already came is read first: a composition shown by then ends in its own mode.
    std::vector<SWindowEvent> said;
    m_client->Poll(said);
    m_client->Reset();
    m_client->FocusOut();
    // Signals still on their way belong to the text that ended.
    m_client->Poll(said);
    std::string committed;
    for (const SWindowEvent& e : said) {
        if (e.type == EWindowEvent::TextInput) committed += e.text;
    }
    return committed;
}

void InputMethodSession::FocusChanged(bool gained) {
    if (!m_owns) return;
    if (gained) {
        m_client->FocusIn();
    } else {
        m_client->FocusOut();
    }
}

void InputMethodSession::SetCursorRect(int x, int y, int width, int height) {
    if (m_owns) m_client->SetCursorRect(x, y, width, height);
}

bool InputMethodSession::Key(const SInputMethodKey& key, std::vector<SWindowEvent>& said) {
    return m_owns && m_client->ProcessKey(key, said);
}

void InputMethodSession::DisplayRead() {
    if (m_owns) m_client->SettleFocus();
}

bool InputMethodSession::Poll(std::vector<SWindowEvent>& out) {
    if (!m_owns) return true;
    m_client->Poll(out);
    if (m_client->IsUsable()) return true;
    m_owns = false;
    return false;
}

}  // namespace kestrin
