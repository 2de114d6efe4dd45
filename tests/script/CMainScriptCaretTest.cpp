// Archive forms of the caret and the glyph settings.
#include <gtest/gtest.h>

#include <string>

#include "CORE/CSerializer.h"
#include "SCRIPT/CMainScript.h"

using kestrin::CBinaryStream;
using kestrin::CMainScript;
using kestrin::CScriptBlock;
using kestrin::CSerializer;
using kestrin::ISerializable;

namespace {

template <class T>
T RoundTrip(ISerializable& object) {
    CSerializer out;
    object.Save(&out);
    CBinaryStream::CMemoryInfo* image = out.GetMemory();
    std::string bytes =
        image ? std::string(reinterpret_cast<char*>(image->data), static_cast<size_t>(image->size)) : "";
    T loaded;
    CSerializer in;
    in.Attach(bytes.data(), static_cast<unsigned>(bytes.size()));
    loaded.Load(&in);
    return loaded;
}

TEST(CMainScriptCaret, ArchiveKeepsPositionQueueAndStatuses) {
    CMainScript::CCaret caret;
    caret.file = "main.iet";
    caret.index = 42;
    caret.glyphShown = true;
    caret.queue.emplace_back(CScriptBlock::kTag, 0, "@");
    caret.queue.emplace_back(CScriptBlock::kText, 3, "テキスト, with a comma");
    caret.SetStatus(CMainScript::STAT_CLICK);
    auto loaded = RoundTrip<CMainScript::CCaret>(caret);
    EXPECT_EQ(loaded.file, "main.iet");
    EXPECT_EQ(loaded.index, 42);
    EXPECT_TRUE(loaded.glyphShown);
    ASSERT_EQ(loaded.queue.size(), 2u);
    EXPECT_EQ(loaded.queue[1], caret.queue[1]);
    EXPECT_EQ(loaded.status, CMainScript::STAT_CLICK);
    EXPECT_EQ(loaded.previousStatus, CMainScript::STAT_RUN);
}

TEST(CMainScriptCaret, PendingTimedOrTextWaitIsSavedAsRunning) {
    for (int which = 0; which < 3; ++which) {
        CMainScript::CCaret caret;
        caret.SetStatus(CMainScript::STAT_WAIT);
        if (which == 0) caret.wakeTime = 5000;
        if (which == 1) caret.waitForText = true;
        if (which == 2) caret.waitForClear = true;
        auto loaded = RoundTrip<CMainScript::CCaret>(caret);
        EXPECT_EQ(loaded.status, CMainScript::STAT_RUN) << which;
        EXPECT_EQ(loaded.previousStatus, CMainScript::STAT_WAIT) << which;
        EXPECT_EQ(loaded.wakeTime, 0u) << which;
        EXPECT_FALSE(loaded.waitForText || loaded.waitForClear) << which;
    }
}

// This engine never records a wake time, but a record may hold one (field 5): a tick of
// another run, which this run's clock cannot measure (it may lie up to 49 days ahead). Such a
// wait loads as running, as this engine saves one; a record without it keeps its status.
TEST(CMainScriptCaret, AWakeTimeInARecordLoadsAsRunning) {
    struct Case {
        int32_t status;
        uint32_t wake;
    } cases[] = {{CMainScript::STAT_WAIT, 1},
                 {CMainScript::STAT_WAIT, 0x7FFFFFFFu},
                 {CMainScript::STAT_CLICK, 0xFFFFFFFFu},
                 {CMainScript::STAT_STOP, 0},
                 {CMainScript::STAT_CLICK, 0}};
    for (const auto& c : cases) {
        CSerializer out;
        out.SaveInt(c.status, 1);
        out.SaveInt(CMainScript::STAT_RUN, 2);
        out.SaveString("main.iet", 3);
        out.SaveInt(7, 4);
        out.SaveInt(static_cast<int32_t>(c.wake), 5);
        out.SaveByte(1, 7);
        CBinaryStream::CMemoryInfo* image = out.GetMemory();
        ASSERT_NE(image, nullptr);
        std::string bytes(reinterpret_cast<char*>(image->data), static_cast<size_t>(image->size));
        CMainScript::CCaret loaded;
        CSerializer in;
        in.Attach(bytes.data(), static_cast<unsigned>(bytes.size()));
        loaded.Load(&in);
        EXPECT_EQ(loaded.wakeTime, 0u) << c.wake;
        EXPECT_EQ(loaded.status, c.wake != 0 ? CMainScript::STAT_RUN : c.status) << c.wake;
        EXPECT_EQ(loaded.previousStatus, c.wake != 0 ? c.status : CMainScript::STAT_RUN) << c.wake;
        EXPECT_EQ(loaded.file, "main.iet");
        EXPECT_EQ(loaded.index, 7);
        EXPECT_TRUE(loaded.glyphShown);
    }
}

// Of every status, what a save keeps and what a record holding it loads as (an earlier build
// saved every status as it was): a wait that only the running game ends (typed text, a tween,
// a transition, a movie, a request, all of them gone from a loaded game) is kept as running,
// with the wait before it; the hidden window and the backlog (and a restore) as the wait under
// them. Waits that a loaded game ends as before (a click, a stop) and Lua's own statuses stay.
TEST(CMainScriptCaret, AWaitNothingOfALoadedGameEndsIsKeptAsRunning) {
    const struct {
        int status, previous;  // in the running game
        int kept, before;      // in the save, and loaded
    } cases[] = {
        {CMainScript::STAT_RUN, CMainScript::STAT_CLICK, CMainScript::STAT_RUN, CMainScript::STAT_CLICK},
        {CMainScript::STAT_CLICK, CMainScript::STAT_RUN, CMainScript::STAT_CLICK, CMainScript::STAT_RUN},
        {CMainScript::STAT_STOP, CMainScript::STAT_RUN, CMainScript::STAT_STOP, CMainScript::STAT_RUN},
        {CMainScript::STAT_TRANSITION, CMainScript::STAT_RUN, CMainScript::STAT_RUN, CMainScript::STAT_TRANSITION},
        {CMainScript::STAT_WAIT, CMainScript::STAT_RUN, CMainScript::STAT_RUN, CMainScript::STAT_WAIT},
        {CMainScript::STAT_VIDEO, CMainScript::STAT_RUN, CMainScript::STAT_RUN, CMainScript::STAT_VIDEO},
        {CMainScript::STAT_HTTP, CMainScript::STAT_RUN, CMainScript::STAT_RUN, CMainScript::STAT_HTTP},
        {CMainScript::STAT_HIDDEN, CMainScript::STAT_CLICK, CMainScript::STAT_CLICK, CMainScript::STAT_CLICK},
        {CMainScript::STAT_BACKLOG, CMainScript::STAT_STOP, CMainScript::STAT_STOP, CMainScript::STAT_STOP},
        {CMainScript::STAT_HIDDEN, CMainScript::STAT_BACKLOG, CMainScript::STAT_RUN, CMainScript::STAT_RUN},
        {CMainScript::STAT_RESTORING, CMainScript::STAT_CLICK, CMainScript::STAT_CLICK, CMainScript::STAT_CLICK},
        {CMainScript::STAT_IDLE, CMainScript::STAT_RUN, CMainScript::STAT_IDLE, CMainScript::STAT_RUN},
        {CMainScript::STAT_QUIT, CMainScript::STAT_RUN, CMainScript::STAT_QUIT, CMainScript::STAT_RUN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status) + " over " + std::to_string(c.previous));
        CMainScript::CCaret caret;
        caret.file = "main.iet";
        caret.index = 3;
        caret.status = c.status;
        caret.previousStatus = c.previous;
        auto loaded = RoundTrip<CMainScript::CCaret>(caret);
        EXPECT_EQ(loaded.status, c.kept);
        EXPECT_EQ(loaded.previousStatus, c.before);
        EXPECT_EQ(loaded.index, 3);

        CSerializer out;
        out.SaveInt(c.status, 1);
        out.SaveInt(c.previous, 2);
        out.SaveString("main.iet", 3);
        out.SaveInt(3, 4);
        CBinaryStream::CMemoryInfo* image = out.GetMemory();
        ASSERT_NE(image, nullptr);
        std::string bytes(reinterpret_cast<char*>(image->data), static_cast<size_t>(image->size));
        CMainScript::CCaret recorded;
        CSerializer in;
        in.Attach(bytes.data(), static_cast<unsigned>(bytes.size()));
        recorded.Load(&in);
        EXPECT_EQ(recorded.status, c.kept);
        EXPECT_EQ(recorded.previousStatus, c.before);
    }
}

TEST(CMainScriptCaret, GlyphAndIconSettingsRoundTrip) {
    CMainScript::CGlyphInfo glyph;
    glyph.homing = true;
    glyph.pageGlyphSet = true;
    glyph.lineGlyphLayer = "line";
    glyph.pageGlyphLayer = "page";
    glyph.linePosition = kestrin::CPoint(3, -4);
    glyph.pagePosition = kestrin::CPoint(-5, 6);
    auto loaded = RoundTrip<CMainScript::CGlyphInfo>(glyph);
    EXPECT_TRUE(loaded.homing);
    EXPECT_FALSE(loaded.lineGlyphSet);
    EXPECT_TRUE(loaded.pageGlyphSet);
    EXPECT_EQ(loaded.lineGlyphLayer, "line");
    EXPECT_EQ(loaded.pageGlyphLayer, "page");
    EXPECT_EQ(loaded.linePosition.GetX(), 3);
    EXPECT_EQ(loaded.linePosition.GetY(), -4);
    EXPECT_EQ(loaded.pagePosition.GetX(), -5);
    EXPECT_EQ(loaded.pagePosition.GetY(), 6);

    CMainScript::CIconInfo icon;
    icon.enabled = true;
    icon.layerId = "auto";
    auto icon2 = RoundTrip<CMainScript::CIconInfo>(icon);
    EXPECT_TRUE(icon2.enabled);
    EXPECT_EQ(icon2.layerId, "auto");
}

}  // namespace
