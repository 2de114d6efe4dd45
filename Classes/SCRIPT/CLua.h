#pragma once
// One Lua 5.1 state with the standard libraries, confined to what a game may reach (see
// SCRIPT/LuaConfinement.h), and the text of the last failure.
//
// Every call into Lua runs under a time limit: a count hook reads the wall clock service
// (CTimer::GetWallClock, real time even in the harness) and ends a call that has run longer
// than the limit with a Lua error, so that a function that never returns cannot freeze the
// game. The limit counts the processor time the calling thread has had since the call began
// (IClock::GetThreadMilliseconds), not the time gone by: on a busy machine a call may wait for
// a processor for seconds without doing any work, and a game's long but finite work must not
// be cut short there, while a loop that never ends is stopped after the same work anywhere. The hook never fires inside
// one C function (string.rep, a long concatenation), so the state's allocator checks the limit too, and a pending close
// request (SIGTERM), and caps the memory the state may hold: a refused allocation is Lua's own "not enough memory"
// error, which unwinds the call. The pattern functions of the string library, which may
// run for ever without allocating, are the engine's own and check as they go (StopPending).
//
// One instruction may still be a long C call (a comparison of two huge strings, table.maxn
// of a large table), and ten thousand of them pass between two looks of the count hook. So a
// watchdog thread, while a call runs, makes the hook fire at the very next instruction or
// function call every few tens of milliseconds (as Lua's own interpreter does from its signal
// handler): a close request or a spent limit is seen as soon as the running C call returns.
// The standard functions that one call could make run long are bounded (SCRIPT/LuaCallBounds.h),
// and finalizers a game sets never run inside the collector (SCRIPT/LuaFinalizers.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct lua_State;
struct lua_Debug;

namespace kestrin {

class CLua {
public:
    // How long one call into Lua may run, in milliseconds of the thread's processor time.
    static constexpr uint32_t kDefaultRunLimitMs = 5000;
    // How many bytes the state may hold.
    static constexpr size_t kDefaultMemoryLimit = size_t(256) << 20;

    CLua();
    virtual ~CLua();
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    // Loads the text as a chunk and runs it. True on a load or run error, whose text then
    // becomes the last error.
    bool DoString(const std::string& chunk);

    const std::string& GetLastError() const { return m_lastError; }
    // True when the last call was stopped because the program is closing (not for a fault
    // of its own).
    bool WasStoppedForClose() const { return m_stop == kStopClose; }
    void SetLastError(const std::string& text) { m_lastError = text; }
    lua_State* GetState() const { return m_state; }

    uint32_t GetRunLimit() const { return m_runLimitMs; }
    // The run limit of the calls from now on; 0 turns it off. The program keeps the default;
    // the test harness may raise it for a game that must end at the memory cap however slow
    // the machine is.
    void SetRunLimit(uint32_t milliseconds) { m_runLimitMs = milliseconds; }
    // 0 turns the cap off. A lower cap than what is held refuses every growth.
    void SetMemoryLimit(size_t bytes) { m_memoryLimit = bytes; }
    size_t GetMemoryLimit() const { return m_memoryLimit; }
    size_t GetMemoryUsed() const { return m_memoryUsed; }

    // For long work inside one C function called by the state's Lua code: when the running
    // call must stop (past the run limit, or a close request waits), raises the error of a
    // stopped call, which does not return. Nothing on the C stack up to the function may
    // have a destructor.
    static void StopPending(lua_State* L);
    // A trace line for something the game's Lua may not reach (see SCRIPT/LuaConfinement.h).
    static void ReportRefusal(lua_State* L, const char* text);
    // Lua's os.exit: asks the program to close, as a close signal does (the game leaves and
    // saves), and stops the running call as a close request stops it. Does not return.
    static void StopForExit(lua_State* L);
    // The context RunProtected handed to the function now starting, once: null for any other
    // call (the game's Lua calling the function again), which must then do nothing.
    static void* TakeContext(lua_State* L);
    // The coroutine about to run the state's Lua (resume), so that the watchdog's prompt
    // reaches it too; returns the one that ran before, for LeaveThread once it yields or ends.
    static lua_State* EnterThread(lua_State* L, lua_State* thread);
    static void LeaveThread(lua_State* L, lua_State* previous);
    // The bytes the state may still take before its cap; SIZE_MAX without one.
    static size_t MemoryLeft(lua_State* L);
    // True while the state closes: finalizers run at once, not queued.
    static bool IsClosing(lua_State* L);
    // True when the running call must stop (as StopPending would raise).
    static bool MustStop(lua_State* L);
    // How long the finalizers still queued when the state closes may run, in milliseconds.
    static constexpr uint32_t kCloseFinalizerBudgetMs = 200;

protected:
    // Runs function protected (lua_cpcall) with context for it. Such a function stays
    // reachable from the game's Lua (debug.getinfo hands out the function of each level, and
    // anyone may call it with anything), so it takes its context by TakeContext, never from
    // its argument. Returns lua_cpcall's status.
    int RunProtected(int (*function)(lua_State*), void* context);
    // Takes the error value on top of the stack as the last error and pops it.
    void TakeError();
    // Bracket every protected call into Lua. A call made while another runs (Lua that runs
    // a tag that calls Lua) counts toward the outermost one's time.
    void BeginRun();
    void EndRun();
    // The error text of a call stopped by the limit, in the text encoding of the game.
    virtual std::string RunLimitText() const;
    // The error text of a call stopped because the program is closing.
    virtual std::string CloseText() const;
    // Writes a refusal's trace line; here on the log.
    virtual void TraceRefusal(const char* text);
    // Runs the finalizers the collector queued (SCRIPT/LuaFinalizers.h) under the running
    // call's limit, after the game's code returned. lua_cpcall's status: on an error (the
    // limit, a close request, a finalizer's own) the rest stay queued for the next call.
    int RunQueuedFinalizers();
    // Closes the state; the finalizers still queued and those of what is still reachable get
    // kCloseFinalizerBudgetMs in all.
    void CloseState();

    std::string m_lastError;
    lua_State* m_state = nullptr;

private:
    enum EStop { kStopNone, kStopTime, kStopClose };

    static void CountHook(lua_State* L, lua_Debug* ar);
    static CLua* HostOf(lua_State* L);
    static void RaiseStop(lua_State* L, EStop stop);
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
    static int Panic(lua_State* L);
    static int CollectAll(lua_State* L);
    static int Confine(lua_State* L);
    static int DrainFinalizers(lua_State* L);
    // Why the running call must end now, if it must; the reason sticks until the next call.
    EStop CheckStop(bool readClock);

    // The context of the protected call RunProtected is starting; null otherwise.
    void* m_pendingContext = nullptr;
    uint32_t m_runLimitMs = kDefaultRunLimitMs;
    // The wall clock's and the thread's processor time when the outermost call began.
    uint32_t m_runStart = 0;
    uint32_t m_runStartWork = 0;
    uint32_t m_lastWindowLook = 0;
    int m_runDepth = 0;
    EStop m_stop = kStopNone;
    size_t m_memoryLimit = kDefaultMemoryLimit;
    size_t m_memoryUsed = 0;
    // An allocation was refused at the cap since the outermost call began.
    bool m_capReached = false;
    unsigned m_growthsSinceClock = 0;
    bool m_closing = false;
    // Prompts the hook while a call runs (started with the first call).
    class CWatchdog;
    std::unique_ptr<CWatchdog> m_watchdog;
};

}  // namespace kestrin
