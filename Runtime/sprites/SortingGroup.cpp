#include "Runtime/sprites/SortingGroup.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <new>

TypeRecord SortingGroup::s_TypeRecord;

namespace
{
// In the update block after the skinned-mesh stage, before rendering.
constexpr int32_t kSortingGroupsPlayerLoopEntry = 90;

SortingGroupManager* s_Manager = nullptr;

RegisterRuntimeInitializeAndCleanup s_ManagerRegistration([](void*) { InitializeSortingGroupManager(); },
    [](void*) { CleanupSortingGroupManager(); }, 0);

void CopyGroupsToCullResults(dynamic_array<SortingGroupRenderData>& destination)
{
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
    ForGroupsOfTransforms(transforms, count, [](SortingGroup& group) { group.RefreshSortingGroupStatus(); });
}

void OnChildHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    ForGroupsOfTransforms(transforms, count, [](SortingGroup& group) { group.SetDirty(true); });
}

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
    if (GameObject* gameObject = transform.GetGameObjectPtr())
        for (int32_t c = 0; c < gameObject->GetComponentCount(); ++c)
        {
            Component* component = gameObject->GetComponentAtIndex(c);
            if (component != nullptr && component->IsDerivedFrom(&T::s_TypeRecord))
                out.push_back(static_cast<T*>(component));
        }
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        CollectInHierarchy(transform.GetChild(i), out);
}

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
    return m_Enabled != 0 && IsAddedToManager() && m_Index != kNoSortingGroup;
}

void SortingGroup::SetSortingLayerID(int32_t id)
{
    TagManager* tags = GetTagManager();
    const bool valid = id == 0 || (tags != nullptr && tags->IsSortingLayerIDValid(uint32_t(id)));
    if (!valid)
    {
        LogMessage("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list).", 0, "", __LINE__, 1);
        return;
    }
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
    const int16_t low = int16_t(uint16_t(uint32_t(order)));
    if (low == m_SortingOrder)
        return;
    m_SortingOrder = low;
    RefreshSortingGroupStatus();
}

void SortingGroup::SetDirty(bool dirty)
{
    m_Dirty = dirty;
    if (dirty && m_Index != kNoSortingGroup && s_Manager != nullptr)
        s_Manager->AddToDirtyList(*this);
}

void SortingGroup::RefreshSortingGroupStatus()
{
    m_EnclosingGroup = kNoSortingGroup;
    if (IsActive())
    {
        SetDirty(true);
        return;
    }
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    if (SortingGroup* above = FindActiveGroupFrom(gameObject))
    {
        above->SetDirty(true);
        return;
    }
    if (Transform* transform = gameObject->GetTransformPtr())
    {
        dynamic_array<SortingGroup*> groups(kMemTempAlloc);
        CollectInHierarchy(*transform, groups);
        for (SortingGroup* group : groups)
            if (group->m_EnclosingGroup == m_Index && m_Index != kNoSortingGroup)
            {
                group->m_EnclosingGroup = kNoSortingGroup;
                group->SetDirty(true);
            }
    }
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
    for (SortingGroup* group : groups)
        if (group->IsActive())
        {
            group->PropagateSortingGroupID();
            group->m_Dirty = false;
        }
    dynamic_array<Renderer*> renderers(kMemTempAlloc);
    CollectInHierarchy(*transform, renderers);
    const size_t total = renderers.size() + groups.size();
    if (total > SortingGroupManager::kMaxSortedItems)
    {
        LogMessage(FormatString("Number of renderers and sorting groups handled (%d) is greater than the limit (%d), Sorting Group is disabled.",
                       int32_t(total), int32_t(SortingGroupManager::kMaxSortedItems)).c_str(),
            0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    AssignSortingOrders(1, IsActive() ? m_Index : kNoSortingGroup, m_Index, renderers, groups);
}

uint32_t AssignSortingOrders(uint32_t next, uint32_t id, uint32_t parent, const dynamic_array<Renderer*>& renderers,
    const dynamic_array<SortingGroup*>& groups)
{
    dynamic_array<SortingGroupOrderEntry> entries(kMemTempAlloc);
    for (Renderer* renderer : renderers)
        for (int32_t sub = 0; sub < renderer->GetSubRendererCount(); ++sub)
            if (renderer->GetSortingGroupIndex(sub) == parent)
                entries.push_back(SortingGroupOrderEntry{renderer, renderer->GetSortingKey(), sub});
    for (SortingGroup* group : groups)
        if (uint32_t(group->GetSortingGroupID()) == parent)
            entries.push_back(SortingGroupOrderEntry{group, group->GetSortingKey(), -1});
    std::sort(entries.begin(), entries.end(), [](const SortingGroupOrderEntry& a, const SortingGroupOrderEntry& b) { return a.key < b.key; });
    uint32_t n = next;
    for (const SortingGroupOrderEntry& entry : entries)
    {
        if (entry.item < 0)
        {
            SortingGroup& group = *static_cast<SortingGroup*>(entry.object);
            group.SetGroupOrderInternal(n);
            group.ClearDirtyInternal();
            const uint32_t index = uint32_t(group.GetIndex());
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
    if (renderer.GetSubRendererCount() > 0 && renderer.GetSortingGroupIndex(0) != kNoSortingGroup)
    {
        if (s_Manager != nullptr)
            s_Manager->SetDirtyByIndex(renderer.GetSortingGroupIndex(0));
        return;
    }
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
        s_Manager->RemoveFromDirtyList(*this);
        s_Manager->Remove(*this);
    }
    // Inactive now: the renderers go to the group above, or to none.
    m_Index = index;
    const bool enabled = m_Enabled != 0;
    m_Enabled = 0;
    RefreshSortingGroupStatus();
    m_Enabled = enabled ? 1 : 0;
    m_Index = kNoSortingGroup;
}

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
    m_SortingLayerID = 0;
    m_SortingLayer = 0;
    m_SortingOrder = 0;
    RefreshSortingGroupStatus();
}

void SortingGroup::OnWillDestroy()
{
    if (m_Enabled == 0 || GetGameObjectPtr() == nullptr)
        return;
    SetEnabled(false);
    RefreshSortingGroupStatus();
}

void SortingGroup::InitializeClass()
{
    TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch();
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
    s_ParentHierarchySystem = -1;
    s_ChildHierarchySystem = -1;
}

void SortingGroup::Update()
{
    if (m_Dirty)
        UpdateSortingGroupOrder();
}

template<class TransferFunction>
void SortingGroup::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID");
    transfer.Transfer(m_SortingLayer, "m_SortingLayer");
    transfer.Transfer(m_SortingOrder, "m_SortingOrder");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(SortingGroup)

// ---- The manager ----

void SortingGroupManager::Add(SortingGroup& group)
{
    group.SetIndexInternal(uint32_t(m_Groups.size()));
    m_Groups.push_back(&group);
}

void SortingGroupManager::Remove(SortingGroup& group)
{
    const uint32_t index = uint32_t(group.GetIndex());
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
            last->PropagateSortingGroupID();
            last->SetDirty(true);
        }
    }
}

void SortingGroupManager::AddToDirtyList(SortingGroup& group)
{
    if (group.GetIndex() == int32_t(kNoSortingGroup) || (!m_Dirty.empty() && m_Dirty.front() == &group))
        return;
    RemoveFromDirtyList(group);
    m_Dirty.insert(m_Dirty.begin(), &group);
}

void SortingGroupManager::RemoveFromDirtyList(SortingGroup& group)
{
    auto found = std::find(m_Dirty.begin(), m_Dirty.end(), &group);
    if (found != m_Dirty.end())
        m_Dirty.erase(found);
}

void SortingGroupManager::SetDirtyByIndex(uint32_t index)
{
    if (index < m_Groups.size() && index != kNoSortingGroup)
        m_Groups[index]->SetDirty(true);
}

void SortingGroupManager::Update()
{
    if (m_Groups.empty())
        return;
    // An update may dirty other groups; each leaves the list once it ran.
    while (!m_Dirty.empty())
    {
        SortingGroup* group = m_Dirty.front();
        m_Dirty.erase(m_Dirty.begin());
        group->Update();
    }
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
    if (PlayerLoopTable[kSortingGroupsPlayerLoopEntry] == UpdateSortingGroupsStage)
        PlayerLoopTable[kSortingGroupsPlayerLoopEntry] = nullptr;
    SetSortingGroupDataSource(nullptr);
    SetRendererSortingChangedCallback(nullptr);
    if (s_Manager == nullptr)
        return;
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
    if (SortingGroup::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &SortingGroup::s_TypeRecord, &Behaviour::s_TypeRecord, "SortingGroup", "", SortingGroup::kClassID, int32_t(sizeof(SortingGroup)), false, true);
    s_Info.factory = ProduceObjectOfClass<SortingGroup>;
    s_Info.initializeClass = SortingGroup::InitializeClass;
    s_Info.cleanupClass = SortingGroup::CleanupClass;
    TypeRegistry::RegisterType(s_Info);
}

template void SortingGroup::Transfer(DirectWriteTransfer& transfer);
template void SortingGroup::Transfer(DirectReadTransfer& transfer);
template void SortingGroup::Transfer(TypeTreeGenerateTransfer& transfer);
template void SortingGroup::Transfer(TypeTreeReadTransfer& transfer);
template void SortingGroup::Transfer(PPtrRemapTransfer& transfer);
