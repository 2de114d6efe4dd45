// Flow tags: jump, call, return, exit, stop, if/elseif/else//if, loop//loop, wait, tag.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "CORE/StringHelpers.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/SMainScriptInternals.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/tags/TagAttributes.h"
#include "SCRIPT/tags/TagMessages.h"

namespace kestrin {

namespace {

// Looks the name up once and gives an empty string when the block has no such attribute, so
// callers never need to test for its presence.
std::string Attribute(const CScriptBlock& block, const char* name) {
    auto it = block.GetAttributes().find(name);
    return it == block.GetAttributes().end() ? std::string() : it->second;
}

// Scans look at blocks in place, without copying them out of the script.
bool IsTag(const CScriptBlockList::Ref& block, const char* name) {
    // The kind is tested first, so a label or text block whose name happens to be "loop" or
    // "/loop" is never taken for the tag.
    return block.GetKind() == CScriptBlock::kTag && block.GetName() == name;
}

}  // namespace

bool CMainScript::TagJump(CScriptBlock block, bool replay) {
    (void)replay;
    std::string file = Attribute(block, "file");
    std::string label = Attribute(block, "label");
    // Jump reports failure by returning true; that case is traced as a missing place, and the tag
    // still returns false.
    if (Jump(file, label)) {
        TraceAt(1, block, tagmsg::kPlaceMissing, block.GetName().c_str(), file.c_str(), label.c_str());
    }
    return false;
}

bool CMainScript::TagCall(CScriptBlock block, bool replay) {
    (void)replay;
    std::string file = Attribute(block, "file");
    std::string label = Attribute(block, "label");
    // A call refused for its depth has said so already: the place is there.
    if (IsCallTooDeep(file, label)) return false;
    if (Call(file, label)) {
        TraceAt(1, block, tagmsg::kPlaceMissing, block.GetName().c_str(), file.c_str(), label.c_str());
    }
    return false;
}

bool CMainScript::TagReturn(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    // When PopCallStack returns true the script is set to quit. Otherwise the result follows the
    // caret status after the pop: true for any status except STAT_RUN.
    if (PopCallStack()) {
        SetStatus(STAT_QUIT);
        return true;
    }
    return m_state.caret.status != STAT_RUN;
}

bool CMainScript::TagExit(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    SetStatus(STAT_QUIT);
    return false;
}

bool CMainScript::TagStop(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    StartMessageTweens();
    // Auto mode is switched off here only when the saved state asks for "stop" to end it.
    if (m_autoMode && m_state.autoModeStopByStop) SetAutoMode(false, false);
    SetStatus(STAT_STOP);
    return true;
}

// Walks the caret forward through the current file, counting nested "if"/"/if" pairs in depth, so
// only tags at the same level as the starting "if" end the scan. The caret is left just past the
// block that ended the scan. For example, with the caret after an outer "if" and the blocks "if",
// "elseif", "/if", "/if": depth goes to 1, the inner elseif is passed over, depth returns to 0,
// and the second "/if" gives IF_SCAN_END.
CMainScript::IfScan CMainScript::ScanIf(bool branches, CScriptBlock* found) {
    BlockList& blocks = GetScriptBlocks(m_state.caret.file);
    // A negative caret index is clamped to 0, so the size_t cast below never turns it into a huge
    // index.
    if (m_state.caret.index < 0) m_state.caret.index = 0;
    int depth = 0;
    while (blocks.HasBlock(static_cast<size_t>(m_state.caret.index))) {
        const CScriptBlockList::Ref block = blocks[m_state.caret.index++];
        if (block.GetKind() != CScriptBlock::kTag) continue;
        const std::string_view name = block.GetName();
        if (name == "if") {
            ++depth;
        } else if (name == "/if") {
            if (depth == 0) return IF_SCAN_END;
            --depth;
        } else if (branches && depth == 0 && name == "else") {
            return IF_SCAN_ELSE;
        } else if (branches && depth == 0 && name == "elseif") {
            if (found) *found = block.ToBlock();
            return IF_SCAN_ELSEIF;
        }
    }
    // The file ran out before a matching "/if"; the caret is left past the last block.
    return IF_SCAN_FILE_END;
}

// An elseif chain is walked here, one branch after the other, so that a long chain never
// deepens the stack.
bool CMainScript::TagIf(CScriptBlock block, bool replay) {
    for (;;) {
        // A true estimate returns with the caret just after the current if/elseif, so that
        // branch's body runs next.
        if (EstimateHolds(block)) return false;
        CScriptBlock next;
        // After "else" the caret sits after it, so the else body runs; after "/if" or the file
        // end, the whole statement is passed over.
        if (ScanIf(true, &next) != IF_SCAN_ELSEIF) return false;
        // The elseif runs as an "if", as the dispatcher would run it: traced, its values substituted.
        next.SetName("if");
        // The current line is moved to the elseif before its attributes are substituted and
        // traced.
        m_in->currentLine = next.GetLine();
        std::string text;
        SubstituteAttributes(next, &text);  // a value past the limits is "", a false condition
        // Replayed blocks are not traced.
        if (!replay) TraceAt(3, next, "if%s", text.c_str());
        block = std::move(next);
    }
}

// "else" and "elseif" reached by running: the branch before them ran, skip to "/if".
bool CMainScript::TagElse(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    // With branches off, "else" and "elseif" at depth 0 are ignored, so the scan stops only at the
    // matching "/if".
    ScanIf(false, nullptr);
    return false;
}

bool CMainScript::TagIfEnd(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    // A "/if" reached by running only marks the end of a branch that already ran, so nothing is
    // done.
    return false;
}

bool CMainScript::EstimateHolds(const CScriptBlock& block) {
    std::string value = m_variables->Evaluate(Attribute(block, "estimate"));
    // An evaluated value that went past the string limit is traced and counts as false.
    if (m_variables->IsOverStringLimit()) {
        TraceAt(1, block, tagmsg::kEstimateTooLong, block.GetName().c_str(),
                static_cast<unsigned>(CVariant::kMaxStringBytes));
        return false;
    }
    // Any value that parses to a non-zero integer holds: "3" holds and "0" does not.
    return ParseTagInt(value) != 0;
}

bool CMainScript::TagLoop(CScriptBlock block, bool replay) {
    (void)replay;
    // A true estimate leaves the caret after "loop", so the body runs; otherwise the body is
    // skipped to just past the matching "/loop".
    if (EstimateHolds(block)) return false;
    BlockList& blocks = GetScriptBlocks(m_state.caret.file);
    if (m_state.caret.index < 0) m_state.caret.index = 0;
    int depth = 0;
    while (blocks.HasBlock(static_cast<size_t>(m_state.caret.index))) {
        const CScriptBlockList::Ref b = blocks[m_state.caret.index++];
        if (IsTag(b, "loop")) {
            ++depth;
        } else if (IsTag(b, "/loop")) {
            if (depth == 0) break;
            --depth;
        }
    }
    return false;
}

bool CMainScript::TagLoopEnd(CScriptBlock block, bool replay) {
    (void)replay;
    BlockList& blocks = GetScriptBlocks(m_state.caret.file);
    const int32_t after = m_state.caret.index;
    // The caret is already one past this "/loop", so the search starts at the block before it.
    // With the caret at 5, the "/loop" is at 4 and the search begins at 3.
    int32_t index = m_state.caret.index - 2;
    // A start past the end is moved to the last block. When "/loop" is the first block, the caret
    // is 1 and the index is -1; max makes the test pass, the index stays -1, and the backward walk
    // never runs, so the loop is reported as unpaired.
    if (!blocks.HasBlock(static_cast<size_t>(std::max(index, 0)))) index = static_cast<int32_t>(blocks.size()) - 1;
    int depth = 0;
    for (; index >= 0; --index) {
        const CScriptBlockList::Ref b = blocks[index];
        if (IsTag(b, "/loop")) {
            ++depth;
        } else if (IsTag(b, "loop")) {
            if (depth == 0) {
                // The caret goes back onto the "loop" tag itself, so the tag runs again and
                // re-evaluates its estimate.
                m_state.caret.index = index;
                return false;
            }
            --depth;
        }
    }
    // No loop opens this one: reported, and the script goes on after it.
    TraceAt(1, block, tagmsg::kLoopUnpaired, block.GetName().c_str());
    // The caret is put back after the unpaired "/loop", so the script goes on from there.
    m_state.caret.index = after;
    return false;
}

bool CMainScript::TagWait(CScriptBlock block, bool replay) {
    (void)replay;
    int32_t scenario = TagInt(block, "scenario");
    int32_t input = TagInt(block, "input");
    int32_t time = TagInt(block, "time");
    // When input is 2 and the script is skipping, the whole wait is dropped.
    if (input == 2 && IsSkipping()) return false;
    if (scenario == 0) {
        // A negative time is clamped to 0 before the cast, so it can never become a huge unsigned
        // wait.
        m_state.caret.StartTimedWait(m_in->now, static_cast<uint32_t>(std::max(time, 0)));
        StartMessageTweens();
    } else if (scenario == 1) {
        StartMessageTweens(false);
        m_state.caret.waitForText = true;
    } else if (scenario == 2) {
        m_state.caret.waitForClear = true;
    }
    // Input 1 shows the click glyph and waits for a click; any other input value waits with
    // STAT_WAIT.
    if (input == 1) {
        m_state.caret.glyphShown = true;
        SetStatus(STAT_CLICK);
    } else {
        SetStatus(STAT_WAIT);
    }
    return true;
}

bool CMainScript::TagTag(CScriptBlock block, bool replay) {
    std::vector<std::string> elements;
    std::string data = Attribute(block, "data");
    // The data is split at commas into the name and the key/value pairs of the block to build.
    SplitStringStripping(data.c_str(), elements, ",", "\\", m_textEncoding);
    if (elements.empty()) {
        TraceAt(1, block, tagmsg::kParametersInvalid);
        return false;
    }
    // An empty first element is a tag without a name, which does nothing.
    const char first = elements[0].empty() ? '\0' : elements[0][0];
    CScriptBlock built;
    size_t next = 1;
    // A leading '*' builds a label and a leading backslash builds a text block, each named by the
    // second element. The count must then be even: "*,start" builds the label "start", and
    // "*,start,k,v" adds k=v.
    if (first == '*' || first == '\\') {
        if (elements.size() % 2 != 0) {
            TraceAt(1, block, tagmsg::kParametersInvalid);
            return false;
        }
        built = CScriptBlock(first == '*' ? CScriptBlock::kLabel : CScriptBlock::kText, block.GetLine(), elements[1]);
        next = 2;
    } else {
        // A tag name needs an odd count: "bg,file,a.png" builds the tag "bg" with file=a.png.
        if (elements.size() % 2 == 0) {
            TraceAt(1, block, tagmsg::kParametersInvalid);
            return false;
        }
        built = CScriptBlock(CScriptBlock::kTag, block.GetLine(), elements[0]);
    }
    // The i + 1 bound takes only whole pairs.
    for (size_t i = next; i + 1 < elements.size(); i += 2) built.SetAttribute(elements[i], elements[i + 1]);
    // The built block runs with this tag's replay flag, so a replayed "tag" replays what it
    // builds.
    return ExecuteBlock(std::move(built), replay);
}

}  // namespace kestrin
