#pragma once
#include <string>
#include <vector>

#include "CORE/Platform/IMessageBox.h"

namespace kestrin {

class ITextRasterizer;

// The message box of a desktop: a window of SDL's that the engine draws with its own fonts
// (those of the message text, found through fontconfig), so that it reads in any language
// the game is written in. SDL's own box is the fallback where no font can be had: on X11 it
// draws with the server's core fonts, which on many desktops cover no Japanese (an error
// question would show as mojibake), and it looks no more native than ours. With no display
// (SDL_VIDEODRIVER dummy/offscreen, no X11 or Wayland display, or both boxes failing) the
// box is written to stderr and the default answer returned.
class SdlMessageBox : public IMessageBox {
public:
    int Show(const std::string& text, const std::string& caption, int type) override;
    static bool HasDisplay();
    // The lines of UTF-8 text as the box shows them, each at most width pixels wide in font
    // unless one unit alone is wider: broken at line breaks, else between words and
    // characters where the message text's rule allows (no closing bracket or punctuation
    // begins a line, no opening bracket ends one).
    static std::vector<std::string> BreakLines(ITextRasterizer& font, const std::string& utf8, int width);
};

}  // namespace kestrin
