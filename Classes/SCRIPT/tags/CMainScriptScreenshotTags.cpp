// Screenshot tags: "takess" captures the screen and "savess" writes the capture as PNG into
// the save folder. ("flip" and "trans" are in the tween family, tags/CTweenTags.cpp.)
#include <memory>

#include "CORE/CFileName.h"
#include "CORE/GamePath.h"
#include "CORE/StringHelpers.h"
#include "GRAPHICS/CMainScreen.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/tags/TagAttributes.h"
#include "SCRIPT/tags/TagMessages.h"

namespace kestrin {

bool CMainScript::TagTakess(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    // Without a ready screen there is nothing to capture, so the tag does nothing.
    if (m_screen && m_screen->IsReady()) m_screen->TakeScreenshot();
    return false;
}

bool CMainScript::TagSavess(CScriptBlock block, bool replay) {
    (void)replay;
    if (!m_screen || !m_screen->IsReady()) return false;
    const std::string& file = block.GetAttribute("file");
    const int32_t width = TagInt(block, "width", m_screen->GetWidth());
    const int32_t height = TagInt(block, "height", m_screen->GetHeight());
    // Width and height default to the screen's size; their product is taken in 64 bits, so two
    // large values cannot overflow before the comparison with kMaxScreenshotPixels.
    if (width < 1 || height < 1 || int64_t(width) * height > CMainScreen::kMaxScreenshotPixels) {
        TraceAt(1, block, tagmsg::kScreenshotSizeInvalid, block.GetName().c_str(), width, height);
        return false;
    }
    std::string folder;
    std::string relative;
    // A name PlaceGameName refuses, or one leaving no relative path, is traced and nothing is
    // written.
    if (!PlaceGameName(file, true, folder, relative) || relative.empty()) {
        TraceAt(1, block, tagmsg::kOutsideSaveFolder, block.GetName().c_str(), file.c_str());
        return false;
    }
    if (m_screen->SaveScreenshot(file, width, height)) {
        TraceAt(1, block, tagmsg::kScreenshotNotSaved, block.GetName().c_str(), file.c_str());
    }
    std::string written = file;
    // The written name gains ".png" when it has no extension, and that name is dropped from the
    // surface cache, so a later load reads the new file rather than an older cached picture.
    if (CFileName(written).GetExtension().empty()) written += ".png";
    m_screen->GetSurfaceManager()->RemoveCached(written);
    return false;
}

}  // namespace kestrin
