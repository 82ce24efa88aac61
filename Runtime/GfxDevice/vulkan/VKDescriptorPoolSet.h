#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Descriptor counts by VkDescriptorType 0 to 10.
constexpr int kVKDescriptorTypeCount = 11;

// The descriptor pools one set layout allocates from. Pools only grow: when the
// current one is full, a new one sized from what the full one served (half as much
// again) becomes current and earlier ones are not revisited. Sets are never freed
// back to a pool. Any thread, under the pool set's mutex.
class VKDescriptorPoolSet
{
public:
    struct Pool
    {
        VkDescriptorPool pool = VK_NULL_HANDLE;
        uint32_t used[kVKDescriptorTypeCount] = {};
        uint32_t sets = 0;
        uint32_t capacity[kVKDescriptorTypeCount] = {};
        uint32_t maxSets = 0;
    };

    // Creates the first pool (256 sets).
    explicit VKDescriptorPoolSet(VkDevice device);
    // Destroys every pool.
    ~VKDescriptorPoolSet();
    VKDescriptorPoolSet(const VKDescriptorPoolSet&) = delete;
    VKDescriptorPoolSet& operator=(const VKDescriptorPoolSet&) = delete;

    // A set of the layout, whose descriptors per type are counts. A driver that
    // refuses the allocation gets one more try from a new pool; a second refusal,
    // or a pool the driver would not make, answers VK_NULL_HANDLE and the caller
    // skips its draw or dispatch.
    VkDescriptorSet AllocateSet(const uint32_t counts[kVKDescriptorTypeCount], VkDescriptorSetLayout layout);

    size_t GetPoolCount() const { return m_Pools.size(); }
    const Pool& GetPool(size_t index) const { return *m_Pools[index]; }
    size_t GetCurrentIndex() const { return m_Current; }

private:
    bool Fits(const Pool& pool, const uint32_t counts[kVKDescriptorTypeCount]) const;
    Pool* CreatePool(const uint32_t capacity[kVKDescriptorTypeCount], uint32_t maxSets);
    // A pool sized from the current one and the set that did not fit; made current.
    Pool* AppendGrownPool(const uint32_t counts[kVKDescriptorTypeCount]);

    VkDevice m_Device;
    dynamic_array<Pool*> m_Pools;
    size_t m_Current = 0;
    Mutex m_Mutex;
};
