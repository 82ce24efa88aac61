#pragma once

#include "Runtime/cameras/CullResults.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/renderers/RendererBase.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Renderer;

// Sorts a GameObject and everything below it as one unit among the other renderers
// (class 210): its sorting layer and order like a renderer's; every renderer below it
// (and every nested group) takes the index of the outermost active group above it and
// a place in that group's ordering, which the SortingGroupManager computes once per
// frame for the groups that changed. Stored after the Behaviour's fields as
// "m_SortingLayerID" (int), "m_SortingLayer" and "m_SortingOrder" (SInt16). Main thread.
class SortingGroup final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 210;

    SortingGroup(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}
    ~SortingGroup() override = default;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void AddToManager() override;
    void RemoveFromManager() override;
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    // The second reset step: the default layer and order 0.
    void ResetWithContext() override;
    // Before the GameObject is destroyed: an enabled group disables itself, handing its
    // renderers to the group above.
    void OnWillDestroy() override;

    // The two hierarchy-change systems: a group whose parents change finds its place
    // again; a group whose children change orders them again.
    static void InitializeClass();
    static void CleanupClass();
    // The manager's per-group step: the ordering again when the group is still dirty.
    void Update() override;

    // As the renderers' sorting-layer operations: an id that names no layer logs and
    // changes nothing; an unknown name selects the default layer.
    void SetSortingLayerID(int32_t id);
    int32_t GetSortingLayerID() const;
    void SetSortingLayerName(const EngineString& name);
    EngineString GetSortingLayerName() const;
    // The low 16 bits; nothing when they are the stored order.
    void SetSortingOrder(int32_t order);
    int16_t GetSortingOrder() const { return m_SortingOrder; }
    // ((layer value + 32768) << 16) | (order + 32768), compared unsigned.
    uint32_t GetSortingKey() const { return (uint32_t(int32_t(m_SortingLayer) + 32768) << 16) | uint32_t(int32_t(m_SortingOrder) + 32768); }
    // The index of the group directly enclosing this one (0xFFFFF: none).
    int32_t GetSortingGroupID() const { return int32_t(m_EnclosingGroup); }
    int32_t GetSortingGroupOrder() const { return int32_t(m_GroupOrder); }
    // The group's slot in the manager's list (0xFFFFF: not registered).
    int32_t GetIndex() const { return int32_t(m_Index); }
    bool IsDirty() const { return m_Dirty; }
    // Enabled, added to managers and registered.
    bool IsActive() const;

    // Marks the group for the manager's next update (at the front of its dirty list).
    void SetDirty(bool dirty);
    // After a change of the group: who orders its renderers now.
    void RefreshSortingGroupStatus();
    // Gives the group's index (none when inactive) to the renderers below it, down to
    // the next active group, which takes it as its enclosing group.
    void PropagateSortingGroupID();
    // Orders the hierarchy of the outermost active group above or at this one.
    void UpdateSortingGroupOrder();

    // For the manager.
    void SetIndexInternal(uint32_t index) { m_Index = index; }
    void SetEnclosingGroupInternal(uint32_t group) { m_EnclosingGroup = group & kNoSortingGroup; }
    void SetGroupOrderInternal(uint32_t order) { m_GroupOrder = order & 0xFFFu; }
    void ClearDirtyInternal() { m_Dirty = false; }

    int32_t m_SortingLayerID = 0;
    int16_t m_SortingLayer = 0;
    int16_t m_SortingOrder = 0;

private:
    friend class SortingGroupManager;

    uint32_t m_EnclosingGroup = kNoSortingGroup;
    uint32_t m_GroupOrder = 0;
    uint32_t m_Index = kNoSortingGroup;
    bool m_Dirty = false;
    // The manager's dirty list runs through the groups themselves.
    bool m_InDirtyList = false;
    SortingGroup* m_DirtyPrevious = nullptr;
    SortingGroup* m_DirtyNext = nullptr;
};

// A renderer's sorting layer or order changed, or it was enabled: the group ordering it
// is told again.
void UpdateRendererSortingGroup(Renderer& renderer);

// The process-wide list of registered sorting groups, their per-frame records and the
// groups to reorder (most recently dirtied first). Created at run-time initialisation.
class SortingGroupManager
{
public:
    // Renderers and groups below one outermost group, that group included.
    static constexpr uint32_t kMaxSortedItems = 4095;

    void Add(SortingGroup& group);
    void Remove(SortingGroup& group);
    void AddToDirtyList(SortingGroup& group);
    void RemoveFromDirtyList(SortingGroup& group);
    void SetDirtyByIndex(uint32_t index);
    // Runs the dirty groups' updates, then writes one record per outermost group (its
    // position, extents 1 and its sorting key).
    void Update();
    void CopySortingGroupData(dynamic_array<SortingGroupRenderData>& destination) const;

    size_t GetGroupCount() const { return m_Groups.size(); }
    SortingGroup* GetGroup(size_t index) const { return m_Groups[index]; }
    size_t GetDirtyCount() const { return m_DirtyCount; }
    // The most recently dirtied group (null when none is).
    SortingGroup* GetFirstDirty() const { return m_DirtyFirst; }

private:
    dynamic_array<SortingGroup*> m_Groups{kMemDynamicArray};
    dynamic_array<SortingGroupRenderData> m_Records{kMemDynamicArray};
    // Linked through the groups: joining and leaving take constant time.
    SortingGroup* m_DirtyFirst = nullptr;
    size_t m_DirtyCount = 0;
};

SortingGroupManager* GetSortingGroupManager();
void InitializeSortingGroupManager();
void CleanupSortingGroupManager();
// The player-loop stage: the manager's update when it exists.
void UpdateSortingGroupsStage();

// One entry of the ordering: a renderer's sorting item or a group, with its key.
struct SortingGroupOrderEntry
{
    void* object;
    uint32_t key;
    int32_t item; // the renderer's sorting item; -1 for a group
};

// Sorts entries by key, ascending, unsigned, in place (equal keys in no set order):
// quicksort with a median-of-three pivot (of nine samples from 66 entries up) and a
// three-way partition around it, insertion sort below 32 entries, heapsort when the
// depth budget (the count, three quarters of it again at each level) runs out.
void SortSortingGroupEntries(SortingGroupOrderEntry* entries, size_t count);
// The same order of keys by a byte-wise radix sort (equal keys keep their order),
// skipping the bytes every key shares; short lists go through SortSortingGroupEntries.
// What the ordering uses: renderer keys share their layer bytes as a rule.
void RadixSortSortingGroupEntries(SortingGroupOrderEntry* entries, size_t count);

// Gives the renderers' items and the groups whose sorting group (for groups: enclosing
// group) is parent consecutive orders from next, in key order; an active group's own
// contents follow it at once, carrying id (the group's index when id is none). Returns
// the order after the last.
uint32_t AssignSortingOrders(uint32_t next, uint32_t id, uint32_t parent, const dynamic_array<Renderer*>& renderers,
    const dynamic_array<SortingGroup*>& groups);

void RegisterSortingGroupType();
