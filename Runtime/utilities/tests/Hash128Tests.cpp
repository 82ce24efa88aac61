/*
 * Covers the 128-bit hash value with its text form, and the CRC32 and ASCII helpers for strings.
 * The hash is viewed as bytes, 32-bit or 64-bit words over the same memory, and its text prints
 * the bytes in memory order, so these tests hold on little-endian targets. Script strings come
 * from a fake runtime that counts conversions, which shows the path a checksum took.
 */
#include "Runtime/utilities/Hash128.h"

#include "Runtime/utilities/StringChecksums.h"
#include "Runtime/utilities/tests/FakeScriptingStrings.h"
#include "Runtime/utilities/tests/UtilitiesTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
TEST(Hash128, ZeroValueMeansNoHash)
{
    const Hash128 zero;
    EXPECT_FALSE(zero.IsValid());
    for (uint8_t b : zero.bytes)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(Text(Hash128ToString(zero)), std::string(32, '0'));
    EXPECT_EQ(Hash128ToString(zero).get_memory_label(), kMemString);
    // One set bit in the second half is enough, so validity has to look at both 64-bit halves.
    EXPECT_TRUE(Hash128(0, 1).IsValid());
}

TEST(Hash128, WordsAndBytesShareMemoryInLittleEndianOrder)
{
    Hash128 hash;
    // The lowest byte, 0x01, is stored first, so the text starts "01020304" although the word
    // reads 0x04030201. The other words start as zero, hence the equal 64-bit value.
    hash.u32[0] = 0x04030201u;
    EXPECT_EQ(hash.bytes[0], 0x01);
    EXPECT_EQ(hash.bytes[3], 0x04);
    EXPECT_EQ(hash.u64[0], 0x04030201ull);
    EXPECT_EQ(Text(Hash128ToString(hash)), "01020304000000000000000000000000");
    EXPECT_EQ(Text(Hash128ToString(0x04030201u, 0, 0, 0xF0DEBC9Au)), "01020304" "0000000000000000" "9abcdef0");
}

TEST(Hash128, StringToHash128ParsesDigitPairs)
{
    struct Case
    {
        const char* text;
        const char* expected; // Hash128ToString of the result
    };
    // Parsing takes two characters per byte. "abc" has one full pair, so only the first byte is
    // set, to 0xab, and "g1" reads as 0 and 1, giving 0x01.
    const Case cases[] = {
        {"0123456789abcdefFEDCBA9876543210", "0123456789abcdeffedcba9876543210"},
        {"zz", "00000000000000000000000000000000"},   // other characters count as 0
        {"abc", "ab000000000000000000000000000000"},  // odd last digit ignored
        {"a", "00000000000000000000000000000000"},    // below two characters
        {"", "00000000000000000000000000000000"},
        {"0123456789abcdef0123456789abcdef77", "0123456789abcdef0123456789abcdef"}, // at most 16 pairs
        {"g1G1", "01010000000000000000000000000000"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Text(Hash128ToString(StringToHash128(c.text, strlen(c.text)))), c.expected) << c.text;
        EXPECT_EQ(StringToHash128(EngineString(c.text)), StringToHash128(c.text, strlen(c.text))) << c.text;
    }

    const Hash128 parsed = StringToHash128(EngineString("0123456789abcdefFEDCBA9876543210"));
    // The first digit of a pair is the high half of the byte, so "23" is 0x23, and capitals count
    // the same as small letters.
    const uint8_t expected[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    EXPECT_EQ(memcmp(parsed.bytes, expected, 16), 0);
}

TEST(Hash128, TextFormRoundTrips)
{
    Hash128 hash(0x0123456789abcdefull, 0xfedcba9876543210ull);
    EXPECT_EQ(StringToHash128(Hash128ToString(hash)), hash);
}

TEST(Hash128, FoldXorsTheFourWords)
{
    Hash128 hash;
    // The words have 1, 2, 4 and 8 in each digit, so no bit is shared: leaving any word out of the
    // fold would clear its bit in every digit of the result.
    hash.u32[0] = 0x11111111u;
    hash.u32[1] = 0x22222222u;
    hash.u32[2] = 0x44444444u;
    hash.u32[3] = 0x88888888u;
    EXPECT_EQ(Hash128Fold(hash), 0xFFFFFFFFu);
    EXPECT_EQ(Hash128Fold(Hash128()), 0u);
}

TEST(StringChecksums, CRC32OfCString)
{
    EXPECT_EQ(ComputeCRC32OfString(nullptr), 0u);
    EXPECT_EQ(ComputeCRC32OfString(""), 0u);
    // This is the standard check value of CRC-32, which fixes the polynomial, bit order and final
    // inversion together.
    EXPECT_EQ(ComputeCRC32OfString("123456789"), 0xCBF43926u);
}

TEST(StringChecksums, IsASCII)
{
    // 0x7F is the last ASCII value and 0x80 the first beyond it. The zero inside the counted
    // length is ASCII too, so the length and not a terminator ends the scan.
    const uint16_t ascii[] = {'a', 0x7F, 0};
    const uint16_t latin[] = {'a', 0x80};
    EXPECT_TRUE(IsASCII(ascii, 3));
    EXPECT_FALSE(IsASCII(latin, 2));
    EXPECT_TRUE(IsASCII(latin, 1));
    EXPECT_TRUE(IsASCII(nullptr, 0));
}

TEST(StringChecksums, ScriptStringGivesTheChecksumOfItsUTF8Form)
{
    FakeScriptingStrings scripting;
    EXPECT_EQ(ComputeCRC32OfScriptString(nullptr), 0u);

    // ASCII text is checksummed without asking the runtime to convert it.
    EXPECT_EQ(ComputeCRC32OfScriptString(scripting.Make(u"123456789")), 0xCBF43926u);
    EXPECT_EQ(scripting.marshalCalls, 0);

    // Other text goes through the runtime's UTF-8 conversion.
    EXPECT_EQ(ComputeCRC32OfScriptString(scripting.Make(u"h\u00e9llo \u20ac")), ComputeCRC32OfString("h\xc3\xa9llo \xe2\x82\xac"));
    // The count is still one in total, so the earlier ASCII string added nothing to it.
    EXPECT_EQ(scripting.marshalCalls, 1);

    EXPECT_EQ(ComputeCRC32OfScriptString(scripting.Make(u"")), 0u);

    // Longer than one internal chunk of the ASCII path.
    const std::string longText(1000, 'q');
    EXPECT_EQ(ComputeCRC32OfScriptString(scripting.Make(std::u16string(1000, u'q'))), ComputeCRC32OfString(longText.c_str()));
}
}
