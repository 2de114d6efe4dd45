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
#include <cstdint>
#include <string>

namespace kestrin {

struct SCodeDigestLimits {
    // The most bytes read (files and archive entries that are not media, and archive indexes).
    uint64_t maxBytes = uint64_t(256) << 20;
    // The most entries counted (files, folders, archive entries).
    uint64_t maxEntries = 100000;
};

struct SCodeDigest {
    // Hexadecimal SHA-1 of what was read; "" when the game could not be identified: past a
    // limit, or the folder cannot be read.
    std::string hex;
    bool pastLimit = false;
    uint64_t bytesRead = 0;
    uint64_t entries = 0;
    // How long it took, by the wall clock.
    uint32_t milliseconds = 0;
};

// The digest of the code of the game in the folder (a native path).
SCodeDigest DigestGameCode(const std::string& gameFolder, const SCodeDigestLimits& limits = SCodeDigestLimits());

// True when a file of this name counts as a picture, a sound, a movie or a font.
bool IsMediaFile(const std::string& name);

}  // namespace kestrin
