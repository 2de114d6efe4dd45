// The interpreter's side of the event tags (tags/CEventTags.cpp holds them, the layer events
// and the queued event blocks): the family is made here with its host
// (tags/CEventTagHostAdapter.cpp), and the handlers the tag table names and the layer-event
// entry points forward to it.
#include <utility>

#include "SCRIPT/CMainScript.h"
#include "SCRIPT/tags/CEventTagHostAdapter.h"
#include "SCRIPT/tags/CEventTags.h"

namespace kestrin {

void CMainScript::CreateEventTags() {
    m_eventHost = std::make_unique<CEventTagHostAdapter>(*this);
    m_events = std::make_unique<CEventTags>(*m_eventHost);
}

bool CMainScript::TagSetonclick(CScriptBlock block, bool replay) {
    return m_events->TagSetonclick(std::move(block), replay);
}
bool CMainScript::TagDelonclick(CScriptBlock block, bool replay) {
    return m_events->TagDelonclick(std::move(block), replay);
}

void CMainScript::OnLayerEvent(LAYER_EVENT_TYPE type, bool forced, const CScriptBlock& block) {
    m_events->OnLayerEvent(type, forced, block);
}
bool CMainScript::QueueEventBlock(const CScriptBlock& block) { return m_events->QueueEventBlock(block); }
std::deque<CScriptBlock>& CMainScript::GetPendingEventBlocks() { return m_events->GetPendingBlocks(); }

}  // namespace kestrin
