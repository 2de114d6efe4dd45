#include "SCRIPT/CLua.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <mutex>
#include <thread>

#include "CORE/CLogWindow.h"
#include "CORE/CTimer.h"
#include "CORE/Platform/IClock.h"
#include "CORE/Platform/ICloseSignals.h"
#include "CORE/WindowMessages.h"
#include "SCRIPT/LuaCallBounds.h"
#include "SCRIPT/LuaConfinement.h"
#include "SCRIPT/LuaFinalizers.h"
#include "SCRIPT/LuaPatternMatch.h"
#include "SCRIPT/ScriptMessages.h"

namespace kestrin {

namespace {

// The registry key under which a state finds its CLua.
const char kHostKey = 0;

// Instructions between two looks at the clock.
constexpr int kHookInterval = 10000;
// Growing allocations between two looks at the clock; a large one always looks.
constexpr unsigned kGrowthsPerClockRead = 64;
constexpr size_t kLargeGrowth = 64 * 1024;
// How often a running call asks the window system whether the player closed the window.
constexpr uint32_t kWindowLookMs = 100;
// How often the watchdog prompts the hook of a running call.
constexpr auto kPromptInterval = std::chrono::milliseconds(40);

}  // namespace

// While a call runs, makes the count hook of the running thread (and the state's own) fire at
// the next instruction, function call or return, every kPromptInterval; the hook then reads
// the clock and the close request and sets itself back (CountHook). It reads no clock and
// decides nothing itself. lua_sethook may be called at any moment for this, as Lua's own
// interpreter does from a signal handler. A hook that someone else put in is left alone.
class CLua::CWatchdog {
public:
    explicit CWatchdog(lua_State* state) : m_state(state), m_thread([this] { Watch(); }) {}
    ~CWatchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void Begin() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_active = true;
            m_running = m_state;
        }
        m_wake.notify_one();
    }
    void End() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_active = false;
        m_running = nullptr;
    }
    // From now on only a coroutine entered (a finalizer run while the state closes) is
    // prompted, never the state itself, which lua_close frees once the finalizers are over.
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_running = nullptr;
    }
    // The coroutine that runs from now on; the one before is returned. The lock keeps a
    // coroutine that is no longer running (and may be collected) out of the watchdog's reach.
    lua_State* Enter(lua_State* thread) {
        std::lock_guard<std::mutex> lock(m_mutex);
        lua_State* previous = m_running;
        if (m_active) m_running = thread;
        return previous;
    }
    void Leave(lua_State* previous) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_active) m_running = previous;
    }

private:
    static void Prompt(lua_State* L) {
        if (L && lua_gethook(L) == &CLua::CountHook)
            lua_sethook(L, &CLua::CountHook, LUA_MASKCOUNT | LUA_MASKCALL | LUA_MASKRET, 1);
    }
    void Watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (!m_active) {
                m_wake.wait(lock);
                continue;
            }
            m_wake.wait_for(lock, kPromptInterval);
            if (m_quit || !m_active) continue;
            if (!m_closing) Prompt(m_state);
            if (m_running != m_state) Prompt(m_running);
        }
    }

    lua_State* const m_state;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_active = false;
    bool m_closing = false;
    lua_State* m_running = nullptr;
    std::thread m_thread;
};

CLua::CLua() {
    m_state = lua_newstate(&CLua::Allocate, this);
    if (!m_state) return;
    lua_atpanic(m_state, &CLua::Panic);
    lua_pushlightuserdata(m_state, const_cast<char*>(&kHostKey));
    lua_pushlightuserdata(m_state, this);
    lua_rawset(m_state, LUA_REGISTRYINDEX);
    luaL_openlibs(m_state);
    OpenPatternFunctions(m_state);
    // A state that could not be confined is no state at all: every call then fails.
    if (RunProtected(&CLua::Confine, this) != 0) {
        const char* text = lua_tostring(m_state, -1);
        LogPrintf("Lua: the state could not be set up (%s)\n", text ? text : "no text");
        lua_close(m_state);
        m_state = nullptr;
        return;
    }
    // Coroutines take the hook of the thread that makes them.
    lua_sethook(m_state, &CLua::CountHook, LUA_MASKCOUNT, kHookInterval);
}

CLua::~CLua() { CloseState(); }

void CLua::CloseState() {
    if (!m_state) return;
    const uint32_t limit = m_runLimitMs;
    if (m_runLimitMs == 0 || m_runLimitMs > kCloseFinalizerBudgetMs) m_runLimitMs = kCloseFinalizerBudgetMs;
    BeginRun();
    if (RunQueuedFinalizers() != 0) lua_pop(m_state, 1);
    // The finalizers of what is still reachable run while the state closes, each in a
    // coroutine of its own with the hook on (SCRIPT/LuaFinalizers.h), within the same time.
    // The watchdog prompts those coroutines, so that a long C call inside one (a sort, whose
    // comparisons are C calls) stops at the budget too; it never prompts the state being freed.
    if (m_watchdog) m_watchdog->Close();
    m_closing = true;
    lua_close(m_state);
    m_watchdog.reset();
    m_state = nullptr;
    m_runDepth = 0;
    m_runLimitMs = limit;
}

std::string CLua::RunLimitText() const { return std::to_string(m_runLimitMs) + scriptmsg::kLuaRunLimit; }

std::string CLua::CloseText() const { return scriptmsg::kLuaClosed; }

void CLua::TraceRefusal(const char* text) { LogPrintf("Lua: %s\n", text); }

int CLua::Confine(lua_State* L) {
    if (TakeContext(L)) {
        ConfineLuaLibraries(L);
        OpenCallBounds(L);
        OpenFinalizerRouting(L);
    }
    return 0;
}

int CLua::DrainFinalizers(lua_State* L) {
    if (TakeContext(L)) RunFinalizerQueue(L);
    return 0;
}

int CLua::RunQueuedFinalizers() {
    if (!m_state || !HasQueuedFinalizers(m_state)) return 0;
    return RunProtected(&CLua::DrainFinalizers, this);
}

lua_State* CLua::EnterThread(lua_State* L, lua_State* thread) {
    CLua* self = HostOf(L);
    return self && self->m_watchdog ? self->m_watchdog->Enter(thread) : nullptr;
}

void CLua::LeaveThread(lua_State* L, lua_State* previous) {
    CLua* self = HostOf(L);
    if (self && self->m_watchdog) self->m_watchdog->Leave(previous);
}

size_t CLua::MemoryLeft(lua_State* L) {
    CLua* self = HostOf(L);
    if (!self || self->m_memoryLimit == 0) return SIZE_MAX;
    return self->m_memoryUsed < self->m_memoryLimit ? self->m_memoryLimit - self->m_memoryUsed : 0;
}

bool CLua::MustStop(lua_State* L) {
    CLua* self = HostOf(L);
    return self && self->CheckStop(true) != kStopNone;
}

bool CLua::IsClosing(lua_State* L) {
    CLua* self = HostOf(L);
    return !self || self->m_closing;
}

int CLua::RunProtected(int (*function)(lua_State*), void* context) {
    m_pendingContext = context;
    const int status = lua_cpcall(m_state, function, context);
    m_pendingContext = nullptr;
    return status;
}

// lua_cpcall hands the context over as argument 1 too: the function is taken only when both
// agree, and only once, before any Lua code of the game can run within the call.
void* CLua::TakeContext(lua_State* L) {
    CLua* self = HostOf(L);
    if (!self || !self->m_pendingContext) return nullptr;
    void* context = self->m_pendingContext;
    self->m_pendingContext = nullptr;
    if (lua_type(L, 1) != LUA_TLIGHTUSERDATA || lua_touserdata(L, 1) != context) return nullptr;
    return context;
}

void CLua::ReportRefusal(lua_State* L, const char* text) {
    if (CLua* self = HostOf(L)) self->TraceRefusal(text);
}

// Nothing in this frame has a destructor: RaiseStop leaves it by a long jump.
void CLua::StopForExit(lua_State* L) {
    RequestProgramClose();
    CLua* self = HostOf(L);
    if (self && self->m_runDepth > 0) self->m_stop = kStopClose;
    RaiseStop(L, kStopClose);
}

// Every call is protected, so this only runs for a fault of the engine's own; Lua then
// aborts the program.
int CLua::Panic(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    LogPrintf("Lua: unprotected error (%s)\n", text ? text : "no text");
    return 0;
}

CLua::EStop CLua::CheckStop(bool readClock) {
    if (m_runDepth == 0) return kStopNone;
    if (m_stop != kStopNone) return m_stop;
    if (GetCloseSignals()->HasRequest()) {
        m_stop = kStopClose;
    } else if (readClock) {
        const uint32_t now = CTimer::GetInstance()->GetWallTime();
        // The thread's processor time never runs ahead of the wall clock: it is read (a system
        // call) only once the wall clock has passed the limit.
        if (m_runLimitMs != 0 && now - m_runStart >= m_runLimitMs &&
            CTimer::GetWallClock().GetThreadMilliseconds() - m_runStartWork >= m_runLimitMs) {
            m_stop = kStopTime;
        } else if (now - m_lastWindowLook >= kWindowLookMs) {
            // The window's close (and a close posted to it) waits in the window system's queue
            // while a call runs; it is looked for a few times a second, which costs little.
            m_lastWindowLook = now;
            if (IsCloseRequested()) m_stop = kStopClose;
        }
    }
    return m_stop;
}

// Shrinking and freeing always succeed (Lua 5.1 raises an error on a failed shrink, in
// places such as the collector where it must not). Only growth is refused.
void* CLua::Allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    CLua* self = static_cast<CLua*>(ud);
    if (newSize == 0) {
        std::free(block);
        self->m_memoryUsed -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize) {
        const size_t growth = newSize - oldSize;
        if (self->m_memoryLimit != 0 &&
            (self->m_memoryUsed > self->m_memoryLimit || growth > self->m_memoryLimit - self->m_memoryUsed)) {
            self->m_capReached = true;
            return nullptr;
        }
        bool readClock = growth >= kLargeGrowth || ++self->m_growthsSinceClock >= kGrowthsPerClockRead;
        if (readClock) self->m_growthsSinceClock = 0;
        if (self->CheckStop(readClock) != kStopNone) return nullptr;
    }
    void* moved = std::realloc(block, newSize);
    if (!moved) {
        if (newSize > oldSize) return nullptr;
        moved = block;  // the old block is large enough
    }
    self->m_memoryUsed = self->m_memoryUsed - oldSize + newSize;
    return moved;
}

void CLua::BeginRun() {
    if (m_runDepth++ > 0) return;
    m_runStart = CTimer::GetInstance()->GetWallTime();
    m_runStartWork = CTimer::GetWallClock().GetThreadMilliseconds();
    m_stop = kStopNone;
    m_growthsSinceClock = 0;
    // A call stopped before may have left the hook firing at every instruction. A hook
    // that someone else put in (a test's own instruction limit) is left alone.
    if (lua_gethook(m_state) == &CLua::CountHook) lua_sethook(m_state, &CLua::CountHook, LUA_MASKCOUNT, kHookInterval);
    if (!m_watchdog) {
        try {
            m_watchdog = std::make_unique<CWatchdog>(m_state);
        } catch (...) {
            // No thread to be had: the count hook alone watches the calls.
        }
    }
    if (m_watchdog) m_watchdog->Begin();
}

// Runs protected: a "__gc" metamethod that the collection calls may raise an error.
int CLua::CollectAll(lua_State* L) {
    if (TakeContext(L)) lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

void CLua::EndRun() {
    if (m_runDepth > 0) --m_runDepth;
    if (m_runDepth == 0 && m_watchdog) m_watchdog->End();
    // Lua 5.1 collects only in steps before it allocates: after a call that filled the
    // state with garbage up to the cap (or was stopped while it filled it), every allocation
    // would fail until enough steps had run. The garbage goes now, so that the next call
    // starts with it gone. The collection runs without the cap: what it allocates (the
    // protected call's closure, the smaller tables it shrinks Lua's own into) is less than
    // what it frees, and a collection that failed halfway would leave the state failing.
    if (m_runDepth == 0 && (m_capReached || m_stop != kStopNone)) {
        m_capReached = false;
        const size_t limit = m_memoryLimit;
        m_memoryLimit = 0;
        RunProtected(&CLua::CollectAll, this);
        m_memoryLimit = limit;
    }
}

CLua* CLua::HostOf(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kHostKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    CLua* self = static_cast<CLua*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return self;
}

// Nothing in this frame has a destructor: lua_error leaves it by a long jump.
void CLua::RaiseStop(lua_State* L, EStop stop) {
    // From now on at every instruction, so that a pcall catching the error cannot keep
    // the call alive: the next instruction outside it fails again. The caller reports
    // the stop in its own words (TakeError), whatever error reaches it. A hook that someone
    // else put in (a test's own instruction limit) is left alone.
    if (lua_gethook(L) == &CLua::CountHook) lua_sethook(L, &CLua::CountHook, LUA_MASKCOUNT, 1);
    lua_pushstring(L, stop == kStopClose ? "close requested" : "run limit");
    lua_error(L);
}

void CLua::CountHook(lua_State* L, lua_Debug*) {
    StopPending(L);
    // Prompted by the watchdog (or left so by a stop of an earlier call): back to the usual
    // interval. A prompt between the look above and this reset is not lost: its reason (the
    // limit spent, a close request) holds, and the second look finds it.
    if (lua_gethookmask(L) != LUA_MASKCOUNT || lua_gethookcount(L) != kHookInterval) {
        lua_sethook(L, &CLua::CountHook, LUA_MASKCOUNT, kHookInterval);
        StopPending(L);
    }
}

void CLua::StopPending(lua_State* L) {
    CLua* self = HostOf(L);
    if (!self) return;
    const EStop stop = self->CheckStop(true);
    if (stop != kStopNone) RaiseStop(L, stop);
}

void CLua::TakeError() {
    size_t length = 0;
    // A stopped call says why it was stopped, whatever error value reached the top (a
    // refused allocation says "not enough memory", a coroutine adds its place).
    if (m_stop != kStopNone) {
        m_lastError = m_stop == kStopClose ? CloseText() : RunLimitText();
        lua_pop(m_state, 1);
        return;
    }
    // Only strings and numbers have a text; other error values are named by their type,
    // as the stand-alone interpreter does. A number is formatted here as Lua would, so
    // that no allocation happens outside a protected call.
    if (lua_type(m_state, -1) == LUA_TSTRING) {
        const char* text = lua_tolstring(m_state, -1, &length);
        m_lastError.assign(text, length);
    } else if (lua_type(m_state, -1) == LUA_TNUMBER) {
        char text[64];
        std::snprintf(text, sizeof text, LUA_NUMBER_FMT, lua_tonumber(m_state, -1));
        m_lastError = text;
    } else {
        m_lastError = "(error object is a ";
        m_lastError += lua_typename(m_state, lua_type(m_state, -1));
        m_lastError += " value)";
    }
    lua_pop(m_state, 1);
}

bool CLua::DoString(const std::string& chunk) {
    if (!m_state) {
        m_lastError = "not enough memory";
        return true;
    }
    // Lua 5.1 does not check binary chunks: a crafted one breaks the state.
    if (!chunk.empty() && chunk[0] == LUA_SIGNATURE[0]) {
        m_lastError = kLuaBinaryChunkRefused;
        return true;
    }
    int top = lua_gettop(m_state);
    BeginRun();
    bool failed =
        luaL_loadstring(m_state, chunk.c_str()) != 0 || lua_pcall(m_state, 0, 0, 0) != 0 || RunQueuedFinalizers() != 0;
    EndRun();
    if (failed) {
        TakeError();
        lua_settop(m_state, top);
        return true;
    }
    lua_settop(m_state, top);
    return false;
}

}  // namespace kestrin
