#pragma once
// From the file names games use to the native paths of this system. Scripts and archives
// name files with "\" (sometimes "/"), in any letter case, in the game's encoding (see
// CGameFileNames.h); games unpacked here may hold the files of a Shift_JIS game under
// either the Shift_JIS or the UTF-8 form of a name.
#include <string>
#include <vector>

namespace kestrin {

// Finds the existing native path a game file name stands for: the name as it is first,
// then each folder level matched without regard to letter case (and in its UTF-8 form).
// True when nothing matches; native is left untouched then.
bool ResolveGamePath(const std::string& name, std::string& native);
// The native path to create a file or folder at: the levels that exist as ResolveGamePath
// finds them (in either spelling, so that no second spelling of one is made); the missing
// rest as given, except that a Shift_JIS game's names are created in their UTF-8 form.
// Every file and folder a game makes is named here.
std::string ResolveGamePathForWrite(const std::string& name);
// The entry names of the folder that holds an existing game file; true when the file is
// not found or its folder cannot be listed.
bool ListGameFolderOf(const std::string& name, std::vector<std::string>& names);
// Forgets the cached folder listings.
void ClearGamePathCache();
// A game file name made relative and clean: "\" to "/", "." and empty elements dropped,
// ".." applied. False for absolute names, drive letters and ".." that leaves the folder.
bool NormalizeFolderName(const std::string& name, std::string& out);

}  // namespace kestrin
