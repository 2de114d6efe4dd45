/*
 * Evaluates the script's infix expressions against the CVariables store. ReadTokens walks the
 * zero-terminated text into a per-depth list of value and operator tokens, and it recurses through
 * EvaluateLevel for each parenthesis and for each index inside a variable name. Reduce then folds
 * each list in six left-to-right precedence passes, computing each step with Apply. Every
 * intermediate value is a pooled temporary that lives until ClearTemporaries, so a result must be
 * read or copied before clearing. Any failure sets m_abort, which makes every enclosing level give
 * up and the top call return null.
 */
#include "SCRIPT/CCompute.h"

#include <climits>
#include <cstring>
#include <utility>

#include "CORE/CLogWindow.h"
#include "CORE/StringHelpers.h"
#include "SCRIPT/LeadByteTable.h"

namespace kestrin {

namespace {
// Each operator is its own bit, so a precedence pass tests membership with a single AND against
// its mask.
enum : int {
    kMul = 4,
    kDiv = 8,
    kMod = 16,
    kAdd = 32,
    kSub = 64,
    kLess = 512,
    kGreater = 1024,
    kLessEq = 2048,
    kGreaterEq = 4096,
    kEq = 8192,
    kNotEq = 16384,
    kAnd = 262144,
    kOr = 524288,
};
// Precedence, highest first: * / %, then + -, then the four orderings, then == !=, then &&, then
// ||; e.g. "1+2*3" folds 2*3 in pass 0 and 1+6 in pass 1.
const int kPassMasks[6] = {kMul | kDiv | kMod, kAdd | kSub, kLess | kGreater | kLessEq | kGreaterEq,
                           kEq | kNotEq,       kAnd,        kOr};

// The operator at p and its length; 0 when there is none.
int OperatorCode(const unsigned char* p, int* length) {
    // p[1] is read only after p[0] is known not to be the terminator, so a lone last byte never
    // reads past the text.
    unsigned char c0 = p[0];
    if (c0 == 0) return 0;
    unsigned char c1 = p[1];
    *length = 2;
    if (c0 == '&' && c1 == '&') return kAnd;
    if (c0 == '|' && c1 == '|') return kOr;
    // Two-byte forms are tried first so "<=" is not read as "<" followed by "=". A lone "=" or "!"
    // is no operator and stays part of a name.
    if (c1 == '=') {
        switch (c0) {
            case '!': return kNotEq;
            case '<': return kLessEq;
            case '=': return kEq;
            case '>': return kGreaterEq;
            default: break;
        }
    }
    *length = 1;
    switch (c0) {
        case '%': return kMod;
        case '*': return kMul;
        case '+': return kAdd;
        case '-': return kSub;
        case '/': return kDiv;
        case '<': return kLess;
        case '>': return kGreater;
        default: return 0;
    }
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// -1 marks a byte that is no hex digit; callers stop there.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lets + - * wrap in unsigned arithmetic and come back as a signed value, e.g. 2147483647 + 1
// gives -2147483648.
int32_t U(uint32_t v) { return static_cast<int32_t>(v); }
}  // namespace

// Table 0 matches the default m_encoding of 0.
CCompute::CCompute() : m_lead(GetLeadByteTable(0)) {}

CCompute::~CCompute() = default;

void CCompute::SetEncoding(int encoding) {
    m_encoding = encoding;
    m_lead = GetLeadByteTable(encoding);
}

// A whole character, or a byte that starts none alone: in UTF-8 a cut character never takes
// the quote or operator after it. Shift_JIS and EUC-JP take the trail bytes a lead announces,
// never past the end (the script's own values reach here with whole characters only).
unsigned CCompute::CharBytes(const unsigned char* p) const {
    // 0 means the byte starts no multibyte character; for Shift_JIS and EUC-JP the loop below
    // takes n as the whole length, lead included.
    const unsigned n = m_lead[*p];
    if (n == 0) return 1;
    if (m_encoding == kEncodingUtf8) {
        unsigned span = 1;
        const unsigned whole = WholeCharLength(p, m_encoding, span);
        return whole ? whole : span;
    }
    unsigned i = 1;
    while (i < n && p[i]) ++i;
    return i;
}

// A zero byte is kept in the set but never flags a byte, since every reader stops at the
// terminator first.
void CCompute::AddQuoteCharacter(unsigned char c) {
    m_quotes.insert(c);
    if (c != 0) m_isQuote[c] = true;
}

void CCompute::SetQuoteCharacters(const std::set<unsigned char>& quotes) {
    m_quotes.clear();
    for (bool& q : m_isQuote) q = false;
    for (unsigned char c : quotes) AddQuoteCharacter(c);
}

CVariant* CCompute::NewTemporary() {
    // Objects are reused rather than reallocated, and each sits behind a unique_ptr, so pointers
    // already handed out stay valid when the vector grows.
    if (m_usedTemporaries == m_temporaries.size()) m_temporaries.emplace_back(new CVariant());
    return m_temporaries[m_usedTemporaries++].get();
}

void CCompute::ClearTemporaries() {
    // Keep a few cleared values for the next evaluation; free the rest. A kept value drops
    // a large text (SetInt frees it), and so do the name prefixes.
    const size_t keep = 64;
    // Values past the first 64 are freed outright. The kept ones are reset only up to the used
    // count, because the rest were already reset by an earlier clear.
    if (m_temporaries.size() > keep) m_temporaries.resize(keep);
    for (size_t i = 0; i < m_usedTemporaries && i < keep; ++i) m_temporaries[i]->SetInt(0);
    // Per-depth prefixes above 64 KiB of capacity are swapped with an empty string to give the
    // memory back.
    for (std::string& prefix : m_prefixes)
        if (prefix.capacity() > 65536) std::string().swap(prefix);
    m_usedTemporaries = 0;
    m_evaluationBytes = 0;
    // Temporaries will be reused, so a stale pointer here could let a later "+" join in place into
    // a value that another token holds.
    m_lastJoined = nullptr;
}

CVariant* CCompute::MakeInt(int32_t value) {
    CVariant* v = NewTemporary();
    v->SetInt(value);
    return v;
}

CVariant* CCompute::MakeString(const std::string& value) {
    CVariant* v = NewTemporary();
    v->SetString(value);
    return v;
}

CVariant* CCompute::MakeLiteral(const char* start, const char* end, int base) {
    if (base == 0) return MakeString(std::string(start, end));
    // strtol: blanks, a sign, an optional "0x" in base 16, digits; clamped to 32 bits.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(start);
    const unsigned char* e = reinterpret_cast<const unsigned char*>(end);
    while (p < e && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // "0x" is skipped only when a hex digit follows; "0x" alone parses its leading 0 and stops at
    // the x, giving 0.
    if (base == 16 && e - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexValue(p[2]) >= 0) p += 2;
    uint64_t value = 0;
    for (; p < e; ++p) {
        int d = base == 16 ? HexValue(*p) : (IsDigit(*p) ? *p - '0' : -1);
        if (d < 0) break;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // Capping at 2^31 keeps the 64-bit sum from overflowing on long digit runs and is still
        // enough to choose either clamp below.
        if (value > 0x80000000ull) value = 0x80000000ull;
    }
    int32_t result;
    // Example: "-2147483648" gives INT32_MIN, and "99999999999" gives INT32_MAX.
    if (negative)
        result = value >= 0x80000000ull ? INT32_MIN : -static_cast<int32_t>(value);
    else
        result = value > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(value);
    return MakeInt(result);
}

// An unknown name therefore reads as 0 and stays in the store; "x + 1" with no x gives 1 and
// leaves x at 0.
CVariant* CCompute::LookupOrCreate(const std::string& name) {
    CVariant* v = Find(name);
    if (!v) {
        SetInt(name, 0);
        v = Find(name);
    }
    return v;
}

std::string CCompute::Shown() const {
    // A value evaluated again ("$$") may be megabytes long: the log gets its start.
    const size_t kShown = 200;
    // m_expression runs to the terminator, so this may include script text after the expression
    // itself.
    const size_t length = std::strlen(m_expression);
    if (length <= kShown) return m_expression;
    return std::string(m_expression, kShown) + "...";
}

// The caller reports the failure (a script trace line): a loop that keeps hitting the limit
// must not flood the log while the trace is off.
bool CCompute::OverLimit(size_t size) {
    // Both flags are set: m_abort ends the evaluation and m_overLimit tells the caller why.
    if (size <= CVariant::kMaxStringBytes) return false;
    m_overLimit = true;
    m_abort = true;
    return true;
}

bool CCompute::OverEvaluationBudget(size_t added) {
    // m_joinedBytes keeps growing until TakeJoinedBytes. m_evaluationBytes is reset only by
    // ClearTemporaries, so several EvaluateExpression calls without a clear share one budget.
    m_joinedBytes += added;
    m_evaluationBytes += added;
    if (m_evaluationBytes <= kMaxEvaluationBytes) return false;
    m_overLimit = true;
    m_abort = true;
    return true;
}

CVariant* CCompute::EvaluateExpression(const char*& position) {
    // Per-call state is reset here, but temporaries and the byte budget carry over until
    // ClearTemporaries.
    m_abort = false;
    m_overLimit = false;
    m_lastJoined = nullptr;
    m_expression = position;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(position);
    CVariant* result = EvaluateLevel(p, 0);
    position = reinterpret_cast<const char*>(p);
    // A partial result is discarded once any level has aborted.
    return m_abort ? nullptr : result;
}

std::string CCompute::Evaluate(const std::string& expression) {
    const char* p = expression.c_str();
    CVariant* v = EvaluateExpression(p);
    // The string is copied out before the clear, since v may be a temporary that the clear resets.
    std::string result = v ? v->GetString() : std::string();
    ClearTemporaries();
    return result;
}

// One level of the expression: tokens up to the end of the text or the ")" that closes it,
// then the six operator passes. Any failure sets m_abort, which ends every level at once.
CVariant* CCompute::EvaluateLevel(const unsigned char*& p, int depth) {
    // Depth counts both parentheses and name indexes; depth 129 is refused.
    if (depth > kMaxDepth) {
        Log(ELogLevel::Error, "Expression", "nested deeper than %d levels has no value: %s", kMaxDepth,
            Shown().c_str());
        m_abort = true;
        return nullptr;
    }
    // Lists and prefixes are made once per depth and reused, so a deep expression pays for them
    // only the first time.
    while (m_lists.size() <= static_cast<size_t>(depth)) {
        m_lists.emplace_back();
        m_prefixes.emplace_back();
    }
    std::vector<Token>& list = m_lists[depth];
    list.clear();
    CVariant* result = ReadTokens(p, depth, list) ? Reduce(list) : nullptr;
    // An empty level, such as "" or "()", reduces to null, and that fails every enclosing level
    // too.
    if (!result) m_abort = true;
    return result;
}

inline bool CCompute::ReadTokens(const unsigned char*& p, int depth, std::vector<Token>& list) {
    for (;;) {
        const unsigned char c = *p;
        if (c == 0) return true;
        if (IsBlank(c)) {
            ++p;
            continue;
        }
        TokenStep step;
        int length = 0;
        if (IsDigit(c)) {
            step = ReadNumber(p, list);
        } else if (m_isQuote[c]) {
            step = ReadQuoted(p, list);
        } else if (int op = OperatorCode(p, &length)) {
            // Operators are pushed without checks; Reduce rejects any that lack a value on both
            // sides.
            list.push_back(Token{2, nullptr, op});
            p += length;
            continue;
        } else if (c == '(') {
            // A value directly followed by "(" is not an expression, so "a (1)" fails; an index
            // must touch its name.
            if (LastIsValue(list)) return false;
            ++p;
            CVariant* v = EvaluateLevel(p, depth + 1);
            // The nested level has already consumed its closing ")", and p is left after it.
            if (m_abort || !v) return false;
            list.push_back(Token{1, v, 0});
            continue;
        } else if (c == ')') {
            // At depth 0 a stray ")" also ends reading, leaving position just after it.
            ++p;
            return true;
        } else {
            // Any other byte starts a name, so digits are a number only at the start of a token:
            // "a1" is a name.
            step = ReadName(p, depth, list);
        }
        if (step != TokenStep::kGoOn) return step == TokenStep::kEnd;
    }
}

inline CCompute::TokenStep CCompute::ReadNumber(const unsigned char*& p, std::vector<Token>& list) {
    const unsigned char* start = p;
    int base = 10;
    // start keeps the "0x", and MakeLiteral skips it itself.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
        while (HexValue(*p) >= 0) ++p;
    } else {
        while (IsDigit(*p)) ++p;
    }
    // Two values in a row, e.g. "1 2", fail.
    if (LastIsValue(list)) return TokenStep::kFail;
    bool negate = false;
    // The last token is a sign when it is the only token or follows another operator: "-5" and
    // "3*-5" negate, "3-5" subtracts, and "*5" fails.
    if (!list.empty() && (list.size() == 1 || list[list.size() - 2].kind == 2)) {
        // The operator before the number stands where a sign can be.
        int op = list.back().op;
        if (op != kSub && op != kAdd) return TokenStep::kFail;
        negate = op == kSub;
        list.pop_back();
    }
    CVariant* v = MakeLiteral(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(p), base);
    // Negation wraps in unsigned arithmetic; since the literal was clamped to INT32_MAX,
    // "-2147483648" read this way gives -2147483647.
    if (negate) v->SetInt(U(0u - static_cast<uint32_t>(v->GetInt())));
    list.push_back(Token{1, v, 0});
    return TokenStep::kGoOn;
}

inline CCompute::TokenStep CCompute::ReadQuoted(const unsigned char*& p, std::vector<Token>& list) {
    // start skips the opening quote so the value excludes it.
    const unsigned char* start = ++p;
    bool closed = false;
    while (*p) {
        unsigned char b = *p;
        // Any quote character closes the literal, not only the one that opened it.
        if (m_isQuote[b]) {
            closed = true;
            break;
        }
        // The backslash only keeps the next character from closing the literal; it stays in the
        // value itself.
        if (b == '\\') {
            ++p;
            if (!*p) break;
            b = *p;
        }
        p += CharBytes(p);
    }
    if (!closed) return TokenStep::kEnd;  // an unclosed literal is dropped and reading ends
    if (LastIsValue(list)) return TokenStep::kFail;
    list.push_back(
        Token{1, MakeString(std::string(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start))), 0});
    ++p;
    return TokenStep::kGoOn;
}

inline CCompute::TokenStep CCompute::ReadName(const unsigned char*& p, int depth, std::vector<Token>& list) {
    // Each depth has its own prefix, so an index evaluated at depth+1 cannot overwrite the name
    // being built here.
    std::string& prefix = m_prefixes[depth];
    prefix.clear();
    const unsigned char* nameStart = p;
    for (;;) {
        const unsigned char c = *p;
        int length = 0;
        // A name that runs to the end of the text ends the level, just like the end of the text in
        // ReadTokens.
        if (c == 0) return PushName(prefix, nameStart, p, list) ? TokenStep::kEnd : TokenStep::kFail;
        if (IsBlank(c)) {
            if (!PushName(prefix, nameStart, p, list)) return TokenStep::kFail;
            ++p;
            return TokenStep::kGoOn;
        }
        // A quote inside a name, as in a"b", fails the whole evaluation.
        if (m_isQuote[c]) return TokenStep::kFail;
        // The index's string value is appended to the name, e.g. "a(1)(b)" with b = "x" looks up
        // "a1x"; reading then resumes after its ")".
        if (c == '(') {
            prefix.append(reinterpret_cast<const char*>(nameStart), static_cast<size_t>(p - nameStart));
            ++p;
            CVariant* index = EvaluateLevel(p, depth + 1);
            if (m_abort || !index) return TokenStep::kFail;
            if (OverLimit(prefix.size() + index->GetString().size())) return TokenStep::kFail;
            if (OverEvaluationBudget(index->GetString().size())) return TokenStep::kFail;
            prefix.append(index->GetString());
            nameStart = p;
            continue;
        }
        // This ")" closes the current level as well as the name, hence kEnd.
        if (c == ')') {
            if (!PushName(prefix, nameStart, p, list)) return TokenStep::kFail;
            ++p;
            return TokenStep::kEnd;
        }
        if (OperatorCode(p, &length)) {
            // The operator is read outside the name.
            return PushName(prefix, nameStart, p, list) ? TokenStep::kGoOn : TokenStep::kFail;
        }
        // Part of the name; a multibyte character is taken whole.
        p += CharBytes(p);
    }
}

inline bool CCompute::PushName(const std::string& prefix, const unsigned char* start, const unsigned char* end,
                               std::vector<Token>& list) {
    // The same check that bars two adjacent values applies to names, so "1 a" fails.
    if (LastIsValue(list)) return false;
    if (OverLimit(prefix.size() + static_cast<size_t>(end - start))) return false;
    std::string name;
    name.reserve(prefix.size() + static_cast<size_t>(end - start));
    name.append(prefix);
    name.append(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
    CVariant* v = LookupOrCreate(name);
    if (!v) return false;
    list.push_back(Token{1, v, 0});
    return true;
}

inline CVariant* CCompute::Reduce(std::vector<Token>& list) {
    size_t n = list.size();
    if (n == 0) return nullptr;
    // Each pass compacts the list in place: out counts the kept tokens and i the tokens read, so
    // operators fold left to right, e.g. "8-3-2" is (8-3)-2 = 3.
    for (int pass = 0; pass < 6; ++pass) {
        const int mask = kPassMasks[pass];
        size_t out = 0;
        for (size_t i = 0; i < n; ++i) {
            const Token t = list[i];
            if (t.kind == 2 && (t.op & mask)) {
                // Both neighbours must be values, so a leading, trailing or doubled operator makes
                // the expression valueless.
                if (out == 0 || list[out - 1].kind != 1 || i + 1 >= n || list[i + 1].kind != 1) return nullptr;
                list[out - 1].value = Apply(t.op, list[out - 1].value, list[i + 1].value);
                if (!list[out - 1].value) return nullptr;
                // The right operand is consumed by the fold, so it is skipped.
                ++i;
            } else {
                list[out++] = t;
            }
        }
        n = out;
    }
    // After the six passes a valid list holds one value; any further tokens here are ignored.
    if (list[0].kind != 1) return nullptr;
    return list[0].value;
}

CVariant* CCompute::Apply(int op, CVariant* left, CVariant* right) {
    switch (op) {
        case kAdd: {
            // Ints add with wrap-around; if either side is not numeric, the two strings are
            // joined.
            if (left->IsNumeric() && right->IsNumeric())
                return MakeInt(U(static_cast<uint32_t>(left->GetInt()) + static_cast<uint32_t>(right->GetInt())));
            const std::string& l = left->GetString();
            const std::string& r = right->GetString();
            // Checked before the join: a doubling loop stops here instead of in the allocator.
            if (OverLimit(l.size() + r.size())) return nullptr;
            // The join before, which nothing else holds, grows in place: a long chain of
            // "+" costs its result, not the sum of every step.
            const bool inPlace = left == m_lastJoined && right != left;
            // For "a"+"b"+"c" the second join appends in place to the first join's temporary, and
            // only the 1 new byte counts against the budget.
            if (OverEvaluationBudget(inPlace ? r.size() : l.size() + r.size())) return nullptr;
            CVariant* v = left;
            // right != left is required because taking left's string would empty r before the
            // append.
            if (inPlace) {
                std::string joined = std::move(*left).TakeString();
                joined.append(r);
                v->SetString(std::move(joined));
            } else {
                std::string joined;
                joined.reserve(l.size() + r.size());
                joined.append(l).append(r);
                v = NewTemporary();
                v->SetString(std::move(joined));
            }
            m_lastJoined = v;
            return v;
        }
        case kEq:
        case kNotEq: {
            // Strings are compared when either side is a string, so 1 == "1" gives 1.
            bool equal = (!left->IsString() && !right->IsString()) ? left->GetInt() == right->GetInt()
                                                                   : left->GetString() == right->GetString();
            return MakeInt((op == kEq) == equal ? 1 : 0);
        }
        default: break;
    }
    // Every remaining operator works on the int values of both sides.
    const int32_t l = left->GetInt();
    const int32_t r = right->GetInt();
    switch (op) {
        case kMul: return MakeInt(U(static_cast<uint32_t>(l) * static_cast<uint32_t>(r)));
        case kDiv:
        case kMod:
            if (r == 0) {
                Log(ELogLevel::Warning, "Expression", "%s by zero gives 0: %s", op == kDiv ? "division" : "remainder",
                    Shown().c_str());
                return MakeInt(0);
            }
            // INT32_MIN / -1 has no int result, so it is turned into 0 here rather than being
            // computed.
            if (l == INT32_MIN && r == -1) {
                Log(ELogLevel::Warning, "Expression", "-2147483648 %s -1 overflows and gives 0: %s",
                    op == kDiv ? "/" : "%", Shown().c_str());
                return MakeInt(0);
            }
            // C++ division truncates toward zero: -7 / 2 gives -3, and -7 % 2 gives -1.
            return MakeInt(op == kDiv ? l / r : l % r);
        case kSub: return MakeInt(U(static_cast<uint32_t>(l) - static_cast<uint32_t>(r)));
        case kLess: return MakeInt(l < r);
        case kGreater: return MakeInt(l > r);
        case kLessEq: return MakeInt(l <= r);
        case kGreaterEq: return MakeInt(l >= r);
        // There is no short-circuit: both sides were fully evaluated while the tokens were read.
        // The result is always 1 or 0.
        case kAnd: return MakeInt(l != 0 && r != 0);
        case kOr: return MakeInt(l != 0 || r != 0);
        default: return MakeInt(0);
    }
}

}  // namespace kestrin
