// The backlog's page store: which pages it keeps, the font states kept with them, and
// the checks on a backlog read back from a (possibly edited) save.
#include "SCRIPT/CBackLog.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "CORE/CSerializer.h"
#include "support/InterpreterFixture.h"

using kestrin::CBackLog;
using kestrin::CBinaryStream;
using kestrin::CFontProperty;
using kestrin::CMainScript;
using kestrin::CScriptBlock;
using kestrin::CSerializer;

namespace {

// The helpers build blocks whose name holds the given text or tag name, and the tests read it back
// through GetName.
CScriptBlock Text(const std::string& text) { return CScriptBlock(CScriptBlock::kText, 0, text); }
CScriptBlock Tag(const std::string& name) { return CScriptBlock(CScriptBlock::kTag, 0, name); }

CFontProperty Font(uint8_t size) {
    CFontProperty font;
    font.size = size;
    return font;
}

// Writes font stacks as field 1 and pages as field 2, so a test can build a backlog image with
// counts that Save itself would never produce. The bytes are copied into the returned string
// before out goes out of scope.
std::string Image(const std::deque<CBackLog::FontStack>& fonts, const std::deque<CBackLog::Page>& pages) {
    CSerializer out;
    out.SaveFontPropertyDequeDeque(fonts, 1);
    out.SaveScriptBlockVectorDeque(pages, 2);
    CBinaryStream::CMemoryInfo* image = out.GetMemory();
    return std::string(reinterpret_cast<char*>(image->data), static_cast<size_t>(image->size));
}

class BackLogTest : public kestrin_test::InterpreterFixture {
protected:
    // The base fixture is set up first; each backlog in a test then takes the CMainScript made
    // here as its owner.
    void SetUp() override {
        InterpreterFixture::SetUp();
        m_script.reset(new CMainScript(nullptr));
    }
    CMainScript& Owner() { return *m_script; }
    // The caller's string must stay alive through backlog.Load, because only its data pointer and
    // size are attached.
    void Load(CBackLog& backlog, const std::string& bytes) {
        CSerializer in;
        in.Attach(bytes.data(), static_cast<unsigned>(bytes.size()));
        backlog.Load(&in);
    }
};

// A page of tags alone is dropped. After 150 text pages, the first stored page is page49 and the
// last is page149, so the oldest pages go first once kMaxPages is reached.
TEST_F(BackLogTest, KeepsOnlyPagesWithTextAndAtMostTheLimit) {
    CBackLog backlog(Owner());
    backlog.AddPage({Font(24)}, {Tag("rt"), Tag("font")}, true, "");
    EXPECT_TRUE(backlog.GetPages().empty()) << "a page of tags only is not stored";
    // Each page carries its own font stack, so the font states are trimmed together with the
    // pages.
    for (int i = 0; i < 150; ++i) backlog.AddPage({Font(24)}, {Text("page" + std::to_string(i))}, true, "");
    ASSERT_EQ(backlog.GetPages().size(), CBackLog::kMaxPages);
    EXPECT_EQ(backlog.GetFontStates().size(), CBackLog::kMaxPages);
    EXPECT_EQ(backlog.GetPages().front()[0].GetName(), "page49");
    EXPECT_EQ(backlog.GetPages().back()[0].GetName(), "page149");
}

// The stack is 10, 20, 30 with 30 on top. A balanced page keeps {30}. Two unmatched /font tags
// keep {30, 20, 10}. Three unmatched tags still keep only three states, because the stack holds no
// more. Without fonts, fontinit, font and /font are removed while ruby and voice stay, and no font
// state is stored.
TEST_F(BackLogTest, FontStatesAndFilteringFollowTheIncludeFlag) {
    const std::deque<CFontProperty> stack = {Font(10), Font(20), Font(30)};
    struct Case {
        const char* what;
        std::vector<CScriptBlock> blocks;
        bool includeFonts;
        std::vector<std::string> names;  // the stored blocks
        std::vector<int> sizes;          // the stored font states
        // clang-format off
    } cases[] = {
        {"balanced fonts keep the top only", {Tag("font"), Text("a"), Tag("/font")}, true, {"font", "a", "/font"}, {30}},
        {"each unmatched /font keeps one more", {Tag("/font"), Text("a"), Tag("/font")}, true, {"/font", "a", "/font"},
         {30, 20, 10}},
        {"no more than the stack holds", {Tag("/font"), Tag("/font"), Tag("/font"), Text("a")}, true,
         {"/font", "/font", "/font", "a"}, {30, 20, 10}},
        {"without fonts the font tags go", {Tag("fontinit"), Tag("font"), Tag("ruby"), Text("a"), Tag("/font"),
                                            Tag("voice")}, false, {"ruby", "a", "voice"}, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        CBackLog backlog(Owner());
        // The note passed here must appear as the annotation attribute on every stored text block,
        // which is checked below.
        backlog.AddPage(stack, c.blocks, c.includeFonts, "note");
        ASSERT_EQ(backlog.GetPages().size(), 1u) << c.what;
        std::vector<std::string> names;
        for (const auto& block : backlog.GetPages()[0]) {
            names.push_back(block.GetName());
            if (block.GetKind() == CScriptBlock::kText) {
                EXPECT_EQ(block.GetAttribute("annotation"), "note") << c.what;
            }
        }
        EXPECT_EQ(names, c.names) << c.what;
        std::vector<int> sizes;
        for (const auto& font : backlog.GetFontStates()[0]) sizes.push_back(font.size);
        EXPECT_EQ(sizes, c.sizes) << c.what;
    }
}

// A count past kMaxPages, or pages and font states of different counts, must fail. A failed load
// leaves no pages at all.
TEST_F(BackLogTest, LoadRefusesWhatCouldNeverHaveBeenSaved) {
    const CBackLog::Page page = {Text("a")};
    struct Case {
        const char* what;
        size_t pages;
        size_t fontStates;
        bool fails;
    } cases[] = {
        {"the limit", CBackLog::kMaxPages, CBackLog::kMaxPages, false},
        {"empty", 0, 0, false},
        {"one page too many", CBackLog::kMaxPages + 1, CBackLog::kMaxPages + 1, true},
        {"a page without its font state", 3, 2, true},
        {"a font state without its page", 2, 3, true},
    };
    for (const auto& c : cases) {
        CBackLog backlog(Owner());
        // This "before" page shows that a good load replaces the existing pages: the count
        // afterward equals c.pages, not c.pages plus one.
        backlog.AddPage({Font(24)}, {Text("before")}, true, "");
        Load(backlog, Image(std::deque<CBackLog::FontStack>(c.fontStates, {Font(12)}),
                            std::deque<CBackLog::Page>(c.pages, page)));
        EXPECT_EQ(backlog.LoadFailed(), c.fails) << c.what;
        EXPECT_EQ(backlog.GetPages().size(), c.fails ? 0 : c.pages) << c.what;
        // In every case, failed or not, the font states stay equal in number to the pages.
        EXPECT_EQ(backlog.GetFontStates().size(), backlog.GetPages().size()) << c.what;
    }
}

// The first page mixes ruby tags with text. The font check reads index 1, the second page, to
// confirm that the states keep their order.
TEST_F(BackLogTest, SavedPagesComeBack) {
    CBackLog backlog(Owner());
    backlog.AddPage({Font(18)}, {Tag("ruby"), Text("x"), Tag("/ruby")}, true, "");
    backlog.AddPage({Font(30)}, {Text("y")}, true, "");
    CSerializer out;
    backlog.Save(&out);
    CBinaryStream::CMemoryInfo* image = out.GetMemory();
    CBackLog loaded(Owner());
    Load(loaded, std::string(reinterpret_cast<char*>(image->data), static_cast<size_t>(image->size)));
    EXPECT_FALSE(loaded.LoadFailed());
    EXPECT_EQ(loaded.GetPages(), backlog.GetPages());
    ASSERT_EQ(loaded.GetFontStates().size(), 2u);
    EXPECT_EQ(loaded.GetFontStates()[1][0].size, 30);
}

// With a null renderer, Open returns true but the view never opens, whether or not pages exist.
// Scroll on the closed view also returns true, and Close is then called on a view that never
// opened.
TEST_F(BackLogTest, ViewNeedsPagesAndARenderer) {
    CBackLog backlog(Owner());
    EXPECT_TRUE(backlog.Open(nullptr));
    EXPECT_TRUE(backlog.Scroll(true, false)) << "a closed view asks to close";
    backlog.AddPage({}, {Text("a")}, true, "");
    EXPECT_TRUE(backlog.Open(nullptr));
    EXPECT_FALSE(backlog.IsOpen());
    backlog.Close();
}

}  // namespace
