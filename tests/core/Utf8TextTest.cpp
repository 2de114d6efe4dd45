#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "CORE/DisplayText.h"
#include "CORE/Platform/HeadlessTextRasterizer.h"

using namespace kestrin;

namespace {
std::vector<uint32_t> Decode(const std::string& text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) out.push_back(NextUtf8CodePoint(text, i));
    return out;
}
}  // namespace

TEST(NextUtf8CodePoint, ReadsEachCharacterAndABrokenSequenceAsOneReplacement) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<uint32_t> read;
    } cases[] = {
        {"ASCII", "a\t", {'a', '\t'}},
        {"two, three and four bytes", "\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80", {0xE9, 0x3042, 0x1F600}},
        {"a stray continuation byte", "a\x80z", {'a', 0xFFFD, 'z'}},
        {"a lead byte before ASCII: the ASCII is read next", "\xe3\x81z", {0xFFFD, 'z'}},
        {"cut short by the end", "a\xe3\x81", {'a', 0xFFFD}},
        {"a Shift_JIS byte pair", "\x95\x5c", {0xFFFD, 0x5C}},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.read) << c.what;
}

// Paths in a line of text: what is UTF-8 as it is, every other byte spelled out, so that the
// line stays UTF-8 and is not read as Shift_JIS whole (which garbles its UTF-8 part).
TEST(PathToShow, KeepsUtf8AndSpellsOutEveryOtherByte) {
    struct Case {
        const char* what;
        std::string path;
        std::string shown;
    } cases[] = {
        {"ASCII", "/home/a b/save", "/home/a b/save"},
        {"UTF-8", "/\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0/x", "/\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0/x"},
        {"a Shift_JIS level under a UTF-8 one", "/\xe3\x82\xb2/\x83\x5a\x81\x5b", "/\xe3\x82\xb2/\\x83Z\\x81["},
        {"a sequence cut short, a stray continuation", "\xe3\x82/\x80", "\\xE3\\x82/\\x80"},
        {"an overlong form", "\xc0\xaf", "\\xC0\\xAF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathToShow(c.path), c.shown) << c.what;
        EXPECT_TRUE(IsValidUtf8(PathToShow(c.path))) << c.what;
    }
}

TEST(TextWidth, MeasuresALineAsItIsDrawn) {
    HeadlessTextRasterizer font({"face"});
    ASSERT_FALSE(font.Open("face", 12));  // 6 below U+0100, 12 above
    font.missing.insert('m');
    struct Case {
        const char* what;
        std::string text;
        int width;
    } cases[] = {
        {"empty", "", 0},
        {"ASCII and kana", "ab\xe3\x81\x82", 6 + 6 + 12},
        {"a tab is a space", "a\tb", 18},
        {"a missing glyph takes no room", "amb", 12},
        // The drawing reads a broken byte as U+FFFD, not as the byte's own value.
        {"a broken byte", "a\x80", 6 + 12},
    };
    for (const Case& c : cases) EXPECT_EQ(TextWidth(font, c.text), c.width) << c.what;

    // With a table of advances each character is rendered once.
    std::unordered_map<uint32_t, int> advances;
    font.renders = 0;
    EXPECT_EQ(TextWidth(font, "abab", &advances), 24);
    EXPECT_EQ(TextWidth(font, "ba", &advances), 12);
    EXPECT_EQ(font.renders, 2);
}
