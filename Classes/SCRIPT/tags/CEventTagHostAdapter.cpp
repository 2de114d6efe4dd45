/*
 * Answers the event tags' host calls from the CMainScript's caret state, tag-target lookup, save
 * data and input object. The push-key map and mode-event blocks are returned by reference, so what
 * CEventTags writes into them is the interpreter's own state.
 */
#include "SCRIPT/tags/CEventTagHostAdapter.h"

#include "CORE/CInput.h"
#include "GRAPHICS/COruLayer.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/SMainScriptInternals.h"
#include "SCRIPT/CSaveData.h"

namespace kestrin {

const std::string& CEventTagHostAdapter::GetEventCaretFile() const { return m_script.m_state.caret.file; }

std::shared_ptr<ILayer> CEventTagHostAdapter::FindEventLayer(const std::string& id) {
    CMainScript::STagTarget target;
    // A layer is found only when the lookup succeeds and yields a node; otherwise the caller gets
    // null.
    if (!m_script.FindTagTarget(id, false, false, target) || !target.node) return nullptr;
    // The aliasing constructor shares ownership with target.keep while pointing at the node, so
    // the node lives as long as its owner is held.
    return std::shared_ptr<ILayer>(target.keep, target.node);
}

void CEventTagHostAdapter::RecordLayerEvent(const std::string& id, const CScriptBlock& block) {
    // Appends to the id's layer record in the save data.
    m_script.GetSaveData().GetLayerRecord()[id].push_back(block);
}

std::map<int, CScriptBlock>& CEventTagHostAdapter::GetPushKeyBlocks() { return m_script.m_state.pushKeys; }
CScriptBlock& CEventTagHostAdapter::GetModeEventBlock(int slot) { return m_script.m_state.eventBlocks[slot]; }

// In these statuses a layer reaction runs at once; in any other, CEventTags queues it for the end
// of the wait.
bool CEventTagHostAdapter::TakesEventNow() const {
    const int status = m_script.m_state.caret.status;
    return status == CMainScript::STAT_RUN || status == CMainScript::STAT_CLICK || status == CMainScript::STAT_STOP ||
           status == CMainScript::STAT_WAIT;
}

bool CEventTagHostAdapter::RunEventReaction(const CScriptBlock& block) { return m_script.RunEventBlock(block); }
bool CEventTagHostAdapter::IsEventKeyDecided(int key) {
    // With no input object, no key counts as decided.
    return m_script.m_in->input && m_script.m_in->input->IsDecide(key);
}

void CEventTagHostAdapter::TraceTagAt(int level, const CScriptBlock& block, const char* format, va_list args) {
    m_script.TraceTagAt(level, block, format, args);
}

}  // namespace kestrin
