#include "SOUND/SoundRefusals.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

namespace kestrin {

namespace {

// Texts remembered at most: a game with more refusals than that (each of another file) starts
// them over.
constexpr size_t kMaxRemembered = 256;

struct SSaid {
    std::mutex mutex;
    std::unordered_set<std::string> refusals;  // since a sound last started
    std::unordered_set<std::string> files;     // for the process
};

SSaid& Said() {
    static SSaid said;
    return said;
}

std::string FormatArgs(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

// True when text is new to the set (and now in it).
bool Remember(std::unordered_set<std::string>& set, const std::string& text) {
    if (set.count(text)) return false;
    if (set.size() >= kMaxRemembered) set.clear();
    set.insert(text);
    return true;
}

void SayOnce(bool aboutFile, ELogLevel level, const char* format, va_list args) {
    const std::string text = FormatArgs(format, args);
    {
        SSaid& said = Said();
        std::lock_guard<std::mutex> lock(said.mutex);
        if (!Remember(aboutFile ? said.files : said.refusals, text)) return;
    }
    Log(level, "sound", "%s", text.c_str());
}

}  // namespace

void SayRefusal(ELogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    SayOnce(false, level, format, args);
    va_end(args);
}

void SayAboutFile(ELogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    SayOnce(true, level, format, args);
    va_end(args);
}

void SoundStarted() {
    SSaid& said = Said();
    std::lock_guard<std::mutex> lock(said.mutex);
    said.refusals.clear();
}

}  // namespace kestrin
