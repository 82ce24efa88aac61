#pragma once

#include "Runtime/meshes/VertexData.h"

#include <cstdint>

// A compact code for a channel's format and component count, as layouts are given by
// callers that build vertex data from a list of types.
enum VertexDataType : uint32_t
{
    kVertexDataTypeNone = 0,
    kVertexDataTypeFloat1 = 1,
    kVertexDataTypeFloat2 = 2,
    kVertexDataTypeFloat3 = 3,
    kVertexDataTypeFloat4 = 4,
    kVertexDataTypeHalf2 = 5,
    kVertexDataTypeHalf4 = 6,
    kVertexDataTypeColor = 7,
    kVertexDataTypeCount = 8,
};

// A channel's (format, components) as one 16-bit value: the format in the low byte,
// the component count in the high byte (Float3 is 0x300, Half2 0x201, Color 0x402).
inline uint16_t MakeVertexFormatCode(uint8_t format, uint8_t dimension)
{
    return uint16_t(format | (dimension << 8));
}

// A code above 7 logs "Unknown VertexDataType" and gives 0.
uint16_t VertexDataTypeToFormat(uint32_t type);
// Logs "Format does not match a VertexDataType" and gives 0 for a pair without a code.
uint32_t FormatToVertexDataType(uint16_t formatCode);

// A layout given as kShaderChannelCount codes per stream (streamCount of 1 to 4):
// fills each stream's channel mask and each channel's (format, components) code, or
// logs why not and returns false with the outputs untouched.
bool BuildChannelLayoutFromTypes(const uint32_t* types, int streamCount, uint32_t* outStreamMasks, uint16_t* outFormats);

// The reverse: kShaderChannelCount codes for each of kMaxVertexStreams streams and the
// number of streams in use (the highest stream holding a channel, plus 1).
void ChannelLayoutToTypes(const ChannelLayout& layout, uint32_t* outTypes, int& outStreamCount);
