/*
 * Turns zero-terminated script text into callbacks with a byte-driven state machine. Run
 * dispatches on a State to one Step function per state; each consumes input through ReadUntil or
 * SkipChars and hands finished tags, line tags, labels and text to the On* hooks, which here do
 * nothing. ReadUntil classifies bytes through tables that BuildTables derives from the encoding's
 * lead-byte table and a stop set, and ReadVerbatim notes when what it read is an unchanged slice
 * of the input. Parse runs a whole text; BeginParse and ContinueParse run it in slices that end
 * only at a line start. Text ending a line may be followed by configured commands, parsed as
 * script in turn.
 */
#include "SCRIPT/CScriptParser.h"

#include "CORE/StringHelpers.h"
#include "SCRIPT/LeadByteTable.h"
#include "SCRIPT/ParserMessages.h"

namespace kestrin {

namespace {
// Byte classes for ReadUntil: plain bytes are copied on, a lead byte starts a multibyte character,
// a stop byte ends the read, and a special byte (NUL, CR, LF, and the backslash where escapes
// apply) needs handling of its own.
enum : uint8_t { kPlain = 0, kLead = 1, kStop = 2, kSpecial = 3 };
// What the parser is inside of; Run picks the Step function by this value, and a slice may only
// end in kBetween.
enum State {
    kBetween = 0,
    kLineComment = 1,
    kBlockComment = 2,
    kLineTagName = 3,
    kLineTagArgs = 4,
    kLabel = 5,
    kTagName = 6,
    kAttrName = 7,
    kAfterAttrName = 8,
    kAttrValue = 9,
    kText = 10,
    kRawBody = 11,
};
}  // namespace

// Builds the byte classes for whatever encoding m_encoding holds at construction.
CScriptParser::CScriptParser() { BuildTables(); }

CScriptParser::~CScriptParser() = default;

void CScriptParser::SetEncoding(int encoding) {
    // Rebuilding costs 2 × kStopSetCount × 256 writes, so it happens only when the encoding really
    // changes.
    if (encoding == m_encoding) return;
    m_encoding = encoding;
    BuildTables();
}

// Fills m_class[escapes][set] for every combination, so ReadUntil decides each byte with one
// lookup.
void CScriptParser::BuildTables() {
    m_lead = GetScriptByteTable(m_encoding);
    // Indexed by StopSet, so each entry's place matches the set it describes.
    static const char* const kStops[kStopSetCount] = {
        " \t\n",     // line-tag name
        ",\n",       // line-tag argument
        "\n",        // label
        "[] \t\n",   // tag name
        "=[] \t\n",  // attribute name
        "\"",        // quoted value
        "] \t\n",    // bare value
        "\n@[",      // text
        "[",         // raw body
    };
    for (int escapes = 0; escapes < 2; ++escapes) {
        for (int set = 0; set < kStopSetCount; ++set) {
            uint8_t* cls = m_class[escapes][set];
            for (int b = 0; b < 256; ++b) cls[b] = m_lead[b] ? kLead : kPlain;
            cls[0] = kSpecial;
            cls[static_cast<unsigned char>('\r')] = kSpecial;
            cls[static_cast<unsigned char>('\n')] = kSpecial;
            if (escapes) cls[static_cast<unsigned char>('\\')] = kSpecial;
            // Stops are written last and win over the special classes: in the text set a line end
            // becomes a stop and ends the run, while in the quoted set it stays special, so
            // ReadUntil counts it and keeps it in the value.
            for (const char* s = kStops[set]; *s; ++s) cls[static_cast<unsigned char>(*s)] = kStop;
        }
    }
}

// With a prefix of 0, any ASCII character that is not otherwise a token starts a line tag at a
// line's start (see StepBetween).
void CScriptParser::SetLineTag(bool allowed, char prefix) {
    m_lineTagsAllowed = allowed;
    m_lineTagPrefix = prefix;
}

void CScriptParser::AddRawBodyTag(const std::string& name) { m_rawBodyTags.insert(name); }

void CScriptParser::AddLineEndCommand(const std::string& command) { m_lineEndCommands.push_back(command); }

// Commands for text lines ending in this character; when any are set, they run instead of the
// line-end commands. Adding twice runs the command twice.
void CScriptParser::AddCharCommand(const std::string& character, const std::string& command) {
    m_charCommands[character].push_back(command);
}

// Clears both kinds, so a text line afterwards goes straight to OnText.
void CScriptParser::ClearLineEndCommands() {
    m_lineEndCommands.clear();
    m_charCommands.clear();
}

const std::string& CScriptParser::BadTagMessage(int encoding) { return GetParserMessage(kBadTag, encoding); }

// The hooks do nothing and report false; the parse goes on the same whatever they return.
void CScriptParser::OnLineHead(const char*) {}
bool CScriptParser::OnText(std::string&) { return false; }
void CScriptParser::OnLineEnd(const char*, size_t) {}
bool CScriptParser::OnLabel(std::string&) { return false; }
bool CScriptParser::OnTag(std::string&, AttributeList&) { return false; }

// Linear search: a repeated attribute keeps its first place and takes the later value, so "[x a=1
// a=2]" yields one attribute a with value 2.
CScriptParser::Attribute& CScriptParser::AttributeSlot(AttributeList& attributes, const std::string& name) {
    for (auto& attribute : attributes)
        if (attribute.first == name) return attribute;
    attributes.emplace_back();
    attributes.back().first = name;
    return attributes.back();
}

void CScriptParser::ReadVerbatim(const unsigned char*& p, StopSet set, bool escapes, std::string& out,
                                 const unsigned char*& source) {
    const unsigned char* start = p;
    // Only a read into an empty buffer can be a slice of the input; a read that continues a value
    // (as StepRawBody does after each "[") never is.
    const bool fresh = out.empty();
    const size_t unchanged = ReadUntil(p, set, escapes, out);
    // ReadUntil's count equals what was appended only when nothing was changed. For a"b written
    // with an escaped quote, it returns 1 while three bytes were appended, so the source is null.
    source = fresh && unchanged == out.size() ? start : nullptr;
}

// Stores the value read by StepAttrValue under m_attrName, with the input pointer when
// ReadVerbatim found it verbatim, then empties both buffers for the next attribute.
void CScriptParser::SetValue() {
    Attribute& attribute = AttributeSlot(m_attributes, m_attrName);
    attribute.second = std::move(m_attrValue);
    attribute.source = reinterpret_cast<const char*>(m_valueSource);
    m_attrName.clear();
    m_attrValue.clear();
}
bool CScriptParser::OnLineTag(std::string&, std::vector<std::string>&) { return false; }
void CScriptParser::OnError(const std::string&) {}
void CScriptParser::OnBlankLine() {}

void CScriptParser::ParseCommand(const std::string& command) {
    // Inserted commands do not nest: text lines inside a command raise no further commands.
    if (command.empty() || m_commandDepth > 0) return;
    ++m_commandDepth;
    // The blocks of a command carry the line where it is inserted, whatever line ends it holds.
    const int32_t step = m_lineStep;
    // A step of 0 freezes m_line, and the inner Run restores the line saved by Start when it ends.
    m_lineStep = 0;
    // A copy: the command may replace its own setting while it is parsed.
    const std::string text = command;
    Parse(text.c_str());
    m_lineStep = step;
    --m_commandDepth;
}

// Empties only the token buffers; position, state and line count live elsewhere.
void CScriptParser::Reset() {
    m_text.clear();
    m_label.clear();
    m_tagName.clear();
    m_attrName.clear();
    m_attrValue.clear();
    m_arguments.clear();
    m_attributes.clear();
}

// Returns the byte length of the character at p, or 0 when it is broken, with span then holding
// how many bytes to consume for it.
unsigned CScriptParser::WholeChar(const unsigned char* p, unsigned& span) {
    // UTF-8: a cut or Latin-1 character never takes the line end, quote or bracket after it.
    // Shift_JIS: every editor writes a lead byte only before a trail byte, so a lead byte before
    // anything else comes from a cut file or another encoding. It does not take that byte:
    // taking a line end, quote or blank would silently turn the lines after it into text or a
    // value. Trail bytes that are also "[", "]", "\\" or "@" (ー, 表) are taken as they always were.
    // A byte that is never a character (0x80, 0xA0, 0xFD-0xFF) is broken alone, as a lone lead.
    const unsigned n = WholeCharLength(p, m_encoding, span);
    if (m_encoding != kEncodingUtf8 && m_encoding != kEncodingShiftJis) {
        // EUC-JP takes what its lead announces, a line end too: the line count follows.
        for (unsigned i = 1; i < n; ++i)
            if (p[i] == '\n') m_line += m_lineStep;
    }
    return n;
}

// The bytes a skipping loop steps over: 1 for a non-lead byte, the whole character, or a broken
// character's span.
unsigned CScriptParser::CharBytes(const unsigned char* p) {
    if (!m_lead[*p]) return 1;
    unsigned span = 1;
    const unsigned n = WholeChar(p, span);
    return n ? n : span;
}

void CScriptParser::TakeBrokenChar(const unsigned char*& p, unsigned span, bool raw, std::string& out) {
    // A Lua body is code: its bytes stay as written (a string literal may hold any byte), and
    // nothing was read wrong once they take nothing after them.
    static const char* const kReplacement[3] = {"\x81\x45", "\xA1\xA6", "\xEF\xBF\xBD"};  // ・ ・ U+FFFD
    // In a raw body the broken bytes are copied unchanged, so ReadUntil does not count them as a
    // change.
    if (raw) {
        out.append(reinterpret_cast<const char*>(p), span);
        p += span;
        return;
    }
    // Encodings outside 0 to 2 use the first replacement.
    out += kReplacement[m_encoding >= 0 && m_encoding < 3 ? m_encoding : 0];
    p += span;
    // One message per line however many broken characters it holds; Start resets m_brokenLine only
    // at top level, so commands do not repeat it.
    if (m_brokenLine == m_line) return;
    m_brokenLine = m_line;
    OnError(GetParserMessage(kBrokenCharacter, m_encoding));
}

// Appends text up to a stop byte or NUL, leaving p on that byte, and returns how many appended
// bytes precede the first one that differs from the input. Example with escapes in the text set on
// ab, escaped "[", c, line end: the run "ab" stops at the backslash (unchanged = 2), "[" is taken
// literally, "c" is copied, the line end stops the read; out gains "ab[c" and 2 is returned.
size_t CScriptParser::ReadUntil(const unsigned char*& p, StopSet set, bool escapes, std::string& out) {
    const uint8_t* cls = m_class[escapes ? 1 : 0][set];
    const size_t before = out.size();
    // Stays npos until a dropped CR, escape or replaced broken character makes the output differ
    // from the input.
    size_t unchanged = std::string::npos;
    auto result = [&] { return (unchanged == std::string::npos ? out.size() : unchanged) - before; };
    const bool raw = set == kStopRawBody;
    for (;;) {
        const unsigned char* start = p;
        unsigned span = 0;
        // Plain bytes and whole multibyte characters are scanned without copying and appended as
        // one run below.
        for (;;) {
            uint8_t k = cls[*p];
            if (k == kPlain) {
                ++p;
            } else if (k == kLead) {
                const unsigned n = WholeChar(p, span);
                if (!n) break;
                p += n;
            } else {
                break;
            }
        }
        out.append(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
        const unsigned char c = *p;
        if (c == 0 || cls[c] == kStop) return result();
        if (cls[c] == kLead) {
            if (!raw && unchanged == std::string::npos) unchanged = out.size();
            TakeBrokenChar(p, span, raw, out);
        } else if (c == '\r') {
            if (unchanged == std::string::npos) unchanged = out.size();
            ++p;
        } else if (c == '\n') {
            // Line ends that are not stops are counted and kept, as in a quoted value spanning
            // lines.
            m_line += m_lineStep;
            out += '\n';
            ++p;
        } else {  // backslash with escapes on: the next character is literal
            if (unchanged == std::string::npos) unchanged = out.size();
            ++p;
            unsigned char e = *p;
            if (e == 0) return result();  // a backslash at the very end is dropped
            if (e == '\r') {
                // A carriage return is never kept: an escaped CR LF is an escaped line end.
                ++p;
                if (*p == '\n') {
                    m_line += m_lineStep;
                    out += '\n';
                    ++p;
                }
                continue;
            }
            if (e == '\n') m_line += m_lineStep;
            // An escaped lead byte takes its whole character literally; an escaped line end is
            // counted and kept.
            const unsigned n = m_lead[e] ? WholeChar(p, span) : 1;
            if (!n) {
                TakeBrokenChar(p, span, raw, out);
                continue;
            }
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
}

// Blanks are always skipped; line ends (counted) and carriage returns only when asked.
void CScriptParser::SkipChars(const unsigned char*& p, bool lineEnds, bool carriageReturns) {
    for (;;) {
        unsigned char c = *p;
        if (c == ' ' || c == '\t') {
            ++p;
        } else if (c == '\n' && lineEnds) {
            m_line += m_lineStep;
            ++p;
        } else if (c == '\r' && carriageReturns) {
            ++p;
        } else {
            return;
        }
    }
}

void CScriptParser::EmitTag(int& state, bool rawMode) {
    // A raw-body tag's closing bracket starts its body instead: the name and attributes stay
    // pending until StepRawBody finds the closing tag and calls back with rawMode set.
    if (!rawMode && m_rawBodyTags.count(m_tagName)) {
        state = kRawBody;
        m_attrName.clear();
        m_attrValue.clear();
        return;
    }
    OnTag(m_tagName, m_attributes);
    Reset();
    state = kBetween;
}

void CScriptParser::EmitLineTag() {
    OnLineTag(m_tagName, m_arguments);
    Reset();
}

// Passes a line's text to OnText, then parses the commands for its last character, or the line-end
// commands when that character has none.
void CScriptParser::RaiseTextWithCommands() {
    if (m_lineEndCommands.empty() && m_charCommands.empty()) {
        OnText(m_text);
        m_text.clear();
        return;
    }
    // The last character: its last byte, or the whole multibyte character it ends.
    size_t last = 0;
    for (size_t i = 0; i < m_text.size();) {
        last = i;
        // m_lead gives a lead byte's character length; other bytes count as 1. For "abc" last ends
        // at 2 and lastChar is "c".
        unsigned n = m_lead[static_cast<unsigned char>(m_text[i])];
        i += n ? n : 1;
    }
    // Taken before OnText, which gets m_text by reference.
    std::string lastChar = m_text.substr(last);
    OnText(m_text);
    m_text.clear();
    // Copies: a command may change the tables while it is parsed.
    std::vector<std::string> commands;
    auto it = m_charCommands.find(lastChar);
    if (it != m_charCommands.end())
        commands = it->second;
    else
        commands = m_lineEndCommands;
    for (const std::string& command : commands) ParseCommand(command);
}

bool CScriptParser::Parse(const char* text) {
    if (!text) return false;
    Position at = Start(text);
    // SIZE_MAX never reaches the slice limit, so Run goes to the end of the text.
    Run(at, SIZE_MAX);
    return false;
}

void CScriptParser::BeginParse(const char* text) { m_staged = Start(text); }

// True while text is left; once Run reaches the end it nulls m_staged.p and later calls return
// false.
bool CScriptParser::ContinueParse(size_t bytes) { return m_staged.p && Run(m_staged, bytes); }

CScriptParser::Position CScriptParser::Start(const char* text) {
    Position at;
    at.savedLine = m_line;
    if (m_line == 0) m_line = 1;
    if (m_commandDepth == 0) m_brokenLine = 0;
    Reset();
    at.base = at.p = reinterpret_cast<const unsigned char*>(text);
    // A UTF-8 byte-order mark (Windows editors write one) would make the first label text.
    if (at.p[0] == 0xEF && at.p[1] == 0xBB && at.p[2] == 0xBF) at.p += 3;
    return at;
}

// Reports and drops the partial tag; the caller decides where parsing resumes.
void CScriptParser::RaiseBadTag() {
    OnError(BadTagMessage(m_encoding));
    Reset();
}

// Between tokens: what the next character starts.
inline void CScriptParser::StepBetween(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    bool& lineStart = at.lineStart;
    const unsigned char c = *p;
    // A lead byte or backslash starts text at once, before any line-tag check, so an escaped first
    // character is text.
    if (m_lead[c] || c == '\\') {
        if (lineStart) OnLineHead(reinterpret_cast<const char*>(p));
        state = kText;
        lineStart = false;
    } else if (c == ' ' || c == '\t' || c == '\r') {
        ++p;
    } else if (c == '\n') {
        // lineStart survives blanks, so a line of spaces also counts as blank.
        if (lineStart) OnBlankLine();
        lineStart = true;
        m_line += m_lineStep;
        ++p;
    } else if (lineStart && m_lineTagsAllowed && m_lineTagPrefix != 0 &&
               c == static_cast<unsigned char>(m_lineTagPrefix)) {
        ++p;
        state = kLineTagName;
        lineStart = false;
    } else if (c == '@') {
        m_tagName = "@";
        EmitTag(state, false);
        lineStart = false;
        ++p;
    } else if (c == ';' || (c == '/' && p[1] == '/')) {
        state = kLineComment;
        lineStart = false;
        ++p;
    } else if (c == '/' && p[1] == '*') {
        // Step onto the asterisk, which counts for the end: "/*/" is a whole comment.
        state = kBlockComment;
        lineStart = false;
        ++p;
    } else if (c == '*') {
        state = kLabel;
        lineStart = false;
        ++p;
    } else if (c == '[') {
        state = kTagName;
        lineStart = false;
        ++p;
    } else if (lineStart && m_lineTagsAllowed && m_lineTagPrefix == 0 && c < 0x80) {
        // Only an ASCII character starts a line tag: a line that begins with a
        // single-byte non-ASCII character (half-width katakana) is text.
        state = kLineTagName;
        lineStart = false;
    } else {
        if (lineStart) OnLineHead(reinterpret_cast<const char*>(p));
        state = kText;
        lineStart = false;
    }
}

inline void CScriptParser::StepLineComment(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    bool& lineStart = at.lineStart;
    while (*p && *p != '\n') p += CharBytes(p);
    if (*p == '\n') {
        m_line += m_lineStep;
        ++p;
        state = kBetween;
        lineStart = true;
    }
}

inline void CScriptParser::StepBlockComment(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    // An unclosed comment runs to the end of the text, still counting line ends.
    while (*p) {
        if (*p == '*' && p[1] == '/') {
            p += 2;
            state = kBetween;
            break;
        }
        if (*p == '\n') m_line += m_lineStep;
        p += CharBytes(p);
    }
}

inline void CScriptParser::StepLineTagName(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    bool& lineStart = at.lineStart;
    ReadUntil(p, kStopLineTagName, false, m_tagName);
    const unsigned char c = *p;
    // A prefix followed by a blank ends the line tag: with prefix "#", "# foo" skips the blank and
    // "foo" becomes text, since lineStart is already false.
    if (m_tagName.empty()) {
        if (c == 0) return;
        if (c == '\n') {
            m_line += m_lineStep;
            lineStart = true;
        }
        ++p;
        state = kBetween;
    } else if (c == 0) {
        // The name at the end is emitted by EndOfText.
        state = kLineTagArgs;  // a name at the end of the text: a line tag without arguments
    } else if (c == '\n') {
        EmitLineTag();
        m_line += m_lineStep;
        ++p;
        state = kBetween;
        lineStart = true;
    } else {
        ++p;
        state = kLineTagArgs;
    }
}

// Arguments keep inner and trailing blanks: "#bg a , b" gives name bg and arguments "a " and "b".
// m_attrName serves as the argument buffer.
inline void CScriptParser::StepLineTagArgs(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    bool& lineStart = at.lineStart;
    SkipChars(p, false, false);
    ReadUntil(p, kStopLineTagArg, true, m_attrName);
    const unsigned char c = *p;
    if (c == 0) return;
    m_arguments.push_back(m_attrName);
    m_attrName.clear();
    ++p;
    if (c == '\n') {
        EmitLineTag();
        m_line += m_lineStep;
        state = kBetween;
        lineStart = true;
    }
}

inline void CScriptParser::StepLabel(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    bool& lineStart = at.lineStart;
    // A CR before the line end keeps the label verbatim: for "*start", CR, LF the count is 5 and
    // the label holds 5 bytes.
    ReadVerbatim(p, kStopLine, false, m_label, m_verbatimSource);
    if (*p == 0) return;
    // A bare "*" line raises no label.
    if (!m_label.empty()) OnLabel(m_label);
    Reset();
    m_line += m_lineStep;
    ++p;
    state = kBetween;
    lineStart = true;
}

inline void CScriptParser::StepTagName(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    // Blanks and line ends may come between "[" and the name.
    SkipChars(p, true, true);
    ReadUntil(p, kStopTagName, true, m_tagName);
    const unsigned char c = *p;
    if (c == 0) return;
    // A "[" inside a tag abandons it and starts a new one.
    if (c == '[') {
        RaiseBadTag();
        ++p;
        state = kTagName;
    } else if (m_tagName.empty()) {
        RaiseBadTag();
        ++p;
        state = kBetween;
    } else if (c == ']') {
        ++p;
        EmitTag(state, false);
    } else {
        if (c == '\n') m_line += m_lineStep;
        ++p;
        state = kAttrName;
    }
}

inline void CScriptParser::StepAttrName(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    SkipChars(p, true, true);
    // Attribute names take no escapes.
    ReadUntil(p, kStopAttrName, false, m_attrName);
    const unsigned char c = *p;
    if (c == 0) return;
    if (c == '=') {
        ++p;
        if (!m_attrName.empty()) {
            state = kAttrValue;
        } else {
            // Skip the rest of the tag, up to and including the next bracket.
            RaiseBadTag();
            // An "=" without a name drops the tag up to and including its next bracket; a "["
            // there is consumed rather than starting a tag.
            while (*p && *p != '[' && *p != ']') {
                if (*p == '\n') m_line += m_lineStep;
                p += CharBytes(p);
            }
            if (*p) ++p;
            state = kBetween;
        }
    } else if (c == ']') {
        // A name with no "=" is stored with an empty value and no source.
        if (!m_attrName.empty()) AttributeSlot(m_attributes, m_attrName) = Attribute{m_attrName, {}, nullptr};
        ++p;
        EmitTag(state, false);
    } else if (c == '[') {
        RaiseBadTag();
        ++p;
        state = kTagName;
    } else {
        if (!m_attrName.empty()) {
            // The name is stored at once; "[bg a = 1]" then finds "=" in kAfterAttrName and the
            // value replaces the empty one in the same slot.
            AttributeSlot(m_attributes, m_attrName) = Attribute{m_attrName, {}, nullptr};
            state = kAfterAttrName;
        }
        if (c == '\n') m_line += m_lineStep;
        ++p;
    }
}

inline void CScriptParser::StepAfterAttrName(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    SkipChars(p, true, true);
    if (*p == 0) return;
    if (*p == '=') {
        ++p;
        state = kAttrValue;
    } else {
        // Anything but "=" starts a new name; the stored empty-valued attribute stays.
        m_attrName.clear();
        state = kAttrName;
    }
}

inline void CScriptParser::StepAttrValue(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    SkipChars(p, true, true);
    if (*p == 0) return;
    // A quoted value stops only at a quote, so it may hold "]", blanks and line ends; the
    // character after the closing quote is read in kAttrName.
    if (*p == '"') {
        ++p;
        ReadVerbatim(p, kStopQuoted, true, m_attrValue, m_valueSource);
        if (*p == 0) return;
        SetValue();
        ++p;
        state = kAttrName;
        return;
    }
    ReadVerbatim(p, kStopBareValue, true, m_attrValue, m_valueSource);
    const unsigned char c = *p;
    if (c == 0) return;
    // An empty bare value, as in "[bg a=]", is a bad tag.
    if (m_attrValue.empty()) {
        RaiseBadTag();
        ++p;
        state = c == '[' ? kTagName : kBetween;
        return;
    }
    SetValue();
    ++p;
    if (c == ']') {
        EmitTag(state, false);
    } else {
        if (c == '\n') m_line += m_lineStep;
        state = kAttrName;
    }
}

inline void CScriptParser::StepText(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    bool& lineStart = at.lineStart;
    const unsigned char* const base = at.base;
    ReadVerbatim(p, kStopText, true, m_text, m_verbatimSource);
    const unsigned char c = *p;
    if (c == 0) return;
    if (c == '\n') {
        // Only text ending a line raises commands; text before a tag goes to OnText below without
        // them.
        if (!m_text.empty()) RaiseTextWithCommands();
        OnLineEnd(reinterpret_cast<const char*>(p), static_cast<size_t>(p - base));
        m_line += m_lineStep;
        ++p;
        state = kBetween;
        lineStart = true;
        return;
    }
    if (!m_text.empty()) {
        OnText(m_text);
        m_text.clear();
    }
    ++p;
    if (c == '@') {
        m_tagName = "@";
        EmitTag(state, false);
        // If "@" is itself a raw-body tag, EmitTag has set kRawBody and that state is kept.
        if (state == kBetween) state = kText;  // the text after "@" is a new run
    } else {
        state = kTagName;
    }
}

inline void CScriptParser::StepRawBody(Position& at) {
    const unsigned char*& p = at.p;
    int& state = at.state;
    static const std::string kScript = "script";
    Attribute& body = AttributeSlot(m_attributes, kScript);
    // The body is always a copy, never a slice of the input.
    body.source = nullptr;
    std::string& script = body.second;
    ReadUntil(p, kStopRawBody, false, script);
    if (*p == 0) return;
    // "[/" + the tag name + "]" closes the body; any other "[" belongs to it.
    bool closes = p[1] == '/';
    size_t i = 0;
    for (; closes && i < m_tagName.size(); ++i)
        if (p[2 + i] != static_cast<unsigned char>(m_tagName[i])) closes = false;
    // For tag lua, "[/lua]" closes and p moves 3 + 3 bytes past it; "[/lu]" fails at the "]" and
    // only its "[" joins the body.
    if (closes && p[2 + i] == ']') {
        p += 3 + i;
        EmitTag(state, true);
    } else {
        script += '[';
        ++p;
    }
}

// Flushes what the end of the text cut off: a pending line tag with its last argument, a label, a
// text run. An unfinished tag is reported; a comment or raw body is dropped.
inline void CScriptParser::EndOfText(int state) {
    switch (state) {
        case kLineTagArgs:
            if (!m_attrName.empty()) m_arguments.push_back(m_attrName);
            EmitLineTag();
            break;
        case kLabel:
            if (!m_label.empty()) OnLabel(m_label);
            break;
        case kTagName:
        case kAttrName:
        case kAfterAttrName:
        case kAttrValue: RaiseBadTag(); break;
        case kText:
            if (!m_text.empty()) OnText(m_text);
            break;
        default: break;
    }
    Reset();
}

bool CScriptParser::Run(Position& at, size_t bytes) {
    const unsigned char* const from = at.p;
    // at changes only when a slice stops, taking back the position, state and lineStart.
    Position cur = at;
    while (*cur.p) {
        switch (cur.state) {
            case kBetween:
                // Nothing is pending at a line's start: a slice can end there.
                if (cur.lineStart && static_cast<size_t>(cur.p - from) >= bytes) {
                    at.p = cur.p;
                    at.state = cur.state;
                    at.lineStart = cur.lineStart;
                    return true;
                }
                StepBetween(cur);
                break;
            case kLineComment: StepLineComment(cur); break;
            case kBlockComment: StepBlockComment(cur); break;
            case kLineTagName: StepLineTagName(cur); break;
            case kLineTagArgs: StepLineTagArgs(cur); break;
            case kLabel: StepLabel(cur); break;
            case kTagName: StepTagName(cur); break;
            case kAttrName: StepAttrName(cur); break;
            case kAfterAttrName: StepAfterAttrName(cur); break;
            case kAttrValue: StepAttrValue(cur); break;
            case kText: StepText(cur); break;
            case kRawBody: StepRawBody(cur); break;
        }
    }
    EndOfText(cur.state);
    m_line = at.savedLine;
    // A null position marks the text as done for ContinueParse.
    at.p = nullptr;
    return false;
}

}  // namespace kestrin
