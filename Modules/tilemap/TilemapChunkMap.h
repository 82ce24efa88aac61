#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>

struct TilemapChunk;

// A chunk coordinate: chunk (cx, cy) covers cells cx * sx to cx * sx + sx - 1 in x (and
// the same in y), every z.
struct TilemapChunkKey
{
    int32_t cx;
    int32_t cy;
    friend bool operator==(const TilemapChunkKey&, const TilemapChunkKey&) = default;
};

// The chunk map's hash of a coordinate.
uint32_t HashTilemapChunkKey(int32_t cx, int32_t cy);

// The chunks of one renderer by coordinate, owned by the map: an open-addressing table
// of a power-of-two number of buckets. A key starts at bucket (hash >> 3) and, on a
// collision, goes on by 1, 2, 3 ... buckets (wrapping) until an empty bucket ends the
// search. Inserting into an empty bucket spends one unit of a budget set at each
// rehash to two thirds of the buckets less the live entries; once it is spent the next
// insertion rehashes, doubling the table when at least a third of it is live and
// keeping its size otherwise (which drops the deleted buckets). The first table holds
// 64 buckets; an empty map allocates nothing. Tables are allocated under the label the
// map is made with (a throw of std::bad_alloc when that fails). Main thread.
class TilemapChunkMap
{
public:
    struct Bucket
    {
        // The hash with its two low bits cleared; kEmptyTag or kDeletedTag otherwise.
        uint32_t tag;
        int32_t cx;
        int32_t cy;
        TilemapChunk* chunk;
    };
    static constexpr uint32_t kEmptyTag = 0xFFFFFFFFu;
    static constexpr uint32_t kDeletedTag = 0xFFFFFFFEu;
    static constexpr uint32_t kFirstBucketCount = 64;

    explicit TilemapChunkMap(MemoryLabel label);
    // Frees every chunk and the table.
    ~TilemapChunkMap();
    TilemapChunkMap(const TilemapChunkMap&) = delete;
    TilemapChunkMap& operator=(const TilemapChunkMap&) = delete;

    size_t size() const { return m_Live; }
    bool empty() const { return m_Live == 0; }
    uint32_t GetBucketCount() const { return m_Mask + 1; }
    const Bucket* GetBuckets() const { return m_Buckets; }

    TilemapChunk* Find(const TilemapChunkKey& key) const;
    // Takes the chunk, whose key must not be in the map yet.
    void Insert(const TilemapChunkKey& key, TilemapChunk* chunk);
    // Frees the key's chunk and marks its bucket deleted; false when it is absent.
    bool Erase(const TilemapChunkKey& key);
    // Frees every chunk and the table: the map is empty and allocates nothing.
    void Clear();

    struct Entry
    {
        TilemapChunkKey key;
        TilemapChunk* chunk;
    };
    // Walks the live buckets in table order.
    class Iterator
    {
    public:
        Iterator(const Bucket* bucket, const Bucket* end) : m_Bucket(bucket), m_End(end) { SkipFree(); }
        Entry operator*() const { return Entry{TilemapChunkKey{m_Bucket->cx, m_Bucket->cy}, m_Bucket->chunk}; }
        Iterator& operator++()
        {
            ++m_Bucket;
            SkipFree();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_Bucket != other.m_Bucket; }

    private:
        void SkipFree()
        {
            while (m_Bucket != m_End && m_Bucket->tag >= kDeletedTag)
                ++m_Bucket;
        }
        const Bucket* m_Bucket;
        const Bucket* m_End;
    };
    Iterator begin() const { return Iterator(m_Buckets, m_Buckets + GetBucketCount()); }
    Iterator end() const { return Iterator(m_Buckets + GetBucketCount(), m_Buckets + GetBucketCount()); }

private:
    // The bucket holding the key, or null.
    Bucket* FindBucket(const TilemapChunkKey& key, uint32_t tag) const;
    void Rehash(uint32_t bucketCount);
    void FreeTable();

    Bucket* m_Buckets;
    uint32_t m_Mask = 0;
    size_t m_Live = 0;
    size_t m_FreeBudget = 0;
    MemoryLabel m_Label;
};
