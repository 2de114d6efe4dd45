#pragma once
// The standard functions a game's Lua could make run long within one C call, where no hook
// fires, are bounded or made to check as they go. What runs long only over many calls
// (table.maxn, table.insert of large tables in a loop) or a single instruction (comparing two
// huge strings) is stopped right after the call by the watchdog's prompt of the hook (see
// SCRIPT/CLua.h). Lua's own functions do the work; these check before calling them:
// - string.rep answers at once when the result is empty ("" of any count, any string 0 times
//   or fewer) or larger than the memory the state has left ("not enough memory"); a large
//   result is made by doubling the string with Lua's concatenation (the same result, with
//   each byte copied about twice, where Lua's own adds one character at a time);
// - table.sort without a comparison function compares through a C function, so that a
//   prompted hook fires between two comparisons of a long sort;
// - coroutine.resume and coroutine.wrap tell the watchdog which coroutine runs, and a
//   resume whose coroutine was stopped (the limit, a close request) stops its resumer too;
// - collectgarbage runs the finalizers it queued (SCRIPT/LuaFinalizers.h) before it returns.
struct lua_State;

namespace kestrin {

// Wraps the functions above in the state's standard libraries (opened before). Raises Lua
// errors (memory): run protected.
void OpenCallBounds(lua_State* L);

}  // namespace kestrin
