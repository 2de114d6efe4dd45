#include "SCRIPT/COruVariables.h"

#include <algorithm>
#include <utility>

#include "CORE/CLogWindow.h"

#include "CORE/CBinaryStream.h"
#include "CORE/CSerializer.h"

namespace kestrin {

namespace {
// Nesting of COruVariables::Load calls (single-threaded, like the whole interpreter).
int g_loadDepth = 0;
}  // namespace

COruVariables::~COruVariables() = default;

CVariant* COruVariables::Find(const std::string& name) {
    if (!m_scopes.empty()) {
        if (CVariant* v = m_scopes.back()->CVariables::Find(name)) return v;
    }
    return CVariables::Find(name);
}

int32_t COruVariables::GetInt(const std::string& name) {
    CVariant* v = Find(name);
    return v ? v->GetInt() : 0;
}

std::string COruVariables::GetString(const std::string& name) {
    CVariant* v = Find(name);
    return v ? v->GetString() : std::string();
}

void COruVariables::MarkChanged(const std::string& name) {
    if (name.size() >= 2 && name[1] == '.') {
        if (name[0] == 'g') m_gameChanged = true;
        if (name[0] == 's') m_systemChanged = true;
    }
}

bool COruVariables::Refused(const std::string& name, size_t grow, size_t shrink) {
    COruVariables& root = *m_root;
    if (grow > shrink && root.m_heldBytes + (grow - shrink) > root.m_maxHeldBytes) {
        // The first refusal and then one in 65536: a loop that keeps trying must not flood the log.
        if ((root.m_refusals++ & 0xFFFF) == 0) {
            Log(ELogLevel::Error, "Variables",
                "the variables would hold more than %zu bytes: \"%.64s\" is not written (%zu refused so far)",
                root.m_maxHeldBytes, name.c_str(), root.m_refusals);
        }
        return true;
    }
    const size_t after = root.m_heldBytes + grow;
    root.m_heldBytes = after > shrink ? after - shrink : 0;
    return false;
}

bool COruVariables::SetInt(const std::string& name, int32_t value) {
    auto it = m_variables.find(name);
    if (it != m_variables.end()) {
        if (it->second.GetInt() == value) return false;
        Refused(name, 0, StringBytes(it->second));
        MarkChanged(name);
        it->second.SetInt(value);
        return false;
    }
    if (Refused(name, kBytesPerVariable + name.size(), 0)) return true;
    MarkChanged(name);
    m_variables[name].SetInt(value);
    return false;
}

template <typename Text>
bool COruVariables::WriteString(const std::string& name, Text&& value, bool mark) {
    auto it = m_variables.find(name);
    if (it != m_variables.end()) {
        if (it->second.GetString() == value) return false;
        if (Refused(name, value.size(), StringBytes(it->second))) return true;
        if (mark) MarkChanged(name);
        it->second.SetString(std::forward<Text>(value));
        return false;
    }
    if (Refused(name, kBytesPerVariable + name.size() + value.size(), 0)) return true;
    if (mark) MarkChanged(name);
    m_variables[name].SetString(std::forward<Text>(value));
    return false;
}

bool COruVariables::SetString(const std::string& name, const std::string& value) {
    return WriteString(name, value, true);
}

bool COruVariables::SetString(const std::string& name, std::string&& value) {
    return WriteString(name, std::move(value), true);
}

bool COruVariables::SetStringUnmarked(const std::string& name, const std::string& value) {
    return WriteString(name, value, false);
}

void COruVariables::Recount() {
    size_t held = 0;
    for (const auto& v : m_variables) held += kBytesPerVariable + v.first.size() + StringBytes(v.second);
    for (const auto& scope : m_scopes) {
        if (!scope) continue;
        for (const auto& v : scope->m_variables) held += kBytesPerVariable + v.first.size() + StringBytes(v.second);
    }
    m_root->m_heldBytes = held;
}

bool COruVariables::TakeGameChanged() {
    bool changed = m_gameChanged;
    m_gameChanged = false;
    return changed;
}

bool COruVariables::TakeSystemChanged() {
    bool changed = m_systemChanged;
    m_systemChanged = false;
    return changed;
}

COruVariables* COruVariables::PushLocalScope() {
    auto scope = std::make_unique<COruVariables>();
    scope->SetEncoding(GetEncoding());
    scope->m_root = m_root;
    m_scopes.push_back(std::move(scope));
    return m_scopes.back().get();
}

void COruVariables::PopLocalScope() {
    if (m_scopes.empty()) return;
    size_t freed = 0;
    for (const auto& v : m_scopes.back()->m_variables)
        freed += kBytesPerVariable + v.first.size() + StringBytes(v.second);
    m_root->m_heldBytes -= std::min(freed, m_root->m_heldBytes);
    m_scopes.pop_back();
}

COruVariables* COruVariables::GetLocalScope() { return m_scopes.empty() ? nullptr : m_scopes.back().get(); }

namespace {
// Game variables: those a game save writes in the store's own member.
bool SavedWithTheStore(const std::string& name) {
    return !(name.size() >= 2 && name[1] == '.' && (name[0] == 'g' || name[0] == 's' || name[0] == 't'));
}
// The bytes the archive writes for a text: its length and the bytes up to a zero byte.
uint64_t TextBytes(const std::string& text) { return 4 + std::min(text.find('\0'), text.size()); }
}  // namespace

uint64_t COruVariables::MeasureSave(const std::function<uint64_t()>& measure) {
    uint64_t bytes = 0;
    for (const auto& v : m_variables) {
        if (SavedWithTheStore(v.first)) bytes += TextBytes(v.first) + TextBytes(v.second.GetString());
    }
    // Taken out and put back whole: the entries (and m_loadOrder's names in them) stay.
    Table table;
    table.swap(m_variables);
    bytes += measure();
    table.swap(m_variables);
    return bytes;
}

void COruVariables::Save(CSerializer* serializer) {
    serializer->SaveByteSet(GetQuoteCharacters(), 1);
    // The texts stay where they are (a save of the largest store must not need it twice); the
    // map of names iterates as a map of copies would, so the bytes are the same.
    CVariables::StringForms game;
    for (const auto& v : m_variables) {
        if (SavedWithTheStore(v.first)) game.emplace(v.first, &v.second.GetString());
    }
    serializer->SaveStringHashMapBorrowed(game, 2);
    serializer->SaveVariablesPtrList(m_scopes, 3);
}

void COruVariables::Load(CSerializer* serializer) {
    std::set<unsigned char> quotes = GetQuoteCharacters();
    serializer->LoadByteSet(quotes, 1);
    SetQuoteCharacters(quotes);
    if (!serializer->FindMember(2, false)) {
        // Straight into the table, in the file's order (a map of copies first would hold every
        // name and text twice); the first of a name given twice stays, as a map's insertion
        // keeps it.
        m_variables.clear();
        m_loadOrder.clear();
        CBinaryStream* stream = serializer->GetStream();
        int32_t count = 0;
        serializer->LoadInt(count, 0);
        std::string name, value;
        CCloseWatch* watch = serializer->GetCloseWatch();
        for (int32_t i = 0; i < count; ++i) {
            if (watch && watch->Tick()) break;
            // Every element takes eight bytes at least: once a read no longer advances, the image
            // holds no further element, whatever the count claims.
            const uint32_t before = stream->GetPosition();
            name.clear();
            value.clear();
            serializer->LoadString(name, 0);
            serializer->LoadString(value, 0);
            if (stream->GetPosition() == before) break;
            auto slot = m_variables.try_emplace(name);
            if (!slot.second) continue;
            slot.first->second.SetString(std::move(value));
            value = std::string();
            m_loadOrder.push_back(&slot.first->first);
        }
    }
    // Only the store itself has scopes; the scope lists of scopes are never made, and a damaged
    // or crafted save that nests them is not followed (no unbounded recursion on load).
    if (g_loadDepth > 0) return;
    ++g_loadDepth;
    serializer->LoadVariablesPtrList(m_scopes, 3);
    --g_loadDepth;
    for (auto& scope : m_scopes) {
        if (!scope) continue;
        scope->SetEncoding(GetEncoding());
        scope->m_root = m_root;
    }
    Recount();
}

void COruVariables::TakeLoaded(COruVariables& loaded) {
    SetQuoteCharacters(loaded.GetQuoteCharacters());
    // Set in the order the load set them, so that the table iterates (and a later save
    // writes) as it would after a load straight into this store.
    // The entries themselves move (a store of millions must not be built twice at once).
    for (const std::string* name : loaded.m_loadOrder) {
        auto entry = loaded.m_variables.extract(*name);
        if (entry.empty()) continue;
        auto placed = m_variables.insert(std::move(entry));
        if (!placed.inserted) placed.position->second.SetString(std::move(placed.node.mapped()).TakeString());
    }
    loaded.m_loadOrder.clear();
    m_scopes = std::move(loaded.m_scopes);
    for (auto& scope : m_scopes) {
        if (!scope) continue;
        scope->SetEncoding(GetEncoding());
        scope->m_root = m_root;
    }
    Recount();
}

void COruVariables::Clear() {
    m_variables.clear();
    m_scopes.clear();
    m_root->m_heldBytes = 0;
}

}  // namespace kestrin
