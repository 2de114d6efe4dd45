#pragma once
// The interpreter as the host of the sound tags (CSoundTags): each call is answered from the
// CMainScript that holds the family and this adapter, so that only the family, the adapter and the
// family's test read ISoundTagHost.h.
#include "SCRIPT/ISoundTagHost.h"

namespace kestrin {

class CMainScript;

class CSoundTagHostAdapter final : public ISoundTagHost {
public:
    // The interpreter outlives the adapter.
    explicit CSoundTagHostAdapter(CMainScript& script) : m_script(script) {}
    CSoundTagHostAdapter(const CSoundTagHostAdapter&) = delete;
    CSoundTagHostAdapter& operator=(const CSoundTagHostAdapter&) = delete;

    COruVariables& GetSoundVariables() override;
    bool IsSkippingSounds() const override;
    CSaveData& GetSoundSaveData() override;
    void RecordVoiceBlock(const CScriptBlock& block) override;
    void TraceSoundTag(int level, const CScriptBlock& block, const char* format, va_list args) override;

private:
    CMainScript& m_script;
};

}  // namespace kestrin
