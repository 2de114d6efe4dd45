#pragma once
// Finalizers a game sets never run inside Lua's collector. Lua 5.1 calls a "__gc" metamethod
// from the collector with every hook off, so one that loops would hold the game past its run
// limit and its close, and hold the end of the program (the state closes then).
//
// A game makes finalizable objects only with newproxy: the other userdata it can reach (open
// files, the host object) keep the engine's own metatables. So:
// - newproxy is the engine's: newproxy(true) gives a proxy whose metatable, as the game sees
//   it (getmetatable), is a stand-in table: what is read from it or written to it reaches the
//   real metatable, but a "__gc" written there is kept aside, and the real "__gc" is the
//   engine's: it only queues the object and the game's function. The queue runs after the
//   game's call returns (and at once after collectgarbage), with hooks on, under the run
//   limit and the close request; a finalizer whose call fails or is stopped is not run again.
//   newproxy(p) shares p's metatable, as Lua's does; newproxy(false) has none.
// - the metatables of files and of the host object are shown the same way, where a "__gc" or
//   "__metatable" written is refused with an error that says so;
// - getmetatable gives the stand-in (or the "__metatable" set through it), debug.getmetatable
//   the stand-in, never the real metatable; rawget and rawset reach a stand-in's metatable as
//   reading and writing do (next and pairs see a stand-in empty). debug.setmetatable is not
//   there (SCRIPT/LuaConfinement.h).
// When the state closes, what is queued and then the finalizers of the proxies still reachable
// run (these in a coroutine each, whose hook is on) within CLua::kCloseFinalizerBudgetMs in
// all; what is left when the time is up is dropped.
struct lua_State;

namespace kestrin {

// Puts the above in place (after ConfineLuaLibraries). Raises Lua errors (memory): run
// protected.
void OpenFinalizerRouting(lua_State* L);

// Shows the metatable at index (an engine object's) through a stand-in, as above.
void ShowMetatableThroughStandIn(lua_State* L, int index);

// True when finalizers wait in the queue.
bool HasQueuedFinalizers(lua_State* L);

// Runs the queued finalizers, the latest queued first, each taken off before it is called;
// stops at the first error, which it raises. Checks the running call's stop before each one.
void RunFinalizerQueue(lua_State* L);

}  // namespace kestrin
