// The debug channel with both sides in this process over in-memory shared objects.
#include "NETWORK/CProcessCommunication.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Application/PlatformServicesScope.h"
#include "CORE/CLogWindow.h"
#include "CORE/RuntimeConfiguration.h"
#include "NETWORK/Platform/HeadlessSharedMemoryService.h"
#include "network/NetworkTestSupport.h"

namespace {

using namespace kestrin;

// The debugger's side: keeps every request and answers "ok".
class Tool : public CProcessCommunication {
public:
    // A nonzero size makes this the side that creates the mapping and both events; the first test
    // counts three creations, all made by this side.
    Tool(const std::string& name, size_t size) : CProcessCommunication(name, size) {}
    // Each request is stored as it arrived, trailing zero included, which is why expected requests
    // are built with Z.
    void OnRequest(uint8_t* bytes, uint32_t& length) override {
        requests.emplace_back(reinterpret_cast<const char*>(bytes), length);
        // With no answer set, neither bytes nor length are touched, so the length goes back as the
        // request left it.
        if (!answer.empty()) {
            std::copy(answer.begin(), answer.end(), bytes);
            length = static_cast<uint32_t>(answer.size());
        }
        // Applied after the copy, so a test can claim a length larger than the bytes written; a
        // claim of 5000 over a 12-byte answer is the case used below.
        if (claimedLength) length = claimedLength;
    }
    std::vector<std::string> requests;
    std::string answer;
    uint32_t claimedLength = 0;
};

// The engine's side, recording replies: it reads them from the mapping itself, as the
// channel leaves their bytes unread.
class Engine : public CProcessCommunication {
public:
    // Size 0 makes this the opening side. The second view of the same "_map" object comes from
    // whichever shared memory service is in effect, and stays null when there is nothing to open.
    explicit Engine(const std::string& name)
        : CProcessCommunication(name, 0), m_view(GetSharedMemoryService()->OpenMapping(name + "_map", nullptr)) {}
    // Replies sit behind the 4-byte length, hence offset 4; a reply "ok" has length 2 and is read
    // from bytes 4 and 5. Read returns false on success, so a failed read records nothing.
    void OnReply(uint32_t length) override {
        std::string reply(length, '\0');
        if (m_view && !m_view->Read(4, &reply[0], length)) replies.push_back(reply);
    }
    std::vector<std::string> replies;

private:
    std::unique_ptr<ISharedMapping> m_view;
};

// Sends here pass lengths that count the terminating zero, as Send("one", 4) does, and the tool
// sees "one\0".
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// Swaps the in-memory shared memory service in for each test, so both sides of a channel meet the
// same objects inside this process.
class ProcessCommunicationFake : public ::testing::Test {
protected:
    void SetUp() override {
        SPlatformServices services = PlatformServicesInEffect();
        // Unowned hands over m_shared without giving it up; m_shared is declared before m_services
        // and so outlives the scope.
        services.sharedMemoryService = Unowned(m_shared);
        // The optional lets the scope be built only after m_shared exists, and TearDown removes it
        // explicitly before the members go.
        m_services.emplace(services);
        ASSERT_FALSE(m_services->Failed());
    }
    void TearDown() override { m_services.reset(); }
    // Polls both sides until the engine has nothing in flight or queued.
    void Exchange(Tool& tool, Engine& engine) {
        // Each round the tool answers the request it holds, then the engine takes that reply and
        // sends its next queued message. A tool that never answers would keep this loop going.
        while (engine.IsInFlight() || engine.GetQueuedCount() > 0) {
            tool.Poll();
            engine.Poll();
        }
    }

    // Captures log lines for the whole test so that CountWithin can check how often a message was
    // logged.
    kestrin_test::LogCapture m_log;
    HeadlessSharedMemoryService m_shared;
    std::optional<PlatformServicesScope> m_services;
};

// The opening side only opens objects that already exist; with none there, the channel is closed.
// Send and Poll then return true, and Flush(0) returns false because nothing waits.
TEST_F(ProcessCommunicationFake, WithoutADebuggerTheChannelStaysClosedAndSendsNothing) {
    Engine engine("Channel");
    EXPECT_FALSE(engine.IsOpen());
    EXPECT_TRUE(engine.Send("text", 5));
    EXPECT_TRUE(engine.SendText("text\n"));
    EXPECT_TRUE(engine.Poll());
    EXPECT_FALSE(engine.Flush(0));
    // A debugger that starts later is not picked up by this channel.
    Tool tool("Channel", 64);
    // Still closed: the engine looks for the objects only when it is built.
    EXPECT_TRUE(engine.Send("text", 5));
    tool.Poll();
    EXPECT_TRUE(tool.requests.empty());
    // The engine made no shared object itself: the three are the tool's.
    EXPECT_EQ(m_shared.createCalls, 3);
}

TEST_F(ProcessCommunicationFake, MessagesSentWhileOneIsInFlightLeaveOneAfterAnotherInOrder) {
    // The tool is built first, so the engine finds its objects open.
    Tool tool("Channel", 64);
    Engine engine("Channel");
    ASSERT_TRUE(engine.IsOpen());
    tool.answer = "ok";
    // The first Send leaves at once and returns false; the next two only queue behind it.
    EXPECT_FALSE(engine.Send("one", 4));
    EXPECT_FALSE(engine.Send("two", 4));
    EXPECT_FALSE(engine.Send("three", 6));
    EXPECT_TRUE(engine.IsInFlight());
    EXPECT_EQ(engine.GetQueuedCount(), 2u);
    // Nothing new leaves before the reply to the one in flight.
    engine.Poll();
    tool.Poll();
    EXPECT_EQ(tool.requests, (std::vector<std::string>{Z("one")}));
    // No second request yet: the engine has not taken the reply to "one".
    tool.Poll();
    EXPECT_EQ(tool.requests.size(), 1u);
    // After Exchange all three requests were answered, so the extra Polls that follow find nothing
    // new.
    Exchange(tool, engine);
    tool.Poll();
    EXPECT_EQ(tool.requests, (std::vector<std::string>{Z("one"), Z("two"), Z("three")}));
    engine.Poll();
    EXPECT_EQ(engine.replies, (std::vector<std::string>{"ok", "ok", "ok"}));
    EXPECT_FALSE(engine.IsInFlight());
}

TEST_F(ProcessCommunicationFake, LongTextIsSplitIntoMessagesThatFitEachEndingInAZero) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> messages;
    };
    // A 20-byte mapping carries 16 message bytes: 15 of text and the zero.
    const std::vector<Case> cases = {
        {"short", "line one\n", {Z("line one\n")}},
        {"at line ends", "first line\nsecond line\nthird\n", {Z("first line\n"), Z("second line\n"), Z("third\n")}},
        {"a line longer than a message",
         std::string(40, 'x') + "\n",
         {Z(std::string(15, 'x')), Z(std::string(15, 'x')), Z(std::string(10, 'x') + "\n")}},
        {"exactly full", std::string(15, 'y'), {Z(std::string(15, 'y'))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 20 bytes less the 4-byte length leaves a capacity of 16, as the next line checks.
        Tool tool("Split", 20);
        Engine engine("Split");
        ASSERT_EQ(engine.GetMessageCapacity(), 16u);
        // False means the text was sent: the first piece leaves and the rest queue. For 40 x's and
        // a newline: 15, then 15, then the last 10 with the newline, each message followed by its
        // zero.
        EXPECT_FALSE(engine.SendText(c.text));
        Exchange(tool, engine);
        tool.Poll();
        EXPECT_EQ(tool.requests, c.messages);
    }
}

TEST_F(ProcessCommunicationFake, MessagesThatCannotFitAreRefusedAndBadLengthsInTheMappingAreNotRead) {
    // 16 bytes less the length leaves 12 message bytes.
    Tool tool("Bounds", 16);
    Engine engine("Bounds");
    // 13 bytes cannot fit in 12 and are refused, so Send returns true.
    EXPECT_TRUE(engine.Send(std::string(13, 'a').data(), 13));
    // Exactly 12 fits and goes out.
    EXPECT_FALSE(engine.Send(std::string(12, 'a').data(), 12));
    // The debugger claims a reply longer than the mapping: the engine does not read it.
    tool.answer = "";
    // The empty answer keeps the request's length of 12.
    tool.Poll();
    auto mapping = m_shared.OpenMapping("Bounds_map", nullptr);
    const uint8_t huge = 0x7F;
    // Byte 3 is the top byte of the little-endian length, which turns 12 into 0x7F00000C, far
    // beyond the 16 bytes.
    mapping->Write(3, &huge, 1);
    std::vector<std::string> log;
    CLogWindow::SetLineSink([&](const std::string& line) { log.push_back(line); });
    // The engine reads the claimed length, drops the reply and logs it once; the message is no
    // longer in flight.
    engine.Poll();
    CLogWindow::SetLineSink(nullptr);
    EXPECT_TRUE(engine.replies.empty());
    EXPECT_FALSE(engine.IsInFlight());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("runs past the shared memory and was dropped"), std::string::npos) << log[0];
}

TEST_F(ProcessCommunicationFake, TheCreatingSideNeverReadsOrAnswersPastTheMapping) {
    Tool tool("Bounds", 16);
    Engine engine("Bounds");
    // A request whose length runs past the mapping is answered empty and unread.
    auto mapping = m_shared.OpenMapping("Bounds_map", nullptr);
    // The test plays the engine by hand: it writes a request into the mapping and sets the request
    // event.
    auto request = m_shared.OpenEvent("Bounds_server", nullptr);
    // A little-endian length of 13, one more than the 12 bytes the mapping can hold after the
    // length.
    const uint8_t bad[4] = {13, 0, 0, 0};
    mapping->Write(0, bad, 4);
    request->Set();
    std::vector<std::string> log;
    CLogWindow::SetLineSink([&](const std::string& line) { log.push_back(line); });
    // The tool refuses to read past the mapping, so OnRequest is never called.
    tool.Poll();
    CLogWindow::SetLineSink(nullptr);
    EXPECT_TRUE(tool.requests.empty());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("a request of 13 bytes runs past the shared memory"), std::string::npos) << log[0];
    // Starts nonzero so the check below shows the tool really wrote a zero length.
    uint8_t first = 0xFF;
    ASSERT_FALSE(mapping->Read(0, &first, 1));
    EXPECT_EQ(first, 0);
    // An answer claimed longer than the mapping is cut to it.
    auto reply = m_shared.OpenEvent("Bounds_client", nullptr);
    // Takes away any signal the empty answer left, so the engine's Poll below meets only the reply
    // to its own Send.
    reply->TryWait();
    tool.answer = std::string(12, 'r');
    // The claim of 5000 is cut to the 12 bytes the mapping holds after the length, which are
    // exactly the 12 r's.
    tool.claimedLength = 5000;
    engine.Send("x", 1);
    tool.Poll();
    engine.Poll();
    ASSERT_EQ(engine.replies.size(), 1u);
    EXPECT_EQ(engine.replies[0], std::string(12, 'r'));
    // A creating side asked for only 8 bytes stays closed.
    EXPECT_TRUE(CProcessCommunication(std::string("Tiny"), 8).IsOpen() == false);
}

TEST_F(ProcessCommunicationFake, AFullQueueDropsTheOldestSoThatExitStillGoesLast) {
    Tool tool("Queue", 64);
    Engine engine("Queue");
    engine.Send("first", 6);
    // "first" is in flight, so all of these queue. Past kMaxQueuedMessages each new message pushes
    // the oldest out.
    for (size_t i = 0; i < CProcessCommunication::kMaxQueuedMessages + 10; ++i) {
        std::string text = std::to_string(i);
        engine.Send(text.c_str(), text.size() + 1);
    }
    EXPECT_EQ(engine.GetQueuedCount(), CProcessCommunication::kMaxQueuedMessages);
    // The queue is already full, so EXIT pushes out one more of the oldest rather than being
    // refused.
    engine.Send("EXIT", 5);
    EXPECT_EQ(engine.GetQueuedCount(), CProcessCommunication::kMaxQueuedMessages);
    Exchange(tool, engine);
    tool.Poll();
    ASSERT_EQ(tool.requests.size(), CProcessCommunication::kMaxQueuedMessages + 1);
    EXPECT_EQ(tool.requests.front(), Z("first"));
    // kMaxQueuedMessages + 10 numbers entered the queue, so 0 to 9 were dropped; EXIT dropped 10,
    // which leaves 11 as the oldest one kept.
    EXPECT_EQ(tool.requests[1], Z("11"));
    EXPECT_EQ(tool.requests.back(), Z("EXIT"));
    // Eleven messages were dropped, but the drop is logged once.
    EXPECT_EQ(m_log.CountWithin("older trace text is dropped"), 1) << m_log.All();
}

TEST_F(ProcessCommunicationFake, FlushGivesUpWhenTheDebuggerDoesNotAnswer) {
    Tool tool("Flush", 64);
    Engine engine("Flush");
    // "a" goes out at once; EXIT waits in the queue.
    engine.Send("a", 2);
    engine.Send("EXIT", 5);
    // The in-memory wait never blocks: without an answer the flush gives up at once.
    EXPECT_TRUE(engine.Flush(1000));
    EXPECT_EQ(engine.GetQueuedCount(), 1u);
    // With the answer in, the rest leaves.
    tool.Poll();
    // Takes the reply to "a" and sends EXIT, then gives up again while waiting for EXIT's reply.
    EXPECT_TRUE(engine.Flush(1000));
    tool.Poll();
    // False once EXIT's reply is in and nothing is left.
    EXPECT_FALSE(engine.Flush(1000));
    EXPECT_EQ(tool.requests, (std::vector<std::string>{Z("a"), Z("EXIT")}));
}

// The system's objects, as another process would make or change them.
class ProcessCommunicationSystem : public ::testing::Test {
protected:
    // A fresh channel name for each case.
    void NewName() {
        // The process id together with a counter keeps names apart between cases and between test
        // processes running at once, since these objects live system-wide.
        static int counter = 0;
        m_name = "KestrinTest_pc_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    }
    // Runs change on a descriptor of the channel's mapping.
    template <typename Change>
    int OnMapping(Change change) {
        // POSIX shared memory names carry a leading slash. The result is -1 when the object cannot
        // be opened, and otherwise whatever change returns.
        int fd = shm_open(("/" + m_name + "_map").c_str(), O_RDWR, 0);
        if (fd < 0) return -1;
        int result = change(fd);
        close(fd);
        return result;
    }
    off_t MappingSize() {
        // Zeroed first, so a mapping that cannot be opened or stat'ed reports size 0.
        struct stat info = {};
        OnMapping([&](int fd) { return fstat(fd, &info); });
        return info.st_size;
    }

    kestrin_test::LogCapture m_log;
    std::string m_name;
};

TEST_F(ProcessCommunicationSystem, ObjectsOfAnotherUserOrOpenToOthersAreNotUsed) {
    struct Case {
        const char* what;
        const char* object;  // "_map", "_server", "_client"; null: leave them as made
        int owner;           // -1: keep
        mode_t mode;         // 0: keep
        const char* logged;
    };
    const Case cases[] = {
        {"as the debugger makes them", nullptr, -1, 0, nullptr},
        {"mapping of another user", "_map", 65534, 0, "belongs to user 65534"},
        {"mapping readable by the group", "_map", -1, 0640, "is open to other users (mode 640)"},
        {"request event of another user", "_server", 65534, 0, "belongs to user 65534"},
        {"reply event writable by others", "_client", -1, 0602, "is open to other users (mode 602)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewName();
        m_log.lines.clear();
        Tool tool(m_name, 64);
        ASSERT_TRUE(tool.IsOpen());
        // The objects are changed after the tool makes them and before the engine opens them, so
        // the engine is the one that meets the change.
        if (c.object) {
            const std::string object = c.object;
            int failed = 0;
            if (object == "_map") {
                // The mapping is changed through its descriptor: chown to another user, or chmod
                // to a mode that others can read or write.
                failed = OnMapping([&](int fd) { return c.owner >= 0 ? fchown(fd, c.owner, -1) : fchmod(fd, c.mode); });
            } else {
                // Named semaphores appear as files "sem." plus the name under /dev/shm, so they
                // are changed through that path.
                const std::string file = "/dev/shm/sem." + m_name + object;
                failed = c.owner >= 0 ? chown(file.c_str(), c.owner, -1) : chmod(file.c_str(), c.mode);
            }
            // Handing a file to another user needs privilege; without it the case is skipped
            // rather than failed.
            if (failed != 0 && errno == EPERM) {
                std::printf("%s: skipped, changing the owner needs root\n", c.what);
                continue;
            }
            ASSERT_EQ(failed, 0) << std::strerror(errno);
        }
        Engine engine(m_name);
        // Objects as the debugger makes them open, and nothing about the debug channel is logged.
        if (!c.logged) {
            EXPECT_TRUE(engine.IsOpen());
            EXPECT_EQ(m_log.CountWithin("debug channel"), 0) << m_log.All();
            continue;
        }
        EXPECT_FALSE(engine.IsOpen());
        // A refused channel behaves as if there were no debugger: the Send goes nowhere and the
        // tool sees nothing.
        EXPECT_TRUE(engine.Send("trace", 6));
        EXPECT_TRUE(engine.Poll());
        tool.Poll();
        EXPECT_TRUE(tool.requests.empty());
        ASSERT_EQ(m_log.CountWithin("the channel stays closed"), 1) << m_log.All();
        EXPECT_EQ(m_log.CountWithin(c.logged), 1) << m_log.All();
        // The log names the offending object by its full name.
        EXPECT_EQ(m_log.CountWithin(m_name + c.object), 1) << m_log.All();
    }
}

TEST_F(ProcessCommunicationSystem, AMappingShrunkUnderTheChannelClosesItWithoutACrash) {
    // Idle is nothing in flight; ReplyWaiting has the tool's answer set but not yet taken;
    // RequestWaiting has the request not yet read by the tool.
    enum Moment { Idle, ReplyWaiting, RequestWaiting };
    struct Case {
        const char* what;
        Moment moment;
        off_t size;
    };
    // Size 2 cuts into the 4-byte length; size 6 cuts into the 8-byte request "one" with its zero.
    const Case cases[] = {
        {"idle, then a send", Idle, 0},
        {"to part of the length, then a send", Idle, 2},
        {"with the reply waiting", ReplyWaiting, 0},
        {"with the request waiting for the debugger", RequestWaiting, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewName();
        m_log.lines.clear();
        Tool tool(m_name, 64);
        tool.answer = "ok";
        Engine engine(m_name);
        ASSERT_TRUE(engine.IsOpen());
        if (c.moment != Idle) {
            // "one" goes out and "two" queues, so the test can check that the queue is emptied on
            // close.
            ASSERT_FALSE(engine.Send("one", 4));
            ASSERT_FALSE(engine.Send("two", 4));
        }
        if (c.moment == ReplyWaiting) tool.Poll();
        // The mapping is shrunk from outside, as another process could do, while both sides keep
        // their views.
        ASSERT_EQ(OnMapping([&](int fd) { return ftruncate(fd, c.size); }), 0);

        if (c.moment == Idle) {
            EXPECT_TRUE(engine.Send("one", 4));
        } else {
            // The debugger cannot read the request either; it still releases the engine.
            EXPECT_EQ(tool.Poll(), c.moment == RequestWaiting);
            // The engine meets the shrunk mapping, closes, and reports it through Poll's return.
            EXPECT_TRUE(engine.Poll());
        }
        EXPECT_FALSE(engine.IsOpen());
        EXPECT_EQ(engine.GetQueuedCount(), 0u);
        EXPECT_TRUE(engine.replies.empty());
        // Once closed, the channel sends nothing and Flush has nothing to wait for.
        EXPECT_TRUE(engine.Send("later", 6));
        EXPECT_FALSE(engine.Flush(1000));
        // Nothing was written past the new end: the object keeps the size it was given.
        EXPECT_EQ(MappingSize(), c.size);
        // With a request waiting, both sides meet the shrunk mapping and each logs its own close.
        EXPECT_EQ(m_log.CountWithin("the channel is closed"), c.moment == RequestWaiting ? 2 : 1) << m_log.All();
    }
}

TEST_F(ProcessCommunicationSystem, ASemaphoreFileShrunkUnderTheChannelClosesItWithoutACrash) {
    enum Moment { BeforeOpen, Idle, ReplyWaiting };
    struct Case {
        const char* what;
        const char* object;
        Moment moment;
        const char* logged;
    };
    const Case cases[] = {
        {"request event, before the engine opens it", "_server", BeforeOpen, "is not a semaphore"},
        {"request event, idle, then a send", "_server", Idle, "_server\" no longer holds its semaphore"},
        {"reply event, idle, then a send", "_client", Idle, "_client\" no longer holds its semaphore"},
        {"reply event, with the reply waiting", "_client", ReplyWaiting, "_client\" no longer holds its semaphore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewName();
        m_log.lines.clear();
        Tool tool(m_name, 64);
        ASSERT_TRUE(tool.IsOpen());
        const std::string file = "/dev/shm/sem." + m_name + c.object;
        // Emptying the semaphore file before the engine opens it makes the open fail with a
        // different message than a later shrink does.
        if (c.moment == BeforeOpen) {
            ASSERT_EQ(truncate(file.c_str(), 0), 0);
        }
        Engine engine(m_name);
        if (c.moment == BeforeOpen) {
            EXPECT_FALSE(engine.IsOpen());
            EXPECT_EQ(m_log.CountWithin(c.logged), 1) << m_log.All();
            continue;
        }
        ASSERT_TRUE(engine.IsOpen());
        if (c.moment == ReplyWaiting) {
            ASSERT_FALSE(engine.Send("one", 4));
            tool.Poll();
        }
        // The file is emptied under an open channel; the Send and Poll that follow are the
        // accesses that meet it.
        ASSERT_EQ(truncate(file.c_str(), 0), 0);
        engine.Send("two", 4);
        engine.Poll();
        EXPECT_FALSE(engine.IsOpen());
        // A closed channel keeps answering Poll with true.
        EXPECT_TRUE(engine.Poll());
        EXPECT_TRUE(engine.Send("later", 6));
        EXPECT_FALSE(engine.Flush(1000));
        // Each case expects the same log message once, even though Send and then Poll both touch
        // the channel after the shrink.
        EXPECT_EQ(m_log.CountWithin(c.logged), 1) << m_log.All();
        EXPECT_EQ(m_log.CountWithin("the channel is closed"), 1) << m_log.All();
    }
}

// A debugger that takes a message and then breaks an object answers no more; the engine
// never touches that object again while it waits, so the wait at exit looks at each one and
// names the broken one instead of blaming a silent debugger.
TEST_F(ProcessCommunicationSystem, AnObjectBrokenWhileAMessageIsInFlightIsNamedWhenTheFlushGivesUp) {
    for (const char* object : {"_server", "_map"}) {
        SCOPED_TRACE(object);
        NewName();
        m_log.lines.clear();
        Tool tool(m_name, 64);
        ASSERT_TRUE(tool.IsOpen());
        Engine engine(m_name);
        ASSERT_TRUE(engine.IsOpen());
        // "one" is in flight, and "two" queued is what the flush would have to send next.
        ASSERT_FALSE(engine.Send("one", 4));
        ASSERT_FALSE(engine.Send("two", 4));
        const std::string file =
            std::string(object) == "_map" ? "/dev/shm/" + m_name + object : "/dev/shm/sem." + m_name + object;
        ASSERT_EQ(truncate(file.c_str(), 0), 0);
        // With only 20 ms to wait, the flush gives up and returns true; it closes the channel,
        // drops the queue and names the broken object.
        EXPECT_TRUE(engine.Flush(20));
        EXPECT_FALSE(engine.IsOpen());
        EXPECT_EQ(engine.GetQueuedCount(), 0u);
        const char* logged = std::string(object) == "_map" ? "the shared memory no longer holds its size"
                                                           : "_server\" no longer holds its semaphore";
        EXPECT_EQ(m_log.CountWithin(logged), 1) << m_log.All();
    }
}

// Another thread shrinks and restores one of the objects over and over while messages go
// back and forth: whatever access meets the shrunk object, the channel closes, once.
TEST_F(ProcessCommunicationSystem, ObjectsShrunkWhileMessagesGoBackAndForthCloseTheChannel) {
    for (const char* object : {"_map", "_server", "_client"}) {
        SCOPED_TRACE(object);
        NewName();
        m_log.lines.clear();
        Tool creator(m_name, 64);
        Engine engine(m_name);
        ASSERT_TRUE(engine.IsOpen());
        // The debugger's part, through events that fail rather than fault: every round it
        // takes the request (if any) and releases the engine, so that the engine touches
        // both events again and again.
        auto request = GetSharedMemoryService()->OpenEvent(m_name + "_server", nullptr);
        auto reply = GetSharedMemoryService()->OpenEvent(m_name + "_client", nullptr);
        ASSERT_TRUE(request && reply);
        const std::string path =
            std::string(object) == "_map" ? "/dev/shm/" + m_name + object : "/dev/shm/sem." + m_name + object;
        struct stat info = {};
        // Records the original size, so the shrinker can put the object back each time.
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        std::atomic<bool> stop(false);
        std::atomic<int> flips(0);
        std::thread shrinker([&] {
            while (!stop) {
                // Shrinks and restores in turn, stopping at the first call that fails.
                if (truncate(path.c_str(), 0) != 0 || truncate(path.c_str(), info.st_size) != 0) break;
                ++flips;
            }
        });
        // A cap on the loop, so that a shrink the engine never meets cannot hang the test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (engine.IsOpen() && std::chrono::steady_clock::now() < giveUp) {
            // Sends only when nothing is in flight, so no queue builds up while the loop runs.
            if (!engine.IsInFlight()) engine.Send("trace", 6);
            // The request signal is taken and the reply set every round, whether or not a request
            // came, so the engine touches both events again and again.
            request->TryWait();
            reply->Set();
            engine.Poll();
        }
        stop = true;
        shrinker.join();
        // Shows the other thread really shrank the object at least once.
        EXPECT_GT(flips.load(), 0);
        EXPECT_FALSE(engine.IsOpen());
        // However many accesses met the shrunk object, the close is logged exactly once.
        EXPECT_EQ(m_log.CountWithin("the channel is closed"), 1) << m_log.All();
    }
}

// A debugger built on the system's own calls (sem_open, sem_post, sem_trywait on the same
// names) talks with the engine's side.
TEST_F(ProcessCommunicationSystem, ADebuggerUsingTheSystemsNamedSemaphoresIsUnderstood) {
    NewName();
    const std::string map = "/" + m_name + "_map", server = "/" + m_name + "_server", client = "/" + m_name + "_client";
    // O_EXCL makes the test the creator, and mode 0600 keeps the objects closed to others, so the
    // engine's checks accept them.
    int fd = shm_open(map.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // 64 bytes leave 60 for a message after its 4-byte length.
    ASSERT_EQ(ftruncate(fd, 64), 0);
    sem_t* requests = sem_open(server.c_str(), O_CREAT | O_EXCL, 0600, 0);
    sem_t* replies = sem_open(client.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(requests, SEM_FAILED);
    ASSERT_NE(replies, SEM_FAILED);
    {
        // The block ends the engine before the objects below are closed and unlinked.
        Engine engine(m_name);
        ASSERT_TRUE(engine.IsOpen());
        ASSERT_FALSE(engine.Send("hello", 6));
        ASSERT_EQ(sem_trywait(requests), 0);
        char request[10] = {};
        ASSERT_EQ(pread(fd, request, sizeof request, 0), static_cast<ssize_t>(sizeof request));
        // The layout on the wire is a 4-byte little-endian length of 6, then "hello" with its
        // zero.
        EXPECT_EQ(std::string(request, 10), std::string("\x06\0\0\0hello\0", 10));
        // A reply of length 2 holding "ok", written where the request was.
        const char answer[6] = {2, 0, 0, 0, 'o', 'k'};
        ASSERT_EQ(pwrite(fd, answer, 6, 0), 6);
        ASSERT_EQ(sem_post(replies), 0);
        engine.Poll();
        EXPECT_EQ(engine.replies, (std::vector<std::string>{"ok"}));
        EXPECT_FALSE(engine.IsInFlight());
        // A second set before the debugger looks leaves one signal.
        engine.Send("a", 2);
        int value = -1;
        ASSERT_EQ(sem_getvalue(requests, &value), 0);
        EXPECT_EQ(value, 1);
    }
    // Closed and unlinked, so the system-wide names do not outlive the test.
    close(fd);
    sem_close(requests);
    sem_close(replies);
    shm_unlink(map.c_str());
    sem_unlink(server.c_str());
    sem_unlink(client.c_str());

    // And the engine's creating side is understood by a debugger opening it with sem_open.
    NewName();
    Tool tool(m_name, 64);
    // Flags 0 open the tool's semaphores without creating them; this side here plays the engine.
    sem_t* toTool = sem_open(("/" + m_name + "_server").c_str(), 0);
    sem_t* fromTool = sem_open(("/" + m_name + "_client").c_str(), 0);
    ASSERT_NE(toTool, SEM_FAILED);
    ASSERT_NE(fromTool, SEM_FAILED);
    // A request of length 3, "hi" with its zero, written straight into the mapping.
    OnMapping([](int mapping) { return static_cast<int>(pwrite(mapping, "\x03\0\0\0hi\0", 7, 0)); });
    ASSERT_EQ(sem_post(toTool), 0);
    // False: the request was taken and answered, and the answer posts the reply semaphore checked
    // two lines down.
    EXPECT_FALSE(tool.Poll());
    EXPECT_EQ(tool.requests, (std::vector<std::string>{Z("hi")}));
    EXPECT_EQ(sem_trywait(fromTool), 0);
    sem_close(toTool);
    sem_close(fromTool);
}

// A reply's length is all the engine reads of it, however large the mapping and the claim.
TEST(ProcessCommunicationReply, OnlyTheLengthOfAReplyIsRead) {
    // A mapping as large as it says, holding nothing but a length; it records every read.
    struct Mapping : ISharedMapping {
        size_t size = 0;
        uint32_t length = 0;
        std::vector<std::pair<size_t, size_t>> reads;
        // Reports the size without backing it with memory, so the gigabyte-sized cases cost
        // nothing.
        size_t Size() const override { return size; }
        // Every read is recorded. Only the 4-byte length at offset 0 succeeds, returning false as
        // this interface does on success; any other read fails.
        bool Read(size_t offset, void* out, size_t count) override {
            reads.emplace_back(offset, count);
            if (offset != 0 || count != 4) return true;
            const uint8_t bytes[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                      static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
            std::memcpy(out, bytes, 4);
            return false;
        }
        bool Write(size_t offset, const void* data, size_t count) override {
            (void)data;
            // Fails only past the end. Testing offset > size first keeps size - offset from
            // wrapping below zero.
            return offset > size || count > size - offset;
        }
    };
    // Every event reports success: TryWait returns true, and Wait does too for any nonnegative
    // timeout, so the first Poll after a Send finds a reply.
    struct Signalled : INamedEvent {
        bool Set() override { return false; }
        bool TryWait() override { return true; }
        bool Wait(int timeoutMs) override { return timeoutMs >= 0; }
        bool IsGone() const override { return false; }
    };
    struct Service : ISharedMemoryService {
        size_t size = 0;
        Mapping* mapping = nullptr;
        // Keeps a raw pointer to the newest mapping, so the test can set its length and inspect
        // its reads while the engine owns it.
        std::unique_ptr<ISharedMapping> OpenMapping(const std::string&, std::string*) override {
            auto made = std::make_unique<Mapping>();
            made->size = size;
            mapping = made.get();
            return made;
        }
        std::unique_ptr<INamedEvent> OpenEvent(const std::string&, std::string*) override {
            return std::make_unique<Signalled>();
        }
        // Creation yields nothing here; only the opening side is exercised.
        std::unique_ptr<ISharedMapping> CreateMapping(const std::string&, size_t) override { return nullptr; }
        std::unique_ptr<INamedEvent> CreateEvent(const std::string&) override { return nullptr; }
    };
    struct LengthEngine : CProcessCommunication {
        LengthEngine() : CProcessCommunication("Reply", 0) {}
        // Records only the length and reads no reply bytes, so the reads seen are all the
        // channel's own.
        void OnReply(uint32_t length) override { lengths.push_back(length); }
        std::vector<uint32_t> lengths;
    };
    struct Case {
        size_t mapping;
        uint32_t claimed;
        bool taken;
    };
    // 64 bytes hold 60 after the length, so 60 fits and 61 does not. 0x100000003 leaves exactly
    // 0xFFFFFFFF. Past that, capacity stops at the largest length.
    const Case cases[] = {
        {64, 0, true},
        {64, 5, true},
        {64, 60, true},
        {64, 61, false},
        {64, 0xFFFFFFFFu, false},
        {size_t{1} << 30, (1u << 30) - 4, true},  // a sparse 1 GiB object, full
        {0x100000003ull, 0xFFFFFFFFu, true},      // the largest length, exactly fitting
        {size_t{1} << 33, 0xFFFFFFFFu, true},     // more mapping than a length can say
    };
    kestrin_test::LogCapture log;
    Service service;
    SPlatformServices services = PlatformServicesInEffect();
    services.sharedMemoryService = Unowned(service);
    PlatformServicesScope scope(services);
    ASSERT_FALSE(scope.Failed());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mapping) + " bytes, " + std::to_string(c.claimed) + " claimed");
        log.lines.clear();
        // Set before the engine is built, because building it opens the mapping; service.mapping
        // is valid only after that.
        service.size = c.mapping;
        LengthEngine engine;
        ASSERT_TRUE(engine.IsOpen());
        service.mapping->length = c.claimed;
        // Capacity is the size less 4, capped at 0xFFFFFFFF: 64 gives 60, and 2^33 gives
        // 0xFFFFFFFF.
        EXPECT_EQ(engine.GetMessageCapacity(), std::min<size_t>(c.mapping - 4, 0xFFFFFFFFu));
        ASSERT_FALSE(engine.Send("x", 2));
        EXPECT_FALSE(engine.Poll());
        // Send only writes, and a reply is taken from its length alone, so the single recorded
        // read is the length at offset 0.
        EXPECT_EQ(service.mapping->reads, (std::vector<std::pair<size_t, size_t>>{{0, 4}}));
        EXPECT_EQ(engine.lengths, c.taken ? std::vector<uint32_t>{c.claimed} : std::vector<uint32_t>{});
        // A claim past the mapping is dropped and logged, but the channel stays open and nothing
        // stays in flight.
        EXPECT_EQ(log.CountWithin("runs past the shared memory and was dropped"), c.taken ? 0 : 1) << log.All();
        EXPECT_FALSE(engine.IsInFlight());
        EXPECT_TRUE(engine.IsOpen());
    }
}

TEST(ProcessCommunicationReader, TheLengthMustFitTheView) {
    // A length of 3 followed by "abc" and a zero: the message takes 4 + 3 = 7 bytes.
    const uint8_t view[] = {3, 0, 0, 0, 'a', 'b', 'c', 0};
    uint32_t length = 0;
    EXPECT_TRUE(CProcessCommunication::ReadMessage(view, 8, length));
    EXPECT_EQ(length, 3u);
    // 7 bytes are exactly enough; 6 are one short.
    EXPECT_TRUE(CProcessCommunication::ReadMessage(view, 7, length));
    EXPECT_FALSE(CProcessCommunication::ReadMessage(view, 6, length));
    // 3 bytes cannot even hold the length.
    EXPECT_FALSE(CProcessCommunication::ReadMessage(view, 3, length));
    EXPECT_FALSE(CProcessCommunication::ReadMessage(nullptr, 8, length));
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 0};
    // 4 + 0xFFFFFFFF would wrap to 3 in 32-bit arithmetic, below the view's 5 bytes; it must still
    // be refused.
    EXPECT_FALSE(CProcessCommunication::ReadMessage(huge, 5, length));
}

TEST(DebugChannelName, TheEnvironmentNamesTheChannel) {
    kestrin_test::LogCapture log;
    struct Case {
        const char* value;
        const char* name;
    };
    const Case cases[] = {
        {nullptr, "Kestrin_Debug"}, {"", "Kestrin_Debug"}, {"Run_42", "Run_42"}, {"a/b", "Kestrin_Debug"}};
    for (const Case& c : cases) {
        // The lookup answers only the channel variable, so no other configuration leaks in from
        // the real environment.
        kestrin::SetRuntimeConfiguration(kestrin::ReadRuntimeConfiguration(
            [&](const char* name) { return std::string(name) == "KESTRIN_DEBUG_CHANNEL" ? c.value : nullptr; }));
        EXPECT_EQ(CProcessCommunication::GetDebugChannelName(), c.name);
    }
    // Restores the default configuration so later tests do not see the last case.
    kestrin::SetRuntimeConfiguration({});
    // Only the "a/b" case logs; the unset and empty cases fall back without a word.
    EXPECT_EQ(log.CountWithin("is not a usable name"), 1) << log.All();
}

}  // namespace
