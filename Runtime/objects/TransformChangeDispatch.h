#pragma once

#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct TypeRecord;

// Tells many consumers which transforms moved since each last looked, without
// callbacks: each consumer owns a transform change system (one of 64 bits). Every
// slot of every hierarchy has an interest mask (the systems watching it) and a
// change mask (the systems with a change to collect there). Pose setters flag bits
// and list their hierarchy here; a system later collects its changed transforms in
// one call, which runs jobs over the listed hierarchies and clears what it took.
//
// Threads: registration, interest changes, listing and the collection calls run on
// the main thread. A collection runs its jobs on the job system's workers (inline
// when there is no job queue) and returns when they are done; each job owns a
// disjoint range of listed hierarchies, and nothing else may change a transform
// meanwhile.
class TransformChangeDispatch
{
public:
    static constexpr int32_t kMaxSystems = 64;

    // Change categories: the flags of RegisterSystem and GetMaskForFlags.
    enum Category : uint32_t
    {
        kPosition = 0x01,
        kRotation = 0x02,
        kScale = 0x04,
        kCategory8 = 0x08,
        kParent = 0x10,
        kSiblingOrder = 0x20,
        kAnimation = 0x40,
        kSelf = 0x80,
    };

    // Receives up to 32 collected transforms with the collected bits of each.
    typedef void (*BatchCallback)(void* userData, uint32_t jobIndex, const TransformAccess* transforms, const uint64_t* bits, uint32_t count);
    typedef void (*CompletionCallback)(void* userData);

    TransformChangeDispatch();
    TransformChangeDispatch(const TransformChangeDispatch&) = delete;
    TransformChangeDispatch& operator=(const TransformChangeDispatch&) = delete;

    // The lowest free index; -1 (logged) when all 64 are taken.
    int32_t RegisterSystem(const char* name, uint32_t flags);
    // The same, with interest in every transform whose own class or one of whose
    // GameObject's components is the class or a non-abstract class derived from it.
    int32_t RegisterSystem(const char* name, const TypeRecord* type, uint32_t flags);
    // Frees the index and sets it to -1; -1 does nothing. Bits already stored in
    // hierarchies stay.
    void UnregisterSystem(int32_t& index);
    const EngineString& GetSystemName(int32_t index) const { return systemNames[index]; }

    // OR of the category masks whose flag is set.
    uint64_t GetMaskForFlags(uint32_t flags) const;
    // Copies the self, position, rotation and scale masks into the hierarchy.
    void ApplyCategoryMasks(TransformHierarchy& hierarchy) const;

    // Interest of one transform.
    void SetSystemInterested(TransformHierarchy& hierarchy, uint32_t index, int32_t system, bool interested);
    bool IsSystemInterested(const TransformHierarchy& hierarchy, uint32_t index, int32_t system) const;
    void AddInterestForClass(TransformHierarchy& hierarchy, uint32_t index, const TypeRecord* type);
    // Interest from scratch for the class-registered systems: the transform's own
    // class and the classes of its GameObject's other components.
    void RecomputeInterest(TransformHierarchy& hierarchy, uint32_t index);
    void RemoveInterestForClass(TransformHierarchy& hierarchy, uint32_t index, const TypeRecord* type);
    uint64_t GetClassInterest(uint32_t runtimeTypeIndex) const;

    // Puts the hierarchy on the list when it has a change bit outside the ignored
    // systems, and marks its bits as pending either way.
    void ListHierarchy(TransformHierarchy& hierarchy);
    void RemoveHierarchy(TransformHierarchy& hierarchy);

    // The changed transforms of one system, in completion order of the jobs (each
    // job's batches contiguous); the bits are cleared. Returns the count.
    int32_t GetAndClearChangedTransforms(int32_t system, dynamic_array<TransformAccess>& out);
    // The same for several systems: masks[i] holds the collected bits of transforms[i].
    int32_t GetAndClearChangedTransformsWithMasks(uint64_t systems, dynamic_array<TransformAccess>& out, dynamic_array<uint64_t>& masks);
    // Whether any transform had a bit of these systems; collects (and so clears) them.
    bool HasChanges(uint64_t systems);
    // The engine under the calls above.
    void ScheduleChangedTransformJobs(uint64_t systems, BatchCallback callback, void* userData, CompletionCallback completion);

    uint64_t pendingSystems = 0;
    dynamic_array<TransformHierarchy*> changedHierarchies;
    uint64_t categoryMasks[8] = {};
    uint64_t registeredSystems = 0;
    EngineString systemNames[kMaxSystems];
    uint64_t classRegisteredSystems = 0;
    OpenHashMap<int32_t, uint64_t> classInterest;
    uint64_t listIgnoredSystems = 0;

private:
    int32_t GetAndClearChangedTransformsWithMasks(uint64_t systems, dynamic_array<TransformAccess>& out, dynamic_array<uint64_t>* masks);
};

// The process-wide dispatch, made by a run-time start-up callback of order -2; null
// before and after.
TransformChangeDispatch* GetTransformChangeDispatch();

struct JobRange;

// Helpers over collected lists, whose entries of one hierarchy come together.
// One past the last entry from start on that shares the hierarchy of entry start.
size_t FindEndOfHierarchyRun(const TransformAccess* entries, size_t count, size_t start);
// How many runs of consecutive entries sharing one hierarchy the list holds.
size_t CountHierarchyRuns(const TransformAccess* entries, size_t count);
// Divides the list into at most jobCount ranges (jobCount at least 1, ranges room for
// that many) of about count / jobCount entries each, every range extended to the end
// of its hierarchy's run so that no hierarchy is split between two jobs; entries
// without a hierarchy at the front are left out. Every range records how many
// ranges there are; returns that number (0 when no entry has a hierarchy).
size_t SplitHierarchyRunsIntoJobRanges(const TransformAccess* entries, size_t count, size_t jobCount, JobRange* ranges);
