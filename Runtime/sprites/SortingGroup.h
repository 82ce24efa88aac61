#pragma once

#include "Runtime/objects/Behaviour.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// Sorts a hierarchy's renderers as one (class 210): its sorting layer and order, the
// sorting-group id and order the sorting pass gives it, and its index. This player keeps
// the settings; each change asks for a re-sort, counted here. Main thread.
class SortingGroup final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 210;

    SortingGroup(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}
    ~SortingGroup() override = default;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    void AddToManager() override {}
    void RemoveFromManager() override {}

    // As the renderers' sorting-layer operations: an id that names no layer logs and
    // changes nothing; an unknown name selects the default layer.
    void SetSortingLayerID(int32_t id);
    int32_t GetSortingLayerID() const;
    void SetSortingLayerName(const EngineString& name);
    EngineString GetSortingLayerName() const;
    // The low 16 bits; nothing when they are the stored order.
    void SetSortingOrder(int32_t order);
    int16_t GetSortingOrder() const { return m_SortingOrder; }
    int32_t GetSortingGroupID() const { return int32_t((m_SortingGroupIDWord >> 8) & 0xFFFFFu); }
    int32_t GetSortingGroupOrder() const { return int32_t(m_SortingGroupOrderWord & 0xFFFu); }
    int32_t GetIndex() const { return m_Index; }
    void UpdateSorting() { ++m_SortCount; }
    uint32_t GetSortCount() const { return m_SortCount; }

    int16_t m_SortingLayer = 0;
    int16_t m_SortingOrder = 0;
    uint32_t m_SortingGroupIDWord = 0;
    uint32_t m_SortingGroupOrderWord = 0;
    int32_t m_Index = -1;

private:
    uint32_t m_SortCount = 0;
};

void RegisterSortingGroupType();
