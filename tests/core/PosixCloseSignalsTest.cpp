// The close signals of the real process: SIGINT, SIGTERM and SIGHUP are requests that end the
// pacer's sleep at once, on whatever thread they land; other signals do not cut a sleep
// short; SIGPIPE no longer ends the process.
#include "CORE/Platform/PosixCloseSignals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "CORE/Platform/PosixClock.h"
#include "CORE/Platform/PosixShellOpener.h"
#include "support/TestSupport.h"

using kestrin::GetCloseSignals;
using kestrin::PosixClock;
using kestrin::PosixCloseSignals;
using kestrin::PosixShellOpener;

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// True once the thread waits in ppoll (the sleep's wait), read from /proc.
bool InSleep(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return static_cast<bool>(in >> number) && number == SYS_ppoll;
}

// From another thread, once the main thread sleeps: sends `signal` to that other thread itself
// (toMain false) or to the sleeping thread.
std::thread SignalWhenAsleep(int signal, bool toMain) {
    const pid_t sleeper = static_cast<pid_t>(syscall(SYS_gettid));
    const pthread_t mainThread = pthread_self();
    return std::thread([=] {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!InSleep(sleeper) && Clock::now() < deadline) std::this_thread::yield();
        if (toMain)
            pthread_kill(mainThread, signal);
        else
            raise(signal);
    });
}

class PosixCloseSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(dynamic_cast<PosixCloseSignals*>(GetCloseSignals()), nullptr);
        ASSERT_FALSE(GetCloseSignals()->Install());
        GetCloseSignals()->TakeRequest();
    }
    void TearDown() override { GetCloseSignals()->TakeRequest(); }
    PosixClock clock;
};

void OnOtherSignal(int) {}

}  // namespace

TEST_F(PosixCloseSignalsTest, EachCloseSignalEndsTheSleepWhereverItLands) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Waiting already: the sleep does not start.
        raise(signal);
        auto start = Clock::now();
        clock.Sleep(60000);
        EXPECT_LT(MsSince(start), 30000);
        EXPECT_TRUE(GetCloseSignals()->TakeRequest());
        // Arriving during the sleep, taken by another thread (SDL's, the sound's): the main
        // thread's sleep ends all the same.
        std::thread sender = SignalWhenAsleep(signal, false);
        start = Clock::now();
        clock.Sleep(60000);
        sender.join();
        EXPECT_LT(MsSince(start), 30000);
        EXPECT_TRUE(GetCloseSignals()->TakeRequest());
        EXPECT_FALSE(GetCloseSignals()->TakeRequest());
    }
}

TEST_F(PosixCloseSignalsTest, OtherSignalsAndTakenRequestsLeaveTheSleepWhole) {
    struct sigaction action = {};
    action.sa_handler = OnOtherSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction old = {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    std::thread sender = SignalWhenAsleep(SIGUSR1, true);
    auto start = Clock::now();
    clock.Sleep(300);
    sender.join();
    EXPECT_GE(MsSince(start), 300);
    sigaction(SIGUSR1, &old, nullptr);
    // A request taken before the sleep leaves nothing behind that would end it.
    raise(SIGTERM);
    EXPECT_TRUE(GetCloseSignals()->TakeRequest());
    start = Clock::now();
    clock.Sleep(100);
    EXPECT_GE(MsSince(start), 100);
}

TEST_F(PosixCloseSignalsTest, AGameStartedUnderNohupKeepsSighupIgnored) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old = {};
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &old), 0);
    EXPECT_FALSE(GetCloseSignals()->Install());
    struct sigaction now = {};
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGHUP, &old, nullptr);
}

TEST_F(PosixCloseSignalsTest, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProcess) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
}

TEST_F(PosixCloseSignalsTest, ProgramsTheGameStartsHaveSigpipeAtItsDefault) {
    // An ignored signal stays ignored across exec: the opener's program (and its pipelines)
    // must not inherit the game's choice.
    kestrin_test::TempDir dir;
    const std::string out = dir.Path() + "/ignored";
    PosixShellOpener().Run(
        {"sh", "-c", "grep SigIgn /proc/self/status > '" + out + ".part' && mv '" + out + ".part' '" + out + "'"});
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::string line;
    while ((line = kestrin_test::ReadFileBytes(out)).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    unsigned long long mask = 0;
    std::istringstream(line.substr(7)) >> std::hex >> mask;
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
}
