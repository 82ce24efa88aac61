#pragma once

#include "Runtime/GfxDevice/vulkan/VKDescriptorPoolSet.h"
#include "Runtime/GfxDevice/vulkan/VKResourceListeners.h"
#include "Runtime/GfxDevice/vulkan/VKSamplers.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/ReadWriteLock.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class VKDescriptorSetProvider;

// What one descriptor set of a program holds, as the program describes it: the
// binding count and the packed bindings (bits 0-4 binding number, bits 8-11
// VkDescriptorType, bits 12-18 VkShaderStageFlags), unused ones zero. Compared as
// its 132 bytes; zero it whole before filling it.
struct VKDescriptorSetLayoutKey
{
    static constexpr int kMaxBindings = 32;
    uint8_t count;
    uint8_t padding[3];
    uint32_t bindings[kMaxBindings];

    static uint32_t Pack(uint32_t binding, VkDescriptorType type, VkShaderStageFlags stages)
    {
        return (binding & 0x1Fu) | ((uint32_t(type) & 0xFu) << 8) | ((uint32_t(stages) & 0x7Fu) << 12);
    }
};
static_assert(sizeof(VKDescriptorSetLayoutKey) == 132, "layout keys are compared as 132 bytes");

// One VkDescriptorSetLayout shared by every program whose set has the same key,
// with the descriptor sets made for it cached by content. Sets are never freed one
// by one: when a buffer, buffer view or image view that a cached set names is
// destroyed, the set leaves the cache for the free list and is rewritten for the
// next new content. Reference-counted; the provider owns it.
class VKDescriptorSetLayout : public VKResourceListener
{
public:
    VKDescriptorSetLayout(VKDescriptorSetProvider* owner, VkDevice device, const VKDescriptorSetLayoutKey& key);
    ~VKDescriptorSetLayout() override;
    VKDescriptorSetLayout(const VKDescriptorSetLayout&) = delete;
    VKDescriptorSetLayout& operator=(const VKDescriptorSetLayout&) = delete;

    // The set with this content (bindings.layout is this layout). Seen contents
    // cost one hash and one probe without a lock; a new one is written once into a
    // set from the free list or the pools. VK_NULL_HANDLE when no pool can hold
    // the set: the caller skips its draw or dispatch.
    VkDescriptorSet GetDescriptorSet(const VKDescriptorBindings& bindings);

    VkDescriptorSetLayout GetLayout() const { return m_Layout; }
    const VKDescriptorSetLayoutKey& GetKey() const { return m_Key; }
    const uint32_t* GetTypeCounts() const { return m_TypeCounts; }
    int32_t GetReferenceCount() const { return m_References.load(std::memory_order_relaxed); }
    size_t GetCachedSetCount() const;
    size_t GetFreeSetCount() const { return m_FreeSets.size(); }
    const VKDescriptorPoolSet& GetPools() const { return m_Pools; }

    void OnShaderBufferDestroyed(VkBuffer buffer) override;
    void OnImageViewDestroyed(VkImageView view) override;
    void OnBufferViewDestroyed(VkBufferView view) override;

private:
    friend class VKDescriptorSetProvider;
    friend void ReleaseSetLayout(VKDescriptorSetLayout* layout);
    struct Entry;
    struct Table;

    // Under m_CacheMutex: the slot index of the content, or -1.
    int32_t FindLocked(const Table& table, const VKDescriptorBindings& bindings, uint32_t hash) const;
    void InsertLocked(Entry* entry);
    // Erases every entry the predicate picks and keeps its set for reuse.
    template<typename Picks>
    void EraseEntries(Picks picks);

    VKDescriptorSetProvider* m_Owner;
    VkDevice m_Device;
    std::atomic<Table*> m_Table{nullptr};
    size_t m_Count = 0;
    mutable Mutex m_CacheMutex;
    dynamic_array<VkDescriptorSet> m_FreeSets;
    VkDescriptorSetLayout m_Layout = VK_NULL_HANDLE;
    VKDescriptorPoolSet m_Pools;
    VKDescriptorSetLayoutKey m_Key;
    uint32_t m_TypeCounts[kVKDescriptorTypeCount] = {};
    std::atomic<int32_t> m_References{1};
};

// The device's table of shared set layouts. Lookups share a read lock; creation
// and removal take the write lock. Any thread.
class VKDescriptorSetProvider
{
public:
    explicit VKDescriptorSetProvider(VkDevice device);
    // Destroys every layout still held.
    ~VKDescriptorSetProvider();
    VKDescriptorSetProvider(const VKDescriptorSetProvider&) = delete;
    VKDescriptorSetProvider& operator=(const VKDescriptorSetProvider&) = delete;

    // The layout of the key with one more reference (made on first use).
    VKDescriptorSetLayout* GetSetLayout(const VKDescriptorSetLayoutKey& key);
    size_t GetLayoutCount() const { return m_Count; }
    size_t GetSlotCount() const { return m_Slots.size(); }

private:
    friend void ReleaseSetLayout(VKDescriptorSetLayout* layout);
    struct Slot
    {
        VKDescriptorSetLayoutKey key;
        VKDescriptorSetLayout* layout;
    };

    // Under a lock: the slot of the key, or -1.
    int32_t Find(const VKDescriptorSetLayoutKey& key, uint32_t hash) const;
    void Insert(VKDescriptorSetLayout* layout);
    void Erase(VKDescriptorSetLayout* layout);
    void Resize(size_t slots);

    VkDevice m_Device;
    ReadWriteLock m_Lock;
    dynamic_array<Slot> m_Slots;
    size_t m_Count = 0;
    size_t m_Erased = 0;
};

// Drops one reference; the last one takes the layout out of its provider and
// destroys it. Null does nothing.
void ReleaseSetLayout(VKDescriptorSetLayout* layout);
