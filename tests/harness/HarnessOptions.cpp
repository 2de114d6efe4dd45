/*
 * Parses the harness command line and its scripted input file into option and event records. One
 * static table of option rows drives both parsing and the help text, so the two always list the
 * same options. Each row holds a name, an optional alias, an argument label, a help line and a
 * handler that writes into SOptions. A handler returns true with error set when the value is bad.
 * ParseCommandLine matches each argument against the rows and takes the one non-option argument as
 * the game. ParseInput turns "FRAME EVENT ..." lines into SInputEvent records ordered by frame.
 */
#include "HarnessOptions.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace kestrin_harness {

namespace {

// Returns true on success, the opposite of the file's public parsers. Only decimal digits pass, so
// signs and blanks fail before strtoull runs. Values above 2^32-1 fail: "4294967295" fits,
// "4294967296" does not. A digit string too long for strtoull yields its maximum, which this check
// also rejects.
bool ParseUnsigned(const std::string& text, uint32_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// Returns true on success. The end pointer must reach the terminator, so "12px" fails while "-12"
// passes. Results outside plus or minus one million are rejected, and this also catches strtol's
// overflow results.
bool ParseInt(const std::string& text, int& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < -1000000 || value > 1000000) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

// The options, one row each: what the parser accepts is exactly what --help lists.
const std::vector<SOption>& Options() {
    // The table is built once, on the first call. Every handler returns false on success. On
    // failure it returns true and sets error.
    static const std::vector<SOption> options = {
        {"--help", "-h", "", "print this list on standard output and exit with status 0",
         [](const std::string&, SOptions& out, std::string&) {
             out.help = true;
             // This is a success, not an error. ParseCommandLine checks out.help right after the
             // handler and stops there.
             return false;
         }},
        {"--frames", "", "N", "run at most N frames (default 600); 0: until the script ends",
         [](const std::string& text, SOptions& out, std::string& error) {
             if (ParseUnsigned(text, out.frames)) return false;
             error = "--frames needs a number: " + text;
             return true;
         }},
        {"--timeout", "", "S", "stop after S seconds of real time, with exit status 3",
         [](const std::string& text, SOptions& out, std::string& error) {
             // Zero is refused here, while --frames gives 0 the meaning "until the script ends".
             if (ParseUnsigned(text, out.timeoutSeconds) && out.timeoutSeconds != 0) return false;
             error = "--timeout needs a number of seconds above 0: " + text;
             return true;
         }},
        {"--input", "", "FILE", "scripted input: \"FRAME EVENT ...\" lines (tests/harness/README.md)",
         [](const std::string& text, SOptions& out, std::string&) {
             out.inputFile = text;
             return false;
         }},
        {"--trace", "", "FILE", "write every trace and log line (turns the trace on, level 3)",
         [](const std::string& text, SOptions& out, std::string&) {
             out.traceFile = text;
             return false;
         }},
        {"--dump-vars", "", "FILE", "write every variable at exit, one name=value line each",
         [](const std::string& text, SOptions& out, std::string&) {
             out.dumpVarsFile = text;
             return false;
         }},
        {"--screenshot", "", "FRAME:FILE.png", "write the screen after frame FRAME as PNG (may repeat)",
         [](const std::string& text, SOptions& out, std::string& error) {
             // The split is at the first colon, so the file part may hold more colons. "30:a.png"
             // gives frame 30 and file "a.png". "30:" fails because nothing follows the colon, and
             // ":a.png" fails because an empty frame is not a number.
             const size_t colon = text.find(':');
             SScreenshot shot;
             if (colon == std::string::npos || !ParseUnsigned(text.substr(0, colon), shot.frame) ||
                 colon + 1 >= text.size()) {
                 error = "--screenshot needs FRAME:FILE.png: " + text;
                 return true;
             }
             shot.file = text.substr(colon + 1);
             out.screenshots.push_back(shot);
             return false;
         }},
        {"--renderer", "", "software|hardware", "the software renderer (default) or OpenGL off-screen",
         [](const std::string& text, SOptions& out, std::string& error) {
             if (text != "software" && text != "hardware") {
                 error = "--renderer is software or hardware: " + text;
                 return true;
             }
             out.hardware = text == "hardware";
             return false;
         }},
        {"--unix-time", "", "N", "start the wall clock at N seconds since 1970 (default 0)",
         [](const std::string& text, SOptions& out, std::string& error) {
             if (!ParseUnsigned(text, out.unixTime)) {
                 error = "--unix-time needs seconds since 1970: " + text;
                 return true;
             }
             // The flag records that the option was given, since 0 is itself a valid time.
             out.setUnixTime = true;
             return false;
         }},
        {"--audio-out", "", "FILE.wav", "write the mixed sound as a 16-bit stereo WAVE file",
         [](const std::string& text, SOptions& out, std::string&) {
             out.audioOutFile = text;
             return false;
         }},
        {"--save-dir", "", "DIR", "save into DIR and keep it (default: a scratch folder)",
         [](const std::string& text, SOptions& out, std::string&) {
             out.saveDir = text;
             return false;
         }},
        {"--lua-run-limit", "", "MS", "a Lua call may run MS ms of real time (default 5000; 0: no limit)",
         [](const std::string& text, SOptions& out, std::string& error) {
             if (!ParseUnsigned(text, out.luaRunLimitMs)) {
                 error = "--lua-run-limit needs milliseconds: " + text;
                 return true;
             }
             // As with --unix-time, the flag separates an explicit 0 (no limit) from the option
             // being absent.
             out.setLuaRunLimit = true;
             return false;
         }},
    };
    return options;
}

// Builds a synopsis of bracketed options that wraps at 100 columns. Below it comes a table where
// every help text starts two columns past the longest label. For example, "--screenshot
// FRAME:FILE.png" is 27 characters, so each help text begins at column 31.
std::string Usage() {
    std::string synopsis = "usage: kestrin-harness GAME";
    std::string lines;
    size_t width = 0;
    auto label = [](const SOption& option) {
        std::string text = option.name;
        if (!option.alias.empty()) text += ", " + option.alias;
        if (!option.argument.empty()) text += " " + option.argument;
        return text;
    };
    for (const SOption& option : Options()) width = std::max(width, label(option).size());
    // The synopsis wraps where a bracket would pass 100 columns, under the first option.
    const std::string indent(std::string("usage: kestrin-harness GAME").size(), ' ');
    size_t column = synopsis.size();
    for (const SOption& option : Options()) {
        if (option.name == "--help") continue;
        std::string bracket = " [" + option.name + (option.argument.empty() ? "" : " " + option.argument) + "]";
        if (option.name == "--screenshot") bracket += "...";
        // Continuation lines are indented by the width of "usage: kestrin-harness GAME", so the
        // brackets line up under the first one.
        if (column + bracket.size() > 100) {
            synopsis += "\n" + indent;
            column = indent.size();
        }
        synopsis += bracket;
        column += bracket.size();
    }
    synopsis += "\n       kestrin-harness --help\n";
    // "GAME" is four characters, so its padding reaches the same help column as the option labels.
    lines += "  GAME" + std::string(width + 2 - 4, ' ') + "a game folder, a game's .exe or its .pfs archive\n";
    for (const SOption& option : Options()) {
        const std::string text = label(option);
        lines += "  " + text + std::string(width + 2 - text.size(), ' ') + option.help + "\n";
    }
    return synopsis + lines +
           "Exit status: 0 when the script ended or the frames ran out, 1 when the game could not start\n"
           "or an output could not be written, 2 for a bad command line or input, 3 when --timeout ran out.\n";
}

// Returns true with error set on failure and false on success; argv[0] is skipped. An option that
// takes a value always consumes the next argument, even one starting with '-'. So "--input --help"
// sets the input file to "--help".
bool ParseCommandLine(int argc, char** argv, SOptions& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto& options = Options();
        const auto option = std::find_if(options.begin(), options.end(), [&](const SOption& o) {
            return arg == o.name || (!o.alias.empty() && arg == o.alias);
        });
        if (option != options.end()) {
            std::string value;
            if (!option->argument.empty()) {
                if (i + 1 >= argc) {
                    error = arg + " needs a value";
                    return true;
                }
                value = argv[++i];
            }
            // When --help is seen, parsing ends at once. Later arguments, unknown ones included,
            // go unchecked and no game is required.
            if (option->handle(value, out, error)) return true;
            // --help needs no game.
            if (out.help) return false;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return true;
        } else if (out.game.empty()) {
            out.game = arg;
        } else {
            error = "more than one game: " + arg;
            return true;
        }
    }
    // Every run other than --help must name exactly one game.
    if (out.game.empty()) {
        error = "no game given";
        return true;
    }
    return false;
}

// Events are appended to out, which is not cleared first. Line numbers count blank and comment
// lines too, so errors point at the real line in the file. On failure, events parsed before the
// bad line stay in out, unsorted.
bool ParseInput(const std::string& text, std::vector<SInputEvent>& out, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // A trailing carriage return is dropped so files with CRLF line ends parse the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        // Lines that are blank or whose first non-blank character is '#' are skipped.
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream words(line);
        std::string frameText, kind;
        // A line holding only a frame leaves kind empty, which ends at "unknown event".
        words >> frameText >> kind;
        SInputEvent event;
        auto fail = [&](const std::string& why) {
            error = "input line " + std::to_string(number) + ": " + why + ": " + line;
            return true;
        };
        if (!ParseUnsigned(frameText, event.frame)) return fail("bad frame number");
        std::string a, b, extra;
        if (kind == "click" || kind == "rclick" || kind == "tap" || kind == "move" || kind == "press" ||
            kind == "release") {
            event.kind = kind == "click"    ? SInputEvent::Click
                         : kind == "rclick" ? SInputEvent::RightClick
                         : kind == "tap"    ? SInputEvent::Tap
                         : kind == "move"   ? SInputEvent::Move
                         : kind == "press"  ? SInputEvent::Press
                                            : SInputEvent::Release;
            words >> a >> b;
            // A third word after X and Y makes the line fail, as does a missing or out-of-range
            // coordinate.
            if (!ParseInt(a, event.x) || !ParseInt(b, event.y) || (words >> extra)) return fail("expected X Y");
        } else if (kind == "wheel") {
            event.kind = SInputEvent::Wheel;
            words >> a;
            // The window system turns at most 64 notches of one event into wheel messages.
            if (!ParseInt(a, event.notches) || event.notches == 0 || event.notches < -64 || event.notches > 64 ||
                (words >> extra)) {
                return fail("expected a number of notches, -64 to 64 and not 0");
            }
        } else if (kind == "key" || kind == "tapkey") {
            event.kind = kind == "key" ? SInputEvent::Key : SInputEvent::KeyTap;
            words >> a;
            // The key must be a whole number 0 to 255 with nothing after it.
            if (!ParseInt(a, event.key) || event.key < 0 || event.key > 255 || (words >> extra)) {
                return fail("expected a virtual-key number 0-255");
            }
        } else if (kind == "text" || kind == "compose") {
            event.kind = kind == "text" ? SInputEvent::Text : SInputEvent::Compose;
            // The rest of the line after one blank, kept as written.
            size_t at = line.find(kind, line.find(frameText) + frameText.size());
            event.text = at + kind.size() < line.size() ? line.substr(at + kind.size() + 1) : std::string();
        } else if (kind == "dialog") {
            event.kind = SInputEvent::Dialog;
            words >> a;
            // Only the exact words "yes" or "no" are accepted.
            if ((a != "yes" && a != "no") || (words >> extra)) return fail("expected yes or no");
            event.yes = a == "yes";
        } else if (kind == "close" || kind == "quit") {
            event.kind = kind == "close" ? SInputEvent::Close : SInputEvent::Quit;
            // close and quit take no arguments.
            if (words >> extra) return fail("expected nothing after " + kind);
        } else {
            return fail("unknown event");
        }
        out.push_back(event);
    }
    // The stable sort keeps file order among events of the same frame. So "5 press" written before
    // "5 release" stays in that order. The sort covers everything in out, including events that
    // were there before the call.
    std::stable_sort(out.begin(), out.end(),
                     [](const SInputEvent& l, const SInputEvent& r) { return l.frame < r.frame; });
    return false;
}

}  // namespace kestrin_harness
