/*
 * Answers the HTTP tags' host calls from the CMainScript: its variables, text encoding, engine
 * text, traces and the running of completion blocks.
 */
#include "SCRIPT/tags/CHttpTagHostAdapter.h"

#include "SCRIPT/CMainScript.h"

namespace kestrin {

COruVariables& CHttpTagHostAdapter::GetHttpVariables() { return *m_script.m_variables; }
// The caret then waits in the HTTP status until the request is done.
void CHttpTagHostAdapter::BeginHttpWait() { m_script.SetStatus(CMainScript::STAT_HTTP); }
int CHttpTagHostAdapter::GetHttpTextEncoding() const { return m_script.m_textEncoding; }
std::string CHttpTagHostAdapter::EngineText(const char* utf8) const { return m_script.EngineText(utf8); }
// The completion's return value is not passed back.
void CHttpTagHostAdapter::RunHttpCompletion(const CScriptBlock& block) { m_script.RunEventBlock(block); }
void CHttpTagHostAdapter::TraceHttpRequest(int level, const char* format, va_list args) {
    m_script.TraceList(level, format, args);
}
void CHttpTagHostAdapter::TraceTagAt(int level, const CScriptBlock& block, const char* format, va_list args) {
    m_script.TraceTagAt(level, block, format, args);
}

}  // namespace kestrin
