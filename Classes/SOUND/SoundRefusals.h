#pragma once
// Lines about sounds that a game may ask for again and again (a script loop, an effect started
// every frame): said once, not thousands of times a second. A refusal is said again only once
// a sound has started to play since (as the cap's line is said again only once the count has
// come down); a line about what one file holds is said once for that file.
#include <cstdint>

#include "CORE/CLogWindow.h"

namespace kestrin {

// "sound: text", unless the same text was said since a sound last started.
void SayRefusal(ELogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "sound: text", unless the same text was said before: it names the file and what it holds.
void SayAboutFile(ELogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A sound started to play: every refusal is said again when it comes.
void SoundStarted();

}  // namespace kestrin
