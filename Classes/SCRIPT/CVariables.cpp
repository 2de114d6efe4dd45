/*
 * Looks up, sets, saves and restores the table's variables by name; reads of an absent name give 0
 * or "" and create nothing, while setters create the entry through operator[].
 */
#include "SCRIPT/CVariables.h"

#include "CORE/CSerializer.h"

namespace kestrin {

CVariant* CVariables::Find(const std::string& name) {
    auto it = m_variables.find(name);
    return it == m_variables.end() ? nullptr : &it->second;
}

int32_t CVariables::GetInt(const std::string& name) {
    CVariant* v = CVariables::Find(name);
    return v ? v->GetInt() : 0;
}

std::string CVariables::GetString(const std::string& name) {
    CVariant* v = CVariables::Find(name);
    return v ? v->GetString() : std::string();
}

bool CVariables::SetInt(const std::string& name, int32_t value) {
    m_variables[name].SetInt(value);
    return false;
}

// The prefix test matches names that begin with it, so an empty prefix saves every variable; the
// map borrows pointers to the string forms, which must stay unchanged until written.
void CVariables::SaveWithPrefix(CSerializer* serializer, const std::string& prefix, unsigned key) const {
    StringForms saved;
    for (const auto& v : m_variables)
        if (v.first.compare(0, prefix.size(), prefix) == 0) saved.emplace(v.first, &v.second.GetString());
    serializer->SaveStringHashMapBorrowed(saved, key);
}

void CVariables::LoadWithPrefix(CSerializer* serializer, unsigned key) {
    std::unordered_map<std::string, std::string> saved;
    serializer->LoadStringHashMap(saved, key);
    // Every restored value becomes a string: an int 5 saved as "5" still reads back as 5 through
    // GetInt.
    for (const auto& v : saved) m_variables[v.first].SetString(v.second);
}

bool CVariables::SetString(const std::string& name, const std::string& value) {
    m_variables[name].SetString(value);
    return false;
}

}  // namespace kestrin
