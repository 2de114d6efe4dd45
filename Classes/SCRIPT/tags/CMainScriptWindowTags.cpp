// Window tags: "caption" retitles the game window, "dialog" asks with a message box,
// "openbrowser" hands a web address or a file or folder of the game or its saves to the
// desktop, "debugreload" loads the scripts again; "purchase", "vibrate", "direction" and
// "statusbar" do nothing here.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CORE/CDynamicVariables.h"
#include "CORE/CWindow.h"
#include "CORE/FolderWalk.h"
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

// Where a name the game gives lies (GamePath.h): base "" for the game folder (the current
// folder), or the save folder's native path where that lies outside the game folder; levels the
// native spelling below base, none for the folder itself. The save folder's own name ("save")
// and the names below it reach the save folder wherever it is, as for the file tags. False for
// anything else: a scheme, a name outside both folders, one that does not exist, and no name
// at all (a variable left empty names no folder).
bool FindGameFile(const std::string& name, std::string& base, std::vector<std::string>& levels) {
    base.clear();
    levels.clear();
    std::string folder;
    std::string relative;
    if (name.empty() || name.find(':') != std::string::npos || !PlaceGameFolderName(name, folder, relative) ||
        (!relative.empty() && !SpellPlacedName(folder, relative, false)))
        return false;
    levels = CollapsePathElements(relative);
    if (folder.empty() || folder[0] != '/') {
        std::vector<std::string> below = CollapsePathElements(folder);
        levels.insert(levels.begin(), below.begin(), below.end());
        return true;
    }
    // A save folder in the game folder is walked from there, its links judged as the game's.
    const std::vector<std::string> game =
        CollapsePathElements(CDynamicVariables::GetInstance()->GetString("GameDataPath"));
    const std::vector<std::string> save = CollapsePathElements(folder);
    if (!game.empty() && save.size() >= game.size() && std::equal(game.begin(), game.end(), save.begin())) {
        levels.insert(levels.begin(), save.begin() + static_cast<std::ptrdiff_t>(game.size()), save.end());
        return true;
    }
    base = folder;
    return true;
}

// A mail address may carry only the fields of a message written to someone: mail programs
// take other fields too ("attach" and the like, which attach a file of the player's).
bool HasOnlyMessageFields(const std::string& url) {
    const size_t query = url.find('?');
    if (query == std::string::npos) return true;
    size_t start = query + 1;
    while (start <= url.size()) {
        size_t end = url.find('&', start);
        if (end == std::string::npos) end = url.size();
        const std::string field = url.substr(start, std::min(url.find('=', start), end) - start);
        bool known = false;
        for (const char* name : {"to", "cc", "bcc", "subject", "body", "in-reply-to"}) {
            known = known || (field.size() == std::strlen(name) && StartsWithNoCase(field, name));
        }
        if (!known && !field.empty()) return false;
        start = end + 1;
    }
    return true;
}

// Web pages and mail: the browser or the mail program takes them. A control character could
// split what a handler reads.
bool IsWebAddress(const std::string& url) {
    const bool mail = StartsWithNoCase(url, "mailto:");
    if (!mail && !StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return !mail || HasOnlyMessageFields(url);
}

// The files of a game handed to the desktop: the documents and pictures a manual or a readme
// is made of, each known by its name's ending and by how its content starts. Whatever else a
// game ships may be something the desktop runs (a launcher, a program, a script, a shortcut,
// an installer, a Java or Flatpak launcher), under names no list of them could hold.
enum class EContent { kText, kRtf, kPdf, kPng, kJpeg, kGif, kBmp, kWebp };

struct SDocumentKind {
    const char* ending;
    EContent content;
};

const SDocumentKind kDocumentKinds[] = {
    {"html", EContent::kText}, {"htm", EContent::kText}, {"txt", EContent::kText}, {"md", EContent::kText},
    {"rtf", EContent::kRtf},   {"pdf", EContent::kPdf},  {"png", EContent::kPng},  {"jpg", EContent::kJpeg},
    {"jpeg", EContent::kJpeg}, {"gif", EContent::kGif},  {"bmp", EContent::kBmp},  {"webp", EContent::kWebp},
};
constexpr char kDocumentKindList[] = "html htm txt md rtf pdf png jpg jpeg gif bmp webp";

// The kind of a native name by its ending in any letter case; null for any other.
const SDocumentKind* DocumentKindOf(const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return nullptr;
    const std::string ending = name.substr(dot + 1);
    for (const SDocumentKind& kind : kDocumentKinds) {
        if (ending.size() == std::strlen(kind.ending) && StartsWithNoCase(ending, kind.ending)) return &kind;
    }
    return nullptr;
}

// The desktop knows a file by its first bytes as well as by its name (its MIME rules look at
// the first few KiB); so much is judged here.
constexpr size_t kHeadBytes = 4096;

// How programs and archives the desktop would run start: a script, an ELF or Windows program,
// a Java archive or class.
const char* const kProgramStarts[] = {"#!", "\177ELF", "MZ", "PK\003\004", "\312\376\272\276"};
// Launchers and shortcuts of the desktops, found anywhere in the first bytes (after comments
// or blank lines the desktop still takes them), in any letter case.
const char* const kLauncherMarks[] = {"[desktop entry]",
                                      "[desktop action",
                                      "[kde desktop entry]",
                                      "[internetshortcut]",
                                      "[flatpak ref]",
                                      "[flatpak repo]",
                                      "<jnlp"};
// Comment lines that make the rest a launcher when they come first.
const char* const kLauncherStarts[] = {"# kde config file", "# config file"};

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool StartsWithBytes(const std::string& text, const char* start, size_t offset = 0) {
    const size_t length = std::strlen(start);
    return text.size() >= offset + length && text.compare(offset, length, start) == 0;
}

// A UTF-16 text (by its byte order mark) as single bytes: ASCII kept, anything else '?', so
// that the marks above are found in it too. Other texts as they are.
std::string AsSingleBytes(const std::string& head, bool& wide) {
    const bool little = StartsWithBytes(head, "\377\376");
    wide = little || StartsWithBytes(head, "\376\377");
    if (!wide) return head;
    std::string narrow;
    for (size_t i = 2; i + 1 < head.size(); i += 2) {
        const unsigned char low = static_cast<unsigned char>(head[little ? i : i + 1]);
        const unsigned char high = static_cast<unsigned char>(head[little ? i + 1 : i]);
        narrow += high == 0 && low < 0x80 ? static_cast<char>(low) : '?';
    }
    return narrow;
}

enum class EVerdict { kOpen, kProgram, kNotItsKind };

// A program, launcher or shortcut is refused whatever its name; a document or picture must
// start as its kind does.
EVerdict JudgeContent(EContent content, const std::string& head) {
    bool wide = false;
    const std::string text = AsSingleBytes(head, wide);
    size_t first = StartsWithBytes(text, "\357\273\277") ? 3 : 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    const std::string trimmed = text.substr(first);
    for (const char* start : kProgramStarts) {
        if (StartsWithBytes(head, start) || StartsWithBytes(trimmed, start)) return EVerdict::kProgram;
    }
    for (const char* start : kLauncherStarts) {
        if (StartsWithNoCase(trimmed, start)) return EVerdict::kProgram;
    }
    const std::string lowered = Lowered(text);
    for (const char* mark : kLauncherMarks) {
        if (lowered.find(mark) != std::string::npos) return EVerdict::kProgram;
    }
    bool looks = false;
    switch (content) {
        case EContent::kText: looks = wide || text.find('\0') == std::string::npos; break;
        case EContent::kRtf: looks = StartsWithBytes(head, "{\\rtf"); break;
        case EContent::kPdf: looks = head.substr(0, 1024).find("%PDF-") != std::string::npos; break;
        case EContent::kPng: looks = StartsWithBytes(head, "\211PNG\r\n\032\n"); break;
        case EContent::kJpeg: looks = StartsWithBytes(head, "\377\330\377"); break;
        case EContent::kGif: looks = StartsWithBytes(head, "GIF87a") || StartsWithBytes(head, "GIF89a"); break;
        case EContent::kBmp: looks = StartsWithBytes(head, "BM"); break;
        case EContent::kWebp: looks = StartsWithBytes(head, "RIFF") && StartsWithBytes(head, "WEBP", 8); break;
    }
    return looks ? EVerdict::kOpen : EVerdict::kNotItsKind;
}

// The message for a file or folder of the game that could not be opened: the file layer
// refuses a link leading out with EACCES, and so the system a file the player may not read.
const char* WhyNotReached(const std::string& base, const std::string& path, int error) {
    if (error != EACCES) return tagmsg::kUrlNotAllowed;
    const std::string real = RealPathOf(JoinPath(base, path));
    const bool inside =
        !real.empty() && (IsAtOrBelow(real, RealPathOf(".")) || (!base.empty() && IsAtOrBelow(real, RealPathOf(base))));
    return inside ? tagmsg::kUrlNotAllowed : tagmsg::kUrlLeadsOut;
}

std::string JoinLevels(const std::vector<std::string>& levels) {
    std::string joined;
    for (const std::string& level : levels) joined = joined.empty() ? level : joined + "/" + level;
    return joined.empty() ? "." : joined;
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

// Only web and mail addresses, and the documents, pictures and folders of the game and save
// folders (the game folder itself, and the save folder wherever it lies, open as folders):
// anything else could start any program the desktop knows, and a game's own launcher, program
// or script would run with the player's rights. The execute bit tells nothing (on the FAT, exFAT and NTFS
// disks many players keep their games on every file has it). A file is reached as the game's
// code is: a link on the way that leads out of the game is refused (a save folder elsewhere is
// the player's, its links followed as the file tags follow them).
bool CMainScript::TagOpenbrowser(CScriptBlock block, bool replay) {
    (void)replay;
    const std::string url = block.GetAttribute("url");
    const char* const tag = block.GetName().c_str();
    if (IsWebAddress(url)) {
        OpenWithShell(url);
        return false;
    }
    std::string base;
    std::vector<std::string> levels;
    SFileStatus status;
    if (!FindGameFile(url, base, levels) || GetFileSystem()->Stat(JoinPath(base, JoinLevels(levels)), status)) {
        LogAt(block, tagmsg::kUrlNotAllowed, tag, url.c_str());
        return false;
    }
    // Below the game folder names stay relative; a file of the save folder elsewhere is handed
    // by its path there.
    const std::string path = JoinLevels(levels);
    const std::string handed = base.empty() ? path : levels.empty() ? base : JoinPath(base, path);
    if (status.kind == EFileKind::Directory) {
        // The folder by where it lies: the desktop's file manager shows it whatever the
        // current folder of the opener.
        errno = 0;
        const std::unique_ptr<IFolder> folder = OpenFolderBelow(base, levels, false, nullptr);
        if (!folder) {
            LogAt(block, WhyNotReached(base, path, errno), tag, url.c_str());
            return false;
        }
        std::string location;
        GetShellOpener()->Open(folder->GetLocation(location) ? handed : location);
        return false;
    }
    const SDocumentKind* kind = status.kind == EFileKind::Regular ? DocumentKindOf(path) : nullptr;
    if (!kind) {
        LogAt(block, tagmsg::kUrlKindNotOpened, tag, url.c_str(), kDocumentKindList);
        return false;
    }
    errno = 0;
    std::FILE* file = base.empty() ? OpenFileBelow(path, nullptr) : OpenFileInside(base, path, nullptr);
    if (!file) {
        LogAt(block, WhyNotReached(base, path, errno), tag, url.c_str());
        return false;
    }
    // What a link leads to is judged by its own name too.
    std::string location;
    if (!GetFileSystem()->GetFileLocation(file, location)) {
        const SDocumentKind* target = DocumentKindOf(location);
        if (!target || target->content != kind->content) {
            std::fclose(file);
            LogAt(block, tagmsg::kUrlKindNotOpened, tag, url.c_str(), kDocumentKindList);
            return false;
        }
    }
    std::string head(kHeadBytes, '\0');
    head.resize(std::fread(&head[0], 1, head.size(), file));
    std::fclose(file);
    switch (JudgeContent(kind->content, head)) {
        case EVerdict::kOpen: GetShellOpener()->Open(handed); break;
        case EVerdict::kProgram: LogAt(block, tagmsg::kUrlIsProgram, tag, url.c_str()); break;
        case EVerdict::kNotItsKind: LogAt(block, tagmsg::kUrlNotItsKind, tag, url.c_str(), kind->ending); break;
    }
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
