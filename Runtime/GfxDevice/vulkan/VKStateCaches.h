#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/ReadWriteLock.h"

#include <cstdint>
#include <cstring>

// One shared device object per distinct render-state description. Keys are the
// description's raw bytes, padding included, so callers zero a description before
// filling it. Lookups of known descriptions take the shared lock only; a miss takes
// the exclusive lock and runs the creator once, under it. Entries stay until the
// cache is destroyed, which frees every object (GfxDevice label).
//
// The table is open addressing over a power-of-two slot array of at least 32,
// hashed with xxHash32 (seed 0x8F37154B) and probed 1, 2, 3, ... slots further each
// step. A key of all 0xFE bytes marks an empty slot and one of all 0xFF an erased
// slot, so neither can be cached. The table grows before it would pass half full.
template<size_t KeySize>
class VKStateCache
{
public:
    static constexpr uint32_t kInitialSlots = 32;

    // Builds the device object for a description; its address is cached (null too).
    typedef void* (*Creator)(const void* description, void* context);

    VKStateCache() { m_Table = MakeTable(kInitialSlots); }
    ~VKStateCache() { Destroy(); }
    VKStateCache(const VKStateCache&) = delete;
    VKStateCache& operator=(const VKStateCache&) = delete;

    void* GetOrCreate(const void* description, Creator create, void* context)
    {
        m_Lock.ReadLock();
        if (m_Table->count != 0)
        {
            const Slot* found = Find(*m_Table, description);
            if (found != nullptr && found->value != nullptr)
            {
                void* value = found->value;
                m_Lock.ReadUnlock();
                return value;
            }
        }
        m_Lock.ReadUnlock();
        m_Lock.WriteLock();
        ++m_ExclusiveLocks;
        void* value = nullptr;
        if (const Slot* found = Find(*m_Table, description))
        {
            value = found->value;
        }
        else
        {
            if (m_Table->count + 1 > m_Table->slotCount / 2)
                Grow(m_Table->count + 1);
            Slot* slot = FindInsertSlot(*m_Table, description);
            memcpy(slot->key, description, KeySize);
            slot->value = create(description, context);
            ++m_Table->count;
            value = slot->value;
        }
        m_Lock.WriteUnlock();
        return value;
    }

    // Frees every cached object and starts again with an empty table.
    void Clear()
    {
        m_Lock.WriteLock();
        FreeObjects(*m_Table);
        FreeTable(m_Table);
        m_Table = MakeTable(kInitialSlots);
        m_Lock.WriteUnlock();
    }

    uint32_t GetSlotCount() const { return m_Table->slotCount; }
    uint32_t GetCount() const { return m_Table->count; }
    // How many times a call took the exclusive lock, for checks.
    uint64_t GetExclusiveLockCount() const { return m_ExclusiveLocks; }

private:
    struct Slot
    {
        uint8_t key[KeySize];
        void* value;
    };
    struct Table
    {
        uint32_t slotCount;
        uint32_t count;
        Slot* slots;
    };

    static bool IsMarker(const uint8_t* key, uint8_t marker)
    {
        for (size_t i = 0; i < KeySize; ++i)
        {
            if (key[i] != marker)
                return false;
        }
        return true;
    }
    static bool IsEmpty(const Slot& slot) { return IsMarker(slot.key, 0xFE); }
    static bool IsErased(const Slot& slot) { return IsMarker(slot.key, 0xFF); }

    static uint32_t Hash(const void* key);

    static Table* MakeTable(uint32_t slotCount)
    {
        Table* table = QUARN_NEW(Table, kMemGfxDevice);
        table->slotCount = slotCount;
        table->count = 0;
        table->slots = static_cast<Slot*>(MallocWithLabel(sizeof(Slot) * slotCount, alignof(Slot), kMemGfxDevice));
        for (uint32_t i = 0; i < slotCount; ++i)
        {
            memset(table->slots[i].key, 0xFE, KeySize);
            table->slots[i].value = nullptr;
        }
        return table;
    }

    static void FreeTable(Table* table)
    {
        FreeWithLabel(table->slots, kMemGfxDevice);
        QuarnDelete(table, kMemGfxDevice);
    }

    static void FreeObjects(Table& table)
    {
        for (uint32_t i = 0; i < table.slotCount; ++i)
        {
            Slot& slot = table.slots[i];
            if (!IsEmpty(slot) && !IsErased(slot) && slot.value != nullptr)
                FreeWithLabel(slot.value, kMemGfxDevice);
        }
    }

    // Never changes the table: safe under the shared lock.
    static const Slot* Find(const Table& table, const void* key)
    {
        const uint32_t mask = table.slotCount - 1;
        uint32_t index = Hash(key) & mask;
        for (uint32_t step = 1; step <= table.slotCount; ++step)
        {
            const Slot& slot = table.slots[index];
            if (IsEmpty(slot))
                return nullptr;
            if (memcmp(slot.key, key, KeySize) == 0)
                return &slot;
            index = (index + step) & mask;
        }
        return nullptr;
    }

    // The first erased slot the probe met, else the empty slot that ends it.
    static Slot* FindInsertSlot(Table& table, const void* key)
    {
        const uint32_t mask = table.slotCount - 1;
        uint32_t index = Hash(key) & mask;
        Slot* erased = nullptr;
        for (uint32_t step = 1; step <= table.slotCount; ++step)
        {
            Slot& slot = table.slots[index];
            if (IsEmpty(slot))
                return erased != nullptr ? erased : &slot;
            if (erased == nullptr && IsErased(slot))
                erased = &slot;
            index = (index + step) & mask;
        }
        return erased;
    }

    void Grow(uint32_t elementCount)
    {
        uint32_t slots = kInitialSlots;
        while (slots / 2 < elementCount)
            slots *= 2;
        Table* grown = MakeTable(slots);
        for (uint32_t i = 0; i < m_Table->slotCount; ++i)
        {
            const Slot& slot = m_Table->slots[i];
            if (IsEmpty(slot) || IsErased(slot))
                continue;
            *FindInsertSlot(*grown, slot.key) = slot;
            ++grown->count;
        }
        FreeTable(m_Table);
        m_Table = grown;
    }

    void Destroy()
    {
        if (m_Table == nullptr)
            return;
        FreeObjects(*m_Table);
        FreeTable(m_Table);
        m_Table = nullptr;
    }

    Table* m_Table = nullptr;
    ReadWriteLock m_Lock;
    uint64_t m_ExclusiveLocks = 0;
};

uint32_t HashVKStateKey(const void* key, size_t size);

template<size_t KeySize>
uint32_t VKStateCache<KeySize>::Hash(const void* key)
{
    return HashVKStateKey(key, KeySize);
}

// The device's four caches: blend, depth, stencil and raster descriptions.
struct VKStateCaches
{
    VKStateCache<sizeof(GfxBlendState)> blend;
    VKStateCache<sizeof(GfxDepthState)> depth;
    VKStateCache<sizeof(GfxStencilState)> stencil;
    VKStateCache<sizeof(GfxRasterState)> raster;

    // Frees every cached object, blend, depth, stencil and raster in that order.
    ~VKStateCaches()
    {
        blend.Clear();
        depth.Clear();
        stencil.Clear();
        raster.Clear();
    }
};

static_assert(sizeof(GfxBlendState) == 68 && sizeof(GfxDepthState) == 2 && sizeof(GfxStencilState) == 12 &&
                  sizeof(GfxRasterState) == 16,
    "the cache keys are the descriptions' bytes");
