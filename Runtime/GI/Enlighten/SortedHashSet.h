#pragma once

#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>

// Sorts in Hash128 order (first word, then second, both unsigned): std::sort for few
// items, a radix sort on the first word (ties then sorted by the second) from
// kRadixSortMinimum on. The same order either way.
constexpr size_t kRadixSortMinimum = 256;
void SortHash128s(Hash128* items, size_t count);

// A set of Hash128 sorted lazily, with a cached content hash so that two sets compare
// in one step. Insertion appends; sorting (and dropping duplicates) waits until a
// sorted view, a removal or the content hash needs it. Not thread-safe.
class SortedHashSet
{
public:
    // The cache's lasting sets take the Default label; a working set made for one call
    // (a desired key list) takes TempAlloc.
    explicit SortedHashSet(MemoryLabel label = kMemDefault)
        : m_Items(label)
    {
    }

    void Insert(const Hash128& hash)
    {
        m_Items.push_back(hash);
        MarkChanged();
    }
    // Absent hashes are ignored.
    void Remove(const Hash128& hash);
    void Sort();
    bool Contains(const Hash128& hash);
    // Zero for an empty set. Each item is hashed (SpookyHash 128) with the running
    // result as both seeds, from zero seeds.
    Hash128 GetContentHash();
    // Hashes only in `other` go to toAdd, hashes only here to toRemove; returns the
    // total of both. Sorts both sets.
    size_t Difference(SortedHashSet& other, dynamic_array<Hash128>& toAdd, dynamic_array<Hash128>& toRemove);

    // Appends every item of `other` (sorted first) and empties it, freeing its storage.
    void TakeAll(SortedHashSet& other);
    void MarkChanged()
    {
        m_NeedsSort = true;
        m_HashStale = true;
    }

    size_t size() const { return m_Items.size(); }
    bool empty() const { return m_Items.empty(); }
    // The items; sorted only after Sort.
    const dynamic_array<Hash128>& Items() const { return m_Items; }

private:
    dynamic_array<Hash128> m_Items;
    bool m_NeedsSort = false;
    Hash128 m_ContentHash;
    bool m_HashStale = false;
};
