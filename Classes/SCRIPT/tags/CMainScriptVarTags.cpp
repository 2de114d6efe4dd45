// The var tag: plain assignment and the system functions (tags/VarFunctions.h). An
// unknown function name does nothing.
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/tags/TagAttributes.h"
#include "SCRIPT/tags/TagMessages.h"
#include "SCRIPT/tags/VarFunctions.h"

namespace kestrin {

// Every path returns false, so a var tag never makes the script wait. The replay flag plays no
// part in it.
bool CMainScript::TagVar(CScriptBlock block, bool replay) {
    (void)replay;
    const std::string& name = block.GetAttribute("name");
    std::string data;
    // LacksAttribute fills data when the attribute is present, so data wins over system: a tag
    // with both only assigns the string.
    if (!block.LacksAttribute("data", data)) {
        // A string over kMaxStringBytes is refused with a trace, and the variable keeps whatever
        // value it had.
        if (data.size() > CVariant::kMaxStringBytes) {
            TraceAt(1, block, tagmsg::kDataTooLong, name.c_str(), static_cast<unsigned>(CVariant::kMaxStringBytes));
            return false;
        }
        m_variables->SetString(name, std::move(data));
        return false;
    }
    const std::string& system = block.GetAttribute("system");
    if (system == "var_exist") {
        const std::string& target = block.GetAttribute("target");
        int32_t exists = 0;
        // With the local flag only the local scope is searched, and no local scope answers 0.
        if (TagFlag(block, "local")) {
            COruVariables* scope = m_variables->GetLocalScope();
            exists = scope && scope->Find(target) ? 1 : 0;
        } else {
            exists = m_variables->Find(target) ? 1 : 0;
        }
        // The answer is stored as an int, 1 or 0, under name.
        m_variables->SetInt(name, exists);
    } else if (VarFunction function = FindVarFunction(system)) {
        function(*this, block);
    }
    return false;
}

}  // namespace kestrin
