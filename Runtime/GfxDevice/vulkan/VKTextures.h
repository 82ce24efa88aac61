#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/memory/locks/Mutex.h"

#include <atomic>
#include <cstdint>

class VKCommandBuffer;
class VKImage;
class VKImageManager;
class VKSampler;
struct GfxTextureParams;

// The device data of one engine texture id: its current image (replaced, never
// resized: the old one goes through the deferred release) and the sampler that goes
// with it. Render thread.
class TextureVK
{
public:
    explicit TextureVK(VKImageManager* manager);
    ~TextureVK();
    TextureVK(const TextureVK&) = delete;
    TextureVK& operator=(const TextureVK&) = delete;

    // A new image of the texture format filled with the data (layers: faces of a
    // cube, slices of an array).
    void UploadTexture(VKCommandBuffer& commands, int32_t dimension, int32_t layers, const void* data, VkExtent3D extent,
        int32_t format, int32_t colorSpace, int32_t mips, uint32_t uploadFlags);
    void CreateRenderTextureImage(VKCommandBuffer& commands, int32_t dimension, int32_t layers, VkExtent3D extent,
        int32_t renderTextureFormat, int32_t colorSpace, int32_t mips, bool randomWrite, VkSampleCountFlagBits samples);
    // comparison: the sampler key's comparison field (0 turns comparison on).
    void CreateDepthTextureImage(VKCommandBuffer& commands, int32_t dimension, int32_t layers, VkExtent3D extent, int32_t depthMode,
        int32_t mips, uint32_t comparison, VkSampleCountFlagBits samples);
    // Writes the rectangle's rows into one mip; an image the GPU may still read is
    // copied first (or uploaded again whole when the rectangle covers a one-mip image).
    void UpdateTextureSubData(VKCommandBuffer& commands, int32_t mip, const void* data, int32_t format, RectInt rectangle,
        VkExtent3D extent, uint32_t rowPitch);
    void SetSamplerState(const GfxTextureParams& params);
    void SetSamplerKey(uint64_t key);
    void RefreshSampler();
    // Format -1, the image released.
    void ReleaseTexture();

    VKImage* GetImage() const { return m_Image; }
    VKSampler* GetSampler() const { return m_Sampler; }
    uint64_t GetSamplerKey() const { return m_SamplerKey; }
    int32_t GetFormat() const { return m_Format; }
    int32_t GetColorSpace() const { return m_ColorSpace; }

private:
    void ReplaceImage(VKImage* image);

    VKImageManager* m_Manager;
    VKSampler* m_Sampler = nullptr;
    uint64_t m_SamplerKey = 0;
    VKImage* m_Image = nullptr;
    int32_t m_Format = 0;
    int32_t m_ColorSpace = 0;
};

// The process-wide map from texture id to TextureVK. An id may be reserved for a
// render surface, which makes every lookup of it answer null. Writers (insert,
// overwrite, erase) hold the mutex; lookups take no lock, as graphics-job threads
// bind textures while the render thread creates and deletes them: a grown bucket
// array is published whole and the old one freed through the deferred release once
// the GPU is past the frame being recorded. Id 0 is never stored.
class TextureIdTable
{
public:
    TextureIdTable();
    ~TextureIdTable();
    TextureIdTable(const TextureIdTable&) = delete;
    TextureIdTable& operator=(const TextureIdTable&) = delete;

    void Reserve(TextureID id);
    TextureVK* Find(TextureID id) const;
    TextureVK* FindOrCreate(VKImageManager* manager, TextureID id);
    // The texture object, if any, is released and freed; a reservation only goes.
    void Erase(TextureID id);
    // Every texture object freed, every entry gone.
    void Clear();

    uint32_t GetBucketCount() const;
    uint32_t GetCount() const;

    // The value of a reserved id.
    static TextureVK* const kReserved;

    struct Table;

private:
    // Under the mutex.
    void Store(TextureID id, TextureVK* value);

    std::atomic<Table*> m_Table;
    Mutex m_Mutex;
};

// The device's table; created with the first Vulkan device.
TextureIdTable& GetVKTextureIdTable();
