/*
 * Holds a sprite's geometry as a reference-counted CPU mesh plus a reference-counted record of
 * device buffers, both shared between copies. Writers first give this object a mesh of its own,
 * then change vertices or indices and raise dirty flags. GenerateUVs turns positions into texture
 * coordinates and CreateGPUMesh uploads the result, each doing nothing while its flag is clear
 * unless forced. UVs have to be generated before the upload, because the upload copies the vertex
 * data as it stands and GenerateUVs raises the GPU flag again.
 */
#include "Runtime/sprites/SpriteRenderData.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/meshes/MeshGPUBuffers.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/textures/Texture2D.h"

#include <cstring>

namespace
{
// Both channels sit in one interleaved stream, which is why the writers below step position and UV
// pointers by the same stride.
constexpr uint32_t kSpriteChannels = kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0;
constexpr int32_t kBufferTargetVertex = 1;
constexpr int32_t kBufferTargetIndex = 2;

// One generator serves all render data. While it is null, GenerateTightMesh falls back to the
// quad.
SpriteRenderData::TightMeshGenerator s_TightMeshGenerator = nullptr;

// The new mesh has no sub-mesh, so IsDrawable is false until one is appended. The format is 16-bit
// because every index written here takes two bytes. The caller owns the returned reference.
SharedMeshData* CreateSpriteMesh()
{
    SharedMeshData* mesh = SharedMeshData::Create(kMemSprites);
    mesh->m_SubMeshes.clear();
    mesh->m_IndexFormat = kMeshIndexFormat16;
    return mesh;
}

// The device the calling thread talks to, else the main one.
GfxDevice* SpriteDevice()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device : GetCurrentOrMainGfxDevice();
}

// A freshly built record when the current one is shared, else the current one emptied.
MeshGPUBuffers* EmptyOrReplaceGPUBuffers(MeshGPUBuffers* buffers, MemoryLabel replacementLabel)
{
    // A count of 1 means that only the caller holds the record, so no copy or render node can lose
    // the buffers it draws from.
    if (buffers->GetRefCount() == 1)
    {
        buffers->ReleaseAll();
        return buffers;
    }
    // Other holders keep the old record and its buffers; only this reference is given up. The
    // caller must store the returned pointer in place of the one passed in.
    buffers->ReleaseDeletingBuffersAtLast();
    return MeshGPUBuffers::Create(replacementLabel);
}

SubMesh WholeMeshSubMesh(uint32_t indexCount, uint32_t vertexCount)
{
    SubMesh subMesh;
    subMesh.indexCount = indexCount;
    subMesh.vertexCount = vertexCount;
    return subMesh;
}
} // namespace

SpriteRenderData::SpriteRenderData()
    : m_SharedMesh(CreateSpriteMesh())
    , m_GPUBuffers(MeshGPUBuffers::Create(kMemSprites))
{
}

SpriteRenderData::~SpriteRenderData()
{
    ReleaseReferences();
}

// A copy duplicates no geometry: it shares mesh and buffers and takes over the dirty flags, which
// describe the state of exactly those two objects. The mesh is cloned later, when one of the
// sharers writes through AcquireWritableSharedMesh.
SpriteRenderData::SpriteRenderData(const SpriteRenderData& other)
    : texture(other.texture)
    , alphaTexture(other.alphaTexture)
    , textureRect(other.textureRect)
    , textureRectOffset(other.textureRectOffset)
    , atlasRectOffset(other.atlasRectOffset)
    , uvTransform(other.uvTransform)
    , downscaleMultiplier(other.downscaleMultiplier)
    , settingsRaw(other.settingsRaw)
    , m_UVsDirty(other.m_UVsDirty)
    , m_GPUDirty(other.m_GPUDirty)
{
    TakeReferencesOf(other);
}

SpriteRenderData& SpriteRenderData::operator=(const SpriteRenderData& other)
{
    if (this == &other)
        return *this;
    // The new references first: other may hold the last reference through this.
    SharedMeshData* oldMesh = m_SharedMesh;
    MeshGPUBuffers* oldBuffers = m_GPUBuffers;
    TakeReferencesOf(other);
    oldMesh->Release();
    oldBuffers->ReleaseDeletingBuffersAtLast();
    texture = other.texture;
    alphaTexture = other.alphaTexture;
    textureRect = other.textureRect;
    textureRectOffset = other.textureRectOffset;
    atlasRectOffset = other.atlasRectOffset;
    uvTransform = other.uvTransform;
    downscaleMultiplier = other.downscaleMultiplier;
    settingsRaw = other.settingsRaw;
    m_UVsDirty = other.m_UVsDirty;
    m_GPUDirty = other.m_GPUDirty;
    return *this;
}

// Overwrites both pointers without releasing what they held, so the caller must be under
// construction or have saved the old pointers, as the assignment does.
void SpriteRenderData::TakeReferencesOf(const SpriteRenderData& other)
{
    other.m_SharedMesh->AddRef();
    other.m_GPUBuffers->AddRef();
    m_SharedMesh = other.m_SharedMesh;
    m_GPUBuffers = other.m_GPUBuffers;
}

// Leaves both pointers null, and the other methods use them unchecked, so nothing but destruction
// or new references may follow.
void SpriteRenderData::ReleaseReferences()
{
    // The device buffers go with the record's last reference, not with this render
    // data: a copy or a render node of this frame may still draw from them.
    m_GPUBuffers->ReleaseDeletingBuffersAtLast();
    m_SharedMesh->Release();
    m_GPUBuffers = nullptr;
    m_SharedMesh = nullptr;
}

Texture2D* SpriteRenderData::GetTexture() const
{
    return PPtr<Texture2D>(texture).Get();
}

// The caller gets a reference of its own and has to pair it with Release.
SharedMeshData* SpriteRenderData::AcquireSharedMesh() const
{
    m_SharedMesh->AddRef();
    return m_SharedMesh;
}

// Unsharing comes before the extra reference; the other way round the count would be at least 2
// and every write would clone the mesh. For the same reason a second call made while the first
// reference is still held clones again, and the earlier pointer then no longer refers to this
// object's mesh.
SharedMeshData* SpriteRenderData::AcquireWritableSharedMesh()
{
    UnshareMeshData();
    return AcquireSharedMesh();
}

void SpriteRenderData::UnshareMeshData()
{
    if (m_SharedMesh->GetRefCount() == 1)
        return;
    // The other holders keep the old mesh unchanged. Pointers into its vertex or index data taken
    // before this call do not point into the clone.
    SharedMeshData* copy = SharedMeshData::Clone(*m_SharedMesh);
    m_SharedMesh->Release();
    m_SharedMesh = copy;
}

// The index buffer is counted in bytes, so 2 means at least one 16-bit index. Exactly one sub-mesh
// is required: none or several make the sprite undrawable.
bool SpriteRenderData::IsDrawable() const
{
    return m_SharedMesh->m_SubMeshes.size() == 1 && m_SharedMesh->m_IndexBuffer.size() >= 2;
}

// Drops the device side only; the CPU mesh stays, and UVs and buffers are rebuilt from it by the
// next GenerateUVs and CreateGPUMesh.
void SpriteRenderData::Invalidate()
{
    m_GPUBuffers = EmptyOrReplaceGPUBuffers(m_GPUBuffers, kMemVertexData);
    m_UVsDirty = 1;
    m_GPUDirty = 1;
}

void SpriteRenderData::GenerateUVs(bool force, const Vector2f& pivot, const Rectf& spriteRect)
{
    if (m_UVsDirty == 0 && !force)
        return;
    // Without a texture there is no size to divide by. The UV flag stays set on this path, so a
    // later call tries again once the texture resolves.
    const Texture2D* resolved = texture != 0 ? GetTexture() : nullptr;
    if (resolved == nullptr)
        return;
    // Must precede the channel pointers below, since unsharing may replace the mesh they point
    // into.
    SharedMeshData* mesh = AcquireWritableSharedMesh();
    VertexData& vertices = mesh->m_VertexData;
    SpriteUVRange range;
    const uint8_t* positions = nullptr;
    uint32_t positionStride = 0;
    if (vertices.GetDataPtr() != nullptr && vertices.GetVertexCount() != 0)
    {
        if (vertices.HasChannel(kShaderChannelTexCoord0))
        {
            range.first = vertices.GetChannelPointer(kShaderChannelTexCoord0);
            range.stride = vertices.GetChannelStride(kShaderChannelTexCoord0);
            range.end = range.first + size_t(range.stride) * vertices.GetVertexCount();
        }
        if (vertices.HasChannel(kShaderChannelVertex))
        {
            positions = vertices.GetChannelPointer(kShaderChannelVertex);
            positionStride = vertices.GetChannelStride(kShaderChannelVertex);
        }
    }
    // UVs are derived from positions, so without them the range is emptied and GenerateSpriteUVs
    // returns at once.
    if (positions == nullptr)
        range = SpriteUVRange();
    GenerateSpriteUVs(range, positions, positionStride, *resolved, pivot, spriteRect, downscaleMultiplier, uvTransform, textureRect, textureRectOffset,
        GetPackingRotation());
    mesh->Release();
    // The UVs live in the vertex buffer, so buffers uploaded earlier no longer match.
    m_GPUDirty = 1;
    m_UVsDirty = 0;
}

void SpriteRenderData::CreateGPUMesh()
{
    if (m_GPUDirty == 0)
        return;
    // Starts from an empty record, so streams skipped below carry no buffer from an earlier
    // upload.
    m_GPUBuffers = EmptyOrReplaceGPUBuffers(m_GPUBuffers, kMemVertexData);
    SharedMeshData* mesh = AcquireSharedMesh();
    GfxDevice* device = SpriteDevice();
    const VertexData& vertices = mesh->m_VertexData;
    MeshGPUBuffers& gpu = *m_GPUBuffers;
    if (device != nullptr)
    {
        for (int s = 0; s < kMaxVertexStreams; ++s)
        {
            // Streams without channels or data get no buffer; a sprite mesh laid out by
            // SetSpriteVertexCount fills stream 0 only.
            const StreamInfo& stream = vertices.GetStream(s);
            if (stream.channelMask == 0 || vertices.GetVertexCount() == 0 || vertices.GetDataPtr() == nullptr)
                continue;
            GfxBufferDesc desc;
            desc.size = uint32_t(stream.stride) * vertices.GetVertexCount();
            desc.target = kBufferTargetVertex;
            GfxBuffer* buffer = device->CreateBuffer(desc, vertices.GetDataPtr() + stream.offset);
            if (buffer != nullptr)
                device->SetBufferName(buffer, "Sprite-Mesh-VB");
            gpu.SetVertexStream(s, buffer, stream.stride);
        }
    }
    VertexFormatCache* cache = GetVertexFormatCache();
    gpu.SetVertexFormat(cache != nullptr ? cache->GetVertexFormat(vertices.GetChannelLayout()) : nullptr);
    // Bytes to whole indices: 12 bytes give 6, and an odd trailing byte is not uploaded.
    const size_t indexCount = mesh->m_IndexBuffer.size() / 2;
    if (indexCount == 0)
        gpu.ReleaseIndexBuffer();
    else if (device != nullptr)
    {
        GfxBufferDesc desc;
        desc.size = uint32_t(indexCount * 2);
        desc.target = kBufferTargetIndex;
        GfxBuffer* buffer = device->CreateBuffer(desc, mesh->m_IndexBuffer.data());
        if (buffer != nullptr)
            device->SetBufferName(buffer, "Sprite-Mesh-IB");
        gpu.SetIndexBuffer(buffer);
    }
    mesh->Release();
    m_GPUDirty = 0;
}

// Points are in pixels from the rectangle's corner; the pivot is a fraction of its size. With
// width 64, pivot 0.5 and 100 pixels per unit, x = 0 becomes -0.32 and x = 64 becomes 0.32. The
// resize comes before any channel pointer is taken, as it may move the data.
void SpriteRenderData::SetVertices(const Vector2f* points, size_t count, const Sprite& sprite)
{
    SharedMeshData* mesh = AcquireWritableSharedMesh();
    SetSpriteVertexCount(*mesh, uint32_t(count));
    VertexData& vertices = mesh->m_VertexData;
    if (count != 0)
    {
        uint8_t* position = vertices.GetChannelPointer(kShaderChannelVertex);
        const uint32_t stride = vertices.GetChannelStride(kShaderChannelVertex);
        const Rectf& rect = sprite.GetRect();
        const Vector2f& pivot = sprite.GetPivot();
        const float pixelsPerUnit = sprite.GetPixelsPerUnit();
        for (size_t i = 0; i < count; ++i, position += stride)
        {
            const Vector3f point((points[i].x - rect.width * pivot.x) / pixelsPerUnit, (points[i].y - rect.height * pivot.y) / pixelsPerUnit, 0.0f);
            std::memcpy(position, &point, sizeof(point));
        }
    }
    // Only an existing sub-mesh is kept in step; none is created here, so a mesh without one stays
    // undrawable.
    if (!mesh->m_SubMeshes.empty())
        mesh->m_SubMeshes[0].vertexCount = uint32_t(count);
    mesh->Release();
    m_GPUDirty = 1;
    // UVs follow from positions, so new positions make them stale. SetIndices leaves this flag
    // alone because it moves no vertex.
    m_UVsDirty = 1;
}

// Indices are copied unchecked against the vertex count; the caller keeps them in range.
void SpriteRenderData::SetIndices(const uint16_t* indices, size_t count)
{
    SharedMeshData* mesh = AcquireWritableSharedMesh();
    SetSpriteIndexCount(*mesh, uint32_t(count));
    if (count != 0)
        std::memcpy(mesh->m_IndexBuffer.data(), indices, count * 2);
    if (!mesh->m_SubMeshes.empty())
        mesh->m_SubMeshes[0].indexCount = uint32_t(count);
    mesh->Release();
    m_GPUDirty = 1;
}

void SpriteRenderData::GenerateQuadMesh(const Rectf& rect, const Vector2f& offset, float pixelsPerUnit)
{
    // Scale and shift that take a vertex back to texture pixels: x and y serve u, z and w serve v.
    // For rect.x = 10, width 20, no offset and 100 pixels per unit, the left corner lies at -0.1,
    // and -0.1 * 100 + 20 gives 10 again.
    uvTransform = Vector4f(pixelsPerUnit, rect.x + rect.width * 0.5f + offset.x, pixelsPerUnit, rect.y + rect.height * 0.5f + offset.y);
    SharedMeshData* mesh = AcquireWritableSharedMesh();
    SetSpriteVertexCount(*mesh, 4);
    SetSpriteIndexCount(*mesh, 6);
    const float h = rect.width * 0.5f;
    const float v = rect.height * 0.5f;
    // Order: top left, top right, bottom left, bottom right, with y up. The index list below
    // relies on it.
    const Vector3f corners[4] = {
        Vector3f((-h - offset.x) / pixelsPerUnit, (v - offset.y) / pixelsPerUnit, 0.0f),
        Vector3f((h - offset.x) / pixelsPerUnit, (v - offset.y) / pixelsPerUnit, 0.0f),
        Vector3f((-h - offset.x) / pixelsPerUnit, (-v - offset.y) / pixelsPerUnit, 0.0f),
        Vector3f((h - offset.x) / pixelsPerUnit, (-v - offset.y) / pixelsPerUnit, 0.0f),
    };
    VertexData& vertices = mesh->m_VertexData;
    uint8_t* position = vertices.GetChannelPointer(kShaderChannelVertex);
    uint8_t* uv = vertices.GetChannelPointer(kShaderChannelTexCoord0);
    const uint32_t stride = vertices.GetChannelStride(kShaderChannelVertex);
    // Placeholder UVs; the flag raised at the end makes GenerateUVs fill in the real ones.
    const Vector2f zero(0.0f, 0.0f);
    for (const Vector3f& corner : corners)
    {
        std::memcpy(position, &corner, sizeof(corner));
        std::memcpy(uv, &zero, sizeof(zero));
        position += stride;
        uv += stride;
    }
    // Two triangles sharing the diagonal 1-2, both wound the same way (clockwise with y up).
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(mesh->m_IndexBuffer.data(), indices, sizeof(indices));
    // Appends rather than replaces, so the sub-mesh list has to be empty on entry for IsDrawable
    // to hold afterwards.
    mesh->m_SubMeshes.push_back(WholeMeshSubMesh(6, 4));
    mesh->Release();
    m_GPUDirty = 1;
    m_UVsDirty = 1;
}

void SpriteRenderData::SetTightMeshGenerator(TightMeshGenerator generator)
{
    s_TightMeshGenerator = generator;
}

// The generator fills mesh, outRect and uvTransform by reference. An empty index buffer afterwards
// is the only sign of failure that is looked at; the quad then replaces vertices and uvTransform
// but does not write outRect or outlines.
void SpriteRenderData::GenerateTightMesh(const Rectf& rect, const Vector2f& offset, const TightMeshOptions& options, Rectf& outRect,
    float pixelsPerUnit, OutlineList* outlines)
{
    SharedMeshData* mesh = AcquireWritableSharedMesh();
    // Indices are what the generator writes: none when it fails or is not installed.
    mesh->m_IndexBuffer.clear();
    if (s_TightMeshGenerator != nullptr)
        s_TightMeshGenerator(*this, rect, offset, options, pixelsPerUnit, outlines, *mesh, outRect, uvTransform);
    const bool noIndices = mesh->m_IndexBuffer.empty();
    if (noIndices)
    {
        // Clears the list so that the sub-mesh the quad appends is the only one.
        mesh->m_SubMeshes.clear();
        mesh->m_SubMeshes.shrink_to_fit();
    }
    // The quad writes through a reference of its own (this one would make it copy).
    mesh->Release();
    if (noIndices)
        GenerateQuadMesh(rect, offset, pixelsPerUnit);
    m_GPUDirty = 1;
    m_UVsDirty = 1;
}

// Takes positions and UVs as stored, without deriving either. If one of the arrays is empty the
// current mesh stays untouched.
void SpriteRenderData::AssignOldMesh(const dynamic_array<SpriteStoredVertex>& vertices, const dynamic_array<uint16_t>& indices)
{
    if (vertices.empty() || indices.empty())
        return;
    SharedMeshData& mesh = *m_SharedMesh;
    SetSpriteIndexCount(mesh, uint32_t(indices.size()));
    std::memcpy(mesh.m_IndexBuffer.data(), indices.data(), indices.size() * 2);
    SetSpriteVertexCount(mesh, uint32_t(vertices.size()));
    VertexData& data = mesh.m_VertexData;
    uint8_t* position = data.GetChannelPointer(kShaderChannelVertex);
    uint8_t* uv = data.GetChannelPointer(kShaderChannelTexCoord0);
    const uint32_t stride = data.GetChannelStride(kShaderChannelVertex);
    for (const SpriteStoredVertex& vertex : vertices)
    {
        std::memcpy(position, &vertex.pos, sizeof(vertex.pos));
        std::memcpy(uv, &vertex.uv, sizeof(vertex.uv));
        position += stride;
        uv += stride;
    }
    mesh.m_SubMeshes.clear();
    mesh.m_SubMeshes.shrink_to_fit();
    mesh.m_SubMeshes.push_back(WholeMeshSubMesh(uint32_t(indices.size()), uint32_t(vertices.size())));
}

// Guards against indices that would read past the vertices: with 4 vertices an index of 4 already
// counts as broken. Dropping the sub-meshes makes IsDrawable false while the data itself stays. An
// empty index buffer is not broken, but without vertex data any index is.
void SpriteRenderData::DropSubMeshesOfBrokenIndices()
{
    SharedMeshData& mesh = *m_SharedMesh;
    const size_t bytes = mesh.m_IndexBuffer.size();
    const uint32_t vertexCount = mesh.m_VertexData.GetDataPtr() != nullptr ? mesh.m_VertexData.GetVertexCount() : 0;
    bool broken = bytes % 2 != 0;
    const uint8_t* indices = mesh.m_IndexBuffer.data();
    for (size_t i = 0; !broken && i + 1 < bytes; i += 2)
    {
        uint16_t index;
        std::memcpy(&index, indices + i, 2);
        broken = index >= vertexCount;
    }
    if (broken)
        mesh.m_SubMeshes.clear();
}

void SetSpriteVertexCount(SharedMeshData& mesh, uint32_t count)
{
    const uint32_t streams[kMaxVertexStreams] = {kSpriteChannels, 0, 0, 0};
    mesh.m_VertexData.Resize(count, kSpriteChannels, kShaderChannelsAll & ~kSpriteChannels, streams, DefaultChannelFormats);
}

void SetSpriteIndexCount(SharedMeshData& mesh, uint32_t count)
{
    // The buffer holds bytes, two per index; the count is widened before doubling.
    mesh.m_IndexBuffer.resize_initialized(size_t(count) * 2);
}

// Scales each position to texture pixels, divides by the texture size, mirrors if asked, then
// applies the downscale factor. Rotation 1 mirrors u, 2 mirrors v and 3 both; larger values leave
// the UVs as they are. The unnamed parameters have no influence.
void GenerateSpriteUVs(const SpriteUVRange& uvs, const uint8_t* positions, uint32_t positionStride, const Texture2D& texture, const Vector2f&,
    const Rectf&, float downscaleMultiplier, const Vector4f& uvTransform, const Rectf& textureRect, const Vector2f&, uint32_t packingRotation)
{
    if (packingRotation > 3 || uvs.first == nullptr || positions == nullptr)
        return;
    // A size of zero or less counts as 1, which keeps the divisions finite.
    const float width = float(texture.GetGPUWidth() > 0 ? texture.GetGPUWidth() : 1);
    const float height = float(texture.GetGPUHeight() > 0 ? texture.GetGPUHeight() : 1);
    // Mirroring inside the texture rectangle: u -> (left + right) - u, in texture units.
    const float mirrorU = (2.0f * textureRect.x + textureRect.width) / width;
    const float mirrorV = (2.0f * textureRect.y + textureRect.height) / height;
    for (uint8_t* uv = uvs.first; uv < uvs.end; uv += uvs.stride, positions += positionStride)
    {
        Vector3f position;
        std::memcpy(&position, positions, sizeof(position));
        Vector2f result((position.x * uvTransform.x + uvTransform.y) / width, (position.y * uvTransform.z + uvTransform.w) / height);
        if (packingRotation == 1 || packingRotation == 3)
            result.x = mirrorU - result.x;
        if (packingRotation == 2 || packingRotation == 3)
            result.y = mirrorV - result.y;
        // Scaling comes after mirroring because the mirror sums are in unscaled texture units.
        result.x *= downscaleMultiplier;
        result.y *= downscaleMultiplier;
        std::memcpy(uv, &result, sizeof(result));
    }
}
