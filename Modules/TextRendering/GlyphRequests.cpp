/*
 * Orders glyph cache keys and merges a batch of new ones into a sorted list without duplicates.
 * The merge relies on the comparison being a strict order, both for sorting and for telling equal
 * keys apart.
 */
#include "Modules/TextRendering/GlyphRequests.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{
// NaN sorts after every number and equals itself. With a plain less-than, NaN would be equivalent
// to every number, which breaks the ordering std::sort requires.
bool ScaleLess(float a, float b)
{
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}
} // namespace

bool GlyphRequestLess(const CharacterInfo& a, const CharacterInfo& b)
{
    if (a.index != b.index)
        return a.index < b.index;
    if (a.size != b.size)
        return a.size < b.size;
    if (a.style != b.style)
        return a.style < b.style;
    return ScaleLess(a.scale, b.scale);
}

void MergeGlyphRequests(dynamic_array<CharacterInfo>& requests, dynamic_array<CharacterInfo>& additions)
{
    // Two keys are equal when neither sorts before the other, so NaN scales match here although ==
    // would tell them apart.
    const auto equal = [](const CharacterInfo& a, const CharacterInfo& b) { return !GlyphRequestLess(a, b) && !GlyphRequestLess(b, a); };
    std::sort(additions.begin(), additions.end(), GlyphRequestLess);
    additions.erase(std::unique(additions.begin(), additions.end(), equal), additions.end());
    if (requests.empty())
    {
        requests.assign(additions.begin(), additions.end());
        return;
    }

    // Keep the additions the requests lack; both lists are sorted.
    CharacterInfo* kept = additions.begin();
    const CharacterInfo* present = requests.begin();
    // Both positions only move forward, so one pass is enough. Requests 1, 3, 5 with additions 3,
    // 4 keep only 4, and the merge below gives 1, 3, 4, 5.
    for (CharacterInfo* key = additions.begin(); key != additions.end(); ++key)
    {
        while (present != requests.end() && GlyphRequestLess(*present, *key))
            ++present;
        if (present != requests.end() && !GlyphRequestLess(*key, *present))
            continue;
        *kept++ = *key;
    }
    additions.erase(kept, additions.end());
    if (additions.empty())
        return;

    // Kept as a count because the insert may reallocate and leave earlier pointers dangling.
    const size_t before = requests.size();
    requests.insert(requests.end(), additions.begin(), additions.end());
    std::inplace_merge(requests.begin(), requests.begin() + before, requests.end(), GlyphRequestLess);
}
