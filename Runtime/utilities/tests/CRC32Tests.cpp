#include "Runtime/utilities/CRC32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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
}
