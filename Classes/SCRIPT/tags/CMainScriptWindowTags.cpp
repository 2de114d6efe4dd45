// Window tags: "caption" retitles the game window, "dialog" asks with a message box,
// "openbrowser" hands a web address or a game file to the desktop, "debugreload" loads the
// scripts again; "purchase", "vibrate", "direction" and "statusbar" do nothing here.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "CORE/CWindow.h"
#include "CORE/GamePath.h"
#include "CORE/Platform/IFileSystem.h"
#include "CORE/Platform/IMessageBox.h"
#include "CORE/Platform/IShellOpener.h"
#include "CORE/Platform/ProcessPaths.h"
#include "CORE/StringHelpers.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/tags/TagAttributes.h"
#include "SCRIPT/tags/TagMessages.h"

namespace kestrin {

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// The path of a file of the game (in the game or save folder, GamePath.h), false for
// anything else: no scheme, no name outside.
bool FindGameFile(const std::string& name, std::string& native) {
    std::string folder;
    std::string relative;
    return name.find(':') == std::string::npos && PlaceGameName(name, false, folder, relative) && !relative.empty() &&
           !ResolveGamePath(PlacedPath(folder, relative), native);
}

// Endings of files the desktop runs rather than shows: launchers, Windows programs,
// installers, shortcuts and scripts (which Wine or an interpreter takes), Java archives and
// AppImages. Compared without regard to letter case.
const char* const kProgramEndings[] = {
    ".desktop", ".exe", ".com", ".bat", ".cmd", ".msi",  ".msp", ".scr", ".pif", ".lnk", ".cpl", ".reg",
    ".vbs",     ".vbe", ".wsf", ".ps1", ".sh",  ".bash", ".csh", ".ksh", ".zsh", ".run", ".jar", ".appimage",
};

// The first bytes by which the desktop knows a program whatever its name: a script, an ELF
// or Windows program, a launcher.
const char* const kProgramStarts[] = {
    "#!", "\177ELF", "MZ", "[Desktop Entry]", "[Desktop Action", "[KDE Desktop Entry]"};

bool HasProgramEnding(const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (const char* ending : kProgramEndings) {
        const size_t length = std::strlen(ending);
        if (name.size() >= length && StartsWithNoCase(name.substr(name.size() - length), ending)) return true;
    }
    return false;
}

// A file that cannot be read is not judged, and not handed over either.
bool StartsAsProgram(const std::string& native) {
    std::FILE* file = GetFileSystem()->OpenRead(native);
    if (!file) return true;
    char head[32] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    for (const char* start : kProgramStarts) {
        const size_t length = std::strlen(start);
        if (got >= length && std::memcmp(head, start, length) == 0) return true;
    }
    return false;
}

// A file of the game the desktop would start rather than show (by its name, the name of
// what a link leads to, an execute bit or its first bytes), or that is neither a file nor a
// folder. Folders open in the file manager.
bool IsProgram(const std::string& native) {
    SFileStatus status;
    if (GetFileSystem()->Stat(native, status)) return true;
    if (status.kind == EFileKind::Directory) return false;
    if (status.kind != EFileKind::Regular) return true;
    if (HasProgramEnding(native)) return true;
    if (HasProgramEnding(RealPathOf(native))) return true;
    return (status.permissions & 0111) != 0 || StartsAsProgram(native);
}

}  // namespace

bool CMainScript::TagCaption(CScriptBlock block, bool replay) {
    (void)replay;
    if (CWindow* window = GetFrontWindow()) window->SetTitle(block.GetAttribute("data"));
    return false;
}

// With varname the box asks yes or no, and the variable gets 1 or 0 (a box that cannot be
// shown answers no).
bool CMainScript::TagDialog(CScriptBlock block, bool replay) {
    (void)replay;
    const bool ask = block.HasAttribute("varname");
    const int answer = ShowMessageBox(block.GetAttribute("message"), block.GetAttribute("title"),
                                      ask ? kMessageBoxYesNo : kMessageBoxOk);
    if (ask) m_variables->SetInt(block.GetAttribute("varname"), answer == kAnswerYes ? 1 : 0);
    return false;
}

// Only web pages and files of the game itself that are no program: anything else could
// start any program the desktop knows, and a game's own launcher, program or script would
// run with the player's rights.
bool CMainScript::TagOpenbrowser(CScriptBlock block, bool replay) {
    (void)replay;
    const std::string url = block.GetAttribute("url");
    if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) {
        OpenWithShell(url);
        return false;
    }
    std::string native;
    if (FindGameFile(url, native)) {
        if (!IsProgram(native)) {
            GetShellOpener()->Open(native);
            return false;
        }
        LogAt(block, tagmsg::kUrlNotAllowed, block.GetName().c_str(), url.c_str());
        TraceAt(1, block, tagmsg::kUrlIsProgram, block.GetName().c_str(), url.c_str());
        return false;
    }
    LogAt(block, tagmsg::kUrlNotAllowed, block.GetName().c_str(), url.c_str());
    return false;
}

bool CMainScript::TagDebugreload(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    DebugReload();
    return false;
}

// The rest of the frame passes, as while a store would answer.
bool CMainScript::TagPurchase(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    return true;
}

bool CMainScript::TagNothing(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    return false;
}

}  // namespace kestrin
