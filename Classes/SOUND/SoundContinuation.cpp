/*
 * Chains a stream whose name ends in "_a" to its "_b" partner: the partner is opened from a clone
 * of the current file. If the sound cannot read that partner, a warning is logged once per text,
 * and the current file is rewound and played again.
 */
#include "SOUND/SoundContinuation.h"

#include "CORE/CFileName.h"
#include "SOUND/SoundRefusals.h"

namespace kestrin {

std::string LoopPartnerName(const std::string& name) {
    CFileName fileName(name);
    const std::string stem = fileName.GetPathWithoutExtension();
    // A stem "music/theme_a" with extension "ogg" gives "music/theme_b.ogg". A stem shorter than
    // two characters, or one without the suffix, gives an empty name, so no partner is tried.
    if (stem.size() < 2 || stem.compare(stem.size() - 2, 2, "_a") != 0) return std::string();
    return stem.substr(0, stem.size() - 2) + "_b." + fileName.GetExtension();
}

EContinuation ContinueWithPartner(ISound& source, const std::shared_ptr<CFile>& current) {
    if (!current) return EContinuation::kNone;
    const std::string next = LoopPartnerName(current->GetName());
    if (next.empty()) return EContinuation::kNone;
    std::shared_ptr<CFile> partner(current->Clone(false));
    if (!partner || partner->Open(next.c_str())) return EContinuation::kNone;
    if (!source.Open(partner)) return EContinuation::kPartner;
    // A looped stream comes here at every pass.
    SayAboutFile(ELogLevel::Warning, "%s cannot be read as the loop of %s", next.c_str(), current->GetName().c_str());
    // The current file is rewound and reopened, so the stream goes on with its own loop.
    current->Seek(0, 0);
    source.Open(current);
    return EContinuation::kFailed;
}

}  // namespace kestrin
