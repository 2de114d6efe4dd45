#pragma once
// The interpreter as the host of the debug tags (CDebugTags): each call is answered from the
// CMainScript that holds the family and this adapter, so that only the family, the adapter and the
// family's test read IDebugTagHost.h.
#include "SCRIPT/IDebugTagHost.h"

namespace kestrin {

class CMainScript;

class CDebugTagHostAdapter final : public IDebugTagHost {
public:
    // The interpreter outlives the adapter.
    explicit CDebugTagHostAdapter(CMainScript& script) : m_script(script) {}
    CDebugTagHostAdapter(const CDebugTagHostAdapter&) = delete;
    CDebugTagHostAdapter& operator=(const CDebugTagHostAdapter&) = delete;

    void SetDebugTraceMode(int mode) override;
    void SetDebugTraceLevel(int level) override;
    void TraceTagAt(int level, const CScriptBlock& block, const char* format, va_list args) override;

private:
    CMainScript& m_script;
};

}  // namespace kestrin
