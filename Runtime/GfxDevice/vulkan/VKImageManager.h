#pragma once

#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKMemoryAllocator.h"
#include "Runtime/GfxDevice/vulkan/VKSamplers.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/threads/ReadWriteLock.h"

#include <atomic>
#include <cstdint>
#include <map>

class BufferAllocator;
class BufferVK;
class VKFramebufferCache;

// One cached VkSampler and the key it was made from; destroyed through the
// deferred release rule.
class VKSampler : public DeferredReleaseNode
{
public:
    VKSampler(uint64_t key, VkSampler sampler, VkDevice device) : m_Key(key), m_Sampler(sampler), m_Device(device) {}
    ~VKSampler() override;

    uint64_t GetKey() const { return m_Key; }
    VkSampler GetSampler() const { return m_Sampler; }

private:
    uint64_t m_Key;
    VkSampler m_Sampler;
    VkDevice m_Device;
};

// Packed sampler settings (9 bits, a texture's sampler state as the device gets it):
// bits 0-1 filter (0 point, 1 bilinear, 2 trilinear, 3 as point), bits 2-3, 4-5, 6-7
// wrap U, V, W, bit 8 depth comparison. The key has anisotropy 1 and mip bias 0.
VKSamplerKey SamplerKeyFromSettings(uint32_t settings);
uint64_t PackSamplerKey(const VKSamplerKey& key);

// The device's maker of images and samplers: the memory properties and the image
// memory allocator every image is made with, the staging buffer allocator, and the
// sampler cache. GetSampler may run on several threads (shared lock for lookups,
// exclusive for creation); the per-settings array is read without a lock, each entry
// changing once from null to a sampler that lives as long as the manager.
class VKImageManager
{
public:
    static constexpr uint32_t kSettingsCount = 512;

    VKImageManager(VkPhysicalDevice physicalDevice, VkDevice device, BufferAllocator* bufferAllocator,
        VKFramebufferCache* framebufferCache = nullptr);
    // Releases every sampler.
    ~VKImageManager();
    VKImageManager(const VKImageManager&) = delete;
    VKImageManager& operator=(const VKImageManager&) = delete;

    // The sampler of settings 1 (bilinear, repeat, no comparison).
    VKSampler* GetDefaultSampler() const { return m_DefaultSampler; }
    VKSampler* GetSamplerForSettings(uint32_t settings);
    VKSampler* GetSamplerForSettingsUncached(uint32_t settings);
    // Finds or makes the sampler of the key. A sampler the driver refuses is reported
    // and not cached: the answer is the default sampler (null while the default
    // itself is being made).
    VKSampler* GetSampler(uint64_t key);

    // Compute buffers by id, on the render thread. Registering an id already present
    // keeps the first buffer and answers it; a new id answers null.
    BufferVK* RegisterComputeBuffer(uint32_t id, BufferVK* buffer);
    BufferVK* FindComputeBuffer(uint32_t id) const;
    void UnregisterComputeBuffer(uint32_t id);

    // What every image this manager makes is created with.
    const VKImageEnvironment& GetImageEnvironment() const { return m_ImageEnvironment; }
    VKFramebufferCache* GetFramebufferCache() const { return m_ImageEnvironment.framebufferCache; }

    VkPhysicalDevice GetPhysicalDevice() const { return m_PhysicalDevice; }
    const VkPhysicalDeviceMemoryProperties& GetMemoryProperties() const { return m_MemoryProperties; }
    VKMemoryAllocator* GetImageAllocator() { return &m_ImageAllocator; }
    BufferAllocator* GetBufferAllocator() const { return m_BufferAllocator; }
    uint32_t GetSamplerCount() const { return m_SamplerCount; }
    uint32_t GetSamplerBucketCount() const { return m_BucketCount; }

private:
    struct Bucket
    {
        uint64_t key;
        VKSampler* sampler;
    };

    Bucket* FindBucket(uint64_t key) const;
    Bucket* FindInsertBucket(Bucket* buckets, uint32_t bucketCount, uint64_t key) const;
    void Rebuild(uint32_t entryCount);
    static Bucket* MakeBuckets(uint32_t count);

    VkPhysicalDevice m_PhysicalDevice;
    VkPhysicalDeviceMemoryProperties m_MemoryProperties = {};
    VkDevice m_Device;
    VKBlockMemoryAllocator m_ImageAllocator{256, 262144, 128};
    BufferAllocator* m_BufferAllocator;
    VKSampler* m_DefaultSampler = nullptr;
    Bucket* m_Buckets = nullptr;
    uint32_t m_BucketCount = 0;
    uint32_t m_SamplerCount = 0;
    ReadWriteLock m_SamplerLock;
    std::atomic<VKSampler*> m_SamplersBySettings[kSettingsCount] = {};
    std::map<uint32_t, BufferVK*> m_ComputeBuffers;
    VKImageEnvironment m_ImageEnvironment;
};
