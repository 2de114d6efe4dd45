/*
 * Each ISoundTagHost call is forwarded to the CMainScript held by reference. Voice blocks join the
 * same page record as text blocks, and traces go through the interpreter's tag trace.
 */
#include "SCRIPT/tags/CSoundTagHostAdapter.h"

#include "SCRIPT/CMainScript.h"

namespace kestrin {

COruVariables& CSoundTagHostAdapter::GetSoundVariables() { return *m_script.m_variables; }
bool CSoundTagHostAdapter::IsSkippingSounds() const { return m_script.IsSkipping(); }
CSaveData& CSoundTagHostAdapter::GetSoundSaveData() { return m_script.GetSaveData(); }
void CSoundTagHostAdapter::RecordVoiceBlock(const CScriptBlock& block) { m_script.RecordPageBlock(block); }
void CSoundTagHostAdapter::TraceSoundTag(int level, const CScriptBlock& block, const char* format, va_list args) {
    m_script.TraceTagAt(level, block, format, args);
}

}  // namespace kestrin
