// Lua code from the input calls the host's methods with whatever arguments it makes:
// no crash, no read out of bounds, no leak, and no Lua error (memory errors included)
// escaping through C++ frames. After each input, and wherever an input calls reach(...), the
// C functions that debug.getinfo hands out at each level and those that the metatables of
// the host object, strings, COruLua and the arguments hold are called with odd arguments.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <lua.hpp>

#include "Application/PlatformServicesScope.h"
#include "CORE/CDynamicVariables.h"
#include "CORE/CLogWindow.h"
#include "CORE/Platform/HeadlessFileSystem.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruLua.h"

namespace {

// reach(...): calls every C function below it on the stack and in the metatables (and their
// "__index" tables) of the values it is given, of the host object and of strings, with
// nothing, the host object, a userdata, a string and a table. Only C functions: a game's own
// Lua functions would call reach again.
const char kReach[] =
    "local function callAll(seen, f, o)\n"
    "  if type(f) ~= 'function' or seen[f] or debug.getinfo(f, 'S').what ~= 'C' then return end\n"
    "  seen[f] = true\n"
    "  for _, a in ipairs{o, newproxy(true), 'x', {}} do pcall(f, a) end\n"
    "  pcall(f)\n"
    "end\n"
    "local function fromTable(seen, t, o)\n"
    "  if type(t) ~= 'table' then return end\n"
    "  for _, v in pairs(t) do callAll(seen, v, o) end\n"
    "  if type(t.__index) == 'table' then for _, v in pairs(t.__index) do callAll(seen, v, o) end end\n"
    "end\n"
    "function reach(o, ...)\n"
    "  local seen = {}\n"
    "  for level = 2, 60 do\n"
    "    local info = debug.getinfo(level, 'f')\n"
    "    if not info then break end\n"
    "    callAll(seen, info.func, o)\n"
    "  end\n"
    "  for _, v in ipairs{o, '', COruLua, ...} do\n"
    "    fromTable(seen, debug.getmetatable(v), o)\n"
    "    fromTable(seen, getmetatable(v), o)\n"
    "  end\n"
    "end\n";

// Ends runaway input (loops) after a fixed number of instructions.
void StopRunaway(lua_State* L, lua_Debug*) { luaL_error(L, "instruction limit"); }

// The names of the globals that the state starts with.
std::set<std::string>& StartGlobals() {
    static std::set<std::string> names;
    return names;
}

// Clears every global that an input made, so that what one input keeps cannot fill the
// capped memory for all that follow. Clearing fields while walking the table is allowed,
// and allocates nothing.
void ClearNewGlobals(lua_State* L, bool remember) {
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        lua_pop(L, 1);
        size_t length = 0;
        const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
        if (remember) {
            if (name) StartGlobals().insert(std::string(name, length));
        } else if (!name || !StartGlobals().count(std::string(name, length))) {
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, LUA_GLOBALSINDEX);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kestrin::CMainScript* script = [] {
        kestrin::CLogWindow::SetLineSink([](const std::string&) {});
        // Tags run from Lua may load scripts and write the global data: all in memory.
        auto files = std::make_shared<kestrin::HeadlessFileSystem>();
        files->AddFile("main.iet", "*start\n[exit]\n");
        kestrin::SPlatformServices services = kestrin::PlatformServicesInEffect();
        services.fileSystem = files;
        static kestrin::PlatformServicesScope scope(services);
        auto* s = new kestrin::CMainScript(nullptr);
        s->SetDebugMode(1);
        lua_State* L = s->GetLua().GetState();
        // What could block or touch files is not needed here. Memory is capped low, so that
        // inputs reach Lua's memory error (inside host methods too) quickly.
        s->GetLua().SetMemoryLimit(8 << 20);
        s->GetLua().DoString(
            "os = nil io = nil loadfile = nil dofile = nil require = nil package = nil "
            "collectgarbage = nil");
        s->GetLua().DoString(kReach);
        lua_sethook(L, StopRunaway, LUA_MASKCOUNT, 100000);
        ClearNewGlobals(L, true);
        return s;
    }();
    std::string body(reinterpret_cast<const char*>(data), size);
    kestrin::COruLua& lua = script->GetLua();
    if (!lua.DoString("function t(o)\n" + body + "\nend")) lua.CallFunction("t");
    lua.CallFunction("reach");
    for (int which = 0; which < 3; ++which) script->GetLuaHandlerName(which).clear();
    script->GetCallStack().clear();
    script->GetCaret() = kestrin::CMainScript::CCaret();
    ClearNewGlobals(lua.GetState(), false);
    return 0;
}
