#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/renderers/PolylineRenderer.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/renderers/SharedStripRecord.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct LineParameters;
struct SceneCullingParameters;
struct RenderNodePrepareJob;

// A line's positions, shared copy-on-write between the component and the strip jobs of
// the frame (SharedStripRecord): the component holds one reference, each job in flight
// one more, and nothing writes a record whose count is not 1.
struct LinePositions : SharedStripRecord<LinePositions>
{
    dynamic_array<Vector3f> positions;

private:
    friend struct SharedStripRecord<LinePositions>;
    explicit LinePositions(MemoryLabel label);
    LinePositions(const LinePositions& other);
};

// A polyline of given positions (class 120, renderer type 7): in world or local space,
// open or looped, drawn as a PolylineRenderer strip. Main thread, except the bounds
// update jobs (which write only this line's transform info) and the geometry jobs
// (which read only their own snapshot).
class LineRenderer final : public PolylineRenderer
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

    // Per camera --------------------------------------------------------------------
    // The vertices this line's strip takes now; 0 for fewer than two positions, and for
    // a strip too large to build.
    uint32_t CalculateVertexCount() const override;
    // Schedules the strips of these lines for the camera with this world-to-camera
    // matrix: one job per line with two or more positions, all in one chunk.
    static void PrepareVisibleLines(LineRenderer* const* lines, size_t count, const Matrix4x4f& worldToCamera);
    // The update-manager job: bounds and world matrix of the lines of changed transforms.
    static void UpdateTransformAndBounds(RendererUpdateJobData* data, uint32_t jobIndex, const TransformAccess* transforms,
        uint64_t systemMask, uint32_t count);

    static void InitializeClass();
    static void CleanupClass();

private:
    friend class PolylineRenderer;
    // One prepared line of one camera: besides the shared part, a counted reference to
    // its positions and the point count fixed at preparation.
    struct LineGeometryJob : StripJob
    {
        LinePositions* positions;
        int32_t pointCount;
        uint8_t loop;
    };
    uint32_t SnapshotStrip(LineGeometryJob& job, const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld);
    static void BuildStrip(LineGeometryJob& job, uint8_t* vertices);
    static void ReleaseSnapshot(LineGeometryJob& job);

    void UpdateBounds(RendererUpdateJobData& data, const Matrix4x4f& world, uint32_t transformType) override;
    static int32_t s_LinesInScene;

    uint8_t m_UseWorldSpace = 1;
    uint8_t m_Loop = 0;
    LinePositions* m_Positions;
};

void RegisterLineRendererType();
