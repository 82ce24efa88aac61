/*
 * Shares one VertexFormat per channel layout and, within each, makes device vertex declarations
 * once and looks them up afterwards. A look-up packs the request into a 64-bit key, probes the
 * format's hash table without a lock, and takes the mutex only when that finds no declaration;
 * there it searches again, grows the table if needed and asks the device. The device is given a
 * merged layout of the format, an optional second format and default streams for channels that
 * neither has. The cache must exist before InitializeVertexFormats can fill the static records,
 * whose formats belong to it.
 */
#include "Runtime/meshes/VertexFormats.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <xxhash.h>

#include <cstring>
#include <new>

// The open-addressing declaration table: buckets of {key, declaration}, a power of
// two of them; readers without the mutex load keys and declarations with acquire.
struct VertexFormat::Table
{
    struct Bucket
    {
        std::atomic<uint64_t> key;
        std::atomic<VertexDeclaration*> declaration;
    };
    uint32_t bucketCount;
    // Keys in use. GetVertexDeclaration keeps this at half of bucketCount or less, so a probe for
    // an absent key soon meets an empty bucket. It changes only under the format's mutex.
    uint32_t liveCount;
    Bucket* buckets;
};

namespace
{
// MakeKey leaves bits 8 to 23 clear, so no real key can equal this marker or the deleted one,
// which both have bits set there.
constexpr uint64_t kEmptyKey = 0xFEFEFEFEFEFEFEFEull;
constexpr uint64_t kDeletedKey = ~0ull;
constexpr uint32_t kInitialBuckets = 32;
constexpr uint32_t kKeySeed = 0x8f37154b;
constexpr uint32_t kTextureCoordinateMask = 0x78;

VertexFormat::Table* NewTable(uint32_t bucketCount)
{
    VertexFormat::Table* table = QUARN_NEW(VertexFormat::Table, kMemGfxDevice)();
    table->bucketCount = bucketCount;
    table->liveCount = 0;
    table->buckets = static_cast<VertexFormat::Table::Bucket*>(
        MallocWithLabel(sizeof(VertexFormat::Table::Bucket) * bucketCount, 16, kMemGfxDevice));
    for (uint32_t i = 0; i < bucketCount; ++i)
    {
        new (&table->buckets[i].key) std::atomic<uint64_t>(kEmptyKey);
        new (&table->buckets[i].declaration) std::atomic<VertexDeclaration*>(nullptr);
    }
    return table;
}

void FreeTable(VertexFormat::Table* table)
{
    if (table == nullptr)
        return;
    FreeWithLabel(table->buckets, kMemGfxDevice);
    QuarnDelete(table, kMemGfxDevice);
}

// A retired table, freed when the deferred-deletion queue runs.
class RetiredDeclarationTable final : public DeferredDeletable
{
public:
    explicit RetiredDeclarationTable(VertexFormat::Table* table) : m_Table(table) {}
    void Release() override
    {
        FreeTable(m_Table);
        // The object sits in storage from MallocWithLabel, so it ends its own life and frees
        // itself; no member may be touched after this.
        this->~RetiredDeclarationTable();
        FreeWithLabel(this, kMemGfxDevice);
    }

private:
    VertexFormat::Table* m_Table;
};

uint32_t HashKey(uint64_t key)
{
    return XXH32(&key, sizeof(key), kKeySeed);
}

// The bucket holding key, or -1; probes 1, 3, 6, 10 ... buckets past home.
int FindBucket(const VertexFormat::Table& table, uint64_t key)
{
    // bucketCount must be a power of two: then the mask stands in for a modulo and the growing
    // steps reach every bucket within bucketCount probes. With 32 buckets and home 30 the order is
    // 30, 31, 1, 4.
    const uint32_t mask = table.bucketCount - 1;
    uint32_t index = HashKey(key) & mask;
    for (uint32_t i = 1; i <= table.bucketCount; ++i)
    {
        const uint64_t stored = table.buckets[index].key.load(std::memory_order_acquire);
        if (stored == key)
            return int(index);
        if (stored == kEmptyKey)
            return -1;
        index = (index + i) & mask;
    }
    return -1;
}

// Takes the first free bucket on the probe path that FindBucket follows. It does not look for the
// key, so the caller must know that it is absent and must hold the format's mutex. Gives -1 when
// no bucket is free.
int InsertBucket(VertexFormat::Table& table, uint64_t key)
{
    const uint32_t mask = table.bucketCount - 1;
    uint32_t index = HashKey(key) & mask;
    for (uint32_t i = 1; i <= table.bucketCount; ++i)
    {
        const uint64_t stored = table.buckets[index].key.load(std::memory_order_relaxed);
        if (stored == kEmptyKey || stored == kDeletedKey)
        {
            table.buckets[index].key.store(key, std::memory_order_release);
            ++table.liveCount;
            return int(index);
        }
        index = (index + i) & mask;
    }
    return -1;
}

int HighestStream(const ChannelLayout& layout)
{
    int highest = 0;
    for (const ChannelInfo& info : layout.channels)
        if (info.dimension != 0 && info.stream > highest)
            highest = info.stream;
    return highest;
}

// The cache's holder: the cache alone, under the default label. (No report of this
// player lists run-time holders by area or object name, so it carries none.)
struct RuntimeVertexFormatCache
{
    VertexFormatCache* cache = nullptr;
};
RuntimeVertexFormatCache s_FormatCache;

// The formats' tables point at declarations a device's cache owns: when that cache
// destroys them (the device goes, whichever kind comes next) every table is emptied,
// and the next draw asks the device of that time again.
void ForgetDestroyedDeclarations()
{
    if (s_FormatCache.cache != nullptr)
        s_FormatCache.cache->ClearDeclarations();
}

RegisterRuntimeInitializeAndCleanup s_FormatCacheCallbacks(
    [](void*) {
        if (s_FormatCache.cache == nullptr)
            s_FormatCache.cache = QUARN_NEW(VertexFormatCache, kMemDefault)();
        SetVertexDeclarationsDestroyedHook(ForgetDestroyedDeclarations);
    },
    [](void*) {
        // The hook goes first, so that declarations destroyed from here on do not reach a deleted
        // cache.
        SetVertexDeclarationsDestroyedHook(nullptr);
        QuarnDelete(s_FormatCache.cache, kMemDefault);
        s_FormatCache.cache = nullptr;
    });

constexpr int kMaxStaticVertexFormats = 24;
StaticVertexFormat* s_StaticFormats[kMaxStaticVertexFormats];
// The count and the array are set up before any dynamic initialiser runs, so other source files
// can register records in whatever order their initialisers come.
int s_StaticFormatCount = 0;
bool s_VertexFormatsInitialized = false;

StaticVertexFormat s_NormalStreamFormat;
const int s_NormalStreamRegistration = RegisterStaticVertexFormat(s_NormalStreamFormat, kShaderChannelMaskNormal);
}

VertexFormat::VertexFormat(uint32_t serial, const ChannelLayout& layout, bool realDevice)
    : m_Serial(serial)
    , m_AvailableChannels(0)
    , m_Layout(layout)
    , m_Table(NewTable(kInitialBuckets))
    , m_RealDevice(realDevice)
{
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (layout.channels[c].dimension != 0)
            m_AvailableChannels |= 1u << c;
}

VertexFormat::~VertexFormat()
{
    MutexAutoLock lock(m_Mutex);
    FreeTable(m_Table.exchange(nullptr));
}

// Packs the effective channels into bits 0 to 7, the mode into bits 24 to 31 and the second
// format's serial from bit 32 up, where 0 means none because the cache's serials start at 1.
// Channels 0x9, mode 1 and serial 3 give 0x0000000301000009.
uint64_t VertexFormat::MakeKey(uint32_t requestedChannels, const VertexFormat* secondFormat, int defaultStreamMode) const
{
    const uint32_t available = m_AvailableChannels | (secondFormat != nullptr ? secondFormat->m_AvailableChannels : 0);
    // Channels that neither the formats nor the defaults supply are dropped, as they do not change
    // the layout, so requests that differ only in those share a declaration. Texture coordinates
    // stay, because a missing one can repeat a lower one.
    const uint32_t effective = requestedChannels & (available | GetGraphicsCaps().vertexChannelMask | kTextureCoordinateMask) & 0xFF;
    return uint64_t(effective) | (uint64_t(uint8_t(defaultStreamMode)) << 24) |
        (uint64_t(secondFormat != nullptr ? secondFormat->m_Serial : 0) << 32);
}

VertexDeclaration* VertexFormat::GetVertexDeclaration(uint32_t requestedChannels, const VertexFormat* secondFormat, int defaultStreamMode)
{
    const uint64_t key = MakeKey(requestedChannels, secondFormat, defaultStreamMode);
    if (Table* table = m_Table.load(std::memory_order_acquire))
    {
        const int bucket = FindBucket(*table, key);
        if (bucket >= 0)
            if (VertexDeclaration* declaration = table->buckets[bucket].declaration.load(std::memory_order_acquire))
                return declaration;
    }
    MutexAutoLock lock(m_Mutex);
    Table* table = m_Table.load(std::memory_order_relaxed);
    // Another thread may have added the key or replaced the table before this one got the mutex,
    // so the search is repeated.
    int bucket = FindBucket(*table, key);
    if (bucket < 0)
    {
        // Growth keeps the table at most half full: in 32 buckets the 16th key still fits (32 > 32
        // is false), while the 17th gives 34 and doubles the table to 64.
        if ((table->liveCount + 1) * 2 > table->bucketCount)
        {
            Table* grown = NewTable(table->bucketCount * 2);
            for (uint32_t i = 0; i < table->bucketCount; ++i)
            {
                const uint64_t stored = table->buckets[i].key.load(std::memory_order_relaxed);
                if (stored == kEmptyKey || stored == kDeletedKey)
                    continue;
                const int moved = InsertBucket(*grown, stored);
                grown->buckets[moved].declaration.store(table->buckets[i].declaration.load(std::memory_order_relaxed), std::memory_order_release);
            }
            // Published only once filled: the release store pairs with the acquire load above, so
            // a lock-free reader sees the old table or the complete new one. The old table is
            // retired after this, when new readers can no longer pick it up.
            m_Table.store(grown, std::memory_order_release);
            void* memory = MallocWithLabel(sizeof(RetiredDeclarationTable), 16, kMemGfxDevice);
            EnqueueDeferredDelete(new (memory) RetiredDeclarationTable(table), false);
            table = grown;
        }
        bucket = InsertBucket(*table, key);
    }
    VertexDeclaration* declaration = table->buckets[bucket].declaration.load(std::memory_order_relaxed);
    if (declaration == nullptr)
    {
        declaration = CreateVertexDeclaration(requestedChannels, secondFormat, defaultStreamMode);
        // A null result is stored too, but it reads as a miss, so the next call asks the device
        // again.
        table->buckets[bucket].declaration.store(declaration, std::memory_order_release);
    }
    return declaration;
}

// Swaps in an empty table instead of wiping the old one, which a lock-free reader may still be
// probing. The declarations themselves are not freed here.
void VertexFormat::ClearDeclarations()
{
    MutexAutoLock lock(m_Mutex);
    Table* old = m_Table.exchange(NewTable(kInitialBuckets), std::memory_order_acq_rel);
    void* memory = MallocWithLabel(sizeof(RetiredDeclarationTable), 16, kMemGfxDevice);
    EnqueueDeferredDelete(new (memory) RetiredDeclarationTable(old), false);
}

// Lays out three ranges of streams: this format's own, then the second format's moved up behind
// them, then the defaults. If this format uses streams 0 and 1 and the second uses only 0, the
// second's becomes 2 and the first default stream is 3.
ChannelLayout VertexFormat::BuildDeclarationLayout(uint32_t requestedChannels, const VertexFormat* secondFormat, int defaultStreamMode) const
{
    const int streamsUsed = HighestStream(m_Layout) + 1;
    ChannelLayout second = {};
    int nextStream = streamsUsed;
    if (secondFormat != nullptr)
    {
        second = secondFormat->m_Layout;
        for (ChannelInfo& info : second.channels)
            if (info.dimension != 0)
                info.stream = uint8_t(info.stream + streamsUsed);
        nextStream = streamsUsed + HighestStream(secondFormat->m_Layout) + 1;
    }
    const uint32_t defaultMask = GetGraphicsCaps().vertexChannelMask;
    ChannelLayout out = {};
    // Default streams get their number on first use, so a request that needs none adds none. Slot
    // 1 serves mode 1 only, for normal and tangent.
    int slots[2] = {-1, -1};
    bool haveLastTexCoord = false;
    ChannelInfo lastTexCoord = {};
    auto makeDefault = [&](int channel) {
        if ((defaultMask & (1u << channel)) == 0)
            return;
        const int slot = defaultStreamMode == 1 && (channel == kShaderChannelNormal || channel == kShaderChannelTangent) ? 1 : 0;
        if (slots[slot] < 0)
            slots[slot] = nextStream++;
        // Outside mode 1 the defaults share one stream of four-component colour-format values:
        // normal at offset 0, tangent at 4, colour at 8, the rest at 12. Mode 1 gives normal and
        // tangent a stream of their own as floats, with the tangent at 12, behind the normal's
        // three floats.
        ChannelInfo info = {uint8_t(slots[slot]), 12, kChannelFormatColor, 4};
        if (channel == kShaderChannelColor)
            info.offset = 8;
        else if (channel == kShaderChannelTangent)
        {
            info.offset = defaultStreamMode == 1 ? 12 : 4;
            if (defaultStreamMode == 1)
                info.format = kChannelFormatFloat;
        }
        else if (channel == kShaderChannelNormal)
        {
            info.offset = 0;
            if (defaultStreamMode == 1)
                info.format = kChannelFormatFloat, info.dimension = 3;
        }
        out.channels[channel] = info;
    };
    // Ends after the highest requested bit: 0x9 visits channels 0 to 3.
    for (int i = 0; i < kShaderChannelCount && requestedChannels >= (1u << i); ++i)
    {
        ChannelInfo candidate = m_Layout.channels[i];
        if (secondFormat != nullptr && second.channels[i].dimension != 0)
            candidate = second.channels[i];
        const bool requested = (requestedChannels & (1u << i)) != 0;
        if (i >= kShaderChannelTexCoord0 && i <= kShaderChannelTexCoord3)
        {
            if (candidate.dimension != 0)
            {
                // Remembered even when not requested, so that a later missing coordinate can read
                // it: with only texcoord 0 present, a request for texcoord 2 gets texcoord 0's
                // stream and offset.
                lastTexCoord = candidate;
                haveLastTexCoord = true;
                if (requested)
                    out.channels[i] = candidate;
            }
            else if (requested)
            {
                if (haveLastTexCoord)
                    out.channels[i] = lastTexCoord;
                else
                    makeDefault(i);
            }
            continue;
        }
        if (!requested)
            continue;
        if (candidate.dimension != 0)
            out.channels[i] = candidate;
        else
            makeDefault(i);
    }
    return out;
}

VertexDeclaration* VertexFormat::CreateVertexDeclaration(uint32_t requestedChannels, const VertexFormat* secondFormat, int defaultStreamMode)
{
    const ChannelLayout layout = BuildDeclarationLayout(requestedChannels, secondFormat, defaultStreamMode);
    GfxDevice* device = m_RealDevice ? GetRealGfxDevice() : GetGfxDevice();
    return device != nullptr ? device->GetVertexDeclaration(layout) : nullptr;
}

bool VertexFormatCache::LayoutLess::operator()(const ChannelLayout& a, const ChannelLayout& b) const
{
    return CompareChannelLayouts(a, b);
}

// Formats are deleted only here, so pointers from GetVertexFormat stay valid while further formats
// are added, until the cache itself goes.
VertexFormatCache::~VertexFormatCache()
{
    for (auto& entry : m_Formats)
        QuarnDelete(entry.second, kMemGfxDevice);
    m_Formats.clear();
}

VertexFormat* VertexFormatCache::GetVertexFormat(const ChannelLayout& layout)
{
    auto found = m_Formats.find(layout);
    if (found != m_Formats.end())
        return found->second;
    VertexFormat* format = QUARN_NEW(VertexFormat, kMemGfxDevice)(++m_SerialCounter, layout, false);
    m_Formats.emplace(layout, format);
    return format;
}

VertexFormat* VertexFormatCache::GetVertexFormatForChannels(uint32_t channels)
{
    ChannelLayout layout = {};
    BuildInterleavedChannelLayout(int32_t(channels & kShaderChannelsAll), DefaultChannelFormats, layout);
    return GetVertexFormat(layout);
}

void VertexFormatCache::ClearDeclarations()
{
    for (auto& entry : m_Formats)
        entry.second->ClearDeclarations();
}

VertexFormatCache* GetVertexFormatCache()
{
    return s_FormatCache.cache;
}

// The list keeps the record's address, so the record must live as long as the list is used.
int RegisterStaticVertexFormat(StaticVertexFormat& record, uint32_t channels, const ChannelLayout* layout)
{
    if (s_StaticFormatCount >= kMaxStaticVertexFormats)
        return -1;
    record.channels = channels;
    record.format = nullptr;
    record.layout = layout;
    s_StaticFormats[s_StaticFormatCount] = &record;
    return s_StaticFormatCount++;
}

void InitializeStaticVertexFormats()
{
    VertexFormatCache* cache = GetVertexFormatCache();
    if (cache == nullptr)
        return;
    for (int i = 0; i < s_StaticFormatCount; ++i)
        s_StaticFormats[i]->format = s_StaticFormats[i]->layout != nullptr ? cache->GetVertexFormat(*s_StaticFormats[i]->layout)
                                                                          : cache->GetVertexFormatForChannels(s_StaticFormats[i]->channels);
}

void ClearStaticVertexFormats()
{
    for (int i = 0; i < s_StaticFormatCount; ++i)
        s_StaticFormats[i]->format = nullptr;
}

StaticVertexFormat& GetNormalStreamVertexFormat()
{
    (void)s_NormalStreamRegistration;
    return s_NormalStreamFormat;
}

// Missing higher texture coordinates repeat texcoord 0, so that one is enough. A request for
// normal and texcoord 1 with nothing available gives normal and texcoord 0; with only texcoord 0
// available it gives normal alone.
uint32_t GetMissingDefaultChannels(uint32_t requested, uint32_t available)
{
    uint32_t missing = requested & ~available & (kShaderChannelMaskNormal | kShaderChannelMaskColor | kShaderChannelMaskTangent);
    if ((requested & kTextureCoordinateMask & ~available) != 0 && (available & kShaderChannelMaskTexCoord0) == 0)
        missing |= kShaderChannelMaskTexCoord0;
    return missing;
}

void InitializeVertexFormats()
{
    InitializeStaticVertexFormats();
    s_VertexFormatsInitialized = true;
}

// The formats stay in the cache; only the records' pointers are dropped, and
// InitializeVertexFormats can fill them again.
void CleanupVertexFormats()
{
    ClearStaticVertexFormats();
    s_VertexFormatsInitialized = false;
}

bool AreVertexFormatsInitialized()
{
    return s_VertexFormatsInitialized;
}
