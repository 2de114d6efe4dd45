// Macro tags: "macroadd" and "macrodel" keep the list of scripts searched for macros.
#include <algorithm>

#include "SCRIPT/CMainScript.h"
#include "SCRIPT/SMainScriptInternals.h"
#include "SCRIPT/tags/TagMessages.h"

namespace kestrin {

bool CMainScript::TagMacroadd(CScriptBlock block, bool replay) {
    (void)replay;
    const std::string& file = block.GetAttribute("file");
    if (std::find(m_state.macroFiles.begin(), m_state.macroFiles.end(), file) != m_state.macroFiles.end()) return false;
    // Names made in a loop would grow the list, the saves and every unknown tag's search without end.
    if (m_state.macroFiles.size() >= kMaxMacroFiles) {
        TraceAt(1, block, tagmsg::kMacroFilesFull, block.GetName().c_str(), file.c_str(),
                static_cast<unsigned>(kMaxMacroFiles));
        return false;
    }
    m_state.macroFiles.push_back(file);
    m_in->failedMacroFiles.clear();
    return false;
}

bool CMainScript::TagMacrodel(CScriptBlock block, bool replay) {
    (void)replay;
    auto it = std::find(m_state.macroFiles.begin(), m_state.macroFiles.end(), block.GetAttribute("file"));
    if (it == m_state.macroFiles.end()) return false;
    m_state.macroFiles.erase(it);
    m_in->failedMacroFiles.clear();
    return false;
}

}  // namespace kestrin
