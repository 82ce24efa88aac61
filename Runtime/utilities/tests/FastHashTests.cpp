/*
 * Checks CityHash, SpookyHash and xxHash against fixed results and against properties that callers
 * depend on, such as independence from alignment and agreement between the one-call, incremental
 * and short forms. The inputs come from deterministic generators, so changing a generator
 * invalidates the tables of expected values. SpookyHash reads its seeds from the same two
 * variables that receive the result, so the tests set them before each call.
 */
#include "Runtime/utilities/CityHash.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/SpookyHash.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr uint64_t k0 = 0xc3a5c85c97cb3127ull;

// The input of the reference results of CityHash: a pseudo-random byte stream; the
// case of length n hashes the n bytes at offset n * n.
std::vector<uint8_t> MakeCityTestData(size_t size)
{
    std::vector<uint8_t> data(size);
    uint64_t a = 9;
    uint64_t b = 777;
    // Byte i depends only on the steps before it, so a larger size extends the stream without
    // changing its start. The arithmetic relies on unsigned 64-bit wraparound.
    for (size_t i = 0; i < size; ++i)
    {
        a += b;
        b += a;
        a = (a ^ (a >> 41)) * k0;
        b = (b ^ (b >> 41)) * k0 + i;
        data[i] = uint8_t(b >> 37);
    }
    return data;
}

// The input of the reference results of SpookyHash: byte i is i + 128.
std::vector<uint8_t> MakeSpookyTestData()
{
    std::vector<uint8_t> data(512);
    // The cast wraps: index 127 gives 255 and index 128 gives 0, so the 512 bytes are one 256-byte
    // sequence twice.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i + 128);
    return data;
}

TEST(CityHash, EmptyInputMatchesTheReferenceResults)
{
    EXPECT_EQ(CityHash64("", 0), 0x9ae16a3b2f90404full);
    EXPECT_EQ(CityHash64WithSeed("", 0, 1234567), 0x75106db890237a4aull);
    EXPECT_EQ(CityHash64WithSeeds("", 0, 1234567, k0), 0x3feac5f636039766ull);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(CityHash128("", 0), (CityUInt128{0x3df09dfc64c09a2bull, 0x3cb540c392e51e29ull}));
    EXPECT_EQ(CityHash128WithSeed("", 0, CityUInt128{1234567, k0}), (CityUInt128{0x06b56343feac0663ull, 0x5b7bc50fd8e8ad92ull}));
    EXPECT_EQ(CityHash32("", 0), 0xdc56d17au);
}

TEST(CityHash, ShortInputsMatchTheReferenceResults)
{
    // One case per path up to 32 bytes (1 to 3, 4 to 7, 8 to 16, 17 to 32 bytes).
    const struct
    {
        size_t length;
        uint64_t expected;
    } cases[] = {
        {1, 0x541150e87f415e96ull},  {3, 0xef923a7a1af78eabull},  {4, 0x11df592596f41d88ull},
        {8, 0xa0f10149a0e538d6ull},  {12, 0xe3f6828b6017086dull}, {16, 0x03ead5f21d344056ull},
        {17, 0x6abbfde37ee03b5bull}, {24, 0x36a097aa49519d97ull}, {32, 0x0782fa1b08b475e7ull},
    };
    // The largest case reads 32 bytes from offset 32 * 32 = 1024, so 1056 bytes are just enough.
    const std::vector<uint8_t> data = MakeCityTestData(32 * 32 + 32);
    for (const auto& c : cases)
        EXPECT_EQ(CityHash64(data.data() + c.length * c.length, c.length), c.expected) << c.length;
}

TEST(CityHash, ResultsDoNotDependOnAlignment)
{
    const std::vector<uint8_t> data = MakeCityTestData(2100);
    // Most lengths sit at or next to 16, 32, 64 and 128, and the rest cover longer inputs.
    for (size_t length : {0, 3, 7, 12, 16, 31, 33, 64, 65, 127, 128, 129, 200, 1000, 2048})
    {
        // The largest offset is 7, so length + 8 bytes hold every shifted copy.
        uint8_t* shifted = new uint8_t[length + 8];
        for (size_t offset = 1; offset < 8; ++offset)
        {
            memcpy(shifted + offset, data.data(), length);
            EXPECT_EQ(CityHash64(shifted + offset, length), CityHash64(data.data(), length)) << length;
            EXPECT_EQ(CityHash32(shifted + offset, length), CityHash32(data.data(), length)) << length;
            EXPECT_EQ(CityHash128(shifted + offset, length), CityHash128(data.data(), length)) << length;
        }
        delete[] shifted;
    }
}

TEST(CityHash, EveryLengthGivesADistinctHash)
{
    // Any mistake that ignores bytes at some path boundary shows up as a collision of
    // prefixes of one buffer.
    const std::vector<uint8_t> data = MakeCityTestData(400);
    std::vector<uint64_t> seen64;
    std::vector<uint32_t> seen32;
    std::vector<uint64_t> seen128;
    // Hashes the 301 prefixes of 0 to 300 bytes, so two neighbouring inputs differ by a single
    // trailing byte.
    for (size_t length = 0; length <= 300; ++length)
    {
        seen64.push_back(CityHash64(data.data(), length));
        seen32.push_back(CityHash32(data.data(), length));
        // Keeping just the high half is the stricter check, since two 128-bit results can differ
        // while their high halves are equal.
        seen128.push_back(CityHash128(data.data(), length).high);
    }
    for (size_t i = 0; i < seen64.size(); ++i)
    {
        for (size_t j = 0; j < i; ++j)
        {
            // The buffer is fixed, so the outcome is the same on every run, for the 32-bit hashes
            // too. The assertion stops at the first equal pair and prints both lengths.
            ASSERT_NE(seen64[i], seen64[j]) << i << " " << j;
            ASSERT_NE(seen32[i], seen32[j]) << i << " " << j;
            ASSERT_NE(seen128[i], seen128[j]) << i << " " << j;
        }
    }
}

TEST(CityHash, SeededFormsMixTheUnseededHash)
{
    const std::vector<uint8_t> data = MakeCityTestData(100);
    // The one-seed form is the two-seed form with a fixed first seed, and the caller's seed goes
    // second.
    EXPECT_EQ(CityHash64WithSeed(data.data(), 100, 99), CityHash64WithSeeds(data.data(), 100, 0x9ae16a3b2f90404full, 99));
    // The two seeds are not interchangeable.
    EXPECT_NE(CityHash64WithSeeds(data.data(), 100, 1, 2), CityHash64WithSeeds(data.data(), 100, 2, 1));
    // For this 10-byte input, the unseeded 128-bit hash equals the seeded one with this fixed
    // pair.
    EXPECT_EQ(CityHash128(data.data(), 10), CityHash128WithSeed(data.data(), 10, CityUInt128{k0, 0xb492b66fbe98f273ull}));
}

TEST(SpookyHash, MatchesThePublishedResults)
{
    // Low 32 bits of the first half, seeds 0, over the first n bytes of the test data;
    // 191 bytes is the longest short-path input and 192 the shortest long-path one.
    const struct
    {
        size_t length;
        uint32_t expected;
    } cases[] = {
        {0, 0x6bf50919u},   {1, 0x70de1d26u},   {2, 0xa2b37298u},   {15, 0x83ec01f9u},
        {16, 0xf274736cu},  {31, 0x027bca7cu},  {32, 0xe5cfc8b6u},  {95, 0x3abae1cbu},
        {96, 0x1499b81au},  {191, 0xe13d9e19u}, {192, 0x77e012bdu}, {193, 0x2d05114cu},
        {255, 0x2f40ee0bu}, {287, 0xc22c642du}, {288, 0x47880140u}, {511, 0xcc1c8250u},
    };
    const std::vector<uint8_t> data = MakeSpookyTestData();
    for (const auto& c : cases)
    {
        // These start at zero because the call reads them as seeds before it writes the result.
        uint64_t hash1 = 0;
        uint64_t hash2 = 0;
        SpookyHash::Hash128(data.data(), c.length, &hash1, &hash2);
        EXPECT_EQ(uint32_t(hash1), c.expected) << c.length;
    }

    // A full seeded 128-bit result.
    uint64_t hash1 = 3141592653589793238ull;
    uint64_t hash2 = 2718281828459045235ull;
    SpookyHash::Hash128("Test message", 12, &hash1, &hash2);
    EXPECT_EQ(hash1, 0x41a60356ca3495abull);
    EXPECT_EQ(hash2, 0x1d98b8c16eae69c3ull);
}

TEST(SpookyHash, ShortPathBelow192Bytes)
{
    const std::vector<uint8_t> data = MakeSpookyTestData();
    // Calling Short directly at 192 bytes shows where the switch happens: up to 191 the general
    // entry gives the same result, and at 192 it has moved to the other algorithm, so the results
    // must differ.
    for (size_t length : {size_t(0), size_t(100), size_t(191), size_t(192)})
    {
        uint64_t viaHash[2] = {5, 6};
        uint64_t viaShort[2] = {5, 6};
        SpookyHash::Hash128(data.data(), length, &viaHash[0], &viaHash[1]);
        SpookyHash::Short(data.data(), length, &viaShort[0], &viaShort[1]);
        if (length < 192)
            EXPECT_TRUE(viaHash[0] == viaShort[0] && viaHash[1] == viaShort[1]) << length;
        else
            EXPECT_FALSE(viaHash[0] == viaShort[0] && viaHash[1] == viaShort[1]) << length;
    }
}

TEST(SpookyHash, IncrementalFormMatchesOneCall)
{
    std::vector<uint8_t> data(1500);
    // The multiplication alone would repeat every 256 bytes. Adding i >> 5 makes the repeats
    // differ, so pieces that are swapped or hashed twice change the result.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + (i >> 5));
    for (size_t length : {0, 1, 95, 96, 191, 192, 200, 383, 384, 1000, 1500})
    {
        uint64_t expected1 = 11;
        uint64_t expected2 = 22;
        SpookyHash::Hash128(data.data(), length, &expected1, &expected2);
        // The piece sizes fall below, on and above the 192-byte limit, so buffered leftovers get
        // combined with new data in different ways.
        for (size_t piece : {1, 7, 96, 100, 191, 192, 500})
        {
            SpookyHash hash;
            hash.Init(11, 22);
            // The last piece is shortened to what is left: 200 bytes in pieces of 96 arrive as 96,
            // 96 and 8. For length 0 there is no Update at all, and Final alone must give the hash
            // of empty input.
            for (size_t done = 0; done < length; done += piece)
                hash.Update(data.data() + done, length - done < piece ? length - done : piece);
            // These zeros are not seeds; the seeds went in through Init, and the results must
            // match the one-call form seeded with 11 and 22.
            uint64_t hash1 = 0;
            uint64_t hash2 = 0;
            hash.Final(&hash1, &hash2);
            EXPECT_EQ(hash1, expected1) << length << " in pieces of " << piece;
            EXPECT_EQ(hash2, expected2) << length << " in pieces of " << piece;
        }
    }
}

TEST(SpookyHash, ResultsDoNotDependOnAlignment)
{
    const std::vector<uint8_t> data = MakeSpookyTestData();
    for (size_t length : {0, 5, 12, 31, 100, 191, 192, 300, 511})
    {
        uint64_t expected1 = 0;
        uint64_t expected2 = 0;
        SpookyHash::Hash128(data.data(), length, &expected1, &expected2);
        std::vector<uint8_t> buffer(length + 8);
        // Offsets 1 to 7 cover every misalignment within an 8-byte word, and the 8 spare bytes
        // leave room for them.
        for (size_t offset = 1; offset < 8; ++offset)
        {
            memcpy(buffer.data() + offset, data.data(), length);
            uint64_t hash1 = 0;
            uint64_t hash2 = 0;
            SpookyHash::Hash128(buffer.data() + offset, length, &hash1, &hash2);
            EXPECT_EQ(hash1, expected1) << length << " at offset " << offset;
            EXPECT_EQ(hash2, expected2) << length << " at offset " << offset;
        }
    }
}

TEST(SpookyHash, FieldsHashedIntoOneHash128DependOnOrder)
{
    const char a[] = "first field";
    const char b[] = "second";
    // Hashing into an existing Hash128 uses its old value as the seeds, so consecutive calls chain
    // the fields together.
    auto hashInto = [](Hash128& hash, const void* bytes, size_t length) { SpookyHash::Hash128(bytes, length, &hash.u64[0], &hash.u64[1]); };

    Hash128 ab;
    // sizeof includes the terminating zero, so 12 bytes are hashed for this field and 7 for the
    // next.
    hashInto(ab, a, sizeof(a));
    hashInto(ab, b, sizeof(b));

    Hash128 ba;
    hashInto(ba, b, sizeof(b));
    hashInto(ba, a, sizeof(a));

    char joined[sizeof(a) + sizeof(b)];
    memcpy(joined, a, sizeof(a));
    memcpy(joined + sizeof(a), b, sizeof(b));
    Hash128 concatenated;
    hashInto(concatenated, joined, sizeof(joined));

    EXPECT_TRUE(ab.IsValid());
    EXPECT_NE(ab, ba);
    // Chaining two fields is not the same as hashing their 19 joined bytes, so switching between
    // the two changes stored or compared hashes.
    EXPECT_NE(ab, concatenated);
    EXPECT_NE(ba, concatenated);
}

TEST(XXHash, PublishedResults)
{
    // The last argument is the seed; these expected values hold for seed 0.
    EXPECT_EQ(XXH32("", 0, 0), 0x02cc5d05u);
    EXPECT_EQ(XXH32("a", 1, 0), 0x550d7456u);
    EXPECT_EQ(XXH32("abc", 3, 0), 0x32d153ffu);
    EXPECT_EQ(XXH64("", 0, 0), 0xef46db3751d8e999ull);
    EXPECT_EQ(XXH64("a", 1, 0), 0xd24ec4f1a98c6e5bull);
    EXPECT_EQ(XXH64("abc", 3, 0), 0x44bc2cf5ad770999ull);
    // The engine's name-hash seed changes the result.
    EXPECT_NE(XXH32("abc", 3, 0x8f37154bu), XXH32("abc", 3, 0));
}
}

// The 16-byte short path gives what the general entry gives for 16 bytes, seeds
// included (hash chains over Hash128 keys rely on it).
TEST(SpookyHashShort16, MatchesHash128OfSixteenBytes)
{
    // The generator below is built from xors and shifts and would stay at zero forever, so the
    // start value must not be zero.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 64; ++i)
    {
        // Braced initializers are evaluated left to right, so the keys are the same on every run.
        const uint64_t key[2] = {next(), next()};
        // The first round uses zero seeds and the later ones pseudo-random seeds.
        uint64_t a1 = i == 0 ? 0 : next();
        uint64_t b1 = i == 0 ? 0 : next();
        // Both calls overwrite their seeds with the result, so the second one needs its own copies
        // taken beforehand.
        uint64_t a2 = a1;
        uint64_t b2 = b1;
        SpookyHash::Hash128(key, sizeof(key), &a1, &b1);
        SpookyHash::Short16(key, &a2, &b2);
        EXPECT_EQ(a1, a2) << i;
        EXPECT_EQ(b1, b2) << i;
    }
}
