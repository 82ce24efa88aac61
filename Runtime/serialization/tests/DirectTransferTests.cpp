/*
 * Checks the byte format of direct transfers, in which fields follow one another without names or
 * types. Each struct lists its fields in one templated Transfer that serves both writing and
 * reading, so the order of its calls is the format. WriteDirect turns a struct into bytes;
 * ReadDirect fills one from bytes, returns how many were used and can tell whether the read ran
 * past the end. The tests send structs through both or compare with literal bytes, including
 * swapped byte order and counts too large for the data.
 */
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
struct Point
{
    static const char* GetTypeString() { return "Point"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
    // Exact comparison of the float is intended: a round trip has to keep its bits.
    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
    float x = 0;
    int16_t y = 0;
};

// Every kind of field the contract knows.
struct Everything
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(flag, "m_Flag");
        // Padding is part of the format, so Align has to be called at the same places in both
        // directions.
        transfer.Align();
        transfer.Transfer(small, "m_Small");
        transfer.Transfer(medium, "m_Medium");
        transfer.Transfer(large, "m_Large");
        transfer.Transfer(ratio, "m_Ratio");
        transfer.Transfer(precise, "m_Precise");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(values, "m_Values");
        transfer.Align();
        transfer.Transfer(names, "m_Names");
        transfer.Transfer(points, "m_Points");
        transfer.Transfer(table, "m_Table");
        transfer.Transfer(tags, "m_Tags");
        transfer.Transfer(reference, "m_Reference");
        // The size goes first because the reader needs it to make room for the data that follows.
        transfer.TransferTypeless(&blobSize, "m_Blob");
        // Has to happen before blob.data() is taken below: when reading, the vector is still
        // empty, and resizing later would leave the bytes without a destination.
        if (TransferFunction::IsReading())
            blob.resize_initialized(blobSize);
        transfer.TransferTypelessData(blobSize, blob.data());
        transfer.TransferStreamingInfo(streaming, "m_StreamData");
    }

    bool flag = false;
    int8_t small = 0;
    uint16_t medium = 0;
    int64_t large = 0;
    float ratio = 0;
    double precise = 0;
    EngineString name;
    dynamic_array<int32_t> values;
    dynamic_array<EngineString> names;
    std::vector<Point> points;
    std::map<int32_t, EngineString> table;
    std::set<uint8_t> tags;
    TestReference reference;
    uint32_t blobSize = 0;
    dynamic_array<uint8_t> blob;
    StreamingInfo streaming;
};

// Fills the fields with values that differ from their defaults, so that a field lost on the way
// shows up. Negative numbers, a value with its top bit set, an empty string and a long one cover
// the edges.
Everything MakeEverything()
{
    Everything e;
    e.flag = true;
    e.small = -5;
    e.medium = 0xBEEF;
    e.large = -1234567890123LL;
    e.ratio = 0.25f;
    e.precise = 1.0 / 3.0;
    e.name = "hello world";
    for (int i = 0; i < 5; ++i)
        e.values.push_back(i * 1000 - 7);
    e.names.push_back(EngineString("a"));
    e.names.push_back(EngineString(""));
    e.names.push_back(EngineString("a longer name than fits inline"));
    e.points = {{1.5f, 2}, {-3.0f, -4}};
    e.table = {{3, EngineString("three")}, {-1, EngineString("minus one")}};
    e.tags = {9, 2, 7};
    e.reference.instanceID = -12;
    // Has to match the number of bytes pushed into blob, since the transfer takes its length from
    // here and not from the vector.
    e.blobSize = 3;
    e.blob.push_back(0xA1);
    e.blob.push_back(0xB2);
    e.blob.push_back(0xC3);
    e.streaming.offset = 4096;
    e.streaming.size = 512;
    e.streaming.path = "archive:/bundle/data.resS";
    return e;
}

void ExpectSame(const Everything& a, const Everything& b)
{
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.small, b.small);
    EXPECT_EQ(a.medium, b.medium);
    EXPECT_EQ(a.large, b.large);
    EXPECT_EQ(a.ratio, b.ratio);
    EXPECT_EQ(a.precise, b.precise);
    EXPECT_EQ(a.name, b.name);
    // Sizes are asserted before the loops index both arrays. A failed assertion leaves this helper
    // only; the calling test goes on.
    ASSERT_EQ(a.values.size(), b.values.size());
    for (size_t i = 0; i < a.values.size(); ++i)
        EXPECT_EQ(a.values[i], b.values[i]);
    ASSERT_EQ(a.names.size(), b.names.size());
    for (size_t i = 0; i < a.names.size(); ++i)
        EXPECT_EQ(a.names[i], b.names[i]);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.table, b.table);
    EXPECT_EQ(a.tags, b.tags);
    EXPECT_EQ(a.reference.instanceID, b.reference.instanceID);
    // Guards the memcmp below, which reads blobSize bytes from both blobs.
    ASSERT_EQ(a.blobSize, b.blobSize);
    EXPECT_EQ(memcmp(a.blob.data(), b.blob.data(), a.blobSize), 0);
    EXPECT_EQ(a.streaming.offset, b.streaming.offset);
    EXPECT_EQ(a.streaming.size, b.streaming.size);
    EXPECT_EQ(a.streaming.path, b.streaming.path);
}

// Wraps one value so that the bytes written are those of that value alone.
template<typename T>
struct Single
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value, "m_Value");
    }
    T value{};
};

struct BoolThenInt
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(flag, "m_Flag");
        transfer.Align();
        transfer.Transfer(value, "m_Value");
    }
    bool flag = true;
    // Four different bytes, so the expected 4, 3, 2, 1 shows their order as well as their place.
    int32_t value = 0x01020304;
};

struct BoolThenEmptyBlock
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(flag, "m_Flag");
        // When reading, the count lands in this local and is then passed on, so the block's length
        // comes from the data.
        uint32_t count = 0;
        transfer.TransferTypeless(&count, "m_Block");
        transfer.TransferTypelessData(count, nullptr);
        transfer.Transfer(value, "m_Value");
    }
    bool flag = true;
    int32_t value = 7;
};

struct SkipBlock
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferTypeless(&count, "m_Block");
        // A null destination makes a reading transfer step over the bytes and their padding
        // instead of storing them.
        transfer.TransferTypelessData(count, nullptr);
        transfer.Transfer(after, "m_After");
    }
    uint32_t count = 0;
    int32_t after = 0;
};

struct Block
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferTypeless(count, "m_Block");
    }
    // Points to the caller's counter, which must outlive the transfer; the test looks there for
    // the count after the read.
    uint32_t* count;
};

TEST(DirectTransferTest, EverythingRoundTripsInBothByteOrders)
{
    for (bool swap : {false, true})
    {
        Everything source = MakeEverything();
        const std::vector<uint8_t> bytes = WriteDirect(source, 0, swap);
        EXPECT_EQ(bytes.size() % 4, 0u);
        Everything back;
        // Starts as true so that the check below proves ReadDirect cleared it.
        bool outOfBounds = true;
        EXPECT_EQ(ReadDirect(back, bytes, 0, swap, &outOfBounds), bytes.size());
        EXPECT_FALSE(outOfBounds);
        ExpectSame(source, back);
    }
    // The two byte orders differ only in the order of each value's bytes.
    Everything source = MakeEverything();
    // The round trips alone would also pass if both directions ignored the swap flag; this
    // comparison rules that out.
    EXPECT_NE(WriteDirect(source, 0, false), WriteDirect(source, 0, true));
}

TEST(DirectTransferTest, StringsTakeLengthCharactersAndAlignment)
{
    struct Case
    {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"abc", {3, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"", {0, 0, 0, 0}},
        {"abcd", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}},
    };
    for (const Case& c : cases)
    {
        Single<EngineString> data;
        data.value = c.text;
        EXPECT_EQ(WriteDirect(data), c.bytes) << c.text;
        Single<EngineString> back;
        EXPECT_EQ(ReadDirect(back, c.bytes), c.bytes.size());
        EXPECT_EQ(back.value, c.text);
    }
}

TEST(DirectTransferTest, AlignPadsToTheNextMultipleOfFour)
{
    BoolThenInt data;
    EXPECT_EQ(WriteDirect(data), (std::vector<uint8_t>{1, 0, 0, 0, 4, 3, 2, 1}));

    // An empty byte block after a bool still aligns the next field, both ways.
    BoolThenEmptyBlock block;
    const std::vector<uint8_t> bytes = WriteDirect(block);
    // The flag and the count take 5 bytes, and three zeros of padding bring the value to offset 8,
    // although the block is empty and the struct never calls Align.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}));
    BoolThenEmptyBlock back;
    back.value = 0;
    EXPECT_EQ(ReadDirect(back, bytes), bytes.size());
    EXPECT_EQ(back.value, 7);
}

TEST(DirectTransferTest, TypelessDataWithoutDestinationIsSkippedAndAligned)
{
    // The count is 5, the block covers offsets 4 to 8, padding leads to 12, and the 9 is read from
    // there.
    const std::vector<uint8_t> bytes = {5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 9, 0, 0, 0};
    SkipBlock data;
    EXPECT_EQ(ReadDirect(data, bytes), bytes.size());
    EXPECT_EQ(data.count, 5u);
    EXPECT_EQ(data.after, 9);
}

TEST(DirectTransferTest, ReferencesWithoutFileFlagAreRawInstanceIDs)
{
    Single<TestReference> data;
    data.value.instanceID = -42;
    const std::vector<uint8_t> bytes = WriteDirect(data);
    // -42 is 0xFFFFFFD6, stored low byte first, followed by eight zero bytes.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xD6, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    Single<TestReference> back;
    EXPECT_EQ(ReadDirect(back, bytes), 12u);
    EXPECT_EQ(back.value.instanceID, -42);

    // With the file flag and no stored-object manager, references are (0, 0) and
    // read back as null.
    const std::vector<uint8_t> stored = WriteDirect(data, kReadWriteFromSerializedFile);
    EXPECT_EQ(stored, std::vector<uint8_t>(12, 0));
    EXPECT_EQ(ReadDirect(back, stored, kReadWriteFromSerializedFile), 12u);
    // back still held -42 from the first read, so the 0 shows that the reference was overwritten.
    EXPECT_EQ(back.value.instanceID, 0);
}

TEST(DirectTransferTest, SwappingWriterReversesValuesAndCounts)
{
    Single<int32_t> one;
    one.value = 1;
    EXPECT_EQ(WriteDirect(one, 0, true), (std::vector<uint8_t>{0, 0, 0, 1}));
    Single<EngineString> text;
    text.value = "hi";
    // The length is swapped, the characters are not, and padding works as in the other byte order.
    EXPECT_EQ(WriteDirect(text, 0, true), (std::vector<uint8_t>{0, 0, 0, 2, 'h', 'i', 0, 0}));
    Single<dynamic_array<uint16_t>> shorts;
    shorts.value.push_back(0x0102);
    // Count 1 and then 0x0102, both with the high byte first. The array ends at 6 bytes, because
    // arrays of numbers add no padding of their own.
    EXPECT_EQ(WriteDirect(shorts, 0, true), (std::vector<uint8_t>{0, 0, 0, 1, 1, 2}));
    Single<dynamic_array<uint16_t>> back;
    EXPECT_EQ(ReadDirect(back, {0, 0, 0, 1, 1, 2}, 0, true), 6u);
    ASSERT_EQ(back.value.size(), 1u);
    EXPECT_EQ(back.value[0], 0x0102);
}

// Counts and lengths beyond the bytes left: no element is read or allocated, the
// read is reported as past the end, and the bytes used stop at the count.
TEST(DirectTransferTest, CountsBeyondTheBytesLeftAreRefused)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"array count just too large", {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
        {"huge array count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}},
        {"negative array count", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SerializationLogCapture log;
        Single<dynamic_array<int32_t>> data;
        // The old element shows that a refused count empties the array instead of leaving it as it
        // was.
        data.value.push_back(99);
        bool outOfBounds = false;
        EXPECT_EQ(ReadDirect(data, c.bytes, 0, false, &outOfBounds), 4u) << c.what;
        EXPECT_TRUE(outOfBounds) << c.what;
        EXPECT_TRUE(data.value.empty()) << c.what;
        EXPECT_EQ(log.CountExact(OutOfBoundsMessage("MemoryStream")), 1) << c.what;
    }
    SerializationLogCapture log;
    Single<EngineString> text;
    bool outOfBounds = false;
    EXPECT_EQ(ReadDirect(text, {0, 0, 0, 0x40, 'a'}, 0, false, &outOfBounds), 4u);
    EXPECT_TRUE(outOfBounds);
    EXPECT_TRUE(text.value.empty());
    Single<std::vector<EngineString>> strings;
    // Two strings need at least 8 bytes for their lengths, and only 4 are left. The check thus
    // goes by the smallest size of an element, not by one byte each.
    EXPECT_EQ(ReadDirect(strings, {2, 0, 0, 0, 0, 0, 0, 0}, 0, false, &outOfBounds), 4u);
    EXPECT_TRUE(outOfBounds);
    EXPECT_TRUE(strings.value.empty());
    uint32_t count = 1;
    Block block{&count};
    ReadDirect(block, {9, 0, 0, 0, 1, 2, 3, 4}, 0, false, &outOfBounds);
    EXPECT_TRUE(outOfBounds);
    // The count of 9 exceeds the 4 bytes left and is set to 0, so a caller that sizes a buffer by
    // it allocates nothing.
    EXPECT_EQ(count, 0u);
}

TEST(DirectTransferTest, ReadingPastTheEndYieldsZerosAndStops)
{
    SerializationLogCapture log;
    Everything source = MakeEverything();
    std::vector<uint8_t> bytes = WriteDirect(source);
    // Cuts the data in the middle of the fields, so the early ones are still read and the later
    // ones are not.
    bytes.resize(bytes.size() / 2);
    Everything back;
    bool outOfBounds = false;
    const size_t used = ReadDirect(back, bytes, 0, false, &outOfBounds);
    EXPECT_TRUE(outOfBounds);
    EXPECT_LE(used, bytes.size());
    // The streaming info is transferred last and lies wholly in the part cut off.
    EXPECT_EQ(back.streaming.size, 0u);
    // One bad access, reported once per violated test (past the range, past the data).
    EXPECT_EQ(log.CountExact(OutOfBoundsMessage("MemoryStream")), 2);
}
}
