// Executing one block: trace, "$" substitution, text and the tag dispatch.
#include <new>
#include <unordered_map>

#include "CORE/Platform/ICloseSignals.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/SMainScriptInternals.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/tags/CMessageTags.h"
#include "SCRIPT/tags/TagMessages.h"

namespace kestrin {

namespace {

// Tag names are unique, so a hash table gives the same handler as comparing the names
// in their documented order. Tags without a handler (the parser runs them) and names not in
// the table fall through to the macro lookup.
const std::unordered_map<std::string, CMainScript::TagHandler>& TagTable() {
    static const std::unordered_map<std::string, CMainScript::TagHandler> table = [] {
        std::unordered_map<std::string, CMainScript::TagHandler> t;
        for (const auto& row : CMainScript::Tags())
            if (row.handler) t.emplace(row.name, row.handler);
        return t;
    }();
    return table;
}

// A value past the limits: the tag is not run (a var keeps its value), except that if and
// loop take it as "" (a false condition), so that neither runs a body it did not choose.
bool RunsWithEmptyValues(const CScriptBlock& block) { return block.GetName() == "if" || block.GetName() == "loop"; }

}  // namespace

CMainScript::TagHandler CMainScript::FindTag(const std::string& name) {
    const auto& table = TagTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

std::string CMainScript::Substitute(const std::string& value) {
    size_t dollars = 0;
    while (dollars < value.size() && value[dollars] == '$') ++dollars;
    if (dollars == 0) return value;
    std::string result = value.substr(dollars);
    for (size_t i = 0; i < dollars; ++i) {
        // Each pass may read a value of megabytes again: a close request (SIGTERM) need not
        // wait for thousands of them.
        if (i > 0 && GetCloseSignals()->HasRequest()) {
            m_substitutionCancelled = true;
            return std::string();
        }
        result = m_variables->Evaluate(result);
        if (m_variables->IsOverStringLimit()) {
            m_substitutionOverLimit = true;
            return std::string();
        }
    }
    return result;
}

bool CMainScript::SubstituteAttributes(CScriptBlock& block, std::string* traced) {
    bool failed = false;
    size_t total = 0;
    for (auto& attribute : block.GetAttributes()) {
        if (traced) {
            *traced += ' ';
            *traced += attribute.first;
            *traced += "=\"";
            *traced += attribute.second;
            *traced += '"';
        }
        if (attribute.second.empty() || attribute.second[0] != '$') continue;
        m_substitutionOverLimit = false;
        m_substitutionCancelled = false;
        std::string value = Substitute(attribute.second);
        // A built value is under the string limit, a plain reference to one variable is that
        // variable whole; a block of many must not add up without end.
        total += value.size();
        if (m_substitutionCancelled) {
            failed = true;
        } else if (m_substitutionOverLimit || total > CVariant::kMaxTagValueBytes) {
            TraceAt(1, block, RunsWithEmptyValues(block) ? tagmsg::kValueTooLongEmpty : tagmsg::kValueTooLong,
                    block.GetName().c_str(), attribute.first.c_str(), static_cast<unsigned>(CVariant::kMaxStringBytes),
                    static_cast<unsigned>(CVariant::kMaxTagValueBytes));
            total -= value.size();
            value.clear();
            failed = true;
        }
        if (traced) {
            *traced += '(';
            *traced += value;
            *traced += ')';
        }
        attribute.second = std::move(value);
    }
    return failed;
}

bool CMainScript::ExecuteBlock(CScriptBlock block, bool replay) {
    // The last net under everything a script can make the engine allocate (each of it has a
    // limit of its own): the block is given up, its tag not run, and the script goes on. The
    // caret has passed the block already, and the values the evaluator made are freed.
    const int32_t line = block.GetLine();
    const std::string name = block.GetKind() == CScriptBlock::kTag ? block.GetName() : std::string();
    try {
        return ExecuteBlockUnguarded(std::move(block), replay);
    } catch (const std::bad_alloc&) {
        m_variables->ClearTemporaries();
        LogAt(CScriptBlock(CScriptBlock::kTag, line, std::string()), tagmsg::kOutOfMemory, name.c_str());
        return false;
    }
}

bool CMainScript::ExecuteBlockUnguarded(CScriptBlock block, bool replay) {
    m_in->currentLine = block.GetLine();

    int traceLevel = block.GetKind() == CScriptBlock::kMessage ? 1 : 3;
    bool failed;
    if (m_state.debugMode != 0 && !replay && traceLevel <= m_state.traceLevel) {
        std::string text;
        failed = SubstituteAttributes(block, &text);
        TraceAt(traceLevel, block, "%s%s", block.GetName().c_str(), text.c_str());
    } else {
        failed = SubstituteAttributes(block, nullptr);
    }
    if (failed && !RunsWithEmptyValues(block)) return false;

    switch (block.GetKind()) {
        case CScriptBlock::kText: return ExecuteText(block, replay);
        case CScriptBlock::kTag: break;
        default: return false;
    }

    const std::string& name = block.GetName();
    if (name.empty()) return true;

    TagHandler handler = FindTag(name);
    if (handler) return (this->*handler)(std::move(block), replay);
    CallMacro(std::move(block), replay);
    return false;
}

bool CMainScript::ExecuteText(CScriptBlock& block, bool replay) {
    if (m_messages->AddToRuby(block.GetName())) {
        if (!replay) RecordPageBlock(block);
        return false;
    }
    std::string rest;
    const bool emptyPage = IsMessagePageEmpty();
    int result = AddMessageText(block.GetName(), rest);
    // Text whose first character does not fit an empty page never will (a font taller than
    // the layer): retrying it on a new page would page forever.
    if (result == CTextRenderer::kPageFull && emptyPage && rest.size() == block.GetName().size())
        result = CTextRenderer::kTooWide;
    if (result == CTextRenderer::kTooWide) {
        TraceAt(2, block, tagmsg::kBlockTooWide, rest.c_str());
        return false;
    }
    if (result == CTextRenderer::kPageFull) {
        TraceAt(2, block, tagmsg::kMessageLayerOverflow, rest.c_str());
        const std::string& text = block.GetName();
        std::string placed = text.substr(0, text.size() - std::min(text.size(), rest.size()));
        BreakPageBefore(CScriptBlock(CScriptBlock::kText, 0, rest));
        if (!replay) RecordPageBlock(CScriptBlock(CScriptBlock::kText, 0, placed));
        return false;
    }
    if (!replay) RecordPageBlock(block);
    return false;
}

bool CMainScript::CallMacro(CScriptBlock block, bool replay) {
    (void)replay;
    // The script added last is searched first: its macros override earlier ones.
    const std::vector<std::string> files(m_state.macroFiles.rbegin(), m_state.macroFiles.rend());
    for (const std::string& file : files) {
        if (m_in->failedMacroFiles.count(file)) continue;
        std::string name = file;
        if (!m_in->scripts.count(name) && !m_in->scripts.count(name + ".iet") && LoadScript(name)) {
            // A missing macro file is not opened again on every unknown tag.
            m_in->failedMacroFiles.insert(file);
            continue;
        }
        // Too deep is not "not defined here": no other file is tried.
        if (IsCallTooDeep(name, block.GetName())) return false;
        if (Call(name, block.GetName())) continue;
        COruVariables* scope = m_variables->GetLocalScope();
        if (scope) {
            for (const auto& attribute : block.GetAttributes()) scope->SetString(attribute.first, attribute.second);
        }
        return false;
    }
    TraceAt(1, block, tagmsg::kUnknownTag, block.GetName().c_str());
    return false;
}

}  // namespace kestrin
