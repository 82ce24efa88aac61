#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class CanvasBatchIntermediateRenderer;
class GfxBuffer;
class ShaderPropertySheet;
class VertexDeclaration;

// The renderers one canvas made for the frame, linked through the renderers
// themselves: a renderer leaves the list when its camera list deletes it, and the
// canvas releases and unlinks the ones still listed when it goes, so that nothing of a
// canvas that is gone is drawn. Main thread.
class CanvasBatchNodeList
{
public:
    CanvasBatchNodeList() = default;
    ~CanvasBatchNodeList() { UnlinkAll(); }
    CanvasBatchNodeList(const CanvasBatchNodeList&) = delete;
    CanvasBatchNodeList& operator=(const CanvasBatchNodeList&) = delete;

    // Drops the batch data of every listed renderer (they draw nothing afterwards) and
    // empties the list; the renderers stay in their camera lists until those empty.
    void ReleaseAll();
    // Empties the list and leaves the renderers as they are.
    void UnlinkAll();
    bool IsEmpty() const { return m_Head == nullptr; }
    size_t Count() const;

private:
    friend class CanvasBatchIntermediateRenderer;
    CanvasBatchIntermediateRenderer* m_Head = nullptr;
};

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
    // Joins the owner's list (leaving the one it was in); null leaves any list.
    void LinkInto(CanvasBatchNodeList* owner);
    CanvasBatchNodeList* GetOwnerList() const { return m_Owner; }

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
    friend class CanvasBatchNodeList;
    CanvasBatchNodeList* m_Owner = nullptr;
    CanvasBatchIntermediateRenderer* m_PreviousInOwner = nullptr;
    CanvasBatchIntermediateRenderer* m_NextInOwner = nullptr;
};

// Makes, sets up and queues one canvas batch renderer for the camera (0: every camera),
// linked into the owner's list when one is given; null when no list can take it.
CanvasBatchIntermediateRenderer* AddCanvasBatchIntermediateRenderer(CanvasBatchNodeList* owner, const Matrix4x4f& matrix, const AABB& localBounds,
    int32_t material, int32_t layer, const CanvasBatchGeometry& geometry, uint64_t sortingData, uint16_t drawIndex, bool clip, int32_t cameraId);
