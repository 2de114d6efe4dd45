#include "SCRIPT/LuaTextMode.h"

#include <cerrno>
#include <cstring>
#include <lua.hpp>

// Lua's errors leave these functions by a long jump: no C++ object lives in their frames.

namespace kestrin {

namespace {

// The next character of a text-mode file: "\r\n" is "\n". The character after a "\r" is looked
// at and put back when it is no "\n" (a "\r" at the end of the stream's buffer finds the "\n"
// in the next read of the file). A lone "\r" stays.
int GetText(std::FILE* f) {
    const int c = std::getc(f);
    if (c != '\r') return c;
    const int next = std::getc(f);
    if (next == '\n') return '\n';
    if (next != EOF) std::ungetc(next, f);
    return c;
}

// A line without its end; false when nothing was left to read.
bool ReadLine(lua_State* L, std::FILE* f) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (;;) {
        const int c = GetText(f);
        if (c == EOF || c == '\n') {
            luaL_pushresult(&b);
            return c == '\n' || lua_objlen(L, -1) > 0;
        }
        luaL_addchar(&b, static_cast<char>(c));
    }
}

// Up to n characters; false when n was not 0 and nothing was left.
bool ReadChars(lua_State* L, std::FILE* f, size_t n) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    size_t got = 0;
    for (; got < n; ++got) {
        const int c = GetText(f);
        if (c == EOF) break;
        luaL_addchar(&b, static_cast<char>(c));
    }
    luaL_pushresult(&b);
    return n == 0 || got > 0;
}

// read(0): "" unless the file is at its end.
bool TestEnd(lua_State* L, std::FILE* f) {
    const int c = std::getc(f);
    std::ungetc(c, f);
    lua_pushlstring(L, nullptr, 0);
    return c != EOF;
}

// "*n": as the io library reads numbers ("\r" is white space before and after one).
bool ReadNumber(lua_State* L, std::FILE* f) {
    lua_Number d;
    if (std::fscanf(f, LUA_NUMBER_SCAN, &d) == 1) {
        lua_pushnumber(L, d);
        return true;
    }
    lua_pushnil(L);
    return false;
}

int PushError(lua_State* L) {
    const int code = errno;
    lua_pushnil(L);
    lua_pushstring(L, std::strerror(code));
    lua_pushinteger(L, code);
    return 3;
}

std::FILE* OpenFileAt(lua_State* L, int index) {
    std::FILE** slot = static_cast<std::FILE**>(luaL_checkudata(L, index, LUA_FILEHANDLE));
    if (!*slot) luaL_error(L, "attempt to use a closed file");
    return *slot;
}

// The iterator of PushTextModeLines: upvalue 1 the file, 2 whether to close it at the end.
int NextLine(lua_State* L) {
    std::FILE* f = *static_cast<std::FILE**>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!f) return luaL_error(L, "file is already closed");
    const bool read = ReadLine(L, f);
    if (std::ferror(f)) return luaL_error(L, "%s", std::strerror(errno));
    if (read) return 1;
    if (lua_toboolean(L, lua_upvalueindex(2))) {
        lua_settop(L, 0);
        lua_getfield(L, lua_upvalueindex(1), "close");
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_call(L, 1, 0);
    }
    return 0;
}

// file:read and file:lines: upvalue 1 the text-mode table, 2 the io library's method.
int FileRead(lua_State* L) {
    std::FILE* f = OpenFileAt(L, 1);
    if (IsTextModeFile(L, 1, lua_upvalueindex(1))) return ReadTextMode(L, f, 2);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int FileLines(lua_State* L) {
    OpenFileAt(L, 1);
    if (IsTextModeFile(L, 1, lua_upvalueindex(1))) {
        PushTextModeLines(L, 1, false);
        return 1;
    }
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

}  // namespace

void NewTextModeTable(lua_State* L, int ioEnv) {
    if (ioEnv < 0) ioEnv = lua_gettop(L) + ioEnv + 1;
    lua_createtable(L, 0, 1);
    lua_getfield(L, ioEnv, "__close");
    lua_setfield(L, -2, "__close");
}

void OpenTextModeMethods(lua_State* L, int textMode) {
    if (textMode < 0) textMode = lua_gettop(L) + textMode + 1;
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_getfield(L, -1, "__index");
    static const struct {
        const char* name;
        lua_CFunction function;
    } kMethods[] = {{"read", FileRead}, {"lines", FileLines}};
    for (const auto& method : kMethods) {
        lua_pushvalue(L, textMode);
        lua_getfield(L, -2, method.name);
        lua_pushcclosure(L, method.function, 2);
        lua_setfield(L, -2, method.name);
    }
    lua_pop(L, 2);
}

bool IsTextModeFile(lua_State* L, int index, int textMode) {
    if (textMode < 0 && textMode > LUA_REGISTRYINDEX) textMode = lua_gettop(L) + textMode + 1;
    if (lua_type(L, index) != LUA_TUSERDATA) return false;
    lua_getfenv(L, index);
    const bool text = lua_rawequal(L, -1, textMode) != 0;
    lua_pop(L, 1);
    return text;
}

// As the io library's read, each format read through GetText.
int ReadTextMode(lua_State* L, std::FILE* f, int first) {
    int count = lua_gettop(L) - 1;
    bool success = true;
    int n = first;
    std::clearerr(f);
    if (count == 0) {
        success = ReadLine(L, f);
        n = first + 1;
    } else {
        luaL_checkstack(L, count + LUA_MINSTACK, "too many arguments");
        for (; count-- && success; n++) {
            if (lua_type(L, n) == LUA_TNUMBER) {
                const size_t chars = static_cast<size_t>(lua_tointeger(L, n));
                success = chars == 0 ? TestEnd(L, f) : ReadChars(L, f, chars);
                continue;
            }
            const char* format = lua_tostring(L, n);
            luaL_argcheck(L, format && format[0] == '*', n, "invalid option");
            switch (format[1]) {
                case 'n': success = ReadNumber(L, f); break;
                case 'l': success = ReadLine(L, f); break;
                case 'a':
                    ReadChars(L, f, ~static_cast<size_t>(0));
                    success = true;
                    break;
                default: return luaL_argerror(L, n, "invalid format");
            }
        }
    }
    if (std::ferror(f)) return PushError(L);
    if (!success) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return n - first;
}

void PushTextModeLines(lua_State* L, int index, bool close) {
    lua_pushvalue(L, index);
    lua_pushboolean(L, close ? 1 : 0);
    lua_pushcclosure(L, NextLine, 2);
}

}  // namespace kestrin
