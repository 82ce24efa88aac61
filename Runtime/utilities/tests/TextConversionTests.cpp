/*
 * Checks C-style string comparison and search, conversion between numbers and text, hex encoding,
 * byte-count formatting, UTF-16 narrowing and ASCII case mapping. Most tests walk a table of
 * inputs with exact expected results and print the input when one fails. The comparisons are also
 * held against the C library and against a plain byte loop, the latter on text placed right before
 * an unreadable memory page. Functions that return an EngineString are mostly checked for its
 * memory label as well.
 */
#include "Runtime/utilities/TextConversion.h"

#include "Runtime/utilities/tests/UtilitiesTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// Reduces a comparison result to -1, 0 or 1. The C library promises only the sign of its results,
// so they can't be compared with exact byte differences.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// The expected value is the exact difference of the first bytes that differ, not just its sign.
struct CompareCase
{
    const char* a;
    const char* b;
    int expected;
};

TEST(TextConversion, StrCmpReturnsUnsignedByteDifference)
{
    // For the last case 0xe9 - 'a' is 233 - 97 = 136. With signed characters it would be -23 - 97
    // = -120, which would turn the order round.
    const CompareCase cases[] = {
        {"abc", "abc", 0},
        {"", "", 0},
        {"abc", "abd", 'c' - 'd'},
        {"a", "", 'a'},
        {"", "a", -'a'},
        {"abc", "ABC", 'a' - 'A'},
        {"\xe9", "a", 0xe9 - 'a'}, // bytes compare as unsigned
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(c.expected, StrCmp(c.a, c.b)) << c.a << " / " << c.b;
}

TEST(TextConversion, StrICmpFoldsAsciiLettersOnly)
{
    // Letters fold to lower case, and this shows in the results: '[' against 'a' is 91 - 97 = -6,
    // whereas folding upwards would give 91 - 65 = 26 and the opposite order.
    const CompareCase cases[] = {
        {"ABC", "abc", 0},
        {"ABC", "abd", 'c' - 'd'},
        {"a", "", 97},
        {"", "A", -97},
        {"[", "a", '[' - 'a'},           // '[' follows 'Z' but is not a letter
        {"@", "`", '@' - '`'},           // neighbours of the letter ranges stay
        {"\xc9", "\xe9", 0xc9 - 0xe9},   // Latin-1 letters are not folded
        {"Hello World", "hello world", 0},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(c.expected, StrICmp(c.a, c.b)) << c.a << " / " << c.b;
}

// StrICmp compares a chunk at a time; every result must be the byte loop's, for
// texts of every length, differing anywhere or only in case, and ending right
// before a page that cannot be read.
TEST(TextConversion, StrICmpMatchesTheByteLoopUpToAnUnreadablePage)
{
    // The reference result: fold A to Z, then return at the first difference or at a terminator
    // both texts share. The cast to uint8_t makes bytes above 127 compare as unsigned.
    auto byteLoop = [](const char* a, const char* b) {
        for (size_t i = 0;; ++i)
        {
            auto fold = [](char c) { return unsigned(uint8_t(c >= 'A' && c <= 'Z' ? c + 32 : c)); };
            const unsigned ca = fold(a[i]);
            const unsigned cb = fold(b[i]);
            if (ca != cb || ca == 0)
                return int(ca) - int(cb);
        }
    };
    const long pageSize = sysconf(_SC_PAGESIZE);
    char* pages = static_cast<char*>(mmap(nullptr, size_t(pageSize) * 3, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void*>(pages));
    // The middle of the three pages loses all access. Reading even one byte past the end of a then
    // stops the test with a fault instead of going unnoticed.
    ASSERT_EQ(0, mprotect(pages + pageSize, size_t(pageSize), PROT_NONE));
    char* const endA = pages + pageSize;     // a's terminator is the first page's last byte
    char* const endB = pages + 3 * pageSize; // b ends at the end of the mapping
    // Besides letters in both cases this holds the direct neighbours of the letter ranges and
    // bytes above 127. Indexes are taken modulo sizeof - 1, which keeps the array's own terminator
    // out of the texts.
    const char alphabet[] = "aAzZ@[`{09_\x80\xc9\xe9/.";
    // A fixed seed gives the same texts on every run, so a failure can be repeated. The shift
    // drops the lowest bits, which repeat after few steps in a generator of this kind.
    uint32_t seed = 12345;
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    int checked = 0;
    for (int length = 0; length <= 70; ++length)
    {
        for (int variant = 0; variant < 12; ++variant)
        {
            char* a = endA - 1 - length;
            // The random shift of up to 39 bytes varies how b is aligned relative to a. Even with
            // a shift of 0, b[length + 1] is the last byte of the mapping, so the longer text
            // written below still fits.
            char* b = endB - 2 - length - int(next() % 40); // room for one more byte after b's text
            for (int i = 0; i < length; ++i)
                a[i] = alphabet[next() % (sizeof(alphabet) - 1)];
            a[length] = 0;
            memcpy(b, a, size_t(length) + 1);
            for (int i = 0; i < length; ++i)
                if (next() % 3 == 0)
                    b[i] = char(b[i] >= 'a' && b[i] <= 'z' ? b[i] - 32 : b[i]); // same text, other case
            // The variants form three groups: 0 differs at most in case, 1 also gets one byte
            // replaced, 2 makes b longer. The replacement may happen to equal the old byte, so the
            // expected value comes from byteLoop. The length check avoids a modulo by zero.
            if (variant % 3 == 1 && length > 0)
                b[next() % uint32_t(length)] = alphabet[next() % (sizeof(alphabet) - 1)];
            if (variant % 3 == 2)
            {
                b[length] = 'q'; // b goes on after a ends
                b[length + 1] = 0;
            }
            // Both orders are tried, so the text before the unreadable page is once the left
            // argument and once the right one.
            EXPECT_EQ(byteLoop(a, b), StrICmp(a, b)) << "length " << length << " variant " << variant;
            EXPECT_EQ(byteLoop(b, a), StrICmp(b, a)) << "length " << length << " variant " << variant;
            checked += 2;
        }
    }
    // 71 lengths, 12 variants and 2 orders make 1704 comparisons; a loop that ended early would
    // show here.
    EXPECT_EQ(71 * 12 * 2, checked);
    munmap(pages, size_t(pageSize) * 3);
}

TEST(TextConversion, BoundedComparisonsStopAfterNBytes)
{
    struct Case
    {
        const char* a;
        const char* b;
        size_t n;
        int sensitive;
        int insensitive;
    };
    // The limit decides whether the last byte counts: "abcX" and "abcY" are equal for 3 bytes but
    // differ for 4. For "ABc" and "abC" the exact comparison already stops at the first byte with
    // 65 - 97 = -32.
    const Case cases[] = {
        {"abcX", "abcY", 3, 0, 0},
        {"abcX", "abcY", 4, 'X' - 'Y', 'x' - 'y'},
        {"x", "y", 0, 0, 0},
        {"ab", "ab", 10, 0, 0}, // equal terminators end the comparison
        {"ab", "abc", 10, -'c', -'c'},
        {"ABc", "abC", 3, 'A' - 'a', 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.sensitive, StrNCmp(c.a, c.b, c.n)) << c.a << " / " << c.b << " n=" << c.n;
        EXPECT_EQ(c.insensitive, StrNICmp(c.a, c.b, c.n)) << c.a << " / " << c.b << " n=" << c.n;
    }
}

TEST(TextConversion, ComparisonsAgreeInSignWithTheCLibrary)
{
    const char* texts[] = {"", "a", "A", "ab", "abc", "ABD", "b", "z", "Z", "\x80", "\xff", "a\x7f"};
    for (const char* a : texts)
    {
        // Every text meets every other and itself, in both orders: 12 * 12 = 144 pairs.
        for (const char* b : texts)
        {
            EXPECT_EQ(Sign(std::strcmp(a, b)), Sign(StrCmp(a, b))) << a << " / " << b;
            EXPECT_EQ(Sign(std::strncmp(a, b, 2)), Sign(StrNCmp(a, b, 2))) << a << " / " << b;
            EXPECT_EQ(Sign(strcasecmp(a, b)), Sign(StrICmp(a, b))) << a << " / " << b;
        }
    }
}

TEST(TextConversion, PrefixAndSuffixTests)
{
    struct Case
    {
        const char* text;
        const char* affix;
        bool beginsWith;
        bool beginsWithCaseInsensitive;
        bool endsWith;
        bool endsWithCaseInsensitive;
    };
    const Case cases[] = {
        {"Assets/Foo.png", "Assets", true, true, false, false},
        {"Assets/Foo.png", "assets", false, true, false, false},
        {"Assets/Foo.png", ".png", false, false, true, true},
        {"Assets/Foo.png", ".PNG", false, false, false, true},
        {"abc", "", true, true, true, true},
        {"", "", true, true, true, true},
        {"ab", "abc", false, false, false, false}, // affix longer than the text
        {"", "a", false, false, false, false},
    };
    for (const Case& c : cases)
    {
        // The suffix tests take lengths because they have to find the tail: for Assets/Foo.png and
        // .png it begins at 14 - 4 = 10. The prefix tests rely on the terminators alone.
        const size_t textLength = std::strlen(c.text);
        const size_t affixLength = std::strlen(c.affix);
        EXPECT_EQ(c.beginsWith, BeginsWith(c.text, c.affix)) << c.text << " / " << c.affix;
        EXPECT_EQ(c.beginsWithCaseInsensitive, BeginsWithCaseInsensitive(c.text, c.affix)) << c.text << " / " << c.affix;
        EXPECT_EQ(c.endsWith, EndsWith(c.text, textLength, c.affix, affixLength)) << c.text << " / " << c.affix;
        EXPECT_EQ(c.endsWithCaseInsensitive, EndsWithCaseInsensitive(c.text, textLength, c.affix, affixLength))
            << c.text << " / " << c.affix;
    }
}

TEST(TextConversion, EndsWithStopsAtASharedTerminator)
{
    // The given lengths run past the terminators; both end at the same place, so
    // the strncmp-style comparison counts them equal.
    const char text[] = "ab\0X";
    const char suffix[] = "b\0Y";
    // Comparison starts at 4 - 3 = 1: 'b' equals 'b', then both have a zero byte and it stops, so
    // X and Y are not reached.
    EXPECT_TRUE(EndsWith(text, 4, suffix, 3));
    EXPECT_FALSE(EndsWith("abc", 3, "abcd", 4));
}

TEST(TextConversion, StrIStrFindsFirstCaseInsensitiveOccurrence)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        ptrdiff_t expected; // -1: no occurrence
    };
    // The search must resume one byte after a failed start. In "ababac" the pattern "abac" fails
    // at 0 on its fourth byte, and the real match at 2 overlaps that attempt.
    const Case cases[] = {
        {"aaab", "aab", 1}, // a failed partial match does not hide one inside it
        {"abc", "B", 1},
        {"abc", "", 0},
        {"Hello World", "WORLD", 6},
        {"Hello World", "worlds", -1},
        {"", "a", -1},
        {"abc", "abcd", -1},
        {"ababac", "abac", 2},
        {"\xc9t\xe9", "\xe9", 2}, // no folding above 127
    };
    for (const Case& c : cases)
    {
        const char* found = StrIStr(c.text, c.pattern);
        // The result is a pointer into the text, and EXPECT_EQ compares the addresses rather than
        // the characters. A negative offset stands for null and must not be added to the text.
        if (c.expected < 0)
            EXPECT_EQ(nullptr, found) << c.text << " / " << c.pattern;
        else
            EXPECT_EQ(c.text + c.expected, found) << c.text << " / " << c.pattern;
    }
    const char* text = "abc";
    // A null pattern counts as found at the start.
    EXPECT_EQ(text, StrIStr(text, nullptr));
    EXPECT_EQ(text + 1, StrStr(text, "bc"));
    EXPECT_EQ(nullptr, StrStr(text, "B"));
}

TEST(TextConversion, IsNumberAcceptsSignDigitsAndOneSeparator)
{
    struct Case
    {
        const char* text;
        bool expected;
    };
    // At least one digit is required, on either side of the separator. '.' and ',' share the
    // single place allowed, so "1.2,3" fails just like "1.2.3". Spaces, exponents and hex prefixes
    // are refused.
    const Case cases[] = {
        {"0", true},     {"-1.5", true}, {"1,5", true},  {"+42", true},   {"1.", true},
        {".5", true},    {"", false},    {"+", false},   {".", false},    {"-.", false},
        {"1.2.3", false}, {"1.2,3", false}, {"1-2", false}, {" 1", false}, {"1 ", false},
        {"1e3", false},  {"--1", false}, {"0x10", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, IsNumber(c.text)) << c.text;
        EXPECT_EQ(c.expected, IsNumber(EngineString(c.text))) << c.text;
    }
    // The string form looks at every byte of its length, embedded zeros included.
    EXPECT_FALSE(IsNumber(EngineString("1\0" "2", 3)));
}

TEST(TextConversion, StringToIntegerFollowsTheCLibraryAndCuts)
{
    struct Case
    {
        const char* text;
        int32_t asInt;
        uint32_t asUInt;
        int64_t asInt64;
        uint64_t asUInt64;
    };
    // Leading spaces are skipped and reading stops at the first byte that doesn't fit. Narrow
    // results keep the low 32 bits of the wide one: 4294967297 is 2^32 + 1 and becomes 1. A minus
    // sign wraps for unsigned types, so -17 reads as 4294967279 in 32 bits.
    const Case cases[] = {
        {"42", 42, 42u, 42, 42u},
        {"  -17xyz", -17, uint32_t(-17), -17, uint64_t(-17)},
        {"+8", 8, 8u, 8, 8u},
        {"abc", 0, 0u, 0, 0u},
        {"", 0, 0u, 0, 0u},
        {"4294967297", 1, 1u, 4294967297LL, 4294967297ULL}, // low 32 bits
        {"2147483648", INT32_MIN, 2147483648u, 2147483648LL, 2147483648ULL},
        {"99999999999999999999", -1, 0xffffffffu, INT64_MAX, UINT64_MAX}, // saturated, then cut
        {"0x1F", 0, 0u, 0, 0u}, // base 10 only
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.asInt, StringToInt(c.text)) << c.text;
        EXPECT_EQ(c.asUInt, StringToUInt(c.text)) << c.text;
        EXPECT_EQ(c.asInt64, StringToInt64(c.text)) << c.text;
        EXPECT_EQ(c.asUInt64, StringToUInt64(c.text)) << c.text;
    }
}

TEST(TextConversion, StringToFloatParsesWithoutLocaleOrExponent)
{
    struct Case
    {
        const char* text;
        float expected;
        int32_t used;
    };
    const Case cases[] = {
        {"-12.5x", -12.5f, 5},
        {"1e3", 1.0f, 1},
        {"abc", 0.0f, 0},
        {"", 0.0f, 0},
        {"+3", 3.0f, 2},
        {"1,5", 1.0f, 1},   // ',' is not a separator
        {"7.", 7.0f, 2},    // the '.' is consumed even without fraction digits
        {"-.", 0.0f, 2},    // no digits: only sign and '.' are counted
        {".25", 0.25f, 3},
        {" 1", 0.0f, 0},    // no leading white space
        {"123456.789", 123456.789f, 10},
    };
    for (const Case& c : cases)
    {
        // No case expects -1, so a call that never stored its count would be noticed. The count
        // argument is optional, as the last check in the loop shows.
        int32_t used = -1;
        EXPECT_FLOAT_EQ(c.expected, StringToFloat(c.text, &used)) << c.text;
        EXPECT_EQ(c.used, used) << c.text;
        EXPECT_FLOAT_EQ(c.expected, StringToFloat(c.text)) << c.text;
    }
    // Negative zero compares equal to zero, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(StringToFloat("-0")));
}

TEST(TextConversion, NumbersToText)
{
    struct Case
    {
        EngineString actual;
        const char* expected;
    };
    // Floats get six decimals unless a format is given. Infinities and NaN have fixed spellings,
    // while the largest finite float must still come out as a number and not be taken for
    // infinity.
    const Case cases[] = {
        {IntToString(-42), "-42"},
        {IntToString(INT32_MIN), "-2147483648"},
        {UIntToString(UINT32_MAX), "4294967295"},
        {Int64ToString(INT64_MIN), "-9223372036854775808"},
        {UInt64ToString(UINT64_MAX), "18446744073709551615"},
        {DoubleToString(1.5), "1.500000"},
        {FloatToString(0.25f), "0.250000"},
        {FloatToString(1.5f, "%.1f"), "1.5"},
        {FloatToString(std::numeric_limits<float>::infinity()), "Infinity"},
        {FloatToString(-std::numeric_limits<float>::infinity()), "-Infinity"},
        {FloatToString(std::numeric_limits<float>::quiet_NaN()), "NaN"},
        {FloatToString(std::numeric_limits<float>::max(), "%g"), "3.40282e+38"},
        {FloatToString(-std::numeric_limits<float>::max(), "%g"), "-3.40282e+38"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, Text(c.actual));
        EXPECT_EQ(kMemString, c.actual.get_memory_label()) << c.expected;
    }
}

TEST(TextConversion, HugeDoubleIsCutAt254Characters)
{
    // In full this would be 301 digits, a point and 6 decimals, 308 characters in all, so the cut
    // falls inside the whole-number part. Only ten digits are compared because 1e300 has no exact
    // double and its later digits are not all zero.
    const EngineString text = DoubleToString(1e300);
    EXPECT_EQ(254u, text.size());
    EXPECT_EQ(0, std::strncmp(text.c_str(), "1000000000", 10));
}

TEST(TextConversion, HexEncodingRoundTrips)
{
    uint8_t bytes[2] = {};
    // The count is in bytes written, not digits read: 2 bytes take 4 digits. Upper and lower case
    // may be mixed.
    HexStringToBytes("Ab0f", 2, bytes);
    EXPECT_EQ(0xab, bytes[0]);
    EXPECT_EQ(0x0f, bytes[1]);

    // One byte of each value covers every digit pair. Byte 253 starts at character 506, so the
    // last six characters read fdfeff.
    uint8_t all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = uint8_t(i);
    const EngineString hex = BytesToHexEngineString(all, 256);
    ASSERT_EQ(512u, hex.size());
    EXPECT_EQ("00010203", std::string(hex.c_str(), 8));
    EXPECT_EQ("fdfeff", std::string(hex.c_str() + 506, 6));
    EXPECT_EQ(kMemString, hex.get_memory_label());

    std::string upper(hex.c_str(), hex.size());
    for (char& c : upper)
        c = ToUpper(c);
    uint8_t decoded[256] = {};
    HexStringToBytes(upper.c_str(), 256, decoded);
    EXPECT_EQ(0, std::memcmp(all, decoded, 256));

    char raw[5] = {'x', 'x', 'x', 'x', 'x'};
    BytesToHexString(all + 0x1f, 2, raw);
    EXPECT_EQ("1f20x", std::string(raw, 5)); // no terminator written
    EXPECT_TRUE(BytesToHexEngineString(all, 0).empty());
}

TEST(TextConversion, DigestToHexString)
{
    uint8_t md5[16];
    uint8_t sha1[20];
    for (int i = 0; i < 20; ++i)
    {
        if (i < 16)
            md5[i] = uint8_t(0xf0 + i);
        sha1[i] = uint8_t(i * 13);
    }
    // No length is passed, so it has to come from the array type, 16 or 20 bytes; a plain pointer
    // would lose it.
    EXPECT_EQ("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", Text(DigestToHexString(md5)));

    std::string expected;
    for (uint8_t byte : sha1)
    {
        char pair[3];
        // The precision of 2 keeps a leading zero: the second byte is 13 and must read 0d.
        std::snprintf(pair, sizeof(pair), "%.2x", byte);
        expected += pair;
    }
    const EngineString text = DigestToHexString(sha1);
    EXPECT_EQ(expected, Text(text));
    EXPECT_EQ(kMemString, text.get_memory_label());
}

TEST(TextConversion, FormatBytesPicksTheUnit)
{
    struct Case
    {
        int64_t bytes;
        const char* expected;
        MemoryLabel label;
    };
    // The unit changes at half of the next one, so 512 is already 0.5 KB. Just below a change the
    // value rounds up: 524287 / 1024 = 511.999 prints as 512.0 KB. GB has two decimals and is the
    // largest unit seen here, so 3 * 2^40 bytes read 3072.00 GB. A negative count gives a fixed
    // word under a different label.
    const Case cases[] = {
        {-1, "Unknown", kMemString},
        {0, "0 B", kMemTempAlloc},
        {511, "511 B", kMemTempAlloc},
        {512, "0.5 KB", kMemTempAlloc},
        {524287, "512.0 KB", kMemTempAlloc},
        {524288, "0.5 MB", kMemTempAlloc},
        {536870911, "512.0 MB", kMemTempAlloc},
        {536870912, "0.50 GB", kMemTempAlloc},
        {int64_t(3) << 40, "3072.00 GB", kMemTempAlloc},
    };
    for (const Case& c : cases)
    {
        const EngineString text = FormatBytes(c.bytes);
        EXPECT_EQ(c.expected, Text(text)) << c.bytes;
        EXPECT_EQ(c.label, text.get_memory_label()) << c.bytes;
    }
}

TEST(TextConversion, UTF16Narrowing)
{
    const uint16_t units[] = {'h', 'i', 0x00e9, '!'};
    char out[4] = {'.', '.', '.', '.'};
    // Conversion stops at the first unit outside ASCII. What was written before it stays, and the
    // dots show that nothing after it was touched.
    EXPECT_FALSE(ConvertUTF16ToASCII(out, units, 4));
    EXPECT_EQ("hi..", std::string(out, 4));

    char ascii[2] = {};
    EXPECT_TRUE(ConvertUTF16ToASCII(ascii, units, 2));
    EXPECT_EQ("hi", std::string(ascii, 2));
    EXPECT_TRUE(ConvertUTF16ToASCII(nullptr, units, 0));

    // This variant can't fail: it keeps the low byte of each unit, so 0x2041 becomes 0x41, an 'A'.
    const uint16_t wide[] = {'a', 0x00e9, 0x2041, 0x7f};
    char bytes[4] = {};
    ConvertUTF16ToBytesTruncating(bytes, wide, 4);
    EXPECT_EQ(std::string("a\xe9\x41\x7f", 4), std::string(bytes, 4));
}

TEST(TextConversion, AsciiCaseMapping)
{
    // All 256 byte values are tried, so the neighbours of the letter ranges and everything above
    // 127 must come back unchanged. The counter is an int because a char could never reach 256 and
    // the loop would not end.
    for (int i = 0; i < 256; ++i)
    {
        const char c = char(i);
        const char lower = (i >= 'A' && i <= 'Z') ? char(i + 32) : c;
        const char upper = (i >= 'a' && i <= 'z') ? char(i - 32) : c;
        EXPECT_EQ(lower, ToLower(c)) << i;
        EXPECT_EQ(upper, ToUpper(c)) << i;
    }
}
} // namespace
