/*
 * Tests for CSerializer's binary images, the keyed values an ISerializable writes through Save and
 * reads back through Load. A keyed image starts with an index block: a pair count, then pairs of
 * key and byte offset from the image start, then the values in the order they were saved. The
 * tests pin exact bytes, check that loads by key work in any order, and cover nested objects,
 * container replacement, the extension registry, growth of the stream's blocks, borrowed text and
 * damaged or truncated input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CORE/CSerializer.h"

using kestrin::CBinaryStream;
using kestrin::CSerializer;
using kestrin::ISerializable;

namespace {

// Returns the serializer's current image as a string, or an empty string when GetMemory gives no
// block.
std::string Image(CSerializer& s) {
    CBinaryStream::CMemoryInfo* m = s.GetMemory();
    return m ? std::string(reinterpret_cast<char*>(m->data), static_cast<size_t>(m->size)) : std::string();
}

// Turns a list of byte values into a string; values above 127, such as 0xFF, are stored in their
// char form.
std::string Bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out.push_back(static_cast<char>(b));
    return out;
}

// The keys are fields so a test can set them to 0 and write the same values without index entries.
struct IntAndString : ISerializable {
    int32_t number = -1;
    std::string text = "default";
    unsigned numberKey = 1, textKey = 2;
    void Save(CSerializer* s) override {
        s->SaveInt(number, numberKey);
        s->SaveString(text, textKey);
    }
    void Load(CSerializer* s) override {
        s->LoadInt(number, numberKey);
        s->LoadString(text, textKey);
    }
};

// Save and Load use the same keys 1 to 10, so the field order on each side does not have to match
// the order in the image.
struct Record : ISerializable {
    int32_t a = 6;
    bool flag = false;
    std::string name;
    IntAndString inner;
    std::map<std::string, std::string> attributes;
    std::vector<std::string> lines;
    std::map<int, std::set<int>> keys;
    std::deque<IntAndString> items;
    std::map<std::string, std::set<int>> done;
    std::vector<std::unique_ptr<IntAndString>> owned;
    void Save(CSerializer* s) override {
        s->SaveInt(a, 1);
        s->SaveByte(flag, 2);
        s->SaveString(name, 3);
        s->SaveSerializable(inner, 4);
        s->SaveStringMap(attributes, 5);
        s->SaveStringVector(lines, 6);
        s->SaveKeyConfigMap(keys, 7);
        s->SaveScriptBlockDeque(items, 8);
        s->SaveStringIntSetMap(done, 9);
        s->SaveVariablesPtrList(owned, 10);
    }
    void Load(CSerializer* s) override {
        s->LoadInt(a, 1);
        s->LoadByte(flag, 2);
        s->LoadString(name, 3);
        s->LoadSerializable(inner, 4);
        s->LoadStringMap(attributes, 5);
        s->LoadStringVector(lines, 6);
        s->LoadKeyConfigMap(keys, 7);
        s->LoadScriptBlockDeque(items, 8);
        s->LoadStringIntSetMap(done, 9);
        s->LoadVariablesPtrList(owned, 10);
    }
};

// Covers edge values for the round trip: an empty string in the middle of a vector, a key mapped
// to an empty set, a deque element left at its defaults and one owned heap object.
Record SampleRecord() {
    Record r;
    r.a = 42;
    r.flag = true;
    r.name = "\x83\x5c\x95\x5c";  // Shift_JIS text holding 0x5C trail bytes
    r.inner.number = 7;
    r.inner.text = "in";
    r.attributes = {{"name", "bg"}, {"storage", "a.png"}};
    r.lines = {"one", "", "three"};
    r.keys = {{13, {1, 2}}, {27, {}}};
    r.items.resize(2);
    r.items[1].text = "second";
    r.done = {{"main.iet", {3, 5, 8}}};
    r.owned.emplace_back(new IntAndString());
    r.owned.back()->number = 99;
    return r;
}

}  // namespace

TEST(CSerializer, KeyedImageBytes) {
    IntAndString o;
    o.number = 7;
    o.text = "ab";
    CSerializer s;
    o.Save(&s);
    std::string image = Image(s);
    // The index counts 2 pairs, (1, 20) and (2, 24); its 4 + 2*8 = 20 bytes put the int at offset
    // 20 and the string's 4-byte length at 24, so the image is 30 bytes.
    EXPECT_EQ(image,
              Bytes({2, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 2, 0, 0, 0, 24, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}));

    IntAndString unkeyed;
    unkeyed.number = 7;
    unkeyed.text = "ab";
    // Key 0 keeps a value out of the index, so the index block holds only its zero count.
    unkeyed.numberKey = unkeyed.textKey = 0;
    CSerializer u;
    unkeyed.Save(&u);
    EXPECT_EQ(Image(u), Bytes({0, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}));

    // Absent key: destination and position untouched.
    CSerializer r;
    r.Attach(image.data(), static_cast<unsigned>(image.size()));
    uint32_t pos = r.GetStream()->GetPosition();
    int32_t v = 5;
    // Key 3 has no index entry.
    r.LoadInt(v, 3);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(r.GetStream()->GetPosition(), pos);
    std::string t;
    // String key 2 is read before int key 1, the reverse of the save order.
    r.LoadString(t, 2);
    EXPECT_EQ(t, "ab");
    r.LoadInt(v, 1);
    EXPECT_EQ(v, 7);

    // Without the index flag (the writer of index blocks): keys are not recorded and no
    // index block goes in front.
    CSerializer bare = CSerializer::CSerializerWithIndexFlag(false);
    // Unlike the key-0 case above, there is not even a zero count in front of the values.
    o.Save(&bare);
    EXPECT_EQ(Image(bare), Bytes({7, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}));
}

TEST(CSerializer, NestedAndEdgeValues) {
    // An empty nested object is just its zero length, and loading it touches nothing.
    struct Empty : ISerializable {
        int loads = 0;
        void Save(CSerializer*) override {}
        void Load(CSerializer* s) override {
            int32_t x = 3;
            s->LoadInt(x, 1);
            loads += x;
        }
    } empty;
    CSerializer s;
    // Key 0 gives the outer image an empty index, followed by the nested object's length.
    s.SaveSerializable(empty, 0);
    std::string image = Image(s);
    EXPECT_EQ(image, Bytes({0, 0, 0, 0, 0, 0, 0, 0}));
    CSerializer r;
    r.Attach(image.data(), static_cast<unsigned>(image.size()));
    // Load still runs once; its LoadInt finds no key 1, so x keeps 3 and loads becomes 3.
    r.LoadSerializable(empty, 0);
    EXPECT_EQ(empty.loads, 3);

    // Embedded zero; the later of two members with one key wins.
    CSerializer w;
    // Five bytes with a zero at index 2.
    w.SaveString(std::string("ab\0cd", 5), 1);
    w.SaveInt(1, 2);
    w.SaveInt(2, 2);
    std::string img = Image(w);
    CSerializer rd;
    rd.Attach(img.data(), static_cast<unsigned>(img.size()));
    std::string text;
    // The test expects only the text before the zero to come back.
    rd.LoadString(text, 1);
    EXPECT_EQ(text, "ab");
    int32_t v = 0;
    // Key 2 was saved twice, and the load gets the second value.
    rd.LoadInt(v, 2);
    EXPECT_EQ(v, 2);
}

TEST(CSerializer, ExtensionsSeeTheirOwnTypes) {
    struct Tween {
        int32_t a = 6, c = 31;
    };
    struct TweenExtension : kestrin::ISerializerExtension {
        bool Save(CSerializer* s, std::any value) override {
            // The extension accepts only a std::any that holds a Tween*; returning false leaves
            // the value for other extensions.
            Tween** t = std::any_cast<Tween*>(&value);
            if (!t) return false;
            s->SaveInt((*t)->a, 0);
            s->SaveInt((*t)->c, 0);
            return true;
        }
        bool Load(CSerializer* s, std::any value) override {
            Tween** t = std::any_cast<Tween*>(&value);
            if (!t) return false;
            s->LoadInt((*t)->a, 0);
            s->LoadInt((*t)->c, 0);
            return true;
        }
    };
    struct Holder {
        int x = 0;
    };
    // Extensions is a static registry that every serializer shares, so the test copies it here and
    // puts it back at the end.
    auto saved = CSerializer::Extensions;
    kestrin::RegisterSerializerExtension(new TweenExtension());

    std::vector<Tween> tweens(2);
    tweens[1].a = 1;
    Holder holder;
    CSerializer s;
    s.SaveTweenInfoVector(tweens, 1);
    // Holder is not a Tween, so TweenExtension returns false for it.
    s.SaveKeyConfigExtended(holder, 2);
    std::string image = Image(s);
    // The holder no extension takes is a 4-byte empty object at the end.
    EXPECT_EQ(image.substr(image.size() - 4), Bytes({0, 0, 0, 0}));

    CSerializer r;
    r.Attach(image.data(), static_cast<unsigned>(image.size()));
    std::vector<Tween> back;
    r.LoadTweenInfoVector(back, 1);
    ASSERT_EQ(back.size(), 2u);
    // Element 0 was saved with its default a, which is 6.
    EXPECT_EQ(back[0].a, 6);
    EXPECT_EQ(back[1].a, 1);
    EXPECT_EQ(back[1].c, 31);
    CSerializer::Extensions = saved;
}

TEST(CSerializer, RoundTripIsByteIdentical) {
    Record original = SampleRecord();
    CSerializer s1;
    original.Save(&s1);
    std::string first = Image(s1);

    Record loaded;
    loaded.items.resize(5);  // containers are replaced, not merged
    CSerializer r;
    r.Attach(first.data(), static_cast<unsigned>(first.size()));
    // Load replaces the five preset items with the two from the image.
    loaded.Load(&r);
    EXPECT_EQ(loaded.a, 42);
    EXPECT_TRUE(loaded.flag);
    EXPECT_EQ(loaded.name, original.name);
    EXPECT_EQ(loaded.inner.number, 7);
    EXPECT_EQ(loaded.attributes, original.attributes);
    EXPECT_EQ(loaded.lines, original.lines);
    EXPECT_EQ(loaded.keys, original.keys);
    ASSERT_EQ(loaded.items.size(), 2u);
    EXPECT_EQ(loaded.items[1].text, "second");
    EXPECT_EQ(loaded.done, original.done);
    ASSERT_EQ(loaded.owned.size(), 1u);
    EXPECT_EQ(loaded.owned[0]->number, 99);

    CSerializer s2;
    loaded.Save(&s2);
    // Saving the loaded record again must give the same bytes as the first image.
    EXPECT_EQ(Image(s2), first);
}

// Many small nested objects (the records of a game of many layers) take about the bytes of
// their image, not a block of their own each, and make the bytes the moved blocks made; a text
// a nested object borrows stays where it lies.
TEST(CSerializer, SmallNestedObjectsAreCopiedIntoTheImage) {
    IntAndString one;
    one.number = 7;
    one.text = "ab";
    CSerializer single;
    single.SaveSerializable(one, 0);
    // This is the same 30-byte image that KeyedImageBytes pins: a nested object carries its own
    // index, with offsets counted from its own start.
    const std::string child =
        Bytes({2, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 2, 0, 0, 0, 24, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'});
    // The outer part is an index count of 0, then the child's length, 30.
    EXPECT_EQ(Image(single), Bytes({0, 0, 0, 0, 30, 0, 0, 0}) + child);

    std::vector<IntAndString> many(20000);
    for (size_t i = 0; i < many.size(); ++i) {
        many[i].number = static_cast<int32_t>(i);
        many[i].text = "layer" + std::to_string(i);
    }
    CSerializer s;
    // 20000 nested objects, each with its own index block, go into one container under key 1.
    s.SaveContainer(many, 1);
    const uint64_t size = s.FinishImage();
    // Blocks of our own grow by doubling: at most about twice the image, in a few dozen blocks.
    EXPECT_LE(s.GetStream()->GetHeldBytes(), 3 * size);
    EXPECT_LT(s.GetStream()->GetChunks().size(), 40u);
    std::string image = Image(s);
    CSerializer r;
    r.Attach(image.data(), static_cast<unsigned>(image.size()));
    std::vector<IntAndString> back;
    r.LoadContainer(back, 1);
    ASSERT_EQ(back.size(), many.size());
    EXPECT_EQ(back[12345].number, 12345);
    EXPECT_EQ(back[12345].text, "layer12345");

    struct Borrowing : ISerializable {
        std::string text;
        void Save(CSerializer* s) override { s->SaveStringBorrowed(text, 1); }
        void Load(CSerializer* s) override { s->LoadString(text, 1); }
    } borrowing;
    // Twice kBorrowedMinimum, so SaveStringBorrowed refers to the string's own buffer and does not
    // copy it; borrowing.text must therefore stay alive and unchanged until the image is read.
    borrowing.text.assign(CBinaryStream::kBorrowedMinimum * 2, 'x');
    CSerializer holder;
    holder.SaveSerializable(borrowing, 3);
    holder.SaveInt(5, 4);
    holder.FinishImage();
    // Exactly one block is borrowed, with owned false and a data pointer equal to the string's
    // buffer.
    const auto& chunks = holder.GetStream()->GetChunks();
    EXPECT_EQ(std::count_if(chunks.begin(), chunks.end(),
                            [&](const CBinaryStream::CMemoryInfo* block) {
                                return !block->owned &&
                                       block->data == reinterpret_cast<const unsigned char*>(borrowing.text.data());
                            }),
              1);
    image = Image(holder);
    CSerializer reader;
    reader.Attach(image.data(), static_cast<unsigned>(image.size()));
    Borrowing read;
    // Reading it back shows the borrowed bytes sit in their place in the image, and key 4 after
    // them still resolves.
    reader.LoadSerializable(read, 3);
    EXPECT_EQ(read.text, borrowing.text);
    int32_t five = 0;
    reader.LoadInt(five, 4);
    EXPECT_EQ(five, 5);
}

TEST(CSerializer, DamagedImagesKeepDefaults) {
    Record original = SampleRecord();
    CSerializer s;
    original.Save(&s);
    std::string image = Image(s);

    // Every truncation and a set of single-byte corruptions load without faults.
    for (size_t cut = 0; cut < image.size(); ++cut) {
        // Each prefix, from 0 bytes up to one byte short of the whole image, must load without a
        // crash; the loop checks no values.
        std::string part = image.substr(0, cut);
        Record r;
        CSerializer rd;
        rd.Attach(part.data(), static_cast<unsigned>(part.size()));
        r.Load(&rd);
    }
    for (size_t i = 0; i < image.size(); ++i) {
        // Each byte, in turn, is set to four boundary values.
        for (int value : {0x00, 0x7F, 0x80, 0xFF}) {
            std::string bad = image;
            bad[i] = static_cast<char>(value);
            Record r;
            CSerializer rd;
            rd.Attach(bad.data(), static_cast<unsigned>(bad.size()));
            r.Load(&rd);
        }
    }

    // Huge counts and lengths read nothing beyond the data.
    std::string hugeCount = Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 'x'});
    // The image has index count 0, a vector count of 0x7FFFFFFF, then one string of length 1, 'x'.
    CSerializer rc;
    rc.Attach(hugeCount.data(), static_cast<unsigned>(hugeCount.size()));
    std::vector<std::string> v = {"keep"};
    // The vector is replaced by the one element the data actually holds.
    rc.LoadStringVector(v, 0);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], "x");

    // Index count 0, a string length of 0x7FFFFFFF and only one byte after it.
    std::string hugeString = Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a'});
    CSerializer rs;
    rs.Attach(hugeString.data(), static_cast<unsigned>(hugeString.size()));
    std::string text = "keep";
    // The string is cleared to empty; neither "keep" nor a partial "a" remains.
    rs.LoadString(text, 0);
    EXPECT_EQ(text, "");

    // Index count 0, then a nested length of 16 with only 4 bytes left after it.
    std::string hugeNested = Bytes({0, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0});
    CSerializer rn;
    rn.Attach(hugeNested.data(), static_cast<unsigned>(hugeNested.size()));
    IntAndString obj;
    // The nested Load does not run, so both fields keep their defaults.
    rn.LoadSerializable(obj, 0);
    EXPECT_EQ(obj.number, -1);
    EXPECT_EQ(obj.text, "default");

    // An index that claims more pairs than there are bytes.
    std::string hugeIndex = Bytes({0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 12, 0, 0, 0, 9, 0, 0, 0});
    // The index claims 0x7FFFFFFF pairs but holds one, (1, 12); bytes 12 to 15 hold 9.
    CSerializer ri;
    ri.Attach(hugeIndex.data(), static_cast<unsigned>(hugeIndex.size()));
    int32_t n = 0;
    // The pair that fits in the data is still used to find key 1.
    ri.LoadInt(n, 1);
    EXPECT_EQ(n, 9);
}
