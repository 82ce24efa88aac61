/*
 * Checks the two index copies used for batching against small arrays: one adds a base vertex to
 * each index, the other also rebases from a first vertex and joins triangle strips. Each output
 * has a spare element filled with 0xEEEE, which shows a write past the end.
 */
#include "Runtime/GfxDevice/DynamicBatchCopy.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(DynamicBatchCopyTest, IndicesGetTheBaseVertexAtEveryLength)
{
    // Lengths around the 8- and 32-index blocks, with a base that wraps 16-bit values.
    for (uint32_t count : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 71u})
    {
        std::vector<uint16_t> source(count), destination(count + 1, 0xEEEE);
        // The first index is 65500, and adding 40 wraps it to 4; the second has already wrapped to
        // 1 and becomes 41.
        for (uint32_t i = 0; i < count; ++i)
            source[i] = uint16_t(i * 37 + 65500);
        EXPECT_EQ(count, CopyIndicesWithBaseVertex(destination.data(), source.data(), count, 40));
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(uint16_t(source[i] + 40), destination[i]) << count << " " << i;
        EXPECT_EQ(0xEEEE, destination[count]);
        // In place: every index once.
        std::vector<uint16_t> inPlace(source);
        CopyIndicesWithBaseVertex(inPlace.data(), inPlace.data(), count, 40);
        EXPECT_EQ(std::vector<uint16_t>(destination.begin(), destination.begin() + count), inPlace) << count;
    }
}

TEST(DynamicBatchCopyTest, BatchIndicesJoinStripsAndEvenOutOddCounts)
{
    struct Case
    {
        std::vector<uint16_t> source;
        uint32_t byteOffset;
        uint32_t firstVertex;
        uint32_t outputBase;
        bool strip;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {{0, 1, 2}, 0, 0, 100, true, {42, 100, 100, 101, 102, 102}},
        {{0, 1, 2, 3}, 0, 0, 100, true, {42, 100, 100, 101, 102, 103}},
        {{5, 6, 7}, 0, 5, 0, true, {0, 1, 2, 2}},       // the first strip: no join
        {{9, 5, 6, 7}, 2, 5, 10, false, {10, 11, 12}},  // from byte 2, not a strip
        {{}, 0, 0, 100, true, {}},
    };
    for (const Case& test : cases)
    {
        // Five extra places: the index before the batch, two for a join, one to even out an odd
        // count, and the end marker. In the first case the join repeats 42 and then 100, and the
        // last index, 102, is doubled because 3 is odd.
        std::vector<uint16_t> out(test.source.size() + 5, 0xEEEE);
        out[0] = 42;
        const uint32_t count = uint32_t(test.source.size()) - test.byteOffset / 2;
        const uint32_t written = CopyBatchIndices(out.data() + 1, test.source.data(), test.byteOffset, count, test.firstVertex,
            test.outputBase, test.strip);
        EXPECT_EQ(test.expected, std::vector<uint16_t>(out.begin() + 1, out.begin() + 1 + long(written)));
        EXPECT_EQ(0xEEEE, out[1 + written]);
    }
}
}
