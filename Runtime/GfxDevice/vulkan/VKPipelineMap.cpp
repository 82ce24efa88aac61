#include "Runtime/GfxDevice/vulkan/VKPipelineMap.h"

#include "Runtime/GfxDevice/vulkan/VKSpecializationConstants.h"

#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <sparsehash/dense_hash_map>
#include <xxhash.h>

#include <cstring>
#include <new>

namespace
{
struct KeyHash
{
    size_t operator()(const GraphicsPipelineKey& key) const { return XXH32(&key, sizeof(key), 0x8F37154B); }
};

GraphicsPipelineKey FilledKey(uint8_t value)
{
    GraphicsPipelineKey key;
    memset(static_cast<void*>(&key), value, sizeof(key));
    return key;
}

} // namespace

// The open-addressing table: empty slots hold a key of all 0xFF bytes, erased ones
// (never made: entries stay) a key of all zero bytes, which no real key is, since
// its forced cull byte is set.
struct VKPipelineMapTable
{
    typedef google::dense_hash_map<GraphicsPipelineKey, VkPipeline, KeyHash> Map;
    Map map;

    explicit VKPipelineMapTable(size_t expected) : map(expected)
    {
        map.set_empty_key(FilledKey(0xFF));
        map.set_deleted_key(FilledKey(0x00));
    }
};

namespace
{
VKPipelineMapTable* NewTable(size_t expected)
{
    return QUARN_NEW(VKPipelineMapTable, kMemGfxDevice)(expected);
}

// Frees a grown-out table once no reader can still be probing it.
class DeferredPipelineMapDeletion final : public DeferredDeletable
{
public:
    explicit DeferredPipelineMapDeletion(VKPipelineMapTable* table) : m_Table(table) {}
    void Release() override
    {
        QuarnDelete(m_Table, kMemGfxDevice);
        DeferredPipelineMapDeletion* self = this;
        QuarnDelete(self, kMemGfxDevice);
    }

private:
    VKPipelineMapTable* m_Table;
};
} // namespace

VKPipelineMap::VKPipelineMap() : m_Table(NewTable(0))
{
}

VKPipelineMap::~VKPipelineMap()
{
    QuarnDelete(m_Table.load(std::memory_order_relaxed), kMemGfxDevice);
}

VkPipeline VKPipelineMap::FindOrCreate(const GraphicsPipelineKey& key, const VKPipelineCreationContext& context)
{
    {
        const VKPipelineMapTable* table = m_Table.load(std::memory_order_acquire);
        if (!table->map.empty())
        {
            auto found = table->map.find(key);
            if (found != table->map.end() && found->second != VK_NULL_HANDLE)
                return found->second;
        }
    }

    MutexAutoLock lock(m_Mutex);
    VKPipelineMapTable* table = m_Table.load(std::memory_order_relaxed);
    auto found = table->map.find(key);
    if (found != table->map.end())
        return found->second;

    // A new entry goes into a copy of the table, never into the one readers may be
    // probing without the lock: an insert in place writes a slot's key and value while
    // a reader compares them. Programs hold few pipelines and create each once, so
    // the copies cost little; the old table is freed once no reader can still be in it.
    // The copy keeps the table's bucket count and doubles it once the table would
    // be more than half full.
    const size_t count = table->map.size() + 1;
    const size_t buckets = table->map.bucket_count();
    VKPipelineMapTable* grown = NewTable((count > buckets / 2 ? buckets : buckets / 2) - 1);
    for (const auto& entry : table->map)
        grown->map.insert(entry);
    const VkPipeline pipeline = Create(key, context);
    grown->map.insert(std::make_pair(key, pipeline));
    m_Table.store(grown, std::memory_order_release);
    EnqueueDeferredDelete(QUARN_NEW(DeferredPipelineMapDeletion, kMemGfxDevice)(table), true);
    return pipeline;
}

VkPipeline VKPipelineMap::Create(const GraphicsPipelineKey& key, const VKPipelineCreationContext& context)
{
    // The specialisation data the stages point at takes the key's constants and the
    // target's row order (under the map's lock: one creation at a time per program).
    if (key.program != nullptr && key.program->specialization != nullptr)
        key.program->specialization->SetSpecializationData(
            key.specializationMask, (key.flags & GraphicsPipelineKey::kProjectionInvertedBit) != 0);
    VKPipelineCreateInfoBlock* block = QUARN_NEW(VKPipelineCreateInfoBlock, kMemGfxDevice)();
    const VKPipelineDeviceInfo plainDevice;
    FillGraphicsPipelineCreateInfo(*block, key, context.renderPasses, context.deviceInfo != nullptr ? *context.deviceInfo : plainDevice);
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult result = g_Vulkan.vkCreateGraphicsPipelines(context.device, context.pipelineCache, 1, &block->pipeline, nullptr, &pipeline);
    QuarnDelete(block, kMemGfxDevice);
    if (result != VK_SUCCESS)
    {
        PrintToLog("Vulkan: could not create a pipeline object [%d]\n", int32_t(result));
        return VK_NULL_HANDLE;
    }
    return pipeline;
}

void VKPipelineMap::DestroyPipelines(VkDevice device)
{
    MutexAutoLock lock(m_Mutex);
    VKPipelineMapTable* table = m_Table.load(std::memory_order_relaxed);
    for (const auto& entry : table->map)
    {
        if (entry.second != VK_NULL_HANDLE)
            g_Vulkan.vkDestroyPipeline(device, entry.second, nullptr);
    }
    table->map.clear();
}

size_t VKPipelineMap::GetCount() const
{
    return m_Table.load(std::memory_order_acquire)->map.size();
}

size_t VKPipelineMap::GetBucketCount() const
{
    return m_Table.load(std::memory_order_acquire)->map.bucket_count();
}
