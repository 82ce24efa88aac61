#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/VertexDataTransfer.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class MeshGPUBuffers;
class Sprite;
class Texture2D;

// A Rectf's stored form: "x", "y", "width", "height" (floats), version 2.
struct SpriteStoredRect
{
    static const char* GetTypeString() { return "Rectf"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rect.x, "x");
        transfer.Transfer(rect.y, "y");
        transfer.Transfer(rect.width, "width");
        transfer.Transfer(rect.height, "height");
    }
    Rectf rect;
};

// The texture reference's stored form ("PPtr<Texture2D>").
inline constexpr char kSpriteTextureReferenceString[] = "PPtr<Texture2D>";
using SpriteTextureReference = ReferenceByID<kSpriteTextureReferenceString>;

// One vertex of the oldest stored sprite mesh ("SpriteVertex", version 2: "pos"; a
// version 1 record also holds "uv").
struct SpriteStoredVertex
{
    Vector3f pos;
    Vector2f uv;

    static const char* GetTypeString() { return "SpriteVertex"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(pos, "pos");
        if constexpr (TransferFunction::IsSafeReading())
            if (transfer.IsVersionAtMost(1))
                transfer.Transfer(uv, "uv");
    }
};

// What one sprite draws: the texture it samples and where its pixels lie there, how it
// was packed, and its mesh (positions in units around the pivot, one texture coordinate
// each, 16-bit indices, one triangle-list submesh) with the device buffers made from it.
//
// The mesh and the device-buffers record are reference counted and shared by copies
// (atlas binding, render nodes of this frame): a render data writes only mesh data that
// it holds alone (UnshareMeshData), so whoever still holds the previous mesh keeps
// drawing it unchanged. Fields change on the main thread; counts are atomic.
//
// Stored as "SpriteRenderData", version 2 (see Transfer); version 1 data without
// "m_SubMeshes" is converted from its "vertices" and "indices" arrays.
class SpriteRenderData
{
public:
    // settingsRaw: bit 0 packed, bit 1 rectangle packing, bits 2-5 packing rotation
    // (0 none, 1 flip horizontally, 2 flip vertically, 3 rotate 180), bit 6 tight mesh;
    // higher bits pass through.
    enum SettingsBits : uint32_t
    {
        kSettingPacked = 1u << 0,
        kSettingRectanglePacking = 1u << 1,
        kSettingRotationShift = 2,
        kSettingRotationMask = 0xFu << kSettingRotationShift,
        kSettingTightMesh = 1u << 6,
    };

    SpriteRenderData();
    ~SpriteRenderData();
    SpriteRenderData(const SpriteRenderData& other);
    SpriteRenderData& operator=(const SpriteRenderData& other);

    int32_t texture = 0;
    int32_t alphaTexture = 0;
    Rectf textureRect;
    // Where textureRect lies relative to the sprite's own rectangle.
    Vector2f textureRectOffset = Vector2f(0.0f, 0.0f);
    Vector2f atlasRectOffset = Vector2f(-1.0f, -1.0f);
    // From local units to texture pixels: x and z the pixels per unit, y and w the
    // pivot's position in texture pixels.
    Vector4f uvTransform = Vector4f(1.0f, 0.0f, 1.0f, 0.0f);
    float downscaleMultiplier = 1.0f;
    uint32_t settingsRaw = 0;

    uint32_t GetPackingRotation() const { return (settingsRaw & kSettingRotationMask) >> kSettingRotationShift; }

    // Null when the reference is empty or names no loaded (or loadable) texture.
    Texture2D* GetTexture() const;

    // The mesh as it is now (read only; never null).
    const SharedMeshData& GetSharedMesh() const { return *m_SharedMesh; }
    // A counted reference the caller releases.
    SharedMeshData* AcquireSharedMesh() const;
    // UnshareMeshData, then a counted reference the caller may write through.
    SharedMeshData* AcquireWritableSharedMesh();
    // A mesh shared with anyone else is replaced by a deep copy held alone.
    void UnshareMeshData();
    MeshGPUBuffers& GetGPUBuffers() const { return *m_GPUBuffers; }

    bool AreUVsDirty() const { return m_UVsDirty != 0; }
    bool IsGPUDirty() const { return m_GPUDirty != 0; }
    // Device buffers built from current texture coordinates.
    bool IsReady() const { return m_GPUBuffers != nullptr && m_UVsDirty == 0 && m_GPUDirty == 0; }
    bool IsDrawable() const;
    // Texture coordinates and device buffers both to be rebuilt (a new texture mapping).
    void SetDirty()
    {
        m_UVsDirty = 1;
        m_GPUDirty = 1;
    }

    // Drops the device buffers (deleted when held alone, else a fresh record) and marks
    // both texture coordinates and device buffers for rebuilding.
    void Invalidate();
    // Regenerates the texture coordinates when they are dirty or forced and the texture
    // resolves; a missing texture leaves both flags as they were.
    void GenerateUVs(bool force, const Vector2f& pivot, const Rectf& spriteRect);
    // Rebuilds the device buffers when they are dirty, on the calling thread's device
    // (else the main device); the thread must be able to create buffers.
    void CreateGPUMesh();

    // Positions from points in pixels from the sprite rectangle's bottom-left corner.
    void SetVertices(const Vector2f* points, size_t count, const Sprite& sprite);
    void SetIndices(const uint16_t* indices, size_t count);
    // The full-rectangle quad; offset is the pivot's place relative to rect's centre
    // (pixels). Appends its submesh: callers give mesh data without one.
    void GenerateQuadMesh(const Rectf& rect, const Vector2f& offset, float pixelsPerUnit);

    // The outline mesh of the texture's pixels inside rect, built into the mesh data by
    // the installed generator (vertex data with the sprite channels, 16-bit indices, one
    // appended submesh; uvTransform, the tight rectangle and the outline list updated);
    // the quad of GenerateQuadMesh when it yields no indices.
    struct TightMeshOptions
    {
        float alphaThreshold = 0.0f;
        bool holeDetection = true;
        uint32_t extrude = 1;
        float detail = -1.0f;
        bool fallbackToQuad = true;
    };
    typedef dynamic_array<dynamic_array<Vector2f>> OutlineList;
    typedef void (*TightMeshGenerator)(const SpriteRenderData& data, const Rectf& rect, const Vector2f& offset, const TightMeshOptions& options,
        float pixelsPerUnit, OutlineList* outlines, SharedMeshData& mesh, Rectf& outRect, Vector4f& uvTransform);
    // Installed by the outline tracer; without one every tight mesh is the quad.
    static void SetTightMeshGenerator(TightMeshGenerator generator);
    void GenerateTightMesh(const Rectf& rect, const Vector2f& offset, const TightMeshOptions& options, Rectf& outRect, float pixelsPerUnit,
        OutlineList* outlines);

    static const char* GetTypeString() { return "SpriteRenderData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    template<class TransferFunction>
    void TransferOldMesh(TransferFunction& transfer);
    void AssignOldMesh(const dynamic_array<SpriteStoredVertex>& vertices, const dynamic_array<uint16_t>& indices);
    // A read mesh whose indices name vertices it does not have (or whose index bytes
    // are odd) keeps its data but loses its submeshes: it is not drawn.
    void DropSubMeshesOfBrokenIndices();
    void TakeReferencesOf(const SpriteRenderData& other);
    void ReleaseReferences();

    SharedMeshData* m_SharedMesh = nullptr;
    MeshGPUBuffers* m_GPUBuffers = nullptr;
    uint8_t m_UVsDirty = 1;
    uint8_t m_GPUDirty = 1;
};

// The sprite mesh's vertex data: exactly position (3 floats) and the first texture
// coordinate (2 floats) interleaved in stream 0 (stride 20), resized to count vertices.
void SetSpriteVertexCount(SharedMeshData& mesh, uint32_t count);
// The index buffer becomes 2 x count bytes.
void SetSpriteIndexCount(SharedMeshData& mesh, uint32_t count);

// One texture coordinate per vertex from its position (units around the pivot): the
// texture pixel (x * uvTransform.x + uvTransform.y, y * uvTransform.z + uvTransform.w)
// over the texture's device size, mirrored inside textureRect for packing rotations 1
// (u), 2 (v) and 3 (both), scaled by the downscale multiplier. Other rotations write
// nothing.
struct SpriteUVRange
{
    uint8_t* first = nullptr;
    uint32_t stride = 0;
    uint8_t* end = nullptr;
};
void GenerateSpriteUVs(const SpriteUVRange& uvs, const uint8_t* positions, uint32_t positionStride, const Texture2D& texture, const Vector2f& pivot,
    const Rectf& spriteRect, float downscaleMultiplier, const Vector4f& uvTransform, const Rectf& textureRect, const Vector2f& textureRectOffset,
    uint32_t packingRotation);

namespace sprite_render_data_detail
{
// Meta flags of the stored form: the mesh fields are hidden, the small vectors are
// written on one line.
constexpr uint32_t kHiddenField = kHideInEditorMask;
constexpr uint32_t kFlowMapping = 0x200000;
} // namespace sprite_render_data_detail

template<class TransferFunction>
void SpriteRenderData::TransferOldMesh(TransferFunction& transfer)
{
    dynamic_array<SpriteStoredVertex> vertices(kMemTempAlloc);
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    transfer.Transfer(vertices, "vertices");
    transfer.Transfer(indices, "indices");
    AssignOldMesh(vertices, indices);
}

template<class TransferFunction>
void SpriteRenderData::Transfer(TransferFunction& transfer)
{
    using namespace sprite_render_data_detail;
    transfer.SetVersion(2);
    constexpr bool kRemapping = !TransferFunction::IsReading() && !TransferFunction::IsWriting() && !TransferFunction::IsGeneratingTypeTree();
    // Reads and writes reach the mesh only through a copy held alone, so a render node
    // holding the previous mesh never sees it change.
    if constexpr (TransferFunction::IsReading() || TransferFunction::IsWriting())
        UnshareMeshData();

    SpriteTextureReference reference;
    reference.instanceID = texture;
    transfer.Transfer(reference, "texture");
    texture = reference.instanceID;
    reference.instanceID = alphaTexture;
    transfer.Transfer(reference, "alphaTexture");
    alphaTexture = reference.instanceID;
    if constexpr (kRemapping)
        return;

    SharedMeshData& mesh = *m_SharedMesh;
    transfer.Transfer(mesh.m_SubMeshes, "m_SubMeshes", kHiddenField);
    transfer.Align();
    bool oldMesh = false;
    if constexpr (TransferFunction::IsSafeReading())
        oldMesh = transfer.IsVersionAtMost(1) && !transfer.DidReadLastField();
    if (oldMesh)
    {
        if constexpr (TransferFunction::IsSafeReading())
            TransferOldMesh(transfer);
    }
    else
    {
        transfer.Transfer(mesh.m_IndexBuffer, "m_IndexBuffer", kHiddenField);
        transfer.Align();
        VertexDataField field{&mesh.m_VertexData};
        transfer.Transfer(field, "m_VertexData", kHiddenField);
        transfer.Align();
    }
    mesh.m_IndexFormat = kMeshIndexFormat16;

    SpriteStoredRect rect;
    rect.rect = textureRect;
    transfer.Transfer(rect, "textureRect");
    textureRect = rect.rect;
    transfer.Transfer(textureRectOffset, "textureRectOffset", kFlowMapping);
    transfer.Transfer(atlasRectOffset, "atlasRectOffset", kFlowMapping);
    transfer.Transfer(settingsRaw, "settingsRaw");
    transfer.Transfer(uvTransform, "uvTransform", kFlowMapping);
    transfer.Transfer(downscaleMultiplier, "downscaleMultiplier");
    if constexpr (TransferFunction::IsReading())
        DropSubMeshesOfBrokenIndices();
}
