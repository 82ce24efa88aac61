/*
 * Keeps a transform tree in two forms at once: the object links (m_Father, m_Children) and one
 * TransformHierarchy for the tree, whose arrays hold local poses, parent slots and change masks by
 * hierarchyIndex. Awake or EnsureHierarchy builds the storage from the links; SetParent changes
 * the links first, then MoveSubtreeInStorage makes the slots match. Pose changes are flagged in
 * the masks, after which the hierarchy is listed with the change dispatch. Several methods read
 * hierarchy without a null test, so the storage must exist before they run. The local pose members
 * seed new storage and take the pose back when it is dissolved.
 */
#include "Runtime/objects/Transform.h"

#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/threads/Log.h"

TypeRecord Transform::s_TypeRecord;

namespace
{
// Index of the change system behind GetHasChanged, and so its bit position in the 64-bit masks; -1
// while it is not registered.
int32_t s_HasChangedSystem = -1;

// Gives 0 while the system is unregistered, so tests against the mask read as "not changed" and no
// shift by a negative count happens. System 3 would give 1 << 3 = 8.
uint64_t HasChangedBit()
{
    return s_HasChangedSystem >= 0 ? uint64_t(1) << s_HasChangedSystem : 0;
}

// The receiver cast relies on the registration under Transform's type record, the component cast
// on the Component record registered with it. A message without an object is ignored.
void OnDidAddComponent(Object* receiver, int32_t, MessageData& data)
{
    if (const Object* component = data.GetObject())
        static_cast<Transform*>(receiver)->AddInterestForComponent(static_cast<const Component&>(*component));
}

void OnDidRemoveComponent(Object* receiver, int32_t, MessageData& data)
{
    if (const Object* component = data.GetObject())
        static_cast<Transform*>(receiver)->RemoveInterestForComponent(static_cast<const Component&>(*component));
}

// Runs as the type's initializeClass hook; CleanupTransformClass undoes the change system
// registration. Without a change dispatch the index stays -1 and the has-changed flag reads false.
void InitializeTransformClass()
{
    GetMessageHandler().RegisterMessageCallback(&Transform::s_TypeRecord, kOnDidAddComponent, OnDidAddComponent, &Component::s_TypeRecord);
    GetMessageHandler().RegisterMessageCallback(&Transform::s_TypeRecord, kOnDidRemoveComponent, OnDidRemoveComponent, &Component::s_TypeRecord);
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        s_HasChangedSystem = dispatch->RegisterSystem("gHasChangedDeprecatedSystem", &Transform::s_TypeRecord,
            TransformChangeDispatch::kPosition | TransformChangeDispatch::kRotation | TransformChangeDispatch::kScale);
        // Has to follow the assignment of s_HasChangedSystem: before it HasChangedBit gives 0 and
        // no system would be ignored.
        dispatch->listIgnoredSystems = HasChangedBit();
    }
}

void CleanupTransformClass()
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->UnregisterSystem(s_HasChangedSystem);
    // Back to unregistered, so HasChangedBit gives 0 again and no stale bit is used after the
    // system is gone.
    s_HasChangedSystem = -1;
}

// One step of the depth-first walks over the object links.
struct TreeStep
{
    Transform* transform;
    // Slot of the parent in the hierarchy being built, -1 for the root.
    int32_t parentSlot;
};
}

Transform::Transform(MemoryLabel label, CreationMode mode)
    : Component(label, mode)
    , m_LocalRotation(Quaternionf::identity)
    , m_LocalPosition(Vector3f::zero)
    , m_LocalScale(Vector3f::one)
    , m_Children(label)
{
    sceneRootNode.owner = this;
}

Transform::~Transform() = default;

void Transform::Reset()
{
    m_LocalRotation = Quaternionf::identity;
    m_LocalPosition = Vector3f::zero;
    m_LocalScale = Vector3f::one;
}

// Makes sure the storage exists, pushes the serialized pose into it on a default awake, and lists
// a root with a scene. The integrating scene is preferred; the active scene is the fallback.
// Persistent transforms and children are not listed.
void Transform::Awake(int32_t mode)
{
    Component::Awake(mode);
    if (hierarchy == nullptr)
        BuildTransformHierarchy();
    if (mode == kAwakeDefault)
    {
        // Storage that existed before this call still holds the older pose, so the members are
        // written into it again, then flagged and listed for the systems that follow position,
        // rotation or scale.
        ApplySerializedPoseToHierarchy();
        const uint64_t pose = hierarchy->positionChangeSystems | hierarchy->rotationChangeSystems | hierarchy->scaleChangeSystems;
        FlagPoseChange(hierarchy->selfChangeSystems, pose, 0);
        NotifyChangeDispatch();
    }
    // Already listed, for example by an earlier awake; adding the node a second time must not
    // happen.
    if (sceneRootNode.IsInList())
        return;
    const SceneRootListAccess* scenes = GetSceneRootListAccess();
    if (scenes == nullptr)
        return;
    Scene* target = scenes->getIntegratingScene();
    if (target == nullptr)
        target = scenes->getActiveScene();
    if (IsRootAndNotPersistent() && target != nullptr)
        scenes->addRootTransform(*target, *this);
}

void Transform::CleanupOnMainThread()
{
    // Leaves the scene's root list before the storage is released. A transform with a father is
    // not removed here, since the list holds roots.
    if (m_Father == nullptr && sceneRootNode.IsInList())
        if (const SceneRootListAccess* scenes = GetSceneRootListAccess())
            scenes->removeRootTransform(*this);
    ReleaseHierarchy();
}

Transform& Transform::GetRoot()
{
    Transform* root = this;
    while (root->m_Father != nullptr)
        root = root->m_Father;
    return *root;
}

// Counts this transform too, so the result is at least 1 and BuildTransformHierarchy can subtract
// one from it. An explicit stack replaces recursion, so a deep tree does not use up the call
// stack.
uint32_t Transform::CountSubtree() const
{
    uint32_t count = 0;
    dynamic_array<const Transform*> pending(kMemTempAlloc);
    pending.push_back(this);
    while (!pending.empty())
    {
        const Transform* transform = pending.back();
        pending.pop_back();
        ++count;
        for (const Transform* child : transform->m_Children)
            pending.push_back(child);
    }
    return count;
}

// Rebuilds the storage of the whole tree, from the root down, whichever transform it is called on.
// Slots are numbered in pre-order: for A with children B and D, where B has child C, the slots are
// A 0, B 1, C 2, D 3. Transforms that had storage keep their pose, masks and ids; the others start
// from their serialized pose.
void Transform::BuildTransformHierarchy()
{
    Transform& root = GetRoot();
    TransformHierarchy* old = root.hierarchy;
    const uint32_t count = root.CountSubtree();
    TransformHierarchy* built = TransformHierarchy::Create(count, root.GetMemoryLabel());
    built->TakeFreeSlots(count - 1);

    TransformChangeDispatch* changeDispatch = GetTransformChangeDispatch();
    TransformHierarchyChangeDispatch* hierarchyDispatch = GetTransformHierarchyChangeDispatch();
    // Other trees' storage that transforms of this tree still held slot 0 of (after
    // links were changed without the storage) is freed with the old hierarchy.
    dynamic_array<TransformHierarchy*> replaced(kMemTempAlloc);

    // Pre-order over the object links.
    dynamic_array<TreeStep> pending(kMemTempAlloc);
    pending.push_back(TreeStep{&root, -1});
    uint32_t counter = 0;
    while (!pending.empty())
    {
        const TreeStep step = pending.back();
        pending.pop_back();
        Transform* x = step.transform;
        const uint32_t slot = counter++;
        TransformHierarchy* previous = x->hierarchy;
        const uint32_t previousIndex = x->hierarchyIndex;
        // The old storage cannot be freed yet, because transforms visited later may still copy
        // from it. Testing for slot 0 lists such a storage once, through the transform that holds
        // that slot.
        if (previous != nullptr && previous != old && previousIndex == 0)
            replaced.push_back(previous);
        // Set before the pose is written below: ApplySerializedPoseToHierarchy finds its target
        // through these two fields.
        x->hierarchy = built;
        x->hierarchyIndex = slot;
        built->parentIndices[slot] = step.parentSlot;
        built->transforms[slot] = x;
        // Existing storage is the newer source: the serialized members are brought up to date only
        // when the pose is copied back, so reading them here could lose changes.
        if (previous != nullptr)
        {
            built->localTransforms[slot] = previous->localTransforms[previousIndex];
            built->transformTypes[slot] = previous->transformTypes[previousIndex];
            built->changeMasks[slot] = previous->changeMasks[previousIndex];
            built->interestMasks[slot] = previous->interestMasks[previousIndex];
            built->hierarchyInterestMasks[slot] = previous->hierarchyInterestMasks[previousIndex];
            built->transformIds[slot] = previous->transformIds[previousIndex];
        }
        else
        {
            x->ApplySerializedPoseToHierarchy();
            // A transform new to storage starts with its has-changed flag set and interested in
            // that system; the dispatches then work out the interest of the other systems.
            built->changeMasks[slot] = HasChangedBit();
            built->interestMasks[slot] = HasChangedBit();
            built->hierarchyInterestMasks[slot] = 0;
            built->transformIds[slot] = -1;
            if (changeDispatch != nullptr)
                changeDispatch->RecomputeInterest(*built, slot);
            if (hierarchyDispatch != nullptr)
                hierarchyDispatch->RecomputeInterest(*built, slot);
        }
        built->combinedChangeMask |= built->changeMasks[slot];
        built->deepChildCounts[slot] = 1;
        // Pushed last to first, so the first child is popped first and slots follow sibling order.
        for (size_t i = x->m_Children.size(); i-- > 0;)
            pending.push_back(TreeStep{x->m_Children[i], int32_t(slot)});
    }

    // Parents precede their children in pre-order, so one backward pass sums the
    // subtree sizes.
    for (uint32_t slot = count; slot-- > 1;)
        built->deepChildCounts[built->parentIndices[slot]] += built->deepChildCounts[slot];

    // The new storage is listed before the old one is freed; the transforms already point to the
    // new one by now.
    if (changeDispatch != nullptr)
        changeDispatch->ListHierarchy(*built);
    TransformHierarchy::Destroy(old);
    for (TransformHierarchy* other : replaced)
        TransformHierarchy::Destroy(other);
    if (hierarchyDispatch != nullptr)
        hierarchyDispatch->NotifySubtree(*built, 0, TransformHierarchyChangeDispatch::kStorageRebuilt);
}

uint64_t Transform::GetHasChangedBit()
{
    return HasChangedBit();
}

void Transform::EnsureHierarchy()
{
    if (hierarchy == nullptr)
        BuildTransformHierarchy();
}

// Makes room for additional more transforms in this tree. Slot 0 counts the whole tree, so with 5
// transforms and 4 to add, 9 are needed: a capacity of 9 stays, one of 8 grows to 18. Growing
// replaces the storage, so a hierarchy pointer or slot read earlier must be read again.
void Transform::EnsureHierarchyCapacity(uint32_t additional)
{
    const uint32_t needed = hierarchy->deepChildCounts[0] + additional;
    if (hierarchy->capacity < needed)
        SetHierarchyCapacity(2 * needed);
}

// Moves the whole tree into new storage of the given capacity, with the root in slot 0. The
// transforms are rebound before the old storage is destroyed, and both dispatches are told about
// the replacement.
void Transform::SetHierarchyCapacity(uint32_t capacity)
{
    TransformHierarchy* old = hierarchy;
    if (capacity == old->capacity)
        return;
    TransformHierarchy* moved = TransformHierarchy::Create(capacity, old->transforms[0]->GetMemoryLabel());
    old->CopySubtreeToFront(0, *moved, 0, 0, 0, false);
    moved->RebindSubtree(0);
    TransformHierarchy::Destroy(old);
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->ListHierarchy(*moved);
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->NotifySubtree(*moved, 0, TransformHierarchyChangeDispatch::kStorageRebuilt);
}

// Follows the last child down through the object links; a leaf gives its own slot. In the
// depth-first chain the subtree is the run from hierarchyIndex to this slot, which is what
// UnlinkRange and ReleaseSlots are given. The answer is right only while m_Children agrees with
// the chain.
uint32_t Transform::GetLastDescendantIndex() const
{
    const Transform* last = this;
    while (!last->m_Children.empty())
        last = last->m_Children.back();
    return last->hierarchyIndex;
}

// Drops the storage of the whole tree, not just of this subtree, walking the slot chain from slot
// 0 until a negative next index. A later BuildTransformHierarchy starts again from the poses saved
// here.
void Transform::DissolveHierarchy()
{
    TransformHierarchy* dissolved = hierarchy;
    if (dissolved == nullptr)
        return;
    for (int32_t slot = 0; slot >= 0; slot = dissolved->nextIndices[slot])
    {
        Transform* transform = dissolved->transforms[slot];
        // Must come before the pointer is cleared, since the copy reads the pose through
        // hierarchy.
        transform->CopyHierarchyPoseToSerialized();
        transform->hierarchy = nullptr;
    }
    TransformHierarchy::Destroy(dissolved);
}

// Cuts this transform from its parent during destruction. Observers hear of it while the subtree
// is still linked. The slots are given back only when the GameObject is being destroyed; in other
// modes just the object link goes. A root stops early, as it has no parent to update.
void Transform::RemoveFromParentForDestroy(int32_t mode)
{
    if (hierarchy != nullptr)
    {
        if (mode == kDestroyingGameObject)
            if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
                dispatch->NotifySubtree(*hierarchy, hierarchyIndex, TransformHierarchyChangeDispatch::kAboutToBeDestroyed);
        hierarchy->ReleaseTransformIds(hierarchyIndex);
    }
    Transform* parent = m_Father;
    if (parent == nullptr)
        return;
    parent->RemoveChild(this);
    if (mode != kDestroyingGameObject || hierarchy == nullptr)
        return;
    // Both are read while the subtree is still in the chain. For a subtree of 3 the counts from
    // the parent's slot on are then lowered by 3.
    const uint32_t last = GetLastDescendantIndex();
    const int32_t count = int32_t(hierarchy->deepChildCounts[hierarchyIndex]);
    hierarchy->UnlinkRange(hierarchyIndex, last);
    hierarchy->ReleaseSlots(hierarchyIndex, last);
    hierarchy->AddToDeepChildCounts(int32_t(parent->hierarchyIndex), -count);
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->NotifyAncestors(*hierarchy, int32_t(parent->hierarchyIndex), TransformHierarchyChangeDispatch::kChildrenChanged);
    MessageData data;
    SendMessageToGameObject(parent->GetGameObjectPtr(), kOnTransformChildrenChanged, data);
}

void Transform::ApplySerializedPoseToHierarchy()
{
    hierarchy->SetLocalTRS(hierarchyIndex, m_LocalPosition, m_LocalRotation, m_LocalScale);
}

// The reverse of ApplySerializedPoseToHierarchy: storage to members. Both need a hierarchy.
void Transform::CopyHierarchyPoseToSerialized()
{
    const TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    m_LocalPosition = trs.position;
    m_LocalRotation = trs.rotation;
    m_LocalScale = trs.scale;
}

// Changes just this transform's child list; the child's m_Father and the storage are left to the
// caller. Returns right after the erase, because the iterator is no longer valid. A transform that
// is not a child is ignored.
void Transform::RemoveChild(Transform* child)
{
    NoteHierarchyChange();
    for (Transform** it = m_Children.begin(); it != m_Children.end(); ++it)
    {
        if (*it == child)
        {
            m_Children.erase(it);
            return;
        }
    }
}

namespace
{
// A null transform, or one without a GameObject, counts as not being destroyed, so SetParent can
// pass a null new parent.
bool IsBeingDestroyed(const Transform* transform)
{
    const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    return gameObject != nullptr && (gameObject->GetActivationState() & GameObject::kBeingDestroyed) != 0;
}

bool IsChangingActivation(const Transform* transform)
{
    const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
    const int32_t changing = GameObject::kActivatingChildren | GameObject::kActivatingComponents | GameObject::kDeactivatingChildren
        | GameObject::kDeactivatingComponents;
    return gameObject != nullptr && (gameObject->GetActivationState() & changing) != 0;
}
}

// Moves this subtree under newParent, or makes it a root when null. Returns true without any
// message when the parent is already the same, and false when the move is refused. The order
// matters: world pose read, links changed, storage moved, pose written back, dispatches notified,
// messages sent, scene root list updated.
bool Transform::SetParent(Transform* newParent, uint32_t flags)
{
    Transform* oldParent = m_Father;
    if (newParent == oldParent)
        return true;
    if (IsBeingDestroyed(this) || IsBeingDestroyed(newParent))
        return false;
    if (IsChangingActivation(oldParent) || IsChangingActivation(newParent))
    {
        LogMessage("Cannot change GameObject hierarchy while activating or deactivating the parent.", 0, "", __LINE__, 0x1,
            GetInstanceID());
        return false;
    }
    // Refuses a cycle: if this transform is newParent or one of its ancestors, the subtree would
    // end up inside itself.
    for (const Transform* ancestor = newParent; ancestor != nullptr; ancestor = ancestor->m_Father)
        if (ancestor == this)
            return false;

    // With kRelinkOnly the storage is left as it was, without messages or pose work, and
    // kWorldPositionStays has no effect.
    const bool relinkOnly = (flags & kRelinkOnly) != 0;
    const bool keepWorld = !relinkOnly && (flags & kWorldPositionStays) != 0;
    MessageData noData;
    if (!relinkOnly)
    {
        EnsureHierarchy();
        if (newParent != nullptr)
            newParent->EnsureHierarchy();
        SendMessageToHierarchy(kOnBeforeTransformParentChanged, noData);
    }

    Vector3f worldPosition;
    Quaternionf worldRotation;
    Matrix3x3f worldScale;
    RectTransform* rectTransform = IsDerivedFrom(&RectTransform::s_TypeRecord) ? static_cast<RectTransform*>(this) : nullptr;
    Vector3f worldPivot;
    Vector2f worldSize;
    // Read before links and storage change; afterwards the same local pose would resolve against
    // the new parent.
    if (keepWorld)
    {
        hierarchy->GetWorldPositionAndRotation(hierarchyIndex, worldPosition, worldRotation);
        worldScale = hierarchy->GetWorldScaleMatrix(hierarchyIndex, worldRotation);
        if (rectTransform != nullptr)
            rectTransform->GetWorldPivotAndSize(worldPivot, worldSize);
    }

    // Done before afterSlot is looked up. With A 0, B 1, C 2 in a chain and C moving to A, the
    // last descendant of A is now B, slot 1; with C still linked it would be C itself, inside the
    // run being moved.
    if (oldParent != nullptr)
        oldParent->RemoveChild(this);
    uint32_t afterSlot = 0;
    if (newParent != nullptr)
    {
        if (!relinkOnly)
        {
            const bool crossesHierarchies = oldParent == nullptr || oldParent->hierarchy != newParent->hierarchy;
            // Free slots are needed only when the subtree comes from other storage. This may
            // replace newParent's storage, so it precedes the lookup of afterSlot.
            if (crossesHierarchies)
                newParent->EnsureHierarchyCapacity(hierarchy->deepChildCounts[hierarchyIndex]);
            afterSlot = newParent->GetLastDescendantIndex();
        }
        NoteHierarchyChange();
        // Appended after afterSlot is known; otherwise the lookup would end inside the moved
        // subtree.
        newParent->m_Children.push_back(this);
    }
    m_Father = newParent;
    if (relinkOnly)
    {
        UpdateSceneRootListAfterParentChange(oldParent, newParent);
        return true;
    }

    const uint32_t kinds = MoveSubtreeInStorage(oldParent, newParent, afterSlot);
    TransformChangeDispatch* changeDispatch = GetTransformChangeDispatch();
    if (changeDispatch != nullptr)
    {
        // World values can change for the whole subtree even if the local pose does not, so
        // position, rotation, scale and parent are flagged for this transform and its descendants.
        const uint64_t moved = changeDispatch->GetMaskForFlags(
            TransformChangeDispatch::kPosition | TransformChangeDispatch::kRotation | TransformChangeDispatch::kScale | TransformChangeDispatch::kParent);
        FlagPoseChange(0, moved, 0);
    }
    NotifyChangeDispatch();

    if (keepWorld)
    {
        // The world pose can be turned into a local one only now that the storage has the new
        // parent. A RectTransform gets its pivot and size back after that.
        StoreWorldPose(worldPosition, worldRotation, worldScale);
        if (rectTransform != nullptr)
            rectTransform->SetWorldPivotAndSize(worldPivot, worldSize, true);
    }

    NotifyChangeDispatch();
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
    {
        // The pointers are read again here because the move may have replaced them. The old
        // parent's storage still exists: the move destroys the source only when there was no old
        // parent.
        dispatch->NotifySubtree(*hierarchy, hierarchyIndex, kinds);
        if (oldParent != nullptr)
            dispatch->NotifyAncestors(*oldParent->hierarchy, int32_t(oldParent->hierarchyIndex), TransformHierarchyChangeDispatch::kChildrenChanged);
        if (newParent != nullptr)
            dispatch->NotifyAncestors(*newParent->hierarchy, int32_t(newParent->hierarchyIndex), TransformHierarchyChangeDispatch::kChildrenChanged);
    }

    SendParentChanged();
    if (oldParent != nullptr)
        SendMessageToGameObject(oldParent->GetGameObjectPtr(), kOnTransformChildrenChanged, noData);
    if (newParent != nullptr)
        SendMessageToGameObject(newParent->GetGameObjectPtr(), kOnTransformChildrenChanged, noData);
    // Comes after the messages, so their handlers still find the earlier root list.
    UpdateSceneRootListAfterParentChange(oldParent, newParent);
    return true;
}

// Keeps the scene's root list in step with m_Father. A former root leaves the list and its scene
// pointer is cleared; a move between two parents changes nothing. A new root goes to the old
// parent's scene, or to the active one when that parent has none, unless it is persistent.
void Transform::UpdateSceneRootListAfterParentChange(Transform* oldParent, Transform* newParent)
{
    const SceneRootListAccess* scenes = GetSceneRootListAccess();
    if (oldParent == nullptr)
    {
        if (scenes != nullptr && sceneRootNode.IsInList())
            scenes->removeRootTransform(*this);
        scene = nullptr;
        return;
    }
    if (newParent != nullptr)
        return;
    Scene* target = oldParent->GetScene();
    if (target == nullptr && scenes != nullptr)
        target = scenes->getActiveScene();
    if (!IsPersistent() && target != nullptr && scenes != nullptr)
        scenes->addRootTransform(*target, *this);
}

void Transform::SendParentChanged()
{
    if (GameObject* gameObject = GetGameObjectPtr())
        gameObject->TransformParentHasChanged();
    MessageData noData;
    SendMessageToHierarchy(kOnTransformParentChanged, noData);
}

void Transform::SendChildrenChangedToParent()
{
    if (m_Father == nullptr)
        return;
    MessageData noData;
    SendMessageToGameObject(m_Father->GetGameObjectPtr(), kOnTransformChildrenChanged, noData);
}

// Makes the storage match links that SetParent has already changed, and returns the change kinds
// to report. There are four cases: root into a tree, subtree to its own tree, move inside one
// hierarchy, and move between two. Across storages the target must already have enough free slots.
uint32_t Transform::MoveSubtreeInStorage(Transform* oldParent, Transform* newParent, uint32_t afterSlot)
{
    // Read up front, since the steps below unlink the run and rebind this transform to other
    // storage.
    TransformHierarchy* source = hierarchy;
    const uint32_t slot = hierarchyIndex;
    const int32_t count = int32_t(source->deepChildCounts[slot]);
    const uint32_t last = GetLastDescendantIndex();

    if (oldParent == nullptr)
    {
        // A root joins a tree: its whole hierarchy is copied into the target's free slots.
        TransformHierarchy* target = newParent->hierarchy;
        const TransformHierarchy::SlotRange range = source->CopySubtreeToFreeSlots(0, *target, 0, 0, 0, false);
        target->LinkRangeAfter(afterSlot, range.first, range.last);
        target->AddToDeepChildCounts(int32_t(newParent->hierarchyIndex), count);
        target->RebindSubtree(range.first);
        // Last step, once the transforms have been rebound to the target.
        TransformHierarchy::Destroy(source);
        return TransformHierarchyChangeDispatch::kStorageRebuilt | TransformHierarchyChangeDispatch::kParentChanged;
    }
    if (newParent == nullptr)
    {
        // The subtree becomes a tree of its own, in a hierarchy of exactly its size.
        TransformHierarchy* detached = TransformHierarchy::Create(uint32_t(count), GetMemoryLabel());
        // Copied while the run is still linked in the source, then unlinked and released. The new
        // storage has no spare room: with 3 transforms, adding one needs 4, and
        // EnsureHierarchyCapacity grows it to 8.
        source->CopySubtreeToFront(slot, *detached, 0, 0, 0, false);
        source->UnlinkRange(slot, last);
        source->ReleaseSlots(slot, last);
        source->AddToDeepChildCounts(int32_t(oldParent->hierarchyIndex), -count);
        detached->RebindSubtree(0);
        return TransformHierarchyChangeDispatch::kStorageRebuilt | TransformHierarchyChangeDispatch::kParentChanged;
    }
    if (oldParent->hierarchy == newParent->hierarchy)
    {
        // Inside one hierarchy: the chain run moves, every slot number stays.
        source->UnlinkRange(slot, last);
        source->AddToDeepChildCounts(int32_t(oldParent->hierarchyIndex), -count);
        source->LinkRangeAfter(afterSlot, slot, last);
        source->AddToDeepChildCounts(int32_t(newParent->hierarchyIndex), count);
        source->RebindSubtree(slot);
        // Slot numbers and storage stay the same, so kStorageRebuilt is not reported.
        return TransformHierarchyChangeDispatch::kParentChanged;
    }
    TransformHierarchy* target = newParent->hierarchy;
    const TransformHierarchy::SlotRange range = source->CopySubtreeToFreeSlots(slot, *target, 0, 0, 0, false);
    source->UnlinkRange(slot, last);
    source->AddToDeepChildCounts(int32_t(oldParent->hierarchyIndex), -count);
    source->ReleaseSlots(slot, last);
    target->LinkRangeAfter(afterSlot, range.first, range.last);
    target->AddToDeepChildCounts(int32_t(newParent->hierarchyIndex), count);
    target->RebindSubtree(range.first);
    return TransformHierarchyChangeDispatch::kStorageRebuilt | TransformHierarchyChangeDispatch::kParentChanged;
}

void Transform::GetLocalToWorldMatrix(Matrix4x4f& out) const
{
    CalculateLocalToWorldMatrix(out, *hierarchy, hierarchyIndex);
}

// Sets the change bits only; the callers here follow it with NotifyChangeDispatch to list the
// hierarchy.
void Transform::FlagPoseChange(uint64_t selfBits, uint64_t bothBits, uint64_t descendantBits)
{
    hierarchy->FlagSubtreeChanged(hierarchyIndex, selfBits, bothBits, descendantBits);
}

// Without storage there is no slot to mark, and nothing is lost: BuildTransformHierarchy
// recomputes the interest when it first gives the transform a slot.
void Transform::AddInterestForComponent(const Component& component)
{
    if (hierarchy == nullptr)
        return;
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->AddInterestForClass(*hierarchy, hierarchyIndex, component.GetType());
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->AddInterestForClass(*hierarchy, hierarchyIndex, component.GetType());
}

void Transform::RemoveInterestForComponent(const Component& component)
{
    if (hierarchy == nullptr)
        return;
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->RemoveInterestForClass(*hierarchy, hierarchyIndex, component.GetType());
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->RemoveInterestForClass(*hierarchy, hierarchyIndex, component.GetType());
}

void Transform::SetChangeSystemInterested(int32_t system, bool interested)
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->SetSystemInterested(*hierarchy, hierarchyIndex, system, interested);
}

void Transform::SetHierarchySystemInterested(int32_t system, bool interested)
{
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->SetSystemInterested(*hierarchy, hierarchyIndex, system, interested);
}

bool Transform::GetHasChanged() const
{
    return (hierarchy->changeMasks[hierarchyIndex] & HasChangedBit()) != 0;
}

// Changes the has-changed bit alone, so the pending changes of other systems stay.
void Transform::SetHasChanged(bool changed)
{
    hierarchy->SetChangeBits(hierarchyIndex, HasChangedBit(), changed);
}

// Lists the hierarchy of the whole tree, not this transform alone. The storage must exist.
void Transform::NotifyChangeDispatch()
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->ListHierarchy(*hierarchy);
}

void Transform::RecomputeChangeInterest()
{
    if (hierarchy == nullptr)
        return;
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->RecomputeInterest(*hierarchy, hierarchyIndex);
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->RecomputeInterest(*hierarchy, hierarchyIndex);
}

// Depth-first, each transform before its children. The loop uses an index and reads the size again
// each round, so a handler that changes the child list leaves no dangling iterator.
void Transform::SendMessageToHierarchy(const MessageDescriptor& message, MessageData& data)
{
    if (GetGameObjectComponentAccess() == nullptr)
        return;
    SendMessageToGameObject(GetGameObjectPtr(), message, data);
    for (size_t i = 0; i < m_Children.size(); ++i)
        m_Children[i]->SendMessageToHierarchy(message, data);
}

void RegisterTransformType()
{
    // Static, so the record outlives this call; the factory and class hooks are filled in before
    // it is registered.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Transform::s_TypeRecord, &Component::s_TypeRecord, "Transform", "", 4, int32_t(sizeof(Transform)), false, false);
    s_Info.factory = ProduceObjectOfClass<Transform>;
    s_Info.initializeClass = InitializeTransformClass;
    s_Info.cleanupClass = CleanupTransformClass;
    TypeRegistry::RegisterType(s_Info);
}

// Hands the storage slot of from to this transform without copying the pose or moving slots.
// Object links are not touched. Afterwards from has no hierarchy and an invalid index, so
// destroying it through RemoveFromParentForDestroy leaves the slot alone.
void Transform::TakeOverHierarchySlot(Transform& from)
{
    hierarchy = from.hierarchy;
    hierarchyIndex = from.hierarchyIndex;
    if (hierarchy != nullptr)
        hierarchy->transforms[hierarchyIndex] = this;
    from.hierarchy = nullptr;
    from.hierarchyIndex = ~0u;
}
