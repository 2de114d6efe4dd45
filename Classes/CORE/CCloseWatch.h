#pragma once
// Long loops (the load of a save of millions of entries) that must give way to a request to
// close within a frame or two: Tick() once per unit of work. Every kUnitsPerLook units it asks
// whether a signal (SIGTERM) waits, which costs almost nothing, and a few times a second by the
// engine's wall clock it looks at the window system's queue for the window's close. The request
// is left where it is, for the main loop to take; once seen, it stays seen.
#include <cstdint>

namespace kestrin {

class CCloseWatch {
public:
    static constexpr uint32_t kUnitsPerLook = 4096;
    static constexpr uint32_t kWindowLookMs = 16;

    CCloseWatch();
    // True once a request to close was seen (the work should stop). A unit of work that is
    // larger than one entry (a piece of a file read) counts as that many.
    bool Tick(uint32_t units = 1) {
        if (m_seen) return true;
        m_units += units;
        if (m_units < kUnitsPerLook) return false;
        m_units = 0;
        return Look();
    }
    bool Seen() const { return m_seen; }

private:
    bool Look();

    uint32_t m_units = 0;
    uint32_t m_lastWindowLook = 0;
    bool m_seen = false;
};

}  // namespace kestrin
