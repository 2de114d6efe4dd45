// Var functions on text, arrays and numbers: "array", "random", "length", "find", "substr",
// "implode", "explode". Text is measured and cut in bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "CORE/StringHelpers.h"
#include "CORE/WindowMessages.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/tags/TagAttributes.h"
#include "SCRIPT/tags/TagMessages.h"
#include "SCRIPT/tags/VarFunctions.h"

namespace kestrin {

namespace {

// Joined text beyond the string limit is cut (whole elements), and arrays longer than
// kMaxArrayElements are read only this far: a wrong ".size" must not exhaust memory or hang
// the frame.
constexpr size_t kMaxImplodeBytes = CVariant::kMaxStringBytes;
constexpr int32_t kMaxImplodeElements = kMaxArrayElements;
// How many array elements explode makes or implode reads between two looks for a close request.
constexpr int32_t kPiecesBetweenCloseChecks = 1 << 16;

bool IsShiftJisLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Every place a part occurs in a text, overlapping ones too, found left to right as they are
// asked for (Knuth-Morris-Pratt): all of them in time linear in the text and the part, where
// comparing the part at each place would take the product of their lengths.
class COccurrences {
public:
    COccurrences(const std::string& text, const std::string& part) : m_text(text), m_part(part), m_border(part.size()) {
        // m_border[k]: the length of the longest proper prefix of part[0..k] that ends it too.
        uint32_t length = 0;
        for (size_t k = 1; k < part.size(); ++k) {
            while (length > 0 && part[k] != part[length]) length = m_border[length - 1];
            if (part[k] == part[length]) ++length;
            m_border[k] = length;
        }
    }

    // The first place at or after position (npos when there is none). Positions asked for
    // never decrease.
    size_t NextFrom(size_t position) {
        if (m_found != std::string::npos && m_found >= position) return m_found;
        const size_t n = m_text.size();
        const size_t m = m_part.size();
        while (m_read < n) {
            const char c = m_text[m_read++];
            while (m_matched > 0 && c != m_part[m_matched]) m_matched = m_border[m_matched - 1];
            if (c == m_part[m_matched]) ++m_matched;
            if (m_matched == m) {
                m_matched = m_border[m - 1];
                if (m_read - m >= position) return m_found = m_read - m;
            }
        }
        return m_found = std::string::npos;
    }

private:
    const std::string& m_text;
    const std::string& m_part;
    std::vector<uint32_t> m_border;
    size_t m_read = 0;       // text bytes read
    uint32_t m_matched = 0;  // part bytes that end those
    size_t m_found = std::string::npos;
};

}  // namespace

void SetResultString(CMainScript& script, const CScriptBlock& block, const std::string& name, std::string&& value) {
    if (value.size() > CVariant::kMaxStringBytes) {
        script.TraceAt(1, block, tagmsg::kResultTooLong, block.GetAttribute("system").c_str(),
                       static_cast<unsigned>(CVariant::kMaxStringBytes));
        return;
    }
    script.GetVariables().SetString(name, std::move(value));
}

void VarArray(CMainScript& script, const CScriptBlock& block) {
    script.GetVariables().SetInt(block.GetAttribute("name") + ".size", 0);
}

void VarRandom(CMainScript& script, const CScriptBlock& block) {
    const int64_t min = TagInt(block, "min");
    const int64_t max = TagInt(block, "max");
    const int64_t r = script.RandomValue();
    int64_t value = r;
    if (min != 0 || max != 0) {
        // In 64 bits the range cannot overflow; only max = min - 1 leaves it empty.
        const int64_t range = max - min + 1;
        value = range == 0 ? min : r % range + min;
    }
    script.GetVariables().SetInt(block.GetAttribute("name"), static_cast<int32_t>(static_cast<uint32_t>(value)));
}

void VarLength(CMainScript& script, const CScriptBlock& block) {
    script.GetVariables().SetInt(block.GetAttribute("name"), static_cast<int32_t>(block.GetAttribute("source").size()));
}

void VarFind(CMainScript& script, const CScriptBlock& block) {
    const size_t at = FindText(block.GetAttribute("source"), block.GetAttribute("string"));
    script.GetVariables().SetInt(block.GetAttribute("name"), at == std::string::npos ? -1 : static_cast<int32_t>(at));
}

void VarSubstr(CMainScript& script, const CScriptBlock& block) {
    const std::string& source = block.GetAttribute("source");
    const int64_t position = TagInt(block, "position");
    const int64_t length = TagInt(block, "length");
    if (position < 0 || length < 0) {
        script.TraceAt(1, block, tagmsg::kSubstringNegative);
        return;
    }
    if (position + length > static_cast<int64_t>(source.size())) {
        script.TraceAt(1, block, tagmsg::kSubstringPastEnd);
        return;
    }
    script.GetVariables().SetString(block.GetAttribute("name"),
                                    source.substr(static_cast<size_t>(position), static_cast<size_t>(length)));
}

void VarImplode(CMainScript& script, const CScriptBlock& block) {
    if (!block.HasAttribute("source")) return;
    COruVariables& variables = script.GetVariables();
    const std::string stem = block.GetAttribute("source") + ".";
    const std::string delimiter = block.HasAttribute("delimiter") ? block.GetAttribute("delimiter") : ",";
    int32_t count = variables.GetInt(stem + "size");
    if (count > kMaxImplodeElements) {
        script.TraceAt(1, block, tagmsg::kImplodeTooManyElements, static_cast<int>(kMaxImplodeElements));
        count = kMaxImplodeElements;
    }
    std::string joined;
    std::string element = stem;
    for (int32_t i = 0; i < count; ++i) {
        // As explode's: a million lookups give way to a close request.
        if (i % kPiecesBetweenCloseChecks == 0 && i > 0 && IsCloseRequested()) {
            script.TraceAt(1, block, tagmsg::kImplodeCloseRequested, static_cast<int>(i));
            break;
        }
        element.resize(stem.size());
        element += std::to_string(i);
        const std::string value = variables.GetString(element);
        const size_t added = (i ? delimiter.size() : 0) + value.size();
        if (joined.size() + added > kMaxImplodeBytes) {
            script.TraceAt(1, block, tagmsg::kImplodeTooLong, static_cast<int>(i));
            break;
        }
        if (i) joined += delimiter;
        joined += value;
    }
    variables.SetString(block.GetAttribute("name"), joined);
}

bool ExplodeText(const std::string& text, const std::string& delimiter, const std::string& escapes,
                 std::vector<std::string>& out, size_t maxPieces, int encoding) {
    const bool pairs = encoding != kEncodingUtf8;
    out.emplace_back();
    if (delimiter.empty()) {
        out.back() = text;
        return false;
    }
    bool isEscape[256] = {};
    for (unsigned char b : escapes) isEscape[b] = true;
    COccurrences delimiters(text, delimiter);
    size_t next = delimiters.NextFrom(0);  // the first delimiter at or after i once it is >= i (npos: none)
    const size_t n = text.size();
    size_t plain = 0;  // the bytes from plain to i go into the piece as they are
    size_t i = 0;
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (isEscape[b]) {
            out.back().append(text, plain, i - plain);
            if (i + 1 == n) {
                out.back() += text[i];  // nothing to escape: the escape stays
                plain = i = n;
                break;
            }
            if (text[i + 1] == '\n') {
                plain = ++i;  // dropped; the line feed is read as any byte
                continue;
            }
            // An escaped Shift_JIS character is taken whole: the trail byte of "表" (95 5C) is
            // no escape, nor a trail "|" or "d" a delimiter.
            const size_t taken = pairs && IsShiftJisLead(static_cast<unsigned char>(text[i + 1])) && i + 2 < n ? 2 : 1;
            out.back().append(text, i + 1, taken);
            plain = i += 1 + taken;
            continue;
        }
        if (next < i) next = delimiters.NextFrom(i);
        if (next == i) {
            out.back().append(text, plain, i - plain);
            if (out.size() >= maxPieces) return true;
            out.emplace_back();
            plain = i += delimiter.size();
            continue;
        }
        i += pairs && IsShiftJisLead(b) && i + 1 < n ? 2 : 1;
    }
    out.back().append(text, plain, n - plain);
    return false;
}

void VarExplode(CMainScript& script, const CScriptBlock& block) {
    if (!block.HasAttribute("source")) return;
    const std::string delimiter = block.HasAttribute("delimiter") ? block.GetAttribute("delimiter") : ",";
    const std::string escapes = block.HasAttribute("escape") ? block.GetAttribute("escape") : "\\";
    if (delimiter.empty()) {
        script.TraceAt(1, block, tagmsg::kExplodeEmptyDelimiter);
    }
    std::vector<std::string> pieces;
    // A name is a variable of its own: a source of delimiters only would make millions.
    if (ExplodeText(block.GetAttribute("source"), delimiter, escapes, pieces, static_cast<size_t>(kMaxArrayElements),
                    script.GetTextEncoding())) {
        script.TraceAt(1, block, tagmsg::kExplodeTooManyPieces, static_cast<int>(kMaxArrayElements));
    }
    COruVariables& variables = script.GetVariables();
    const std::string& name = block.GetAttribute("name");
    variables.SetInt(name + ".size", static_cast<int32_t>(pieces.size()));
    std::string element = name + ".";
    const size_t stem = element.size();
    for (size_t i = 0; i < pieces.size(); ++i) {
        // A million variables take a second or more: a close asked for meanwhile ends the
        // array where it is.
        if (i % static_cast<size_t>(kPiecesBetweenCloseChecks) == 0 && i > 0 && IsCloseRequested()) {
            script.TraceAt(1, block, tagmsg::kExplodeCloseRequested, static_cast<int>(i));
            variables.SetInt(name + ".size", static_cast<int32_t>(i));
            return;
        }
        element.resize(stem);
        element += std::to_string(i);
        variables.SetString(element, std::move(pieces[i]));
    }
}

}  // namespace kestrin
