#pragma once
// The interpreter as the host of the event tags (CEventTags): each call is answered from the
// CMainScript that holds the family and this adapter, so that only the family, the adapter and the
// family's test read IEventTagHost.h.
#include "SCRIPT/IEventTagHost.h"

namespace kestrin {

class CMainScript;

class CEventTagHostAdapter final : public IEventTagHost {
public:
    // The interpreter outlives the adapter.
    explicit CEventTagHostAdapter(CMainScript& script) : m_script(script) {}
    CEventTagHostAdapter(const CEventTagHostAdapter&) = delete;
    CEventTagHostAdapter& operator=(const CEventTagHostAdapter&) = delete;

    const std::string& GetEventCaretFile() const override;
    std::shared_ptr<ILayer> FindEventLayer(const std::string& id) override;
    void RecordLayerEvent(const std::string& id, const CScriptBlock& block) override;
    std::map<int, CScriptBlock>& GetPushKeyBlocks() override;
    CScriptBlock& GetModeEventBlock(int slot) override;
    bool TakesEventNow() const override;
    bool RunEventReaction(const CScriptBlock& block) override;
    bool IsEventKeyDecided(int key) override;
    void TraceTagAt(int level, const CScriptBlock& block, const char* format, va_list args) override;

private:
    CMainScript& m_script;
};

}  // namespace kestrin
