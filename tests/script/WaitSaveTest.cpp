// A game closed in each of the interpreter's waits (the window's close box, or what SIGTERM
// asks) writes an autosave that the next start loads into a game the player goes on with:
// the scripted input leaves the wait as it would have left it, or the game goes on after a
// wait that only the closed run could end, and a variable set after it proves the game went on.
// A slot save from the right-click menu loads the same way. Each case runs the game through
// the harness twice with one save folder: once into the wait and closed, once loading.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace {

// A port on 127.0.0.1 that takes connections and answers nothing until Answer: a request the
// closed game made is left waiting. Afterwards every request is answered with its own body
// ("OK" when it has none).
class HeldServer {
public:
    HeldServer() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(m_fd, 16) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &length) == 0) {
            m_port = ntohs(sa.sin_port);
        }
    }
    ~HeldServer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) close(m_fd);
    }
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;
    int Port() const { return m_port; }
    void Answer() {
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                const int peer = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0) continue;
                Reply(peer);
                close(peer);
            }
        });
    }

private:
    // The connection the closed game left may hold a request with nobody to read the answer.
    void Reply(int peer) {
        std::string request;
        size_t headerEnd = std::string::npos;
        size_t wanted = 0;
        char buffer[4096];
        while (!m_stop) {
            if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + wanted) break;
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t got = recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<size_t>(got));
            if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
                const size_t field = request.find("Content-Length: ");
                if (field != std::string::npos && field < headerEnd)
                    wanted = std::strtoul(&request[field + 16], nullptr, 10);
            }
        }
        std::string body = headerEnd == std::string::npos ? std::string() : request.substr(headerEnd + 4, wanted);
        if (body.empty()) body = "OK";
        const std::string reply =
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The save the second start loads: the autosave of the leave, or "slot.dat", saved by the
// right-click menu or by the game itself as it enters the wait.
enum ESave { kAutosave, kSlot, kSavedInTheWait };

struct WaitCase {
    const char* name;
    // The caret status of the wait when the game is closed.
    int status;
    // The script from the start of play to the wait (included), and right after it.
    const char* wait;
    const char* then;
    // Input of the closed run (the close, "close" or "quit", comes at frame 40).
    const char* firstInput;
    const char* close;
    // The save the second start loads, and its input.
    ESave save;
    const char* secondInput;
    // A click wait after the wait: the loaded game takes the player's clicks. A game that waits
    // for a server after the load is not timed by frames: it goes on without one.
    bool clickAfter;
    // Variables the loading run must end with, as "name=value" lines.
    const char* expected;
};

// Clicks away from the link and the button.
#define CLICKS "20 click 300 230\n40 click 300 230\n60 click 300 230\n"
#define FIELD "[ime type=field left=10 top=10 width=200 height=24 varname=name default=初期]"

const WaitCase kCases[] = {
    {"ClickWait", 1, "@", "", "", "close", kAutosave, CLICKS, true, ""},
    {"TimedWait", 4, "[wait time=600000]", "", "", "close", kAutosave, CLICKS, true, ""},
    {"Transition", 2, "[lyc id=bg file=day.png]\n[trans type=1 time=600000]", "", "", "close", kAutosave, CLICKS, true,
     ""},
    // A transition the player cannot click through (a timed wait of its own).
    {"TransitionWithoutInput", 4, "[lyc id=bg file=day.png]\n[trans type=1 time=600000 input=0]", "", "", "close",
     kAutosave, CLICKS, true, ""},
    {"StopWithLink", 3, "[link label=go]ここ[/link]\n[stop]\n*go", "", "", "close", kAutosave,
     "20 click 10 10\n40 click 300 230\n", true, ""},
    {"StopWithClickHandler", 3,
     "[lyc id=btn file=button.png]\n[lyprop id=btn left=100 top=100]\n[setonclick id=btn label=go]\n[flip]\n"
     "[stop]\n*go",
     "", "", "close", kAutosave, "20 click 140 140\n40 click 300 230\n", true, ""},
    {"Movie", 7, "[video file=long-tone.mp4 skip=1]", "", "", "close", kAutosave, CLICKS, true, ""},
    {"HiddenWindow", 5, "[hide allow=1]\n\\hidden\n@", "", "20 key 32\n", "close", kAutosave, CLICKS, true, ""},
    {"Backlog", 6, "[backlog allow=1]\n\\one\n[rp]\n\\two\n@", "", "20 key 38\n", "close", kAutosave, CLICKS, true, ""},
    // Typed text before Enter: the game goes on as after Enter, with every key in the variable.
    {"TextField", 4, FIELD, "", "20 text abc\n22 text def\n", "close", kAutosave, CLICKS, true, "name=初期abcdef\n"},
    {"TextFieldSignal", 4, FIELD, "", "20 text abc\n22 text def\n", "quit", kAutosave, CLICKS, true,
     "name=初期abcdef\n"},
    {"TextFieldUntouched", 4, FIELD, "", "", "close", kAutosave, CLICKS, true, "name=初期\n"},
    {"MessageLayerInput", 4, "[ime varname=word default=abc]", "", "20 text def\n", "close", kAutosave, CLICKS, true,
     "word=abcdef\n"},
    {"MessageLayerInputSignal", 4, "[ime varname=word default=abc]", "", "20 text def\n", "quit", kAutosave, CLICKS,
     true, "word=abcdef\n"},
    // The tween ends at its end and the game goes on.
    {"SyncTween", 4, "[lyc id=a file=button.png]\n[lytween id=a param=left from=0 to=100 msec=600000 sync=1]",
     "[var system=get_layer_info name=a id=a]", "", "close", kAutosave, CLICKS, true, "a.left=100\n"},
    // The request is made again; a value that began with "$" is sent as it was.
    {"Request", 8,
     "[var name=price data=\"$'$100'\"]\n"
     "[httppost url=http://127.0.0.1:PORT/form key0=price value0=$price varname_code=code varname_data=data]",
     "", "", "close", kAutosave, "", false, "code=200\ndata=price=$100\n"},
    {"RequestSignal", 8, "[httpget url=http://127.0.0.1:PORT/page varname_code=code varname_data=data]", "", "", "quit",
     kAutosave, "", false, "code=200\ndata=OK\n"},
    // Saved from the right-click menu at a click wait, loaded from its slot.
    {"SlotSaveFromTheMenu", 1, "@", "", "20 rclick 300 230\n", "close", kSlot, CLICKS, true, ""},
    // Saved by the game while it waits (not through the leave, which ends some of these waits).
    {"TransitionSavedInIt", 2, "[lyc id=bg file=day.png]\n[trans type=1 time=600000]", "", "", "close", kSavedInTheWait,
     CLICKS, true, ""},
    {"MovieSavedInIt", 7, "[video file=long-tone.mp4 skip=1]", "", "", "close", kSavedInTheWait, CLICKS, true, ""},
    {"HiddenWindowSavedInIt", 5, "[hide allow=1]\n\\hidden\n@", "", "20 key 32\n", "close", kSavedInTheWait, CLICKS,
     true, ""},
    {"BacklogSavedInIt", 6, "[backlog allow=1]\n\\one\n[rp]\n\\two\n@", "", "20 key 38\n", "close", kSavedInTheWait,
     CLICKS, true, ""},
    {"RequestSavedInIt", 8, "[httpget url=http://127.0.0.1:PORT/page varname_code=code varname_data=data]", "", "",
     "close", kSavedInTheWait, "", false, "code=200\ndata=OK\n"},
};

#undef FIELD
#undef CLICKS

// Test lists name a case by its name.
void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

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

class ClosedInAWait : public ::testing::TestWithParam<WaitCase> {
protected:
    // Runs the harness on the game with the input; its status, its stderr and trace in out.
    int Harness(const std::string& input, const std::string& args, std::string& out) {
        const std::string inputFile = m_dir.Write("input.txt", input);
        const std::string harness = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness";
        const std::string log = m_dir.Path() + "/harness.log";
        // Nothing of the run before may pass for this one's.
        std::remove((m_dir.Path() + "/vars.txt").c_str());
        std::remove((m_dir.Path() + "/trace.txt").c_str());
        const std::string command = "'" + harness + "' '" + m_dir.Path() + "/game' --save-dir '" + m_dir.Path() +
                                    "/saves' --input '" + inputFile + "' --dump-vars '" + m_dir.Path() +
                                    "/vars.txt' --trace '" + m_dir.Path() + "/trace.txt' " + args + " > '" + log +
                                    "' 2>&1";
        const int status = std::system(command.c_str());
        out = kestrin_test::ReadFileBytes(log) + kestrin_test::ReadFileBytes(m_dir.Path() + "/trace.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    kestrin_test::TempDir m_dir;
};

TEST_P(ClosedInAWait, TheLoadedGameGoesOn) {
    const WaitCase& c = GetParam();
    HeldServer server;
    ASSERT_NE(server.Port(), 0);
    const std::string port = std::to_string(server.Port());
    m_dir.Write("game/system.ini", "[WINDOW]\nWIDTH=320\nHEIGHT=240\n[SYSTEM]\nCHARSET=utf-8\n");
    // The game's Lua notes each status the caret takes, as the frames see it (and saves the game
    // the first time it sees the wait's, when that is the save to load).
    const int saveIn = c.save == kSavedInTheWait ? c.status : -1;
    const std::string loaded = c.save == kAutosave ? "autosave.dat" : "slot.dat";
    m_dir.Write("game/main.iet",
                "[lua]\nfunction watch(o)\n  local s = o:getScriptStatus()\n  if s ~= last then\n    last = s\n"
                "    o:tag{\"var\", name=\"statuses\", data=o:var(\"statuses\") .. \",\" .. s}\n  end\n"
                "  if s == " +
                    std::to_string(saveIn) +
                    " and not saved then\n    saved = true\n    o:tag{\"save\", file=\"slot.dat\"}\n  end\nend\n"
                    "function start(o) o:setEventHandler{onEnterFrame = \"watch\"} end\n[/lua]\n"
                    "[calllua function=start]\n[var name=statuses data=\"\"]\n"
                    "[load file=" +
                    loaded + "]\n[autosave allow=1]\n[rclick allow=1]\n[chgmsg id=m]\n" +
                    Replace(c.wait, "PORT", port) + "\n" + c.then + "\n[var name=after data=1]\n" +
                    (c.clickAfter ? "@\n[var name=clicked data=1]\n" : "") + "[exit]\n");
    m_dir.Write("game/rclick.iet", "[save file=slot.dat]\n[return]\n*leave\n[return]\n");
    m_dir.Write("game/day.png", kestrin_test::ReadFileBytes(std::string(KESTRIN_SOURCE_DIR) + "/sample/image/day.png"));
    m_dir.Write("game/button.png", kestrin_test::ReadFileBytes(kestrin_test::TestDataPath("harness/taps/button.png")));
    m_dir.Write("game/long-tone.mp4",
                kestrin_test::ReadFileBytes(kestrin_test::TestDataPath("harness/video/long-tone.mp4")));

    std::string out;
    // Closed at frame 40: the run ends there, with the leave's autosave.
    ASSERT_EQ(Harness(std::string(c.firstInput) + "40 " + c.close + "\n", "--frames 600", out), 0) << out;
    std::map<std::string, std::string> variables = ReadVariables(m_dir.Path() + "/vars.txt");
    const std::string statuses = variables["statuses"];
    ASSERT_EQ(statuses.substr(statuses.rfind(',') + 1), std::to_string(c.status))
        << "the game was not in its wait when it was closed (statuses " << statuses << ")\n"
        << out;
    ASSERT_EQ(variables.count("after"), 0u) << out;

    server.Answer();
    // Until the script ends: a game that cannot leave its wait runs into the hang bound.
    ASSERT_EQ(Harness(c.secondInput, "--frames 0 --timeout 300", out), 0) << out;
    // A game that did not load would play again from the start.
    ASSERT_EQ(out.find("autosave allow=\"1\""), std::string::npos) << "the save did not load\n" << out;
    variables = ReadVariables(m_dir.Path() + "/vars.txt");
    EXPECT_EQ(variables["after"], "1") << out;
    if (c.clickAfter) {
        EXPECT_EQ(variables["clicked"], "1") << out;
    }
    std::istringstream expected(c.expected);
    std::string line;
    while (std::getline(expected, line)) {
        const size_t equals = line.find('=');
        EXPECT_EQ(variables[line.substr(0, equals)], line.substr(equals + 1)) << line << "\n" << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, ClosedInAWait, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

}  // namespace
