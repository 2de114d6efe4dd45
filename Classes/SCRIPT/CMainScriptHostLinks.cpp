// The interpreter's side of the HTTP and debug tags (tags/CHttpTags.cpp and
// tags/CDebugTags.cpp hold them, their request and their links): the families are made here
// with their hosts (tags/CHttpTagHostAdapter.cpp, tags/CDebugTagHostAdapter.cpp), and the
// handlers the tag table names forward to them.
#include <utility>

#include "SCRIPT/CMainScript.h"
#include "SCRIPT/tags/CDebugTagHostAdapter.h"
#include "SCRIPT/tags/CDebugTags.h"
#include "SCRIPT/tags/CHttpTagHostAdapter.h"
#include "SCRIPT/tags/CHttpTags.h"

namespace kestrin {

void CMainScript::CreateHostLinks() {
    m_httpHost = std::make_unique<CHttpTagHostAdapter>(*this);
    m_debugHost = std::make_unique<CDebugTagHostAdapter>(*this);
    m_http = std::make_unique<CHttpTags>(*m_httpHost);
    m_debug = std::make_unique<CDebugTags>(*m_debugHost);
}

bool CMainScript::TagHttpget(CScriptBlock block, bool replay) { return m_http->TagHttpget(std::move(block), replay); }

void CMainScript::TraceTagAt(int level, const CScriptBlock& block, const char* format, va_list args) {
    ReportAt(REPORT_TRACE, level, m_state.caret.file, block.GetLine(), format, args);
}

}  // namespace kestrin
