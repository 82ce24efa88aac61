/*
 * Hands out descriptor sets from a growing list of Vulkan descriptor pools, keeping its own count
 * of what was taken from each. AllocateSet tests the current pool with Fits, moves to a following
 * or newly appended pool when the request does not fit, and then asks the driver, with one retry.
 * An appended pool is sized from the use of the pool it follows. Sets are not given back one by
 * one here; they go when the destructor destroys their pools.
 */
#include "Runtime/GfxDevice/vulkan/VKDescriptorPoolSet.h"

#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"

namespace
{
// The first pool's descriptors per type; the types without space get none.
constexpr uint32_t kFirstPoolSets = 256;
// The descriptor type's enum value is also the index into the capacity, used and count arrays. A
// type given space here needs an entry in kPoolTypes as well, or CreatePool describes no space for
// it.
uint32_t FirstCapacity(int type)
{
    switch (type)
    {
        case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
        case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC:
            return 1024;
        case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
            return 512;
        case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
        case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
        case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
        case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
        case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT:
            return 32;
        default:
            return 0;
    }
}

// The least a grown pool holds of a type (0: the type gets no space).
uint32_t GrownMinimum(int type)
{
    switch (type)
    {
        case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
        case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC:
            return 256;
        case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
            return 128;
        case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
        case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
        case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
        case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
        case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT:
            return 8;
        default:
            return 0;
    }
}

// The pool sizes in the order the pool is described with.
const VkDescriptorType kPoolTypes[] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC,
    VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT};
} // namespace

VKDescriptorPoolSet::VKDescriptorPoolSet(VkDevice device) : m_Device(device), m_Pools(kMemDynamicArray)
{
    uint32_t capacity[kVKDescriptorTypeCount];
    for (int type = 0; type < kVKDescriptorTypeCount; ++type)
        capacity[type] = FirstCapacity(type);
    m_Pools.push_back(CreatePool(capacity, kFirstPoolSets));
}

VKDescriptorPoolSet::~VKDescriptorPoolSet()
{
    for (Pool* pool : m_Pools)
    {
        // Destroying a pool frees its sets too, so the GPU must have finished with them. A pool
        // whose creation failed has only its record to delete.
        if (pool->pool != VK_NULL_HANDLE)
            g_Vulkan.vkDestroyDescriptorPool(m_Device, pool->pool, nullptr);
        QuarnDelete(pool, kMemGfxDevice);
    }
}

VKDescriptorPoolSet::Pool* VKDescriptorPoolSet::CreatePool(const uint32_t capacity[kVKDescriptorTypeCount], uint32_t maxSets)
{
    Pool* pool = QUARN_NEW(Pool, kMemGfxDevice)();
    VkDescriptorPoolSize sizes[sizeof(kPoolTypes) / sizeof(kPoolTypes[0])];
    uint32_t sizeCount = 0;
    for (VkDescriptorType type : kPoolTypes)
    {
        pool->capacity[type] = capacity[type];
        // Types without capacity are left out, because Vulkan requires a descriptor count above
        // zero in a pool size.
        if (capacity[type] != 0)
            sizes[sizeCount++] = VkDescriptorPoolSize{type, capacity[type]};
    }
    pool->maxSets = maxSets;
    VkDescriptorPoolCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.maxSets = maxSets;
    info.poolSizeCount = sizeCount;
    info.pPoolSizes = sizes;
    // A failed creation still yields a record: its null handle makes Fits refuse it, so
    // AllocateSet returns null instead of passing it to the driver.
    if (g_Vulkan.vkCreateDescriptorPool(m_Device, &info, nullptr, &pool->pool) != VK_SUCCESS)
        pool->pool = VK_NULL_HANDLE;
    return pool;
}

bool VKDescriptorPoolSet::Fits(const Pool& pool, const uint32_t counts[kVKDescriptorTypeCount]) const
{
    if (pool.pool == VK_NULL_HANDLE || pool.sets + 1 >= pool.maxSets)
        return false;
    for (int type = 0; type < kVKDescriptorTypeCount; ++type)
    {
        // Filling a type exactly is allowed: with 1020 of 1024 used, a request for 4 fits and one
        // for 5 does not.
        if (pool.used[type] + counts[type] > pool.capacity[type])
            return false;
    }
    return true;
}

VKDescriptorPoolSet::Pool* VKDescriptorPoolSet::AppendGrownPool(const uint32_t counts[kVKDescriptorTypeCount])
{
    // This refers to the Pool object, not to the array's slot, so it does not depend on where the
    // array keeps its pointers.
    const Pool& full = *m_Pools[m_Current];
    uint32_t capacity[kVKDescriptorTypeCount] = {};
    for (int type = 0; type < kVKDescriptorTypeCount; ++type)
    {
        // Half as much again as the old pool's use plus this request: 1020 uniform buffers used
        // and 8 wanted make 1028, so 1542; 10 used and 2 wanted make 18, raised to 256. The result
        // is never below the request, except for types without space, which stay at 0.
        const uint32_t seen = counts[type] + full.used[type];
        const uint32_t grown = seen * 3 / 2;
        const uint32_t minimum = GrownMinimum(type);
        capacity[type] = minimum == 0 ? 0 : (grown > minimum ? grown : minimum);
    }
    // The same growth for sets: 99 taken gives 150, while 9 taken gives 15, raised to 64.
    const uint32_t sets = 3 * (full.sets + 1) / 2;
    m_Pools.push_back(CreatePool(capacity, sets > 64 ? sets : 64));
    m_Current = m_Pools.size() - 1;
    return m_Pools[m_Current];
}

VkDescriptorSet VKDescriptorPoolSet::AllocateSet(const uint32_t counts[kVKDescriptorTypeCount], VkDescriptorSetLayout layout)
{
    // Held to the end, since the pool list and the counts change together and Vulkan requires that
    // one pool is not allocated from by two threads at once.
    MutexAutoLock lock(m_Mutex);
    Pool* pool = m_Pools[m_Current];
    if (!Fits(*pool, counts))
    {
        if (m_Current + 1 < m_Pools.size())
        {
            ++m_Current;
            pool = m_Pools[m_Current];
        }
        else
        {
            pool = AppendGrownPool(counts);
        }
        // Still refused when the pool could not be created or the request names a type that gets
        // no space.
        if (!Fits(*pool, counts))
            return VK_NULL_HANDLE;
    }
    VkDescriptorSetAllocateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        info.descriptorPool = pool->pool;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (g_Vulkan.vkAllocateDescriptorSets(m_Device, &info, &set) == VK_SUCCESS && set != VK_NULL_HANDLE)
        {
            // Counted only after the driver succeeded, so a failed attempt takes nothing from the
            // pool's record.
            ++pool->sets;
            for (int type = 0; type < kVKDescriptorTypeCount; ++type)
                pool->used[type] += counts[type];
            return set;
        }
        // The driver's pool ran out before our counts said (fragmentation, or a
        // driver counting differently): one more try from a new pool.
        if (attempt == 0)
        {
            // The appended pool becomes the current one, so later calls start there and not at the
            // pool the driver refused.
            pool = AppendGrownPool(counts);
            if (!Fits(*pool, counts))
                return VK_NULL_HANDLE;
        }
    }
    return VK_NULL_HANDLE;
}
