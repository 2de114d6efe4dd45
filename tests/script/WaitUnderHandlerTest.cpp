// A wait that something outside the script ends (a sync tween or tweenset, a movie, a request)
// may end while a handler called on top of it runs: a layer's click handler, or a
// request's completion call. The end belongs to the script that waits: once the handler
// returns, that script goes on, and the handler's own waits (a timed one, a tween of its own)
// last as long as they say. Each case is a game run by kestrin-harness on the virtual clock;
// a script that stays in its wait never sets "after", however many frames follow.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace {

struct HandlerCase {
    const char* name;
    // The wait of the main script, which the handler's call comes over.
    const char* wait;
    // The handler (at *press, reached by clicking the button or by the request's completion),
    // up to its return or its own end.
    const char* handler;
    // The button's "call" attribute: "1" runs the handler as a call, "0" jumps to it.
    const char* call;
    const char* input;
    // Variables the run must end with, as "name=value" lines.
    const char* expected;
};

// The button is at (200, 120)-(279, 199); the click comes 166 ms into the wait, which ends at
// 500 ms, while the handler is in a wait of 1000 ms. The handler's clock "c" reaches 100 only
// if that wait lasts its whole time.
#define CLICK "10 click 240 160\n"
#define TIMED "[var name=pressed data=1]\n[lytween id=c param=alpha from=0 to=100 msec=900]\n[wait time=1000]\n"
#define CLOCK "[var system=get_layer_info name=c id=c]\n"
#define RETURN TIMED CLOCK "[return]\n"

const HandlerCase kCases[] = {
    {"SyncTween", "[lytween id=a param=alpha from=0 to=255 msec=500 sync=1]", RETURN, "1", CLICK,
     "pressed=1\nc.alpha=100\n"},
    // The handler waits for a tween of its own, which ends after the one the script waits for.
    {"SyncTweenUnderTheHandlersOwn", "[lytween id=a param=alpha from=0 to=255 msec=500 sync=1]",
     "[lytween id=c param=alpha from=0 to=100 msec=1000 sync=1]\n" CLOCK "[return]\n", "1", CLICK, "c.alpha=100\n"},
    // A "skip" button: the handler ends the tween itself and returns in the same frame.
    {"SyncTweenEndedByTheHandler", "[lytween id=a param=alpha from=0 to=255 msec=60000 sync=1]",
     "[lytweendel id=a]\n[var system=get_layer_info name=a id=a]\n[return]\n", "1", CLICK, "a.alpha=255\n"},
    {"SyncTweenLayerDeletedByTheHandler", "[lytween id=a param=alpha from=0 to=255 msec=60000 sync=1]",
     "[lydel id=a]\n[var name=pressed data=1]\n[return]\n", "1", CLICK, "pressed=1\n"},
    {"SyncTweenset", "[tweenset]\n[lytween id=a param=alpha from=0 to=255 msec=500 sync=1]\n[/tweenset]", RETURN, "1",
     CLICK, "pressed=1\nc.alpha=100\n"},
    // A handler that jumps leaves the wait for good: the tween's end must not cut a later one.
    {"SyncTweenLeftByAJump", "[lytween id=a param=alpha from=0 to=255 msec=500 sync=1]",
     TIMED CLOCK "[var name=after data=1]\n[exit]\n", "0", CLICK, "c.alpha=100\n"},
    // Clicks during a movie wait for its end; a movie's end is looked for by the waiting script.
    {"Movie", "[video file=tone.mp4 skip=0]", RETURN, "1", CLICK, "pressed=1\nc.alpha=100\n"},
    // The completion is called while the script waits for the request.
    {"RequestCompletion", "[httpget url=nowhere label=press call=1 varname_code=code]", RETURN, "1", "",
     "code=-1\npressed=1\nc.alpha=100\n"},
};

#undef RETURN
#undef CLOCK
#undef TIMED
#undef CLICK

// Test lists name a case by its name.
void PrintTo(const HandlerCase& c, std::ostream* out) { *out << c.name; }

std::map<std::string, std::string> ReadVariables(const std::string& path) {
    std::map<std::string, std::string> variables;
    std::istringstream lines(kestrin_test::ReadFileBytes(path));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) variables[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return variables;
}

class WaitUnderHandler : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(WaitUnderHandler, TheWaitingScriptGoesOnAfterTheHandler) {
    const HandlerCase& c = GetParam();
    kestrin_test::TempDir dir;
    dir.Write("game/system.ini", "[WINDOW]\nWIDTH=320\nHEIGHT=240\n[SYSTEM]\nCHARSET=utf-8\n");
    dir.Write("game/main.iet", std::string("[chgmsg id=m]\n[lyc id=btn file=button.png]\n"
                                           "[lyprop id=btn left=200 top=120]\n[setonclick id=btn label=press call=") +
                                   c.call + "]\n[lyc id=a file=button.png]\n[lyc id=c file=button.png]\n[flip]\n" +
                                   c.wait + "\n[var name=after data=1]\n[exit]\n*press\n" + c.handler);
    dir.Write("game/button.png", kestrin_test::ReadFileBytes(kestrin_test::TestDataPath("harness/taps/button.png")));
    dir.Write("game/tone.mp4", kestrin_test::ReadFileBytes(kestrin_test::TestDataPath("harness/video/tone.mp4")));
    const std::string input = dir.Write("input.txt", c.input);

    // Ten seconds of game time: the game ends long before unless it waits for good.
    const std::string harness = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness";
    const std::string command = "'" + harness + "' '" + dir.Path() + "/game' --frames 600 --input '" + input +
                                "' --dump-vars '" + dir.Path() + "/vars.txt' --trace '" + dir.Path() +
                                "/trace.txt' > '" + dir.Path() + "/harness.log' 2>&1";
    const int status = std::system(command.c_str());
    const std::string out = kestrin_test::ReadFileBytes(dir.Path() + "/harness.log") +
                            kestrin_test::ReadFileBytes(dir.Path() + "/trace.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    std::map<std::string, std::string> variables = ReadVariables(dir.Path() + "/vars.txt");
    EXPECT_EQ(variables["after"], "1") << "the script stayed in its wait\n" << out;
    std::istringstream expected(c.expected);
    std::string line;
    while (std::getline(expected, line)) {
        const size_t equals = line.find('=');
        EXPECT_EQ(variables[line.substr(0, equals)], line.substr(equals + 1)) << line << "\n" << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitUnderHandler, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HandlerCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
