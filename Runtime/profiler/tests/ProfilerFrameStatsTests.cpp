/*
 * Checks how a frame's statistics are packed into an array of 32-bit words and read back. Write
 * appends the fields in a fixed order, and Read walks the same order with a cursor that it moves
 * forward, so a field handled differently on one side would shift all that follow it. Class counts
 * are stored by class id and looked up through the type registry, which is why the fixture builds
 * one with a base and two classes. The last test covers the string, triple and integer helpers
 * without a registry.
 */
#include "Runtime/profiler/ProfilerFrameStats.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
class ProfilerFrameStatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetTypeRegistry(), nullptr);
        CreateTypeRegistry();
        // The base goes in first, since the other two name it as their parent, and the types are
        // initialized once all three are added. The ids 1001 and 1002 are what the class table
        // stores.
        GetTypeRegistry()->AddType(MakeTypeRegistrationInfo(&Object::s_TypeRecord, nullptr, "Object", "", 0, 8, true, false));
        GetTypeRegistry()->AddType(MakeTypeRegistrationInfo(&s_First, &Object::s_TypeRecord, "StatsFirst", "", 1001, 8, false, false));
        GetTypeRegistry()->AddType(MakeTypeRegistrationInfo(&s_Second, &Object::s_TypeRecord, "StatsSecond", "", 1002, 8, false, false));
        GetTypeRegistry()->InitializeAllTypes();
    }
    void TearDown() override { DestroyTypeRegistry(); }

    static inline TypeRecord s_First, s_Second;
};

TEST_F(ProfilerFrameStatsTest, AFilledRecordRoundTrips)
{
    ProfilerFrameStats stats(kMemProfiler);
    // Byte amounts are stored in whole KiB, so the test uses multiples of 1024, which come back
    // unchanged.
    for (int i = 0; i < 15; ++i)
        stats.memoryBytes[i] = int64_t(i + 1) << 20;
    for (int i = 0; i < 5; ++i)
        stats.countedBytes[i] = {i + 3, int64_t(i) * 4096};
    for (int i = 0; i < 4; ++i)
        stats.objectCounts[i] = -i;
    stats.totalBytes = int64_t(3) << 30;
    stats.totalCountA = 11;
    stats.totalCountB = 12;
    stats.reservedBytes = 1 << 10;
    stats.classCounts.resize_initialized(Object::s_TypeRecord.descendantCount);
    // One class has a count, so the table holds its size, one pair of id and count, and the
    // closing -1: four words.
    stats.classCounts[s_Second.runtimeTypeIndex] = 5;
    for (int i = 0; i < 16; ++i)
        stats.wideCounters[i] = -int64_t(i) * 1000;
    // Values are picked to survive their encoding: whole KiB for byte counters, 1 for flags,
    // because any set flag reads back as 1, and plain integers for the rest.
    for (int i = 0; i < ProfilerFrameStats::kCounterPartSize; ++i)
        stats.counterPart[i] = ProfilerFrameStats::kCounterPartKinds[i] == ProfilerFrameStats::kBytes ? int64_t(i) * 2048
            : ProfilerFrameStats::kCounterPartKinds[i] == ProfilerFrameStats::kFlag ? 1 : i * 7;
    for (size_t i = 0; i < sizeof(stats.groups) / sizeof(stats.groups[0]); ++i)
        stats.groups[i] = int32_t(i * 3 + 1);

    dynamic_array<int32_t> out(kMemProfiler);
    stats.Write(out);
    // 15 + 10 + 4 + 4, class table 1 + 2 + 1, 16 wide, 51 counters, 196 group values.
    EXPECT_EQ(out.size(), 33u + 4 + 16 + 51 + 196);
    ProfilerFrameStats read(kMemProfiler);
    const int32_t* cursor = out.data();
    read.Read(cursor);
    // The cursor must stop exactly at the end; a word too few or too many would mean that the two
    // sides disagree on the layout.
    EXPECT_EQ(cursor, out.data() + out.size());
    EXPECT_EQ(memcmp(read.memoryBytes, stats.memoryBytes, sizeof(stats.memoryBytes)), 0);
    // Compared member by member, because a struct may contain padding that memcmp would compare as
    // well.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(read.countedBytes[i].count, stats.countedBytes[i].count);
        EXPECT_EQ(read.countedBytes[i].bytes, stats.countedBytes[i].bytes);
    }
    EXPECT_EQ(memcmp(read.objectCounts, stats.objectCounts, sizeof(stats.objectCounts)), 0);
    EXPECT_EQ(read.totalBytes, stats.totalBytes);
    EXPECT_EQ(read.totalCountB, 12);
    EXPECT_EQ(read.reservedBytes, 1024);
    ASSERT_EQ(read.classCounts.size(), stats.classCounts.size());
    EXPECT_EQ(read.classCounts[s_Second.runtimeTypeIndex], 5);
    EXPECT_EQ(read.classCounts[s_First.runtimeTypeIndex], 0);
    EXPECT_EQ(memcmp(read.wideCounters, stats.wideCounters, sizeof(stats.wideCounters)), 0);
    EXPECT_EQ(memcmp(read.counterPart, stats.counterPart, sizeof(stats.counterPart)), 0);
    EXPECT_EQ(memcmp(read.groups, stats.groups, sizeof(stats.groups)), 0);
    EXPECT_EQ(read.text.get_memory_label(), kMemMemoryProfilerString);
}

TEST_F(ProfilerFrameStatsTest, EncodingsOfBytesWideCountersAndTheClassTable)
{
    ProfilerFrameStats stats(kMemProfiler);
    // 1535 is 1024 + 511, so it is stored as 1 and read back as 1024; the remainder is lost.
    stats.memoryBytes[0] = 1535;
    stats.wideCounters[0] = 0x1FFFFFFFFll; // truncated, then sign-extended
    stats.counterPart[13] = 5;             // the flag
    stats.classCounts.resize_initialized(3);
    dynamic_array<int32_t> out(kMemProfiler);
    stats.Write(out);
    EXPECT_EQ(out[0], 1);
    // All class counts 0: the size and -1 only.
    EXPECT_EQ(out[33], 3);
    EXPECT_EQ(out[34], -1);
    EXPECT_EQ(out[35], -1); // the first wide counter, 0xFFFFFFFF
    // The class table takes two words here, so the wide counters start at 33 + 2 = 35 and the
    // counters follow 16 words later. The flag was set to 5 and is stored as 1.
    EXPECT_EQ(out[35 + 16 + 13], 1);

    // A class id the reader does not know is skipped with its count.
    out.clear();
    stats.Write(out);
    // Two pairs of class id and count. The reader must step over the 9 along with the unknown id,
    // or it would take the 9 for the next id.
    const int32_t extra[4] = {424242, 9, 1001, 4};
    // Inserting backwards at one fixed position leaves the four words in their original order,
    // between the table's size at 33 and the closing -1.
    for (int i = 3; i >= 0; --i)
        out.insert(out.begin() + 34, extra[i]);
    ProfilerFrameStats read(kMemProfiler);
    const int32_t* cursor = out.data();
    read.Read(cursor);
    EXPECT_EQ(cursor, out.data() + out.size());
    EXPECT_EQ(read.memoryBytes[0], 1024);
    EXPECT_EQ(read.wideCounters[0], -1);
    EXPECT_EQ(read.counterPart[13], 1);
    ASSERT_GT(read.classCounts.size(), s_First.runtimeTypeIndex);
    EXPECT_EQ(read.classCounts[s_First.runtimeTypeIndex], 4);
}

TEST(ProfilerStatsHelpersTest, StringsPackIntoWordsWithTheirTerminator)
{
    struct Case
    {
        const char* text;
        size_t words;
    };
    // A string of n characters takes n / 4 + 1 words: "abc" and its terminator fill one, while
    // "abcd" needs a second for the terminator alone.
    const Case cases[] = {{"", 1}, {"abc", 1}, {"abcd", 2}, {"abcdefg", 2}, {"abcdefgh", 3}};
    for (const Case& c : cases)
    {
        dynamic_array<int32_t> out(kMemProfiler);
        // A word already in the array makes sure that the string is appended after it.
        out.push_back(77);
        WriteStatsString(out, c.text);
        ASSERT_EQ(out.size(), 1 + c.words) << c.text;
        char bytes[16] = {};
        memcpy(bytes, out.data() + 1, c.words * 4);
        EXPECT_STREQ(bytes, c.text);
        // From the terminator to the end of the last word, the bytes must be zero.
        for (size_t i = strlen(c.text); i < c.words * 4; ++i)
            EXPECT_EQ(bytes[i], 0);
    }
    dynamic_array<int32_t> out(kMemProfiler);
    const ProfilerStatsTriple triple = {{1, -2, 3}};
    WriteStatsTriple(out, triple);
    const int32_t values[2] = {8, 9};
    WriteStatsInts(out, values, 2);
    const int32_t* cursor = out.data();
    ProfilerStatsTriple back = {};
    ReadStatsTriple(cursor, back);
    int32_t two[2] = {};
    ReadStatsInts(cursor, two, 2);
    EXPECT_EQ(back.values[1], -2);
    EXPECT_EQ(two[1], 9);
    // Three words for the triple and two for the integers, read with one cursor in the order they
    // were written.
    EXPECT_EQ(cursor, out.data() + 5);
}
}
