/*
 * Implements the tween and transition tags on top of ITweenTagHost. Each handler reads its block's
 * attributes and builds TTween objects whose setters write to a layer or to the screen. It
 * registers them at once or, between "tweenset" and "/tweenset", pushes them into a pending queue
 * that is registered at the end tag. A sync tween's end reaches the host through a callback that
 * locks the weak m_self token and releases its wait by number, so a callback that fires after the
 * family is gone does nothing. Save-data layer records are updated alongside, except for replayed
 * blocks.
 */
#include "SCRIPT/tags/CTweenTags.h"

#include <algorithm>
#include <cstdarg>
#include <functional>
#include <optional>
#include <utility>

#include "CORE/StringHelpers.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CMainScreen.h"
#include "GRAPHICS/CTweenQueue.h"
#include "GRAPHICS/Easing.h"
#include "GRAPHICS/IDisplayObject.h"
#include "GRAPHICS/ILayer.h"
#include "GRAPHICS/ISurface.h"
#include "GRAPHICS/ISurfaceFactory.h"
#include "GRAPHICS/TTween.h"
#include "GRAPHICS/TweenRegistry.h"
#include "SCRIPT/CSaveData.h"
#include "SCRIPT/ITweenTagHost.h"
#include "SCRIPT/tags/TagAttributes.h"
#include "SCRIPT/tags/TagMessages.h"

namespace kestrin {

namespace {

// A tween that also runs its release when it is stopped without finishing (its layer was
// deleted), so that a script waiting for it goes on.
class CReleasingTween : public TTween<int32_t> {
public:
    CReleasingTween(Setter setter, int32_t from, int32_t to, uint32_t duration, int32_t delay,
                    std::function<void()> release)
        : TTween<int32_t>(std::move(setter), from, to, duration, delay), m_release(std::move(release)) {}
    // Runs the base stop first, then the release at most once. The callback is moved out and the
    // member cleared before it is called, so a Stop reached again from inside the release finds
    // nothing to run.
    void Stop() override {
        TTween<int32_t>::Stop();
        if (m_release) {
            std::function<void()> release = std::move(m_release);
            m_release = nullptr;
            release();
        }
    }

private:
    // Empty for tweens that hold no wait; Stop then behaves as the base.
    std::function<void()> m_release;
};

// An unknown word eases linearly.
int32_t EaseKind(const std::string& name) { return std::max(FindEaseKind(name), 0); }

// The setter of a tweenable property, writing through a weak reference (the root, which
// lives as long as the screen, is held plainly).
TTween<int32_t>::Setter MakeSetter(const std::string& param, IDisplayObject* object,
                                   const std::shared_ptr<IDisplayObject>& keep) {
    // Member pointer picked by the "param" attribute; any other name leaves it null, and the tag
    // makes no tween.
    void (IDisplayObject::*set)(int32_t) = nullptr;
    if (param == "left")
        set = &IDisplayObject::SetX;
    else if (param == "top")
        set = &IDisplayObject::SetY;
    else if (param == "alpha")
        set = &IDisplayObject::SetAlpha;
    else if (param == "xscale")
        set = &IDisplayObject::SetXScale;
    else if (param == "yscale")
        set = &IDisplayObject::SetYScale;
    else if (param == "rotate")
        set = &IDisplayObject::SetRotate;
    if (!set) return nullptr;
    // Without keep the object is held by raw pointer, as for the root.
    if (!keep) return [object, set](int32_t v) { (object->*set)(v); };
    std::weak_ptr<IDisplayObject> weak = keep;
    // Once the layer is destroyed, lock fails and the write is skipped.
    return [weak, set](int32_t v) {
        if (auto o = weak.lock()) (o.get()->*set)(v);
    };
}

}  // namespace

CTweenTags::CTweenTags(ITweenTagHost& host) : m_host(host) {}

// An open tweenset's queue was never registered: it goes with the family.
CTweenTags::~CTweenTags() = default;

// Packs the variadic arguments into a va_list for the host; the format attribute lets the compiler
// check each call against its format string.
void CTweenTags::TraceAt(int level, const CScriptBlock& block, const char* format, ...) {
    va_list args;
    va_start(args, format);
    m_host.TraceTagAt(level, block, format, args);
    va_end(args);
}

void CTweenTags::Reset() {
    // The transition finishes first, so its finish callback runs before the tweenset state is
    // cleared.
    FinishTransition();
    // Destroys the open queue; none of its tweens was registered or started.
    m_pendingTweenQueue.reset();
    m_tweenSetSync = false;
    m_tweenSetWait.reset();
    // Marks every wait numbered so far as dead. With m_lastWait at 5, live waits start at 6, and a
    // tween of wait 3 that ends after the boot releases nothing.
    m_liveWaitsFrom = m_lastWait + 1;
    m_tweenSetLayers.clear();
}

void CTweenTags::FinishTransition() {
    // The member is cleared before FinishTween, so a call made while the tween finishes sees no
    // running transition and cannot finish it twice.
    const std::optional<int32_t> id = m_transitionTween;
    m_transitionTween.reset();
    if (id) FinishTween(*id);
}

void CTweenTags::ReleaseSyncTweenWait(uint32_t wait) {
    // Ignores waits dropped by Reset.
    if (wait < m_liveWaitsFrom) return;
    m_host.EndTweenWait(wait);
}

// Returns false in every case, so the script goes on in the same frame; a sync tween holds it up
// only through WaitForTween.
bool CTweenTags::TagLytween(CScriptBlock block, bool replay) {
    const std::string& id = block.GetAttribute("id");
    IDisplayObject* object = nullptr;
    std::shared_ptr<IDisplayObject> keep;
    if (!m_host.FindTweenTarget(id, object, keep)) {
        TraceAt(2, block, tagmsg::kLayerMissing, block.GetName().c_str(), id.c_str());
        return false;
    }
    const int32_t ease = EaseKind(block.GetAttribute("ease"));
    int32_t from = TagInt(block, "from");
    int32_t to = TagInt(block, "to");
    // Negative msec and delay are taken as 0.
    const int32_t msec = std::max(TagInt(block, "msec"), 0);
    const int32_t delay = std::max(TagInt(block, "delay"), 0);
    const std::string& param = block.GetAttribute("param");
    // Scale attributes are written in percent and converted to 16-bit fixed point before the tween
    // is built.
    if (param == "xscale" || param == "yscale") {
        from = PercentToFixed16(from);
        to = PercentToFixed16(to);
    }
    TTween<int32_t>::Setter setter = MakeSetter(param, object, keep);
    // Unknown param: nothing is made or recorded.
    if (!setter) return false;

    // A replayed tween (an endless one restored with a game) never holds the script up.
    const bool sync = !replay && TagFlag(block, "sync");
    // Weak copy of the token: the callbacks below live on inside the registry after this call.
    std::weak_ptr<CTweenTags*> self = m_self;
    std::function<void()> release;
    std::shared_ptr<uint32_t> wait;
    if (sync) {
        // In a tweenset the wait begins, and gets its number, at "/tweenset".
        wait = m_pendingTweenQueue ? m_tweenSetWait : std::make_shared<uint32_t>(++m_lastWait);
        release = [self, wait] {
            if (auto tags = self.lock()) (*tags)->ReleaseSyncTweenWait(*wait);
        };
    }
    // The release is both the finish callback and the stop action, so the wait ends whether the
    // tween completes or its layer is removed.
    auto* tween = new CReleasingTween(setter, from, to, static_cast<uint32_t>(msec), delay, release);
    // Outside a tweenset the property jumps to the start value now; a queued tween writes nothing
    // until the queue reaches it.
    if (!m_pendingTweenQueue) setter(from);
    if (ease != 0) tween->SetEase(ease);
    int32_t repeat = 0, yoyo = 0;
    // "repeat" wins when both are given; yoyo is read only without it.
    if (block.HasAttribute("repeat")) {
        repeat = TagInt(block, "repeat");
        tween->SetRepeat(repeat);
    } else if (block.HasAttribute("yoyo")) {
        yoyo = TagInt(block, "yoyo");
        tween->SetYoyo(yoyo);
    }
    if (sync) {
        tween->SetOnFinish(release);
    } else if (TagFlag(block, "delete")) {
        // The layer leaves the tree and the save data, so a loaded game does not bring it back.
        tween->SetOnFinish([self, id] {
            if (auto tags = self.lock()) (*tags)->m_host.DeleteTweenedLayer(id);
        });
    }

    // Queued tweens reach the registry only inside the queue at "/tweenset". The layer id is kept
    // so the queue can be attached to it then.
    if (m_pendingTweenQueue) {
        m_pendingTweenQueue->Push(tween);
        m_tweenSetLayers.insert(id);
        // The queue starts at "/tweenset": the wait begins there.
        if (sync) m_tweenSetSync = true;
    } else {
        // The registry id is attached to the target layer so FinishLayerTweens can reach it later.
        m_host.AttachTween(id, RegisterTween(tween));
        if (sync) m_host.WaitForTween(*wait);
    }

    if (!replay) {
        // An endless tween is saved as the tag itself, so loading replays it; a replayed block
        // neither waits nor records again.
        if (repeat == -1 || yoyo == -1) {
            m_host.GetTweenSaveData().GetLayerRecord()[id].push_back(block);
        } else {
            // A finite tween is saved as an "lyprop" holding its end value. With no repeat and an
            // odd yoyo count the property ends back at "from" (yoyo 3), otherwise at "to" (yoyo 2,
            // or repeat 2).
            CScriptBlock end(CScriptBlock::kTag, 0, "lyprop");
            end.SetAttribute("id", id);
            end.SetAttribute(param, block.GetAttribute(repeat == 0 && yoyo % 2 != 0 ? "from" : "to"));
            m_host.GetTweenSaveData().RecordLayerTween(id, end, true);
        }
    }
    return false;
}

bool CTweenTags::TagTweenset(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    // A second "tweenset" before the end tag keeps adding to the queue already open.
    if (!m_pendingTweenQueue) {
        m_pendingTweenQueue = std::make_unique<CTweenQueue>();
        // The wait number stays 0 until "/tweenset" gives it one.
        m_tweenSetWait = std::make_shared<uint32_t>(0);
    }
    return false;
}

bool CTweenTags::TagTweensetEnd(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    // An end tag with no open tweenset does nothing.
    if (!m_pendingTweenQueue) return false;
    // The queue passes to the registry, and its single id is attached to every layer it animates.
    const int32_t queueId = RegisterTween(m_pendingTweenQueue.release());
    for (const std::string& id : m_tweenSetLayers) m_host.AttachTween(id, queueId);
    m_tweenSetLayers.clear();
    // Only when a sync tween was queued: the wait gets the next number here (m_lastWait 7 gives
    // 8), and the sync tweens' releases, sharing the pointer, will report 8.
    if (m_tweenSetSync) {
        m_tweenSetSync = false;
        *m_tweenSetWait = ++m_lastWait;
        m_host.WaitForTween(*m_tweenSetWait);
    }
    // Only the family's reference is dropped; the releases keep the number alive.
    m_tweenSetWait.reset();
    return false;
}

bool CTweenTags::TagLytweendel(CScriptBlock block, bool replay) {
    const std::string& id = block.GetAttribute("id");
    m_host.FinishLayerTweens(id);
    // A replay leaves the save data alone; otherwise the layer's lytween record is removed.
    if (!replay) m_host.GetTweenSaveData().RemoveLayerTween(id, "lytween", true);
    return false;
}

bool CTweenTags::TagFlip(CScriptBlock block, bool replay) {
    (void)block;
    (void)replay;
    if (CMainScreen* screen = m_host.GetTweenScreen()) screen->Flip();
    return false;
}

// Returns true, stopping the script for this frame, except when a mismatched rule image aborts the
// tag.
bool CTweenTags::TagTrans(CScriptBlock block, bool replay) {
    (void)replay;
    CMainScreen* screen = m_host.GetTweenScreen();
    const std::string& type = block.GetAttribute("type");
    // Type 0 commits the edit at once; any type other than 0, 1 or 2 does nothing.
    if (type == "0") {
        if (screen) screen->Flip();
        return true;
    }
    if (type != "1" && type != "2") return true;
    if (!screen || !screen->IsReady() || !screen->GetTransitionLayer()) {
        // Nothing to fade on: the edit is simply shown.
        if (screen) screen->Flip();
        return true;
    }
    const uint32_t time = static_cast<uint32_t>(std::max(TagInt(block, "time"), 0));
    std::weak_ptr<CTweenTags*> self = m_self;
    auto finish = [self] {
        auto tags = self.lock();
        if (!tags) return;
        if (CMainScreen* shown = (*tags)->m_host.GetTweenScreen()) shown->Flip();
        (*tags)->m_host.OnTransitionFinished();
    };

    bool crossFade = type == "1";
    std::shared_ptr<ISurface> rule;
    if (!crossFade) {
        rule = screen->GetSurfaceFactory()->Create();
        const std::string& ruleName = block.GetAttribute("rule");
        // When no surface is made or LoadFile returns non-zero, the transition falls back to a
        // cross-fade.
        if (!rule || screen->GetGraphicLoaders()->LoadFile(rule.get(), ruleName)) {
            // Without its rule image the transition still runs, as a cross-fade.
            TraceAt(1, block, tagmsg::kRuleImageUnreadable, block.GetName().c_str(), ruleName.c_str());
            crossFade = true;
            rule.reset();
        } else if (rule->GetWidth() != screen->GetWidth() || rule->GetHeight() != screen->GetHeight() ||
                   rule->GetPixelBits() != ISurface::kPixel8) {
            screen->SetRuleSurface(nullptr);
            TraceAt(1, block, tagmsg::kRuleImageMismatch);
            return false;
        }
    }

    // The cross-fade setter holds the transition layer weakly, so a layer destroyed during the
    // fade is not written.
    std::weak_ptr<ILayer> capture = screen->GetTransitionLayer();
    TTween<int32_t>* tween = nullptr;
    if (crossFade) {
        screen->SetRuleSurface(nullptr);
        tween = new TTween<int32_t>(
            [capture](int32_t alpha) {
                if (auto layer = capture.lock()) layer->SetAlpha(alpha);
            },
            0, 255, time, 0);
        // The layer starts fully transparent, matching the tween's first value.
        screen->GetTransitionLayer()->SetAlpha(0);
    } else {
        // Vague is clamped to 0..65535. The threshold sweeps from -vague to 255 + vague, so the
        // soft edge passes every rule value in full: vague 64 runs from -64 to 319.
        const int32_t vague = std::min(std::max(TagInt(block, "vague"), 0), 65535);
        screen->SetRuleSurface(rule);
        screen->SetVague(vague);
        screen->SetRuleThreshold(-vague);
        screen->GetTransitionLayer()->SetAlpha(255);
        tween = new TTween<int32_t>(
            [self](int32_t threshold) {
                if (auto tags = self.lock())
                    if (CMainScreen* shown = (*tags)->m_host.GetTweenScreen()) shown->SetRuleThreshold(threshold);
            },
            -vague, 255 + vague, time, 0);
    }
    screen->SetInTransition(true);
    // At its end the tween flips the screen, then OnTransitionFinished lets the host end its wait.
    tween->SetOnFinish(finish);
    // Kept so FinishTransition or Reset can jump it to its end.
    m_transitionTween = RegisterTween(tween);

    std::string input;
    // With no "input" the host waits in transition state. "0", or "2" while not skipping, waits as
    // for a tween under number 0, which no sync tween gets because numbering starts at 1. Any
    // other value waits for the transition.
    if (block.LacksAttribute("input", input)) {
        m_host.WaitForTransition();
    } else if (input == "0" || (input == "2" && !m_host.IsSkippingTweens())) {
        m_host.WaitForTween(0);
    } else {
        m_host.WaitForTransition();
    }
    return true;
}

}  // namespace kestrin
