// Layer, tween, transition and screenshot tags on a real screen (software renderer, SDL
// dummy driver): what the tree shows, what the save data records, and the script's waits.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CORE/CDynamicVariables.h"
#include "CORE/CSerializer.h"
#include "CORE/Platform/HeadlessCloseSignals.h"
#include "CORE/WindowMessages.h"
#include "GRAPHICS/CDisplayObject.h"
#include "GRAPHICS/CMainScreen.h"
#include "GRAPHICS/COruLayer.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "GRAPHICS/ILayer.h"
#include "GRAPHICS/ISurface.h"
#include "GRAPHICS/TweenRegistry.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/CSaveData.h"
#include "Application/PlatformServices.h"
#include "Application/PlatformServicesScope.h"
#include "support/InterpreterFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace kestrin;

namespace {

// Clone ignores copyState and copies the whole object, so a layer's object copied by the screen
// stays a StandInObject. Nothing else is overridden.
class StandInObject : public CDisplayObject {
public:
    IDisplayObject* Clone(bool copyState) const override {
        (void)copyState;
        return new StandInObject(*this);
    }
};

// This is the factory that Run hands to SetTextLayerFactory. Each call gives a fresh StandInObject
// as the layer's object and leaves the other SMessageLayer fields at their defaults. The screen
// argument is not used.
CMainScreen::SMessageLayer StandInMessageLayers(CMainScreen&) {
    CMainScreen::SMessageLayer layer;
    layer.object = std::make_shared<StandInObject>();
    return layer;
}

// Each test gets the fixture's temporary folder (m_dir), a 64 x 48 screen and three PNGs written
// into that folder. Run starts a CMainScript on that screen. Logged, LoggedWithin, AllLines,
// m_lines, m_now, m_screen and OpenScreen come from InterpreterFixture.
class LayerTagsTest : public kestrin_test::InterpreterFixture {
protected:
    void SetUp() override {
        InterpreterFixture::SetUp();
        CDynamicVariables* v = CDynamicVariables::GetInstance();
        // The surface cache size is set to 1 << 20 = 1048576.
        v->SetInt("ini.SurfaceCacheSize", 1 << 20);
        // The folder must exist before SaveDataPath points at it. The save, savess and autosave
        // tests look for their files under m_dir/save.
        fs::create_directories(m_dir.Path() + "/save");
        v->SetString("SaveDataPath", m_dir.Path() + "/save");
        // Without ASSERT_NO_FATAL_FAILURE, a failed ASSERT inside OpenScreen would only return
        // from OpenScreen, and SetUp would carry on with no screen.
        ASSERT_NO_FATAL_FAILURE(OpenScreen(64, 48));
        // Images: a 10 x 6 sprite, a full-screen rule ramp and a rule of the wrong size.
        WritePng("sprite.png", 10, 6, ISurface::kPixel32Alpha, [](int x, int y) { return 0x80102030u + x + y * 16; });
        // The rule ramp is x * 4 across 64 columns, giving 0 to 252. small.png is 8 x 8, so it
        // does not match the 64 x 48 screen.
        WritePng("rule.png", 64, 48, ISurface::kPixel8, [](int x, int) { return uint32_t(x * 4); });
        WritePng("small.png", 8, 8, ISurface::kPixel8, [](int x, int) { return uint32_t(x); });
    }
    // Fills a w x h CSurface from fn, encodes it as PNG in memory, and writes it into m_dir. For
    // 8-bit surfaces only fn's low byte is stored. For 32-bit surfaces the value is copied in host
    // byte order. The sprite pixel at (2, 1) is 0x80102030 + 2 + 16 = 0x80102042, so byte 0 holds
    // 0x42 on a little-endian host and byte 3 holds 0x80.
    void WritePng(const std::string& name, int w, int h, int bits, const std::function<uint32_t(int, int)>& fn) {
        CSurface s;
        // Init and Save return false on success, so a failure stops this helper at once.
        ASSERT_FALSE(s.Init(w, h, bits, 0));
        for (int y = 0; y < h; ++y) {
            uint8_t* row = s.GetLine(y);
            for (int x = 0; x < w; ++x) {
                uint32_t p = fn(x, y);
                if (bits == ISurface::kPixel8)
                    row[x] = uint8_t(p);
                else
                    std::memcpy(row + x * 4, &p, 4);
            }
        }
        CPng png;
        CPng::SOutputBuffer out;
        out.capacity = 4096;
        out.data = new uint8_t[out.capacity];
        ASSERT_FALSE(png.Save(&s, out, 6));
        // keep owns the buffer that out.data points at after Save, so it is freed when WritePng
        // returns.
        std::unique_ptr<uint8_t[]> keep(out.data);
        m_dir.Write(name, std::string(reinterpret_cast<char*>(out.data), out.length));
    }

    // Boots main.iet with errors traced (level 2: "layer not found" included).
    void Run(const std::string& text, int frames = 1) {
        // Each call rewrites main.iet and replaces the previous script with a new CMainScript on
        // the same screen.
        m_dir.Write("main.iet", text);
        m_script = std::make_unique<CMainScript>(m_screen.get());
        // No text: a plain object stands in for each message layer (set after the script's own).
        m_screen->SetTextLayerFactory(StandInMessageLayers);
        // Start returns false on success. Debug mode and trace level are set only after Start.
        ASSERT_FALSE(m_script->Start());
        m_script->SetDebugMode(1);
        m_script->SetTraceLevel(2);
        // Run's default of one frame runs the first tags. Tests that pass 0 can set up message
        // layers before any tag runs.
        Frames(frames);
    }
    // Each frame advances the clock by 16. Ten frames therefore cover a 160 msec tween. Tweens
    // update before the script and the script before the screen, so a value a tween sets this
    // frame is what the script sees.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            m_now += 16;
            UpdateTweens(m_now);
            m_script->Update(m_now);
            m_screen->Update();
        }
    }
    // Runs one tag on the running script, outside the scenario.
    bool Tag(const std::string& name, const std::map<std::string, std::string>& attributes) {
        CScriptBlock block(CScriptBlock::kTag, 0, name);
        for (const auto& a : attributes) block.SetAttribute(a.first, a.second);
        return m_script->ExecuteBlock(block, false);
    }
    // The node at path in the edited (next) generation, or null.
    COruLayer* Next(const std::string& path) {
        std::shared_ptr<COruLayer> node;
        // FindLayer returns nonzero on failure. The tree keeps owning the node, so the raw pointer
        // is only good while the node stays in the tree.
        return m_screen->GetRootLayer()->FindLayer(path, node) ? nullptr : node.get();
    }
    // Looks only at the root's direct children by name, so it answers for top-level names only.
    // Before a Flip, a new layer is found by Next but not here.
    bool Shown(const std::string& name) { return m_screen->GetRootLayer()->GetChildren().count(name) != 0; }
    // This is the live record, not a copy: tests add to it and remove from it directly.
    CSaveData::LayerRecord& Record() { return m_script->GetSaveData().GetLayerRecord(); }
    // Joins the comma text of each block recorded under id with " | ", or gives "(none)" when id
    // has no entry. In the expected strings the attributes come out in name order and a comma
    // inside a value is written "\,".
    std::string RecordText(const std::string& id) {
        std::string text;
        auto it = Record().find(id);
        if (it == Record().end()) return "(none)";
        for (const auto& block : it->second) {
            if (!text.empty()) text += " | ";
            text += block.ToCommaText();
        }
        return text;
    }
};

// Covers lyc, lyprop and lydel: edits go to the next generation and the record, a failed lyc or a
// missing layer logs the script line, and a Flip shows the result.
TEST_F(LayerTagsTest, LycLypropAndLydelEditTheTreeAndItsRecordWhichFlipShows) {
    Run("[lyc id=a.b file=sprite.png]\n"
        "[lyprop id=a.b left=5 alpha=100 xscale=150]\n"
        "[lyprop id=a.b left=7 layermode=nonsense clip=\"1,2,3\"]\n"
        "[lyc id=c file=missing.png]\n"
        "[lyprop id=nothing left=1]\n"
        "[stop]\n");
    COruLayer* node = Next("a.b");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(Next("a") != nullptr);
    EXPECT_FALSE(Shown("a"));  // not committed yet
    IDisplayObject* edited = node->GetNextObject();
    EXPECT_EQ(edited->GetX(), 7);
    EXPECT_EQ(edited->GetAlpha(), 100);
    // An xscale of 150 is stored as 98304 = 1.5 x 65536.
    EXPECT_EQ(edited->GetXScale(), 98304);
    // The anchor (5, 3) is the centre of the 10 x 6 sprite.
    EXPECT_EQ(edited->GetAnchorX(), 5);
    EXPECT_EQ(edited->GetAnchorY(), 3);
    // The unknown layermode leaves the object's mode at 0, while the record keeps the raw text
    // "nonsense".
    EXPECT_EQ(edited->GetLayerMode(), 0);
    // Both lyprops merge into one block. The later left=7 replaces left=5, and the attributes of
    // both are kept.
    EXPECT_EQ(
        RecordText("a.b"),
        "lyc,file,sprite.png,id,a.b | lyprop,alpha,100,clip,1\\,2\\,3,id,a.b,layermode,nonsense,left,7,xscale,150");
    // The failed lyc logs its line, 4, and shows only its file attribute.
    EXPECT_TRUE(Logged("main.iet(4): [lyc file=\"missing.png\"] 指定されたファイルは見つからないか、非対応形式です。"))
        << AllLines();
    EXPECT_TRUE(Logged("main.iet(5): [lyprop id=\"nothing\"] 指定されたレイヤーが見つかりません。")) << AllLines();
    m_screen->Flip();
    EXPECT_TRUE(Shown("a"));

    // A second lyc replaces the layer and its record; lydel of the group erases the child's.
    Tag("lyc", {{"id", "a.b"}, {"file", "sprite.png"}});
    EXPECT_EQ(RecordText("a.b"), "lyc,file,sprite.png,id,a.b");
    // A new node replaces the old one, so the pointer taken before differs.
    EXPECT_NE(Next("a.b"), node);
    Tag("lyc", {{"id", "a.b"}, {"file", "gone.png"}});
    // An lyc whose file fails leaves the earlier record untouched.
    EXPECT_EQ(RecordText("a.b"), "lyc,file,sprite.png,id,a.b");
    Tag("lydel", {{"id", "a"}});
    EXPECT_EQ(Next("a"), nullptr);
    EXPECT_EQ(RecordText("a.b"), "(none)");
}

// Each unsupported image logs the tag's message and exactly one line naming the file and the
// reason. No layer is made for it, and the readable sprite adds no such line.
TEST_F(LayerTagsTest, RefusedImagesKeepTheirMessageAndSayWhyOnce) {
    // As ImageMagick writes a gradient and flat colours by default, a 16-bit RGB and a CMYK JPEG.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"png/gradient.png", "grey PNG of 16 bits a channel"},
        {"png/flat.png", "grey PNG of 1 bit a channel"},
        {"png/flatred.png", "PNG with a colour palette"},
        {"png/rgb16.png", "RGB PNG of 16 bits a channel"},
        {"jpeg/cmyk.jpg", "CMYK (YCCK) JPEG"},
    };
    std::string script;
    for (size_t i = 0; i < refused.size(); ++i) {
        // Strips the test-data folder, so "png/gradient.png" becomes "gradient.png".
        const std::string file = refused[i].first.substr(refused[i].first.find('/') + 1);
        m_dir.Write(file, kestrin_test::ReadFileBytes(kestrin_test::TestDataPath("graphics/" + refused[i].first)));
        // Script line i + 1 holds refused[i], which is the line number the check at 613 expects.
        script += "[lyc id=l" + std::to_string(i) + " file=" + file + "]\n";
    }
    Run(script + "[lyc id=ok file=sprite.png]\n[stop]\n");
    for (size_t i = 0; i < refused.size(); ++i) {
        const std::string file = refused[i].first.substr(refused[i].first.find('/') + 1);
        SCOPED_TRACE(file);
        EXPECT_TRUE(Logged("main.iet(" + std::to_string(i + 1) + "): [lyc file=\"" + file +
                           "\"] 指定されたファイルは見つからないか、非対応形式です。"))
            << AllLines();
        // The match stops at " (only " so that the rest of the message is not pinned.
        const std::string why = file + ": image not read: " + refused[i].second + " (only ";
        // rfind(why, 0) == 0 tests whether the line starts with why.
        EXPECT_EQ(std::count_if(m_lines.begin(), m_lines.end(),
                                [&](const std::string& line) { return line.rfind(why, 0) == 0; }),
                  1)
            << AllLines();
        EXPECT_EQ(Next("l" + std::to_string(i)), nullptr);
    }
    EXPECT_NE(Next("ok"), nullptr);
    EXPECT_EQ(std::count_if(m_lines.begin(), m_lines.end(),
                            [](const std::string& line) { return line.find("image not read") != std::string::npos; }),
              long(refused.size()))
        << AllLines();
}

TEST_F(LayerTagsTest, LypropAndTweensReachTheRootAndMessageLayers) {
    Run("[lyprop id=! left=4]\n[lyprop id=~msg top=9 draggable=1]\n[lyprop id=~none top=1]\n[stop]\n", 0);
    m_screen->ChangeMessageLayer("msg", 0);
    Frames(1);
    EXPECT_EQ(m_screen->GetRootLayer()->GetNextObject()->GetX(), 4);
    EXPECT_EQ(m_screen->GetMessageLayers()["msg"].object->GetY(), 9);
    EXPECT_EQ(RecordText("~msg"), "lyprop,draggable,1,id,~msg,top,9");
    EXPECT_TRUE(Logged("main.iet(3): [lyprop id=\"~none\"] 指定されたレイヤーが見つかりません。")) << AllLines();

    // Tweens on a message layer are kept by the screen; lytweendel jumps them to their end.
    IDisplayObject* message = m_screen->GetMessageLayers()["msg"].object.get();
    // At 100000 msec neither tween can finish within the test, so the values seen are the from
    // values, applied at once. lytweendel then jumps them to 30 and 8.
    Tag("lytween", {{"id", "~msg"}, {"param", "left"}, {"from", "3"}, {"to", "30"}, {"msec", "100000"}});
    Tag("lytween", {{"id", "!"}, {"param", "top"}, {"from", "0"}, {"to", "8"}, {"msec", "100000"}});
    EXPECT_EQ(message->GetX(), 3);
    // The screen keys the tween by "msg", without the "~".
    EXPECT_EQ(m_screen->GetMessageLayerTweens()["msg"].size(), 1u);
    Tag("lytweendel", {{"id", "~msg"}});
    Tag("lytweendel", {{"id", "!"}});
    EXPECT_EQ(message->GetX(), 30);
    EXPECT_EQ(m_screen->GetRootLayer()->GetY(), 8);
}

TEST_F(LayerTagsTest, LydelErasesTheRecordsOfWhatItDeletedOnly) {
    Run("[lyc id=a file=sprite.png]\n[lyprop id=! left=4]\n[lyprop id=~msg top=9]\n[stop]\n", 0);
    m_screen->ChangeMessageLayer("msg", 0);
    Frames(1);
    struct Case {
        const char* id;
        const char* erased;  // the record gone afterwards, or null
    };
    // "a" comes last, so each earlier case can also check that the record of "a" is still there.
    const Case cases[] = {{"!", nullptr}, {"~msg", nullptr}, {"nothing", nullptr}, {"a", "a"}};
    for (const auto& c : cases) {
        Tag("lydel", {{"id", c.id}});
        for (const char* id : {"a", "!", "~msg"}) {
            const bool gone = c.erased && std::string(c.erased) == id;
            EXPECT_EQ(RecordText(id) == "(none)", gone) << "lydel " << c.id << ", record " << id;
        }
    }
    EXPECT_EQ(RecordText("!"), "lyprop,id,!,left,4");
    EXPECT_EQ(RecordText("~msg"), "lyprop,id,~msg,top,9");
}

TEST_F(LayerTagsTest, BootForgetsTheLayerRecordAndAnOpenTweenset) {
    Run("[lyc id=a file=sprite.png]\n[tweenset]\n[stop]\n");
    EXPECT_EQ(RecordText("a"), "lyc,file,sprite.png,id,a");
    // A second Start on the same script empties the record.
    ASSERT_FALSE(m_script->Start());
    EXPECT_TRUE(Record().empty());
    // The tweenset of the game before is gone: a tween starts at once again.
    Tag("lyc", {{"id", "b"}, {"file", "sprite.png"}});
    Tag("lytween", {{"id", "b"}, {"param", "left"}, {"from", "5"}, {"to", "9"}, {"msec", "100000"}});
    ASSERT_NE(Next("b"), nullptr);
    // The tween's from value, 5, is applied at once. The record then holds the end state as an
    // lyprop with left=9, not the lytween.
    EXPECT_EQ(Next("b")->GetNextObject()->GetX(), 5);
    EXPECT_EQ(RecordText("b"), "lyc,file,sprite.png,id,b | lyprop,id,b,left,9");
}

TEST_F(LayerTagsTest, LyeditNegativeInvertsColoursButNotAlpha) {
    Run("[lyc id=a file=sprite.png]\n[lyedit id=a mode=negative]\n[stop]\n");
    ISurface* surface = Next("a")->GetSurface();
    ASSERT_NE(surface, nullptr);
    surface->Lock();
    // This points at pixel (2, 1), which is 0x80102042. Byte 0 becomes 255 - 0x42 = 0xBD, and the
    // alpha byte 0x80 is kept.
    uint8_t* p = surface->GetLine(1) + 4 * 2;
    const uint32_t original = 0x80102030u + 2 + 16;
    EXPECT_EQ(p[0], 255 - (original & 0xff));
    EXPECT_EQ(p[3], 0x80);
    surface->Unlock();
    EXPECT_EQ(RecordText("a"), "lyc,file,sprite.png,id,a | lyedit,id,a,mode,negative");
    Tag("lyedit", {{"id", "a"}, {"mode", "negative"}});
    surface->Lock();
    EXPECT_EQ(surface->GetLine(1)[8], original & 0xff);
    surface->Unlock();
}

// Every layer of one file shares its picture with the surface cache: an edit goes to a copy
// of the edited layer's own, so the other layers, a layer made anew from the file and a
// loaded game show what they showed when played.
TEST_F(LayerTagsTest, LyeditChangesOnlyItsOwnLayersPicture) {
    // An 8-bit mask with values 40 + x is given to layer a only.
    WritePng("shade.png", 10, 6, ISurface::kPixel8, [](int x, int) { return uint32_t(40 + x); });
    Run("[lyc id=a file=sprite.png mask=shade.png]\n[lyc id=b file=sprite.png]\n[lyprop id=b left=20]\n"
        "[lyedit id=a mode=negative]\n[lyc id=c file=sprite.png]\n[flip]\n[stop]\n");
    const uint8_t original = (0x80102030u + 2 + 16) & 0xff;
    auto blue = [](COruLayer* node) {
        ISurface* surface = node ? node->GetSurface() : nullptr;
        // Returns -1 when there is no node or no surface, so the checks fail instead of crashing.
        if (!surface) return -1;
        surface->Lock();
        const int value = surface->GetLine(1)[4 * 2];
        surface->UnlockReadOnly();
        return value;
    };
    EXPECT_EQ(blue(Next("a")), 255 - original);
    EXPECT_EQ(blue(Next("b")), original);
    EXPECT_EQ(blue(Next("c")), original);
    // The copy keeps the mask; the file's picture has its two users and the copy none.
    ASSERT_NE(Next("a"), nullptr);
    EXPECT_NE(Next("a")->GetMask(), nullptr);
    CSurfaceManager& surfaces = *m_screen->GetSurfaceManager();
    // b and c are the two users of the file's picture. a's copy is not counted, having no users.
    EXPECT_EQ(surfaces.GetUseCount(Next("b")->GetSurface()), 2);
    EXPECT_EQ(surfaces.GetUseCount(Next("a")->GetSurface()), 0);
    // A second edit works on the copy it made: no further copy.
    ISurface* copy = Next("a")->GetSurface();
    Tag("lyedit", {{"id", "a"}, {"mode", "negative"}});
    EXPECT_EQ(Next("a")->GetSurface(), copy);
    EXPECT_EQ(blue(Next("a")), original);
    // This third edit leaves a inverted again, so the save at 735 holds the inverted picture that
    // 743 expects.
    Tag("lyedit", {{"id", "a"}, {"mode", "negative"}});

    // Saved and loaded in the same run (the cache still holds the file's picture), the records
    // replayed give the same pictures.
    Tag("save", {{"file", "one.dat"}});
    Tag("lydel", {{"id", "a"}});
    Tag("lydel", {{"id", "b"}});
    Tag("lydel", {{"id", "c"}});
    Tag("lyc", {{"id", "d"}, {"file", "sprite.png"}});
    // d, made after the edits, still reads the file's own picture.
    EXPECT_EQ(blue(Next("d")), original);
    Tag("load", {{"file", "one.dat"}});
    // The frames let the loaded game replay its record.
    Frames(3);
    EXPECT_EQ(blue(Next("a")), 255 - original);
    EXPECT_EQ(blue(Next("b")), original);
    EXPECT_EQ(blue(Next("c")), original);
    // d was made after the save, so the load drops it.
    EXPECT_EQ(Next("d"), nullptr);
}

// A close request during a load (a signal, or the window system's quit waiting in its queue)
// stops the replay of the layer record before its next block, with a line; the loaded records
// stay whole, so the autosave the leave writes holds the loaded game, which a load without a
// close shows in full.
TEST_F(LayerTagsTest, ACloseRequestStopsTheReplayOfALoadAndKeepsItsRecordWhole) {
    // The record holds lyc plus three lyedits for a and two blocks for b: 6 in all, the "(全6件)" of
    // the line at 796. An odd number of negatives leaves a inverted.
    Run("[autosave allow=1]\n[lyc id=a file=sprite.png]\n[lyedit id=a mode=negative]\n[lyedit id=a mode=negative]\n"
        "[lyedit id=a mode=negative]\n[lyc id=b file=sprite.png]\n[lyprop id=b left=20]\n[save file=one.dat]\n[stop]\n");
    // Keeps a copy to compare with after each load.
    const CSaveData::LayerRecord saved = Record();
    ASSERT_EQ(RecordText("b"), "lyc,file,sprite.png,id,b | lyprop,id,b,left,20");
    const uint8_t inverted = 255 - ((0x80102030u + 2 + 16) & 0xff);
    auto blue = [this] {
        ISurface* surface = Next("a") ? Next("a")->GetSurface() : nullptr;
        if (!surface) return -1;
        surface->Lock();
        const int value = surface->GetLine(1)[4 * 2];
        surface->UnlockReadOnly();
        return value;
    };
    ASSERT_EQ(blue(), inverted);

    // For the rest of the test, close requests come from this HeadlessCloseSignals.
    HeadlessCloseSignals signals;
    SPlatformServices services = PlatformServicesInEffect();
    services.closeSignals = Unowned(signals);
    PlatformServicesScope scope(services);
    ASSERT_FALSE(scope.Failed());
    struct Case {
        const char* what;
        std::function<void()> request, clear;
    };
    const Case cases[] = {
        {"a signal", [&] { signals.Raise(); }, [&] { signals.pending = false; }},
        {"the window system's quit",
         [] {
             SDL_Event quit{};
             quit.type = SDL_QUIT;
             SDL_PushEvent(&quit);
         },
         [] {
             // Both the SDL quit event and the window messages are cleared, so the quit stays out
             // of the following load.
             SDL_FlushEvent(SDL_QUIT);
             ClearWindowMessages();
         }},
    };
    for (const Case& c : cases) {
        m_lines.clear();
        // Removing the autosave makes the file loaded at 806 the one written by Leave at 802.
        std::filesystem::remove(m_dir.Path() + "/save/autosave.dat");
        c.request();
        // Load still returns false when the replay is stopped.
        EXPECT_FALSE(m_script->GetSaveData().Load("one.dat", CSaveData::kTypeGame)) << c.what << "\n" << AllLines();
        EXPECT_TRUE(LoggedWithin("セーブデータのレイヤーの再現を0件で打ち切りました。(全6件)")) << c.what << "\n"
                                                                                                << AllLines();
        EXPECT_EQ(Next("a"), nullptr) << c.what;
        EXPECT_EQ(Next("b"), nullptr) << c.what;
        EXPECT_EQ(Record(), saved) << c.what;
        // A stopped replay must not leave the script restoring.
        EXPECT_NE(m_script->GetState(), CMainScript::STAT_RESTORING) << c.what;
        m_script->Leave();
        c.clear();

        m_lines.clear();
        EXPECT_FALSE(m_script->GetSaveData().Load("autosave.dat", CSaveData::kTypeGame)) << c.what;
        EXPECT_FALSE(LoggedWithin("打ち切りました")) << c.what << "\n" << AllLines();
        EXPECT_EQ(Record(), saved) << c.what;
        EXPECT_EQ(blue(), inverted) << c.what;
        ASSERT_NE(Next("b"), nullptr) << c.what;
        EXPECT_EQ(Next("b")->GetNextObject()->GetX(), 20) << c.what;
    }
}

// A tag whose layer the tree refuses (a path deeper than the tree takes, a path through an
// image layer) leaves no record, so that neither memory nor a save grows with them.
TEST_F(LayerTagsTest, RefusedLayersLeaveNoRecord) {
    // deepest has 128 levels (255 bytes), which the tree takes. tooDeep has 129 levels (257
    // bytes).
    std::string deepest = "n";
    for (int i = 1; i < 128; ++i) deepest += ".n";
    const std::string tooDeep = deepest + ".n";
    Run("[lyc id=a file=sprite.png]\n[stop]\n");
    struct Case {
        const char* tag;
        std::map<std::string, std::string> attributes;
        bool kept;
    };
    const Case cases[] = {
        {"lyc", {{"id", tooDeep}, {"file", "sprite.png"}}, false},
        {"lyc", {{"id", "a.b"}, {"file", "sprite.png"}}, false},
        {"anime", {{"id", tooDeep}, {"mode", "init"}, {"file", "sprite.png"}}, false},
        {"anime", {{"id", "a.b"}, {"mode", "init"}, {"file", "sprite.png"}}, false},
        {"lyc", {{"id", deepest}, {"file", "sprite.png"}}, true},
    };
    for (const auto& c : cases) {
        const std::string& id = c.attributes.at("id");
        // Ids run to hundreds of bytes, so the trace shows the first 8 and the length.
        SCOPED_TRACE(std::string(c.tag) + " " + id.substr(0, 8) + " (" + std::to_string(id.size()) + " bytes)");
        Tag(c.tag, c.attributes);
        EXPECT_EQ(Next(id) != nullptr, c.kept);
        EXPECT_EQ(Record().count(id), c.kept ? 1u : 0u);
    }
    // The two records left are a and deepest.
    EXPECT_EQ(Record().size(), 2u);
    EXPECT_EQ(RecordText("a"), "lyc,file,sprite.png,id,a");
    // The refused layers gave their picture back: the two layers kept are its only users.
    EXPECT_EQ(m_screen->GetSurfaceManager()->GetUseCount(Next("a")->GetSurface()), 2);
}

TEST_F(LayerTagsTest, LytweenStartsAtFromAtOnceEndsAtToAndRecordsTheEndState) {
    // With no frames run yet, the first Frames(1) runs the tags.
    Run("[lyc id=a file=sprite.png]\n[lyc id=b file=sprite.png]\n[lyc id=c file=sprite.png]\n"
        "[lytween id=a param=alpha from=0 to=255 msec=160]\n"
        "[lytween id=b param=left from=0 to=10 msec=32 yoyo=1]\n"
        "[lytween id=c param=xscale from=100 to=200 msec=0 ease=easeout_sine]\n"
        "[lytween id=a param=top from=0 to=50 msec=100 repeat=-1 yoyo=3]\n"
        "[lytween id=a param=width from=0 to=5]\n"
        "[stop]\n",
        0);
    Frames(1);
    EXPECT_EQ(Next("a")->GetAlpha(), 0);
    Frames(1);
    // A tween of 0 ms is at its end at its first update.
    EXPECT_EQ(Next("c")->GetXScale(), 131072);
    // 14 frames = 224 msec, past a's 160. b's yoyo of 32 msec has returned it to 0 by then.
    Frames(12);
    EXPECT_EQ(Next("a")->GetAlpha(), 255);
    EXPECT_EQ(Next("b")->GetX(), 0);
    // Finished tweens are recorded as lyprops of their end values. The endless top tween
    // (repeat=-1) stays recorded as the lytween itself.
    EXPECT_EQ(RecordText("a"),
              "lyc,file,sprite.png,id,a | lyprop,alpha,255,id,a | "
              "lytween,from,0,id,a,msec,100,param,top,repeat,-1,to,50,yoyo,3");
    EXPECT_EQ(RecordText("b"), "lyc,file,sprite.png,id,b | lyprop,id,b,left,0");
    EXPECT_EQ(RecordText("c"), "lyc,file,sprite.png,id,c | lyprop,id,c,xscale,200");
    // lytweendel ends the endless tween and drops it from the record.
    EXPECT_FALSE(Next("a")->GetTweenIds().empty());
    Tag("lytweendel", {{"id", "a"}});
    // An unknown id changes nothing.
    Tag("lytweendel", {{"id", "nowhere"}});
    EXPECT_EQ(RecordText("a"), "lyc,file,sprite.png,id,a | lyprop,alpha,255,id,a");
    EXPECT_TRUE(Next("a")->GetTweenIds().empty());
    // Ending the endless tween jumps top to its end value, 50.
    EXPECT_EQ(Next("a")->GetY(), 50);
}

TEST_F(LayerTagsTest, SyncTweensWaitAndDeletingTheLayerReleasesTheWait) {
    Run("[lyc id=a file=sprite.png]\n[lytween id=a param=left from=0 to=10 msec=100 sync=1 delete=1]\n"
        "[var name=after data=1]\n[stop]\n");
    // sync=1 makes the script wait on the tween.
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_WAIT);
    // 8 frames = 128 msec, past the tween's 100.
    Frames(8);
    EXPECT_EQ(m_script->GetVariables().GetString("after"), "1");
    EXPECT_NE(Next("a"), nullptr);  // sync wins over delete

    // A wait on a tween whose layer is deleted ends.
    Tag("lyc", {{"id", "b"}, {"file", "sprite.png"}});
    // This tween has no from, and it waits until b is deleted.
    Tag("lytween", {{"id", "b"}, {"param", "left"}, {"to", "10"}, {"msec", "100000"}, {"sync", "1"}});
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_WAIT);
    Tag("lydel", {{"id", "b"}});
    EXPECT_NE(m_script->GetState(), CMainScript::STAT_WAIT);
}

TEST_F(LayerTagsTest, TweenSetsRunInOrderAndASyncTweenInsideWaitsAtTheEnd) {
    Run("[lyc id=a file=sprite.png]\n[lyc id=b file=sprite.png]\n"
        "[tweenset]\n[lytween id=b param=left from=0 to=10 msec=64 sync=1]\n"
        "[lytween id=a param=top from=0 to=20 msec=64]\n[/tweenset]\n"
        "[var name=after data=1]\n[stop]\n",
        1);
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_WAIT);
    // Both layers' first tween id is the same, so the set shares one id.
    EXPECT_EQ(*Next("a")->GetTweenIds().begin(), *Next("b")->GetTweenIds().begin());
    // b's 64 msec ends within these frames, and only a has some way to go.
    Frames(6);
    EXPECT_EQ(Next("b")->GetX(), 10);
    EXPECT_EQ(m_script->GetVariables().GetString("after"), "1");
    EXPECT_LT(Next("a")->GetY(), 20);  // the second tween runs after the first
    Frames(6);
    EXPECT_EQ(Next("a")->GetY(), 20);
}

TEST_F(LayerTagsTest, ADeleteTweenRemovesTheLayerAndItsRecordSoReplayDoesNotBringItBack) {
    // The delete tween ends after 32 msec, within the 4 frames at 913.
    Run("[lyc id=keep file=sprite.png]\n[lyprop id=keep left=12]\n[lyc id=gone file=sprite.png]\n"
        "[lytween id=gone param=alpha from=255 to=0 msec=32 delete=1]\n[flip]\n[stop]\n");
    Frames(4);
    EXPECT_EQ(Next("gone"), nullptr);
    EXPECT_EQ(RecordText("gone"), "(none)");
    // A loaded game replays the record onto an empty tree.
    m_screen->DeleteLayer("keep");
    m_screen->Flip();
    CScriptBlock endless(CScriptBlock::kTag, 0, "lytween");
    for (const auto& a : std::map<std::string, std::string>{
             {"id", "keep"}, {"param", "rotate"}, {"to", "90"}, {"msec", "100"}, {"repeat", "-1"}, {"sync", "1"}})
        endless.SetAttribute(a.first, a.second);
    // An endless sync tween is added to the record for this replay only and removed at 928.
    Record()["keep"].push_back(endless);
    const auto state = m_script->GetState();
    m_script->GetSaveData().ReplayLayerRecord();
    EXPECT_EQ(m_script->GetState(), state);  // a replayed sync tween does not wait
    EXPECT_EQ(Next("keep")->GetTweenIds().size(), 1u);
    Record()["keep"].pop_back();
    ASSERT_NE(Next("keep"), nullptr);
    EXPECT_EQ(Next("keep")->GetNextObject()->GetX(), 12);
    EXPECT_EQ(Next("gone"), nullptr);
    EXPECT_EQ(RecordText("keep"), "lyc,file,sprite.png,id,keep | lyprop,id,keep,left,12");

    // The record travels in a game save's archive.
    CSerializer out;
    // The same 7 is passed to LoadLayerRecord at 944.
    m_script->GetSaveData().SaveLayerRecord(&out, 7);
    CBinaryStream::CMemoryInfo* image = out.GetMemory();
    ASSERT_NE(image, nullptr);
    std::string bytes(reinterpret_cast<char*>(image->data), static_cast<size_t>(image->size));
    CSaveData other(m_screen.get(), m_script.get());
    // The stale entry must be gone after the load, so the load replaces the whole record.
    other.GetLayerRecord()["stale"].push_back(CScriptBlock(CScriptBlock::kTag, 0, "lyc"));
    CSerializer in;
    in.Attach(bytes.data(), static_cast<unsigned>(bytes.size()));
    other.LoadLayerRecord(&in, 7);
    EXPECT_EQ(other.GetLayerRecord(), Record());
}

TEST_F(LayerTagsTest, TransFadesOrWipesWhileTheScriptWaits) {
    // Each time is 64 msec, or 4 frames. Waits with input=0 are included, and the last two trans
    // types end without waiting.
    Run("[lyc id=a file=sprite.png]\n[trans type=1 time=64 input=0]\n[var name=one data=1]\n"
        "[trans type=2 rule=rule.png vague=16 time=64]\n[var name=two data=1]\n"
        "[trans type=2 rule=small.png time=64]\n"
        "[trans type=2 rule=norule.png time=32 input=0]\n[var name=three data=1]\n"
        "[trans type=3]\n[var name=four data=1]\n[trans type=0]\n[stop]\n");
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_WAIT);
    EXPECT_TRUE(m_screen->IsInTransition());
    EXPECT_FALSE(Shown("a"));
    Frames(6);
    EXPECT_TRUE(Shown("a"));
    EXPECT_EQ(m_script->GetVariables().GetString("one"), "1");
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_TRANSITION);
    // Second trans: the rule picture is set with its vague of 16.
    EXPECT_TRUE(m_screen->GetRuleSurface() != nullptr);
    EXPECT_EQ(m_screen->GetVague(), 16);
    Frames(6);
    EXPECT_EQ(m_script->GetVariables().GetString("two"), "1");
    EXPECT_TRUE(
        Logged("main.iet(6): エクスターナルトランジション用のルール画像のサイズがスクリーンと一致していないか、"
               "またはフォーマットが8bitグレースケールではありません。"))
        << AllLines();
    // A rule that cannot be read falls back to a cross-fade.
    EXPECT_TRUE(
        Logged("main.iet(7): [trans rule=\"norule.png\"] ルール画像を読み込めないため、クロスフェードで代用します。"))
        << AllLines();
    Frames(4);
    EXPECT_EQ(m_script->GetVariables().GetString("three"), "1");
    Frames(2);
    EXPECT_EQ(m_script->GetVariables().GetString("four"), "1");
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_STOP);
}

TEST_F(LayerTagsTest, SavessWritesInsideTheSaveFolderAndRefusesBadSizes) {
    m_dir.Write("shot.png", kestrin_test::ReadFileBytes(m_dir.Path() + "/sprite.png"));
    Run("[stop]\n");
    // This puts shot.png in the cache, then gives its use back. The entry stays, as 985 checks.
    auto cached = m_screen->GetSurfaceManager()->GetSurface("shot.png");
    m_screen->GetSurfaceManager()->ReleaseSurface(cached.get());
    cached.reset();
    EXPECT_EQ(m_screen->GetSurfaceManager()->GetCachedSurfaces().count("shot.png"), 1u);
    Tag("takess", {});
    Tag("savess", {{"file", "shot"}, {"width", "16"}, {"height", "12"}});
    // A later lyc of the written name must load the new picture.
    EXPECT_EQ(m_screen->GetSurfaceManager()->GetCachedSurfaces().count("shot.png"), 0u);
    // On the script lines: 3 is big, 4 zero, 5 neg, 6 ../outside, 7 /tmp/abs, 8 sub/deep.png and 9
    // wide.
    Run("[takess]\n[savess file=shot width=16 height=12]\n"
        "[savess file=big width=5000 height=5000]\n[savess file=zero width=0]\n[savess file=neg height=-3]\n"
        "[savess file=../outside]\n[savess file=/tmp/abs]\n[savess file=sub/deep.png]\n"
        "[savess file=wide width=10000 height=20]\n[stop]\n");
    std::string shot = m_dir.Path() + "/save/shot.png";
    EXPECT_TRUE(fs::exists(shot));
    // A name that already ends in .png is not given a second one, and the subfolder is created.
    EXPECT_TRUE(fs::exists(m_dir.Path() + "/save/sub/deep.png"));
    EXPECT_FALSE(fs::exists(m_dir.Path() + "/save/big.png"));
    EXPECT_FALSE(fs::exists(m_dir.Path() + "/save/zero.png"));
    EXPECT_FALSE(fs::exists(m_dir.Path() + "/save/neg.png"));
    EXPECT_FALSE(fs::exists(m_dir.Path() + "/outside.png"));
    EXPECT_TRUE(Logged("main.iet(6): [savess file=\"../outside\"] セーブフォルダの外には保存できません。"))
        << AllLines();
    // The tag refuses what the screen cannot write (more pixels than it scales whole), and
    // nothing else: a side longer than the screen's is fine.
    EXPECT_TRUE(Logged("main.iet(3): [savess width=\"5000\" height=\"5000\"] スクリーンショットの大きさが不正です。"))
        << AllLines();
    // 10000 x 20 = 200000 pixels, against 5000 x 5000 = 25000000 for the refused size.
    EXPECT_TRUE(fs::exists(m_dir.Path() + "/save/wide.png")) << AllLines();
}

}  // namespace
