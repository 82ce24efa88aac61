#include "Runtime/utilities/CRC32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
uint32_t Checksum(const void* bytes, size_t length)
{
    return CRC32End(CRC32Update(CRC32Begin(), bytes, length));
}

TEST(CRC32, MatchesPublishedValues)
{
    struct Case
    {
        const char* text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"123456789", 0xCBF43926u}, // the check value of CRC-32/ISO-HDLC
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Checksum(c.text, strlen(c.text)), c.expected) << c.text;
}

TEST(CRC32, BeginAndEndAreComplements)
{
    EXPECT_EQ(CRC32Begin(), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32End(CRC32Begin()), 0u);
    EXPECT_EQ(CRC32Update(0x12345678u, "ignored", 0), 0x12345678u);
}

TEST(CRC32, SplittingAtAnyPointGivesTheWholeChecksum)
{
    uint8_t bytes[97];
    for (size_t i = 0; i < sizeof(bytes); ++i)
        bytes[i] = uint8_t(i * 37 + 11);
    const uint32_t whole = Checksum(bytes, sizeof(bytes));
    for (size_t split = 0; split <= sizeof(bytes); ++split)
    {
        uint32_t crc = CRC32Begin();
        crc = CRC32Update(crc, bytes, split);
        crc = CRC32Update(crc, bytes + split, sizeof(bytes) - split);
        EXPECT_EQ(CRC32End(crc), whole) << "split at " << split;
    }
}

// Two pieces' checksums joined give the checksum of the whole, for pieces of any
// length (empty ones, ones past a power of two, pieces longer than the first).
TEST(CRC32, CombinedPiecesGiveTheWholeChecksum)
{
    std::vector<uint8_t> bytes(300000);
    std::mt19937 random(11);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    struct Case
    {
        size_t first, second;
    };
    const Case cases[] = {{0, 0}, {0, 5}, {5, 0}, {1, 1}, {3, 4096}, {4096, 3}, {65536, 65537}, {100, 299900}, {131072, 131072}};
    for (const Case& c : cases)
    {
        const uint32_t whole = Checksum(bytes.data(), c.first + c.second);
        const uint32_t first = Checksum(bytes.data(), c.first);
        const uint32_t second = Checksum(bytes.data() + c.first, c.second);
        EXPECT_EQ(CRC32Combine(first, second, c.second), whole) << c.first << " + " << c.second;
    }
}

TEST(CRC32, EveryByteValueChangesTheChecksum)
{
    // All 256 single-byte inputs have distinct checksums: each table entry is used.
    uint32_t seen[256];
    for (int b = 0; b < 256; ++b)
    {
        const uint8_t byte = uint8_t(b);
        seen[b] = Checksum(&byte, 1);
        for (int earlier = 0; earlier < b; ++earlier)
            ASSERT_NE(seen[earlier], seen[b]) << earlier << " and " << b;
    }
}
// The byte-wise form, one reflected polynomial step per bit, with no tables: every
// faster route through CRC32Update must give exactly this register.
uint32_t ReferenceUpdate(uint32_t crc, const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= bytes[i];
        for (int step = 0; step < 8; ++step)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

TEST(CRC32, EveryLengthAndAlignmentMatchesTheBytewiseForm)
{
    constexpr size_t kMaxLength = 300;
    constexpr size_t kAlignments = 64;
    const std::vector<uint8_t> bytes = RandomBytes(kMaxLength + kAlignments, 7);
    const uint32_t starts[] = {CRC32Begin(), 0x00000000u, 0x9E3779B9u};
    for (size_t alignment = 0; alignment < kAlignments; ++alignment)
        for (size_t length = 0; length <= kMaxLength; ++length)
            for (uint32_t start : starts)
                ASSERT_EQ(CRC32Update(start, bytes.data() + alignment, length),
                          ReferenceUpdate(start, bytes.data() + alignment, length))
                    << "length " << length << ", offset " << alignment << ", start " << start;
}

TEST(CRC32, SplitUpdatesMatchTheBytewiseForm)
{
    // Every split of every length up to 300 (both halves take any path), and a long
    // buffer cut into uneven pieces.
    const std::vector<uint8_t> bytes = RandomBytes(301, 11);
    for (size_t length = 0; length <= 300; ++length)
    {
        const uint32_t whole = ReferenceUpdate(CRC32Begin(), bytes.data(), length);
        for (size_t split = 0; split <= length; ++split)
        {
            uint32_t crc = CRC32Update(CRC32Begin(), bytes.data(), split);
            crc = CRC32Update(crc, bytes.data() + split, length - split);
            ASSERT_EQ(crc, whole) << "length " << length << ", split at " << split;
        }
    }

    const std::vector<uint8_t> large = RandomBytes((1 << 20) + 13, 13);
    const uint32_t whole = ReferenceUpdate(CRC32Begin(), large.data(), large.size());
    EXPECT_EQ(CRC32Update(CRC32Begin(), large.data(), large.size()), whole);
    uint32_t crc = CRC32Begin();
    size_t position = 0;
    for (size_t piece = 1; position < large.size(); piece = piece * 3 + 1)
    {
        const size_t count = std::min(piece, large.size() - position);
        crc = CRC32Update(crc, large.data() + position, count);
        position += count;
    }
    EXPECT_EQ(crc, whole);
}
}

// UTF-16 units fed by their low bytes give the checksum of those bytes packed, for
// lengths on and off the eight-unit steps and the folded 16-unit lanes (from 64 units),
// and tell whether a unit was not ASCII, in the folded part too.
TEST(CRC32, UnitLowBytesMatchThePackedBytesAndTellNonASCIIUnits)
{
    std::vector<uint16_t> units;
    std::string bytes;
    for (size_t length = 0; length <= 150; ++length)
    {
        uint16_t bits = 0;
        const uint32_t fromUnits = CRC32End(CRC32UpdateUnitLowBytes(CRC32Begin(), units.data(), units.size(), bits));
        EXPECT_EQ(CRC32End(CRC32Update(CRC32Begin(), bytes.data(), bytes.size())), fromUnits) << length;
        EXPECT_LT(bits, 128u) << length;
        const char c = char('A' + length % 26);
        units.push_back(uint16_t(c));
        bytes.push_back(c);
    }
    for (size_t position : {0u, 7u, 8u, 40u, 63u, 70u, 100u, 149u})
    {
        std::vector<uint16_t> wide = units;
        wide[position] = 0x00E9;
        uint16_t bits = 0;
        CRC32UpdateUnitLowBytes(CRC32Begin(), wide.data(), wide.size(), bits);
        EXPECT_GE(bits, 128u) << position;
    }
}
