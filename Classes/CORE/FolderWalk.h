#pragma once
// The one way the engine goes down into the folders below a base folder to write or remove
// a file there, or to read one whose bytes leave the machine (an upload) or reach the game's
// Lua: each level is entered from the one above it (IFolder::OpenSubfolder), so a symbolic link
// on the way is followed only when it belongs to the engine's user or to root: one that another
// user planted in a folder he may write (a shared save folder) sends nothing elsewhere. In the
// game folder a link is also judged by where it leads: only into the game folder or the save
// folder (a game's archive may carry links to anywhere, and unpacking makes them the player's).
// The save folder elsewhere (the fallback in the player's data folder) is the player's, and its
// links are followed. The base folder itself is taken as it is (whoever chose it trusts it),
// except that one named in the game folder must lie there or in the save folder.
//
// A native path ("/" separated) has its base as follows: a relative one lies below the
// current folder (the game folder, or the save folder where a caller made that current),
// every level walked; an absolute one lies in its own folder, which is taken as it is.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrin {

class IFolder;

// Splits nativePath into its base folder ("" is the current folder) and the part below it.
void SplitNativePath(const std::string& nativePath, std::string& folder, std::string& relative);
// The elements of a relative native path, empty ones too, split at raw '/' bytes (a native
// name is UTF-8, whose bytes must not be read as Shift_JIS).
std::vector<std::string> SplitNativeLevels(const std::string& relative);
// True when every level is a plain name: not empty, ".", or "..".
bool ArePlainLevels(const std::vector<std::string>& levels);
// True when path is folder or lies below it (both absolute, as the kernel names them).
bool IsAtOrBelow(const std::string& path, const std::string& folder);

// Opens the folder nativeFolder ("" is the current folder), then each of levels in turn
// below it, making the missing ones when make is set. Null on failure, with a description
// in error (when given); a link refused on the way is also reported on stderr.
std::unique_ptr<IFolder> OpenFolderBelow(const std::string& nativeFolder, const std::vector<std::string>& levels,
                                         bool make, std::string* error);
// Removes the file at nativePath, its folders entered as above: the entry itself goes (a
// link, never what it points to), a folder never. True on failure, with a description in
// error (when given).
bool RemoveFileBelow(const std::string& nativePath, std::string* error);
// Opens the regular file at nativePath for reading, its folders entered as above and the
// file itself reached under the same rule: a link there is followed only when it, and every
// link on the way to its target, is the engine's user's or root's; a folder, a FIFO or a
// device is never opened, nor in the game folder a file with a name elsewhere (a hard link made
// by unpacking may be another name of any file of the player's; names that all lie in the game
// folder are counted, see CGameLinkCensus). Null on failure, with a description in error
// (when given); a refusal (a link of another user, a file that is no regular file) is also reported on stderr.
std::FILE* OpenFileBelow(const std::string& nativePath, std::string* error);

// The same for a relative native path below nativeFolder ("" is the current folder), which is
// taken as it is while every level of relative is walked: for files of the save folder, wherever
// it lies.
bool RemoveFileInside(const std::string& nativeFolder, const std::string& relative, std::string* error);
std::FILE* OpenFileInside(const std::string& nativeFolder, const std::string& relative, std::string* error);
// Opens the regular file relative below nativeFolder with a stdio mode that writes (see
// IFolder::OpenWrite), its folders entered as above and the file itself never a link. Null on
// failure, with a description in error (when given); a refusal is also reported on stderr.
std::FILE* OpenFileForWriteInside(const std::string& nativeFolder, const std::string& relative, const std::string& mode,
                                  std::string* error);
// What a file read by name (CFile) is read for, which says where a link in the game folder may
// lead it (see IsReachable).
enum class EFileUse {
    // Pictures, sounds, movies, fonts: into the game and save folders, and into the system's
    // shared data folders ("/usr/share", "/usr/local/share"), where distributions link the fonts
    // and data of the games they package.
    Media,
    // The game's code or variables (scripts, tag definitions, saves): into the game and save
    // folders only, and a file there with more than one name (a hard link) is refused unless
    // every name lies in the game folder.
    Code,
    // What the game is told of a file's bytes (its CRC, its time): as Code.
    Facts,
};
// For files read by name: false when the open file, opened by the native name shown, lies
// where use may not reach, which after the names are confined (GamePath.h) means a link on
// the way led out (or, for Code and Facts, that the file has another name that may lie
// anywhere: one not found in the game folder); said on the log. A name in a save folder outside the game folder is the
// player's and always true, as is everything before a game is entered.
bool IsReachable(std::FILE* file, const std::string& shown, EFileUse use);
// IsReachable for Code.
bool IsInGameFolders(std::FILE* file, const std::string& shown);
// The first file refused as the game's code since the last Forget for another name the player's
// programs may have made (a game folder copied with "cp -al", or deduplicated with hard links),
// as shown; "" when none was. The player is told of it with what to do (a copy that does not keep
// hard links). A file refused because the program was closing before its names were counted is
// not recorded.
std::string FirstCodeRefusedForOtherNames();
void ForgetCodeRefusedForOtherNames();
// Called with the file as shown the first time (since the last Forget) a file is refused as
// above, on the thread that read it; empty, nothing is called.
void SetCodeRefusedForOtherNamesListener(std::function<void(const std::string&)> listener);
// Renames the file from to to, both relative below nativeFolder and in the same folder there
// (an entry at to is replaced; a link is moved, never what it points to). True on failure,
// with a description in error (when given).
bool RenameFileInside(const std::string& nativeFolder, const std::string& from, const std::string& to,
                      std::string* error);

}  // namespace kestrin
