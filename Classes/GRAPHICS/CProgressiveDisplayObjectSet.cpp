/*
 * Implements a node of the double-buffered layer tree. Scripts change the next generation through
 * BeginEdit, AddChild and EditChildren, which copy the node's object or child map into the spare
 * slot of a two-slot array on the first change. Commit then switches the current indices down the
 * whole subtree. A group's object is a CPropertyHolder whose update and draw hooks call back into
 * its owner's UpdateChildren and DrawChildren, so passes go down the tree node by node.
 * UpdateFrame and DrawFrame set m_inFrame so those walks read the next generation, while plain
 * Update and Draw read the current one. Property getters read the current object, and setters
 * reach every live object.
 */
#include "GRAPHICS/CProgressiveDisplayObjectSet.h"

#include "CORE/CLogWindow.h"
#include "CORE/StringHelpers.h"
#include "GRAPHICS/CPictureChanges.h"
#include "GRAPHICS/CRect.h"

namespace kestrin {

// With a null owner the hook does nothing. Otherwise the group's children are walked under the
// matrix and alpha already combined for the group, and the flags argument is not passed on.
void CProgressiveDisplayObjectSet::CPropertyHolder::OnUpdate(const CMatrix2D& worldMatrix, float alpha, int32_t) {
    if (m_owner) m_owner->UpdateChildren(worldMatrix, alpha);
}

void CProgressiveDisplayObjectSet::CPropertyHolder::OnDraw(const CMatrix2D& worldMatrix, float alpha, int32_t) {
    if (m_owner) m_owner->DrawChildren(worldMatrix, alpha);
}

// The copy points at the same owner node, so a holder cloned by BeginEdit still walks that node's
// children.
IDisplayObject* CProgressiveDisplayObjectSet::CPropertyHolder::Clone(bool copyState) const {
    auto* copy = new CPropertyHolder(m_owner);
    if (copyState) copy->CopyFrom(*this);
    return copy;
}

// A group starts with its property holder in slot 0 and both child slots on the shared empty map.
// All indices are 0, so nothing is pending.
CProgressiveDisplayObjectSet::CProgressiveDisplayObjectSet() : m_kind(kGroup) {
    m_objects[0] = std::make_shared<CPropertyHolder>(this);
}

CProgressiveDisplayObjectSet::CProgressiveDisplayObjectSet(const std::shared_ptr<IDisplayObject>& object)
    : m_kind(kObject) {
    m_objects[0] = object;
}

CProgressiveDisplayObjectSet::~CProgressiveDisplayObjectSet() = default;

// The flag tells this node's UpdateChildren, reached through a group's property holder, to walk
// the next child map and call UpdateFrame on each child, so the pass stays on the next generation
// all the way down. With no pending edit, the next object is the current one.
void CProgressiveDisplayObjectSet::UpdateFrame(const CMatrix2D& matrix, float alpha) {
    m_inFrame = true;
    if (IDisplayObject* next = m_objects[m_nextObject].get()) next->Update(matrix, alpha);
    m_inFrame = false;
}

void CProgressiveDisplayObjectSet::DrawFrame(const CMatrix2D& matrix, float alpha) {
    m_inFrame = true;
    if (IDisplayObject* next = m_objects[m_nextObject].get()) next->Draw(matrix, alpha);
    m_inFrame = false;
}

// Counts one more than the dots found: "a.b.c" gives 3 and "" gives 1.
int32_t CProgressiveDisplayObjectSet::CountNames(const std::string& path) {
    int32_t names = 1;
    for (const char* p = path.c_str();; ++names) {
        const char* dot = FindCharMultibyte(p, '.', 0, nullptr);
        if (*dot == '\0') return names;
        p = dot + 1;
    }
}

// The walks below go down the path one name at a time without recursion or copies of the
// rest of the path, so that an absurdly deep path costs neither stack nor quadratic memory.
bool CProgressiveDisplayObjectSet::FindChild(const std::string& path,
                                             std::shared_ptr<CProgressiveDisplayObjectSet>& out) {
    // Each step reads the next child map of the node reached. A missing or null name, or a
    // non-group (leaf or layer) before the last name, ends the search with true. Only the last
    // name may be a leaf.
    CProgressiveDisplayObjectSet* node = this;
    const char* p = path.c_str();
    std::string first;
    for (;;) {
        const char* dot = FindCharMultibyte(p, '.', 0, &first);
        const ChildMap& next = *node->m_children[node->m_nextChildren];
        auto it = next.find(first);
        if (it == next.end() || !it->second) return true;
        if (*dot == '\0') {
            out = it->second;
            return false;
        }
        if (it->second->GetKind() != kGroup) return true;
        node = it->second.get();
        p = dot + 1;
    }
}

// The pointer is non-owning and stays valid only while some child map still holds the node.
CProgressiveDisplayObjectSet* CProgressiveDisplayObjectSet::GetChild(const std::string& path) {
    std::shared_ptr<CProgressiveDisplayObjectSet> found;
    return FindChild(path, found) ? nullptr : found.get();
}

// At most one clone is made per commit. The first call copies the current object, with its state,
// into the spare slot and makes it next, and later calls before Commit return that same copy. For
// example, with current 0 and next 0 the clone goes to slot 1 and next becomes 1. With no current
// object the spare slot is emptied and null is returned.
IDisplayObject* CProgressiveDisplayObjectSet::BeginEdit() {
    if (m_nextObject == m_currentObject) {
        const int32_t other = 1 - m_currentObject;
        IDisplayObject* current = m_objects[m_currentObject].get();
        m_objects[other].reset(current ? current->Clone(true) : nullptr);
        m_nextObject = other;
    }
    return m_objects[m_nextObject].get();
}

const std::shared_ptr<CProgressiveDisplayObjectSet::ChildMap>& CProgressiveDisplayObjectSet::EmptyChildren() {
    // Static, so it is shared by every node that holds it. Its use count is then above one, so
    // EditChildren never changes it in place.
    static const std::shared_ptr<ChildMap> empty = std::make_shared<ChildMap>();
    return empty;
}

CProgressiveDisplayObjectSet::ChildMap& CProgressiveDisplayObjectSet::EditChildren() {
    // On the first edit after a commit, the pending map starts as a copy of the current one. The
    // copy is shallow: child nodes are shared between generations and keep their own double
    // buffers.
    if (m_nextChildren == m_currentChildren) {
        const int32_t other = 1 - m_currentChildren;
        m_children[other] = std::make_shared<ChildMap>(*m_children[m_currentChildren]);
        m_nextChildren = other;
    } else if (m_children[m_nextChildren].use_count() > 1) {
        m_children[m_nextChildren] = std::make_shared<ChildMap>(*m_children[m_nextChildren]);
    }
    return *m_children[m_nextChildren];
}

bool CProgressiveDisplayObjectSet::AddChild(const std::string& path,
                                            const std::shared_ptr<CProgressiveDisplayObjectSet>& node) {
    // Called before any check, so even a refused or empty call marks a change.
    CPictureChanges::Mark();
    // Passes, commits and destruction go down the tree recursively: no absurd depth is built.
    if (node && CountNames(path) > kMaxPathNames) {
        Log(ELogLevel::Error, "layer", "Layer path with more than %d names refused", kMaxPathNames);
        return true;
    }
    CProgressiveDisplayObjectSet* parent = this;
    const char* p = path.c_str();
    std::string first;
    // For example, AddChild("a.b", n) on an empty group makes group "a" in this node's pending
    // map, stores n as "b" in a's pending map, and returns false. Existing groups on the way are
    // entered without a copy, since each keeps its own pending map.
    for (;;) {
        const char* dot = FindCharMultibyte(p, '.', 0, &first);
        // At the last name, the parent's pending map gets the node, replacing any old one, or
        // loses the name. Erasing an absent name still starts a pending map, so the parent then
        // reports IsEdited.
        if (*dot == '\0') {
            ChildMap& next = parent->EditChildren();
            if (node)
                next[first] = node;
            else
                next.erase(first);
            return false;
        }
        const ChildMap& next = *parent->m_children[parent->m_nextChildren];
        auto it = next.find(first);
        CProgressiveDisplayObjectSet* entry;
        if (it != next.end() && it->second) {
            // For a path through a leaf or layer, storing fails (true) and removing counts as done
            // (false), since nothing can be stored below it.
            if (it->second->GetKind() != kGroup) return node != nullptr;
            entry = it->second.get();
        } else {
            // Nothing can be removed below a missing group.
            if (!node) return false;
            // A new group of the parent's class.
            std::shared_ptr<CProgressiveDisplayObjectSet> group(parent->CreateGroup());
            parent->EditChildren()[first] = group;
            entry = group.get();
        }
        parent = entry;
        p = dot + 1;
    }
}

void CProgressiveDisplayObjectSet::Commit() {
    CPictureChanges::Mark();
    // Held locally so the map and its nodes outlive the loop even if a child's commit edits this
    // node. Only nodes in the next map are committed; nodes dropped from it are left as they are.
    const std::shared_ptr<ChildMap> next = m_children[m_nextChildren];
    for (auto& child : *next)
        if (child.second) child.second->Commit();
    // The replaced object is released, and the spare slot stays empty until BeginEdit fills it
    // again.
    if (m_nextObject != m_currentObject) m_objects[m_currentObject].reset();
    // Replaced, not emptied in place: a pass walking the old map keeps it.
    if (m_nextChildren != m_currentChildren) m_children[m_currentChildren] = EmptyChildren();
    m_currentObject = m_nextObject;
    m_currentChildren = m_nextChildren;
}

void CProgressiveDisplayObjectSet::UpdateChildren(const CMatrix2D& matrix, float alpha) {
    // Handlers run inside the pass and may edit the tree: holding the map makes an edit change a
    // copy, so the walk sees the map as it was and its nodes stay alive.
    const std::shared_ptr<ChildMap> children = m_inFrame ? m_children[m_nextChildren] : m_children[m_currentChildren];
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
        if (!it->second) continue;
        // m_inFrame keeps a frame pass on the next generation all the way down. Outside a frame,
        // each child shows its current object.
        if (m_inFrame)
            it->second->UpdateFrame(matrix, alpha);
        else
            it->second->Update(matrix, alpha);
    }
}

void CProgressiveDisplayObjectSet::DrawChildren(const CMatrix2D& matrix, float alpha) {
    const std::shared_ptr<ChildMap> children = m_inFrame ? m_children[m_nextChildren] : m_children[m_currentChildren];
    for (const auto& child : *children) {
        if (!child.second) continue;
        if (m_inFrame)
            child.second->DrawFrame(matrix, alpha);
        else
            child.second->Draw(matrix, alpha);
    }
}

CProgressiveDisplayObjectSet* CProgressiveDisplayObjectSet::CreateGroup() const {
    return new CProgressiveDisplayObjectSet();
}

// A shallow copy: both nodes share the same objects and maps, so EditChildren on either copies
// before changing anything. The copied indices keep any pending edit pending.
void CProgressiveDisplayObjectSet::CopySetFrom(const CProgressiveDisplayObjectSet& other) {
    m_kind = other.m_kind;
    m_objects[0] = other.m_objects[0];
    m_objects[1] = other.m_objects[1];
    m_children[0] = other.m_children[0];
    m_children[1] = other.m_children[1];
    m_currentObject = other.m_currentObject;
    m_nextObject = other.m_nextObject;
    m_currentChildren = other.m_currentChildren;
    m_nextChildren = other.m_nextChildren;
    m_inFrame = other.m_inFrame;
}

IDisplayObject* CProgressiveDisplayObjectSet::Clone(bool copyState) const {
    // When state is copied, CopySetFrom replaces the property holder CreateGroup put in slot 0.
    // Without copyState the result is an empty group.
    CProgressiveDisplayObjectSet* copy = CreateGroup();
    if (copyState) copy->CopySetFrom(*this);
    return copy;
}

// Outside a frame pass, a group's holder then walks the current children.
void CProgressiveDisplayObjectSet::Update(const CMatrix2D& parentMatrix, float parentAlpha) {
    if (IDisplayObject* o = GetCurrentObject()) o->Update(parentMatrix, parentAlpha);
}

void CProgressiveDisplayObjectSet::Draw(const CMatrix2D& parentMatrix, float parentAlpha) {
    if (IDisplayObject* o = GetCurrentObject()) o->Draw(parentMatrix, parentAlpha);
}

// With no current object each getter answers its fallback, so IsVisible is then false.
#define KESTRIN_SET_GETTER(type, name, fallback)      \
    type CProgressiveDisplayObjectSet::name() const { \
        const IDisplayObject* o = GetCurrentObject(); \
        return o ? o->name() : fallback;              \
    }

KESTRIN_SET_GETTER(int32_t, GetX, 0)
KESTRIN_SET_GETTER(int32_t, GetY, 0)
KESTRIN_SET_GETTER(int32_t, GetRight, 0)
KESTRIN_SET_GETTER(int32_t, GetBottom, 0)
KESTRIN_SET_GETTER(int32_t, GetWidth, 0)
KESTRIN_SET_GETTER(int32_t, GetHeight, 0)
KESTRIN_SET_GETTER(int32_t, GetAlpha, 0)
KESTRIN_SET_GETTER(int32_t, GetAnchorX, 0)
KESTRIN_SET_GETTER(int32_t, GetAnchorY, 0)
KESTRIN_SET_GETTER(int32_t, GetXScale, 0)
KESTRIN_SET_GETTER(int32_t, GetYScale, 0)
KESTRIN_SET_GETTER(int32_t, GetRotate, 0)
KESTRIN_SET_GETTER(bool, IsReverseX, false)
KESTRIN_SET_GETTER(bool, IsReverseY, false)
KESTRIN_SET_GETTER(int32_t, GetLayerMode, 0)
KESTRIN_SET_GETTER(bool, IsVisible, false)
KESTRIN_SET_GETTER(int32_t, GetDirtyFlags, 0)
#undef KESTRIN_SET_GETTER

const IRect& CProgressiveDisplayObjectSet::GetClip() const {
    // Static, so the returned reference stays valid after the call when there is no current
    // object.
    static const CRect empty;
    const IDisplayObject* o = GetCurrentObject();
    return o ? o->GetClip() : empty;
}

// A change made between BeginEdit and Commit reaches both objects. With no pending edit it changes
// only the current object, and a later BeginEdit clone carries it over.
#define KESTRIN_SET_SETTER(name, type)                                 \
    void CProgressiveDisplayObjectSet::name(type value) {              \
        ForEachLiveObject([&](IDisplayObject* o) { o->name(value); }); \
    }

KESTRIN_SET_SETTER(SetX, int32_t)
KESTRIN_SET_SETTER(SetY, int32_t)
KESTRIN_SET_SETTER(SetAlpha, int32_t)
KESTRIN_SET_SETTER(SetAnchorX, int32_t)
KESTRIN_SET_SETTER(SetAnchorY, int32_t)
KESTRIN_SET_SETTER(SetXScale, int32_t)
KESTRIN_SET_SETTER(SetYScale, int32_t)
KESTRIN_SET_SETTER(SetRotate, int32_t)
KESTRIN_SET_SETTER(SetReverseX, bool)
KESTRIN_SET_SETTER(SetReverseY, bool)
KESTRIN_SET_SETTER(SetClip, const IRect&)
KESTRIN_SET_SETTER(SetLayerMode, int32_t)
KESTRIN_SET_SETTER(SetVisible, bool)
#undef KESTRIN_SET_SETTER

}  // namespace kestrin
