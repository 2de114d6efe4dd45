#include "CORE/StartUp.h"

#include "CORE/CCloseWatch.h"
#include "CORE/CDynamicVariables.h"
#include "CORE/CGameFileNames.h"
#include "CORE/CIni.h"
#include "CORE/CLogWindow.h"
#include "CORE/DisplayText.h"
#include "CORE/COruPackFile.h"
#include "CORE/FileReplace.h"
#include "CORE/GamePath.h"
#include "CORE/FolderWalk.h"
#include "CORE/GameCodeDigest.h"
#include "CORE/Platform/IFileSystem.h"
#include "CORE/Platform/ProcessPaths.h"
#include "CORE/RootArchive.h"
#include "CORE/StringHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace kestrin {

void ParseCommandLine(const char* commandLine, ArgumentMap& arguments) {
    if (!commandLine) return;
    int bareCount = 0;
    const char* p = commandLine;
    while (*p) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        std::string key;
        if (*p == '/' || *p == '-') {
            ++p;
            const char* start = p;
            while (*p && *p != ' ') ++p;
            key.assign(start, p);
            while (*p == ' ') ++p;
            if (*p == '/' || *p == '-') {
                // The next token is another switch: this one has no value.
                arguments[key] = "";
                continue;
            }
        } else {
            key = IntToString(bareCount++);
        }
        char terminator = ' ';
        if (*p == '"' || *p == '\'') terminator = *p++;
        const char* start = p;
        while (*p && *p != terminator) ++p;
        arguments[key] = std::string(start, p);
        if (*p == terminator) {
            ++p;
            while (*p == ' ') ++p;
        }
    }
}

namespace {

bool IsSwitch(const char* arg) { return arg && (arg[0] == '/' || arg[0] == '-'); }

// Absolute, without "." and ".." elements or doubled and trailing "/".
std::string AbsolutePath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        std::string cwd;
        if (GetFileSystem()->GetCurrentDirectory(cwd)) cwd = "/";
        full = cwd + "/" + full;
    }
    std::string out;
    for (const std::string& part : CollapsePathElements(full)) out += "/" + part;
    return out.empty() ? "/" : out;
}

// The folder of an absolute path ("/" for the root's entries) and its last element.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The file name cut before its last dot, and what follows that dot in lower case.
std::string BaseNameOf(const std::string& path) {
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
std::string LowerExtensionOf(const std::string& path) {
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : ToLowerString(name.substr(dot + 1));
}

// The spelling of an existing native path: as given, else with each level matched without
// regard to letter case. True when nothing is there.
bool FindExisting(const std::string& path, std::string& found, SFileStatus& status) {
    IFileSystem* files = GetFileSystem();
    if (!files->Stat(path, status)) {
        found = path;
        return false;
    }
    std::string resolved;
    if (ResolveGamePath(path, resolved) || files->Stat(resolved, status)) return true;
    found = resolved;
    return false;
}

// The spelling of a file that opens for reading ("rb", as the archive probe does; a
// folder never counts); "" when there is none.
std::string FindReadableFile(const std::string& path) {
    std::string found;
    SFileStatus status;
    if (FindExisting(path, found, status) || status.kind != EFileKind::Regular) return std::string();
    std::FILE* file = GetFileSystem()->OpenRead(found);
    if (!file) return std::string();
    std::fclose(file);
    return found;
}

// "<folder>/<base>.pfs" beside an executable, else "<folder>/root.pfs"; fallback when
// neither opens.
std::string PickRootArchive(const std::string& executable, const std::string& folder, const std::string& fallback) {
    std::string found = FindReadableFile(Join(folder, BaseNameOf(executable) + ".pfs"));
    if (found.empty()) found = FindReadableFile(Join(folder, "root.pfs"));
    return found.empty() ? fallback : found;
}

bool IsWritableFolder(const std::string& folder) {
    IFileSystem* files = GetFileSystem();
    SFileStatus status;
    if (files->Stat(folder, status) || status.kind != EFileKind::Directory) return false;
    // Made new inside the folder held open: a link or FIFO planted at the name is never
    // written through; one left there (by a killed run, or planted) goes itself.
    std::unique_ptr<IFolder> opened = files->OpenFolder(folder);
    if (!opened) return false;
    const char probe[] = ".kestrin-write-probe";
    std::FILE* file = opened->CreateNewFile(probe, -1);
    if (!file && errno == EEXIST && !opened->Remove(probe)) file = opened->CreateNewFile(probe, -1);
    if (!file) return false;
    std::fclose(file);
    opened->Remove(probe);
    return true;
}

// Creates every missing level of an absolute folder path.
void MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        GetFileSystem()->MakeDirectory(slash == std::string::npos ? folder : folder.substr(0, slash));
        if (slash == std::string::npos) break;
    }
}

}  // namespace

int FindGameArgument(int argc, char** argv) {
    if (argc < 2 || !argv[1] || !argv[1][0]) return 0;
    const char c = argv[1][0];
    if (c == '-') return 0;
    if (c == '/') {
        // Absolute paths and "/switch" look alike: a path that exists, or one with a
        // further "/", is a game (switch names hold no "/").
        const std::string arg = argv[1];
        SFileStatus status;
        return (!GetFileSystem()->Stat(arg, status) || arg.find('/', 1) != std::string::npos) ? 1 : 0;
    }
    return 1;
}

void ParseArgumentVector(int argc, char** argv, int gameIndex, ArgumentMap& arguments) {
    int bareCount = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        if (i == gameIndex || !IsSwitch(arg)) {
            arguments[IntToString(bareCount++)] = arg;
            continue;
        }
        const bool hasValue = i + 1 < argc && i + 1 != gameIndex && !IsSwitch(argv[i + 1]);
        arguments[arg + 1] = hasValue ? (argv[i + 1] ? argv[i + 1] : "") : "";
        if (hasValue) ++i;
    }
}

bool LocateGame(const std::string& game, const std::string& executablePath, GameLocation& out, std::string& error) {
    if (game.empty()) {
        out.applicationPath = executablePath;
        out.gameDataPath = FolderOf(AbsolutePath(executablePath));
        out.rootArchivePath = PickRootArchive(executablePath, out.gameDataPath, executablePath);
        return false;
    }
    std::string target;
    SFileStatus status;
    if (FindExisting(AbsolutePath(game), target, status)) {
        error = "no game at \"" + game + "\"";
        return true;
    }
    if (status.kind == EFileKind::Directory) {
        out.applicationPath = executablePath;
        out.gameDataPath = target;
        // Without an archive the game runs from loose files; the path names where one would be.
        out.rootArchivePath = FindReadableFile(Join(target, "root.pfs"));
        if (out.rootArchivePath.empty()) out.rootArchivePath = Join(target, "root.pfs");
        return false;
    }
    const std::string extension = LowerExtensionOf(target);
    if (extension == "exe") {
        out.applicationPath = target;
        out.gameDataPath = FolderOf(target);
        out.rootArchivePath = PickRootArchive(target, out.gameDataPath, target);
        return false;
    }
    if (extension == "pfs") {
        if (FindReadableFile(target).empty()) {
            error = "cannot read \"" + game + "\"";
            return true;
        }
        out.applicationPath = executablePath;
        out.gameDataPath = FolderOf(target);
        out.rootArchivePath = target;
        return false;
    }
    error = "\"" + game + "\" is not a game folder, a game's .exe or a .pfs archive";
    return true;
}

bool EnterGame(const std::string& game, const std::string& executablePath, GameLocation& out, std::string& error) {
    if (LocateGame(game, executablePath, out, error)) return true;
    CDynamicVariables* dv = CDynamicVariables::GetInstance();
    dv->SetString("ApplicationPath", out.applicationPath);
    if (GetFileSystem()->ChangeDirectory(out.gameDataPath)) {
        Log(ELogLevel::Error, "start-up", "cannot enter the game folder %s", PathToShow(out.gameDataPath).c_str());
    }
    // Cached folder listings are kept by relative name.
    ClearGamePathCache();
    dv->SetString("GameDataPath", out.gameDataPath);
    g_rootArchivePath = out.rootArchivePath;
    // Without an archive the path only says where one would be looked for.
    if (FindReadableFile(out.rootArchivePath).empty())
        LogConsole("Kestrin: game folder %s, no root archive", PathToShow(out.gameDataPath).c_str());
    else
        LogConsole("Kestrin: game folder %s, root archive %s", PathToShow(out.gameDataPath).c_str(),
                   PathToShow(out.rootArchivePath).c_str());
    return false;
}

void LoadSystemIni() {
    CIni ini;
    // Through the pack-aware file layer: a loose "system.ini" first, then the archives.
    COruPackFile file;
    if (!file.Open("system.ini")) {
        const int size = file.GetSize();
        if (size > 0) {
            std::string text(static_cast<size_t>(size), '\0');
            const int n = file.Read(&text[0], static_cast<unsigned>(size));
            text.resize(n > 0 ? static_cast<size_t>(n) : 0);
            ini.Parse(text.c_str(), text.size());
        }
    }
    ApplySystemIni(ini);
}

namespace {
// A window size of 0 or less cannot be made: the earlier value stays.
int ReadWindowSize(const CIni& ini, const char* section, const char* key, int fallback) {
    const int v = ini.GetIntDefault(section, key, fallback);
    if (v > 0) return v;
    Log(ELogLevel::Warning, "system.ini", "[%s] %s=%d is not a size; using %d", section, key, v, fallback);
    return fallback;
}
}  // namespace

namespace {
// A "[" whose "]" is not on its line makes the following lines, up to the next "]", the
// section's name: their keys are lost without a word from the INI reader (which the tag
// and font files share), so start-up says so.
void NoteUnclosedSections(const CIni& ini) {
    for (const std::string& name : ini.GetUnclosedSections()) {
        Log(ELogLevel::Warning, "system.ini",
            "the section \"[%s\" has no \"]\" on its line; the lines after it up to the next "
            "\"]\" (or the end of the file) are read as its name, not as keys",
            name.c_str());
    }
}
}  // namespace

void ApplySystemIni(const CIni& ini) {
    NoteUnclosedSections(ini);
    CDynamicVariables* dv = CDynamicVariables::GetInstance();
    dv->SetString("ini.Boot", ini.GetStringDefault("SYSTEM", "BOOT", "main.iet"));
    dv->SetString("ini.Charset", ini.GetStringDefault("SYSTEM", "CHARSET", "Shift_JIS"));
    dv->SetString("ini.SavePath", ini.GetStringDefault("SYSTEM", "SAVEPATH", ""));
    dv->SetInt("ini.Width", ReadWindowSize(ini, "WINDOW", "WIDTH", 800));
    dv->SetInt("ini.Height", ReadWindowSize(ini, "WINDOW", "HEIGHT", 600));
    dv->SetBool("ini.Frameless", ini.GetBoolDefault("WINDOW", "FRAMELESS", false));
    dv->SetBool("ini.Resizable", ini.GetBoolDefault("WINDOW", "RESIZABLE", false));
    dv->SetBool("ini.FixedAspectRatio", ini.GetBoolDefault("WINDOW", "FIXED_ASPECT_RATIO", false));
    dv->SetBool("ini.SideCut", ini.GetBoolDefault("WINDOW", "SIDECUT", false));
    dv->SetBool("ini.ScreenSaver", ini.GetBoolDefault("WINDOW", "SCREEN_SAVER", false));
    dv->SetString("ini.ScreenSaverTitle", ini.GetStringDefault("WINDOW", "SCREEN_SAVER_TITLE", ""));
    dv->SetBool("ini.ForceSoftwareRender", ini.GetBoolDefault("SYSTEM", "FORCE_SOFTWARE_RENDER", false));

    // [WINDOWS] overrides, each defaulting to the value read so far.
    const char* w = "WINDOWS";
    dv->SetInt("ini.Width", ReadWindowSize(ini, w, "WIDTH", dv->GetInt("ini.Width")));
    dv->SetInt("ini.Height", ReadWindowSize(ini, w, "HEIGHT", dv->GetInt("ini.Height")));
    dv->SetBool("ini.SideCut", ini.GetBoolDefault(w, "SIDECUT", dv->GetBool("ini.SideCut")));
    dv->SetString("ini.Boot", ini.GetStringDefault(w, "BOOT", dv->GetString("ini.Boot")));
    dv->SetString("ini.Charset", ini.GetStringDefault(w, "CHARSET", dv->GetString("ini.Charset")));
    dv->SetString("ini.SavePath", ini.GetStringDefault(w, "SAVEPATH", dv->GetString("ini.SavePath")));
    dv->SetBool("ini.Frameless", ini.GetBoolDefault(w, "FRAMELESS", dv->GetBool("ini.Frameless")));
    dv->SetBool("ini.Resizable", ini.GetBoolDefault(w, "RESIZABLE", dv->GetBool("ini.Resizable")));
    dv->SetBool("ini.FixedAspectRatio",
                ini.GetBoolDefault(w, "FIXED_ASPECT_RATIO", dv->GetBool("ini.FixedAspectRatio")));
    dv->SetBool("ini.ForceSoftwareRender",
                ini.GetBoolDefault(w, "FORCE_SOFTWARE_RENDER", dv->GetBool("ini.ForceSoftwareRender")));
    dv->SetInt("ini.SurfaceCacheSize", ini.GetIntDefault(w, "SURFACE_CACHE_SIZE", 0));
    dv->SetBool(
        "ini.ForceHardwareRender",
        ini.GetBoolDefault(w, "FORCE_HARDWARE_RENDER", ini.GetBoolDefault("SYSTEM", "FORCE_HARDWARE_RENDER", false)));
}

std::string DescribeBootScriptFailure() {
    CDynamicVariables* dv = CDynamicVariables::GetInstance();
    const std::string boot = dv->GetString("ini.Boot");
    const std::string folder = dv->GetString("GameDataPath");
    std::string where = "the game folder " + folder;
    if (!FindReadableFile(g_rootArchivePath).empty()) where += " or the archive " + g_rootArchivePath;

    // The loose file first: something that is there but is no file is named as such.
    for (const std::string& name : {boot, boot + ".iet"}) {
        std::string found;
        SFileStatus status;
        if (!FindExisting(Join(folder, CGameFileNames::ToNative(name)), found, status) &&
            status.kind != EFileKind::Regular)
            return "the boot script \"" + name + "\" in " + folder + " is not a file";
    }
    COruPackFile script;
    if (script.Open(boot.c_str()) && script.Open((boot + ".iet").c_str())) {
        COruPackFile ini;
        if (ini.Open("system.ini")) return "no system.ini and no boot script \"" + boot + "\" in " + where;
        return "no boot script \"" + boot + "\" (BOOT of system.ini) in " + where;
    }
    return "the boot script \"" + boot + "\" in " + where + " cannot be read as a script";
}

namespace {

// The first level of relative below game that is a symbolic link leading out of the game
// folder (or nowhere): its path, "" when there is none. Levels that do not exist yet end the
// search: what start-up makes there is a plain folder.
std::string LinkLeadingOut(const std::string& game, const std::string& realGame, const std::string& relative) {
    IFileSystem* files = GetFileSystem();
    std::string path = game;
    for (const std::string& level : SplitNativeLevels(relative)) {
        std::unique_ptr<IFolder> parent = files->OpenFolder(path);
        path += "/" + level;
        SFileStatus status;
        if (!parent || parent->StatEntry(level, status)) break;
        if (status.symbolicLink && !IsAtOrBelow(RealPathOf(path), realGame)) return path;
    }
    return std::string();
}

// The file in a fallback folder that records the real path of the game it is for: a folder whose
// name another game's digest happens to give is told apart.
const char kFallbackMarker[] = ".kestrin-game";

// The game folder a fallback folder was made for: "" when it holds no record (one the player
// made, or moved there), "\n" when the record cannot be read.
std::string ReadFallbackMarker(const std::string& folder) {
    std::FILE* file = GetFileSystem()->OpenRead(folder + "/" + kFallbackMarker);
    if (!file) {
        SFileStatus status;
        return GetFileSystem()->Stat(folder + "/" + kFallbackMarker, status) ? std::string() : std::string("\n");
    }
    std::string text(kMaxNativeName + 1, '\0');
    text.resize(std::fread(&text[0], 1, text.size(), file));
    std::fclose(file);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.empty() ? std::string("\n") : text;
}

// Entries the engine itself keeps in a save folder: no save among them.
bool IsEngineEntry(const std::string& name) {
    return name == kFallbackMarker || name == ".kestrin-write-probe" || CFileReplacement::IsTemporaryName(name);
}

// True when the folder holds anything but the engine's own entries.
bool HoldsSaves(const std::string& folder) {
    std::vector<std::string> names;
    if (GetFileSystem()->ListDirectory(folder, names)) return false;
    for (const std::string& name : names) {
        if (!IsEngineEntry(name)) return true;
    }
    return false;
}

// The game folder as the kernel names it, links resolved: the same whatever path led to it.
std::string CanonicalGameFolder(const std::string& gameDataPath) {
    const std::string real = RealPathOf(gameDataPath);
    return real.empty() ? AbsolutePath(gameDataPath) : real;
}

// Records of the fallback folders, kept beside them in a folder no game reaches (a game's save
// folder is one of the fallback folders, never the folder above them): for each, the game
// folders it serves (real paths), the digest of their code (GameCodeDigest.h) and of their file
// names, and for each path the listing of the game there when its code was last known. A game is
// told by its code there, never by what its own save folder holds, which it may write.
const char kRecordFolder[] = ".code-digests";
// Records are short; anything longer is no record of the engine's.
const size_t kMaxRecordBytes = 1 << 20;
// Beyond this many records, the rest are not looked at.
const size_t kMaxRecords = 10000;

struct SFolderRecord {
    bool present = false;
    std::string digest;  // "" when the game's code could not be told
    std::string names;   // "" when not told
    std::vector<std::string> paths;
    // The listing of the game at a path when its digest was made or last found again there.
    std::map<std::string, std::string> listings;

    bool SameAs(const SFolderRecord& other) const {
        return present == other.present && digest == other.digest && names == other.names && paths == other.paths &&
               listings == other.listings;
    }
};

// A path on one line of a record: '%', CR and LF as "%25", "%0D", "%0A".
std::string EscapeRecordText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%')
            out += "%25";
        else if (c == '\n')
            out += "%0A";
        else if (c == '\r')
            out += "%0D";
        else
            out += c;
    }
    return out;
}
std::string UnescapeRecordText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "%25") == 0) {
            out += '%';
            i += 2;
        } else if (text.compare(i, 3, "%0A") == 0) {
            out += '\n';
            i += 2;
        } else if (text.compare(i, 3, "%0D") == 0) {
            out += '\r';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A record's lines: "digest", "names", and each "path" followed by the "listing" of the game
// there. Lines an engine does not know are passed over (an earlier version reads the paths and
// the digest; the listings it drops cost one digest later).
SFolderRecord ReadFolderRecord(const std::string& records, const std::string& name) {
    SFolderRecord record;
    std::FILE* file = GetFileSystem()->OpenRead(records + "/" + name);
    if (!file) return record;
    std::string text;
    char buffer[4096];
    for (size_t got; text.size() < kMaxRecordBytes && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    std::fclose(file);
    record.present = true;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, 7, "digest ") == 0) {
            record.digest = line.substr(7) == "-" ? std::string() : line.substr(7);
        } else if (line.compare(0, 6, "names ") == 0) {
            record.names = line.substr(6);
        } else if (line.compare(0, 5, "path ") == 0 && line.size() > 5) {
            record.paths.push_back(UnescapeRecordText(line.substr(5)));
        } else if (line.compare(0, 8, "listing ") == 0 && !record.paths.empty()) {
            record.listings[record.paths.back()] = line.substr(8);
        }
    }
    return record;
}

bool WriteFolderRecord(const std::string& records, const std::string& name, const SFolderRecord& record) {
    MakeFolders(records);
    std::string text = "digest " + (record.digest.empty() ? std::string("-") : record.digest) + "\n";
    if (!record.names.empty()) text += "names " + record.names + "\n";
    for (const std::string& path : record.paths) {
        text += "path " + EscapeRecordText(path) + "\n";
        auto listing = record.listings.find(path);
        if (listing != record.listings.end() && !listing->second.empty()) text += "listing " + listing->second + "\n";
    }
    std::string error;
    if (!ReplaceFileContents(records, name, text.data(), text.size(), &error)) return false;
    Log(ELogLevel::Warning, "save folder", "cannot record the game of %s: %s", PathToShow(name).c_str(), error.c_str());
    return true;
}

bool WriteFallbackMarker(const std::string& folder, const std::string& game) {
    const std::string record = game + "\n";
    return ReplaceFileContents(folder, kFallbackMarker, record.data(), record.size(), nullptr);
}

bool Lists(const SFolderRecord& record, const std::string& game) {
    return std::find(record.paths.begin(), record.paths.end(), game) != record.paths.end();
}

bool IsFolder(const std::string& path) {
    SFileStatus status;
    return !GetFileSystem()->Stat(path, status) && status.kind == EFileKind::Directory;
}

// The record's code as known at one of its paths.
SKnownCode KnownAt(const SFolderRecord& record, const std::string& path) {
    SKnownCode known;
    auto listing = record.listings.find(path);
    if (listing != record.listings.end()) known.listing = listing->second;
    known.hex = record.digest;
    return known;
}

// The digest of the game folder's code, with a line when it cannot be told or took long. With
// known, a listing that still matches stands for the digest made before (GameCodeDigest.h).
SCodeDigest DigestOf(const std::string& game, CCloseWatch& watch, const SKnownCode* known) {
    const SCodeDigest code = DigestGameCode(game, SCodeDigestLimits(), &watch, known);
    if (code.stopped) return code;
    if (code.pastLimit) {
        const SCodeDigestLimits limits;
        Log(ELogLevel::Note, "save folder",
            "%s has more code than the engine reads to know a game by (%llu MiB, %llu files and archive entries): "
            "its saves are found by its path alone, not after it is moved",
            PathToShow(game).c_str(), static_cast<unsigned long long>(limits.maxBytes >> 20),
            static_cast<unsigned long long>(limits.maxEntries));
    } else if (code.hex.empty()) {
        Log(ELogLevel::Note, "save folder", "%s cannot be read whole: its saves are found by its path alone",
            PathToShow(game).c_str());
    }
    if (code.milliseconds >= 1000) {
        Log(ELogLevel::Note, "save folder", "knowing the game by its code took %u ms (%llu bytes read, %llu entries)",
            code.milliseconds, static_cast<unsigned long long>(code.bytesRead),
            static_cast<unsigned long long>(code.entries));
    }
    return code;
}

// A path of the record other than except that still holds a game of the digest; "" when none
// (or when a request to close came first: stopped is then set). A path whose listing is the one
// recorded holds the record's digest without a byte read: that listing decides no more than
// whether a copy found elsewhere shares the folder or takes it over, and whether the game at
// another path is read whole (KnowGame).
std::string HolderOf(const SFolderRecord& record, const std::string& digest, const std::string& except,
                     CCloseWatch& watch, bool& stopped) {
    for (const std::string& path : record.paths) {
        if (path == except || !IsFolder(path)) continue;
        const SKnownCode known = KnownAt(record, path);
        const SCodeDigest code =
            DigestGameCode(path, SCodeDigestLimits(), &watch, digest == record.digest ? &known : nullptr);
        if (code.stopped) {
            stopped = true;
            return std::string();
        }
        if (code.hex == digest) return path;
    }
    return std::string();
}

std::string JoinShown(const std::vector<std::string>& paths) {
    std::string shown;
    for (const std::string& path : paths) shown += (shown.empty() ? "" : " and ") + PathToShow(path);
    return shown;
}

// Where the fallback folders lie, and the names a game's own may have.
struct SFallbackPlaces {
    std::string game;     // the game folder's real path
    std::string data;     // $XDG_DATA_HOME/kestrin
    std::string records;  // data/.code-digests
    std::vector<std::string> candidates;
    std::vector<std::string> names;  // the records, sorted
};

SFallbackPlaces FallbackPlaces(const std::string& dataHome, const std::string& gameDataPath) {
    SFallbackPlaces places;
    places.game = CanonicalGameFolder(gameDataPath);
    places.data = dataHome + "/kestrin";
    places.records = places.data + "/" + kRecordFolder;
    const std::string base = places.data + "/" + FallbackSaveFolderName(gameDataPath);
    for (int i = 1; i <= 8; ++i) places.candidates.push_back(i == 1 ? base : base + "-" + IntToString(i));
    GetFileSystem()->ListDirectory(places.records, places.names);
    std::sort(places.names.begin(), places.names.end());
    if (places.names.size() > kMaxRecords) places.names.resize(kMaxRecords);
    return places;
}

// The fallback folder that serves the game's path: recorded for it, or (made by an earlier
// version) marked for it alone; folder "" when there is none.
struct SServing {
    std::string folder;
    SFolderRecord record;
};
SServing FindServing(const SFallbackPlaces& places) {
    SServing serving;
    for (const std::string& candidate : places.candidates) {
        if (ReadFallbackMarker(candidate) != places.game) continue;
        serving.record = ReadFolderRecord(places.records, FileNameOf(candidate));
        if (!serving.record.present || Lists(serving.record, places.game)) {
            serving.folder = candidate;
            return serving;
        }
    }
    for (const std::string& name : places.names) {
        serving.record = ReadFolderRecord(places.records, name);
        if (serving.record.present && Lists(serving.record, places.game) && IsFolder(places.data + "/" + name)) {
            serving.folder = places.data + "/" + name;
            return serving;
        }
    }
    return SServing();
}

// The code of the game, the one recorded for the folder that serves its path taken without a byte
// read when the listing recorded for this path still matches, unless another path of the record
// still holds the code recorded. A listing (names, sizes, times, inode numbers) is what the kernel
// says of files no game chooses on a disk the player's programs write, but a disc image made for
// the purpose can copy another's: where another copy of the game is found, the game here is read
// whole, so that other code at a path the folder served never passes for that copy's and keeps
// sharing its saves (JudgeServing). Where no other copy is found, other code here keeps the
// folder anyway (an update in place), so its listing decides nothing.
SCodeDigest KnowGame(const std::string& game, const SServing& serving, CCloseWatch& watch) {
    bool trusted = !serving.folder.empty() && serving.record.present && !serving.record.digest.empty();
    if (trusted) {
        bool stopped = false;
        trusted = HolderOf(serving.record, serving.record.digest, game, watch, stopped).empty();
        if (stopped) {
            SCodeDigest code;
            code.stopped = true;
            return code;
        }
    }
    const SKnownCode known = KnownAt(serving.record, game);
    return DigestOf(game, watch, trusted ? &known : nullptr);
}

// The record of a folder for a game of known code, at path game.
void RecordCode(SFolderRecord& record, const std::string& game, const SCodeDigest& code) {
    record.present = true;
    if (!code.hex.empty()) {
        record.digest = code.hex;
        record.names = code.names;
        record.listings[game] = code.listing;
    } else {
        record.listings.erase(game);
    }
    if (!Lists(record, game)) record.paths.push_back(game);
}

// Whether the folder that serves the game's path stays its own, its code now known: not when
// that code differs from the one recorded while the one recorded is still found at another path
// the folder serves (the folder is that game's; this is another at a path it served): the path
// is then taken off the record, with a line. Otherwise the record is brought up to date.
enum class EJudged { Kept, Lost, Stopped };
EJudged JudgeServing(const SFallbackPlaces& places, SServing& serving, const SCodeDigest& code, CCloseWatch& watch) {
    const std::string& game = places.game;
    const std::string name = FileNameOf(serving.folder);
    SFolderRecord& record = serving.record;
    if (!code.hex.empty() && !record.digest.empty() && record.digest != code.hex) {
        bool stopped = false;
        const std::string holder = HolderOf(record, record.digest, game, watch, stopped);
        if (stopped) return EJudged::Stopped;
        if (!holder.empty()) {
            record.paths.erase(std::remove(record.paths.begin(), record.paths.end(), game), record.paths.end());
            record.listings.erase(game);
            WriteFolderRecord(places.records, name, record);
            WriteFallbackMarker(serving.folder, record.paths.front());
            Log(ELogLevel::Warning, "save folder",
                "%s holds the saves of the game at %s, whose code is not this one's: they are not read here",
                PathToShow(serving.folder).c_str(), PathToShow(holder).c_str());
            return EJudged::Lost;
        }
        Log(ELogLevel::Note, "save folder", "the game's code has changed since it last saved in %s: its saves stay",
            PathToShow(serving.folder).c_str());
    }
    SFolderRecord updated = record;
    RecordCode(updated, game, code);
    if (!record.present || !updated.SameAs(record)) WriteFolderRecord(places.records, name, updated);
    record = updated;
    return EJudged::Kept;
}

// Folders of saves whose game is gone from every path they served and that may be this game's
// from before an update: one of those paths had this game folder's last name, or the game there
// had the same file names. Their code is another's, so they are only named (SSaveFolderNotices).
void FindFormerGames(const SFallbackPlaces& places, const SCodeDigest& code, const std::string& except,
                     CCloseWatch& watch, SSaveFolderNotices& notices) {
    const std::string lastName = FileNameOf(places.game);
    for (const std::string& name : places.names) {
        const std::string folder = places.data + "/" + name;
        if (folder == except) continue;
        const SFolderRecord record = ReadFolderRecord(places.records, name);
        if (!record.present || record.paths.empty() || (!code.hex.empty() && record.digest == code.hex)) continue;
        bool alike = !code.names.empty() && record.names == code.names;
        for (const std::string& path : record.paths) alike = alike || FileNameOf(path) == lastName;
        if (!alike || !IsFolder(folder) || !HoldsSaves(folder)) continue;
        bool stopped = false;
        const bool held = !HolderOf(record, record.digest, places.game, watch, stopped).empty();
        if (stopped) {
            notices.stopped = true;
            return;
        }
        if (!held) notices.former.push_back({folder, record.paths});
    }
}

// The fallback folder of the game (its code found as KnowGame says; notices.code):
//   1. the one that serves its path (FindServing), unless JudgeServing finds it another game's;
//   2. one recorded for the same code: taken over when no path recorded there holds that code
//      any more (the game was moved, renamed, or is mounted elsewhere), else shared (two copies);
//   3. the first of its candidate names that is free (made now, or an empty folder), recorded.
// A folder recorded for another game, or one that holds saves but records no game (an earlier
// version's, or the player's), is never taken; the latter are added to notices.unrecorded. While
// the folder chosen holds no saves, the folders of games gone that may be this one's from before
// an update are added to notices.former. "" when none can be made, or when a request to close
// came while a game's code was read (notices.stopped: nothing is made or recorded then, unless it
// came while the folders of games gone were looked for, once the one chosen was recorded).
std::string PickFallbackFolder(const std::string& dataHome, const std::string& gameDataPath,
                               SSaveFolderNotices& notices) {
    const SFallbackPlaces places = FallbackPlaces(dataHome, gameDataPath);
    const std::string& game = places.game;
    CCloseWatch watch;

    // 1. By path.
    SServing serving = FindServing(places);
    notices.code = KnowGame(game, serving, watch);
    const SCodeDigest& code = notices.code;
    const std::string& digest = code.hex;
    std::string chosen;
    if (!code.stopped && !serving.folder.empty()) {
        const EJudged judged = JudgeServing(places, serving, code, watch);
        if (judged == EJudged::Kept) chosen = serving.folder;
        notices.stopped = judged == EJudged::Stopped;
    }
    notices.stopped = notices.stopped || code.stopped;
    if (notices.stopped) return std::string();

    // 2. By code.
    for (size_t i = 0; chosen.empty() && !digest.empty() && i < places.names.size(); ++i) {
        SFolderRecord record = ReadFolderRecord(places.records, places.names[i]);
        const std::string folder = places.data + "/" + places.names[i];
        if (!record.present || record.digest != digest || !IsFolder(folder)) continue;
        bool stopped = false;
        const std::string holder = HolderOf(record, digest, game, watch, stopped);
        if (stopped) {
            notices.stopped = true;
            return std::string();
        }
        const std::vector<std::string> before = record.paths;
        if (holder.empty()) {
            record.paths.clear();
            record.listings.clear();
        }
        RecordCode(record, game, code);
        if (WriteFolderRecord(places.records, places.names[i], record)) continue;
        if (holder.empty()) {
            WriteFallbackMarker(folder, game);
            Log(ELogLevel::Warning, "save folder",
                "this game was at %s before (its code is the same): its saves in %s now belong to it here",
                JoinShown(before).c_str(), PathToShow(folder).c_str());
        } else {
            Log(ELogLevel::Note, "save folder", "the same game is also at %s: both keep their saves in %s",
                PathToShow(holder).c_str(), PathToShow(folder).c_str());
        }
        chosen = folder;
    }

    // 3. A new one.
    for (size_t i = 0; chosen.empty() && i < places.candidates.size(); ++i) {
        const std::string& candidate = places.candidates[i];
        SFileStatus status;
        if (!GetFileSystem()->Stat(candidate, status)) {
            const bool holdsSaves = HoldsSaves(candidate);
            const bool recorded = !ReadFallbackMarker(candidate).empty() ||
                                  ReadFolderRecord(places.records, FileNameOf(candidate)).present;
            if (!recorded && holdsSaves) notices.unrecorded.push_back(candidate);
            if (recorded || holdsSaves || status.kind != EFileKind::Directory) continue;
        }
        MakeFolders(candidate);
        if (WriteFallbackMarker(candidate, game)) continue;
        SFolderRecord fresh;
        RecordCode(fresh, game, code);
        WriteFolderRecord(places.records, FileNameOf(candidate), fresh);
        chosen = candidate;
    }

    if (!chosen.empty() && !HoldsSaves(chosen)) FindFormerGames(places, code, chosen, watch, notices);
    return notices.stopped ? std::string() : chosen;
}

// True when both regular files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
    SFileStatus sa, sb;
    IFileSystem* files = GetFileSystem();
    if (files->Stat(a, sa) || files->Stat(b, sb) || sa.size != sb.size) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fa(files->OpenRead(a), std::fclose);
    if (!fa) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fb(files->OpenRead(b), std::fclose);
    if (!fb) return false;
    char ba[1 << 14], bb[1 << 14];
    for (;;) {
        const size_t na = std::fread(ba, 1, sizeof ba, fa.get());
        const size_t nb = std::fread(bb, 1, sizeof bb, fb.get());
        if (na != nb || std::memcmp(ba, bb, na) != 0) return false;
        if (na == 0) return true;
    }
}

// A name in folder not taken yet: name, else name-2, name-3, ...
std::string FreeName(const std::string& folder, const std::string& name) {
    SFileStatus status;
    for (int i = 1;; ++i) {
        const std::string candidate = i == 1 ? name : name + "-" + IntToString(i);
        if (GetFileSystem()->Stat(folder + "/" + candidate, status) || i >= 1000) return candidate;
    }
}

// Takes the files of a folder the player moved into the save folder into into itself: one that
// is not there yet is moved up; where the engine has written a file of the same name since (the
// saves of the first start in the new folder), the player's moved file is the one used and the
// engine's is kept beside it as "<name>.before-move", with a line. Nothing is lost; the moved
// folder goes once it is empty. Links and anything else but files and folders stay where they are.
void TakeInMovedFolder(const std::string& into, const std::string& moved, int depth) {
    IFileSystem* files = GetFileSystem();
    std::unique_ptr<IFolder> folder = files->OpenFolder(moved);
    std::vector<std::string> names;
    if (!folder || folder->List(names)) return;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        SFileStatus status;
        if (folder->StatEntry(name, status) || status.symbolicLink) continue;
        const std::string from = moved + "/" + name;
        const std::string to = into + "/" + name;
        SFileStatus there;
        const bool taken = !files->Stat(to, there);
        if (status.kind == EFileKind::Directory) {
            if (!taken) {
                files->RenameFile(from, to);
            } else if (there.kind == EFileKind::Directory && depth < 16) {
                TakeInMovedFolder(to, from, depth + 1);
            }
            continue;
        }
        if (status.kind != EFileKind::Regular) continue;
        if (depth == 0 && IsEngineEntry(name)) {
            files->RemoveFile(from);
        } else if (!taken) {
            files->RenameFile(from, to);
        } else if (there.kind == EFileKind::Regular && SameBytes(from, to)) {
            files->RemoveFile(from);
        } else if (there.kind == EFileKind::Regular) {
            const std::string aside = FreeName(into, name + ".before-move");
            if (files->RenameFile(to, into + "/" + aside)) continue;
            if (files->RenameFile(from, to)) {
                files->RenameFile(into + "/" + aside, to);
                continue;
            }
            Log(ELogLevel::Warning, "save folder",
                "%s was moved in over a %s the engine wrote since: the moved one is used, the other is kept as %s",
                PathToShow(from).c_str(), PathToShow(name).c_str(), PathToShow(into + "/" + aside).c_str());
        }
    }
    if (files->RemoveEmptyFolder(moved)) {
        Log(ELogLevel::Warning, "save folder", "%s could not be taken in whole: what is left stays there",
            PathToShow(moved).c_str());
    } else if (depth == 0) {
        Log(ELogLevel::Note, "save folder", "the saves moved into %s are taken in", PathToShow(into).c_str());
    }
}

// Folders the player moved into the fallback folder, as a line asked, are taken in: those named
// as the lines give them (an earlier version's kestrin/<name>, the game's own candidate names),
// and any fallback folder of the engine's (it carries the record of its game, kFallbackMarker).
void TakeInMovedFolders(const std::string& gameDataPath, const std::string& fallback) {
    const std::string name = FileNameOf(AbsolutePath(gameDataPath));
    std::vector<std::string> movable = {name.empty() ? std::string("game") : name};
    const std::string base = FallbackSaveFolderName(gameDataPath);
    for (int i = 1; i <= 8; ++i) movable.push_back(i == 1 ? base : base + "-" + IntToString(i));
    std::unique_ptr<IFolder> folder = GetFileSystem()->OpenFolder(fallback);
    std::vector<std::string> names;
    if (!folder || folder->List(names)) return;
    std::sort(names.begin(), names.end());
    for (const std::string& moved : names) {
        const std::string inside = fallback + "/" + moved;
        SFileStatus status;
        if (folder->StatEntry(moved, status) || status.symbolicLink || status.kind != EFileKind::Directory) continue;
        const bool named = std::find(movable.begin(), movable.end(), moved) != movable.end();
        if (named || !ReadFallbackMarker(inside).empty()) TakeInMovedFolder(fallback, inside, 0);
    }
}

// Saves in folders that record no game (an earlier version kept them for every game folder of
// this last name, in kestrin/<name>) may be another game's, so they are never read: at every
// start while such a folder holds saves, a line (and the player's box, through notices) says where
// they are and to move the whole folder into the game's own.
void NoteUnrecordedSaves(const std::string& dataHome, const std::string& gameDataPath, const std::string& fallback,
                         std::vector<std::string>& unrecorded) {
    const std::string name = FileNameOf(AbsolutePath(gameDataPath));
    const std::string earlierName = name.empty() ? std::string("game") : name;
    const std::string earlier = dataHome + "/kestrin/" + earlierName;
    // A game folder named as the records' folder has no earlier one there.
    if (earlierName != kRecordFolder && HoldsSaves(earlier) && ReadFallbackMarker(earlier).empty())
        unrecorded.insert(unrecorded.begin(), earlier);
    if (unrecorded.empty()) return;
    Log(ELogLevel::Warning, "save folder",
        "%s %s saves that record no game (an earlier version kept them for any game in a folder named \"%s\"); "
        "they are not read, as they may be another game's: if they are this game's, move the whole folder into %s, "
        "and at the next start its files are taken in",
        JoinShown(unrecorded).c_str(), unrecorded.size() == 1 ? "holds" : "hold", PathToShow(name).c_str(),
        PathToShow(fallback).c_str());
}

// Saves of a game gone from where it was, that may be this one's from before an update, are
// another game's code's: a line (and the player's box) names them while the game's own folder
// holds no saves, with what to do.
void NoteFormerSaves(const std::vector<SSaveFolderNotices::SFormer>& former, const std::string& fallback) {
    for (const SSaveFolderNotices::SFormer& folder : former) {
        Log(ELogLevel::Warning, "save folder",
            "%s holds the saves of a game that was at %s and is there no more (a game in a folder of this name, or "
            "of the same files): they are not read, as its code is not this game's; if that was this game before an "
            "update, move the whole folder into %s, and at the next start its files are taken in",
            PathToShow(folder.folder).c_str(), JoinShown(folder.paths).c_str(), PathToShow(fallback).c_str());
    }
}

// The folder in the user's data for a game whose SAVEPATH cannot be used (why says so, for
// the line); folder itself when there is none that can be written; "" when a request to close
// came while the game's code was read (notices.stopped).
std::string FallBackFrom(const std::string& gameDataPath, const std::string& folder, const std::string& why,
                         SSaveFolderNotices& notices) {
    const std::string dataHome = GetUserDataHome();
    if (dataHome.empty()) {
        Log(ELogLevel::Error, "save folder", "%s and there is no home folder to save in instead", why.c_str());
        return folder;
    }
    const std::string fallback = PickFallbackFolder(dataHome, gameDataPath, notices);
    if (notices.stopped) return std::string();
    if (fallback.empty() || !IsWritableFolder(fallback)) {
        const std::string shown = fallback.empty() ? dataHome + "/kestrin" : fallback;
        Log(ELogLevel::Error, "save folder", "%s and %s cannot be written either; saves will fail", why.c_str(),
            PathToShow(shown).c_str());
        return folder;
    }
    Log(ELogLevel::Warning, "save folder", "%s; saving to %s instead", why.c_str(), PathToShow(fallback).c_str());
    TakeInMovedFolders(gameDataPath, fallback);
    NoteUnrecordedSaves(dataHome, gameDataPath, fallback, notices.unrecorded);
    NoteFormerSaves(notices.former, fallback);
    return fallback;
}

// A game whose save folder can be written now, while a fallback folder that serves its path holds
// saves (it ran from a read-only copy there before, one made writable since), keeps saving there:
// those are certainly its saves. A line says so and how to have them in its own folder instead.
// "" when there is no such folder (also when a request to close came first: notices.stopped).
std::string KeptFallback(const std::string& gameDataPath, const std::string& folder, SSaveFolderNotices& notices) {
    const std::string dataHome = GetUserDataHome();
    if (dataHome.empty()) return std::string();
    const SFallbackPlaces places = FallbackPlaces(dataHome, gameDataPath);
    SServing serving = FindServing(places);
    if (serving.folder.empty() || !HoldsSaves(serving.folder) || !IsWritableFolder(serving.folder))
        return std::string();
    CCloseWatch watch;
    notices.code = KnowGame(places.game, serving, watch);
    const EJudged judged = notices.code.stopped ? EJudged::Stopped : JudgeServing(places, serving, notices.code, watch);
    notices.stopped = judged == EJudged::Stopped;
    if (judged != EJudged::Kept) return std::string();
    Log(ELogLevel::Warning, "save folder",
        "%s can be written now, but this game's saves are in %s, where they went while it could not be: they are "
        "used there (to have them in %s instead, move the files of %s into it)",
        PathToShow(folder).c_str(), PathToShow(serving.folder).c_str(), PathToShow(folder).c_str(),
        PathToShow(serving.folder).c_str());
    return serving.folder;
}

}  // namespace

std::string FallbackSaveFolderName(const std::string& gameDataPath) {
    const std::string game = CanonicalGameFolder(gameDataPath);
    std::string name = FileNameOf(game);
    if (name.empty()) name = "game";
    // Room for the digest within the longest name a folder may have; a UTF-8 name is cut
    // between characters.
    const size_t kMaxKept = 128;
    if (name.size() > kMaxKept) {
        size_t cut = kMaxKept;
        if (IsValidUtf8(name)) {
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        }
        name.resize(cut);
    }
    const std::string digest = Sha1(game);
    static const char kHex[] = "0123456789abcdef";
    name += '-';
    for (size_t i = 0; i < 4; ++i) {
        const unsigned char byte = static_cast<unsigned char>(digest[i]);
        name += kHex[byte >> 4];
        name += kHex[byte & 0xFu];
    }
    return name;
}

std::string PrepareSaveFolder(const std::string& gameDataPath, const std::string& savePath,
                              SSaveFolderNotices* notices) {
    SSaveFolderNotices local;
    SSaveFolderNotices& out = notices ? *notices : local;
    std::string folder = gameDataPath;
    if (!savePath.empty()) {
        // One folder below the game's: a name that leaves it ("..", an absolute name, a drive
        // letter, a "\\server" name, a NUL byte that would cut the name short) would put the
        // saves, and what the game writes there, anywhere.
        std::string relative;
        if (savePath.find('\0') != std::string::npos || !NormalizeFolderName(savePath, relative)) {
            std::string shown;
            for (char c : savePath) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
            return FallBackFrom(gameDataPath, gameDataPath,
                                "SAVEPATH \"" + GameTextToUtf8(shown) + "\" leaves the game folder", out);
        }
        // Games write Windows separators and any letter case; the levels are created as the
        // file layer creates a game's folders (one that exists under another case, or under the
        // other spelling of a Shift_JIS game's name, is reused; a new one gets UTF-8).
        folder = relative.empty() ? gameDataPath : ResolveGamePathForWrite(gameDataPath + "/" + relative);
        // A save folder the game ships as a link leading out would send the saves, and what
        // scripts write there, where its author chose: the player's own data folder is used
        // instead. Levels are looked at before the last one is made, so that nothing is made
        // through such a link either.
        const std::string realGame = RealPathOf(gameDataPath);
        const std::string prefix = gameDataPath + "/";
        const std::string below =
            folder.compare(0, prefix.size(), prefix) == 0 ? folder.substr(prefix.size()) : relative;
        std::string link = LinkLeadingOut(gameDataPath, realGame, below);
        if (link.empty()) {
            // Every missing level on the way, each entered from the one above (no link met then
            // decides where the next is made); one that cannot be made is said below.
            OpenFolderBelow(gameDataPath, SplitNativeLevels(below), true, nullptr);
            const std::string real = RealPathOf(folder);
            if (!realGame.empty() && !real.empty() && !IsAtOrBelow(real, realGame)) link = folder;
        }
        if (!link.empty()) {
            return FallBackFrom(gameDataPath, gameDataPath,
                                PathToShow(link) + " is a symbolic link that leads out of the game folder", out);
        }
    }
    if (IsWritableFolder(folder)) {
        const std::string kept = KeptFallback(gameDataPath, folder, out);
        if (out.stopped) return std::string();
        return kept.empty() ? folder : kept;
    }
    return FallBackFrom(gameDataPath, folder, PathToShow(folder) + " cannot be written", out);
}

}  // namespace kestrin
