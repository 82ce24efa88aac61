/*
 * Gives an Enlighten update manager systems that report to an atlas record: each output update
 * flags the record for its readers, and a destroyed system gives up its use of it. Managers and
 * systems live in Geo memory and must go back through the matching functions here.
 */
#include "Runtime/GI/Enlighten/HLRTManager.h"

#include "Runtime/GI/Enlighten/kit/GeoMemory.h"

#include <new>

AtlasedSystem::~AtlasedSystem()
{
    // Takes two off the count for each system; the record itself is not freed here.
    if (m_AtlasRecord != nullptr)
        m_AtlasRecord->useCount.fetch_sub(2, std::memory_order_acq_rel);
}

void AtlasedSystem::OnOutputUpdated()
{
    if (m_AtlasRecord == nullptr)
        return;
    for (int index = 0; index < 2; ++index)
    {
        if (GetOutputTexture(index) == nullptr)
            continue;
        // Ready is set before dirty, both with release order, so a thread that acquires dirty as 1
        // also sees ready and this thread's earlier writes.
        m_AtlasRecord->ready[index].store(1, std::memory_order_release);
        m_AtlasRecord->dirty[index].store(1, std::memory_order_release);
    }
}

HLRTManager* HLRTManager::Create(const Enlighten::UpdateManagerProperties& properties)
{
    void* memory = Geo::GeoAlloc(sizeof(HLRTManager), 8, __FILE__, __LINE__, "HLRTManager (properties)");
    return memory != nullptr ? new (memory) HLRTManager(properties) : nullptr;
}

void HLRTManager::Release()
{
    // Create used placement new, so the destructor is called by hand before the memory is freed.
    // The manager must not be used afterwards.
    this->~HLRTManager();
    Geo::GeoFree(this, "HLRTManager this");
}

Enlighten::CpuSystem* HLRTManager::CreateSystem(const uint64_t guid[2], const Enlighten::RadSystemCore* core,
    const Enlighten::InputWorkspace* workspace, const Geo::GeoRGBXTexture* albedo)
{
    return Geo::GeoNew<AtlasedSystem>("AtlasedSystem", guid, core, workspace, albedo);
}

void HLRTManager::DestroySystem(Enlighten::CpuSystem* system)
{
    // The cast is valid only for systems that came from CreateSystem.
    Geo::GeoDelete(static_cast<AtlasedSystem*>(system), "AtlasedSystem");
}
