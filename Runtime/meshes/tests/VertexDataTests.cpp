/*
 * Exercises vertex buffers from layout to conversion with small hand-computed cases. The layout
 * tests build a buffer through test support helpers, then resize it or rebuild it from stored
 * channel records, and check strides, offsets and what survives. The conversion tests mostly wrap
 * plain arrays as single-channel views, run one channel copy and inspect the raw output bytes.
 * Buffers that own storage sit in a holder that frees them at scope end, while views borrow the
 * caller's memory and are not deallocated. Error cases count captured log messages, so the capture
 * has to exist before the call that logs.
 */
#include "Runtime/meshes/VertexData.h"

#include "Runtime/math/Half.h"
#include "Runtime/meshes/VertexDataConversion.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/math/Half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Frees the buffer on every way out of a test, including the early return of a failed ASSERT.
// Swapping the contents of two holders is fine, since each one then frees what it ended up with.
struct VertexDataHolder
{
    VertexData data;
    ~VertexDataHolder() { data.Deallocate(); }
};

// Copies the bytes rather than casting the pointer, so the address needs no float alignment and no
// aliasing rule is broken.
float ReadFloat(const uint8_t* p)
{
    float value;
    memcpy(&value, p, 4);
    return value;
}

uint16_t ReadHalf(const uint8_t* p)
{
    uint16_t value;
    memcpy(&value, p, 2);
    return value;
}

// Converts one element of channel c between two single-channel views.
std::vector<uint8_t> ConvertOne(int channel, VertexFormatPair from, const void* source, VertexFormatPair to)
{
    VertexData src;
    // The view takes a mutable pointer for either role. This one is only passed as the source of
    // the copy, which is why the const can be cast away here.
    src.MakeSingleChannelView(const_cast<void*>(source), 1, channel, from);
    // Sized for exactly one element, for example 2 bytes x 4 = 8 for a half4. The 0xCD fill makes
    // bytes the conversion did not write recognisable, which the unsupported-pair test depends on.
    std::vector<uint8_t> out(GetVertexFormatSize(to.format) * to.dimension, 0xCD);
    VertexData dst;
    dst.MakeSingleChannelView(out.data(), 1, channel, to);
    // Both views carry the same channel, so the mask has that single bit: channel 1 gives 0x2.
    CopyVertexChannels(1, 1u << channel, src, dst);
    return out;
}

// Takes the channel copy path instead of calling FloatToHalf, so the rounding checks cover what a
// mesh conversion really does to a single component.
uint16_t FloatToHalfThroughChannels(float value)
{
    const std::vector<uint8_t> out =
        ConvertOne(kShaderChannelNormal, {kChannelFormatFloat, 1}, &value, {kChannelFormatFloat16, 1});
    return ReadHalf(out.data());
}
}

TEST(VertexDataLayout, InterleavedAndMultiStreamOffsets)
{
    VertexDataHolder h;
    MakeVertexData(h.data, 3, kShaderChannelMaskVertex | kShaderChannelMaskColor, TestFormats());
    // Three position floats take 12 bytes and the colour 4, so the colour starts at 12 and a
    // vertex spans 16.
    EXPECT_EQ(16u, h.data.GetStream(0).stride);
    EXPECT_EQ(0, h.data.GetChannel(kShaderChannelVertex).offset);
    EXPECT_EQ(12, h.data.GetChannel(kShaderChannelColor).offset);
    EXPECT_EQ(16u, h.data.GetVertexSize());

    // Every channel is assigned to stream 0. The resize adds texcoord 0 to the channels already
    // present, so its 8 bytes go after the colour at 16 and the stride becomes 24.
    uint32_t masks[4] = {kShaderChannelsAll, 0, 0, 0};
    h.data.Resize(3, kShaderChannelMaskTexCoord0, 0, masks, TestFormats().formats);
    EXPECT_EQ(24u, h.data.GetStream(0).stride);
    EXPECT_EQ(16, h.data.GetChannel(kShaderChannelTexCoord0).offset);

    VertexDataHolder two;
    const uint32_t split[4] = {kShaderChannelMaskVertex, kShaderChannelMaskTexCoord0, 0, 0};
    MakeVertexData(two.data, 5, kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0, TestFormats(), split);
    // Five 12-byte positions end at 60, and the second stream begins at the rounded-up 64. Its
    // five 8-byte texcoords then bring the total to 64 + 40 = 104.
    EXPECT_EQ(64u, two.data.GetStream(1).offset);
    EXPECT_EQ(104u, two.data.GetDataSize());
    EXPECT_EQ(2, two.data.GetStreamCount());
    EXPECT_EQ(1, two.data.FindStreamOfChannel(kShaderChannelTexCoord0));
    EXPECT_EQ(-1, two.data.FindStreamOfChannel(kShaderChannelNormal));

    VertexDataHolder empty;
    // Four vertices without a channel occupy nothing: no bytes, no pointer and no stream, although
    // the vertex count is not zero.
    MakeVertexData(empty.data, 4, 0, TestFormats());
    EXPECT_EQ(0u, empty.data.GetDataSize());
    EXPECT_EQ(nullptr, empty.data.GetDataPtr());
    EXPECT_EQ(0, empty.data.GetStreamCount());
}

TEST(VertexDataLayout, ResizeKeepsDataZeroesNewAndFreesAtZero)
{
    // The same steps run interleaved and split, because growing has to move data differently: in
    // the split layout the second stream starts later once there are more positions.
    for (int streams = 1; streams <= 2; ++streams)
    {
        SCOPED_TRACE(streams);
        VertexDataHolder h;
        const uint32_t single[4] = {kShaderChannelsAll, 0, 0, 0};
        const uint32_t split[4] = {kShaderChannelMaskVertex, kShaderChannelMaskTexCoord0, 0, 0};
        const uint32_t* masks = streams == 1 ? single : split;
        MakeVertexData(h.data, 10, kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0, TestFormats(), masks);
        float* positions = reinterpret_cast<float*>(h.data.GetChannelPointer(kShaderChannelVertex));
        // Stride in floats rather than bytes: 20 / 4 = 5 when interleaved with texcoords, 12 / 4 =
        // 3 when positions have their own stream.
        const uint32_t stride = h.data.GetChannelStride(kShaderChannelVertex) / 4;
        for (int v = 0; v < 10; ++v)
            positions[v * stride] = float(v + 1);
        h.data.Resize(20, 0, 0, masks, TestFormats().formats);
        // The pointer is fetched again because the resize may have replaced the storage, which
        // would leave the earlier one dangling.
        const uint8_t* p = h.data.GetChannelPointer(kShaderChannelVertex);
        for (int v = 0; v < 20; ++v)
            EXPECT_EQ(v < 10 ? float(v + 1) : 0.0f, ReadFloat(p + v * h.data.GetChannelStride(kShaderChannelVertex))) << v;
        // Zero vertices release the storage but keep the channel description, so a later resize
        // can still use the layout.
        h.data.Resize(0, 0, 0, masks, TestFormats().formats);
        EXPECT_EQ(nullptr, h.data.GetDataPtr());
        EXPECT_TRUE(h.data.HasChannel(kShaderChannelTexCoord0));
    }
}

TEST(VertexDataLayout, FastPathFlagAndLookups)
{
    struct Case
    {
        uint32_t channels;
        TestFormats formats;
        bool fast;
    };
    // Size alone does not decide the flag. A half2 texcoord and an SNorm8 x 4 normal both take 4
    // bytes, yet only the first qualifies; a 2-byte half1 texcoord does not.
    const Case cases[] = {
        {kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0, TestFormats().Set(kShaderChannelTexCoord0, kChannelFormatFloat16, 2), true},
        {kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0, TestFormats().Set(kShaderChannelTexCoord0, kChannelFormatFloat16, 1), false},
        {kShaderChannelMaskVertex | kShaderChannelMaskNormal, TestFormats().Set(kShaderChannelNormal, kChannelFormatSNorm8, 4), false},
        {kShaderChannelMaskVertex | kShaderChannelMaskColor, TestFormats(), true},
    };
    for (const Case& c : cases)
    {
        VertexDataHolder h;
        MakeVertexData(h.data, 2, c.channels, c.formats);
        EXPECT_EQ(c.fast, h.data.GetFastPathFlag()) << c.channels;
    }
    EXPECT_EQ(kShaderChannelTexCoord1, GetShaderChannelFromName("TexCoord1"));
    EXPECT_EQ(kShaderChannelVertex, GetShaderChannelFromName("vertex"));
    EXPECT_EQ(-1, GetShaderChannelFromName("vertices"));
    // 0x3B has bits 0, 1, 3, 4 and 5. The tangent moves from bit 5 of the six-channel mask to bit
    // 7 and the others stay, giving 0x9B.
    EXPECT_EQ(0x9Bu, ConvertLegacyChannelMask(0x3B));
    EXPECT_STREQ("UNorm8", GetVertexFormatName(kChannelFormatUNorm8));
    EXPECT_EQ(2, GetVertexFormatSize(kChannelFormatSInt16));

    // Both start fully zeroed, so they differ only in the bytes set below. At 4 bytes a channel,
    // the eight channels form four 8-byte words and channel 7 falls in the last. That word makes a
    // the smaller even though a's first word is larger. Equal layouts compare false both ways, as
    // a strict ordering for sorted containers requires.
    ChannelLayout a = {};
    ChannelLayout b = {};
    a.channels[0].format = 1; // word 0
    b.channels[7].format = 1; // word 3 decides first
    EXPECT_TRUE(CompareChannelLayouts(a, b));
    EXPECT_FALSE(CompareChannelLayouts(b, a));
    EXPECT_FALSE(CompareChannelLayouts(a, a));
}

TEST(VertexDataLayout, StoredChannelRecordsRebuildTheLayout)
{
    MeshLogCapture log;
    {
        // Six records: the last is the tangent; a one-component colour widens to four.
        VertexDataHolder h;
        const ChannelInfo records[6] = {{0, 40, 0, 3}, {0, 0, 0, 0}, {0, 0, kChannelFormatColor, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 4}};
        EXPECT_TRUE(h.data.ReadFromStoredChannels(0, 2, records, 6));
        // Record 5 of six is moved to the tangent's own channel and does not stay at index 5,
        // where texcoord 2 would otherwise appear.
        EXPECT_TRUE(h.data.HasChannel(kShaderChannelTangent));
        EXPECT_FALSE(h.data.HasChannel(kShaderChannelTexCoord2));
        EXPECT_EQ(4, h.data.GetChannel(kShaderChannelColor).dimension);
        EXPECT_EQ(0, h.data.GetChannel(kShaderChannelVertex).offset); // stored 40 replaced
        // Offsets are computed anew from the channel sizes: 12 bytes of position plus the widened
        // 4-byte colour.
        EXPECT_EQ(16, h.data.GetChannel(kShaderChannelTangent).offset);
    }
    {
        VertexDataHolder h;
        // Without records the layout comes from the six-channel mask alone, with default formats
        // and everything in one stream.
        EXPECT_TRUE(h.data.ReadFromStoredChannels(0x3B, 2, nullptr, 0));
        EXPECT_EQ(0x9Bu, h.data.GetChannelMask());
        EXPECT_EQ(2, h.data.GetChannel(kShaderChannelTexCoord0).dimension);
        EXPECT_EQ(1, h.data.GetStreamCount());
    }
    // Out-of-range stream, dimension or format: the channel is dropped, the read fails.
    const ChannelInfo bad[] = {{4, 0, 0, 3}, {0, 0, 0, 5}, {0, 0, 13, 2}};
    // Each record breaks one limit: stream 4 where the last is 3, dimension 5 where the largest is
    // 4, and a format code of 13. The position beside it stays valid, so two vertices x 12 bytes =
    // 24 remain.
    for (const ChannelInfo& record : bad)
    {
        VertexDataHolder h;
        ChannelInfo records[8] = {{0, 0, 0, 3}};
        records[kShaderChannelNormal] = record;
        EXPECT_FALSE(h.data.ReadFromStoredChannels(3, 2, records, 8));
        EXPECT_EQ(kShaderChannelMaskVertex, h.data.GetChannelMask());
        EXPECT_EQ(24u, h.data.GetDataSize());
    }
    {
        VertexDataHolder h;
        const ChannelInfo records[3] = {};
        // Three records match no known channel count, so nothing is read, not even the position
        // named by the mask.
        EXPECT_FALSE(h.data.ReadFromStoredChannels(1, 2, records, 3));
        EXPECT_EQ(1, log.Count("Unknown shader channel count"));
        EXPECT_EQ(0u, h.data.GetChannelMask());
    }
    {
        // Stored bytes short of the layout are grown zero-filled.
        VertexDataHolder h;
        ChannelInfo records[8] = {{0, 0, 0, 3}};
        h.data.ReadFromStoredChannels(1, 4, records, 8);
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        h.data.AssignStoredData(bytes, sizeof(bytes));
        // Four vertices of 12 bytes need 48. The eight stored bytes stay at the front and the
        // remainder is zero up to the last byte.
        ASSERT_EQ(48u, h.data.GetDataSize());
        EXPECT_EQ(5, h.data.GetDataPtr()[4]);
        EXPECT_EQ(0, h.data.GetDataPtr()[47]);
    }
    {
        // A vertex count that no stored bytes back is refused, not allocated.
        VertexDataHolder h;
        ChannelInfo records[8] = {{0, 0, 0, 3}};
        // The layout alone would need 200,000,000 x 12 = 2.4 billion bytes. Eight stored bytes
        // were enough to accept four vertices above, so it is the size of the gap that matters.
        // Refusal resets the count but keeps the channels.
        h.data.ReadFromStoredChannels(1, 200000000, records, 8);
        const uint8_t bytes[8] = {};
        EXPECT_FALSE(h.data.AssignStoredData(bytes, sizeof(bytes)));
        EXPECT_EQ(0u, h.data.GetVertexCount());
        EXPECT_EQ(nullptr, h.data.GetDataPtr());
        EXPECT_TRUE(h.data.HasChannel(kShaderChannelVertex));
    }
}

TEST(VertexDataEditing, CloneSwapReorderEndianDefaults)
{
    VertexDataHolder h;
    MakeVertexData(h.data, 3, kShaderChannelMaskVertex | kShaderChannelMaskColor, TestFormats());
    uint8_t* p = h.data.GetChannelPointer(kShaderChannelVertex);
    for (int v = 0; v < 3; ++v)
    {
        const float x = float(v);
        memcpy(p + v * 16, &x, 4);
    }
    // Filling starts at vertex 1. Vertex 0 therefore keeps its zero colour, while vertex 1, one
    // 16-byte stride further, gets 0xFF in its last component.
    FillChannelDefaults(1, 2, kShaderChannelMaskColor, h.data);
    EXPECT_EQ(0, h.data.GetChannelPointer(kShaderChannelColor)[0]);
    EXPECT_EQ(0xFF, h.data.GetChannelPointer(kShaderChannelColor)[16 + 3]);

    VertexDataHolder clone;
    clone.data.CloneChannels(h.data, kShaderChannelsAll, kMemBaseObject);
    EXPECT_EQ(0, memcmp(clone.data.GetDataPtr(), h.data.GetDataPtr(), h.data.GetDataSize()));
    EXPECT_EQ(kMemBaseObject, clone.data.GetOwnerLabel());

    // Entry v is the new place of old vertex v, not the place to read from: old vertex 0 goes to
    // slot 2 and old vertex 1 to slot 0. Reading the table the other way would put 2.0 in slot 0.
    const uint64_t order[3] = {2, 0, 1};
    clone.data.ReorderVertices(order);
    EXPECT_EQ(0.0f, ReadFloat(clone.data.GetDataPtr() + 2 * 16));
    EXPECT_EQ(1.0f, ReadFloat(clone.data.GetDataPtr()));

    // Colour components are single bytes, so the endian swap must leave them in order while it
    // reverses each 4-byte float.
    const uint8_t colourBefore = clone.data.GetChannelPointer(kShaderChannelColor)[16];
    clone.data.SwapEndianData();
    const uint8_t* swapped = clone.data.GetDataPtr();
    EXPECT_EQ(0x3F, swapped[0]); // 1.0f reversed: 00 00 80 3F -> 3F 80 00 00
    EXPECT_EQ(colourBefore, clone.data.GetChannelPointer(kShaderChannelColor)[16]);

    // The owner label travels with the storage, so the buffer is still accounted to the label it
    // was allocated under.
    clone.data.Swap(h.data);
    EXPECT_EQ(kMemBaseObject, h.data.GetOwnerLabel());
}

TEST(VertexConversion, HalfPrecisionRounding)
{
    // Halfway between the largest half, 65504, and the next step, 65536, lies 65520. Anything
    // below it rounds down, and the tie itself becomes infinity.
    EXPECT_EQ(0x7BFF, FloatToHalfThroughChannels(65519.0f)); // 65504
    EXPECT_EQ(0x7C00, FloatToHalfThroughChannels(65520.0f));
    // 1 + 2^-11 is exactly between 0x3C00 and 0x3C01. The upper one is expected, so ties round up
    // in magnitude and not to the even neighbour.
    EXPECT_EQ(0x3C01, FloatToHalfThroughChannels(1.0f + std::ldexp(1.0f, -11)));
    // The smallest half is 2^-24. A quarter of it rounds to zero, while 1.5 x 2^-25 is three
    // quarters of it and rounds up to 0x0001.
    EXPECT_EQ(0x0000, FloatToHalfThroughChannels(std::ldexp(1.0f, -26)));
    EXPECT_EQ(0x0001, FloatToHalfThroughChannels(std::ldexp(1.5f, -25)));
    // Only the class of the NaN is fixed: all exponent bits set and some mantissa bit left. A zero
    // mantissa would turn it into infinity.
    const uint16_t nan = FloatToHalfThroughChannels(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(0x7C00, nan & 0x7C00);
    EXPECT_NE(0, nan & 0x3FF);
    for (uint32_t h : {0x0001u, 0x03FFu, 0x3C00u, 0x7BFFu, 0x7C00u, 0xFC00u, 0x8001u})
        EXPECT_EQ(h, FloatToHalfThroughChannels(HalfToFloat(uint16_t(h)))) << h;
}

TEST(VertexConversion, FormatPairs)
{
    const float colour[4] = {1.2f, -0.3f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
    const std::vector<uint8_t> bytes = ConvertOne(kShaderChannelColor, {kChannelFormatFloat, 4}, colour, {kChannelFormatColor, 4});
    // 1.2 clamps to 255 and -0.3 to 0; 0.5 x 255 = 127.5 rounds up to 128. NaN becomes 0.
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 128, 0}), bytes);

    const int8_t minSnorm = -128;
    // SNorm8 divides by 127 without clamping, so -128 gives -1.00787 and not -1. As a half this
    // lands on the nearest step, 1 + 8/1024 = 1.0078125 in magnitude.
    EXPECT_NEAR(-1.0079f, ReadFloat(ConvertOne(1, {kChannelFormatSNorm8, 1}, &minSnorm, {kChannelFormatFloat, 1}).data()), 1e-4);
    EXPECT_EQ(HalfToFloat(ReadHalf(ConvertOne(1, {kChannelFormatSNorm8, 1}, &minSnorm, {kChannelFormatFloat16, 1}).data())), -1.0078125f);

    const float snormIn[3] = {-2.0f, 0.5f, 2.0f};
    const std::vector<uint8_t> snorm = ConvertOne(1, {kChannelFormatFloat, 3}, snormIn, {kChannelFormatSNorm8, 3});
    // Inputs clamp to -1..1 before scaling by 127, so -2 gives -127 and -128 is not produced. 0.5
    // x 127 = 63.5 rounds to 64.
    EXPECT_EQ(-127, int8_t(snorm[0]));
    EXPECT_EQ(64, int8_t(snorm[1]));
    EXPECT_EQ(127, int8_t(snorm[2]));

    const uint16_t u16 = 0xFFFF;
    int32_t s32;
    // The returned vector is a temporary that lives until the end of this statement, so its data
    // must be copied out here and not kept by pointer.
    memcpy(&s32, ConvertOne(1, {kChannelFormatUInt16, 1}, &u16, {kChannelFormatSInt32, 1}).data(), 4);
    EXPECT_EQ(65535, s32);
    EXPECT_EQ(255, ConvertOne(1, {kChannelFormatUInt16, 1}, &u16, {kChannelFormatUInt8, 1})[0]);
    const int16_t minusOne = -1;
    uint32_t u32;
    memcpy(&u32, ConvertOne(1, {kChannelFormatSInt16, 1}, &minusOne, {kChannelFormatUInt32, 1}).data(), 4);
    // The sign is extended before the bits are reinterpreted as unsigned; zero extension would
    // give 0x0000FFFF.
    EXPECT_EQ(0xFFFFFFFFu, u32);
    EXPECT_EQ(-1, int8_t(ConvertOne(1, {kChannelFormatSInt16, 1}, &minusOne, {kChannelFormatSInt8, 1})[0]));

    // Added components: w = 1 for positions on a format change, 0 otherwise.
    const float xyz[3] = {1, 2, 3};
    EXPECT_EQ(0.0f, ReadFloat(ConvertOne(kShaderChannelVertex, {kChannelFormatFloat, 3}, xyz, {kChannelFormatFloat, 4}).data() + 12));
    // The halves are 1, 2 and 3. The same float4 target as above now gets w = 1, because the
    // component format changes and not just the dimension.
    const uint16_t halfXyz[3] = {0x3C00, 0x4000, 0x4200};
    EXPECT_EQ(1.0f, ReadFloat(ConvertOne(kShaderChannelVertex, {kChannelFormatFloat16, 3}, halfXyz, {kChannelFormatFloat, 4}).data() + 12));
    EXPECT_EQ(0, ReadHalf(ConvertOne(kShaderChannelNormal, {kChannelFormatFloat, 3}, xyz, {kChannelFormatFloat16, 4}).data() + 6));
    const float xyzw[4] = {1, 2, 3, 4};
    const std::vector<uint8_t> narrowed = ConvertOne(1, {kChannelFormatFloat, 4}, xyzw, {kChannelFormatFloat, 2});
    EXPECT_EQ(8u, narrowed.size());
    EXPECT_EQ(2.0f, ReadFloat(narrowed.data() + 4));
}

TEST(VertexConversion, UnsupportedPairLogsAndLeavesTheChannel)
{
    MeshLogCapture log;
    const uint8_t colour[4] = {1, 2, 3, 4};
    const std::vector<uint8_t> out = ConvertOne(kShaderChannelColor, {kChannelFormatColor, 4}, colour, {kChannelFormatUNorm8, 4});
    // Both formats take four bytes, yet the pair is not treated as a plain copy: the destination
    // keeps its 0xCD fill.
    EXPECT_EQ((std::vector<uint8_t>{0xCD, 0xCD, 0xCD, 0xCD}), out);
    EXPECT_EQ(1, log.Count("Unsupported conversion of vertex data (format 2 to 3, dimensions 4 to 4)"));
}

TEST(VertexConversion, RemapPicksVerticesAndReportsBadIndices)
{
    MeshLogCapture log;
    VertexDataHolder h;
    MakeVertexData(h.data, 3, kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0, TestFormats());
    for (int v = 0; v < 3; ++v)
    {
        const float x = float(v + 1);
        memcpy(h.data.GetChannelPointer(kShaderChannelVertex) + v * 20, &x, 4);
    }
    // Vertex values are 1, 2, 3, so these indices should give 3, 1, 1 and, for index 3 past the
    // end, a zeroed vertex. The list may be longer than the mesh and may repeat a vertex.
    const uint32_t indices[4] = {2, 0, 0, 3};
    RemapVertexDataChannels(indices, 4, h.data);
    ASSERT_EQ(4u, h.data.GetVertexCount());
    const uint8_t* p = h.data.GetChannelPointer(kShaderChannelVertex);
    EXPECT_EQ(3.0f, ReadFloat(p));
    EXPECT_EQ(1.0f, ReadFloat(p + 20));
    EXPECT_EQ(1.0f, ReadFloat(p + 40));
    EXPECT_EQ(0.0f, ReadFloat(p + 60));
    // One bad index with two channels present gives two messages.
    EXPECT_EQ(2, log.Count("Index out of range in RemapVertexDataChannels()"));
    RemapVertexDataChannels(indices, 0, h.data);
    EXPECT_EQ(nullptr, h.data.GetDataPtr());
    EXPECT_TRUE(h.data.HasChannel(kShaderChannelTexCoord0));
}

TEST(VertexConversion, PackedFloatToHalfRunsMatchTheTable)
{
    std::vector<float> values;
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 65504.0f, 65519.0f, 65520.0f, -65520.0f, std::ldexp(1.0f, -24), std::ldexp(1.5f, -25),
        std::ldexp(1.0f, -26), 1.0f + std::ldexp(1.0f, -11), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
    for (float s : specials)
        values.push_back(s);
    // A fixed seed gives the same bit patterns on every run. Reinterpreting raw bits as floats
    // also reaches NaNs, infinities, subnormals and values far outside the half range.
    uint32_t state = 12345;
    while (values.size() < 3 * 1001)
    {
        state = state * 1664525u + 1013904223u;
        float value;
        memcpy(&value, &state, 4);
        values.push_back(value);
    }
    // Runs inside the halves' range, where faster routes than the table may apply: exact
    // ties with an even and an odd kept bit, values just beside them, both signs, from
    // the subnormal boundary to the overflow boundary.
    for (uint32_t exponent = 110; exponent <= 144; ++exponent)
        for (uint32_t dropped : {0x1000u, 0x0FFFu, 0x1001u, 0x0000u, 0x1FFFu})
            for (uint32_t kept : {0u, 1u, 0x3FEu, 0x3FFu})
                for (uint32_t sign : {0u, 0x80000000u})
                {
                    // For normal halves, the ten bits at 13 and up are the mantissa a half keeps
                    // and the low 13 are rounded away, so 0x1000 is the exact tie. Exponent 127
                    // with kept 1 and dropped 0x1000, for example, is 1 + 2^-10 + 2^-11.
                    const uint32_t bits = sign | (exponent << 23) | (kept << 13) | dropped;
                    float value;
                    memcpy(&value, &bits, 4);
                    values.push_back(value);
                }
    // The view has three floats per vertex, so the list must divide by three. 3003 + 1400 values
    // leave a remainder of two, and one filler makes 1468 vertices.
    while (values.size() % 3 != 0)
        values.push_back(1.0f);
    const uint32_t vertices = uint32_t(values.size() / 3);
    std::vector<uint16_t> out(values.size(), 0xCDCD);
    VertexData src;
    src.MakeSingleChannelView(values.data(), vertices, kShaderChannelNormal, {kChannelFormatFloat, 3});
    VertexData dst;
    dst.MakeSingleChannelView(out.data(), vertices, kShaderChannelNormal, {kChannelFormatFloat16, 3});
    CopyVertexChannels(vertices, kShaderChannelMaskNormal, src, dst);
    int mismatches = 0;
    // Both views are tightly packed, so output i belongs to input i. Comparing bits also tells -0
    // from +0 and checks NaN payloads, and counting reports one failure instead of thousands.
    for (size_t i = 0; i < values.size(); ++i)
        mismatches += out[i] != FloatToHalf(values[i]);
    EXPECT_EQ(0, mismatches);
}
