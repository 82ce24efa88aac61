/*
 * Hands out one bit of a 64-bit mask per registered system and tells each system which transforms
 * changed since it last asked. Slots carry interest and change masks, hierarchies carry a combined
 * mask, and a hierarchy with changes waits once in changedHierarchies, its own changeDispatchIndex
 * holding its position. A query splits that list over jobs, which take the asked bits off the
 * slots and pass them on in batches; the list is then compacted and renumbered. pendingSystems
 * lets a query for systems without news return at once. The helpers at the end cut arrays of
 * transform accesses at hierarchy borders, so that work can be shared out by whole runs.
 */
#include "Runtime/objects/TransformChangeDispatch.h"

#include "Runtime/objects/ClassInterest.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"

namespace
{
TransformChangeDispatch* s_TransformChangeDispatch = nullptr;

void CreateTransformChangeDispatch(void*)
{
    if (s_TransformChangeDispatch == nullptr)
        s_TransformChangeDispatch = QUARN_NEW(TransformChangeDispatch, kMemDefault)();
}

void DestroyTransformChangeDispatch(void*)
{
    QuarnDelete(s_TransformChangeDispatch, kMemDefault);
    s_TransformChangeDispatch = nullptr;
}

// Order -2: the dispatch exists before the order-0 start-up callbacks run.
RegisterRuntimeInitializeAndCleanup s_TransformChangeDispatchRegistration(CreateTransformChangeDispatch, DestroyTransformChangeDispatch, -2);

// Size of the fixed arrays in CollectionJobs; the number of ranges a collection is split into must
// not exceed it.
constexpr uint32_t kMaxJobs = 16;
constexpr uint32_t kBatchSize = 32;

// What every collection job shares, with the fence and argument of each job.
struct CollectionJobs
{
    uint64_t systems;
    uint64_t ignoredSystems;
    TransformHierarchy** list;
    TransformChangeDispatch::BatchCallback callback;
    void* userData;
    JobRange ranges[kMaxJobs];
    // Each job writes only its own element, so no lock is needed; the scheduling thread reads them
    // after waiting for the jobs.
    uint32_t keptCounts[kMaxJobs];
    JobWaitHandle fences[kMaxJobs];
    struct Argument
    {
        CollectionJobs* jobs;
        uint32_t jobIndex;
    } arguments[kMaxJobs];
};

// One job: collects its range of listed hierarchies in batches of up to 32 and keeps
// the hierarchies that still have changes at the front of its range.
void CollectChangedTransformsJob(void* data)
{
    const CollectionJobs::Argument& argument = *static_cast<const CollectionJobs::Argument*>(data);
    CollectionJobs& jobs = *argument.jobs;
    const JobRange& range = jobs.ranges[argument.jobIndex];
    TransformAccess batch[kBatchSize];
    uint64_t bits[kBatchSize];
    uint32_t batched = 0;
    uint32_t kept = 0;
    const uint64_t systems = jobs.systems;
    for (uint64_t k = range.startIndex; k < range.startIndex + range.count; ++k)
    {
        TransformHierarchy* hierarchy = jobs.list[k];
        // Ignored systems alone never justify a visit: a hierarchy with nothing but their bits
        // counts as having no changes left and leaves the list, matching the test in
        // ListHierarchy.
        uint64_t remaining = hierarchy->combinedChangeMask & ~jobs.ignoredSystems;
        if ((remaining & systems) != 0)
        {
            // Follows the nextIndices links from the root's slot 0 until a negative index ends the
            // chain, so slots need not be in storage order.
            for (int32_t slot = 0; slot >= 0; slot = hierarchy->nextIndices[slot])
            {
                const uint64_t collected = hierarchy->changeMasks[slot] & systems;
                if (collected == 0)
                    continue;
                // Only the collected bits go; those of other systems stay on the slot until they
                // are asked for.
                hierarchy->changeMasks[slot] &= ~collected;
                batch[batched] = TransformAccess{hierarchy, uint32_t(slot)};
                bits[batched] = collected;
                // A batch may span several hierarchies, because it is handed over only when full
                // or at the end of the range.
                if (++batched == kBatchSize)
                {
                    jobs.callback(jobs.userData, argument.jobIndex, batch, bits, batched);
                    batched = 0;
                }
            }
            // With a combined mask of 0110 and systems 0010, 0100 remains, so the hierarchy stays
            // listed for the other system.
            remaining &= ~systems;
            hierarchy->combinedChangeMask = remaining;
        }
        if (remaining != 0)
        {
            // kept never runs ahead of k, so this overwrites only entries that were already read.
            jobs.list[range.startIndex + kept++] = hierarchy;
            // -2 means still listed, position not yet known. ListHierarchy will not add such a
            // hierarchy a second time, and the scheduler replaces the value with the real position
            // after compaction.
            hierarchy->changeDispatchIndex = -2;
        }
        else
        {
            hierarchy->changeDispatchIndex = -1;
        }
    }
    if (batched != 0)
        jobs.callback(jobs.userData, argument.jobIndex, batch, bits, batched);
    jobs.keptCounts[argument.jobIndex] = kept;
}

// Closes the gaps the jobs left between their kept hierarchies, moving entries from
// the end of the last range that still has some. Returns the new list length.
size_t CompactKeptHierarchies(CollectionJobs& jobs, size_t jobCount)
{
    // Needs at least one job. Example: ranges starting at 0, 4 and 8 keep 2, 1 and 3 entries.
    // Entries 10 and 9 fill positions 2 and 3, entry 8 fills position 5, and the length returned
    // is 6. The order of the list is not preserved.
    size_t last = jobCount - 1;
    size_t length = size_t(jobs.ranges[0].startIndex) + jobs.keptCounts[0];
    for (size_t j = 0; j + 1 < jobCount; ++j)
    {
        size_t position = size_t(jobs.ranges[j].startIndex) + jobs.keptCounts[j];
        const size_t end = size_t(jobs.ranges[j + 1].startIndex);
        while (position < end)
        {
            while (last > j && jobs.keptCounts[last] == 0)
                --last;
            // No later range has entries left, so everything kept now lies before position.
            if (last <= j)
                return position;
            const size_t from = size_t(jobs.ranges[last].startIndex) + --jobs.keptCounts[last];
            jobs.list[position++] = jobs.list[from];
        }
        length = size_t(jobs.ranges[j + 1].startIndex) + jobs.keptCounts[j + 1];
    }
    return length;
}

// The standard batch callback: reserves room with one atomic add and copies the
// batch there. The output was sized to an upper bound; anything beyond it (which the
// dispatch's own bookkeeping rules out) is dropped rather than written out of bounds.
struct CollectIntoArrays
{
    TransformAccess* transforms;
    uint64_t* masks;
    uint32_t capacity;
    uint32_t count;

    static void Batch(void* userData, uint32_t, const TransformAccess* transforms, const uint64_t* bits, uint32_t count)
    {
        CollectIntoArrays& out = *static_cast<CollectIntoArrays*>(userData);
        // Relaxed order is enough: the add gives each batch its own stretch, say 0 to 31 and then
        // 32 to 36 for batches of 32 and 5, and the arrays are read only after the jobs were
        // waited for. count can pass capacity, so the reader clamps it.
        const uint32_t start = __atomic_fetch_add(&out.count, count, __ATOMIC_RELAXED);
        for (uint32_t i = 0; i < count && start + i < out.capacity; ++i)
        {
            out.transforms[start + i] = transforms[i];
            if (out.masks != nullptr)
                out.masks[start + i] = bits[i];
        }
    }
};

void CountBatch(void* userData, uint32_t, const TransformAccess*, const uint64_t*, uint32_t count)
{
    __atomic_fetch_add(static_cast<uint32_t*>(userData), count, __ATOMIC_RELAXED);
}
}

TransformChangeDispatch* GetTransformChangeDispatch()
{
    return s_TransformChangeDispatch;
}

TransformChangeDispatch::TransformChangeDispatch()
    : changedHierarchies(kMemDynamicArray)
    , classInterest(kMemHashMap)
{
}

int32_t TransformChangeDispatch::RegisterSystem(const char* name, uint32_t flags)
{
    // With all 64 bits taken the inverted mask below would be 0, for which __builtin_ctzll is
    // undefined.
    if (registeredSystems == ~uint64_t(0))
    {
        const EngineString message = FormatString("Only up to %d systems are supported in TransformChangeDispatch", kMaxSystems);
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        return -1;
    }
    // Lowest free bit: with 1011 registered the new system gets index 2. Indices of unregistered
    // systems are therefore reused.
    const int32_t index = __builtin_ctzll(~registeredSystems);
    const uint64_t bit = uint64_t(1) << index;
    systemNames[index] = name;
    registeredSystems |= bit;
    for (uint32_t category = 0; category < 8; ++category)
        if ((flags & (1u << category)) != 0)
            categoryMasks[category] |= bit;
    return index;
}

int32_t TransformChangeDispatch::RegisterSystem(const char* name, const TypeRecord* type, uint32_t flags)
{
    const int32_t index = RegisterSystem(name, flags);
    if (index < 0)
        return index;
    const uint64_t bit = uint64_t(1) << index;
    // Marks the bit as derived from classes, so RecomputeInterest rebuilds it from the transform
    // instead of keeping what the slot holds.
    classRegisteredSystems |= bit;
    // The class itself (abstract or not) and every non-abstract class below it.
    classInterest.FindOrInsert(int32_t(type->runtimeTypeIndex), 0) |= bit;
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    FindAllDerivedTypes(type, types, 1);
    for (const TypeRecord* derived : types)
        classInterest.FindOrInsert(int32_t(derived->runtimeTypeIndex), 0) |= bit;
    return index;
}

void TransformChangeDispatch::UnregisterSystem(int32_t& index)
{
    if (index == -1)
        return;
    const uint64_t bit = uint64_t(1) << index;
    systemNames[index].clear();
    registeredSystems &= ~bit;
    classInterest.ForEach([bit](auto& bucket) { bucket.value &= ~bit; });
    classRegisteredSystems &= ~bit;
    for (uint64_t& mask : categoryMasks)
        mask &= ~bit;
    // Resetting the caller's index makes a second call do nothing, even if the bit has since gone
    // to another system.
    index = -1;
}

uint64_t TransformChangeDispatch::GetMaskForFlags(uint32_t flags) const
{
    uint64_t mask = 0;
    for (uint32_t category = 0; category < 8; ++category)
        if ((flags & (1u << category)) != 0)
            mask |= categoryMasks[category];
    return mask;
}

void TransformChangeDispatch::ApplyCategoryMasks(TransformHierarchy& hierarchy) const
{
    // These are copies: a system registered or unregistered later shows up in the hierarchy only
    // when this runs again.
    hierarchy.selfChangeSystems = categoryMasks[7];
    hierarchy.positionChangeSystems = categoryMasks[0];
    hierarchy.rotationChangeSystems = categoryMasks[1];
    hierarchy.scaleChangeSystems = categoryMasks[2];
}

void TransformChangeDispatch::SetSystemInterested(TransformHierarchy& hierarchy, uint32_t index, int32_t system, bool interested)
{
    ApplyCategoryMasks(hierarchy);
    const uint64_t bit = uint64_t(1) << system;
    if (interested)
    {
        hierarchy.interestMasks[index] |= bit;
    }
    else
    {
        hierarchy.interestMasks[index] &= ~bit;
        // A change not yet collected is dropped with the interest. combinedChangeMask may keep the
        // bit; it is only an upper bound, and a collection that finds no slot behind it clears it.
        hierarchy.changeMasks[index] &= ~bit;
    }
}

bool TransformChangeDispatch::IsSystemInterested(const TransformHierarchy& hierarchy, uint32_t index, int32_t system) const
{
    return (hierarchy.interestMasks[index] >> system & 1) != 0;
}

uint64_t TransformChangeDispatch::GetClassInterest(uint32_t runtimeTypeIndex) const
{
    const uint64_t* found = classInterest.Find(int32_t(runtimeTypeIndex));
    return found != nullptr ? *found : 0;
}

void TransformChangeDispatch::AddInterestForClass(TransformHierarchy& hierarchy, uint32_t index, const TypeRecord* type)
{
    if (const uint64_t* found = classInterest.Find(int32_t(type->runtimeTypeIndex)))
        hierarchy.interestMasks[index] |= *found;
}

void TransformChangeDispatch::RecomputeInterest(TransformHierarchy& hierarchy, uint32_t index)
{
    // Interest set by hand survives, class interest is rebuilt. Example: a slot with 101, class
    // systems 011 and classes now asking for 010 gives 100 | 010 = 110, and a pending change in
    // bit 0 is discarded.
    const uint64_t interest = (hierarchy.interestMasks[index] & ~classRegisteredSystems)
        | CollectClassInterest<uint64_t>(*hierarchy.transforms[index], [this](uint32_t type) { return GetClassInterest(type); });
    hierarchy.interestMasks[index] = interest;
    hierarchy.changeMasks[index] &= interest;
}

void TransformChangeDispatch::RemoveInterestForClass(TransformHierarchy& hierarchy, uint32_t index, const TypeRecord* type)
{
    // The class's bits can't simply be cleared, since another class on the same transform may want
    // the same system.
    if (classInterest.Find(int32_t(type->runtimeTypeIndex)) != nullptr)
        RecomputeInterest(hierarchy, index);
}

void TransformChangeDispatch::ListHierarchy(TransformHierarchy& hierarchy)
{
    // Comes before the early return because a hierarchy that is already listed may have gained
    // bits of further systems.
    pendingSystems |= hierarchy.combinedChangeMask;
    if (hierarchy.changeDispatchIndex != -1 || (hierarchy.combinedChangeMask & ~listIgnoredSystems) == 0)
        return;
    hierarchy.changeDispatchIndex = int32_t(changedHierarchies.size());
    changedHierarchies.push_back(&hierarchy);
}

void TransformChangeDispatch::RemoveHierarchy(TransformHierarchy& hierarchy)
{
    const int32_t index = hierarchy.changeDispatchIndex;
    if (index < 0)
        return;
    // Fills the gap with the last entry, so removal takes constant time but reorders the list.
    // When the hierarchy is itself the last entry, the final assignment of -1 must come after the
    // index is written through last.
    TransformHierarchy* last = changedHierarchies.back();
    changedHierarchies[size_t(index)] = last;
    last->changeDispatchIndex = index;
    changedHierarchies.pop_back();
    hierarchy.changeDispatchIndex = -1;
}

void TransformChangeDispatch::ScheduleChangedTransformJobs(uint64_t systems, BatchCallback callback, void* userData, CompletionCallback completion)
{
    // pendingSystems may hold bits no listed hierarchy has any more, but must not lack one that is
    // there, or its changes would go unreported. The completion callback runs even when there is
    // nothing to collect.
    if ((systems & pendingSystems) == 0 || changedHierarchies.empty())
    {
        if (completion != nullptr)
            completion(userData);
        return;
    }

    CollectionJobs* jobs = static_cast<CollectionJobs*>(MallocWithLabel(sizeof(CollectionJobs), 16, kMemTempJobAlloc, 0, __FILE__, __LINE__));
    new (jobs) CollectionJobs();
    const size_t jobCount = SplitIntoJobRanges(jobs->ranges, changedHierarchies.size(), 1);
    jobs->systems = systems;
    jobs->ignoredSystems = listIgnoredSystems;
    // The jobs read and write through this raw pointer, so the list must not grow or be reordered
    // until they have finished. A batch callback must therefore not list or remove hierarchies.
    jobs->list = changedHierarchies.data();
    jobs->callback = callback;
    jobs->userData = userData;
    for (uint32_t j = 0; j < jobCount; ++j)
        jobs->arguments[j] = CollectionJobs::Argument{jobs, j};

    if (JobQueueExists())
    {
        JobBatchDispatcher dispatcher(0, JobBatchDispatcher::kBatchUnlimited);
        for (uint32_t j = 0; j < jobCount; ++j)
            dispatcher.ScheduleJob(jobs->fences[j], CollectChangedTransformsJob, &jobs->arguments[j]);
        dispatcher.KickJobs();
        pendingSystems &= ~systems;
        // The jobs point into the shared block and write the kept counts, so all must end before
        // compaction and before the block is freed.
        for (size_t j = jobCount; j-- > 0;)
            WaitForJobs(jobs->fences[j]);
    }
    else
    {
        for (uint32_t j = 0; j < jobCount; ++j)
            CollectChangedTransformsJob(&jobs->arguments[j]);
        pendingSystems &= ~systems;
    }

    const size_t length = CompactKeptHierarchies(*jobs, jobCount);
    changedHierarchies.resize_uninitialized(length);
    // Replaces the jobs' -2 and corrects entries that compaction moved; RemoveHierarchy relies on
    // these positions.
    for (size_t i = 0; i < length; ++i)
        changedHierarchies[i]->changeDispatchIndex = int32_t(i);

    if (completion != nullptr)
        completion(userData);
    jobs->~CollectionJobs();
    FreeWithLabel(jobs, kMemTempJobAlloc);
}

int32_t TransformChangeDispatch::GetAndClearChangedTransformsWithMasks(
    uint64_t systems, dynamic_array<TransformAccess>& out, dynamic_array<uint64_t>* masks)
{
    if ((systems & pendingSystems) == 0 || changedHierarchies.empty())
    {
        out.resize_uninitialized(0);
        if (masks != nullptr)
            masks->resize_uninitialized(0);
        return 0;
    }
    // Upper bound: a listed hierarchy contributes all its slots if any of the systems changed in
    // it, and a slot is reported at most once. Hierarchies of 10 and 5 slots with changes only in
    // the first give 10.
    uint64_t bound = 0;
    for (const TransformHierarchy* hierarchy : changedHierarchies)
        if ((hierarchy->combinedChangeMask & systems) != 0)
            bound += hierarchy->deepChildCounts[0];
    if (out.capacity() < bound)
        out.reserve(size_t(bound));
    out.resize_uninitialized(size_t(bound));
    if (masks != nullptr)
    {
        if (masks->capacity() < bound)
            masks->reserve(size_t(bound));
        masks->resize_uninitialized(size_t(bound));
    }
    if (bound == 0)
        return 0;

    CollectIntoArrays collector = {out.data(), masks != nullptr ? masks->data() : nullptr, uint32_t(bound), 0};
    ScheduleChangedTransformJobs(systems, CollectIntoArrays::Batch, &collector, nullptr);
    const uint32_t count = collector.count < collector.capacity ? collector.count : collector.capacity;
    out.resize_uninitialized(count);
    if (masks != nullptr)
        masks->resize_uninitialized(count);
    return int32_t(count);
}

int32_t TransformChangeDispatch::GetAndClearChangedTransforms(int32_t system, dynamic_array<TransformAccess>& out)
{
    // A failed registration yields -1, which must not reach the shift.
    if (system < 0)
    {
        out.resize_uninitialized(0);
        return 0;
    }
    return GetAndClearChangedTransformsWithMasks(uint64_t(1) << system, out, nullptr);
}

int32_t TransformChangeDispatch::GetAndClearChangedTransformsWithMasks(
    uint64_t systems, dynamic_array<TransformAccess>& out, dynamic_array<uint64_t>& masks)
{
    return GetAndClearChangedTransformsWithMasks(systems, out, &masks);
}

bool TransformChangeDispatch::HasChanges(uint64_t systems)
{
    uint32_t count = 0;
    // Counting uses the same collection as the other queries and so clears the bits: changes seen
    // here are not reported again, and a second call without new changes returns false.
    ScheduleChangedTransformJobs(systems, CountBatch, &count, nullptr);
    return count != 0;
}

size_t FindEndOfHierarchyRun(const TransformAccess* entries, size_t count, size_t start)
{
    size_t end = start;
    if (end < count)
        for (++end; end < count && entries[end].hierarchy == entries[start].hierarchy;)
            ++end;
    return end;
}

size_t CountHierarchyRuns(const TransformAccess* entries, size_t count)
{
    // Counts runs, not distinct hierarchies: entries of A, A, B, A make 3. Entries must be grouped
    // by hierarchy for the two to agree.
    size_t runs = 0;
    for (size_t at = 0; at < count; at = FindEndOfHierarchyRun(entries, count, at))
        ++runs;
    return runs;
}

size_t SplitHierarchyRunsIntoJobRanges(const TransformAccess* entries, size_t count, size_t jobCount, JobRange* ranges)
{
    size_t start = 0;
    // Skips null hierarchies only at the front, so they have to be sorted there; later ones would
    // form a run like any other.
    while (start < count && entries[start].hierarchy == nullptr)
        ++start;
    // jobCount must not be 0. Example: runs of 3, 2 and 5 entries with jobCount 3 give perJob 3.
    // The first range takes 3; the second aims at 6, inside the last run, and extends to 10. Two
    // ranges result, of 3 and 7 entries.
    const size_t perJob = (count - start) / jobCount > 0 ? (count - start) / jobCount : 1;
    size_t made = 0;
    while (start < count && made < jobCount)
    {
        size_t end = made + 1 == jobCount || count - start <= perJob ? count : start + perJob;
        // Searching from end - 1 leaves a cut that already falls on a border where it is;
        // otherwise the cut moves to the end of the run, so no hierarchy run is shared by two
        // ranges.
        if (end < count)
            end = FindEndOfHierarchyRun(entries, count, end - 1);
        ranges[made].startIndex = start;
        ranges[made].count = end - start;
        ++made;
        start = end;
    }
    // Set afterwards because long runs can leave fewer ranges than jobCount, and the number is
    // known only now.
    for (size_t i = 0; i < made; ++i)
        ranges[i].rangeCount = made;
    return made;
}
