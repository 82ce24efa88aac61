/*
 * Keeps a fixed table of systems and calls their callbacks directly when a transform tree changes
 * shape. A system takes part in a report when its kinds match and its bit is set in the interest
 * mask of a reported slot. Those bits are set by hand through SetSystemInterested, or follow
 * classes through classInterest, which the typed RegisterSystem fills and the class methods read.
 * The three report methods turn a slot, its ancestors or its subtree into a slot list, and
 * NotifyCandidates filters that list for each system in turn.
 */
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"

#include "Runtime/objects/ClassInterest.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/memory/Allocation.h"

namespace
{
TransformHierarchyChangeDispatch* s_HierarchyChangeDispatch = nullptr;

void CreateHierarchyChangeDispatch(void*)
{
    if (s_HierarchyChangeDispatch == nullptr)
        s_HierarchyChangeDispatch = QUARN_NEW(TransformHierarchyChangeDispatch, kMemDefault)();
}

void DestroyHierarchyChangeDispatch(void*)
{
    QuarnDelete(s_HierarchyChangeDispatch, kMemDefault);
    s_HierarchyChangeDispatch = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_HierarchyChangeDispatchRegistration(CreateHierarchyChangeDispatch, DestroyHierarchyChangeDispatch, -2);

// Slot lists of small reports stay on the stack.
constexpr uint32_t kInlineSlots = 125;
}

TransformHierarchyChangeDispatch* GetTransformHierarchyChangeDispatch()
{
    return s_HierarchyChangeDispatch;
}

TransformHierarchyChangeDispatch::TransformHierarchyChangeDispatch()
    : classInterest(kMemHashMap)
{
}

int32_t TransformHierarchyChangeDispatch::RegisterSystem(const char* name, uint32_t interestKinds, SystemCallback callback)
{
    for (int32_t index = 0; index < kMaxSystems; ++index)
    {
        HierarchyChangeSystem& system = systems[index];
        // The lowest free entry is taken, so with 0, 1 and 2 in use and 1 released, the next
        // system gets 1 and is then called before system 2.
        if (system.interestKinds != 0)
            continue;
        system.interestKinds = interestKinds;
        system.callback = callback;
        system.name = name;
        registeredSystems |= 1u << index;
        return index;
    }
    LogMessage("TransformHierarchyChangeDispatch only supports up to 31 systems", 0, "", __LINE__, 0x1);
    return -1;
}

int32_t TransformHierarchyChangeDispatch::RegisterSystem(const char* name, const TypeRecord* type, uint32_t interestKinds, SystemCallback callback)
{
    const int32_t index = RegisterSystem(name, interestKinds, callback);
    // Leaves before the shift below, which a negative index would make undefined.
    if (index < 0)
        return index;
    const uint32_t bit = 1u << index;
    // Marks the bit as one that RecomputeInterest may drop and rebuild from classes; without the
    // mark it would be kept like a bit set by hand.
    classRegisteredSystems |= bit;
    // The class itself (abstract or not) and every non-abstract class below it.
    classInterest.FindOrInsert(int32_t(type->runtimeTypeIndex), 0) |= bit;
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    FindAllDerivedTypes(type, types, 1);
    for (const TypeRecord* derived : types)
        classInterest.FindOrInsert(int32_t(derived->runtimeTypeIndex), 0) |= bit;
    return index;
}

void TransformHierarchyChangeDispatch::UnregisterSystem(int32_t& index)
{
    // Besides allowing a repeated call, this keeps -1 out of the shift and the table access below.
    if (index == -1)
        return;
    const uint32_t bit = 1u << index;
    registeredSystems &= ~bit;
    // Zero kinds make the entry free for RegisterSystem and unmatched in NotifyCandidates.
    systems[index].interestKinds = 0;
    systems[index].callback = nullptr;
    systems[index].name.clear();
    if ((classRegisteredSystems & bit) != 0)
    {
        // Registration spread the bit over the class and its derived classes, so every bucket is
        // cleared of it. Buckets stay in the map even when their value drops to 0.
        classInterest.ForEach([bit](auto& bucket) { bucket.value &= ~bit; });
        classRegisteredSystems &= ~bit;
    }
    index = -1;
}

void TransformHierarchyChangeDispatch::SetSystemInterested(TransformHierarchy& hierarchy, uint32_t index, int32_t system, bool interested)
{
    if (interested)
        hierarchy.hierarchyInterestMasks[index] |= 1u << system;
    else
        hierarchy.hierarchyInterestMasks[index] &= ~(1u << system);
}

bool TransformHierarchyChangeDispatch::IsSystemInterested(const TransformHierarchy& hierarchy, uint32_t index, int32_t system) const
{
    return (hierarchy.hierarchyInterestMasks[index] >> system & 1) != 0;
}

uint32_t TransformHierarchyChangeDispatch::GetClassInterest(uint32_t runtimeTypeIndex) const
{
    const uint32_t* found = classInterest.Find(int32_t(runtimeTypeIndex));
    return found != nullptr ? *found : 0;
}

void TransformHierarchyChangeDispatch::AddInterestForClass(TransformHierarchy& hierarchy, uint32_t index, const TypeRecord* type)
{
    // Adding a class can only add bits, so an OR is enough here, while removal needs a full
    // recompute.
    if (const uint32_t* found = classInterest.Find(int32_t(type->runtimeTypeIndex)))
        hierarchy.hierarchyInterestMasks[index] |= *found;
}

void TransformHierarchyChangeDispatch::RecomputeInterest(TransformHierarchy& hierarchy, uint32_t index)
{
    // Bits of class-following systems are rebuilt and the others kept. With mask 0b0111,
    // classRegisteredSystems 0b0110 and 0b0010 collected, the result is 0b0001 | 0b0010 = 0b0011.
    const uint32_t interest = (hierarchy.hierarchyInterestMasks[index] & ~classRegisteredSystems)
        | CollectClassInterest<uint32_t>(*hierarchy.transforms[index], [this](uint32_t type) { return GetClassInterest(type); });
    hierarchy.hierarchyInterestMasks[index] = interest;
}

void TransformHierarchyChangeDispatch::RemoveInterestForClass(TransformHierarchy& hierarchy, uint32_t index, const TypeRecord* type)
{
    // The bits can't just be cleared, because another class on the same transform may still ask
    // for them. A class without a map entry contributed nothing, so the recompute is skipped.
    if (classInterest.Find(int32_t(type->runtimeTypeIndex)) != nullptr)
        RecomputeInterest(hierarchy, index);
}

void TransformHierarchyChangeDispatch::NotifyTransform(const TransformHierarchy& hierarchy, uint32_t index, uint32_t kinds)
{
    const int32_t slot = int32_t(index);
    NotifyCandidates(hierarchy, &slot, 1, kinds);
}

void TransformHierarchyChangeDispatch::NotifyAncestors(const TransformHierarchy& hierarchy, int32_t index, uint32_t kinds)
{
    // Accepts the parent index of slot 0, which is -1, so callers need no root check of their own.
    if (index < 0)
        return;
    // The first walk only counts, so that the buffer gets its final size before the second walk
    // fills it.
    uint32_t count = 0;
    for (int32_t slot = index; slot >= 0; slot = hierarchy.parentIndices[slot])
        ++count;
    int32_t inlineSlots[kInlineSlots];
    dynamic_array<int32_t> heapSlots(kMemTempAlloc);
    int32_t* slots = inlineSlots;
    if (count >= kInlineSlots)
    {
        heapSlots.resize_uninitialized(count);
        slots = heapSlots.data();
    }
    uint32_t n = 0;
    for (int32_t slot = index; slot >= 0; slot = hierarchy.parentIndices[slot])
        slots[n++] = slot;
    NotifyCandidates(hierarchy, slots, count, kinds);
}

void TransformHierarchyChangeDispatch::NotifySubtree(const TransformHierarchy& hierarchy, uint32_t index, uint32_t kinds)
{
    // The count includes the slot itself, so a leaf gives 1 and the list is not empty.
    const uint32_t count = hierarchy.deepChildCounts[index];
    int32_t inlineSlots[kInlineSlots];
    dynamic_array<int32_t> heapSlots(kMemTempAlloc);
    int32_t* slots = inlineSlots;
    if (count >= kInlineSlots)
    {
        heapSlots.resize_uninitialized(count);
        slots = heapSlots.data();
    }
    // The subtree is a run of the depth-first chain, so following nextIndices count times visits
    // just its slots. The value stepped to after the last one is not used.
    int32_t slot = int32_t(index);
    for (uint32_t i = 0; i < count; ++i, slot = hierarchy.nextIndices[slot])
        slots[i] = slot;
    NotifyCandidates(hierarchy, slots, count, kinds);
}

void TransformHierarchyChangeDispatch::NotifyCandidates(const TransformHierarchy& hierarchy, const int32_t* slots, uint32_t count, uint32_t kinds)
{
    // The union of the masks ends an unwatched report before a buffer is set up or the table is
    // scanned.
    uint32_t interested = 0;
    for (uint32_t i = 0; i < count; ++i)
        interested |= hierarchy.hierarchyInterestMasks[slots[i]];
    if (interested == 0)
        return;
    // Collected accesses reuse one buffer; small reports stay on the stack.
    TransformAccess inlineAccesses[kInlineSlots];
    dynamic_array<TransformAccess> heapAccesses(kMemTempAlloc);
    TransformAccess* accesses = inlineAccesses;
    if (count >= kInlineSlots)
    {
        heapAccesses.resize_uninitialized(count);
        accesses = heapAccesses.data();
    }
    // The report leaves the hierarchy alone, but TransformAccess holds a non-const pointer.
    TransformHierarchy* mutableHierarchy = const_cast<TransformHierarchy*>(&hierarchy);
    for (int32_t system = 0; system < kMaxSystems; ++system)
    {
        const HierarchyChangeSystem& entry = systems[system];
        // One shared bit is enough: kinds 0x06 match an entry with 0x04. The entry is called once
        // even if several kinds match, and is not told which.
        if ((entry.interestKinds & kinds) == 0 || entry.callback == nullptr || (interested >> system & 1) == 0)
            continue;
        // The masks are read afresh for each system, but the slot list was fixed before the first
        // callback. A callback that moved slots would leave later systems with stale ones.
        uint32_t collected = 0;
        for (uint32_t i = 0; i < count; ++i)
            if ((hierarchy.hierarchyInterestMasks[slots[i]] >> system & 1) != 0)
                accesses[collected++] = TransformAccess{mutableHierarchy, uint32_t(slots[i])};
        // Can be zero only if an earlier callback cleared bits after the union was taken.
        if (collected != 0)
            entry.callback(accesses, collected);
    }
}

EngineString TransformHierarchyChangeDispatch::GetSystemNames(uint32_t mask) const
{
    EngineString names;
    for (int32_t system = 0; system < kMaxSystems; ++system)
    {
        // Bits of free entries are skipped, so a stale bit adds neither a name nor a separator.
        if ((mask >> system & 1) == 0 || (registeredSystems >> system & 1) == 0)
            continue;
        if (!names.empty())
            names += "|";
        names += systems[system].name;
    }
    return names;
}
