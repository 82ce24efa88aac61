#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GfxBuffer;
class ShaderPropertySheet;
class VertexDeclaration;

// The shared geometry a canvas batch draws from, with the owner's counted reference:
// the renderer takes one reference while it lives and drops it in ReleaseBatchData.
struct CanvasBatchGeometry
{
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    uint32_t stride = 0;
    void* owner = nullptr;
    void (*addReference)(void* owner) = nullptr;
    void (*releaseReference)(void* owner) = nullptr;
};

// One canvas batch drawn for one render of one camera (or of every camera): its draw
// ranges in the canvas's shared buffers, each with its property sheet, under the
// canvas's matrix, sorted by the canvas's sorting layer and order and, within them,
// by the canvas's draw index.
class CanvasBatchIntermediateRenderer final : public IntermediateRenderer
{
public:
    struct SubBatch
    {
        DrawBuffersRange range;
        ShaderPropertySheet* properties;
    };

    CanvasBatchIntermediateRenderer();
    ~CanvasBatchIntermediateRenderer() override;

    // sortingData: the sorting key in the low word and the sorting-group word in the
    // high word; drawIndex: the order among the canvases' batches of one emission.
    void Initialize(const Matrix4x4f& matrix, const AABB& localBounds, int32_t material, int32_t layer, const CanvasBatchGeometry& geometry,
        uint64_t sortingData, uint16_t drawIndex, bool clip);
    // One draw range and its sheet (the renderer keeps a reference to the sheet).
    void AddSubBatch(const DrawBuffersRange& range, ShaderPropertySheet* properties);
    // Drops the sheets and the geometry reference; nothing is drawn afterwards.
    void ReleaseBatchData();

    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    void DeleteAsIntermediate() override;

    const dynamic_array<SubBatch>& GetSubBatches() const { return m_SubBatches; }
    uint16_t GetDrawIndex() const { return m_DrawIndex; }
    bool UsesClipping() const { return m_Clip; }
    const CanvasBatchGeometry& GetGeometry() const { return m_Geometry; }

    static IntermediateRendererPool& GetPool();

private:
    CanvasBatchGeometry m_Geometry;
    dynamic_array<SubBatch> m_SubBatches;
    uint16_t m_DrawIndex = 0;
    bool m_Clip = false;
};

// Makes, sets up and queues one canvas batch renderer for the camera (0: every camera);
// null when no list can take it.
CanvasBatchIntermediateRenderer* AddCanvasBatchIntermediateRenderer(const Matrix4x4f& matrix, const AABB& localBounds, int32_t material,
    int32_t layer, const CanvasBatchGeometry& geometry, uint64_t sortingData, uint16_t drawIndex, bool clip, int32_t cameraId);
