#pragma once
// What a game's Lua may reach. A game is data that a player downloads and opens; its Lua gets
// what a game made for the original platform uses, and nothing that serves only a game
// written against its player:
// - kept as they are: the base library (but dofile and loadfile), string, table, math,
//   coroutine, os.time, os.date, os.clock, os.difftime, io.write and open files' methods (but
//   reading in text mode);
// - kept inside the game: io.open, io.lines, io.input and io.output with a name, os.remove,
//   os.rename, dofile, loadfile and require of Lua files reach files only in the game folder
//   and the save folder, under the names and the link rule of the script's file tags; another
//   name fails as an unopenable file does (nil and a message, or Lua's error), traced, and so
//   does a name holding a NUL byte (the system would take it only up to there); a name over
//   4096 bytes fails at once, as the system fails it; files open in text mode unless the mode
//   has "b" (SCRIPT/LuaTextMode.h);
// - require: a module found nowhere fails with Lua's own message and the names tried; one
//   whose search leads outside the folders, or a C module, is refused;
// - refused with an error that says so, traced: os.execute with a command (without one it
//   answers that no shell is there), io.popen, package.loadlib, C modules through require,
//   os.tmpname, and os.setlocale that changes the locale (nil, as for a locale not there);
// - os.getenv answers nil; os.exit asks the game to close (it leaves and saves) and stops the
//   call; standard input reads as a closed file (a read there would hold the game);
// - the debug library keeps traceback, getinfo, gethook and getmetatable: nothing that writes
//   the run limit's hook, a local, an upvalue, a metatable or an environment, or reaches the
//   registry or the io library's environment;
// - binary chunks are refused wherever chunks load (load, loadstring, loadfile, dofile,
//   require): Lua 5.1 does not check them, and a crafted one breaks the state.
struct lua_State;

namespace kestrin {

// Confines the standard libraries of L (opened by luaL_openlibs). Raises Lua errors (memory):
// run protected. Refusals and os.exit reach the state's CLua (CLua::ReportRefusal,
// CLua::StopForExit).
void ConfineLuaLibraries(lua_State* L);

// The text of a refused binary chunk.
extern const char kLuaBinaryChunkRefused[];

}  // namespace kestrin
