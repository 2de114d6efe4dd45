#include "SCRIPT/LuaCallBounds.h"

#include <cstddef>
#include <lua.hpp>

#include "SCRIPT/CLua.h"
#include "SCRIPT/LuaFinalizers.h"

namespace kestrin {

namespace {

// Results of string.rep larger than this are made by doubling.
constexpr size_t kRepByDoubling = 64 * 1024;

// Calls Lua's own function (upvalue 1) with all the arguments; its results are returned.
int CallOriginal(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Lua's string.rep adds the string count times, even an empty one: 2^31 rounds for nothing.
int StringRep(lua_State* L) {
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    const int count = luaL_checkint(L, 2);
    if (length == 0 || count <= 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    if (static_cast<size_t>(count) > CLua::MemoryLeft(L) / length) {
        lua_pushliteral(L, "not enough memory");
        return lua_error(L);
    }
    if (length * static_cast<size_t>(count) <= kRepByDoubling) return CallOriginal(L);
    // Lua's own adds the string a character at a time: most of a second for 30 MiB. By
    // doubling, Lua's concatenation copies each byte of the result about twice.
    lua_settop(L, 1);
    lua_pushliteral(L, "");
    for (unsigned left = static_cast<unsigned>(count);;) {
        if (left & 1u) {
            if (lua_objlen(L, 2) == 0) {
                lua_pushvalue(L, 1);
            } else {
                lua_pushvalue(L, 2);
                lua_pushvalue(L, 1);
                lua_concat(L, 2);
            }
            lua_replace(L, 2);
        }
        left >>= 1;
        if (left == 0) break;
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
        lua_replace(L, 1);
    }
    return 1;
}

int LessThan(lua_State* L) {
    lua_pushboolean(L, lua_lessthan(L, 1, 2));
    return 1;
}

int TableSort(lua_State* L) {
    if (lua_isnoneornil(L, 2)) {
        lua_settop(L, 1);
        lua_pushcfunction(L, LessThan);
    }
    return CallOriginal(L);
}

// coroutine.resume (Lua's own is upvalue 1).
int Resume(lua_State* L) {
    lua_State* thread = lua_tothread(L, 1);
    lua_State* previous = thread ? CLua::EnterThread(L, thread) : nullptr;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    if (thread) CLua::LeaveThread(L, previous);
    if (status != 0) return lua_error(L);
    CLua::StopPending(L);
    return lua_gettop(L);
}

// The function coroutine.wrap gives: upvalue 1 the coroutine, 2 the resume above. An error
// goes on with the place of the call in front, as Lua's own does.
int ResumeWrapped(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (!lua_toboolean(L, 1)) {
        if (lua_isstring(L, 2)) {
            luaL_where(L, 1);
            lua_pushvalue(L, 2);
            lua_concat(L, 2);
        } else {
            lua_pushvalue(L, 2);
        }
        return lua_error(L);
    }
    return lua_gettop(L) - 1;
}

// coroutine.wrap: upvalue 1 coroutine.create, 2 the resume above.
int Wrap(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushcclosure(L, ResumeWrapped, 2);
    return 1;
}

int CollectGarbage(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    RunFinalizerQueue(L);
    return 1;
}

// table[name] = wrapper with the old table[name] as upvalue 1, for the table on top.
void Wrap(lua_State* L, const char* name, lua_CFunction wrapper) {
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, -2, name);
}

}  // namespace

void OpenCallBounds(lua_State* L) {
    lua_getglobal(L, LUA_STRLIBNAME);
    Wrap(L, "rep", StringRep);
    lua_pop(L, 1);
    lua_getglobal(L, LUA_TABLIBNAME);
    Wrap(L, "sort", TableSort);
    lua_pop(L, 1);
    lua_getglobal(L, LUA_COLIBNAME);
    Wrap(L, "resume", Resume);
    lua_getfield(L, -1, "create");
    lua_getfield(L, -2, "resume");
    lua_pushcclosure(L, Wrap, 2);
    lua_setfield(L, -2, "wrap");
    lua_pop(L, 1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    Wrap(L, "collectgarbage", CollectGarbage);
    lua_pop(L, 1);
}

}  // namespace kestrin
