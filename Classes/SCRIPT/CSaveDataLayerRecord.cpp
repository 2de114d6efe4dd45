// The layer record of the save data: what rebuilds the layer tree of a loaded game.
#include <cstdint>
#include <string>

#include "CORE/CSerializer.h"
#include "CORE/CTimer.h"
#include "CORE/Platform/ICloseSignals.h"
#include "CORE/WindowMessages.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/CSaveData.h"
#include "SCRIPT/ScriptMessages.h"

namespace kestrin {

void CSaveData::RecordLayerTween(const std::string& id, const CScriptBlock& block, bool append) {
    std::vector<CScriptBlock>& list = m_records.layerRecord[id];
    for (CScriptBlock& kept : list) {
        if (kept.GetName() != block.GetName()) continue;
        for (const auto& attribute : block.GetAttributes()) kept.SetAttribute(attribute.first, attribute.second);
        return;
    }
    if (append) list.push_back(block);
    if (list.empty()) m_records.layerRecord.erase(id);
}

void CSaveData::RemoveLayerTween(const std::string& id, const std::string& tagName, bool all) {
    auto it = m_records.layerRecord.find(id);
    if (it == m_records.layerRecord.end()) return;
    std::vector<CScriptBlock>& list = it->second;
    for (size_t i = 0; i < list.size();) {
        if (list[i].GetName() != tagName) {
            ++i;
            continue;
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        if (!all) break;
    }
    if (list.empty()) m_records.layerRecord.erase(it);
}

bool CSaveData::ReplayLayerRecord() {
    if (!m_owner) return false;
    const LayerRecord& record = m_records.layerRecord;
    size_t total = 0;
    for (const auto& entry : record) total += entry.second.size();
    // A record of many edits takes seconds to replay (each inverts a whole picture): a close
    // request is looked for before every block. A signal's flag costs nothing to read; the
    // window's close waits in the window system's queue, looked into once a frame or so.
    constexpr uint32_t kWindowLookMs = 16;
    CTimer* timer = CTimer::GetInstance();
    uint32_t lastLook = timer->GetWallTime() - kWindowLookMs;
    auto closing = [&] {
        if (GetCloseSignals()->HasRequest()) return true;
        const uint32_t now = timer->GetWallTime();
        if (now - lastLook < kWindowLookMs) return false;
        lastLook = now;
        return IsCloseRequested();
    };
    size_t replayed = 0;
    // Every layer is made before any property or tween reaches it.
    for (const bool making : {true, false}) {
        // A replayed tag records nothing; still, each block is looked up again rather than
        // walked by iterators, and copied one at a time (a copy of the whole record doubled
        // the memory of a large one).
        for (auto entry = record.begin(); entry != record.end();) {
            const std::string id = entry->first;
            for (size_t i = 0;; ++i) {
                auto list = record.find(id);
                if (list == record.end() || i >= list->second.size()) break;
                const CScriptBlock& block = list->second[i];
                if ((block.GetName() == "lyc") != making) continue;
                if (closing()) {
                    m_owner->LogMessage(scriptmsg::kLoadStoppedForClose, static_cast<unsigned long>(replayed),
                                        static_cast<unsigned long>(total));
                    return true;
                }
                m_owner->ExecuteBlock(block, true);
                ++replayed;
            }
            entry = record.upper_bound(id);
        }
    }
    return false;
}

void CSaveData::SaveLayerRecord(CSerializer* archive, unsigned key) {
    archive->SaveContainer(m_records.layerRecord, key);
}

void CSaveData::LoadLayerRecord(CSerializer* archive, unsigned key) {
    archive->LoadContainer(m_records.layerRecord, key);
}

}  // namespace kestrin
