// The per-camera side of line renderers: strip jobs into the frame's dynamic vertex
// buffer, the render node that draws them, and the class registration that hooks both
// into culling and the renderer update manager.
#include "Runtime/renderers/LineRenderer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RendererHooks.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/renderers/RendererAnimationBindings.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/renderers/StripRenderNodes.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Topology of the strips' chunk (a triangle strip).
constexpr int kLineStripTopology = 1;
// The largest strip one line may take: its bytes must fit the device's 32-bit offsets.
constexpr uint64_t kLineMaxStripBytes = 0x7FFFFFFFull;

// One prepared line of one camera: counted references to its snapshot, the matrices
// and the point count fixed at preparation.
struct LineGeometryJobData
{
    LineParameters* parameters;
    LinePositions* positions;
    Matrix4x4f buildMatrix;
    Matrix4x4f outputMatrix;
    int32_t pointCount;
    uint8_t loop;
};

struct LineGeometryJobBlock
{
    DynamicGeometryJobRecord* records;
    LineGeometryJobData* jobs;
    uint32_t count;
};

void LineGeometryJobsDone(void* block)
{
    FreeWithLabel(block, kMemTempJobAlloc);
}

float LineMaxExtent(const AABB& box)
{
    return std::max(box.m_Extent.x, std::max(box.m_Extent.y, box.m_Extent.z));
}

float LineDeterminant3(const float m[9])
{
    return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) + m[6] * (m[1] * m[5] - m[4] * m[2]);
}

// out = the pseudo-inverse of the column-major 3 x 3 matrix b: V diag(1 / lambda) V^T b^T
// from the eigen decomposition of b^T b (five Jacobi sweeps); singular values below
// 1e-6 count as zero.
void LinePseudoInverse3(const float b[9], float out[9])
{
    auto at = [](const float* m, int row, int column) { return m[row + column * 3]; };
    float a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = at(b, 0, r) * at(b, 0, c) + at(b, 1, r) * at(b, 1, c) + at(b, 2, r) * at(b, 2, c);
    float v[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    for (int sweep = 0; sweep < 5; ++sweep)
    {
        for (int p = 0; p < 2; ++p)
        {
            for (int q = p + 1; q < 3; ++q)
            {
                if (std::fabs(a[p][q]) < 1e-30f)
                    continue;
                const float theta = (a[q][q] - a[p][p]) / (2.0f * a[p][q]);
                const float t = std::copysign(1.0f, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0f));
                const float c = 1.0f / std::sqrt(t * t + 1.0f);
                const float s = t * c;
                for (int k = 0; k < 3; ++k)
                {
                    const float akp = a[k][p];
                    const float akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k)
                {
                    const float apk = a[p][k];
                    const float aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k)
                {
                    const float vkp = v[k][p];
                    const float vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    float inverseLambda[3];
    for (int i = 0; i < 3; ++i)
        inverseLambda[i] = std::sqrt(std::max(a[i][i], 0.0f)) >= 1e-6f ? 1.0f / a[i][i] : 0.0f;
    // (b^T b)^+ = V diag V^T, then times b^T.
    float g[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g[r][c] = v[r][0] * inverseLambda[0] * v[c][0] + v[r][1] * inverseLambda[1] * v[c][1] + v[r][2] * inverseLambda[2] * v[c][2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r + c * 3] = g[r][0] * at(b, c, 0) + g[r][1] * at(b, c, 1) + g[r][2] * at(b, c, 2);
}

VertexDeclaration* LineStripDeclaration(GfxDevice& device, bool lighting)
{
    // Channels: 0 position, 1 normal, 2 colour, 3 uv, 7 tangent; formats float (0) and
    // unsigned normalised bytes (3).
    VertexChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{ 0, 0, 0, 3 };
    if (lighting)
    {
        layout.channels[1] = ChannelInfo{ 0, 12, 0, 3 };
        layout.channels[2] = ChannelInfo{ 0, 24, 3, 4 };
        layout.channels[3] = ChannelInfo{ 0, 28, 0, 2 };
        layout.channels[7] = ChannelInfo{ 0, 36, 0, 4 };
    }
    else
    {
        layout.channels[2] = ChannelInfo{ 0, 12, 3, 4 };
        layout.channels[3] = ChannelInfo{ 0, 16, 0, 2 };
    }
    return device.GetVertexDeclaration(layout);
}

constexpr uint32_t kLineStripChannels = (1u << 0) | (1u << 2) | (1u << 3);
constexpr uint32_t kLineLitStripChannels = kLineStripChannels | (1u << 1) | (1u << 7);
} // namespace

Matrix4x4f InvertAffineRobust(const Matrix4x4f& m)
{
    float b[9] = { m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10] };
    float inverse[9] = {};
    const float mean = (b[0] * b[0] + b[1] * b[1] + b[2] * b[2] + b[3] * b[3] + b[4] * b[4] + b[5] * b[5] + b[6] * b[6] + b[7] * b[7] +
                           b[8] * b[8]) /
        3.0f;
    if (mean >= 1e-30f)
    {
        const float s = 1.0f / std::sqrt(mean);
        for (float& value : b)
            value *= s;
        const float det = LineDeterminant3(b);
        if (std::fabs(det) > 1e-6f)
        {
            const float r = 1.0f / det;
            inverse[0] = (b[4] * b[8] - b[7] * b[5]) * r;
            inverse[1] = (b[7] * b[2] - b[1] * b[8]) * r;
            inverse[2] = (b[1] * b[5] - b[4] * b[2]) * r;
            inverse[3] = (b[6] * b[5] - b[3] * b[8]) * r;
            inverse[4] = (b[0] * b[8] - b[6] * b[2]) * r;
            inverse[5] = (b[3] * b[2] - b[0] * b[5]) * r;
            inverse[6] = (b[3] * b[7] - b[6] * b[4]) * r;
            inverse[7] = (b[6] * b[1] - b[0] * b[7]) * r;
            inverse[8] = (b[0] * b[4] - b[3] * b[1]) * r;
        }
        else
        {
            LinePseudoInverse3(b, inverse);
        }
        for (float& value : inverse)
            value *= s;
    }
    Matrix4x4f out = Matrix4x4f::identity;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out[r + c * 4] = inverse[r + c * 3];
    const Vector3f t = m.GetPosition();
    for (int r = 0; r < 3; ++r)
        out[12 + r] = -(inverse[r] * t.x + inverse[r + 3] * t.y + inverse[r + 6] * t.z);
    return out;
}

uint32_t LineRenderer::CalculateVertexCount() const
{
    const uint64_t positions = m_Positions->positions.size();
    if (positions < 2)
        return 0;
    const uint64_t count = CalculateStripVertexCount(positions, m_Parameters->numCornerVertices, m_Parameters->numCapVertices, m_Loop != 0);
    const uint64_t stride = m_Parameters->generateLightingData ? kStripLitVertexStride : kStripVertexStride;
    return count * stride <= kLineMaxStripBytes ? uint32_t(count) : 0;
}

void LineRenderer::PrepareVisibleLines(LineRenderer* const* lines, size_t count, const Matrix4x4f& worldToCamera)
{
    if (count == 0)
        return;
    const size_t recordsOffset = (sizeof(LineGeometryJobBlock) + 15) & ~size_t(15);
    const size_t jobsOffset = (recordsOffset + count * sizeof(DynamicGeometryJobRecord) + 15) & ~size_t(15);
    uint8_t* memory = static_cast<uint8_t*>(MallocWithLabel(jobsOffset + count * sizeof(LineGeometryJobData), 16, kMemTempJobAlloc));
    LineGeometryJobBlock* block = new (memory) LineGeometryJobBlock{ reinterpret_cast<DynamicGeometryJobRecord*>(memory + recordsOffset),
        reinterpret_cast<LineGeometryJobData*>(memory + jobsOffset), 0 };
    // The prepared renderers, whose chunk handles are set once the jobs are scheduled.
    StackOrTempArray<LineRenderer*> prepared(count);
    if (prepared.size() != count)
    {
        FreeWithLabel(memory, kMemTempJobAlloc);
        return;
    }

    Matrix4x4f cameraToWorld;
    worldToCamera.InvertGeneral3D(cameraToWorld);
    uint32_t byteOffset = 0;
    for (size_t i = 0; i < count; ++i)
    {
        LineRenderer& line = *lines[i];
        const uint32_t vertexCount = line.CalculateVertexCount();
        if (vertexCount == 0)
            continue;
        LineGeometryJobData& job = *new (&block->jobs[block->count]) LineGeometryJobData();
        line.m_Parameters->AddRef();
        line.m_Positions->AddRef();
        job.parameters = line.m_Parameters;
        job.positions = line.m_Positions;
        job.loop = line.m_Loop;
        job.pointCount = int32_t(line.m_Positions->positions.size()) + (line.m_Loop ? 1 : 0);

        const TransformInfo& info = line.GetTransformInfoInternal();
        if (line.m_Parameters->alignment == LineParameters::kAlignmentView)
        {
            job.buildMatrix = worldToCamera;
            job.outputMatrix = cameraToWorld;
        }
        else
        {
            const Matrix4x4f& world = info.worldMatrix;
            const float lift = LineMaxExtent(info.worldAABB) + 1.0f;
            job.outputMatrix.SetPositionAndBasis(world.GetAxisZ() * lift, world.GetAxisX(), world.GetAxisY(), world.GetAxisZ());
            job.buildMatrix = InvertAffineRobust(job.outputMatrix);
        }
        if (!line.m_UseWorldSpace)
        {
            Matrix4x4f build = job.buildMatrix;
            build *= info.worldMatrix;
            job.buildMatrix = build;
        }

        DynamicGeometryJobRecord& record = *new (&block->records[block->count]) DynamicGeometryJobRecord();
        const uint32_t stride = line.m_Parameters->generateLightingData ? kStripLitVertexStride : kStripVertexStride;
        record.vertexCount = vertexCount;
        record.vertexStride = stride;
        record.indexStride = 2;
        byteOffset = (byteOffset + stride - 1) / stride * stride;
        line.m_VertexByteOffset = int32_t(byteOffset);
        byteOffset += stride * vertexCount;
        line.m_LightingFlag = line.m_Parameters->generateLightingData;
        prepared[block->count++] = &line;
    }

    GfxDevice* device = GetGfxDevice();
    if (block->count != 0 && device != nullptr)
    {
        ChunkHandle chunk;
        device->ScheduleDynamicGeometryJobs(BuildGeometryJob, LineGeometryJobsDone, block, block->records, int(block->count),
            kLineStripTopology, chunk);
        for (uint32_t i = 0; i < block->count; ++i)
            prepared[i]->m_Chunk = chunk;
    }
    else
    {
        for (uint32_t i = 0; i < block->count; ++i)
        {
            block->jobs[i].parameters->Release();
            block->jobs[i].positions->Release();
        }
        FreeWithLabel(memory, kMemTempJobAlloc);
    }
}

void LineRenderer::BuildGeometryJob(void* jobData, unsigned index)
{
    LineGeometryJobBlock& block = *static_cast<LineGeometryJobBlock*>(jobData);
    LineGeometryJobData& job = block.jobs[index];
    if (void* vertices = block.records[index].vertexData)
        BuildStripGeometry(static_cast<uint8_t*>(vertices), *job.parameters, job.buildMatrix, job.outputMatrix,
            job.positions->positions.data(), job.pointCount, job.loop != 0);
    job.parameters->Release();
    job.positions->Release();
}

void LineRenderer::OnVisibleLines(RendererBase* const* renderers, size_t count, const SceneCullingParameters&)
{
    const Matrix4x4f worldToCamera = GetCurrentCameraWorldToCamera();
    // Every visible type-7 renderer is a LineRenderer; the cast goes through Renderer.
    StackOrTempArray<LineRenderer*> lines(count);
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i] = static_cast<LineRenderer*>(static_cast<Renderer*>(renderers[i]));
    PrepareVisibleLines(lines.data(), lines.size(), worldToCamera);
}

void FillStripNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node, const ChunkHandle& chunk,
    int32_t byteOffset, uint8_t lighting, uint32_t vertexCount, uint32_t batchKey)
{
    if (void* memory = queue.AllocateNodeData(cursor, sizeof(StripDrawRecord)))
    {
        StripDrawRecord* record = new (memory) StripDrawRecord();
        record->chunk = chunk;
        record->byteOffset = byteOffset;
        record->lighting = lighting;
        record->vertexCount = int32_t(vertexCount);
        node.customData = record;
    }
    node.typeWord = 1;
    node.typeValue = batchKey;
    node.drawCallback = DrawStripNode;
    node.drawBatchCallback = DrawStripNodes;
}

void LineRenderer::FillStripNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node, uint32_t vertexCount) const
{
    // Lines (lit 15, unlit 14) and trails (13, 12) never share a batch.
    ::FillStripNodeData(queue, cursor, node, m_Chunk, m_VertexByteOffset, m_LightingFlag, vertexCount, m_LightingFlag ? 15 : 14);
}

int32_t LineRenderer::FillRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    const uint32_t vertexCount = CalculateVertexCount();
    if (vertexCount == 0)
        return -1;
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{ this, lodFade, nodeIndex, nullptr });
    FillStripNodeData(queue, queue.GetMainThreadCursor(), queue.GetNode(uint32_t(index)), vertexCount);
    return index;
}

int32_t LineRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    return FillRenderNode(queue, lodFade, nodeIndex);
}

void LineRenderer::PrepareRenderNodes(RenderNodePrepareJob& job)
{
    PrepareStripRenderNodes<LineRenderer, kRendererLine, false>(job);
}

void LineRenderer::PrepareRenderNodesThreaded(RenderNodePrepareJob& job)
{
    PrepareStripRenderNodes<LineRenderer, kRendererLine, true>(job);
}

void DrawStripNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    const StripDrawRecord* record = static_cast<const StripDrawRecord*>(node.customData);
    GfxDevice* device = GetGfxDevice();
    DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
    if (record == nullptr || buffer == nullptr || record->vertexCount <= 0)
        return;
    // The strips' jobs may still own the device's pending chunk (the last one scheduled
    // this frame): they finish and the buffer takes the chunk back before it is drawn.
    device->FinishPendingDynamicChunk();
    device->SetWorldMatrix(Matrix4x4f::identity);
    const uint32_t stride = record->lighting ? kStripLitVertexStride : kStripVertexStride;
    const ChunkSubset subset{ stride, uint32_t(record->byteOffset), uint32_t(record->vertexCount), 0, 0, 0 };
    buffer->DrawChunk(record->chunk, channels, record->lighting ? kLineLitStripChannels : kLineStripChannels,
        LineStripDeclaration(*device, record->lighting != 0), &subset, 1);
}

void DrawStripNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count, uint32_t channels)
{
    for (uint32_t i = 0; i < count; ++i)
        DrawStripNode(queue, items[i].nodeIndex, channels, 0);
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
    if (s_LinesInScene > 0)
        UnregisterRendererTypeVisibleCallback(kRendererLine, OnVisibleLines);
    s_LinesInScene = 0;
}

// The per-camera callback is registered only while some line is in the scene: a
// wanted type makes every camera's cull collect its visible nodes by type.
void LineRenderer::OnAddedToScene()
{
    if (s_LinesInScene++ == 0)
        RegisterRendererTypeVisibleCallback(kRendererLine, OnVisibleLines);
}

void LineRenderer::OnRemovedFromScene()
{
    if (s_LinesInScene > 0 && --s_LinesInScene == 0)
        UnregisterRendererTypeVisibleCallback(kRendererLine, OnVisibleLines);
}
