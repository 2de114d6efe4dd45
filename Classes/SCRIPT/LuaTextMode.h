#pragma once
// Files a game's Lua opens in text mode read as Lua reads them on the original platform: a
// mode without "b" (and io.lines, io.input with a name) is text mode there, where "\r\n" reads
// as "\n". Here a text-mode file reads the same: its "\r\n" reads as "\n" through read (lines,
// "*a", a count of characters, numbers) and lines; a lone "\r" stays. A "b" mode gives the
// bytes as they are. Writing is unchanged. The stream itself is the file's bytes, so seek
// counts bytes of the file, as text-mode positions there do.
//
// A file is in text mode when its environment is the text-mode table (NewTextModeTable); the
// io library's close still finds its "__close" there.
#include <cstdio>

struct lua_State;

namespace kestrin {

// Pushes a new text-mode table: a copy of the io library's environment at ioEnv (its
// "__close"), which a file in text mode takes as its environment.
void NewTextModeTable(lua_State* L, int ioEnv);

// Puts the text-mode reading into the methods of files ("read", "lines"); a file not in text
// mode goes on to the original. textMode: the index of the table from NewTextModeTable.
void OpenTextModeMethods(lua_State* L, int textMode);

// True when the file at index is in text mode (textMode as above).
bool IsTextModeFile(lua_State* L, int index, int textMode);

// Reads the formats from index first on (as io.read and file:read take them) from the
// text-mode file f; the arguments end below the top, which is the file. Returns the count of
// results, as the io library's read does.
int ReadTextMode(lua_State* L, std::FILE* f, int first);

// Pushes an iterator over the lines of the text-mode file at index; close: the file is closed
// after its last line (io.lines with a name).
void PushTextModeLines(lua_State* L, int index, bool close);

}  // namespace kestrin
