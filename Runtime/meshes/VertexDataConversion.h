#pragma once

#include "Runtime/meshes/VertexData.h"

#include <cstdint>

// Copies channels element by element between two channel layouts, converting the
// component format and count on the way. Source and destination must not overlap.
// A format pair without a rule logs "Unsupported conversion of vertex data (format %d
// to %d, dimensions %d to %d)" and leaves that destination channel untouched. Any thread.
void ConvertVertexChannels(uint32_t vertexCount, uint32_t channels, const StreamInfo* srcStreams, const ChannelLayout& srcChannels,
    const uint8_t* srcData, const StreamInfo* dstStreams, const ChannelLayout& dstChannels, uint8_t* dstData);

void CopyVertexChannels(uint32_t vertexCount, uint32_t channels, const VertexData& source, VertexData& destination);

// Replaces the vertices by count new ones, vertex i a copy of old vertex indices[i];
// an index past the old count logs "Index out of range in RemapVertexDataChannels()"
// and leaves that vertex zero.
void RemapVertexDataChannels(const uint32_t* indices, uint32_t count, VertexData& vertexData);

