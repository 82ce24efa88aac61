/*
 * Carries a mesh's vertex, index and skin data from CPU memory to device buffers and hands out the
 * buffers and ranges to draw with. Edits set change flags; CreateGPUMesh uploads the parts whose
 * flags are set and then clears them, called either by UploadMeshData or on demand by
 * GetMeshBuffers. Buffers are rewritten in place when dynamic and described alike, else replaced.
 * Skin buffers are made later, by GetSkinBuffer, and are dropped by each finished upload. Quads
 * and strips also get triangle lists behind the original indices, which GetSubMeshDrawRange can
 * choose.
 */
#include "Runtime/meshes/Mesh.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/threads/Log.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Buffer descriptions of mesh buffers: size, bind flags (target), update mode (usage),
// stride, usage hint (flags) and the compute buffer id in the first reserved word.
constexpr int32_t kBindVertex = 1;
constexpr int32_t kBindIndex = 2;

GfxBufferDesc MakeMeshBufferDesc(uint64_t size, int32_t bind, uint8_t changeFlags, uint32_t stride)
{
    GfxBufferDesc desc;
    desc.size = uint32_t(size);
    desc.target = bind;
    desc.usage = (changeFlags & Mesh::kDynamic) != 0 ? 1 : 0;
    desc.stride = stride;
    desc.flags = (changeFlags & Mesh::kSecondBufferHint) != 0 ? 1u : 0u;
    return desc;
}

// An existing buffer is rewritten in place only when it is dynamic and described alike.
bool CanUpdateInPlace(const GfxBuffer* buffer, const GfxBufferDesc& desc)
{
    // The whole description is compared, so any difference in size, stride, flags or compute
    // buffer id leads to a new buffer. A dynamic mesh that grows from 1000 to 1001 vertices is one
    // such case.
    return buffer != nullptr && std::memcmp(&buffer->GetDesc(), &desc, sizeof(desc)) == 0 && (desc.usage == 1 || desc.usage == 2);
}

// The existing buffer may be deleted here, so the caller must store the returned pointer in its
// place and stop using the old one.
GfxBuffer* CreateOrUpdate(GfxDevice& device, GfxBuffer* existing, const GfxBufferDesc& desc, const void* data)
{
    if (CanUpdateInPlace(existing, desc))
    {
        device.UpdateBuffer(existing, data, desc.size);
        return existing;
    }
    if (existing != nullptr)
        device.DeleteBuffer(existing);
    return device.CreateBuffer(desc, data);
}

// Vertex data that compute kernels also read: the skinned meshes' first stream and
// influences while meshes skin by compute (the player setting on, the device able).
constexpr int32_t kBindVertexRaw = 5;
constexpr int32_t kBindRaw = 4;

// For a mesh that is not skinned the settings are not even looked up, and the answer is false. It
// is also false without player settings.
bool SkinsByCompute(bool skinned)
{
    const PlayerSettings* settings = skinned ? GetPlayerSettingsPtr() : nullptr;
    return settings != nullptr && settings->gpuSkinning && GetGraphicsCaps().CanSkinWithCompute();
}

// Makes desc a raw buffer with a compute buffer id, the existing raw buffer's when there
// is one (so that an unchanged description updates in place).
void MakeRaw(GfxBufferDesc& desc, const GfxBuffer* existing)
{
    desc.target = kBindVertexRaw;
    // A fresh id on each upload would make the descriptions differ, and the buffer would be
    // replaced every time instead of updated.
    if (existing != nullptr && existing->GetDesc().target == kBindVertexRaw)
        desc.computeBufferID = existing->GetDesc().computeBufferID;
    else if (GfxDevice* real = GetRealGfxDevice())
        desc.computeBufferID = uint32_t(real->CreateComputeBufferID());
}

// Bytes per vertex, matching the arrays of GetBoneWeights: four floats and four indices take 32,
// two of each take 16, and a lone index takes 4.
uint32_t SkinElementSize(int bonesPerVertex)
{
    return bonesPerVertex == 4 ? 32u : bonesPerVertex == 2 ? 16u : 4u;
}
}

void MeshGPUBuffers::CreateOrUpdateIndexBuffer(const GfxBufferDesc& desc, const void* data)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    m_IndexBuffer = CreateOrUpdate(*device, m_IndexBuffer, desc, data);
}

// Empties the mesh but leaves one default submesh. With keepVertexLayout the channel formats and
// streams survive at zero vertices; without it they go back to the defaults. Bind poses are not
// touched here.
void Mesh::Clear(bool keepVertexLayout)
{
    MakeMeshDataUnique();
    SharedMeshData& data = *m_SharedData;
    // Read before the vertex data is reset, so that the dirty call at the end names the channels
    // the mesh had.
    const uint32_t channels = data.m_VertexData.GetChannelMask();
    data.m_SubMeshes.clear();
    data.m_SubMeshes.push_back(SubMesh());
    m_Shapes.Clear();
    data.m_IndexBuffer.clear();
    if (data.m_VertexData.GetVertexCount() != 0)
    {
        if (keepVertexLayout)
        {
            VertexFormatPair formats[kShaderChannelCount];
            data.m_VertexData.GetChannelFormats(formats);
            uint32_t masks[kMaxVertexStreams];
            data.m_VertexData.GetStreamMasks(masks);
            data.m_VertexData.Resize(0, 0, 0, masks, formats);
        }
        else
        {
            data.m_VertexData.Deallocate();
            data.m_VertexData.UpdateStreams(0, 0, kShaderChannelsAll, nullptr, DefaultChannelFormats);
        }
        m_ChangeFlags |= kVerticesChanged;
    }
    data.m_BoneWeights.clear();
    ClearSkinCaches();
    SetIndicesDirty(channels);
}

// Turns the channels whose format the device cannot read into floats. UploadMeshData runs it
// before the upload, as the buffers are filled from the stored layout.
void Mesh::ConvertUnsupportedVertexFormats()
{
    const VertexData& vertexData = m_SharedData->m_VertexData;
    // Vertices dropped after an upload: nothing to convert, and no layout to rebuild
    // (which would allocate zeroed vertices in their place).
    if (vertexData.GetDataPtr() == nullptr)
        return;
    VertexFormatPair formats[kShaderChannelCount];
    vertexData.GetChannelFormats(formats);
    const GraphicsCaps& caps = GetGraphicsCaps();
    uint32_t converted = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const VertexFormatPair pair = formats[c];
        // The upper check also keeps the format inside the range used to index the capability
        // table below.
        if (!vertexData.HasChannel(c) || pair.format == kChannelFormatFloat || pair.format >= kVertexFormatCount)
            continue;
        // Bit n - 1 stands for n components. A mask of binary 1011 accepts 1, 2 and 4 components,
        // so a three-component channel is converted.
        if ((caps.vertexFormatDimensions[pair.format] & (1u << (pair.dimension - 1))) != 0)
            continue;
        // Components keep their number, except that normals come down to three: a fourth stored
        // one is dropped.
        formats[c] = VertexFormatPair{kChannelFormatFloat, c == kShaderChannelNormal ? uint8_t(3) : pair.dimension};
        converted |= 1u << c;
    }
    // Nothing to convert: only the streams may need laying out again, and a layout
    // that already matches is left as it is (without copying a shared record).
    if (converted == 0)
    {
        ApplyStreamsLayout();
        return;
    }
    uint32_t masks[kMaxVertexStreams];
    GetStreamsLayout(masks);
    MakeMeshDataUnique();
    // Fetched anew after MakeMeshDataUnique, since vertexData above may still refer to the shared
    // record.
    VertexData& writable = m_SharedData->m_VertexData;
    writable.Resize(writable.GetVertexCount(), converted, 0, masks, formats);
}

// Marks everything for upload because the usage is part of the buffer description: a buffer made
// as static no longer matches and is replaced once. Later uploads of the same size can then
// rewrite it in place.
void Mesh::MarkDynamic()
{
    if ((m_ChangeFlags & kDynamic) != 0)
        return;
    m_ChangeFlags |= kDynamic;
    SetIndicesDirty(GetAvailableChannels());
}

void Mesh::DeleteSkinBuffers()
{
    GfxDevice* device = GetGfxDevice();
    for (GfxBuffer*& buffer : m_SkinBuffers)
    {
        if (buffer != nullptr && device != nullptr)
            device->DeleteBuffer(buffer);
        buffer = nullptr;
    }
}

// Uploads what the change flags name and clears those flags. Without a device it returns early and
// the flags stay set for a later call.
void Mesh::CreateGPUMesh()
{
    const Vector3f& centre = m_LocalAABB.m_Center;
    // One test covers three coordinates, as an infinity or NaN in any of them carries into the
    // sum. Finite but huge centres fail too: 1e20 squared does not fit in a float.
    if (!std::isfinite(centre.x * centre.x + centre.y * centre.y + centre.z * centre.z))
    {
        const Vector3f& extent = m_LocalAABB.m_Extent;
        char message[512];
        std::snprintf(message, sizeof(message),
            "Mesh '%s': abnormal mesh bounds - most likely it has some invalid vertices (+/-inifinity or NANs) due to errors "
            "exporting.\nMesh bounds min=(%.2f, %.2f, %.2f), max=(%.2f, %.2f, %.2f). Please make sure the mesh is exported "
            "without any errors.",
            GetName(), double(centre.x - extent.x), double(centre.y - extent.y), double(centre.z - extent.z),
            double(centre.x + extent.x), double(centre.y + extent.y), double(centre.z + extent.z));
        LogMessage(message, 0, "", __LINE__, 1);
        m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        // The mesh is emptied with its layout kept, and nothing is uploaded in this call.
        Clear(true);
        return;
    }
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;

    const uint32_t indexSize = m_SharedData->GetIndexSize();
    dynamic_array<uint8_t> triangulated(kMemTempAlloc);
    bool hasTriangulated = false;
    if ((m_ChangeFlags & kIndicesChanged) != 0 && !m_SharedData->m_IndexBuffer.empty() && !m_SharedData->m_SubMeshes.empty()
        && (HasTopology(kPrimitiveQuads) || HasTopology(kPrimitiveTriangleStrip)))
    {
        // The triangle list ranges are written into the submeshes of the record, so it must be
        // unique first. This has to come before the record is acquired and referenced below, or
        // those would name the old one.
        MakeMeshDataUnique();
        const dynamic_array<uint8_t>& source = m_SharedData->m_IndexBuffer;
        // A copy takes the appended lists, so the CPU index buffer keeps just the mesh's own
        // indices.
        triangulated.assign(source.begin(), source.end());
        TriangulateSubMeshesForGPU(m_SharedData->m_SubMeshes, triangulated, indexSize);
        hasTriangulated = true;
    }

    // The device may read the mesh's storage after this returns: it holds a reference
    // that ReleaseSharedMeshData gives back once the queued uploads are done.
    SharedMeshData* handedOver = AcquireSharedMeshData();
    // Makes the set of buffers this mesh's own before any of them is updated or deleted; gpu must
    // be taken after it.
    UnshareGPUBuffersIfShared();
    const SharedMeshData& data = *m_SharedData;
    MeshGPUBuffers& gpu = *m_GPUBuffers;

    if ((m_ChangeFlags & kVerticesChanged) != 0)
    {
        VertexStreamsDescription vertices;
        GetVertexStreamsDescription(vertices);
        DeleteSkinBuffers();
        for (int s = 0; s < kMaxVertexStreams; ++s)
        {
            const StreamInfo& stream = vertices.streams[s];
            // A stream no longer in use gives up its old buffer, else it would stay bound with
            // vertices from an earlier layout.
            if (stream.channelMask == 0 || vertices.vertexCount == 0 || vertices.data == nullptr)
            {
                gpu.ReleaseVertexStream(s);
                continue;
            }
            GfxBufferDesc desc =
                MakeMeshBufferDesc(uint64_t(stream.stride) * vertices.vertexCount, kBindVertex, m_ChangeFlags, stream.stride);
            GfxBuffer* existing = gpu.GetVertexStream(s).buffer;
            if (s == 0 && SkinsByCompute(IsSkinned()))
                MakeRaw(desc, existing);
            GfxBuffer* buffer = CreateOrUpdate(*device, existing, desc, vertices.data + stream.offset);
            if (buffer != existing && buffer != nullptr)
                device->SetBufferName(buffer, GetName());
            // Stored even on an in-place update: after a replacement the old pointer is dead, and
            // the stride may be new.
            gpu.SetVertexStream(s, buffer, stream.stride);
        }
        VertexFormatCache* cache = GetVertexFormatCache();
        gpu.SetVertexFormat(cache != nullptr ? cache->GetVertexFormat(vertices.channels) : nullptr);
    }

    if ((m_ChangeFlags & kIndicesChanged) != 0)
    {
        if (!data.m_IndexBuffer.empty())
        {
            // With triangle lists the upload is the longer copy: original indices first, lists
            // after them.
            const size_t bytes = hasTriangulated ? triangulated.size() : data.m_IndexBuffer.size();
            const GfxBufferDesc desc = MakeMeshBufferDesc(bytes, kBindIndex, m_ChangeFlags, indexSize);
            GfxBuffer* existing = gpu.GetIndexBuffer();
            gpu.CreateOrUpdateIndexBuffer(desc, hasTriangulated ? triangulated.data() : data.m_IndexBuffer.data());
            if (gpu.GetIndexBuffer() != nullptr && gpu.GetIndexBuffer() != existing)
                device->SetBufferName(gpu.GetIndexBuffer(), GetName());
        }
        else
            gpu.ReleaseIndexBuffer();
    }

    device->ReleaseSharedMeshData(handedOver);
    handedOver->Release();
    ClearChangeFlags(kVerticesChanged | kIndicesChanged);
    // Done for index-only uploads as well; GetSkinBuffer makes the buffers again when asked.
    DeleteSkinBuffers();
}

// Brings the device buffers up to date and, for a mesh no longer readable, frees the CPU arrays.
// Skinned meshes keep theirs, and m_KeepVertices and m_KeepIndices each hold back one array.
// Freeing comes after the upload because the upload reads from them.
void Mesh::UploadMeshData(bool markNoLongerReadable)
{
    if (markNoLongerReadable)
        m_IsReadable = false;
    ClearSkinCaches();
    // Without a device nothing can be uploaded, so the CPU copy stays whole.
    if (GetGfxDevice() == nullptr)
        return;
    ConvertUnsupportedVertexFormats();
    if ((m_ChangeFlags & (kVerticesChanged | kIndicesChanged)) != 0)
        CreateGPUMesh();
    if (m_IsReadable || IsSkinned())
        return;
    // Other meshes may share the record; they keep their arrays while this one's are freed.
    MakeMeshDataUnique();
    if (!m_KeepVertices)
        m_SharedData->m_VertexData.Deallocate();
    if (!m_KeepIndices)
    {
        m_SharedData->m_IndexBuffer.Deallocate();
    }
}

// Uploads pending changes first, then collects the streams for the requested channels. A mesh that
// is unreadable and does not keep its vertices is not uploaded here, as its CPU vertices may
// already be freed. Of additionalStreams the buffers are taken as they stand, without an upload.
bool Mesh::GetMeshBuffers(MeshBuffers& buffers, uint32_t requestedChannels, Mesh* additionalStreams, bool streamsOnly)
{
    if ((m_IsReadable || m_KeepVertices) && (m_ChangeFlags & (kVerticesChanged | kIndicesChanged)) != 0)
        CreateGPUMesh();
    MeshRenderingData record;
    record.sharedMeshData = m_SharedData;
    record.meshBuffers = m_GPUBuffers;
    if (additionalStreams != nullptr)
    {
        record.additionalSharedMeshData = additionalStreams->m_SharedData;
        record.additionalMeshBuffers = additionalStreams->m_GPUBuffers;
    }
    // The record borrows the mesh's references: nothing to release.
    return record.GetMeshStreams(requestedChannels, buffers, streamsOnly, false);
}

DrawBuffersRange Mesh::GetSubMeshDrawRange(int submesh, bool stripsAsTriangles) const
{
    const SubMesh& sm = GetSubMesh(submesh);
    DrawBuffersRange range;
    range.topology = uint32_t(sm.topology);
    range.firstIndexByte = sm.firstByte;
    range.indexCount = sm.indexCount;
    if ((!stripsAsTriangles && sm.topology == kPrimitiveQuads) || (stripsAsTriangles && sm.topology == kPrimitiveTriangleStrip))
    {
        // Uses the list that TriangulateSubMeshesForGPU placed behind the original indices. For a
        // lone quad of 16-bit indices the range goes from byte 0 with 4 indices to byte 8 with 6.
        range.topology = kPrimitiveTriangles;
        range.firstIndexByte = sm.triangleListFirstByte;
        range.indexCount = sm.triangleListIndexCount;
    }
    // Holds for both ranges: the lists are built from raw indices, without the base vertex added.
    range.baseVertex = sm.baseVertex;
    range.firstVertex = sm.firstVertex;
    range.vertexCount = sm.vertexCount;
    return range;
}

// Returns the device buffer of the influences for 1, 2 or 4 bones per vertex, made on first use.
// It is null without weights, without a device, for another bone count, or when the mesh has
// indices but no index buffer could be obtained.
GfxBuffer* Mesh::GetSkinBuffer(int bonesPerVertex)
{
    const void* weights = GetBoneWeights(bonesPerVertex);
    if (weights == nullptr)
        return nullptr;
    MeshBuffers buffers;
    // Must come before the slot is looked at: a pending upload deletes the skin buffers, and a
    // pointer read earlier would be dead.
    GetMeshBuffers(buffers, GetAvailableChannels(), nullptr, false);
    if (buffers.indexBuffer == nullptr && !m_SharedData->m_IndexBuffer.empty())
        return nullptr;
    const int slot = bonesPerVertex == 4 ? 0 : bonesPerVertex == 2 ? 1 : 2;
    if (m_SkinBuffers[slot] != nullptr)
        return m_SkinBuffers[slot];
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return nullptr;
    const uint32_t element = SkinElementSize(bonesPerVertex);
    GfxBufferDesc desc;
    // Counts on one weight entry per vertex, the size SetBoneWeights insists on. For 1000 vertices
    // with two bones this is 16000 bytes.
    desc.size = element * GetVertexCount();
    desc.target = kBindVertex;
    desc.stride = element;
    // The compute kernels read the influences as raw data only; the vertex-program
    // path binds them as a vertex buffer.
    if (SkinsByCompute(true))
    {
        desc.target = kBindRaw;
        if (GfxDevice* real = GetRealGfxDevice())
            desc.computeBufferID = uint32_t(real->CreateComputeBufferID());
    }
    m_SkinBuffers[slot] = device->CreateBuffer(desc, weights);
    return m_SkinBuffers[slot];
}
