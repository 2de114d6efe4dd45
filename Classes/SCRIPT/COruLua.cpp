/*
 * Binds the Lua class "COruLua" to the engine. RegisterClass builds one metatable whose __index
 * table holds seventeen C closures, makes the global "COruLua" callable so scripts can create
 * objects with no host, and stores one host-bound object in the registry. Each bound method goes
 * through Dispatch, which checks argument 1 against the metatable, clears the host's Result, runs
 * a C++ body that reads arguments without raising Lua errors, and only afterwards pushes the
 * prepared SValue. CallFunctionWithTable calls a global function in protected mode with the
 * registry object and an optional string table, runs queued finalizers, then restores the stack.
 */
#include "SCRIPT/COruLua.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <exception>
#include <lua.hpp>

#include "CORE/CInput.h"
#include "CORE/CTimer.h"
#include "CORE/StringHelpers.h"
#include "CORE/TeardownStep.h"
#include "SCRIPT/CScriptBlock.h"
#include "SCRIPT/CScriptBlockList.h"
#include "SCRIPT/CScriptState.h"
#include "SCRIPT/ILuaScriptHost.h"
#include "SCRIPT/LuaFinalizers.h"
#include "SCRIPT/ScriptMessages.h"

namespace kestrin {

namespace {

// Serves as the registry name of the metatable, the global name of the constructor table, and the
// __metatable value, so getmetatable on an object gives this string.
const char kClassName[] = "COruLua";

// The userdata behind a "COruLua" value. Objects made from Lua have no host.
struct SHostBox {
    // Null for objects made by Construct; only RegisterClass sets it, for the registry object.
    // Dispatch treats a null host like a foreign value and pushes nil.
    COruLua* host;
};

// Lua numbers into the engine's ints: NaN reads as 0, values out of range are clamped,
// the rest truncated toward zero.
int32_t ClampToInt(double value) {
    if (std::isnan(value)) return 0;
    // The comparisons are done in double: 3e9 gives INT32_MAX, 2147483646.9 truncates to
    // 2147483646 and -2.7 to -2.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Argument readers: none of them can raise a Lua error (no conversion, no metamethod).
// A string holding a NUL byte is no argument: the engine takes names and texts only up to
// the NUL in places (a file name is "..\0/x" to a check and ".." to the system).
bool ArgString(lua_State* L, int index, std::string& out) {
    // Numbers are refused, not converted; converting would make lua_tolstring rewrite the slot in
    // place, which breaks lua_next when the slot is a key in ForEachEntry.
    if (lua_type(L, index) != LUA_TSTRING) return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // memchr scans the full length, so a 4-byte "ab\0c" is refused and out is left unchanged.
    if (std::memchr(text, '\0', length)) return false;
    out.assign(text, length);
    return true;
}

// True when the value at index is a string with a NUL byte (see ArgString).
bool HoldsNul(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING) return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::memchr(text, '\0', length) != nullptr;
}

bool ArgNumber(lua_State* L, int index, double& out) {
    // Numeric strings such as "5" are refused. NaN and infinities pass, and callers handle them
    // through ClampToInt or range tests.
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    out = lua_tonumber(L, index);
    return true;
}

// Visits each raw entry of the table at index; the key is at -2 and the value at -1.
template <class Visit>
void ForEachEntry(lua_State* L, int index, Visit visit) {
    // The index is made absolute before lua_pushnil shifts the stack: with the table at -1 and top
    // 3 it becomes 3, while -1 would then name the nil key.
    if (index < 0) index = lua_gettop(L) + index + 1;
    lua_pushnil(L);
    // lua_next pops the old key and pushes the next key and value. The visitor must leave the
    // stack balanced, because only the value is popped and the key must remain for the next step.
    while (lua_next(L, index) != 0) {
        visit();
        lua_pop(L, 1);
    }
}

// True when a key or a value of the table at index is a string with a NUL byte: the table is
// then no argument, as such a string is none.
bool TableHoldsNul(lua_State* L, int index) {
    bool found = false;
    // The or short-circuits, so once a NUL is found the rest of the traversal no longer calls
    // HoldsNul.
    ForEachEntry(L, index, [&] { found = found || HoldsNul(L, -2) || HoldsNul(L, -1); });
    return found;
}

// Empty when ArgString refuses the value; the callers here check the Lua type first.
std::string EntryString(lua_State* L, int index) {
    std::string text;
    ArgString(L, index, text);
    return text;
}

// Pushes a prepared value. Nothing in this frame has a destructor, so a memory error
// raised by Lua here unwinds no C++ object.
void PushValue(lua_State* L, const COruLua::SValue& value) {
    // kNone and kNil both reach the default and push nil; PushResult keeps kNone from being pushed
    // at all.
    switch (value.kind) {
        case COruLua::SValue::kNumber: lua_pushnumber(L, value.number); break;
        case COruLua::SValue::kBoolean: lua_pushboolean(L, value.boolean ? 1 : 0); break;
        case COruLua::SValue::kString: lua_pushlstring(L, value.text.data(), value.text.size()); break;
        case COruLua::SValue::kTable:
            // keys and values are parallel vectors filled together by Set, so values[i] exists for
            // every key and keys.size() is the record hint.
            lua_createtable(L, 0, static_cast<int>(value.keys.size()));
            for (size_t i = 0; i < value.keys.size(); ++i) {
                // Recursion builds nested tables depth-first. The key is pushed before the value
                // so that lua_rawset finds the table at -3.
                PushValue(L, value.keys[i]);
                PushValue(L, value.values[i]);
                lua_rawset(L, -3);
            }
            break;
        default: lua_pushnil(L); break;
    }
}

int PushResult(lua_State* L, const COruLua::SValue& value) {
    // Zero results: debug, setScriptStatus, setScriptStack, setEventHandler and tag leave kNone,
    // so they return nothing, even after an argument error.
    if (value.kind == COruLua::SValue::kNone) return 0;
    PushValue(L, value);
    return 1;
}

// The host of the object the method was called on (argument 1), or null when it is not
// a "COruLua" object or has no host. The class metatable is upvalue 1 of every method.
COruLua* SelfHost(lua_State* L) {
    // lua_getmetatable pushes nothing when there is no metatable, so the pop below runs only when
    // a metatable was pushed.
    if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) return nullptr;
    // The check is identity against the closure's own upvalue, not the registry name, so only
    // userdata given this very metatable are read as SHostBox.
    bool same = lua_rawequal(L, -1, lua_upvalueindex(1)) != 0;
    lua_pop(L, 1);
    if (!same) return nullptr;
    // The cast matches Construct and RegisterClass, the two places here that give this metatable,
    // both to SHostBox-sized userdata.
    return static_cast<SHostBox*>(lua_touserdata(L, 1))->host;
}

// A trace line through the interpreter (ILuaScriptHost::TraceLua).
void Trace(ILuaScriptHost& owner, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Trace(ILuaScriptHost& owner, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    owner.TraceLua(level, format, args);
    va_end(args);
}

// The shared body signature: arguments are read from index 2 on, host carries Result and errors,
// and owner is the non-null interpreter checked by RunBody.
typedef void (*MethodBody)(lua_State* L, COruLua& host, ILuaScriptHost& owner);

// Runs a method's C++ part; every C++ object it makes is gone when it returns.
void RunBody(lua_State* L, COruLua& host, MethodBody body) {
    // Result is a member reused across calls; clearing it means a body that sets nothing yields
    // kNone and not the previous method's value.
    host.Result() = COruLua::SValue();
    ILuaScriptHost* owner = host.GetOwner();
    // A host constructed with a null owner, or one whose destructor has cleared it, makes every
    // bound method return nil without running its body.
    if (!owner) {
        host.Result().kind = COruLua::SValue::kNil;
        return;
    }
    // Catches C++ exceptions thrown while building values, for example std::bad_alloc from
    // strings. It turns them into the last error "Lua: <what>" and a nil result.
    try {
        body(L, host, *owner);
    } catch (const std::exception& e) {
        host.SetLastErrorText(std::string("Lua: ") + e.what());
        host.Result() = COruLua::SValue();
        host.Result().kind = COruLua::SValue::kNil;
    }
}

// The body fills Result in C++. PushResult makes its Lua calls only after the body's C++
// temporaries are gone, so a Lua memory error during the push crosses no destructor.
int Dispatch(lua_State* L, MethodBody body) {
    COruLua* host = SelfHost(L);
    if (!host) {
        lua_pushnil(L);
        return 1;
    }
    RunBody(L, *host, body);
    return PushResult(L, host->Result());
}

// --- The methods ---

void Debug(lua_State* L, COruLua& host, ILuaScriptHost& owner) {
    std::string text;
    // ArgumentError returns void, so debug(5) or debug("a\0b") traces the error and returns
    // nothing.
    if (!ArgString(L, 2, text)) return host.ArgumentError("debug");
    // The text goes in as a %s argument, so any % in a script message is printed literally.
    Trace(owner, 0, "Lua: %s", text.c_str());
}

void Random(lua_State*, COruLua& host, ILuaScriptHost& owner) {
    host.Result() = COruLua::SValue::Number(owner.DrawLuaRandom());
}

void Tag(lua_State* L, COruLua& host, ILuaScriptHost& owner) {
    CScriptBlock block(CScriptBlock::kTag, 0, std::string());
    std::string name;
    if (ArgString(L, 2, name)) {
        block.SetName(name);
    } else if (lua_type(L, 2) == LUA_TTABLE && !TableHoldsNul(L, 2)) {
        ForEachEntry(L, 2, [&] {
            int keyType = lua_type(L, -2), valueType = lua_type(L, -1);
            // Only integer key 1 names the tag: tag{"wait", time=300} gives name "wait" and
            // attribute time. Keys 2 and up, and entries with other types, are ignored.
            if (keyType == LUA_TNUMBER && lua_tonumber(L, -2) == 1 && valueType == LUA_TSTRING) {
                block.SetName(EntryString(L, -1));
            } else if (keyType == LUA_TSTRING && valueType == LUA_TNUMBER) {
                // Numbers become text from the clamped int, so time=1.9 and time=1 give the same
                // attribute.
                block.SetAttribute(EntryString(L, -2), IntToString(ClampToInt(lua_tonumber(L, -1))));
            } else if (keyType == LUA_TSTRING && valueType == LUA_TSTRING) {
                block.SetAttribute(EntryString(L, -2), EntryString(L, -1));
            }
        });
    } else {
        // A number, a string with a NUL, or a table with a NUL key or value runs no tag.
        return host.ArgumentError("tag");
    }
    // The block is moved here and must not be read after this call.
    owner.RunLuaTag(std::move(block));
    // The tag may have run Lua again, whose methods left their results here.
    host.Result() = COruLua::SValue();
}

void Var(lua_State* L, COruLua& host, ILuaScriptHost& owner) {
    std::string expression;
    // Unlike debug or tag, a bad argument here gives an explicit nil rather than no value.
    if (!ArgString(L, 2, expression)) {
        host.ArgumentError("var");
        host.Result().kind = COruLua::SValue::kNil;
        return;
    }
    host.Result() = COruLua::SValue::String(owner.EvaluateLuaExpression(expression));
}

void GetScriptStatus(lua_State*, COruLua& host, ILuaScriptHost& owner) {
    host.Result() = COruLua::SValue::Number(owner.GetLuaCaret().GetStatus());
}

void SetScriptStatus(lua_State* L, COruLua& host, ILuaScriptHost& owner) {
    double status = 0;
    // A non-number is refused; setScriptStatus(2.5) stores 2 and NaN stores 0.
    if (!ArgNumber(L, 2, status)) return host.ArgumentError("setScriptStatus");
    owner.GetLuaCaret().SetStatus(ClampToInt(status));
}

// Builds {file=..., index=...}, the same keys that setScriptStack and getScriptBlock read.
COruLua::SValue Position(const CCaret& caret) {
    COruLua::SValue entry = COruLua::SValue::Table();
    entry.Set(COruLua::SValue::String("file"), COruLua::SValue::String(caret.file));
    entry.Set(COruLua::SValue::String("index"), COruLua::SValue::Number(caret.index));
    return entry;
}

void GetScriptStack(lua_State*, COruLua& host, ILuaScriptHost& owner) {
    COruLua::SValue stack = COruLua::SValue::Table();
    // Keys start at 0: two stack entries give {[0]=first, [1]=second, [2]=current caret}, so
    // ipairs skips entry 0.
    double key = 0;
    for (const auto& caret : owner.GetLuaCallStack()) stack.Set(COruLua::SValue::Number(key++), Position(caret));
    stack.Set(COruLua::SValue::Number(key), Position(owner.GetLuaCaret()));
    host.Result() = std::move(stack);
}

void SetScriptStack(lua_State* L, COruLua& host, ILuaScriptHost& owner) {
    // The argument is checked before the traversal, so a table containing a NUL changes neither
    // file nor index.
    if (lua_type(L, 2) != LUA_TTABLE || TableHoldsNul(L, 2)) return host.ArgumentError("setScriptStack");
    bool hasFile = false, hasIndex = false, bad = false;
    std::string file;
    double index = 0;
    ForEachEntry(L, 2, [&] {
        // Non-string keys, other key names and wrongly typed values are ignored: {file="a.txt",
        // index="3"} sets only the file.
        if (lua_type(L, -2) != LUA_TSTRING) return;
        std::string key = EntryString(L, -2);
        if (key == "file" && lua_type(L, -1) == LUA_TSTRING) {
            file = EntryString(L, -1);
            hasFile = true;
        } else if (key == "index" && lua_type(L, -1) == LUA_TNUMBER) {
            index = lua_tonumber(L, -1);
            hasIndex = true;
            // A negative (or NaN) block index would point before the script.
            if (std::isnan(index) || index < 0) bad = true;
        }
    });
    // bad is acted on only after the whole table is read, so a bad index also blocks a valid file
    // in the same table and nothing is written.
    if (bad) return host.ArgumentError("setScriptStack");
    if (hasFile) owner.GetLuaCaret().file = file;
    // The index is clamped but not checked against the block count.
    if (hasIndex) owner.GetLuaCaret().index = ClampToInt(index);
}

void GetScriptBlock(lua_State* L, COruLua& host, ILuaScriptHost& owner) {
    // Result is set before any check, so a refused argument or a missing block returns an empty
    // table rather than nil.
    host.Result() = COruLua::SValue::Table();
    if (lua_type(L, 2) != LUA_TTABLE || TableHoldsNul(L, 2)) return host.ArgumentError("getScriptBlock");
    std::string file;
    double index = 0;
    ForEachEntry(L, 2, [&] {
        if (lua_type(L, -2) != LUA_TSTRING) return;
        std::string key = EntryString(L, -2);
        // Missing keys leave file empty and index 0, so getScriptBlock{} asks for block 0 of the
        // list returned for an empty name.
        if (key == "file" && lua_type(L, -1) == LUA_TSTRING) file = EntryString(L, -1);
        if (key == "index" && lua_type(L, -1) == LUA_TNUMBER) index = lua_tonumber(L, -1);
    });
    CScriptBlockList& blocks = owner.GetLuaScriptBlocks(file);
    // These tests run on the double before any cast: -1, NaN and 1e20 fail here instead of
    // wrapping in size_t. 2.5 passes and reads block 2. A null entry also counts as not found.
    if (std::isnan(index) || index < 0 || index >= static_cast<double>(blocks.size()) ||
        !blocks[static_cast<size_t>(index)]) {
        // The error becomes the last error and a level 1 trace, and the result stays the empty
        // table.
        host.SetLastErrorText(owner.EngineText(scriptmsg::kLuaBlockNotFound));
        Trace(owner, 1, "%s", host.GetLastError().c_str());
        return;
    }
    const CScriptBlock& block = *blocks[static_cast<size_t>(index)];
    COruLua::SValue& result = host.Result();
    // type is the numeric value of the block's kind; command is its name.
    result.Set(COruLua::SValue::String("type"), COruLua::SValue::Number(block.GetKind()));
    result.Set(COruLua::SValue::String("line"), COruLua::SValue::Number(block.GetLine()));
    result.Set(COruLua::SValue::String("command"), COruLua::SValue::String(block.GetName()));
    COruLua::SValue parameters = COruLua::SValue::Table();
    // Every attribute is returned as a string, in the order GetAttributes yields them.
    for (const auto& attribute : block.GetAttributes()) {
        parameters.Set(COruLua::SValue::String(attribute.first), COruLua::SValue::String(attribute.second));
    }
    result.Set(COruLua::SValue::String("parameter"), std::move(parameters));
}

void SetEventHandler(lua_State* L, COruLua& host, ILuaScriptHost& owner) {
    if (lua_type(L, 2) != LUA_TTABLE || TableHoldsNul(L, 2)) return host.ArgumentError("setEventHandler");
    ForEachEntry(L, 2, [&] {
        // Only string-to-string entries count, and unknown keys are ignored. onClickWait and
        // onClickWaitIn set the same handler, so if both are present the one lua_next visits last
        // wins.
        if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) return;
        std::string key = EntryString(L, -2);
        if (key == "onEnterFrame") {
            owner.SetLuaHandlerName(ILuaScriptHost::kLuaEnterFrame, EntryString(L, -1));
        } else if (key == "onClickWait" || key == "onClickWaitIn") {
            owner.SetLuaHandlerName(ILuaScriptHost::kLuaClickWaitIn, EntryString(L, -1));
        } else if (key == "onClickWaitOut") {
            owner.SetLuaHandlerName(ILuaScriptHost::kLuaClickWaitOut, EntryString(L, -1));
        }
    });
}

// Shared by the five key queries: query is the CInput member to call, and name labels argument
// errors.
void Key(lua_State* L, COruLua& host, const char* name, bool (CInput::*query)(int)) {
    double key = 0;
    if (!ArgNumber(L, 2, key)) {
        host.ArgumentError(name);
        host.Result().kind = COruLua::SValue::kNil;
        return;
    }
    // Key numbers outside 0-255 name no key: never pressed.
    CInput* input = CInput::GetInstance();
    // The range is tested on the double before the cast: 255.9 asks for key 255, while 256, -0.5,
    // NaN or a missing CInput give false.
    bool pressed = input && !std::isnan(key) && key >= 0 && key < 256 && (input->*query)(static_cast<int>(key));
    host.Result().kind = COruLua::SValue::kBoolean;
    host.Result().boolean = pressed;
}

void IsPush(lua_State* L, COruLua& host, ILuaScriptHost&) { Key(L, host, "isPush", &CInput::IsPush); }
void IsDown(lua_State* L, COruLua& host, ILuaScriptHost&) { Key(L, host, "isDown", &CInput::IsDown); }
void IsDownEdge(lua_State* L, COruLua& host, ILuaScriptHost&) { Key(L, host, "isDownEdge", &CInput::IsDownEdge); }
void IsUpEdge(lua_State* L, COruLua& host, ILuaScriptHost&) { Key(L, host, "isUpEdge", &CInput::IsUpEdge); }
// isDecide asks the same IsDownEdge as isDownEdge; only the name used in its argument errors
// differs.
void IsDecide(lua_State* L, COruLua& host, ILuaScriptHost&) { Key(L, host, "isDecide", &CInput::IsDownEdge); }

void GetMousePoint(lua_State*, COruLua& host, ILuaScriptHost&) {
    // Stays default-constructed when there is no CInput instance.
    CPoint point;
    if (CInput* input = CInput::GetInstance()) point = input->GetMousePoint();
    COruLua::SValue result = COruLua::SValue::Table();
    result.Set(COruLua::SValue::String("x"), COruLua::SValue::Number(point.GetX()));
    result.Set(COruLua::SValue::String("y"), COruLua::SValue::Number(point.GetY()));
    host.Result() = std::move(result);
}

// "now" needs no interpreter.
int MethodNow(lua_State* L) {
    // Reads no argument and skips the self check, so it answers on objects made by COruLua() and
    // with any first argument. It returns 0 when there is no timer.
    CTimer* timer = CTimer::GetInstance();
    lua_pushnumber(L, timer ? timer->GetTime() : 0);
    return 1;
}

// Each MethodX is the lua_CFunction that runs body X through Dispatch.
#define KESTRIN_LUA_METHOD(name) \
    int Method##name(lua_State* L) { return Dispatch(L, &name); }
KESTRIN_LUA_METHOD(Debug)
KESTRIN_LUA_METHOD(Random)
KESTRIN_LUA_METHOD(Tag)
KESTRIN_LUA_METHOD(Var)
KESTRIN_LUA_METHOD(GetScriptStatus)
KESTRIN_LUA_METHOD(SetScriptStatus)
KESTRIN_LUA_METHOD(GetScriptStack)
KESTRIN_LUA_METHOD(SetScriptStack)
KESTRIN_LUA_METHOD(GetScriptBlock)
KESTRIN_LUA_METHOD(SetEventHandler)
KESTRIN_LUA_METHOD(IsPush)
KESTRIN_LUA_METHOD(IsDown)
KESTRIN_LUA_METHOD(IsDownEdge)
KESTRIN_LUA_METHOD(IsUpEdge)
KESTRIN_LUA_METHOD(IsDecide)
KESTRIN_LUA_METHOD(GetMousePoint)
#undef KESTRIN_LUA_METHOD

// clang-format off
const lua_CFunction kMethods[17] = {
    MethodDebug,         MethodNow,          MethodRandom,     MethodTag,        MethodVar,
    MethodGetScriptStatus, MethodSetScriptStatus, MethodGetScriptStack, MethodSetScriptStack,
    MethodGetScriptBlock, MethodSetEventHandler, MethodIsPush,     MethodIsDown,     MethodIsDownEdge,
    MethodIsUpEdge,      MethodIsDecide,     MethodGetMousePoint,
};
// clang-format on

// COruLua() from Lua: an object without interpreter. The metatable is upvalue 1.
int Construct(lua_State* L) {
    // host is set to null right after allocation, before the metatable makes the value usable as a
    // COruLua object.
    SHostBox* box = static_cast<SHostBox*>(lua_newuserdata(L, sizeof(SHostBox)));
    box->host = nullptr;
    // The constructor carries the same metatable as the methods, so SelfHost accepts these objects
    // and then finds a null host.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, -2);
    return 1;
}

struct SRegisterContext {
    COruLua* host;
    // The registry slot written back by RegisterClass; it stays LUA_NOREF until then.
    int reference;
};

// Runs protected (CLua::RunProtected): a memory error leaves through here, past no C++ object.
int RegisterClass(lua_State* L) {
    SRegisterContext* context = static_cast<SRegisterContext*>(CLua::TakeContext(L));
    // A null context registers nothing.
    if (!context) return 0;
    // If a registry table of this name already exists, luaL_newmetatable pushes it, so registering
    // again refills the same metatable.
    luaL_newmetatable(L, kClassName);
    int metatable = lua_gettop(L);
    lua_createtable(L, 0, 17);
    // Index i pairs kMethods[i] with kMethodNames[i], so both arrays must keep one order; entry 1,
    // for example, is MethodNow named "now".
    for (int i = 0; i < 17; ++i) {
        lua_pushvalue(L, metatable);
        // Upvalue 1 of each closure is the metatable that SelfHost compares against.
        lua_pushcclosure(L, kMethods[i], 1);
        lua_setfield(L, -2, COruLua::kMethodNames[i]);
    }
    lua_setfield(L, metatable, "__index");
    lua_pushstring(L, kClassName);
    lua_setfield(L, metatable, "__metatable");
    ShowMetatableThroughStandIn(L, metatable);

    // The global COruLua is an empty table whose metatable's __call runs Construct, so COruLua()
    // creates an object with no host; the table itself has no methods.
    lua_createtable(L, 0, 0);
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, metatable);
    lua_pushcclosure(L, Construct, 1);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_GLOBALSINDEX, kClassName);

    // This registry object is the only one with a host; CallGlobal pushes it as the first
    // argument.
    SHostBox* box = static_cast<SHostBox*>(lua_newuserdata(L, sizeof(SHostBox)));
    box->host = context->host;
    lua_pushvalue(L, metatable);
    lua_setmetatable(L, -2);
    // luaL_ref pops the userdata and keeps it reachable through the registry.
    context->reference = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

struct SCallContext {
    const char* name;
    // Only read. An empty map means the function gets just the host object.
    const std::map<std::string, std::string>* table;
    int reference;
};

// Runs protected (CLua::RunProtected); nothing in this frame has a destructor. The game's
// Lua finds this function below its own (debug.getinfo): called so, it does nothing.
int CallGlobal(lua_State* L) {
    SCallContext* context = static_cast<SCallContext*>(CLua::TakeContext(L));
    if (!context) return 0;
    // A missing global pushes nil, and lua_call on nil raises a Lua error that RunProtected
    // returns as a failure status.
    lua_getfield(L, LUA_GLOBALSINDEX, context->name);
    lua_rawgeti(L, LUA_REGISTRYINDEX, context->reference);
    int arguments = 1;
    // With entries, for example {"x"="1"}, the call is f(host, {x="1"}); with none it is f(host).
    if (!context->table->empty()) {
        lua_createtable(L, 0, static_cast<int>(context->table->size()));
        for (auto it = context->table->begin(); it != context->table->end(); ++it) {
            lua_pushlstring(L, it->first.data(), it->first.size());
            lua_pushlstring(L, it->second.data(), it->second.size());
            lua_rawset(L, -3);
        }
        arguments = 2;
    }
    // nresults is 0, so the function's return values are dropped.
    lua_call(L, arguments, 0);
    return 0;
}

}  // namespace

// clang-format off
const char* const COruLua::kMethodNames[17] = {
    "debug",          "now",          "random",          "tag",      "var",    "getScriptStatus",
    "setScriptStatus", "getScriptStack", "setScriptStack", "getScriptBlock", "setEventHandler",
    "isPush",         "isDown",       "isDownEdge",      "isUpEdge", "isDecide", "getMousePoint",
};
// clang-format on

COruLua::SValue COruLua::SValue::Number(double v) {
    SValue value;
    value.kind = kNumber;
    value.number = v;
    return value;
}

COruLua::SValue COruLua::SValue::String(const std::string& v) {
    SValue value;
    value.kind = kString;
    value.text = v;
    return value;
}

COruLua::SValue COruLua::SValue::Table() {
    SValue value;
    value.kind = kTable;
    return value;
}

// Duplicate keys are not checked: both are pushed, and the later lua_rawset in PushValue wins.
void COruLua::SValue::Set(SValue key, SValue value) {
    keys.push_back(std::move(key));
    values.push_back(std::move(value));
}

// If there is no state or registration fails, m_hostReference stays LUA_NOREF and
// CallFunctionWithTable refuses every call.
COruLua::COruLua(ILuaScriptHost* owner) : m_owner(owner), m_hostReference(LUA_NOREF) { Register(); }

// The state closes here, while the host is whole: finalizers that call it find no interpreter
// (their calls give nil).
COruLua::~COruLua() {
    m_owner = nullptr;
    TeardownStep step("closing the game's Lua state and running its last finalizers");
    CloseState();
}

bool COruLua::Register() {
    // Returns true for failure, like CallFunctionWithTable; with no state nothing is registered.
    if (!m_state) return true;
    SRegisterContext context = {this, LUA_NOREF};
    if (RunProtected(RegisterClass, &context) != 0) {
        TakeError();
        return true;
    }
    // Copied out only on success; context lives in this stack frame.
    m_hostReference = context.reference;
    return false;
}

// Error texts are kept in the game's encoding, as every text that Lua hands over.
std::string COruLua::EngineText(const char* utf8) const { return m_owner ? m_owner->EngineText(utf8) : utf8; }

std::string COruLua::RunLimitText() const {
    // The text is the decimal run limit followed by the engine's message.
    return std::to_string(GetRunLimit()) + EngineText(scriptmsg::kLuaRunLimit);
}

std::string COruLua::CloseText() const { return EngineText(scriptmsg::kLuaClosed); }

void COruLua::TraceRefusal(const char* text) {
    if (m_owner) Trace(*m_owner, 1, "[Lua] %s", text);
}

void COruLua::ArgumentError(const char* method) {
    // For example "Lua: tag" followed by the argument-error text. It becomes the last error
    // whether or not an owner exists to trace it.
    std::string text = std::string("Lua: ") + method + EngineText(scriptmsg::kLuaArgumentError);
    SetLastErrorText(text);
    if (m_owner) Trace(*m_owner, 1, "%s", text.c_str());
}

void COruLua::SetLastErrorText(const std::string& text) { m_lastError = text; }

bool COruLua::CallFunctionWithTable(const std::string& name, const std::map<std::string, std::string>& table) {
    // This fixed failure text is not passed through EngineText.
    if (!m_state || m_hostReference == LUA_NOREF) {
        m_lastError = "not enough memory";
        return true;
    }
    // top is saved so that both paths remove whatever the protected call or its error left on the
    // stack.
    int top = lua_gettop(m_state);
    SCallContext context = {name.c_str(), &table, m_hostReference};
    BeginRun();
    int status = RunProtected(CallGlobal, &context);
    // Queued finalizers run only after a successful call, and a failing finalizer fails the whole
    // call.
    if (status == 0) status = RunQueuedFinalizers();
    EndRun();
    if (status != 0) {
        TakeError();
        lua_settop(m_state, top);
        return true;
    }
    lua_settop(m_state, top);
    return false;
}

// With an empty map the function gets only the host object.
bool COruLua::CallFunction(const std::string& name) { return CallFunctionWithTable(name, {}); }

}  // namespace kestrin
