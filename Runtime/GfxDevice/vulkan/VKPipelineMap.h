#pragma once

#include "Runtime/GfxDevice/vulkan/VKGraphicsState.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/memory/locks/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class RenderPassCacheVK;
struct VKPipelineMapTable;

// What creating a missing pipeline needs: the device, its pipeline cache, the
// render passes and the device facts the description reads.
struct VKPipelineCreationContext
{
    VkDevice device = VK_NULL_HANDLE;
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    RenderPassCacheVK* renderPasses = nullptr;
    const VKPipelineDeviceInfo* deviceInfo = nullptr;
};

// One program's graphics pipelines, one per distinct pipeline key. Lookups of a
// known key take no lock: the render thread and graphics-job threads draw with the
// same programs at once. A missing key is created under the program's mutex, once;
// a failed creation ("Vulkan: could not create a pipeline object [%d]\n") is kept as
// a null pipeline and never tried again. A new key is added to a copy of the table,
// which then replaces it (readers never see a slot being written), and the old one is
// freed one frame later through the deferred deletion queue, so a reader still
// probing it can finish.
class VKPipelineMap
{
public:
    VKPipelineMap();
    // Frees the table; the pipelines are the owner's to destroy first.
    ~VKPipelineMap();
    VKPipelineMap(const VKPipelineMap&) = delete;
    VKPipelineMap& operator=(const VKPipelineMap&) = delete;

    VkPipeline FindOrCreate(const GraphicsPipelineKey& key, const VKPipelineCreationContext& context);
    // Destroys every pipeline held and empties the table (the program's destruction).
    void DestroyPipelines(VkDevice device);

    size_t GetCount() const;
    size_t GetBucketCount() const;

private:
    VkPipeline Create(const GraphicsPipelineKey& key, const VKPipelineCreationContext& context);

    std::atomic<VKPipelineMapTable*> m_Table;
    Mutex m_Mutex;
};
