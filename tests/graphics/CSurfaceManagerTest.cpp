#include "CORE/CFileFactory.h"
#include "CORE/COruPackFileFactory.h"
#include "CORE/CPackFile.h"
#include "CORE/FileFunctions.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurfaceFactory.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kestrin;

namespace {

std::string Fixture(const std::string& name) {
    return kestrin_test::ReadFileBytes(kestrin_test::TestDataPath("graphics/" + name));
}

// The pixels of a surface, rows concatenated.
std::string Pixels(ISurface& s) {
    std::string out;
    s.Lock();
    for (int y = 0; y < s.GetHeight(); ++y)
        out.append(reinterpret_cast<const char*>(s.GetLine(y)), size_t(s.GetWidth()) * 4);
    s.UnlockReadOnly();
    return out;
}

// "Decodes" names of the form "<width>x<height>" into 8-bit surfaces of that size. A name given
// a version is a file that tells its identity: the version, which a test bumps to write it anew.
class FakeLoaders : public CGraphicLoaders {
public:
    FakeLoaders() : CGraphicLoaders(nullptr) {}
    bool LoadFile(ISurface* surface, const std::string& name) override {
        source = SPictureSource();
        int w = 0, h = 0;
        if (sscanf(name.c_str(), "%dx%d", &w, &h) != 2) return true;
        ++decodes[name];
        auto version = versions.find(name);
        if (version != versions.end()) {
            source.identity.file = name;
            source.identity.modifiedSeconds = version->second;
            source.known = true;
        }
        return surface->Init(w, h, 0, 0);
    }
    const SPictureSource& GetSource() const override { return source; }
    bool IsUnchanged(const SPictureSource& read) override {
        ++looks;
        return !read.known || versions[read.identity.file] == read.identity.modifiedSeconds;
    }
    std::map<std::string, int> decodes;
    std::map<std::string, int64_t> versions;
    SPictureSource source;
    int looks = 0;
};

}  // namespace

TEST(CSurfaceManager, SharesSurfacesAndCountsUsers) {
    CSurfaceFactory factory;
    FakeLoaders loaders;
    CSurfaceManager manager(&factory, &loaders, 0);
    auto a = manager.GetSurface("10x10");
    auto b = manager.GetSurface("10x10");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(loaders.decodes["10x10"], 1);
    EXPECT_EQ(manager.GetUseCount(a.get()), 2);
    EXPECT_EQ(manager.GetBytesHeld(), 100);
    EXPECT_FALSE(manager.GetSurface("nothing"));
    EXPECT_EQ(manager.GetUsedSurfaces().size(), 1u);

    manager.ReleaseSurface(a.get());
    EXPECT_EQ(manager.GetUsedSurfaces().size(), 1u);
    // Limit 0: the last release drops the surface at once.
    manager.ReleaseSurface(a.get());
    EXPECT_TRUE(manager.GetUsedSurfaces().empty());
    EXPECT_TRUE(manager.GetCachedSurfaces().empty());
    EXPECT_EQ(manager.GetBytesHeld(), 0);
    manager.ReleaseSurface(a.get());  // unknown now: ignored
    CSurfaceFactory f;
    auto stranger = f.Create();
    manager.ReleaseSurface(stranger.get());
    EXPECT_EQ(manager.GetBytesHeld(), 0);
}

TEST(CSurfaceManager, CachesWithinTheLimitAndEvictsOldestFirst) {
    CSurfaceFactory factory;
    FakeLoaders loaders;
    CSurfaceManager manager(&factory, &loaders, 250);
    auto a = manager.GetSurface("10x10");
    auto b = manager.GetSurface("10x5");
    manager.ReleaseSurface(a.get());
    manager.ReleaseSurface(b.get());
    EXPECT_EQ(manager.GetCachedSurfaces().size(), 2u);
    EXPECT_EQ(manager.GetBytesHeld(), 150);

    // Back from the cache without decoding.
    auto again = manager.GetSurface("10x10");
    EXPECT_EQ(again, a);
    EXPECT_EQ(loaders.decodes["10x10"], 1);
    manager.ReleaseSurface(again.get());  // cached again, now newer than 10x5

    // A new load over the limit evicts the oldest cached surface first.
    auto c = manager.GetSurface("20x10");
    EXPECT_EQ(manager.GetBytesHeld(), 350);
    auto d = manager.GetSurface("1x1");  // trims before loading: 10x5 goes, then 10x10
    EXPECT_EQ(manager.GetCachedSurfaces().count("10x5"), 0u);
    EXPECT_EQ(manager.GetCachedSurfaces().count("10x10"), 0u);
    EXPECT_EQ(manager.GetBytesHeld(), 201);
    manager.ReleaseSurface(c.get());
    manager.ReleaseSurface(d.get());
    EXPECT_EQ(manager.GetCachedSurfaces().size(), 2u);
    // The trim runs before a load and only while over the limit: the new surface may take
    // the sum over it. Releasing it then drops it instead of caching it.
    auto big = manager.GetSurface("20x20");
    EXPECT_EQ(manager.GetBytesHeld(), 601);
    manager.ReleaseSurface(big.get());
    EXPECT_EQ(manager.GetCachedSurfaces().count("20x20"), 0u);
    EXPECT_EQ(manager.GetBytesHeld(), 201);
    // Surfaces in use are never evicted: the next trim empties the cache and stops.
    auto in = manager.GetSurface("30x30");
    auto over = manager.GetSurface("2x2");
    EXPECT_TRUE(manager.GetCachedSurfaces().empty());
    EXPECT_EQ(manager.GetBytesHeld(), 904);
    manager.ReleaseSurface(in.get());    // over the limit: dropped
    manager.ReleaseSurface(over.get());  // within it again: cached
    EXPECT_EQ(manager.GetBytesHeld(), 4);
    EXPECT_EQ(manager.GetCachedSurfaces().count("2x2"), 1u);
    manager.RemoveCached("2x2");
    EXPECT_EQ(manager.GetBytesHeld(), 0);

    // A user re-initialising a shared surface does not skew the accounting.
    auto e = manager.GetSurface("5x5");
    e->Init(100, 100, 2, 0);
    manager.ReleaseSurface(e.get());
    manager.RemoveCached("5x5");
    EXPECT_EQ(manager.GetBytesHeld(), 0);

    auto f = manager.GetSurface("3x3");
    manager.ReleaseSurface(f.get());
    manager.ClearCache();
    EXPECT_TRUE(manager.GetCachedSurfaces().empty());
    EXPECT_EQ(manager.GetBytesHeld(), 0);
}

// A picture given back while its user keeps it alive (an animation's frames hold theirs without
// a use) is handed out again for its name, not decoded anew beside it: 1,000 frames of one file
// hold one picture. Once nobody holds it, or the file was written anew, the name is read again.
TEST(CSurfaceManager, APictureStillHeldIsHandedOutAgainNotDecodedAnew) {
    CSurfaceFactory factory;
    FakeLoaders loaders;
    CSurfaceManager manager(&factory, &loaders, 0);
    std::vector<std::shared_ptr<ISurface>> frames;
    for (int i = 0; i < 1000; ++i) {
        frames.push_back(manager.GetSurface("8x8"));
        EXPECT_EQ(manager.GetUseCount(frames.back().get()), 1);
        manager.ReleaseSurface(frames.back().get());
    }
    EXPECT_EQ(loaders.decodes["8x8"], 1);
    EXPECT_EQ(frames.front(), frames.back());
    EXPECT_EQ(manager.GetBytesHeld(), 0);
    // A user of its own counts again while it uses it.
    auto layer = manager.GetSurface("8x8");
    EXPECT_EQ(layer, frames.front());
    EXPECT_EQ(manager.GetBytesHeld(), 64);
    manager.ReleaseSurface(layer.get());
    layer.reset();

    frames.clear();
    auto fresh = manager.GetSurface("8x8");
    EXPECT_EQ(loaders.decodes["8x8"], 2);
    manager.ReleaseSurface(fresh.get());
    manager.RemoveCached("8x8");
    auto rewritten = manager.GetSurface("8x8");
    EXPECT_EQ(loaders.decodes["8x8"], 3);
    EXPECT_NE(rewritten, fresh);
    manager.ReleaseSurface(rewritten.get());

    // Evicted from the cache while its user holds it: the same.
    CSurfaceManager cached(&factory, &loaders, 100);
    auto held = cached.GetSurface("10x10");
    cached.ReleaseSurface(held.get());
    EXPECT_EQ(cached.GetCachedSurfaces().size(), 1u);
    auto other = cached.GetSurface("20x20");
    auto small = cached.GetSurface("1x1");  // over the limit now: 10x10 is evicted first
    EXPECT_TRUE(cached.GetCachedSurfaces().empty());
    EXPECT_EQ(cached.GetSurface("10x10"), held);
    EXPECT_EQ(loaders.decodes["10x10"], 1);
}

// A picture is shared only while its file is unchanged. Written anew while layers show it, the
// next user gets the file as it is now and the earlier users keep theirs, counted until they give
// it back; the same for a cached picture and for one an animation's frames hold. Each request of a
// held name looks at the file once; giving back looks at nothing.
TEST(CSurfaceManager, APictureIsSharedOnlyWhileItsFileIsUnchanged) {
    CSurfaceFactory factory;
    FakeLoaders loaders;
    loaders.versions["10x10"] = 1;
    CSurfaceManager manager(&factory, &loaders, 0);
    auto shown = manager.GetSurface("10x10");
    EXPECT_EQ(manager.GetSurface("10x10"), shown);
    EXPECT_EQ(loaders.decodes["10x10"], 1);
    EXPECT_EQ(loaders.looks, 1);

    loaders.versions["10x10"] = 2;
    auto anew = manager.GetSurface("10x10");
    ASSERT_TRUE(anew);
    EXPECT_NE(anew, shown);
    EXPECT_EQ(loaders.decodes["10x10"], 2);
    EXPECT_EQ(manager.GetUsedSurfaces().at("10x10"), anew);
    EXPECT_EQ(manager.GetUseCount(shown.get()), 2);
    EXPECT_EQ(manager.GetUseCount(anew.get()), 1);
    EXPECT_EQ(manager.GetBytesHeld(), 200);
    // Shared again while its file stays as it is.
    EXPECT_EQ(manager.GetSurface("10x10"), anew);
    EXPECT_EQ(loaders.decodes["10x10"], 2);

    const int looks = loaders.looks;
    manager.ReleaseSurface(shown.get());
    EXPECT_EQ(manager.GetUseCount(shown.get()), 1);
    manager.ReleaseSurface(shown.get());
    EXPECT_EQ(manager.GetUseCount(shown.get()), 0);
    EXPECT_EQ(manager.GetBytesHeld(), 100);
    EXPECT_EQ(manager.GetUsedSurfaces().at("10x10"), anew);
    manager.ReleaseSurface(shown.get());  // unknown now: ignored
    EXPECT_EQ(manager.GetBytesHeld(), 100);
    manager.ReleaseSurface(anew.get());
    manager.ReleaseSurface(anew.get());
    EXPECT_EQ(loaders.looks, looks);
    EXPECT_EQ(manager.GetBytesHeld(), 0);
    EXPECT_TRUE(manager.GetUsedSurfaces().empty());

    // Cached, then written anew: read again; the cache no longer holds the earlier picture.
    CSurfaceManager cached(&factory, &loaders, 1000);
    auto first = cached.GetSurface("10x10");
    cached.ReleaseSurface(first.get());
    EXPECT_EQ(cached.GetCachedSurfaces().count("10x10"), 1u);
    loaders.versions["10x10"] = 3;
    auto second = cached.GetSurface("10x10");
    EXPECT_NE(second, first);
    EXPECT_EQ(loaders.decodes["10x10"], 4);
    EXPECT_TRUE(cached.GetCachedSurfaces().empty());
    EXPECT_EQ(cached.GetBytesHeld(), 100);
    cached.ReleaseSurface(second.get());
    EXPECT_EQ(cached.GetSurface("10x10"), second);
    EXPECT_EQ(loaders.decodes["10x10"], 4);
    cached.ReleaseSurface(second.get());

    // An animation's frames hold their picture without a use: shared while unchanged, then the
    // next frame gets the file as it is now and the frames before keep theirs.
    loaders.versions["8x8"] = 1;
    std::vector<std::shared_ptr<ISurface>> frames;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(manager.GetSurface("8x8"));
        manager.ReleaseSurface(frames.back().get());
    }
    EXPECT_EQ(frames[0], frames[2]);
    loaders.versions["8x8"] = 2;
    frames.push_back(manager.GetSurface("8x8"));
    manager.ReleaseSurface(frames.back().get());
    EXPECT_NE(frames[3], frames[0]);
    EXPECT_EQ(loaders.decodes["8x8"], 2);
    EXPECT_EQ(manager.GetSurface("8x8"), frames[3]);
    EXPECT_EQ(manager.GetBytesHeld(), 64);
}

// The same with files on disk, written as the game's Lua, "savess" or another program write them:
// replaced under the name, written in place, removed. A packed picture is unchanged while its
// archive is.
TEST(CSurfaceManager, FilesWrittenAnewOnDiskAreReadAgain) {
    kestrin_test::TempDir dir;
    const std::string cwd = std::filesystem::current_path().string();
    const std::string root = CPackFile::RootPackName;
    CPackFile::ClearArchives();
    ChangeDirectory(dir.Path());
    const std::string rgba = Fixture("png/rgba.png"), rgb = Fixture("png/rgb.png");
    const std::string rgbaPixels = Fixture("png/rgba.bgra"), rgbPixels = Fixture("png/rgb.bgra");
    const auto replace = [&](const std::string& name, const std::string& bytes) {
        dir.Write("new.tmp", bytes);
        std::filesystem::rename(dir.Path() + "/new.tmp", dir.Path() + "/" + name);
    };
    COruPackFileFactory files;
    CGraphicLoaders loaders(&files);
    loaders.AddLoader(new CPng);
    CSurfaceFactory factory;
    CSurfaceManager manager(&factory, &loaders, 0);

    dir.Write("a.png", rgba);
    auto shown = manager.GetSurface("a.png");
    ASSERT_TRUE(shown);
    EXPECT_EQ(manager.GetSurface("a.png"), shown);
    replace("a.png", rgb);
    auto replaced = manager.GetSurface("a.png");
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, shown);
    EXPECT_TRUE(Pixels(*replaced) == rgbPixels);
    EXPECT_TRUE(Pixels(*shown) == rgbaPixels);
    {
        std::ofstream out(dir.Path() + "/a.png", std::ios::binary | std::ios::trunc);
        out << rgba;
    }
    auto inPlace = manager.GetSurface("a.png");
    ASSERT_TRUE(inPlace);
    EXPECT_NE(inPlace, replaced);
    EXPECT_TRUE(Pixels(*inPlace) == rgbaPixels);
    EXPECT_EQ(manager.GetSurface("a.png"), inPlace);
    std::filesystem::remove(dir.Path() + "/a.png");
    EXPECT_FALSE(manager.GetSurface("a.png"));
    EXPECT_EQ(manager.GetUseCount(inPlace.get()), 2);
    EXPECT_EQ(manager.GetUseCount(shown.get()), 2);

    // Named without its extension: the spelling that was read is the one looked at.
    dir.Write("b.png", rgba);
    auto b = manager.GetSurface("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(manager.GetSurface("b"), b);
    replace("b.png", rgb);
    auto b2 = manager.GetSurface("b");
    ASSERT_TRUE(b2);
    EXPECT_NE(b2, b);
    EXPECT_TRUE(Pixels(*b2) == rgbPixels);

    dir.Write("src/c.png", rgba);
    dir.Write("src/d.png", rgb);
    const std::string pack = std::string(KESTRIN_BINARY_DIR) + "/tools/kpack -k 2 src img.pfs";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
    std::filesystem::remove_all(dir.Path() + "/src");
    auto packed = manager.GetSurface("img/c.png");
    ASSERT_TRUE(packed);
    EXPECT_EQ(manager.GetSurface("img/c.png"), packed);
    auto other = manager.GetSurface("img/d.png");
    ASSERT_TRUE(other);
    EXPECT_EQ(manager.GetSurface("img/d.png"), other);
    // The archive written anew (here only its time): what it holds is read again.
    const std::filesystem::path archive = dir.Path() + "/img.pfs";
    std::filesystem::last_write_time(archive, std::filesystem::last_write_time(archive) - std::chrono::hours(1));
    auto reread = manager.GetSurface("img/c.png");
    ASSERT_TRUE(reread);
    EXPECT_NE(reread, packed);
    EXPECT_TRUE(Pixels(*reread) == rgbaPixels);
    EXPECT_EQ(manager.GetSurface("img/c.png"), reread);
    EXPECT_NE(manager.GetSurface("img/d.png"), other);

    ChangeDirectory(cwd);
    CPackFile::RootPackName = root;
    CPackFile::ClearArchives();
}
