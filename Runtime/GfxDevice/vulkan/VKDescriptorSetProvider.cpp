/*
 * Shares one descriptor set layout among requests with the same key, and caches each layout's
 * descriptor sets by the bytes of their content. GetSetLayout finds or makes a layout and adds a
 * reference, GetDescriptorSet turns content into a written set, and ReleaseSetLayout gives the
 * reference back. Both levels are open-addressed hash tables: the provider's sits under a
 * read-write lock, while a layout's is first probed without a lock and changed under its mutex.
 * Each layout also listens for destroyed buffers and views and moves the sets that name them to
 * its free list.
 */
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"

#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/vulkan/VKCheckResult.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/CityHash.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr const char* kProviderReportSource = "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider";
// Starting size of both tables, and the size below which the provider's never shrinks. Slot counts
// must stay powers of two, because indices are wrapped with the slot count minus one as a mask.
constexpr size_t kInitialSlots = 32;
constexpr uint8_t kEmptyKeyByte = 0xFF;
constexpr uint8_t kErasedKeyByte = 0xFE;

uint32_t HashLayoutKey(const VKDescriptorSetLayoutKey& key)
{
    // The hash runs over every byte, padding included, so equal bindings with different padding
    // would make different layouts.
    return XXH32(&key, sizeof(key), 0x8F37154B);
}

uint32_t HashBindings(const VKDescriptorBindings& bindings)
{
    // Zero means that no hash was computed beforehand. The one computed here covers the first
    // compareLength bytes of the resources and is cut to its low 32 bits; usedMask is left to
    // SameContent.
    if (bindings.hash != 0)
        return bindings.hash;
    return uint32_t(CityHash64(bindings.resources, bindings.compareLength));
}

bool SameContent(const VKDescriptorBindings& a, const VKDescriptorBindings& b)
{
    return a.compareLength == b.compareLength && a.usedMask == b.usedMask && memcmp(a.resources, b.resources, a.compareLength) == 0;
}

bool IsBufferType(uint8_t type)
{
    return type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER ||
        type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
}

bool IsImageViewType(uint8_t type)
{
    return type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER || type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
}

bool IsTexelViewType(uint8_t type)
{
    return type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER || type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
}

// Any valid binding of the content whose type the filter accepts and whose
// resource the test matches.
template<typename TypeFilter, typename Matches>
bool NamesResource(const VKDescriptorBindings& bindings, TypeFilter filter, Matches matches)
{
    for (int i = 0; i < VKDescriptorBindings::kMaxBindings; ++i)
    {
        if ((bindings.usedMask & (1u << i)) != 0 && filter(bindings.types[i]) && matches(bindings.resources[i]))
            return true;
    }
    return false;
}
} // namespace

// A cached content and its set. Written once before it is published into a slot;
// readers without the lock may still hold it after it is erased, so it is freed
// through the deferred deletion queue.
struct VKDescriptorSetLayout::Entry final : public DeferredDeletable
{
    VKDescriptorBindings bindings;
    uint32_t hash = 0;
    // Null from the insertion of the entry until its descriptors are written, and for as long as
    // allocation fails. A lock-free reader that finds null goes on to the locked path.
    std::atomic<VkDescriptorSet> set{VK_NULL_HANDLE};

    void Release() override { QuarnDelete(this, kMemGfxDevice); }
};

// The slots of the set cache: null is empty, kErased an erased slot. A grown table
// replaces the published one and the old one goes through the deferred deletion
// queue, so a reader still probing it never reads freed memory.
struct VKDescriptorSetLayout::Table final : public DeferredDeletable
{
    size_t slotCount = 0;
    std::atomic<Entry*>* slots = nullptr;

    // Alignment keeps a real Entry from ever having address 1. Compare a slot with this marker
    // before following its pointer.
    static Entry* Erased() { return reinterpret_cast<Entry*>(uintptr_t(1)); }
    static Table* Create(size_t slotCount)
    {
        Table* table = QUARN_NEW(Table, kMemGfxDevice)();
        table->slotCount = slotCount;
        table->slots = static_cast<std::atomic<Entry*>*>(MallocWithLabel(sizeof(std::atomic<Entry*>) * slotCount,
            alignof(std::atomic<Entry*>), kMemGfxDevice));
        for (size_t i = 0; i < slotCount; ++i)
            new (&table->slots[i]) std::atomic<Entry*>(nullptr);
        return table;
    }
    void Release() override
    {
        FreeWithLabel(slots, kMemGfxDevice);
        QuarnDelete(this, kMemGfxDevice);
    }
};

VKDescriptorSetLayout::VKDescriptorSetLayout(VKDescriptorSetProvider* owner, VkDevice device, const VKDescriptorSetLayoutKey& key)
    : VKResourceListener((1u << kVKEventShaderBuffer) | (1u << kVKEventImageView) | (1u << kVKEventBufferView))
    , m_Owner(owner)
    , m_Device(device)
    , m_FreeSets(kMemDynamicArray)
    , m_Pools(device)
    , m_Key(key)
{
    GetVKResourceListeners().Add(this, GetMask());
    m_Table.store(Table::Create(kInitialSlots), std::memory_order_release);

    VkDescriptorSetLayoutBinding bindings[VKDescriptorSetLayoutKey::kMaxBindings];
    const uint32_t count = std::min<uint32_t>(key.count, VKDescriptorSetLayoutKey::kMaxBindings);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Undoes VKDescriptorSetLayoutKey::Pack. For example 0x11803 gives binding 3 (low five
        // bits), type 8, a dynamic uniform buffer (bits 8 to 11), and stages 0x11, vertex and
        // fragment (bits 12 to 18).
        const uint32_t packed = key.bindings[i];
        const uint32_t type = (packed >> 8) & 0xFu;
        // The four-bit type field reaches 15 but the counts end at type 10, so larger values are
        // not counted. AllocateSet is later given these totals for each new set.
        if (type < uint32_t(kVKDescriptorTypeCount))
            ++m_TypeCounts[type];
        bindings[i] = VkDescriptorSetLayoutBinding{};
        bindings[i].binding = packed & 0x1Fu;
        bindings[i].descriptorType = VkDescriptorType(type);
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = (packed >> 12) & 0x7Fu;
    }
    std::sort(bindings, bindings + count,
        [](const VkDescriptorSetLayoutBinding& a, const VkDescriptorSetLayoutBinding& b) { return a.binding < b.binding; });

    VkDescriptorSetLayoutCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = count;
    info.pBindings = count != 0 ? bindings : nullptr;
    const VkResult result = g_Vulkan.vkCreateDescriptorSetLayout(device, &info, nullptr, &m_Layout);
    if (result != VK_SUCCESS)
        m_Layout = VK_NULL_HANDLE;
    VKCheckResult(result, kProviderReportSource);
}

VKDescriptorSetLayout::~VKDescriptorSetLayout()
{
    // No program holds the layout any more, so no reader is probing its cache.
    Table* table = m_Table.load(std::memory_order_acquire);
    for (size_t i = 0; i < table->slotCount; ++i)
    {
        Entry* entry = table->slots[i].load(std::memory_order_relaxed);
        if (entry != nullptr && entry != Table::Erased())
            entry->Release();
    }
    table->Release();
    if (m_Layout != VK_NULL_HANDLE)
    {
        GetVKResourceListeners().Notify(kVKEventHandle, VKHandleValue(m_Layout));
        g_Vulkan.vkDestroyDescriptorSetLayout(m_Device, m_Layout, nullptr);
    }
    GetVKResourceListeners().Remove(this);
}

size_t VKDescriptorSetLayout::GetCachedSetCount() const
{
    MutexAutoLock lock(m_CacheMutex);
    return m_Count;
}

// Probes with steps of 1, 2, 3 and so on, which in a power-of-two table reaches each slot once:
// from slot 5 of 32 it visits 5, 6, 8, 11, 15. An empty slot ends the search; an erased one is
// passed over, since the content may lie beyond it. GetDescriptorSet also calls this without the
// mutex, hence the acquire load, which pairs with the release store in InsertLocked.
int32_t VKDescriptorSetLayout::FindLocked(const Table& table, const VKDescriptorBindings& bindings, uint32_t hash) const
{
    const size_t mask = table.slotCount - 1;
    size_t index = hash & mask;
    for (size_t step = 1; step <= table.slotCount; ++step)
    {
        const Entry* entry = table.slots[index].load(std::memory_order_acquire);
        if (entry == nullptr)
            return -1;
        if (entry != Table::Erased() && entry->hash == hash && SameContent(entry->bindings, bindings))
            return int32_t(index);
        index = (index + step) & mask;
    }
    return -1;
}

// The content must not be in the table yet, as nothing here looks for duplicates. The scan counts
// erased slots as used, because they lengthen probes just as live ones do.
void VKDescriptorSetLayout::InsertLocked(Entry* entry)
{
    Table* table = m_Table.load(std::memory_order_relaxed);
    size_t used = 0;
    for (size_t i = 0; i < table->slotCount; ++i)
    {
        if (table->slots[i].load(std::memory_order_relaxed) != nullptr)
            ++used;
    }
    // Keeps at least half the slots empty. Of 32 slots, 15 used ones leave room for one more, but
    // 16 give 34 > 32 and force a rebuild: 16 live entries move to 64 slots, while 10 live and 6
    // erased stay at 32 and only lose the erased ones.
    if ((used + 1) * 2 > table->slotCount)
    {
        // A fresh table without erased slots, twice as large when the live entries
        // alone would fill half of it.
        const size_t slotCount = (m_Count + 1) * 2 > table->slotCount ? table->slotCount * 2 : table->slotCount;
        Table* grown = Table::Create(slotCount);
        for (size_t i = 0; i < table->slotCount; ++i)
        {
            Entry* live = table->slots[i].load(std::memory_order_relaxed);
            if (live == nullptr || live == Table::Erased())
                continue;
            size_t index = live->hash & (slotCount - 1);
            for (size_t step = 1; grown->slots[index].load(std::memory_order_relaxed) != nullptr; ++step)
                index = (index + step) & (slotCount - 1);
            grown->slots[index].store(live, std::memory_order_relaxed);
        }
        m_Table.store(grown, std::memory_order_release);
        EnqueueDeferredDelete(table, false);
        table = grown;
    }
    const size_t mask = table->slotCount - 1;
    size_t index = entry->hash & mask;
    // The loop needs no bound because the load limit above guarantees an empty slot. An erased
    // slot is reused if it comes first.
    for (size_t step = 1;; ++step)
    {
        Entry* current = table->slots[index].load(std::memory_order_relaxed);
        if (current == nullptr || current == Table::Erased())
            break;
        index = (index + step) & mask;
    }
    table->slots[index].store(entry, std::memory_order_release);
    ++m_Count;
}

VkDescriptorSet VKDescriptorSetLayout::GetDescriptorSet(const VKDescriptorBindings& bindings)
{
    const uint32_t hash = HashBindings(bindings);
    {
        const Table* table = m_Table.load(std::memory_order_acquire);
        const int32_t slot = FindLocked(*table, bindings, hash);
        if (slot >= 0)
        {
            const VkDescriptorSet set = table->slots[slot].load(std::memory_order_acquire)->set.load(std::memory_order_acquire);
            if (set != VK_NULL_HANDLE)
                return set;
        }
    }

    MutexAutoLock lock(m_CacheMutex);
    Entry* entry = nullptr;
    {
        const Table* table = m_Table.load(std::memory_order_relaxed);
        const int32_t slot = FindLocked(*table, bindings, hash);
        if (slot >= 0)
            entry = table->slots[slot].load(std::memory_order_relaxed);
    }
    if (entry == nullptr)
    {
        entry = QUARN_NEW(Entry, kMemGfxDevice)();
        entry->bindings = bindings;
        entry->bindings.layout = this;
        // The computed hash is kept beside the content, as bindings.hash may be zero and
        // FindLocked compares this field.
        entry->hash = hash;
        InsertLocked(entry);
    }
    VkDescriptorSet set = entry->set.load(std::memory_order_relaxed);
    if (set != VK_NULL_HANDLE)
        return set;
    if (!m_FreeSets.empty())
    {
        set = m_FreeSets.back();
        m_FreeSets.pop_back();
    }
    else
    {
        set = m_Pools.AllocateSet(m_TypeCounts, m_Layout);
    }
    // The entry stays cached without a set, so the next call with this content tries the
    // allocation again.
    if (set == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    // The descriptors are written before the release store, so a reader that sees the handle
    // through its acquire load gets a set already filled.
    WriteDescriptorSetBindings(set, bindings, m_Device);
    entry->set.store(set, std::memory_order_release);
    return set;
}

template<typename Picks>
void VKDescriptorSetLayout::EraseEntries(Picks picks)
{
    MutexAutoLock lock(m_CacheMutex);
    Table* table = m_Table.load(std::memory_order_relaxed);
    for (size_t i = 0; i < table->slotCount; ++i)
    {
        Entry* entry = table->slots[i].load(std::memory_order_relaxed);
        if (entry == nullptr || entry == Table::Erased() || !picks(entry->bindings))
            continue;
        // An erased marker and not null, because null would end the probe for entries placed
        // beyond this slot.
        table->slots[i].store(Table::Erased(), std::memory_order_release);
        --m_Count;
        const VkDescriptorSet set = entry->set.load(std::memory_order_relaxed);
        if (set != VK_NULL_HANDLE)
            m_FreeSets.push_back(set);
        EnqueueDeferredDelete(entry, false);
    }
}

void VKDescriptorSetLayout::OnShaderBufferDestroyed(VkBuffer buffer)
{
    EraseEntries([buffer](const VKDescriptorBindings& bindings) {
        return NamesResource(bindings, IsBufferType, [buffer](const VKDescriptorBindings::Resource& r) { return r.buffer.buffer == buffer; });
    });
}

void VKDescriptorSetLayout::OnImageViewDestroyed(VkImageView view)
{
    EraseEntries([view](const VKDescriptorBindings& bindings) {
        return NamesResource(bindings, IsImageViewType, [view](const VKDescriptorBindings::Resource& r) { return r.image.imageView == view; });
    });
}

void VKDescriptorSetLayout::OnBufferViewDestroyed(VkBufferView view)
{
    EraseEntries([view](const VKDescriptorBindings& bindings) {
        return NamesResource(bindings, IsTexelViewType, [view](const VKDescriptorBindings::Resource& r) { return r.texelView == view; });
    });
}

// ---- The provider.

VKDescriptorSetProvider::VKDescriptorSetProvider(VkDevice device) : m_Device(device), m_Slots(kMemDynamicArray)
{
    // Find and Insert mask with the size minus one, so the table must never have zero slots.
    Resize(kInitialSlots);
}

VKDescriptorSetProvider::~VKDescriptorSetProvider()
{
    for (Slot& slot : m_Slots)
    {
        // Layouts are deleted whatever their reference count, so no holder may release one
        // afterwards.
        if (slot.key.count != kEmptyKeyByte && slot.key.count != kErasedKeyByte)
            QuarnDelete(slot.layout, kMemGfxDevice);
    }
}

int32_t VKDescriptorSetProvider::Find(const VKDescriptorSetLayoutKey& key, uint32_t hash) const
{
    const size_t mask = m_Slots.size() - 1;
    size_t index = hash & mask;
    for (size_t step = 1; step <= m_Slots.size(); ++step)
    {
        const Slot& slot = m_Slots[index];
        if (slot.key.count == kEmptyKeyByte)
            return -1;
        if (memcmp(&slot.key, &key, sizeof(key)) == 0)
            return int32_t(index);
        index = (index + step) & mask;
    }
    return -1;
}

void VKDescriptorSetProvider::Resize(size_t slots)
{
    dynamic_array<Slot> old(kMemDynamicArray);
    old.swap(m_Slots);
    m_Slots.resize_uninitialized(slots);
    for (Slot& slot : m_Slots)
    {
        memset(&slot.key, kEmptyKeyByte, sizeof(slot.key));
        slot.layout = nullptr;
    }
    m_Count = 0;
    m_Erased = 0;
    for (const Slot& slot : old)
    {
        if (slot.key.count != kEmptyKeyByte && slot.key.count != kErasedKeyByte)
            Insert(slot.layout);
    }
}

void VKDescriptorSetProvider::Insert(VKDescriptorSetLayout* layout)
{
    // Erased slots count towards the load so that an empty slot remains to end each probe. The
    // resize comes before the index is computed, since it changes the mask. With 32 slots, 10
    // layouts and 6 erased slots are rebuilt at 32, while 16 layouts move to 64.
    if ((m_Count + m_Erased + 1) * 2 > m_Slots.size())
        Resize((m_Count + 1) * 2 > m_Slots.size() ? m_Slots.size() * 2 : m_Slots.size());
    const size_t mask = m_Slots.size() - 1;
    size_t index = HashLayoutKey(layout->GetKey()) & mask;
    for (size_t step = 1;; ++step)
    {
        const uint8_t first = m_Slots[index].key.count;
        if (first == kEmptyKeyByte || first == kErasedKeyByte)
        {
            if (first == kErasedKeyByte)
                --m_Erased;
            break;
        }
        index = (index + step) & mask;
    }
    m_Slots[index].key = layout->GetKey();
    m_Slots[index].layout = layout;
    ++m_Count;
}

void VKDescriptorSetProvider::Erase(VKDescriptorSetLayout* layout)
{
    const int32_t slot = Find(layout->GetKey(), HashLayoutKey(layout->GetKey()));
    if (slot < 0)
        return;
    memset(&m_Slots[slot].key, 0, sizeof(m_Slots[slot].key));
    m_Slots[slot].key.count = kErasedKeyByte;
    m_Slots[slot].layout = nullptr;
    --m_Count;
    ++m_Erased;
    // Shrinks only below a fifth full, well away from the half that makes it grow: 64 slots with
    // 12 layouts (60 < 64) drop to 32, where those 12 need 24 and fit without growing again.
    if (m_Slots.size() > kInitialSlots && m_Count * 5 < m_Slots.size())
        Resize(std::max(kInitialSlots, m_Slots.size() / 2));
}

VKDescriptorSetLayout* VKDescriptorSetProvider::GetSetLayout(const VKDescriptorSetLayoutKey& key)
{
    const uint32_t hash = HashLayoutKey(key);
    {
        AutoReadLock lock(m_Lock);
        const int32_t slot = Find(key, hash);
        if (slot >= 0)
        {
            // The read lock is enough for the increment: releases hold the write lock, so the
            // count cannot reach zero meanwhile.
            m_Slots[slot].layout->m_References.fetch_add(1, std::memory_order_relaxed);
            return m_Slots[slot].layout;
        }
    }
    AutoWriteLock lock(m_Lock);
    const int32_t slot = Find(key, hash);
    if (slot >= 0)
    {
        m_Slots[slot].layout->m_References.fetch_add(1, std::memory_order_relaxed);
        return m_Slots[slot].layout;
    }
    // A new layout starts with one reference, which is the caller's, so none is added here.
    VKDescriptorSetLayout* layout = QUARN_NEW(VKDescriptorSetLayout, kMemGfxDevice)(this, m_Device, key);
    Insert(layout);
    return layout;
}

void ReleaseSetLayout(VKDescriptorSetLayout* layout)
{
    if (layout == nullptr)
        return;
    // Under the write lock, so a lookup never hands out a layout whose last
    // reference is going.
    VKDescriptorSetProvider* provider = layout->m_Owner;
    AutoWriteLock lock(provider->m_Lock);
    if (layout->m_References.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Erase reads the layout's key and so must precede the deletion. The lock is held through the
    // saved provider pointer, because the layout is already gone when the lock is released.
    provider->Erase(layout);
    QuarnDelete(layout, kMemGfxDevice);
}
