#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include <cstddef>
#include <cstdint>
#include <mutex>

// For each TextureID, the back end's record of that texture. Shared by the main
// thread, the device worker and loading threads: every lookup, insertion and
// erasure holds the map's mutex (Lock/Unlock or a DeviceTextureMap::Lock scope).
//
// The lock is a plain (non-recursive) mutex: no holder ever takes it again, and the
// lookup is the hot path of every texture bind, where the recursive kind would cost
// more than the lookup itself.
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
        explicit Lock(DeviceTextureMap& map) : m_Map(map) { m_Map.m_Mutex.lock(); }
        ~Lock() { m_Map.m_Mutex.unlock(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        DeviceTextureMap& m_Map;
    };

    DeviceTextureMap();
    ~DeviceTextureMap();

    // The caller holds the mutex for each of these.
    // The record of a texture, or false when the id is not in the map.
    bool Find(TextureID texture, intptr_t& outRecord) const;
    // Inserts or updates the id's entry.
    void Set(TextureID texture, intptr_t record);
    // True when the id was in the map.
    bool Erase(TextureID texture);
    size_t Size() const;
    size_t BucketCount() const;

    // The lookup that takes the mutex itself.
    bool FindLocked(TextureID texture, intptr_t& outRecord);

    std::mutex& GetMutex() { return m_Mutex; }

private:
    struct Table;
    Table* m_Table;
    std::mutex m_Mutex;
};

// Creates the process-wide map before any device exists; DestroyDeviceTextureMap
// frees it at device shut-down. Null while it does not exist.
void CreateDeviceTextureMap();
void DestroyDeviceTextureMap();
DeviceTextureMap* GetDeviceTextureMap();

// The table's hash: xxHash32 over the id's four bytes, seed 0x8F37154B.
uint32_t HashDeviceTextureID(TextureID texture);
