#pragma once

#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/renderers/RenderNodeQueue.h"

#include <cstdint>

class Mesh;
class ShaderPropertySheet;

// The transient renderers behind the scripts' instanced and indirect mesh draws: one
// mesh drawn once per matrix of an array (GPU instancing), or with an indirect draw
// whose arguments lie in a compute buffer. Culled and drawn like any renderer for the
// frame (or one camera's next render), then deleted with their list.

// The per-instance matrices and the draw's properties, held by the renderer and by each
// render node it adds (counted references).
class InstancedMeshIntermediateRenderer final : public IntermediateRenderer, public MeshCallbacks
{
public:
    InstancedMeshIntermediateRenderer(Mesh* mesh, int32_t subsetIndex);
    ~InstancedMeshIntermediateRenderer() override;

    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    int32_t GetRendererSubsetIndex(int32_t) const override { return m_SubsetIndex; }
    void DeleteAsIntermediate() override;
    void OnMeshDeleted() override { m_Mesh = nullptr; }
    void OnMeshBoundsChanged() override {}

    Mesh* GetMesh() const { return m_Mesh; }
    ShaderPropertySheet* GetInstanceSheet() const { return m_InstanceSheet; }
    // Creates the instance sheet (label TempJobAlloc, one reference) and fills it.
    void CreateInstanceMatrixSheet(const Matrix4x4f* matrices, int32_t count, const ShaderPropertySheet* propertyBlock);

    static IntermediateRendererPool& GetPool();

private:
    MeshUserNode m_MeshLink;
    Mesh* m_Mesh;
    int32_t m_SubsetIndex;
    ShaderPropertySheet* m_InstanceSheet = nullptr;
};

class IndirectMeshIntermediateRenderer final : public IntermediateRenderer, public MeshCallbacks
{
public:
    IndirectMeshIntermediateRenderer(Mesh* mesh, int32_t subsetIndex, int32_t argsBuffer, int32_t argsOffset);
    ~IndirectMeshIntermediateRenderer() override;

    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    int32_t GetRendererSubsetIndex(int32_t) const override { return m_SubsetIndex; }
    void DeleteAsIntermediate() override;
    void OnMeshDeleted() override { m_Mesh = nullptr; }
    void OnMeshBoundsChanged() override {}

    Mesh* GetMesh() const { return m_Mesh; }
    int32_t GetArgsBuffer() const { return m_ArgsBuffer; }
    int32_t GetArgsOffset() const { return m_ArgsOffset; }

    static IntermediateRendererPool& GetPool();

private:
    MeshUserNode m_MeshLink;
    Mesh* m_Mesh;
    int32_t m_SubsetIndex;
    int32_t m_ArgsBuffer;
    int32_t m_ArgsOffset;
};

// Makes the sheet hold a copy of the block (when given) and the `count` matrices as
// "quarn_ObjectToWorldArray" (the sheet caps arrays at 1023 with its own warning).
void FillInstanceMatrixSheet(ShaderPropertySheet& sheet, const Matrix4x4f* matrices, int32_t count, const ShaderPropertySheet* propertyBlock);

// Queues an instanced draw of `count` matrices; the world bounds enclose the mesh under
// every matrix and the renderer's transform is a translation to their centre (no
// matrices: empty bounds at the origin). The mesh must not be null. Camera id 0 queues
// for every camera. Null when no list can take it.
InstancedMeshIntermediateRenderer* AddInstancedMeshIntermediateRenderer(Mesh& mesh, int32_t subsetIndex, int32_t material,
    uint8_t castShadows, uint8_t receiveShadows, int32_t layer, uint64_t sceneMask, int32_t cameraId, const Matrix4x4f* matrices,
    int32_t count, const ShaderPropertySheet* propertyBlock);
// Queues an indirect draw culled by the given world bounds; nothing when argsBuffer is
// 0. The block's hash is refreshed before it is copied.
IndirectMeshIntermediateRenderer* AddIndirectMeshIntermediateRenderer(Mesh& mesh, int32_t subsetIndex, int32_t material,
    const AABB& bounds, ShaderPropertySheet* propertyBlock, uint8_t castShadows, uint8_t receiveShadows, int32_t layer, uint64_t sceneMask,
    int32_t cameraId, int32_t argsBuffer, int32_t argsOffset);

// The nodes' callbacks (exposed for the render loops' tests).
void DrawInstancedIntermediateNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext&, uint32_t channels);
void ReleaseInstancedIntermediateNode(RenderNodeQueue& queue, uint32_t nodeIndex);
void DrawIndirectIntermediateNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex);
void DrawIndirectIntermediateNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext&, uint32_t channels);
void ReleaseIndirectIntermediateNode(RenderNodeQueue& queue, uint32_t nodeIndex);
