#pragma once

#include "Runtime/objects/Component.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Matrix4x4f;
class MessageDescriptor;
struct MessageData;

// A GameObject's position, rotation and scale relative to its parent, and its place
// in the parent/child tree. The tree is held twice: as object links (m_Father and
// the ordered m_Children) and as slots of one TransformHierarchy per tree, where the
// pose lives; the serialized pose fields are a copy refreshed only when the
// hierarchy is dissolved or the transform is written out.
//
// This is the transform core that the hierarchy storage, its world-pose walks and
// the two change dispatches work with: the tree operations over the object links,
// re-parenting with its storage moves, change flagging and notification, the local
// pose setters and the basic world getters. Main thread only.
class Transform : public Component
{
public:
    static TypeRecord s_TypeRecord;

    // SetParent flags.
    enum SetParentFlags : uint32_t
    {
        kWorldPositionStays = 1,
        kLocalPositionStays = 2,
        // Update the object links only; the caller restores agreement with the
        // storage (for example by rebuilding the hierarchy).
        kRelinkOnly = 8,
    };

    // Modes of RemoveFromParentForDestroy.
    enum RemoveMode : int32_t
    {
        kDropParentLinkOnly = 0,
        kDestroyingGameObject = 1,
    };

    Transform(MemoryLabel label, CreationMode mode);
    ~Transform() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Serialized pose: position 0, identity rotation, scale 1 (pushed into the slot
    // when there is one).
    void Reset() override;
    // Builds the tree's hierarchy when the transform has none; mode 0 pushes the
    // serialized pose into the slot and flags the change.
    void Awake(int32_t mode) override;
    // The transform holding slot 0 destroys the hierarchy (poses are not copied back).
    void CleanupOnMainThread() override;

    // Tree -------------------------------------------------------------------------
    Transform* GetParent() const { return m_Father; }
    size_t GetChildrenCount() const { return m_Children.size(); }
    Transform& GetChild(size_t index) const { return *m_Children[index]; }
    Transform& GetRoot();

    // Changes the parent (null makes the transform a root) and moves its subtree in
    // storage: inside one hierarchy by relinking, across hierarchies by copying.
    // False for the transform itself or a descendant of it as new parent; true with
    // nothing done when the parent is already the new one. kWorldPositionStays keeps
    // the world position and rotation and as much of the world scale as the new
    // parent allows.
    bool SetParent(Transform* newParent, uint32_t flags = kWorldPositionStays);

    // 1 plus the sizes of the children's subtrees.
    uint32_t CountSubtree() const;
    // Builds one hierarchy for the whole tree this transform belongs to, with exactly
    // as many slots as transforms, taking over poses and bits from the slots the
    // transforms had.
    void BuildTransformHierarchy();
    void EnsureHierarchy();
    // Moves the hierarchy to twice the needed capacity when it is short of room for
    // additional transforms.
    void EnsureHierarchyCapacity(uint32_t additional);
    // Moves the tree into a hierarchy of the given capacity (not below the transform
    // count), slots rewritten as 0..n-1 in depth-first order.
    void SetHierarchyCapacity(uint32_t capacity);
    uint32_t GetHierarchyCapacity() const { return hierarchy != nullptr ? hierarchy->capacity : 0; }
    uint32_t GetHierarchyCount() const { return hierarchy != nullptr ? hierarchy->deepChildCounts[0] : 0; }
    // The slot of the last transform of the subtree in depth-first order.
    uint32_t GetLastDescendantIndex() const;
    // Copies every slot's pose back to its transform and frees the hierarchy.
    void DissolveHierarchy();
    // Called by destruction: kDestroyingGameObject reports the subtree as about to
    // be destroyed, releases its slots and ids and tells the parent; every mode drops
    // the transform from its parent's children.
    void RemoveFromParentForDestroy(int32_t mode);
    void ApplySerializedPoseToHierarchy();
    void CopyHierarchyPoseToSerialized();

    // Pose ---------------------------------------------------------------------------
    TransformAccess GetTransformAccess() const { return TransformAccess{hierarchy, hierarchyIndex}; }
    TransformHierarchy* GetHierarchy() const { return hierarchy; }
    uint32_t GetHierarchyIndex() const { return hierarchyIndex; }

    Vector3f GetLocalPosition() const { return hierarchy->localTransforms[hierarchyIndex].position; }
    Quaternionf GetLocalRotation() const { return hierarchy->localTransforms[hierarchyIndex].rotation; }
    Vector3f GetLocalScale() const { return hierarchy->localTransforms[hierarchyIndex].scale; }
    Vector3f GetPosition() const { return hierarchy->GetWorldPosition(hierarchyIndex); }
    Quaternionf GetRotation() const { return hierarchy->GetWorldRotation(hierarchyIndex); }
    void GetLocalToWorldMatrix(Matrix4x4f& out) const;
    uint32_t GetTransformType() const { return hierarchy->ComputeTransformType(hierarchyIndex); }

    // The setters compare first: an unchanged value flags nothing and notifies no one.
    void SetLocalPosition(const Vector3f& position);
    // Stores the normalised rotation.
    void SetLocalRotation(const Quaternionf& rotation);
    void SetLocalScale(const Vector3f& scale);
    // A world position, converted through the parent.
    void SetPosition(const Vector3f& position);

    // The bit of the hasChanged system on the slot.
    bool GetHasChanged() const;
    void SetHasChanged(bool changed);
    // Lists the hierarchy with the transform change dispatch.
    void NotifyChangeDispatch();
    // Both dispatches recompute the slot's interest from the classes.
    void RecomputeChangeInterest();
    // Delivers a native message to the GameObject of every transform of the subtree,
    // depth-first.
    void SendMessageToHierarchy(const MessageDescriptor& message, MessageData& data);

    // The "gHasChangedDeprecatedSystem" index; -1 while not registered.
    static int32_t GetHasChangedSystem();

private:
    friend struct TransformHierarchy;

    // The storage side of SetParent; returns the kinds to report for the subtree.
    uint32_t MoveSubtreeInStorage(Transform* oldParent, Transform* newParent, uint32_t afterSlot);
    void RemoveChild(Transform* child);
    void FlagPoseChange(uint64_t selfBits, uint64_t bothBits, uint64_t descendantBits);

    TransformHierarchy* hierarchy = nullptr;
    uint32_t hierarchyIndex = ~0u;
    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    dynamic_array<Transform*> m_Children;
    Transform* m_Father = nullptr;
};
