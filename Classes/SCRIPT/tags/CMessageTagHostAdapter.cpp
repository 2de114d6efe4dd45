/*
 * Each IMessageTagHost call is forwarded to the CMainScript held by reference, reading its state,
 * screen and save data directly. Lookups that need the screen return null when the interpreter has
 * none.
 */
#include "SCRIPT/tags/CMessageTagHostAdapter.h"

#include "GRAPHICS/CMainScreen.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/CSaveData.h"
#include "TEXT/CLinkableTextRenderer.h"

namespace kestrin {

CLinkableTextRenderer* CMessageTagHostAdapter::GetTextLayer() const { return m_script.GetMessageLayer(); }

// Looks the name up among the screen's message layers and casts the renderer with
// CLinkableTextRenderer::Of. There is no screen or no such name, it returns null.
CLinkableTextRenderer* CMessageTagHostAdapter::FindTextLayer(const std::string& name) const {
    CMainScreen* screen = m_script.m_screen;
    if (!screen) return nullptr;
    auto it = screen->GetMessageLayers().find(name);
    return it != screen->GetMessageLayers().end() ? CLinkableTextRenderer::Of(it->second.renderer.get()) : nullptr;
}

const std::string& CMessageTagHostAdapter::GetTextLayerName() const { return m_script.m_state.messageLayerName; }
bool CMessageTagHostAdapter::IsTextPageEmpty() const { return m_script.IsMessagePageEmpty(); }
void CMessageTagHostAdapter::RecordTextBlock(const CScriptBlock& block) { m_script.RecordPageBlock(block); }

// Replaces the save data's font stack stored under this layer name with the given stack.
void CMessageTagHostAdapter::RecordPageFonts(const std::string& layer, const std::deque<CFontProperty>& stack) {
    m_script.GetSaveData().GetFontStacks()[layer] = stack;
}

void CMessageTagHostAdapter::BreakPageBefore(const CScriptBlock& block) { m_script.BreakPageBefore(block); }

CFontProperty& CMessageTagHostAdapter::GetDefaultTextFont() { return m_script.m_state.defaultFont; }
std::map<std::string, CGlyphInfo>& CMessageTagHostAdapter::GetClickGlyphs() { return m_script.m_state.glyphSettings; }
bool CMessageTagHostAdapter::IsCaretGlyphShown() const { return m_script.m_state.caret.glyphShown; }
void CMessageTagHostAdapter::ClearCaretGlyphShown() { m_script.m_state.caret.glyphShown = false; }

// The "@" may be the last block of its file: then there is no next block to look at.
bool CMessageTagHostAdapter::IsPageEndNext() {
    // This is true only when the caret's index is non-negative, within its file's block list, and
    // that block is named "rp". A negative index or one past the end answers false.
    const CCaret& caret = m_script.m_state.caret;
    CScriptBlockList& blocks = m_script.GetScriptBlocks(caret.file);
    return caret.index >= 0 && blocks.HasBlock(static_cast<size_t>(caret.index)) &&
           blocks[caret.index]->GetName() == "rp";
}

COruLayer* CMessageTagHostAdapter::GetGlyphRoot() const {
    // Null when the interpreter has no screen.
    return m_script.m_screen ? m_script.m_screen->GetRootLayer() : nullptr;
}

// The va_list is passed on unchanged; this adapter neither starts nor ends it.
void CMessageTagHostAdapter::TraceTagAt(int level, const CScriptBlock& block, const char* format, va_list args) {
    m_script.TraceTagAt(level, block, format, args);
}

}  // namespace kestrin
