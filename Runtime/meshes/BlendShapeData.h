#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/SharedCString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <cstring>

// Morph targets of a mesh: sparse per-vertex deltas grouped into frames, frames into
// named channels. Held by value in the Mesh, not shared; main thread only.

struct BlendShapeVertex
{
    Vector3f vertex;
    Vector3f normal;
    Vector3f tangent;
    uint32_t index = 0;

    static const char* GetTypeString() { return "BlendShapeVertex"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(vertex, "vertex");
        transfer.Transfer(normal, "normal");
        transfer.Transfer(tangent, "tangent");
        transfer.Transfer(index, "index");
    }
};

struct MeshBlendShape
{
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    bool hasNormals = false;
    bool hasTangents = false;

    static const char* GetTypeString() { return "MeshBlendShape"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstVertex, "firstVertex");
        transfer.Transfer(vertexCount, "vertexCount");
        transfer.Transfer(hasNormals, "hasNormals");
        transfer.Transfer(hasTangents, "hasTangents");
        transfer.Align();
    }
};

struct MeshBlendShapeChannel
{
    SharedCString name;
    uint32_t nameHash = 0;
    int32_t frameIndex = 0;
    int32_t frameCount = 0;

    static const char* GetTypeString() { return "MeshBlendShapeChannel"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class BlendShapeData
{
public:
    explicit BlendShapeData(MemoryLabel label);

    int GetChannelCount() const { return int(channels.size()); }
    bool IsEmpty() const { return channels.empty(); }
    // Index of the first channel with this exact name, -1 when none.
    int GetChannelIndex(const char* name) const;

    // Appends a frame (deltas per vertex; normals and tangents may be null). Returns
    // null on success, or the message of the refused call with nothing changed.
    const char* AddFrame(const char* name, float weight, const Vector3f* positions, const Vector3f* normals,
        const Vector3f* tangents, uint32_t count, uint32_t vertexCount);
    // Dense deltas of one frame (outputs of vertexCount entries, normals and tangents optional).
    void GetFrameVertices(int channel, int frame, Vector3f* positions, Vector3f* normals, Vector3f* tangents, uint32_t vertexCount) const;
    void Clear();
    // Drops frames whose range lies outside the vertices or that name a vertex at or past
    // vertexCount (their channels keep their other frames, or go when none is left).
    // Returns false when something was dropped.
    bool DropFramesOutside(uint32_t vertexCount);

    dynamic_array<BlendShapeVertex> vertices;
    dynamic_array<MeshBlendShape> shapes;
    dynamic_array<MeshBlendShapeChannel> channels;
    dynamic_array<float> fullWeights;

    static const char* GetTypeString() { return "BlendShapeData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(vertices, "vertices");
        transfer.Align();
        transfer.Transfer(shapes, "shapes");
        transfer.Align();
        transfer.Transfer(channels, "channels");
        transfer.Align();
        transfer.Transfer(fullWeights, "fullWeights");
        transfer.Align();
    }
};

int FindBlendShapeChannelByHash(const BlendShapeData& data, uint32_t hash);
uint32_t ComputeBlendShapeNameHash(const char* name);

template<class TransferFunction>
void MeshBlendShapeChannel::Transfer(TransferFunction& transfer)
{
    EngineString stored(name.c_str(), strlen(name.c_str()), kMemTempAlloc);
    transfer.Transfer(stored, "name");
    if constexpr (TransferFunction::IsReading())
        name.Assign(stored.c_str());
    transfer.Transfer(nameHash, "nameHash");
    transfer.Transfer(frameIndex, "frameIndex");
    transfer.Transfer(frameCount, "frameCount");
}
