// Construction, boot and the per-frame interpreter loop.
#include "SCRIPT/CMainScript.h"

#include <algorithm>
#include <ctime>

#include "CORE/CDynamicVariables.h"
#include "CORE/CInput.h"
#include "CORE/CFrameDemand.h"
#include "CORE/CTimer.h"
#include "CORE/Platform/IClock.h"
#include "CORE/COruKeyConfig.h"
#include "CORE/StringHelpers.h"
#include "CORE/Platform/ICloseSignals.h"
#include "CORE/WindowMessages.h"
#include "SCRIPT/CBackLog.h"
#include "SCRIPT/CLuaScriptHostAdapter.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/CSaveData.h"
#include "SCRIPT/SMainScriptInternals.h"
#include "SCRIPT/ScriptMessages.h"
#include "SCRIPT/tags/CDebugTagHostAdapter.h"
#include "SCRIPT/tags/CDebugTags.h"
#include "SCRIPT/tags/CEventTagHostAdapter.h"
#include "SCRIPT/tags/CEventTags.h"
#include "SCRIPT/tags/CHttpTagHostAdapter.h"
#include "SCRIPT/tags/CHttpTags.h"
#include "SCRIPT/tags/CMessageTagHostAdapter.h"
#include "SCRIPT/tags/CMessageTags.h"
#include "SCRIPT/tags/CSoundTagHostAdapter.h"
#include "SCRIPT/tags/CSoundTags.h"
#include "SCRIPT/tags/CTweenTagHostAdapter.h"
#include "SCRIPT/tags/CTweenTags.h"
#include "SCRIPT/tags/TagMessages.h"
#include "TEXT/CLinkableTextRenderer.h"
#include "babel/babel.h"

namespace kestrin {

// Narrows the clock's Unix time to 32 bits; the constructor hands one reading to
// SMainScriptInternals.
uint32_t GetScriptUnixTime() { return static_cast<uint32_t>(CTimer::GetClock().GetUnixTime()); }

CMainScript::CMainScript(CMainScreen* screen)
    : m_in(std::make_unique<SMainScriptInternals>(CInput::GetInstance(), GetScriptUnixTime())),
      m_screen(screen),
      m_keyConfig(new COruKeyConfig()),
      m_variables(std::make_shared<COruVariables>()) {
    babel::init_maps();
    if (m_screen) CLinkableTextRenderer::ServeMessageLayers(*m_screen);
    m_keyConfig->SetDefaultBindings();
    m_variables->AddQuoteCharacter('\'');
    CreateSoundManagers();
    CreateHostLinks();
    CreateTweenTags();
    CreateMessageTags();
    CreateEventTags();
    // The three volumes and the auto-mode wait start at 1000; WaitSection reads s.automodewait as
    // the length of the timed wait it starts in auto mode.
    m_variables->SetInt("s.bgmvol", 1000);
    m_variables->SetInt("s.sevol", 1000);
    m_variables->SetInt("s.voicevol", 1000);
    m_variables->SetInt("s.automodewait", 1000);
}

bool CMainScript::Start() { return Boot(); }

void CMainScript::QueueDeferredCall(std::function<void()> call) { m_in->deferredCalls.push_back(std::move(call)); }
ITextField* CMainScript::GetTextField() const { return m_in->textField.get(); }
std::map<std::string, CReadBlockSet>& CMainScript::GetReadBlocks() { return m_in->readBlocks; }
// Each call advances the internals' random engine, so Lua's draws (DrawLuaRandom) and the script's
// share one sequence.
int CMainScript::RandomValue() { return m_in->randomDistribution(m_in->random); }
void CMainScript::SetFrameBudget(uint32_t milliseconds) { m_in->frameBudgetMs = milliseconds; }
void CMainScript::SetBudgetClock(std::function<uint64_t()> clockMs) { m_in->budgetClock = std::move(clockMs); }

bool CMainScript::Boot() {
    CDynamicVariables* dynamic = CDynamicVariables::GetInstance();
    std::string bootFile = dynamic->GetString("ini.Boot");
    std::string charset = ToLowerString(dynamic->GetString("ini.Charset"));
    // The charset is compared lowercased, so "UTF-8" selects encoding 2; any other value, empty
    // included, gives 0, and only the UTF-8 case tells the variables its encoding.
    if (charset == "utf-8") {
        m_textEncoding = 2;
        m_variables->SetEncoding(2);
    } else {
        m_textEncoding = 0;
    }
    SetScreenEncoding();

    HideGlyph();
    SetAutoModeAllowed(false);

    // Drops what the game before left pending. The whole script state is replaced by a default one
    // before the caret gets the boot file.
    m_in->deferredCalls.clear();
    ReleaseTextInputs();
    m_state = SScriptState();
    m_state.caret.file = bootFile;
    m_in->failedMacroFiles.clear();
    m_events->Reset();
    m_in->rightClickRequest = m_in->hideRequest = m_in->backlogRequest = false;
    m_messages->Reset();
    ResetBackLog();

    // The running transition ends; an open tweenset is dropped unstarted, with the wait it
    // would have begun.
    m_tween->Reset();

    m_sound->Reset();

    ResetScreen();

    // Global data and the system variables load before the font stack is ensured for the fresh
    // state's message layer name, which is also published as s.current_message_layer.
    LoadGlobalData();
    InitSystemVariables();
    // The records of the game before: a save taken now must not rebuild its layers.
    GetSaveData().ClearRecords();
    m_messages->EnsureFontStack(m_state.messageLayerName);
    m_variables->SetString("s.current_message_layer", m_state.messageLayerName);

    // A true result from LoadScript makes Boot return true at once; otherwise the name as
    // LoadScript left it becomes the caret's file.
    std::string name = bootFile;
    if (LoadScript(name)) return true;
    m_state.caret.file = name;
    return false;
}

bool CMainScript::RoleDecide(EKeyRole role) { return m_in->input && m_keyConfig->IsDecide(role); }

bool CMainScript::RoleDown(EKeyRole role) { return m_in->input && m_keyConfig->IsDown(role); }

// The frame's budget catches a script that runs without waiting, which would freeze the
// window: it counts the processor time of the frame's thread (the wall clock service's, which
// a test controls; the harness's frames are virtual), so that a script is yielded after the
// same work on any machine, and a busy machine that runs the frame seldom does not cut it.
uint32_t CMainScript::BudgetNow() const {
    // A test's clock, when set, replaces the thread's processor time; its value is cut to 32 bits,
    // which RunLoop's unsigned subtraction tolerates across a wrap.
    if (m_in->budgetClock) return static_cast<uint32_t>(m_in->budgetClock());
    return CTimer::GetWallClock().GetThreadMilliseconds();
}

// Stores the frame time that timed waits compare against and takes the input singleton on the
// first frame that lacks it. It runs the Lua enter-frame handler before the script loop, and
// AskForFrames comes last so that it sees the status the loop left.
void CMainScript::Update(uint32_t now) {
    m_in->now = now;
    if (!m_in->input) m_in->input = CInput::GetInstance();
    // A trace turned on since the last frame (a "debug" tag sets its mode, then its level) gets
    // the Lua errors kept for it even when nothing else is traced.
    TraceKeptLuaErrors();

    // Calls queued while these run wait for the next frame.
    std::vector<std::function<void()>> deferred;
    deferred.swap(m_in->deferredCalls);
    for (auto& call : deferred) {
        if (call) call();
    }

    m_sound->UpdateStreams();
    m_debug->Update(m_state.debugMode);

    m_events->BeginFrame();

    m_sound->UpdateVolumes();
    CallLuaHandler(m_state.luaEnterFrame, "OnEnterFrame");
    RunLoop();
    AskForFrames();
}

// Waits that only input ends need no frames between events; a timed wait needs one when its
// time comes; everything else runs on every frame.
void CMainScript::AskForFrames() const {
    // Only the five waiting statuses may go without frames; running, transition, video, HTTP, quit
    // and any other status ask for the next frame at once.
    switch (m_state.caret.status) {
        case STAT_CLICK:
        case STAT_STOP:
        case STAT_WAIT:
        case STAT_HIDDEN:
        case STAT_BACKLOG: break;
        default: CFrameDemand::Now(); return;
    }
    const bool debugLink = m_debug->HasLink(m_state.debugMode);
    // Any pending work keeps frames coming, auto mode counting only before its timed wait starts.
    // Otherwise only a timed wait asks for a frame, within the time it has left, and with none no
    // frame is asked for.
    if (!m_in->deferredCalls.empty() || !m_state.caret.queue.empty() || !m_state.luaEnterFrame.empty() ||
        IsSkipping() || (m_autoMode && m_state.caret.wakeTime == 0) || m_state.caret.waitForText ||
        m_state.caret.waitForClear || m_in->rightClickRequest || m_in->hideRequest || m_in->backlogRequest ||
        m_in->screenDirection != m_in->screenDirectionPrevious || debugLink || m_in->partialScripts) {
        CFrameDemand::Now();
    } else if (m_state.caret.HasTimedWait()) {
        CFrameDemand::Within(m_state.caret.TimedWaitLeft(m_in->now));
    }
}

// Returns when the frame ends.
bool CMainScript::RunLoop() {
    // The budget is measured from the start of this loop, so the deferred calls and the
    // enter-frame handler do not count toward it.
    const uint32_t frameStart = BudgetNow();
    unsigned blocksSinceCheck = 0;
    size_t joinedSinceCheck = 0;
    const size_t kJoinedBytesPerCheck = 4u << 20;
    for (;;) {
        switch (m_state.caret.status) {
            case STAT_RUN: {
                bool stop;
                // Queued blocks run first, one per pass, before the caret's file advances.
                if (!m_state.caret.queue.empty()) {
                    CScriptBlock block = std::move(m_state.caret.queue.front());
                    m_state.caret.queue.pop_front();
                    stop = ExecuteBlock(std::move(block), false);
                } else {
                    BlockList* blocks = m_state.caret.file.empty() ? nullptr : &GetScriptBlocks(m_state.caret.file);
                    if (blocks && m_state.caret.index >= 0 &&
                        blocks->HasBlock(static_cast<size_t>(m_state.caret.index))) {
                        // The index advances before the block runs, so a block that sets the caret
                        // is not undone by the increment; Insert returning true turns command skip
                        // off first.
                        int32_t index = m_state.caret.index;
                        if (m_in->readBlocks[m_state.caret.file].Insert(index)) SetCommandSkip(false, false);
                        ++m_state.caret.index;
                        stop = ExecuteBlock(*(*blocks)[index], false);
                    } else {
                        // Past the last block (or with no file or a negative index), the call
                        // stack is popped. PopCallStack returning true ends the script with
                        // STAT_QUIT, and false continues the loop with the caret it left.
                        if (PopCallStack()) {
                            SetStatus(STAT_QUIT);
                            return true;
                        }
                        continue;
                    }
                }
                // A block that quit the interpreter or asked to stop ends RunLoop before the
                // budget is looked at.
                if (m_state.caret.status == STAT_QUIT) return true;
                if (stop) return true;
                // A close request (SIGTERM) ends the frame at once, so that the main loop takes it
                // however long the frame would still run.
                if (GetCloseSignals()->HasRequest()) return true;
                // A script that never waits must not freeze the window; blocks that join long
                // strings look at the clock sooner.
                joinedSinceCheck += m_variables->TakeJoinedBytes();
                // The clock is read only every 256 blocks or after 4 MiB joined, and both counters
                // restart at each read. The difference is cast to uint32_t so a wrap still
                // measures right: started at 4294967290 and read at 10, 16 have passed.
                if (++blocksSinceCheck >= 256 || joinedSinceCheck >= kJoinedBytesPerCheck) {
                    joinedSinceCheck = 0;
                    blocksSinceCheck = 0;
                    if (static_cast<uint32_t>(BudgetNow() - frameStart) >= m_in->frameBudgetMs) {
                        TraceAtLine(1, m_in->currentLine, tagmsg::kFrameBudgetPassed, m_in->frameBudgetMs);
                        return true;
                    }
                }
                break;
            }
            case STAT_CLICK:
            case STAT_STOP:
            case STAT_WAIT: {
                // Each step may end the frame, leave Update at once, or start the next pass
                // of the loop with whatever status it left behind.
                PassResult result = UserActions();
                // WaitSection runs only when UserActions lets the pass go on; PASS_NEXT starts the
                // loop again and every other result ends the frame here.
                if (result == PASS_GO_ON) result = WaitSection();
                if (result == PASS_NEXT) break;
                return true;
            }
            case STAT_TRANSITION:
                // The advance key or skipping finishes the transition and sets s.clickskip, then
                // the loop runs again with the status it left; otherwise the frame ends still
                // waiting.
                if (RoleDecide(kRoleAdvance) || IsSkipping()) {
                    // Finishing the tween may already end the wait through its completion call.
                    m_tween->FinishTransition();
                    if (m_state.caret.status == STAT_TRANSITION) EndTransitionWait();
                    m_variables->SetInt("s.clickskip", 1);
                    break;
                }
                return true;
            case STAT_HIDDEN:
                // The show key ends the hidden wait and undoes what hiding did: dragging, the
                // hidden layers and the message layer come back. The frame ends either way.
                if (RoleDecide(kRoleShow)) {
                    EndClickWait();
                    SetRootDraggable(true);
                    for (const auto& id : m_state.hideLayers) FadeInLayer(id);
                    ShowMessageLayer(true);
                }
                return true;
            case STAT_BACKLOG:
                // The leave key is tried first, and only without it are the older and newer keys
                // read for ScrollBacklog, whose true result leaves too. Leaving fades the current
                // message layer's backlog layer out when it is enabled and has an id.
                if (RoleDecide(kRoleLeaveBacklog) ||
                    ScrollBacklog(RoleDecide(kRoleBacklogOlder), RoleDecide(kRoleBacklogNewer))) {
                    EndClickWait();
                    SetRootDraggable(true);
                    for (const auto& id : m_state.backlogHideLayers) FadeInLayer(id);
                    ShowMessageLayer(true);
                    auto it = m_state.backlogLayers.find(m_state.messageLayerName);
                    if (it != m_state.backlogLayers.end() && it->second.enabled && !it->second.layerId.empty()) {
                        FadeOutLayer(it->second.layerId);
                    }
                    CloseBacklog();
                }
                return true;
            case STAT_VIDEO:
                // An ended video releases the wait. Skip mode 1 skips by the advance key or
                // skipping, mode 2 by the right-click key, and other modes cannot skip; after
                // StopVideo the wait ends only if the status is still STAT_VIDEO.
                if (!IsVideoPlaying()) EndClickWait();
                if ((m_in->videoSkipMode == 1 && (RoleDecide(kRoleAdvance) || IsSkipping())) ||
                    (m_in->videoSkipMode == 2 && RoleDecide(kRoleOpenRightClick))) {
                    StopVideo();
                    if (m_state.caret.status == STAT_VIDEO) EndClickWait();
                    m_variables->SetInt("s.clickskip", 1);
                }
                return true;
            case STAT_HTTP:
                if (m_http->Update()) EndClickWait();
                return true;
            case STAT_QUIT: return true;
            default:
                // 9, 11 and any value only Lua could set: nothing happens this frame.
                return true;
        }
    }
}

// Steps 1 to 11 of the user actions.
CMainScript::PassResult CMainScript::UserActions() {
    // The first step that matches returns; stopping or starting auto mode or command skip uses up
    // the whole frame.
    if (m_autoMode && (RoleDecide(kRoleAutoModeStopClick) || RoleDecide(kRoleAutoModeStop))) {
        SetAutoMode(false, false);
        return PASS_END_FRAME;
    }
    if (m_commandSkip && RoleDecide(kRoleCommandSkipStop)) {
        SetCommandSkip(false, false);
        return PASS_END_FRAME;
    }
    // Control skip follows the key as it is held, changing only when the key and the mode differ.
    bool held = RoleDown(kRoleControlSkip);
    if (!m_controlSkip && held) {
        SetControlSkip(true, false);
    } else if (m_controlSkip && !held) {
        SetControlSkip(false, false);
    }
    // A timed wait takes no push keys, direction events, right-click, hide, backlog or mode
    // starts; it goes straight to the wait section.
    if (m_state.caret.status == STAT_WAIT) return PASS_GO_ON;

    if (m_in->input && m_events->RunPushKeys()) return PASS_LEAVE_UPDATE;

    // The new direction is published with the one before and then recorded, so the event block
    // runs once per change; RunEventBlock returning false starts the loop again.
    if (m_in->screenDirection != m_in->screenDirectionPrevious) {
        m_variables->SetInt("s.status.screendirection", m_in->screenDirection);
        m_variables->SetInt("s.status.screendirectionprevious", m_in->screenDirectionPrevious);
        m_in->screenDirectionPrevious = m_in->screenDirection;
        if (!RunEventBlock(m_state.eventBlocks[EVENT_DIRCHG])) return PASS_NEXT;
    }

    if (m_state.rightClickMode) {
        // Leaving pops the call stack while the depth is above zero and PopCallStack returns
        // false, then jumps to the "leave" label of the right-click script.
        if (RoleDecide(kRoleLeaveRightClick) || m_in->rightClickRequest) {
            m_in->rightClickRequest = false;
            while (m_state.rightClickDepth > 0 && !PopCallStack()) {
            }
            if (!Jump(m_state.rightClickScript, "leave")) return PASS_NEXT;
            // The key is still down in this frame: trying again would never end. Return
            // from the right-click script's call instead, which leaves the mode.
            Trace(1, scriptmsg::kRightClickLeaveMissing, m_state.rightClickScript.c_str());
            m_state.rightClickDepth = 0;
            if (PopCallStack()) m_state.rightClickMode = false;
            return PASS_END_FRAME;
        }
    } else if ((m_state.rightClickAllowed && RoleDecide(kRoleOpenRightClick)) || m_in->rightClickRequest) {
        m_in->rightClickRequest = false;
        std::string file = m_state.rightClickScript;
        // Right-click does not open while the caret is already in its script, with or without
        // ".iet". A call too deep, or Call returning true, ends the frame; Call returning false
        // turns the mode on at depth 0.
        if (m_state.caret.file != file && m_state.caret.file != file + ".iet") {
            if (IsCallTooDeep(file, "")) return PASS_END_FRAME;
            if (!Call(file, "")) {
                m_state.rightClickMode = true;
                m_state.rightClickDepth = 0;
                return PASS_NEXT;
            }
            Trace(1, scriptmsg::kRightClickNotCalled, file.c_str());
            return PASS_END_FRAME;
        }
    }

    // Hide and backlog are offered only outside right-click mode; the request flag is cleared
    // whether it or the key fired.
    if (!m_state.rightClickMode) {
        if ((m_state.hideAllowed && RoleDecide(kRoleHide)) || m_in->hideRequest) {
            m_in->hideRequest = false;
            SetStatus(STAT_HIDDEN);
            SetRootDraggable(false);
            for (const auto& id : m_state.hideLayers) FadeOutLayer(id);
            ShowMessageLayer(false);
            HideGlyph();
            return PASS_END_FRAME;
        }
        if ((m_state.backlogAllowed && RoleDecide(kRoleOpenBacklog)) || m_in->backlogRequest) {
            m_in->backlogRequest = false;
            if (OpenBacklog()) return PASS_END_FRAME;
            SetStatus(STAT_BACKLOG);
            SetRootDraggable(false);
            for (const auto& id : m_state.backlogHideLayers) FadeOutLayer(id);
            ShowMessageLayer(false);
            HideGlyph();
            auto it = m_state.backlogLayers.find(m_state.messageLayerName);
            if (it != m_state.backlogLayers.end() && it->second.enabled && !it->second.layerId.empty()) {
                FadeInLayer(it->second.layerId);
            }
            return PASS_END_FRAME;
        }
    }

    if (RoleDecide(kRoleAutoModeStart)) {
        SetAutoMode(true, false);
        return PASS_END_FRAME;
    }
    if (RoleDecide(kRoleCommandSkipStart)) {
        SetCommandSkip(true, false);
        return PASS_END_FRAME;
    }

    // F5 is read from the raw input rather than a key role, and only in debug mode.
    if (m_state.debugMode != 0 && m_in->input && m_in->input->IsDecide(kVkF5)) DebugReload();
    return PASS_GO_ON;
}

// Empties the script cache and the failed macro list, then reloads every file on the call stack
// and the caret's file, ignoring LoadScript's results.
void CMainScript::ReloadScripts() {
    m_in->scripts.clear();
    m_in->failedMacroFiles.clear();
    for (auto& caret : m_state.callStack) {
        std::string name = caret.file;
        LoadScript(name);
    }
    std::string name = m_state.caret.file;
    LoadScript(name);
}

void CMainScript::DebugReload() {
    ReloadScripts();
    ShowMessage(scriptmsg::kDebugReloaded, scriptmsg::kDebugCaption);
}

// The wait section of statuses 1, 3 and 4.
CMainScript::PassResult CMainScript::WaitSection() {
    // In a click wait, an advance while the text is still appearing finishes the message tweens
    // and sets s.clickskip; the next one, once the text is shown, resumes the run.
    if (m_state.caret.status == STAT_CLICK && (RoleDecide(kRoleAdvance) || IsSkipping())) {
        if (IsTextShown()) {
            m_state.caret.wakeTime = 0;
            HideGlyph();
            SetStatus(STAT_RUN);
            return PASS_NEXT;
        }
        FinishMessageTweens();
        m_variables->SetInt("s.clickskip", 1);
    }
    if (m_state.caret.status == STAT_CLICK && IsTextShown()) {
        ShowGlyph();
        // In auto mode a shown text starts one timed wait of s.automodewait, with a negative value
        // clamped to 0 (-5 gives 0).
        if (!m_state.caret.HasTimedWait() && m_autoMode) {
            const int32_t wait = m_variables->GetInt("s.automodewait");
            m_state.caret.StartTimedWait(m_in->now, static_cast<uint32_t>(std::max(wait, 0)));
        }
    }
    if (m_state.caret.HasTimedWait() && m_state.caret.TimedWaitOver(m_in->now)) {
        bool over = true;
        // In auto mode a finished timed wait holds on while any channel listed in
        // autoModeSyncSounds still plays.
        if (m_autoMode) {
            for (const auto& id : m_state.autoModeSyncSounds) {
                if (m_sound->IsChannelPlaying(id)) {
                    over = false;
                    break;
                }
            }
        }
        if (over) {
            m_state.caret.wakeTime = 0;
            m_state.caret.waitForText = m_state.caret.waitForClear = false;
            HideGlyph();
            SetStatus(STAT_RUN);
            return PASS_NEXT;
        }
    }
    // A text wait ends once the text is shown; a clear wait is looked at only when no text wait is
    // set.
    if ((m_state.caret.waitForText && IsTextShown()) ||
        (!m_state.caret.waitForText && m_state.caret.waitForClear && IsClearShown())) {
        m_state.caret.wakeTime = 0;
        m_state.caret.waitForText = m_state.caret.waitForClear = false;
        SetStatus(STAT_RUN);
        return PASS_NEXT;
    }
    return PASS_END_FRAME;
}

}  // namespace kestrin
