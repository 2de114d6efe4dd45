// The authoring guide (docs/authoring.md) held to the engine: its tag reference names every tag
// the interpreter accepts (the tag table, whose rows also cover the tags the parser runs), and
// nothing else, with the required attributes the parser checks; its table of messages holds
// every message of the parser and of the tags, each byte for byte as the engine writes it;
// the game it walks through is quoted whole from docs/authoring-game/, and that game runs
// through kestrin-harness to each of its endings without a script error.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <utime.h>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruParser.h"
#include "SCRIPT/ParserMessages.h"
#include "SCRIPT/tags/TagMessages.h"
#include "ScriptTestSupport.h"
#include "babel/babel.h"
#include "support/TestSupport.h"

namespace {

using kestrin::CMainScript;
using kestrin::COruParser;

const std::string kDocs = std::string(KESTRIN_SOURCE_DIR) + "/docs/";

// The engine's side, each through one accessor: every tag of the table, and the required
// attributes of each tag in the order they are checked.
std::set<std::string> EngineTags() {
    std::set<std::string> names;
    for (const auto& row : CMainScript::Tags()) names.insert(row.name);
    return names;
}
std::map<std::string, std::vector<std::string>> RequiredAttributes() {
    COruParser parser(nullptr);
    const auto& required = parser.GetRequiredParameters();
    return {required.begin(), required.end()};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The names in `backticks` of a table cell, in order.
std::vector<std::string> Quoted(const std::string& cell) {
    std::vector<std::string> names;
    for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at)) {
        const size_t end = cell.find('`', at + 1);
        if (end == std::string::npos) break;
        names.push_back(cell.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return names;
}

std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '|') {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return cells;
}

struct SGuideRow {
    std::vector<std::string> tags;
    std::vector<std::string> required;
    std::string line;
};

// The rows of the tables under "## Tag reference" whose first cell names tags.
std::vector<SGuideRow> TagRows(const std::string& guide) {
    std::vector<SGuideRow> rows;
    bool inReference = false;
    for (const auto& line : Lines(guide)) {
        if (line.rfind("## ", 0) == 0) inReference = line == "## Tag reference";
        if (!inReference || line.rfind("| `", 0) != 0) continue;
        const auto cells = Cells(line);
        if (cells.size() < 4) {
            rows.push_back({{}, {}, line});
            continue;
        }
        rows.push_back({Quoted(cells[0]), Quoted(cells[1]), line});
    }
    return rows;
}

// The table is the one list of tags: a row either has a handler or names a preprocessor tag
// the parser runs, so a tag handled anywhere else would be missing from it and the guide.
TEST(AuthoringGuide, EveryTagOfTheTableIsRunByTheInterpreterOrTheParser) {
    const std::string unknown = kestrin::GetParserMessage(kestrin::kUnknownPreprocessor, 0);
    ASSERT_NE(script_test::ParseToDump("[&nosuch]").find(unknown), std::string::npos);
    for (const auto& row : CMainScript::Tags()) {
        const std::string name = row.name;
        if (name[0] == '&') {
            EXPECT_EQ(row.handler, nullptr) << name;
            EXPECT_EQ(script_test::ParseToDump("[" + name + "]").find(unknown), std::string::npos) << name;
        } else {
            EXPECT_NE(row.handler, nullptr) << name << " has no handler";
        }
    }
}

TEST(AuthoringGuide, TagReferenceNamesEveryTagOnceWithTheParsersRequiredAttributes) {
    const std::string guide = kestrin_test::ReadFileBytes(kDocs + "authoring.md");
    ASSERT_FALSE(guide.empty());
    const std::set<std::string> wanted = EngineTags();
    const auto required = RequiredAttributes();

    std::set<std::string> documented;
    for (const SGuideRow& row : TagRows(guide)) {
        ASSERT_FALSE(row.tags.empty()) << "a row without four cells or a tag: " << row.line;
        for (const std::string& tag : row.tags) {
            EXPECT_TRUE(documented.insert(tag).second) << tag << " has two rows";
            EXPECT_TRUE(wanted.count(tag)) << tag << " is documented but is no tag of the engine";
            const auto it = required.find(tag);
            const std::vector<std::string> none;
            EXPECT_EQ(row.required, it == required.end() ? none : it->second) << "required attributes of " << tag;
        }
    }
    for (const std::string& tag : wanted) EXPECT_TRUE(documented.count(tag)) << tag << " has no row";
    for (const auto& entry : required) EXPECT_TRUE(documented.count(entry.first)) << entry.first << " has no row";
}

// The printf formats of the tags' message table by constant name, read from its header so
// that a message added there is missing from the guide until it has a row.
std::map<std::string, std::string> TagMessageFormats(size_t& declared) {
    const std::string header =
        kestrin_test::ReadFileBytes(std::string(KESTRIN_SOURCE_DIR) + "/Classes/SCRIPT/tags/TagMessages.h");
    std::map<std::string, std::string> formats;
    const std::string key = "constexpr char ";
    declared = 0;
    for (size_t at = header.find(key); at != std::string::npos; at = header.find(key, at)) {
        ++declared;
        at += key.size();
        const size_t bracket = header.find("[]", at);
        if (bracket == std::string::npos) break;
        const std::string name = header.substr(at, bracket - at);
        std::string text;
        size_t p = header.find('=', bracket) + 1;
        for (;;) {
            while (p < header.size() && std::isspace(static_cast<unsigned char>(header[p]))) ++p;
            if (p >= header.size() || header[p] != '"') break;
            for (++p; p < header.size() && header[p] != '"'; ++p) {
                if (header[p] == '\\') ++p;
                text += header[p];
            }
            ++p;
        }
        formats[name] = text;
        at = p;
    }
    return formats;
}

// The parser's messages in UTF-8; the three pieces of the missing-attribute message as one.
std::set<std::string> ParserMessages() {
    std::set<std::string> messages;
    for (int id = 0; id < kestrin::kParserMessageCount; ++id) {
        if (id == kestrin::kRequiredBefore || id == kestrin::kRequiredMiddle || id == kestrin::kRequiredAfter) continue;
        messages.insert(kestrin::GetParserMessage(static_cast<kestrin::ParserMessageId>(id), 2));
    }
    messages.insert(kestrin::GetParserMessage(kestrin::kRequiredBefore, 2) + "%s" +
                    kestrin::GetParserMessage(kestrin::kRequiredMiddle, 2) + "%s" +
                    kestrin::GetParserMessage(kestrin::kRequiredAfter, 2));
    return messages;
}

// Every source file of the engine, one after another.
std::string EngineSources() {
    std::string all;
    for (const char* area : {"/Classes", "/Application"}) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::string(KESTRIN_SOURCE_DIR) + area)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
                all += kestrin_test::ReadFileBytes(entry.path().string());
        }
    }
    return all;
}

// The pieces of a printf format between its conversions, as a C string literal writes them.
std::vector<std::string> LiteralPieces(const std::string& format) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            i += format.compare(i + 1, 3, "lld") == 0 ? 3 : format.compare(i + 1, 2, "ld") == 0 ? 2 : 1;
            pieces.emplace_back();
        } else if (format[i] == '"' || format[i] == '\\') {
            pieces.back() += '\\';
            pieces.back() += format[i];
        } else {
            pieces.back() += format[i];
        }
    }
    return pieces;
}

// The first cells of the table under "## Messages".
std::vector<std::string> GuideMessages(const std::string& guide) {
    std::vector<std::string> messages;
    bool inMessages = false;
    for (const auto& line : Lines(guide)) {
        if (line.rfind("## ", 0) == 0) inMessages = line == "## Messages";
        if (!inMessages || line.rfind("| `", 0) != 0) continue;
        const auto cells = Cells(line);
        EXPECT_EQ(cells.size(), 3u) << line;
        const size_t end = line.find("` |");
        EXPECT_NE(end, std::string::npos) << line;
        if (end != std::string::npos) messages.push_back(line.substr(3, end - 3));
    }
    return messages;
}

// The guide lists every message of the parser and of the tags exactly as the engine writes it
// (before the arguments are put in); the other messages it lists (saves, Lua, start-up) are
// in the engine's sources word for word between their arguments.
TEST(AuthoringGuide, MessagesTableHoldsEveryParserAndTagMessageAsWritten) {
    const std::vector<std::string> listed = GuideMessages(kestrin_test::ReadFileBytes(kDocs + "authoring.md"));
    ASSERT_FALSE(listed.empty());
    size_t declared = 0;
    const auto formats = TagMessageFormats(declared);
    ASSERT_EQ(formats.size(), declared) << "a message of the tags was not read";
    ASSERT_EQ(formats.count("kPlaceMissing"), 1u);
    ASSERT_EQ(formats.at("kPlaceMissing"), kestrin::tagmsg::kPlaceMissing);
    std::set<std::string> tables = ParserMessages();
    for (const auto& entry : formats) tables.insert(entry.second);

    std::set<std::string> seen;
    const std::string sources = EngineSources();
    for (const std::string& message : listed) {
        EXPECT_TRUE(seen.insert(message).second) << message << " is listed twice";
        if (tables.count(message)) continue;
        for (const std::string& piece : LiteralPieces(message))
            EXPECT_NE(sources.find(piece), std::string::npos)
                << "\"" << piece << "\" of " << message << " is written nowhere in the engine";
    }
    for (const std::string& message : tables) EXPECT_TRUE(seen.count(message)) << message << " has no row";
}

// Every fence "```LANG authoring-game/PATH" equals that file, and every script and setting of
// the game is quoted.
TEST(AuthoringGuide, QuotesTheWholeGame) {
    const std::string guide = kestrin_test::ReadFileBytes(kDocs + "authoring.md");
    std::set<std::string> quoted;
    std::string path, body;
    bool inFence = false;
    for (const auto& line : Lines(guide)) {
        if (!inFence && line.rfind("```", 0) == 0) {
            inFence = true;
            const size_t at = line.find(" authoring-game/");
            path = at == std::string::npos ? "" : line.substr(at + 1);
            body.clear();
        } else if (inFence && line == "```") {
            inFence = false;
            if (path.empty()) continue;
            EXPECT_TRUE(quoted.insert(path).second) << path << " is quoted twice";
            const std::string file = kestrin_test::ReadFileBytes(kDocs + path);
            EXPECT_FALSE(file.empty()) << path;
            EXPECT_EQ(body, file) << "the guide's " << path << " differs from the file";
        } else if (inFence) {
            body += line + "\n";
        }
    }
    EXPECT_FALSE(inFence) << "an unclosed fence";
    DIR* dir = opendir((kDocs + "authoring-game").c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const bool text = name.size() > 4 && (name.compare(name.size() - 4, 4, ".iet") == 0 ||
                                              name.compare(name.size() - 4, 4, ".ini") == 0);
        if (text) {
            EXPECT_TRUE(quoted.count("authoring-game/" + name)) << name << " is not quoted in the guide";
        }
    }
    closedir(dir);
}

// The body of the fence "```iet example:NAME" of the guide.
std::string GuideExample(const std::string& guide, const std::string& name) {
    const std::string open = "```iet example:" + name + "\n";
    const size_t at = guide.find(open);
    if (at == std::string::npos) return std::string();
    const size_t end = guide.find("\n```\n", at + open.size());
    return end == std::string::npos ? std::string() : guide.substr(at + open.size(), end + 1 - at - open.size());
}

// The text with its line ends as blanks: the guide's lines wrap anywhere.
std::string Flat(std::string text) {
    for (char& ch : text)
        if (ch == '\n') ch = ' ';
    return text;
}

// Runs a script (UTF-8) as the "main.iet" of a 640 x 480 game through the harness, a UTF-8
// game or a Shift_JIS one (the script converted); the trace, the variables (both in UTF-8) and
// any screenshot land in the folder. True on success.
bool RunExample(kestrin_test::TempDir& dir, const std::string& script, const std::string& input,
                const std::string& extra, bool shiftJis = false) {
    dir.Write("game/system.ini", std::string("[SYSTEM]\nBOOT=main.iet\n") + (shiftJis ? "" : "CHARSET=utf-8\n") +
                                     "\n[WINDOW]\nWIDTH=640\nHEIGHT=480\n");
    dir.Write("game/main.iet", shiftJis ? babel::utf8_to_sjis(script) : script);
    const std::string inputFile = dir.Write("input.txt", input);
    const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness " + dir.Path() +
                                "/game --input " + inputFile + " --trace " + dir.Path() + "/trace.txt --dump-vars " +
                                dir.Path() + "/vars.txt --save-dir " + dir.Path() + "/save " + extra + " >" +
                                dir.Path() + "/stderr.txt 2>&1";
    return std::system(command.c_str()) == 0;
}

struct SGuideExample {
    const char* name;
    const char* input;
    std::vector<std::string> traced;   // lines of the trace
    std::vector<std::string> vars;     // "name=value" lines of --dump-vars
    std::vector<std::string> unset;    // variables the run never sets
    std::vector<std::string> quoted;   // what the guide says of the run, word for word
    std::vector<std::string> files;    // pictures of docs/authoring-game/ the game holds
    bool shiftJis = false;             // a Shift_JIS game (the example converted)
    std::vector<std::string> written;  // files the game holds, last written 2024-06-15 12:00 UTC
};

std::ostream& operator<<(std::ostream& out, const SGuideExample& c) { return out << c.name; }

class GuideExampleTest : public ::testing::TestWithParam<SGuideExample> {};

// The small scripts of the guide's text do what the sentences around them say.
TEST_P(GuideExampleTest, RunsAsTheGuideSays) {
    const SGuideExample& c = GetParam();
    const std::string guide = kestrin_test::ReadFileBytes(kDocs + "authoring.md");
    const std::string script = GuideExample(guide, c.name);
    ASSERT_FALSE(script.empty()) << "no fence \"```iet example:" << c.name << "\" in the guide";
    // Words are compared across line ends: the guide's lines wrap anywhere.
    auto flat = [](std::string text) {
        for (char& ch : text)
            if (ch == '\n') ch = ' ';
        return text;
    };
    for (const std::string& words : c.quoted)
        EXPECT_NE(flat(guide).find(flat(words)), std::string::npos) << "the guide does not say " << words;
    kestrin_test::TempDir dir;
    for (const std::string& file : c.files) {
        std::filesystem::create_directories(std::filesystem::path(dir.Path() + "/game/" + file).parent_path());
        std::filesystem::copy_file(kDocs + "authoring-game/" + file, dir.Path() + "/game/" + file);
    }
    for (const std::string& file : c.written) {
        const std::string path = dir.Write("game/" + file, "a note\n");
        // Midday: the same year in every time zone.
        utimbuf times{};
        times.actime = times.modtime = 1718452800;
        ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
    }
    ASSERT_TRUE(RunExample(dir, script, c.input, "--frames 0 --timeout 120", c.shiftJis))
        << kestrin_test::ReadFileBytes(dir.Path() + "/stderr.txt");
    const std::string trace = kestrin_test::ReadFileBytes(dir.Path() + "/trace.txt");
    for (const std::string& line : c.traced)
        EXPECT_NE(trace.find(line + "\n"), std::string::npos) << line << " not in:\n" << trace;
    const std::string vars = "\n" + kestrin_test::ReadFileBytes(dir.Path() + "/vars.txt");
    for (const std::string& line : c.vars)
        EXPECT_NE(vars.find("\n" + line + "\n"), std::string::npos) << line << " not in:" << vars;
    for (const std::string& name : c.unset)
        EXPECT_EQ(vars.find("\n" + name + "="), std::string::npos) << name << " was set:" << vars;
}

const SGuideExample kGuideExamples[] = {
    {"globals",
     "30 click 320 240\n",
     {},
     {"g.kept=1"},
     {"g.lost"},
     {"`--dump-vars` shows `g.kept=1` and no `g.lost`",
      "a \"g.\" value set just before a `load`, with no click wait between, is lost"},
     {},
     false,
     {}},
    {"lua",
     "",
     {"main.iet(11): [Lua] [string \"...\"]:7: attempt to perform arithmetic on field 'add' (a nil value)"},
     {"coins=5"},
     {"lost"},
     {"`--dump-vars` shows `coins=5` and no `lost`",
      "`[Lua] [string \"...\"]:7: attempt to perform arithmetic on field 'add' (a nil value)`",
      "`calllua` | `function` | every attribute is passed on | Calls a global Lua function with the engine's object "
      "and a table of the tag's attributes: `function f(self, t)`"},
     {},
     false,
     {}},
    {"bracket",
     "",
     {"main.iet(3): 不正なタグです。"},
     {"a=1", "c=3"},
     {"b"},
     {"The first is reported as `main.iet(3): 不正なタグです。` and sets `a` and `c`, not `b`."},
     {},
     false,
     {}},
    {"quote",
     "30 click 320 240\n",
     {"main.iet(7): 不正なタグです。"},
     {"a=1"},
     {"b", "c", "d"},
     {"second, a file of six lines, is reported as `main.iet(7): 不正なタグです。`"},
     {},
     false,
     {}},
    {"backslash",
     "",
     {"main.iet(1): [lyc file=\"imageday.png\"] 指定されたファイルは見つからないか、非対応形式です。"},
     {"doubled=1", "single=0"},
     {},
     {"A Windows path `BG\\Title.PNG` is therefore written `BG\\\\Title.PNG` or `BG/Title.PNG`",
      "The first line is reported as `main.iet(1): [lyc file=\"imageday.png\"] "
      "指定されたファイルは見つからないか、非対応形式です。`: the engine looked for \"imageday.png\"",
      "`--dump-vars` shows `doubled=1` and `single=0`"},
     {"image/day.png", "image/star.png"},
     false,
     {}},
    {"filefolders",
     "",
     {},
     {"here=missing", "there=2024", "shipped=1", "saved=0", "crc=59e10510"},
     {},
     {"A relative name in `file_update_time` is looked for in the save folder (where `save` writes; see "
      "`SAVEPATH`), as by `file_exist` with `save=1`; `file_exist` without it and `file_crc` look in the game folder "
      "and its archives.",
      "With `data/note.txt` in the game folder, last written in 2024, `--dump-vars` shows `here=missing`, "
      "`there=2024`, `shipped=1`, `saved=0` and the file's CRC in `crc`."},
     {},
     false,
     {"data/note.txt"}},
    {"sjislua",
     "",
     {},
     {"doubled=表示", "decimal=表示"},
     {},
     {"Write that \"\\\" twice, `\"表\\示\"`, or give the character's bytes as decimal escapes, "
      "`\"\\149\\92\"` for 表:",
      "In a Shift_JIS game `--dump-vars` shows `doubled=表示` and `decimal=表示`."},
     {},
     true,
     {}},
    {"luasave",
     "",
     {},
     {"steps=1"},
     {},
     {"its `load` goes on after the `calllua` tag: what the function did before the `save` is in the save, what "
      "it did after is not, and the rest of the function does not run again.",
      "`--dump-vars` shows `steps=1`: the `load` brought `steps` back as saved and went on at the `if` after the "
      "`calllua`, without the function's last line."},
     {},
     false,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Examples, GuideExampleTest, ::testing::ValuesIn(kGuideExamples),
                         [](const ::testing::TestParamInfo<SGuideExample>& info) {
                             return std::string(info.param.name);
                         });

// 0xRRGGBB of a screenshot pixel (bytes blue, green, red, alpha).
uint32_t Pixel(kestrin::CSurface& surface, int x, int y) {
    const uint8_t* p = surface.GetLine(y) + x * 4;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -2 || d > 2) return false;
    }
    return true;
}

struct SEnding {
    const char* name;
    const char* input;
    const char* choice;
};

std::ostream& operator<<(std::ostream& out, const SEnding& c) { return out << c.name; }

class AuthoringGameTest : public ::testing::TestWithParam<SEnding> {};

// The clicks go through both pages of scene 1, pick a link in scene 2, and click through the
// ending to its exit. Script errors are trace lines at level 1, to which the game's own
// "debug" tag lowers the trace: none may appear.
TEST_P(AuthoringGameTest, PlaysToTheEndingWithoutErrors) {
    const SEnding& c = GetParam();
    kestrin_test::TempDir dir;
    const std::string input = dir.Write("input.txt", c.input);
    const std::string command = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness " + kDocs +
                                "authoring-game --frames 0 --timeout 600 --input " + input + " --trace " + dir.Path() +
                                "/trace.txt --dump-vars " + dir.Path() + "/vars.txt --screenshot 150:" + dir.Path() +
                                "/page.png --screenshot 400:" + dir.Path() + "/pier.png >" + dir.Path() +
                                "/stderr.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << kestrin_test::ReadFileBytes(dir.Path() + "/stderr.txt");

    const std::string vars = kestrin_test::ReadFileBytes(dir.Path() + "/vars.txt");
    const std::vector<std::string> wanted = {std::string("choice=") + c.choice, "g.endings=1", "visits=1"};
    for (const std::string& line : wanted)
        EXPECT_NE(vars.find(line + "\n"), std::string::npos) << line << " not in:\n" << vars;
    // The layers show once flipped: the sky on the first page, the star at the pier.
    for (const auto& [file, x, y, rgb] :
         {std::make_tuple("page.png", 320, 100, 0x639BE2u), std::make_tuple("pier.png", 320, 150, 0xFED600u)}) {
        const std::string bytes = kestrin_test::ReadFileBytes(dir.Path() + "/" + file);
        kestrin::CSurface screen;
        kestrin::CPng png;
        ASSERT_FALSE(png.LoadFromMemory(&screen, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << file;
        EXPECT_TRUE(Near(Pixel(screen, x, y), rgb)) << file << std::hex << ": " << Pixel(screen, x, y);
    }
    for (const auto& line : Lines(kestrin_test::ReadFileBytes(dir.Path() + "/trace.txt"))) {
        const bool script = line.find(".iet(") != std::string::npos;
        const bool beforeDebugTag = line.rfind("main.iet(1): ", 0) == 0 || line.rfind("main.iet(2): ", 0) == 0 ||
                                    line.rfind("main.iet(3): ", 0) == 0;
        EXPECT_FALSE(script && !beforeDebugTag) << line;
    }
}

// Frame 150: the first page with its icon; frame 400: the pier with its links.
const SEnding kEndings[] = {
    {"cape", "150 click 320 240\n200 click 320 240\n400 click 90 401\n460 click 320 240\n520 click 320 240\n", "cape"},
    {"market", "150 click 320 240\n200 click 320 240\n400 click 250 401\n460 click 320 240\n520 click 320 240\n",
     "market"},
};

INSTANTIATE_TEST_SUITE_P(Endings, AuthoringGameTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<SEnding>& info) { return std::string(info.param.name); });

// The guide's and README's words on grey images, held with ImageMagick and the engine: a grey PNG or JPEG
// is drawn black with its grey level as opacity, and the guide's commands make it look grey.
TEST(AuthoringGuide, GreyImagesAreMasksUntilTheGuidesCommandsWriteThemInColour) {
    if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string guide = kestrin_test::ReadFileBytes(kDocs + "authoring.md");
    const std::vector<std::string> commands = {"convert in.png -define png:color-type=2 out.png",
                                               "convert in.jpg -type TrueColor out.jpg"};
    const std::string readme = kestrin_test::ReadFileBytes(std::string(KESTRIN_SOURCE_DIR) + "/README.md");
    for (const std::string& command : commands) {
        ASSERT_NE(guide.find("    " + command + "\n"), std::string::npos) << command;
        ASSERT_NE(readme.find("`" + command + "`"), std::string::npos) << "README: " << command;
    }
    ASSERT_NE(readme.find("An 8-bit grey PNG or a grey JPEG is read as a mask:"), std::string::npos);
    ASSERT_NE(
        guide.find("An 8-bit grey PNG or a grey JPEG is read as a mask: it is drawn black, with each pixel's grey\n"
                   "level as its opacity"),
        std::string::npos);

    kestrin_test::TempDir dir;
    const std::string image = dir.Path() + "/game/image/";
    dir.Write("game/image/.keep", "");
    // Grey 200 over white: a mask shows 255 - 200, a colour picture 200.
    std::string make = "cd " + image + " && convert -size 640x480 xc:white PNG32:white.png && " +
                       "convert -size 40x40 xc:'gray(200)' -type Grayscale in.png && " +
                       "convert -size 40x40 xc:'gray(200)' -type Grayscale in.jpg && cp in.png grey.png && " +
                       "cp in.jpg grey.jpg";
    for (const std::string& command : commands) {
        const std::string ext = command.substr(command.size() - 3);
        make += " && " + command.substr(0, command.size() - 7) + "colour." + ext;
    }
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    ASSERT_EQ(kestrin_test::ReadFileBytes(image + "grey.png").at(25), 0) << "not a grey PNG";
    ASSERT_EQ(kestrin_test::ReadFileBytes(image + "colour.png").at(25), 2) << "not an RGB PNG";
    const std::string script =
        "[lyc id=a file=image/white.png]\n"
        "[lyc id=b file=image/grey.png]\n[lyprop id=b left=0]\n"
        "[lyc id=c file=image/grey.jpg]\n[lyprop id=c left=50]\n"
        "[lyc id=d file=image/colour.png]\n[lyprop id=d left=100]\n"
        "[lyc id=e file=image/colour.jpg]\n[lyprop id=e left=150]\n[flip]\n[stop]\n";
    ASSERT_TRUE(RunExample(dir, script, "", "--frames 10 --screenshot 5:" + dir.Path() + "/shot.png"))
        << kestrin_test::ReadFileBytes(dir.Path() + "/stderr.txt");
    const std::string bytes = kestrin_test::ReadFileBytes(dir.Path() + "/shot.png");
    kestrin::CSurface screen;
    kestrin::CPng png;
    ASSERT_FALSE(png.LoadFromMemory(&screen, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    for (const auto& [x, rgb] : {std::make_pair(20, 0x373737u), std::make_pair(70, 0x373737u),
                                 std::make_pair(120, 0xC8C8C8u), std::make_pair(170, 0xC8C8C8u)})
        EXPECT_TRUE(Near(Pixel(screen, x, 20), rgb)) << x << std::hex << ": " << Pixel(screen, x, 20);
}

// Typed text replaces what the message window showed: the prompt of the guide's example
// stays only because it is in another window. Frame 30 shows the input after "Mina" came.
TEST(AuthoringGuide, APromptStaysOnlyOutsideTheInputsMessageWindow) {
    const std::string guide = kestrin_test::ReadFileBytes(kDocs + "authoring.md");
    const std::string script = GuideExample(guide, "prompt");
    ASSERT_NE(script.find("[chgmsg id=entry]\n[font "), std::string::npos) << script;
    std::string sameWindow = script;
    const size_t at = sameWindow.find("[chgmsg id=entry]\n");
    sameWindow.erase(at, sameWindow.find('\n', sameWindow.find("[font ", at)) + 1 - at);
    EXPECT_NE(guide.find("Without the `chgmsg` line and the `font` after it, the screen shows only what the player "
                         "types."),
              std::string::npos);
    for (const auto& [text, promptShown] : {std::make_pair(script, true), std::make_pair(sameWindow, false)}) {
        SCOPED_TRACE(text);
        kestrin_test::TempDir dir;
        ASSERT_TRUE(RunExample(dir, text, "20 text Mina\n", "--frames 40 --screenshot 30:" + dir.Path() + "/shot.png"))
            << kestrin_test::ReadFileBytes(dir.Path() + "/stderr.txt");
        EXPECT_NE(kestrin_test::ReadFileBytes(dir.Path() + "/vars.txt").find("name=Mina\n"), std::string::npos);
        const std::string bytes = kestrin_test::ReadFileBytes(dir.Path() + "/shot.png");
        kestrin::CSurface screen;
        kestrin::CPng png;
        ASSERT_FALSE(png.LoadFromMemory(&screen, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        // Lit pixels of the text rows: the prompt's ("Your name?" right of where the typed
        // text of the same window would end) and the input's.
        auto lit = [&](int left, int top, int right, int bottom) {
            int count = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x) count += (Pixel(screen, x, y) & 0xFF) > 128;
            return count;
        };
        const int typedTop = promptShown ? 120 : 20;
        EXPECT_GT(lit(20, typedTop, 100, typedTop + 40), 0) << "the typed text is not shown";
        if (promptShown)
            EXPECT_GT(lit(110, 20, 170, 60), 0) << "the prompt is gone";
        else
            EXPECT_EQ(lit(110, 20, 170, 60), 0) << "the prompt is still shown";
    }
}

// A Shift_JIS character whose second byte is "\\" (表 is 95 5C) in a Lua string: alone before
// the closing quote it breaks the block, before another character it takes that byte's place
// as an escape, silently; a UTF-8 game reads both as written.
TEST(AuthoringGuide, ACharacterEndingInABackslashBreaksALuaStringOfAShiftJisGame) {
    const std::string guide = kestrin_test::ReadFileBytes(kDocs + "authoring.md");
    const char* const said[] = {
        "`\"表\"` then breaks its whole `[lua]` block (`unfinished string`), and in `\"表示\"` the\n\"\\\" and the byte "
        "after it are read as an escape: the text comes out as other characters,\nwithout a word.",
        "A UTF-8 game needs\nneither: no byte of its characters is \"\\\"."};
    for (const char* words : said) EXPECT_NE(Flat(guide).find(Flat(words)), std::string::npos) << words;
    ASSERT_EQ(babel::utf8_to_sjis("表"), "\x95\x5C");
    for (const char* character : {"ソ", "能", "十", "予"})
        EXPECT_EQ(babel::utf8_to_sjis(character).substr(1), "\\") << character;
    const std::string script =
        "[lua]\nfunction plain(self, t)\n  self:tag{\"var\", name=\"plain\", data=\"表示\"}\nend\n[/lua]\n"
        "[lua]\nalone = \"表\"\n[/lua]\n[calllua function=plain]\n";
    for (const bool shiftJis : {true, false}) {
        SCOPED_TRACE(shiftJis ? "Shift_JIS" : "UTF-8");
        kestrin_test::TempDir dir;
        ASSERT_TRUE(RunExample(dir, script, "", "--frames 0 --timeout 120", shiftJis))
            << kestrin_test::ReadFileBytes(dir.Path() + "/stderr.txt");
        const std::string trace = kestrin_test::ReadFileBytes(dir.Path() + "/trace.txt");
        const std::string vars = "\n" + kestrin_test::ReadFileBytes(dir.Path() + "/vars.txt");
        int luaLines = 0;
        for (const auto& line : Lines(trace)) luaLines += line.find("[Lua]") != std::string::npos ? 1 : 0;
        if (shiftJis) {
            // One line, the broken block's; "plain" is set, to something else.
            EXPECT_EQ(luaLines, 1) << trace;
            EXPECT_NE(trace.find("main.iet(8): [Lua] [string \"...\"]:2: unfinished string"), std::string::npos)
                << trace;
            EXPECT_NE(vars.find("\nplain="), std::string::npos) << vars;
            EXPECT_EQ(vars.find("\nplain=表示\n"), std::string::npos) << vars;
        } else {
            EXPECT_EQ(luaLines, 0) << trace;
            EXPECT_NE(vars.find("\nplain=表示\n"), std::string::npos) << vars;
        }
    }
}

// Layers stack in the byte order of their ids in the game's encoding: the guide's sky and star
// swap places between a Shift_JIS and a UTF-8 game, and ids that start with the ASCII the guide
// suggests stack alike in both. The pixel is in the middle of the star.
TEST(AuthoringGuide, LayerIdsStackInTheByteOrderOfTheGamesEncoding) {
    const std::string guide = kestrin_test::ReadFileBytes(kDocs + "authoring.md");
    const std::string script = GuideExample(guide, "layerorder");
    ASSERT_NE(script.find("[lyc id=空 file=image/day.png]\n[lyc id=星 file=image/star.png]\n"), std::string::npos)
        << script;
    const char* const said[] = {
        "空 (sky) is 8B F3 in Shift_JIS and E7 A9 BA\nin UTF-8, 星 (star) 90 AF and E6 98 9F.",
        "In a Shift_JIS game the star shows over the sky; in a UTF-8 game the sky comes after it and\nhides it. Where "
        "the order matters, start the ids with ASCII letters or digits in that order\n(`a空`, `b星`)."};
    for (const char* words : said) EXPECT_NE(Flat(guide).find(Flat(words)), std::string::npos) << words;
    EXPECT_EQ(babel::utf8_to_sjis("空"), "\x8B\xF3");
    EXPECT_EQ(babel::utf8_to_sjis("星"), "\x90\xAF");
    EXPECT_EQ(std::string("空"), "\xE7\xA9\xBA");
    EXPECT_EQ(std::string("星"), "\xE6\x98\x9F");
    std::string prefixed = script;
    for (const auto& [from, to] : {std::make_pair("id=空", "id=a空"), std::make_pair("id=星", "id=b星")})
        for (size_t at; (at = prefixed.find(from)) != std::string::npos;) prefixed.replace(at, std::strlen(from), to);
    const uint32_t star = 0xFED600;
    const struct {
        const std::string& text;
        bool shiftJis;
        bool starShown;
    } runs[] = {{script, true, true}, {script, false, false}, {prefixed, true, true}, {prefixed, false, true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.shiftJis ? "Shift_JIS: " : "UTF-8: ") + run.text);
        kestrin_test::TempDir dir;
        for (const char* file : {"image/day.png", "image/star.png"}) {
            std::filesystem::create_directories(dir.Path() + "/game/image");
            std::filesystem::copy_file(kDocs + "authoring-game/" + file, dir.Path() + "/game/" + file);
        }
        ASSERT_TRUE(
            RunExample(dir, run.text, "", "--frames 10 --screenshot 5:" + dir.Path() + "/shot.png", run.shiftJis))
            << kestrin_test::ReadFileBytes(dir.Path() + "/stderr.txt");
        const std::string bytes = kestrin_test::ReadFileBytes(dir.Path() + "/shot.png");
        kestrin::CSurface screen;
        kestrin::CPng png;
        ASSERT_FALSE(png.LoadFromMemory(&screen, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_EQ(Near(Pixel(screen, 320, 150), star), run.starShown) << std::hex << Pixel(screen, 320, 150);
    }
}

}  // namespace
