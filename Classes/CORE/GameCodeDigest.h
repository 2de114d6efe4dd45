#pragma once
// What identifies a game by its content rather than by where it lies: a digest of its code.
// A game saving to the player's data folder is found again through it after it was moved,
// renamed or mounted elsewhere, while a game with any other code never matches it.
//
// Every entry of the game folder counts by its name (relative, as stored) and size; files that
// are not media (scripts, Lua, "system.ini", "tag.ini", executables, data files of any kind)
// count by their bytes too. Media are every format the engine reads as a picture, a sound, a
// movie or a font (its own ".mja" movies and ".rft" fonts among them, and every container its
// movie player opens) and the pictures games ship that it does not read (PSD, BMP, GIF, ...). A pack archive counts by
// its index: each entry's name and size, and the bytes of those that are not media, so that a game of gigabytes of
// packed pictures and movies is identified by reading its scripts alone. Media count by name (their extension) and
// size, their bytes never opened (on a disc, a seek per picture would take minutes): which file a game reads as code is
// its code's choice, and the code counts whole. Symbolic links count by their name only (they are never followed:
// nothing outside the game folder is read).
//
// Before anything is read, the folder is listed: every entry's name, kind, size, times of change
// and inode number. A game found where it was at an earlier start, its listing unchanged, is
// known by the digest made then, without a byte read (see DigestGameCode). A request to close
// (SIGTERM, the window's close) is looked for as the listing and the reading go.
#include <cstdint>
#include <string>

namespace kestrin {

class CCloseWatch;

struct SCodeDigestLimits {
    // The most bytes read (files and archive entries that are not media, and archive indexes).
    uint64_t maxBytes = uint64_t(256) << 20;
    // The most entries counted (files, folders, archive entries).
    uint64_t maxEntries = 100000;
};

struct SCodeDigest {
    // Hexadecimal SHA-1 of what was read; "" when the game could not be identified: past a
    // limit, the folder cannot be read, or a request to close came first.
    std::string hex;
    // Hexadecimal SHA-1 of the listing (names, kinds, sizes, modification and status-change
    // times, inode numbers); "" when the folder could not be listed whole.
    std::string listing;
    // Hexadecimal SHA-1 of the names and kinds alone: the same for a game whose files were only
    // changed, not added, removed or renamed (an update of its scripts); "" as listing.
    std::string names;
    bool pastLimit = false;
    // A request to close was seen: nothing more was read.
    bool stopped = false;
    // hex is the known one: the listing matched it, nothing was read.
    bool recalled = false;
    uint64_t bytesRead = 0;
    uint64_t entries = 0;
    // How long it took, by the wall clock.
    uint32_t milliseconds = 0;
};

// A digest made before, with the listing of the folder it was made of.
struct SKnownCode {
    std::string listing;
    std::string hex;
};

// The digest of the code of the game in the folder (a native path). With known, a folder whose
// listing is still known->listing is taken to hold known->hex, and nothing is read: the caller
// decides where that may be trusted (a listing copies easily onto an image made for the
// purpose). With watch, a request to close ends the work within a few entries or 64 KiB read
// (stopped set).
SCodeDigest DigestGameCode(const std::string& gameFolder, const SCodeDigestLimits& limits = SCodeDigestLimits(),
                           CCloseWatch* watch = nullptr, const SKnownCode* known = nullptr);

// True when a file of this name counts as a picture, a sound, a movie or a font.
bool IsMediaFile(const std::string& name);

}  // namespace kestrin
