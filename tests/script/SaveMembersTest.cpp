// The member table of a game save: every row writes a value that differs from the boot's
// and reads back the same bytes, under an id of its own.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CORE/CBinaryStream.h"
#include "CORE/CDynamicVariables.h"
#include "CORE/GamePath.h"
#include "CORE/CSerializer.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/CSaveData.h"
#include "SCRIPT/CSaveDataMembers.h"
#include "support/AggregateSlots.h"
#include "support/InterpreterFixture.h"

using kestrin::CMainScript;
using kestrin::CScriptBlock;
using kestrin::CSerializer;
using kestrin::SGameSaveMember;
using State = kestrin::CSaveData::SGameState;

namespace {

// Builds a tag block of the given name with an "id" attribute of "a", used wherever a change needs
// a block unlike the boot's, and again by Caret() for its queued call.
CScriptBlock Tag(const std::string& name) {
    CScriptBlock block(CScriptBlock::kTag, 4, name);
    block.SetAttribute("id", "a");
    return block;
}

// A caret into sub.iet at index 3 with one queued call tag and the glyph shown; the Caret and
// CallStack rows both use it, and the interpreter test checks that this file and index come back
// after a load.
CMainScript::CCaret Caret() {
    CMainScript::CCaret caret;
    caret.file = "sub.iet";
    caret.index = 3;
    caret.queue.push_back(Tag("call"));
    caret.glyphShown = true;
    return caret;
}

// Tween info with ease 7 and 500 msec, pushed into the "msg" list of each of the four text tween
// kinds.
kestrin::CTextRenderer::CTweenInfo Tween() {
    kestrin::CTextRenderer::CTweenInfo info;
    info.ease = 7;
    info.msec = 500;
    return info;
}

// A value unlike the boot's for the field of each member id.
const std::map<unsigned, std::function<void(State&)>>& Changes() {
    using Id = kestrin::SaveMember;
    // Built once on first call and shared by every test in this file. Event block ids have no
    // entry; ChangeEventBlocks covers them. Each lambda only sets its own field on whatever state
    // it is given, so applying every entry to one State, as the round-trip and interpreter tests
    // do, gives a state with all fields changed at once.
    static const std::map<unsigned, std::function<void(State&)>> changes{
        {Id::AutoModeAllowed, [](State& s) { s.script.autoModeAllowed = true; }},
        {Id::AutoModeIcons, [](State& s) { s.script.autoModeIcons["msg"].layerId = "auto"; }},
        {Id::SkipAllowed, [](State& s) { s.script.skipAllowed = false; }},
        {Id::KeyConfig, [](State& s) { s.keyConfig.AddKey(3, 65); }},
        {Id::MacroFiles, [](State& s) { s.script.macroFiles.push_back("more.iet"); }},
        {Id::Caret, [](State& s) { s.script.caret = Caret(); }},
        {Id::CallStack, [](State& s) { s.script.callStack.push_back(Caret()); }},
        {Id::RightClickAllowed, [](State& s) { s.script.rightClickAllowed = true; }},
        {Id::RightClickScript, [](State& s) { s.script.rightClickScript = "menu.iet"; }},
        {Id::RightClickMode, [](State& s) { s.script.rightClickMode = true; }},
        {Id::RightClickDepth, [](State& s) { s.script.rightClickDepth = 1; }},
        {Id::AutoSaveMode, [](State& s) { s.script.autoSaveMode = 2; }},
        {Id::DebugMode, [](State& s) { s.script.debugMode = 1; }},
        {Id::TraceLevel, [](State& s) { s.script.traceLevel = 5; }},
        {Id::AutoModeStopByClick, [](State& s) { s.script.autoModeStopByClick = false; }},
        {Id::AutoModeStopByStop, [](State& s) { s.script.autoModeStopByStop = false; }},
        {Id::AutoModeSyncSounds, [](State& s) { s.script.autoModeSyncSounds.push_back("voice"); }},
        {Id::MessageLayerName, [](State& s) { s.script.messageLayerName = "msg"; }},
        {Id::MessageLayerStack, [](State& s) { s.script.messageLayerStack.push_back("old"); }},
        {Id::DefaultFont,
         [](State& s) {
             // A font size of 31 is what makes DefaultFont's bytes differ from the boot font's.
             s.script.defaultFont.SetParams({{"size", "31"}});
         }},
        {Id::TextTweenIn, [](State& s) { s.script.textTweens[CMainScript::TEXT_TWEEN_IN]["msg"].push_back(Tween()); }},
        {Id::TextTweenOut,
         [](State& s) { s.script.textTweens[CMainScript::TEXT_TWEEN_OUT]["msg"].push_back(Tween()); }},
        {Id::TextTweenShow,
         [](State& s) { s.script.textTweens[CMainScript::TEXT_TWEEN_SHOW]["msg"].push_back(Tween()); }},
        {Id::TextTweenHide,
         [](State& s) { s.script.textTweens[CMainScript::TEXT_TWEEN_HIDE]["msg"].push_back(Tween()); }},
        {Id::HideAllowed, [](State& s) { s.script.hideAllowed = true; }},
        {Id::HideLayers, [](State& s) { s.script.hideLayers.insert("face"); }},
        {Id::BacklogAllowed, [](State& s) { s.script.backlogAllowed = true; }},
        {Id::WriteBacklog, [](State& s) { s.script.writeBacklog = false; }},
        {Id::IncludeFonts, [](State& s) { s.script.includeFonts = false; }},
        {Id::BacklogMessageLayer, [](State& s) { s.script.backlogMessageLayer = "log"; }},
        {Id::BacklogHideLayers, [](State& s) { s.script.backlogHideLayers.insert("face"); }},
        {Id::BacklogLayers, [](State& s) { s.script.backlogLayers["msg"].enabled = true; }},
        {Id::GlyphSettings, [](State& s) { s.script.glyphSettings["msg"].pageGlyphLayer = "glyph"; }},
        {Id::PushKeys, [](State& s) { s.script.pushKeys[13] = Tag("call"); }},
        {Id::LuaEnterFrame, [](State& s) { s.script.luaEnterFrame = "OnFrame"; }},
        {Id::LuaClickWaitIn, [](State& s) { s.script.luaClickWaitIn = "OnIn"; }},
        {Id::LuaClickWaitOut, [](State& s) { s.script.luaClickWaitOut = "OnOut"; }},
        {Id::PageRecords,
         [](State& s) { s.records.pageRecords["msg"].push_back(CScriptBlock(CScriptBlock::kText, 2, "text")); }},
        {Id::FontStacks, [](State& s) { s.records.fontStacks["msg"].emplace_back(); }},
        {Id::PageProhibitBlocks, [](State& s) { s.records.pageProhibitBlocks["msg"] = Tag("prohibit"); }},
        {Id::PendingProhibitBlocks, [](State& s) { s.records.pendingProhibitBlocks["msg"] = Tag("prohibit"); }},
        {Id::LayerRecord, [](State& s) { s.records.layerRecord["a"].push_back(Tag("lyc")); }},
        {Id::SoundRecord, [](State& s) { s.records.soundRecord["se1"] = Tag("seplay"); }},
        {Id::MusicRecorded, [](State& s) { s.records.musicRecorded = true; }},
        {Id::MusicBlock,
         [](State& s) {
             // The recorded flag is set along with the block, so this row's changed state has
             // both; when all changes are applied, the flag is set to true twice.
             s.records.musicRecorded = true;
             s.records.musicBlock = Tag("splay");
         }},
        {Id::Variables,
         [](State& s) {
             // A fresh variables object replaces the state's pointer before the string is set, so
             // the boot state's object is not written through.
             s.variables = std::make_shared<kestrin::COruVariables>();
             s.variables->SetString("f.name", "value");
         }},
        {Id::MessageLayers, [](State& s) { s.messageLayers.push_back("msg"); }},
    };
    return changes;
}

// Event ids are one lone id plus a range, and the range test holds only while the ids from
// EventAutoModeIn to EventBacklogOut stay consecutive in SaveMember.
bool IsEventBlock(unsigned id) {
    using Id = kestrin::SaveMember;
    return id == Id::EventDirChange || (id >= Id::EventAutoModeIn && id <= Id::EventBacklogOut);
}

void ChangeEventBlocks(State& s) {
    // Each of the EVENT_COUNT blocks gets a tag named by its index ("event0", "event1", ...), so
    // every event row sees a block unlike its neighbours' and the boot's.
    for (int i = 0; i < CMainScript::EVENT_COUNT; ++i) s.script.eventBlocks[i] = Tag("event" + std::to_string(i));
}

// The bytes a row writes for the state ("" when it leaves the member out).
std::string Written(const SGameSaveMember& member, State& state) {
    CSerializer archive = CSerializer::CSerializerWithIndexFlag(false);
    // A row whose save returns false counts as leaving the member out and yields "", as does a
    // null memory image below.
    if (!member.save(archive, state)) return std::string();
    const kestrin::CBinaryStream::CMemoryInfo* image = archive.GetMemory();
    return image ? std::string(reinterpret_cast<const char*>(image->data), image->size) : std::string();
}

// Runs a real interpreter on a temporary game so CMainScript's save data can be saved and loaded;
// the table test at the end needs none of this and uses plain TEST.
class SaveMembersTest : public kestrin_test::InterpreterFixture {
protected:
    void SetUp() override {
        // m_dir belongs to the base fixture, so its SetUp has to run before the game files are
        // written.
        InterpreterFixture::SetUp();
        // The interpreter's save data registers the text tween presets' extension.
        kestrin::CDynamicVariables::GetInstance()->SetString("SaveDataPath", m_saves.Path());
        m_dir.Write("main.iet", "[stop]\n");
        // sub.iet has four lines, so the caret's index 3 stays inside the file the restored caret
        // points at.
        m_dir.Write("sub.iet", "[var name=a data=1]\n[var name=b data=2]\n[var name=c data=3]\n[stop]\n");
        m_script = std::make_unique<CMainScript>(nullptr);
        // Start, Save and Load report failure as true, so ASSERT_FALSE checks that each one
        // worked.
        ASSERT_FALSE(m_script->Start());
        m_script->GetSaveData();
    }
    void TearDown() override {
        // The interpreter is destroyed first, then the game path cache is cleared, before the base
        // fixture removes its directory.
        m_script.reset();
        kestrin::ClearGamePathCache();
        InterpreterFixture::TearDown();
    }
    // A directory of its own for SaveDataPath, alive for the whole fixture.
    kestrin_test::TempDir m_saves;
};

TEST_F(SaveMembersTest, EveryMemberHasItsOwnIdAndAChangedValueWritesOtherBytes) {
    std::set<unsigned> ids;
    for (const auto& member : kestrin::GameSaveMembers()) {
        SCOPED_TRACE(member.field);
        // insert's second is false when the id is already in the set, which marks a duplicated id.
        EXPECT_TRUE(ids.insert(member.id).second) << "id " << member.id << " twice";
        // Both states are fresh for each row, so one row's change cannot reach another row's
        // comparison.
        State boot, changed;
        if (IsEventBlock(member.id)) {
            ChangeEventBlocks(changed);
        } else {
            auto change = Changes().find(member.id);
            // A row with no entry in Changes() stops the test here, so every new member needs a
            // changed value there.
            ASSERT_NE(change, Changes().end()) << "no changed value for member " << member.id;
            change->second(changed);
        }
        // Equal strings fail, including both empty, so a row must write something that tells the
        // changed value from the boot's.
        EXPECT_NE(Written(member, changed), Written(member, boot));
    }
    // The backlog is written apart, after the rows.
    EXPECT_EQ(ids.count(kestrin::SaveMember::Backlog), 0u);
}

TEST_F(SaveMembersTest, EveryChangedMemberReadsBackAsItWasWritten) {
    State changed;
    for (const auto& change : Changes()) change.second(changed);
    ChangeEventBlocks(changed);
    CSerializer out;
    // save's result is ignored; the rows go into one stream in table order, and the loads below
    // read them back in that same order.
    for (const auto& member : kestrin::GameSaveMembers()) member.save(out, changed);
    const kestrin::CBinaryStream::CMemoryInfo* image = out.GetMemory();
    ASSERT_NE(image, nullptr);
    const std::string bytes(reinterpret_cast<const char*>(image->data), image->size);

    CSerializer in;
    // in reads from bytes' buffer; bytes is declared before in, so it outlives it.
    in.Attach(bytes.data(), static_cast<unsigned>(bytes.size()));
    State loaded;
    for (const auto& member : kestrin::GameSaveMembers()) member.load(in, loaded);
    for (const auto& member : kestrin::GameSaveMembers()) {
        SCOPED_TRACE(member.field);
        // Equality is checked by writing the loaded state again, so the field types need no
        // operator==.
        EXPECT_EQ(Written(member, loaded), Written(member, changed));
        // encodedSize has to match the real length: a row that writes 12 bytes for the changed
        // state must report 12 for the loaded one.
        EXPECT_EQ(member.encodedSize(loaded), Written(member, changed).size());
    }
}

// Through the interpreter: every saved field it holds is written by a save and comes back
// with the load (the caret's status is the restore's own).
TEST_F(SaveMembersTest, TheInterpreterSavesAndRestoresEveryFieldItHolds) {
    State changed;
    for (const auto& change : Changes()) change.second(changed);
    ChangeEventBlocks(changed);
    // The caret's queue is emptied before the restore, and the caret row is left out of the
    // comparison below; only its file and index are checked.
    changed.script.caret.queue.clear();
    CMainScript& script = *m_script;
    script.RestoreSavedState(changed.script);
    ASSERT_FALSE(script.GetSaveData().Save("all.dat", false)) << AllLines();
    // Restoring a default state between the save and the load means the load, not leftover
    // interpreter state, has to bring each value back.
    script.RestoreSavedState(kestrin::SScriptState());
    ASSERT_FALSE(script.GetSaveData().Load("all.dat", kestrin::CSaveData::kTypeGame)) << AllLines();

    State restored;
    // Only the script part comes from the interpreter; restored's other fields stay at their
    // defaults, so only rows whose path starts with "script." are compared.
    restored.script = script.GetSavedState();
    EXPECT_EQ(restored.script.caret.file, "sub.iet");
    EXPECT_EQ(restored.script.caret.index, 3);
    for (const auto& member : kestrin::GameSaveMembers()) {
        // rfind with position 0 is a prefix test.
        if (std::string(member.field).rfind("script.", 0) != 0 || member.id == kestrin::SaveMember::Caret) continue;
        SCOPED_TRACE(member.field);
        EXPECT_EQ(Written(member, restored), Written(member, changed));
    }
}

// A field of the saved state without its row would be neither saved nor noticed. Each row
// serves one field, or one element of an array field, and no two rows serve the same one (a
// row copied from another, left with the other's path, would save that field twice and the new
// one never), so the distinct paths of a struct are as many as its initializer slots.
TEST(SaveMembersTable, EveryFieldOfTheSavedStateHasItsRow) {
    // Maps each field path, with spaces taken out, to the ids of the rows that name it, so a path
    // written with and without spaces counts as one.
    std::map<std::string, std::vector<unsigned>> rowsOfPath;
    for (const auto& member : kestrin::GameSaveMembers()) {
        std::string path;
        for (char c : std::string(member.field))
            if (c != ' ') path += c;
        rowsOfPath[path].push_back(member.id);
    }
    size_t scriptPaths = 0;
    size_t recordPaths = 0;
    for (const auto& path : rowsOfPath) {
        if (path.first.rfind("script.", 0) == 0) ++scriptPaths;
        if (path.first.rfind("records.", 0) == 0) ++recordPaths;
        std::string ids;
        for (unsigned id : path.second) ids += " " + std::to_string(id);
        // A path named by more than one row fails, with the message listing every id that shares
        // it.
        EXPECT_EQ(path.second.size(), 1u)
            << "the rows of ids" << ids << " all save " << path.first
            << ": each row names the field it saves, one field a row; give the copied row the path of its own field "
               "in MakeMembers (CSaveDataGameSave.cpp)";
    }
    // Distinct "script." paths must equal the slot count AggregateSlots gives for SScriptState; a
    // field with no row leaves the count short.
    EXPECT_EQ(scriptPaths, kestrin_test::AggregateSlots<kestrin::SScriptState>())
        << "SScriptState has a field without a row: give it a new id in SaveMember (CSaveDataMembers.h), a row "
           "in MakeMembers (CSaveDataGameSave.cpp) and a changed value in Changes() above";
    // The same count for the "records." paths against the slots of CSaveData::SRecords.
    EXPECT_EQ(recordPaths, kestrin_test::AggregateSlots<kestrin::CSaveData::SRecords>())
        << "CSaveData::SRecords has a field without a row: give it a new id in SaveMember (CSaveDataMembers.h), a "
           "row in MakeMembers (CSaveDataGameSave.cpp) and a changed value in Changes() above";
}

}  // namespace
