/*
 * Counts references to assets by instance id in one process-wide hash table, so that the
 * collection of unused assets treats each counted id as reachable. AssetReference values add and
 * release counts as they are made, copied, assigned and destroyed; a callback registered at
 * start-up reports the live ids. Lookup, insertion and rebuilding share one hash, mask and step
 * sequence, which must change together. Without a table, references keep their id but count
 * nothing.
 */
#include "Runtime/serialization/AssetReferenceStorage.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
AssetReferenceTable* s_Table = nullptr;

// Stands in for the bucket array of a table that has allocated nothing. With mask 0 each lookup
// lands here and ends at the empty hash. It is shared, so it must not be written or freed.
AssetReferenceTable::Bucket s_EmptyBucket = {AssetReferenceTable::kEmptyHash, 0, 0};

uint32_t StoredHash(int32_t instanceID)
{
    // Clearing the low bits keeps real hashes at 0xFFFFFFFC or below, apart from both markers, and
    // suits the mask, which holds the highest bucket index times four.
    return HashInteger32(uint32_t(instanceID)) & ~3u;
}

uint32_t TwoThirds(uint32_t bucketCount)
{
    return bucketCount * 2 / 3;
}

void InitializeCallback(void*)
{
    AssetReferenceStorage::Initialize();
}

void CleanupCallback(void*)
{
    AssetReferenceStorage::Cleanup();
}

RegisterRuntimeInitializeAndCleanup s_AssetReferenceStorageRegistration(InitializeCallback, CleanupCallback, 0);
}

AssetReferenceTable::Bucket* AssetReferenceTable::SharedEmptyBuckets()
{
    return &s_EmptyBucket;
}

AssetReferenceTable::AssetReferenceTable(MemoryLabel label) : m_Buckets(SharedEmptyBuckets()), m_Label(label)
{
}

AssetReferenceTable::~AssetReferenceTable()
{
    if (m_Buckets != SharedEmptyBuckets())
        FreeWithLabel(m_Buckets, m_Label);
}

AssetReferenceTable::Bucket* AssetReferenceTable::Find(int32_t instanceID, uint32_t hash) const
{
    uint32_t index = (hash & m_Mask) / 4;
    const uint32_t bucketMask = m_Mask / 4;
    // Growing steps over a power-of-two table reach every bucket, and some always stay empty, so
    // the loop ends. Deleted buckets match neither test and are passed over.
    for (uint32_t step = 1;; ++step)
    {
        Bucket& bucket = m_Buckets[index];
        if (bucket.hash == hash && bucket.instanceID == instanceID)
            return &bucket;
        if (bucket.hash == kEmptyHash)
            return nullptr;
        index = (index + step) & bucketMask;
    }
}

void AssetReferenceTable::Rebuild()
{
    const uint32_t bucketCount = m_Buckets == SharedEmptyBuckets() ? 0 : m_Mask / 4 + 1;
    uint32_t newMask = m_Mask;
    // The first allocation gets 252 / 4 + 1 = 64 buckets, of which 42 may be used. With 21 or more
    // live, the next rebuild takes mask 508, so 128 buckets; with 20 the size stays and 22 are
    // free again.
    if (bucketCount == 0)
        newMask = 252;
    else if (2 * m_Live >= TwoThirds(bucketCount))
        newMask = m_Mask * 2 + 4;
    const uint32_t newCount = newMask / 4 + 1;
    Bucket* buckets = static_cast<Bucket*>(MallocWithLabel(sizeof(Bucket) * newCount, 4, m_Label));
    for (uint32_t i = 0; i < newCount; ++i)
        buckets[i] = Bucket{kEmptyHash, 0, 0};
    for (uint32_t i = 0; i < bucketCount; ++i)
    {
        const Bucket& old = m_Buckets[i];
        if (old.hash >= kDeletedHash)
            continue;
        uint32_t index = (old.hash & newMask) / 4;
        // Ids are unique and the new array has no deleted buckets, so the first empty one will do
        // without comparing ids.
        for (uint32_t step = 1; buckets[index].hash != kEmptyHash; ++step)
            index = (index + step) & (newMask / 4);
        buckets[index] = old;
    }
    if (m_Buckets != SharedEmptyBuckets())
        FreeWithLabel(m_Buckets, m_Label);
    m_Buckets = buckets;
    m_Mask = newMask;
    m_Free = int32_t(TwoThirds(newCount)) - int32_t(m_Live);
}

void AssetReferenceTable::AddReference(int32_t instanceID)
{
    const uint32_t hash = StoredHash(instanceID);
    if (Bucket* found = Find(instanceID, hash))
    {
        found->count++;
        return;
    }
    // Done before probing, since a new mask changes the start index. A new table has no free
    // buckets either, so its first insertion leaves the shared bucket here.
    if (m_Free == 0)
        Rebuild();
    uint32_t index = (hash & m_Mask) / 4;
    Bucket* deleted = nullptr;
    for (uint32_t step = 1;; ++step)
    {
        Bucket& bucket = m_Buckets[index];
        if (bucket.hash == kEmptyHash)
        {
            Bucket* target = deleted;
            if (target == nullptr)
            {
                target = &bucket;
                // Only an empty bucket uses up the allowance; a reused deleted one was charged
                // when first filled.
                m_Free--;
            }
            *target = Bucket{hash, instanceID, 1};
            m_Live++;
            return;
        }
        if (bucket.hash == kDeletedHash && deleted == nullptr)
            deleted = &bucket;
        index = (index + step) & (m_Mask / 4);
    }
}

void AssetReferenceTable::ReleaseReference(int32_t instanceID)
{
    Bucket* found = Find(instanceID, StoredHash(instanceID));
    if (found == nullptr)
        return;
    if (--found->count == 0)
    {
        // Marking it empty would cut the probe sequence of ids stored beyond it. The free count is
        // not raised, as the bucket is still in use.
        found->hash = kDeletedHash;
        m_Live--;
    }
}

uint32_t AssetReferenceTable::GetCount(int32_t instanceID) const
{
    const Bucket* found = Find(instanceID, StoredHash(instanceID));
    return found != nullptr ? found->count : 0;
}

void AssetReferenceTable::MarkRoots(UnusedAssetCollectionState& state) const
{
    ForEachLive([&state](int32_t instanceID, uint32_t) { MarkInstanceIDReachable(instanceID, state); });
}

// References ---------------------------------------------------------------------------

AssetReference::AssetReference(int32_t instanceID) : m_InstanceID(instanceID)
{
    if (s_Table != nullptr)
        s_Table->AddReference(instanceID);
}

AssetReference::AssetReference(const AssetReference& other) : m_InstanceID(other.m_InstanceID)
{
    if (m_InstanceID != 0 && s_Table != nullptr)
        s_Table->AddReference(m_InstanceID);
}

AssetReference& AssetReference::operator=(const AssetReference& other)
{
    if (other.m_InstanceID == m_InstanceID)
        return *this;
    if (m_InstanceID != 0 && s_Table != nullptr)
        s_Table->ReleaseReference(m_InstanceID);
    m_InstanceID = other.m_InstanceID;
    if (m_InstanceID != 0 && s_Table != nullptr)
        s_Table->AddReference(m_InstanceID);
    return *this;
}

AssetReference::~AssetReference()
{
    if (m_InstanceID != 0 && s_Table != nullptr)
        s_Table->ReleaseReference(m_InstanceID);
}

// The process-wide table ----------------------------------------------------------------

void AssetReferenceStorage::Initialize(void*)
{
    if (s_Table != nullptr)
        return;
    s_Table = QUARN_NEW(AssetReferenceTable, kMemAssetReference)(kMemAssetReference);
    GetGlobalCallbacks().collectUnusedAssetRoots.Register(MarkRoots, s_Table);
}

void AssetReferenceStorage::Cleanup(void*)
{
    if (s_Table == nullptr)
        return;
    // Must name the same function and pointer as the registration, and come before the table is
    // freed.
    GetGlobalCallbacks().collectUnusedAssetRoots.Unregister(MarkRoots, s_Table);
    QuarnDelete(s_Table, kMemAssetReference);
    // References destroyed after this see null and skip the release.
    s_Table = nullptr;
}

AssetReferenceTable* AssetReferenceStorage::GetTable()
{
    return s_Table;
}

void AssetReferenceStorage::MarkRoots(void* table, UnusedAssetCollectionState& state)
{
    static_cast<const AssetReferenceTable*>(table)->MarkRoots(state);
}
