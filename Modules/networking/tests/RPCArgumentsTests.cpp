#include "Modules/networking/RPCArguments.h"
#include "Modules/networking/kit/BitStream.h"
#include "Modules/networking/tests/LogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace networking;

TEST(LegacyRPCArguments, AnIntArrayIsItsCountThenItsBytes)
{
    const int32_t values[3] = {1, -2, 0x01020304};
    BitStream stream;
    WriteRPCArray(stream, RPCArrayElement::kInt, values, 3);
    ASSERT_EQ(4u + 12u, stream.GetNumberOfBytesUsed());
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 3}), std::vector<uint8_t>(stream.GetBytes().begin(), stream.GetBytes().begin() + 4));
    // The elements as they lie in memory.
    EXPECT_EQ(0, memcmp(stream.GetData() + 4, values, 12));

    std::vector<uint8_t> bytes;
    int32_t count = 0;
    ASSERT_TRUE(ReadRPCArray(stream, RPCArrayElement::kInt, bytes, count));
    EXPECT_EQ(3, count);
    ASSERT_EQ(12u, bytes.size());
    EXPECT_EQ(0, memcmp(bytes.data(), values, 12));
}

TEST(LegacyRPCArguments, AnArrivingCountBeyondTheBytesLeftMakesNoArray)
{
    struct Case
    {
        const char* name;
        int32_t count;
        size_t bytesFollowing;
        RPCArrayElement element;
        bool read;
    };
    const Case cases[] = {
        {"a count of 2^31 - 1 over 12 bytes", 0x7FFFFFFF, 12, RPCArrayElement::kInt, false},
        {"a count of -2^31", int32_t(0x80000000u), 12, RPCArrayElement::kInt, false},
        {"a negative count", -1, 0, RPCArrayElement::kBool, false},
        {"one element too many", 2, 16 + 15, RPCArrayElement::kQuaternion, false},
        {"exactly the bytes left", 2, 32, RPCArrayElement::kQuaternion, true},
        {"an empty array", 0, 0, RPCArrayElement::kVector3, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BitStream stream;
        stream.WriteInt32(c.count);
        const std::vector<uint8_t> following(c.bytesFollowing, 0xAB);
        stream.WriteBytes(following.data(), following.size());
        std::vector<uint8_t> bytes;
        int32_t count = -7;
        EXPECT_EQ(c.read, ReadRPCArray(stream, RPCArrayElement(c.element), bytes, count));
        EXPECT_EQ(c.read ? c.count : 0, count);
        if (!c.read)
        {
            EXPECT_TRUE(bytes.empty());
        }
    }
}

TEST(LegacyRPCArguments, LongStringsAreReportedAndSentCut)
{
    LogLines lines;
    BitStream stream;
    WriteRPCString(stream, std::string(5000, 'u'));
    EXPECT_TRUE(lines.Contains("Strings sent via RPC calls may not be larger than 4096 UTF8 characters"));
    std::string read;
    ASSERT_TRUE(ReadRPCString(stream, read));
    EXPECT_EQ(4096u, read.size());

    lines.Clear();
    BitStream shortStream;
    WriteRPCString(shortStream, "hello");
    EXPECT_FALSE(lines.Contains("Strings sent via RPC"));
    ASSERT_TRUE(ReadRPCString(shortStream, read));
    EXPECT_EQ("hello", read);
}
