#pragma once
// The wall clock for tests that run the engine's work without testing its limits: real time
// (waits, a peer's answer, the looks for a window's close), but the threads' processor time
// stands still. The limits that count work (a Lua call's run limit, the frame's) then never
// fire, however loaded the machine; the tests of those limits set a clock of their own.
#include <memory>

#include "CORE/Platform/IClock.h"

namespace kestrin_test {

class WorklessWallClock : public kestrin::IClock {
public:
    WorklessWallClock() : m_real(kestrin::CreateSystemClock()) {}
    uint32_t GetMilliseconds() override { return m_real->GetMilliseconds(); }
    void Sleep(uint32_t milliseconds) override { m_real->Sleep(milliseconds); }
    void GetLocalDateTime(kestrin::SLocalDateTime& out) override { m_real->GetLocalDateTime(out); }
    int64_t GetUnixTime() override { return m_real->GetUnixTime(); }
    uint32_t GetThreadMilliseconds() override { return 0; }
    bool ProcessorsBusy() override { return m_real->ProcessorsBusy(); }

private:
    std::shared_ptr<kestrin::IClock> m_real;
};

}  // namespace kestrin_test
