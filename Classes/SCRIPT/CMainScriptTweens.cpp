// The interpreter's side of the tween and transition tags (tags/CTweenTags.cpp holds them and
// their state): the family is made here with its host (tags/CTweenTagHostAdapter.cpp), and the
// handlers the tag table names forward to it.
#include <utility>

#include "SCRIPT/CMainScript.h"
#include "SCRIPT/tags/CTweenTagHostAdapter.h"
#include "SCRIPT/tags/CTweenTags.h"

namespace kestrin {

void CMainScript::CreateTweenTags() {
    m_tweenHost = std::make_unique<CTweenTagHostAdapter>(*this);
    m_tween = std::make_unique<CTweenTags>(*m_tweenHost);
}

bool CMainScript::TagLytween(CScriptBlock block, bool replay) { return m_tween->TagLytween(std::move(block), replay); }
bool CMainScript::TagTweenset(CScriptBlock block, bool replay) {
    return m_tween->TagTweenset(std::move(block), replay);
}
bool CMainScript::TagTweensetEnd(CScriptBlock block, bool replay) {
    return m_tween->TagTweensetEnd(std::move(block), replay);
}
bool CMainScript::TagLytweendel(CScriptBlock block, bool replay) {
    return m_tween->TagLytweendel(std::move(block), replay);
}
bool CMainScript::TagFlip(CScriptBlock block, bool replay) { return m_tween->TagFlip(std::move(block), replay); }
bool CMainScript::TagTrans(CScriptBlock block, bool replay) { return m_tween->TagTrans(std::move(block), replay); }

}  // namespace kestrin
