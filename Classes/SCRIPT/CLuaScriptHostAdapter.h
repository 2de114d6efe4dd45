#pragma once
// The interpreter as the host of the Lua host object (COruLua): each call is answered from the
// CMainScript that holds the family and this adapter, so that only the family, the adapter and the
// family's test read ILuaScriptHost.h.
#include "SCRIPT/ILuaScriptHost.h"

namespace kestrin {

class CMainScript;

class CLuaScriptHostAdapter final : public ILuaScriptHost {
public:
    // The interpreter outlives the adapter.
    explicit CLuaScriptHostAdapter(CMainScript& script) : m_script(script) {}
    CLuaScriptHostAdapter(const CLuaScriptHostAdapter&) = delete;
    CLuaScriptHostAdapter& operator=(const CLuaScriptHostAdapter&) = delete;

    void TraceLua(int level, const char* format, va_list args) override;
    std::string EngineText(const char* utf8) const override;
    int DrawLuaRandom() override;
    void RunLuaTag(CScriptBlock block) override;
    std::string EvaluateLuaExpression(const std::string& expression) override;
    CCaret& GetLuaCaret() override;
    const std::deque<CCaret>& GetLuaCallStack() override;
    CScriptBlockList& GetLuaScriptBlocks(const std::string& file) override;
    void SetLuaHandlerName(ELuaHandler which, const std::string& name) override;

private:
    CMainScript& m_script;
};

}  // namespace kestrin
