/*
 * Repairs a GameObject's component list and the links between it and its components.
 * CheckConsistency runs five steps in a fixed order: it first drops duplicate and unloadable
 * entries, then refreshes type indices and owner pointers, and finally leaves the transforms to
 * FixTransformComponents. That method folds surplus transforms of non-persistent objects into one
 * through MergeTransform, which rewires scene roots, parent slot and children before the surplus
 * one is deleted. Later steps dereference components without a null check, so they depend on the
 * earlier ones having run.
 */
#include "Runtime/objects/GameObject.h"

#include "Runtime/objects/Component.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
constexpr uint32_t kHideFlagsOfForeignComponent = 61;

void LogRepair(const EngineString& message, const GameObject& gameObject)
{
    LogMessage(message.c_str(), 0, "", __LINE__, 1, gameObject.GetInstanceID());
}

// An empty entry counts as ID 0, so several empty entries compare as duplicates of one another.
int32_t EntryInstanceID(const ComponentPair& pair)
{
    return pair.component != nullptr ? pair.component->GetInstanceID() : 0;
}

// Gives an empty string, not null, for a negative or unknown index, so the result can go straight
// into a %s format.
const char* TypeNameOfIndex(int32_t typeIndex)
{
    const TypeRecord* type = typeIndex >= 0 ? GetTypeByRuntimeIndex(uint32_t(typeIndex)) : nullptr;
    return type != nullptr ? type->className : "";
}

void AddRoot(Scene& scene, Transform& transform)
{
    if (const SceneRootListAccess* scenes = GetSceneRootListAccess())
        scenes->addRootTransform(scene, transform);
}

void RemoveRoot(Transform& transform)
{
    if (const SceneRootListAccess* scenes = GetSceneRootListAccess())
        scenes->removeRootTransform(transform);
}

// Moves the source's place in the tree (scene, parent slot, children) to the target
// and, on request, its local pose.
void MergeTransform(Transform& source, Transform& target, bool copyPose)
{
    // The old roots are noted before any link changes, because they can no longer be reached from
    // the source once it is detached. Null means the transform had no parent.
    Transform* sourceRoot = source.GetParent() != nullptr ? &source.GetRoot() : nullptr;
    Transform* targetRoot = target.GetParent() != nullptr ? &target.GetRoot() : nullptr;
    source.DissolveHierarchy();
    target.DissolveHierarchy();
    // The pose is copied out now and applied at the very end, after the tree has been rebuilt.
    const Vector3f position = source.GetSerializedLocalPosition();
    const Quaternionf rotation = source.GetSerializedLocalRotation();
    const Vector3f scale = source.GetSerializedLocalScale();

    Scene* sourceScene = source.GetSceneField();
    if (sourceScene != nullptr && sourceScene != target.GetSceneField())
    {
        if (target.GetSceneField() != nullptr)
            RemoveRoot(target);
        AddRoot(*sourceScene, target);
    }

    // The source's slot in its parent goes to the target if the target has no parent; otherwise
    // the target stays where it is and the slot is closed. Siblings A, source, B become A, target,
    // B in the first case, which keeps the sibling order, and A, B in the second.
    if (Transform* parent = source.GetParent())
    {
        source.SetParentInternal(nullptr);
        dynamic_array<Transform*>& siblings = parent->GetChildrenInternal();
        for (size_t i = 0; i < siblings.size(); ++i)
        {
            if (siblings[i] != &source)
                continue;
            if (target.GetParent() != nullptr)
                siblings.erase(siblings.begin() + i);
            else
            {
                RemoveRoot(target);
                siblings[i] = &target;
                target.SetParentInternal(parent);
            }
            break;
        }
    }

    dynamic_array<Transform*>& sourceChildren = source.GetChildrenInternal();
    dynamic_array<Transform*>& targetChildren = target.GetChildrenInternal();
    // Children are appended behind the target's own. One that already names the target as its
    // parent is not added again.
    for (Transform* child : sourceChildren)
    {
        if (child == nullptr || child->GetParent() == &target)
            continue;
        child->SetParentInternal(&target);
        targetChildren.push_back(child);
    }
    sourceChildren.Deallocate();

    // Both hierarchies were dissolved above, so the target's is built anew and the trees it and
    // the source came from are restored from their roots.
    target.BuildTransformHierarchy();
    if (sourceRoot != nullptr)
        sourceRoot->EnsureHierarchy();
    if (targetRoot != nullptr)
        targetRoot->EnsureHierarchy();

    if (copyPose)
    {
        target.SetLocalPositionNoNotify(position);
        target.SetLocalRotationNoNotify(rotation);
        target.SetLocalScaleNoNotify(scale);
        // A RectTransform also takes x and y as its anchored position: a local position of (3, 4,
        // 5) gives (3, 4).
        if (target.GetType() == &RectTransform::s_TypeRecord)
            static_cast<RectTransform&>(target).SetAnchoredPositionRaw(Vector2f(position.x, position.y));
    }
}
}

void GameObject::CheckConsistency()
{
    NoteHierarchyChange();
    // 1. The same component listed twice: the first entry stays.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        // For the IDs 7, 0, 7, 0 this step leaves 7, 0, and the next step removes the remaining 0.
        const int32_t id = EntryInstanceID(m_Component[i]);
        for (size_t j = i + 1; j < m_Component.size();)
        {
            if (EntryInstanceID(m_Component[j]) != id)
            {
                ++j;
                continue;
            }
            LogRepair(FormatString("Object %s (named '%s') has multiple entries of the same %s component. Removing it!", GetType()->className,
                          GetName(), TypeNameOfIndex(m_Component[i].typeIndex)),
                *this);
            m_Component.erase(m_Component.begin() + j);
        }
    }
    // 2. Components that cannot be loaded.
    for (size_t i = 0; i < m_Component.size();)
    {
        const int32_t id = EntryInstanceID(m_Component[i]);
        if (id != 0 && (FindInstanceIDInTable(id) != nullptr || IsObjectAvailableByInstanceID(id)))
        {
            ++i;
            continue;
        }
        LogRepair(EngineString("Component could not be loaded when loading game object. Cleaning up!"), *this);
        m_Component.erase(m_Component.begin() + i);
    }
    // 3. Type indices from the components themselves.
    for (ComponentPair& pair : m_Component)
        pair = ComponentPair::FromComponent(pair.component);
    // 4. Back references.
    for (size_t i = 0; i < m_Component.size();)
    {
        // Cannot be null here, since step 2 removed the entries with ID 0.
        Component* component = m_Component[i].component;
        GameObject* owner = component->GetGameObjectPtr();
        if (owner == this)
        {
            ++i;
            continue;
        }
        if (owner == nullptr)
        {
            component->SetGameObjectInternal(this);
            LogRepair(FormatString("Component (%s) has a broken GameObject reference. Fixing!", component->GetType()->className), *this);
            ++i;
            continue;
        }
        LogRepair(FormatString("Failed to load component (%s)! Removing it!", component->GetType()->className), *this);
        // The component belongs to another GameObject. It is flagged and its entry dropped here,
        // but it is neither deleted nor is its owner pointer changed.
        component->SetHideFlags(kHideFlagsOfForeignComponent);
        m_Component.erase(m_Component.begin() + i);
    }
    // 5. Exactly one Transform.
    if (!FixTransformComponents())
    {
        if (IsPersistent())
            LogRepair(EngineString("Prefab has multiple Transform components! Removing them automatically would not be safe."), *this);
        else
            LogRepair(EngineString("GameObject has multiple Transform components! Merged into single one."), *this);
    }
}

// Leaves one transform at the front of the list and returns true if at most one was found, which
// includes the case where one had to be added. A persistent object with several returns false at
// the second one, with its list unchanged.
bool GameObject::FixTransformComponents()
{
    NoteHierarchyChange();
    Transform* kept = nullptr;
    size_t keptIndex = 0;
    int32_t found = 0;
    bool merged = false;
    // The entry goes first and the object is deleted last, because the message still carries a
    // pointer to it. Erasing moves later entries down by one, which is why the loop does not
    // advance i after a removal.
    auto removeTransform = [this](size_t index) {
        Transform* removed = static_cast<Transform*>(m_Component[index].component);
        m_Component.erase(m_Component.begin() + index);
        removed->SetGameObjectInternal(nullptr);
        MessageData data;
        data.SetObject(&Component::s_TypeRecord, removed);
        SendMessage(kOnDidRemoveComponent, data);
        UpdateSupportedMessages();
        DeleteObject(removed);
    };
    for (size_t i = 0; i < m_Component.size();)
    {
        Component* component = m_Component[i].component;
        if (component == nullptr || !component->IsDerivedFrom(&Transform::s_TypeRecord))
        {
            ++i;
            continue;
        }
        Transform* transform = static_cast<Transform*>(component);
        ++found;
        if (kept == nullptr)
        {
            kept = transform;
            keptIndex = i;
            ++i;
            continue;
        }
        if (IsPersistent())
            return false;
        // Transforms of the same type hand over their place in the tree but not their pose. After
        // a mixed pair has been merged this holds for any further one too, so the pose taken from
        // that pair is not overwritten.
        if (merged || transform->GetType() == kept->GetType())
        {
            MergeTransform(*transform, *kept, false);
            removeTransform(i);
        }
        else if (kept->GetType() == &RectTransform::s_TypeRecord)
        {
            MergeTransform(*transform, *kept, true);
            removeTransform(i);
            merged = true;
        }
        else
        {
            MergeTransform(*kept, *transform, true);
            removeTransform(keptIndex);
            kept = transform;
            // Removing the earlier entry shifted this one down. With Transform, A, RectTransform,
            // B and i at 2, the list becomes A, RectTransform, B: the kept index is 1 and i
            // already points at B.
            keptIndex = i - 1;
            merged = true;
        }
    }
    if (found == 0)
    {
        LogRepair(EngineString("Transform component could not be found on game object. Adding one!"), *this);
        AddComponentWithoutChecks(*this, &Transform::s_TypeRecord);
        keptIndex = m_Component.size() - 1;
    }
    // The upper bound also covers a list that is still empty after the add: size() - 1 then wraps
    // to the largest size_t and the move is skipped.
    if (keptIndex != 0 && keptIndex < m_Component.size())
    {
        const ComponentPair pair = m_Component[keptIndex];
        m_Component.erase(m_Component.begin() + keptIndex);
        m_Component.insert(m_Component.begin(), pair);
    }
    return found <= 1;
}
