#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/renderers/RendererBase.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

class Mesh;
class MemoryPool;
class ShaderPropertySheet;
struct IntermediateNodeList;
struct SceneNode;

// The scene mask of a renderer seen by every scene: only bit 63.
constexpr uint64_t kIntermediateDefaultSceneMask = 0x8000000000000000ull;

// A renderer without a component: one draw requested for the frame (the global list)
// or for the next render of one camera (that camera's list), culled and drawn like a
// scene renderer and deleted when its list is emptied. The kinds override
// AddAsRenderNode. Main thread, except AddAsRenderNode's reads.
class IntermediateRenderer : public RendererBase
{
public:
    IntermediateRenderer();
    ~IntermediateRenderer() override;

    // The common set-up: material, layer (32 and above become 0), scene mask, shadow
    // modes (receive shadows clears the three flag bits above it), world matrix and
    // its scale class, local and world bounds; the renderer starts out visible.
    void Initialize(const Matrix4x4f& matrix, const AABB& localBounds, int32_t material, int32_t layer, uint64_t sceneMask,
        uint8_t castShadows, uint8_t receiveShadows);

    // Appends the renderer to the camera's list (0: the global list), which owns it
    // from then on. Without a list to take it (no registry or manager) the renderer
    // is deleted and false returned.
    static bool AddToRegistry(IntermediateRenderer* renderer, int32_t cameraId);

    // Copies the block into the private sheet (not again when the hashes agree; a
    // shared private sheet is cloned first) and makes it the custom sheet. The caller
    // computes the block's hash first.
    void SetPropertyBlock(const ShaderPropertySheet& block);
    // Makes the sheet the custom sheet without copying (counted references).
    void SetPropertySheet(ShaderPropertySheet* sheet);
    // The private sheet, made empty when missing and cloned when shared; the custom
    // sheet stays as it is.
    ShaderPropertySheet& GetWritablePropertySheet();
    void UnshareOwnPropertySheet();
    ShaderPropertySheet* GetOwnPropertySheet() const { return m_OwnPropertySheet; }

    void RendererBecameVisible() override { SetBecameVisibleFlag(true); }
    void RendererBecameInvisible() override { SetBecameVisibleFlag(false); }
    int32_t GetRendererLayer() const override { return m_Layer; }
    int32_t GetRendererMaterialCount() const override { return 1; }
    int32_t GetRendererMaterial(int32_t) const override { return m_Material; }
    virtual uint32_t GetLayerMask() const { return 1u << m_Layer; }
    virtual uint64_t GetSceneMask() const { return m_SceneMask; }

    int32_t GetMaterialInstanceID() const { return m_Material; }

protected:
    int32_t m_Material = 0;
    ShaderPropertySheet* m_OwnPropertySheet = nullptr;
    int32_t m_Layer = 0;
    uint64_t m_SceneMask = kIntermediateDefaultSceneMask;
};

// Appends a node for the renderer (defaults of a registry node, then its layer, scene
// mask and shadow casting mode) and its world bounds. The list owns the renderer.
void AppendIntermediateRenderer(IntermediateNodeList& list, IntermediateRenderer& renderer);

// A fixed-size pool for one kind of intermediate renderer, taking a lock: lists may be
// emptied on another thread than the one that filled them. Made on first use or at
// run-time start, freed at run-time clean-up once no renderer of the kind is alive. Its
// memory carries the label given (the pools' own label unless the kind has another).
class IntermediateRendererPool
{
public:
    constexpr IntermediateRendererPool(const char* name, size_t elementSize, int32_t chunkBytes, MemoryLabel label = kMemPoolAlloc)
        : m_Name(name), m_ElementSize(elementSize), m_ChunkBytes(chunkBytes), m_Label(label)
    {
    }
    void* Allocate();
    void Deallocate(void* element);
    void Create();
    void Destroy();
    size_t GetLiveCount() const { return m_Live; }
    const MemoryPool* GetPool() const { return m_Pool; }

private:
    const char* m_Name;
    size_t m_ElementSize;
    int32_t m_ChunkBytes;
    MemoryLabel m_Label;
    MemoryPool* m_Pool = nullptr;
    size_t m_Live = 0;
    std::mutex m_Lock;
};

// One mesh (a sub-mesh of it) drawn with one material under one matrix. The mesh tells
// it of its destruction, after which it adds no render node.
class MeshIntermediateRenderer final : public IntermediateRenderer, public MeshCallbacks
{
public:
    MeshIntermediateRenderer();
    ~MeshIntermediateRenderer() override;

    // The set-up on an existing renderer: links it to the mesh (unlinking it from the
    // previous one), then the common set-up with the given local bounds.
    void Initialize(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds, int32_t material, int32_t layer, uint64_t sceneMask,
        uint8_t castShadows, uint8_t receiveShadows, int32_t subMeshIndex);

    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    int32_t GetRendererSubsetIndex(int32_t) const override { return m_SubMeshIndex; }
    void DeleteAsIntermediate() override;

    void OnMeshDeleted() override { m_Mesh = nullptr; }
    void OnMeshBoundsChanged() override {}

    Mesh* GetMesh() const { return m_Mesh; }
    int32_t GetSubMeshIndex() const { return m_SubMeshIndex; }

    static IntermediateRendererPool& GetPool();

private:
    void LinkMesh(Mesh* mesh);

    MeshUserNode m_MeshLink;
    Mesh* m_Mesh = nullptr;
    int32_t m_SubMeshIndex = 0;
};

// Creates, sets up and appends a mesh renderer for one draw: with a mesh, its local
// bounds, and the sub-mesh index kept only within the mesh's sub-mesh count (else 0);
// without one, empty bounds at the matrix origin. Camera id 0 queues for every camera.
// Null when no list can take it.
MeshIntermediateRenderer* AddMeshIntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, int32_t material, int32_t layer,
    uint8_t castShadows, uint8_t receiveShadows, int32_t subMeshIndex, uint64_t sceneMask, int32_t cameraId);
// The same with explicit local bounds instead of the mesh's.
MeshIntermediateRenderer* AddMeshIntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds, int32_t material,
    int32_t layer, uint8_t castShadows, uint8_t receiveShadows, int32_t subMeshIndex, uint64_t sceneMask, int32_t cameraId);
