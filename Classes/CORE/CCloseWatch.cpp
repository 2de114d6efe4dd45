#include "CORE/CCloseWatch.h"

#include "CORE/CTimer.h"
#include "CORE/Platform/ICloseSignals.h"
#include "CORE/WindowMessages.h"

namespace kestrin {

// The first look goes to the window too: a close that came before the work is seen at once.
CCloseWatch::CCloseWatch() : m_lastWindowLook(CTimer::GetInstance()->GetWallTime() - kWindowLookMs) {}

bool CCloseWatch::Look() {
    if (GetCloseSignals()->HasRequest()) {
        m_seen = true;
    } else {
        const uint32_t now = CTimer::GetInstance()->GetWallTime();
        if (now - m_lastWindowLook >= kWindowLookMs) {
            m_lastWindowLook = now;
            m_seen = IsCloseRequested();
        }
    }
    return m_seen;
}

}  // namespace kestrin
