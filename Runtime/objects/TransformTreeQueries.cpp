// A transform's place in its tree: depth, ancestry, sibling order, the lookups by
// path and name and the path of a transform.

#include "Runtime/objects/Transform.h"

#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <cstring>

namespace
{
// Borrowed pointer, null until SetSceneRootListAccess is called; nothing here deletes it.
const SceneRootListAccess* s_SceneRootListAccess = nullptr;
// Nested path lookups; a plain global, main thread only.
int32_t s_FindByPathDepth = 0;
constexpr int32_t kMaxFindByPathDepth = 2000;

const char* TransformName(const Transform& transform)
{
    const GameObject* gameObject = transform.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetName() : "";
}

// The segment is not terminated at its end, so lengths are compared before bytes. For the path
// "Arm/Hand" the length is 3, which matches "Arm" but not "Armor".
bool NameEquals(const Transform& transform, const char* segment, size_t length)
{
    const char* name = TransformName(transform);
    return strlen(name) == length && memcmp(name, segment, length) == 0;
}

// Counts one nested lookup for as long as it lives, so every return path of FindByPathNested
// restores the depth. The 2001st nested call is the first one refused.
struct FindByPathDepthScope
{
    FindByPathDepthScope() { ++s_FindByPathDepth; }
    ~FindByPathDepthScope() { --s_FindByPathDepth; }
    bool TooDeep() const { return s_FindByPathDepth > kMaxFindByPathDepth; }
};
}

void SetSceneRootListAccess(const SceneRootListAccess* access)
{
    s_SceneRootListAccess = access;
}

const SceneRootListAccess* GetSceneRootListAccess()
{
    return s_SceneRootListAccess;
}

// A root has depth 0. The loop ends only if the father chain does, which is why cycles have to be
// cut beforehand.
int32_t Transform::GetDepth() const
{
    int32_t depth = 0;
    for (const Transform* ancestor = m_Father; ancestor != nullptr; ancestor = ancestor->m_Father)
        ++depth;
    return depth;
}

// The walk starts at the transform itself, so a transform counts as a child of itself.
bool Transform::IsChildOf(const Transform& other) const
{
    for (const Transform* ancestor = this; ancestor != nullptr; ancestor = ancestor->m_Father)
        if (ancestor == &other)
            return true;
    return false;
}

bool IsTransformChildOf(const Transform& transform, const Transform& other)
{
    return transform.IsChildOf(other);
}

// Returns the number of children when the transform is not among them; callers must test for that
// before indexing.
size_t Transform::FindChild(const Transform* child) const
{
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (m_Children[i] == child)
            return i;
    return m_Children.size();
}

// A root reports 0, the same as a first child, so the result alone does not tell them apart.
int32_t Transform::GetSiblingIndex() const
{
    return m_Father != nullptr ? int32_t(m_Father->FindChild(this)) : 0;
}

Transform* Transform::GetPreviousSibling() const
{
    if (m_Father == nullptr)
        return nullptr;
    const size_t index = m_Father->FindChild(this);
    return index > 0 && index < m_Father->m_Children.size() ? m_Father->m_Children[index - 1] : nullptr;
}

void Transform::SetSiblingIndex(int32_t index, bool notify)
{
    Transform* parent = m_Father;
    if (parent == nullptr)
        return;
    NoteHierarchyChange();
    dynamic_array<Transform*>& siblings = parent->m_Children;
    const size_t count = siblings.size();
    const size_t current = parent->FindChild(this);
    if (index >= 0 && size_t(index) < count && size_t(index) == current)
        return;
    // Clamps to the last position. A negative index turns into a large unsigned value, so with
    // four children -1 gives 3.
    const size_t target = uint32_t(index) > uint32_t(count - 1) ? count - 1 : size_t(index);
    // The target is a position in the finished list. Moving A to 2 in [A, B, C, D] first leaves
    // [B, C, D], then gives [B, C, A, D].
    siblings.erase(siblings.begin() + current);
    siblings.insert(siblings.begin() + target, this);

    // The hierarchy keeps its own order, so the transform's whole range, descendants included, is
    // moved to match the child list.
    if (hierarchy != nullptr)
    {
        const uint32_t last = GetLastDescendantIndex();
        hierarchy->UnlinkRange(hierarchyIndex, last);
        // The list is already in its new order here, so target - 1 is the new predecessor. The
        // range goes behind that sibling's last descendant, or directly behind the parent when it
        // comes first.
        const uint32_t after = target == 0 ? parent->hierarchyIndex : siblings[target - 1]->GetLastDescendantIndex();
        hierarchy->LinkRangeAfter(after, hierarchyIndex, last);
    }

    // Both orders are updated by now; without notify only the change reports and the message are
    // left out.
    if (!notify)
        return;
    if (hierarchy != nullptr)
    {
        if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
            dispatch->NotifyAncestors(*hierarchy, int32_t(parent->hierarchyIndex), TransformHierarchyChangeDispatch::kChildrenChanged);
        if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
            FlagPoseChange(0, dispatch->GetMaskForFlags(TransformChangeDispatch::kSiblingOrder), 0);
        NotifyChangeDispatch();
    }
    MessageData noData;
    SendMessageToGameObject(parent->GetGameObjectPtr(), kOnTransformChildrenChanged, noData);
}

// A null sibling means the first position. A sibling under another father, or the transform
// itself, changes nothing.
void Transform::PlaceAfterSibling(Transform* sibling, bool notify)
{
    if (sibling == nullptr)
    {
        SetSiblingIndex(0, notify);
        return;
    }
    if (sibling == this || sibling->m_Father != m_Father)
        return;
    if (m_Father == nullptr)
    {
        SetSiblingIndex(0, notify);
        return;
    }
    for (const Transform* ancestor = m_Father; ancestor != nullptr; ancestor = ancestor->m_Father)
        if (ancestor == this)
            return;
    const size_t s = m_Father->FindChild(sibling);
    const size_t t = m_Father->FindChild(this);
    // Taking this transform out shifts later siblings down by one, which decides the index. In [A,
    // B, C, D], placing D after A uses 0 + 1 and gives [A, D, B, C]; placing A after C uses 2 and
    // gives [B, C, A, D].
    SetSiblingIndex(int32_t(t > s ? s + 1 : s), notify);
}

// A transform linked into a scene's root list answers with its own scene field; any other one
// takes the field of its root.
Scene* Transform::GetScene()
{
    if (sceneRootNode.IsInList())
        return scene;
    return GetRoot().scene;
}

// Only the transform at index 0 destroys the hierarchy; the others just drop their pointer.
// Destroying it does not clear the pointers of those others, so each needs its own release.
void Transform::ReleaseHierarchy()
{
    if (hierarchy != nullptr && hierarchyIndex == 0)
        TransformHierarchy::Destroy(hierarchy);
    hierarchy = nullptr;
}

Transform* Transform::FindByPath(const char* path, bool activeOnly)
{
    return FindByPathNested(path != nullptr ? path : "", activeOnly);
}

// Resolves one segment per call and hands the rest to the transform it found. An empty path gives
// the transform itself, so "Arm/" finds the same child as "Arm".
Transform* Transform::FindByPathNested(const char* path, bool activeOnly)
{
    FindByPathDepthScope depth;
    if (depth.TooDeep())
        return nullptr;
    if (path[0] == '\0')
        return this;
    if (path[0] == '/')
        return FindGameObjectByPath(path);

    const char* slash = strchr(path, '/');
    const size_t length = slash != nullptr ? size_t(slash - path) : strlen(path);
    const char* rest = slash != nullptr ? slash + 1 : nullptr;

    if (length == 2 && path[0] == '.' && path[1] == '.')
    {
        if (m_Father == nullptr || rest == nullptr)
            return m_Father;
        // The active test covers only the direct children of the transform where the lookup began;
        // deeper levels pass false.
        return m_Father->FindByPathNested(rest, false);
    }

    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        Transform* child = m_Children[i];
        if (activeOnly)
        {
            GameObject* gameObject = child->GetGameObjectPtr();
            if (gameObject == nullptr || !gameObject->IsActive())
                continue;
        }
        if (!NameEquals(*child, path, length))
            continue;
        if (rest == nullptr)
            return child;
        // A failed rest does not end the search: a later sibling of the same name may still hold
        // the remaining path.
        if (Transform* found = child->FindByPathNested(rest, false))
            return found;
    }
    return nullptr;
}

// Depth-first with the transform itself tested first, so a match deep under the first child wins
// over the second child. The name must not be null.
Transform* Transform::FindDescendantByName(const char* name)
{
    if (strcmp(TransformName(*this), name) == 0)
        return this;
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (Transform* found = m_Children[i]->FindDescendantByName(name))
            return found;
    return nullptr;
}

namespace
{
// One of the active lists, in order; a match needs the GameObject's name to be the
// whole first segment of the path, not merely a prefix of it ("/BC" must not find
// child C of a root "B").
Transform* FindInActiveList(const ActiveListNode& sentinel, const char* path, bool rootsOnly)
{
    for (const ActiveListNode* node = sentinel.next; node != nullptr && node != &sentinel; node = node->next)
    {
        GameObject* gameObject = node->owner;
        if (gameObject == nullptr)
            continue;
        const char* name = gameObject->GetName();
        const size_t length = strlen(name);
        // After strncmp matches the full name, the path has at least that many characters, so
        // reading path[length] stays inside the string.
        if (strncmp(name, path, length) != 0 || (path[length] != '\0' && path[length] != '/'))
            continue;
        const char* rest = path + length;
        if (*rest == '/')
            ++rest;
        Transform* transform = gameObject->GetTransformPtr();
        if (transform == nullptr || (rootsOnly && transform->GetParent() != nullptr))
            continue;
        if (*rest == '\0')
            return transform;
        // Passes true, so the direct children of the matched object must be active to be followed.
        if (Transform* found = transform->FindByPath(rest, true))
            return found;
    }
    return nullptr;
}
}

Transform* FindGameObjectByPath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    // A leading slash limits the first segment to transforms without a parent; without it any
    // listed object may match.
    const bool rootsOnly = path[0] == '/';
    if (rootsOnly)
        ++path;
    if (path[0] == '\0')
        return nullptr;
    const ActiveGameObjectLists* lists = GameObject::GetActiveGameObjectLists();
    if (lists == nullptr)
        return nullptr;
    // Tagged objects are searched first and win over an untagged one that matches the same path.
    if (Transform* found = FindInActiveList(lists->taggedList, path, rootsOnly))
        return found;
    return FindInActiveList(lists->untaggedList, path, rootsOnly);
}

void AppendPathComponent(EngineString& path, const char* name)
{
    if (path.empty())
    {
        path.assign(name);
        return;
    }
    path.append("/");
    path.append(name);
}

// The result leaves out root itself and is empty when both are the same. With a null root, or one
// that is not an ancestor, the path starts at the topmost transform.
EngineString CalculateTransformPath(const Transform& transform, const Transform* root)
{
    EngineString path(kMemString);
    if (&transform == root)
        return path;
    dynamic_array<const Transform*> chain(kMemTempAlloc);
    chain.reserve(32);
    for (const Transform* t = &transform; t != nullptr && t != root; t = t->GetParent())
        chain.push_back(t);
    path.reserve(512);
    // The chain runs from the transform upwards, so it is read backwards. [Hand, Arm, Body] gives
    // "Body/Arm/", and the transform's own name follows without a slash.
    for (size_t i = chain.size(); i-- > 1;)
    {
        path.append(TransformName(*chain[i]));
        path.append("/");
    }
    path.append(TransformName(transform));
    return path;
}
