/*
 * Gives line-like renderers their parameter access, render nodes, bounds bookkeeping and strip
 * matrices. Setters go through GetWritableParameters, so a record shared with a geometry job is
 * made private before it is written. For each camera, SnapshotStripJob first hands a job its
 * parameters and matrices; FillRenderNode then turns the chunk, offset and lighting flag left on
 * the renderer into a draw record. Moved transforms enter through UpdateMovedStrips, which leads
 * through the kind's UpdateBounds to FinishBoundsUpdate. InvertAffineRobust serves
 * transform-aligned strips, with a pseudo-inverse for flattened ones.
 */
#include "Runtime/renderers/PolylineRenderer.h"

#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/RenderNodeDrawing.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchy.h"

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
    // b^T b: entry (r, c) is the dot product of columns r and c of b, so the matrix is symmetric
    // and its eigenvalues are the squared singular values of b.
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
                // The smaller of the two rotations that zero a[p][q], with |t| at most 1. copysign
                // yields 1 for theta 0, where a sign of 0 would stop the rotation: with both
                // diagonal entries 2 and a[p][q] 1, theta is 0, t is 1, and the diagonal becomes 1
                // and 3.
                const float t = std::copysign(1.0f, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0f));
                const float c = 1.0f / std::sqrt(t * t + 1.0f);
                const float s = t * c;
                // Columns first, then rows: together they form J^T a J, which keeps the
                // eigenvalues.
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
                // v gathers the same rotations, so its column i ends as the eigenvector for
                // a[i][i].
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
    // Rounding can leave a zero eigenvalue slightly negative, so it is raised to 0 before the
    // root. A direction under the limit gets 0 instead of a huge reciprocal.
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
    // MakeUnique may point m_Parameters at another record, so a reference got from GetParameters
    // before this call need not be the one written here.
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
    // The product is tested in 64 bits before the count is narrowed. Were the stride 32 bytes,
    // 67108863 vertices would fit and one more would give 0.
    const uint64_t stride = m_Parameters->generateLightingData ? kStripLitVertexStride : kStripVertexStride;
    return count * stride <= kMaxStripBytes ? uint32_t(count) : 0;
}

void PolylineRenderer::SnapshotStripJob(
    StripJob& job, const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld, const Matrix4x4f& world, float lift) const
{
    // The job may still read the record after a setter or the destructor has run, so it holds a
    // reference of its own.
    m_Parameters->AddRef();
    job.parameters = m_Parameters;
    if (m_Parameters->alignment == LineParameters::kAlignmentView)
    {
        job.buildMatrix = worldToCamera;
        job.outputMatrix = cameraToWorld;
    }
    else
    {
        // The origin is only the Z axis times lift; the world matrix's own position is not used.
        // An axis scaled to zero makes this matrix singular, where a plain inverse would divide by
        // zero.
        job.outputMatrix.SetPositionAndBasis(world.GetAxisZ() * lift, world.GetAxisX(), world.GetAxisY(), world.GetAxisZ());
        job.buildMatrix = InvertAffineRobust(job.outputMatrix);
    }
}

void PolylineRenderer::FillStripNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node, uint32_t vertexCount) const
{
    if (void* memory = queue.AllocateNodeData(cursor, sizeof(DynamicGeometryNodeData)))
    {
        // The jobs lay each strip out at a multiple of its own stride.
        const uint32_t stride = m_LightingFlag ? kStripLitVertexStride : kStripVertexStride;
        // The stride and wideVertices follow the flag stored when the strip was scheduled, not
        // generateLightingData, which a setter may have changed since.
        DynamicGeometryNodeData* data = new (memory) DynamicGeometryNodeData();
        data->chunk = m_Chunk;
        data->firstVertex = uint32_t(m_VertexByteOffset) / stride;
        data->vertexCount = vertexCount;
        data->wideVertices = m_LightingFlag != 0;
        node.customData = data;
    }
    node.typeWord = 1;
    node.typeValue = m_LightingFlag ? m_LitBatchKey : m_UnlitBatchKey;
    node.drawCallback = DrawDynamicGeometryNodeCallback;
    node.drawBatchCallback = DrawDynamicGeometryNodesBatched;
}

int32_t PolylineRenderer::FillRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    // Tested before the queue is touched, so a strip without vertices leaves no half-filled node
    // behind.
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
    // A handle of -1 has no entry in the scene's bounds array. The box copied is the one the kind
    // has just set, so this must run after it.
    if (handle != -1 && data.bounds != nullptr)
        data.bounds[handle] = info.worldAABB;
    info.transformType = transformType;
    // Only the first update in a frame moves worldMatrix into prevWorldMatrix, so a second update
    // in frame 7 still leaves the earlier frame's matrix there. The very first update uses world
    // itself, which shows no movement. worldMatrix is overwritten afterwards, as this step needs
    // its old value.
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
    // A third of the sum of squares is the mean squared column length: 1 for a rotation, 1e-6 for
    // a uniform scale of 0.001.
    const float mean = (b[0] * b[0] + b[1] * b[1] + b[2] * b[2] + b[3] * b[3] + b[4] * b[4] + b[5] * b[5] + b[6] * b[6] + b[7] * b[7] +
                           b[8] * b[8]) /
        3.0f;
    if (mean >= 1e-30f)
    {
        const float s = 1.0f / std::sqrt(mean);
        for (float& value : b)
            value *= s;
        // After scaling, the determinant measures shape and not size. A uniform scale of 0.001 has
        // a determinant of 1e-9, under the limit, but 1 once s = 1000 is applied.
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
        // b was s times the real matrix, so its inverse is too small by that factor; the example
        // ends as 1000 times the identity.
        for (float& value : inverse)
            value *= s;
    }
    Matrix4x4f out = Matrix4x4f::identity;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out[r + c * 4] = inverse[r + c * 3];
    const Vector3f t = m.GetPosition();
    // Minus the inverted 3 x 3 part times the position: a scale of 2 at (4, 0, 0) gives (-2, 0,
    // 0).
    for (int r = 0; r < 3; ++r)
        out[12 + r] = -(inverse[r] * t.x + inverse[r + 3] * t.y + inverse[r + 6] * t.z);
    return out;
}
