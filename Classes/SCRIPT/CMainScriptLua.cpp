// The interpreter's Lua host: the "lua" blocks run at load and the event handlers; what the
// host object (COruLua) asks of the interpreter is answered by CLuaScriptHostAdapter.
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/CLuaScriptHostAdapter.h"
#include "SCRIPT/COruLua.h"
#include "SCRIPT/SMainScriptInternals.h"
#include "SCRIPT/tags/TagMessages.h"

namespace kestrin {

COruLua& CMainScript::GetLua() {
    if (!m_lua) {
        if (!m_luaHost) m_luaHost = std::make_unique<CLuaScriptHostAdapter>(*this);
        m_lua = std::make_shared<COruLua>(m_luaHost.get());
    }
    return *m_lua;
}

std::string& CMainScript::GetLuaHandlerName(int which) {
    switch (which) {
        case LUA_CLICKWAITIN: return m_state.luaClickWaitIn;
        case LUA_CLICKWAITOUT: return m_state.luaClickWaitOut;
        default: return m_state.luaEnterFrame;
    }
}

void CMainScript::CallLuaHandler(std::string& name, const char* event) {
    if (name.empty()) return;
    COruLua& lua = GetLua();
    if (!lua.CallFunction(name)) return;
    Trace(1, "[Lua] %s -> %s(): %s", event, name.c_str(), lua.GetLastError().c_str());
    // A handler the program's close stopped did nothing wrong: it stays, also in the autosave
    // the leave writes next.
    if (!lua.WasStoppedForClose()) name.clear();
}

void CMainScript::RunLuaChunk(const std::string& file, const CScriptBlock& block) {
    COruLua& lua = GetLua();
    if (!lua.DoString(block.GetAttribute("script"))) return;
    const std::string& text = lua.GetLastError();
    if (IsTraced(1)) {
        TraceInFile(1, file, block.GetLine(), tagmsg::kLuaFailed, text.c_str());
    } else if (m_in->keptLuaErrors.size() < SMainScriptInternals::kMaxKeptLuaErrors &&
               text.size() <= SMainScriptInternals::kMaxKeptLuaErrorBytes - m_in->keptLuaErrorBytes) {
        m_in->keptLuaErrors.push_back({file, block.GetLine(), text});
        m_in->keptLuaErrorBytes += text.size();
    }
}

void CMainScript::TraceKeptLuaErrors() {
    if (m_in->keptLuaErrors.empty() || !IsTraced(1)) return;
    // Taken first: the lines go through the trace, which calls here again.
    std::vector<SMainScriptInternals::SKeptLuaError> kept;
    kept.swap(m_in->keptLuaErrors);
    m_in->keptLuaErrorBytes = 0;
    for (const auto& error : kept) TraceInFile(1, error.file, error.line, tagmsg::kLuaFailed, error.text.c_str());
}

}  // namespace kestrin
