// The per-camera side of line renderers: the snapshot each strip job builds from, and the
// class registration that hooks the strips into culling and the renderer update manager.
#include "Runtime/renderers/LineRenderer.h"

#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/renderers/RendererAnimationBindings.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/renderers/StripRenderNodes.h"
#include "Runtime/renderers/internal/PolylineGeometryJobs.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>

namespace
{
// Takes the largest of the three extents of a box, so an extent of (1, 4, 2) gives 4;
// SnapshotStrip feeds it the line's world bounds.
float LineMaxExtent(const AABB& box)
{
    return std::max(box.m_Extent.x, std::max(box.m_Extent.y, box.m_Extent.z));
}
} // namespace

uint32_t LineRenderer::CalculateVertexCount() const
{
    const uint64_t positions = m_Positions->positions.size();
    if (positions < 2)
        return 0;
    const LineParameters& parameters = *m_Parameters;
    // The closing segment is passed as a flag beside the raw position count here, while the job's
    // pointCount already includes it. Adding it in both places would count it twice.
    return FitStripVertexCount(CalculateStripVertexCount(positions, parameters.numCornerVertices, parameters.numCapVertices, m_Loop != 0));
}

// Fills a job on behalf of the strip scheduler. A return of 0 comes before the positions are
// referenced, so such a job has nothing for ReleaseSnapshot to drop.
uint32_t LineRenderer::SnapshotStrip(LineGeometryJob& job, const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld)
{
    const uint32_t vertexCount = CalculateVertexCount();
    if (vertexCount == 0)
        return 0;
    const TransformInfo& info = GetTransformInfoInternal();
    SnapshotStripJob(job, worldToCamera, cameraToWorld, info.worldMatrix, LineMaxExtent(info.worldAABB) + 1.0f);
    // With this reference the record's count is no longer 1, so a later change to the line has to
    // copy the record instead of writing what the job reads. ReleaseSnapshot gives the reference
    // back.
    m_Positions->AddRef();
    job.positions = m_Positions;
    job.loop = m_Loop;
    // A loop counts its first point again at the end: 4 positions give a pointCount of 5, though
    // the record still holds 4 entries. BuildStrip therefore hands over the loop flag with the
    // count.
    job.pointCount = int32_t(m_Positions->positions.size()) + (m_Loop ? 1 : 0);
    // Local positions need the world matrix multiplied into the build matrix; world-space
    // positions use the build matrix as the snapshot left it.
    if (!m_UseWorldSpace)
    {
        Matrix4x4f build = job.buildMatrix;
        build *= info.worldMatrix;
        job.buildMatrix = build;
    }
    return vertexCount;
}

void LineRenderer::BuildStrip(LineGeometryJob& job, uint8_t* vertices)
{
    BuildStripGeometry(
        vertices, *job.parameters, job.buildMatrix, job.outputMatrix, job.positions->positions.data(), job.pointCount, job.loop != 0);
}

void LineRenderer::ReleaseSnapshot(LineGeometryJob& job)
{
    job.positions->Release();
}

void LineRenderer::PrepareVisibleLines(LineRenderer* const* lines, size_t count, const Matrix4x4f& worldToCamera)
{
    PrepareStripJobs<LineRenderer, LineGeometryJob>(lines, count, worldToCamera);
}

void LineRenderer::PrepareRenderNodes(RenderNodePrepareJob& job)
{
    PrepareStripRenderNodes<LineRenderer, kRendererLine, false>(job);
}

void LineRenderer::PrepareRenderNodesThreaded(RenderNodePrepareJob& job)
{
    PrepareStripRenderNodes<LineRenderer, kRendererLine, true>(job);
}

int32_t LineRenderer::s_LinesInScene = 0;

void LineRenderer::InitializeClass()
{
    RegisterRenamedSerializedField("LineRenderer", "m_WorldSpace", "m_UseWorldSpace");
    RegisterRenderNodeCallbacks(kRendererLine, PrepareRenderNodes, PrepareRenderNodesThreaded, nullptr, nullptr);
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RegisterDispatchUpdate(kRendererLine, UpdateTransformAndBounds, CreateRendererUpdateJobData,
            CreateRendererUpdateJobDataForRenderer, DestroyRendererUpdateJobData);
    RegisterLineRendererAnimationBindings();
}

void LineRenderer::CleanupClass()
{
    CleanupLineRendererAnimationBindings();
    // The callback is registered exactly while the count is above 0. Clearing the count afterwards
    // keeps a later OnRemovedFromScene from unregistering it a second time.
    if (s_LinesInScene > 0)
        UnregisterRendererTypeVisibleCallback(kRendererLine, PrepareVisibleStrips<LineRenderer, &LineRenderer::PrepareVisibleLines>);
    s_LinesInScene = 0;
}

// The per-camera callback is registered only while some line is in the scene: a
// wanted type makes every camera's cull collect its visible nodes by type.
void LineRenderer::OnAddedToScene()
{
    if (s_LinesInScene++ == 0)
        RegisterRendererTypeVisibleCallback(kRendererLine, PrepareVisibleStrips<LineRenderer, &LineRenderer::PrepareVisibleLines>);
}

void LineRenderer::OnRemovedFromScene()
{
    if (s_LinesInScene > 0 && --s_LinesInScene == 0)
        UnregisterRendererTypeVisibleCallback(kRendererLine, PrepareVisibleStrips<LineRenderer, &LineRenderer::PrepareVisibleLines>);
}
