/*
 * Converts game file names between the game's backslash form and the native slash form, splits
 * them, folds their case, builds keys from them and converts their bytes between Shift_JIS and
 * UTF-8. Every per-byte operation walks the name with ForEachByte, so trail bytes of Shift_JIS
 * double-byte characters are never taken for separators or letters. The encoding comes from the
 * ini.Charset variable: "utf-8" in any case selects UTF-8, and anything else selects Shift_JIS.
 * The one-argument overloads read that variable on every call.
 */
#include "CORE/CGameFileNames.h"

#include "CORE/CDynamicVariables.h"
#include "CORE/DisplayText.h"
#include "CORE/StringHelpers.h"
#include "babel/babel.h"

namespace kestrin {

namespace {

// Calls visit(position, isCharacterByte) for every byte: false for the trail bytes of a
// Shift_JIS double-byte character, which are never separators or letters. UTF-8 needs
// no such care: its multibyte characters are made of bytes of 0x80 and above only.
template <class Visit>
void ForEachByte(const std::string& name, int encoding, Visit visit) {
    for (size_t i = 0; i < name.size(); ++i) {
        visit(i, true);
        // A lead byte at the very end has no trail byte, so it is visited only as a character.
        // With UTF-8, every byte is visited as a character.
        if (encoding == kEncodingShiftJis && IsLeadByte(static_cast<unsigned char>(name[i]), nullptr, encoding) &&
            i + 1 < name.size()) {
            // A trail byte equal to '\\' (0x5C) is skipped here, so ToNative never turns it into
            // '/'.
            visit(++i, false);
        }
    }
}

std::string Replace(const std::string& name, char from, char to, int encoding) {
    std::string out = name;
    ForEachByte(name, encoding, [&](size_t i, bool character) {
        if (character && out[i] == from) out[i] = to;
    });
    return out;
}

}  // namespace

int CGameFileNames::Encoding() {
    const std::string charset = CDynamicVariables::GetInstance()->GetString("ini.Charset");
    return ToLowerString(charset) == "utf-8" ? kEncodingUtf8 : kEncodingShiftJis;
}

std::string CGameFileNames::ToNative(const std::string& name, int encoding) {
    return Replace(name, '\\', '/', encoding);
}

std::string CGameFileNames::ToGame(const std::string& name, int encoding) { return Replace(name, '/', '\\', encoding); }

std::vector<std::string> CGameFileNames::Split(const std::string& name, char separator, int encoding) {
    // Starting with one empty part, an empty name yields one empty part, and a trailing separator
    // yields a trailing empty one: "a\\b\\" gives "a", "b", "".
    std::vector<std::string> parts(1);
    size_t start = 0;
    ForEachByte(name, encoding, [&](size_t i, bool character) {
        if (!character || name[i] != separator) return;
        parts.back().assign(name, start, i - start);
        parts.emplace_back();
        start = i + 1;
    });
    parts.back().assign(name, start, std::string::npos);
    return parts;
}

std::string CGameFileNames::Fold(const std::string& name, int encoding) {
    std::string out = name;
    ForEachByte(name, encoding, [&](size_t i, bool character) {
        // Only ASCII A to Z is lowered; bytes of multibyte characters stay as they are.
        if (character && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    });
    return out;
}

std::string CGameFileNames::Key(const std::string& name, int encoding) {
    // Separators become backslashes before folding, so "Data/BGM.ogg" and "data\\bgm.ogg" give the
    // same key.
    return Fold(ToGame(name, encoding), encoding);
}

std::string CGameFileNames::ToUtf8(const std::string& name, int encoding) {
    return encoding == kEncodingUtf8 ? name : babel::sjis_to_utf8(name);
}

std::string CGameFileNames::FromNative(const std::string& native, int encoding) {
    if (encoding != kEncodingShiftJis) return native;
    std::string out;
    for (size_t start = 0;;) {
        const size_t end = native.find('/', start);
        std::string level = native.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A level is replaced only when it is valid UTF-8 and converts to non-empty Shift_JIS that
        // is not itself valid UTF-8 and converts back to the same text. Any other level, ASCII
        // included, is kept byte for byte.
        if (IsValidUtf8(level)) {
            const std::string converted = babel::utf8_to_sjis(level);
            if (!converted.empty() && !IsValidUtf8(converted) && babel::sjis_to_utf8(converted) == level)
                level = converted;
        }
        out += level;
        // The last level ends the loop; a '/' is kept between each pair of levels.
        if (end == std::string::npos) return out;
        out += '/';
        start = end + 1;
    }
}

std::string CGameFileNames::ToNative(const std::string& name) { return ToNative(name, Encoding()); }
std::string CGameFileNames::ToGame(const std::string& name) { return ToGame(name, Encoding()); }
std::vector<std::string> CGameFileNames::Split(const std::string& name, char separator) {
    return Split(name, separator, Encoding());
}
std::string CGameFileNames::Fold(const std::string& name) { return Fold(name, Encoding()); }
std::string CGameFileNames::Key(const std::string& name) { return Key(name, Encoding()); }
std::string CGameFileNames::ToUtf8(const std::string& name) { return ToUtf8(name, Encoding()); }

}  // namespace kestrin
