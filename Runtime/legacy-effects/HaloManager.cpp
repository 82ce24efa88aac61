/*
 * Holds the registered halos in one array and finds them by a linear search on the handle. AddHalo
 * appends an entry with default values, UpdateHalo fills it and DeleteHalo takes it out. A single
 * global instance serves all callers. A pointer from Find or FindHalo holds only until the next
 * add or delete, which can move the entries.
 */
#include "Runtime/legacy-effects/HaloManager.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/memory/Allocation.h"

namespace
{
HaloManager* s_HaloManager = nullptr;
} // namespace

HaloManager::HaloManager() : m_Entries(kMemDefault)
{
}

int32_t HaloManager::AddHalo(int32_t systemIndex)
{
    HaloEntry entry;
    // Appending the last handle + 1 keeps the list ascending and its handles distinct: after 1, 2,
    // 5 comes 6. Once 5 is deleted the next is 3, so a handle must not be kept after its deletion.
    entry.handle = m_Entries.empty() ? 1 : m_Entries.back().handle + 1;
    entry.systemIndex = systemIndex;
    m_Entries.push_back(entry);
    return entry.handle;
}

HaloEntry* HaloManager::Find(int32_t handle)
{
    for (HaloEntry& entry : m_Entries)
        if (entry.handle == handle)
            return &entry;
    return nullptr;
}

const HaloEntry* HaloManager::FindHalo(int32_t handle) const
{
    return const_cast<HaloManager*>(this)->Find(handle);
}

void HaloManager::UpdateHalo(int32_t handle, Transform* transform, uint32_t color, uint32_t layerBit, const void*, float size)
{
    HaloEntry* entry = Find(handle);
    if (entry == nullptr)
        return;
    entry->transform = transform;
    entry->color = color;
    entry->size = size;
    entry->layerBit = layerBit;
}

void HaloManager::DeleteHalo(int32_t handle)
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        if (m_Entries[i].handle != handle)
            continue;
        m_Entries.erase(m_Entries.begin() + i);
        return;
    }
}

bool HaloManager::HasHalosToRender(const CullResults* results) const
{
    return !m_Entries.empty() && (results == nullptr || results->replacementShader == nullptr);
}

HaloManager* GetHaloManagerPtr()
{
    return s_HaloManager;
}

void CreateHaloManager()
{
    if (s_HaloManager == nullptr)
        s_HaloManager = QUARN_NEW(HaloManager, kMemDefault)();
}

void DestroyHaloManager()
{
    if (s_HaloManager != nullptr)
        QuarnDelete(s_HaloManager, kMemDefault);
    s_HaloManager = nullptr;
}
