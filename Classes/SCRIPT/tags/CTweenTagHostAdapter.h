#pragma once
// The interpreter as the host of the tween and transition tags (CTweenTags): each call is answered
// from the CMainScript that holds the family and this adapter, so that only the family, the
// adapter and the family's test read ITweenTagHost.h.
#include "SCRIPT/ITweenTagHost.h"

namespace kestrin {

class CMainScript;

class CTweenTagHostAdapter final : public ITweenTagHost {
public:
    // The interpreter outlives the adapter.
    explicit CTweenTagHostAdapter(CMainScript& script) : m_script(script) {}
    CTweenTagHostAdapter(const CTweenTagHostAdapter&) = delete;
    CTweenTagHostAdapter& operator=(const CTweenTagHostAdapter&) = delete;

    bool FindTweenTarget(const std::string& id, IDisplayObject*& object,
                         std::shared_ptr<IDisplayObject>& keep) override;
    void AttachTween(const std::string& id, int32_t tween) override;
    void FinishLayerTweens(const std::string& id) override;
    void DeleteTweenedLayer(const std::string& id) override;
    CMainScreen* GetTweenScreen() override;
    void WaitForTween(uint32_t wait) override;
    void WaitForTransition() override;
    void EndTweenWait(uint32_t wait) override;
    void OnTransitionFinished() override;
    bool IsSkippingTweens() const override;
    CSaveData& GetTweenSaveData() override;
    void TraceTagAt(int level, const CScriptBlock& block, const char* format, va_list args) override;

private:
    CMainScript& m_script;
};

}  // namespace kestrin
