#include "SCRIPT/CSaveData.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "CORE/CBinaryStream.h"
#include "CORE/CCloseWatch.h"
#include "CORE/CGameFileNames.h"
#include "CORE/CLogWindow.h"
#include "CORE/CSerializer.h"
#include "CORE/FileReplace.h"
#include "CORE/FolderWalk.h"
#include "CORE/GamePath.h"
#include "CORE/Platform/IFileSystem.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/CSaveDataMembers.h"
#include "SCRIPT/ScriptMessages.h"

namespace kestrin {

namespace {

const char kMagic[3] = {'B', 'O', 'W'};

// A strict reader over a member's bytes where they lie: save files are outside data, so every
// count and length is checked against the bytes that are left, and nothing is copied or
// allocated for what is only checked. Reads return true on failure.
struct SCursor {
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t at = 0;

    size_t Remaining() const { return size - at; }
    bool Int(int32_t& value) {
        if (Remaining() < 4) return true;
        value = DecodeInt32(data + at);
        at += 4;
        return false;
    }
    // A count of elements that take at least minimum bytes each.
    bool Count(uint32_t minimum, int32_t& count) {
        if (Int(count) || count < 0) return true;
        return static_cast<uint64_t>(count) * minimum > Remaining();
    }
    // As the archive reads strings: the stored bytes up to the first zero byte.
    bool Text(const char*& text, size_t& length) {
        int32_t stored = 0;
        if (Int(stored) || stored < 0 || static_cast<size_t>(stored) > Remaining()) return true;
        text = reinterpret_cast<const char*>(data + at);
        const void* zero = std::memchr(text, 0, static_cast<size_t>(stored));
        length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : static_cast<size_t>(stored);
        at += static_cast<size_t>(stored);
        return false;
    }
};

// What walking a member came to.
enum class EWalk { kDone, kDamaged, kCut };

// The cursor at the start of an unindexed member's bytes; false when the image lacks it.
bool MemberCursor(CSerializer& archive, unsigned key, SCursor& cursor) {
    if (archive.FindMember(key, false)) return false;
    const CBinaryStream::CMemoryInfo* flat = archive.GetStream()->GetFlat();
    if (!flat || !flat->data) return false;
    cursor.data = flat->data;
    cursor.size = flat->size;
    cursor.at = archive.GetStream()->GetPosition();
    if (cursor.at > cursor.size) cursor.at = cursor.size;
    return true;
}

bool HasPrefix(const char* name, size_t length, char space) {
    return length >= 2 && name[0] == space && name[1] == '.';
}
bool HasPrefix(const std::string& name, char space) { return HasPrefix(name.data(), name.size(), space); }

// A member of name -> value strings: each(name, value) for every name of the given space.
template <class Each>
EWalk WalkVariables(SCursor cursor, char space, CCloseWatch& watch, Each each) {
    int32_t count = 0;
    if (cursor.Count(8, count)) return EWalk::kDamaged;
    for (int32_t i = 0; i < count; ++i) {
        if (watch.Tick()) return EWalk::kCut;
        const char* name = nullptr;
        const char* value = nullptr;
        size_t nameLength = 0, valueLength = 0;
        if (cursor.Text(name, nameLength) || cursor.Text(value, valueLength)) return EWalk::kDamaged;
        if (HasPrefix(name, nameLength, space)) each(name, nameLength, value, valueLength);
    }
    return EWalk::kDone;
}

// The read blocks member: per script file its name and its indexes. onFile(name, count) comes
// first, then onIndex(index) for each index. Saves list the indexes in ascending order (the
// set they come from is sorted): a list that goes down is damage, so that a load never has to
// sort millions of them in one call that no close request could stop.
template <class OnFile, class OnIndex>
EWalk WalkReadBlocks(SCursor cursor, CCloseWatch& watch, OnFile onFile, OnIndex onIndex) {
    int32_t files = 0;
    if (cursor.Count(8, files)) return EWalk::kDamaged;
    for (int32_t i = 0; i < files; ++i) {
        if (watch.Tick()) return EWalk::kCut;
        const char* file = nullptr;
        size_t length = 0;
        int32_t count = 0;
        if (cursor.Text(file, length) || cursor.Count(4, count)) return EWalk::kDamaged;
        onFile(file, length, count);
        int32_t previous = INT32_MIN;
        for (int32_t k = 0; k < count; ++k) {
            if (watch.Tick()) return EWalk::kCut;
            int32_t index = 0;
            cursor.Int(index);  // counted above: the bytes are there
            if (index < previous) return EWalk::kDamaged;
            previous = index;
            onIndex(index);
        }
    }
    return EWalk::kDone;
}

// Sets every variable of the space that the member holds, as strings; true when a close
// request stopped it (the store then holds part of them).
bool SetVariables(COruVariables& store, const SCursor& variables, char space, CCloseWatch& watch) {
    std::string name, value;
    const EWalk walk = WalkVariables(variables, space, watch,
                                     [&](const char* n, size_t nameLength, const char* v, size_t valueLength) {
                                         name.assign(n, nameLength);
                                         value.assign(v, valueLength);
                                         store.SetString(name, value);
                                     });
    return walk == EWalk::kCut;
}

// The variables of a space as a member of name -> value strings, in the store's order, with
// their texts borrowed (the archive holds the names and the small texts, about the file's
// size): no map of their names is built, which would take several times that.
void SaveVariables(CSerializer& archive, const COruVariables& store, char space, unsigned key) {
    int32_t count = 0;
    for (const auto& variable : store.GetTable()) count += HasPrefix(variable.first, space) ? 1 : 0;
    archive.BeginMember(key, false);
    archive.SaveInt(count, 0);
    for (const auto& variable : store.GetTable()) {
        if (!HasPrefix(variable.first, space)) continue;
        archive.SaveString(variable.first, 0);
        archive.SaveStringBorrowed(variable.second.GetString(), 0);
    }
}

// The archive's index (int32 n, then n pairs of key and offset) must be whole and point
// inside the image: a cut-off file would otherwise read as one without members.
bool CheckIndex(const unsigned char* image, size_t size) {
    if (size == 0) return false;
    auto read = [image](size_t at) {
        return static_cast<int32_t>(static_cast<uint32_t>(image[at]) | (static_cast<uint32_t>(image[at + 1]) << 8) |
                                    (static_cast<uint32_t>(image[at + 2]) << 16) |
                                    (static_cast<uint32_t>(image[at + 3]) << 24));
    };
    if (size < 4) return true;
    int32_t count = read(0);
    if (count < 0 || (size - 4) / 8 < static_cast<size_t>(count)) return true;
    size_t start = 4 + static_cast<size_t>(count) * 8;
    for (int32_t i = 0; i < count; ++i) {
        int32_t offset = read(4 + static_cast<size_t>(i) * 8 + 4);
        if (offset < 0 || static_cast<size_t>(offset) < start || static_cast<size_t>(offset) >= size) return true;
    }
    return false;
}

}  // namespace

CSaveData::CSaveData(CMainScreen* screen, CMainScript* owner) : m_screen(screen), m_owner(owner) {
    // One for the process: every interpreter's saves share the archive's registry.
    static const bool registered = [] {
        RegisterSerializerExtension(std::make_shared<CTweenInfoSerializer>());
        return true;
    }();
    (void)registered;
}

CSaveData::~CSaveData() = default;

std::string CSaveData::GetSavePath(const std::string& name) {
    std::string folder;
    std::string relative;
    if (!PlaceGameName(name, true, folder, relative) || relative.empty()) return std::string();
    return PlacedPath(folder, relative);
}

bool CSaveData::WriteFile(const std::string& name, CSerializer& archive, char type) {
    std::string folder;
    std::string relative;
    if (!PlaceGameName(name, true, folder, relative) || relative.empty()) {
        m_owner->LogMessage(scriptmsg::kSaveOutsideFolder, name.c_str());
        return true;
    }
    std::string header(kMagic, sizeof kMagic);
    header += type;
    uint32_t version = static_cast<uint32_t>(kVersion);
    for (int shift = 0; shift < 32; shift += 8) header += static_cast<char>((version >> shift) & 0xFF);
    // The image goes to the file block by block as the archive holds it (the variables' texts
    // where they lie): a save needs no second copy of the state.
    const uint64_t size = header.size() + archive.FinishImage();
    std::string error;
    bool failed = size > static_cast<uint64_t>(kMaxFileSize);
    if (failed) {
        error = "the save would be " + std::to_string(size) + " bytes, more than a load reads (" +
                std::to_string(kMaxFileSize) + ")";
    } else {
        // Inside the save folder nothing planted (a link to elsewhere) is followed.
        failed = ReplaceFileWith(
            folder, relative,
            [&](CFileReplacement& file) {
                file.Write(header.data(), header.size());
                archive.GetStream()->ForEachBlock(
                    [&](const unsigned char* bytes, size_t count) { return file.Write(bytes, count); });
            },
            &error);
    }
    if (failed) {
        // The reason is engine text (UTF-8); the line is built in the game's encoding.
        m_owner->LogMessage(scriptmsg::kSaveNotWritten, name.c_str(), m_owner->EngineText(error.c_str()).c_str());
        return true;
    }
    return false;
}

bool CSaveData::Load(const std::string& name, char expectedType) {
    m_loadCut = false;
    if (!IsSaveName(name)) {
        m_owner->LogMessage(scriptmsg::kLoadOutsideFolder, name.c_str());
        return true;
    }
    const std::string path = GetSavePath(name);
    std::string native;
    if (ResolveGamePath(path, native)) native = CGameFileNames::ToNative(path);
    std::FILE* file = GetFileSystem()->OpenRead(native);
    if (!file) return true;
    // A save's bytes become the game's variables: not through a link that leads out.
    if (!IsInGameFolders(file, native)) {
        std::fclose(file);
        return true;
    }

    CCloseWatch watch;
    std::vector<unsigned char> data;
    bool readFailed = std::fseek(file, 0, SEEK_END) != 0;
    long size = readFailed ? -1 : std::ftell(file);
    if (size < 0 || size > kMaxFileSize || std::fseek(file, 0, SEEK_SET) != 0) {
        readFailed = true;
    } else {
        // In pieces, with a look for a request to close every 16 of them: a file of a gigabyte on
        // a slow disk (or the memory it is read into) takes its time, while a save of a few MiB is
        // read whole (a close then meets its decoding or its replay). The room is taken at once
        // and filled piece by piece.
        const size_t total = static_cast<size_t>(size);
        data.reserve(total);
        constexpr size_t kPiece = 1u << 20;
        while (data.size() < total && !readFailed) {
            if (watch.Tick(CCloseWatch::kUnitsPerLook / 16)) break;
            const size_t at = data.size();
            const size_t piece = std::min(kPiece, total - at);
            data.resize(at + piece);
            readFailed = std::fread(data.data() + at, 1, piece, file) != piece;
        }
    }
    std::fclose(file);
    if (watch.Seen()) return Cut(name, expectedType);
    if (readFailed) {
        m_owner->LogMessage(scriptmsg::kSaveNotRead, name.c_str());
        return true;
    }
    if (data.size() < 8) {
        m_owner->LogMessage(scriptmsg::kSaveTooShort, name.c_str());
        return true;
    }
    char type = kTypeGame;
    if (data[0] == 'B' && data[1] == 'O' && data[2] == 'W') {
        m_loadedVersion =
            static_cast<int32_t>(static_cast<uint32_t>(data[4]) | (static_cast<uint32_t>(data[5]) << 8) |
                                 (static_cast<uint32_t>(data[6]) << 16) | (static_cast<uint32_t>(data[7]) << 24));
        type = static_cast<char>(data[3]);
    } else {
        // A headerless image: never of a version that loads.
        if (data[1] || data[2] || data[3] || data[5] || data[6] || data[7]) {
            m_owner->LogMessage(scriptmsg::kNotSaveData, name.c_str());
            return true;
        }
        m_loadedVersion = 0;
    }
    if (m_loadedVersion / 100 != kVersion / 100) {
        m_owner->LogMessage(scriptmsg::kSaveVersion, name.c_str(), static_cast<int>(m_loadedVersion));
        return true;
    }
    // A file of another type is not obeyed: a game save named "system.dat" must not
    // restart the interpreter from its boot.
    if (expectedType != kTypeAny && type != expectedType) {
        m_owner->LogMessage(scriptmsg::kSaveKind, name.c_str(), type >= 0x20 && type < 0x7F ? type : '?');
        return true;
    }

    if (CheckIndex(data.data() + 8, data.size() - 8)) {
        m_owner->LogMessage(scriptmsg::kSaveDamaged, name.c_str());
        return true;
    }
    CSerializer archive;
    archive.Attach(data.data() + 8, static_cast<unsigned>(data.size() - 8));
    EApplied applied = EApplied::kDamaged;
    if (type == kTypeGlobal) {
        applied = ApplyGlobal(archive, watch);
    } else if (type == kTypeSystem) {
        applied = ApplySystem(archive, watch);
    } else if (type == kTypeGame) {
        // Damage is reported by the decoding itself, member by member; a close request
        // stops it with nothing applied.
        SGameState state;
        archive.SetCloseWatch(&watch);
        const bool damaged = DecodeState(archive, name, state);
        if (watch.Seen()) return Cut(name, kTypeGame);
        if (damaged) return true;
        // The state holds all of the file now: its bytes go before the running state's are
        // replaced, so that the two never meet the file's copy.
        archive.Reset();
        std::vector<unsigned char>().swap(data);
        ApplyState(state);
        return false;
    } else {
        // A type of a later build: nothing of it is applied.
        return false;
    }
    // The engine's own loads of its global files (start-up, a restored game) begin from a store
    // without them: any stop leaves it in part. The script's load is in part only once it applied.
    if (applied == EApplied::kCut) return Cut(name, expectedType == kTypeAny ? static_cast<char>(kTypeAny) : type);
    if (applied == EApplied::kCutApplying) return Cut(name, type);
    if (applied == EApplied::kDamaged) m_owner->LogMessage(scriptmsg::kSaveDamaged, name.c_str());
    return applied != EApplied::kDone;
}

bool CSaveData::Cut(const std::string& name, char held) {
    m_loadCut = true;
    m_owner->LogMessage(scriptmsg::kLoadClosed, name.c_str());
    // The running state holds part of the file (or, at start-up, nothing of it): written back at
    // the leave, it would replace the whole file on disk.
    if (held == kTypeGlobal) m_globalHeld = true;
    if (held == kTypeSystem) m_systemHeld = true;
    return true;
}

// Global and system data are checked whole first, without a copy of anything, and only
// then put into the running state straight from the file's bytes: the load needs the file and
// what the state itself takes. A close request stops either pass.
CSaveData::EApplied CSaveData::ApplyGlobal(CSerializer& archive, CCloseWatch& watch) {
    SCursor blocks, variables;
    const bool hasBlocks = MemberCursor(archive, 1, blocks);
    const bool hasVariables = MemberCursor(archive, 2, variables);
    // The first pass only looks.
    auto anyFile = [](const char*, size_t, int32_t) {};
    auto anyIndex = [](int32_t) {};
    auto anyVariable = [](const char*, size_t, const char*, size_t) {};
    EWalk walk = EWalk::kDone;
    if (hasBlocks) walk = WalkReadBlocks(blocks, watch, anyFile, anyIndex);
    if (walk == EWalk::kDone && hasVariables) walk = WalkVariables(variables, 'g', watch, anyVariable);
    if (walk != EWalk::kDone) return walk == EWalk::kCut ? EApplied::kCut : EApplied::kDamaged;

    // Each list is built whole (it takes the room of its indexes in the file) and replaces the
    // running one only when all are read.
    std::map<std::string, CReadBlockSet> readBlocks;
    if (hasBlocks) {
        std::vector<int32_t> indexes;
        CReadBlockSet* list = nullptr;
        bool named = false;
        auto flush = [&] {
            if (list) list->Assign(std::move(indexes));
            indexes = std::vector<int32_t>();
        };
        walk = WalkReadBlocks(
            blocks, watch,
            [&](const char* file, size_t length, int32_t count) {
                flush();
                // Saves name each file once (they come from a map).
                auto added = readBlocks.try_emplace(std::string(file, length));
                named = named || !added.second;
                list = &added.first->second;
                indexes.reserve(static_cast<size_t>(count));
            },
            [&](int32_t index) {
                // No block has a negative index: such an entry records nothing.
                if (index >= 0 && (indexes.empty() || indexes.back() != index)) indexes.push_back(index);
            });
        flush();
        if (walk == EWalk::kCut) return EApplied::kCut;
        if (named) return EApplied::kDamaged;
        // A file without an index records nothing.
        for (auto it = readBlocks.begin(); it != readBlocks.end();)
            it = it->second.empty() ? readBlocks.erase(it) : ++it;
    }
    m_owner->GetReadBlocks() = std::move(readBlocks);
    if (hasVariables && SetVariables(m_owner->GetVariables(), variables, 'g', watch)) return EApplied::kCutApplying;
    return EApplied::kDone;
}

CSaveData::EApplied CSaveData::ApplySystem(CSerializer& archive, CCloseWatch& watch) {
    SCursor variables;
    if (!MemberCursor(archive, 1, variables)) return EApplied::kDone;
    EWalk walk = WalkVariables(variables, 's', watch, [](const char*, size_t, const char*, size_t) {});
    if (walk != EWalk::kDone) return walk == EWalk::kCut ? EApplied::kCut : EApplied::kDamaged;
    return SetVariables(m_owner->GetVariables(), variables, 's', watch) ? EApplied::kCutApplying : EApplied::kDone;
}

void CSaveData::SaveGlobal(bool force) {
    COruVariables& store = m_owner->GetVariables();
    bool gameChanged = store.TakeGameChanged();
    if (m_globalHeld) {
        // A load of global data was stopped by a request to close: the file stays as it is.
    } else if (force || gameChanged || m_globalPending) {
        CSerializer archive;
        archive.SaveContainer(m_owner->GetReadBlocks(), 1);
        SaveVariables(archive, store, 'g', 2);
        m_globalPending = WriteFile("saveg.dat", archive, kTypeGlobal);
    }
    bool systemChanged = store.TakeSystemChanged();
    if (m_systemHeld) {
    } else if (systemChanged || m_systemPending) {
        CSerializer archive;
        SaveVariables(archive, store, 's', 1);
        m_systemPending = WriteFile("system.dat", archive, kTypeSystem);
    }
}

}  // namespace kestrin
