/*
 * Sorts 128-bit hashes and builds on that a set whose ordering work is put off. Changes mark the
 * set unsorted and its hash stale; reads that need order go through Sort, which also drops
 * duplicates, so size() may count duplicates until then. GetContentHash caches its result until
 * the next change. Difference and TakeAll sort the other set too.
 */
#include "Runtime/GI/Enlighten/SortedHashSet.h"

#include "Runtime/utilities/SpookyHash.h"

#include <algorithm>
#include <cstring>
#include <utility>

void SortHash128s(Hash128* items, size_t count)
{
    if (count < kRadixSortMinimum)
    {
        std::sort(items, items + count);
        return;
    }
    dynamic_array<Hash128> scratch(kMemTempAlloc);
    scratch.resize_uninitialized(count);
    // Least significant byte first over the first word: eight stable counting passes,
    // their histograms gathered in one read; a byte every item shares needs no pass.
    size_t histograms[8][256] = {};
    for (size_t i = 0; i < count; ++i)
    {
        const uint64_t word = items[i].u64[0];
        for (int pass = 0; pass < 8; ++pass)
            ++histograms[pass][(word >> (8 * pass)) & 0xFF];
    }
    Hash128* from = items;
    Hash128* to = scratch.data();
    for (int pass = 0; pass < 8; ++pass)
    {
        // The counts hold for every pass, since passes only reorder items. Testing the first item
        // is enough: if its digit's count equals the total, all items share that byte.
        size_t* histogram = histograms[pass];
        if (histogram[(from[0].u64[0] >> (8 * pass)) & 0xFF] == count)
            continue;
        // Counts become start positions: with 100 items of digit 0 and 200 of digit 1, digit 1
        // starts at 100.
        size_t offset = 0;
        for (int digit = 0; digit < 256; ++digit)
        {
            const size_t size = histogram[digit];
            histogram[digit] = offset;
            offset += size;
        }
        // Walking forward and advancing each start keeps items of equal digit in their order,
        // which preserves the sorting by the lower bytes.
        for (size_t i = 0; i < count; ++i)
            to[histogram[(from[i].u64[0] >> (8 * pass)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    // An odd number of executed passes leaves the result in the scratch array.
    if (from != items)
        memcpy(items, from, count * sizeof(Hash128));
    // Runs of equal first words in order of their second word.
    for (size_t first = 0; first < count;)
    {
        size_t last = first + 1;
        while (last < count && items[last].u64[0] == items[first].u64[0])
            ++last;
        if (last - first > 1)
            std::sort(items + first, items + last);
        first = last;
    }
}

void SortedHashSet::Sort()
{
    if (m_NeedsSort)
    {
        SortHash128s(m_Items.data(), m_Items.size());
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
    // The last item took the removed one's place, which avoids shifting the rest but breaks the
    // order, hence MarkChanged.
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
    // The total takes in whatever the arrays held on entry, so a caller who wants the number of
    // differences passes them empty.
    return toAdd.size() + toRemove.size();
}

void SortedHashSet::TakeAll(SortedHashSet& other)
{
    other.Sort();
    // Items already present here are appended again and stay doubled until the next Sort.
    for (const Hash128& item : other.m_Items)
        m_Items.push_back(item);
    other.m_Items.Deallocate();
    MarkChanged();
    other.MarkChanged();
}
