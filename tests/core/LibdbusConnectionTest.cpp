// Connecting to a bus never blocks the frame: a server that accepts nobody (its listen queue is
// full, as with a daemon that hangs) or says nothing runs out the caller's time.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Application/PlatformServicesScope.h"
#include "CORE/Platform/HeadlessClock.h"
#include "CORE/Platform/LibdbusConnection.h"
#include "CORE/Platform/SilentBusScope.h"
#include "support/TestSupport.h"

namespace kestrin {
namespace {

// The wall clock service says whether the machine is busy: an idle one unless a test says
// otherwise, so that the times are the callers' whatever the machine running the tests does.
class BusyClock : public HeadlessClock {
public:
    explicit BusyClock(bool busy) : m_busy(busy) {}
    bool ProcessorsBusy() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_asks;
        m_asked.notify_all();
        return m_busy;
    }
    // Waits (a minute at most) until the machine's load was asked for: the time ran out once.
    bool WaitForAsk() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_asked.wait_for(lock, std::chrono::minutes(1), [this] { return m_asks > 0; });
    }

private:
    const bool m_busy;
    std::mutex m_mutex;
    std::condition_variable m_asked;
    int m_asks = 0;
};

struct SClockScope {
    explicit SClockScope(bool busy) : clock(std::make_shared<BusyClock>(busy)) {
        SPlatformServices services = PlatformServicesInEffect();
        services.wallClock = clock;
        scope.emplace(services);
    }
    std::shared_ptr<BusyClock> clock;
    std::optional<PlatformServicesScope> scope;
};

// A listening socket of our own that never accepts; the test says how full its queue is.
class SilentServer {
public:
    SilentServer(const std::string& path, int backlog) : m_path(path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        unlink(path.c_str());
        m_ok = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               listen(m_fd, backlog) == 0;
    }
    ~SilentServer() {
        for (int fd : m_clients) close(fd);
        if (m_fd >= 0) close(m_fd);
        unlink(m_path.c_str());
    }
    bool Ok() const { return m_ok; }
    int Fd() const { return m_fd; }
    // Connects without waiting until the queue takes no more; true once it is full.
    bool Fill() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        for (int i = 0; i < 4096; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                const bool full = errno == EAGAIN;
                close(fd);
                return full;
            }
            m_clients.push_back(fd);
        }
        return false;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_ok = false;
    std::vector<int> m_clients;
};

long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

TEST(LibdbusConnectionTest, AServerThatAcceptsNobodyOrSaysNothingRunsOutTheTime) {
    SClockScope idle(false);
    kestrin_test::TempDir dir;
    for (bool full : {true, false}) {
        const std::string path = dir.Path() + (full ? "/full" : "/mute");
        SilentServer server(path, full ? 0 : 16);
        ASSERT_TRUE(server.Ok());
        if (full) {
            ASSERT_TRUE(server.Fill());
        }
        const std::string address = "unix:path=" + path + ",guid=0123456789abcdef0123456789abcdef";
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LibdbusConnection::Open(address, 200, error), nullptr);
        // A blocking connect would wait here for as long as the queue stays full: for ever.
        // The bound is only against that; the time itself is the caller's 200 ms.
        EXPECT_LT(MillisecondsSince(start), 60000);
        EXPECT_NE(error.find(full ? "does not accept" : "does not answer"), std::string::npos) << error;
        EXPECT_FALSE(LibdbusConnection::Answers(address, 200, error));
    }
}

TEST(LibdbusConnectionTest, AServerThatAnswersTheFirstWordsAnswers) {
    kestrin_test::TempDir dir;
    const std::string path = dir.Path() + "/bus";
    SilentServer server(path, 4);
    ASSERT_TRUE(server.Ok());
    std::thread answer([&server] {
        const int client = accept(server.Fd(), nullptr, nullptr);
        if (client < 0) return;
        char first[16] = {};
        size_t got = 0;
        // The NUL byte and "AUTH\r\n", then the server's list of mechanisms.
        while (got < 7) {
            const ssize_t n = read(client, first + got, sizeof first - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        const char reply[] = "REJECTED EXTERNAL\r\n";
        if (got == 7 && first[0] == '\0' && std::memcmp(first + 1, "AUTH\r\n", 6) == 0)
            (void)!write(client, reply, sizeof reply - 1);
        close(client);
    });
    std::string error;
    // Generous: the answer comes from a thread of this test, however loaded the machine.
    EXPECT_TRUE(LibdbusConnection::Answers("unix:path=" + path, 60000, error)) << error;
    answer.join();

    for (const char* address : {"tcp:host=localhost,port=1", "unix:tmpdir=/tmp", "nonsense"}) {
        EXPECT_FALSE(LibdbusConnection::Answers(address, 200, error)) << address;
    }
    EXPECT_FALSE(LibdbusConnection::Answers("unix:path=" + dir.Path() + "/nobody", 200, error));
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

// A server whose answer comes only after the caller's time ran out (a working bus that a busy
// machine runs late): while the wall clock service says the machine's processors are plainly
// busy the caller waits on and takes the answer; on an idle machine it is a bus that does not
// answer. The server answers once the machine's load was asked for, which is when the time ran
// out, and only when it was said to be busy.
TEST(LibdbusConnectionTest, ABusyMachineWaitsLongerForTheFirstAnswer) {
    kestrin_test::TempDir dir;
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        SClockScope machine(busy);
        const std::string path = dir.Path() + (busy ? "/busy" : "/idle");
        SilentServer server(path, 4);
        ASSERT_TRUE(server.Ok());
        std::thread late([&server, &machine, busy] {
            const int client = accept(server.Fd(), nullptr, nullptr);
            if (client < 0) return;
            char first[16] = {};
            size_t got = 0;
            while (got < 7) {
                const ssize_t n = read(client, first + got, sizeof first - got);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            const char reply[] = "REJECTED EXTERNAL\r\n";
            if (machine.clock->WaitForAsk() && busy) (void)!write(client, reply, sizeof reply - 1);
            // Held open until the caller has given up or read the answer.
            char rest[16];
            while (read(client, rest, sizeof rest) > 0) {
            }
            close(client);
        });
        std::string error;
        EXPECT_EQ(LibdbusConnection::Answers("unix:path=" + path, 200, error), busy) << error;
        if (!busy) {
            EXPECT_NE(error.find("does not answer"), std::string::npos) << error;
        }
        // The caller's end of the connection is closed: the server's last read ends.
        late.join();
    }
}

// The environment variable as it was, put back at the end of the test.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) {
            m_set = true;
            m_value = value;
        }
    }
    ~SavedVariable() {
        if (m_set) {
            setenv(m_name, m_value.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    bool m_set = false;
    std::string m_value;
};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

// The session bus as SDL's video start will find it while the scope lives, and after.
TEST(SilentBusScopeTest, ASessionBusThatDoesNotAnswerInTimeIsHiddenWhileTheScopeLives) {
    SClockScope idle(false);
    kestrin_test::TempDir dir;
    SavedVariable session("DBUS_SESSION_BUS_ADDRESS");
    SilentServer mute(dir.Path() + "/mute", 16);
    ASSERT_TRUE(mute.Ok());
    const std::string muteAddress = "unix:path=" + dir.Path() + "/mute";
    const std::string gone = "unix:path=" + dir.Path() + "/nobody";
    struct SCase {
        const char* what;
        std::string address;  // empty: unset
        const char* during;   // what libdbus sees in the scope
        bool silent;
        EBusAnswer answer;  // of Probe
    };
    const SCase cases[] = {
        {"mute", muteAddress, "disabled:", true, EBusAnswer::Silent},
        {"not local", "tcp:host=localhost,port=1", "disabled:", true, EBusAnswer::NotLocal},
        {"nobody listens", gone, "disabled:", false, EBusAnswer::Refused},
        {"unset", "", "disabled:", false, EBusAnswer::Refused},
        {"already off", "disabled:", "disabled:", false, EBusAnswer::NotLocal},
    };
    for (const SCase& c : cases) {
        if (c.address.empty()) {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
            std::string error;
            EXPECT_EQ(LibdbusConnection::Probe(c.address, 200, error), c.answer) << c.what << ": " << error;
        }
        const std::string before = Env("DBUS_SESSION_BUS_ADDRESS");
        const auto start = std::chrono::steady_clock::now();
        {
            SilentBusScope scope;
            // Only against a wait for ever; the time itself is the scope's 200 ms.
            EXPECT_LT(MillisecondsSince(start), 60000) << c.what;
            EXPECT_EQ(Env("DBUS_SESSION_BUS_ADDRESS"), c.during) << c.what;
            EXPECT_EQ(scope.SessionBusSilent(), c.silent) << c.what;
        }
        EXPECT_EQ(Env("DBUS_SESSION_BUS_ADDRESS"), before) << c.what;
    }
}

}  // namespace
}  // namespace kestrin
