/*
 * Forwards each ILuaScriptHost call to the CMainScript it holds by reference. That covers traces,
 * engine text, random draws, running a tag block, evaluating expressions, and handing out the
 * caret, the call stack and script blocks. The static_assert keeps the Lua handler numbers equal
 * on both sides, so a number means the same handler to the interpreter and to the Lua host.
 */
#include "SCRIPT/CLuaScriptHostAdapter.h"

#include <utility>

#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"

namespace kestrin {

// The interpreter names the handlers by the host's numbers.
static_assert(int{CMainScript::LUA_ENTERFRAME} == int{ILuaScriptHost::kLuaEnterFrame} &&
                  int{CMainScript::LUA_CLICKWAITIN} == int{ILuaScriptHost::kLuaClickWaitIn} &&
                  int{CMainScript::LUA_CLICKWAITOUT} == int{ILuaScriptHost::kLuaClickWaitOut},
              "the Lua handler numbers differ");

void CLuaScriptHostAdapter::TraceLua(int level, const char* format, va_list args) {
    m_script.TraceList(level, format, args);
}
std::string CLuaScriptHostAdapter::EngineText(const char* utf8) const { return m_script.EngineText(utf8); }
int CLuaScriptHostAdapter::DrawLuaRandom() { return m_script.RandomValue(); }
// Runs the block at once through ExecuteBlock with false as its second argument; ExecuteBlock's
// result is not passed back.
void CLuaScriptHostAdapter::RunLuaTag(CScriptBlock block) { m_script.ExecuteBlock(std::move(block), false); }

std::string CLuaScriptHostAdapter::EvaluateLuaExpression(const std::string& expression) {
    return m_script.GetVariables().Evaluate(expression);
}

// The caret and call stack are the interpreter's own, by reference, so a change made through them
// moves the interpreter itself.
CCaret& CLuaScriptHostAdapter::GetLuaCaret() { return m_script.m_state.caret; }
const std::deque<CCaret>& CLuaScriptHostAdapter::GetLuaCallStack() { return m_script.m_state.callStack; }

CScriptBlockList& CLuaScriptHostAdapter::GetLuaScriptBlocks(const std::string& file) {
    return m_script.GetScriptBlocks(file);
}

void CLuaScriptHostAdapter::SetLuaHandlerName(ELuaHandler which, const std::string& name) {
    m_script.GetLuaHandlerName(which) = name;
}

}  // namespace kestrin
