#pragma once
// The interpreter as the host of the ruby, font and click-wait glyph tags (CMessageTags): each
// call is answered from the CMainScript that holds the family and this adapter, so that only the
// family, the adapter and the family's test read IMessageTagHost.h.
#include "SCRIPT/IMessageTagHost.h"

namespace kestrin {

class CMainScript;

class CMessageTagHostAdapter final : public IMessageTagHost {
public:
    // The interpreter outlives the adapter.
    explicit CMessageTagHostAdapter(CMainScript& script) : m_script(script) {}
    CMessageTagHostAdapter(const CMessageTagHostAdapter&) = delete;
    CMessageTagHostAdapter& operator=(const CMessageTagHostAdapter&) = delete;

    CLinkableTextRenderer* GetTextLayer() const override;
    CLinkableTextRenderer* FindTextLayer(const std::string& name) const override;
    const std::string& GetTextLayerName() const override;
    bool IsTextPageEmpty() const override;
    void RecordTextBlock(const CScriptBlock& block) override;
    void RecordPageFonts(const std::string& layer, const std::deque<CFontProperty>& stack) override;
    void BreakPageBefore(const CScriptBlock& block) override;
    CFontProperty& GetDefaultTextFont() override;
    std::map<std::string, CGlyphInfo>& GetClickGlyphs() override;
    bool IsCaretGlyphShown() const override;
    void ClearCaretGlyphShown() override;
    bool IsPageEndNext() override;
    COruLayer* GetGlyphRoot() const override;
    void TraceTagAt(int level, const CScriptBlock& block, const char* format, va_list args) override;

private:
    CMainScript& m_script;
};

}  // namespace kestrin
