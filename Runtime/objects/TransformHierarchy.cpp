/*
 * Stores each transform hierarchy as one memory block of parallel per-slot arrays, whose slots are
 * doubly linked into chains through nextIndices and prevIndices. Free slots form one chain; used
 * slots run parent first, so a subtree is its root plus the following deepChildCounts - 1 links.
 * Moving or cloning copies a subtree into free slots, after which the range is spliced into a used
 * chain and the Transform objects are pointed at their new slots. Pose types are derived from
 * scale signs and sizes, while change bits are filtered by each slot's interest mask and gathered
 * in combinedChangeMask.
 */
#include "Runtime/objects/TransformHierarchy.h"

#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/ArrayBlockLayout.h"

#include <cmath>
#include <cstddef>

namespace
{
// The process-wide pool of transform ids: released ids are reused, last released
// first, before the counter gives out a new one. Main thread.
struct TransformIdPool
{
    // Works as a stack: after ids 4 and 9 are released in that order, the next requests get 9,
    // then 4, and then the counter's value.
    dynamic_array<int32_t> released{kMemDynamicArray};
    int32_t next = 0;
};

TransformIdPool& GetTransformIdPool()
{
    static TransformIdPool s_Pool;
    return s_Pool;
}

// Tests the sign bit, so -0.0 counts as negative, which a comparison with zero would miss.
bool IsNegative(float value)
{
    return std::signbit(value);
}
}

// The header and all its arrays share one allocation, and each nested array is tied to the header
// field that will point at it. The pointer is usable only once Commit succeeds; on failure the
// result is null.
TransformHierarchy* TransformHierarchy::Create(uint32_t capacity, MemoryLabel label)
{
    TransformHierarchy* hierarchy = nullptr;
    ArrayBlockLayoutWithEntries<12> layout;
    const int header = layout.AddArray(&hierarchy, -1, sizeof(TransformHierarchy), 1, alignof(TransformHierarchy));
    layout.AddNestedArray(offsetof(TransformHierarchy, localTransforms), header, sizeof(TransformTRS), capacity, 16);
    layout.AddNestedArray(offsetof(TransformHierarchy, parentIndices), header, sizeof(int32_t), capacity, alignof(int32_t));
    layout.AddNestedArray(offsetof(TransformHierarchy, deepChildCounts), header, sizeof(uint32_t), capacity, alignof(uint32_t));
    layout.AddNestedArray(offsetof(TransformHierarchy, transforms), header, sizeof(Transform*), capacity, alignof(Transform*));
    layout.AddNestedArray(offsetof(TransformHierarchy, transformIds), header, sizeof(int32_t), capacity, alignof(int32_t));
    layout.AddNestedArray(offsetof(TransformHierarchy, transformTypes), header, sizeof(uint32_t), capacity, alignof(uint32_t));
    layout.AddNestedArray(offsetof(TransformHierarchy, changeMasks), header, sizeof(uint64_t), capacity, alignof(uint64_t));
    layout.AddNestedArray(offsetof(TransformHierarchy, interestMasks), header, sizeof(uint64_t), capacity, alignof(uint64_t));
    layout.AddNestedArray(offsetof(TransformHierarchy, hierarchyInterestMasks), header, sizeof(uint32_t), capacity, alignof(uint32_t));
    layout.AddNestedArray(offsetof(TransformHierarchy, nextIndices), header, sizeof(int32_t), capacity, alignof(int32_t));
    layout.AddNestedArray(offsetof(TransformHierarchy, prevIndices), header, sizeof(int32_t), capacity, alignof(int32_t));
    if (layout.Commit(label) == nullptr)
        return nullptr;

    // Chains every slot as free in index order. With capacity 3, next becomes 1, 2, -1 and prev
    // becomes -1, 0, 1.
    for (uint32_t i = 0; i < capacity; ++i)
    {
        hierarchy->prevIndices[i] = int32_t(i) - 1;
        hierarchy->nextIndices[i] = int32_t(i) + 1;
    }
    // An empty hierarchy has no last link to end, and capacity - 1 would wrap around.
    if (capacity > 0)
        hierarchy->nextIndices[capacity - 1] = -1;
    hierarchy->capacity = capacity;
    hierarchy->firstFree = capacity > 0 ? 0 : -1;
    hierarchy->memoryLabel = label;
    hierarchy->changeDispatchIndex = -1;
    hierarchy->combinedChangeMask = 0;
    hierarchy->selfChangeSystems = 0;
    hierarchy->positionChangeSystems = 0;
    hierarchy->rotationChangeSystems = 0;
    hierarchy->scaleChangeSystems = 0;
    // Without a dispatch, as before start-up, the four system masks keep the zeros set above.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->ApplyCategoryMasks(*hierarchy);
    return hierarchy;
}

void TransformHierarchy::Destroy(TransformHierarchy* hierarchy)
{
    if (hierarchy == nullptr)
        return;
    // The dispatch lists hierarchies by raw pointer, so the entry has to go before the memory
    // does.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->RemoveHierarchy(*hierarchy);
    FreeWithLabel(hierarchy, hierarchy->memoryLabel);
}

// Takes the free chain from its head through last. The taken range ends in -1 and belongs to no
// chain until it is linked.
void TransformHierarchy::TakeFreeSlots(uint32_t last)
{
    const int32_t next = nextIndices[last];
    firstFree = next;
    if (next >= 0)
        prevIndices[next] = -1;
    nextIndices[last] = -1;
}

// Pushes a detached range onto the front of the free chain, keeping its inner links. Releasing 2,
// 3 onto 5, 6 gives 2, 3, 5, 6.
void TransformHierarchy::ReleaseSlots(uint32_t first, uint32_t last)
{
    nextIndices[last] = firstFree;
    if (firstFree >= 0)
        prevIndices[firstFree] = int32_t(last);
    prevIndices[first] = -1;
    firstFree = int32_t(first);
}

// Closes the gap around the range and ends it with -1 on both sides. Parent indices and deep child
// counts stay as they were, so the counts of the ancestors need AddToDeepChildCounts.
void TransformHierarchy::UnlinkRange(uint32_t first, uint32_t last)
{
    const int32_t before = prevIndices[first];
    const int32_t after = nextIndices[last];
    if (before >= 0)
        nextIndices[before] = after;
    if (after >= 0)
        prevIndices[after] = before;
    prevIndices[first] = -1;
    nextIndices[last] = -1;
}

// Expects a detached range. Inserting 7, 8 after 1 in the chain 0, 1, 2 gives 0, 1, 7, 8, 2.
void TransformHierarchy::LinkRangeAfter(uint32_t after, uint32_t first, uint32_t last)
{
    const int32_t next = nextIndices[after];
    nextIndices[after] = int32_t(first);
    prevIndices[first] = int32_t(after);
    nextIndices[last] = next;
    if (next >= 0)
        prevIndices[next] = int32_t(last);
}

// Starts at index itself and climbs to the root, so the parent links must still be intact; -1 does
// nothing. Counts include the slot itself, making a leaf's count 1.
void TransformHierarchy::AddToDeepChildCounts(int32_t index, int32_t delta)
{
    for (; index >= 0; index = parentIndices[index])
        deepChildCounts[index] = uint32_t(int32_t(deepChildCounts[index]) + delta);
}

void TransformHierarchy::RebindSubtree(uint32_t first)
{
    const uint32_t count = deepChildCounts[first];
    int32_t slot = int32_t(first);
    // The parent-first order matters: a father inside the subtree has its new hierarchyIndex
    // before its children read it. For the first slot, a father outside the subtree must already
    // be in this hierarchy.
    for (uint32_t i = 0; i < count; ++i, slot = nextIndices[slot])
    {
        Transform* transform = transforms[slot];
        transform->hierarchy = this;
        transform->hierarchyIndex = uint32_t(slot);
        const Transform* father = transform->m_Father;
        parentIndices[slot] = (slot == 0 || father == nullptr) ? -1 : int32_t(father->hierarchyIndex);
    }
}

// Needs at least as many free slots as the subtree has transforms. Targets follow the free chain,
// so their numbers need not be consecutive. Parent indices are not copied, because source slot
// numbers mean nothing in the destination; they have to be rebuilt afterwards.
TransformHierarchy::SlotRange TransformHierarchy::CopySubtreeToFreeSlots(uint32_t index, TransformHierarchy& destination, uint64_t keepMask,
    uint64_t changeBits, uint32_t keepHierarchyMask, bool cloning) const
{
    const uint32_t count = deepChildCounts[index];
    int32_t source = int32_t(index);
    int32_t target = destination.firstFree;
    SlotRange range = {uint32_t(target), uint32_t(target)};
    uint64_t combined = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        destination.localTransforms[target] = localTransforms[source];
        destination.transformTypes[target] = transformTypes[source];
        destination.deepChildCounts[target] = deepChildCounts[source];
        destination.transforms[target] = transforms[source];
        uint64_t interest = interestMasks[source];
        if (cloning)
        {
            // A clone keeps only the permitted interest and starts without an id, since an id
            // names one transform. A move carries both over unchanged, leaving the same ids in the
            // source slots too.
            interest &= keepMask;
            destination.hierarchyInterestMasks[target] = hierarchyInterestMasks[source] & keepHierarchyMask;
            destination.transformIds[target] = -1;
        }
        else
        {
            destination.hierarchyInterestMasks[target] = hierarchyInterestMasks[source];
            destination.transformIds[target] = transformIds[source];
        }
        destination.interestMasks[target] = interest;
        // Changes not yet collected survive the copy, but only for systems still interested. With
        // interest 0110, changeBits 0010 and source changes 1100, the result is 0110.
        const uint64_t change = interest & (changeBits | changeMasks[source]);
        destination.changeMasks[target] = change;
        combined |= change;
        range.last = uint32_t(target);
        source = nextIndices[source];
        target = destination.nextIndices[target];
    }
    destination.combinedChangeMask |= combined;
    destination.TakeFreeSlots(range.last);
    return range;
}

void TransformHierarchy::CopySubtreeToFront(uint32_t index, TransformHierarchy& destination, uint64_t keepMask, uint64_t changeBits,
    uint32_t keepHierarchyMask, bool cloning) const
{
    // A fresh hierarchy's free chain runs 0, 1, 2 ..., so its first free slots are
    // the front.
    CopySubtreeToFreeSlots(index, destination, keepMask, changeBits, keepHierarchyMask, cloning);
}

// Runs on a range still ending in -1, before it is linked into a longer chain. The transforms
// array must already hold the clones and parentIndices their new parents.
void TransformHierarchy::RelinkClonedTransforms(Transform* const* sourceOfSlot, const int32_t* copyIndexOfSource, uint32_t first)
{
    for (int32_t slot = int32_t(first); slot >= 0; slot = nextIndices[slot])
    {
        Transform* transform = transforms[slot];
        transform->hierarchy = this;
        transform->hierarchyIndex = uint32_t(slot);
        const int32_t parent = parentIndices[slot];
        transform->m_Father = parent >= 0 ? transforms[parent] : nullptr;
        const Transform* source = sourceOfSlot[slot];
        transform->m_Children.resize_uninitialized(source->m_Children.size(), true);
        // Maps each source child to its clone through the child's source slot: if that is 5 and
        // copyIndexOfSource[5] is 2, the clone is transforms[2]. This also fills every element the
        // resize left uninitialized.
        for (size_t j = 0; j < source->m_Children.size(); ++j)
            transform->m_Children[j] = transforms[copyIndexOfSource[source->m_Children[j]->hierarchyIndex]];
    }
}

void TransformHierarchy::SetLocalTRS(uint32_t index, const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    TransformTRS& trs = localTransforms[index];
    trs.position = position;
    trs.positionW = 0.0f;
    trs.rotation = rotation;
    trs.scale = scale;
    trs.scaleW = 0.0f;
    // Must follow the scale store, since the type is derived from the stored scale.
    UpdateLocalTransformType(index);
}

uint32_t TransformHierarchy::ComputeLocalTransformType(uint32_t index) const
{
    const Vector3f& s = localTransforms[index].scale;
    // True for one or three negative axes, which mirror the transform; two negatives cancel out. A
    // mirrored scale counts as non-uniform even when its axes are equal, so (-2, -2, -2) is odd
    // and non-uniform, while (2, 2, 2) is uniform and (1, 1, 1) gets no flag.
    const bool odd = IsNegative(s.x) ^ IsNegative(s.y) ^ IsNegative(s.z);
    constexpr float kTolerance = 1e-4f;
    const bool nonUniform = odd || std::fabs(s.z - s.x) > kTolerance || std::fabs(s.x - s.y) > kTolerance || std::fabs(s.y - s.z) > kTolerance;
    const bool uniformNotOne = !nonUniform && std::fabs(s.x - 1.0f) > kTolerance && std::fabs(s.y - 1.0f) > kTolerance
        && std::fabs(s.z - 1.0f) > kTolerance;
    return (uniformNotOne ? kUniformScaleTransform : 0u) | (nonUniform ? kNonUniformScaleTransform : 0u)
        | (odd ? kOddNegativeScaleTransform : 0u);
}

uint32_t TransformHierarchy::ComputeTransformType(uint32_t index) const
{
    uint32_t type = transformTypes[index];
    for (int32_t ancestor = parentIndices[index]; ancestor >= 0; ancestor = parentIndices[ancestor])
    {
        const uint32_t other = transformTypes[ancestor];
        // Bit 2 is the parity of mirrored levels; bits 0 and 1 accumulate.
        type = ((type ^ other) & kOddNegativeScaleTransform) | ((type | other) & ~uint32_t(kOddNegativeScaleTransform));
    }
    // Non-uniform scale at one level outweighs uniform scale at another, so the result never
    // carries both flags.
    if ((type & kNonUniformScaleTransform) != 0)
        type &= ~uint32_t(kUniformScaleTransform);
    return type;
}

// With interest in all bits, selfBits 1, bothBits 2 and descendantBits 4 give the slot itself 3
// and each descendant 6.
void TransformHierarchy::FlagSubtreeChanged(uint32_t index, uint64_t selfBits, uint64_t bothBits, uint64_t descendantBits)
{
    uint64_t combined = 0;
    const uint64_t own = (selfBits | bothBits) & interestMasks[index];
    changeMasks[index] |= own;
    combined |= own;
    const uint64_t below = bothBits | descendantBits;
    const uint32_t count = deepChildCounts[index];
    int32_t slot = nextIndices[index];
    for (uint32_t i = 1; i < count; ++i, slot = nextIndices[slot])
    {
        const uint64_t bits = below & interestMasks[slot];
        changeMasks[slot] |= bits;
        combined |= bits;
    }
    combinedChangeMask |= combined;
}

void TransformHierarchy::SetChangeBits(uint32_t index, uint64_t bits, bool set)
{
    if (set)
    {
        changeMasks[index] |= bits;
        combinedChangeMask |= bits;
    }
    else
    {
        // combinedChangeMask keeps the bits, because other slots may still hold them. It can
        // therefore name more systems than the slots do, but clearing here never makes it miss
        // one.
        changeMasks[index] &= ~bits;
    }
}

// Includes the starting slot, and a start of -1 does nothing.
void TransformHierarchy::FlagAncestorsChanged(int32_t index, uint64_t bits)
{
    for (; index >= 0; index = parentIndices[index])
    {
        const uint64_t flagged = bits & interestMasks[index];
        changeMasks[index] |= flagged;
        combinedChangeMask |= flagged;
    }
}

int32_t TransformHierarchy::AcquireTransformId(uint32_t index)
{
    if (transformIds[index] != -1)
        return transformIds[index];
    TransformIdPool& pool = GetTransformIdPool();
    int32_t id;
    if (!pool.released.empty())
    {
        id = pool.released.back();
        pool.released.pop_back();
    }
    else
    {
        id = pool.next++;
    }
    transformIds[index] = id;
    return id;
}

// Walks the subtree by its count and links, so it has to run while both are still valid. Resetting
// to -1 keeps a second call from putting the same id into the pool twice.
void TransformHierarchy::ReleaseTransformIds(uint32_t index)
{
    TransformIdPool& pool = GetTransformIdPool();
    const uint32_t count = deepChildCounts[index];
    int32_t slot = int32_t(index);
    for (uint32_t i = 0; i < count; ++i, slot = nextIndices[slot])
    {
        if (transformIds[slot] == -1)
            continue;
        pool.released.push_back(transformIds[slot]);
        transformIds[slot] = -1;
    }
}
