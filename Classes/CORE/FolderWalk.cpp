#include "CORE/FolderWalk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "CORE/CDynamicVariables.h"
#include "CORE/CGameLinkCensus.h"
#include "CORE/CLogWindow.h"
#include "CORE/DisplayText.h"
#include "CORE/Platform/IFileSystem.h"
#include "CORE/StringHelpers.h"

namespace kestrin {

namespace {

bool Fail(std::string* error, const std::string& what, const std::string& path, int code) {
    if (error) {
        *error = what + " " + PathToShow(path);
        if (code != 0) {
            *error += ": ";
            *error += std::strerror(code);
        }
    }
    return true;
}

}  // namespace

void SplitNativePath(const std::string& nativePath, std::string& folder, std::string& relative) {
    const size_t slash = nativePath.rfind('/');
    if (nativePath.empty() || nativePath[0] != '/' || slash == std::string::npos) {
        folder.clear();
        relative = nativePath;
        return;
    }
    folder = slash == 0 ? "/" : nativePath.substr(0, slash);
    relative = nativePath.substr(slash + 1);
}

std::vector<std::string> SplitNativeLevels(const std::string& relative) {
    std::vector<std::string> levels;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        levels.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return levels;
}

bool ArePlainLevels(const std::vector<std::string>& levels) {
    for (const std::string& level : levels) {
        if (level.empty() || level == "." || level == ".." || level.find('\0') != std::string::npos) return false;
    }
    return true;
}

bool IsAtOrBelow(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty()) return false;
    if (folder == "/") return path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

namespace {

// True when the native name lies in the folder by its name alone (a relative name lies in the
// current folder, which is the game folder).
bool IsNamedIn(const std::string& name, const std::string& folder) {
    if (name.empty() || name[0] != '/') return true;
    const std::vector<std::string> path = CollapsePathElements(name);
    const std::vector<std::string> base = CollapsePathElements(folder);
    return base.size() <= path.size() && std::equal(base.begin(), base.end(), path.begin());
}

bool Locate(const std::string& path, std::string& out) {
    std::unique_ptr<IFolder> folder = GetFileSystem()->OpenFolder(path);
    return !folder || folder->GetLocation(out);
}

// The game and save folders where they lie (the links on the way to them, as the player named
// them, resolved): where a link met in the game folder may lead. A save folder named in the game
// folder counts only while it lies there (one shipped as a link leading out does not). game is
// empty before a game is entered: nothing is judged then.
struct SGameFolders {
    std::string gameName;
    std::string game;
    std::string save;
};

SGameFolders GameFolders() {
    SGameFolders out;
    const CDynamicVariables* variables = CDynamicVariables::GetInstance();
    out.gameName = variables->GetString("GameDataPath");
    if (out.gameName.empty() || Locate(out.gameName, out.game)) {
        out.game.clear();
        return out;
    }
    const std::string saveName = variables->GetString("SaveDataPath");
    if (saveName.empty() || Locate(saveName, out.save) ||
        (IsNamedIn(saveName, out.gameName) && !IsAtOrBelow(out.save, out.game)))
        out.save.clear();
    return out;
}

bool IsInGameFolders(const SGameFolders& folders, const std::string& location) {
    return IsAtOrBelow(location, folders.game) || IsAtOrBelow(location, folders.save);
}

std::string LeadsOut(const std::string& shown) {
    const std::string why =
        "refusing to follow the symbolic link " + PathToShow(shown) + ": it leads out of the game and save folders";
    Log(ELogLevel::Warning, "files", "%s", why.c_str());
    return why;
}

// OpenFolderBelow, telling whether the folder reached lies in the game folder, where every link
// on the way was judged by where it leads (confined), and which folders those are.
std::unique_ptr<IFolder> OpenJudgedFolderBelow(const std::string& nativeFolder, const std::vector<std::string>& levels,
                                               bool make, std::string* error, bool& confined, SGameFolders& folders) {
    confined = false;
    errno = 0;
    std::unique_ptr<IFolder> folder = GetFileSystem()->OpenFolder(nativeFolder);
    if (!folder) {
        Fail(error, "cannot open the folder", nativeFolder.empty() ? "." : nativeFolder, errno);
        return nullptr;
    }
    folders = GameFolders();
    if (!folders.game.empty()) {
        // In the game folder links are judged by where they lead; the save folder elsewhere (the
        // player's fallback folder) is the player's, and its links are followed as they are.
        std::string at;
        if (!folder->GetLocation(at) && IsAtOrBelow(at, folders.game)) {
            confined = true;
        } else if (IsNamedIn(nativeFolder, folders.gameName) && !IsAtOrBelow(at, folders.save)) {
            const std::string why = LeadsOut(nativeFolder);
            if (error) *error = why;
            errno = EACCES;
            return nullptr;
        }
    }
    std::string shown = nativeFolder;
    for (const std::string& level : levels) {
        shown = JoinPath(shown, level);
        SFileStatus entry;
        const bool link = !folder->StatEntry(level, entry) && entry.symbolicLink;
        errno = 0;
        std::unique_ptr<IFolder> next = folder->OpenSubfolder(level, make);
        if (!next) {
            const int code = errno;
            SFileStatus status;
            if (code == EACCES && !folder->StatEntry(level, status) && status.symbolicLink) {
                const std::string why = "refusing to follow the symbolic link " + PathToShow(shown) +
                                        ": it, or a link it leads through, belongs to another user";
                Log(ELogLevel::Warning, "files", "%s", why.c_str());
                if (error) *error = why;
            } else {
                Fail(error, make ? "cannot create the folder" : "cannot open the folder", shown, code);
            }
            return nullptr;
        }
        std::string at;
        if (confined && link && (next->GetLocation(at) || !IsInGameFolders(folders, at))) {
            const std::string why = LeadsOut(shown);
            if (error) *error = why;
            errno = EACCES;
            return nullptr;
        }
        folder = std::move(next);
    }
    return folder;
}

}  // namespace

namespace {

// GameFolders as last found, for the folder names they were found under: a file that lies in
// them is judged without opening them again (a picture, or a font opened for each glyph); a
// file that does not is judged again on the folders found anew (fresh), so a folder moved
// meanwhile refuses nothing.
SGameFolders KnownGameFolders(bool fresh) {
    static std::mutex guard;
    static SGameFolders known;
    static std::string knownSaveName;
    const CDynamicVariables* variables = CDynamicVariables::GetInstance();
    const std::string gameName = variables->GetString("GameDataPath");
    const std::string saveName = variables->GetString("SaveDataPath");
    std::lock_guard<std::mutex> lock(guard);
    if (fresh || known.game.empty() || gameName != known.gameName || saveName != knownSaveName) {
        known = GameFolders();
        knownSaveName = saveName;
    }
    return known;
}

// True when the native name shown lies in a save folder outside the game folder: the player's,
// its links followed. A relative name lies in the current folder.
bool IsNamedInPlayersSaveFolder(const SGameFolders& folders, const std::string& shown) {
    if (folders.save.empty() || IsAtOrBelow(folders.save, folders.game)) return false;
    if (shown.empty() || shown[0] != '/') {
        std::string current;
        return !GetFileSystem()->GetCurrentDirectory(current) && IsAtOrBelow(current, folders.save);
    }
    const std::string saveName = CDynamicVariables::GetInstance()->GetString("SaveDataPath");
    return !saveName.empty() && saveName[0] == '/' && IsNamedIn(shown, saveName);
}

// The system's shared data folders, as named and where they lie.
bool IsSharedData(const std::string& location) {
    for (const char* folder : {"/usr/share", "/usr/local/share"}) {
        std::string at;
        if (IsAtOrBelow(location, folder) || (!Locate(folder, at) && IsAtOrBelow(location, at))) return true;
    }
    return false;
}

// Whether the open file, reached in the game folder, has another name that the player's programs
// may have made (a hard link an unpacker running as the player made to any file of his): none when
// that cannot be told. A Windows short name is no such name, nor is one of a file the player could
// not have linked (another user's he may not write, while the kernel protects hard links): a store
// of files shared by hard links (a Flatpak checkout, an optimised Nix store) reads as any file. Nor
// is a name in the game folder (one script under two names in an author's archive).
CGameLinkCensus::EAnswer OtherNames(std::FILE* file, const std::string& gameFolder) {
    SFileStatus status;
    if (GetFileSystem()->StatOpenFile(file, status) || status.kind != EFileKind::Regular || status.names < 2 ||
        !status.linkableByEngine)
        return CGameLinkCensus::EAnswer::AllInside;
    std::string at;
    if (GetFileSystem()->GetFileLocation(file, at) || !IsAtOrBelow(at, gameFolder))
        return CGameLinkCensus::EAnswer::NotAll;
    return CGameLinkCensus::Judge(gameFolder, status);
}

const char kClosing[] = "the program is closing before its names were counted";

std::mutex g_refusedGuard;
std::string g_refusedCode;
std::function<void(const std::string&)> g_refusedListener;

const char kOtherNames[] = "it has more than one name (a hard link), and another may lie outside the game folder";

}  // namespace

bool IsReachable(std::FILE* file, const std::string& shown, EFileUse use) {
    std::string at;
    const bool located = !GetFileSystem()->GetFileLocation(file, at);
    SGameFolders folders = KnownGameFolders(false);
    if (!folders.game.empty() && located && !IsInGameFolders(folders, at)) folders = KnownGameFolders(true);
    if (folders.game.empty()) return true;
    std::string why;
    if (located && IsInGameFolders(folders, at)) {
        // A file of the game folder with another name: that name may be any file of the player's.
        if (use == EFileUse::Media || !IsAtOrBelow(at, folders.game)) return true;
        const CGameLinkCensus::EAnswer names = OtherNames(file, folders.game);
        if (names == CGameLinkCensus::EAnswer::AllInside) return true;
        why = names == CGameLinkCensus::EAnswer::Stopped ? kClosing : kOtherNames;
        if (use == EFileUse::Code && names == CGameLinkCensus::EAnswer::NotAll) {
            std::function<void(const std::string&)> listener;
            {
                std::lock_guard<std::mutex> lock(g_refusedGuard);
                if (g_refusedCode.empty()) {
                    g_refusedCode = PathToShow(shown);
                    listener = g_refusedListener;
                }
            }
            Log(ELogLevel::Warning, "files", "refusing to read %s as the game's code: %s", PathToShow(shown).c_str(),
                kOtherNames);
            if (listener) listener(PathToShow(shown));
            return false;
        }
    } else if (IsNamedInPlayersSaveFolder(folders, shown) ||
               (use == EFileUse::Media && (!located || IsSharedData(at)))) {
        // A file system that cannot tell where a file lies has no links to lead it anywhere.
        return true;
    } else {
        why = "a symbolic link on the way leads out of the game and save folders";
    }
    const std::string line = (use == EFileUse::Code    ? "refusing to read " + PathToShow(shown) + " as the game's code"
                              : use == EFileUse::Facts ? "refusing to tell the game about " + PathToShow(shown)
                                                       : "refusing to read " + PathToShow(shown)) +
                             ": " + why;
    Log(ELogLevel::Warning, "files", "%s", line.c_str());
    return false;
}

bool IsInGameFolders(std::FILE* file, const std::string& shown) { return IsReachable(file, shown, EFileUse::Code); }

std::string FirstCodeRefusedForOtherNames() {
    std::lock_guard<std::mutex> lock(g_refusedGuard);
    return g_refusedCode;
}

void ForgetCodeRefusedForOtherNames() {
    std::lock_guard<std::mutex> lock(g_refusedGuard);
    g_refusedCode.clear();
}

void SetCodeRefusedForOtherNamesListener(std::function<void(const std::string&)> listener) {
    std::lock_guard<std::mutex> lock(g_refusedGuard);
    g_refusedListener = std::move(listener);
}

std::unique_ptr<IFolder> OpenFolderBelow(const std::string& nativeFolder, const std::vector<std::string>& levels,
                                         bool make, std::string* error) {
    bool confined = false;
    SGameFolders folders;
    return OpenJudgedFolderBelow(nativeFolder, levels, make, error, confined, folders);
}

bool RemoveFileBelow(const std::string& nativePath, std::string* error) {
    std::string base;
    std::string relative;
    SplitNativePath(nativePath, base, relative);
    return RemoveFileInside(base, relative, error);
}

std::FILE* OpenFileBelow(const std::string& nativePath, std::string* error) {
    std::string base;
    std::string relative;
    SplitNativePath(nativePath, base, relative);
    return OpenFileInside(base, relative, error);
}

namespace {

// The folder that holds the file relative below nativeFolder, entered level by level, and the
// file's own name; null on failure, with a description in error (what: the operation). confined
// and folders as OpenJudgedFolderBelow gives them.
std::unique_ptr<IFolder> OpenJudgedParentInside(const std::string& nativeFolder, const std::string& relative, bool make,
                                                const char* what, std::string& name, std::string* error, bool& confined,
                                                SGameFolders& folders) {
    std::vector<std::string> levels = SplitNativeLevels(relative);
    if (!ArePlainLevels(levels)) {
        Fail(error, what, JoinPath(nativeFolder, relative), 0);
        return nullptr;
    }
    name = levels.back();
    levels.pop_back();
    return OpenJudgedFolderBelow(nativeFolder, levels, make, error, confined, folders);
}

std::unique_ptr<IFolder> OpenParentInside(const std::string& nativeFolder, const std::string& relative, bool make,
                                          const char* what, std::string& name, std::string* error) {
    bool confined = false;
    SGameFolders folders;
    return OpenJudgedParentInside(nativeFolder, relative, make, what, name, error, confined, folders);
}

}  // namespace

bool RemoveFileInside(const std::string& nativeFolder, const std::string& relative, std::string* error) {
    const std::string shown = JoinPath(nativeFolder, relative);
    std::string name;
    std::unique_ptr<IFolder> folder =
        OpenParentInside(nativeFolder, relative, false, "cannot remove the file name", name, error);
    if (!folder) return true;
    SFileStatus status;
    if (folder->StatEntry(name, status)) return Fail(error, "cannot remove", shown, ENOENT);
    if (status.kind == EFileKind::Directory) return Fail(error, "cannot remove the folder", shown, 0);
    errno = 0;
    if (folder->Remove(name)) return Fail(error, "cannot remove", shown, errno);
    return false;
}

std::FILE* OpenFileInside(const std::string& nativeFolder, const std::string& relative, std::string* error) {
    const std::string shown = JoinPath(nativeFolder, relative);
    std::string name;
    bool confined = false;
    SGameFolders folders;
    std::unique_ptr<IFolder> folder = OpenJudgedParentInside(nativeFolder, relative, false, "cannot read the file name",
                                                             name, error, confined, folders);
    if (!folder) return nullptr;
    SFileStatus entry;
    const bool link = !folder->StatEntry(name, entry) && entry.symbolicLink;
    errno = 0;
    std::FILE* file = folder->OpenRead(name);
    std::string at;
    if (file && confined && link && (GetFileSystem()->GetFileLocation(file, at) || !IsInGameFolders(folders, at))) {
        std::fclose(file);
        const std::string why = LeadsOut(shown);
        if (error) *error = why;
        errno = EACCES;
        return nullptr;
    }
    const CGameLinkCensus::EAnswer names =
        file && confined ? OtherNames(file, folders.game) : CGameLinkCensus::EAnswer::AllInside;
    if (names != CGameLinkCensus::EAnswer::AllInside) {
        std::fclose(file);
        const std::string why = "refusing to read " + PathToShow(shown) + ": " +
                                (names == CGameLinkCensus::EAnswer::Stopped ? kClosing : kOtherNames);
        Log(ELogLevel::Warning, "files", "%s", why.c_str());
        if (error) *error = why;
        errno = EACCES;
        return nullptr;
    }
    if (file) return file;
    const int code = errno;
    SFileStatus status;
    const bool missing = folder->StatEntry(name, status);
    std::string why;
    if (code == EACCES && !missing && status.symbolicLink) {
        why = "refusing to follow the symbolic link " + PathToShow(shown) +
              ": it, or a link it leads through, belongs to another user";
    } else if (code == EISDIR || code == EINVAL) {
        why = "refusing to read " + PathToShow(shown) + ": it is no regular file";
    } else {
        Fail(error, "cannot open the file", shown, code);
        return nullptr;
    }
    Log(ELogLevel::Warning, "files", "%s", why.c_str());
    if (error) *error = why;
    return nullptr;
}

std::FILE* OpenFileForWriteInside(const std::string& nativeFolder, const std::string& relative, const std::string& mode,
                                  std::string* error) {
    const std::string shown = JoinPath(nativeFolder, relative);
    std::string name;
    std::unique_ptr<IFolder> folder =
        OpenParentInside(nativeFolder, relative, false, "cannot write the file name", name, error);
    if (!folder) return nullptr;
    errno = 0;
    std::FILE* file = folder->OpenWrite(name, mode);
    if (file) return file;
    const int code = errno;
    if (code == EMLINK) {
        const std::string why = "refusing to write " + PathToShow(shown) + " in place: " + kOtherNames;
        Log(ELogLevel::Warning, "files", "%s", why.c_str());
        if (error) *error = why;
        errno = EACCES;
        return nullptr;
    }
    if (code == ELOOP || code == EISDIR || code == EINVAL) {
        const std::string why = "refusing to write " + PathToShow(shown) + ": it is no regular file";
        Log(ELogLevel::Warning, "files", "%s", why.c_str());
        if (error) *error = why;
        return nullptr;
    }
    Fail(error, "cannot open the file", shown, code);
    return nullptr;
}

bool RenameFileInside(const std::string& nativeFolder, const std::string& from, const std::string& to,
                      std::string* error) {
    const std::string shown = JoinPath(nativeFolder, from);
    std::string fromName;
    std::string toName;
    std::unique_ptr<IFolder> folder =
        OpenParentInside(nativeFolder, from, false, "cannot rename the file name", fromName, error);
    if (!folder) return true;
    std::vector<std::string> fromLevels = SplitNativeLevels(from);
    std::vector<std::string> toLevels = SplitNativeLevels(to);
    fromLevels.pop_back();
    if (!ArePlainLevels(toLevels)) return Fail(error, "cannot rename to the file name", JoinPath(nativeFolder, to), 0);
    toName = toLevels.back();
    toLevels.pop_back();
    if (fromLevels != toLevels) return Fail(error, "cannot move into another folder", shown, EXDEV);
    SFileStatus status;
    if (folder->StatEntry(fromName, status)) return Fail(error, "cannot rename", shown, ENOENT);
    if (status.kind == EFileKind::Directory) return Fail(error, "cannot rename the folder", shown, 0);
    errno = 0;
    if (folder->Rename(fromName, toName)) return Fail(error, "cannot rename", shown, errno);
    return false;
}

}  // namespace kestrin
