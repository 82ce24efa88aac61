#pragma once

#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RenderNodeQueue.h"

#include <cstdint>

class Mesh;
struct RenderNodePrepareJob;

// Draws a Mesh with the materials of its Renderer base, one draw per material slot
// (class 23, renderer type 1). The MeshFilter (or a text mesh) pushes the mesh
// reference in; an optional second mesh adds its vertex streams. The renderer is on
// the user lists of both meshes, so that they tell it about changes and deletion.
// Main thread, except the node preparation jobs and the transform updates.
class MeshRenderer final : public Renderer
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 23;

    MeshRenderer(MemoryLabel label, CreationMode mode);
    ~MeshRenderer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    // The cached mesh's instance id while the renderer is statically batched, else 0.
    int32_t GetStaticBatchIndex() const override;

    void SetSharedMesh(int32_t meshInstanceID);
    int32_t GetCachedMeshPPtr() const { return m_CachedMeshPPtr; }
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    Mesh* GetCachedAdditionalStreams() const { return m_CachedAdditionalStreams; }
    void SetAdditionalVertexStreams(Mesh* mesh);
    Mesh* GetAdditionalVertexStreams() const;
    int32_t GetAdditionalVertexStreamsID() const { return m_AdditionalVertexStreams; }
    // Set by the tree database for renderers of tree prototypes: their nodes get flag
    // bit 0 cleared.
    void SetTreeRenderingFlag(bool value) { m_TreeRenderingFlag = value ? 1 : 0; }
    bool GetTreeRenderingFlag() const { return m_TreeRenderingFlag != 0; }

    void UpdateCachedMesh();
    void UpdateLocalAABB();
    // A mesh of this renderer is being destroyed: forget it (and only it).
    void OnMeshDeleted(const Mesh* mesh);
    // The local box of the mesh, or of the renderer's static-batch range of submeshes
    // (clamped to the mesh's submeshes).
    static void ComputeLocalAABB(AABB& out, const Renderer& renderer, const Mesh& mesh);

    static void RegisterClassCallbacks();

    // Node building shared by the preparation paths.
    void FillMeshNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node);
    const MeshUserNode& GetMeshUserLink() const { return m_MeshUserLink; }
    const MeshUserNode& GetAdditionalStreamsUserLink() const { return m_AdditionalStreamsUserLink; }

private:
    Mesh* m_CachedMesh = nullptr;
    Mesh* m_CachedAdditionalStreams = nullptr;
    uint8_t m_TreeRenderingFlag = 0;
    MeshUserNode m_MeshUserLink;
    MeshUserNode m_AdditionalStreamsUserLink;
    int32_t m_CachedMeshPPtr = 0;
    int32_t m_AdditionalVertexStreams = 0;
};

// The sub-mesh a material slot of a mesh node draws: the slot itself outside a static
// batch, else the batch's first sub-mesh plus the slot, at most its last.
int32_t MeshRendererSubMeshForSlot(const RendererData& data, int32_t slot);

// The preparation builders of type 1 (main thread and jobs).
void PrepareMeshRendererNodes(RenderNodePrepareJob& job);
void PrepareMeshRendererNodesThreaded(RenderNodePrepareJob& job);
// The batch-draw callback mesh nodes carry; null until the batched mesh drawing
// installs its own.
void SetMeshRendererBatchCallback(RenderNodeDrawBatchCallback callback);

void RegisterMeshRendererType();
