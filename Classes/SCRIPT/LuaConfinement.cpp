#include "SCRIPT/LuaConfinement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <string>

#include "CORE/CDynamicVariables.h"
#include "CORE/CGameFileNames.h"
#include "CORE/FolderWalk.h"
#include "CORE/GamePath.h"
#include "SCRIPT/CLua.h"
#include "SCRIPT/LuaTextMode.h"

namespace kestrin {

const char kLuaBinaryChunkRefused[] = "binary chunks are not available here";

namespace {

// The registry key of the table that keeps what the confined functions need of the originals:
// the io library's environment ("ioenv", the one that closes files opened by it), io.input,
// io.output, io.lines and os.setlocale, and the package table. Only C code reaches the registry.
const char kSavedKey = 0;

// Where Lua's search for modules looks: the game folder and its "lua" folder, as Lua on the
// original platform looks beside the program.
const char kModulePath[] = "?.lua;lua/?.lua;lua/?/init.lua;?/init.lua";

// The slot of the default input in the io library's environment (liolib's IO_INPUT).
constexpr int kDefaultInputSlot = 1;

// The longest name the file functions take: the system's path limit. A longer one fails at
// once, as the system would fail it, before any walk of its levels.
constexpr size_t kMaxNameBytes = 4096;

// The outcome of an operation on a file, made by C++ code and handed to the Lua side with no
// destructor to skip should Lua raise an error while it is pushed.
struct SFileOutcome {
    std::FILE* file = nullptr;
    int code = 0;          // errno of a failure; 0 for a refusal
    bool refused = false;  // a refusal, traced
    char message[1024] = {};
};

// A name as messages and trace lines show it: a NUL byte as "\0", so that the name shown is
// the whole name; past kShownBytes bytes "...", so that what is said of it follows.
constexpr size_t kShownBytes = 400;

std::string Shown(const char* name, size_t length) {
    std::string shown;
    for (size_t i = 0; i < length && i < kShownBytes; ++i) {
        if (name[i] == '\0') {
            shown += "\\0";
        } else {
            shown += name[i];
        }
    }
    if (length > kShownBytes) shown += "...";
    return shown;
}

std::string Shown(const std::string& name) { return Shown(name.data(), name.size()); }

void SetMessage(SFileOutcome& out, const std::string& name, const char* text) {
    std::snprintf(out.message, sizeof out.message, "%s: %s", Shown(name).c_str(), text);
}

void Fail(SFileOutcome& out, const std::string& name, int code) {
    out.code = code != 0 ? code : EACCES;
    SetMessage(out, name, std::strerror(out.code));
}

void Refuse(lua_State* L, SFileOutcome& out, const char* what, const std::string& name, const char* why) {
    out.refused = true;
    out.code = 0;
    SetMessage(out, name, why);
    std::string text = std::string(what) + ": " + out.message;
    CLua::ReportRefusal(L, text.c_str());
}

void RefuseOutside(lua_State* L, SFileOutcome& out, const char* what, const std::string& name) {
    Refuse(L, out, what, name, "outside the game and save folders: not available here");
}

// Whether a name may go on to the checks at all. The checks take a name as the whole string,
// the system only up to a NUL byte: "..\0/x" is no ".." to them, and ".." to the system. A
// name with a NUL byte is refused; one longer than the system takes fails as the system
// fails it. False with out set.
bool AdmitName(lua_State* L, SFileOutcome& out, const char* what, const std::string& name) {
    if (name.find('\0') != std::string::npos) {
        Refuse(L, out, what, name, "a NUL byte in the name: not available here");
        return false;
    }
    if (name.size() > kMaxNameBytes) {
        Fail(out, name, ENAMETOOLONG);
        return false;
    }
    return true;
}

// Where a Lua file name lies, as the script's file tags take names (GamePath.h): in the game
// folder (folder "") or the save folder, relative below it; false for any other name.
bool PlaceLuaFile(const std::string& name, std::string& folder, std::string& relative) {
    return PlaceGameName(name, false, folder, relative) && !relative.empty();
}

// True for "r" and "rb": the modes that only read.
bool IsReadMode(const char* mode) { return std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rb") == 0; }

void OpenPlaced(lua_State* L, const char* what, const char* name, size_t length, const char* mode, SFileOutcome& out) {
    const std::string shown(name, length);
    if (!AdmitName(L, out, what, shown)) return;
    std::string folder;
    std::string relative;
    if (!PlaceLuaFile(shown, folder, relative)) return RefuseOutside(L, out, what, shown);
    const bool reading = IsReadMode(mode);
    if (!SpellPlacedName(folder, relative, !reading && mode[0] != 'r')) return Fail(out, shown, ENOENT);
    errno = 0;
    out.file =
        reading ? OpenFileInside(folder, relative, nullptr) : OpenFileForWriteInside(folder, relative, mode, nullptr);
    if (!out.file) Fail(out, shown, errno);
}

void RemovePlaced(lua_State* L, const char* name, size_t length, SFileOutcome& out) {
    const std::string shown(name, length);
    if (!AdmitName(L, out, "os.remove", shown)) return;
    std::string folder;
    std::string relative;
    if (!PlaceLuaFile(shown, folder, relative)) return RefuseOutside(L, out, "os.remove", shown);
    if (!SpellPlacedName(folder, relative, false)) return Fail(out, shown, ENOENT);
    errno = 0;
    if (RemoveFileInside(folder, relative, nullptr)) Fail(out, shown, errno != 0 ? errno : EPERM);
}

void RenamePlaced(lua_State* L, const char* from, size_t fromLength, const char* to, size_t toLength,
                  SFileOutcome& out) {
    const std::string shownFrom(from, fromLength);
    const std::string shownTo(to, toLength);
    if (!AdmitName(L, out, "os.rename", shownFrom) || !AdmitName(L, out, "os.rename", shownTo)) return;
    std::string fromFolder, toFolder, fromRelative, toRelative;
    if (!PlaceLuaFile(shownFrom, fromFolder, fromRelative)) return RefuseOutside(L, out, "os.rename", shownFrom);
    if (!PlaceLuaFile(shownTo, toFolder, toRelative)) return RefuseOutside(L, out, "os.rename", shownTo);
    if (!SpellPlacedName(fromFolder, fromRelative, false)) return Fail(out, shownFrom, ENOENT);
    if (fromFolder != toFolder || !SpellPlacedName(toFolder, toRelative, true)) return Fail(out, shownFrom, EXDEV);
    errno = 0;
    if (RenameFileInside(fromFolder, fromRelative, toRelative, nullptr)) Fail(out, shownFrom, errno);
}

// Loads the whole file as a chunk. 0: the function is on the stack; 1: out says why not; 2: the
// load's error message is on the stack. luaL_loadbuffer runs protected: it raises no error
// past the strings here.
int LoadChunkFrom(lua_State* L, const char* what, const std::string& shown, const std::string& folder,
                  const std::string& relative, SFileOutcome& out) {
    errno = 0;
    std::FILE* file = OpenFileInside(folder, relative, nullptr);
    if (!file) {
        Fail(out, shown, errno);
        std::snprintf(out.message, sizeof out.message, "cannot open %s", shown.c_str());
        return 1;
    }
    std::string bytes;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::snprintf(out.message, sizeof out.message, "cannot read %s", shown.c_str());
        out.code = EIO;
        return 1;
    }
    // A first line of "#" is skipped as Lua skips it, its line kept for the numbers.
    if (!bytes.empty() && bytes[0] == '#') {
        const size_t end = bytes.find('\n');
        bytes.erase(0, end == std::string::npos ? bytes.size() : end);
    }
    if (!bytes.empty() && bytes[0] == LUA_SIGNATURE[0]) {
        Refuse(L, out, what, shown, kLuaBinaryChunkRefused);
        return 1;
    }
    const std::string chunkName = "@" + shown;
    return luaL_loadbuffer(L, bytes.data(), bytes.size(), chunkName.c_str()) == 0 ? 0 : 2;
}

int LoadPlaced(lua_State* L, const char* what, const char* name, size_t length, SFileOutcome& out) {
    const std::string shown(name, length);
    if (!AdmitName(L, out, what, shown)) return 1;
    std::string folder;
    std::string relative;
    if (!PlaceLuaFile(shown, folder, relative)) {
        RefuseOutside(L, out, what, shown);
        return 1;
    }
    if (!SpellPlacedName(folder, relative, false)) {
        Fail(out, shown, ENOENT);
        std::snprintf(out.message, sizeof out.message, "cannot open %s", shown.c_str());
        return 1;
    }
    return LoadChunkFrom(L, what, shown, folder, relative, out);
}

// What became of one name require tried.
enum ECandidate {
    kCandidateLoaded,     // the chunk is on the stack
    kCandidateFailed,     // out says why (a refusal, or a file that cannot be read)
    kCandidateLoadError,  // the load's error message is on the stack
    kCandidateAbsent,     // no such file in the folders
    kCandidatePresent,    // there, not loaded (load was false)
    kCandidateOutside,    // outside the game and save folders: not looked at
};

// One name that require tries, from a template of package.path (load: its Lua file is loaded)
// or package.cpath (only whether it is there).
ECandidate TryCandidate(lua_State* L, const char* name, size_t length, bool load, SFileOutcome& out) {
    const std::string shown(name, length);
    if (!AdmitName(L, out, "require", shown)) return out.refused ? kCandidateFailed : kCandidateAbsent;
    std::string folder;
    std::string relative;
    if (!PlaceLuaFile(shown, folder, relative)) return kCandidateOutside;
    if (!SpellPlacedName(folder, relative, false)) return kCandidateAbsent;
    if (!load) return kCandidatePresent;
    switch (LoadChunkFrom(L, "require", shown, folder, relative, out)) {
        case 0: return kCandidateLoaded;
        case 2: return kCandidateLoadError;
        default: return kCandidateFailed;
    }
}

// --- The Lua side. No C++ object lives in these frames: Lua's errors leave them by a long jump.

void PushSaved(lua_State* L, const char* field) {
    lua_pushlightuserdata(L, const_cast<char*>(&kSavedKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_getfield(L, -1, field);
    lua_remove(L, -2);
}

// A new file object, closed until the slot gets a stream; closed by the io library's own close.
// text: read in text mode (see SCRIPT/LuaTextMode.h).
std::FILE** NewFile(lua_State* L, bool text) {
    std::FILE** slot = static_cast<std::FILE**>(lua_newuserdata(L, sizeof(std::FILE*)));
    *slot = nullptr;
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_setmetatable(L, -2);
    PushSaved(L, text ? "textmode" : "ioenv");
    lua_setfenv(L, -2);
    return slot;
}

// Pushes the default input (the io library's own) and says whether it reads in text mode.
bool PushDefaultInput(lua_State* L) {
    PushSaved(L, "ioenv");
    lua_rawgeti(L, -1, kDefaultInputSlot);
    lua_remove(L, -2);
    PushSaved(L, "textmode");
    const bool text = IsTextModeFile(L, -2, -1);
    lua_pop(L, 1);
    return text;
}

int PushFailure(lua_State* L, const SFileOutcome& out) {
    lua_pushnil(L);
    lua_pushstring(L, out.message);
    if (out.code == 0) return 2;
    lua_pushinteger(L, out.code);
    return 3;
}

// Raises the error of something that is not available here, after its trace line.
int RefuseCall(lua_State* L, const char* what) {
    char text[128];
    std::snprintf(text, sizeof text, "%s is not available here", what);
    CLua::ReportRefusal(L, text);
    return luaL_error(L, "%s", text);
}

int IoOpen(lua_State* L) {
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    const char* mode = luaL_optstring(L, 2, "r");
    std::FILE** slot = NewFile(L, std::strchr(mode, 'b') == nullptr);
    SFileOutcome out;
    OpenPlaced(L, "io.open", name, length, mode, out);
    if (!out.file) return PushFailure(L, out);
    *slot = out.file;
    return 1;
}

// io.lines: with a name, the lines of the file (in text mode), closed after the last; without,
// those of the default input.
int IoLines(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        if (!PushDefaultInput(L)) {
            lua_pop(L, 1);
            PushSaved(L, "lines");
            lua_call(L, 0, 1);
            return 1;
        }
        if (!*static_cast<std::FILE**>(lua_touserdata(L, -1))) return luaL_error(L, "attempt to use a closed file");
        PushTextModeLines(L, -1, false);
        return 1;
    }
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    std::FILE** slot = NewFile(L, true);
    SFileOutcome out;
    OpenPlaced(L, "io.lines", name, length, "r", out);
    if (!out.file) return luaL_argerror(L, 1, out.message);
    *slot = out.file;
    PushTextModeLines(L, -1, true);
    return 1;
}

// io.read: from the default input, in text mode when it was opened so.
int IoRead(lua_State* L) {
    if (!PushDefaultInput(L)) {
        lua_pop(L, 1);
        PushSaved(L, "read");
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        return lua_gettop(L);
    }
    std::FILE* f = *static_cast<std::FILE**>(lua_touserdata(L, -1));
    if (!f) return luaL_error(L, "standard input file is closed");
    return ReadTextMode(L, f, 1);
}

// io.input and io.output: a name opens the file as above, then the original takes the file;
// anything else goes to the original as it is.
int DefaultFile(lua_State* L, const char* original, const char* what, const char* mode) {
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
        size_t length = 0;
        const char* name = lua_tolstring(L, 1, &length);
        std::FILE** slot = NewFile(L, true);
        SFileOutcome out;
        OpenPlaced(L, what, name, length, mode, out);
        if (!out.file) return luaL_argerror(L, 1, out.message);
        *slot = out.file;
        lua_replace(L, 1);
        lua_settop(L, 1);
    }
    PushSaved(L, original);
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int IoInput(lua_State* L) { return DefaultFile(L, "input", "io.input", "r"); }
int IoOutput(lua_State* L) { return DefaultFile(L, "output", "io.output", "w"); }
int IoPopen(lua_State* L) { return RefuseCall(L, "io.popen"); }
int IoTmpfile(lua_State* L) { return RefuseCall(L, "io.tmpfile"); }

int OsRemove(lua_State* L) {
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    SFileOutcome out;
    RemovePlaced(L, name, length, out);
    if (out.code != 0 || out.refused) return PushFailure(L, out);
    lua_pushboolean(L, 1);
    return 1;
}

int OsRename(lua_State* L) {
    size_t fromLength = 0;
    size_t toLength = 0;
    const char* from = luaL_checklstring(L, 1, &fromLength);
    const char* to = luaL_checklstring(L, 2, &toLength);
    SFileOutcome out;
    RenamePlaced(L, from, fromLength, to, toLength, out);
    if (out.code != 0 || out.refused) return PushFailure(L, out);
    lua_pushboolean(L, 1);
    return 1;
}

// Without a command Lua asks whether a shell is there: none is.
int OsExecute(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushinteger(L, 0);
        return 1;
    }
    return RefuseCall(L, "os.execute");
}

int OsGetenv(lua_State* L) {
    luaL_checkstring(L, 1);
    lua_pushnil(L);
    return 1;
}

int OsTmpname(lua_State* L) { return RefuseCall(L, "os.tmpname"); }

int OsExit(lua_State* L) {
    CLua::StopForExit(L);
    return 0;
}

// The locale is the whole program's: the engine reads and writes numbers by it. A query is
// answered; a change is refused as a locale that is not there is (nil).
int OsSetlocale(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        PushSaved(L, "setlocale");
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, 1);
        return 1;
    }
    luaL_checkstring(L, 1);
    CLua::ReportRefusal(L, "os.setlocale: changing the locale is not available here");
    lua_pushnil(L);
    return 1;
}

int PackageLoadlib(lua_State* L) { return RefuseCall(L, "package.loadlib"); }

int RefuseBinary(lua_State* L, const char* what) {
    char text[128];
    std::snprintf(text, sizeof text, "%s: %s", what, kLuaBinaryChunkRefused);
    CLua::ReportRefusal(L, text);
    lua_pushnil(L);
    lua_pushstring(L, kLuaBinaryChunkRefused);
    return 2;
}

int LoadResult(lua_State* L, int status) {
    if (status == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int BaseLoadstring(lua_State* L) {
    size_t length = 0;
    const char* chunk = luaL_checklstring(L, 1, &length);
    const char* chunkName = luaL_optstring(L, 2, chunk);
    if (length > 0 && chunk[0] == LUA_SIGNATURE[0]) return RefuseBinary(L, "loadstring");
    return LoadResult(L, luaL_loadbuffer(L, chunk, length, chunkName));
}

struct SPieces {
    bool first;
    bool binary;
};

// load's reader: the pieces the function gives, kept in slot 3 while read; a first piece that
// starts a binary chunk ends the chunk there (and the load is refused).
const char* NextPiece(lua_State* L, void* data, size_t* size) {
    SPieces* pieces = static_cast<SPieces*>(data);
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
    lua_replace(L, 3);
    const char* piece = lua_tolstring(L, 3, size);
    if (pieces->first && *size > 0) {
        pieces->first = false;
        if (piece[0] == LUA_SIGNATURE[0]) {
            pieces->binary = true;
            *size = 0;
            return nullptr;
        }
    }
    return piece;
}

int BaseLoad(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    lua_settop(L, 3);
    SPieces pieces = {true, false};
    const int status = lua_load(L, NextPiece, &pieces, chunkName);
    if (pieces.binary) {
        lua_pop(L, 1);
        return RefuseBinary(L, "load");
    }
    return LoadResult(L, status);
}

int BaseLoadfile(lua_State* L) {
    if (lua_isnoneornil(L, 1)) return RefuseCall(L, "loadfile from standard input");
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    SFileOutcome out;
    const int status = LoadPlaced(L, "loadfile", name, length, out);
    if (status == 1) {
        lua_pushnil(L);
        lua_pushstring(L, out.message);
        return 2;
    }
    return LoadResult(L, status);
}

int BaseDofile(lua_State* L) {
    if (lua_isnoneornil(L, 1)) return RefuseCall(L, "dofile from standard input");
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    lua_settop(L, 1);
    SFileOutcome out;
    const int status = LoadPlaced(L, "dofile", name, length, out);
    if (status == 1) {
        lua_pushstring(L, out.message);
        return lua_error(L);
    }
    if (status == 2) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// The refusal of a module that is no Lua file of the game: one named outside the folders, or
// a C module.
int RefuseModule(lua_State* L, const char* module) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "require: module '%.120s' is no Lua file of the game; C modules are not "
                  "available here",
                  module);
    CLua::ReportRefusal(L, text);
    return luaL_error(L, "%s", text);
}

// Pushes the name the template (up to its end) gives the module: each "?" is the name.
void PushCandidate(lua_State* L, const char* from, const char* end, const char* name, size_t nameLength) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (; from < end; ++from) {
        if (*from == '?') {
            luaL_addlstring(&b, name, nameLength);
        } else {
            luaL_addchar(&b, *from);
        }
    }
    luaL_pushresult(&b);
}

// The search of a require loader along package[field] (";" separated templates) for the module
// name given (its "." as "/"). As Lua's own loaders: a Lua file found is loaded and returned;
// none gives the names tried ("\n\tno file 'NAME'" each) for require's message. load false
// (C modules): a file found is refused, never loaded. A template that leads outside the
// folders is refused once the search found nothing, whatever is there.
int SearchModule(lua_State* L, const char* module, const char* name, size_t nameLength, const char* field, bool load) {
    PushSaved(L, "package");
    lua_getfield(L, -1, field);
    if (!lua_isstring(L, -1)) luaL_error(L, "'package.%s' must be a string", field);
    size_t pathLength = 0;
    const char* path = lua_tolstring(L, -1, &pathLength);
    const char* const pathEnd = path + pathLength;
    lua_pushliteral(L, "");  // the names tried
    bool outside = false;
    for (const char* from = path; from < pathEnd;) {
        const char* end = static_cast<const char*>(std::memchr(from, ';', static_cast<size_t>(pathEnd - from)));
        if (!end) end = pathEnd;
        if (end == from) {
            ++from;
            continue;
        }
        PushCandidate(L, from, end, name, nameLength);
        from = end;
        size_t length = 0;
        const char* candidate = lua_tolstring(L, -1, &length);
        SFileOutcome out;
        switch (TryCandidate(L, candidate, length, load, out)) {
            case kCandidateLoaded: return 1;
            case kCandidateLoadError:
                return luaL_error(L, "error loading module " LUA_QS " from file " LUA_QS ":\n\t%s", module, candidate,
                                  lua_tostring(L, -1));
            case kCandidateFailed: return luaL_error(L, "error loading module " LUA_QS ": %s", module, out.message);
            case kCandidatePresent: return RefuseModule(L, module);
            case kCandidateOutside:
                outside = true;
                lua_pop(L, 1);
                break;
            case kCandidateAbsent:
                lua_pushfstring(L, "\n\tno file " LUA_QS, candidate);
                lua_remove(L, -2);
                lua_concat(L, 2);
                break;
        }
    }
    if (outside) return RefuseModule(L, module);
    return 1;
}

// Refuses a module name with a NUL byte: require and its loaders take the name only up to it.
void RefuseNulModule(lua_State* L, const char* module, size_t length) {
    char text[1024];
    std::snprintf(text, sizeof text, "require: module '%s': a NUL byte in the name: not available here",
                  Shown(module, length).c_str());
    CLua::ReportRefusal(L, text);
    luaL_error(L, "%s", text);
}

// The module name a loader is given (as require gives it, or a call of the game's own).
const char* ModuleName(lua_State* L, size_t& length) {
    const char* module = luaL_checklstring(L, 1, &length);
    if (std::memchr(module, '\0', length)) RefuseNulModule(L, module, length);
    return module;
}

// require: Lua's own, given only a name without a NUL byte.
int BaseRequire(lua_State* L) {
    size_t length = 0;
    const char* module = luaL_checklstring(L, 1, &length);
    if (std::memchr(module, '\0', length)) RefuseNulModule(L, module, length);
    lua_settop(L, 1);
    PushSaved(L, "require");
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// require's search for Lua files, along package.path.
int SearchLuaModule(lua_State* L) {
    size_t length = 0;
    const char* module = ModuleName(L, length);
    const char* name = luaL_gsub(L, module, ".", "/");
    return SearchModule(L, module, name, std::strlen(name), "path", true);
}

// require's search for C modules, along package.cpath, for the whole name and (upvalue 1
// true) for the part before its first ".", as Lua's last two loaders look: one found is
// refused, never loaded.
int SearchNativeModule(lua_State* L) {
    size_t length = 0;
    const char* module = ModuleName(L, length);
    if (lua_toboolean(L, lua_upvalueindex(1))) {
        const char* dot = std::strchr(module, '.');
        if (!dot) return 0;
        return SearchModule(L, module, module, static_cast<size_t>(dot - module), "cpath", false);
    }
    const char* name = luaL_gsub(L, module, ".", "/");
    return SearchModule(L, module, name, std::strlen(name), "cpath", false);
}

// Keeps of the library table at the top only the named fields.
void KeepOnly(lua_State* L, const char* const* kept) {
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        lua_pop(L, 1);
        bool keep = false;
        if (lua_type(L, -1) == LUA_TSTRING) {
            for (const char* const* name = kept; *name; ++name)
                keep = keep || std::strcmp(*name, lua_tostring(L, -1)) == 0;
        }
        if (!keep) {
            // Setting an existing field to nil during the traversal is allowed.
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, table);
        }
    }
}

void SetFunction(lua_State* L, const char* name, lua_CFunction function) {
    lua_pushcfunction(L, function);
    lua_setfield(L, -2, name);
}

// Moves table[field] into the saved table (at index saved) as name.
void Save(lua_State* L, int saved, const char* field, const char* name) {
    lua_getfield(L, -1, field);
    lua_setfield(L, saved, name);
}

}  // namespace

void ConfineLuaLibraries(lua_State* L) {
    lua_newtable(L);
    const int saved = lua_gettop(L);
    lua_pushlightuserdata(L, const_cast<char*>(&kSavedKey));
    lua_pushvalue(L, saved);
    lua_rawset(L, LUA_REGISTRYINDEX);

    // Base: the file loaders, and no binary chunk anywhere.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    SetFunction(L, "dofile", BaseDofile);
    SetFunction(L, "loadfile", BaseLoadfile);
    SetFunction(L, "load", BaseLoad);
    SetFunction(L, "loadstring", BaseLoadstring);
    Save(L, saved, "require", "require");
    SetFunction(L, "require", BaseRequire);
    lua_pop(L, 1);

    // io: files only inside the game, no commands, no standard input.
    lua_getglobal(L, LUA_IOLIBNAME);
    lua_getfield(L, -1, "open");
    lua_getfenv(L, -1);
    NewTextModeTable(L, -1);
    OpenTextModeMethods(L, -1);
    lua_setfield(L, saved, "textmode");
    lua_setfield(L, saved, "ioenv");
    lua_pop(L, 1);
    Save(L, saved, "input", "input");
    Save(L, saved, "read", "read");
    Save(L, saved, "output", "output");
    Save(L, saved, "lines", "lines");
    SetFunction(L, "open", IoOpen);
    SetFunction(L, "lines", IoLines);
    SetFunction(L, "read", IoRead);
    SetFunction(L, "input", IoInput);
    SetFunction(L, "output", IoOutput);
    SetFunction(L, "popen", IoPopen);
    SetFunction(L, "tmpfile", IoTmpfile);
    lua_pushnil(L);
    lua_setfield(L, -2, "stdin");
    lua_pop(L, 1);
    // The default input is a closed file: a read of the terminal would hold the game past its
    // run limit and its close.
    lua_getfield(L, saved, "ioenv");
    NewFile(L, false);
    lua_rawseti(L, -2, kDefaultInputSlot);
    lua_pop(L, 1);

    // os: the clock and the calendar as they are; the rest confined or refused.
    lua_getglobal(L, LUA_OSLIBNAME);
    Save(L, saved, "setlocale", "setlocale");
    static const char* const kOsKept[] = {"time", "date", "clock", "difftime", nullptr};
    KeepOnly(L, kOsKept);
    SetFunction(L, "remove", OsRemove);
    SetFunction(L, "rename", OsRename);
    SetFunction(L, "execute", OsExecute);
    SetFunction(L, "getenv", OsGetenv);
    SetFunction(L, "tmpname", OsTmpname);
    SetFunction(L, "exit", OsExit);
    SetFunction(L, "setlocale", OsSetlocale);
    lua_pop(L, 1);

    // package: Lua files of the game only.
    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_pushvalue(L, -1);
    lua_setfield(L, saved, "package");
    SetFunction(L, "loadlib", PackageLoadlib);
    lua_pushstring(L, kModulePath);
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_createtable(L, 4, 0);
    lua_getfield(L, -2, "loaders");
    lua_rawgeti(L, -1, 1);  // the preload search
    lua_rawseti(L, -3, 1);
    lua_pop(L, 1);
    lua_pushcfunction(L, SearchLuaModule);
    lua_rawseti(L, -2, 2);
    lua_pushboolean(L, 0);
    lua_pushcclosure(L, SearchNativeModule, 1);
    lua_rawseti(L, -2, 3);
    lua_pushboolean(L, 1);
    lua_pushcclosure(L, SearchNativeModule, 1);
    lua_rawseti(L, -2, 4);
    lua_setfield(L, -2, "loaders");
    lua_pop(L, 1);

    // debug: what reads the stack and metatables; nothing that writes a hook, a local, an
    // upvalue, a metatable or an environment, nor what reaches the registry, the upvalues of
    // the engine's functions or the io library's environment (whose "__close" it calls).
    lua_getglobal(L, LUA_DBLIBNAME);
    static const char* const kDebugKept[] = {"traceback", "getinfo", "gethook", "getmetatable", nullptr};
    KeepOnly(L, kDebugKept);
    lua_pop(L, 1);

    lua_pop(L, 1);  // saved
}

}  // namespace kestrin
