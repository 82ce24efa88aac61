/*
 * Keeps one process-wide hash table that is keyed by the surface's address and yields the owning
 * render texture. The public calls load the table pointer, give up if it or the surface is null,
 * and then work under the table's spin lock: shared for lookups and the count, exclusive for
 * changes. The table's own methods take no lock, so they rely on the caller holding it. Create
 * must come before anything is stored, and Destroy discards all entries.
 */
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"

#include "Runtime/memory/Allocation.h"

#include <immintrin.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace
{
// Open addressing: a hash with its two low bits cleared, so it never equals the
// empty and erased marks; probes go 1, 2, 3 ... buckets further, which on a
// power-of-two table visits every bucket.
constexpr uint32_t kEmptyBucket = 0xFFFFFFFFu;
constexpr uint32_t kErasedBucket = 0xFFFFFFFEu;
constexpr uint32_t kInitialBuckets = 64;
// The lock word is 0 when free, the number of readers when positive, and this value while a writer
// holds it. Reader counts grow from 0, so they never meet a negative mark.
constexpr int32_t kWriterHolds = -15;

struct SurfaceBucket
{
    // Holds the hash or one of the two marks. Key and owner mean something only when it is not a
    // mark, since a fresh array has just this field set.
    uint32_t hash;
    uint64_t key;
    RenderTexture* owner;
};

// Only the low 32 bits of the address enter the hash, so different keys can share one and Lookup
// must compare the full key too. With the low bits cleared, each probe path starts at a bucket
// index that is a multiple of four.
uint32_t HashSurface(uint64_t key)
{
    return (uint32_t(key) * 0x5497FDB5u) & ~3u;
}

struct SurfaceTable
{
    SurfaceBucket* buckets = nullptr;
    uint32_t bucketCount = 0;
    uint32_t liveCount = 0;
    uint32_t erasedCount = 0;
    std::atomic<int32_t> lock{0};

    // The count must be a power of two, because the probes wrap with count - 1 as a mask.
    static SurfaceBucket* AllocateBuckets(uint32_t count)
    {
        SurfaceBucket* buckets = static_cast<SurfaceBucket*>(MallocWithLabel(sizeof(SurfaceBucket) * count, 16, kMemRenderer));
        for (uint32_t i = 0; i < count; ++i)
            buckets[i].hash = kEmptyBucket;
        return buckets;
    }

    // The bucket holding the key, or null.
    SurfaceBucket* Lookup(uint64_t key) const
    {
        const uint32_t hash = HashSurface(key);
        const uint32_t mask = bucketCount - 1;
        uint32_t index = hash & mask;
        // From bucket 8 the path runs 9, 11, 14, 18 and so on. An empty bucket ends the search, as
        // Place would have used it; an erased one is stepped over. The step limit ends the search
        // after one full tour.
        for (uint32_t step = 1; step <= bucketCount; ++step)
        {
            SurfaceBucket& bucket = buckets[index];
            if (bucket.hash == kEmptyBucket)
                return nullptr;
            if (bucket.hash == hash && bucket.key == key)
                return &bucket;
            index = (index + step) & mask;
        }
        return nullptr;
    }

    // Into a table known not to hold the key: the first free bucket on its path.
    void Place(uint64_t key, RenderTexture* owner)
    {
        const uint32_t hash = HashSurface(key);
        const uint32_t mask = bucketCount - 1;
        uint32_t index = hash & mask;
        // This loop has no step limit: it ends because Insert keeps at least a third of the
        // buckets empty.
        for (uint32_t step = 1; buckets[index].hash != kEmptyBucket && buckets[index].hash != kErasedBucket; ++step)
            index = (index + step) & mask;
        // Reusing an erased bucket turns it back into a live one, so it must leave the erased
        // count or it would be counted twice against the load limit.
        if (buckets[index].hash == kErasedBucket)
            --erasedCount;
        buckets[index] = SurfaceBucket{hash, key, owner};
        ++liveCount;
    }

    void Rebuild(uint32_t newCount)
    {
        SurfaceBucket* old = buckets;
        const uint32_t oldCount = bucketCount;
        // The new array, its size and the zeroed counts must be in place before the loop, since
        // Place writes through these fields and counts each entry again. The old array is read
        // until the end and freed last.
        buckets = AllocateBuckets(newCount);
        bucketCount = newCount;
        liveCount = 0;
        erasedCount = 0;
        for (uint32_t i = 0; i < oldCount; ++i)
        {
            if (old[i].hash != kEmptyBucket && old[i].hash != kErasedBucket)
                Place(old[i].key, old[i].owner);
        }
        FreeWithLabel(old, kMemRenderer);
    }

    void Insert(uint64_t key, RenderTexture* owner)
    {
        if (SurfaceBucket* bucket = Lookup(key))
        {
            bucket->owner = owner;
            return;
        }
        // At most two thirds of the buckets in use, erased ones included; a table
        // filled mostly by erased buckets is rebuilt at its size to drop them.
        const uint32_t limit = bucketCount * 2 / 3;
        // With 64 buckets the limit is 42, so an insert that finds 42 in use rebuilds first: to
        // 128 buckets when at least 21 are live, otherwise again at 64, which sheds the erased
        // ones.
        if (liveCount + erasedCount + 1 > limit)
            Rebuild(liveCount >= limit / 2 ? bucketCount * 2 : bucketCount);
        Place(key, owner);
    }

    void Erase(uint64_t key)
    {
        if (SurfaceBucket* bucket = Lookup(key))
        {
            // Marked erased rather than empty, because an empty bucket would cut the probe path of
            // other keys placed beyond it.
            bucket->hash = kErasedBucket;
            --liveCount;
            ++erasedCount;
        }
    }

    void LockForWriting()
    {
        int32_t expected = 0;
        while (!lock.compare_exchange_weak(expected, kWriterHolds, std::memory_order_acquire, std::memory_order_relaxed))
        {
            // A failed exchange overwrites the expected value with the one it saw; without this
            // reset the next try could succeed while readers or another writer hold the lock.
            expected = 0;
            _mm_pause();
        }
    }
    void UnlockForWriting() { lock.store(0, std::memory_order_release); }

    void LockForReading()
    {
        int32_t seen = lock.load(std::memory_order_relaxed);
        for (;;)
        {
            if (seen == kWriterHolds)
            {
                _mm_pause();
                seen = lock.load(std::memory_order_relaxed);
                continue;
            }
            // On failure the current value lands in seen, so the next round checks again for a
            // writer before adding a reader.
            if (lock.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
    }
    void UnlockForReading() { lock.fetch_sub(1, std::memory_order_release); }
};

std::atomic<SurfaceTable*> s_SurfaceTable{nullptr};

uint64_t KeyOf(const RenderSurfaceBase* surface)
{
    return uint64_t(reinterpret_cast<uintptr_t>(surface));
}
} // namespace

void RenderTextureSurfaceMap::Create()
{
    if (s_SurfaceTable.load(std::memory_order_acquire) != nullptr)
        return;
    SurfaceTable* table = new (MallocWithLabel(sizeof(SurfaceTable), alignof(SurfaceTable), kMemRenderer)) SurfaceTable;
    table->buckets = SurfaceTable::AllocateBuckets(kInitialBuckets);
    table->bucketCount = kInitialBuckets;
    // Published only once the buckets are ready; the release pairs with the acquire loads in the
    // other calls, so a thread that sees the pointer also sees the filled table.
    s_SurfaceTable.store(table, std::memory_order_release);
}

void RenderTextureSurfaceMap::Destroy()
{
    // The exchange hands the table to one caller only, so a repeated call finds null and frees
    // nothing.
    SurfaceTable* table = s_SurfaceTable.exchange(nullptr, std::memory_order_acq_rel);
    if (table == nullptr)
        return;
    FreeWithLabel(table->buckets, kMemRenderer);
    table->~SurfaceTable();
    FreeWithLabel(table, kMemRenderer);
}

bool RenderTextureSurfaceMap::Exists()
{
    return s_SurfaceTable.load(std::memory_order_acquire) != nullptr;
}

void RenderTextureSurfaceMap::Insert(const RenderSurfaceBase* surface, RenderTexture* owner)
{
    SurfaceTable* table = s_SurfaceTable.load(std::memory_order_acquire);
    if (table == nullptr || surface == nullptr)
        return;
    table->LockForWriting();
    table->Insert(KeyOf(surface), owner);
    table->UnlockForWriting();
}

void RenderTextureSurfaceMap::Erase(const RenderSurfaceBase* surface)
{
    SurfaceTable* table = s_SurfaceTable.load(std::memory_order_acquire);
    if (table == nullptr || surface == nullptr)
        return;
    table->LockForWriting();
    table->Erase(KeyOf(surface));
    table->UnlockForWriting();
}

RenderTexture* RenderTextureSurfaceMap::Find(const RenderSurfaceBase* surface)
{
    SurfaceTable* table = s_SurfaceTable.load(std::memory_order_acquire);
    if (table == nullptr || surface == nullptr)
        return nullptr;
    table->LockForReading();
    const SurfaceBucket* bucket = table->Lookup(KeyOf(surface));
    // The owner is copied out under the lock, because a later insert may rebuild the table and
    // free the array this bucket lies in.
    RenderTexture* owner = bucket != nullptr ? bucket->owner : nullptr;
    table->UnlockForReading();
    return owner;
}

unsigned RenderTextureSurfaceMap::GetCount()
{
    SurfaceTable* table = s_SurfaceTable.load(std::memory_order_acquire);
    if (table == nullptr)
        return 0;
    table->LockForReading();
    const unsigned count = table->liveCount;
    table->UnlockForReading();
    return count;
}
