#include "SCRIPT/LuaFinalizers.h"

#include <cstdio>
#include <cstring>
#include <lua.hpp>

#include "SCRIPT/CLua.h"

namespace kestrin {

namespace {

// The registry key of the table of what the routing needs: the stand-ins' two metamethods,
// the queue (object, function, object, function, ...) and the engine's "__gc".
const char kRoutingKey = 0;
enum { kSlotIndex = 1, kSlotNewindex = 2, kSlotQueue = 3, kSlotQueueFinalizer = 4 };

// Keys only C code can make: fields the game's Lua can neither name nor reach.
// In a real metatable: its stand-in; the game's finalizer (proxies).
const char kStandInKey = 0;
const char kGameFinalizerKey = 0;
// In a stand-in's own metatable: the real metatable; whether it is a proxy's.
const char kRealKey = 0;
const char kProxyKey = 0;

void PushKey(lua_State* L, const char* key) { lua_pushlightuserdata(L, const_cast<char*>(key)); }

int Absolute(lua_State* L, int index) {
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// Pushes table[key] of the table at index, raw.
void GetKey(lua_State* L, int index, const char* key) {
    index = Absolute(L, index);
    PushKey(L, key);
    lua_rawget(L, index);
}

// table[key] = the value on top (popped), raw.
void SetKey(lua_State* L, int index, const char* key) {
    index = Absolute(L, index);
    PushKey(L, key);
    lua_insert(L, -2);
    lua_rawset(L, index);
}

void PushRouting(lua_State* L, int slot) {
    GetKey(L, LUA_REGISTRYINDEX, &kRoutingKey);
    lua_rawgeti(L, -1, slot);
    lua_remove(L, -2);
}

// True when the value at index is the string name (the whole string: "__gc\0x" is not "__gc").
bool IsName(lua_State* L, int index, const char* name) {
    if (lua_type(L, index) != LUA_TSTRING) return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return length == std::strlen(name) && std::memcmp(text, name, length) == 0;
}

// When the value at index is a stand-in, pushes its real metatable and says whether that is a
// proxy's; else pushes nothing.
bool PushRealOfStandIn(lua_State* L, int index, bool& proxy) {
    index = Absolute(L, index);
    if (lua_type(L, index) != LUA_TTABLE || !lua_getmetatable(L, index)) return false;
    GetKey(L, -1, &kRealKey);
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_pop(L, 2);
        return false;
    }
    GetKey(L, -2, &kProxyKey);
    proxy = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    lua_remove(L, -2);
    return true;
}

// stand-in[key]: (stand-in, key).
int StandInIndex(lua_State* L) {
    bool proxy = false;
    lua_settop(L, 2);
    if (!PushRealOfStandIn(L, 1, proxy)) return 0;
    if (proxy && IsName(L, 2, "__gc")) {
        GetKey(L, 3, &kGameFinalizerKey);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, 3);
    return 1;
}

int RefuseEngineField(lua_State* L, const char* field) {
    char text[160];
    std::snprintf(text, sizeof text, "the metatable of an engine object keeps its own \"%s\": not available here",
                  field);
    CLua::ReportRefusal(L, text);
    return luaL_error(L, "%s", text);
}

// stand-in[key] = value: (stand-in, key, value).
int StandInNewindex(lua_State* L) {
    bool proxy = false;
    lua_settop(L, 3);
    if (!PushRealOfStandIn(L, 1, proxy)) return 0;
    if (IsName(L, 2, "__gc")) {
        if (!proxy) return RefuseEngineField(L, "__gc");
        lua_pushvalue(L, 3);
        SetKey(L, 4, &kGameFinalizerKey);
        lua_pushliteral(L, "__gc");
        if (lua_isnil(L, 3)) {
            lua_pushnil(L);
        } else {
            PushRouting(L, kSlotQueueFinalizer);
        }
        lua_rawset(L, 4);
        return 0;
    }
    if (!proxy && IsName(L, 2, "__metatable")) return RefuseEngineField(L, "__metatable");
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, 4);
    return 0;
}

// Makes the stand-in of the real metatable at index and pushes it.
void MakeStandIn(lua_State* L, int index, bool proxy) {
    index = Absolute(L, index);
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 5);
    PushRouting(L, kSlotIndex);
    lua_setfield(L, -2, "__index");
    PushRouting(L, kSlotNewindex);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pushvalue(L, index);
    SetKey(L, -2, &kRealKey);
    if (proxy) {
        lua_pushboolean(L, 1);
        SetKey(L, -2, &kProxyKey);
    }
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    SetKey(L, index, &kStandInKey);
}

// When the table at index is the real metatable of a proxy or an engine object, pushes its
// stand-in (a proxy's is made when first asked for: most proxies never are) and returns true;
// else pushes nothing.
bool PushStandIn(lua_State* L, int index) {
    index = Absolute(L, index);
    GetKey(L, index, &kStandInKey);
    if (lua_istable(L, -1)) return true;
    const bool lazy = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (lazy) MakeStandIn(L, index, true);
    return lazy;
}

// True when the table at index is a metatable newproxy made.
bool IsProxyMetatable(lua_State* L, int index) {
    index = Absolute(L, index);
    if (!PushStandIn(L, index)) return false;
    bool proxy = false;
    const bool standIn = PushRealOfStandIn(L, -1, proxy);
    const bool same = standIn && lua_rawequal(L, -1, index);
    lua_pop(L, standIn ? 2 : 1);
    return same && proxy;
}

// The real "__gc" of a proxy with a finalizer set: called by the collector (hooks off), it
// only queues the object and the game's function. The object lives on through the queue.
// While the state closes nothing could run the queue later: the function runs at once, in a
// new coroutine, whose hook is on (the collector turns off only its own thread's), under what
// is left of the time of the close; its errors are dropped, as a yield is.
int QueueFinalizer(lua_State* L) {
    if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) return 0;
    GetKey(L, -1, &kGameFinalizerKey);
    if (lua_isnil(L, -1)) return 0;
    if (CLua::IsClosing(L)) {
        if (CLua::MustStop(L)) return 0;
        lua_State* thread = lua_newthread(L);
        lua_pushvalue(L, -2);
        lua_pushvalue(L, 1);
        lua_xmove(L, thread, 2);
        // The watchdog prompts the coroutine's hook, which ends a long C call in it at the budget.
        lua_State* previous = CLua::EnterThread(L, thread);
        lua_resume(thread, 1);
        CLua::LeaveThread(L, previous);
        return 0;
    }
    PushRouting(L, kSlotQueue);
    const int n = static_cast<int>(lua_objlen(L, -1));
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, n + 1);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, n + 2);
    return 0;
}

// newproxy([boolean or proxy]).
int NewProxy(lua_State* L) {
    lua_settop(L, 1);
    lua_newuserdata(L, 0);
    if (lua_toboolean(L, 1) == 0) return 1;
    if (lua_isboolean(L, 1)) {
        lua_createtable(L, 0, 1);
        lua_pushboolean(L, 1);
        SetKey(L, -2, &kStandInKey);
    } else {
        const bool valid = lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1) && IsProxyMetatable(L, -1);
        luaL_argcheck(L, valid, 1, "boolean or proxy expected");
    }
    lua_setmetatable(L, 2);
    return 1;
}

// getmetatable: for a proxy or an engine object, its "__metatable" when it has one, else
// the stand-in; anything else goes to Lua's own (upvalue 1).
int GetMetatable(lua_State* L) {
    luaL_checkany(L, 1);
    lua_settop(L, 1);
    if (lua_getmetatable(L, 1)) {
        GetKey(L, 2, &kStandInKey);
        const bool routed = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (routed) {
            lua_getfield(L, 2, "__metatable");
            if (!lua_isnil(L, -1)) return 1;
            lua_pop(L, 1);
            PushStandIn(L, 2);
            return 1;
        }
        lua_pop(L, 1);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// debug.getmetatable: the stand-in of a proxy's or an engine object's metatable, and what
// getmetatable gives for a stand-in.
int DebugGetmetatable(lua_State* L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    if (PushStandIn(L, -1)) return 1;
    GetKey(L, -1, &kRealKey);
    const bool standIns = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (standIns) lua_getfield(L, -1, "__metatable");
    return 1;
}

// rawget and rawset reach a stand-in's real metatable as reading and writing do; anything else
// goes to Lua's own (upvalue 1).
int CallOriginal(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int RawGet(lua_State* L) {
    bool proxy = false;
    const int given = lua_gettop(L);
    if (!PushRealOfStandIn(L, 1, proxy)) return CallOriginal(L);
    lua_settop(L, given);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    return StandInIndex(L);
}

int RawSet(lua_State* L) {
    bool proxy = false;
    const int given = lua_gettop(L);
    if (!PushRealOfStandIn(L, 1, proxy)) return CallOriginal(L);
    lua_settop(L, given);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    lua_settop(L, 3);
    StandInNewindex(L);
    lua_settop(L, 1);
    return 1;
}

void WrapGlobal(lua_State* L, const char* name, lua_CFunction wrapper) {
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

}  // namespace

void OpenFinalizerRouting(lua_State* L) {
    PushKey(L, &kRoutingKey);
    lua_createtable(L, 4, 0);
    lua_pushcfunction(L, StandInIndex);
    lua_rawseti(L, -2, kSlotIndex);
    lua_pushcfunction(L, StandInNewindex);
    lua_rawseti(L, -2, kSlotNewindex);
    lua_createtable(L, 0, 0);
    lua_rawseti(L, -2, kSlotQueue);
    lua_pushcfunction(L, QueueFinalizer);
    lua_rawseti(L, -2, kSlotQueueFinalizer);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushcfunction(L, NewProxy);
    lua_setfield(L, LUA_GLOBALSINDEX, "newproxy");
    WrapGlobal(L, "getmetatable", GetMetatable);
    WrapGlobal(L, "rawget", RawGet);
    WrapGlobal(L, "rawset", RawSet);
    lua_getglobal(L, LUA_DBLIBNAME);
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, DebugGetmetatable);
        lua_setfield(L, -2, "getmetatable");
    }
    lua_pop(L, 1);
    luaL_getmetatable(L, LUA_FILEHANDLE);
    if (lua_istable(L, -1)) ShowMetatableThroughStandIn(L, -1);
    lua_pop(L, 1);
}

void ShowMetatableThroughStandIn(lua_State* L, int index) {
    MakeStandIn(L, index, false);
    lua_pop(L, 1);
}

bool HasQueuedFinalizers(lua_State* L) {
    GetKey(L, LUA_REGISTRYINDEX, &kRoutingKey);
    bool queued = false;
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, kSlotQueue);
        queued = lua_istable(L, -1) && lua_objlen(L, -1) > 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return queued;
}

void RunFinalizerQueue(lua_State* L) {
    const int base = lua_gettop(L);
    PushRouting(L, kSlotQueue);
    const int queue = lua_gettop(L);
    for (;;) {
        CLua::StopPending(L);
        const int n = static_cast<int>(lua_objlen(L, queue));
        if (n < 2) break;
        lua_rawgeti(L, queue, n);
        lua_rawgeti(L, queue, n - 1);
        lua_pushnil(L);
        lua_rawseti(L, queue, n);
        lua_pushnil(L);
        lua_rawseti(L, queue, n - 1);
        lua_call(L, 1, 0);
    }
    lua_settop(L, base);
}

}  // namespace kestrin
