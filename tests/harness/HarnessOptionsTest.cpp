// The harness's command line: every option the parser takes has its line in --help, and an
// option the parser does not list is refused, so neither can drift from the other.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HarnessOptions.h"

namespace {

using kestrin_harness::Options;
using kestrin_harness::ParseCommandLine;
using kestrin_harness::SOption;
using kestrin_harness::SOptions;
using kestrin_harness::Usage;

// A value each kind of argument takes.
const std::map<std::string, std::string> kSamples = {
    {"N", "7"},
    {"S", "7"},
    {"FILE", "f.txt"},
    {"FILE.wav", "f.wav"},
    {"FRAME:FILE.png", "3:f.png"},
    {"DIR", "d"},
    {"MS", "7000"},
    {"software|hardware", "hardware"},
};

bool Parse(std::vector<std::string> words, SOptions& out, std::string& error) {
    words.insert(words.begin(), "kestrin-harness");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out, error);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line of --help that describes the option: it starts with its name (and alias) and
// argument, then the help text.
bool HelpHasLine(const std::string& usage, const SOption& option) {
    std::string head = "  " + option.name;
    if (!option.alias.empty()) head += ", " + option.alias;
    if (!option.argument.empty()) head += " " + option.argument;
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(head + " ", 0) == 0 && line.size() > head.size() + option.help.size() &&
            line.compare(line.size() - option.help.size(), option.help.size(), option.help) == 0)
            return true;
    }
    return false;
}

TEST(HarnessOptions, EveryOptionIsAcceptedAndHasItsLineInHelp) {
    const std::string usage = Usage();
    ASSERT_FALSE(Options().empty());
    for (const SOption& option : Options()) {
        EXPECT_FALSE(option.help.empty()) << option.name;
        EXPECT_TRUE(HelpHasLine(usage, option)) << option.name << " has no line in:\n" << usage;
        std::vector<std::string> names = {option.name};
        if (!option.alias.empty()) names.push_back(option.alias);
        for (const std::string& name : names) {
            std::vector<std::string> words = {"game", name};
            if (!option.argument.empty()) {
                ASSERT_TRUE(kSamples.count(option.argument)) << "no sample value for " << option.argument;
                words.push_back(kSamples.at(option.argument));
            }
            SOptions parsed;
            std::string error;
            EXPECT_FALSE(Parse(words, parsed, error)) << name << ": " << error;
            // An option that needs a value says so when it has none.
            if (!option.argument.empty()) {
                SOptions bare;
                EXPECT_TRUE(Parse({"game", name}, bare, error)) << name;
                EXPECT_EQ(error, name + " needs a value");
            }
        }
    }
}

// Each option lands in its field; a bad value is refused naming the option.
TEST(HarnessOptions, ValuesReachTheirFieldsAndBadOnesAreRefused) {
    SOptions out;
    std::string error;
    ASSERT_FALSE(
        Parse({"--frames", "0",           "g",  "--timeout",    "9",       "--input",      "i",       "--trace",
               "t",        "--dump-vars", "v",  "--screenshot", "5:a.png", "--screenshot", "6:b.png", "--renderer",
               "hardware", "--unix-time", "12", "--audio-out",  "o.wav",   "--save-dir",   "s",       "--lua-run-limit",
               "0"},
              out, error))
        << error;
    EXPECT_EQ(out.game, "g");
    EXPECT_EQ(out.frames, 0u);
    EXPECT_EQ(out.timeoutSeconds, 9u);
    EXPECT_EQ(out.inputFile, "i");
    EXPECT_EQ(out.traceFile, "t");
    EXPECT_EQ(out.dumpVarsFile, "v");
    ASSERT_EQ(out.screenshots.size(), 2u);
    EXPECT_EQ(out.screenshots[1].frame, 6u);
    EXPECT_EQ(out.screenshots[1].file, "b.png");
    EXPECT_TRUE(out.hardware);
    EXPECT_TRUE(out.setUnixTime);
    EXPECT_EQ(out.unixTime, 12u);
    EXPECT_EQ(out.audioOutFile, "o.wav");
    EXPECT_EQ(out.saveDir, "s");
    EXPECT_TRUE(out.setLuaRunLimit);
    EXPECT_EQ(out.luaRunLimitMs, 0u);

    const std::vector<std::vector<std::string>> bad = {
        {"g", "--frames", "x"},
        {"g", "--timeout", "0"},
        {"g", "--screenshot", "5"},
        {"g", "--screenshot", "x:a.png"},
        {"g", "--renderer", "gpu"},
        {"g", "--unix-time", "-1"},
        {"g", "--lua-run-limit", "5s"},
        {"g", "--nosuch"},
        {"g", "h"},
        {"--frames", "5"},
    };
    for (const auto& words : bad) {
        SOptions refused;
        EXPECT_TRUE(Parse(words, refused, error)) << words.back();
        EXPECT_FALSE(error.empty());
    }
    // --help and -h need no game.
    for (const char* help : {"--help", "-h"}) {
        SOptions asked;
        EXPECT_FALSE(Parse({help}, asked, error)) << help;
        EXPECT_TRUE(asked.help);
    }
}

// Every "--name" the harness's sources and README mention is accepted exactly when --help
// lists it: an option handled outside the table would be accepted without a line.
TEST(HarnessOptions, NoOptionIsTakenOutsideTheTable) {
    const std::string dir = std::string(KESTRIN_SOURCE_DIR) + "/tests/harness/";
    std::string text;
    for (const char* file : {"HarnessMain.cpp", "HarnessOptions.cpp", "HarnessOptions.h", "README.md"})
        text += ReadText(dir + file);
    ASSERT_FALSE(text.empty());
    std::set<std::string> listed;
    for (const SOption& option : Options()) listed.insert(option.name);
    std::set<std::string> mentioned;
    const std::regex word("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        mentioned.insert(it->str());
    for (const std::string& name : listed) EXPECT_TRUE(mentioned.count(name)) << name << " is in no README line";
    for (const std::string& name : mentioned) {
        SOptions out;
        std::string error;
        const bool refused = Parse({"game", name, "7"}, out, error) && error == "unknown option " + name;
        EXPECT_EQ(refused, !listed.count(name)) << name << (refused ? " is listed but refused" : " is taken unlisted");
    }
}

}  // namespace
