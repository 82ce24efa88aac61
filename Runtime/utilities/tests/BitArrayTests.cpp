/*
 * Checks the word-based bit array functions against results worked out by hand or by a plain
 * model. The range copy and move tests fill words with a repeatable pattern, unpack them into one
 * boolean per bit, apply the expected change to those booleans and compare all 256 bits. A write
 * outside the requested range therefore fails a test just as a wrong bit inside it does.
 */
#include "Runtime/utilities/BitArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// Bits as plain booleans, to compare against.
std::vector<bool> ToBools(const uint32_t* bits, uint32_t count)
{
    std::vector<bool> result(count);
    for (uint32_t i = 0; i < count; ++i)
        result[i] = BitArrayIsSet(bits, i);
    return result;
}

void FillPattern(uint32_t* words, uint32_t wordCount, uint32_t seed)
{
    // Unsigned arithmetic wraps, so a seed gives the same words on every run and a failing case
    // can be repeated.
    uint32_t x = seed;
    for (uint32_t i = 0; i < wordCount; ++i)
    {
        x = x * 1664525u + 1013904223u;
        words[i] = x;
    }
}

TEST(BitArray, WordCount)
{
    // Pairs of bit count and expected words, on both sides of each boundary: 32 bits fit one word,
    // 33 need a second.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {31, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(BitArrayWordCount(c[0]), c[1]) << c[0];
}

TEST(BitArray, AllocateGivesClearedWordsAndFreeResetsThePointer)
{
    // 100 bits round up to 4 words, and the loop below checks whole words, so the 28 spare bits
    // must be clear too.
    uint32_t* bits = BitArrayAllocate(100, kMemDefault);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bits) % 16, 0u);
    for (uint32_t i = 0; i < BitArrayWordCount(100); ++i)
        EXPECT_EQ(bits[i], 0u);
    BitArrayFree(bits, kMemDefault);
    EXPECT_EQ(bits, nullptr);
    BitArrayFree(bits, kMemDefault); // null is accepted
    EXPECT_EQ(bits, nullptr);
}

TEST(BitArray, SetRangeAcrossAWordBoundaryTouchesOnlyThoseBits)
{
    // Bits 30 to 33 are the top two of word 0 (0xC0000000) and the lowest two of word 1 (0x3). The
    // third word shows that nothing is written past the range.
    uint32_t bits[3] = {0, 0, 0};
    BitArraySetRange(bits, 30, 4, true);
    EXPECT_EQ(bits[0], 0xC0000000u);
    EXPECT_EQ(bits[1], 0x00000003u);
    EXPECT_EQ(bits[2], 0u);

    uint32_t ones[2] = {~0u, ~0u};
    BitArraySetRange(ones, 30, 4, false);
    EXPECT_EQ(ones[0], 0x3FFFFFFFu);
    EXPECT_EQ(ones[1], 0xFFFFFFFCu);

    BitArraySetRange(ones, 0, 0, false); // count 0 does nothing
    EXPECT_EQ(ones[0], 0x3FFFFFFFu);
}

TEST(BitArray, WholeWordOperationsCoverTheLastPartialWord)
{
    uint32_t bits[3] = {~0u, ~0u, ~0u};
    BitArrayClearAll(bits, 33);
    EXPECT_EQ(bits[0], 0u);
    EXPECT_EQ(bits[1], 0u); // also the 31 bits above bit 32
    EXPECT_EQ(bits[2], ~0u);

    // A count of 33 reaches one bit into word 1, yet that word is copied whole, so the destination
    // needs room for full words.
    const uint32_t source[2] = {0x12345678u, 0x9ABCDEF0u};
    uint32_t destination[3] = {0, 0, 0};
    BitArrayCopyAll(source, 33, destination);
    EXPECT_EQ(destination[0], source[0]);
    EXPECT_EQ(destination[1], source[1]);
    EXPECT_EQ(destination[2], 0u);

    // Set mask bits clear the target: ~0x0000FFFF leaves 0xFFFF0000. Bits 60 to 63 go as well,
    // though the count is 40, because the last word is handled whole.
    const uint32_t mask[2] = {0x0000FFFFu, 0xF0000000u};
    uint32_t target[2] = {~0u, ~0u};
    BitArrayClearMasked(mask, 40, target);
    EXPECT_EQ(target[0], 0xFFFF0000u);
    EXPECT_EQ(target[1], 0x0FFFFFFFu);
}

TEST(BitArray, CopyRangeMatchesABitByBitCopy)
{
    struct Case
    {
        uint32_t sourceFirst;
        uint32_t count;
        uint32_t destinationFirst;
    };
    const Case cases[] = {
        {3, 100, 35},  // same position within a word: word copies in the middle
        {3, 100, 4},   // different positions: bit by bit
        {0, 64, 0},    // both aligned, no partial words
        {0, 96, 32},
        {3, 125, 35},  // source end on a word boundary: no tail bits
        {31, 65, 63},  // one head bit
        {5, 63, 37},   // same position but below 64 bits
        {7, 1, 200},
        {0, 0, 10},
    };
    for (const Case& c : cases)
    {
        uint32_t source[8];
        uint32_t destination[8];
        // The two seeds differ in every case; with equal patterns, a copy between equal positions
        // would pass without doing anything.
        FillPattern(source, 8, 1 + c.sourceFirst);
        FillPattern(destination, 8, 99 + c.count);

        // The model starts from the old destination bits, so those outside the copied range must
        // survive.
        std::vector<bool> expected = ToBools(destination, 256);
        const std::vector<bool> sourceBits = ToBools(source, 256);
        for (uint32_t i = 0; i < c.count; ++i)
            expected[c.destinationFirst + i] = sourceBits[c.sourceFirst + i];

        BitArrayCopyRange(source, c.sourceFirst, c.count, destination, c.destinationFirst);
        EXPECT_EQ(ToBools(destination, 256), expected) << c.sourceFirst << " " << c.count << " " << c.destinationFirst;
        EXPECT_EQ(ToBools(source, 256), sourceBits);
    }
}

TEST(BitArray, MoveRangeHandlesOverlapInBothDirections)
{
    struct Case
    {
        uint32_t sourceFirst;
        uint32_t count;
        uint32_t destinationFirst;
    };
    // Moving up needs care: copying bit 0 to 1, then 1 to 2 from the low end would read bits
    // already overwritten.
    const Case cases[] = {
        {0, 10, 1},   // one bit up: must not smear bit 0 over the range
        {1, 10, 0},   // one bit down
        {3, 100, 40}, // across several words upward
        {40, 100, 3},
        {5, 20, 5},   // onto itself
    };
    for (const Case& c : cases)
    {
        uint32_t bits[8];
        FillPattern(bits, 8, 7 + c.count);
        // The model reads from this snapshot, not from the array being changed, so overlap cannot
        // affect the expected bits.
        const std::vector<bool> before = ToBools(bits, 256);
        std::vector<bool> expected = before;
        for (uint32_t i = 0; i < c.count; ++i)
            expected[c.destinationFirst + i] = before[c.sourceFirst + i];

        BitArrayMoveRange(bits, c.sourceFirst, c.count, c.destinationFirst);
        EXPECT_EQ(ToBools(bits, 256), expected) << c.sourceFirst << " " << c.count << " " << c.destinationFirst;
    }

    // A smearing move would set bits 1 to 10 as well and give 0x7FF.
    uint32_t single = 0x1u; // bit 0 set, bits 1..10 clear
    BitArrayMoveRange(&single, 0, 10, 1);
    EXPECT_EQ(single, 0x3u); // bit 0 kept, bit 1 took bit 0, bits 2..10 took clear bits
}
}
