// The double-buffered layer tree: generations, copy-on-write edits, commits, pass order, the
// named-node operations of the engine's node class and the tag property vocabulary.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/CDisplayObject.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CLayer.h"
#include "GRAPHICS/COruLayer.h"
#include "GRAPHICS/CProgressiveDisplayObjectSet.h"
#include "GRAPHICS/CProgressiveLayerSet.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "GRAPHICS/DisplayObjectProperties.h"
#include "GRAPHICS/IGraphicLoader.h"
#include "GRAPHICS/ISurfaceFactory.h"
#include "GRAPHICS/TTween.h"
#include "GRAPHICS/TweenRegistry.h"

using namespace kestrin;

namespace {

// Records the order in which the passes reach it.
class Probe : public CDisplayObject {
public:
    // The log is borrowed, not owned: every test keeps its vector alive longer than the tree it
    // builds, and clones write to the same vector.
    Probe(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    void OnUpdate(const CMatrix2D&, float, int32_t) override { m_log->push_back("u:" + m_name); }
    // Records the draw and keeps the alpha it was handed, so a test can read the effective alpha
    // that reached this leaf after group multiplication.
    void OnDraw(const CMatrix2D&, float alpha, int32_t) override {
        m_log->push_back("d:" + m_name);
        lastAlpha = alpha;
    }
    // Each clone's name gets an apostrophe, so a log entry shows which generation ran: "d:bg'" is
    // the pending copy of "bg". With copyState, CopyFrom carries position, alpha and the rest
    // over.
    IDisplayObject* Clone(bool copyState) const override {
        auto* p = new Probe(m_name + "'", m_log);
        if (copyState) p->CopyFrom(*this);
        return p;
    }
    // Alpha from the most recent OnDraw; it stays 0 if the probe was never drawn.
    float lastAlpha = 0;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

using Node = std::shared_ptr<CProgressiveDisplayObjectSet>;

// A node whose sole object is a fresh Probe; the name passed here is what appears in the log.
Node Leaf(const std::string& name, std::vector<std::string>* log) {
    return std::make_shared<CProgressiveDisplayObjectSet>(std::make_shared<Probe>(name, log));
}

// Keys in the map's own iteration order, so the expected lists in the tables below are in that
// sorted byte order.
std::vector<std::string> Names(const CProgressiveDisplayObjectSet::ChildMap& map) {
    std::vector<std::string> out;
    for (const auto& e : map) out.push_back(e.first);
    return out;
}

}  // namespace

// The node hands out one pending clone per generation; reads through the node show the current
// generation until Commit swaps the clone in.
TEST(ProgressiveSet, EditsShowOnlyAfterCommit) {
    std::vector<std::string> log;
    Node leaf = Leaf("a", &log);
    IDisplayObject* edit = leaf->BeginEdit();
    // A second BeginEdit before a commit returns the same clone, not another one.
    EXPECT_EQ(leaf->BeginEdit(), edit);  // one clone per generation
    EXPECT_NE(leaf->GetCurrentObject(), edit);
    EXPECT_TRUE(leaf->IsEdited());
    edit->SetX(40);
    // The edit went to the clone only, so the node still reads the current generation's X.
    EXPECT_EQ(leaf->GetX(), 0);
    // A direct setter reaches both generations.
    leaf->SetY(7);
    EXPECT_EQ(leaf->GetY(), 7);
    EXPECT_EQ(edit->GetY(), 7);
    // Commit makes the edited clone current and clears the edited state, so the edited X and the
    // directly set Y are both visible.
    leaf->Commit();
    EXPECT_FALSE(leaf->IsEdited());
    EXPECT_EQ(leaf->GetCurrentObject(), edit);
    EXPECT_EQ(leaf->GetX(), 40);
    EXPECT_EQ(leaf->GetY(), 7);
    // After a commit, the next edit clones again.
    EXPECT_NE(leaf->BeginEdit(), edit);
}

// Each step changes the root's next generation and then compares both generations, so a missing
// commit or a leak into the current map shows at the exact step.
TEST(ProgressiveSet, ChildGenerationsByTable) {
    std::vector<std::string> log;
    // Each step: operation, then the current and the next top-level names expected after it.
    struct Step {
        // "add" and "del" both call AddChild; "del" passes a null node, which the table shows
        // acting as a removal from the next generation.
        const char* op;  // "add", "del", "commit"
        const char* path;
        std::vector<std::string> current, next;
    };
    // A default-constructed root starts with both generations empty.
    CProgressiveDisplayObjectSet root;
    const std::vector<Step> steps = {
        {"add", "a.b.c", {}, {"a"}},
        {"add", "bg", {}, {"a", "bg"}},
        {"commit", "", {"a", "bg"}, {"a", "bg"}},
        {"add", "bg.x", {"a", "bg"}, {"a", "bg"}},  // through a leaf: nothing
        {"del", "zz.y", {"a", "bg"}, {"a", "bg"}},  // removing under a missing group makes none
        {"del", "bg", {"a", "bg"}, {"a"}},
        {"add", "Z", {"a", "bg"}, {"Z", "a"}},  // bytes: 'Z' sorts before 'a'
        {"commit", "", {"Z", "a"}, {"Z", "a"}},
    };
    for (const Step& s : steps) {
        const std::string op = s.op;
        // The path doubles as the probe's name; only top-level names are checked, so "a.b.c" shows
        // as "a".
        if (op == "add")
            root.AddChild(s.path, Leaf(s.path, &log));
        else if (op == "del")
            root.AddChild(s.path, nullptr);
        else
            root.Commit();
        // The op and path are printed on failure to name the step that broke.
        EXPECT_EQ(Names(root.GetChildren()), s.current) << op << " " << s.path;
        EXPECT_EQ(Names(root.GetNextChildren()), s.next) << op << " " << s.path;
    }
    // The groups made on the way have the parent's class and kind 0.
    CProgressiveDisplayObjectSet* a = root.GetChild("a");
    // "a" was created as an intermediate group by the very first "a.b.c" add.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetKind(), CProgressiveDisplayObjectSet::kGroup);
    EXPECT_NE(root.GetChild("a.b.c"), nullptr);
    EXPECT_EQ(root.GetChild("a.b.c")->GetKind(), CProgressiveDisplayObjectSet::kObject);
    // A path that continues past a leaf finds nothing, and a path under a group finds nothing when
    // the name is not there.
    EXPECT_EQ(root.GetChild("a.b.c.d"), nullptr);  // below a leaf
    EXPECT_EQ(root.GetChild("a.q"), nullptr);
    std::shared_ptr<CProgressiveDisplayObjectSet> found;
    // For a name with no node, FindChild returns true and leaves found null.
    EXPECT_TRUE(root.FindChild("nothing", found));
    EXPECT_EQ(found, nullptr);
}

// The path splitter must treat the byte after a lead byte as part of one character, so the whole
// name stays a single top-level key and no group is made.
TEST(ProgressiveSet, ShiftJisNamesAreNotSplitAtTrailBytes) {
    std::vector<std::string> log;
    CProgressiveDisplayObjectSet root;
    // 0x81 0x2E: a lead byte followed by '.' as its trail byte is one character, not a dot.
    const std::string name = std::string("\x81\x2E") + "x";
    root.AddChild(name, Leaf("sj", &log));
    EXPECT_EQ(Names(root.GetNextChildren()), std::vector<std::string>{name});
}

TEST(ProgressiveSet, AbsurdlyDeepPathsAreRefused) {
    std::vector<std::string> log;
    CProgressiveDisplayObjectSet root;
    std::string deepest = "a";
    // deepest holds exactly kMaxPathNames names: one "a" plus kMaxPathNames - 1 more.
    for (int i = 1; i < CProgressiveDisplayObjectSet::kMaxPathNames; ++i) deepest += ".a";
    std::string absurd = deepest;
    for (int i = 0; i < 100000; ++i) absurd += ".b";
    // Past the limit the whole add is refused, and no intermediate groups are left behind in the
    // next generation.
    root.AddChild(absurd, Leaf("x", &log));
    EXPECT_TRUE(root.GetNextChildren().empty());
    root.AddChild(deepest, Leaf("x", &log));
    EXPECT_NE(root.GetChild(deepest), nullptr);
    // Removing the absurd path walks the existing chain but must not touch the node at the deepest
    // allowed level.
    root.AddChild(absurd, nullptr);  // a removal only walks: nothing there, nothing changes
    EXPECT_NE(root.GetChild(deepest), nullptr);
    // The commit after all this must still succeed.
    root.Commit();
}

// Draw visits children in key order, Update in reverse key order; the Frame variants walk the next
// generation instead of the current one.
TEST(ProgressiveSet, PassOrderAndFramePasses) {
    std::vector<std::string> log;
    CProgressiveDisplayObjectSet root;
    for (const char* n : {"msg", "bg", "chara"}) root.AddChild(n, Leaf(n, &log));
    CMatrix2D m;
    // Nothing committed yet: the ordinary passes show an empty tree, the frame passes the next one.
    root.Draw(m, 255.0f);
    EXPECT_TRUE(log.empty());
    root.DrawFrame(m, 255.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"d:bg", "d:chara", "d:msg"}));
    log.clear();
    root.Commit();
    root.Update(m, 255.0f);
    // Update ran in reverse key order: msg, chara, bg.
    EXPECT_EQ(log, (std::vector<std::string>{"u:msg", "u:chara", "u:bg"}));
    log.clear();
    // A pending edit of a child shows in the frame pass only.
    root.GetChild("bg")->BeginEdit();
    root.Draw(m, 255.0f);
    root.DrawFrame(m, 255.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"d:bg", "d:chara", "d:msg", "d:bg'", "d:chara", "d:msg"}));
}

// Alphas multiply down the tree on a 0–255 scale: root 255, group 128 and probe 128 give 128 * 128
// / 255, about 64.25.
TEST(ProgressiveSet, GroupAlphaMultipliesIntoChildren) {
    std::vector<std::string> log;
    CProgressiveDisplayObjectSet root;
    auto probe = std::make_shared<Probe>("p", &log);
    probe->SetAlpha(128);
    root.AddChild("g.p", std::make_shared<CProgressiveDisplayObjectSet>(probe));
    root.Commit();
    // The group's alpha is set after the commit, so the current generation that Draw walks sees
    // it.
    root.GetChild("g")->SetAlpha(128);
    root.Draw(CMatrix2D(), 255.0f);
    EXPECT_NEAR(probe->lastAlpha, 128.0f * 128.0f / 255.0f, 1e-3);
    // A hidden group hides its subtree.
    log.clear();
    // Hiding the group must stop every OnDraw below it, so the log stays empty.
    root.GetChild("g")->SetVisible(false);
    root.Draw(CMatrix2D(), 255.0f);
    EXPECT_TRUE(log.empty());
}

// A removal only changes the next generation: the current one keeps drawing the child and owning
// it until Commit.
TEST(ProgressiveSet, RemovedChildDrawsUntilCommitAndIsReleasedThen) {
    std::vector<std::string> log;
    CProgressiveDisplayObjectSet root;
    std::weak_ptr<CProgressiveDisplayObjectSet> weak;
    {
        // Scoping the local handle leaves the tree as the only owner, so weak expires exactly when
        // the tree lets go.
        Node x = Leaf("x", &log);
        weak = x;
        root.AddChild("x", x);
    }
    root.Commit();
    root.AddChild("x", nullptr);
    root.Draw(CMatrix2D(), 255.0f);
    EXPECT_EQ(log, std::vector<std::string>{"d:x"});
    EXPECT_FALSE(weak.expired());
    root.Commit();
    EXPECT_TRUE(weak.expired());
}

namespace {

// A probe whose update runs an action once, as a layer's event handler runs script code.
class Actor : public Probe {
public:
    using Probe::Probe;
    // Logs first, then runs the action. Moving the action into a local and clearing the member
    // before the call lets it run only once, and the function that runs is not the member being
    // reset.
    void OnUpdate(const CMatrix2D& m, float alpha, int32_t flags) override {
        Probe::OnUpdate(m, alpha, flags);
        if (action) {
            auto run = std::move(action);
            action = nullptr;
            run();
        }
    }
    // Empty after its first run.
    std::function<void()> action;
};

}  // namespace

// The update walk does not copy the child maps; handlers that remove, add or commit layers
// meanwhile must neither crash the walk nor show it a half-edited map.
TEST(ProgressiveSet, HandlersMayEditTheTreeDuringTheUpdateWalk) {
    // visited is reverse key order with descent into g: root keys a, b, g, z give z, then g's d
    // and c, then b and a. The walk keeps visiting what it started with even after the handler
    // removes those nodes.
    struct Case {
        const char* what;
        bool frame;  // the frame pass (next generation) instead of the ordinary one
        std::function<void(CProgressiveDisplayObjectSet&)> edit;  // run by "d" inside group "g"
        std::vector<std::string> visited;
        // The root's top-level names after the test's own commit that follows the walk.
        std::vector<std::string> rootAfter;  // the root's children after a commit
    } cases[] = {
        {"removes every layer and commits",
         false,
         [](CProgressiveDisplayObjectSet& root) {
             // Removes all four top-level names and commits while the walk is still inside g.
             for (const char* n : {"a", "b", "g", "z"}) root.AddChild(n, nullptr);
             root.Commit();
         },
         {"u:z", "u:d", "u:c", "u:b", "u:a"},
         {}},
        {"removes its own group and commits",
         false,
         [](CProgressiveDisplayObjectSet& root) {
             root.AddChild("g", nullptr);
             root.Commit();
         },
         {"u:z", "u:d", "u:c", "u:b", "u:a"},
         {"a", "b", "z"}},
        {"adds layers and commits",
         false,
         [](CProgressiveDisplayObjectSet& root) {
             // The added nodes hold plain display objects that log nothing, so visited is
             // unchanged.
             root.AddChild("g.ca", std::make_shared<CProgressiveDisplayObjectSet>(std::make_shared<CDisplayObject>()));
             root.AddChild("c", std::make_shared<CProgressiveDisplayObjectSet>(std::make_shared<CDisplayObject>()));
             root.Commit();
         },
         {"u:z", "u:d", "u:c", "u:b", "u:a"},
         {"a", "b", "c", "g", "z"}},
        // "g" holds an uncommitted "e": the frame pass walks its edited map, which the handler
        // changes again.
        {"removes siblings from an edited generation",
         true,
         [](CProgressiveDisplayObjectSet& root) {
             // The handler removes without committing; the test's later commit applies these
             // removals, which leaves a, g and z.
             root.AddChild("g.c", nullptr);
             root.AddChild("g.e", nullptr);
             root.AddChild("b", nullptr);
         },
         {"u:z", "u:e", "u:d", "u:c", "u:b", "u:a"},
         {"a", "g", "z"}},
    };
    // Each case builds a fresh tree, log and actor.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        auto root = std::make_shared<CProgressiveDisplayObjectSet>();
        std::map<std::string, std::weak_ptr<CProgressiveDisplayObjectSet>> nodes;
        auto actor = std::make_shared<Actor>("d", &log);
        for (const char* n : {"a", "b", "g.c", "z"}) {
            // The probe is named after the part past the dot: for "a", find gives npos and npos +
            // 1 wraps to 0, so the name is "a"; "g.c" gives "c".
            Node leaf = Leaf(std::string(n).substr(std::string(n).find('.') + 1), &log);
            // Only weak pointers are kept, so the final check sees whether the tree released each
            // node.
            nodes[n] = leaf;
            root->AddChild(n, leaf);
        }
        root->AddChild("g.d", std::make_shared<CProgressiveDisplayObjectSet>(actor));
        root->Commit();
        // In the frame case, g.e exists only in the next generation, which only UpdateFrame walks.
        if (c.frame) root->AddChild("g.e", Leaf("e", &log));
        // A raw pointer is captured because the tree owns the actor and the actor owns the action;
        // capturing the shared root would form an ownership cycle.
        CProgressiveDisplayObjectSet* raw = root.get();
        actor->action = [&c, raw] { c.edit(*raw); };
        if (c.frame)
            root->UpdateFrame(CMatrix2D(), 255.0f);
        else
            root->Update(CMatrix2D(), 255.0f);
        EXPECT_EQ(log, c.visited);
        // This commit applies whatever the handler left pending.
        root->Commit();
        EXPECT_EQ(Names(root->GetChildren()), c.rootAfter);
        // What was removed is released once the walk is over.
        for (const auto& node : nodes) {
            // A node still reachable by its path must be alive, and any other node must already be
            // freed.
            const bool kept = root->GetChild(node.first) != nullptr;
            EXPECT_EQ(node.second.expired(), !kept) << node.first;
        }
    }
}

namespace {

class PlainFactory : public ISurfaceFactory {
public:
    // Returns a new, unshared surface on each call.
    std::shared_ptr<ISurface> Create() override { return std::make_shared<CSurface>(); }
};

std::shared_ptr<ILayer> MakeLayer() { return std::make_shared<CLayer>(nullptr); }

}  // namespace

// CollectLayersNoPrefix keys each node by its full dotted name and includes the named node itself
// and any groups made along a path; a path through a leaf or a missing name collects nothing.
TEST(OruLayer, CollectsDeletesAndFindsByDottedName) {
    auto root = std::make_shared<COruLayer>(nullptr);
    root->AddChild("a", COruLayer::COruLayerWithLayer(nullptr, MakeLayer()));
    root->AddChild("g.b", COruLayer::COruLayerWithLayer(nullptr, MakeLayer()));
    root->AddChild("g.c.d", COruLayer::COruLayerWithLayer(nullptr, MakeLayer()));
    root->AddChild("z", COruLayer::COruLayerWithLayer(nullptr, MakeLayer()));
    struct Case {
        std::string path;
        std::vector<std::string> keys;
    } cases[] = {
        {"", {"a", "g", "g.b", "g.c", "g.c.d", "z"}},
        {"g", {"g", "g.b", "g.c", "g.c.d"}},
        {"g.c", {"g.c", "g.c.d"}},
        {"a", {"a"}},
        {"a.x", {}},
        {"missing", {}},
    };
    for (const Case& c : cases) {
        COruLayer::LayerMap map;
        root->CollectLayersNoPrefix(c.path, map);
        std::vector<std::string> keys;
        for (const auto& e : map) keys.push_back(e.first);
        EXPECT_EQ(keys, c.keys) << "path " << c.path;
    }
    std::shared_ptr<COruLayer> found;
    // For an existing layer, FindLayer returns false and sets found; for a path through the leaf
    // "a" it returns true.
    EXPECT_FALSE(root->FindLayer("g.c.d", found));
    EXPECT_EQ(found->GetKind(), CProgressiveDisplayObjectSet::kLayer);
    EXPECT_TRUE(root->FindLayer("a.b", found));
    // Groups made by a path are engine nodes too.
    EXPECT_NE(dynamic_cast<COruLayer*>(root->GetChild("g.c")), nullptr);
}

// A node built with a layer applies tag properties to its edited generation; one built as
// immediate writes straight to the current one.
TEST(OruLayer, PropertiesGoToTheEditedGenerationUnlessImmediate) {
    auto layered = COruLayer::COruLayerWithLayer(nullptr, MakeLayer());
    layered->SetProperties({{"left", "30"}});
    EXPECT_EQ(layered->GetX(), 0);
    layered->Commit();
    EXPECT_EQ(layered->GetX(), 30);

    auto immediate = COruLayer::COruLayerImmediate(nullptr, std::make_shared<CDisplayObject>());
    immediate->SetProperties({{"left", "30"}});
    EXPECT_EQ(immediate->GetX(), 30);
    // An immediate node starts no edit, so it has no pending generation to commit.
    EXPECT_FALSE(immediate->IsEdited());

    // The layer side reaches both generations of a layer node; a group spreads the drag flag.
    auto root = std::make_shared<COruLayer>(nullptr);
    root->AddChild("p.q", layered);
    // An edit is opened first so the layer has a separate next generation for the flag to reach.
    layered->BeginEdit();
    root->SetDraggable(true);
    EXPECT_TRUE(layered->IsDraggable());
    // The root's drag flag spreads through group p to both the current and the pending layer.
    EXPECT_TRUE(layered->GetNextLayer()->IsDraggable());
}

// Table facts: numbers tolerate leading spaces and a trailing unit, "abc" reads as 0, alpha is not
// clamped, rotate wraps (370 to 10), scales map 100 to 65536 (150 gives 98304, 33 gives 21626
// truncated), only "0" reads as false, clip needs exactly four numbers, layermode is
// case-sensitive, and overflow clamps to INT32_MAX.
TEST(DisplayObjectProperties, VocabularyByTable) {
    struct Case {
        std::map<std::string, std::string> attributes;
        int32_t x, y, alpha, ax, ay, rotate, xs, ys;
        bool rx, ry, visible;
        int32_t cx, cy, cw, ch, mode;
    };
    // Defaults: 0, 0, 255, 0, 0, 0, 65536, 65536, false, false, true, clip 0, mode 0.
    // clang-format off
    const Case cases[] = {
        {{{"left", " -12px"}, {"top", "abc"}, {"alpha", "300"}}, -12, 0, 300, 0, 0, 0, 65536, 65536, false, false, true, 0, 0, 0, 0, 0},
        {{{"anchorx", "5"}, {"anchory", "+6"}, {"rotate", "370"}}, 0, 0, 255, 5, 6, 10, 65536, 65536, false, false, true, 0, 0, 0, 0, 0},
        {{{"xscale", "150"}, {"yscale", "33"}}, 0, 0, 255, 0, 0, 0, 98304, 21626, false, false, true, 0, 0, 0, 0, 0},
        {{{"xscale", "-100"}, {"yscale", "50"}}, 0, 0, 255, 0, 0, 0, -65536, 32768, false, false, true, 0, 0, 0, 0, 0},
        {{{"reversex", "false"}, {"reversey", "0"}, {"visible", "0"}}, 0, 0, 255, 0, 0, 0, 65536, 65536, true, false, false, 0, 0, 0, 0, 0},
        {{{"visible", "false"}}, 0, 0, 255, 0, 0, 0, 65536, 65536, false, false, true, 0, 0, 0, 0, 0},
        {{{"clip", "10,20,30,40"}}, 0, 0, 255, 0, 0, 0, 65536, 65536, false, false, true, 10, 20, 30, 40, 0},
        {{{"clip", "10,20,30"}}, 0, 0, 255, 0, 0, 0, 65536, 65536, false, false, true, 0, 0, 0, 0, 0},
        {{{"clip", "1,2,3,4,5"}}, 0, 0, 255, 0, 0, 0, 65536, 65536, false, false, true, 0, 0, 0, 0, 0},
        {{{"layermode", "add"}}, 0, 0, 255, 0, 0, 0, 65536, 65536, false, false, true, 0, 0, 0, 0, 1},
        {{{"layermode", "multiply"}}, 0, 0, 255, 0, 0, 0, 65536, 65536, false, false, true, 0, 0, 0, 0, 2},
        {{{"layermode", "screen"}}, 0, 0, 255, 0, 0, 0, 65536, 65536, false, false, true, 0, 0, 0, 0, 4},
        {{{"layermode", "Add"}}, 0, 0, 255, 0, 0, 0, 65536, 65536, false, false, true, 0, 0, 0, 0, 0},
        {{{"left", "99999999999"}, {"unknown", "1"}}, INT32_MAX, 0, 255, 0, 0, 0, 65536, 65536, false, false, true, 0, 0, 0, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        CDisplayObject o;
        SetDisplayObjectProperties(&o, c.attributes);
        // Labels failures by the first key in sorted order; for the first case the keys alpha,
        // left and top give "alpha=300".
        const std::string what = c.attributes.begin()->first + "=" + c.attributes.begin()->second;
        EXPECT_EQ(o.GetX(), c.x) << what;
        EXPECT_EQ(o.GetY(), c.y) << what;
        EXPECT_EQ(o.GetAlpha(), c.alpha) << what;
        EXPECT_EQ(o.GetAnchorX(), c.ax) << what;
        EXPECT_EQ(o.GetAnchorY(), c.ay) << what;
        EXPECT_EQ(o.GetRotate(), c.rotate) << what;
        EXPECT_EQ(o.GetXScale(), c.xs) << what;
        EXPECT_EQ(o.GetYScale(), c.ys) << what;
        EXPECT_EQ(o.IsReverseX(), c.rx) << what;
        EXPECT_EQ(o.IsReverseY(), c.ry) << what;
        EXPECT_EQ(o.IsVisible(), c.visible) << what;
        EXPECT_EQ(o.GetClip().GetX(), c.cx) << what;
        EXPECT_EQ(o.GetClip().GetY(), c.cy) << what;
        EXPECT_EQ(o.GetClip().GetWidth(), c.cw) << what;
        EXPECT_EQ(o.GetClip().GetHeight(), c.ch) << what;
        // The right edge is inclusive, x + width - 1 (10 + 30 - 1 = 39), and it is checked only
        // when the width is nonzero.
        if (c.cw) {
            EXPECT_EQ(o.GetClip().GetRight(), c.cx + c.cw - 1) << what;
        }
        EXPECT_EQ(o.GetLayerMode(), c.mode) << what;
    }
    // A null target is ignored rather than dereferenced.
    SetDisplayObjectProperties(nullptr, {{"left", "1"}});  // ignored
}

namespace {

// Counts Stop calls through a borrowed int; once stopped, the next UpdateTweens drops it from the
// registry, as the test checks.
class NullTween : public ITween {
public:
    explicit NullTween(int* stops) : m_stops(stops) {}
    bool Update(uint32_t) override { return m_stopped; }
    void Stop() override {
        ++*m_stops;
        m_stopped = true;
    }
    void Finish() override {}

private:
    int* m_stops;
    bool m_stopped = false;
};

}  // namespace

TEST(OruLayer, TweensStopWithTheNodeAndMakeItTweening) {
    int stops = 0;
    auto root = std::make_shared<COruLayer>(nullptr);
    auto leaf = COruLayer::COruLayerWithLayer(nullptr, MakeLayer());
    root->AddChild("g.leaf", leaf);
    // Registers a tween that Stop calls will be counted for.
    const int32_t id = RegisterTween(new NullTween(&stops));
    leaf->AddTween(id);
    EXPECT_TRUE(root->IsTweening());
    // Tweening is checked only through visible nodes, so hiding the group hides its tween from the
    // root.
    root->GetChild("g")->SetVisible(false);  // an invisible group is not tweening
    EXPECT_FALSE(root->IsTweening());
    root->GetChild("g")->SetVisible(true);
    // Dropping the test's handle leaves the tree as the last owner of the leaf.
    leaf.reset();
    root->AddChild("g", nullptr);
    root->Commit();  // the last owner lets the subtree go
    // Releasing the subtree stopped the tween exactly once.
    EXPECT_EQ(stops, 1);
    UpdateTweens(0);
    EXPECT_FALSE(IsTweenRegistered(id));
    EXPECT_FALSE(root->IsTweening());
    // The registry outlives this test, so it is emptied so later tests start with no tweens.
    ClearTweenRegistry();
}

namespace {

class FakeLoaders : public CGraphicLoaders {
public:
    FakeLoaders() : CGraphicLoaders(nullptr) {}
    // Ignores the name and sizes every surface as 4 x 4, returning Init's result.
    bool LoadFile(ISurface* surface, const std::string&) override { return surface->Init(4, 4, 2, 0); }
};

}  // namespace

TEST(OruLayer, ImageGoesBackToTheCacheOnceAcrossEdits) {
    PlainFactory factory;
    FakeLoaders loaders;
    auto manager = std::make_shared<CSurfaceManager>(&factory, &loaders, 1 << 20);
    // Two GetSurface calls for one name give the same surface a use count of 2.
    auto other = manager->GetSurface("img");  // another user keeps it in use
    auto surface = manager->GetSurface("img");
    ASSERT_EQ(manager->GetUseCount(surface.get()), 2);
    {
        auto layer = MakeLayer();
        layer->SetSurface(surface);
        auto node = std::make_shared<COruLayer>(manager, layer);
        // The pending clone refers to the same surface as the current layer.
        node->BeginEdit()->SetX(5);  // the pending clone shares the image
    }
    // One use given back, not one per generation.
    EXPECT_EQ(manager->GetUseCount(surface.get()), 1);
    // Releasing the last use moves the name from the used set into the cache rather than dropping
    // the surface.
    manager->ReleaseSurface(surface.get());
    EXPECT_EQ(manager->GetUsedSurfaces().count("img"), 0u);
    EXPECT_EQ(manager->GetCachedSurfaces().count("img"), 1u);
}
