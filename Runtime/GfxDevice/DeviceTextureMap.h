#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include <atomic>
#include <cstddef>
#include <cstdint>

// For each TextureID, the back end's record of that texture. Shared by the main
// thread, the device worker and loading threads: every lookup, insertion and
// erasure holds the map's lock (a DeviceTextureMap::Lock scope).
//
// The lock is a non-recursive mutex over one futex word: no holder ever takes it
// again, and the lookup is the hot path of every texture bind. Uncontended, taking
// and giving it back is one atomic instruction each, inline; a pthread mutex call
// costs as much as the lookup itself. A thread that finds it held spins briefly,
// then sleeps in the kernel until the holder gives it back.
//
// When an insertion grows the table, its previous bucket array is not freed at once
// but handed to the deferred-delete queue, so that nothing still reading the old
// table reads freed memory.
class DeviceTextureMap
{
public:
    class Lock
    {
    public:
        explicit Lock(DeviceTextureMap& map) : m_Map(map) { m_Map.LockMap(); }
        ~Lock() { m_Map.UnlockMap(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        DeviceTextureMap& m_Map;
    };

    DeviceTextureMap();
    ~DeviceTextureMap();

    // The caller holds the lock for each of these.
    // The record of a texture, or false when the id is not in the map.
    bool Find(TextureID texture, intptr_t& outRecord) const;
    // Inserts or updates the id's entry.
    void Set(TextureID texture, intptr_t record);
    // True when the id was in the map.
    bool Erase(TextureID texture);
    size_t Size() const;
    size_t BucketCount() const;

    // The lookup that takes the lock itself.
    bool FindLocked(TextureID texture, intptr_t& outRecord);

private:
    // The lock word: 0 free, 1 held, 2 held with a thread asleep on it (or about to
    // be), which the holder then wakes when it gives it back.
    void LockMap()
    {
        int32_t expected = 0;
        if (!m_LockWord.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            LockContended();
    }
    void UnlockMap()
    {
        if (m_LockWord.exchange(0, std::memory_order_release) == 2)
            WakeLockWaiter();
    }
    void LockContended();
    void WakeLockWaiter();

    struct Table;
    Table* m_Table;
    std::atomic<int32_t> m_LockWord{0};
};

// Creates the process-wide map before any device exists; DestroyDeviceTextureMap
// frees it at device shut-down. Null while it does not exist.
void CreateDeviceTextureMap();
void DestroyDeviceTextureMap();
DeviceTextureMap* GetDeviceTextureMap();

// The table's hash: xxHash32 over the id's four bytes, seed 0x8F37154B.
uint32_t HashDeviceTextureID(TextureID texture);
