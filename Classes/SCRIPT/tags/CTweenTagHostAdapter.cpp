#include "SCRIPT/tags/CTweenTagHostAdapter.h"

#include <algorithm>
#include <vector>

#include "GRAPHICS/CMainScreen.h"
#include "GRAPHICS/COruLayer.h"
#include "GRAPHICS/TweenRegistry.h"
#include "SCRIPT/CMainScript.h"

namespace kestrin {

namespace {

// Remembers a tween of a message layer, forgetting those that have ended meanwhile.
void AddMessageLayerTween(std::vector<int32_t>& ids, int32_t id) {
    ids.erase(std::remove_if(ids.begin(), ids.end(), [](int32_t kept) { return !IsTweenRegistered(kept); }), ids.end());
    ids.push_back(id);
}

}  // namespace

bool CTweenTagHostAdapter::FindTweenTarget(const std::string& id, IDisplayObject*& object,
                                           std::shared_ptr<IDisplayObject>& keep) {
    CMainScript::STagTarget target;
    if (!m_script.FindTagTarget(id, true, true, target)) return false;
    object = target.object;
    keep = target.keep;
    return true;
}

void CTweenTagHostAdapter::AttachTween(const std::string& id, int32_t tween) {
    CMainScript::STagTarget target;
    if (!m_script.FindTagTarget(id, true, true, target)) return;
    if (target.node) {
        target.node->AddTween(tween);
    } else {
        AddMessageLayerTween(m_script.m_screen->GetMessageLayerTweens()[target.messageLayer], tween);
    }
}

void CTweenTagHostAdapter::FinishLayerTweens(const std::string& id) {
    CMainScript::STagTarget target;
    if (!m_script.FindTagTarget(id, true, true, target)) return;
    if (target.node) {
        target.node->FinishTweens();
    } else {
        std::vector<int32_t> ids;
        ids.swap(m_script.m_screen->GetMessageLayerTweens()[target.messageLayer]);
        for (int32_t tween : ids) FinishTween(tween);
    }
}

void CTweenTagHostAdapter::DeleteTweenedLayer(const std::string& id) { m_script.DeleteLayerAndRecords(id, false); }
CMainScreen* CTweenTagHostAdapter::GetTweenScreen() { return m_script.m_screen; }
void CTweenTagHostAdapter::WaitForTween(uint32_t wait) {
    m_script.SetStatus(CMainScript::STAT_WAIT);
    m_script.m_state.caret.tweenWait = wait;
}
void CTweenTagHostAdapter::WaitForTransition() { m_script.SetStatus(CMainScript::STAT_TRANSITION); }

void CTweenTagHostAdapter::EndTweenWait(uint32_t wait) {
    // The tween may end while a handler called over the wait runs (a click on a button): the
    // waiting caret is then on the call stack and goes on once the handler returns, and the
    // handler's own waits are not cut short.
    CCaret* waiting = nullptr;
    if (m_script.m_state.caret.tweenWait == wait) waiting = &m_script.m_state.caret;
    for (CCaret& saved : m_script.m_state.callStack)
        if (saved.tweenWait == wait) waiting = &saved;
    if (!waiting) return;
    waiting->tweenWait = 0;
    if (waiting->status == CMainScript::STAT_WAIT) {
        waiting->SetStatus(CMainScript::STAT_RUN);
    } else if (waiting->previousStatus == CMainScript::STAT_WAIT) {
        // Hidden window or backlog over the wait: it runs on once they close.
        waiting->previousStatus = CMainScript::STAT_RUN;
    }
}

void CTweenTagHostAdapter::OnTransitionFinished() {
    const int status = m_script.m_state.caret.status;
    if (status == CMainScript::STAT_TRANSITION || status == CMainScript::STAT_WAIT) m_script.EndClickWait();
}

bool CTweenTagHostAdapter::IsSkippingTweens() const { return m_script.IsSkipping(); }
CSaveData& CTweenTagHostAdapter::GetTweenSaveData() { return m_script.GetSaveData(); }
void CTweenTagHostAdapter::TraceTagAt(int level, const CScriptBlock& block, const char* format, va_list args) {
    m_script.TraceTagAt(level, block, format, args);
}

}  // namespace kestrin
