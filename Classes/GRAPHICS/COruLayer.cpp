/*
 * Implements the layer-tree node on top of CProgressiveLayerSet, reading and editing its current
 * and next objects. Every node, including those made by CreateGroup and Clone, carries the same
 * surface manager; a leaf uses it to give back its image in the destructor and to swap a shared
 * image for a copy in OwnImage. A movie attachment takes part in the frame loop twice: Update
 * marks the picture changed when a frame falls due, and Draw then advances the movie and flags the
 * node's layers for new content. Name lookups and collections walk the next generation's children.
 */
#include "GRAPHICS/COruLayer.h"

#include <vector>

#include "GRAPHICS/CDisplayObject.h"
#include "GRAPHICS/CMja.h"
#include "GRAPHICS/CSurfaceManager.h"
#include "GRAPHICS/DisplayObjectProperties.h"
#include "GRAPHICS/TweenRegistry.h"

namespace kestrin {

COruLayer::COruLayer(const std::shared_ptr<CSurfaceManager>& surfaceManager) : m_surfaceManager(surfaceManager) {}

COruLayer::COruLayer(const std::shared_ptr<CSurfaceManager>& surfaceManager,
                     const std::shared_ptr<IDisplayObject>& object, bool immediate)
    : CProgressiveLayerSet(object), m_surfaceManager(surfaceManager), m_immediate(immediate) {}

COruLayer::COruLayer(const std::shared_ptr<CSurfaceManager>& surfaceManager, const std::shared_ptr<ILayer>& layer)
    : CProgressiveLayerSet(layer), m_surfaceManager(surfaceManager) {}

std::shared_ptr<COruLayer> COruLayer::COruLayerWithLayer(const std::shared_ptr<CSurfaceManager>& surfaceManager,
                                                         const std::shared_ptr<ILayer>& layer) {
    return std::make_shared<COruLayer>(surfaceManager, layer);
}

std::shared_ptr<COruLayer> COruLayer::COruLayerWithObject(const std::shared_ptr<CSurfaceManager>& surfaceManager,
                                                          const std::shared_ptr<IDisplayObject>& object) {
    return std::make_shared<COruLayer>(surfaceManager, object);
}
COruLayer::COruLayer(const std::shared_ptr<CSurfaceManager>& surfaceManager, const std::shared_ptr<ILayer>& layer,
                     const std::shared_ptr<CMja>& movie)
    : CProgressiveLayerSet(layer), m_surfaceManager(surfaceManager), m_attachment(movie) {}

std::shared_ptr<COruLayer> COruLayer::COruLayerImmediate(const std::shared_ptr<CSurfaceManager>& surfaceManager,
                                                         const std::shared_ptr<IDisplayObject>& object) {
    return std::make_shared<COruLayer>(surfaceManager, object, true);
}

// Tweens are stopped first; a group node gives back no image.
COruLayer::~COruLayer() {
    StopTweens();
    if (m_kind != kGroup && m_surfaceManager) {
        // The current and a pending next object usually share one image (an edit clones the
        // layer): each image the node holds is given back once.
        std::vector<ISurface*> given;
        auto giveBack = [&](IDisplayObject* object) {
            auto* layer = dynamic_cast<ILayer*>(object);
            ISurface* surface = layer ? layer->GetSurface() : nullptr;
            if (!surface) return;
            for (ISurface* s : given)
                if (s == surface) return;
            given.push_back(surface);
            m_surfaceManager->ReleaseSurface(surface);
        };
        // The current object is always given back; the next one only when it sits in a different
        // slot, and then only if its image differs.
        giveBack(m_objects[m_currentObject].get());
        if (m_nextObject != m_currentObject) giveBack(m_objects[m_nextObject].get());
    }
}

IDisplayObject* COruLayer::BeginEdit() {
    // An immediate node edits the object on show, so a change appears without waiting for a
    // commit.
    if (m_immediate) return m_objects[m_currentObject].get();
    return CProgressiveLayerSet::BeginEdit();
}

// Groups the base set creates share this node's surface manager.
CProgressiveDisplayObjectSet* COruLayer::CreateGroup() const { return new COruLayer(m_surfaceManager); }

// Without copyState the copy is a bare node sharing only the surface manager; with it, the movie
// attachment is shared and the tween ids copied, so both nodes name the same tweens.
IDisplayObject* COruLayer::Clone(bool copyState) const {
    auto* copy = new COruLayer(m_surfaceManager);
    if (copyState) {
        copy->CopyLayerSetFrom(*this);
        copy->m_attachment = m_attachment;
        copy->m_immediate = m_immediate;
        copy->m_tweenIds = m_tweenIds;
        copy->m_ownAlpha = m_ownAlpha;
    }
    return copy;
}

void COruLayer::Update(const CMatrix2D& parentMatrix, float parentAlpha) {
    // CMainScreen::Draw skips frames while nothing is marked changed, so without this mark a
    // playing movie would not advance on an otherwise still screen.
    if (m_attachment && m_attachment->IsFrameDue()) CPictureChanges::Mark();
    CProgressiveLayerSet::Update(parentMatrix, parentAlpha);
}

void COruLayer::Draw(const CMatrix2D& parentMatrix, float parentAlpha) {
    // A new frame is new content for a layer that keeps a resampled copy of its image.
    if (m_attachment && m_attachment->Update()) {
        ForEachLiveLayer([](ILayer* layer) {
            if (auto* object = dynamic_cast<CDisplayObject*>(layer))
                object->AddDirtyFlags(CDisplayObject::kDirtyContent);
        });
    }
    CProgressiveLayerSet::Draw(parentMatrix, parentAlpha);
}

// A node found at the path that is not a COruLayer counts as not found.
bool COruLayer::FindLayer(const std::string& path, std::shared_ptr<COruLayer>& out) {
    std::shared_ptr<CProgressiveDisplayObjectSet> found;
    if (FindChild(path, found)) return true;
    auto layer = std::dynamic_pointer_cast<COruLayer>(found);
    if (!layer) return true;
    out = layer;
    return false;
}

// The prefix is used only with an empty path; with a path the keys start from that path itself. A
// group "a" holding "b" under the root gives "a" and "a.b" either way, for an empty path or for
// path "a".
void COruLayer::CollectLayers(const std::string& path, LayerMap& out, const std::string& prefix) {
    if (path.empty()) {
        for (const auto& child : GetNextChildren()) {
            auto* node = dynamic_cast<COruLayer*>(child.second.get());
            if (!node) continue;
            const std::string name = prefix + child.first;
            out[name] = node;
            if (node->GetKind() == kGroup) node->CollectLayers(std::string(), out, name + ".");
        }
        return;
    }
    auto* node = dynamic_cast<COruLayer*>(GetChild(path));
    if (!node) return;
    out[path] = node;
    if (node->GetKind() == kGroup) node->CollectLayers(std::string(), out, path + ".");
}

void COruLayer::CollectLayersNoPrefix(const std::string& path, LayerMap& out) {
    CollectLayers(path, out, std::string());
}

void COruLayer::SetProperties(const std::map<std::string, std::string>& attributes) {
    SetDisplayObjectProperties(BeginEdit(), attributes);
}

// A use count of 0 means the manager does not share this image, so the leaf already owns it and
// nothing is done.
bool COruLayer::OwnImage() {
    ISurface* shared = GetSurface();
    if (!shared || !m_surfaceManager || m_surfaceManager->GetUseCount(shared) == 0) return false;
    std::shared_ptr<ISurface> own = m_surfaceManager->CopyForEdit(shared);
    if (!own) return true;
    // Both generations show the copy, as both showed the shared image the edit used to change.
    ForEachLiveLayer([&](ILayer* layer) {
        if (layer->GetSurface() == shared) layer->ReplaceImage(own);
    });
    // The node held one use of it (given back at its end before); the copy is nobody else's.
    m_surfaceManager->ReleaseSurface(shared);
    return false;
}

void COruLayer::AddTween(int32_t id) { m_tweenIds.insert(id); }

void COruLayer::StopTweens() {
    // Stopping may run code that touches this node: work from a copy.
    const std::set<int32_t> ids = std::move(m_tweenIds);
    // A moved-from set is valid but unspecified, hence the clear.
    m_tweenIds.clear();
    for (int32_t id : ids) StopTween(id);
}

// The same copy-then-clear pattern as StopTweens, calling FinishTween on each id.
void COruLayer::FinishTweens() {
    const std::set<int32_t> ids = std::move(m_tweenIds);
    m_tweenIds.clear();
    for (int32_t id : ids) FinishTween(id);
}

// Visibility is read from the next generation, so a node hidden by an uncommitted edit counts as
// not tweening; ids no longer registered stay in the set but are ignored.
bool COruLayer::IsTweening() {
    IDisplayObject* next = GetNextObject();
    if (!next || !next->IsVisible()) return false;
    for (int32_t id : m_tweenIds)
        if (IsTweenRegistered(id)) return true;
    if (m_kind != kGroup) return false;
    for (const auto& child : GetNextChildren()) {
        auto* node = dynamic_cast<COruLayer*>(child.second.get());
        if (node && node->IsTweening()) return true;
    }
    return false;
}

// A group sets nothing on itself and reaches only those next-generation children that are
// COruLayer nodes; deeper nodes are reached through their own groups' calls.
void COruLayer::SetDraggable(bool draggable) {
    if (m_kind != kGroup) {
        CProgressiveLayerSet::SetDraggable(draggable);
        return;
    }
    for (const auto& child : GetNextChildren())
        if (auto* node = dynamic_cast<COruLayer*>(child.second.get())) node->SetDraggable(draggable);
}

}  // namespace kestrin
