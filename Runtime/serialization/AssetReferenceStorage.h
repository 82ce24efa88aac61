#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

struct UnusedAssetCollectionState;

// Reference counts by instance id in one open-addressing table: buckets {stored
// hash, id, count}; the stored hash is the id's Jenkins hash with its two low bits
// cleared (0xFFFFFFFF marks an empty bucket, 0xFFFFFFFE a deleted one). Probing
// steps 1, 2, 3 ... buckets. At most two thirds of the buckets are ever in use,
// deleted ones included; a rebuild doubles the table when half that is live, and
// otherwise only drops the deleted buckets. Never shrinks. No lock: one thread at a
// time.
class AssetReferenceTable
{
public:
    struct Bucket
    {
        uint32_t hash;
        int32_t instanceID;
        uint32_t count;
    };

    explicit AssetReferenceTable(MemoryLabel label);
    ~AssetReferenceTable();
    AssetReferenceTable(const AssetReferenceTable&) = delete;
    AssetReferenceTable& operator=(const AssetReferenceTable&) = delete;

    void AddReference(int32_t instanceID);
    // An id that is not in the table changes nothing.
    void ReleaseReference(int32_t instanceID);
    uint32_t GetCount(int32_t instanceID) const;

    uint32_t GetBucketCount() const { return m_Mask == 0 && m_Buckets == SharedEmptyBuckets() ? 0 : m_Mask / 4 + 1; }
    uint32_t GetLiveCount() const { return m_Live; }
    int32_t GetFreeCount() const { return m_Free; }
    // Calls MarkInstanceIDReachable for every live id, in bucket order.
    void MarkRoots(UnusedAssetCollectionState& state) const;
    template<typename Function>
    void ForEachLive(Function&& function) const
    {
        if (m_Buckets == SharedEmptyBuckets())
            return;
        for (uint32_t i = 0; i <= m_Mask / 4; ++i)
            if (m_Buckets[i].hash < kDeletedHash)
                function(m_Buckets[i].instanceID, m_Buckets[i].count);
    }

    static constexpr uint32_t kEmptyHash = 0xFFFFFFFFu;
    static constexpr uint32_t kDeletedHash = 0xFFFFFFFEu;

private:
    static Bucket* SharedEmptyBuckets();
    // The bucket holding the id, or null.
    Bucket* Find(int32_t instanceID, uint32_t hash) const;
    void Rebuild();

    Bucket* m_Buckets;
    uint32_t m_Mask = 0;
    uint32_t m_Live = 0;
    int32_t m_Free = 0;
    MemoryLabel m_Label;
};

// A value naming an asset by instance id that keeps it alive: while any reference to
// an id exists, unloading unused assets treats its object as reachable. Counted in the
// process-wide table, which exists from run-time start-up to clean-up.
class AssetReference
{
public:
    // Adds one reference for the id (also for 0).
    explicit AssetReference(int32_t instanceID = 0);
    AssetReference(const AssetReference& other);
    AssetReference& operator=(const AssetReference& other);
    ~AssetReference();

    int32_t GetInstanceID() const { return m_InstanceID; }

private:
    int32_t m_InstanceID;
};

namespace AssetReferenceStorage
{
// Start-up: the empty table, registered as a source of unused-asset roots.
void Initialize(void* userData = nullptr);
// Clean-up: unregisters and frees the table.
void Cleanup(void* userData = nullptr);
// The table; null outside Initialize..Cleanup.
AssetReferenceTable* GetTable();
void MarkRoots(void* table, UnusedAssetCollectionState& state);
}
