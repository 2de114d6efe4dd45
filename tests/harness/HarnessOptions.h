#pragma once
// Command line and input script of the headless test driver.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrin_harness {

struct SInputEvent {
    enum EKind { Click, RightClick, Key, Text, Dialog, Move, Press, Release, Wheel, Compose, Tap, KeyTap, Close, Quit };
    uint32_t frame = 0;
    EKind kind = Click;
    int x = 0;
    int y = 0;
    int key = 0;
    int notches = 0;   // Wheel: positive forward, negative towards the reader
    std::string text;  // Text, Compose: UTF-8
    bool yes = false;  // Dialog
};

struct SScreenshot {
    uint32_t frame = 0;
    std::string file;
};

struct SOptions {
    std::string game;
    uint32_t frames = 600;        // 0: until the script ends (within timeoutSeconds)
    uint32_t timeoutSeconds = 0;  // --timeout S: wall-clock limit of the run (0: none)
    std::string inputFile;
    std::string traceFile;
    std::string dumpVarsFile;
    std::vector<SScreenshot> screenshots;
    std::string audioOutFile;  // --audio-out FILE.wav: the mixed sound of the run
    bool hardware = false;     // --renderer hardware: OpenGL through SDL's off-screen driver
    bool setUnixTime = false;  // --unix-time N: the wall clock starts at N
    uint32_t unixTime = 0;
    std::string saveDir;          // --save-dir DIR: saves go there and are kept
    bool setLuaRunLimit = false;  // --lua-run-limit MS: the run limit of the game's Lua calls
    uint32_t luaRunLimitMs = 0;
    bool help = false;  // --help or -h: print the usage and run nothing
};

// One option of the command line. The parser reads this table and --help prints it, so
// an option is accepted exactly when it is listed.
struct SOption {
    std::string name;      // "--frames"
    std::string alias;     // "-h", or empty
    std::string argument;  // what follows it ("N", "FILE"), or empty for a switch
    std::string help;      // one line
    // Takes the argument (empty for a switch) into the options; true on failure, with error.
    std::function<bool(const std::string& value, SOptions& out, std::string& error)> handle;
};

const std::vector<SOption>& Options();

// The synopsis and a line for each option, printed by --help and after a bad command line
// (README.md says the same).
std::string Usage();

// True on failure, with a message in error. --help needs no game.
bool ParseCommandLine(int argc, char** argv, SOptions& out, std::string& error);

// Reads "FRAME click X Y", "FRAME rclick X Y", "FRAME tap X Y", "FRAME move X Y", "FRAME press X Y",
// "FRAME release X Y", "FRAME wheel N", "FRAME key VK", "FRAME tapkey VK", "FRAME text TEXT",
// "FRAME compose TEXT", "FRAME dialog yes|no", "FRAME close" and "FRAME quit" lines (blank lines and lines starting
// with "#" are skipped). Events come back sorted by frame, in file order within a frame. True on failure.
bool ParseInput(const std::string& text, std::vector<SInputEvent>& out, std::string& error);

}  // namespace kestrin_harness
