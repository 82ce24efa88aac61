/*
 * Implements the writing side of the id-to-object hash table, along with the consistent bucket
 * read that ForEach relies on. Insert and Erase walk the same probe sequence from an id's home
 * bucket, and an exhausted insert budget sends Insert through Rebuild, which moves the live
 * entries to a fresh array. Writers exclude one another by the instance-id lock, which the caller
 * takes, so they read with relaxed loads; their stores stay ordered for the main thread, which may
 * be probing at the same moment. A replaced array is freed or retired depending on the thread that
 * replaced it.
 */
#include "Runtime/objects/InstanceIDTable.h"

#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/memory/Allocation.h"

namespace
{
template<typename T>
inline T LoadAcquire(const T* location)
{
    return __atomic_load_n(location, __ATOMIC_ACQUIRE);
}

template<typename T>
inline void StoreRelease(T* location, T value)
{
    __atomic_store_n(location, value, __ATOMIC_RELEASE);
}

template<typename T>
inline T LoadRelaxed(const T* location)
{
    return __atomic_load_n(location, __ATOMIC_RELAXED);
}
}

InstanceIDTable::ArrayHeader* InstanceIDTable::SharedEmptyArray()
{
    struct EmptyArray
    {
        ArrayHeader header;
        Bucket bucket;
    };
    // Mask 0 sends every hash to this single empty bucket, so a lookup in a table without storage
    // ends at once and needs no null check. Tables share it, so it must not be written: their
    // budget of 0 makes Insert rebuild before it touches a bucket.
    static EmptyArray s_Empty = {{0, 0, nullptr}, {OpenHashing::kEmptyTag, 0, nullptr}};
    return &s_Empty.header;
}

InstanceIDTable::InstanceIDTable(uint32_t bucketCount, MemoryLabel label)
    : m_Buckets(SharedEmptyArray())
    , m_Label(label)
{
    if (bucketCount != 0)
    {
        m_Buckets = AllocateArray(bucketCount);
        m_InsertBudget = OpenHashing::InsertBudgetFor(bucketCount, 0);
    }
}

InstanceIDTable::~InstanceIDTable()
{
    ReleaseRetiredBuckets();
    FreeArray(m_Buckets);
}

InstanceIDTable::ArrayHeader* InstanceIDTable::AllocateArray(uint32_t bucketCount)
{
    ArrayHeader* header = static_cast<ArrayHeader*>(
        MallocWithLabel(sizeof(ArrayHeader) + sizeof(Bucket) * size_t(bucketCount), 16, m_Label, 0, __FILE__, __LINE__));
    // The count must be a nonzero power of two for the mask to reach every bucket: 8 buckets give
    // mask 7, while 0 would wrap to 0xFFFFFFFF.
    header->mask = bucketCount - 1;
    header->reserved = 0;
    header->nextRetired = nullptr;
    Bucket* buckets = BucketsOf(header);
    for (uint32_t i = 0; i < bucketCount; ++i)
    {
        buckets[i].tag = OpenHashing::kEmptyTag;
        buckets[i].instanceID = 0;
        buckets[i].object = nullptr;
    }
    return header;
}

void InstanceIDTable::FreeArray(ArrayHeader* header)
{
    // The shared array has static storage and never came from the allocator.
    if (header != SharedEmptyArray())
        FreeWithLabel(header, m_Label);
}

void InstanceIDTable::WriteBucket(Bucket& bucket, uint32_t tag, int32_t instanceID, Object* object)
{
    // The tag goes last: a reader that sees it sees the id and the object too.
    StoreRelease(&bucket.object, object);
    StoreRelease(&bucket.instanceID, instanceID);
    StoreRelease(&bucket.tag, tag);
}

bool InstanceIDTable::ReadLiveBucket(const Bucket& bucket, int32_t& id, Object*& object)
{
    const uint32_t tag = LoadAcquire(&bucket.tag);
    // The empty and deleted marks are the two highest tag values, so one comparison rejects both.
    if (tag >= OpenHashing::kDeletedTag)
        return false;
    id = LoadAcquire(&bucket.instanceID);
    object = LoadAcquire(&bucket.object);
    // A bucket erased and refilled between the loads could pair one entry's id with another's
    // object; the second look at tag and id turns that into a miss.
    return LoadAcquire(&bucket.tag) == tag && LoadAcquire(&bucket.instanceID) == id;
}

bool InstanceIDTable::Insert(int32_t instanceID, Object* object)
{
    if (m_InsertBudget == 0)
        Rebuild();

    ArrayHeader* header = m_Buckets;
    Bucket* buckets = BucketsOf(header);
    const uint32_t mask = header->mask;
    const uint32_t hash = HashInteger32(uint32_t(instanceID));
    const uint32_t tag = OpenHashing::TagFromHash(hash);
    uint32_t index = OpenHashing::HomeBucket(hash, mask);
    Bucket* firstDeleted = nullptr;
    for (uint32_t step = 1;; ++step)
    {
        Bucket& bucket = buckets[index];
        const uint32_t bucketTag = LoadRelaxed(&bucket.tag);
        if (bucketTag == tag && LoadRelaxed(&bucket.instanceID) == instanceID)
        {
            if (LoadRelaxed(&bucket.object) != object)
            {
                const EngineString message = FormatString(
                    "Instance id %d is already registered to another object; the new object was not registered.", instanceID);
                LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
            }
            return false;
        }
        // A deleted bucket can be reused, but probing goes on to an empty one first, since the id
        // may still sit further along.
        if (bucketTag == OpenHashing::kDeletedTag && firstDeleted == nullptr)
            firstDeleted = &bucket;
        if (bucketTag == OpenHashing::kEmptyTag)
        {
            Bucket* target = firstDeleted;
            if (target == nullptr)
            {
                target = &bucket;
                // Only taking an empty bucket costs budget. Probes stop at nothing but a match or
                // an empty bucket, so the array must never fill up.
                --m_InsertBudget;
            }
            WriteBucket(*target, tag, instanceID, object);
            __atomic_store_n(&m_Count, m_Count + 1, __ATOMIC_RELAXED);
            return true;
        }
        // The growing step reaches every bucket of a power-of-two array: from home 5 with mask 7
        // the order is 5, 6, 0, 3, 7, 4, 2, 1.
        index = (index + step) & mask;
    }
}

bool InstanceIDTable::Erase(int32_t instanceID, Object* object)
{
    ArrayHeader* header = m_Buckets;
    Bucket* buckets = BucketsOf(header);
    const uint32_t mask = header->mask;
    const uint32_t hash = HashInteger32(uint32_t(instanceID));
    const uint32_t tag = OpenHashing::TagFromHash(hash);
    uint32_t index = OpenHashing::HomeBucket(hash, mask);
    for (uint32_t step = 1;; ++step)
    {
        Bucket& bucket = buckets[index];
        const uint32_t bucketTag = LoadRelaxed(&bucket.tag);
        if (bucketTag == tag && LoadRelaxed(&bucket.instanceID) == instanceID)
        {
            // An object refused as a duplicate was never entered: the entry belongs
            // to the first object and stays.
            if (LoadRelaxed(&bucket.object) != object)
                return false;
            // Marking the bucket empty instead would cut the probe sequence of entries placed
            // beyond it, and they could no longer be found. The budget is not given back; a
            // rebuild recovers it.
            StoreRelease(&bucket.tag, OpenHashing::kDeletedTag);
            __atomic_store_n(&m_Count, m_Count - 1, __ATOMIC_RELAXED);
            __atomic_store_n(&m_Removals, m_Removals + 1, __ATOMIC_RELAXED);
            return true;
        }
        if (bucketTag == OpenHashing::kEmptyTag)
            return false;
        index = (index + step) & mask;
    }
}

void InstanceIDTable::Rebuild()
{
    ArrayHeader* old = m_Buckets;
    // The shared array counts as 0 buckets rather than 1, so nothing is copied from it.
    const uint32_t oldCount = old == SharedEmptyArray() ? 0 : old->mask + 1;
    const uint32_t newCount = OpenHashing::RebuiltBucketCount(oldCount, m_Count);
    ArrayHeader* header = AllocateArray(newCount);
    Bucket* buckets = BucketsOf(header);
    const uint32_t mask = newCount - 1;
    const Bucket* oldBuckets = BucketsOf(old);
    for (uint32_t i = 0; i < oldCount; ++i)
    {
        const Bucket& source = oldBuckets[i];
        if (source.tag >= OpenHashing::kDeletedTag)
            continue;
        // The stored tag stands in for the hash, which spares rehashing the id; this holds only
        // while HomeBucket gives the same bucket for both. Ids are unique already, so the first
        // empty bucket will do.
        uint32_t index = OpenHashing::HomeBucket(source.tag, mask);
        for (uint32_t step = 1; buckets[index].tag != OpenHashing::kEmptyTag; ++step)
            index = (index + step) & mask;
        buckets[index] = source;
    }
    // Deleted buckets were left behind, so the new budget depends on live entries alone.
    m_InsertBudget = OpenHashing::InsertBudgetFor(newCount, m_Count);
    // Publishing comes after the copy, so a reader that loads the new pointer also sees its filled
    // buckets.
    __atomic_store_n(&m_Buckets, header, __ATOMIC_RELEASE);

    if (old == SharedEmptyArray())
        return;
    if (CurrentThreadIsMainThread())
    {
        // The main thread is the only reader without the lock, and it is here.
        FreeArray(old);
        ReleaseRetiredBuckets();
        return;
    }
    // The main thread may still be probing the old array, so it stays intact, with its entries,
    // until that thread releases it.
    old->nextRetired = m_Retired;
    m_Retired = old;
    __atomic_store_n(&m_HasRetired, true, __ATOMIC_RELAXED);
}

void InstanceIDTable::ReleaseRetiredBuckets()
{
    ArrayHeader* header = m_Retired;
    m_Retired = nullptr;
    __atomic_store_n(&m_HasRetired, false, __ATOMIC_RELAXED);
    while (header != nullptr)
    {
        // The link lives inside the block about to be freed, so it is read first.
        ArrayHeader* next = header->nextRetired;
        FreeArray(header);
        header = next;
    }
}
