/*
 * Turns a mesh into the vertex streams, vertex declaration and index range of a draw. Init takes
 * counted references on the mesh's data and Release gives them back; the gathering calls in
 * between only read through them. GetMeshStreams and GetMeshBuffers both go through GatherStreams,
 * which adds the mesh's own streams, then those of a second mesh, then an extra one, while it
 * tracks which channels they supply. GetMeshBuffers goes on to pick the draw range of one submesh.
 */
#include "Runtime/meshes/MeshRenderingData.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/VertexFormats.h"

#include <algorithm>

namespace
{
void AppendStreamsOf(const MeshGPUBuffers& gpu, MeshBuffers& buffers)
{
    // The first stream without a buffer ends the list, so streams have to be filled from 0 without
    // gaps: with buffers in 0, 1 and 3, only 0 and 1 are appended. A refused append ends it too.
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        const MeshGPUBuffers::Stream& stream = gpu.GetVertexStream(s);
        if (stream.buffer == nullptr || !buffers.AppendStream(stream.buffer, stream.stride))
            break;
    }
}
}

void MeshRenderingData::Init(Mesh& mesh, Mesh* additionalStreams, int32_t instanceID, GfxBuffer* deformed, GfxBuffer* extra)
{
    // The old pointers are overwritten without being released, so an instance that already holds
    // references needs Release before another Init.
    sharedMeshData = mesh.AcquireSharedMeshData();
    meshBuffers = mesh.AcquireGPUBuffers();
    additionalSharedMeshData = additionalStreams != nullptr ? additionalStreams->AcquireSharedMeshData() : nullptr;
    additionalMeshBuffers = additionalStreams != nullptr ? additionalStreams->AcquireGPUBuffers() : nullptr;
    rendererInstanceID = instanceID;
    // These two buffers are stored without taking a reference, and Release leaves them alone;
    // their owner must keep them alive for as long as streams are gathered.
    deformedVertexBuffer = deformed;
    extraVertexStream = extra;
}

void MeshRenderingData::Release()
{
    if (sharedMeshData != nullptr)
        sharedMeshData->Release();
    if (additionalSharedMeshData != nullptr)
        additionalSharedMeshData->Release();
    if (meshBuffers != nullptr)
        meshBuffers->Release();
    if (additionalMeshBuffers != nullptr)
        additionalMeshBuffers->Release();
    // Cleared so that a second Release does nothing and later gathering fails at its null checks.
    sharedMeshData = nullptr;
    additionalSharedMeshData = nullptr;
    meshBuffers = nullptr;
    additionalMeshBuffers = nullptr;
}

bool MeshRenderingData::GatherStreams(uint32_t& requested, uint32_t& available, const VertexFormat*& second, MeshBuffers& buffers,
    bool appendOnly, bool addExtraStream) const
{
    if (meshBuffers == nullptr || meshBuffers->GetVertexFormat() == nullptr || sharedMeshData == nullptr
        || sharedMeshData->m_VertexData.GetVertexCount() == 0)
    {
        // A failure resets the caller's buffers completely, in append mode too, so streams
        // gathered earlier are lost.
        buffers = MeshBuffers();
        return false;
    }
    if (!appendOnly)
    {
        buffers.indexBuffer = meshBuffers->GetIndexBuffer();
        buffers.streamCount = 0;
    }
    const int before = buffers.streamCount;
    // Index at which the mesh's stream 0 lands. When appending to two streams already present it
    // is 2, and the deformed buffer then replaces streams[2], not the caller's stream 0.
    const int ownStart = buffers.streamCount;
    AppendStreamsOf(*meshBuffers, buffers);
    if (deformedVertexBuffer != nullptr)
    {
        // With no stream of its own appended, the mesh has nothing to replace, so the deformed
        // buffer is added with the stride of stream 0. Otherwise only the buffer is exchanged and
        // the stride stays, which means deformed vertices must have the layout of stream 0.
        if (buffers.streamCount == ownStart)
            buffers.AppendStream(deformedVertexBuffer, meshBuffers->GetVertexStream(0).stride);
        else
            buffers.streams[ownStart].buffer = deformedVertexBuffer;
    }
    available = sharedMeshData->m_VertexData.GetChannelMask();
    second = nullptr;
    if (additionalMeshBuffers != nullptr && additionalMeshBuffers->GetVertexStream(0).buffer != nullptr)
    {
        const int start = buffers.streamCount;
        AppendStreamsOf(*additionalMeshBuffers, buffers);
        // Channels and format of the second mesh count only if at least one of its streams was
        // really added; otherwise the declaration would describe data that is not bound.
        if (buffers.streamCount > start)
        {
            if (additionalSharedMeshData != nullptr)
                available |= additionalSharedMeshData->m_VertexData.GetChannelMask();
            second = additionalMeshBuffers->GetVertexFormat();
        }
    }
    if (addExtraStream && extraVertexStream != nullptr && buffers.streamCount <= 3)
    {
        buffers.AppendStream(extraVertexStream, buffers.streams[ownStart].stride);
        requested |= kShaderChannelMaskNormal;
        available |= kShaderChannelMaskNormal;
        second = GetNormalStreamVertexFormat().format;
    }
    // Done last, because the mask of available channels must already cover all the sources above.
    // In append mode the caller keeps its own index buffer and declaration.
    if (!appendOnly)
    {
        if (GfxDevice* device = GetGfxDevice())
            AddDefaultVertexStreams(*device, buffers, sharedMeshData->m_VertexData.GetVertexCount(), requested, available);
        buffers.vertexDecl = meshBuffers->GetVertexFormat()->GetVertexDeclaration(requested, second, 0);
    }
    return buffers.indexBuffer != nullptr || buffers.streamCount > before;
}

bool MeshRenderingData::GetMeshStreams(uint32_t requestedChannels, MeshBuffers& buffers, bool appendOnly, bool addExtraStream) const
{
    uint32_t available = 0;
    const VertexFormat* second = nullptr;
    return GatherStreams(requestedChannels, available, second, buffers, appendOnly, addExtraStream);
}

bool MeshRenderingData::GetMeshBuffers(uint32_t requestedChannels, int subMeshIndex, MeshBuffers& buffers, DrawBuffersRange& range,
    bool appendOnly, bool addExtraStream) const
{
    uint32_t available = 0;
    const VertexFormat* second = nullptr;
    if (!GatherStreams(requestedChannels, available, second, buffers, appendOnly, addExtraStream))
        return false;
    const dynamic_array<SubMesh>& submeshes = sharedMeshData->m_SubMeshes;
    // Must come before the clamp, whose upper bound would be -1 for an empty list. With three
    // submeshes, index 7 gives 2 and index -1 gives 0.
    if (submeshes.empty())
        return false;
    const SubMesh& sm = submeshes[size_t(std::clamp(subMeshIndex, 0, int(submeshes.size()) - 1))];
    // Hull or domain programs take quads as they are and strips as triangles; otherwise
    // quads are drawn from their triangle-list copy.
    const GfxDevice* device = GetGfxDevice();
    const bool tessellating = device != nullptr && (device->IsShaderActive(4) || device->IsShaderActive(5));
    const int converted = tessellating ? kPrimitiveTriangleStrip : kPrimitiveQuads;
    range = DrawBuffersRange();
    if (sm.topology == converted)
    {
        range.topology = kPrimitiveTriangles;
        range.firstIndexByte = sm.triangleListFirstByte;
        range.indexCount = sm.triangleListIndexCount;
    }
    else
    {
        range.topology = uint32_t(sm.topology);
        range.firstIndexByte = sm.firstByte;
        range.indexCount = sm.indexCount;
    }
    range.baseVertex = sm.baseVertex;
    range.firstVertex = sm.firstVertex;
    range.vertexCount = sm.vertexCount;
    return true;
}
