#include "Runtime/GI/Enlighten/SortedHashSet.h"

#include "Runtime/utilities/SpookyHash.h"

#include <algorithm>

void SortedHashSet::Sort()
{
    if (m_NeedsSort)
    {
        std::sort(m_Items.begin(), m_Items.end());
        Hash128* last = std::unique(m_Items.begin(), m_Items.end());
        m_Items.resize_uninitialized(size_t(last - m_Items.begin()));
    }
    m_NeedsSort = false;
}

bool SortedHashSet::Contains(const Hash128& hash)
{
    Sort();
    return std::binary_search(m_Items.begin(), m_Items.end(), hash);
}

void SortedHashSet::Remove(const Hash128& hash)
{
    Sort();
    Hash128* found = std::lower_bound(m_Items.begin(), m_Items.end(), hash);
    if (found == m_Items.end() || *found != hash)
        return;
    *found = m_Items.back();
    m_Items.resize_uninitialized(m_Items.size() - 1);
    MarkChanged();
}

Hash128 SortedHashSet::GetContentHash()
{
    if (!m_HashStale)
        return m_ContentHash;
    Sort();
    Hash128 hash;
    for (const Hash128& item : m_Items)
        SpookyHash::Short16(&item, &hash.u64[0], &hash.u64[1]);
    m_ContentHash = hash;
    m_HashStale = false;
    return hash;
}

size_t SortedHashSet::Difference(SortedHashSet& other, dynamic_array<Hash128>& toAdd, dynamic_array<Hash128>& toRemove)
{
    Sort();
    other.Sort();
    size_t i = 0;
    size_t j = 0;
    const size_t mine = m_Items.size();
    const size_t theirs = other.m_Items.size();
    while (i < mine || j < theirs)
    {
        if (j == theirs || (i < mine && m_Items[i] < other.m_Items[j]))
            toRemove.push_back(m_Items[i++]);
        else if (i == mine || other.m_Items[j] < m_Items[i])
            toAdd.push_back(other.m_Items[j++]);
        else
        {
            ++i;
            ++j;
        }
    }
    return toAdd.size() + toRemove.size();
}

void SortedHashSet::TakeAll(SortedHashSet& other)
{
    other.Sort();
    for (const Hash128& item : other.m_Items)
        m_Items.push_back(item);
    other.m_Items.Deallocate();
    MarkChanged();
    other.MarkChanged();
}
