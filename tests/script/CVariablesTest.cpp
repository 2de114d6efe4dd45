/*
 * Tests CVariant's strtoul-style conversion and numeric check, then COruVariables' writes and
 * their change flags for the g. and s. spaces. It also covers shadowing by the innermost local
 * scope, stable variable addresses, the held-byte limit, and the save image. That last test
 * compares the bytes of a real save with an image built by hand from copied texts. It also checks
 * that the long texts are not held in blocks the serializer owns.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "CORE/CBinaryStream.h"
#include "CORE/CSerializer.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/CVariant.h"

using kestrin::COruVariables;
using kestrin::CVariant;

namespace {

// Values follow strtoul with a 32-bit result: too large a magnitude saturates to 0xFFFFFFFF (-1),
// and a minus sign negates modulo 2^32, so "-2147483649" gives 2147483647. IsNumeric is true only
// when the whole text is consumed, which includes "", "-" and "0x". Leading blanks, "+" and
// trailing characters make it false while still giving a value.
TEST(CVariant, ConvertsStringsLikeStrtoulOn32Bits) {
    struct {
        const char* text;
        int32_t value;
        bool numeric;
        // clang-format off
    } cases[] = {
        {"42abc", 42, false},  {"abc", 0, false},        {"", 0, true},           {"-1", -1, true},
        {"0xff", 255, true},   {"0XFF", 255, true},      {"3.9", 3, false},       {"007", 7, true},
        {"0x", 0, true},       {"0xg", 0, false},        {" 5", 5, false},        {"+5", 5, false},
        {"-", 0, true},        {"4294967295", -1, true}, {"4294967296", -1, true}, {"-4294967296", -1, true},
        {"2147483648", INT32_MIN, true}, {"-2147483649", 2147483647, true}, {"\t\n12", 12, false},
        {"0x7fffffff", 2147483647, true}, {"0x1ffffffff", -1, true}, {"12 ", 12, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        CVariant v;
        v.SetString(c.text);
        EXPECT_EQ(v.GetInt(), c.value) << c.text;
        EXPECT_EQ(v.IsNumeric(), c.numeric) << c.text;
        EXPECT_TRUE(v.IsString());
        EXPECT_EQ(v.GetString(), c.text);
    }
    // A default variant reads as 0 and "0". SetInt makes it a non-string.
    CVariant n;
    EXPECT_EQ(n.GetInt(), 0);
    EXPECT_EQ(n.GetString(), "0");
    n.SetInt(-17);
    EXPECT_EQ(n.GetString(), "-17");
    EXPECT_FALSE(n.IsString());
    n.SetString("9");
    EXPECT_EQ(n.GetInt(), 9);
}

TEST(COruVariables, SetOnlyChangesWhatDiffers) {
    COruVariables vars;
    vars.SetString("x", "007");
    EXPECT_EQ(vars.GetString("x"), "007");
    EXPECT_EQ(vars.GetInt("x"), 7);
    EXPECT_TRUE(vars.Find("x")->IsString());

    vars.SetString("g.f", "5");
    // TakeGameChanged returns the flag and clears it, so the second call is false.
    EXPECT_TRUE(vars.TakeGameChanged());
    EXPECT_FALSE(vars.TakeGameChanged());
    vars.SetInt("g.f", 5);  // same value in int form: no write, stays a string
    EXPECT_FALSE(vars.TakeGameChanged());
    EXPECT_TRUE(vars.Find("g.f")->IsString());
    vars.SetString("g.f", "6");
    EXPECT_TRUE(vars.TakeGameChanged());
    EXPECT_FALSE(vars.TakeSystemChanged());
    vars.SetInt("s.vol", 0);  // a new variable counts as a change
    EXPECT_TRUE(vars.TakeSystemChanged());
    // "gx" lacks the "g." prefix, so it raises no game change.
    vars.SetInt("gx", 1);
    EXPECT_FALSE(vars.TakeGameChanged());
    EXPECT_EQ(vars.Find("nothing"), nullptr);
    EXPECT_EQ(vars.GetInt("nothing"), 0);
    EXPECT_EQ(vars.GetString("nothing"), "");
}

TEST(COruVariables, OnlyTheInnermostScopeShadowsTheGlobals) {
    COruVariables vars;
    vars.SetEncoding(2);
    EXPECT_EQ(vars.GetLocalScope(), nullptr);
    vars.SetString("a", "2");
    vars.SetString("b", "g");
    COruVariables* outer = vars.PushLocalScope();
    outer->SetString("b", "outer");
    COruVariables* inner = vars.PushLocalScope();
    // A pushed scope takes the store's encoding.
    EXPECT_EQ(inner->GetEncoding(), 2);
    EXPECT_EQ(vars.GetLocalScope(), inner);
    inner->SetString("a", "1");
    EXPECT_EQ(vars.GetString("a"), "1");
    EXPECT_EQ(vars.GetString("b"), "g");  // outer scopes are never consulted
    // With a scope active, this write leaves the scope's "a" unchanged. The global value shows
    // only after both scopes are popped.
    vars.SetString("a", "3");
    EXPECT_EQ(vars.GetString("a"), "1");
    vars.PopLocalScope();
    EXPECT_EQ(vars.GetString("b"), "outer");
    EXPECT_EQ(vars.GetString("a"), "3");
    vars.PopLocalScope();
    // Popping with no scope left is tolerated.
    vars.PopLocalScope();
    EXPECT_EQ(vars.GetLocalScope(), nullptr);
}

TEST(COruVariables, VariablesStayPutWhileOthersAreCreated) {
    COruVariables vars;
    vars.SetInt("keep", 7);
    CVariant* keep = vars.Find("keep");
    for (int i = 0; i < 5000; ++i) vars.SetInt("v" + std::to_string(i), i);
    // The pointer from Find must stay valid through 5000 inserts.
    EXPECT_EQ(vars.Find("keep"), keep);
    EXPECT_EQ(keep->GetInt(), 7);
}

}  // namespace

// A loop that makes names or copies without end is refused at the store's limit, scopes
// included; writes that do not grow it still go through, and leaving a scope frees its share.
TEST(COruVariables, WritesThatWouldPassTheHeldLimitAreRefused) {
    COruVariables vars;
    const size_t per = COruVariables::kBytesPerVariable;
    vars.SetMaxHeldBytes(10 * per + 1000);
    EXPECT_FALSE(vars.SetString("a", std::string(500, 'a')));
    // Held bytes count per variable plus name length plus value length: per + 1 + 500.
    EXPECT_EQ(vars.GetHeldBytes(), per + 1 + 500);
    int made = 0;
    while (!vars.SetInt("n" + std::to_string(made), made)) ++made;
    EXPECT_GT(made, 10);
    EXPECT_FALSE(vars.Find("n" + std::to_string(made)));
    const size_t full = vars.GetHeldBytes();
    EXPECT_LE(full, 10 * per + 1000);
    struct Case {
        const char* what;
        bool written;
        std::function<bool()> write;  // true when refused
    };
    const Case cases[] = {
        {"a new name", false, [&] { return vars.SetInt("new", 1); }},
        {"a longer value", false, [&] { return vars.SetString("a", std::string(600, 'a')); }},
        {"a name an expression reads", false, [&] { return vars.Evaluate("never + 1").empty(); }},
        {"a shorter value", true, [&] { return vars.SetString("a", std::string(100, 'a')); }},
        {"a value of the same length", true, [&] { return vars.SetString("a", std::string(100, 'b')); }},
        {"an int over a string", true, [&] { return vars.SetInt("a", 7); }},
    };
    for (const Case& c : cases) EXPECT_EQ(!c.write(), c.written) << c.what;
    EXPECT_FALSE(vars.Find("new"));
    EXPECT_FALSE(vars.Find("never"));
    EXPECT_EQ(vars.GetInt("a"), 7);
    // Shrinking "a" from 500 to 100 characters freed 400 bytes. Storing an int freed the last 100,
    // since an int adds no text bytes.
    EXPECT_EQ(vars.GetHeldBytes(), full - 500);

    // A scope's values count with the store's, and leaving the scope gives them back.
    COruVariables* scope = vars.PushLocalScope();
    EXPECT_FALSE(scope->SetString("local", std::string(300, 'l')));
    // The second 300-byte scope write would pass the limit that the scope shares with the store.
    EXPECT_TRUE(scope->SetString("more", std::string(300, 'm')));
    vars.PopLocalScope();
    // Popping the scope returns its bytes.
    EXPECT_EQ(vars.GetHeldBytes(), full - 500);
    vars.Clear();
    EXPECT_EQ(vars.GetHeldBytes(), 0u);
}

// A save refers to the store's texts instead of copying them, and still writes the bytes a
// map of copies wrote (games' saves on disk are read as those bytes): names of every space,
// ints, short and long texts, many enough for the maps to grow their buckets a few times.
TEST(COruVariables, ASaveWritesTheBytesOfCopiesWithoutCopyingTheTexts) {
    COruVariables vars;
    vars.AddQuoteCharacter('\'');
    size_t longBytes = 0;
    for (int i = 0; i < 3000; ++i) {
        // Multiples of 7 get "g.", other multiples of 11 get "t.", and everything else gets "v.".
        // Only "v." names belong to the plain save.
        const std::string name = (i % 7 == 0 ? "g." : i % 11 == 0 ? "t." : "v.") + std::to_string(i);
        if (i % 3 == 0) {
            vars.SetInt(name, i);
        } else if (i % 100 == 1) {
            vars.SetString(name, std::string(5000 + i, static_cast<char>('a' + i % 26)));
            // Counts long texts only under "v.", since only those appear in the image.
            if (name[0] == 'v') longBytes += 5000 + i;
        } else {
            vars.SetString(name, "text " + std::to_string(i));
        }
    }
    kestrin::CSerializer expected;
    // The expected image uses quote characters at key 1, "v." values as strings at key 2, and an
    // empty scope list at key 3.
    expected.SaveByteSet(vars.GetQuoteCharacters(), 1);
    std::unordered_map<std::string, std::string> game;
    for (const auto& v : vars.GetTable()) {
        if (v.first[0] == 'v') game.emplace(v.first, v.second.GetString());
    }
    expected.SaveStringHashMap(game, 2);
    std::deque<std::unique_ptr<COruVariables>> noScopes;
    expected.SaveVariablesPtrList(noScopes, 3);
    const kestrin::CBinaryStream::CMemoryInfo* image = expected.GetMemory();
    ASSERT_TRUE(image);
    const std::string expectedBytes(reinterpret_cast<const char*>(image->data), static_cast<size_t>(image->size));

    kestrin::CSerializer saved;
    vars.Save(&saved);
    EXPECT_EQ(saved.FinishImage(), expectedBytes.size());
    size_t owned = 0;
    std::string written;
    // Concatenates every block of the stream. Returning false lets the walk go on.
    saved.GetStream()->ForEachBlock([&](const unsigned char* data, size_t size) {
        written.append(reinterpret_cast<const char*>(data), size);
        return false;
    });
    for (const auto* block : saved.GetStream()->GetChunks()) owned += block->owned ? block->size : 0;
    EXPECT_TRUE(written == expectedBytes);
    // The long texts are not in owned blocks, so owned bytes stay at or below the image size minus
    // those texts.
    EXPECT_LE(owned, expectedBytes.size() - longBytes);
}
