#pragma once

#include "Runtime/utilities/OpenHashMap.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

class Object;

// The process-wide map from instance id to live object (see Object.h for the
// functions that use it). Open addressing over buckets {tag, instance id, object}
// with the object core's shared hashing scheme (OpenHashMap.h): Jenkins hash of the
// id, tags with the two low bits cleared, triangular probing, rebuild when the
// insert budget is spent.
//
// Threads: writers (Insert, Erase, ReleaseRetiredBuckets) hold the instance-id
// lock. Find and ForEach may run without the lock while writers work on other
// threads: every bucket field is read and written atomically, a writer fills a
// bucket's object and id before its tag, and a reader re-checks tag and id after
// reading the object, starting over when the bucket changed meanwhile. A rebuild
// publishes the new bucket array with one store; the old array is freed at once
// when the rebuild runs on the main thread and is otherwise retired, to be freed
// by the main thread (ReleaseRetiredBuckets) at a point where it is not reading.
// Hence lock-free readers must be the main thread; every other thread reads under
// the lock.
class InstanceIDTable
{
public:
    struct Bucket
    {
        uint32_t tag;
        int32_t instanceID;
        Object* object;
    };

    // bucketCount must be a power of two; 0 starts on the shared one-bucket array.
    InstanceIDTable(uint32_t bucketCount, MemoryLabel label);
    ~InstanceIDTable();
    InstanceIDTable(const InstanceIDTable&) = delete;
    InstanceIDTable& operator=(const InstanceIDTable&) = delete;

    // Inserts the object under the id. An id that is registered already keeps its
    // object: the call returns false, and when the registered object is another one
    // the refusal is logged. Rebuilds first when the insert budget is spent.
    bool Insert(int32_t instanceID, Object* object);
    // Erases the id only when its entry holds this very object; true when erased.
    bool Erase(int32_t instanceID, Object* object);

    // The registered object or null. Inline: it is the main thread's hot path.
    Object* Find(int32_t instanceID) const
    {
        const uint32_t hash = HashInteger32(uint32_t(instanceID));
        const uint32_t tag = OpenHashing::TagFromHash(hash);
        for (;;)
        {
            const ArrayHeader* header = LoadCurrentArray();
            const Bucket* buckets = BucketsOf(header);
            const uint32_t mask = header->mask;
            uint32_t index = OpenHashing::HomeBucket(hash, mask);
            for (uint32_t step = 1;; ++step)
            {
                const Bucket& bucket = buckets[index];
                const uint32_t bucketTag = __atomic_load_n(&bucket.tag, __ATOMIC_ACQUIRE);
                if (bucketTag == tag && __atomic_load_n(&bucket.instanceID, __ATOMIC_ACQUIRE) == instanceID)
                {
                    Object* object = __atomic_load_n(&bucket.object, __ATOMIC_ACQUIRE);
                    if (__atomic_load_n(&bucket.tag, __ATOMIC_ACQUIRE) == tag
                        && __atomic_load_n(&bucket.instanceID, __ATOMIC_ACQUIRE) == instanceID)
                        return object;
                    break; // The entry changed while it was read: look again.
                }
                if (bucketTag == OpenHashing::kEmptyTag)
                    return nullptr;
                index = (index + step) & mask;
            }
        }
    }

    // A hint that the id is about to be inserted or looked up: its home bucket is
    // fetched into the cache meanwhile. Changes nothing; like Find, the main thread's
    // (or the instance-id lock holder's).
    void Prefetch(int32_t instanceID) const
    {
        const ArrayHeader* header = LoadCurrentArray();
        const uint32_t hash = HashInteger32(uint32_t(instanceID));
        OpenHashing::PrefetchForWriting(&BucketsOf(header)[OpenHashing::HomeBucket(hash, header->mask)]);
    }

    // Calls function(id, object) for every live entry in bucket order.
    template<typename Function>
    void ForEach(Function&& function) const
    {
        const ArrayHeader* header = LoadCurrentArray();
        const Bucket* buckets = BucketsOf(header);
        for (uint32_t i = 0; i <= header->mask; ++i)
        {
            // Most buckets are empty: a plain look at the tag passes them by without
            // the call and the ordered reads a live bucket needs.
            if (__atomic_load_n(&buckets[i].tag, __ATOMIC_RELAXED) >= OpenHashing::kDeletedTag)
                continue;
            int32_t id;
            Object* object;
            if (ReadLiveBucket(buckets[i], id, object))
                function(id, object);
        }
    }

    // How many entries were erased so far. While it stays the same, every id keeps
    // the object it was last found with, so a caller that saw its objects entered may
    // skip looking them up again.
    uint64_t GetRemovalCount() const { return __atomic_load_n(&m_Removals, __ATOMIC_RELAXED); }

    uint32_t GetBucketCount() const { return LoadCurrentArray()->mask + 1; }
    uint32_t GetCount() const { return __atomic_load_n(&m_Count, __ATOMIC_RELAXED); }
    int32_t GetInsertBudget() const { return m_InsertBudget; }
    MemoryLabel GetMemoryLabel() const { return m_Label; }

    // Whether rebuilds off the main thread left old arrays to free. Cheap; read by
    // the main thread before each lock-free lookup.
    bool HasRetiredBuckets() const { return __atomic_load_n(&m_HasRetired, __ATOMIC_RELAXED); }
    // Frees the retired arrays. The caller holds the instance-id lock and no thread
    // may be reading the table without the lock (the main thread between lookups).
    void ReleaseRetiredBuckets();

private:
    struct ArrayHeader
    {
        uint32_t mask;
        uint32_t reserved;
        ArrayHeader* nextRetired;
    };
    static_assert(sizeof(ArrayHeader) == 16, "buckets follow a 16-byte header");

    static Bucket* BucketsOf(ArrayHeader* header) { return reinterpret_cast<Bucket*>(header + 1); }
    static const Bucket* BucketsOf(const ArrayHeader* header) { return reinterpret_cast<const Bucket*>(header + 1); }
    static ArrayHeader* SharedEmptyArray();
    const ArrayHeader* LoadCurrentArray() const { return __atomic_load_n(&m_Buckets, __ATOMIC_ACQUIRE); }

    // Reads a bucket consistently; false for empty and deleted buckets and for a
    // bucket that changed while it was read.
    static bool ReadLiveBucket(const Bucket& bucket, int32_t& id, Object*& object);

    ArrayHeader* AllocateArray(uint32_t bucketCount);
    void FreeArray(ArrayHeader* header);
    void Rebuild();
    static void WriteBucket(Bucket& bucket, uint32_t tag, int32_t instanceID, Object* object);

    ArrayHeader* m_Buckets;
    uint32_t m_Count = 0;
    int32_t m_InsertBudget = 0;
    uint64_t m_Removals = 0;
    MemoryLabel m_Label;
    ArrayHeader* m_Retired = nullptr;
    bool m_HasRetired = false;
};
