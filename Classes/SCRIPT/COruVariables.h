#pragma once
// The interpreter's variable store: a global table, a stack of macro-local scopes,
// and change flags for the persistent "g." and "s." name spaces.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CORE/ISerializable.h"
#include "SCRIPT/CCompute.h"

namespace kestrin {

class COruVariables : public CCompute, public ISerializable {
public:
    // What the store and its local scopes may hold together: the bytes of every name and
    // string value, and kBytesPerVariable for each variable. Past it a write that would grow
    // the store is refused (the variable stays as it was): a loop making names or copies
    // without end must not exhaust memory. Real games hold a few MiB; an HTTP body (at most
    // 256 MB) still fits.
    static constexpr size_t kMaxHeldBytes = 512u << 20;
    static constexpr size_t kBytesPerVariable = 64;

    COruVariables() = default;
    ~COruVariables() override;
    COruVariables(const COruVariables&) = delete;
    COruVariables& operator=(const COruVariables&) = delete;

    // The innermost local scope answers when it has the name; else the global table.
    CVariant* Find(const std::string& name) override;
    int32_t GetInt(const std::string& name) override;
    std::string GetString(const std::string& name) override;
    // Write the global table; an unchanged value (read in the same form) does nothing. True
    // when the write was refused (kMaxHeldBytes), with a log line.
    bool SetInt(const std::string& name, int32_t value) override;
    bool SetString(const std::string& name, const std::string& value) override;
    // The same, taking the text over (a large one is not copied).
    bool SetString(const std::string& name, std::string&& value);
    // As SetString, without marking the "g." or "s." name spaces changed.
    bool SetStringUnmarked(const std::string& name, const std::string& value);
    // What the store and its scopes hold, as kMaxHeldBytes counts it.
    size_t GetHeldBytes() const { return m_root->m_heldBytes; }
    // Another figure than kMaxHeldBytes (tests).
    void SetMaxHeldBytes(size_t bytes) { m_root->m_maxHeldBytes = bytes; }

    // Return the flag and clear it.
    virtual bool TakeGameChanged();
    virtual bool TakeSystemChanged();

    // A new empty scope with the same encoding becomes the innermost one.
    COruVariables* PushLocalScope();
    // Deletes the innermost scope; nothing when there is none.
    void PopLocalScope();
    // The innermost scope, or null.
    COruVariables* GetLocalScope();
    size_t GetLocalScopeCount() const { return m_scopes.size(); }

    // Member 1 the quote characters, 2 the game variables (not "g.", "s." or "t.") as strings,
    // 3 the local scopes from outermost to innermost. The texts are borrowed, not copied: the
    // store must stay as it is until the image has been written.
    void Save(CSerializer* serializer) override;
    // Empties the whole global table first; the scopes are replaced.
    void Load(CSerializer* serializer) override;
    // The bytes measure() finds for a Save of this store (as a member of any archive), measured
    // with the game variables of the table taken out and their bytes counted apart: a save of
    // millions of variables is measured without a map of their names.
    uint64_t MeasureSave(const std::function<uint64_t()>& measure);

    // Empties the global table (every name space) and the local scopes.
    void Clear();
    // After Clear: takes the quote characters, game variables and scopes that Load read into
    // loaded (a store decoded apart, so that a damaged save never touches this one); their
    // texts are moved, not copied.
    void TakeLoaded(COruVariables& loaded);

private:
    void MarkChanged(const std::string& name);
    // Counts a write that changes the held bytes by grow (after taking shrink off); true, with
    // a log line, when it would pass kMaxHeldBytes and is refused.
    bool Refused(const std::string& name, size_t grow, size_t shrink);
    template <typename Text>
    bool WriteString(const std::string& name, Text&& value, bool mark);
    // Counts the whole table and the scopes again (after a load replaced them).
    void Recount();
    static size_t StringBytes(const CVariant& v) { return v.IsString() ? v.GetString().size() : 0; }

    // The store whose count and limit this one shares: itself, or for a scope its store.
    COruVariables* m_root = this;
    size_t m_heldBytes = 0;
    size_t m_maxHeldBytes = kMaxHeldBytes;
    size_t m_refusals = 0;

    std::deque<std::unique_ptr<COruVariables>> m_scopes;
    // The names Load set, in its order (keys of m_variables, which never move).
    std::vector<const std::string*> m_loadOrder;
    bool m_gameChanged = false;
    bool m_systemChanged = false;
};

}  // namespace kestrin
