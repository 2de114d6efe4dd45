// Tags of the message layers: which layer takes the text ("chgmsg"), line and page ends
// ("rt", "rp") with the backlog, the backlog and hide settings, the prohibited line-start and
// line-end characters, links and the per-character text tweens (ruby, fonts and the
// click-wait glyph are a family of their own: CMessageTags). Text tags go to the current
// layer's page record (unless replayed), from which the backlog and game saves rebuild the
// page.
#include <cstdlib>

#include "CORE/StringHelpers.h"
#include "GRAPHICS/CMainScreen.h"
#include "GRAPHICS/Easing.h"
#include "SCRIPT/CBackLog.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/CSaveData.h"
#include "SCRIPT/tags/CMessageTags.h"
#include "SCRIPT/tags/TagAttributes.h"
#include "SCRIPT/tags/TagMessages.h"
#include "TEXT/CLinkableTextRenderer.h"

namespace kestrin {

namespace {

// The characters of text in the script's encoding, a multibyte one whole.
std::set<std::string> SplitChars(const std::string& text, int encoding) {
    // A set holds each character once; "abca" gives "a", "b" and "c".
    std::set<std::string> chars;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        size_t length = CTextRenderer::CharLength(p, encoding);
        // A lead byte cut short by the end keeps what is there.
        if (length == 0 || p + length > end) length = static_cast<size_t>(end - p);
        chars.insert(std::string(p, length));
        p += length;
    }
    return chars;
}

void SplitIds(const std::string& list, std::set<std::string>& out, int encoding) {
    // The set is cleared first, so the new list replaces the old one rather than adding to it.
    out.clear();
    std::vector<std::string> parts;
    SplitString(list.c_str(), parts, ",", encoding);
    for (const auto& part : parts) out.insert(part);
}

}  // namespace

// --- Message layers, pages and their settings ---

// Makes name the current message layer (mode as the screen takes it) for "chgmsg" and
// "/chgmsg".
void CMainScript::SwitchMessageLayer(const CScriptBlock& block, const std::string& name, int32_t mode) {
    MakeMessageLayerCurrent(name, mode);
    // The layer is made current before its font stack is ensured, so the stack belongs to the new
    // current name.
    m_messages->EnsureFontStack(name);
    TraceAt(3, block, tagmsg::kMessageLayerChanged, block.GetName().c_str(), name.c_str());
    HideGlyph();
}

bool CMainScript::TagChgmsg(CScriptBlock block, bool replay) {
    (void)replay;
    // The name is pushed before the switch, so the matching "/chgmsg" goes back to the layer that
    // was current here.
    if (TagFlag(block, "stack")) m_state.messageLayerStack.push_back(m_state.messageLayerName);
    std::string name;
    // Without an id, a random number names a new layer.
    if (block.LacksAttribute("id", name)) name = std::to_string(RandomValue());
    int32_t mode = 0;
    // An absent "layered" gives mode 0, "0" gives -1, and any other value gives 1.
    if (block.HasAttribute("layered")) mode = block.GetAttribute("layered") == "0" ? -1 : 1;
    SwitchMessageLayer(block, name, mode);
    return false;
}

bool CMainScript::TagChgmsgEnd(CScriptBlock block, bool replay) {
    (void)replay;
    // An empty stack is only traced; the current layer stays as it is.
    if (m_state.messageLayerStack.empty()) {
        TraceAt(3, block, tagmsg::kChgmsgUnpaired, block.GetName().c_str(), m_state.messageLayerName.c_str());
        return false;
    }
    std::string name = m_state.messageLayerStack.back();
    m_state.messageLayerStack.pop_back();
    // The restored layer is switched to with mode 0 whatever mode it was first made with.
    SwitchMessageLayer(block, name, 0);
    return false;
}

// "print" is text whose words come from its data, so a variable can be shown in the message.
bool CMainScript::TagPrint(CScriptBlock block, bool replay) {
    auto& attributes = block.GetAttributes();
    std::string data;
    auto it = attributes.find("data");
    if (it != attributes.end()) {
        // Data is moved out and erased, so it does not stay among the attributes of the text
        // block; without data the text is empty.
        data = std::move(it->second);
        attributes.erase(it);
    }
    block.SetKind(CScriptBlock::kText);
    block.SetName(data);
    return ExecuteText(block, replay);
}

// "@" in the text, or the tag "[@]".
bool CMainScript::TagClickWait(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    StartMessageTweens();
    SetStatus(STAT_CLICK);
    return true;
}

bool CMainScript::TagRt(CScriptBlock block, bool replay) {
    if (CLinkableTextRenderer* layer = GetMessageLayer()) layer->NewLine();
    // The line end is recorded in the page even when no message layer exists.
    if (!replay) RecordPageBlock(block);
    return false;
}

bool CMainScript::TagRp(CScriptBlock block, bool replay) {
    if (CLinkableTextRenderer* layer = GetMessageLayer()) {
        // While skipping, the page is cleared at once; otherwise it is cleared with the current
        // layer's "out" tweens.
        if (IsSkipping())
            layer->Clear();
        else
            layer->ClearWithTweens(m_state.textTweens[TEXT_TWEEN_OUT][m_state.messageLayerName]);
    }
    // Replay only clears the screen; the backlog and the page records are not touched.
    if (replay) return false;
    bool store = m_state.writeBacklog;
    // A "backlog" attribute on this tag overrides the writebacklog setting for this page only.
    if (block.HasAttribute("backlog")) store = TagFlag(block, "backlog");
    CSaveData& save = GetSaveData();
    std::vector<CScriptBlock>& record = save.GetPageRecords()[m_state.messageLayerName];
    if (store) {
        GetBackLog().AddPage(m_messages->CurrentFontStack(), record, m_state.includeFonts,
                             m_variables->GetString("s.backlog.annotation"));
    }
    // The record is cleared only after the backlog has taken it, so the next page starts empty.
    record.clear();
    // The font stack in force at the page end is saved for this layer, so the next page is rebuilt
    // with it.
    save.GetFontStacks()[m_state.messageLayerName] = m_messages->CurrentFontStack();
    auto pending = save.GetPendingProhibitBlocks().find(m_state.messageLayerName);
    if (pending != save.GetPendingProhibitBlocks().end()) {
        // A prohibit set during this page becomes the page prohibit of the next one, and its
        // pending entry is removed.
        save.GetPageProhibitBlocks()[m_state.messageLayerName] = pending->second;
        save.GetPendingProhibitBlocks().erase(pending);
    }
    return false;
}

bool CMainScript::TagWritebacklog(CScriptBlock block, bool replay) {
    (void)replay;
    m_state.writeBacklog = TagFlag(block, "mode");
    return false;
}

bool CMainScript::TagBacklog(CScriptBlock block, bool replay) {
    (void)replay;
    std::string value;
    if (!block.LacksAttribute("allow", value)) {
        // Only "0" and "1" change the setting; any other value leaves it as it was.
        if (value == "0")
            m_state.backlogAllowed = false;
        else if (value == "1")
            m_state.backlogAllowed = true;
    }
    if (block.HasAttribute("includefont")) m_state.includeFonts = TagFlag(block, "includefont");
    if (!block.LacksAttribute("messagelayer", value)) {
        m_state.backlogMessageLayer = value;
        if (m_screen && !m_screen->GetMessageLayers().count(value)) {
            // A message layer the screen does not have yet is changed to and then the current one
            // is changed back to, so the current layer stays as it was.
            m_screen->ChangeMessageLayer(value, 0);
            m_screen->ChangeMessageLayer(m_state.messageLayerName, 0);
        }
    }
    // The backlog binding belongs to the current message layer; a tag without "layer" disables it.
    CIconInfo& binding = m_state.backlogLayers[m_state.messageLayerName];
    if (block.LacksAttribute("layer", value)) {
        binding.enabled = false;
    } else {
        binding.enabled = true;
        binding.layerId = value;
    }
    if (!block.LacksAttribute("hide", value)) SplitIds(value, m_state.backlogHideLayers, m_textEncoding);
    return false;
}

bool CMainScript::TagHide(CScriptBlock block, bool replay) {
    (void)replay;
    std::string value;
    if (!block.LacksAttribute("allow", value)) {
        if (value == "0")
            m_state.hideAllowed = false;
        else if (value == "1")
            m_state.hideAllowed = true;
    }
    if (!block.LacksAttribute("window", value)) SplitIds(value, m_state.hideLayers, m_textEncoding);
    return false;
}

// --- Prohibited characters ---

bool CMainScript::TagProhibit(CScriptBlock block, bool replay) {
    // "head" and "foot" are split into whole characters in the script's encoding before they reach
    // the layer.
    if (CLinkableTextRenderer* layer = GetMessageLayer()) {
        layer->SetProhibitChars(SplitChars(block.GetAttribute("head"), m_textEncoding),
                                SplitChars(block.GetAttribute("foot"), m_textEncoding));
    }
    if (!replay) {
        RecordPageBlock(block);
        // The block is also kept as pending for this layer, and TagRp moves it to the page
        // prohibit blocks when the page ends.
        GetSaveData().GetPendingProhibitBlocks()[m_state.messageLayerName] = block;
    }
    return false;
}

// --- Links ---

bool CMainScript::TagLink(CScriptBlock block, bool replay) {
    // A link without a file gets the caret's current file.
    if (!block.HasAttribute("file")) block.SetAttribute("file", m_state.caret.file);
    if (CLinkableTextRenderer* layer = GetMessageLayer()) {
        // The callback holds a weak pointer, so a click after the script object is gone does
        // nothing.
        std::weak_ptr<CMainScript*> self = m_self;
        // A copy of the block is captured, so the link keeps its attributes after this call
        // returns.
        CScriptBlock copy = block;
        layer->BeginLink([self, copy]() {
            if (auto script = self.lock()) (*script)->RunEventBlock(copy);
        });
    }
    if (!replay) RecordPageBlock(block);
    return false;
}

bool CMainScript::TagLinkEnd(CScriptBlock block, bool replay) {
    if (CLinkableTextRenderer* layer = GetMessageLayer()) layer->EndLink();
    if (!replay) RecordPageBlock(block);
    return false;
}

bool CMainScript::TagLinkenable(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    if (CLinkableTextRenderer* layer = GetMessageLayer()) layer->EnableLinks();
    return false;
}

bool CMainScript::TagLinkdisable(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    if (CLinkableTextRenderer* layer = GetMessageLayer()) layer->DisableLinks();
    return false;
}

// --- Text tweens ---

namespace {

// The order gives the index. The indexes below TEXT_TWEEN_COUNT select per-layer text tweens, and
// the rest select backlog scroll tweens. In every type, even indexes are entering and odd ones
// leaving.
const char* const kTweenTypes[] = {
    "in", "out", "show", "hide", "backlog_down_in", "backlog_down_out", "backlog_up_in", "backlog_up_out"};

struct SParamName {
    const char* name;
    int32_t param;
    bool entire;
};
// Each name maps to a parameter number; the "entire" forms move the whole text rather than each
// character.
const SParamName kParamNames[] = {
    {"left", 0, false},       {"top", 1, false},         {"alpha", 2, false},       {"xscale", 3, false},
    {"yscale", 4, false},     {"rotate", 5, false},      {"entireleft", 0, true},   {"entiretop", 1, true},
    {"entirealpha", 2, true}, {"entirexscale", 3, true}, {"entireyscale", 4, true}, {"entirerotate", 5, true},
};

}  // namespace

bool CMainScript::TagScetween(CScriptBlock block, bool replay) {
    (void)replay;
    const std::string& mode = block.GetAttribute("mode");
    // A mode other than "init" or "add" does nothing.
    if (mode != "init" && mode != "add") return false;
    const std::string& type = block.GetAttribute("type");
    int index = -1;
    for (int i = 0; i < 8; ++i) {
        if (type == kTweenTypes[i]) {
            index = i;
            break;
        }
    }
    if (index < 0) return false;
    std::vector<CTextRenderer::CTweenInfo>& list = index < TEXT_TWEEN_COUNT
                                                       ? m_state.textTweens[index][m_state.messageLayerName]
                                                       : GetBackLog().GetScrollTweens(index >= 6, index % 2 == 1);
    if (mode == "init") {
        // "init" empties the chosen list, so the "add" tags that follow build it afresh.
        list.clear();
        return false;
    }
    CTextRenderer::CTweenInfo preset;
    const std::string& param = block.GetAttribute("param");
    for (const auto& entry : kParamNames) {
        // An unknown param, or an unknown ease below, leaves the preset's default value.
        if (param == entry.name) {
            preset.param = entry.param;
            preset.entire = entry.entire;
        }
    }
    const std::string& ease = block.GetAttribute("ease");
    const int kind = FindEaseKind(ease);
    if (kind >= 0) preset.ease = kind;
    preset.diff = TagInt(block, "diff");
    if (preset.param == CTextRenderer::CTweenInfo::kXScale || preset.param == CTextRenderer::CTweenInfo::kYScale) {
        const int32_t percent = preset.diff;
        // A percent becomes 16.16 fixed point: 150 gives 65536 + 50 * 65536 / 100 = 98304, and
        // -150 gives -98304.
        preset.diff = (percent / 100) * 65536 + (percent % 100) * 65536 / 100;
    }
    preset.msec = TagInt(block, "msec");
    preset.delay = TagInt(block, "delay");
    preset.randomDelay = TagFlag(block, "randomdelay");
    // Tweens of the odd, leaving types are marked with leave.
    preset.leave = !(index == 0 || index == 2 || index == 4 || index == 6);
    list.push_back(preset);
    return false;
}

bool CMainScript::TagScein(CScriptBlock block, bool replay) {
    if (CLinkableTextRenderer* layer = GetMessageLayer()) {
        // Running tweens are completed first, so the show tweens start from the final state.
        layer->CompleteTweens();
        layer->StartTweens(m_state.textTweens[TEXT_TWEEN_SHOW][m_state.messageLayerName], false);
    }
    if (!replay) RecordPageBlock(block);
    return false;
}

bool CMainScript::TagSceout(CScriptBlock block, bool replay) {
    if (CLinkableTextRenderer* layer = GetMessageLayer()) {
        // The same order as TagScein, with the hide tweens.
        layer->CompleteTweens();
        layer->StartTweens(m_state.textTweens[TEXT_TWEEN_HIDE][m_state.messageLayerName], false);
    }
    if (!replay) RecordPageBlock(block);
    return false;
}

}  // namespace kestrin
