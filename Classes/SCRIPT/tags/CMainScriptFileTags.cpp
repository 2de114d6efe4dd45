// Var functions that look at files ("file_exist", "file_update_time", "file_crc") and the
// "file" tag that deletes one. Scripts reach only files inside the game folder and the save
// folder, named relative or absolute (CORE/GamePath.h); other absolute names, drive letters
// and ".." that climbs out are refused. What the game is told about a file it reaches as its
// code is read (EFileUse::Facts): through a link leading out, or a file with another name that
// may lie anywhere (one the player's programs could have made, FolderWalk.h), its CRC and time
// are not told. Whether a file is there is told as its pictures and sounds are read
// (EFileUse::Media): a picture that shows is no missing file, though it has a second name, and
// its being there under the game's own name tells nothing of what the other name holds.
#include <boost/crc.hpp>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "CORE/CDynamicVariables.h"
#include "CORE/CGameFileNames.h"
#include "CORE/COruPackFile.h"
#include "CORE/FileFunctions.h"
#include "CORE/FolderWalk.h"
#include "CORE/GamePath.h"
#include "CORE/Platform/IFileSystem.h"
#include "CORE/StringHelpers.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/tags/TagAttributes.h"
#include "SCRIPT/tags/TagMessages.h"
#include "SCRIPT/tags/VarFunctions.h"

namespace kestrin {

namespace {

// "file_crc" reads in pieces of this size, so a file of any size needs one buffer only.
constexpr unsigned kCrcChunk = 1u << 20;

// Where the attribute's file lies (folder "" for the game folder, else the save folder) and
// its clean name below it; false, with a trace line, when it names something outside the
// folders scripts may reach. saveRelative: a relative name is one of the save folder.
bool PlaceNameOf(CMainScript& script, const CScriptBlock& block, const char* attribute, const char* tag,
                 bool saveRelative, std::string& folder, std::string& relative) {
    const std::string& name = block.GetAttribute(attribute);
    if (PlaceGameName(name, saveRelative, folder, relative)) return true;
    script.TraceAt(1, block, tagmsg::kOutsideGameFolders, tag, attribute, name.c_str());
    return false;
}

// The attribute as the name the file layer is handed (PlacedPath); false as above.
bool FolderNameOf(CMainScript& script, const CScriptBlock& block, const char* attribute, const char* tag,
                  bool saveRelative, std::string& out) {
    std::string folder;
    std::string relative;
    out.clear();
    if (!PlaceNameOf(script, block, attribute, tag, saveRelative, folder, relative)) return false;
    if (!relative.empty()) out = PlacedPath(folder, relative);
    return true;
}

// The name opened through the pack-aware lookup (loose file, then the archives).
bool PackFileExists(const std::string& name) {
    if (name.empty()) return false;
    COruPackFile file;
    file.SetUse(EFileUse::Media);
    if (file.Open(name.c_str())) return false;
    file.Close();
    return true;
}

// The native path of a regular file, false when there is none.
bool FindRegularFile(const std::string& name, std::string& native) {
    SFileStatus status;
    return !name.empty() && !ResolveGamePath(name, native) && !GetFileSystem()->Stat(native, status) &&
           status.kind == EFileKind::Regular;
}

}  // namespace

std::string FormatFileTime(const std::string& pattern, int year, int month, int day, int hour, int minute, int second,
                           int encoding) {
    auto two = [](int value) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d", value);
        return std::string(text);
    };
    struct Step {
        const char* longToken;
        std::string longValue;
        const char* shortToken;
        std::string shortValue;
    } steps[] = {
        {"yyyy", std::to_string(year), "yy", two(((year % 100) + 100) % 100)},
        {"MM", two(month), "M", std::to_string(month)},
        {"dd", two(day), "d", std::to_string(day)},
        {"hh", two(hour), "h", std::to_string(hour)},
        {"mm", two(minute), "m", std::to_string(minute)},
        {"ss", two(second), "s", std::to_string(second)},
    };
    std::string text = pattern;
    for (const Step& step : steps) {
        // The long token occurs only where it is replaced, at the start of a character: in
        // Shift_JIS the trail byte "d" of "ヅ" (83 64) and a "d" after it are no "dd". A value
        // (digits) never reads as its token, so an unchanged text had none.
        std::string replaced = StringReplaceAll(text, step.longToken, step.longValue, encoding);
        if (replaced == text) replaced = StringReplaceAll(text, step.shortToken, step.shortValue, encoding);
        text = std::move(replaced);
    }
    return text;
}

void VarFileExist(CMainScript& script, const CScriptBlock& block) {
    const std::string& name = block.GetAttribute("name");
    std::string folder;
    std::string file;
    const bool save = TagFlag(block, "save");
    if (!PlaceNameOf(script, block, "file", "var system=\"file_exist\"", save, folder, file)) {
        script.GetVariables().SetInt(name, 0);
        return;
    }
    // With "save", a name of the save folder is looked up with the save folder current, so
    // that the archives are searched as from there too; then the game folder is current again.
    // Without it the name goes to the lookup as given, which places it the same way.
    CDynamicVariables* folders = CDynamicVariables::GetInstance();
    const std::string gameFolder = folders->GetString("GameDataPath");
    const bool inSaveFolder = save && !folder.empty() && !gameFolder.empty();
    if (inSaveFolder) {
        ChangeDirectory(folder);
        SetRelativeNamesInSaveFolder(true);
    }
    const bool found = !file.empty() && PackFileExists(save ? file : block.GetAttribute("file"));
    if (inSaveFolder) {
        SetRelativeNamesInSaveFolder(false);
        ChangeDirectory(gameFolder);
    }
    script.GetVariables().SetInt(name, found ? 1 : 0);
}

void VarFileUpdateTime(CMainScript& script, const CScriptBlock& block) {
    COruVariables& variables = script.GetVariables();
    const std::string& name = block.GetAttribute("name");
    std::string file;
    std::string native;
    SFileStatus status;
    bool found = false;
    // Looked up in the save folder: a relative name is one of the save folder. The time is that
    // of the file opened, not of what its name leads to once it was judged.
    if (FolderNameOf(script, block, "file", "var system=\"file_update_time\"", true, file) && !file.empty()) {
        CFile input;
        input.SetUse(EFileUse::Facts);
        found = !input.Open(file.c_str()) &&
                (!input.StatOpen(status) || (FindRegularFile(file, native) && !GetFileSystem()->Stat(native, status)));
    }
    const std::time_t seconds = static_cast<std::time_t>(status.modifiedSeconds);
    const std::tm* local = found ? std::localtime(&seconds) : nullptr;
    if (!local) {
        variables.SetString(name, block.GetAttribute("noexist"));
        return;
    }
    std::string pattern = block.GetAttribute("format");
    if (pattern.empty()) pattern = "yyyy/MM/dd hh:mm:ss";
    const std::string text = FormatFileTime(pattern, local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                                            local->tm_hour, local->tm_min, local->tm_sec, script.GetTextEncoding());
    // A digit token may double its length ("M" to "12"): a long pattern passes the limit.
    if (text.size() > CVariant::kMaxStringBytes) {
        script.TraceAt(1, block, tagmsg::kResultTooLong, "file_update_time",
                       static_cast<unsigned>(CVariant::kMaxStringBytes));
        return;
    }
    // No change flag for "g." or "s." names.
    variables.SetStringUnmarked(name, text);
}

void VarFileCrc(CMainScript& script, const CScriptBlock& block) {
    COruVariables& variables = script.GetVariables();
    const std::string& name = block.GetAttribute("name");
    std::string file;
    COruPackFile input;
    input.SetUse(EFileUse::Facts);
    // Judged here, then opened as given: the lookup places it the same way.
    if (!FolderNameOf(script, block, "file", "var system=\"file_crc\"", false, file) || file.empty() ||
        input.Open(block.GetAttribute("file").c_str())) {
        variables.SetString(name, std::string());
        return;
    }
    boost::crc_32_type crc;
    std::vector<char> buffer(kCrcChunk);
    for (;;) {
        const int read = input.Read(buffer.data(), kCrcChunk);
        if (read <= 0) break;
        crc.process_bytes(buffer.data(), static_cast<size_t>(read));
    }
    input.Close();
    variables.SetString(
        name, IntToHexString(static_cast<int>(crc.checksum()), TagFlag(block, "zerox"), TagFlag(block, "caps")));
}

bool CMainScript::TagFile(CScriptBlock block, bool replay) {
    (void)replay;
    if (block.GetAttribute("command") != "delete") return false;
    std::string file;
    std::string native;
    // A failed deletion is not reported: scripts delete files that may not be there. The
    // folders on the way are entered as for writing (a link another user made is refused,
    // on stderr).
    if (FolderNameOf(*this, block, "target", "file command=\"delete\"", false, file) && FindRegularFile(file, native)) {
        RemoveFileBelow(native, nullptr);
        ClearGamePathCache();
    }
    return false;
}

}  // namespace kestrin
