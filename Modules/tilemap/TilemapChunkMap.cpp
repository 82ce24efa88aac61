/*
 * Keeps chunks by coordinate and deletes them when they leave. Lookups, erasures and insertions
 * walk the same probe sequence, which ends at an empty bucket, so an erased bucket has to stay
 * marked as deleted for keys placed beyond it to be found. Tables are made in Rehash, which Insert
 * alone calls; Clear and the destructor go back to the shared static bucket.
 */
#include "Modules/tilemap/TilemapChunkMap.h"

#include "Modules/tilemap/TilemapRenderer.h"
#include "Runtime/memory/Allocation.h"

#include <new>

namespace
{
// What an empty map points at: one empty bucket, never written (the budget of 0 makes
// the first insertion allocate a table of its own).
const TilemapChunkMap::Bucket s_EmptyTable[1] = {{TilemapChunkMap::kEmptyTag, 0, 0, nullptr}};

TilemapChunkMap::Bucket* EmptyTable()
{
    return const_cast<TilemapChunkMap::Bucket*>(s_EmptyTable);
}

uint32_t TagOf(const TilemapChunkKey& key)
{
    // Clearing the two low bits caps a tag at 0xFFFFFFFC, below both markers, so tag >=
    // kDeletedTag singles out the free buckets.
    return HashTilemapChunkKey(key.cx, key.cy) & ~3u;
}
} // namespace

uint32_t HashTilemapChunkKey(int32_t cx, int32_t cy)
{
    // The cast through int64_t sign-extends: -1 becomes 64 one bits, some of which a >> 19 carries
    // into the 32 returned.
    const uint64_t x = uint64_t(int64_t(cx));
    const uint64_t y = uint64_t(int64_t(cy));
    const uint64_t a = x + (x << 12) + 0x7ED55D16u;
    const uint64_t b = (y ^ 0xC761C23Cu) ^ a ^ (a >> 19);
    const uint64_t c = b + (b << 5);
    return uint32_t(((c + 0x165667B1u) << 9) ^ (c + 0xE9F8CC1Du));
}

TilemapChunkMap::TilemapChunkMap(MemoryLabel label) : m_Buckets(EmptyTable()), m_Label(label) {}

TilemapChunkMap::~TilemapChunkMap()
{
    Clear();
}

TilemapChunkMap::Bucket* TilemapChunkMap::FindBucket(const TilemapChunkKey& key, uint32_t tag) const
{
    uint32_t index = (tag >> 3) & m_Mask;
    // The growing steps reach each bucket of a power-of-two table once: with 8 buckets, from 0,
    // they visit 0, 1, 3, 6, 2, 7, 5, 4.
    for (uint32_t step = 1; step <= m_Mask + 1; ++step)
    {
        Bucket& bucket = m_Buckets[index];
        if (bucket.tag == kEmptyTag)
            return nullptr;
        if (bucket.tag == tag && bucket.cx == key.cx && bucket.cy == key.cy)
            return &bucket;
        index = (index + step) & m_Mask;
    }
    return nullptr;
}

TilemapChunk* TilemapChunkMap::Find(const TilemapChunkKey& key) const
{
    const Bucket* bucket = FindBucket(key, TagOf(key));
    return bucket != nullptr ? bucket->chunk : nullptr;
}

void TilemapChunkMap::Insert(const TilemapChunkKey& key, TilemapChunk* chunk)
{
    if (m_FreeBudget == 0)
    {
        const uint32_t count = GetBucketCount();
        // At 64 buckets with the budget spent, 42 live entries double the table (126 >= 64), while
        // 20 keep its size (60 < 64) and regain a budget of 22.
        if (m_Buckets == EmptyTable())
            Rehash(kFirstBucketCount);
        else
            Rehash(m_Live * 3 >= count ? count * 2 : count);
    }
    const uint32_t tag = TagOf(key);
    uint32_t index = (tag >> 3) & m_Mask;
    Bucket* deleted = nullptr;
    // Needs no step limit: the budget leaves at least a third of the buckets empty.
    for (uint32_t step = 1;; ++step)
    {
        Bucket& bucket = m_Buckets[index];
        if (bucket.tag == kEmptyTag)
            break;
        if (bucket.tag == kDeletedTag && deleted == nullptr)
            deleted = &bucket;
        index = (index + step) & m_Mask;
    }
    // A deleted bucket on the way is reused; only an empty one spends the budget.
    Bucket* target = deleted;
    if (target == nullptr)
    {
        target = &m_Buckets[index];
        --m_FreeBudget;
    }
    *target = Bucket{tag, key.cx, key.cy, chunk};
    ++m_Live;
}

bool TilemapChunkMap::Erase(const TilemapChunkKey& key)
{
    Bucket* bucket = FindBucket(key, TagOf(key));
    if (bucket == nullptr)
        return false;
    TilemapChunk* chunk = bucket->chunk;
    // The budget is not given back, since a deleted bucket still lengthens probe walks.
    bucket->tag = kDeletedTag;
    bucket->chunk = nullptr;
    --m_Live;
    TilemapChunkDelete()(chunk);
    return true;
}

void TilemapChunkMap::Rehash(uint32_t bucketCount)
{
    // Allocated before the old table is touched, so a throw leaves the map as it was.
    Bucket* buckets = static_cast<Bucket*>(MallocWithLabel(sizeof(Bucket) * bucketCount, alignof(Bucket) > 16 ? alignof(Bucket) : 16, m_Label, 0, __FILE__, __LINE__));
    if (buckets == nullptr)
        throw std::bad_alloc();
    for (uint32_t i = 0; i < bucketCount; ++i)
        buckets[i] = Bucket{kEmptyTag, 0, 0, nullptr};
    const uint32_t mask = bucketCount - 1;
    for (uint32_t i = 0; i <= m_Mask; ++i)
    {
        const Bucket& bucket = m_Buckets[i];
        if (bucket.tag >= kDeletedTag)
            continue;
        uint32_t index = (bucket.tag >> 3) & mask;
        for (uint32_t step = 1; buckets[index].tag != kEmptyTag; ++step)
            index = (index + step) & mask;
        buckets[index] = bucket;
    }
    FreeTable();
    m_Buckets = buckets;
    m_Mask = mask;
    m_FreeBudget = size_t(bucketCount) * 2 / 3 - m_Live;
}

void TilemapChunkMap::FreeTable()
{
    if (m_Buckets != EmptyTable())
        FreeWithLabel(m_Buckets, m_Label);
    m_Buckets = EmptyTable();
    m_Mask = 0;
}

void TilemapChunkMap::Clear()
{
    // On an empty map the single static bucket is skipped as free, so the constant is not written.
    for (uint32_t i = 0; i <= m_Mask; ++i)
    {
        Bucket& bucket = m_Buckets[i];
        if (bucket.tag >= kDeletedTag)
            continue;
        TilemapChunk* chunk = bucket.chunk;
        bucket.tag = kDeletedTag;
        bucket.chunk = nullptr;
        TilemapChunkDelete()(chunk);
    }
    FreeTable();
    m_Live = 0;
    m_FreeBudget = 0;
}
