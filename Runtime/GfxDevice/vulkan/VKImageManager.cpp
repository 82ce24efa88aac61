/*
 * Keeps the samplers, default images and compute buffer ids of one Vulkan device. A sampler
 * request packs its settings into a 64-bit key, looks that key up in an open-addressed hash table
 * under the shared lock, and on a miss creates and inserts the sampler under the exclusive lock.
 * An array indexed by the settings sits in front of the table and answers repeated requests
 * without locking. Default images are made on demand and published through atomics, while the
 * compute buffer map has no lock and must stay on one thread.
 */
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"

#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"

#include <xxhash.h>

#include <cstring>

namespace
{
// Bucket markers, so no real key may equal either one. Keys from SamplerKeyFromSettings cannot, as
// their anisotropy is 1 and their mip bias is zero.
constexpr uint64_t kEmptySamplerKey = 0xFEFEFEFEFEFEFEFEull;
constexpr uint64_t kDeletedSamplerKey = 0xFFFFFFFFFFFFFFFFull;
// Bucket counts start here and only double, so they stay powers of two; the probing masks the hash
// with count - 1 and depends on that.
constexpr uint32_t kInitialSamplerBuckets = 32;

uint32_t SamplerBucketHash(uint64_t key)
{
    return XXH32(&key, sizeof(key), 0x8F37154B);
}
}

VKSampler::~VKSampler()
{
    if (m_Sampler != VK_NULL_HANDLE)
        g_Vulkan.vkDestroySampler(m_Device, m_Sampler, nullptr);
}

VKSamplerKey SamplerKeyFromSettings(uint32_t settings)
{
    // Bits above 8 are ignored. Settings 0x155 has filter 1, all three wraps 1 and bit 8 set, so
    // the packed byte is 1 | 0 << 2 | 1 << 4 | 1 << 6 = 0x51 and wrapW is 1.
    uint32_t filter = settings & 3u;
    if (filter == 3)
        filter = 0;
    const uint32_t wrapU = (settings >> 2) & 3u;
    const uint32_t wrapV = (settings >> 4) & 3u;
    const uint32_t wrapW = (settings >> 6) & 3u;
    // A comparison field of 0 turns depth comparison on.
    const uint32_t compare = (settings & 0x100u) != 0 ? 0u : 1u;
    // Zeroed first, because the key is compared and hashed as raw bytes and a stray byte would
    // split equal settings into two samplers.
    VKSamplerKey key = {};
    key.anisotropy = 1;
    key.filterCompareWrapUV = uint8_t(filter | (compare << 2) | (wrapU << 4) | (wrapV << 6));
    key.wrapW = uint8_t(wrapW);
    key.mipBias = 0.0f;
    return key;
}

uint64_t PackSamplerKey(const VKSamplerKey& key)
{
    // The bytes are copied as they lie, and GetSampler copies them back, so VKSamplerKey has to be
    // exactly eight bytes.
    uint64_t packed = 0;
    memcpy(&packed, &key, sizeof(packed));
    return packed;
}

VKImageManager::VKImageManager(VkPhysicalDevice physicalDevice, VkDevice device, BufferAllocator* bufferAllocator,
    VKFramebufferCache* framebufferCache)
    : m_PhysicalDevice(physicalDevice), m_Device(device), m_BufferAllocator(bufferAllocator)
{
    g_Vulkan.vkGetPhysicalDeviceMemoryProperties(physicalDevice, &m_MemoryProperties);
    m_ImageEnvironment.device = device;
    m_ImageEnvironment.memoryProperties = &m_MemoryProperties;
    m_ImageEnvironment.allocator = &m_ImageAllocator;
    m_ImageEnvironment.framebufferCache = framebufferCache;
    m_Buckets = MakeBuckets(kInitialSamplerBuckets);
    m_BucketCount = kInitialSamplerBuckets;
    // Comes last because GetSampler needs the device and the buckets. m_DefaultSampler is still
    // null during this call, so a refusal here leaves it null.
    m_DefaultSampler = GetSampler(PackSamplerKey(SamplerKeyFromSettings(1)));
}

VKImageManager::~VKImageManager()
{
    m_SamplerLock.WriteLock();
    for (uint32_t i = 0; i < m_BucketCount; ++i)
    {
        // Marker buckets hold no sampler to release.
        if (m_Buckets[i].key != kEmptySamplerKey && m_Buckets[i].key != kDeletedSamplerKey)
            DeferredReleaseNode::Release(m_Buckets[i].sampler);
    }
    FreeWithLabel(m_Buckets, kMemGfxDevice);
    m_Buckets = nullptr;
    m_BucketCount = 0;
    m_SamplerCount = 0;
    m_SamplerLock.WriteUnlockOutOfLine();
    m_ComputeBuffers.clear();
    for (std::atomic<VKImage*>& image : m_DefaultImages)
        DeferredReleaseNode::Release(image.exchange(nullptr, std::memory_order_acq_rel));
}

namespace
{
int32_t DefaultImageSlot(int32_t dimension)
{
    return dimension >= kVKImageDimension2D && dimension <= kVKImageDimensionCubeArray ? dimension : kVKImageDimension2D;
}
}

VKImage* VKImageManager::GetDefaultImage(int32_t dimension) const
{
    return m_DefaultImages[DefaultImageSlot(dimension)].load(std::memory_order_acquire);
}

VKImage* VKImageManager::MakeDefaultImage(VKCommandBuffer& commands, int32_t dimension)
{
    const int32_t slot = DefaultImageSlot(dimension);
    // A slot that is already filled is answered as it is, so repeated calls record no further
    // upload.
    if (VKImage* made = m_DefaultImages[slot].load(std::memory_order_acquire))
        return made;
    constexpr int32_t kRGBA32Format = 4;
    // A cube needs six faces, and the cube array is made with a single cube, so the texel array is
    // sized for six layers of four bytes.
    const int32_t layers = slot == kVKImageDimensionCube || slot == kVKImageDimensionCubeArray ? 6 : 1;
    uint8_t texels[6 * 4];
    for (int32_t i = 0; i < layers; ++i)
    {
        texels[4 * i + 0] = 0;
        texels[4 * i + 1] = 0;
        texels[4 * i + 2] = 0;
        texels[4 * i + 3] = 255;
    }
    VKImage* image = CreateTextureWithData(commands, slot, VKTextureSourceData{texels, layers}, VkExtent3D{1, 1, 1}, kRGBA32Format, false, 1, 0);
    // The release store pairs with the acquire load in GetDefaultImage, so a reader that sees the
    // pointer also sees the finished object. A null result leaves the slot empty and the next call
    // tries again.
    m_DefaultImages[slot].store(image, std::memory_order_release);
    return image;
}

BufferVK* VKImageManager::RegisterComputeBuffer(uint32_t id, BufferVK* buffer)
{
    // emplace leaves an existing entry alone, so changing the buffer of an id takes
    // UnregisterComputeBuffer first.
    const auto inserted = m_ComputeBuffers.emplace(id, buffer);
    return inserted.second ? nullptr : inserted.first->second;
}

BufferVK* VKImageManager::FindComputeBuffer(uint32_t id) const
{
    const auto found = m_ComputeBuffers.find(id);
    return found != m_ComputeBuffers.end() ? found->second : nullptr;
}

void VKImageManager::UnregisterComputeBuffer(uint32_t id)
{
    m_ComputeBuffers.erase(id);
}

VKImageManager::Bucket* VKImageManager::MakeBuckets(uint32_t count)
{
    Bucket* buckets = static_cast<Bucket*>(MallocWithLabel(sizeof(Bucket) * count, alignof(Bucket), kMemGfxDevice));
    for (uint32_t i = 0; i < count; ++i)
        buckets[i] = {kEmptySamplerKey, nullptr};
    return buckets;
}

VKImageManager::Bucket* VKImageManager::FindBucket(uint64_t key) const
{
    // The step grows by one each time (offsets 0, 1, 3, 6, ...), which visits every bucket once
    // when the count is a power of two. An empty bucket ends the search, while a deleted marker
    // does not, since the key may lie beyond it.
    const uint32_t mask = m_BucketCount - 1;
    uint32_t index = SamplerBucketHash(key) & mask;
    for (uint32_t probe = 1; probe <= m_BucketCount; ++probe)
    {
        Bucket& bucket = m_Buckets[index];
        if (bucket.key == key)
            return &bucket;
        if (bucket.key == kEmptySamplerKey)
            return nullptr;
        index = (index + probe) & mask;
    }
    return nullptr;
}

VKImageManager::Bucket* VKImageManager::FindInsertBucket(Bucket* buckets, uint32_t bucketCount, uint64_t key) const
{
    const uint32_t mask = bucketCount - 1;
    uint32_t index = SamplerBucketHash(key) & mask;
    // Remembers the first deleted bucket on the path for reuse. The key itself is not looked for,
    // so callers must know that it is absent.
    Bucket* deleted = nullptr;
    for (uint32_t probe = 1; probe <= bucketCount; ++probe)
    {
        Bucket& bucket = buckets[index];
        if (bucket.key == kEmptySamplerKey)
            return deleted != nullptr ? deleted : &bucket;
        if (deleted == nullptr && bucket.key == kDeletedSamplerKey)
            deleted = &bucket;
        index = (index + probe) & mask;
    }
    return deleted;
}

void VKImageManager::Rebuild(uint32_t entryCount)
{
    // The smallest doubling that leaves the table at most half full: 17 entries give 64 buckets,
    // as 32 / 2 is below 17. Deleted markers are not carried over.
    uint32_t count = kInitialSamplerBuckets;
    while (count / 2 < entryCount)
        count *= 2;
    Bucket* rebuilt = MakeBuckets(count);
    for (uint32_t i = 0; i < m_BucketCount; ++i)
    {
        const Bucket& bucket = m_Buckets[i];
        if (bucket.key != kEmptySamplerKey && bucket.key != kDeletedSamplerKey)
            *FindInsertBucket(rebuilt, count, bucket.key) = bucket;
    }
    // Every bucket pointer taken earlier dies here, so the exclusive lock must be held. The
    // samplers themselves do not move.
    FreeWithLabel(m_Buckets, kMemGfxDevice);
    m_Buckets = rebuilt;
    m_BucketCount = count;
}

VKSampler* VKImageManager::GetSampler(uint64_t key)
{
    m_SamplerLock.ReadLock();
    if (const Bucket* found = FindBucket(key); found != nullptr && found->sampler != nullptr)
    {
        VKSampler* sampler = found->sampler;
        m_SamplerLock.ReadUnlock();
        return sampler;
    }
    m_SamplerLock.ReadUnlock();
    m_SamplerLock.WriteLock();
    VKSampler* result = nullptr;
    // Looked up again because another thread may have inserted the key between the two locks;
    // without this the same key could get two samplers.
    if (const Bucket* found = FindBucket(key); found != nullptr && found->sampler != nullptr)
    {
        result = found->sampler;
    }
    else
    {
        VKSamplerKey fields;
        memcpy(&fields, &key, sizeof(fields));
        VkSamplerCreateInfo info;
        FillSamplerCreateInfo(info, fields);
        VkSampler handle = VK_NULL_HANDLE;
        const VkResult created = g_Vulkan.vkCreateSampler(m_Device, &info, nullptr, &handle);
        if (created != VK_SUCCESS || handle == VK_NULL_HANDLE)
        {
            // Nothing is cached for a refused sampler, and nothing is reported: a later
            // call tries again.
            result = m_DefaultSampler;
        }
        else
        {
            // Grows before inserting, so that probing always meets an empty bucket. With 32
            // buckets the 17th sampler triggers it.
            if (m_SamplerCount + 1 > m_BucketCount / 2)
                Rebuild(m_SamplerCount + 1);
            VKSampler* sampler = QUARN_NEW(VKSampler, kMemGfxDevice)(key, handle, m_Device);
            *FindInsertBucket(m_Buckets, m_BucketCount, key) = {key, sampler};
            ++m_SamplerCount;
            result = sampler;
        }
    }
    m_SamplerLock.WriteUnlockOutOfLine();
    return result;
}

VKSampler* VKImageManager::GetSamplerForSettingsUncached(uint32_t settings)
{
    return GetSampler(PackSamplerKey(SamplerKeyFromSettings(settings)));
}

VKSampler* VKImageManager::GetSamplerForSettings(uint32_t settings)
{
    // Larger values would index past the array. They still work through the table, where 513
    // yields the same key as 1.
    if (settings >= kSettingsCount)
        return GetSamplerForSettingsUncached(settings);
    if (VKSampler* cached = m_SamplersBySettings[settings].load(std::memory_order_acquire))
        return cached;
    const uint64_t key = PackSamplerKey(SamplerKeyFromSettings(settings));
    // Threads that race here get the same pointer from the table, so storing it twice does no
    // harm.
    VKSampler* sampler = GetSampler(key);
    // A refused sampler answers the default one, which is not remembered for it.
    if (sampler != nullptr && sampler->GetKey() == key)
        m_SamplersBySettings[settings].store(sampler, std::memory_order_release);
    return sampler;
}
