#include "Runtime/objects/Transform.h"

#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/PPtrTransfer.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/threads/Log.h"
#include "Runtime/math/MathUtility.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

TypeRecord Transform::s_TypeRecord;

namespace
{
int32_t s_HasChangedSystem = -1;

uint64_t HasChangedBit()
{
    return s_HasChangedSystem >= 0 ? uint64_t(1) << s_HasChangedSystem : 0;
}

void OnDidAddComponent(Object* receiver, int32_t, MessageData& data)
{
    Transform* transform = static_cast<Transform*>(receiver);
    const Object* component = data.GetObject();
    TransformHierarchy* hierarchy = transform->GetHierarchy();
    if (hierarchy == nullptr || component == nullptr)
        return;
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->AddInterestForClass(*hierarchy, transform->GetHierarchyIndex(), component->GetType());
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->AddInterestForClass(*hierarchy, transform->GetHierarchyIndex(), component->GetType());
}

void OnDidRemoveComponent(Object* receiver, int32_t, MessageData& data)
{
    Transform* transform = static_cast<Transform*>(receiver);
    const Object* component = data.GetObject();
    TransformHierarchy* hierarchy = transform->GetHierarchy();
    if (hierarchy == nullptr || component == nullptr)
        return;
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->RemoveInterestForClass(*hierarchy, transform->GetHierarchyIndex(), component->GetType());
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->RemoveInterestForClass(*hierarchy, transform->GetHierarchyIndex(), component->GetType());
}

void InitializeTransformClass()
{
    GetMessageHandler().RegisterMessageCallback(&Transform::s_TypeRecord, kOnDidAddComponent, OnDidAddComponent, &Component::s_TypeRecord);
    GetMessageHandler().RegisterMessageCallback(&Transform::s_TypeRecord, kOnDidRemoveComponent, OnDidRemoveComponent, &Component::s_TypeRecord);
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        s_HasChangedSystem = dispatch->RegisterSystem("gHasChangedDeprecatedSystem", &Transform::s_TypeRecord,
            TransformChangeDispatch::kPosition | TransformChangeDispatch::kRotation | TransformChangeDispatch::kScale);
        dispatch->listIgnoredSystems = HasChangedBit();
    }
}

void CleanupTransformClass()
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->UnregisterSystem(s_HasChangedSystem);
    s_HasChangedSystem = -1;
}

// One step of the depth-first walks over the object links.
struct TreeStep
{
    Transform* transform;
    int32_t parentSlot;
};
}

int32_t Transform::GetHasChangedSystem()
{
    return s_HasChangedSystem;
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

void Transform::Awake(int32_t mode)
{
    Component::Awake(mode);
    if (hierarchy == nullptr)
        BuildTransformHierarchy();
    if (mode == kAwakeDefault)
    {
        ApplySerializedPoseToHierarchy();
        const uint64_t pose = hierarchy->positionChangeSystems | hierarchy->rotationChangeSystems | hierarchy->scaleChangeSystems;
        FlagPoseChange(hierarchy->selfChangeSystems, pose, 0);
        NotifyChangeDispatch();
    }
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
        if (previous != nullptr && previous != old && previousIndex == 0)
            replaced.push_back(previous);
        x->hierarchy = built;
        x->hierarchyIndex = slot;
        built->parentIndices[slot] = step.parentSlot;
        built->transforms[slot] = x;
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
        for (size_t i = x->m_Children.size(); i-- > 0;)
            pending.push_back(TreeStep{x->m_Children[i], int32_t(slot)});
    }

    // Parents precede their children in pre-order, so one backward pass sums the
    // subtree sizes.
    for (uint32_t slot = count; slot-- > 1;)
        built->deepChildCounts[built->parentIndices[slot]] += built->deepChildCounts[slot];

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

void Transform::EnsureHierarchyCapacity(uint32_t additional)
{
    const uint32_t needed = hierarchy->deepChildCounts[0] + additional;
    if (hierarchy->capacity < needed)
        SetHierarchyCapacity(2 * needed);
}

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

uint32_t Transform::GetLastDescendantIndex() const
{
    const Transform* last = this;
    while (!last->m_Children.empty())
        last = last->m_Children.back();
    return last->hierarchyIndex;
}

void Transform::DissolveHierarchy()
{
    TransformHierarchy* dissolved = hierarchy;
    if (dissolved == nullptr)
        return;
    for (int32_t slot = 0; slot >= 0; slot = dissolved->nextIndices[slot])
    {
        Transform* transform = dissolved->transforms[slot];
        transform->CopyHierarchyPoseToSerialized();
        transform->hierarchy = nullptr;
    }
    TransformHierarchy::Destroy(dissolved);
}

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

void Transform::CopyHierarchyPoseToSerialized()
{
    const TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    m_LocalPosition = trs.position;
    m_LocalRotation = trs.rotation;
    m_LocalScale = trs.scale;
}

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
    for (const Transform* ancestor = newParent; ancestor != nullptr; ancestor = ancestor->m_Father)
        if (ancestor == this)
            return false;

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
    if (keepWorld)
    {
        hierarchy->GetWorldPositionAndRotation(hierarchyIndex, worldPosition, worldRotation);
        worldScale = hierarchy->GetWorldScaleMatrix(hierarchyIndex, worldRotation);
        if (rectTransform != nullptr)
            rectTransform->GetWorldPivotAndSize(worldPivot, worldSize);
    }

    if (oldParent != nullptr)
        oldParent->RemoveChild(this);
    uint32_t afterSlot = 0;
    if (newParent != nullptr)
    {
        if (!relinkOnly)
        {
            const bool crossesHierarchies = oldParent == nullptr || oldParent->hierarchy != newParent->hierarchy;
            if (crossesHierarchies)
                newParent->EnsureHierarchyCapacity(hierarchy->deepChildCounts[hierarchyIndex]);
            afterSlot = newParent->GetLastDescendantIndex();
        }
        NoteHierarchyChange();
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
        const uint64_t moved = changeDispatch->GetMaskForFlags(
            TransformChangeDispatch::kPosition | TransformChangeDispatch::kRotation | TransformChangeDispatch::kScale | TransformChangeDispatch::kParent);
        FlagPoseChange(0, moved, 0);
    }
    NotifyChangeDispatch();

    if (keepWorld)
    {
        StoreWorldPose(worldPosition, worldRotation, worldScale);
        if (rectTransform != nullptr)
            rectTransform->SetWorldPivotAndSize(worldPivot, worldSize, true);
    }

    NotifyChangeDispatch();
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
    {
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
    UpdateSceneRootListAfterParentChange(oldParent, newParent);
    return true;
}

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

uint32_t Transform::MoveSubtreeInStorage(Transform* oldParent, Transform* newParent, uint32_t afterSlot)
{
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
        TransformHierarchy::Destroy(source);
        return TransformHierarchyChangeDispatch::kStorageRebuilt | TransformHierarchyChangeDispatch::kParentChanged;
    }
    if (newParent == nullptr)
    {
        // The subtree becomes a tree of its own, in a hierarchy of exactly its size.
        TransformHierarchy* detached = TransformHierarchy::Create(uint32_t(count), GetMemoryLabel());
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

void Transform::FlagPoseChange(uint64_t selfBits, uint64_t bothBits, uint64_t descendantBits)
{
    hierarchy->FlagSubtreeChanged(hierarchyIndex, selfBits, bothBits, descendantBits);
}

namespace
{
// Every stored rotation: q / sqrt(n) with n the squared length, the identity when n
// is not above 1e-30. The division is exact.
Quaternionf NormalizeRotation(const Quaternionf& q)
{
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(n > 1e-30f))
        return Quaternionf::identity;
    return q / std::sqrt(n);
}

// Half-angle sine and cosine from one polynomial: the angle in turns, folded to a
// quarter turn around the nearest zero crossing.
float PolynomialSineOfTurns(float turns)
{
    const float d = turns - std::nearbyint(turns);
    const float u = 0.25f - std::fabs(d);
    const float u2 = u * u;
    return u * (6.283185f + u2 * (-41.34166f + u2 * (81.60182f + u2 * (-76.56862f + u2 * 39.657032f))));
}

float PolynomialSin(float radians)
{
    return PolynomialSineOfTurns(radians * (1.0f / (2.0f * kPI)) - 0.25f);
}

float PolynomialCos(float radians)
{
    return PolynomialSineOfTurns(radians * (1.0f / (2.0f * kPI)));
}

// |c| < 2^-23: +0; |c| >= 2^24, infinities and NaN: unchanged; else the integer when
// within 1e-5 of one.
float SnapComponent(float c)
{
    const float a = std::fabs(c);
    if (a < 1.1920929e-7f)
        return 0.0f;
    if (!(a < 16777216.0f))
        return c;
    const float n = std::floor(a);
    const float f = a - n;
    if (f < 1e-5f)
        return std::copysign(n, c);
    if (f > 0.99999f)
        return std::copysign(n + 1.0f, c);
    return c;
}
}

bool Transform::StoreLocalPosition(const Vector3f& position, uint64_t extra)
{
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    if (trs.position == position)
        return false;
    trs.position = position;
    FlagPoseChange(hierarchy->selfChangeSystems | extra, hierarchy->positionChangeSystems, extra);
    return true;
}

bool Transform::StoreLocalRotation(const Quaternionf& rotation, uint64_t extra)
{
    const Quaternionf normalized = NormalizeRotation(rotation);
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    if (trs.rotation == normalized)
        return false;
    trs.rotation = normalized;
    FlagPoseChange(hierarchy->selfChangeSystems | extra, hierarchy->rotationChangeSystems, hierarchy->positionChangeSystems | extra);
    return true;
}

bool Transform::StoreLocalScale(const Vector3f& scale, uint64_t extra)
{
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    if (trs.scale == scale)
        return false;
    trs.scale = scale;
    hierarchy->UpdateLocalTransformType(hierarchyIndex);
    FlagPoseChange(hierarchy->selfChangeSystems | extra, hierarchy->scaleChangeSystems,
        hierarchy->positionChangeSystems | hierarchy->rotationChangeSystems | extra);
    return true;
}

Vector3f Transform::WorldToLocalPosition(const Vector3f& position) const
{
    if (hierarchyIndex == 0)
        return position;
    const uint32_t parent = uint32_t(hierarchy->parentIndices[hierarchyIndex]);
    return hierarchy->InverseTransformPoint(parent, position);
}

Quaternionf Transform::WorldToLocalRotation(const Quaternionf& rotation) const
{
    if (hierarchyIndex == 0)
        return rotation;
    const uint32_t parent = uint32_t(hierarchy->parentIndices[hierarchyIndex]);
    return hierarchy->InverseTransformRotation(parent, rotation);
}

bool Transform::StoreWorldPose(const Vector3f& worldPosition, const Quaternionf& worldRotation, const Matrix3x3f& worldScale)
{
    // Position and rotation as SetPositionAndRotation converts them, then the local
    // scale that reproduces the world scale as far as the parent's rotation and scale
    // allow.
    bool changed = StorePositionAndRotation(worldPosition, worldRotation);
    Matrix3x3f parentInverse = Matrix3x3f::identity;
    if (m_Father != nullptr)
    {
        parentInverse = m_Father->hierarchy->GetWorldRotationAndScale(m_Father->hierarchyIndex);
        parentInverse.Invert();
    }
    Matrix3x3f inverseLocalRotation;
    QuaternionToMatrix3x3(Conjugate(GetLocalRotation()), inverseLocalRotation);
    Matrix3x3f worldRotationMatrix;
    QuaternionToMatrix3x3(worldRotation, worldRotationMatrix);
    const Matrix3x3f scale = inverseLocalRotation * parentInverse * worldRotationMatrix * worldScale;
    changed |= StoreLocalScale(Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2)), 0);
    return changed;
}

void Transform::SetWorldPose(const Vector3f& worldPosition, const Quaternionf& worldRotation, const Matrix3x3f& worldScale)
{
    if (StoreWorldPose(worldPosition, worldRotation, worldScale))
        NotifyChangeDispatch();
}

bool Transform::StorePositionAndRotation(const Vector3f& worldPosition, const Quaternionf& worldRotation)
{
    Vector3f position = worldPosition;
    Quaternionf rotation = worldRotation;
    if (hierarchyIndex != 0)
    {
        // One walk: the parent's world rotation and position, then both conversions.
        const uint32_t parent = uint32_t(hierarchy->parentIndices[hierarchyIndex]);
        position = hierarchy->InverseTransformPoint(parent, worldPosition);
        rotation = hierarchy->InverseTransformRotation(parent, worldRotation);
    }
    rotation = NormalizeRotation(rotation);
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    const bool positionChanged = !(trs.position == position);
    const bool rotationChanged = !(trs.rotation == rotation);
    if (!positionChanged && !rotationChanged)
        return false;
    trs.position = position;
    trs.rotation = rotation;
    uint64_t self = hierarchy->selfChangeSystems;
    uint64_t descendants = 0;
    if (positionChanged)
        self |= hierarchy->positionChangeSystems;
    if (rotationChanged)
        self |= hierarchy->rotationChangeSystems;
    descendants |= hierarchy->positionChangeSystems;
    if (rotationChanged)
        descendants |= hierarchy->rotationChangeSystems;
    FlagPoseChange(self, 0, descendants);
    return true;
}

void Transform::SetLocalPosition(const Vector3f& position)
{
    if (StoreLocalPosition(position, 0))
        NotifyChangeDispatch();
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    if (StoreLocalRotation(rotation, 0))
        NotifyChangeDispatch();
}

void Transform::SetLocalScale(const Vector3f& scale)
{
    if (StoreLocalScale(scale, 0))
        NotifyChangeDispatch();
}

void Transform::SetLocalPositionRotationScale(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    bool changed = StoreLocalPosition(position, 0);
    changed |= StoreLocalRotation(rotation, 0);
    changed |= StoreLocalScale(scale, 0);
    if (changed)
        NotifyChangeDispatch();
}

void Transform::SetPosition(const Vector3f& position)
{
    SetLocalPosition(WorldToLocalPosition(position));
}

void Transform::SetRotation(const Quaternionf& rotation)
{
    SetLocalRotation(WorldToLocalRotation(rotation));
}

void Transform::SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    if (StorePositionAndRotation(position, rotation))
        NotifyChangeDispatch();
}

Vector3f Transform::CalculatePositionOfLocalPoint(const Vector3f& worldPoint, const Vector3f& localPoint) const
{
    return worldPoint - TransformPoint(localPoint) + GetPosition();
}

void Transform::SetPositionOfLocalPoint(const Vector3f& worldPoint, const Vector3f& localPoint)
{
    SetPosition(CalculatePositionOfLocalPoint(worldPoint, localPoint));
}

void Transform::SetLocalEulerAngles(const Vector3f& degrees, RotationOrder order)
{
    SetLocalRotation(EulerToQuaternion(degrees * kDeg2Rad, order));
}

Vector3f Transform::GetLocalEulerAngles(RotationOrder order) const
{
    return QuaternionToEuler(GetLocalRotation(), order) * kRad2Deg;
}

void Transform::RotateAroundLocal(const Vector3f& axis, float radians)
{
    const float lengthSquared = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
    if (lengthSquared <= 1e-5f)
        return;
    const Vector3f unit = axis / std::sqrt(lengthSquared);
    float s;
    float c;
    sincosf(radians * 0.5f, &s, &c);
    const Quaternionf turn(unit.x * s, unit.y * s, unit.z * s, c);
    SetLocalRotation(turn * GetLocalRotation());
}

void Transform::RotateAround(const Vector3f& axis, float radians)
{
    const float n = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
    const Vector3f v = n > 1e-30f ? axis * ApproxReciprocalSqrt(n) * radians : Vector3f::zero;
    const float theta = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    Quaternionf turn = Quaternionf::identity;
    if (theta != 0.0f)
    {
        const float s = PolynomialSin(theta * 0.5f);
        const Vector3f u = v / theta;
        turn = Quaternionf(u.x * s, u.y * s, u.z * s, PolynomialCos(theta * 0.5f));
    }
    SetRotation(turn * GetRotation());
}

void Transform::SetLocalPositionNoNotify(const Vector3f& position, uint64_t extra)
{
    StoreLocalPosition(position, extra);
}

void Transform::SetLocalRotationNoNotify(const Quaternionf& rotation, uint64_t extra)
{
    StoreLocalRotation(rotation, extra);
}

void Transform::SetLocalScaleNoNotify(const Vector3f& scale, uint64_t extra)
{
    StoreLocalScale(scale, extra);
}

void Transform::SetLocalPositionExcluding(const Vector3f& position, uint64_t excludedSystems)
{
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    if (trs.position == position)
        return;
    trs.position = position;
    const uint64_t keep = ~excludedSystems;
    FlagPoseChange((hierarchy->selfChangeSystems | hierarchy->positionChangeSystems) & keep, 0, hierarchy->positionChangeSystems & keep);
}

void Transform::SetPositionWithoutNotification(const Vector3f& position)
{
    StoreLocalPosition(WorldToLocalPosition(position), 0);
}

void Transform::SetRotationWithoutNotification(const Quaternionf& rotation)
{
    StoreLocalRotation(WorldToLocalRotation(rotation), 0);
}

void Transform::SetPositionAndRotationWithoutNotification(const Vector3f& position, const Quaternionf& rotation)
{
    StorePositionAndRotation(position, rotation);
}

void Transform::SnapLocalPositionAndScale()
{
    TransformTRS& trs = hierarchy->localTransforms[hierarchyIndex];
    const Vector3f position(SnapComponent(trs.position.x), SnapComponent(trs.position.y), SnapComponent(trs.position.z));
    const Vector3f scale(SnapComponent(trs.scale.x), SnapComponent(trs.scale.y), SnapComponent(trs.scale.z));
    trs.positionW = 0.0f;
    trs.scaleW = 0.0f;
    StoreLocalPosition(position, 0);
    StoreLocalScale(scale, 0);
}

void Transform::FlagScaleChanged()
{
    FlagPoseChange(hierarchy->selfChangeSystems, hierarchy->scaleChangeSystems,
        hierarchy->positionChangeSystems | hierarchy->rotationChangeSystems);
    NotifyChangeDispatch();
}

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    hierarchy->GetWorldPositionAndRotation(hierarchyIndex, position, rotation);
}

Matrix3x3f Transform::GetWorldScale() const
{
    return hierarchy->GetWorldScaleMatrix(hierarchyIndex, GetRotation());
}

Vector3f Transform::GetLossyScale() const
{
    const Matrix3x3f scale = GetWorldScale();
    return Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
}

Matrix4x4f Transform::GetLocalToWorldMatrix() const
{
    Matrix4x4f out;
    CalculateLocalToWorldMatrix(out, *hierarchy, hierarchyIndex);
    return out;
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    return hierarchy->CalculateWorldToLocalMatrix(hierarchyIndex);
}

Matrix4x4f Transform::GetLocalToWorldMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    Matrix4x4f out;
    out.SetTR(position, rotation);
    return out;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    Matrix4x4f out;
    out.SetTRInverse(position, rotation);
    return out;
}

Vector3f Transform::TransformPoint(const Vector3f& point) const
{
    return hierarchy->TransformPoint(hierarchyIndex, point);
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
    return hierarchy->InverseTransformPoint(hierarchyIndex, point);
}

Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    return hierarchy->TransformDirection(hierarchyIndex, direction);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction) const
{
    return hierarchy->InverseTransformDirection(hierarchyIndex, direction);
}

Vector3f Transform::TransformVector(const Vector3f& vector) const
{
    Vector3f v = vector;
    for (int32_t slot = int32_t(hierarchyIndex); slot >= 0; slot = hierarchy->parentIndices[slot])
    {
        const TransformTRS& trs = hierarchy->localTransforms[slot];
        v = RotateVectorByQuat(trs.rotation, Vector3f(v.x * trs.scale.x, v.y * trs.scale.y, v.z * trs.scale.z));
    }
    return v;
}

Vector3f Transform::InverseTransformVector(const Vector3f& vector) const
{
    return hierarchy->InverseTransformVector(hierarchyIndex, vector);
}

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

void Transform::SetHasChanged(bool changed)
{
    hierarchy->SetChangeBits(hierarchyIndex, HasChangedBit(), changed);
}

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

void Transform::SendMessageToHierarchy(const MessageDescriptor& message, MessageData& data)
{
    if (GetGameObjectComponentAccess() == nullptr)
        return;
    SendMessageToGameObject(GetGameObjectPtr(), message, data);
    for (size_t i = 0; i < m_Children.size(); ++i)
        m_Children[i]->SendMessageToHierarchy(message, data);
}

// Serialization and consistency -----------------------------------------------------------

namespace
{
// One stored reference to a transform: "PPtr<Transform>" {m_FileID, m_PathID}.
struct TransformReference
{
    static const char* GetTypeString() { return "PPtr<Transform>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    static constexpr size_t kMinimumSerializedSize = 12;

    int32_t instanceID = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }
};

int32_t InstanceIDOf(const Transform* transform)
{
    return transform != nullptr ? transform->GetInstanceID() : 0;
}

// The referenced object when it is a Transform or derived from it; null otherwise.
Transform* ResolveTransformReference(int32_t instanceID, uint32_t transferFlags)
{
    Object* object = InstanceIDToObject(instanceID, (transferFlags & kSerializedFileReadMode) != 0);
    return object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord) ? static_cast<Transform*>(object) : nullptr;
}

bool IsNonFinite(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return (bits & 0x7F800000u) == 0x7F800000u;
}

void ZeroNonFinite(float& value)
{
    if (IsNonFinite(value))
        value = 0.0f;
}
}

template<class TransferFunction>
void Transform::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    if constexpr (TransferFunction::IsWriting())
        if (hierarchy != nullptr)
            CopyHierarchyPoseToSerialized();
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", 0x200000);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", 0x200000);
    transfer.Transfer(m_LocalScale, "m_LocalScale", 0x200000);
    // Copies between live objects leave the hierarchy links alone, as Component
    // and GameObject do: the copy's place in the tree is its own.
    if ((transfer.GetFlags() & kCopyBetweenLiveObjects) != 0)
        return;

    // References go through a temporary array of ids so that the count read is
    // bounded by the bytes left before anything is sized from it; fields not stored
    // keep the current links.
    dynamic_array<TransformReference> children(kMemTempAlloc);
    children.resize_initialized(m_Children.size(), true);
    for (size_t i = 0; i < m_Children.size(); ++i)
        children[i].instanceID = InstanceIDOf(m_Children[i]);
    transfer.Transfer(children, "m_Children", kHideInEditorMask | kStrongPPtrMask);
    transfer.Align();
    TransformReference father;
    father.instanceID = InstanceIDOf(m_Father);
    transfer.Transfer(father, "m_Father", kHideInEditorMask);

    if constexpr (TransferFunction::IsReading())
    {
        NoteHierarchyChange();
        const uint32_t flags = transfer.GetFlags();
        m_Children.resize_initialized(children.size(), nullptr, true);
        for (size_t i = 0; i < children.size(); ++i)
            m_Children[i] = ResolveTransformReference(children[i].instanceID, flags);
        m_Father = ResolveTransformReference(father.instanceID, flags);
    }
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        if (transfer.WritesBack())
        {
            NoteHierarchyChange();
            for (size_t i = 0; i < children.size(); ++i)
                m_Children[i] = ResolveRemappedPointer<Transform>(children[i].instanceID);
            m_Father = ResolveRemappedPointer<Transform>(father.instanceID);
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Transform)

template void Transform::Transfer(DirectWriteTransfer& transfer);
template void Transform::Transfer(DirectReadTransfer& transfer);
template void Transform::Transfer(TypeTreeGenerateTransfer& transfer);
template void Transform::Transfer(TypeTreeReadTransfer& transfer);
template void Transform::Transfer(PPtrRemapTransfer& transfer);

void Transform::SetSerializedPose(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    m_LocalPosition = position;
    m_LocalRotation = rotation;
    m_LocalScale = scale;
}

void Transform::CheckConsistency()
{
    NoteHierarchyChange();
    Component::CheckConsistency();
    for (int i = 0; i < 4; ++i)
        ZeroNonFinite(m_LocalRotation[i]);
    for (int i = 0; i < 3; ++i)
    {
        ZeroNonFinite(m_LocalPosition[i]);
        ZeroNonFinite(m_LocalScale[i]);
    }
    const Quaternionf& q = m_LocalRotation;
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length < 1e-5f)
        m_LocalRotation = Quaternionf::identity;
    else if (!(std::fabs(length - 1.0f) < 1e-5f))
        m_LocalRotation = m_LocalRotation / length;

    if (m_Father != nullptr && m_Father->FindChild(this) == m_Father->m_Children.size())
        m_Father->m_Children.push_back(this);

    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i];
        if (child == nullptr)
        {
            m_Children.erase(m_Children.begin() + i);
            LogMessage("CheckConsistency: Transform child can't be loaded", 0, "", __LINE__, 0x1, GetInstanceID());
            continue;
        }
        if (child->m_Father != this)
        {
            m_Children.erase(m_Children.begin() + i);
            LogMessage("CheckConsistency: Transform child has another parent", 0, "", __LINE__, 0x1, child->GetInstanceID());
            continue;
        }
        bool removed = false;
        for (size_t j = m_Children.size(); j-- > i + 1;)
        {
            if (m_Children[j] == child)
            {
                m_Children.erase(m_Children.begin() + j);
                removed = true;
            }
        }
        if (removed)
            LogMessage("CheckConsistency: Transform child is linked multiple times to parent; removed extraneous links from parent", 0,
                "", __LINE__, 0x1, child->GetInstanceID());
        ++i;
    }
}

void Transform::CutFatherCycles(Transform* const* transforms, size_t count)
{
    // Chains already walked end at a root; a walk stops on meeting one of them.
    std::unordered_set<const Transform*> ending;
    std::unordered_set<const Transform*> onWalk;
    dynamic_array<Transform*> walk(kMemTempAlloc);
    for (size_t i = 0; i < count; ++i)
    {
        walk.clear();
        onWalk.clear();
        for (Transform* at = transforms[i]; at != nullptr && ending.count(at) == 0; at = at->m_Father)
        {
            if (!onWalk.insert(at).second)
            {
                Transform* closing = walk.back();
                dynamic_array<Transform*>& siblings = at->m_Children;
                siblings.erase(std::remove(siblings.begin(), siblings.end(), closing), siblings.end());
                NoteHierarchyChange();
                closing->m_Father = nullptr;
                LogMessage("CheckConsistency: Transform parent chain loops back to itself; removed the parent link that closes the loop",
                    0, "", __LINE__, 0x1, closing->GetInstanceID());
                break;
            }
            walk.push_back(at);
        }
        ending.insert(walk.begin(), walk.end());
    }
}

// Tree queries and sibling order -------------------------------------------------------

namespace
{
const SceneRootListAccess* s_SceneRootListAccess = nullptr;
// Nested path lookups; a plain global, main thread only.
int32_t s_FindByPathDepth = 0;
constexpr int32_t kMaxFindByPathDepth = 2000;

const char* TransformName(const Transform& transform)
{
    const GameObject* gameObject = transform.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetName() : "";
}

bool NameEquals(const Transform& transform, const char* segment, size_t length)
{
    const char* name = TransformName(transform);
    return strlen(name) == length && memcmp(name, segment, length) == 0;
}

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

int32_t Transform::GetDepth() const
{
    int32_t depth = 0;
    for (const Transform* ancestor = m_Father; ancestor != nullptr; ancestor = ancestor->m_Father)
        ++depth;
    return depth;
}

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

size_t Transform::FindChild(const Transform* child) const
{
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (m_Children[i] == child)
            return i;
    return m_Children.size();
}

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
    const size_t target = uint32_t(index) > uint32_t(count - 1) ? count - 1 : size_t(index);
    siblings.erase(siblings.begin() + current);
    siblings.insert(siblings.begin() + target, this);

    if (hierarchy != nullptr)
    {
        const uint32_t last = GetLastDescendantIndex();
        hierarchy->UnlinkRange(hierarchyIndex, last);
        const uint32_t after = target == 0 ? parent->hierarchyIndex : siblings[target - 1]->GetLastDescendantIndex();
        hierarchy->LinkRangeAfter(after, hierarchyIndex, last);
    }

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
    SetSiblingIndex(int32_t(t > s ? s + 1 : s), notify);
}

Scene* Transform::GetScene()
{
    if (sceneRootNode.IsInList())
        return scene;
    return GetRoot().scene;
}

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
        if (Transform* found = child->FindByPathNested(rest, false))
            return found;
    }
    return nullptr;
}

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
    const bool rootsOnly = path[0] == '/';
    if (rootsOnly)
        ++path;
    if (path[0] == '\0')
        return nullptr;
    const ActiveGameObjectLists* lists = GameObject::GetActiveGameObjectLists();
    if (lists == nullptr)
        return nullptr;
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
    for (size_t i = chain.size(); i-- > 1;)
    {
        path.append(TransformName(*chain[i]));
        path.append("/");
    }
    path.append(TransformName(transform));
    return path;
}

void RegisterTransformType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Transform::s_TypeRecord, &Component::s_TypeRecord, "Transform", "", 4, int32_t(sizeof(Transform)), false, false);
    s_Info.factory = ProduceObjectOfClass<Transform>;
    s_Info.initializeClass = InitializeTransformClass;
    s_Info.cleanupClass = CleanupTransformClass;
    TypeRegistry::RegisterType(s_Info);
}

void Transform::TakeOverHierarchySlot(Transform& from)
{
    hierarchy = from.hierarchy;
    hierarchyIndex = from.hierarchyIndex;
    if (hierarchy != nullptr)
        hierarchy->transforms[hierarchyIndex] = this;
    from.hierarchy = nullptr;
    from.hierarchyIndex = ~0u;
}
