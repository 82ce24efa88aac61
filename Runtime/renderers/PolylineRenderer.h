#pragma once

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/renderers/Renderer.h"

#include <cstdint>

struct DynamicGeometryJobRecord;
struct LineParameters;
struct RendererUpdateJobData;
struct TransformAccess;
struct SceneCullingParameters;

// What lines and trails share: a polyline drawn as one camera-facing (or transform-plane)
// triangle strip with the shared line parameters. For every camera that sees it the
// strip is built by a geometry job straight into the frame's dynamic vertex buffer
// chunk (StripGeometry.h), and its render node draws that chunk's range. This class is
// not a stored type of its own; each kind keeps its points, their snapshot for the
// jobs, its bounds and its stored form. Main thread, except the geometry jobs, which
// read only their own snapshot.
class PolylineRenderer : public Renderer
{
public:
    // The node of the strip this camera's preparation built; -1 when the strip has no
    // vertices. AddAsRenderNode is FillRenderNode.
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    int32_t FillRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex);
    // The strip's part of a filled node: its draw record from cursor's pages, the
    // kind's batch keys (lines and trails never share a batch) and the strip draw
    // callbacks.
    void FillStripNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node, uint32_t vertexCount) const;
    // The vertices the strip takes now; 0 when it draws nothing, and for a strip too
    // large to build.
    virtual uint32_t CalculateVertexCount() const = 0;

    // Parameters --------------------------------------------------------------------
    const LineParameters& GetParameters() const { return *m_Parameters; }
    // The record made private to this renderer, to write into (the scripts' setters).
    LineParameters& GetWritableParameters();
    // The parameters' width multiplier; the setter writes on the renderer's own copy.
    float GetWidthMultiplier() const;
    void SetWidthMultiplier(float value);
    // The first and last width keys times the multiplier; 0 without keys.
    float GetStartWidth() const;
    float GetEndWidth() const;
    // width / multiplier into the first key (added at time 0 when there is none) or the
    // last key (added at time 1 while there are fewer than two).
    void SetStartWidth(float width);
    void SetEndWidth(float width);
    // The first colour and alpha keys; the gradient at 1. Both quantised to 8 bits.
    ColorRGBA GetStartColor() const;
    ColorRGBA GetEndColor() const;
    void SetStartColor(const ColorRGBA& color);
    void SetEndColor(const ColorRGBA& color);

    // Per camera --------------------------------------------------------------------
    const ChunkHandle& GetChunkHandle() const { return m_Chunk; }
    int32_t GetVertexByteOffset() const { return m_VertexByteOffset; }
    bool GetLightingFlag() const { return m_LightingFlag != 0; }

protected:
    // The parameters are made (label `label`) here; the batch keys are the kind's.
    PolylineRenderer(RendererType type, MemoryLabel label, CreationMode mode, uint32_t litBatchKey, uint32_t unlitBatchKey);
    ~PolylineRenderer() override;

    // What every strip's geometry job holds besides the kind's snapshot: a counted
    // reference to the parameters and the matrices the strip is built and output with.
    struct StripJob
    {
        LineParameters* parameters;
        Matrix4x4f buildMatrix;
        Matrix4x4f outputMatrix;
    };
    // The jobs of one camera's strips of one kind and their records, in one allocation
    // (label TempJobAlloc) that the jobs' completion frees.
    template<class Job>
    struct StripJobBlock
    {
        DynamicGeometryJobRecord* records;
        Job* jobs;
        uint32_t count;
    };

    // `count` vertices, or 0 when their bytes would not fit the device's 32-bit offsets.
    uint32_t FitStripVertexCount(uint64_t count) const;
    // The job's shared part for a camera: a reference to the parameters, and the
    // alignment's matrices: the camera's for view alignment, else a plane `lift` along
    // the world matrix's Z axis, spanned by its axes.
    void SnapshotStripJob(StripJob& job, const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld, const Matrix4x4f& world,
        float lift) const;
    // Schedules the strips of one kind for the camera with this world-to-camera matrix:
    // one job per strip that has vertices, all in one chunk at stride-aligned offsets,
    // each strip learning its chunk, offset and lighting flag. The kind answers
    // `uint32_t SnapshotStrip(Job&, const Matrix4x4f& worldToCamera, const Matrix4x4f&
    // cameraToWorld)` (the strip's vertex count, its job filled; 0, taking nothing, for
    // none), `static void BuildStrip(Job&, uint8_t* vertices)` on a job thread and
    // `static void ReleaseSnapshot(Job&)` (the kind's references; the parameters are
    // released here). Without a device the jobs are released unscheduled. Defined in
    // internal/PolylineGeometryJobs.h.
    template<class Kind, class Job>
    static void PrepareStripJobs(Kind* const* strips, size_t count, const Matrix4x4f& worldToCamera);
    // The visible-renderers callback of the kind's renderer type: the visible strips
    // handed to the kind's per-camera preparation (PrepareVisibleLines,
    // PrepareVisibleTrails) with the current camera's world-to-camera matrix.
    template<class Kind, void (*Prepare)(Kind* const*, size_t, const Matrix4x4f&)>
    static void PrepareVisibleStrips(RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters);

    // The renderer update of moved transforms: each one's GameObject's first renderer of
    // `type` (the kind's) gets UpdateBounds with the transform's world matrix and type.
    static void UpdateMovedStrips(RendererUpdateJobData* data, const TransformAccess* transforms, uint32_t count, const TypeRecord* type);
    // The kind's bounds for the world matrix, into its transform info; FinishBoundsUpdate
    // last. Job threads, one renderer per job.
    virtual void UpdateBounds(RendererUpdateJobData& data, const Matrix4x4f& world, uint32_t transformType) = 0;
    // After the kind set its boxes: the scene's copy of the world box, the transform
    // type, the previous world matrix (once a frame) and the world matrix.
    void FinishBoundsUpdate(RendererUpdateJobData& data, const Matrix4x4f& world, uint32_t transformType);

    LineParameters* m_Parameters;

private:
    template<class Kind, class Job>
    static void RunStripJob(void* block, unsigned index);
    template<class Kind, class Job>
    static void ReleaseStripJob(Job& job);

    ChunkHandle m_Chunk;
    int32_t m_VertexByteOffset = 0;
    uint8_t m_LightingFlag = 0;
    uint32_t m_LitBatchKey;
    uint32_t m_UnlitBatchKey;
};

// The inverse of an affine matrix that survives scale near zero: the 3 x 3 part is
// normalised by its mean column length, inverted by cofactors, or pseudo-inverted when
// (nearly) singular; a part of (almost) zero size inverts to zero.
Matrix4x4f InvertAffineRobust(const Matrix4x4f& matrix);
