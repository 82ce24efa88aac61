#pragma once

#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/math/Vector4.h"

#include <cstdint>

class GfxBuffer;
class TerrainPatchRenderer;
class Transform;
class VertexFormat;
struct PatchNode;

// What a queued patch draw needs once its render node is built.
struct PatchDrawRecord
{
    VertexFormat* vertexFormat;
    GfxBuffer* vertexBuffer;
    GfxBuffer* indexBuffer;
    uint32_t vertexStride;
    uint32_t indexCount;
};

// The transient renderer of one drawn terrain patch for one camera and material:
// made by the patch renderer for each node it draws, queued in the camera's own
// intermediate renderers and deleted with that list. Building its render node makes
// the node's buffers ready and installs a draw of the patch's 289 vertices. Objects
// come from the "QuadTreeNodeRenderer" pool.
class QuadTreeNodeRenderer final : public IntermediateRenderer
{
public:
    QuadTreeNodeRenderer();
    ~QuadTreeNodeRenderer() override;

    // The drawn node and its owner; the probe anchor is read as the transform's
    // instance id (0 for none).
    void SetNode(TerrainPatchRenderer* renderer, PatchNode* node, int32_t reflectionProbeUsage, Transform* probeAnchor);
    // which: 0 baked, 1 realtime; -1 stores no lightmap.
    void SetLightmapIndexAndST(int32_t index, const Vector4f& scaleOffset, int32_t which);

    // -1 without a node or patch renderer (or when the buffers cannot be made).
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    void DeleteAsIntermediate() override;

    TerrainPatchRenderer* GetPatchRenderer() const { return m_PatchRenderer; }
    PatchNode* GetNode() const { return m_Node; }
    // The patch renderer is going: nothing is drawn from it any more.
    void ForgetPatchRenderer();

    static IntermediateRendererPool& GetPool();

    // The patch renderer's list of its live transients.
    QuadTreeNodeRenderer* m_PreviousTransient = nullptr;
    QuadTreeNodeRenderer* m_NextTransient = nullptr;

private:
    TerrainPatchRenderer* m_PatchRenderer = nullptr;
    PatchNode* m_Node = nullptr;
};

// The draw of one queued patch render node (exposed for tests).
void DrawPatchRenderNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex);
