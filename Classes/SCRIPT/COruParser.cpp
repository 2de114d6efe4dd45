/*
 * Turns script text into a compact block list. The base parser's callbacks append blocks and
 * attributes to m_blocks, and tag names, attribute names and messages are interned once per list.
 * Tags whose names start with '&' never reach the list; Preprocess applies them to the parser's
 * settings. Required attributes come from CMainScript's tag table, and line tags map their
 * positional arguments to attribute names through tag.ini. TakeBlocks hands over the finished list
 * and resets the interned names, while ParseScriptInSlices hands out a list whose remaining parse
 * continues on request.
 */
#include "SCRIPT/COruParser.h"

#include <cstring>

#include "CORE/CIni.h"
#include "CORE/COruPackFile.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/ParserMessages.h"

namespace kestrin {

namespace {
// atoi's reading of a value, only as zero or not.
bool IsNonZeroNumber(const std::string& text) {
    // Skips space and tab through carriage return, then one sign, and looks for a non-zero digit
    // before the first non-digit: " 007" and "-3x" are non-zero; "0", "x1" and "" are zero.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (text[i] != '0') return true;
    return false;
}
}  // namespace

std::shared_ptr<CIni> COruParser::LoadTagDefinitions() {
    COruPackFile file;
    file.SetUse(EFileUse::Code);
    // A true result from Open means no file: the definitions are null, and any line tag with
    // arguments then reports kNoTagIni.
    if (file.Open("tag.ini")) return nullptr;
    auto ini = std::make_shared<CIni>();
    const int size = file.GetSize();
    // A size of zero or less gives an empty text, and a short read shrinks it to the n bytes
    // actually read.
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    const int n = size > 0 ? file.Read(&text[0], static_cast<unsigned>(size)) : 0;
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    ini->Parse(text.c_str(), text.size());
    return ini;
}

COruParser::COruParser() : m_tagDefinitions(LoadTagDefinitions()) { Init(); }

// Several parsers can share one loaded tag.ini, or have none when null.
COruParser::COruParser(std::shared_ptr<CIni> tagDefinitions) : m_tagDefinitions(std::move(tagDefinitions)) { Init(); }

COruParser::~COruParser() = default;

void COruParser::Init() {
    AddRawBodyTag("lua");
    for (const CMainScript::TagRow& row : CMainScript::Tags()) {
        // Rows whose first required entry is null get no map entry, so LacksRequired finds nothing
        // for those tags.
        if (!row.required[0]) continue;
        std::vector<std::string>& names = m_required[row.name];
        for (const char* attribute : row.required)
            if (attribute) names.emplace_back(attribute);
    }
}

COruParser::BlockList COruParser::TakeBlocks() {
    // Trimmed before the move, so the list handed out is already trimmed; the clear leaves
    // m_blocks empty for the next parse.
    m_blocks.Trim();
    BlockList blocks = std::move(m_blocks);
    m_blocks.clear();
    // The interned names were offsets into the list handed over.
    m_names.clear();
    // The recent cache must be dropped along with m_names, or Intern would return numbers from the
    // old list.
    for (RecentName& recent : m_recentNames) recent.used = false;
    return blocks;
}

bool COruParser::Parse(const char* text) {
    // A null text, or a parse inside an inserted command, goes straight to the base parser without
    // a copy.
    if (!text || InInsertedCommand()) return CScriptParser::Parse(text);
    const size_t size = std::strlen(text);
    // Only a fresh list, with no blocks, no source and no text bytes, takes a copy; otherwise the
    // text is parsed in place after reserving strlen bytes.
    if (m_blocks.empty() && !m_blocks.GetSource() && m_blocks.GetTextBytes() == 0) {
        // The blocks refer to the script's own text: a copy of it, kept with them.
        ScriptText copy(text, text + size + 1);
        return ParseScript(copy);
    }
    m_blocks.Reserve(size);
    return CScriptParser::Parse(text);
}

bool COruParser::ParseScript(ScriptText& text) {
    // Ensures a trailing NUL, since the base parser reads a C string.
    if (text.empty() || text.back() != 0) text.push_back(0);
    // If the list does not adopt the text, it is parsed where it is; otherwise the parse reads the
    // list's own source.
    if (!m_blocks.AdoptSource(text)) {
        m_blocks.Reserve(text.size());
        return CScriptParser::Parse(text.data());
    }
    m_blocks.Reserve(m_blocks.GetSourceBytes());
    return CScriptParser::Parse(m_blocks.GetSource());
}

COruParser::BlockList COruParser::ParseScriptInSlices(std::shared_ptr<COruParser> parser, ScriptText& text) {
    if (text.empty() || text.back() != 0) text.push_back(0);
    if (!parser->m_blocks.AdoptSource(text)) {
        parser->ParseScript(text);
        return parser->TakeBlocks();
    }
    parser->m_blocks.Reserve(parser->m_blocks.GetSourceBytes());
    // The text stays where it is when the list moves: the parse may go on from it.
    parser->BeginParse(parser->m_blocks.GetSource());
    BlockList blocks = std::move(parser->m_blocks);
    parser->m_blocks.clear();
    // The interned names stay: they are numbers in this list.
    blocks.SetRest([parser](BlockList& into, size_t bytes) {
        // Each slice moves the list back into the parser, parses up to bytes more, trims only when
        // the parse has ended, and moves the list out again.
        parser->m_blocks = std::move(into);
        const bool more = parser->ContinueParse(bytes);
        if (!more) parser->m_blocks.Trim();
        into = std::move(parser->m_blocks);
        parser->m_blocks.clear();
        return more;
    });
    return blocks;
}

size_t COruParser::RecentSlot(const std::string& name) {
    const size_t n = name.size();
    // For "wait": n=4, ends = 119*3 + 116 = 473, slot = (28 + 473) % kRecentNames. An empty name
    // gives slot 0.
    const size_t ends = n ? static_cast<unsigned char>(name[0]) * 3u + static_cast<unsigned char>(name[n - 1]) : 0;
    return (n * 7 + ends) % kRecentNames;
}

uint32_t COruParser::Intern(const std::string& name) {
    RecentName& recent = m_recentNames[RecentSlot(name)];
    // One entry per slot in front of m_names: a hit needs an equal name in that slot, and a
    // collision simply replaces the entry.
    if (recent.used && recent.name == name) return recent.number;
    uint32_t number;
    auto it = m_names.find(name);
    if (it != m_names.end()) {
        number = it->second;
    } else {
        // A new name is added to the list once and remembered, so each distinct name has one
        // number per list.
        number = m_blocks.AddName(name);
        m_names.emplace(name, number);
    }
    recent.name = name;
    recent.number = number;
    recent.used = true;
    return number;
}

// Runs the command stored by &autoinsert for this target; it is empty if none was set.
void COruParser::OnLineHead(const char*) { ParseCommand(m_lineHeadCommand); }

void COruParser::OnLineEnd(const char*, size_t) { ParseCommand(m_lineEndCommand); }

void COruParser::OnBlankLine() { ParseCommand(m_blankLineCommand); }

bool COruParser::OnText(std::string& text) {
    m_blocks.AddBlock(CScriptBlock::kText, GetLine(), m_blocks.PlaceName(text, GetVerbatimSource()),
                      static_cast<uint32_t>(text.size()));
    return false;
}

bool COruParser::OnLabel(std::string& label) {
    m_blocks.AddBlock(CScriptBlock::kLabel, GetLine(), m_blocks.PlaceName(label, GetVerbatimSource()),
                      static_cast<uint32_t>(label.size()));
    return false;
}

void COruParser::OnError(const std::string& message) {
    // Messages are interned, so an error repeated across the script is stored once.
    m_blocks.AddBlock(CScriptBlock::kMessage, GetLine(), m_blocks.GetNameOffset(Intern(message)),
                      static_cast<uint32_t>(message.size()));
}

bool COruParser::OnTag(std::string& name, AttributeList& attributes) {
    // A tag missing a required attribute adds only the error block, not the tag.
    if (LacksRequired(name, attributes)) return false;
    // '&' tags are directives: they change parser settings and add no tag block.
    if (!name.empty() && name[0] == '&') {
        CScriptBlock::AttributeMap map;
        for (auto& attribute : attributes) map[attribute.first] = std::move(attribute.second);
        Preprocess(CScriptBlock(CScriptBlock::kTag, GetLine(), std::move(name), std::move(map)));
        return false;
    }
    m_blocks.AddBlock(CScriptBlock::kTag, GetLine(), m_blocks.GetNameOffset(Intern(name)),
                      static_cast<uint32_t>(name.size()));
    // The list stores attributes in name order (the names are unique already). Tags have few,
    // so an insertion sort of their indexes does.
    m_order.resize(attributes.size());
    // m_order is a member, so its storage is reused across tags. Names c, a, b give the order 1,
    // 2, 0.
    for (size_t i = 0; i < attributes.size(); ++i) {
        size_t j = i;
        for (; j > 0 && attributes[i].first < attributes[m_order[j - 1]].first; --j) m_order[j] = m_order[j - 1];
        m_order[j] = i;
    }
    for (size_t i : m_order) {
        const auto& attribute = attributes[i];
        m_blocks.AddAttribute(Intern(attribute.first), m_blocks.PlaceValue(attribute.second, attribute.source),
                              static_cast<uint32_t>(attribute.second.size()));
    }
    return false;
}

bool COruParser::OnLineTag(std::string& name, std::vector<std::string>& arguments) {
    // Without tag.ini, only a line tag without arguments passes, and it becomes a tag with no
    // attributes.
    if (!arguments.empty() && !m_tagDefinitions) {
        OnError(GetParserMessage(kNoTagIni, GetEncoding()));
        return false;
    }
    AttributeList attributes;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Argument i is looked up under key "0", "1", ... in the tag's section; for a line tag
        // wait with one argument, key "0" of section "wait" names its attribute.
        std::string attribute = m_tagDefinitions->GetString(name.c_str(), std::to_string(i).c_str());
        // One unmapped argument drops the whole line tag with a single error.
        if (attribute.empty()) {
            OnError(GetParserMessage(kLineTagUnmapped, GetEncoding()));
            return false;
        }
        AttributeSlot(attributes, attribute).second = std::move(arguments[i]);
    }
    // The built tag goes through OnTag, including the required-attribute check and '&' handling.
    return OnTag(name, attributes);
}

void COruParser::ReportMissing(const std::string& tag, const std::string& attribute) {
    const int e = GetEncoding();
    OnError(GetParserMessage(kRequiredBefore, e) + tag + GetParserMessage(kRequiredMiddle, e) + attribute +
            GetParserMessage(kRequiredAfter, e));
}

bool COruParser::LacksRequired(const std::string& tag, const AttributeList& attributes) {
    // Caches the lookup per slot. The pointer into m_required stays valid, since the map is filled
    // only in Init.
    RecentTag& recent = m_recentTags[RecentSlot(tag)];
    if (!recent.used || recent.name != tag) {
        auto it = m_required.find(tag);
        recent.name = tag;
        recent.required = it == m_required.end() ? nullptr : &it->second;
        recent.used = true;
    }
    if (!recent.required) return false;
    // Only the first missing attribute is reported, and then the tag is refused.
    for (const std::string& attribute : *recent.required) {
        bool found = false;
        for (const auto& present : attributes) found = found || present.first == attribute;
        if (!found) {
            ReportMissing(tag, attribute);
            return true;
        }
    }
    return false;
}

bool COruParser::LacksRequired(const std::string& tag, const CScriptBlock::AttributeMap& attributes) {
    auto it = m_required.find(tag);
    if (it == m_required.end()) return false;
    for (const std::string& attribute : it->second) {
        if (!attributes.count(attribute)) {
            ReportMissing(tag, attribute);
            return true;
        }
    }
    return false;
}

void COruParser::Preprocess(const CScriptBlock& block) {
    const std::string& name = block.GetName();
    if (name == "&scpsupport") {
        // With no attributes, &scpsupport clears line-end commands just as mode=init does.
        if (block.GetAttributes().empty()) {
            ClearLineEndCommands();
            return;
        }
        std::string mode;
        // A missing mode is reported like an unknown one; add and addsp are handled alike.
        if (block.LacksAttribute("mode", mode)) {
            OnError(GetParserMessage(kScpSupportMode, GetEncoding()));
        } else if (mode == "init") {
            ClearLineEndCommands();
        } else if (mode == "add" || mode == "addsp") {
            std::string character;
            // Without char the command goes to AddLineEndCommand; with char it goes to
            // AddCharCommand for that character.
            if (block.LacksAttribute("char", character))
                AddLineEndCommand(block.GetAttribute("command"));
            else
                AddCharCommand(character, block.GetAttribute("command"));
        } else {
            OnError(GetParserMessage(kScpSupportMode, GetEncoding()));
        }
    } else if (name == "&linetag") {
        // allow is read as atoi would read it: "1" and " +2x" enable line tags; "0", "" and "off"
        // disable them.
        if (IsNonZeroNumber(block.GetAttribute("allow"))) {
            const std::string& prefix = block.GetAttribute("prefix");
            // Only the prefix's first byte is kept, and an empty prefix gives 0.
            SetLineTag(true, prefix.empty() ? 0 : prefix[0]);
        } else {
            SetLineTag(false, 0);
        }
    } else if (name == "&autoinsert") {
        // Unknown targets are ignored without an error, unlike unknown directives.
        const std::string& target = block.GetAttribute("target");
        if (target == "blankline")
            m_blankLineCommand = block.GetAttribute("command");
        else if (target == "linehead")
            m_lineHeadCommand = block.GetAttribute("command");
        else if (target == "lineend")
            m_lineEndCommand = block.GetAttribute("command");
    } else {
        OnError(GetParserMessage(kUnknownPreprocessor, GetEncoding()));
    }
}

}  // namespace kestrin
