// The program-wide Xlib error handler, against an X server of the test's own.
#include "CORE/Platform/DisplayLoss.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Last: Xlib defines macros (None, Bool, Status) that GoogleTest's headers use as names.
#include <X11/Xlib.h>

using kestrin::DisplayLoss;

namespace {

// Xvfb picks a free display itself and names it on a pipe once it is ready.
class XErrorFilterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        int fds[2];
        if (pipe(fds) != 0) return;
        s_server = fork();
        if (s_server == 0) {
            close(fds[0]);
            // It says on stderr which displays it found taken on its way.
            if (!freopen("/dev/null", "w", stderr)) _exit(127);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "64x64x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char number[32] = {};
        ssize_t got = 0;
        // Xvfb writes the number and a newline once it accepts clients; EOF: it did not start.
        while (s_server > 0 && got < static_cast<ssize_t>(sizeof number) - 1) {
            const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0) break;
            got += n;
            if (number[got - 1] == '\n') break;
        }
        close(fds[0]);
        if (got > 1 && number[got - 1] == '\n') {
            number[got - 1] = '\0';
            s_display = std::string(":") + number;
        }
    }
    static void TearDownTestSuite() {
        if (s_server <= 0) return;
        kill(s_server, SIGTERM);
        waitpid(s_server, nullptr, 0);
        s_server = 0;
    }
    void SetUp() override {
        if (s_display.empty()) GTEST_SKIP() << "no Xvfb (tools/setup.sh installs it)";
    }
    static pid_t s_server;
    static std::string s_display;
};
pid_t XErrorFilterTest::s_server = 0;
std::string XErrorFilterTest::s_display;

// SDL wakes its event wait with an event sent on a connection of its own to a window that the
// main connection may have destroyed by then (a message box just answered). The error that
// comes of that must not end the program; any other error still does, as Xlib's handler has it.
TEST_F(XErrorFilterTest, AnEventSentToAWindowThatIsGoneDoesNotEndTheProgram) {
    // Forked, not run again: a second run of the binary would start a server of its own.
    ::testing::FLAGS_gtest_death_test_style = "fast";
    struct Case {
        const char* what;
        bool send;
        int status;
        const char* said;
    } cases[] = {
        {"an event sent to it", true, 0, ""},
        {"a request of another kind on it", false, 1, "BadWindow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = s_display;
        EXPECT_EXIT(
            {
                Display* main = XOpenDisplay(name.c_str());
                Display* wakeup = XOpenDisplay(name.c_str());
                if (!main || !wakeup) std::_Exit(3);
                DisplayLoss::InstallX11Handler();
                const Window window = XCreateSimpleWindow(main, DefaultRootWindow(main), 0, 0, 8, 8, 0, 0, 0);
                XDestroyWindow(main, window);
                XSync(main, False);
                if (c.send) {
                    XEvent event = {};
                    event.xclient.type = ClientMessage;
                    event.xclient.window = window;
                    event.xclient.format = 8;
                    XSendEvent(wakeup, window, False, NoEventMask, &event);
                } else {
                    XMapWindow(wakeup, window);
                }
                XSync(wakeup, False);
                std::fflush(nullptr);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(c.status), c.said);
    }
}

}  // namespace
