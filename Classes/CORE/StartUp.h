#pragma once
// The pieces of start-up that the entry point (Application/KestrinMain.cpp) strings
// together: the command line, locating the game, "system.ini", the save folder.
#include <map>
#include <string>
#include <vector>

#include "CORE/GameCodeDigest.h"

namespace kestrin {

class CIni;

using ArgumentMap = std::map<std::string, std::string>;

// Adds the switches ("/name value", "-name value") and numbered bare tokens ("0", "1",
// ...) of a command line to arguments. Blanks are spaces only; values may be quoted
// with '"' or '\''.
void ParseCommandLine(const char* commandLine, ArgumentMap& arguments);

// Index of the GAME argument in argv (the first argument, unless it is a switch), or 0.
// An argument starting with "/" is a game when that path exists or holds another "/".
int FindGameArgument(int argc, char** argv);

// Adds argv[1..] to arguments by the rules of ParseCommandLine, each element being one
// token as the shell split it: GAME and elements not starting with "/" or "-" are bare
// tokens, any other element is a switch whose value is the next element unless that one
// is a switch too. Nothing is re-split or unquoted, so every argument comes back whole
// (the command-line grammar has no escapes: it could not carry a value holding a blank
// and both kinds of quote).
void ParseArgumentVector(int argc, char** argv, int gameIndex, ArgumentMap& arguments);

struct GameLocation {
    std::string applicationPath;  // the named ".exe", else the engine executable
    std::string gameDataPath;     // the game folder (absolute, no trailing "/")
    std::string rootArchivePath;
};

// Resolves GAME (a folder, a game's ".exe", a ".pfs", or "" for the executable's own
// folder) and picks the root archive, through the file-system service; names are matched
// without regard to letter case where their exact spelling is absent. Returns true on
// failure with error set.
bool LocateGame(const std::string& game, const std::string& executablePath, GameLocation& out, std::string& error);

// LocateGame, then "ApplicationPath", the game folder as the current directory and
// "GameDataPath", and the root archive; a note on stderr says where the game is. The
// program and the test harness both start a game through this. True on failure.
bool EnterGame(const std::string& game, const std::string& executablePath, GameLocation& out, std::string& error);

// Reads the loose "system.ini" of the current folder into the "ini." dynamic variables
// (all defaults when it is missing).
void LoadSystemIni();
// The same from a parsed file.
void ApplySystemIni(const CIni& ini);

// Why the boot script ("ini.Boot") could not start, for the start-up error line: what is
// missing and where it was looked for (the game folder and the root archive).
std::string DescribeBootScriptFailure();

// What start-up tells the player of the saves beside the save folder it chose, and what it read.
struct SSaveFolderNotices {
    // Folders of saves that record no game (an earlier version kept them for every game of a
    // folder name): never read, named at every start while they hold saves.
    std::vector<std::string> unrecorded;
    // Folders of saves of a game gone from every path they served that may be this game's from
    // before an update (one of those paths had this game folder's last name, or the game there
    // had the same file names): never read, named while the game's own folder holds no saves.
    struct SFormer {
        std::string folder;
        std::vector<std::string> paths;  // where its game was
    };
    std::vector<SFormer> former;
    // How the game was known by its code (GameCodeDigest.h): what was read, or that it was
    // recalled; nothing when the save folder did not need it.
    SCodeDigest code;
    // A request to close (SIGTERM, the window's close) came while the game's code was read: no
    // folder was chosen, and "" was returned. The game should not start.
    bool stopped = false;
};

// The save folder for ini.SavePath, below the game folder: created with the folders on the way
// when missing. When it cannot be used (it leaves the game folder, it is a link leading out, it
// cannot be written), the game's fallback folder in $XDG_DATA_HOME/kestrin is used instead, and
// a line says so. That folder is found again by the game's real path, and by the digest of its
// code (GameCodeDigest.h) after the game was moved, renamed or mounted elsewhere: it is taken
// along when no path it served still holds that code, shared when one does (two copies). A game
// with other code never gets it. At the path it serves, a game whose listing is the one recorded
// is known without its code read. Folders of saves that record no game (an earlier version's, kept
// for every game of a folder name) are never read: they are added to notices at every start while
// they hold saves, for the player's box, as are the folders of a game gone from where it was that
// may be this one before an update; a folder the player moved into the fallback folder, as the
// line asks, has its files taken in, keeping any file of the same name the engine wrote meanwhile
// as "<name>.before-move". A game whose save folder can be written while the fallback folder of
// its path holds saves (a read-only copy made writable) keeps saving in the fallback folder.
std::string PrepareSaveFolder(const std::string& gameDataPath, const std::string& savePath,
                              SSaveFolderNotices* notices = nullptr);

// The name of the game's fallback folder: the game folder's last name and a digest of its real
// path, so that two games in folders of one name never share one, whatever path led to either.
// The folder records the real path of its game, and one that records another or none is not used.
std::string FallbackSaveFolderName(const std::string& gameDataPath);

}  // namespace kestrin
