/*
 * Forwards each debug-tag host call unchanged to the CMainScript given at construction, trace
 * lines keeping their block and argument list.
 */
#include "SCRIPT/tags/CDebugTagHostAdapter.h"

#include "SCRIPT/CMainScript.h"

namespace kestrin {

void CDebugTagHostAdapter::SetDebugTraceMode(int mode) { m_script.SetDebugMode(mode); }
void CDebugTagHostAdapter::SetDebugTraceLevel(int level) { m_script.SetTraceLevel(level); }
void CDebugTagHostAdapter::TraceTagAt(int level, const CScriptBlock& block, const char* format, va_list args) {
    m_script.TraceTagAt(level, block, format, args);
}

}  // namespace kestrin
