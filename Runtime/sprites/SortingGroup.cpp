#include "Runtime/sprites/SortingGroup.h"

#include "Runtime/objects/TagManager.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"

TypeRecord SortingGroup::s_TypeRecord;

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
    UpdateSorting();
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
    UpdateSorting();
}

void RegisterSortingGroupType()
{
    if (SortingGroup::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &SortingGroup::s_TypeRecord, &Behaviour::s_TypeRecord, "SortingGroup", "", SortingGroup::kClassID, int32_t(sizeof(SortingGroup)), false, true);
    s_Info.factory = ProduceObjectOfClass<SortingGroup>;
    TypeRegistry::RegisterType(s_Info);
}
