/*
 * Checks the copying of 16-bit indices with a base vertex added to each: plain copies of lengths
 * around the block sizes, and triangle strips joined to the indices a batch already holds.
 */
#include "Runtime/renderers/DynamicBatchCopy.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(DynamicBatchCopyTest, IndicesGetTheBaseVertexAtEveryLength)
{
    // Lengths around the 8- and 32-index blocks, with a base that wraps 16-bit values.
    for (uint32_t count : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 33u, 71u})
    {
        // One element more than the copy may touch; its 0xEEEE must survive.
        std::vector<uint16_t> source(count), destination(count + 1, 0xEEEE);
        // The second value would be 65537 and is stored as 1.
        for (uint32_t i = 0; i < count; ++i)
            source[i] = uint16_t(i * 37 + 65500);
        EXPECT_EQ(count, CopyIndicesWithBaseVertex(destination.data(), source.data(), count, 40));
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(uint16_t(source[i] + 40), destination[i]) << count << " " << i;
        EXPECT_EQ(0xEEEE, destination[count]);
    }
}

TEST(DynamicBatchCopyTest, JoinedStripsRepeatIndicesAndKeepTheirWinding)
{
    struct Case
    {
        std::vector<uint16_t> before;
        std::vector<uint16_t> expected;
    };
    const uint16_t strip[4] = {0, 1, 2, 3};
    const Case cases[] = {
        {{}, {10, 11, 12, 13}},
        {{0, 1, 2, 3}, {3, 10, 10, 11, 12, 13}},
        {{0, 1, 2}, {2, 2, 10, 10, 11, 12, 13}},
    };
    for (const Case& test : cases)
    {
        std::vector<uint16_t> out(test.before);
        out.resize(test.before.size() + 8);
        // The count of earlier indices decides the joint: after 4, two repeats are enough; after
        // 3, a third one puts the new strip on an even position.
        const uint32_t written = CopyStripIndicesWithBaseVertex(out.data() + test.before.size(), strip, 4, 10,
            uint32_t(test.before.size()));
        EXPECT_EQ(std::vector<uint16_t>(out.begin() + long(test.before.size()), out.begin() + long(test.before.size() + written)),
            test.expected);
        // Every triangle of the joined strip starts on an even position.
        EXPECT_EQ(0u, (test.before.size() + written - 4) % 2);
    }
}
}
