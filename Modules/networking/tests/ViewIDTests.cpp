#include "Modules/networking/NetworkViewID.h"
#include "Modules/networking/NetworkViewIDAllocator.h"
#include "Modules/networking/kit/BitStream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

using namespace networking;

namespace
{
NetworkViewID SceneID(int32_t prefix, uint32_t number)
{
    NetworkViewID id;
    id.levelPrefix = prefix;
    id.id = number;
    id.kind = 1;
    return id;
}

NetworkViewID AllocatedID(uint32_t number)
{
    NetworkViewID id;
    id.id = number;
    return id;
}

SystemAddress Address(const char* ip, uint16_t port)
{
    SystemAddress address;
    inet_pton(AF_INET, ip, &address.binaryAddress);
    address.port = port;
    return address;
}
} // namespace

TEST(LegacyBitStream, AddressIsTheInvertedIPv4BytesThenTheBigEndianPort)
{
    BitStream stream;
    stream.WriteAddress(Address("10.0.0.1", 7777));
    EXPECT_EQ((std::vector<uint8_t>{0xF5, 0xFF, 0xFF, 0xFE, 0x1E, 0x61}), stream.GetBytes());

    SystemAddress read;
    ASSERT_TRUE(stream.ReadAddress(read));
    EXPECT_EQ(Address("10.0.0.1", 7777), read);
}

TEST(LegacyBitStream, FieldsFollowEachOtherUnalignedAndReadBackInOrder)
{
    // A leading bit shifts every later field off the byte boundary.
    BitStream stream;
    stream.WriteBool(true);
    stream.WriteInt32(-2);
    stream.WriteUInt16(0x1234);
    stream.WriteUInt64(0x0102030405060708ull);
    stream.WriteAddress(Address("192.168.1.20", 25000));
    const char password[] = "pw";
    stream.WriteBytes(password, 2);
    EXPECT_EQ(1u + 32 + 16 + 64 + 48 + 16, stream.GetNumberOfBitsUsed());
    // 1, then 0xFFFFFFFE from its most significant bit: its closing 0 opens the fifth
    // byte, followed by the first seven bits of 0x1234.
    EXPECT_EQ(0xFF, stream.GetBytes()[0]);
    EXPECT_EQ(0xFF, stream.GetBytes()[3]);
    EXPECT_EQ(0x09, stream.GetBytes()[4]);

    BitStream reader(stream.GetData(), stream.GetNumberOfBytesUsed());
    bool flag = false;
    int32_t value = 0;
    uint16_t shortValue = 0;
    uint64_t longValue = 0;
    SystemAddress address;
    char readPassword[2] = {};
    ASSERT_TRUE(reader.ReadBool(flag));
    ASSERT_TRUE(reader.ReadInt32(value));
    ASSERT_TRUE(reader.ReadUInt16(shortValue));
    ASSERT_TRUE(reader.ReadUInt64(longValue));
    ASSERT_TRUE(reader.ReadAddress(address));
    ASSERT_TRUE(reader.ReadBytes(readPassword, 2));
    EXPECT_TRUE(flag);
    EXPECT_EQ(-2, value);
    EXPECT_EQ(0x1234, shortValue);
    EXPECT_EQ(0x0102030405060708ull, longValue);
    EXPECT_EQ(Address("192.168.1.20", 25000), address);
    EXPECT_EQ('p', readPassword[0]);
    EXPECT_EQ('w', readPassword[1]);

    // The pad bits of the last byte are no field: a read past the end fails and
    // leaves its destination alone.
    uint32_t rest = 77;
    EXPECT_FALSE(reader.ReadUInt32(rest));
    EXPECT_EQ(77u, rest);
}

TEST(LegacyBitStream, NBitFieldsAreTheLowBitsOfTheLittleEndianImage)
{
    // 1000 = 0x03E8 in 10 bits: the byte E8 whole, then the low two bits of 03.
    BitStream stream;
    stream.WriteCompressedBits(1000, 10);
    ASSERT_EQ(10u, stream.GetNumberOfBitsUsed());
    EXPECT_EQ(0xE8, stream.GetBytes()[0]);
    EXPECT_EQ(0xC0, stream.GetBytes()[1]);
    uint32_t value = 0;
    ASSERT_TRUE(stream.ReadCompressedBits(value, 10));
    EXPECT_EQ(1000u, value);
}

// Bytes written at any bit offset land as the same bits written one at a time, the
// highest of each byte first, a last partial byte's low bits included.
TEST(LegacyBitStream, BytesWrittenAtAnyOffsetAreTheirBitsOneAtATime)
{
    const uint8_t data[5] = {0xA5, 0x3C, 0xFF, 0x01, 0x5B};
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t bitCount : {0, 1, 7, 8, 9, 16, 31, 32, 33, 40})
        {
            BitStream fast;
            BitStream oneAtATime;
            for (size_t i = 0; i < offset; ++i)
            {
                fast.WriteBool(i % 2 == 0);
                oneAtATime.WriteBool(i % 2 == 0);
            }
            fast.WriteBits(data, bitCount);
            for (size_t bit = 0; bit < bitCount; ++bit)
            {
                const size_t byte = bit / 8;
                const size_t bitsOfByte = bitCount - byte * 8 < 8 ? bitCount - byte * 8 : 8;
                const size_t shift = bitsOfByte - 1 - bit % 8;
                oneAtATime.WriteBool(((data[byte] >> shift) & 1u) != 0);
            }
            fast.WriteBool(true);
            oneAtATime.WriteBool(true);
            ASSERT_EQ(oneAtATime.GetNumberOfBitsUsed(), fast.GetNumberOfBitsUsed()) << offset << " " << bitCount;
            EXPECT_EQ(std::vector<uint8_t>(oneAtATime.GetData(), oneAtATime.GetData() + oneAtATime.GetNumberOfBytesUsed()),
                std::vector<uint8_t>(fast.GetData(), fast.GetData() + fast.GetNumberOfBytesUsed()))
                << offset << " " << bitCount;
        }
}

TEST(LegacyViewID, CompactFormsPickTheFirstThatFits)
{
    struct Case
    {
        NetworkViewID id;
        size_t bits;
        const char* text;
    };
    const Case cases[] = {
        {SceneID(3, 1000), 16, "SceneID: 1000 Level Prefix: 3"},
        {SceneID(16, 1000), 32, "SceneID: 1000 Level Prefix: 16"},
        {SceneID(3, 1024), 32, "SceneID: 1024 Level Prefix: 3"},
        {SceneID(32767, 16383), 32, "SceneID: 16383 Level Prefix: 32767"},
        {AllocatedID(16383), 16, "AllocatedID: 16383"},
        {AllocatedID(16384), 32, "AllocatedID: 16384"},
        {AllocatedID((1u << 29) - 1), 32, "AllocatedID: 536870911"},
        {AllocatedID(0), 16, "AllocatedID: 0"},
        // Beyond every form: nothing is written.
        {SceneID(0, 16384), 0, "SceneID: 16384 Level Prefix: 0"},
        {SceneID(32768, 1), 0, "SceneID: 1 Level Prefix: 32768"},
        {AllocatedID(1u << 29), 0, "AllocatedID: 536870912"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, std::string(ViewIDText(c.id).c_str()));
        BitStream stream;
        EXPECT_EQ(c.bits != 0, WriteCompactViewID(stream, c.id));
        EXPECT_EQ(c.bits, stream.GetNumberOfBitsUsed());
        if (c.bits == 0)
            continue;
        // A trailing field shows the read took exactly the ID's bits.
        stream.WriteUInt16(0xBEEF);
        NetworkViewID read = SceneID(9, 9);
        ASSERT_TRUE(ReadCompactViewID(stream, read));
        EXPECT_EQ(c.id, read);
        uint16_t trailer = 0;
        ASSERT_TRUE(stream.ReadUInt16(trailer));
        EXPECT_EQ(0xBEEF, trailer);
    }
}

TEST(LegacyViewID, ShortOrTruncatedCompactFormsReadAsTheZeroID)
{
    struct Case
    {
        std::vector<bool> leading;
        size_t payloadBits;
        bool read;
        int32_t kind;
    };
    const Case cases[] = {
        {{false, true}, 13, false, 0},        // 15 bits in all
        {{true, false}, 29, false, 0},        // a 32-bit form one bit short
        {{true, false}, 30, true, 1},         // the wide scene form, all zero
        {{true, true}, 61, false, 0},         // a reserved form one bit short
        {{true, true, false}, 61, true, 1},   // reserved: only the kind
        {{true, true, true}, 61, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.payloadBits);
        BitStream stream;
        for (bool bit : c.leading)
            stream.WriteBool(bit);
        for (size_t i = 0; i < c.payloadBits; ++i)
            stream.WriteBool(false);
        NetworkViewID read = SceneID(5, 5);
        EXPECT_EQ(c.read, ReadCompactViewID(stream, read));
        EXPECT_EQ(c.kind, read.kind);
        EXPECT_EQ(0u, read.id);
        EXPECT_EQ(0, read.levelPrefix);
    }
}

TEST(LegacyViewIDAllocator, ServerBatchZeroStartsAtOneAndRunsOut)
{
    NetworkViewIDAllocator allocator;
    // Nothing free yet: (100 - 0 - 1) / 50 + 1.
    EXPECT_EQ(2, allocator.GetNeededBatchCount());

    ASSERT_TRUE(allocator.Reset(50, 100, 0, -1));
    const uint32_t first = allocator.AllocateBatch(0);
    EXPECT_EQ(0u, first);
    allocator.AddAvailableBatch(first);
    EXPECT_EQ(49, allocator.GetFreeCount());
    for (uint32_t number = 1; number <= 49; ++number)
        ASSERT_EQ(AllocatedID(number), allocator.AllocateViewID());
    EXPECT_EQ(NetworkViewID(), allocator.AllocateViewID());
    EXPECT_EQ(0, allocator.FindOwner(AllocatedID(49)));
    EXPECT_EQ(-1, allocator.FindOwner(AllocatedID(50)));
}

TEST(LegacyViewIDAllocator, NeededBatchesCountTheOnesInFlight)
{
    NetworkViewIDAllocator allocator;
    ASSERT_TRUE(allocator.Reset(50, 100, 0, 7));
    allocator.AddOwnBatch(1);
    allocator.AllocateViewID(); // 49 free
    allocator.AddOwnBatch(3);
    EXPECT_EQ(99, allocator.GetFreeCount());
    EXPECT_EQ(1, allocator.GetNeededBatchCount());
    allocator.AddRequestedBatches(1);
    EXPECT_EQ(0, allocator.GetNeededBatchCount());
    for (int i = 0; i < 39; ++i)
        allocator.AllocateViewID();
    // 60 free and one batch asked for: 110 counted against the minimum of 100.
    EXPECT_EQ(60, allocator.GetFreeCount());
    EXPECT_EQ(0, allocator.GetNeededBatchCount());

    // A client's own batch is its own; any other allocated number the server's,
    // whoever holds it there.
    EXPECT_EQ(7, allocator.FindOwner(AllocatedID(170)));
    EXPECT_EQ(0, allocator.FindOwner(AllocatedID(20)));
    EXPECT_EQ(0, allocator.FindOwner(AllocatedID(120)));
    EXPECT_EQ(0, allocator.FindOwner(SceneID(0, 170)));
}

TEST(LegacyViewIDAllocator, ABatchSizeOfZeroIsRefused)
{
    NetworkViewIDAllocator allocator;
    ASSERT_TRUE(allocator.Reset(50, 100, 0, 4));
    allocator.AddOwnBatch(2);
    EXPECT_FALSE(allocator.Reset(0, 100, 0, 5));
    EXPECT_FALSE(allocator.Reset(-50, 100, 0, 5));
    // Left as it was: owner lookups still divide by 50.
    EXPECT_EQ(50, allocator.GetBatchSize());
    EXPECT_EQ(4, allocator.FindOwner(AllocatedID(120)));
}

TEST(LegacyViewIDAllocator, AMinimumOfZeroOrBelowAsksForNoBatchAndHandsOutWhatTheFormulaGives)
{
    struct Case
    {
        int32_t minimum;
        int32_t neededWithNothingFree;
        int32_t initialBatches;
    };
    // (minimum - 1) / 50 + 1, truncated toward zero; a negative count is none.
    const Case cases[] = {
        {100, 2, 2}, {51, 2, 2}, {50, 1, 1}, {1, 1, 1}, {0, 0, 1}, {-49, 0, 0}, {-50, 0, 0}, {-100, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.minimum);
        NetworkViewIDAllocator allocator;
        ASSERT_TRUE(allocator.Reset(50, c.minimum, 0, -1));
        EXPECT_EQ(c.neededWithNothingFree, allocator.GetNeededBatchCount());
        EXPECT_EQ(c.initialBatches, NetworkViewIDAllocator::InitialBatchCount(c.minimum, 50));
    }
}
