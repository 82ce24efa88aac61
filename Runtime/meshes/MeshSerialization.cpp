// The stored form of Mesh and of the vertex data it embeds.
#include "Runtime/meshes/Mesh.h"

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/meshes/CompressedMesh.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/serialization/TransferFlags.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
// One stored channel record ("ChannelInfo": four bytes).
struct StoredChannelInfo
{
    uint8_t stream = 0;
    uint8_t offset = 0;
    uint8_t format = 0;
    uint8_t dimension = 0;

    static const char* GetTypeString() { return "ChannelInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(stream, "stream");
        transfer.Transfer(offset, "offset");
        transfer.Transfer(format, "format");
        transfer.Transfer(dimension, "dimension");
    }
};

constexpr uint32_t kMeshFieldFlags = kHideInEditorMask;
}

template<class TransferFunction>
bool TransferVertexData(VertexData& vertexData, TransferFunction& transfer);

namespace
{
// The embedded vertex data as a field of its own type.
struct VertexDataField
{
    VertexData* vertexData;
    bool valid = true;

    static const char* GetTypeString() { return "VertexData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        valid = TransferVertexData(*vertexData, transfer);
    }
};
}

// The stored channel records are rebuilt into the layout by the channel order, so
// stored offsets never override the layout rule.
template<class TransferFunction>
bool TransferVertexData(VertexData& vertexData, TransferFunction& transfer)
{
    int32_t currentChannels = int32_t(vertexData.GetChannelMask());
    uint32_t vertexCount = vertexData.GetVertexCount();
    transfer.Transfer(currentChannels, "m_CurrentChannels");
    transfer.Transfer(vertexCount, "m_VertexCount");
    dynamic_array<StoredChannelInfo> records(kMemDynamicArray);
    if constexpr (!TransferFunction::IsReading())
    {
        records.resize_initialized(kShaderChannelCount);
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            const ChannelInfo& info = vertexData.GetChannel(c);
            records[c] = StoredChannelInfo{info.stream, info.offset, info.format, info.dimension};
        }
    }
    transfer.Transfer(records, "m_Channels");
    transfer.Align();
    bool valid = true;
    if constexpr (TransferFunction::IsReading())
    {
        dynamic_array<ChannelInfo> channels(records.size(), kMemDynamicArray);
        for (size_t i = 0; i < records.size(); ++i)
            channels[i] = ChannelInfo{records[i].stream, records[i].offset, records[i].format, records[i].dimension};
        valid = vertexData.ReadFromStoredChannels(uint32_t(currentChannels), vertexCount, channels.data(), channels.size());
        uint32_t size = 0;
        transfer.TransferTypeless(&size, "m_DataSize");
        bool hasData = true;
        if constexpr (TransferFunction::IsSafeReading())
            hasData = transfer.DidReadLastField();
        if (hasData)
        {
            dynamic_array<uint8_t> bytes(size, kMemTempAlloc);
            transfer.TransferTypelessData(size, bytes.data());
            transfer.Align();
            valid &= vertexData.AssignStoredData(bytes.data(), size);
        }
    }
    else
    {
        uint32_t size = vertexData.GetDataPtr() != nullptr ? uint32_t(vertexData.GetDataSize()) : 0;
        transfer.TransferTypeless(&size, "m_DataSize");
        transfer.TransferTypelessData(size, vertexData.GetDataPtr());
        transfer.Align();
    }
    return valid;
}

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
    uint32_t mask = count != 0 ? kShaderChannelMaskVertex : 0;
    mask |= normals.empty() ? 0 : kShaderChannelMaskNormal;
    mask |= colors.empty() ? 0 : kShaderChannelMaskColor;
    mask |= uv.empty() ? 0 : kShaderChannelMaskTexCoord0;
    mask |= uv1.empty() ? 0 : kShaderChannelMaskTexCoord1;
    mask |= tangents.empty() ? 0 : kShaderChannelMaskTangent;
    VertexData& vertexData = m_SharedData->m_VertexData;
    if (count != vertexData.GetVertexCount() || mask != vertexData.GetChannelMask())
        ResizeVertices(count, mask);
    if (vertexData.GetDataPtr() == nullptr)
        return;
    auto copy = [&](int channel, const void* source, size_t elementSize, size_t available, bool allowed) {
        if (!allowed || !vertexData.HasChannel(channel))
            return;
        const size_t n = available < count ? available : count;
        uint8_t* dst = vertexData.GetChannelPointer(channel);
        const uint32_t stride = vertexData.GetChannelStride(channel);
        for (size_t i = 0; i < n; ++i)
            memcpy(dst + i * stride, static_cast<const uint8_t*>(source) + i * elementSize, elementSize);
    };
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

    const bool uncompressed = m_MeshCompression == 0 || (transfer.GetFlags() & kCopyBetweenLiveObjects) != 0;
    bool channelsValid = true;
    bool oldVertexArrays = false;
    if constexpr (TransferFunction::IsSafeReading())
        oldVertexArrays = transfer.IsVersionAtMost(5);

    transfer.Transfer(data.m_IndexFormat, "m_IndexFormat", kMeshFieldFlags);
    if (data.m_IndexFormat != kMeshIndexFormat16 && data.m_IndexFormat != kMeshIndexFormat32)
        data.m_IndexFormat = kMeshIndexFormat16;
    if (uncompressed)
    {
        transfer.Transfer(data.m_IndexBuffer, "m_IndexBuffer", kMeshFieldFlags);
        transfer.Align();
        if constexpr (TransferFunction::IsSafeReading())
            if (transfer.IsSwappingBytes())
                ByteSwapIndices();
        transfer.Transfer(data.m_BoneWeights, "m_Skin", kMeshFieldFlags);
        transfer.Align();
        if (oldVertexArrays)
        {
            if constexpr (TransferFunction::IsSafeReading())
                TransferOldVertexArrays(transfer);
        }
        else
        {
            VertexDataField field{&data.m_VertexData};
            transfer.Transfer(field, "m_VertexData", kMeshFieldFlags);
            transfer.Align();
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
            bool present = true;
            if constexpr (TransferFunction::IsSafeReading())
                present = transfer.DidReadLastField();
            if (present)
                compressed.Decompress(*this);
        }
    }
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
        m_ChangeFlags |= kVerticesChanged | kIndicesChanged;
        m_MaxBoneIndex = -1;
        m_SharedData->m_BoneWeights2.clear();
        m_SharedData->m_BoneIndices1.clear();
        m_CachedBonesAABB.clear();
        RepairAfterRead(channelsValid);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Mesh)
