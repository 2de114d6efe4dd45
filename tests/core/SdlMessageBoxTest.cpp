#include "CORE/CLogWindow.h"
#include "CORE/Platform/HeadlessTextRasterizer.h"
#include "CORE/Platform/SdlMessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kestrin;

// Without a display the box is logged in UTF-8 and answered with its default.
TEST(SdlMessageBox, HeadlessLogsUtf8AndAnswersTheDefault) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_FALSE(SdlMessageBox::HasDisplay());
    std::vector<std::string> lines;
    CLogWindow::SetLineSink([&](const std::string& l) { lines.push_back(l); });
    SdlMessageBox box;
    // Shift_JIS "表" (95 5C, from iconv) is shown as UTF-8 E8 A1 A8; UTF-8 text stays.
    EXPECT_EQ(box.Show("\x95\x5c", "\xe8\xb5\xb7", kMessageBoxYesNo), kAnswerNo);
    EXPECT_EQ(box.Show("ok?", "", kMessageBoxOk | kMessageBoxIconError), kAnswerOk);
    CLogWindow::SetLineSink(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[message box] \xe8\xb5\xb7: \xe8\xa1\xa8");
    EXPECT_EQ(lines[1], "[message box] : ok?");
}

// The drawn box breaks its lines as the message text does: never before a closing bracket or
// punctuation, never after an opening bracket, between words, at every line break.
TEST(SdlMessageBox, BreaksLinesByTheMessageTextRule) {
    // Full-width characters 16 pixels wide, ASCII 8: ten full-width characters to a line.
    HeadlessTextRasterizer font;
    ASSERT_FALSE(font.OpenCell("", ITextRasterizer::kShiftJisCharset, 16, false, false));
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        // The eleventh character, "、", would begin the second line: "こ" goes down with it.
        {"あいうえおかきくけこ、さ", {"あいうえおかきくけ", "こ、さ"}},
        {"あいうえおかきくけこ。」さ", {"あいうえおかきくけ", "こ。」さ"}},
        // "「" would end the first line: it goes down to what it opens.
        {"あいうえおかきくけ「こ」", {"あいうえおかきくけ", "「こ」"}},
        // Words stay whole (twenty ASCII letters to a line), the space broken at goes, "."
        // stays with its word.
        {"Kestrin cannot start.", {"Kestrin cannot", "start."}},
        // Wider than a line, a word breaks between its letters.
        {"abcdefghijklmnopqrstuvwx", {"abcdefghijklmnopqrst", "uvwx"}},
        // Nowhere the rule allows: broken where the line ran out.
        {"、、、、、、、、、、、、", {"、、、、、、、、、、", "、、"}},
        // Line breaks kept, an empty line too, carriage returns dropped.
        {"あ\r\n\nい", {"あ", "", "い"}},
        {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(SdlMessageBox::BreakLines(font, c.text, 160), c.lines) << c.text;
}
