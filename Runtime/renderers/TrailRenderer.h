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

// One recorded point: world position and the game time it was recorded at.
struct TrailPoint
{
    Vector3f position;
    float time;
};

// A trail's points as a ring, shared copy-on-write with the frame's strip jobs
// (SharedStripRecord). The ring's size only grows (its storage doubling).
struct TrailPointBuffer : SharedStripRecord<TrailPointBuffer>
{
    dynamic_array<TrailPoint> ring;

private:
    friend struct SharedStripRecord<TrailPointBuffer>;
    explicit TrailPointBuffer(MemoryLabel label);
    // The copy keeps the ring's capacity.
    TrailPointBuffer(const TrailPointBuffer& other);
};

// A ribbon behind a moving transform (class 96, renderer type 6): a point is recorded
// whenever the transform moves farther than m_MinVertexDistance from the newest one,
// and dies m_Time seconds after it was recorded. Every camera that sees the trail gets
// a PolylineRenderer strip from the transform's position (the head, t = 0) to the oldest
// point (t = 1). Main thread, except the point and bounds jobs of the renderer update (one transform,
// so one trail, per job) and the geometry jobs (which read only their snapshot).
class TrailRenderer final : public PolylineRenderer
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 96;

    TrailRenderer(MemoryLabel label, CreationMode mode);
    ~TrailRenderer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Reset() override;
    void CheckConsistency() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void OnAddedToScene() override;
    void OnRemovedFromScene() override;
    // The render-node builders of renderer type 6, on the main thread and on job
    // threads (StripRenderNodes.h).
    static void PrepareRenderNodes(RenderNodePrepareJob& job);
    static void PrepareRenderNodesThreaded(RenderNodePrepareJob& job);

    // Points --------------------------------------------------------------------------
    // Records a point at the game time (or the given time), and widens the points' box
    // to it, unless it lies within the minimum distance of the newest.
    void AddPoint(const Vector3f& position);
    void AddPoint(const Vector3f& position, float time);
    // Drops the points older than m_Time at the game time (or `now`); with
    // allowAutodestruct, a trail that had points and has none left destroys its
    // GameObject while the world plays.
    void RemoveExpiredPoints(bool allowAutodestruct);
    void RemoveExpiredPoints(float now, bool allowAutodestruct);
    void Clear();
    int32_t GetPositionCount() const { return m_Count; }
    // Counted from the oldest; (0, 0, 0) after logging for an index outside the points.
    Vector3f GetPosition(int32_t index) const;
    // Oldest first; logs when the capacity is below the count. Returns the number copied.
    int32_t GetPositions(Vector3f* out, uint64_t capacity) const;
    const TrailPointBuffer& GetPointBuffer() const { return *m_Points; }
    int32_t GetOldestIndex() const { return m_Oldest; }
    int32_t GetNewestIndex() const { return m_Newest; }
    bool HadPoints() const { return m_HadPoints != 0; }

    float GetTime() const { return m_Time; }
    void SetTime(float value) { m_Time = value; }
    float GetMinVertexDistance() const { return m_MinVertexDistance; }
    void SetMinVertexDistance(float value) { m_MinVertexDistance = value; }
    bool GetAutodestruct() const { return m_Autodestruct != 0; }
    void SetAutodestruct(bool value) { m_Autodestruct = value ? 1 : 0; }

    // Per camera ------------------------------------------------------------------------
    // The strip's vertices for the live points plus the head; 0 without live points.
    uint32_t CalculateVertexCount() const override;
    // Drops each trail's expired points, then schedules the strips of those with live
    // points for the camera with this world-to-camera matrix, all in one chunk.
    static void PrepareVisibleTrails(TrailRenderer* const* trails, size_t count, const Matrix4x4f& worldToCamera);

    // Renderer update: points of the moved transforms first, then the bounds.
    static RendererUpdateJobData* PrepareTransformUpdate(RendererRegistry* registry, MemoryLabel label);
    static RendererUpdateJobData* PrepareSingleTransformUpdate(RendererRegistry* registry, Renderer& renderer, MemoryLabel label);
    static void UpdateTransformAndBounds(RendererUpdateJobData* data, uint32_t jobIndex, const TransformAccess* transforms,
        uint64_t systemMask, uint32_t count);
    static int32_t GetAddPointSystem() { return s_AddPointSystem; }

    static void InitializeClass();
    static void CleanupClass();

private:
    friend class PolylineRenderer;
    // One prepared trail of one camera: besides the shared part, a counted reference to
    // its points, and the count, oldest index and head fixed at preparation.
    struct TrailGeometryJob : StripJob
    {
        int32_t positionCount;
        int32_t oldest;
        TrailPointBuffer* points;
        Vector3f head;
    };
    uint32_t SnapshotStrip(TrailGeometryJob& job, const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld);
    static void BuildStrip(TrailGeometryJob& job, uint8_t* vertices);
    static void ReleaseSnapshot(TrailGeometryJob& job);

    void RecordPointAtTransform();
    void UpdatePointBounds(const Vector3f& head);
    void UpdateBounds(RendererUpdateJobData& data, const Matrix4x4f& world, uint32_t transformType) override;
    void SetAddPointInterest(bool interested);
    void ConvertVersion1(float startWidth, float endWidth, const uint32_t* colors);
    // Records a point for every trail of each changed transform's GameObject.
    static void AddPointsJob(const TransformAccess* transforms, uint32_t count);
    static void CountInScene(bool added);
    static int32_t s_TrailsInScene;

    static int32_t s_AddPointSystem;

    uint8_t m_BoundsDirty = 1;
    uint8_t m_HadPoints = 0;
    TrailPointBuffer* m_Points;
    int32_t m_Newest = 0;
    int32_t m_Oldest = 0;
    int32_t m_Count = 0;
    Vector3f m_PointsMin;
    Vector3f m_PointsMax;
    float m_Time = 0.0f;
    float m_MinVertexDistance = 0.0f;
    uint8_t m_Autodestruct = 0;
};

// The receive-shadows flag of any renderer as the animation system reads and writes it:
// 1 when set, else 0; a value above 0.001 or below -0.001 sets it, any other (a NaN
// too) clears it.
float GetReceiveShadowsForAnimation(const Renderer& renderer);
void SetReceiveShadowsFromAnimation(Renderer& renderer, float value);

void RegisterTrailRendererType();
