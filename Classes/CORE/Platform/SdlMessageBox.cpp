#include "CORE/Platform/SdlMessageBox.h"

#include "CORE/CLogWindow.h"
#include "CORE/DisplayText.h"
#include "CORE/Platform/ICloseSignals.h"
#include "CORE/Platform/ITextRasterizer.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kestrin {

namespace {
IMessageBox* g_messageBox = nullptr;

struct SButton {
    int answer;
    const char* label;
    SDL_Rect rect;
};

// The message text's rule of characters that may not begin a line (closing brackets,
// punctuation) or end one (opening brackets), as UTF-8.
#include "CORE/ProhibitChars.inc"

template <size_t N>
bool InTable(const char* const (&table)[N], const std::string& unit) {
    return std::any_of(std::begin(table), std::end(table), [&](const char* c) { return unit == c; });
}
bool MayNotBeginLine(const std::string& unit) { return InTable(kHeadAscii, unit) || InTable(kHeadUtf8, unit); }
bool MayNotEndLine(const std::string& unit) { return InTable(kFootAscii, unit) || InTable(kFootUtf8, unit); }

struct SUnit {
    std::string text;
    int advance;
};

// The units a line may break between, as the message text has them: a run of ASCII letters
// (a word, unless it is wider than a line) or one character.
std::vector<SUnit> SplitUnits(ITextRasterizer& font, const std::string& utf8, int width) {
    std::vector<SUnit> units;
    ITextRasterizer::SGlyph glyph;
    auto advanceOf = [&](uint32_t cp) { return font.RenderGlyph(cp, glyph) ? 0 : glyph.advance; };
    auto isLetter = [](uint32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); };
    for (size_t i = 0; i < utf8.size();) {
        const size_t start = i;
        uint32_t cp = NextUtf8CodePoint(utf8, i);
        SUnit unit = {utf8.substr(start, i - start), advanceOf(cp)};
        if (isLetter(cp)) {
            std::vector<SUnit> letters = {unit};
            for (size_t next = i; next < utf8.size() && isLetter(static_cast<unsigned char>(utf8[next])); next = i) {
                cp = NextUtf8CodePoint(utf8, i);
                letters.push_back({utf8.substr(next, i - next), advanceOf(cp)});
                unit.text += letters.back().text;
                unit.advance += letters.back().advance;
            }
            if (unit.advance > width) {
                units.insert(units.end(), letters.begin(), letters.end());
                continue;
            }
        }
        units.push_back(std::move(unit));
    }
    return units;
}
}  // namespace

std::vector<std::string> SdlMessageBox::BreakLines(ITextRasterizer& font, const std::string& utf8, int width) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (;;) {
        const size_t to = std::min(utf8.find('\n', from), utf8.size());
        std::string paragraph = utf8.substr(from, to - from);
        paragraph.erase(std::remove(paragraph.begin(), paragraph.end(), '\r'), paragraph.end());
        const std::vector<SUnit> units = SplitUnits(font, paragraph, width);
        size_t start = 0;
        do {
            // As many units as fit, at least one.
            size_t end = start;
            for (int x = 0; end < units.size() && (end == start || x + units[end].advance <= width); ++end)
                x += units[end].advance;
            if (end < units.size()) {
                // Back to the last place the rule lets a line break; none: where it ran out.
                size_t at = end;
                while (at > start + 1 && (MayNotBeginLine(units[at].text) || MayNotEndLine(units[at - 1].text))) --at;
                if (!MayNotBeginLine(units[at].text) && !MayNotEndLine(units[at - 1].text)) end = at;
            }
            // A line the width broke keeps no space at its end, nor begins with one.
            size_t last = end;
            while (end < units.size() && last > start + 1 && units[last - 1].text == " ") --last;
            std::string line;
            for (size_t i = start; i < last; ++i) line += units[i].text;
            lines.push_back(std::move(line));
            start = end;
            while (start < units.size() && units[start].text == " ") ++start;
        } while (start < units.size());
        if (to == utf8.size()) break;
        from = to + 1;
    }
    return lines;
}

namespace {

// The window an input or window event belongs to (0 for others).
Uint32 WindowOf(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return e.key.windowID;
        case SDL_TEXTINPUT: return e.text.windowID;
        case SDL_TEXTEDITING: return e.edit.windowID;
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return e.button.windowID;
        case SDL_MOUSEWHEEL: return e.wheel.windowID;
        default: return 0;
    }
}

void Fill(std::vector<uint32_t>& pixels, int width, const SDL_Rect& r, uint32_t colour) {
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) pixels[static_cast<size_t>(y) * width + x] = colour;
}

// The box: a window drawn with the engine's fonts, answered with the mouse, Return (the
// first button: OK or Yes) or Escape and the window's close button (the last: OK or No).
// -1 when it cannot be shown (no video, no font).
int ShowDrawnMessageBox(const std::string& text, const std::string& caption, bool yesNo) {
    const bool started = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!started) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
    }
    std::unique_ptr<ITextRasterizer> font = MakeTextRasterizer();
    constexpr int kCell = 16, kLine = 20, kMargin = 16, kWidth = 480, kButtonWidth = 88, kButtonHeight = 28;
    if (!font || font->OpenCell("", ITextRasterizer::kShiftJisCharset, kCell, false, false)) {
        if (!started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetError("no font");
        return -1;
    }
    std::vector<std::string> lines = SdlMessageBox::BreakLines(*font, text, kWidth - 2 * kMargin);
    // A script's long text must not make a box taller than the screen.
    if (lines.size() > 30) lines.resize(30);
    const int height = kMargin + static_cast<int>(lines.size()) * kLine + kMargin + kButtonHeight + kMargin;
    std::vector<SButton> buttons;
    if (yesNo) {
        buttons.push_back({kAnswerYes, "Yes", {}});
        buttons.push_back({kAnswerNo, "No", {}});
    } else {
        buttons.push_back({kAnswerOk, "OK", {}});
    }
    const int returnAnswer = buttons.front().answer;
    const int escapeAnswer = buttons.back().answer;
    int right = kWidth - kMargin;
    for (size_t i = buttons.size(); i-- > 0;) {
        buttons[i].rect = {right - kButtonWidth, height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight};
        right -= kButtonWidth + 8;
    }

    SDL_Window* window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          height, SDL_WINDOW_ALWAYS_ON_TOP);
    if (!window) {
        if (!started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return -1;
    }
    const Uint32 id = SDL_GetWindowID(window);
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * height);
    auto draw = [&]() {
        std::fill(pixels.begin(), pixels.end(), 0xF0F0F0u);
        for (size_t i = 0; i < lines.size(); ++i)
            font->DrawText(lines[i], pixels.data(), kWidth, height, kWidth, kMargin,
                           kMargin + static_cast<int>(i) * kLine, 0x000000u);
        for (const SButton& b : buttons) {
            Fill(pixels, kWidth, b.rect, 0x707070u);
            const SDL_Rect inner = {b.rect.x + 1, b.rect.y + 1, b.rect.w - 2, b.rect.h - 2};
            Fill(pixels, kWidth, inner, 0xFFFFFFu);
            font->DrawText(b.label, pixels.data(), kWidth, height, kWidth,
                           b.rect.x + (b.rect.w - TextWidth(*font, b.label)) / 2, b.rect.y + (b.rect.h - kLine) / 2 + 2,
                           0x000000u);
        }
        SDL_Surface* target = SDL_GetWindowSurface(window);
        SDL_Surface* picture =
            SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kWidth, height, 32, kWidth * 4, SDL_PIXELFORMAT_RGB888);
        if (target && picture) {
            SDL_BlitSurface(picture, nullptr, target, nullptr);
            SDL_UpdateWindowSurface(window);
        }
        SDL_FreeSurface(picture);
    };
    draw();
    SDL_RaiseWindow(window);

    // Events of other windows (the game's) wait until the box is answered.
    std::vector<SDL_Event> others;
    int answer = 0;
    bool closeRequest = false;
    SDL_Keycode pressed = SDLK_UNKNOWN;
    SDL_Event e;
    while (!answer) {
        // SIGINT and SIGTERM reach no window: they are looked for between events.
        if (!SDL_WaitEventTimeout(&e, 100)) {
            if (GetCloseSignals()->TakeRequest()) {
                closeRequest = true;
                answer = escapeAnswer;
            }
            continue;
        }
        switch (e.type) {
            case SDL_WINDOWEVENT:
                if (e.window.windowID != id) break;
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) answer = escapeAnswer;
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) draw();
                continue;
            // A key answers when it is let go, as SDL's box does: one held since before the box
            // (skipping text) answers nothing, and no release is left over for the game or the
            // next box.
            case SDL_KEYDOWN:
                if (e.key.windowID != id) break;
                if (!e.key.repeat) pressed = e.key.keysym.sym;
                continue;
            case SDL_KEYUP:
                if (e.key.windowID != id) break;
                if (e.key.keysym.sym == pressed) {
                    if (pressed == SDLK_RETURN || pressed == SDLK_KP_ENTER) answer = returnAnswer;
                    if (pressed == SDLK_ESCAPE) answer = escapeAnswer;
                }
                pressed = SDLK_UNKNOWN;
                continue;
            case SDL_MOUSEBUTTONUP:
                if (e.button.windowID != id) break;
                for (const SButton& b : buttons) {
                    const SDL_Point point = {e.button.x, e.button.y};
                    if (e.button.button == SDL_BUTTON_LEFT && SDL_PointInRect(&point, &b.rect)) answer = b.answer;
                }
                continue;
            case SDL_QUIT:
                // A close request (the window manager, a signal) answers the box and stays for the game.
                answer = escapeAnswer;
                break;
            default: break;
        }
        if (WindowOf(e) != id) others.push_back(e);
    }
    SDL_DestroyWindow(window);
    for (SDL_Event& other : others) SDL_PushEvent(&other);
    if (closeRequest) {
        // Kept for the game, which closes as the request asks.
        SDL_Event quit = {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    if (!started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return answer ? answer : -1;
}
}  // namespace

bool SdlMessageBox::HasDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

int SdlMessageBox::Show(const std::string& text, const std::string& caption, int type) {
    const int fallback = DefaultMessageBoxAnswer(type);
    // SDL wants UTF-8; game text may be Shift_JIS.
    const std::string utf8Text = GameTextToUtf8(text);
    const std::string utf8Caption = GameTextToUtf8(caption);
    if (HasDisplay()) {
        const bool yesNo = (type & 0xF) == kMessageBoxYesNo;
        const int answer = ShowDrawnMessageBox(utf8Text, utf8Caption, yesNo);
        if (answer > 0) return answer;
        // Without a font of our own, SDL's box may still say something.
        Log(ELogLevel::Note, "message box", "cannot draw one (%s); asking SDL", SDL_GetError());
        SDL_MessageBoxButtonData buttons[2];
        int count = 0;
        if (yesNo) {
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAnswerYes, "Yes"};
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerNo, "No"};
        } else {
            buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                kAnswerOk, "OK"};
        }
        Uint32 flags = 0;
        switch (type & 0xF0) {
            case kMessageBoxIconError: flags = SDL_MESSAGEBOX_ERROR; break;
            case kMessageBoxIconWarning: flags = SDL_MESSAGEBOX_WARNING; break;
            case kMessageBoxIconInformation: flags = SDL_MESSAGEBOX_INFORMATION; break;
            default: break;
        }
        const SDL_MessageBoxData data = {flags,   nullptr, utf8Caption.c_str(), utf8Text.c_str(), count,
                                         buttons, nullptr};
        int pressed = -1;
        if (SDL_ShowMessageBox(&data, &pressed) == 0) return pressed < 0 ? fallback : pressed;
        Log(ELogLevel::Error, "message box", "could not be shown: %s", SDL_GetError());
    }
    LogConsole("[message box] %s: %s", utf8Caption.c_str(), utf8Text.c_str());
    return fallback;
}

IMessageBox* GetMessageBox() {
    static SdlMessageBox sdl;
    return g_messageBox ? g_messageBox : &sdl;
}

void SetMessageBox(IMessageBox* messageBox) { g_messageBox = messageBox; }

int ShowMessageBox(const std::string& text, const std::string& caption, int type) {
    return GetMessageBox()->Show(text, caption, type);
}

}  // namespace kestrin
