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
class VKCommandBuffer;
class VKFramebufferCache;

// The pixels a texture upload starts from: every level of every face or slice, face
// by face and mip by mip, packed one after another (each level the engine's size of
// it in the texture's format, times its depth).
struct VKTextureSourceData
{
    const void* data = nullptr;
    // Faces of a cube, slices of an array, 1 otherwise.
    int32_t count = 1;
};

// The pixels of one region update: rowCount rows of rowPitch bytes.
struct VKRegionSourceData
{
    const void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t rowCount = 0;
};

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

    // A sampled image of the texture format, or of the first format on its fallback
    // chain the device samples, filled with the data (converted to that format or
    // decompressed when it is not the texture's own) through one staging buffer and
    // one copy, and left shader-readable. Without data the image is made and left
    // undefined. Null, with "Warning: Unsupported format %d %d, will likely crash!\n",
    // when no format serves; an upload without a staging buffer leaves the image
    // uninitialised and reports the failed buffer creation.
    VKImage* CreateTextureWithData(VKCommandBuffer& commands, int32_t dimension, const VKTextureSourceData& source, VkExtent3D extent,
        int32_t textureFormat, bool sRGB, int32_t mips, VkImageUsageFlags usage);
    // A new image of another texture format with the source's layers, extent, mips and
    // usage, every mip copied across; the formats must be copy-compatible (nothing
    // checks it). The copy is left in the transfer destination layout. Null when the
    // format has no VkFormat or the image cannot be made.
    VKImage* CreateConvertedCopy(VKCommandBuffer& commands, VKImage& source, int32_t dimension, int32_t textureFormat, bool sRGB);
    // Writes the rows into one mip of layer 0 at (x, y) through a staging buffer; the
    // image keeps its recorded layout.
    void UpdateImageRegion(VKCommandBuffer& commands, VKImage& image, const VKRegionSourceData& source, int32_t mip, int32_t x,
        int32_t y, VkExtent3D extent);

    // The image a binding of the texture dimension (2D, 3D, cube, 2D array, cube array;
    // any other reads as 2D) samples when its texture has no image, so that every
    // binding a program declares is written: one texel of (0, 0, 0, 1) in each layer,
    // what GL's unbound texture unit reads. GetDefaultImage answers null until
    // MakeDefaultImage made it with the render thread's upload commands; the images
    // live as long as the manager and are read by graphics jobs without a lock.
    VKImage* GetDefaultImage(int32_t dimension) const;
    VKImage* MakeDefaultImage(VKCommandBuffer& commands, int32_t dimension);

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
    // Indexed by dimension (slots 0 and 1 unused).
    std::atomic<VKImage*> m_DefaultImages[kVKImageDimensionCubeArray + 1] = {};
    VKImageEnvironment m_ImageEnvironment;
};
