#pragma once
// The interpreter as the host of the HTTP tags (CHttpTags): each call is answered from the
// CMainScript that holds the family and this adapter, so that only the family, the adapter and the
// family's test read IHttpTagHost.h.
#include "SCRIPT/IHttpTagHost.h"

namespace kestrin {

class CMainScript;

class CHttpTagHostAdapter final : public IHttpTagHost {
public:
    // The interpreter outlives the adapter.
    explicit CHttpTagHostAdapter(CMainScript& script) : m_script(script) {}
    CHttpTagHostAdapter(const CHttpTagHostAdapter&) = delete;
    CHttpTagHostAdapter& operator=(const CHttpTagHostAdapter&) = delete;

    COruVariables& GetHttpVariables() override;
    void BeginHttpWait() override;
    int GetHttpTextEncoding() const override;
    std::string EngineText(const char* utf8) const override;
    void RunHttpCompletion(const CScriptBlock& block) override;
    void TraceHttpRequest(int level, const char* format, va_list args) override;
    void TraceTagAt(int level, const CScriptBlock& block, const char* format, va_list args) override;

private:
    CMainScript& m_script;
};

}  // namespace kestrin
