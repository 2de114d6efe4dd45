/*
 * Judges whether every hard link of a file lies inside the game folder, by counting the multi-name
 * regular files that one walk of that folder finds. The counts are kept in one instance, guarded
 * by m_guard, until the game folder changes, Forget or SetLimits clears them, or a walk is
 * stopped. Judge walks the folder first if nothing is counted, then asks Lookup. It walks once
 * more only when the file is missing from a complete count. WalkFolder recurses with a shared
 * entry budget, depth limit and set of entered folders, and stops early when the CCloseWatch
 * reports a close.
 */
#include "CORE/CGameLinkCensus.h"

#include <memory>
#include <vector>

#include "CORE/CCloseWatch.h"
#include "CORE/CLogWindow.h"
#include "CORE/DisplayText.h"
#include "CORE/FolderWalk.h"
#include "CORE/StringHelpers.h"

namespace kestrin {

CGameLinkCensus& CGameLinkCensus::Instance() {
    static CGameLinkCensus census;
    return census;
}

CGameLinkCensus::EAnswer CGameLinkCensus::Judge(const std::string& gameFolder, const SFileStatus& status) {
    CGameLinkCensus& census = Instance();
    std::lock_guard<std::mutex> lock(census.m_guard);
    // A different game folder drops everything counted for the previous one, including the record
    // of recounts.
    if (census.m_folder != gameFolder) {
        census.m_counts.clear();
        census.m_recounted.clear();
        census.m_counted = false;
        census.m_folder = gameFolder;
    }
    bool walked = false;
    // The first judgment after a reset, a SetLimits or a stopped walk counts the folder. The lock
    // stays held for the whole walk, so other callers wait for it.
    if (!census.m_counted) {
        if (!census.Walk(gameFolder)) return EAnswer::Stopped;
        walked = true;
    }
    bool missing = false;
    EAnswer answer = census.Lookup(status, missing);
    // Made or linked since the count: counted again, once for each status the file is met with (a
    // folder past the limits, or a file the walk does not reach, is not walked at every read).
    const Key key(status.device, status.inode);
    const std::pair<int64_t, int64_t> seen(status.ChangedStamp(), status.names);
    // Recount only when the last walk was complete and did not just run, since an incomplete walk
    // would miss the file again. m_recounted lets each distinct pair of status stamp and name
    // count cause at most one walk.
    if (missing && !walked && census.m_complete) {
        const auto before = census.m_recounted.find(key);
        if (before == census.m_recounted.end() || before->second != seen) {
            census.m_recounted[key] = seen;
            if (!census.Walk(gameFolder)) return EAnswer::Stopped;
            answer = census.Lookup(status, missing);
        }
    }
    return answer;
}

void CGameLinkCensus::Forget() {
    CGameLinkCensus& census = Instance();
    std::lock_guard<std::mutex> lock(census.m_guard);
    census.m_counts.clear();
    census.m_recounted.clear();
    census.m_counted = false;
    census.m_folder.clear();
    census.m_stopped = false;
}

bool CGameLinkCensus::WasStopped() {
    CGameLinkCensus& census = Instance();
    std::lock_guard<std::mutex> lock(census.m_guard);
    return census.m_stopped;
}

void CGameLinkCensus::SetLimits(const SLimits& limits) {
    CGameLinkCensus& census = Instance();
    std::lock_guard<std::mutex> lock(census.m_guard);
    census.m_limits = limits;
    census.m_counts.clear();
    census.m_counted = false;
}

uint64_t CGameLinkCensus::Walks() {
    CGameLinkCensus& census = Instance();
    std::lock_guard<std::mutex> lock(census.m_guard);
    return census.m_walks;
}

bool CGameLinkCensus::Walk(const std::string& gameFolder) {
    // Counts restart empty, and m_counted is set only at the end, so a stopped walk leaves the
    // next Judge to walk again.
    ++m_walks;
    m_counts.clear();
    m_counted = false;
    m_complete = true;
    m_entries = 0;
    std::unique_ptr<IFolder> top = GetFileSystem()->OpenFolder(gameFolder);
    CCloseWatch watch;
    std::set<Key> entered;
    SFileStatus own;
    // Stat returns false on success. The top folder is marked as entered, so a mount of it inside
    // is not walked a second time.
    if (!GetFileSystem()->Stat(gameFolder, own)) entered.insert(Key(own.device, own.inode));
    // A game folder that does not open leaves no counts but m_counted true. Every file is then
    // judged NotAll, with no recount.
    if (!top) {
        m_complete = false;
    } else if (!WalkFolder(*top, gameFolder, 0, watch, entered)) {
        m_counts.clear();
        m_stopped = true;
        return false;
    }
    m_counted = true;
    if (!m_complete)
        Log(ELogLevel::Warning, "files",
            "the names of the game folder %s were not all counted (past %llu entries, %d levels, or a folder that "
            "cannot be read): a file of more than one name not found there is not read as the game's code",
            PathToShow(gameFolder).c_str(), static_cast<unsigned long long>(m_limits.maxEntries), m_limits.maxDepth);
    return true;
}

bool CGameLinkCensus::WalkFolder(IFolder& folder, const std::string& path, int depth, CCloseWatch& watch,
                                 std::set<Key>& entered) {
    std::vector<std::string> names;
    // List reports failure with true. A folder past the depth limit or one that cannot be listed
    // has its names left out, and the walk goes on elsewhere.
    if (depth > m_limits.maxDepth || folder.List(names)) {
        m_complete = false;
        return true;
    }
    for (const std::string& name : names) {
        if (watch.Tick()) return false;
        // m_entries runs across the whole walk, so once it passes maxEntries, each enclosing
        // folder's loop also ends at its next entry.
        if (++m_entries > m_limits.maxEntries) {
            m_complete = false;
            return true;
        }
        SFileStatus status;
        // Entries that cannot be stat'ed and symbolic links are skipped, so a link is never
        // followed.
        if (folder.StatEntry(name, status) || status.symbolicLink) continue;
        if (status.kind == EFileKind::Directory) {
            // A folder met again (mounted a second time inside) would count its names twice.
            if (!entered.insert(Key(status.device, status.inode)).second) continue;
            std::unique_ptr<IFolder> below = folder.OpenSubfolder(name, false);
            if (!below) {
                m_complete = false;
                continue;
            }
            if (!WalkFolder(*below, JoinPath(path, name), depth + 1, watch, entered)) return false;
        } else if (status.kind == EFileKind::Regular && status.names > 1) {
            // The key is device and inode, so every name of one file lands in one SCount. For
            // example, a file with 2 names found under a and b gets a found list of size 2.
            SCount& count = m_counts[Key(status.device, status.inode)];
            if (count.found.empty()) {
                count.names = status.names;
                count.statusStamp = status.ChangedStamp();
            } else if (count.names != status.names || count.statusStamp != status.ChangedStamp()) {
                count.steady = false;
            }
            count.found.push_back(JoinPath(path, name));
        }
    }
    return true;
}

namespace {

// True when the native path still names the file key (a link there not followed).
bool StillNames(const std::string& path, uint64_t device, uint64_t number) {
    std::string folder;
    std::string name;
    SplitNativePath(path, folder, name);
    // The entry is stat'ed through its parent folder, so a symbolic link now standing at the path
    // is seen as a link rather than followed.
    std::unique_ptr<IFolder> parent = GetFileSystem()->OpenFolder(folder);
    SFileStatus status;
    return parent && !parent->StatEntry(name, status) && !status.symbolicLink && status.device == device &&
           status.inode == number;
}

}  // namespace

CGameLinkCensus::EAnswer CGameLinkCensus::Lookup(const SFileStatus& status, bool& missing) const {
    const auto it = m_counts.find(Key(status.device, status.inode));
    // Its names changed since they were counted: one removed here and one made elsewhere leave as
    // many, so each name found must still be there.
    missing = it == m_counts.end() || it->second.names != status.names ||
              it->second.statusStamp != status.ChangedStamp() || !it->second.steady;
    // Fewer names found than the file has (2 names, 1 found) means a name lies outside. The result
    // is NotAll, but missing stays false, so Judge does not walk again for it.
    if (missing || static_cast<int64_t>(it->second.found.size()) != status.names) return EAnswer::NotAll;
    // Equal counts are not enough, because each found path must still name this very file. A path
    // that is gone sets missing, which lets Judge recount once.
    for (const std::string& path : it->second.found) {
        if (!StillNames(path, status.device, status.inode)) {
            missing = true;
            return EAnswer::NotAll;
        }
    }
    return EAnswer::AllInside;
}

}  // namespace kestrin
