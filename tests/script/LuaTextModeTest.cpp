// Files a game's Lua opens in text mode (a mode without "b", io.lines, io.input with a name)
// read "\r\n" as "\n", as Lua reads a file written on Windows there; "b" modes give the bytes;
// writing is unchanged; seek counts bytes of the file. One game run by kestrin-harness tries
// each case and says one line of what it read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

struct SCase {
    const char* name;
    const char* lua;   // says one line through say(...); show(s) writes "\r" as <CR>, "\n" as <LF>
    const char* said;  // the line wanted
};

// data/table.csv: "name,hp\r\nslime,10\r\nlone\rcr\r\n\r\nlast\r" (a lone "\r" inside and at the end).
// data/big.csv: 4095 "x", "\r\n" and "next\r\n": the "\r" ends the stream's first 4096 bytes.
// clang-format off
const SCase kCases[] = {
    {"lines", "local t = {} for l in io.lines('data\\\\table.csv') do t[#t + 1] = show(l) end say(table.concat(t, ' '))",
     "name,hp slime,10 lone<CR>cr  last<CR>"},
    {"read_all", "say(show(io.open('data/table.csv'):read('*a')))",
     "name,hp<LF>slime,10<LF>lone<CR>cr<LF><LF>last<CR>"},
    {"binary_bytes", "say(show(io.open('data/table.csv', 'rb'):read('*a')))",
     "name,hp<CR><LF>slime,10<CR><LF>lone<CR>cr<CR><LF><CR><LF>last<CR>"},
    {"file_lines", "local f = io.open('data/table.csv') local t = {} for l in f:lines() do t[#t + 1] = show(l) end "
     "f:close() say(table.concat(t, ' '))",
     "name,hp slime,10 lone<CR>cr  last<CR>"},
    {"binary_lines", "local f = io.open('data/table.csv', 'rb') say(show(f:read('*l')), show(f:read()))",
     "name,hp<CR> slime,10<CR>"},
    {"numbers", "local f = io.open('data/nums.txt') say(f:read('*n', '*l', '*n', '*l', '*l'))", "12  34  nil"},
    // A count of characters counts them as read; seek counts the file's bytes.
    {"count_and_seek", "local f = io.open('data/table.csv') say(show(f:read(9)), f:seek())", "name,hp<LF>s 10"},
    {"seek_back", "local f = io.open('data/table.csv') f:read('*l') local p = f:seek() local l = f:read('*l') "
     "f:seek('set', p) say(p, f:read('*l') == l, f:seek('end'))", "9 true 35"},
    {"buffer_boundary", "local n = {} for l in io.lines('data/big.csv') do n[#n + 1] = #l end "
     "say(table.concat(n, ' '), #io.open('data/big.csv'):read('*a'))", "4095 4 4101"},
    {"default_input", "io.input('data/table.csv') local first = io.read() local t = {} "
     "for l in io.lines() do t[#t + 1] = show(l) end say(first, table.concat(t, ' '), io.read('*l'))",
     "name,hp slime,10 lone<CR>cr  last<CR> nil"},
    // Read and write: reading in text mode, the bytes written as they are.
    {"write_then_read", "local f = io.open('save/rw.txt', 'w+') f:write('a\\r\\nb\\n') f:seek('set') "
     "local text = f:read('*a') f:close() say(show(text), show(io.open('save/rw.txt', 'rb'):read('*a')))",
     "a<LF>b<LF> a<CR><LF>b<LF>"},
    // Lua's own loader counts "\r\n" as one line end, inside long strings too.
    {"dofile", "say(dofile('data/crlf.lua'))", "3 3"},
    {"closed", "local f = io.open('data/table.csv') f:close() local ok, e = pcall(f.read, f) say(ok, e, pcall(f.lines, f))",
     "false attempt to use a closed file false attempt to use a closed file"},
};
// clang-format on

TEST(LuaTextMode, WindowsTextReadsAsOnWindows) {
    kestrin_test::TempDir dir;
    const std::string& root = dir.Path();
    dir.Write("game/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
    dir.Write("game/data/table.csv", "name,hp\r\nslime,10\r\nlone\rcr\r\n\r\nlast\r");
    dir.Write("game/data/big.csv", std::string(4095, 'x') + "\r\nnext\r\n");
    dir.Write("game/data/nums.txt", "12\r\n34\r\n");
    dir.Write("game/data/crlf.lua", "local s = [[a\r\nb]]\r\nreturn #s, debug.getinfo(1, 'l').currentline\r\n");
    std::string game =
        "[lua]\n"
        "local function show(s) return (s:gsub('\\r', '<CR>'):gsub('\\n', '<LF>')) end\n"
        "function t(o)\n"
        "  local function say(...)\n"
        "    local parts = {}\n"
        "    for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end\n"
        "    o:debug(table.concat(parts, ' '))\n"
        "  end\n";
    for (const SCase& c : kCases) game += "  do " + std::string(c.lua) + " end\n";
    game += "end\n[/lua]\n[calllua function=t]\n[exit]\n";
    dir.Write("game/main.iet", game);
    const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness " + root +
                                "/game --frames 20 --save-dir " + root + "/saves --trace " + root +
                                "/trace.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::istringstream trace(kestrin_test::ReadFileBytes(root + "/trace.txt"));
    std::vector<std::string> said;
    for (std::string line; std::getline(trace, line);) {
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind("Lua: ", 0) == 0) said.push_back(line.substr(5));
    }
    ASSERT_EQ(said.size(), std::size(kCases)) << kestrin_test::ReadFileBytes(root + "/trace.txt");
    for (size_t i = 0; i < said.size(); ++i) EXPECT_EQ(said[i], kCases[i].said) << kCases[i].name;
}

}  // namespace
