#pragma once

#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

struct TypeRecord;

// Tells consumers at once, on the calling thread, when the structure of a
// transform tree changes. Each consumer owns a hierarchy change system (one of 31
// bits) with the change kinds it cares about and a callback; every slot of every
// hierarchy carries a 32-bit interest mask. Each report calls every system that
// cares about its kind once, with the affected transforms that watch it, in system
// index order. Nothing is stored for later. Main thread only.
class TransformHierarchyChangeDispatch
{
public:
    static constexpr int32_t kMaxSystems = 31;

    // Kinds of structural change (bit values of interest kinds and of reports).
    enum Kind : uint32_t
    {
        kStorageRebuilt = 0x01,
        kChildrenChanged = 0x02,
        kParentChanged = 0x04,
        kAboutToBeDestroyed = 0x08,
        kTransformReplaced = 0x10,
    };

    typedef void (*SystemCallback)(const TransformAccess* transforms, uint32_t count);

    struct HierarchyChangeSystem
    {
        // 0 for a free entry.
        uint32_t interestKinds = 0;
        SystemCallback callback = nullptr;
        EngineString name;
    };

    TransformHierarchyChangeDispatch();
    TransformHierarchyChangeDispatch(const TransformHierarchyChangeDispatch&) = delete;
    TransformHierarchyChangeDispatch& operator=(const TransformHierarchyChangeDispatch&) = delete;

    // The first free entry; -1 (logged) when all 31 are taken. An entry registered
    // with kinds 0 counts as free.
    int32_t RegisterSystem(const char* name, uint32_t interestKinds, SystemCallback callback);
    // The same, with interest following the class (see TransformChangeDispatch).
    int32_t RegisterSystem(const char* name, const TypeRecord* type, uint32_t interestKinds, SystemCallback callback);
    // Frees the entry and sets the index to -1; -1 does nothing.
    void UnregisterSystem(int32_t& index);

    void SetSystemInterested(TransformHierarchy& hierarchy, uint32_t index, int32_t system, bool interested);
    bool IsSystemInterested(const TransformHierarchy& hierarchy, uint32_t index, int32_t system) const;
    void AddInterestForClass(TransformHierarchy& hierarchy, uint32_t index, const TypeRecord* type);
    void RecomputeInterest(TransformHierarchy& hierarchy, uint32_t index);
    void RemoveInterestForClass(TransformHierarchy& hierarchy, uint32_t index, const TypeRecord* type);
    uint32_t GetClassInterest(uint32_t runtimeTypeIndex) const;

    // Reports: one transform; the transform and its ancestors (child to root); the
    // transform and its subtree (depth-first).
    void NotifyTransform(const TransformHierarchy& hierarchy, uint32_t index, uint32_t kinds);
    void NotifyAncestors(const TransformHierarchy& hierarchy, int32_t index, uint32_t kinds);
    void NotifySubtree(const TransformHierarchy& hierarchy, uint32_t index, uint32_t kinds);

    // The names of the registered systems with bits in the mask, joined by "|".
    EngineString GetSystemNames(uint32_t mask) const;

    uint32_t registeredSystems = 0;
    HierarchyChangeSystem systems[kMaxSystems];
    uint32_t classRegisteredSystems = 0;
    OpenHashMap<int32_t, uint32_t> classInterest;

private:
    // Calls each interested system once with the candidates that watch it.
    void NotifyCandidates(const TransformHierarchy& hierarchy, const int32_t* slots, uint32_t count, uint32_t kinds);
};

// The process-wide dispatch, made by a run-time start-up callback of order -2.
TransformHierarchyChangeDispatch* GetTransformHierarchyChangeDispatch();
