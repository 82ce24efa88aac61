#include "Runtime/renderers/PolylineRenderer.h"

#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// The largest strip one renderer may take: its bytes must fit the device's 32-bit offsets.
constexpr uint64_t kMaxStripBytes = 0x7FFFFFFFull;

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

PolylineRenderer::PolylineRenderer(RendererType type, MemoryLabel label, CreationMode mode, uint32_t litBatchKey, uint32_t unlitBatchKey)
    : Renderer(type, label, mode)
    , m_Parameters(LineParameters::Create(label))
    , m_LitBatchKey(litBatchKey)
    , m_UnlitBatchKey(unlitBatchKey)
{
}

PolylineRenderer::~PolylineRenderer()
{
    m_Parameters->Release();
}

// Parameters ----------------------------------------------------------------------------

LineParameters& PolylineRenderer::GetWritableParameters()
{
    LineParameters::MakeUnique(m_Parameters);
    return *m_Parameters;
}

float PolylineRenderer::GetWidthMultiplier() const
{
    return m_Parameters->widthMultiplier;
}

void PolylineRenderer::SetWidthMultiplier(float value)
{
    GetWritableParameters().widthMultiplier = value;
}

float PolylineRenderer::GetStartWidth() const
{
    return GetLineStartWidth(*m_Parameters);
}

float PolylineRenderer::GetEndWidth() const
{
    return GetLineEndWidth(*m_Parameters);
}

void PolylineRenderer::SetStartWidth(float width)
{
    SetLineStartWidth(GetWritableParameters(), width);
}

void PolylineRenderer::SetEndWidth(float width)
{
    SetLineEndWidth(GetWritableParameters(), width);
}

ColorRGBA PolylineRenderer::GetStartColor() const
{
    return GetLineStartColor(*m_Parameters);
}

ColorRGBA PolylineRenderer::GetEndColor() const
{
    return GetLineEndColor(*m_Parameters);
}

void PolylineRenderer::SetStartColor(const ColorRGBA& color)
{
    SetLineStartColor(GetWritableParameters(), color);
}

void PolylineRenderer::SetEndColor(const ColorRGBA& color)
{
    SetLineEndColor(GetWritableParameters(), color);
}

// Per camera ----------------------------------------------------------------------------

uint32_t PolylineRenderer::FitStripVertexCount(uint64_t count) const
{
    const uint64_t stride = m_Parameters->generateLightingData ? kStripLitVertexStride : kStripVertexStride;
    return count * stride <= kMaxStripBytes ? uint32_t(count) : 0;
}

void PolylineRenderer::SnapshotStripJob(
    StripJob& job, const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld, const Matrix4x4f& world, float lift) const
{
    m_Parameters->AddRef();
    job.parameters = m_Parameters;
    if (m_Parameters->alignment == LineParameters::kAlignmentView)
    {
        job.buildMatrix = worldToCamera;
        job.outputMatrix = cameraToWorld;
    }
    else
    {
        job.outputMatrix.SetPositionAndBasis(world.GetAxisZ() * lift, world.GetAxisX(), world.GetAxisY(), world.GetAxisZ());
        job.buildMatrix = InvertAffineRobust(job.outputMatrix);
    }
}

void PolylineRenderer::FillStripNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node, uint32_t vertexCount) const
{
    if (void* memory = queue.AllocateNodeData(cursor, sizeof(StripDrawRecord)))
    {
        StripDrawRecord* record = new (memory) StripDrawRecord();
        record->chunk = m_Chunk;
        record->byteOffset = m_VertexByteOffset;
        record->lighting = m_LightingFlag;
        record->vertexCount = int32_t(vertexCount);
        node.customData = record;
    }
    node.typeWord = 1;
    node.typeValue = m_LightingFlag ? m_LitBatchKey : m_UnlitBatchKey;
    node.drawCallback = DrawStripNode;
    node.drawBatchCallback = DrawStripNodes;
}

int32_t PolylineRenderer::FillRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    const uint32_t vertexCount = CalculateVertexCount();
    if (vertexCount == 0)
        return -1;
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{ this, lodFade, nodeIndex, nullptr });
    FillStripNodeData(queue, queue.GetMainThreadCursor(), queue.GetNode(uint32_t(index)), vertexCount);
    return index;
}

int32_t PolylineRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    return FillRenderNode(queue, lodFade, nodeIndex);
}

// Bounds --------------------------------------------------------------------------------

void PolylineRenderer::UpdateMovedStrips(
    RendererUpdateJobData* data, const TransformAccess* transforms, uint32_t count, const TypeRecord* type)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        PolylineRenderer* strip = gameObject != nullptr ? static_cast<PolylineRenderer*>(gameObject->GetComponentOfType(type)) : nullptr;
        if (strip == nullptr)
            continue;
        Matrix4x4f world;
        CalculateLocalToWorldMatrix(world, *transforms[i].hierarchy, transforms[i].index);
        strip->UpdateBounds(*data, world, transforms[i].hierarchy->ComputeTransformType(transforms[i].index));
    }
}

void PolylineRenderer::FinishBoundsUpdate(RendererUpdateJobData& data, const Matrix4x4f& world, uint32_t transformType)
{
    TransformInfo& info = GetTransformInfoInternal();
    const int32_t handle = GetSceneHandle();
    if (handle != -1 && data.bounds != nullptr)
        data.bounds[handle] = info.worldAABB;
    info.transformType = transformType;
    if (info.lastUpdateFrame != data.frame)
    {
        info.prevWorldMatrix = info.lastUpdateFrame == -1 ? world : info.worldMatrix;
        info.lastUpdateFrame = data.frame;
    }
    info.worldMatrix = world;
}

// Geometry and drawing ------------------------------------------------------------------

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
    // World-space geometry; the renderer's own property block goes with it.
    device->SetWorldMatrixAndType(Matrix4x4f::identity, 0);
    if (node.rendererData.customProperties != nullptr)
        device->SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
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
