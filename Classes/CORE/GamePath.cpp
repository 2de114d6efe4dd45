#include "CORE/GamePath.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "CORE/CDynamicVariables.h"
#include "CORE/CGameFileNames.h"
#include "CORE/CLogWindow.h"
#include "CORE/CTimer.h"
#include "CORE/DisplayText.h"
#include "CORE/Platform/IClock.h"
#include "CORE/Platform/IFileSystem.h"
#include "CORE/StringHelpers.h"

namespace kestrin {

namespace {

struct SListing {
    int64_t stamp = 0;
    // On file systems with whole-second times (FAT: two), a change soon after the listing
    // can keep the stamp: until the folder's time is safely past, a miss reads it again.
    bool maybeStale = false;
    std::unordered_set<std::string> names;
    // Folded name -> first name with it, folded as Shift_JIS [0] and as UTF-8 [1]: a
    // Shift_JIS game's names are also looked for in their UTF-8 form.
    std::unordered_map<std::string, std::string> folded[2];
};

size_t FoldIndex(int encoding) { return encoding == kEncodingUtf8 ? 1 : 0; }

std::unordered_map<std::string, SListing>& Cache() {
    static std::unordered_map<std::string, SListing> cache;
    return cache;
}

// A listing for the folder, re-read whenever the folder changed since it was cached.
const SListing* GetListing(const std::string& dir, const SFileStatus& status, bool reread = false) {
    SListing& listing = Cache()[dir];
    if (!reread && listing.stamp == status.changeStamp && listing.stamp != 0) return &listing;
    std::vector<std::string> names;
    if (GetFileSystem()->ListDirectory(dir.empty() ? "." : dir, names)) {
        Cache().erase(dir);
        return nullptr;
    }
    listing.names.clear();
    for (auto& folded : listing.folded) folded.clear();
    for (const std::string& name : names) {
        listing.names.insert(name);
        for (int encoding : {kEncodingShiftJis, kEncodingUtf8}) {
            listing.folded[FoldIndex(encoding)].emplace(CGameFileNames::Fold(name, encoding), name);
        }
    }
    listing.stamp = status.changeStamp;
    listing.maybeStale =
        status.modifiedNanoseconds == 0 && static_cast<int64_t>(std::time(nullptr)) <= status.modifiedSeconds + 2;
    return &listing;
}

std::string MatchSpelling(const SListing& listing, const std::string& element, int encoding) {
    if (listing.names.count(element)) return element;
    const auto& folded = listing.folded[FoldIndex(encoding)];
    auto it = folded.find(CGameFileNames::Fold(element, encoding));
    return it != folded.end() ? it->second : std::string();
}

// The spelling of element present in the listing, or empty: as given, then (for a
// Shift_JIS game) its UTF-8 form, each also without regard to letter case.
std::string Match(const SListing& listing, const std::string& element, int encoding) {
    std::string found = MatchSpelling(listing, element, encoding);
    if (found.empty() && encoding == kEncodingShiftJis) {
        const std::string utf8 = CGameFileNames::ToUtf8(element, encoding);
        if (utf8 != element) found = MatchSpelling(listing, utf8, kEncodingUtf8);
    }
    return found;
}

// Appends element to the native path dir in place (dir grows with the name: no copy per level).
void Append(std::string& dir, const std::string& element) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    dir += element;
}

// Walks the elements from the root (absolute) or the current folder, each level as spelled when
// it is there, else matched in its folder's listing; stops at the first element without a
// match. resolved is the native spelling of the elements resolved; returns their number. One
// look-up (and at most one listing) per level: the cost grows with the name, not faster.
size_t Walk(const std::vector<std::string>& parts, bool absolute, std::string& resolved) {
    IFileSystem* fs = GetFileSystem();
    const int encoding = CGameFileNames::Encoding();
    std::string& dir = resolved;
    dir = absolute ? "/" : "";
    SFileStatus status;
    if (fs->Stat(dir.empty() ? "." : dir, status)) return 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& element = parts[i];
        const bool last = i + 1 == parts.size();
        if (element == "." || element == "..") {
            Append(dir, element);
            if (!last && fs->Stat(dir, status)) return i + 1;
            continue;
        }
        if (status.kind != EFileKind::Directory) return i;
        const size_t before = dir.size();
        Append(dir, element);
        SFileStatus spelled;
        if (!fs->Stat(dir, spelled)) {
            status = spelled;
            continue;
        }
        // Not there as spelled: matched in the listing of its folder (status is that folder's).
        dir.resize(before);
        const std::string parent = dir;
        const SListing* listing = GetListing(parent, status);
        if (!listing) return i;
        std::string found = Match(*listing, element, encoding);
        if (found.empty() && listing->maybeStale) {
            listing = GetListing(parent, status, true);
            if (listing) found = Match(*listing, element, encoding);
        }
        if (found.empty()) return i;
        Append(dir, found);
        if (!last && fs->Stat(dir, status)) return i + 1;
    }
    return parts.size();
}

// The name a missing level is created under: a Shift_JIS game's names in their UTF-8 form,
// the encoding of this system's file names (the lookup above finds either form). A level
// that is valid UTF-8 already is kept: the game and save folders this system named are
// joined to the game's names, and a folder of theirs made again must not be converted.
std::string CreatedSpelling(const std::string& element, int encoding) {
    if (encoding != kEncodingShiftJis || IsValidUtf8(element)) return element;
    const std::string utf8 = CGameFileNames::ToUtf8(element, encoding);
    if (utf8.empty() || utf8 == "." || utf8 == ".." || utf8.find('/') != std::string::npos || !IsValidUtf8(utf8))
        return element;
    return utf8;
}

// Splits a native name into its non-empty elements.
std::vector<std::string> Elements(const std::string& native, bool& absolute) {
    absolute = !native.empty() && native[0] == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= native.size()) {
        size_t end = native.find('/', start);
        if (end == std::string::npos) end = native.size();
        if (end > start) parts.push_back(native.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A name no look-up is made for: one holding a NUL byte (the system would read it only up to
// there, another name than the one judged), or one longer than the system takes.
bool IsUnusableName(const std::string& name) {
    return name.find('\0') != std::string::npos || name.size() >= kMaxNativeName;
}

}  // namespace

bool ResolveGamePath(const std::string& name, std::string& native) {
    if (IsUnusableName(name)) return true;
    std::string path = CGameFileNames::ToNative(name);
    if (path.empty()) return true;
    SFileStatus status;
    if (!GetFileSystem()->Stat(path, status)) {
        native = path;
        return false;
    }
    bool absolute = false;
    std::vector<std::string> parts = Elements(path, absolute);
    if (parts.empty()) return true;
    std::string resolved;
    if (Walk(parts, absolute, resolved) != parts.size()) return true;
    native = resolved;
    return false;
}

std::string ResolveGamePathForWrite(const std::string& name) {
    if (IsUnusableName(name)) return std::string();
    std::string path = CGameFileNames::ToNative(name);
    SFileStatus status;
    if (path.empty() || !GetFileSystem()->Stat(path, status)) return path;
    bool absolute = false;
    std::vector<std::string> parts = Elements(path, absolute);
    if (parts.empty()) return path;
    // The levels that resolve (at the fewest, none: the root or the current folder) carry the
    // missing rest, spelled as it is to be created.
    const int encoding = CGameFileNames::Encoding();
    std::string resolved;
    for (size_t i = Walk(parts, absolute, resolved); i < parts.size(); ++i)
        Append(resolved, CreatedSpelling(parts[i], encoding));
    return resolved;
}

bool ListGameFolderOf(const std::string& name, std::vector<std::string>& names) {
    std::string native;
    if (ResolveGamePath(name, native)) return true;
    const size_t slash = native.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : (slash == 0 ? "/" : native.substr(0, slash));
    SFileStatus status;
    if (GetFileSystem()->Stat(dir.empty() ? "." : dir, status) || status.kind != EFileKind::Directory) return true;
    const SListing* listing = GetListing(dir, status);
    if (listing && listing->maybeStale) listing = GetListing(dir, status, true);
    if (!listing) return true;
    names.assign(listing->names.begin(), listing->names.end());
    return false;
}

void ClearGamePathCache() { Cache().clear(); }

bool NormalizeFolderName(const std::string& name, std::string& out) {
    out.clear();
    if (name.find('\0') != std::string::npos) return false;
    const std::string native = CGameFileNames::ToNative(name);
    if (!native.empty() && native[0] == '/') return false;
    if (native.size() >= 2 && std::isalpha(static_cast<unsigned char>(native[0])) && native[1] == ':') return false;
    std::vector<std::string> kept;
    for (const std::string& element : CGameFileNames::Split(native, '/')) {
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            if (kept.empty()) return false;
            kept.pop_back();
            continue;
        }
        kept.push_back(element);
    }
    for (size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
    return true;
}

namespace {

// The elements of a native name with "." and empty ones dropped and ".." applied; false when a
// ".." climbs above where the name starts.
bool CollapseLevels(const std::string& native, std::vector<std::string>& kept) {
    kept.clear();
    size_t start = native.empty() || native[0] != '/' ? 0 : 1;
    while (start <= native.size()) {
        size_t end = native.find('/', start);
        if (end == std::string::npos) end = native.size();
        const size_t length = end - start;
        if (length == 2 && native.compare(start, 2, "..") == 0) {
            if (kept.empty()) return false;
            kept.pop_back();
        } else if (length > 0 && !(length == 1 && native[start] == '.')) {
            kept.emplace_back(native, start, length);
        }
        start = end + 1;
    }
    return true;
}

// Whether a level of a name a game gives is the level of a folder of this system: the same
// bytes, or the same without regard to letter case, or (a Shift_JIS game's name) the same once
// in UTF-8, the encoding this system's folders are named in.
bool IsSameLevel(const std::string& given, const std::string& level, int encoding) {
    if (given == level) return true;
    const std::string folded = CGameFileNames::Fold(level, kEncodingUtf8);
    if (encoding == kEncodingShiftJis && !IsValidUtf8(given)) {
        const std::string utf8 = CGameFileNames::ToUtf8(given, encoding);
        return !utf8.empty() && CGameFileNames::Fold(utf8, kEncodingUtf8) == folded;
    }
    return CGameFileNames::Fold(given, kEncodingUtf8) == folded;
}

// When the levels lie at or below the absolute folder, one more than the folder's number of
// levels (the root gives 1); 0 when they do not, or the folder is no absolute name.
size_t LevelsOfFolderAbove(const std::vector<std::string>& levels, const std::string& folder, int encoding) {
    if (folder.empty() || folder[0] != '/') return 0;
    std::vector<std::string> base;
    if (!CollapseLevels(folder, base) || base.size() > levels.size()) return 0;
    for (size_t i = 0; i < base.size(); ++i) {
        if (!IsSameLevel(levels[i], base[i], encoding)) return 0;
    }
    return base.size() + 1;
}

// The save folder's own name below the game folder ("ini.SavePath"), in levels; empty when
// the saves go to the game folder itself or the name leaves it.
std::vector<std::string> SaveNameLevels() {
    std::string savePath;
    if (!NormalizeFolderName(CDynamicVariables::GetInstance()->GetString("ini.SavePath"), savePath) || savePath.empty())
        return {};
    std::vector<std::string> levels;
    CollapseLevels(savePath, levels);
    return levels;
}

// Set while the save folder is the current folder ("file_exist" with "save").
bool g_relativeToSaveFolder = false;

std::string Joined(const std::vector<std::string>& levels, size_t from, bool absolute) {
    std::string out = absolute ? "/" : "";
    for (size_t i = from; i < levels.size(); ++i) {
        if (i > from) out += '/';
        out += levels[i];
    }
    return out;
}

}  // namespace

namespace {

// PlaceGameName; with ownName the save folder's own name is the save folder too.
bool PlaceName(const std::string& name, bool saveRelative, bool ownName, std::string& folder, std::string& relative) {
    folder.clear();
    relative.clear();
    if (IsUnusableName(name)) return false;
    int encoding = CGameFileNames::Encoding();
    std::string native = CGameFileNames::ToNative(name, encoding);
    if (native.size() >= 2 && std::isalpha(static_cast<unsigned char>(native[0])) && native[1] == ':') return false;
    std::vector<std::string> levels;
    if (!CollapseLevels(native, levels)) return false;
    const CDynamicVariables* variables = CDynamicVariables::GetInstance();
    const std::string saveFolder = variables->GetString("SaveDataPath");
    size_t below = 0;
    bool inSave = false;
    if (!native.empty() && native[0] == '/') {
        // The folder that holds more of the name decides (the save folder usually lies in the
        // game folder); where both hold as much (they are one folder), the game folder.
        size_t game = LevelsOfFolderAbove(levels, variables->GetString("GameDataPath"), encoding);
        size_t save = LevelsOfFolderAbove(levels, saveFolder, encoding);
        if (game == 0 && save == 0 && encoding == kEncodingShiftJis && IsValidUtf8(name)) {
            // A folder's UTF-8 name joined to a Shift_JIS game's name: a byte of a UTF-8
            // character read as Shift_JIS can hide the "\" after it.
            encoding = kEncodingUtf8;
            native = CGameFileNames::ToNative(name, encoding);
            if (!CollapseLevels(native, levels)) return false;
            game = LevelsOfFolderAbove(levels, variables->GetString("GameDataPath"), encoding);
            save = LevelsOfFolderAbove(levels, saveFolder, encoding);
        }
        if (game == 0 && save == 0) return false;
        inSave = save > game;
        below = std::max(game, save) - 1;
    } else {
        inSave = saveRelative && !saveFolder.empty();
    }
    if (!inSave && !saveFolder.empty()) {
        // A name below the save folder's own name lies in the save folder, wherever that is.
        const std::vector<std::string> saveName = SaveNameLevels();
        bool under = !saveName.empty() && levels.size() + (ownName ? 1 : 0) > below + saveName.size();
        for (size_t i = 0; under && i < saveName.size(); ++i)
            under = CGameFileNames::Fold(levels[below + i], encoding) == CGameFileNames::Fold(saveName[i], encoding);
        if (under) {
            inSave = true;
            below += saveName.size();
        }
    }
    if (inSave) folder = saveFolder;
    relative = Joined(levels, below, false);
    return true;
}

}  // namespace

bool PlaceGameName(const std::string& name, bool saveRelative, std::string& folder, std::string& relative) {
    return PlaceName(name, saveRelative, false, folder, relative);
}

bool PlaceGameFolderName(const std::string& name, std::string& folder, std::string& relative) {
    return PlaceName(name, false, true, folder, relative);
}

std::string PlacedPath(const std::string& folder, const std::string& relative) { return JoinPath(folder, relative); }

bool SpellPlacedName(const std::string& folder, std::string& relative, bool making) {
    const std::string full = JoinPath(folder, relative);
    std::string native;
    if (making) {
        native = ResolveGamePathForWrite(full);
    } else if (ResolveGamePath(full, native)) {
        return false;
    }
    if (!folder.empty()) {
        const std::string prefix = JoinPath(folder, "");
        if (native.compare(0, prefix.size(), prefix) != 0) return false;
        native.erase(0, prefix.size());
    }
    relative = native;
    return !relative.empty();
}

bool ShippedGameName(const std::string& name, std::string& relative) {
    relative.clear();
    if (g_relativeToSaveFolder || IsUnusableName(name)) return false;
    const CDynamicVariables* variables = CDynamicVariables::GetInstance();
    const std::string gameFolder = variables->GetString("GameDataPath");
    std::string folder;
    std::string below;
    if (gameFolder.empty() || !NormalizeFolderName(name, relative) || !PlaceGameName(name, false, folder, below) ||
        folder.empty()) {
        relative.clear();
        return false;
    }
    // A save folder in the game folder is reached by the same name already.
    std::vector<std::string> game;
    std::vector<std::string> save;
    CollapseLevels(gameFolder, game);
    CollapseLevels(folder, save);
    if (save.size() > game.size() && std::equal(game.begin(), game.end(), save.begin())) {
        relative.clear();
        return false;
    }
    return true;
}

void SetRelativeNamesInSaveFolder(bool inSaveFolder) { g_relativeToSaveFolder = inSaveFolder; }

bool ConfineGameName(const std::string& name, std::string& confined) {
    confined.clear();
    if (IsUnusableName(name)) return false;
    const CDynamicVariables* variables = CDynamicVariables::GetInstance();
    const std::string gameFolder = variables->GetString("GameDataPath");
    if (gameFolder.empty()) {
        confined = name;
        return true;
    }
    std::string folder;
    std::string relative;
    if (!PlaceGameName(name, g_relativeToSaveFolder, folder, relative)) return false;
    const std::string native = CGameFileNames::ToNative(name);
    const bool absolute = !native.empty() && native[0] == '/';
    // Names stay relative where they were (the archives are searched by them), absolute names
    // are given as the folders are spelled on disk.
    if (folder.empty()) {
        std::vector<std::string> game;
        CollapseLevels(gameFolder, game);
        confined = absolute ? JoinPath(Joined(game, 0, true), relative) : relative;
        return true;
    }
    if (g_relativeToSaveFolder && !absolute) {
        confined = relative;
        return true;
    }
    std::vector<std::string> game;
    std::vector<std::string> save;
    CollapseLevels(gameFolder, game);
    CollapseLevels(folder, save);
    if (!absolute && save.size() > game.size() && std::equal(game.begin(), game.end(), save.begin())) {
        // The save folder in the game folder: the name as below the game folder.
        confined = JoinPath(Joined(save, game.size(), false), relative);
        return true;
    }
    confined = JoinPath(Joined(save, 0, true), relative);
    return true;
}

bool ConfineGameNameOrSay(const std::string& name, std::string& confined) {
    if (ConfineGameName(name, confined)) return true;
    // A loader tries "bg", then "bg.png", "bg.PNG", ... in one go: one line for them all.
    static std::string lastRefused;
    static uint32_t lastMoment = 0;
    const uint32_t moment = CTimer::GetClock().GetMilliseconds();
    const std::string shown = name.substr(0, name.find('\0'));
    if (moment == lastMoment && !lastRefused.empty() && shown.compare(0, lastRefused.size(), lastRefused) == 0)
        return false;
    lastRefused = shown;
    lastMoment = moment;
    // The file tags' own words for a name outside; the others are the file layer's.
    const char* why = name.find('\0') != std::string::npos ? "refusing a file name that holds a NUL byte"
                      : name.size() >= kMaxNativeName
                          ? "refusing a file name longer than this system takes (4096 bytes)"
                          : "ゲームフォルダとセーブフォルダの外にあるファイルは扱えません。";
    const std::string line = "\"" + shown.substr(0, 256) + (shown.size() > 256 ? "..." : "") +
                             "\": " + Utf8ToGameText(why, CGameFileNames::Encoding());
    Log(ELogLevel::Warning, "files", "%s", line.c_str());
    return false;
}

}  // namespace kestrin
