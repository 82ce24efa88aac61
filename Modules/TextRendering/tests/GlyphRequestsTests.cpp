/*
 * Compares MergeGlyphRequests with a simple reference that inserts one key at a time. Both start
 * from the same sorted list without repeats and the same additions in text order, and must agree
 * on the final list and on which keys were new. The random generator has a fixed seed, so a
 * failing case can be repeated.
 */
#include "Modules/TextRendering/GlyphRequests.h"

#include "Runtime/memory/MemoryLabel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
// The one-key-at-a-time form the merge replaces: each key found by binary search and
// inserted into the sorted list unless already present.
bool InsertOne(std::vector<CharacterInfo>& requests, const CharacterInfo& key)
{
    // The list must already be sorted by KeyLess. The search then stops at the first key not less
    // than the new one, the only place an equal key can be, and inserting there keeps the order.
    auto at = std::lower_bound(requests.begin(), requests.end(), key, [](const CharacterInfo& a, const CharacterInfo& b) { return a.KeyLess(b); });
    if (at != requests.end() && at->KeyEquals(key))
        return false;
    requests.insert(at, key);
    return true;
}

CharacterInfo Key(int32_t index, int32_t size, uint32_t style, float scale, float advance = 0.0f)
{
    CharacterInfo key;
    key.index = index;
    key.size = size;
    key.style = style;
    key.scale = scale;
    key.advance = advance;
    return key;
}

// Works on copies, since the merge changes both arrays: the first becomes the full list and the
// second shrinks to the keys that were new.
std::vector<CharacterInfo> Merged(const std::vector<CharacterInfo>& start, const std::vector<CharacterInfo>& additions,
    std::vector<CharacterInfo>* added)
{
    dynamic_array<CharacterInfo> requests(kMemTempAlloc);
    requests.assign(start.data(), start.data() + start.size());
    dynamic_array<CharacterInfo> keys(kMemTempAlloc);
    keys.assign(additions.data(), additions.data() + additions.size());
    MergeGlyphRequests(requests, keys);
    if (added != nullptr)
        added->assign(keys.begin(), keys.end());
    return std::vector<CharacterInfo>(requests.begin(), requests.end());
}

void ExpectSameKeys(const std::vector<CharacterInfo>& expected, const std::vector<CharacterInfo>& actual)
{
    // A size mismatch leaves this helper before the loop can index past the shorter list.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_TRUE(expected[i].KeyEquals(actual[i])) << "at " << i;
}

// The merge gives the insertion's list and reports exactly the keys the insertion
// called new, over texts of repeats, several sizes and styles, and a non-empty start.
TEST(GlyphRequestsTest, MergeMatchesOneByOneInsertion)
{
    struct Case
    {
        const char* name;
        int distinctCodes;
        int length;
        int sizes;
        int styles;
        int startLength;
    };
    const Case cases[] = {
        {"empty text", 10, 0, 1, 1, 0},
        {"one character repeated", 1, 50, 1, 1, 0},
        {"ascii text", 95, 400, 1, 1, 0},
        {"tag sizes and styles", 40, 300, 3, 4, 0},
        {"added to this frame's characters", 60, 200, 2, 2, 80},
        {"all distinct", 5000, 5000, 1, 1, 0},
    };
    std::mt19937 random(89);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto draw = [&](int count, float advance) {
            std::vector<CharacterInfo> keys;
            for (int i = 0; i < count; i++)
            {
                // When all codes must differ they are computed, not drawn. 7919 is odd and so
                // shares no factor with 65536, which means no code repeats for i below 65536. The
                // codes also come unsorted: i = 8 gives 63352, i = 9 gives 5735.
                const int32_t index = c.distinctCodes == c.length ? i * 7919 % 65536 : int32_t(random() % uint32_t(c.distinctCodes));
                keys.push_back(Key(index, 16 + int32_t(random() % uint32_t(c.sizes)) * 8, random() % uint32_t(c.styles), 1.0f, advance + float(i)));
            }
            return keys;
        };
        // Built through the reference so that the start is sorted and free of repeats even though
        // the draw is neither.
        std::vector<CharacterInfo> start;
        for (const CharacterInfo& key : draw(c.startLength, 1000.0f))
            InsertOne(start, key);
        const std::vector<CharacterInfo> text = draw(c.length, 0.0f);

        std::vector<CharacterInfo> expected = start;
        std::vector<CharacterInfo> expectedNew;
        for (const CharacterInfo& key : text)
            if (InsertOne(expected, key))
                expectedNew.push_back(key);
        // The new keys were gathered in text order, while the merge reports them sorted.
        std::sort(expectedNew.begin(), expectedNew.end(), [](const CharacterInfo& a, const CharacterInfo& b) { return a.KeyLess(b); });

        std::vector<CharacterInfo> added;
        ExpectSameKeys(expected, Merged(start, text, &added));
        ExpectSameKeys(expectedNew, added);
    }
}

// Scales order the keys last; a NaN scale sorts after every number and is one key,
// so the order stays strict whatever the layout's pixel unit is.
TEST(GlyphRequestsTest, NanScalesSortLastAsOneKey)
{
    // A plain < is false both ways for NaN, which would make it equivalent to every number and
    // break the strict order that sorting and binary search need.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<CharacterInfo> added;
    const std::vector<CharacterInfo> merged =
        Merged({Key(65, 16, 0, 1.0f)}, {Key(65, 16, 0, nan), Key(65, 16, 0, 2.0f), Key(65, 16, 0, nan), Key(65, 16, 0, 0.5f)}, &added);
    ASSERT_EQ(4u, merged.size());
    EXPECT_EQ(0.5f, merged[0].scale);
    EXPECT_EQ(1.0f, merged[1].scale);
    EXPECT_EQ(2.0f, merged[2].scale);
    EXPECT_TRUE(std::isnan(merged[3].scale));
    // Of the four additions the two NaN keys count once, leaving 0.5, 2 and NaN; with the starting
    // 1.0 the list has four.
    EXPECT_EQ(3u, added.size());
}
} // namespace
