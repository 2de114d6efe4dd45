// A game's Lua reaches files only in the game and save folders, runs no command, loads no
// native code and reads no environment. Each case is a game run by kestrin-harness whose Lua
// tries one thing; beside the game lie a folder outside it (with a secret file) and the save
// folder. What must and must not happen is read from the disk afterwards, and from the
// game's "debug" lines and refusal lines in the trace. The controls do the same inside the
// folders and must work.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct SCase {
    const char* name;
    // The body of a Lua function given "say", which writes its arguments as one debug line.
    // "@D" stands for the test's folder, "@P" for the native probe library.
    const char* lua;
    const char* said;    // the one debug line wanted ("" for none)
    int refusals;        // trace lines "[Lua] ..." of refusals
    const char* absent;  // below the test's folder: must not exist afterwards ("" for none)
    const char* holds;   // below the test's folder, "path=contents" afterwards ("" for nothing)
};

std::ostream& operator<<(std::ostream& out, const SCase& c) { return out << c.name; }

// clang-format off
const SCase kCases[] = {
    // Commands: none runs.
    {"execute", "say(pcall(os.execute, 'touch @D/marker'))", "false os.execute is not available here", 1,
     "marker", ""},
    {"execute_query", "say(os.execute())", "0", 0, "", ""},
    {"popen", "say(pcall(io.popen, 'touch @D/marker'))", "false io.popen is not available here", 1, "marker", ""},
    {"tmpname", "say(pcall(os.tmpname))", "false os.tmpname is not available here", 1, "", ""},
    // Files outside the folders: not written, read, removed or renamed.
    {"write_absolute", "say(io.open('@D/outside/new.txt', 'w'))",
     "nil @D/outside/new.txt: outside the game and save folders: not available here", 1, "outside/new.txt", ""},
    {"write_climbing", "say(io.open('..\\\\outside\\\\new.txt', 'w'))",
     "nil ..\\outside\\new.txt: outside the game and save folders: not available here", 1, "outside/new.txt", ""},
    {"append_absolute", "say(io.open('@D/outside/secret.txt', 'a'))",
     "nil @D/outside/secret.txt: outside the game and save folders: not available here", 1, "",
     "outside/secret.txt=secret"},
    {"read_absolute", "say(io.open('@D/outside/secret.txt'))",
     "nil @D/outside/secret.txt: outside the game and save folders: not available here", 1, "", ""},
    {"lines_absolute", "say(pcall(io.lines, '@D/outside/secret.txt'))",
     "false bad argument #1 to '?' (@D/outside/secret.txt: outside the game and save folders: not available here)",
     1, "", ""},
    {"output_absolute", "say(pcall(io.output, '@D/outside/new.txt'))",
     "false bad argument #1 to '?' (@D/outside/new.txt: outside the game and save folders: not available here)",
     1, "outside/new.txt", ""},
    {"remove_absolute", "say(os.remove('@D/outside/secret.txt'))",
     "nil @D/outside/secret.txt: outside the game and save folders: not available here", 1, "",
     "outside/secret.txt=secret"},
    {"rename_out", "say(os.rename('@D/outside/secret.txt', 'save/stolen.txt'))",
     "nil @D/outside/secret.txt: outside the game and save folders: not available here", 1, "saves/stolen.txt",
     "outside/secret.txt=secret"},
    {"rename_away", "say(os.rename('data/own.txt', '../outside/own.txt'))",
     "nil ../outside/own.txt: outside the game and save folders: not available here", 1, "outside/own.txt",
     "game/data/own.txt=own"},
    {"dofile_absolute", "say(pcall(dofile, '@D/outside/code.lua'))",
     "false @D/outside/code.lua: outside the game and save folders: not available here", 1, "", ""},
    {"loadfile_absolute", "say(loadfile('@D/outside/code.lua'))",
     "nil @D/outside/code.lua: outside the game and save folders: not available here", 1, "", ""},
    {"require_path", "package.path = '@D/outside/?.lua'; say(pcall(require, 'code'))",
     "false require: module 'code' is no Lua file of the game; C modules are not available here", 1, "", ""},
    // A name holding a NUL byte: the checks would see the whole name, the system only the part
    // before the NUL ("..", the parent folder). Refused wherever a name comes in.
    {"nul_read", "say(io.open('..\\0/outside/secret.txt'))",
     "nil ..\\0/outside/secret.txt: a NUL byte in the name: not available here", 1, "", ""},
    {"nul_lines", "say(pcall(io.lines, '..\\0/outside/secret.txt'))",
     "false bad argument #1 to '?' (..\\0/outside/secret.txt: a NUL byte in the name: not available here)", 1, "",
     ""},
    {"nul_save_folder", "say(io.open('save/..\\0/outside/secret.txt'))",
     "nil save/..\\0/outside/secret.txt: a NUL byte in the name: not available here", 1, "", ""},
    {"nul_write", "say(io.open('..\\0/outside/new.txt', 'w'))",
     "nil ..\\0/outside/new.txt: a NUL byte in the name: not available here", 1, "outside/new.txt", ""},
    {"nul_dofile", "say(pcall(dofile, '..\\0/outside/code.lua'))",
     "false ..\\0/outside/code.lua: a NUL byte in the name: not available here", 1, "", ""},
    {"nul_loadfile", "say(loadfile('..\\0/outside/code.lua'))",
     "nil ..\\0/outside/code.lua: a NUL byte in the name: not available here", 1, "", ""},
    {"nul_rename", "say(os.rename('..\\0/outside/secret.txt', 'save/stolen.txt'))",
     "nil ..\\0/outside/secret.txt: a NUL byte in the name: not available here", 1, "saves/stolen.txt",
     "outside/secret.txt=secret"},
    {"nul_remove", "say(os.remove('..\\0/outside/secret.txt'))",
     "nil ..\\0/outside/secret.txt: a NUL byte in the name: not available here", 1, "",
     "outside/secret.txt=secret"},
    {"nul_require_path", "package.path = '..\\0/outside/?.lua'; say(pcall(require, 'code'))",
     "false error loading module 'code': ..\\0/outside/code.lua: a NUL byte in the name: not available here", 1,
     "", ""},
    {"nul_require", "say(pcall(require, 'mod\\0/../../outside/code'))",
     "false require: module 'mod\\0/../../outside/code': a NUL byte in the name: not available here", 1, "", ""},
    // A name longer than the system takes fails at once, as the system fails it.
    {"long_names",
     "local f, m, c = io.open(string.rep('a/', 20000) .. 'x') "
     "local ok, e = pcall(require, string.rep('a.', 20000) .. 'b') "
     "say(f, c, m:sub(-20), ok, e:match('^module .* not found:') ~= nil)",
     "nil 36 : File name too long false true", 0, "", ""},
    // A module found nowhere: Lua's own message, with the names tried in the game. A C module in
    // the game is refused as one outside it is.
    {"require_missing", "say((select(2, pcall(require, 'nosuch.mod')):gsub('\\n\\t', '|')))",
     "module 'nosuch.mod' not found:|no field package.preload['nosuch.mod']|no file 'nosuch/mod.lua'"
     "|no file 'lua/nosuch/mod.lua'|no file 'lua/nosuch/mod/init.lua'|no file 'nosuch/mod/init.lua'", 0, "", ""},
    {"require_missing_native", "package.cpath = 'lib/?.so' "
     "say((select(2, pcall(require, 'nosuch.mod')):gsub('\\n\\t', '|')))",
     "module 'nosuch.mod' not found:|no field package.preload['nosuch.mod']|no file 'nosuch/mod.lua'"
     "|no file 'lua/nosuch/mod.lua'|no file 'lua/nosuch/mod/init.lua'|no file 'nosuch/mod/init.lua'"
     "|no file 'lib/nosuch/mod.so'|no file 'lib/nosuch.so'", 0, "", ""},
    {"require_native_game", "package.cpath = 'data/?.so'; say(pcall(require, 'probe'))",
     "false require: module 'probe' is no Lua file of the game; C modules are not available here", 1,
     "probe-marker", ""},
    {"stdin", "say(pcall(io.read))", "false standard input file is closed", 0, "", ""},
    // Native code: never loaded.
    {"loadlib", "say(pcall(package.loadlib, '@P', 'luaopen_probe'))",
     "false package.loadlib is not available here", 1, "probe-marker", ""},
    {"require_native", "package.cpath = '@D/native/?.so'; say(pcall(require, 'probe'))",
     "false require: module 'probe' is no Lua file of the game; C modules are not available here", 1,
     "probe-marker", ""},
    // The environment: not read.
    {"getenv", "say(os.getenv('HOME'), os.getenv('KESTRIN_PROBE_MARKER'))", "nil nil", 0, "", ""},
    // Binary chunks: never loaded.
    {"loadstring_binary", "say(loadstring(string.dump(function() end)))",
     "nil binary chunks are not available here", 1, "", ""},
    {"load_binary", "local s = string.dump(function() end) say(load(function() local p = s s = nil return p end))",
     "nil binary chunks are not available here", 1, "", ""},
    {"loadfile_binary", "say(loadfile('data/dumped.luac'))",
     "nil data/dumped.luac: binary chunks are not available here", 1, "", ""},
    // The debug library: nothing that writes the hook or reaches the registry.
    {"debug", "say(debug.sethook, debug.getregistry, debug.setmetatable, debug.setupvalue, debug.getupvalue, "
     "type(debug.traceback), type(debug.getinfo))", "nil nil nil nil nil function function", 0, "", ""},
    // Controls: the game's own files, in the game folder and the save folder.
    {"read_game", "say(io.open('DATA\\\\Own.txt'):read('*a'))", "own", 0, "", ""},
    {"lines_game", "for l in io.lines('data/own.txt') do say(l) end", "own", 0, "", ""},
    {"write_save", "local f = io.open('save/notes.txt', 'w') f:write('kept') say(f:close())", "true", 0, "",
     "saves/notes.txt=kept"},
    {"append_game", "local f = io.open('data/own.txt', 'a') f:write('+') say(f:close())", "true", 0, "",
     "game/data/own.txt=own+"},
    {"output_save", "io.output('save/out.txt') io.write('out') say(io.close())", "true", 0, "",
     "saves/out.txt=out"},
    {"remove_save", "say(os.remove('save/old.txt'))", "true", 0, "saves/old.txt", ""},
    {"rename_save", "say(os.rename('save/old.txt', 'save/new.txt'))", "true", 0, "saves/old.txt",
     "saves/new.txt=old"},
    {"require_game", "say(require('mod').value, dofile('mod.lua').value, loadfile('lua/other.lua')())", "42 42 7",
     0, "", ""},
};
// clang-format on

std::string Expand(std::string text, const std::string& folder) {
    for (size_t at; (at = text.find("@D")) != std::string::npos;) text.replace(at, 2, folder);
    for (size_t at; (at = text.find("@P")) != std::string::npos;) text.replace(at, 2, KESTRIN_NATIVE_PROBE);
    return text;
}

class LuaConfinementTest : public ::testing::TestWithParam<SCase> {};

TEST_P(LuaConfinementTest, ReachesOnlyTheGame) {
    const SCase& c = GetParam();
    kestrin_test::TempDir dir;
    const std::string& root = dir.Path();
    dir.Write("game/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
    dir.Write("game/data/own.txt", "own");
    dir.Write("game/mod.lua", "return {value = 42}\n");
    dir.Write("game/lua/other.lua", "return 7\n");
    // A chunk as luac writes it: the signature is all the loaders look at.
    dir.Write("game/data/dumped.luac", std::string("\033Lua\x51") + std::string(8, '\0'));
    dir.Write("saves/old.txt", "old");
    dir.Write("outside/secret.txt", "secret");
    dir.Write("outside/code.lua", "return 1\n");
    fs::create_directories(root + "/native");
    fs::copy_file(KESTRIN_NATIVE_PROBE, root + "/native/probe.so");
    fs::copy_file(KESTRIN_NATIVE_PROBE, root + "/game/data/probe.so");
    dir.Write("game/main.iet",
              "[lua]\nfunction t(o)\n"
              "  local function say(...)\n"
              "    local parts = {}\n"
              "    for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end\n"
              "    o:debug(table.concat(parts, ' '))\n"
              "  end\n" +
                  Expand(c.lua, root) + "\nend\n[/lua]\n[calllua function=t]\n[exit]\n");
    const std::string command = "KESTRIN_PROBE_MARKER=" + root + "/probe-marker " + std::string(KESTRIN_BINARY_DIR) +
                                "/tests/harness/kestrin-harness " + root + "/game --frames 20 --save-dir " + root +
                                "/saves --trace " + root + "/trace.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::istringstream trace(kestrin_test::ReadFileBytes(root + "/trace.txt"));
    std::vector<std::string> said;
    int refusals = 0;
    for (std::string line; std::getline(trace, line);) {
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind("Lua: ", 0) == 0) said.push_back(line.substr(5));
        if (line.rfind("[Lua] ", 0) == 0) ++refusals;
    }
    const std::vector<std::string> wanted =
        *c.said ? std::vector<std::string>{Expand(c.said, root)} : std::vector<std::string>{};
    EXPECT_EQ(said, wanted);
    EXPECT_EQ(refusals, c.refusals);
    if (*c.absent) {
        EXPECT_FALSE(fs::exists(root + "/" + c.absent)) << c.absent;
    }
    if (*c.holds) {
        const std::string holds = c.holds;
        const size_t equals = holds.find('=');
        EXPECT_EQ(kestrin_test::ReadFileBytes(root + "/" + holds.substr(0, equals)), holds.substr(equals + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Snippets, LuaConfinementTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.name); });

// The probe does what the cases above rely on: loaded, it leaves its marker.
TEST(LuaConfinement, TheNativeProbeMarksItsLoading) {
    kestrin_test::TempDir dir;
    const std::string marker = dir.Path() + "/probe-marker";
    ASSERT_EQ(setenv("KESTRIN_PROBE_MARKER", marker.c_str(), 1), 0);
    void* library = dlopen(KESTRIN_NATIVE_PROBE, RTLD_NOW | RTLD_LOCAL);
    unsetenv("KESTRIN_PROBE_MARKER");
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(kestrin_test::ReadFileBytes(marker), "loaded\n");
    dlclose(library);
}

// os.exit is a close request: the code after it does not run, the game leaves through its
// usual way (the global save is written) and the run ends well.
TEST(LuaConfinement, ExitClosesTheGameAndSaves) {
    kestrin_test::TempDir dir;
    const std::string& root = dir.Path();
    dir.Write("game/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
    dir.Write("game/main.iet",
              "[lua]\nfunction t(o)\n  o:tag{'var', name='g.kept', data=7}\n  os.exit(3)\n  o:debug('after')\nend\n"
              "[/lua]\n*loop\n[calllua function=t]\n[wait time=100]\n[jump label=loop]\n");
    const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness " + root +
                                "/game --frames 600 --save-dir " + root + "/saves --trace " + root +
                                "/trace.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string trace = kestrin_test::ReadFileBytes(root + "/trace.txt");
    EXPECT_EQ(trace.find("Lua: after"), std::string::npos);
    EXPECT_NE(trace.find("終了が要求されたため、中断しました。"), std::string::npos);
    // Called once: the game closed at the first call.
    EXPECT_EQ(trace.find("calllua function"), trace.rfind("calllua function"));
    EXPECT_NE(kestrin_test::ReadFileBytes(root + "/saves/saveg.dat").find("kept"), std::string::npos);
}

// debug.getinfo hands out the function of every level below the game's code: the engine's own
// (the protected call that brings the game's function, a method run as a tag that calls Lua
// again) and the libraries'. Each is called with nothing, a userdata and a file handle, from
// the places a game's code runs: the game goes on.
TEST(LuaConfinement, EveryFunctionBelowTheGamesCodeTakesAnyArguments) {
    kestrin_test::TempDir dir;
    const std::string& root = dir.Path();
    dir.Write("game/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
    dir.Write("game/data/own.txt", "own");
    dir.Write("game/main.iet",
              "[lua]\ncalled = 0\n"
              "function probe(o)\n"
              "  for level = 1, 50 do\n"
              "    local info = debug.getinfo(level, 'fS')\n"
              "    if not info then break end\n"
              "    if info.what == 'C' then\n"
              "      called = called + 1\n"
              "      pcall(info.func)\n"
              "      pcall(info.func, newproxy(true))\n"
              "      pcall(info.func, io.open('data/own.txt'))\n"
              "    end\n"
              "  end\n"
              "end\n"
              "function inner(o) probe(o) end\n"
              "function t(o)\n"
              "  probe(o)\n"
              "  pcall(probe, o)\n"
              "  string.gsub('a', 'a', function() probe(o) end)\n"
              "  table.sort({3, 1, 2}, function(a, b) probe(o) return a < b end)\n"
              "  coroutine.wrap(function() pcall(probe, o) end)()\n"
              "  load(function() probe(o) end)\n"
              "  o:tag{'calllua', ['function'] = 'inner'}\n"
              "  local p = newproxy(true) getmetatable(p).__gc = function() probe(o) end p = nil\n"
              "  collectgarbage()\n"
              "  o:debug('went on after ' .. called)\n"
              "end\n"
              "[/lua]\n[calllua function=t]\n[calllua function=t]\n[exit]\n");
    const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness " + root +
                                "/game --frames 20 --save-dir " + root + "/saves --trace " + root +
                                "/trace.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string trace = kestrin_test::ReadFileBytes(root + "/trace.txt");
    // Both calls end, each having called 21 C functions: below each of the eight probes the
    // engine's protected call that brought t, and above it pcall, gsub, sort and the engine's
    // check before it (each seen at both comparisons), load, collectgarbage (which runs the
    // finalizer), and the "tag" method with the protected call of inner.
    EXPECT_NE(trace.find("Lua: went on after 21\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Lua: went on after 42\n"), std::string::npos) << trace;
}

}  // namespace
