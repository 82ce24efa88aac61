/*
 * Keeps key and value pairs in one array that is sorted only when an ordered view is needed.
 * Insert and Remove set two flags: one makes the next Sort do its work, the other makes
 * GetContentHash recompute. Lookup, removal and comparison sort first, so even Find can move
 * entries and invalidate pointers it returned earlier.
 */
#include "Runtime/GI/Enlighten/SortedHashMap.h"

#include "Runtime/GI/Enlighten/SortedHashSet.h"
#include "Runtime/utilities/SpookyHash.h"

#include <algorithm>

namespace
{
bool KeyLess(const SortedHashMap::Entry& a, const SortedHashMap::Entry& b)
{
    return a.key < b.key;
}
} // namespace

void SortedHashMap::Insert(const Hash128& key, const Hash128& value)
{
    m_Entries.push_back(Entry{key, value});
    m_NeedsSort = true;
    m_HashStale = true;
}

void SortedHashMap::Sort()
{
    if (!m_NeedsSort)
        return;
    // Stability matters: std::unique keeps the first of equal keys, so the value inserted first
    // wins. A key inserted with value 1 and later with value 2 keeps 1.
    std::stable_sort(m_Entries.begin(), m_Entries.end(), KeyLess);
    Entry* last = std::unique(m_Entries.begin(), m_Entries.end(), [](const Entry& a, const Entry& b) { return a.key == b.key; });
    m_Entries.resize_uninitialized(size_t(last - m_Entries.begin()));
    m_NeedsSort = false;
}

const Hash128* SortedHashMap::Find(const Hash128& key)
{
    Sort();
    Entry* found = std::lower_bound(m_Entries.begin(), m_Entries.end(), Entry{key, Hash128()}, KeyLess);
    return found != m_Entries.end() && found->key == key ? &found->value : nullptr;
}

void SortedHashMap::Remove(const Hash128& key)
{
    Sort();
    Entry* found = std::lower_bound(m_Entries.begin(), m_Entries.end(), Entry{key, Hash128()}, KeyLess);
    if (found == m_Entries.end() || found->key != key)
        return;
    *found = m_Entries.back();
    m_Entries.resize_uninitialized(m_Entries.size() - 1);
    m_NeedsSort = true;
    m_HashStale = true;
}

Hash128 SortedHashMap::GetContentHash()
{
    if (!m_HashStale)
        return m_ContentHash;
    Sort();
    Hash128 hash;
    // Only keys are hashed, each seeded with the previous result, so the outcome depends on their
    // order and ignores the values.
    for (const Entry& entry : m_Entries)
        SpookyHash::Short16(&entry.key, &hash.u64[0], &hash.u64[1]);
    m_ContentHash = hash;
    m_HashStale = false;
    return hash;
}

size_t SortedHashMap::Difference(SortedHashSet& desired, dynamic_array<Hash128>& toAdd, dynamic_array<Entry>& toRemove)
{
    Sort();
    desired.Sort();
    const dynamic_array<Hash128>& keys = desired.Items();
    size_t i = 0;
    size_t j = 0;
    // Merges two sorted lists: entry keys 1 and 3 against desired keys 2 and 3 put the entry of 1
    // in toRemove and key 2 in toAdd.
    while (i < m_Entries.size() || j < keys.size())
    {
        if (j == keys.size() || (i < m_Entries.size() && m_Entries[i].key < keys[j]))
            toRemove.push_back(m_Entries[i++]);
        else if (i == m_Entries.size() || keys[j] < m_Entries[i].key)
            toAdd.push_back(keys[j++]);
        else
        {
            ++i;
            ++j;
        }
    }
    return toAdd.size() + toRemove.size();
}

void SortedHashMap::Deallocate()
{
    m_Entries.Deallocate();
    m_NeedsSort = false;
    m_ContentHash = Hash128();
    m_HashStale = false;
}
