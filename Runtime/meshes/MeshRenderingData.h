#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/MeshBuffers.h"

#include <cstdint>

class GfxDevice;
class Mesh;
class MeshGPUBuffers;
struct SharedMeshData;

// The per-render-node pin of a mesh: counted references to its CPU record and device
// buffers (and those of a mesh supplying additional streams), so the frame can draw
// them while the mesh itself changes or goes away. Released on any thread.
struct MeshRenderingData
{
    SharedMeshData* sharedMeshData = nullptr;
    SharedMeshData* additionalSharedMeshData = nullptr;
    MeshGPUBuffers* meshBuffers = nullptr;
    MeshGPUBuffers* additionalMeshBuffers = nullptr;
    int32_t rendererInstanceID = 0;
    // Replaces stream 0 when set (deformed vertices of skinning).
    GfxBuffer* deformedVertexBuffer = nullptr;
    // Appended, fed through the normal channel, when the caller asks for it.
    GfxBuffer* extraVertexStream = nullptr;

    // The mesh must not be null.
    void Init(Mesh& mesh, Mesh* additionalStreams, int32_t rendererInstanceID, GfxBuffer* deformedVertexBuffer,
        GfxBuffer* extraVertexStream);
    void Release();

    bool GetMeshStreams(uint32_t requestedChannels, MeshBuffers& buffers, bool appendOnly, bool addExtraStream) const;
    // The buffers and the draw range of a submesh (past the last one: the last one);
    // addExtraStream as for GetMeshStreams.
    bool GetMeshBuffers(uint32_t requestedChannels, int subMeshIndex, MeshBuffers& buffers, DrawBuffersRange& range,
        bool appendOnly, bool addExtraStream = false) const;

private:
    bool GatherStreams(uint32_t& requested, uint32_t& available, const class VertexFormat*& second, MeshBuffers& buffers,
        bool appendOnly, bool addExtraStream) const;
};
