/*
 * Tests CScriptBlock's attribute lookups, copying, comma text, descriptions and archive round
 * trips, and how COruVariables saves and loads plain variables, prefixed name spaces and local
 * scopes. Image saves any ISerializable into a CSerializer and returns its bytes. LoadImage
 * attaches such bytes to a reader and loads them into an object, so most tests round-trip through
 * the pair. The last test hand-builds an image of deeply nested scopes to check that loading takes
 * only the first level.
 */
#include <gtest/gtest.h>

#include <string>

#include "CORE/CSerializer.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/CScriptBlock.h"

using kestrin::CBinaryStream;
using kestrin::COruVariables;
using kestrin::CScriptBlock;
using kestrin::CSerializer;

namespace {

// Returns the saved bytes as a string, or an empty string when the serializer hands back no memory
// block.
std::string Image(kestrin::ISerializable& object) {
    CSerializer s;
    object.Save(&s);
    CBinaryStream::CMemoryInfo* m = s.GetMemory();
    return m ? std::string(reinterpret_cast<char*>(m->data), static_cast<size_t>(m->size)) : std::string();
}

// The image string is held by reference for the whole Load call, so the attached bytes stay valid
// while they are read.
void LoadImage(kestrin::ISerializable& object, const std::string& image) {
    CSerializer s;
    s.Attach(image.data(), static_cast<unsigned>(image.size()));
    object.Load(&s);
}

TEST(CScriptBlock, LacksAttributeIsTrueOnlyForAMissingNameAndAssignCopiesEverything) {
    CScriptBlock block(CScriptBlock::kTag, 3, "lyc");
    block.SetAttribute("mask", "");
    block.SetAttribute("id", "a");
    std::string value = "untouched";
    // A missing name returns true and leaves the out value as it was. An attribute set to the
    // empty string still counts as present.
    EXPECT_TRUE(block.LacksAttribute("file", value));
    EXPECT_EQ(value, "untouched");
    EXPECT_FALSE(block.LacksAttribute("mask", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(block.LacksAttribute("id", value));
    EXPECT_EQ(value, "a");
    // The lookups added nothing: only "mask" and "id" are held.
    EXPECT_EQ(block.GetAttributes().size(), 2u);

    CScriptBlock copy(CScriptBlock::kText, 9, "old");
    copy.SetAttribute("stale", "1");
    // Assign replaces kind, line, name and every attribute, so "stale" is dropped and the copy
    // compares equal.
    copy.Assign(block);
    EXPECT_EQ(copy, block);
}

TEST(CScriptBlock, CommaTextAndDescriptionListAttributesByName) {
    CScriptBlock tag(CScriptBlock::kTag, 12, "font");
    tag.SetAttribute("size", "24");
    tag.SetAttribute("color", "255");
    // Attributes follow the name as name,value pairs in name order, so "color" comes before
    // "size".
    EXPECT_EQ(tag.ToCommaText(), "font,color,255,size,24");
    EXPECT_EQ(CScriptBlock(CScriptBlock::kTag, 0, "r").ToCommaText(), "r");
    // Text blocks get a leading field of two backslashes, labels "*" and messages "`". Commas
    // inside a field are escaped with a backslash.
    EXPECT_EQ(CScriptBlock(CScriptBlock::kText, 0, "Hello, world").ToCommaText(), "\\\\,Hello\\, world");
    EXPECT_EQ(CScriptBlock(CScriptBlock::kLabel, 0, "start").ToCommaText(), "*,start");
    EXPECT_EQ(CScriptBlock(CScriptBlock::kMessage, 0, "m").ToCommaText(), "`,m");
    // A comma after a Shift_JIS lead byte is its trail byte and stays as it is (the default rule).
    EXPECT_EQ(CScriptBlock(CScriptBlock::kTag, 0, "a\x82,b,c").ToCommaText(), "a\x82,b\\,c");
    // In a UTF-8 game the commas are found as its explode reads them: "ご," (E3 81 94 2C).
    EXPECT_EQ(CScriptBlock(CScriptBlock::kText, 0, "\xE3\x81\x94,").ToCommaText(2), "\\\\,\xE3\x81\x94\\,");
    CScriptBlock v(CScriptBlock::kTag, 1, "var");
    v.SetAttribute("v", "1,2");
    EXPECT_EQ(v.ToCommaText(), "var,v,1\\,2");

    CScriptBlock key(CScriptBlock::kTag, 12, "keyconfig");
    key.SetAttribute("key", "1");
    // Describe gives file(line): [name key="value"] and then the message.
    EXPECT_EQ(key.Describe("main.iet", "M"), "main.iet(12): [keyconfig key=\"1\"] M");
    CScriptBlock d;
    EXPECT_EQ(d.GetKind(), CScriptBlock::kTag);
    EXPECT_EQ(d.GetLine(), 0);
    EXPECT_EQ(d.Describe("f", "x"), "f(0): [] x");
}

TEST(CScriptBlock, SurvivesTheArchive) {
    // Shift_JIS bytes, a comma, quotes, UTF-8 and an empty value all survive. Loading also
    // replaces the target's earlier kind, line, name and its "stale" attribute.
    CScriptBlock b(CScriptBlock::kTag, 7, "tag\x82\xA0");
    b.SetAttribute("b", "x,\"y\"");
    b.SetAttribute("a", "\xE3\x81\x82");
    b.SetAttribute("c", "");
    CScriptBlock loaded(CScriptBlock::kText, 99, "old");
    loaded.SetAttribute("stale", "1");
    LoadImage(loaded, Image(b));
    EXPECT_EQ(loaded, b);
    // Members missing from an image leave their fields.
    CSerializer partial;
    // The image holds only member key 3, the name, so kind, line and attributes must keep their
    // earlier values.
    partial.SaveString("renamed", 3);
    CBinaryStream::CMemoryInfo* m = partial.GetMemory();
    CScriptBlock kept(CScriptBlock::kLabel, 5, "x");
    kept.SetAttribute("k", "v");
    LoadImage(kept, std::string(reinterpret_cast<char*>(m->data), static_cast<size_t>(m->size)));
    EXPECT_EQ(kept.GetKind(), CScriptBlock::kLabel);
    EXPECT_EQ(kept.GetLine(), 5);
    EXPECT_EQ(kept.GetName(), "renamed");
    EXPECT_EQ(kept.GetAttribute("k"), "v");
}

// Ints come back as strings ("n" is saved as 5 and loads as the string "5"). Names with the t., g.
// and s. prefixes stay out of the plain save. A variable present before the load ("gone") is
// cleared, and both scopes return in order.
TEST(COruVariables, GameSavesKeepPlainVariablesAsStringsAndTheScopes) {
    COruVariables vars;
    vars.AddQuoteCharacter('\'');
    vars.SetInt("n", 5);
    vars.SetString("s", "5");
    vars.SetInt("t.tmp", 1);
    vars.SetInt("g.glob", 2);
    vars.SetInt("s.sys", 3);
    vars.PushLocalScope()->SetString("arg", "outer");
    vars.PushLocalScope()->SetString("arg", "inner");

    COruVariables loaded;
    loaded.SetString("gone", "x");
    LoadImage(loaded, Image(vars));
    EXPECT_TRUE(loaded.IsQuoteCharacter('\''));
    EXPECT_EQ(loaded.GetString("n"), "5");
    EXPECT_TRUE(loaded.CVariables::Find("n")->IsString());
    EXPECT_EQ(loaded.CVariables::Find("gone"), nullptr);
    EXPECT_EQ(loaded.CVariables::Find("t.tmp"), nullptr);
    EXPECT_EQ(loaded.CVariables::Find("g.glob"), nullptr);
    EXPECT_EQ(loaded.CVariables::Find("s.sys"), nullptr);
    ASSERT_EQ(loaded.GetLocalScopeCount(), 2u);
    EXPECT_EQ(loaded.GetString("arg"), "inner");
    loaded.PopLocalScope();
    EXPECT_EQ(loaded.GetString("arg"), "outer");

    // The persistent name spaces go through their own members.
    CSerializer global;
    // Keys 1 and 2 keep the g. and s. spaces apart. LoadWithPrefix with key 1 reads only g., and
    // it leaves "n" from the earlier load in place.
    vars.SaveWithPrefix(&global, "g.", 1);
    vars.SaveWithPrefix(&global, "s.", 2);
    CBinaryStream::CMemoryInfo* m = global.GetMemory();
    std::string image(reinterpret_cast<char*>(m->data), static_cast<size_t>(m->size));
    CSerializer reader;
    reader.Attach(image.data(), static_cast<unsigned>(image.size()));
    loaded.LoadWithPrefix(&reader, 1);
    EXPECT_EQ(loaded.GetString("g.glob"), "2");
    EXPECT_EQ(loaded.CVariables::Find("s.sys"), nullptr);
    EXPECT_EQ(loaded.GetString("n"), "5");
}

}  // namespace

namespace {

// Encodes v as four little-endian bytes, for example 12 becomes 0C 00 00 00.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

TEST(COruVariables, DeeplyNestedScopesInASaveAreNotFollowed) {
    // Each level: an index of one member (key 3 at offset 12), a list of one scope, and the
    // scope's own image. Saves never hold scopes inside scopes.
    const uint32_t depth = 200000;
    std::string image;
    image.reserve(depth * 20);
    // Each level takes 20 bytes. Its last field, 20 * (k - 1), matches the bytes of the levels
    // after it, so the outermost level spans the whole rest of the image and the innermost level
    // claims 0.
    for (uint32_t k = depth; k >= 1; --k) image += Le32(1) + Le32(3) + Le32(12) + Le32(1) + Le32(20 * (k - 1));
    COruVariables vars;
    LoadImage(vars, image);
    // Only the first scope is kept, with nothing below it.
    ASSERT_EQ(vars.GetLocalScopeCount(), 1u);
    EXPECT_EQ(vars.GetLocalScope()->GetLocalScopeCount(), 0u);
    // The store still loads normally afterwards.
    COruVariables saved;
    saved.PushLocalScope()->SetString("arg", "1");
    COruVariables again;
    // A fresh store must still round-trip a normal one-scope save.
    LoadImage(again, Image(saved));
    EXPECT_EQ(again.GetString("arg"), "1");
}

}  // namespace
