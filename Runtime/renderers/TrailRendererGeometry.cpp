// The per-camera side of trail renderers: expiry, the snapshot each strip job builds
// from, and the class registration.
#include "Runtime/renderers/TrailRenderer.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/renderers/RendererAnimationBindings.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/renderers/StripRenderNodes.h"
#include "Runtime/renderers/internal/PolylineGeometryJobs.h"

#include <algorithm>

// Turns a trail's ring of points into one camera's strip geometry and ties the trail type to the
// engine's callbacks. For the visible trails, PrepareVisibleTrails runs the shared strip
// preparation, which calls SnapshotStrip on each trail, later BuildStrip on the resulting job, and
// ReleaseSnapshot at the end. The job carries the head, the counts and a reference to the ring, so
// BuildStrip works without the renderer.
uint32_t TrailRenderer::CalculateVertexCount() const
{
    if (m_Count <= 0)
        return 0;
    const LineParameters& parameters = *m_Parameters;
    // The head adds one position to the stored points: 3 points make 4 positions. Widening comes
    // before the addition, so the sum cannot overflow.
    const uint64_t positions = uint64_t(m_Count) + 1;
    return FitStripVertexCount(CalculateStripVertexCount(positions, parameters.numCornerVertices, parameters.numCapVertices, false));
}

uint32_t TrailRenderer::SnapshotStrip(TrailGeometryJob& job, const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld)
{
    // Expiry must precede the count: the reserved vertices, positionCount and oldest have to
    // describe the same points.
    RemoveExpiredPoints(true);
    const uint32_t vertexCount = CalculateVertexCount();
    // Returns before the ring is referenced, so an empty trail owes no ReleaseSnapshot.
    if (vertexCount == 0)
        return 0;
    const Matrix4x4f& world = GetTransformInfoInternal().worldMatrix;
    // Half of the largest extent, plus one: bounds of 4 by 2 by 0 pass 3.
    const Vector3f half = (m_PointsMax - m_PointsMin) * 0.5f;
    SnapshotStripJob(job, worldToCamera, cameraToWorld, world, std::max(half.x, std::max(half.y, half.z)) + 1.0f);
    m_Points->AddRef();
    job.points = m_Points;
    job.positionCount = m_Count + 1;
    job.oldest = m_Oldest;
    job.head = world.GetPosition();
    return vertexCount;
}

void TrailRenderer::BuildStrip(TrailGeometryJob& job, uint8_t* vertices)
{
    // Head first, then the points from the newest to the oldest.
    constexpr int32_t kStackPositions = 166;
    Vector3f stackPositions[kStackPositions];
    Vector3f* positions = job.positionCount <= kStackPositions
        ? stackPositions
        : static_cast<Vector3f*>(MallocWithLabel(size_t(job.positionCount) * sizeof(Vector3f), 16, kMemTempAlloc));
    const dynamic_array<TrailPoint>& ring = job.points->ring;
    const int32_t size = int32_t(ring.size());
    positions[0] = job.head;
    // Walks back from the newest point, wrapping at the ring's end. With a ring of 8, oldest 6 and
    // positionCount 4, it reads slots 0, 7 and 6.
    for (int32_t i = 1; i < job.positionCount; ++i)
        positions[i] = ring[size_t((job.oldest + job.positionCount - 1 - i) % size)].position;
    BuildStripGeometry(vertices, *job.parameters, job.buildMatrix, job.outputMatrix, positions, job.positionCount, false);
    if (positions != stackPositions)
        FreeWithLabel(positions, kMemTempAlloc);
}

void TrailRenderer::ReleaseSnapshot(TrailGeometryJob& job)
{
    // Drops the reference SnapshotStrip took, whether or not the strip was built.
    job.points->Release();
}

void TrailRenderer::PrepareVisibleTrails(TrailRenderer* const* trails, size_t count, const Matrix4x4f& worldToCamera)
{
    PrepareStripJobs<TrailRenderer, TrailGeometryJob>(trails, count, worldToCamera);
}

void TrailRenderer::PrepareRenderNodes(RenderNodePrepareJob& job)
{
    PrepareStripRenderNodes<TrailRenderer, kRendererTrail, false>(job);
}

void TrailRenderer::PrepareRenderNodesThreaded(RenderNodePrepareJob& job)
{
    PrepareStripRenderNodes<TrailRenderer, kRendererTrail, true>(job);
}

int32_t TrailRenderer::s_TrailsInScene = 0;

void TrailRenderer::InitializeClass()
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        s_AddPointSystem = dispatch->RegisterSystem("gTrailRendererAddPointSystem", 7);
    RegisterRenderNodeCallbacks(kRendererTrail, PrepareRenderNodes, PrepareRenderNodesThreaded, nullptr, nullptr);
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RegisterDispatchUpdate(kRendererTrail, UpdateTransformAndBounds, PrepareTransformUpdate, PrepareSingleTransformUpdate,
            DestroyRendererUpdateJobData);
    RegisterTrailRendererAnimationBindings();
}

void TrailRenderer::CleanupClass()
{
    CleanupTrailRendererAnimationBindings();
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->UnregisterSystem(s_AddPointSystem);
    // Reset even when the dispatch is already gone, so no old system index survives.
    s_AddPointSystem = -1;
    // A count above zero means CountInScene's callback is still registered. Zeroing the count
    // afterwards makes later removals do nothing.
    if (s_TrailsInScene > 0)
        UnregisterRendererTypeVisibleCallback(kRendererTrail, PrepareVisibleStrips<TrailRenderer, &TrailRenderer::PrepareVisibleTrails>);
    s_TrailsInScene = 0;
}

// Registered only while some trail is in the scene, as for lines.
void TrailRenderer::CountInScene(bool added)
{
    // Only the steps from 0 to 1 and from 1 to 0 touch the registration: add, add, remove, remove
    // registers at the first and unregisters at the last.
    if (added && s_TrailsInScene++ == 0)
        RegisterRendererTypeVisibleCallback(kRendererTrail, PrepareVisibleStrips<TrailRenderer, &TrailRenderer::PrepareVisibleTrails>);
    else if (!added && s_TrailsInScene > 0 && --s_TrailsInScene == 0)
        UnregisterRendererTypeVisibleCallback(kRendererTrail, PrepareVisibleStrips<TrailRenderer, &TrailRenderer::PrepareVisibleTrails>);
}
