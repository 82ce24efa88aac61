/*
 * Covers two neighbouring areas: the compact codes that describe a channel's data type, and the
 * merging of vertices that are equal within a tolerance. The type tests convert codes to formats
 * and back, build whole layouts from a table with one row per stream, and check that refused input
 * changes no output. The welding tests pass strided channels and read back two lists: the input
 * indices that survive, and for each input vertex its position among those survivors.
 */
#include "Runtime/meshes/VertexWelding.h"

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/meshes/VertexDataType.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(VertexDataTypeTest, CodesAndFormatPairsConvertBothWays)
{
    // The high byte is the dimension and the low byte the format: 0x300 is three floats, 0x201 two
    // halves and 0x402 a four-component colour.
    EXPECT_EQ(0x300, VertexDataTypeToFormat(kVertexDataTypeFloat3));
    EXPECT_EQ(0x201, VertexDataTypeToFormat(kVertexDataTypeHalf2));
    EXPECT_EQ(0x402, VertexDataTypeToFormat(kVertexDataTypeColor));
    for (uint32_t type = 0; type < kVertexDataTypeCount; ++type)
        EXPECT_EQ(type, FormatToVertexDataType(VertexDataTypeToFormat(type)));
    // Three-component colours map to the same type as four, so converting such a format to a type
    // and back gives dimension 4.
    EXPECT_EQ(uint32_t(kVertexDataTypeColor), FormatToVertexDataType(MakeVertexFormatCode(kChannelFormatColor, 3)));

    // Created after the valid conversions, so the counts below cover just the failing calls. Each
    // of those returns 0 and logs.
    MeshLogCapture log;
    EXPECT_EQ(0, VertexDataTypeToFormat(8));
    EXPECT_EQ(0u, FormatToVertexDataType(MakeVertexFormatCode(kChannelFormatFloat16, 3)));
    EXPECT_EQ(0u, FormatToVertexDataType(MakeVertexFormatCode(kChannelFormatUNorm8, 4)));
    EXPECT_EQ(1, log.Count("Unknown VertexDataType"));
    EXPECT_EQ(2, log.Count("Format does not match a VertexDataType"));
}

TEST(VertexDataTypeTest, LayoutsBuildFromTypesPerStream)
{
    // One row per stream, one column per channel. Zeroed entries mean the channel is absent from
    // that stream.
    uint32_t types[2][kShaderChannelCount] = {};
    types[0][kShaderChannelVertex] = kVertexDataTypeFloat3;
    types[0][kShaderChannelNormal] = kVertexDataTypeHalf4;
    types[1][kShaderChannelColor] = kVertexDataTypeColor;
    uint32_t masks[kMaxVertexStreams] = {};
    uint16_t formats[kShaderChannelCount] = {};
    ASSERT_TRUE(BuildChannelLayoutFromTypes(&types[0][0], 2, masks, formats));
    // Masks are per stream: bits 0 and 1 for position and normal in the first, bit 2 for colour in
    // the second. The formats are per channel, whichever stream holds it.
    EXPECT_EQ(0x3u, masks[0]);
    EXPECT_EQ(0x4u, masks[1]);
    EXPECT_EQ(MakeVertexFormatCode(0, 3), formats[0]);
    EXPECT_EQ(MakeVertexFormatCode(1, 4), formats[1]);
    EXPECT_EQ(MakeVertexFormatCode(2, 4), formats[2]);

    // And back from a layout.
    ChannelLayout layout = {};
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    layout.channels[kShaderChannelColor] = ChannelInfo{2, 0, kChannelFormatColor, 4};
    // Left uninitialised: the conversion must write the zeros for unused channels itself, which
    // the check on stream 1 relies on.
    uint32_t back[kMaxVertexStreams][kShaderChannelCount];
    int streamCount = 0;
    ChannelLayoutToTypes(layout, &back[0][0], streamCount);
    // The count is the highest stream in use plus one. Streams 0 and 2 are used, so the empty
    // stream 1 is counted and gets a row of its own.
    EXPECT_EQ(3, streamCount);
    EXPECT_EQ(uint32_t(kVertexDataTypeFloat3), back[0][kShaderChannelVertex]);
    EXPECT_EQ(uint32_t(kVertexDataTypeColor), back[2][kShaderChannelColor]);
    EXPECT_EQ(0u, back[1][kShaderChannelColor]);
}

TEST(VertexDataTypeTest, RefusedLayoutsLeaveTheOutputs)
{
    struct Case
    {
        const char* name;
        int streamCount;
        uint32_t position;
        bool normalTwice;
        const char* message;
    };
    // Each case breaks one rule and keeps the others, so the expected message names the actual
    // cause. The stream-count cases have valid positions, for example.
    const Case cases[] = {
        {"normal twice", 2, kVertexDataTypeFloat3, true, "Channel was already defined in another vertex stream: normal"},
        {"half positions", 1, kVertexDataTypeHalf2, false, "Vertex layout requires Float3 or Float4 positions"},
        {"no positions", 1, kVertexDataTypeNone, false, "Vertex layout requires Float3 or Float4 positions"},
        {"no streams", 0, kVertexDataTypeFloat3, false, "Invalid number of vertex streams"},
        {"five streams", 5, kVertexDataTypeFloat3, false, "Invalid number of vertex streams"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Five rows, so that even the case with one stream too many points at real memory.
        uint32_t types[5][kShaderChannelCount] = {};
        types[0][kShaderChannelVertex] = c.position;
        types[0][kShaderChannelNormal] = kVertexDataTypeFloat3;
        if (c.normalTwice)
            types[1][kShaderChannelNormal] = kVertexDataTypeFloat3;
        // Marker values that no valid result here would contain. Finding them afterwards shows
        // that validation finishes before anything is written.
        uint32_t masks[kMaxVertexStreams] = {9, 9, 9, 9};
        uint16_t formats[kShaderChannelCount] = {7, 7, 7, 7, 7, 7, 7, 7};
        MeshLogCapture log;
        EXPECT_FALSE(BuildChannelLayoutFromTypes(&types[0][0], c.streamCount, masks, formats));
        EXPECT_EQ(1, log.Count(c.message));
        EXPECT_EQ(9u, masks[0]);
        EXPECT_EQ(7, formats[0]);
    }
}

namespace
{
struct WeldVertex
{
    Vector3f position;
    ColorRGBA32 colour;
};

struct WeldResult
{
    std::vector<uint32_t> kept;
    std::vector<uint32_t> remap;
};

// Describes the interleaved array as two channels that share one stride and start at different
// members. The list must not be empty, because the addresses are taken from its first element.
WeldResult Weld(const std::vector<WeldVertex>& vertices, float tolerance, bool withColours = true)
{
    WeldChannel channels[2];
    channels[0].kind = WeldChannel::kFloats;
    channels[0].count = 3;
    channels[0].data = &vertices[0].position;
    channels[0].stride = sizeof(WeldVertex);
    channels[0].tolerance = tolerance;
    channels[1].kind = WeldChannel::kBytes4;
    channels[1].count = 4;
    channels[1].data = &vertices[0].colour;
    channels[1].stride = sizeof(WeldVertex);
    dynamic_array<uint32_t> kept(kMemTempAlloc), remap(kMemTempAlloc);
    // Both channels are always filled in; passing a count of 1 simply leaves the colours out of
    // the comparison.
    WeldVertices(channels, withColours ? 2 : 1, uint32_t(vertices.size()), kept, remap);
    // Copied into standard vectors, so the result outlives the temporary arrays and can be
    // compared with a literal list.
    return WeldResult{std::vector<uint32_t>(kept.begin(), kept.end()), std::vector<uint32_t>(remap.begin(), remap.end())};
}
}

TEST(VertexWeldingTest, EqualVerticesMergeIntoTheSmallestIndex)
{
    const ColorRGBA32 red(255, 0, 0, 255), blue(0, 0, 255, 255);
    // Vertex 3 repeats vertex 1 exactly; vertex 2 sits where vertex 0 is but is blue.
    const std::vector<WeldVertex> vertices = {
        {Vector3f(0, 0, 0), red}, {Vector3f(1, 2, 3), red}, {Vector3f(0, 0, 0), blue}, {Vector3f(1, 2, 3), red}};
    const WeldResult result = Weld(vertices, 0.0f);
    // Kept holds input indices and remap holds positions within kept. Vertex 3 is dropped and
    // points to entry 1, the earlier of the equal pair.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), result.kept);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 1}), result.remap);

    // Without the colours the blue vertex joins vertex 0.
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), Weld(vertices, 0.0f, false).kept);
}

TEST(VertexWeldingTest, ToleranceDecidesWhatCountsAsEqual)
{
    const ColorRGBA32 white(255, 255, 255, 255);
    const std::vector<WeldVertex> vertices = {
        {Vector3f(5, 0, 0), white}, {Vector3f(0, 0, 0), white}, {Vector3f(0.001f, 0, 0), white}, {Vector3f(5, 0, 0.5f), white}};
    struct Case
    {
        float tolerance;
        std::vector<uint32_t> kept;
        std::vector<uint32_t> remap;
    };
    // Vertices 1 and 2 are 0.001 apart, vertices 0 and 3 are 0.5 apart, and the two pairs about 5.
    // A tolerance of 0.01 merges the first pair only, and vertex 3 then maps to 2, its place in
    // {0, 1, 3}. A tolerance of 1 merges both pairs.
    const Case cases[] = {
        {0.0f, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {0.01f, {0, 1, 3}, {0, 1, 1, 2}},
        {1.0f, {0, 1}, {0, 1, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tolerance);
        const WeldResult result = Weld(vertices, c.tolerance);
        EXPECT_EQ(c.kept, result.kept);
        EXPECT_EQ(c.remap, result.remap);
    }
}

TEST(VertexWeldingTest, PositionsMustComeFirstAsThreeFloats)
{
    const float values[4] = {1, 2, 3, 4};
    WeldChannel channel;
    // Four components instead of three is what makes this channel unacceptable as positions.
    channel.count = 4;
    channel.data = values;
    channel.stride = sizeof(values);
    dynamic_array<uint32_t> kept(kMemTempAlloc), remap(kMemTempAlloc);
    // Marks the output, so that a refused call that cleared or appended to it would be noticed.
    kept.push_back(42);
    MeshLogCapture log;
    WeldVertices(&channel, 1, 1, kept, remap);
    EXPECT_EQ(1, log.Count("WeldVertices expects float3 positions as first channel"));
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(42u, kept[0]);
    EXPECT_TRUE(remap.empty());
}

TEST(VertexWeldingTest, VertexDataWeldsOverItsChannelsAndIds)
{
    VertexData data;
    MakeVertexData(data, 3, kShaderChannelMaskVertex | kShaderChannelMaskColor, TestFormats());
    const Vector3f positions[] = {Vector3f(1, 1, 1), Vector3f(1, 1, 1), Vector3f(1, 1, 1)};
    const uint32_t stride = data.GetChannelStride(kShaderChannelVertex);
    for (int v = 0; v < 3; ++v)
    {
        std::memcpy(data.GetChannelPointer(kShaderChannelVertex) + v * stride, &positions[v], sizeof(Vector3f));
        // Positions are all equal; only the third vertex gets a different colour, so any split
        // without ids comes from the colour.
        std::memset(data.GetChannelPointer(kShaderChannelColor) + v * stride, v == 2 ? 0 : 255, 4);
    }
    dynamic_array<uint32_t> kept(kMemTempAlloc), remap(kMemTempAlloc);
    WeldVertexData(data, nullptr, 0, 0.0f, kept, remap);
    EXPECT_EQ(2u, kept.size()); // the third differs in colour

    // The ids act as one more value to compare. Vertex 1 now differs from vertex 0 by id and
    // vertex 2 still differs by colour, so all three stay.
    const uint32_t ids[] = {7, 8, 7};
    WeldVertexData(data, ids, 3, 0.0f, kept, remap);
    EXPECT_EQ(3u, kept.size());
    // The lists are reused between calls. The count going 2, 3, 2 shows that each call replaces
    // the earlier result and does not append to it.
    WeldVertexData(data, ids, 2, 0.0f, kept, remap); // not one id per vertex: ignored
    EXPECT_EQ(2u, kept.size());
    data.Deallocate();
}
