/*
 * Draws meshes at once on the calling thread's device. Most entry points fetch the mesh's buffers
 * for the requested channels and pass them to DrawSubMesh, which picks the index range and issues
 * the draw; if the fetch fails, nothing is drawn. DrawMeshRaw instead copies the mesh into a
 * dynamic vertex buffer chunk on certain device types. The matrix variants replace the device's
 * world matrix around the draw and put the old one back.
 */
#include "Runtime/renderers/DrawUtil.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/meshes/VertexFormats.h"

#include <algorithm>
#include <cstring>

namespace
{
// The device types that draw immediate meshes through their dynamic vertex buffer.
constexpr GfxRendererId kDynamicBufferRenderers[] = {16, 18, 23};

// Hull or domain programs active: a tessellated draw takes strips as triangles.
bool TessellationActive(const GfxDevice& device)
{
    return device.IsShaderActive(4) || device.IsShaderActive(5);
}

void DrawSubMesh(GfxDevice& device, const MeshBuffers& buffers, const Mesh& mesh, uint32_t channels, int32_t subMeshIndex)
{
    // The unsigned comparison clamps at both ends: with 3 sub-meshes, index 7 and index -1 both
    // become 2. The zero case is handled apart because count - 1 would wrap.
    const uint32_t last = mesh.GetSubMeshCount() > 0 ? uint32_t(mesh.GetSubMeshCount() - 1) : 0u;
    const uint32_t subMesh = uint32_t(subMeshIndex) > last ? last : uint32_t(subMeshIndex);
    if (mesh.GetSubMeshCount() == 0)
        return;
    const DrawBuffersRange range = mesh.GetSubMeshDrawRange(int(subMesh), TessellationActive(device));
    if (range.vertexCount == 0)
        return;
    device.DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDecl, channels);
}

bool DrawsThroughDynamicBuffer(GfxRendererId renderer)
{
    for (GfxRendererId id : kDynamicBufferRenderers)
        if (id == renderer)
            return true;
    return false;
}

// Copies the whole mesh and draws all its indices as one triangle list, without regard to
// sub-meshes.
void DrawMeshThroughDynamicBuffer(GfxDevice& device, uint32_t channels, const Mesh& mesh, const DrawUtil::VertexFormatDescriptor& descriptor)
{
    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    if (buffer == nullptr)
        return;
    const SharedMeshData& data = mesh.GetSharedMeshData();
    uint32_t offsets[kShaderChannelCount] = {};
    // The stride comes from the descriptor's channels in default formats, while the vertices are
    // copied as raw bytes, so the mesh's data has to have that same layout.
    const uint32_t stride = uint32_t(BuildChannelLayoutWithStreams(int32_t(descriptor.channels), DefaultChannelFormats, offsets));
    const uint32_t indexSize = data.GetIndexSize();
    const uint32_t vertexCount = mesh.GetVertexCount();
    // The index buffer's size is in bytes: 12 bytes of 2-byte indices make 6.
    const uint32_t indexCount = uint32_t(data.m_IndexBuffer.size() / indexSize);
    ChunkHandle chunk;
    if (!buffer->GetChunk(stride, vertexCount, indexSize, indexCount, kPrimitiveTriangles, chunk))
        return;
    // Limited to what the mesh holds, so the copy can't read past its data when stride times
    // vertex count is larger.
    const size_t vertexBytes = std::min<size_t>(size_t(stride) * vertexCount, data.m_VertexData.GetDataSize());
    if (chunk.vertexData != nullptr && data.m_VertexData.GetDataPtr() != nullptr)
        memcpy(chunk.vertexData, data.m_VertexData.GetDataPtr(), vertexBytes);
    if (indexCount != 0 && chunk.indexData != nullptr)
        memcpy(chunk.indexData, data.m_IndexBuffer.data(), size_t(indexSize) * indexCount);
    // The chunk is released with its final counts once the copies are done, and only then drawn.
    buffer->ReleaseChunk(chunk, vertexCount, indexCount);
    // Without a format the draw still goes ahead, with no available channels and a null
    // declaration.
    const uint32_t available = descriptor.format != nullptr ? descriptor.format->GetAvailableChannels() : 0u;
    VertexDeclaration* declaration = descriptor.format != nullptr ? descriptor.format->GetVertexDeclaration(descriptor.channels, nullptr, 0) : nullptr;
    buffer->DrawChunk(chunk, channels, available, declaration, nullptr, 0);
}
} // namespace

namespace DrawUtil
{
// Fetches nothing itself: the caller's buffers must belong to this mesh, since the range is taken
// from the mesh and applied to them.
void DrawSubMeshBuffers(const MeshBuffers& buffers, const Mesh& mesh, uint32_t channels, int32_t subMeshIndex)
{
    DrawSubMesh(*GetGfxDevice(), buffers, mesh, channels, subMeshIndex);
}

void DrawMeshRaw(uint32_t channels, Mesh& mesh, const VertexFormatDescriptor& descriptor)
{
    if (mesh.GetSharedMeshData().m_IndexBuffer.empty())
        return;
    GfxDevice& device = *GetGfxDevice();
    if (DrawsThroughDynamicBuffer(device.GetRenderer()))
    {
        DrawMeshThroughDynamicBuffer(device, channels, mesh, descriptor);
        return;
    }
    // On this path the descriptor is not used; the channels argument alone selects the buffers.
    MeshBuffers buffers;
    if (mesh.GetMeshBuffers(buffers, channels, nullptr, false))
        DrawSubMesh(device, buffers, mesh, channels, 0);
}

void DrawSubMeshWithStreams(uint32_t channels, Mesh& mesh, int32_t subMeshIndex, Mesh* additionalStreams)
{
    MeshBuffers buffers;
    if (mesh.GetMeshBuffers(buffers, channels, additionalStreams, false))
        DrawSubMesh(*GetGfxDevice(), buffers, mesh, channels, subMeshIndex);
}

void DrawMeshWithMatrix(uint32_t channels, Mesh& mesh, int32_t subMeshIndex, const Matrix4x4f& matrix, uint32_t transformType)
{
    GfxDevice& device = *GetGfxDevice();
    // Held as a copy, because the next call overwrites the device's matrix.
    const Matrix4x4f saved = device.GetWorldMatrix();
    device.SetWorldMatrixAndType(matrix, transformType);
    // -1 has to be caught here, since DrawSubMesh would clamp it to the last sub-mesh.
    if (subMeshIndex == -1)
    {
        for (int32_t i = 0; i < mesh.GetSubMeshCount(); ++i)
        {
            MeshBuffers buffers;
            // A failed fetch skips this sub-mesh only; the loop goes on.
            if (mesh.GetMeshBuffers(buffers, channels, nullptr, false))
                DrawSubMesh(device, buffers, mesh, channels, i);
        }
    }
    else
    {
        MeshBuffers buffers;
        if (mesh.GetMeshBuffers(buffers, channels, nullptr, false))
            DrawSubMesh(device, buffers, mesh, channels, subMeshIndex);
    }
    // Reached on every path, even when nothing was drawn; an early return above would leave the
    // device with this mesh's matrix.
    device.SetWorldMatrix(saved);
}

void DrawMesh(uint32_t channels, Mesh& mesh, const Matrix4x4f& matrix, int32_t subMeshIndex)
{
    // Passes transform type 1 for an arbitrary matrix, where DrawMeshAt passes 0 for one built
    // from translation and rotation alone.
    DrawMeshWithMatrix(channels, mesh, subMeshIndex, matrix, 1);
}

void DrawMeshAt(uint32_t channels, Mesh& mesh, const Vector3f& position, const Quaternionf& rotation, int32_t subMeshIndex)
{
    Matrix4x4f matrix;
    matrix.SetTR(position, rotation);
    DrawMeshWithMatrix(channels, mesh, subMeshIndex, matrix, 0);
}
} // namespace DrawUtil
