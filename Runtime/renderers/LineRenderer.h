#pragma once

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

struct LineParameters;
struct SceneCullingParameters;
struct RenderNodePrepareJob;

// A line's positions, shared copy-on-write between the component and the strip jobs of
// the frame by the rules of LineParameters: the component holds one reference, each job
// in flight one more, and nothing writes a record whose count is not 1.
struct LinePositions
{
    MemoryLabel memoryLabel;
    std::atomic<int32_t> refCount;
    dynamic_array<Vector3f> positions;

    static LinePositions* Create(MemoryLabel label);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    static void MakeUnique(LinePositions*& record);

private:
    explicit LinePositions(MemoryLabel label);
};

// A polyline drawn as one camera-facing (or transform-plane) triangle strip (class 120,
// renderer type 7): positions in world or local space, open or looped, with the shared
// line parameters. For every camera that sees it the strip is built by a geometry job
// straight into the frame's dynamic vertex buffer chunk; its render node draws that.
// Main thread, except the bounds update jobs (which write only this line's transform
// info) and the geometry jobs (which read only their own snapshot).
class LineRenderer final : public Renderer
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 120;

    LineRenderer(MemoryLabel label, CreationMode mode);
    ~LineRenderer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Reset() override;
    void CheckConsistency() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The node of the strip this camera's preparation built; -1 for fewer than two
    // positions. AddAsRenderNode is FillRenderNode.
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    int32_t FillRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex);
    // The strip's part of a filled node: its draw record from cursor's pages, the batch
    // keys and the strip draw callbacks.
    void FillStripNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node, uint32_t vertexCount) const;
    // The render-node builders of renderer type 7, on the main thread and on job
    // threads (StripRenderNodes.h).
    static void PrepareRenderNodes(RenderNodePrepareJob& job);
    static void PrepareRenderNodesThreaded(RenderNodePrepareJob& job);
    void OnAddedToScene() override;
    void OnRemovedFromScene() override;

    // Positions ---------------------------------------------------------------------
    int32_t GetPositionCount() const { return int32_t(m_Positions->positions.size()); }
    // A negative count logs and leaves no positions; new positions are (0, 0, 0).
    void SetPositionsCount(int32_t count);
    // An index outside the positions logs and changes nothing.
    void SetPosition(int32_t index, const Vector3f& position);
    // (0, 0, 0) after logging for an index outside the positions.
    Vector3f GetPosition(int32_t index) const;
    // The first min(count, position count) entries; the count stays.
    void SetPositions(const Vector3f* positions, uint64_t count);
    // Copies min(capacity, count) positions (logging when the array is too small);
    // returns the number copied.
    int32_t GetPositions(Vector3f* out, uint64_t capacity) const;
    // Keeps the positions that matter within the tolerance, in order.
    void Simplify(float tolerance);
    const LinePositions& GetPositionsRecord() const { return *m_Positions; }

    bool GetUseWorldSpace() const { return m_UseWorldSpace != 0; }
    void SetUseWorldSpace(bool value);
    bool GetLoop() const { return m_Loop != 0; }
    void SetLoop(bool value) { m_Loop = value ? 1 : 0; }

    // Parameters --------------------------------------------------------------------
    const LineParameters& GetParameters() const { return *m_Parameters; }
    // The record made private to this line, to write into (the scripts' setters).
    LineParameters& GetWritableParameters();
    // The parameters' width multiplier; the setter writes on the line's own copy.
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
    // The vertices this line's strip takes now; 0 for fewer than two positions, and for
    // a strip too large to build.
    uint32_t CalculateVertexCount() const;
    // Schedules the strips of these lines for the camera with this world-to-camera
    // matrix: one job per line with two or more positions, all in one chunk.
    static void PrepareVisibleLines(LineRenderer* const* lines, size_t count, const Matrix4x4f& worldToCamera);
    // The update-manager job: bounds and world matrix of the lines of changed transforms.
    static void UpdateTransformAndBounds(RendererUpdateJobData* data, uint32_t jobIndex, const TransformAccess* transforms,
        uint64_t systemMask, uint32_t count);
    // The job of one prepared line: builds its strip, then drops its references.
    static void BuildGeometryJob(void* jobData, unsigned index);

    static void InitializeClass();
    static void CleanupClass();

private:
    void UpdateTransformAndBoundsOfLine(RendererUpdateJobData& data, const Matrix4x4f& world, uint32_t transformType);
    static void OnVisibleLines(RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters);
    static int32_t s_LinesInScene;

    uint8_t m_UseWorldSpace = 1;
    uint8_t m_Loop = 0;
    LineParameters* m_Parameters;
    LinePositions* m_Positions;
    ChunkHandle m_Chunk;
    int32_t m_VertexByteOffset = 0;
    uint8_t m_LightingFlag = 0;
};

// The inverse of an affine matrix that survives scale near zero: the 3 x 3 part is
// normalised by its mean column length, inverted by cofactors, or pseudo-inverted when
// (nearly) singular; a part of (almost) zero size inverts to zero.
Matrix4x4f InvertAffineRobust(const Matrix4x4f& matrix);

// The strip part of a line's or trail's node: a StripDrawRecord from cursor's pages
// (referenced from the node), the batch keys (1, batchKey) and the strip draw callbacks.
void FillStripNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node, const ChunkHandle& chunk,
    int32_t byteOffset, uint8_t lighting, uint32_t vertexCount, uint32_t batchKey);

// Draws a node carrying a StripDrawRecord: identity world matrix, the node's property
// sheet when it has one, its vertices as one triangle strip. The batch form draws each
// node of the batch the same way.
void DrawStripNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex);
void DrawStripNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count, uint32_t channels);

void RegisterLineRendererType();
