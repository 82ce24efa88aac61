#pragma once

#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>
#include <cstring>

// Robert Jenkins' 32-bit integer hash; all arithmetic modulo 2^32, shifts logical.
inline uint32_t HashInteger32(uint32_t a)
{
    a = (a + 0x7ED55D16u) + (a << 12);
    a = (a ^ 0xC761C23Cu) ^ (a >> 19);
    a = (a + 0x165667B1u) + (a << 5);
    a = (a + 0xD3A2646Cu) ^ (a << 9);
    a = (a + 0xFD7046C5u) + (a << 3);
    a = (a ^ 0xB55A4F09u) ^ (a >> 16);
    return a;
}

// FNV-1a over the bytes of a zero-terminated string.
inline uint32_t HashStringFNV1a(const char* text)
{
    uint32_t h = 0x811C9DC5u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        h = (h ^ *p) * 16777619u;
    return h;
}

// The scheme shared by the engine's open-addressing tables. Buckets are {tag, key,
// value}; the tag is the key's hash with its two low bits cleared, so real tags never
// equal the two markers. The home bucket is (hash >> shift) & (n - 1), the shift being
// the map's own (3 for most tables), and probing moves 1, 2, 3 ...
// buckets further each step. Inserting into an empty bucket spends one unit of the
// insert budget; when the budget is gone the table is rebuilt before the next
// insertion, at the same size when fewer than a third of the buckets are live, else
// at twice the size. Rebuilding reuses the stored tags: nothing is rehashed.
namespace OpenHashing
{
constexpr uint32_t kEmptyTag = 0xFFFFFFFFu;
constexpr uint32_t kDeletedTag = 0xFFFFFFFEu;
constexpr uint32_t kFirstAllocationBuckets = 64;

inline uint32_t TagFromHash(uint32_t hash) { return hash & ~3u; }
inline uint32_t HomeBucket(uint32_t hashOrTag, uint32_t mask, uint32_t shift = 3) { return (hashOrTag >> shift) & mask; }
// Fetches the cache line of p in the state that lets this core write it: a line
// another core wrote last then costs one transfer, not a read and then an upgrade.
// PREFETCHW is a no-op on x86-64 processors without it; a hint only, like any prefetch.
inline void PrefetchForWriting(const void* p)
{
#if defined(__x86_64__)
    __asm__ volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1);
#endif
}
inline int32_t InsertBudgetFor(uint32_t bucketCount, uint32_t count) { return int32_t(uint64_t(bucketCount) * 2 / 3) - int32_t(count); }
// The bucket count of the rebuilt table; 0 buckets means never allocated.
inline uint32_t RebuiltBucketCount(uint32_t bucketCount, uint32_t count)
{
    if (bucketCount == 0)
        return kFirstAllocationBuckets;
    if (uint64_t(count) * 2 < uint64_t(bucketCount) * 2 / 3)
        return bucketCount;
    return bucketCount * 2;
}
}

// Keys of integers: Jenkins hash, compared by value.
template<typename Key>
struct IntegerHashTraits
{
    static uint32_t Hash(Key key) { return HashInteger32(uint32_t(key)); }
    static bool Equal(Key stored, Key probe) { return stored == probe; }
};

// Keys of C strings: FNV-1a hash; equal when the pointers are the same or the texts
// compare equal (callers usually pass the stored pointer itself).
struct CStringHashTraits
{
    static uint32_t Hash(const char* key) { return HashStringFNV1a(key); }
    static bool Equal(const char* stored, const char* probe) { return stored == probe || strcmp(stored, probe) == 0; }
};

// Open-addressing map for small bitwise-copyable keys and values. It starts without
// buckets; the first insertion allocates 64 under the map's label. Not thread-safe.
// HomeShift picks which bits of the hash choose the home bucket.
template<typename Key, typename Value, typename Traits = IntegerHashTraits<Key>, uint32_t HomeShift = 3>
class OpenHashMap
{
public:
    struct Bucket
    {
        uint32_t tag;
        Key key;
        Value value;

        bool IsLive() const { return tag < OpenHashing::kDeletedTag; }
    };

    explicit OpenHashMap(MemoryLabel label = kMemHashMap) : m_Label(label) {}
    ~OpenHashMap() { FreeBuckets(); }
    OpenHashMap(const OpenHashMap&) = delete;
    OpenHashMap& operator=(const OpenHashMap&) = delete;

    uint32_t size() const { return m_Count; }
    bool empty() const { return m_Count == 0; }
    uint32_t bucket_count() const { return m_Buckets == EmptyBuckets() ? 0 : m_BucketMask + 1; }
    int32_t insert_budget() const { return m_InsertBudget; }

    Value* Find(const Key& key)
    {
        Bucket* bucket = FindBucket(key, Traits::Hash(key));
        return bucket != nullptr ? &bucket->value : nullptr;
    }
    const Value* Find(const Key& key) const { return const_cast<OpenHashMap*>(this)->Find(key); }

    // A hint that the key is about to be looked up or written: its home bucket is
    // fetched into the cache meanwhile. Reads and changes nothing.
    void Prefetch(const Key& key) const
    {
        OpenHashing::PrefetchForWriting(&m_Buckets[OpenHashing::HomeBucket(Traits::Hash(key), m_BucketMask, HomeShift)]);
    }

    // Returns the value of the key, inserting a copy of initial when the key is new.
    // inserted tells which happened.
    Value& FindOrInsert(const Key& key, const Value& initial, bool* inserted = nullptr)
    {
        if (m_InsertBudget == 0)
            Rebuild();
        const uint32_t hash = Traits::Hash(key);
        const uint32_t tag = OpenHashing::TagFromHash(hash);
        const uint32_t mask = m_BucketMask;
        uint32_t index = OpenHashing::HomeBucket(hash, mask, HomeShift);
        Bucket* firstDeleted = nullptr;
        for (uint32_t step = 1;; ++step)
        {
            Bucket& bucket = m_Buckets[index];
            if (bucket.tag == tag && Traits::Equal(bucket.key, key))
            {
                if (inserted != nullptr)
                    *inserted = false;
                return bucket.value;
            }
            if (bucket.tag == OpenHashing::kDeletedTag && firstDeleted == nullptr)
                firstDeleted = &bucket;
            if (bucket.tag == OpenHashing::kEmptyTag)
            {
                Bucket* target = firstDeleted;
                if (target == nullptr)
                {
                    target = &bucket;
                    --m_InsertBudget;
                }
                target->tag = tag;
                target->key = key;
                target->value = initial;
                ++m_Count;
                if (inserted != nullptr)
                    *inserted = true;
                return target->value;
            }
            index = (index + step) & mask;
        }
    }

    // Maps the key to the value, replacing an existing value.
    void Set(const Key& key, const Value& value)
    {
        bool inserted = false;
        Value& stored = FindOrInsert(key, value, &inserted);
        if (!inserted)
            stored = value;
    }

    bool Erase(const Key& key)
    {
        Bucket* bucket = FindBucket(key, Traits::Hash(key));
        if (bucket == nullptr)
            return false;
        EraseBucket(bucket);
        return true;
    }

    // The live bucket of the key, or null; valid until the map next changes. With
    // EraseBucket a found entry is looked at and then removed with one probe.
    Bucket* FindLiveBucket(const Key& key) { return FindBucket(key, Traits::Hash(key)); }
    void EraseBucket(Bucket* bucket)
    {
        bucket->tag = OpenHashing::kDeletedTag;
        --m_Count;
    }

    // Makes room for `count` live keys in all: when the current buckets could not hold
    // them within the insert budget, the table is rebuilt once at the smallest doubling
    // of 64 buckets that can, so a bulk insertion grows it once instead of step by step.
    // The rules above still hold afterwards.
    void Reserve(uint32_t count)
    {
        if (count <= m_Count)
            return;
        uint32_t newCount = OpenHashing::kFirstAllocationBuckets;
        while (uint64_t(newCount) * 2 / 3 < count)
        {
            if (newCount >= 0x80000000u)
                return;
            newCount *= 2;
        }
        if (newCount <= bucket_count())
        {
            // Big enough, but the budget may be spent on deleted buckets.
            if (m_InsertBudget >= int32_t(count - m_Count))
                return;
        }
        RebuildTo(newCount > bucket_count() ? newCount : bucket_count(), true);
    }

    // Frees the buckets; the map is as new.
    void Clear()
    {
        FreeBuckets();
        m_Buckets = EmptyBuckets();
        m_BucketMask = 0;
        m_Count = 0;
        m_InsertBudget = 0;
    }

    // Calls function(bucket) for every live bucket in bucket order.
    template<typename Function>
    void ForEach(Function&& function)
    {
        if (m_Buckets == EmptyBuckets())
            return;
        for (uint32_t i = 0; i <= m_BucketMask; ++i)
            if (m_Buckets[i].IsLive())
                function(m_Buckets[i]);
    }
    template<typename Function>
    void ForEach(Function&& function) const
    {
        const_cast<OpenHashMap*>(this)->ForEach([&](const Bucket& bucket) { function(bucket); });
    }

private:
    static Bucket* EmptyBuckets()
    {
        static Bucket s_Empty = {OpenHashing::kEmptyTag, Key(), Value()};
        return &s_Empty;
    }

    Bucket* FindBucket(const Key& key, uint32_t hash)
    {
        const uint32_t tag = OpenHashing::TagFromHash(hash);
        const uint32_t mask = m_BucketMask;
        uint32_t index = OpenHashing::HomeBucket(hash, mask, HomeShift);
        for (uint32_t step = 1;; ++step)
        {
            Bucket& bucket = m_Buckets[index];
            if (bucket.tag == tag && Traits::Equal(bucket.key, key))
                return &bucket;
            if (bucket.tag == OpenHashing::kEmptyTag)
                return nullptr;
            index = (index + step) & mask;
        }
    }

    void Rebuild() { RebuildTo(OpenHashing::RebuiltBucketCount(bucket_count(), m_Count)); }

    // prepare: the table is about to be filled in bulk (Reserve), so its pages are
    // backed at once rather than faulted in one by one.
    void RebuildTo(uint32_t newCount, bool prepare = false)
    {
        Bucket* buckets = static_cast<Bucket*>(MallocWithLabel(sizeof(Bucket) * newCount, alignof(Bucket), m_Label, 0, __FILE__, __LINE__));
        if (prepare)
            PrepareBlockForWriting(buckets, sizeof(Bucket) * size_t(newCount));
        for (uint32_t i = 0; i < newCount; ++i)
            buckets[i].tag = OpenHashing::kEmptyTag;
        const uint32_t newMask = newCount - 1;
        ForEach([&](const Bucket& old) {
            uint32_t index = OpenHashing::HomeBucket(old.tag, newMask, HomeShift);
            for (uint32_t step = 1; buckets[index].tag != OpenHashing::kEmptyTag; ++step)
                index = (index + step) & newMask;
            buckets[index] = old;
        });
        FreeBuckets();
        m_Buckets = buckets;
        m_BucketMask = newMask;
        m_InsertBudget = OpenHashing::InsertBudgetFor(newCount, m_Count);
    }

    void FreeBuckets()
    {
        if (m_Buckets != EmptyBuckets())
            FreeWithLabel(m_Buckets, m_Label);
    }

    Bucket* m_Buckets = EmptyBuckets();
    uint32_t m_BucketMask = 0;
    uint32_t m_Count = 0;
    int32_t m_InsertBudget = 0;
    MemoryLabel m_Label;
};
