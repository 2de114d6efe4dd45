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

// Every name a game gives for a file to read (scripts, BOOT, pictures, sounds, movies, fonts:
// whatever the pack-aware open reads) passes here. It is taken when it lies inside the game
// folder (the current one) or the save folder: relative, with no ".." that climbs above the
// folder it starts in, or absolute and below the game folder ("GameDataPath") or the save
// folder ("SaveDataPath"). A name that climbs out, any other absolute name, a drive letter, a
// "\\server" name, a name holding a NUL byte and one too long for this system are refused.
// confined is then the native name to open: "." and ".." applied, so that no link on the way
// decides where a ".." leads. Before a game folder is entered (tools, unit tests) only the
// NUL byte and the length are judged, and the name is kept as given.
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
