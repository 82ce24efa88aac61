/*
 * Translates vertex layouts between a grid of type numbers, one row per stream and one column per
 * channel, and the masks and format codes used by the layout builders. BuildChannelLayoutFromTypes
 * validates such a grid and splits it into stream masks and channel formats; ChannelLayoutToTypes
 * produces the grid from a finished layout. Both go through the pair of single-value converters,
 * which log a value they cannot map and return a fallback.
 */
#include "Runtime/meshes/VertexDataType.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
// Indexed by type number. The first five entries must stay Float with 0 to 4 components, because
// FormatToVertexDataType returns a float's dimension directly as its type.
const uint16_t kVertexDataTypeFormats[kVertexDataTypeCount] = {
    MakeVertexFormatCode(kChannelFormatFloat, 0),
    MakeVertexFormatCode(kChannelFormatFloat, 1),
    MakeVertexFormatCode(kChannelFormatFloat, 2),
    MakeVertexFormatCode(kChannelFormatFloat, 3),
    MakeVertexFormatCode(kChannelFormatFloat, 4),
    MakeVertexFormatCode(kChannelFormatFloat16, 2),
    MakeVertexFormatCode(kChannelFormatFloat16, 4),
    MakeVertexFormatCode(kChannelFormatColor, 4),
};

const char* const kLayoutChannelNames[kShaderChannelCount] = {
    "vertex", "normal", "color", "texcoord", "texcoord1", "texcoord2", "texcoord3", "tangent"};

void LogLayoutError(const char* message)
{
    LogMessage(message, 0, "", __LINE__, 1);
}
}

uint16_t VertexDataTypeToFormat(uint32_t type)
{
    if (type >= kVertexDataTypeCount)
    {
        LogLayoutError("Unknown VertexDataType");
        return 0;
    }
    return kVertexDataTypeFormats[type];
}

uint32_t FormatToVertexDataType(uint16_t formatCode)
{
    // A format code has the format in its low byte and the dimension in its high byte.
    const uint8_t format = uint8_t(formatCode & 0xFF);
    const uint8_t dimension = uint8_t(formatCode >> 8);
    if (format == kChannelFormatFloat && dimension <= 4)
        return dimension;
    if (format == kChannelFormatFloat16 && (dimension == 2 || dimension == 4))
        return dimension == 2 ? kVertexDataTypeHalf2 : kVertexDataTypeHalf4;
    // The dimension is not looked at here, so a Color code of any size maps to the type that
    // stands for four components.
    if (format == kChannelFormatColor)
        return kVertexDataTypeColor;
    LogLayoutError("Format does not match a VertexDataType");
    return kVertexDataTypeNone;
}

bool BuildChannelLayoutFromTypes(const uint32_t* types, int streamCount, uint32_t* outStreamMasks, uint16_t* outFormats)
{
    if (streamCount < 1 || streamCount > kMaxVertexStreams)
    {
        LogLayoutError("Invalid number of vertex streams");
        return false;
    }
    uint32_t masks[kMaxVertexStreams] = {};
    uint16_t formats[kShaderChannelCount] = {};
    for (int s = 0; s < streamCount; ++s)
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            // Rows follow one another without gaps: with eight channels, color (2) in stream 1 is
            // entry 10.
            const uint32_t type = types[s * kShaderChannelCount + c];
            if (type == kVertexDataTypeNone)
                continue;
            // A nonzero dimension marks a channel that an earlier stream has claimed; a channel
            // may live in one stream only.
            if ((formats[c] >> 8) != 0)
            {
                LogLayoutError(FormatString("Channel was already defined in another vertex stream: %s", kLayoutChannelNames[c]).c_str());
                return false;
            }
            masks[s] |= 1u << c;
            formats[c] = VertexDataTypeToFormat(type);
        }
    // An absent position still has code 0, whose dimension 0 fails this test, so positions are
    // mandatory as well as restricted to floats.
    const uint16_t position = formats[kShaderChannelVertex];
    if ((position & 0xFF) != kChannelFormatFloat || ((position >> 8) != 3 && (position >> 8) != 4))
    {
        LogLayoutError("Vertex layout requires Float3 or Float4 positions");
        return false;
    }
    // The outputs are written only after all checks pass, so a false return leaves them untouched.
    // Streams past streamCount get an empty mask.
    std::memcpy(outStreamMasks, masks, sizeof(masks));
    std::memcpy(outFormats, formats, sizeof(formats));
    return true;
}

void ChannelLayoutToTypes(const ChannelLayout& layout, uint32_t* outTypes, int& outStreamCount)
{
    // Clears room for all kMaxVertexStreams rows, so the caller's array must have that size
    // however few streams are used.
    std::memset(outTypes, 0, sizeof(uint32_t) * kShaderChannelCount * kMaxVertexStreams);
    outStreamCount = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const ChannelInfo& info = layout.channels[c];
        if (info.dimension == 0 || info.stream >= kMaxVertexStreams)
            continue;
        outTypes[info.stream * kShaderChannelCount + c] = FormatToVertexDataType(MakeVertexFormatCode(info.format, info.dimension));
        // This is the highest used stream plus one, not the number of used streams: channels in
        // streams 0 and 2 give 3, and an empty layout gives 0.
        if (info.stream + 1 > outStreamCount)
            outStreamCount = info.stream + 1;
    }
}
