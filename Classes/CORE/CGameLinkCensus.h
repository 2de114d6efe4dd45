#pragma once
// The names the game folder gives its files of more than one name (hard links), counted by one
// walk of the folder: a file whose every name was found there (an author's archive that carried
// one script under two names, unpacked by tar) is as safe as any, while one with a name
// elsewhere may be any file of the player's. The walk never follows a link, enters each folder
// once (a folder mounted twice is not counted twice) and is bounded; it is made when a file of
// more than one name is first judged and kept for the game folder, made again only when a file
// is missing from it or changed its names since. A request to close stops it.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CORE/Platform/IFileSystem.h"

namespace kestrin {

class CCloseWatch;
class IFolder;

class CGameLinkCensus {
public:
    struct SLimits {
        // The most entries looked at (files, folders, links) and the deepest folder entered.
        uint64_t maxEntries = 250000;
        int maxDepth = 64;
    };
    enum class EAnswer {
        // Every name of the file lies in the game folder.
        AllInside,
        // Not all of its names were found there (or the file changed while it was counted).
        NotAll,
        // A request to close stopped the walk before it was told.
        Stopped,
    };

    // Whether every name of the file of status (as IFileSystem::StatOpenFile gives it, of a file
    // that lies in the game folder) lies in the game folder gameFolder (where it lies, links
    // resolved). Safe from any thread; one walk at a time.
    static EAnswer Judge(const std::string& gameFolder, const SFileStatus& status);
    // Forgets what was counted, and that a walk was stopped.
    static void Forget();
    // True once a walk was stopped by a request to close since the last Forget.
    static bool WasStopped();
    static void SetLimits(const SLimits& limits);
    // How many walks were made since the process started.
    static uint64_t Walks();

private:
    struct SCount {
        // The names found, each a native path.
        std::vector<std::string> found;
        int64_t names = 0;
        int64_t statusStamp = 0;
        // False when the file was seen with different statuses during the walk (it changed).
        bool steady = true;
    };
    using Key = std::pair<uint64_t, uint64_t>;

    CGameLinkCensus() = default;
    static CGameLinkCensus& Instance();
    // Counts the names of gameFolder anew; false when a request to close stopped it.
    bool Walk(const std::string& gameFolder);
    // False when a request to close stopped it.
    bool WalkFolder(IFolder& folder, const std::string& path, int depth, CCloseWatch& watch, std::set<Key>& entered);
    // AllInside or NotAll by what was counted; missing: the file was not among them, or its names
    // changed since (one of those found is gone).
    EAnswer Lookup(const SFileStatus& status, bool& missing) const;

    std::mutex m_guard;
    SLimits m_limits;
    std::string m_folder;
    bool m_counted = false;
    bool m_stopped = false;
    // False when the last walk stopped at a limit or at a folder it could not read.
    bool m_complete = false;
    uint64_t m_entries = 0;
    uint64_t m_walks = 0;
    std::map<Key, SCount> m_counts;
    // The files counted again for not being found as they were, with the status (status stamp and
    // names) that made it.
    std::map<Key, std::pair<int64_t, int64_t>> m_recounted;
};

}  // namespace kestrin
