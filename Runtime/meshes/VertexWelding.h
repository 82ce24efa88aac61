#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class VertexData;

// One attribute that WeldVertices compares between vertices.
struct WeldChannel
{
    enum Kind : int32_t
    {
        kFloats = 0,
        kBytes2 = 2,
        kBytes4 = 4,
    };
    // kFloats: count floats compared within tolerance; kBytes2 and kBytes4: count
    // bytes compared exactly; any other kind is not supported.
    int32_t kind = kFloats;
    uint64_t count = 0;
    const void* data = nullptr;
    uint64_t stride = 0;
    // The largest distance still counted as equal (kFloats).
    float tolerance = 0.0f;
};

// Finds vertices equal in every channel: the first channel must be float3 positions,
// whose tolerance is also the search radius. kept receives the indices of the vertices
// that stay (increasing) and remap, for every input vertex, the position in kept of the
// vertex that replaces it. Refusals log an error and leave both outputs as they were.
void WeldVertices(const WeldChannel* channels, size_t channelCount, uint32_t vertexCount, dynamic_array<uint32_t>& kept,
    dynamic_array<uint32_t>& remap);

// Welds over every present channel of the vertex data (positions within tolerance,
// the other float channels likewise, colours exactly), and over ids when there is
// exactly one per vertex.
void WeldVertexData(const VertexData& vertexData, const uint32_t* ids, size_t idCount, float tolerance, dynamic_array<uint32_t>& kept,
    dynamic_array<uint32_t>& remap);
