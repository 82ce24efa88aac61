#pragma once

#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

// The manager's added systems or probe sets: {data key, GUID} entries sorted lazily
// by key (duplicate keys dropped), with the content hash of the keys (the same chain
// as SortedHashSet's) so that a desired key set compares in one step.
class SortedHashSet;

class SortedHashMap
{
public:
    struct Entry
    {
        Hash128 key;
        Hash128 value;
    };

    SortedHashMap()
        : m_Entries(kMemDefault)
    {
    }

    void Insert(const Hash128& key, const Hash128& value);
    void Remove(const Hash128& key);
    // The GUID of a key, or null.
    const Hash128* Find(const Hash128& key);
    void Sort();
    Hash128 GetContentHash();
    // Keys only in `desired` go to toAdd, entries whose key is not there to toRemove.
    size_t Difference(SortedHashSet& desired, dynamic_array<Hash128>& toAdd, dynamic_array<Entry>& toRemove);
    const dynamic_array<Entry>& Entries()
    {
        Sort();
        return m_Entries;
    }
    size_t size() const { return m_Entries.size(); }
    void Deallocate();

private:
    dynamic_array<Entry> m_Entries;
    bool m_NeedsSort = false;
    Hash128 m_ContentHash;
    bool m_HashStale = false;
};
