#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

class Matrix3x3f;
class Matrix4x4f;
class Transform;
struct TransformHierarchy;

// One slot's local pose as three four-float vectors, 16-byte aligned. The fourth
// floats of position and scale carry no meaning and are never compared.
struct alignas(16) TransformTRS
{
    Vector3f position;
    float positionW;
    Quaternionf rotation;
    Vector3f scale;
    float scaleW;
};
static_assert(sizeof(TransformTRS) == 48, "three four-float vectors");

// Bits of accumulated scale; 0 means unit scale.
enum TransformType : uint32_t
{
    kNoScaleTransform = 0,
    kUniformScaleTransform = 1,
    kNonUniformScaleTransform = 2,
    kOddNegativeScaleTransform = 4,
};

// The handle of one transform inside its hierarchy.
struct TransformAccess
{
    TransformHierarchy* hierarchy;
    uint32_t index;
};

// The storage of one transform tree: a header and per-slot arrays in one
// allocation, one slot per transform. The used slots form one chain through
// nextIndices/prevIndices that starts at slot 0 (the root) and lists the tree
// depth-first in pre-order, children in their sibling order, so the subtree of a
// slot is the chain run of deepChildCounts[slot] slots starting there. The free
// slots form a second chain from firstFree. Slot numbers follow no order once
// transforms have moved.
//
// World poses are never cached: every world query walks the parent indices to slot
// 0 and composes the local poses (the walks below). Change bits for the transform
// change dispatch and interest bits for both change dispatches live per slot.
//
// The hierarchy is owned by the Transform in slot 0 and only points to its
// transforms. It has no lock: no two operations may run on one hierarchy at once.
// The walks only read, so any number of them may run on any threads while nothing
// changes the hierarchy. Storage operations check nothing; callers pass valid slots
// and make room before copying (see Transform::EnsureHierarchyCapacity).
struct TransformHierarchy
{
    uint32_t capacity;
    int32_t firstFree;
    TransformTRS* localTransforms;
    int32_t* parentIndices;
    uint32_t* deepChildCounts;
    Transform** transforms;
    int32_t* transformIds;
    // Position in the transform change dispatch's list; -1 when not listed, -2
    // while a collection pass that keeps it listed runs. Owned by the dispatch.
    int32_t changeDispatchIndex;
    // OR of every change bit set in any slot since the dispatch last collected.
    uint64_t combinedChangeMask;
    // Copies of the dispatch's category masks (self, position, rotation, scale).
    uint64_t selfChangeSystems;
    uint64_t positionChangeSystems;
    uint64_t rotationChangeSystems;
    uint64_t scaleChangeSystems;
    uint64_t* changeMasks;
    uint64_t* interestMasks;
    uint32_t* hierarchyInterestMasks;
    uint32_t* transformTypes;
    int32_t* nextIndices;
    int32_t* prevIndices;
    MemoryLabel memoryLabel;

    struct SlotRange
    {
        uint32_t first;
        uint32_t last;
    };

    // A hierarchy whose slots are all free, chained in index order.
    static TransformHierarchy* Create(uint32_t capacity, MemoryLabel label);
    // Leaves the change dispatch's list first. Null is ignored.
    static void Destroy(TransformHierarchy* hierarchy);

    // Storage and chains ---------------------------------------------------------
    // The free chain from its head up to last (already chained by the caller)
    // leaves the free chain.
    void TakeFreeSlots(uint32_t last);
    // Pushes the chained range first..last onto the front of the free chain.
    void ReleaseSlots(uint32_t first, uint32_t last);
    // Cuts the range out of the depth-first chain.
    void UnlinkRange(uint32_t first, uint32_t last);
    // Splices the chained range first..last into the depth-first chain after slot after.
    void LinkRangeAfter(uint32_t after, uint32_t first, uint32_t last);
    // Adds delta to the deep child count of the slot and of each ancestor; -1 does nothing.
    void AddToDeepChildCounts(int32_t index, int32_t delta);
    // For the subtree starting at first: points each owning Transform at this
    // hierarchy and its slot, and sets each slot's parent index from the
    // transform's parent (slot 0 gets -1).
    void RebindSubtree(uint32_t first);
    // Copies the subtree of index into the first free slots of destination (in
    // free-chain order) and returns them. Masks: without cloning, interest, hierarchy
    // interest and transform ids are copied and change = interest & (changeBits |
    // old change); with cloning, interest = keepMask & old, hierarchy interest =
    // keepHierarchyMask & old and ids are -1. Parent indices are not written.
    SlotRange CopySubtreeToFreeSlots(uint32_t index, TransformHierarchy& destination, uint64_t keepMask, uint64_t changeBits,
        uint32_t keepHierarchyMask, bool cloning) const;
    // The same into slots 0..n-1 of a freshly created destination.
    void CopySubtreeToFront(uint32_t index, TransformHierarchy& destination, uint64_t keepMask, uint64_t changeBits,
        uint32_t keepHierarchyMask, bool cloning) const;
    // After a cloned subtree was copied from first on: gives each slot's owner its
    // hierarchy, slot, parent and children. sourceOfSlot[i] is the source transform
    // copied into slot i; copyIndexOfSource[j] the slot that received the source
    // hierarchy's slot j.
    void RelinkClonedTransforms(Transform* const* sourceOfSlot, const int32_t* copyIndexOfSource, uint32_t first);

    // Per slot ------------------------------------------------------------------
    // Stores the pose without normalising and recomputes the type bits; no change bits.
    void SetLocalTRS(uint32_t index, const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    void UpdateLocalTransformType(uint32_t index) { transformTypes[index] = ComputeLocalTransformType(index); }
    // TransformType bits of the slot's own scale.
    uint32_t ComputeLocalTransformType(uint32_t index) const;
    // TransformType bits combined over the slot and its ancestors.
    uint32_t ComputeTransformType(uint32_t index) const;
    // The slot gets (selfBits | bothBits) & interest, every other slot of its subtree
    // (bothBits | descendantBits) & interest; all of it also into combinedChangeMask.
    void FlagSubtreeChanged(uint32_t index, uint64_t selfBits, uint64_t bothBits, uint64_t descendantBits);
    // Set: ORs into the slot and combinedChangeMask; clear: the slot only.
    void SetChangeBits(uint32_t index, uint64_t bits, bool set);
    // For the slot and each ancestor: change |= bits & interest.
    void FlagAncestorsChanged(int32_t index, uint64_t bits);
    // The slot's pooled id, acquired from the process-wide pool when it has none.
    int32_t AcquireTransformId(uint32_t index);
    // Gives the ids of the slot's subtree back to the pool.
    void ReleaseTransformIds(uint32_t index);

    // World-pose walks (read only) ---------------------------------------------------
    Vector3f GetWorldPosition(uint32_t index) const;
    Quaternionf GetWorldRotation(uint32_t index) const;
    void GetWorldPositionAndRotation(uint32_t index, Vector3f& position, Quaternionf& rotation) const;
    // The world rotation-and-scale 3x3 (shear from non-uniform parent scale stays).
    Matrix3x3f GetWorldRotationAndScale(uint32_t index) const;
    // R(conj(worldRotation)) * GetWorldRotationAndScale.
    Matrix3x3f GetWorldScaleMatrix(uint32_t index, const Quaternionf& worldRotation) const;
    Matrix4x4f CalculateWorldToLocalMatrix(uint32_t index) const;
    Matrix3x3f CalculateWorldToLocalRotationScale(uint32_t index) const;
    Vector3f TransformPoint(uint32_t index, const Vector3f& point) const;
    Vector3f InverseTransformPoint(uint32_t index, const Vector3f& point) const;
    Vector3f InverseTransformVector(uint32_t index, const Vector3f& vector) const;
    // Rotation and the signs of the ancestors' scales only: the length is kept.
    Vector3f TransformDirection(uint32_t index, const Vector3f& direction) const;
    Vector3f InverseTransformDirection(uint32_t index, const Vector3f& direction) const;
    // A world rotation relative to the slot's space.
    Quaternionf InverseTransformRotation(uint32_t index, const Quaternionf& rotation) const;
};

// The local-to-world matrix of a slot: each level's rotation and scale with its
// position, composed up to slot 0; last row 0, 0, 0, 1.
void CalculateLocalToWorldMatrix(Matrix4x4f& out, const TransformHierarchy& hierarchy, uint32_t index);

// 0 below 1e-9 in magnitude and for infinite components, else the reciprocal.
float ReciprocalOfScale(float component);
