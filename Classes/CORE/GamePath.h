#pragma once
// From the file names games use to the native paths of this system. Scripts and archives
// name files with "\" (sometimes "/"), in any letter case, in the game's encoding (see
// CGameFileNames.h); games unpacked here may hold the files of a Shift_JIS game under
// either the Shift_JIS or the UTF-8 form of a name.
#include <cstddef>
#include <string>
#include <vector>

namespace kestrin {

// The longest native name this system takes, its ending zero included (PATH_MAX): a longer
// name, or one of more levels than such a name can hold, is refused before any look-up, so
// that no name costs more than one pass over it.
constexpr size_t kMaxNativeName = 4096;
constexpr size_t kMaxNameLevels = kMaxNativeName / 2;

// Where a file name a game gives lies: in the game folder or in the save folder. A relative
// name lies below the game folder (the current one), or below the save folder when
// saveRelative (the names of saves and screenshots); ".", empty levels and ".." are applied,
// and a ".." that climbs above where the name starts is refused. An absolute name lies in
// whichever of the two folders holds it ("GameDataPath", "SaveDataPath"), its levels compared
// as the game writes them: "\" or "/", any letter case, in the game's encoding or in UTF-8. A
// name below the save folder's own name ("ini.SavePath", such as "save\slot1.dat") lies in
// the save folder wherever that is (the fallback in the player's data folder, the harness's
// folder). folder is then "" for the game folder, else the save folder's native path;
// relative the clean "/" separated rest, spelled as given (empty for the folder itself).
// False for any other absolute name, a drive letter, a name holding a NUL byte and one too
// long for this system.
bool PlaceGameName(const std::string& name, bool saveRelative, std::string& folder, std::string& relative);
// PlaceGameName (not relative to the save folder) for a name that may stand for a folder
// itself: the save folder's own name ("save") is then the save folder wherever that is, with
// relative empty, as the folder a player is shown where the saves and screenshots are.
bool PlaceGameFolderName(const std::string& name, std::string& folder, std::string& relative);
// The name to hand the file layer for a placed name: relative below the current folder (the
// game folder), or absolute in the save folder.
std::string PlacedPath(const std::string& folder, const std::string& relative);
// The native spelling of the placed name below folder: of the existing file (matched as
// ResolveGamePath matches), or, making (to create one), of the levels that exist. False when
// it does not exist, or its spelling leaves the folder.
bool SpellPlacedName(const std::string& folder, std::string& relative, bool making);
// For a relative name below the save folder's own name while the save folder lies elsewhere
// (PlaceGameName places it there): the same name as a file the game ships in its own folder,
// clean and relative, which a read falls back to where the save folder has no such file.
// False for any other name (and while SetRelativeNamesInSaveFolder is on).
bool ShippedGameName(const std::string& name, std::string& relative);
// While set, the save folder is the current folder (a look-up made from there): relative
// names are placed below it, and none is taken for the save folder's own name.
void SetRelativeNamesInSaveFolder(bool inSaveFolder);

// Every name a game gives for a file to read (scripts, BOOT, pictures, sounds, movies, fonts:
// whatever the pack-aware open reads) passes here: it is taken when PlaceGameName places it.
// confined is then the native name to open: "." and ".." applied, so that no link on the way
// decides where a ".." leads; a relative name of the game folder stays relative (the archives
// are searched by it), one placed in the save folder is its path there (relative when the
// save folder lies in the game folder), an absolute one is spelled as the folder is on disk.
// Before a game folder is entered (tools, unit tests) only the NUL byte and the length are
// judged, and the name is kept as given.
bool ConfineGameName(const std::string& name, std::string& confined);
// ConfineGameName, saying on the log why a name is refused (once for a name and the
// spellings tried from it at the same moment, such as "bg" then "bg.png").
bool ConfineGameNameOrSay(const std::string& name, std::string& confined);

// Finds the existing native path a game file name stands for: the name as it is first,
// then each folder level matched without regard to letter case (and in its UTF-8 form).
// True when nothing matches (and for a name too long, or holding a NUL byte); native is left
// untouched then. The walk makes one look-up or listing per level at most.
bool ResolveGamePath(const std::string& name, std::string& native);
// The native path to create a file or folder at: the levels that exist as ResolveGamePath
// finds them (in either spelling, so that no second spelling of one is made); the missing
// rest as given, except that a Shift_JIS game's names are created in their UTF-8 form.
// Every file and folder a game makes is named here. Empty for a name too long or holding a
// NUL byte.
std::string ResolveGamePathForWrite(const std::string& name);
// The entry names of the folder that holds an existing game file; true when the file is
// not found or its folder cannot be listed.
bool ListGameFolderOf(const std::string& name, std::vector<std::string>& names);
// Forgets the cached folder listings.
void ClearGamePathCache();
// A game file name made relative and clean: "\" to "/", "." and empty elements dropped,
// ".." applied. False for absolute names, drive letters, ".." that leaves the folder and a
// name holding a NUL byte (which the system would end there).
bool NormalizeFolderName(const std::string& name, std::string& out);

}  // namespace kestrin
