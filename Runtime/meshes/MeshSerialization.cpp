// The stored form of Mesh and of the vertex data it embeds.
#include "Runtime/meshes/Mesh.h"

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/meshes/CompressedMesh.h"
#include "Runtime/meshes/VertexDataTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
constexpr uint32_t kMeshFieldFlags = kHideInEditorMask;
}

// Reads vertices stored as one array per attribute and spreads them into the channels of the
// vertex data. The arrays that hold anything decide the channel mask, the storage is resized to
// fit, and each array is then copied with the channel's stride.
template<class TransferFunction>
void Mesh::TransferOldVertexArrays(TransferFunction& transfer)
{
    dynamic_array<Vector3f> vertices(kMemTempAlloc), normals(kMemTempAlloc);
    dynamic_array<Vector2f> uv(kMemTempAlloc), uv1(kMemTempAlloc);
    dynamic_array<Vector4f> tangents(kMemTempAlloc);
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    transfer.Transfer(vertices, "m_Vertices", kMeshFieldFlags);
    transfer.Transfer(uv, "m_UV", kMeshFieldFlags);
    transfer.Transfer(uv1, "m_UV1", kMeshFieldFlags);
    transfer.Transfer(tangents, "m_Tangents", kMeshFieldFlags);
    transfer.Transfer(normals, "m_Normals", kMeshFieldFlags);
    transfer.Transfer(colors, "m_Colors", kMeshFieldFlags);
    const uint32_t count = uint32_t(vertices.size());
    // The position array alone sets the vertex count. 24 positions and 24 normals with the other
    // arrays empty give 24 vertices with just the vertex and normal channels.
    uint32_t mask = count != 0 ? kShaderChannelMaskVertex : 0;
    mask |= normals.empty() ? 0 : kShaderChannelMaskNormal;
    mask |= colors.empty() ? 0 : kShaderChannelMaskColor;
    mask |= uv.empty() ? 0 : kShaderChannelMaskTexCoord0;
    mask |= uv1.empty() ? 0 : kShaderChannelMaskTexCoord1;
    mask |= tangents.empty() ? 0 : kShaderChannelMaskTangent;
    VertexData& vertexData = m_SharedData->m_VertexData;
    // A layout that already has this count and mask is kept with its present channel formats,
    // which is why the formats are checked again before copying.
    if (count != vertexData.GetVertexCount() || mask != vertexData.GetChannelMask())
        ResizeVertices(count, mask);
    if (vertexData.GetDataPtr() == nullptr)
        return;
    auto copy = [&](int channel, const void* source, size_t elementSize, size_t available, bool allowed) {
        if (!allowed || !vertexData.HasChannel(channel))
            return;
        // Arrays may differ in length from the positions. For 10 vertices, 8 texture coordinates
        // fill the first 8 and leave the rest as they are, while 30 are cut to 10, so neither
        // source nor channel is overrun.
        const size_t n = available < count ? available : count;
        uint8_t* dst = vertexData.GetChannelPointer(channel);
        const uint32_t stride = vertexData.GetChannelStride(channel);
        for (size_t i = 0; i < n; ++i)
            memcpy(dst + i * stride, static_cast<const uint8_t*>(source) + i * elementSize, elementSize);
    };
    // The copy moves raw bytes without conversion, so the channel must hold floats and be wide
    // enough. Writing a 16-byte tangent to a channel of three floats would spill 4 bytes into
    // whatever follows it.
    auto isFloatWith = [&](int channel, int dimension) {
        const ChannelInfo& info = vertexData.GetChannel(channel);
        return info.format == kChannelFormatFloat && info.dimension >= dimension;
    };
    const ChannelInfo& color = vertexData.GetChannel(kShaderChannelColor);
    copy(kShaderChannelVertex, vertices.data(), 12, vertices.size(), isFloatWith(kShaderChannelVertex, 3));
    copy(kShaderChannelNormal, normals.data(), 12, normals.size(), isFloatWith(kShaderChannelNormal, 3));
    copy(kShaderChannelTexCoord0, uv.data(), 8, uv.size(), isFloatWith(kShaderChannelTexCoord0, 2));
    copy(kShaderChannelTexCoord1, uv1.data(), 8, uv1.size(), isFloatWith(kShaderChannelTexCoord1, 2));
    copy(kShaderChannelTangent, tangents.data(), 16, tangents.size(), isFloatWith(kShaderChannelTangent, 4));
    copy(kShaderChannelColor, colors.data(), 4, colors.size(),
        (color.format == kChannelFormatColor || color.format == kChannelFormatUNorm8) && color.dimension >= 4);
}

// Checks what was read against the final vertex count, so it has to run after the vertices are in
// place, whether read directly or decompressed. The flag only leads to a message here; the
// channels themselves are not touched.
void Mesh::RepairAfterRead(bool channelsValid)
{
    if (!channelsValid)
    {
        const EngineString message = FormatString("Mesh '%s' has corrupted vertex channels; the channels that cannot be read are dropped.", GetName());
        LogMessage(message.c_str(), 0, "", __LINE__, 1, GetInstanceID());
    }
    ValidateIndicesOrClearSubMeshes();
    if (!m_Shapes.DropFramesOutside(GetVertexCount()))
    {
        const EngineString message = FormatString("Mesh '%s' has blend shape frames outside its vertices; they are dropped.", GetName());
        LogMessage(message.c_str(), 0, "", __LINE__, 1, GetInstanceID());
    }
}

template<class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
    // A transfer never changes data that render-time records still hold.
    MakeMeshDataUnique();
    NamedObject::Transfer(transfer);
    transfer.SetVersion(8);
    SharedMeshData& data = *m_SharedData;
    transfer.Transfer(data.m_SubMeshes, "m_SubMeshes", kMeshFieldFlags);
    // The Align calls belong to the stored layout as well; moving or dropping one shifts all later
    // fields for readers that go by position.
    transfer.Align();
    transfer.Transfer(m_Shapes, "m_Shapes", kMeshFieldFlags);
    transfer.Transfer(data.m_Bindposes, "m_BindPose", kMeshFieldFlags);
    transfer.Align();
    transfer.Transfer(m_BoneNameHashes, "m_BoneNameHashes", kMeshFieldFlags);
    transfer.Align();
    transfer.Transfer(m_RootBoneNameHash, "m_RootBoneNameHash", kMeshFieldFlags);
    transfer.Transfer(m_MeshCompression, "m_MeshCompression", kMeshFieldFlags);
    transfer.Transfer(m_IsReadable, "m_IsReadable", kMeshFieldFlags);
    transfer.Transfer(m_KeepVertices, "m_KeepVertices", kMeshFieldFlags);
    transfer.Transfer(m_KeepIndices, "m_KeepIndices", kMeshFieldFlags);
    transfer.Align();

    // Has to follow the transfer of m_MeshCompression, since a read chooses its branch by the
    // value just loaded. Copies between live objects take the uncompressed path even when
    // compression is set.
    const bool uncompressed = m_MeshCompression == 0 || (transfer.GetFlags() & kCopyBetweenLiveObjects) != 0;
    bool channelsValid = true;
    // Only a safe read looks at the stored version; other transfers assume the current layout.
    // Version 5 gives true, version 6 false.
    bool oldVertexArrays = false;
    if constexpr (TransferFunction::IsSafeReading())
        oldVertexArrays = transfer.IsVersionAtMost(5);

    transfer.Transfer(data.m_IndexFormat, "m_IndexFormat", kMeshFieldFlags);
    // An unknown format falls back to 16 bits before the indices are handled, so the code below
    // meets only the two known sizes.
    if (data.m_IndexFormat != kMeshIndexFormat16 && data.m_IndexFormat != kMeshIndexFormat32)
        data.m_IndexFormat = kMeshIndexFormat16;
    if (uncompressed)
    {
        transfer.Transfer(data.m_IndexBuffer, "m_IndexBuffer", kMeshFieldFlags);
        transfer.Align();
        // The indices travel as plain bytes, which carry no element size for the transfer to swap
        // by, so their byte order is corrected here once the format is known.
        if constexpr (TransferFunction::IsSafeReading())
            if (transfer.IsSwappingBytes())
                ByteSwapIndices();
        transfer.Transfer(data.m_BoneWeights, "m_Skin", kMeshFieldFlags);
        transfer.Align();
        if (oldVertexArrays)
        {
            // The flag can be true only for a safe read, so this compile-time test skips nothing
            // at run time; it just keeps the old-array code out of the other transfers.
            if constexpr (TransferFunction::IsSafeReading())
                TransferOldVertexArrays(transfer);
        }
        else
        {
            VertexDataField field{&data.m_VertexData};
            transfer.Transfer(field, "m_VertexData", kMeshFieldFlags);
            transfer.Align();
            // Carried to RepairAfterRead, because the report waits until the whole mesh has been
            // read.
            channelsValid = field.valid;
            if constexpr (TransferFunction::IsSafeReading())
                if (transfer.IsSwappingBytes())
                    data.m_VertexData.SwapEndianData();
        }
        CompressedMesh empty;
        transfer.Transfer(empty, "m_CompressedMesh", kMeshFieldFlags);
    }
    else
    {
        // The temporaries keep the field sequence intact. On a read, whatever they receive is
        // dropped, and the mesh gets its geometry from Decompress instead.
        dynamic_array<uint8_t> emptyIndices(kMemTempAlloc);
        dynamic_array<BoneWeights4> emptySkin(kMemTempAlloc);
        VertexData emptyVertices;
        transfer.Transfer(emptyIndices, "m_IndexBuffer", kMeshFieldFlags);
        transfer.Align();
        transfer.Transfer(emptySkin, "m_Skin", kMeshFieldFlags);
        transfer.Align();
        if (!oldVertexArrays)
        {
            VertexDataField field{&emptyVertices};
            transfer.Transfer(field, "m_VertexData", kMeshFieldFlags);
            transfer.Align();
        }
        emptyVertices.Deallocate();
        CompressedMesh compressed;
        if constexpr (!TransferFunction::IsReading())
            compressed.Compress(*this, m_MeshCompression);
        transfer.Transfer(compressed, "m_CompressedMesh", kMeshFieldFlags);
        if constexpr (TransferFunction::IsReading())
        {
            // A safe read may find no such field. Without this test an empty CompressedMesh would
            // then be decompressed over the mesh; other reads take the field as present.
            bool present = true;
            if constexpr (TransferFunction::IsSafeReading())
                present = transfer.DidReadLastField();
            if (present)
                compressed.Decompress(*this);
        }
    }
    // Comes after Decompress, so the stored bounds have the last word.
    transfer.Transfer(m_LocalAABB, "m_LocalAABB", kMeshFieldFlags);
    transfer.Transfer(m_MeshUsageFlags, "m_MeshUsageFlags", kMeshFieldFlags);
    // Cooked collision data is never written; what a file holds goes to the physics
    // module, which may make the cooked meshes of it.
    dynamic_array<uint8_t> bakedConvex(kMemTempAlloc), bakedTriangle(kMemTempAlloc);
    transfer.Transfer(bakedConvex, "m_BakedConvexCollisionMesh", kMeshFieldFlags);
    transfer.Align();
    transfer.Transfer(bakedTriangle, "m_BakedTriangleCollisionMesh", kMeshFieldFlags);
    transfer.Align();

    if constexpr (TransferFunction::IsReading())
    {
        m_CollisionData.AdoptBakedData(bakedConvex.data(), bakedConvex.size(), bakedTriangle.data(), bakedTriangle.size());
        // Indices and vertices may both have been replaced, so both are flagged whatever the data
        // held before.
        m_ChangeFlags |= kVerticesChanged | kIndicesChanged;
        // None of these values is transferred, so without the reset they would still describe the
        // skin and bones held before the read.
        m_MaxBoneIndex = -1;
        m_SharedData->m_BoneWeights2.clear();
        m_SharedData->m_BoneIndices1.clear();
        m_CachedBonesAABB.clear();
        // Runs last, when submeshes, indices, blend shapes and vertices all have their final
        // contents.
        RepairAfterRead(channelsValid);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Mesh)

QUARN_INSTANTIATE_TRANSFERS(Mesh);
