/*
 * Keeps renderers below a group drawing together by giving each of them a group index and a
 * running order number. Changes to a group, a renderer or the transform hierarchy only mark a
 * group dirty; the manager's stage in the player loop later walks the dirty list and reorders each
 * affected hierarchy from its outermost active group. Reordering has two phases that must run in
 * this sequence: propagation tags renderers and nested groups with the index of their nearest
 * active group, then AssignSortingOrders sorts by key, numbers everything and retags renderers
 * with the outermost index. An index is a group's slot in the manager's list, so it can change
 * when another group is removed.
 */
#include "Runtime/sprites/SortingGroup.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <new>

TypeRecord SortingGroup::s_TypeRecord;

namespace
{
// In the update block after the skinned-mesh stage (89) and the empty entry 90, before
// rendering.
constexpr int32_t kSortingGroupsPlayerLoopEntry = 91;

// Null until InitializeSortingGroupManager runs and again after cleanup, while groups can exist
// outside that span; hence the null checks before each use.
SortingGroupManager* s_Manager = nullptr;

RegisterRuntimeInitializeAndCleanup s_ManagerRegistration([](void*) { InitializeSortingGroupManager(); },
    [](void*) { CleanupSortingGroupManager(); }, 0);

void CopyGroupsToCullResults(dynamic_array<SortingGroupRenderData>& destination)
{
    // Without a manager the destination is emptied, so records from an earlier call don't linger
    // in it.
    if (s_Manager != nullptr)
        s_Manager->CopySortingGroupData(destination);
    else
        destination.clear();
}

SortingGroup* GroupOf(const GameObject& gameObject)
{
    return gameObject.QueryComponent<SortingGroup>();
}

// The two hierarchy-change systems (-1: none registered).
int32_t s_ParentHierarchySystem = -1;
int32_t s_ChildHierarchySystem = -1;

// Resolves each changed transform to the group on its own GameObject and runs the action on it.
// Transforms without a GameObject or without a group are passed over.
template<class Action>
void ForGroupsOfTransforms(const TransformAccess* transforms, uint32_t count, Action action)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (SortingGroup* group = gameObject != nullptr ? GroupOf(*gameObject) : nullptr)
            action(*group);
    }
}

void OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    // A new parent can mean a different enclosing group, so the full refresh runs: it drops the
    // stored enclosing index before marking anything dirty.
    ForGroupsOfTransforms(transforms, count, [](SortingGroup& group) { group.RefreshSortingGroupStatus(); });
}

void OnChildHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    // The group's own place is unchanged here; only its contents need numbering again, so the
    // dirty mark is enough.
    ForGroupsOfTransforms(transforms, count, [](SortingGroup& group) { group.SetDirty(true); });
}

// Turns change notices for this one transform on or off in both systems. Does nothing when the
// dispatch, the transform or its hierarchy is missing, and passes over a system whose id is still
// -1.
void SetHierarchyInterest(SortingGroup& group, bool interested)
{
    TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch();
    GameObject* gameObject = group.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (dispatch == nullptr || transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    if (access.hierarchy == nullptr)
        return;
    for (int32_t system : {s_ParentHierarchySystem, s_ChildHierarchySystem})
        if (system >= 0)
            dispatch->SetSystemInterested(*access.hierarchy, access.index, system, interested);
}

// The nearest active group on the GameObject or above it.
SortingGroup* FindActiveGroupFrom(GameObject* gameObject)
{
    // Starts at the given GameObject itself, so a caller wanting only groups above must pass the
    // parent. Inactive groups are stepped over, and the climb ends at the first missing transform,
    // parent or GameObject.
    while (gameObject != nullptr)
    {
        SortingGroup* group = GroupOf(*gameObject);
        Transform* transform = gameObject->GetTransformPtr();
        if (group != nullptr && group->IsActive())
            return group;
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        gameObject = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
    }
    return nullptr;
}

// Every T on the transform's subtree, parents before children, components in order.
template<class T>
void CollectInHierarchy(Transform& transform, dynamic_array<T*>& out)
{
    // Appends to out without clearing it; the type record passed to the search is what makes the
    // static_cast below valid.
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    dynamic_array<Component*> found(kMemTempAlloc);
    GetComponentsInHierarchy(*gameObject, &T::s_TypeRecord, found);
    out.reserve(out.size() + found.size());
    for (Component* component : found)
        out.push_back(static_cast<T*>(component));
}

// Tags every sorting item of every renderer on this one GameObject; children are left to
// PropagateToChildren.
void SetRendererGroup(GameObject& gameObject, uint32_t id)
{
    for (int32_t c = 0; c < gameObject.GetComponentCount(); ++c)
    {
        Component* component = gameObject.GetComponentAtIndex(c);
        if (component == nullptr || !component->IsDerivedFrom(&Renderer::s_TypeRecord))
            continue;
        Renderer& renderer = *static_cast<Renderer*>(component);
        for (int32_t sub = 0; sub < renderer.GetSubRendererCount(); ++sub)
            renderer.SetSortingGroupIndex(sub, id);
    }
}

// Recurses down the hierarchy, one call level per generation. An inactive group counts as a plain
// GameObject here, so the renderers under it go to the group further up.
void PropagateToChildren(Transform& transform, uint32_t id)
{
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
    {
        Transform& child = transform.GetChild(i);
        GameObject* gameObject = child.GetGameObjectPtr();
        if (gameObject == nullptr)
            continue;
        SortingGroup* nested = GroupOf(*gameObject);
        if (nested != nullptr && nested->IsActive())
        {
            // The nested group only learns who encloses it. Its own subtree is skipped because
            // those renderers must carry the nested group's index until the ordering has read it.
            nested->SetEnclosingGroupInternal(id);
            continue;
        }
        SetRendererGroup(*gameObject, id);
        PropagateToChildren(child, id);
    }
}
} // namespace

bool SortingGroup::IsActive() const
{
    // Holding an index isn't enough: RemoveFromManager clears m_Enabled while the old index is
    // still set, so that the group counts as inactive during the handover.
    return m_Enabled != 0 && IsAddedToManager() && m_Index != kNoSortingGroup;
}

void SortingGroup::SetSortingLayerID(int32_t id)
{
    TagManager* tags = GetTagManager();
    // Id 0 passes without a lookup, so the default layer can be chosen even when there is no
    // TagManager; SetSortingLayerName relies on this for its fallback.
    const bool valid = id == 0 || (tags != nullptr && tags->IsSortingLayerIDValid(uint32_t(id)));
    if (!valid)
    {
        LogMessage("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list).", 0, "", __LINE__, 1);
        return;
    }
    // What is kept for sorting is the layer's value, not its id; GetSortingLayerID translates it
    // back on request.
    m_SortingLayer = int16_t(tags != nullptr ? tags->GetSortingLayerValueFromID(uint32_t(id)) : 0);
    RefreshSortingGroupStatus();
}

int32_t SortingGroup::GetSortingLayerID() const
{
    const TagManager* tags = GetTagManager();
    return tags != nullptr ? int32_t(tags->GetSortingLayerIDFromValue(m_SortingLayer)) : 0;
}

void SortingGroup::SetSortingLayerName(const EngineString& name)
{
    const TagManager* tags = GetTagManager();
    SetSortingLayerID(tags != nullptr ? int32_t(tags->GetSortingLayerIDFromName(name)) : 0);
}

EngineString SortingGroup::GetSortingLayerName() const
{
    const TagManager* tags = GetTagManager();
    return tags != nullptr ? tags->GetSortingLayerNameFromValue(m_SortingLayer) : EngineString("<unknown layer>");
}

void SortingGroup::SetSortingOrder(int32_t order)
{
    // Wraps instead of clamping: 70000 is stored as 4464 (70000 - 65536), while -1 stays -1. The
    // comparison below uses the wrapped value, so setting 70000 on a group whose order is 4464
    // changes nothing.
    const int16_t low = int16_t(uint16_t(uint32_t(order)));
    if (low == m_SortingOrder)
        return;
    m_SortingOrder = low;
    RefreshSortingGroupStatus();
}

// The flag and the list are separate. Clearing the flag leaves the group linked, and Update then
// skips it; setting it on a group without an index leaves the group off the list, so the manager
// won't visit it.
void SortingGroup::SetDirty(bool dirty)
{
    m_Dirty = dirty;
    if (dirty && m_Index != kNoSortingGroup && s_Manager != nullptr)
        s_Manager->AddToDirtyList(*this);
}

// Decides who must reorder after this group changed. An active group marks itself; an inactive one
// marks the nearest active group above; with none above, the contents are released from any group.
void SortingGroup::RefreshSortingGroupStatus()
{
    m_EnclosingGroup = kNoSortingGroup;
    // Marking itself is enough even when it is nested, because UpdateSortingGroupOrder climbs to
    // the outermost group, whose propagation fills in the enclosing index again.
    if (IsActive())
    {
        SetDirty(true);
        return;
    }
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    // The search can start at the group's own GameObject because this group is known to be
    // inactive here and is stepped over.
    if (SortingGroup* above = FindActiveGroupFrom(gameObject))
    {
        above->SetDirty(true);
        return;
    }
    if (Transform* transform = gameObject->GetTransformPtr())
    {
        dynamic_array<SortingGroup*> groups(kMemTempAlloc);
        CollectInHierarchy(*transform, groups);
        // Groups directly enclosed by this one become outermost and have to number their own
        // contents. The match needs this group's former index, which is why RemoveFromManager puts
        // it back before refreshing.
        for (SortingGroup* group : groups)
            if (group->m_EnclosingGroup == m_Index && m_Index != kNoSortingGroup)
            {
                group->m_EnclosingGroup = kNoSortingGroup;
                group->SetDirty(true);
            }
    }
    // With the group inactive this writes "no group" to the renderers, stopping at nested active
    // groups, which keep theirs.
    PropagateSortingGroupID();
}

void SortingGroup::PropagateSortingGroupID()
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr)
        return;
    const uint32_t id = IsActive() ? m_Index : kNoSortingGroup;
    SetRendererGroup(*gameObject, id);
    PropagateToChildren(*transform, id);
}

// Reorders a whole hierarchy in one go. Called on a nested group, it hands over to the active
// group above, which repeats the check until none is left above it.
void SortingGroup::UpdateSortingGroupOrder()
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr)
        return;
    // The outermost active group does the work.
    if (Transform* parent = transform->GetParent())
        if (SortingGroup* above = FindActiveGroupFrom(parent->GetGameObjectPtr()))
        {
            above->UpdateSortingGroupOrder();
            return;
        }
    dynamic_array<SortingGroup*> groups(kMemTempAlloc);
    CollectInHierarchy(*transform, groups);
    // The previous ordering left renderers of nested groups tagged with the outermost index, so
    // each active group first claims its direct renderers again. Without this pass
    // AssignSortingOrders couldn't tell which nested group a renderer belongs to. Clearing the
    // flags here keeps other dirty groups of the same hierarchy from repeating the work this
    // frame.
    for (SortingGroup* group : groups)
        if (group->IsActive())
        {
            group->PropagateSortingGroupID();
            group->m_Dirty = false;
        }
    dynamic_array<Renderer*> renderers(kMemTempAlloc);
    CollectInHierarchy(*transform, renderers);
    const size_t total = renderers.size() + groups.size();
    // The limit equals the largest value SetGroupOrderInternal keeps with its 0xFFF mask. The
    // flags are already cleared at this point, so the message returns only after something marks
    // the hierarchy dirty again.
    if (total > SortingGroupManager::kMaxSortedItems)
    {
        LogMessage(FormatString("Number of renderers and sorting groups handled (%d) is greater than the limit (%d), Sorting Group is disabled.",
                       int32_t(total), int32_t(SortingGroupManager::kMaxSortedItems)).c_str(),
            0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    // Numbering starts at 1. This group isn't an entry itself, since its enclosing index is none
    // and so differs from its own.
    AssignSortingOrders(1, IsActive() ? m_Index : kNoSortingGroup, m_Index, renderers, groups);
}

namespace
{
constexpr size_t kEntryInsertionSortBelow = 32;
constexpr size_t kEntryNinthersFrom = 66;

// The strict comparison keeps equal keys in their order; zero or one entry falls straight through.
void InsertionSortEntries(SortingGroupOrderEntry* entries, size_t count)
{
    for (size_t i = 1; i < count; ++i)
    {
        const SortingGroupOrderEntry entry = entries[i];
        size_t j = i;
        for (; j > 0 && entry.key < entries[j - 1].key; --j)
            entries[j] = entries[j - 1];
        entries[j] = entry;
    }
}

// Moves larger children up into the hole at root and drops the saved entry in where no child is
// larger. Both subtrees below root must already be heaps.
void SiftDownEntries(SortingGroupOrderEntry* entries, size_t root, size_t count)
{
    const SortingGroupOrderEntry entry = entries[root];
    for (;;)
    {
        size_t child = root * 2 + 1;
        if (child >= count)
            break;
        if (child + 1 < count && entries[child].key < entries[child + 1].key)
            ++child;
        if (!(entry.key < entries[child].key))
            break;
        entries[root] = entries[child];
        root = child;
    }
    entries[root] = entry;
}

// Builds a max-heap from the last parent upwards, then swaps the largest key behind the shrinking
// heap, which leaves the keys ascending.
void HeapSortEntries(SortingGroupOrderEntry* entries, size_t count)
{
    for (size_t i = count / 2; i-- > 0;)
        SiftDownEntries(entries, i, count);
    for (size_t end = count; end-- > 1;)
    {
        std::swap(entries[0], entries[end]);
        SiftDownEntries(entries, 0, end);
    }
}

uint32_t MedianOfThreeKeys(uint32_t a, uint32_t b, uint32_t c)
{
    // For 7, 2, 5: min(7, 2) is 2, min(max(7, 2), 5) is 5, and the larger of those, 5, is the
    // median.
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Needs at least one entry, or last would wrap around; the caller only asks from 32 up. With 80
// entries the step is 10 and the samples sit at 0, 10, 20, then 30, 40, 50, then 59, 69, 79.
uint32_t PivotKey(const SortingGroupOrderEntry* entries, size_t count)
{
    const size_t last = count - 1, middle = count / 2;
    if (count < kEntryNinthersFrom)
        return MedianOfThreeKeys(entries[0].key, entries[middle].key, entries[last].key);
    const size_t step = count / 8;
    return MedianOfThreeKeys(MedianOfThreeKeys(entries[0].key, entries[step].key, entries[2 * step].key),
        MedianOfThreeKeys(entries[middle - step].key, entries[middle].key, entries[middle + step].key),
        MedianOfThreeKeys(entries[last - 2 * step].key, entries[last - step].key, entries[last].key));
}

void SortEntriesWithBudget(SortingGroupOrderEntry* entries, size_t count, size_t budget)
{
    while (count >= kEntryInsertionSortBelow)
    {
        if (budget == 0)
        {
            HeapSortEntries(entries, count);
            return;
        }
        // Integer steps bring the budget to zero quickly: 100, 75, 54, 39, 27, 18, 12, 9, 6, 3, 0,
        // so a list of 100 gets at most ten partitions along one path before heapsort takes over.
        budget = budget / 4 * 3;
        // Three ways: [0, less) below the pivot, [less, greater) equal, [greater, count)
        // above.
        const uint32_t pivot = PivotKey(entries, count);
        size_t less = 0, i = 0, greater = count;
        // Entries from i up to greater are still unread, so i stays put after a swap with the
        // upper end. Keys 5 3 7 5 with pivot 5 become 3 5 5 7, with less 1 and greater 3. The
        // pivot is a key from the list, so the equal band is never empty and both sides shrink.
        while (i < greater)
        {
            if (entries[i].key < pivot)
                std::swap(entries[less++], entries[i++]);
            else if (pivot < entries[i].key)
                std::swap(entries[i], entries[--greater]);
            else
                ++i;
        }
        // The smaller side first by recursion, the larger by the loop: the stack stays
        // logarithmic.
        const size_t above = count - greater;
        if (less < above)
        {
            SortEntriesWithBudget(entries, less, budget);
            entries += greater;
            count = above;
        }
        else
        {
            SortEntriesWithBudget(entries + greater, above, budget);
            count = less;
        }
    }
    InsertionSortEntries(entries, count);
}
} // namespace

void SortSortingGroupEntries(SortingGroupOrderEntry* entries, size_t count)
{
    SortEntriesWithBudget(entries, count, count);
}

// Equal keys keep their order only from 64 entries up; between 32 and 63 the quicksort may
// exchange them.
void RadixSortSortingGroupEntries(SortingGroupOrderEntry* entries, size_t count)
{
    constexpr size_t kRadixFrom = 64;
    if (count < kRadixFrom)
    {
        SortSortingGroupEntries(entries, count);
        return;
    }
    uint32_t histograms[4][256] = {};
    // One pass can count all four bytes because moving entries around doesn't change how often a
    // byte value occurs.
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t key = entries[i].key;
        for (int b = 0; b < 4; ++b)
            ++histograms[b][(key >> (8 * b)) & 0xFFu];
    }
    dynamic_array<SortingGroupOrderEntry> scratch(kMemTempAlloc);
    scratch.resize_uninitialized(count);
    SortingGroupOrderEntry* source = entries;
    SortingGroupOrderEntry* destination = scratch.data();
    for (int b = 0; b < 4; ++b)
    {
        const int shift = 8 * b;
        uint32_t* histogram = histograms[b];
        // A byte shared by all entries would only copy the list unchanged. While the current data
        // sits in scratch, entries holds an older arrangement, but any key of the list answers
        // this test. With layer 0 and orders 0 to 255 the keys run from 0x80008000 to 0x800080FF,
        // so only the lowest byte needs a pass.
        if (histogram[(entries[0].key >> shift) & 0xFFu] == count)
            continue;
        uint32_t offset = 0;
        // Turns counts into start positions: counts 2, 0, 3 become 0, 2, 2.
        for (uint32_t& bucket : std::span<uint32_t, 256>(histogram, 256))
        {
            const uint32_t size = bucket;
            bucket = offset;
            offset += size;
        }
        // Reading forward and advancing the bucket's position keeps equal bytes in order. Later
        // passes depend on that, or they would undo the work of the lower bytes.
        for (size_t i = 0; i < count; ++i)
            destination[histogram[(source[i].key >> shift) & 0xFFu]++] = source[i];
        std::swap(source, destination);
    }
    // After an odd number of passes the result lies in scratch and has to go back to the caller's
    // array.
    if (source != entries)
        std::memcpy(static_cast<void*>(entries), source, count * sizeof(SortingGroupOrderEntry));
}

uint32_t AssignSortingOrders(uint32_t next, uint32_t id, uint32_t parent, const dynamic_array<Renderer*>& renderers,
    const dynamic_array<SortingGroup*>& groups)
{
    // Entries are gathered before anything is retagged at this level. Nested calls still find
    // their own renderers, because those keep the nested index until their own turn.
    dynamic_array<SortingGroupOrderEntry> entries(kMemTempAlloc);
    for (Renderer* renderer : renderers)
        for (int32_t sub = 0; sub < renderer->GetSubRendererCount(); ++sub)
            if (renderer->GetSortingGroupIndex(sub) == parent)
                entries.push_back(SortingGroupOrderEntry{renderer, renderer->GetSortingKey(), sub});
    for (SortingGroup* group : groups)
        if (uint32_t(group->GetSortingGroupID()) == parent)
            entries.push_back(SortingGroupOrderEntry{group, group->GetSortingKey(), -1});
    RadixSortSortingGroupEntries(entries.data(), entries.size());
    uint32_t n = next;
    for (const SortingGroupOrderEntry& entry : entries)
    {
        // The item number tells what the untyped pointer refers to, so it must be tested before
        // either cast.
        if (entry.item < 0)
        {
            SortingGroup& group = *static_cast<SortingGroup*>(entry.object);
            group.SetGroupOrderInternal(n);
            group.ClearDirtyInternal();
            const uint32_t index = uint32_t(group.GetIndex());
            // Say group 3 holds a renderer, then nested group 7 with two renderers, then another
            // renderer. They get 1 for the first renderer, 2 for group 7, 3 and 4 for its contents
            // and 5 for the last, and all four renderers end up tagged with 3. An inactive group
            // uses up one number and is not descended into.
            n = group.IsActive() ? AssignSortingOrders(n + 1, id != kNoSortingGroup ? id : index, index, renderers, groups) : n + 1;
            continue;
        }
        Renderer& renderer = *static_cast<Renderer*>(entry.object);
        renderer.SetSortingGroupIndex(entry.item, id);
        renderer.SetSortingGroupOrder(entry.item, n);
        ++n;
    }
    return n;
}

void UpdateRendererSortingGroup(Renderer& renderer)
{
    // The first item stands for the whole renderer, since propagation tags all items alike. After
    // an ordering its index is that of the outermost group, so the group to mark is found without
    // climbing.
    if (renderer.GetSubRendererCount() > 0 && renderer.GetSortingGroupIndex(0) != kNoSortingGroup)
    {
        if (s_Manager != nullptr)
            s_Manager->SetDirtyByIndex(renderer.GetSortingGroupIndex(0));
        return;
    }
    // The renderer has no group yet, for instance one newly placed under a group; the nearest
    // active group above will tag it on its next update.
    if (SortingGroup* above = FindActiveGroupFrom(renderer.GetGameObjectPtr()))
    {
        above->SetDirty(true);
        return;
    }
    for (int32_t sub = 0; sub < renderer.GetSubRendererCount(); ++sub)
        renderer.SetSortingGroupIndex(sub, kNoSortingGroup);
}

void SortingGroup::AddToManager()
{
    // The index has to exist before the refresh, as both IsActive and SetDirty require one.
    if (s_Manager != nullptr)
        s_Manager->Add(*this);
    RefreshSortingGroupStatus();
    SetHierarchyInterest(*this, true);
}

void SortingGroup::RemoveFromManager()
{
    SetHierarchyInterest(*this, false);
    const uint32_t index = m_Index;
    if (s_Manager != nullptr)
    {
        // The list links groups by raw pointers, so a departing group must be unlinked before it
        // can go away.
        s_Manager->RemoveFromDirtyList(*this);
        s_Manager->Remove(*this);
    }
    // Inactive now: the renderers go to the group above, or to none.
    m_Index = index;
    // The group poses as disabled but still indexed: disabled, so the refresh hands its renderers
    // on instead of marking the group itself; indexed, so groups it enclosed can be recognised.
    // Both fields get their final values afterwards.
    const bool enabled = m_Enabled != 0;
    m_Enabled = 0;
    RefreshSortingGroupStatus();
    m_Enabled = enabled ? 1 : 0;
    m_Index = kNoSortingGroup;
}

// Covers a group that is torn down while still registered, so that neither the manager's array nor
// its dirty list keeps a pointer to it.
void SortingGroup::CleanupOnMainThread()
{
    if (s_Manager != nullptr)
    {
        s_Manager->RemoveFromDirtyList(*this);
        if (m_Index != kNoSortingGroup)
            s_Manager->Remove(*this);
    }
    Behaviour::CleanupOnMainThread();
}

void SortingGroup::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    if (mode == 0 || (mode & 4) != 0 || (mode & 16) != 0)
        RefreshSortingGroupStatus();
}

void SortingGroup::ResetWithContext()
{
    // The fields are written directly instead of through the setters, so one refresh covers all
    // three.
    m_SortingLayerID = 0;
    m_SortingLayer = 0;
    m_SortingOrder = 0;
    RefreshSortingGroupStatus();
}

void SortingGroup::OnWillDestroy()
{
    // The refresh climbs from the GameObject, so this has to run while the group is still attached
    // to it.
    if (m_Enabled == 0 || GetGameObjectPtr() == nullptr)
        return;
    SetEnabled(false);
    RefreshSortingGroupStatus();
}

void SortingGroup::InitializeClass()
{
    TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch();
    // An id of zero or more means the systems are registered; a repeated call must not register
    // them twice.
    if (dispatch == nullptr || s_ParentHierarchySystem >= 0)
        return;
    s_ParentHierarchySystem =
        dispatch->RegisterSystem("SortingGroup::kSystemParentHierarchy", TransformHierarchyChangeDispatch::kParentChanged, OnParentHierarchyChanged);
    s_ChildHierarchySystem =
        dispatch->RegisterSystem("SortingGroup::kSystemChildHierarchy", TransformHierarchyChangeDispatch::kChildrenChanged, OnChildHierarchyChanged);
}

void SortingGroup::CleanupClass()
{
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
    {
        dispatch->UnregisterSystem(s_ParentHierarchySystem);
        dispatch->UnregisterSystem(s_ChildHierarchySystem);
    }
    // Back to -1, so that InitializeClass can register again and SetHierarchyInterest passes over
    // both systems.
    s_ParentHierarchySystem = -1;
    s_ChildHierarchySystem = -1;
}

void SortingGroup::Update()
{
    // The flag may have been cleared already this frame by the outermost group's ordering; the
    // group is then up to date and nothing runs.
    if (m_Dirty)
        UpdateSortingGroupOrder();
}

template<class TransferFunction>
void SortingGroup::Transfer(TransferFunction& transfer)
{
    // Of the two stored layer fields, only m_SortingLayer goes into GetSortingKey.
    Behaviour::Transfer(transfer);
    // The renderers' flags for the same fields.
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 0x800001);
    transfer.Transfer(m_SortingLayer, "m_SortingLayer", 1);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", 1);
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(SortingGroup)

// ---- The manager ----

void SortingGroupManager::Add(SortingGroup& group)
{
    // The size before the push is the new slot, which sets up the rule that m_Groups[i] has index
    // i.
    group.SetIndexInternal(uint32_t(m_Groups.size()));
    m_Groups.push_back(&group);
}

// Fills the gap with the last group, so removal takes constant time but changes that group's
// index. With five groups, removing index 1 moves the group from 4 to 1.
void SortingGroupManager::Remove(SortingGroup& group)
{
    const uint32_t index = uint32_t(group.GetIndex());
    // Also keeps back() from being called on an empty list, since no index is below a size of
    // zero.
    if (index == kNoSortingGroup || index >= m_Groups.size())
        return;
    SortingGroup* last = m_Groups.back();
    m_Groups[index] = last;
    m_Groups.pop_back();
    group.SetIndexInternal(kNoSortingGroup);
    if (last != &group)
    {
        last->SetIndexInternal(index);
        if (last->IsActive())
        {
            // Its contents still carry the old index, which the next group added could receive, so
            // they are retagged at once; the dirty mark then has the hierarchy numbered again.
            last->PropagateSortingGroupID();
            last->SetDirty(true);
        }
    }
}

void SortingGroupManager::AddToDirtyList(SortingGroup& group)
{
    // A group already in front is left alone; one further back is unlinked and moved to the front,
    // so a group is never linked twice.
    if (group.GetIndex() == int32_t(kNoSortingGroup) || m_DirtyFirst == &group)
        return;
    RemoveFromDirtyList(group);
    group.m_DirtyNext = m_DirtyFirst;
    group.m_DirtyPrevious = nullptr;
    if (m_DirtyFirst != nullptr)
        m_DirtyFirst->m_DirtyPrevious = &group;
    m_DirtyFirst = &group;
    group.m_InDirtyList = true;
    ++m_DirtyCount;
}

void SortingGroupManager::RemoveFromDirtyList(SortingGroup& group)
{
    if (!group.m_InDirtyList)
        return;
    // No previous group means this one is the head, so the head pointer moves on instead.
    if (group.m_DirtyPrevious != nullptr)
        group.m_DirtyPrevious->m_DirtyNext = group.m_DirtyNext;
    else
        m_DirtyFirst = group.m_DirtyNext;
    if (group.m_DirtyNext != nullptr)
        group.m_DirtyNext->m_DirtyPrevious = group.m_DirtyPrevious;
    group.m_DirtyPrevious = nullptr;
    group.m_DirtyNext = nullptr;
    group.m_InDirtyList = false;
    --m_DirtyCount;
}

void SortingGroupManager::SetDirtyByIndex(uint32_t index)
{
    // Renderers hand in stored indices, so one beyond the current list is ignored.
    if (index < m_Groups.size() && index != kNoSortingGroup)
        m_Groups[index]->SetDirty(true);
}

void SortingGroupManager::Update()
{
    if (m_Groups.empty())
        return;
    // From the most recently dirtied group on, the next one read before each update;
    // each leaves the list once it ran. Groups an update dirties go to the front and
    // wait for the next frame.
    for (SortingGroup* group = m_DirtyFirst; group != nullptr;)
    {
        SortingGroup* next = group->m_DirtyNext;
        group->Update();
        RemoveFromDirtyList(*group);
        // An update that took the next group off the list ends the walk there.
        group = next != nullptr && next->m_InDirtyList ? next : nullptr;
    }
    // Record i belongs to the group with index i, so nested groups keep a slot even though theirs
    // isn't written below. Leaving them out would shift the records away from the indices
    // renderers carry.
    m_Records.resize_initialized(m_Groups.size());
    for (size_t i = 0; i < m_Groups.size(); ++i)
    {
        SortingGroup& group = *m_Groups[i];
        if (uint32_t(group.GetSortingGroupID()) != kNoSortingGroup)
            continue;
        GameObject* gameObject = group.GetGameObjectPtr();
        Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
        m_Records[i].bounds = AABB(transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0), Vector3f(1, 1, 1));
        m_Records[i].layeringKey = group.GetSortingKey();
    }
}

void SortingGroupManager::CopySortingGroupData(dynamic_array<SortingGroupRenderData>& destination) const
{
    destination.assign(m_Records.begin(), m_Records.end());
}

SortingGroupManager* GetSortingGroupManager()
{
    return s_Manager;
}

void InitializeSortingGroupManager()
{
    // Calling this again keeps the existing manager and only installs the stage and the two
    // callbacks anew.
    if (s_Manager == nullptr)
    {
        void* memory = NewWithLabel(sizeof(SortingGroupManager), kMemManager, 16, __FILE__, __LINE__);
        s_Manager = new (memory) SortingGroupManager();
    }
    PlayerLoopTable[kSortingGroupsPlayerLoopEntry] = UpdateSortingGroupsStage;
    SetSortingGroupDataSource(CopyGroupsToCullResults);
    SetRendererSortingChangedCallback(UpdateRendererSortingGroup);
}

void CleanupSortingGroupManager()
{
    // The loop entry is cleared only if it still holds this stage, so another function installed
    // there survives.
    if (PlayerLoopTable[kSortingGroupsPlayerLoopEntry] == UpdateSortingGroupsStage)
        PlayerLoopTable[kSortingGroupsPlayerLoopEntry] = nullptr;
    SetSortingGroupDataSource(nullptr);
    SetRendererSortingChangedCallback(nullptr);
    if (s_Manager == nullptr)
        return;
    // The memory came from NewWithLabel with placement new, so the destructor is called by hand
    // and the block is freed under the same label.
    s_Manager->~SortingGroupManager();
    FreeWithLabel(s_Manager, kMemManager);
    s_Manager = nullptr;
}

void UpdateSortingGroupsStage()
{
    if (s_Manager != nullptr)
        s_Manager->Update();
}

void RegisterSortingGroupType()
{
    // A persistentTypeID other than -1 marks the type as registered, which makes repeated calls
    // harmless.
    if (SortingGroup::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &SortingGroup::s_TypeRecord, &Behaviour::s_TypeRecord, "SortingGroup", "", SortingGroup::kClassID, int32_t(sizeof(SortingGroup)), false, true);
    s_Info.factory = ProduceObjectOfClass<SortingGroup>;
    s_Info.initializeClass = SortingGroup::InitializeClass;
    s_Info.cleanupClass = SortingGroup::CleanupClass;
    TypeRegistry::RegisterType(s_Info);
}

QUARN_INSTANTIATE_TRANSFERS(SortingGroup);
