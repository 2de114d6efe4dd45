// The interpreter's side of the ruby, font and click-wait glyph tags (tags/CMessageTags.cpp
// holds them and their state): the family is made here with its host
// (tags/CMessageTagHostAdapter.cpp), and the handlers the tag table names and the glyph calls
// of the frame loop forward to it.
#include <utility>

#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/tags/CMessageTagHostAdapter.h"
#include "SCRIPT/tags/CMessageTags.h"

namespace kestrin {

void CMainScript::CreateMessageTags() {
    m_messageHost = std::make_unique<CMessageTagHostAdapter>(*this);
    m_messages = std::make_unique<CMessageTags>(*m_messageHost);
}

bool CMainScript::TagGlyph(CScriptBlock block, bool replay) { return m_messages->TagGlyph(std::move(block), replay); }
bool CMainScript::TagFont(CScriptBlock block, bool replay) { return m_messages->TagFont(std::move(block), replay); }
bool CMainScript::TagFontEnd(CScriptBlock block, bool replay) {
    return m_messages->TagFontEnd(std::move(block), replay);
}

void CMainScript::ShowGlyph() { m_messages->ShowGlyph(); }
void CMainScript::HideGlyph() { m_messages->HideGlyph(); }
void CMainScript::HideGlyphLayers() { m_messages->HideGlyphLayers(); }
CMainScript::FontStackMap& CMainScript::GetLayerFontStacks() { return m_messages->GetFontStacks(); }

void CMainScript::BreakPageBefore(const CScriptBlock& block) {
    m_variables->SetInt("s.overflowed", 1);
    m_state.caret.queue.emplace_back(CScriptBlock::kTag, 0, "@");
    m_state.caret.queue.emplace_back(CScriptBlock::kTag, 0, "rp");
    m_state.caret.queue.push_back(block);
}

}  // namespace kestrin
