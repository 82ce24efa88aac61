/*
 * Keeps the Vulkan side of textures and finds it by texture id. A TextureVK owns one image and
 * refers to a sampler; whenever the image changes, the old one goes to deferred release, and the
 * sampler is then chosen again because the new format may not allow linear filtering.
 * TextureIdTable is an open-addressed hash table whose lookups take no lock, while its writers
 * share a mutex. Writers publish a value before its key and a rebuilt bucket array as a whole, and
 * the old array is freed only after the frame that may still read it.
 */
#include "Runtime/GfxDevice/vulkan/VKTextures.h"

#include "Runtime/GfxDevice/DeviceTextureMap.h"
#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKImageTransfers.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>
#include <new>

namespace
{
// These two values mark buckets, so they can never be ids; the public operations turn them away.
// An empty key ends a probe, a deleted one does not.
constexpr int32_t kEmptyKey = 0;
constexpr int32_t kDeletedKey = INT32_MIN;
// Bucket counts must be powers of two, because the hash is reduced with a mask of the count minus
// 1.
constexpr uint32_t kInitialBuckets = 64;

// The sampler key's filter (byte 1, bits 0-1) and comparison (bits 2-3) fields.
constexpr uint64_t kFilterBits = 0x300;
// In the packed 64-bit key this is bits 10 and 11, hence the shift by 10 in
// CreateDepthTextureImage.
constexpr uint64_t kCompareBits = 0xC00;

VKSamplerKey UnpackKey(uint64_t packed)
{
    VKSamplerKey key;
    // Copying the bytes avoids reading the integer through an unrelated type. The key struct must
    // not be larger than the 8 bytes of the packed form.
    memcpy(&key, &packed, sizeof(key));
    return key;
}
}

// ---- TextureVK.

TextureVK::TextureVK(VKImageManager* manager) : m_Manager(manager)
{
    // A new texture starts with the manager's default sampler and its key. Without a manager it
    // has only a key, and no sampler is ever looked up.
    m_Sampler = manager != nullptr ? manager->GetDefaultSampler() : nullptr;
    m_SamplerKey = m_Sampler != nullptr ? m_Sampler->GetKey() : PackSamplerKey(SamplerKeyFromSettings(1));
}

TextureVK::~TextureVK()
{
    ReleaseTexture();
}

// Takes ownership of the new image, or null for none. The old one goes through deferred release
// because recorded work may still use it.
void TextureVK::ReplaceImage(VKImage* image)
{
    DeferredReleaseNode::Release(m_Image);
    m_Image = image;
}

// Drops the old image before making the new one, so a failed creation leaves the texture without
// an image though its format is already set. A colorSpace of 1 asks for the sRGB form.
void TextureVK::UploadTexture(VKCommandBuffer& commands, int32_t dimension, int32_t layers, const void* data, VkExtent3D extent,
    int32_t format, int32_t colorSpace, int32_t mips, uint32_t)
{
    m_Format = format;
    m_ColorSpace = colorSpace;
    ReplaceImage(nullptr);
    if (m_Manager != nullptr)
        m_Image = m_Manager->CreateTextureWithData(commands, dimension, VKTextureSourceData{data, layers}, extent, format, colorSpace == 1,
            mips, 0);
    RefreshSampler();
}

void TextureVK::CreateRenderTextureImage(VKCommandBuffer& commands, int32_t dimension, int32_t layers, VkExtent3D extent,
    int32_t renderTextureFormat, int32_t colorSpace, int32_t mips, bool randomWrite, VkSampleCountFlagBits samples)
{
    // Marks the content as not uploaded from pixel data: UpdateTextureSubData refuses any format
    // of 0 or below.
    m_Format = -1;
    m_ColorSpace = colorSpace;
    ReplaceImage(nullptr);
    if (m_Manager == nullptr)
        return;
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (randomWrite)
        usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    m_Image = VKImage::CreateColorRenderImage(m_Manager->GetImageEnvironment(), dimension, layers, extent, renderTextureFormat,
        colorSpace == 1, mips, usage, samples);
    // Puts the new image into the sampling layout at once, so it may be bound for reading before
    // anything was rendered into it.
    if (m_Image != nullptr)
        TransitionImage(commands, *m_Image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
            VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT);
    RefreshSampler();
}

void TextureVK::CreateDepthTextureImage(VKCommandBuffer& commands, int32_t dimension, int32_t layers, VkExtent3D extent, int32_t depthMode,
    int32_t mips, uint32_t comparison, VkSampleCountFlagBits samples)
{
    m_Format = -1;
    ReplaceImage(nullptr);
    if (m_Manager == nullptr)
        return;
    m_Image = VKImage::CreateDepthRenderImage(m_Manager->GetImageEnvironment(), dimension, layers, extent, depthMode, true, mips,
        VK_IMAGE_USAGE_SAMPLED_BIT, samples);
    if (m_Image != nullptr)
        TransitionImage(commands, *m_Image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
            VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT);
    // Replaces only the comparison field: with comparison 1, a key field of 0xE00 becomes 0x200 |
    // 0x400 = 0x600, and the filter bits stay.
    m_SamplerKey = (m_SamplerKey & ~kCompareBits) | ((uint64_t(comparison) & 3u) << 10);
    RefreshSampler();
}

// Writes pixels into part of one mip without disturbing work that still reads the image. An idle
// image is updated in place. One in use is replaced first, by a fresh upload if the rectangle
// covers a single-mip image, otherwise by a full copy that then takes the update.
void TextureVK::UpdateTextureSubData(VKCommandBuffer& commands, int32_t mip, const void* data, int32_t format, RectInt rectangle,
    VkExtent3D extent, uint32_t rowPitch)
{
    if (m_Image == nullptr || m_Format <= 0 || m_Manager == nullptr)
        return;
    if (m_Image->IsInUse())
    {
        const VkExtent3D full = m_Image->GetExtent();
        // Nothing of the old content survives such an update, so copying it first would be wasted
        // work.
        if (rectangle.x == 0 && rectangle.y == 0 && uint32_t(rectangle.width) == full.width && uint32_t(rectangle.height) == full.height
            && m_Image->GetMips() == 1)
        {
            UploadTexture(commands, m_Image->GetDimension(), m_Image->GetLayers(), data, full, format, m_ColorSpace, 1, 0);
            return;
        }
        // The frame that reads the old image keeps it; the rest goes on in a copy.
        VKImage* copy = VKImage::Create(m_Manager->GetImageEnvironment(), m_Image->GetDimension(), m_Image->GetLayers(), full,
            m_Image->GetFormat(), m_Image->GetMips(), m_Image->GetUsage(), m_Image->GetSamples(), m_Image->GetTiling(), VK_FORMAT_UNDEFINED);
        // The update is dropped here and the texture keeps its old image and content.
        if (copy == nullptr)
            return;
        // The copy needs the same component mapping as the original, or a swizzled format would
        // sample with its channels in the wrong places.
        copy->CreateViews(GetTextureFormatVK(m_Format, m_ColorSpace == 1).mapping, VK_FORMAT_UNDEFINED);
        CopyImageAllMips(commands, *m_Image, *copy);
        ReplaceImage(copy);
    }
    m_Manager->UpdateImageRegion(commands, *m_Image, VKRegionSourceData{data, rowPitch, extent.height}, mip, rectangle.x, rectangle.y,
        extent);
    // A fresh image is still in the transfer layout the copies left it in: the barrier
    // waits for them at the transfer stage. The compute stage, which the graphics bit
    // leaves out, is ordered after the update for a dispatch that samples the texture.
    TransitionImage(commands, *m_Image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
        StagesPerformingAccess(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, m_Image->GetAccess()),
        VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    RefreshSampler();
}

// Starts from the current key, so whatever the parameters do not set is kept, then packs the
// result and looks up the sampler.
void TextureVK::SetSamplerState(const GfxTextureParams& params)
{
    VKSamplerKey key = UnpackKey(m_SamplerKey);
    // Levels of 1 and below are stored as 0 and levels above 255 as 255, so the value fits its
    // byte.
    key.anisotropy = uint8_t(params.anisoLevel > 1 ? (params.anisoLevel > 255 ? 255 : params.anisoLevel) : 0);
    const uint32_t filter = params.filterMode >= 0 && params.filterMode <= 2 ? uint32_t(params.filterMode) : 0u;
    // Comparison: mode 0 turns it on (field 0), 1 off (field 1), 2 keeps it.
    uint32_t compare = (key.filterCompareWrapUV >> 2) & 3u;
    if (params.depthCompareMode == 0 || params.depthCompareMode == 1)
        compare = uint32_t(params.depthCompareMode);
    // Two bits per field, from the bottom: filter, comparison, wrapU, wrapV. Filter 1, comparison
    // 1, wrapU 1 and wrapV 2 give 1 + 4 + 16 + 128 = 0x95.
    key.filterCompareWrapUV = uint8_t(filter | (compare << 2) | ((uint32_t(params.wrapU) & 3u) << 4) | ((uint32_t(params.wrapV) & 3u) << 6));
    key.wrapW = uint8_t(uint32_t(params.wrapW) & 3u);
    key.mipBias = params.mipBias;
    SetSamplerKey(PackSamplerKey(key));
}

void TextureVK::SetSamplerKey(uint64_t key)
{
    m_SamplerKey = key;
    RefreshSampler();
}

void TextureVK::RefreshSampler()
{
    // Works on a local copy, so the requested filter stays in m_SamplerKey and comes back once the
    // texture gets an image that can be filtered linearly.
    uint64_t key = m_SamplerKey;
    // A format that cannot be filtered linearly (D24S8 on lavapipe, D16 on some
    // drivers) samples with point filtering, with or without comparison: the driver
    // takes no linear filter on it.
    if ((key & kFilterBits) != 0 && m_Image != nullptr
        && !IsFormatFeatureSupported(m_Image->GetFormat(), m_Image->GetTiling(), VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT))
        key &= ~kFilterBits;
    // Compares the adjusted key, not the requested one, so a texture forced to point filtering
    // also skips the lookup.
    if (m_Sampler != nullptr && m_Sampler->GetKey() == key)
        return;
    if (m_Manager != nullptr)
        m_Sampler = m_Manager->GetSampler(key);
}

// Gives up the image but keeps the sampler and its key, so the object can be uploaded to again
// with the same sampling settings.
void TextureVK::ReleaseTexture()
{
    m_Format = -1;
    m_ColorSpace = 0;
    ReplaceImage(nullptr);
}

// ---- TextureIdTable.

struct TextureIdTable::Table
{
    // Key and value are two separate atomics, not updated as one. Readers check the key first, so
    // a writer has to store the value before the key that makes it visible.
    struct Bucket
    {
        std::atomic<int32_t> key{kEmptyKey};
        std::atomic<TextureVK*> value{nullptr};
    };

    explicit Table(uint32_t count) : bucketCount(count)
    {
        // The allocation is raw memory; each bucket is constructed in place so that it starts with
        // the empty key.
        buckets = static_cast<Bucket*>(MallocWithLabel(sizeof(Bucket) * count, alignof(Bucket), kMemGfxDevice));
        for (uint32_t i = 0; i < count; ++i)
            new (&buckets[i]) Bucket();
    }
    // Frees only the array. The textures are not deleted with it, since after a rebuild the newer
    // array points to the same ones.
    ~Table() { FreeWithLabel(buckets, kMemGfxDevice); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // The id's bucket, or null; readers skip deleted buckets.
    Bucket* Lookup(TextureID id) const
    {
        const uint32_t mask = bucketCount - 1;
        uint32_t index = HashDeviceTextureID(id) & mask;
        // The step grows by one each time, which visits every bucket of a power-of-two array once.
        // With 64 buckets and a start at 60 the path is 60, 61, 63, 2.
        for (uint32_t probe = 1; probe <= bucketCount; ++probe)
        {
            // Pairs with the release store of the key in Store, so a reader that sees the id also
            // sees its value.
            const int32_t key = buckets[index].key.load(std::memory_order_acquire);
            if (key == id)
                return &buckets[index];
            if (key == kEmptyKey)
                return nullptr;
            index = (index + probe) & mask;
        }
        return nullptr;
    }

    // Writers only: the id's bucket or the first free one on its probe path.
    Bucket* InsertSlot(TextureID id)
    {
        const uint32_t mask = bucketCount - 1;
        uint32_t index = HashDeviceTextureID(id) & mask;
        // A deleted bucket is only remembered at first: the id may still sit further along the
        // path, and taking the bucket at once would enter it twice.
        Bucket* reusable = nullptr;
        for (uint32_t probe = 1; probe <= bucketCount; ++probe)
        {
            // Relaxed is enough, because writers hold the table's mutex or work on an array that
            // is not yet published.
            const int32_t key = buckets[index].key.load(std::memory_order_relaxed);
            if (key == id)
                return &buckets[index];
            if (key == kDeletedKey && reusable == nullptr)
                reusable = &buckets[index];
            if (key == kEmptyKey)
                return reusable != nullptr ? reusable : &buckets[index];
            index = (index + probe) & mask;
        }
        return reusable;
    }

    Bucket* buckets = nullptr;
    uint32_t bucketCount;
    uint32_t count = 0;
    // Deleted buckets lengthen probes just as live ones do, so Store counts both when it decides
    // to rebuild.
    uint32_t deleted = 0;
};

namespace
{
// A replaced bucket array, freed once the GPU is past the frame that may still read
// it. The node is made when the array is replaced, so that it waits in the queue of
// the device current then: the table outlives the devices, and the one current when
// the array was made (if any) may be gone with its queue.
class RetiredTable : public DeferredReleaseNode
{
public:
    explicit RetiredTable(TextureIdTable::Table* table) : m_Table(table) {}
    ~RetiredTable() override { QuarnDelete(m_Table, kMemGfxDevice); }
    RetiredTable(const RetiredTable&) = delete;
    RetiredTable& operator=(const RetiredTable&) = delete;

private:
    TextureIdTable::Table* m_Table;
};
}

// An address no object has, used purely as a marker. It must be compared before any value is
// dereferenced or deleted.
TextureVK* const TextureIdTable::kReserved = reinterpret_cast<TextureVK*>(uintptr_t(1));

TextureIdTable::TextureIdTable() : m_Table(QUARN_NEW(Table, kMemGfxDevice)(kInitialBuckets))
{
}

TextureIdTable::~TextureIdTable()
{
    // Clear deletes the textures first, because deleting the array does not.
    Clear();
    QuarnDelete(m_Table.load(std::memory_order_relaxed), kMemGfxDevice);
}

// Lock-free lookup. Returns null for an unknown id and also for a reserved one, so callers never
// see the marker.
TextureVK* TextureIdTable::Find(TextureID id) const
{
    if (id == kEmptyKey || id == kDeletedKey)
        return nullptr;
    const Table::Bucket* bucket = m_Table.load(std::memory_order_acquire)->Lookup(id);
    TextureVK* value = bucket != nullptr ? bucket->value.load(std::memory_order_acquire) : nullptr;
    return value == kReserved ? nullptr : value;
}

// Blocks the id: until Erase removes the entry, Find and FindOrCreate both return null for it and
// no texture is created.
void TextureIdTable::Reserve(TextureID id)
{
    if (id == kEmptyKey || id == kDeletedKey)
        return;
    MutexAutoLock lock(m_Mutex);
    Store(id, kReserved);
}

TextureVK* TextureIdTable::FindOrCreate(VKImageManager* manager, TextureID id)
{
    if (id == kEmptyKey || id == kDeletedKey)
        return nullptr;
    const Table::Bucket* bucket = m_Table.load(std::memory_order_acquire)->Lookup(id);
    TextureVK* value = bucket != nullptr ? bucket->value.load(std::memory_order_acquire) : nullptr;
    if (value == kReserved)
        return nullptr;
    if (value != nullptr)
        return value;
    TextureVK* created = QUARN_NEW(TextureVK, kMemGfxDevice)(manager);
    MutexAutoLock lock(m_Mutex);
    Store(id, created);
    return created;
}

// Enters or overwrites an id; the caller holds m_Mutex. The value passed may be a texture or the
// reserved marker.
void TextureIdTable::Store(TextureID id, TextureVK* value)
{
    Table* table = m_Table.load(std::memory_order_relaxed);
    // Keeps at least half the buckets empty, so probes stay short and meet an empty key. With 64
    // buckets, 31 used ones still admit another (32 * 2 = 64), while 32 trigger a rebuild (66 >
    // 64).
    if ((table->count + table->deleted + 1) * 2 > table->bucketCount)
    {
        // Rebuilt larger (or only without its deleted buckets) and published whole.
        const uint32_t live = table->count + 1;
        uint32_t size = kInitialBuckets;
        // Aims at a quarter full: 33 live entries go from 64 to 256 buckets, because 132 still
        // exceeds 128. With 3 live and many deleted ones, the size falls back to 64.
        while (live * 4 > size && size < (1u << 30))
            size *= 2;
        Table* grown = QUARN_NEW(Table, kMemGfxDevice)(size);
        for (uint32_t i = 0; i < table->bucketCount; ++i)
        {
            const int32_t key = table->buckets[i].key.load(std::memory_order_relaxed);
            if (key == kEmptyKey || key == kDeletedKey)
                continue;
            // No reader can reach the new array yet, so plain relaxed stores in any order are
            // enough.
            Table::Bucket* slot = grown->InsertSlot(key);
            slot->value.store(table->buckets[i].value.load(std::memory_order_relaxed), std::memory_order_relaxed);
            slot->key.store(key, std::memory_order_relaxed);
            ++grown->count;
        }
        // The release makes the filled buckets visible to readers, who load the table pointer with
        // acquire.
        m_Table.store(grown, std::memory_order_release);
        // Readers of this frame may still be in the old array.
        GfxDeviceVK* device = GetGfxDeviceVK();
        RetiredTable* retired = QUARN_NEW(RetiredTable, kMemGfxDevice)(table);
        // Stamped with the current frame's fence value before the release, so that readers in this
        // frame can finish with the old array. Without a device the value is 0.
        retired->SetLastUse(device != nullptr ? device->GetFenceValue() : 0);
        DeferredReleaseNode::Release(retired, true);
        table = grown;
    }
    Table::Bucket* slot = table->InsertSlot(id);
    const int32_t previous = slot->key.load(std::memory_order_relaxed);
    // Stored before the key: a reader that finds a newly entered id must not meet the bucket's
    // earlier value. For an id already present this store alone swaps the value.
    slot->value.store(value, std::memory_order_release);
    if (previous != id)
    {
        // A reused deleted bucket moves from one count to the other, so the total load stays the
        // same.
        if (previous == kDeletedKey)
            --table->deleted;
        ++table->count;
        slot->key.store(id, std::memory_order_release);
    }
}

// Removes the id and destroys its texture. The image waits in deferred release, but the TextureVK
// object is deleted at once, so no thread may still be using a pointer it got for this id.
void TextureIdTable::Erase(TextureID id)
{
    if (id == kEmptyKey || id == kDeletedKey)
        return;
    TextureVK* value = nullptr;
    {
        MutexAutoLock lock(m_Mutex);
        Table* table = m_Table.load(std::memory_order_relaxed);
        Table::Bucket* bucket = table->Lookup(id);
        if (bucket == nullptr)
            return;
        value = bucket->value.load(std::memory_order_relaxed);
        // Not reset to empty: an empty key here would cut the probe path of other ids that were
        // placed beyond this bucket.
        bucket->key.store(kDeletedKey, std::memory_order_release);
        --table->count;
        ++table->deleted;
    }
    // Done after the lock is dropped, so other writers do not wait for the destruction. A reserved
    // entry has no object to destroy.
    if (value != nullptr && value != kReserved)
    {
        value->ReleaseTexture();
        QuarnDelete(value, kMemGfxDevice);
    }
}

// Deletes all textures but keeps the bucket array. Its buckets become deleted ones, which the next
// rebuild in Store clears out.
void TextureIdTable::Clear()
{
    MutexAutoLock lock(m_Mutex);
    Table* table = m_Table.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < table->bucketCount; ++i)
    {
        const int32_t key = table->buckets[i].key.load(std::memory_order_relaxed);
        if (key == kEmptyKey || key == kDeletedKey)
            continue;
        TextureVK* value = table->buckets[i].value.load(std::memory_order_relaxed);
        if (value != nullptr && value != kReserved)
            QuarnDelete(value, kMemGfxDevice);
        table->buckets[i].key.store(kDeletedKey, std::memory_order_release);
        ++table->deleted;
    }
    table->count = 0;
}

uint32_t TextureIdTable::GetBucketCount() const
{
    return m_Table.load(std::memory_order_acquire)->bucketCount;
}

// Reserved ids are included, since Store counts an entry whatever its value; deleted buckets are
// not.
uint32_t TextureIdTable::GetCount() const
{
    return m_Table.load(std::memory_order_acquire)->count;
}

TextureIdTable& GetVKTextureIdTable()
{
    // Never destroyed: graphics-job threads may look textures up until the process
    // ends; the device empties it when it goes.
    alignas(TextureIdTable) static unsigned char storage[sizeof(TextureIdTable)];
    // The language runs this initialiser once even if several threads call first. Only the pointer
    // is a static object, so no destructor of the table is registered for process exit.
    static TextureIdTable* table = new (storage) TextureIdTable();
    return *table;
}
