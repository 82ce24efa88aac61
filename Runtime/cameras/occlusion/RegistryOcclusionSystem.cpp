/*
 * Hands out visibility records by handle and runs the occlusion module's queries on them. Records
 * are created first, filled by ComputeVisibility, joined into the first one by MergeVisibility
 * when a query was split, and released last. The record most recently created with an output list
 * is kept in m_Main, and its buffer serves CullNodes and GetRegistryOcclusionBuffer. Claiming a
 * slot is atomic, but its record and output are plain fields, so a handle must not be released
 * while a job still uses it.
 */
#include "Runtime/cameras/occlusion/RegistryOcclusionSystem.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"

#include <atomic>

namespace
{
// Visibility records by handle. Made on the main thread before the jobs that fill
// them; the extra records of a split query are released by its completion job, so the
// slots are claimed and cleared atomically.
class RegistryOcclusionSystem final : public OcclusionSystem
{
public:
    // Limits the records alive at one time and also sizes the pointer array in MergeVisibility.
    static constexpr int32_t kMaxRecords = 64;

    uint32_t GetStaticNodeCount() const override
    {
        const RendererRegistry* registry = GetRendererRegistryPtr();
        return registry != nullptr ? uint32_t(registry->GetStaticNodeCount()) : 0;
    }

    int32_t CreateVisibility(IndexList* output) override
    {
        UmbraModuleInterface* umbra = GetUmbraModule();
        const RendererRegistry* registry = GetRendererRegistryPtr();
        if (umbra == nullptr || registry == nullptr)
            return -1;
        for (int32_t h = 0; h < kMaxRecords; ++h)
        {
            Slot& slot = m_Slots[h];
            bool expected = false;
            // The exchange succeeds for one caller only, so two threads cannot take the same free
            // slot. A failed exchange writes true into expected, which is why it is set up anew
            // for each slot.
            if (!slot.used.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
                continue;
            slot.output = output;
            // With an output list the record writes its visible objects straight into that list's
            // indices; without one the module allocates an array for it.
            slot.record = umbra->CreateVisibility(registry->GetOcclusionTome(), output != nullptr ? output->indices : nullptr, kMemTempJobAlloc);
            // Records without an output are the extra parts of a split query and must not replace
            // the main one.
            if (output != nullptr)
                m_Main.store(slot.record, std::memory_order_release);
            return h;
        }
        // With all slots taken the caller gets -1, which ComputeVisibility answers with true, its
        // sign that the query is unusable.
        return -1;
    }

    void ReleaseVisibility(int32_t handle) override
    {
        if (handle < 0 || handle >= kMaxRecords)
            return;
        Slot& slot = m_Slots[handle];
        // The index array is freed only when no output was given, the case in which the module
        // allocated it. Otherwise it belongs to the caller's list.
        if (UmbraModuleInterface* umbra = GetUmbraModule())
            umbra->DestroyVisibility(slot.record, slot.output == nullptr, kMemTempJobAlloc);
        OcclusionVisibility* expected = slot.record;
        // Clears m_Main only if it still names this record, so releasing an older record leaves a
        // newer main one in place.
        m_Main.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        slot.record = nullptr;
        slot.output = nullptr;
        // This store comes last: once the flag is false another thread may claim the slot, and it
        // must find the fields already cleared.
        slot.used.store(false, std::memory_order_release);
    }

    bool ComputeVisibility(int32_t handle, int32_t part, int32_t partCount, const SceneCullingParameters& parameters, int32_t extraWord) override
    {
        UmbraModuleInterface* umbra = GetUmbraModule();
        if (umbra == nullptr || handle < 0 || handle >= kMaxRecords || m_Slots[handle].record == nullptr)
            return true;
        return umbra->QueryPortalVisibility(m_Slots[handle].record, parameters, uint32_t(extraWord), part, partCount);
    }

    void MergeVisibility(const int32_t* handles, int32_t count) override
    {
        UmbraModuleInterface* umbra = GetUmbraModule();
        const RendererRegistry* registry = GetRendererRegistryPtr();
        if (umbra == nullptr || registry == nullptr || count <= 0)
            return;
        OcclusionVisibility* records[kMaxRecords];
        int32_t used = 0;
        // Packs the usable records together and keeps their order: handles 3, -1, 5 give the
        // records of 3 and 5.
        for (int32_t j = 0; j < count && used < kMaxRecords; ++j)
            if (handles[j] >= 0 && handles[j] < kMaxRecords && m_Slots[handles[j]].record != nullptr)
                records[used++] = m_Slots[handles[j]].record;
        // The first handle has to be valid in its own right, because the merged count goes to its
        // output list.
        if (used == 0 || handles[0] < 0 || handles[0] >= kMaxRecords)
            return;
        IndexList* output = m_Slots[handles[0]].output;
        OcclusionCullOutput merged;
        // The merge works in the first record's own index array, which is also the output list's
        // array. Only the count is left to write afterwards.
        merged.visibleObjects = records[0]->objects->indices;
        merged.capacity = int32_t(records[0]->objects->capacity);
        merged.mainVisibility = records[0];
        umbra->MergeVisibilities(merged, registry->GetOcclusionTome(), records, used);
        if (output != nullptr)
            output->count = uint32_t(merged.count);
    }

    void CullNodes(const AABB* bounds, IndexList& list) override
    {
        // Without the module the list stays as it is, so nothing is culled.
        if (UmbraModuleInterface* umbra = GetUmbraModule())
            umbra->CullBoxIndices(bounds, umbra->GetVisibilityOcclusionBuffer(m_Main.load(std::memory_order_acquire)), list);
    }

    const OcclusionVisibility* GetCameraVisibility() const override { return m_Main.load(std::memory_order_acquire); }

    const OcclusionBuffer* GetMainBuffer() const
    {
        UmbraModuleInterface* umbra = GetUmbraModule();
        OcclusionVisibility* main = m_Main.load(std::memory_order_acquire);
        return umbra != nullptr && main != nullptr ? umbra->GetVisibilityOcclusionBuffer(main) : nullptr;
    }

private:
    struct Slot
    {
        std::atomic<bool> used{false};
        OcclusionVisibility* record = nullptr;
        IndexList* output = nullptr;
    };
    Slot m_Slots[kMaxRecords];
    // The record of the last cull's static list: its buffer tests the other lists.
    std::atomic<OcclusionVisibility*> m_Main{nullptr};
};

RegistryOcclusionSystem s_RegistryOcclusionSystem;
} // namespace

OcclusionSystem* GetRegistryOcclusionSystem()
{
    const RendererRegistry* registry = GetRendererRegistryPtr();
    if (GetUmbraModule() == nullptr || registry == nullptr || registry->GetOcclusionTome() == nullptr)
        return nullptr;
    return &s_RegistryOcclusionSystem;
}

const OcclusionBuffer* GetRegistryOcclusionBuffer()
{
    return s_RegistryOcclusionSystem.GetMainBuffer();
}
