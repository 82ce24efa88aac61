/*
 * Turns the particles of the emitter on the same GameObject into quads and hands them to the
 * render node queue. AddAsRenderNode snapshots the particles, the camera values and the texture
 * frames into one record on the node. DrawParticleNode later expands that record into a dynamic
 * vertex chunk through WriteLegacyParticleQuads, and ReleaseParticleNode frees the particle copy.
 * Drawing reads the particles from the record, so emitter changes made after the snapshot do not
 * reach it. Bounds take a separate path: the transform update registered by RegisterClassCallbacks
 * recomputes them from the emitter.
 */
#include "Runtime/legacy-effects/ParticleRenderer.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace
{
// Channels: vertex, normal, colour, texture coordinate 0.
constexpr uint32_t kParticleChannels = 0xFu;
// The struct and the layout built from kParticleChannels must describe the same bytes: 12 for
// position, 12 for normal, 4 for colour and 8 for the texture coordinate.
constexpr uint32_t kParticleStride = sizeof(LegacyParticleVertex);
// Half the diagonal of a unit square. A quad of side s, turned any way about its centre, reaches
// at most 0.7071 × s from it.
constexpr float kHalfSqrt2 = 0.70710677f;

// One static instance describes the vertex for the whole program, so the layout address given to
// the registration stays valid.
struct ParticleVertexFormatRecord
{
    ChannelLayout layout = {};
    StaticVertexFormat record;

    ParticleVertexFormatRecord()
    {
        // The layout has to be filled before the next call, which passes its address on.
        BuildInterleavedChannelLayout(int32_t(kParticleChannels), DefaultChannelFormats, layout);
        RegisterStaticVertexFormat(record, kParticleChannels, &layout);
    }
};
ParticleVertexFormatRecord s_ParticleVertexFormat;

// The texture sheet of a renderer, as stored: "UV Animation" of type "UVAnimation".
struct UVAnimationField
{
    static const char* GetTypeString() { return "UVAnimation"; }
    // Two 32-bit integers and one float, 4 bytes each.
    [[maybe_unused]] static constexpr size_t kMinimumSerializedSize = 12;
    // The names, spaces included, and their order are the stored form, so changing either changes
    // what existing data is matched against.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(xTile, "x Tile");
        transfer.Transfer(yTile, "y Tile");
        transfer.Transfer(cycles, "cycles");
    }
    int32_t xTile = 1;
    int32_t yTile = 1;
    float cycles = 1.0f;
};

// Looks the emitter up on each call and keeps no pointer to it. The result is null for a component
// without a GameObject or without an emitter beside it, and callers test for that.
ParticleEmitter* EmitterOf(const Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<ParticleEmitter>() : nullptr;
}

// Frees only the particle copy, which has its own heap block. The record and the frame table were
// allocated from the queue and are left to it. Clearing both pointers makes a second call do
// nothing.
void ReleaseParticleNode(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    if (LegacyParticleDrawData* data = static_cast<LegacyParticleDrawData*>(node.customData))
    {
        if (data->particles != nullptr)
            FreeWithLabel(data->particles, kMemTempJobAlloc);
        data->particles = nullptr;
        node.customData = nullptr;
    }
}

void DrawParticleNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    const LegacyParticleDrawData* data = static_cast<const LegacyParticleDrawData*>(node.customData);
    GfxDevice* device = GetGfxDevice();
    DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
    if (data == nullptr || buffer == nullptr || data->particleCount <= 0)
        return;
    // One quad per particle, so 10 particles ask for 40 vertices.
    const uint32_t vertices = uint32_t(data->particleCount) * 4u;
    ChunkHandle chunk;
    // No indices of our own, but a 16-bit index stride: where quads are drawn as
    // triangles the buffer writes 16-bit indices for them, and refuses any other stride.
    if (!buffer->GetChunk(kParticleStride, vertices, 2, 0, kPrimitiveQuads, chunk) || chunk.vertexData == nullptr)
        return;
    // The chunk is released even when nothing was written, then with 0 vertices, so that a
    // successful GetChunk is matched by a ReleaseChunk on both paths.
    const bool written = WriteLegacyParticleQuads(*data, static_cast<LegacyParticleVertex*>(chunk.vertexData));
    buffer->ReleaseChunk(chunk, written ? vertices : 0, 0);
    if (!written)
        return;
    // The corners are already in world space; any other world matrix would move them a second
    // time.
    device->SetWorldMatrix(Matrix4x4f::identity);
    if (node.rendererData.customProperties != nullptr)
        device->SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
    VertexFormat* format = s_ParticleVertexFormat.record.format;
    // Without a registered format the device builds the declaration straight from the layout, and
    // the draw below then reports kParticleChannels as the available channels.
    VertexDeclaration* declaration = format != nullptr ? format->GetVertexDeclaration(channels, nullptr, 0)
                                                       : device->GetVertexDeclaration(s_ParticleVertexFormat.layout);
    buffer->DrawChunk(chunk, channels, format != nullptr ? format->GetAvailableChannels() : kParticleChannels, declaration, nullptr, 0);
}

// Each coordinate's magnitude at least 0.01, the sign kept.
Vector3f AwayFromZero(const Vector3f& v)
{
    // For example 0.003 becomes 0.01, -0.003 becomes -0.01, and 0.5 passes unchanged. Zero counts
    // as positive.
    const auto fix = [](float x) { return std::fabs(x) < 0.01f ? (x < 0.0f ? -0.01f : 0.01f) : x; };
    return Vector3f(fix(v.x), fix(v.y), fix(v.z));
}
} // namespace

// Works in three stages: axes shared by the whole batch, an optional depth sort, then four corners
// and texture coordinates per particle. The corners go round the quad in the same order as the
// texture coordinates, starting at (0, 1), so the two tables must be changed together.
bool WriteLegacyParticleQuads(const LegacyParticleDrawData& data, LegacyParticleVertex* out)
{
    const int32_t mode = data.renderMode;
    if (mode < kLegacyParticleCameraFacing || mode > kLegacyParticleUprightFacing)
        return false;
    // World-space particles need no further transform. Others go through the emitter's matrix,
    // which AddAsRenderNode takes without scale.
    const Matrix4x4f& m = data.worldSpace ? Matrix4x4f::identity : data.emitterMatrix;
    Matrix4x4f inverseView = Matrix4x4f::identity;
    InvertMatrix4x4Full(data.viewMatrix.GetPtr(), inverseView.GetPtr());
    Matrix4x4f viewModel;
    MultiplyMatrices4x4(data.viewMatrix, m, viewModel);
    // The columns of the inverse view matrix are the camera's axes in world space. The third
    // points back towards the viewer and serves as the normal of all vertices in the batch.
    const Vector3f right = inverseView.GetAxisX();
    const Vector3f up = inverseView.GetAxisY();
    const Vector3f normal = inverseView.GetAxisZ();
    // Together these give the largest allowed size at a view depth z as slope * z + offset. With
    // slope -0.5 and offset 0, a particle at z = -10 is limited to size 5; with slope 0 the limit
    // is the same at every depth.
    const float slope = data.sizeLimitSlope, offset = data.sizeLimitOffset;
    // Only the third row of the view matrix is needed for the depth. Points in front of the camera
    // give negative values.
    const auto viewDepth = [&](const Vector3f& p) { return data.viewMatrix.Get(2, 0) * p.x + data.viewMatrix.Get(2, 1) * p.y + data.viewMatrix.Get(2, 2) * p.z + data.viewMatrix.Get(2, 3); };

    Vector3f axisA(0, 0, 0), axisB(0, 0, 0);
    if (mode == kLegacyParticleFlatXZ)
    {
        axisA = m.GetAxisX();
        axisB = m.GetAxisZ();
    }
    else if (mode == kLegacyParticleUprightFacing)
    {
        const Vector3f f = RotateVectorByQuat(data.cameraRotation, Vector3f(0, 0, 1));
        const Vector3f g = m.MultiplyVector3(f);
        const Vector3f y = m.GetAxisY();
        const Vector3f r = Cross(y, g);
        const float length = Magnitude(r);
        // Looking along the up axis leaves no sideways direction. A zero axis then collapses the
        // quads to lines, where a division by the tiny length would give unstable ones.
        axisA = length > 1e-5f ? r / length : Vector3f(0, 0, 0);
        axisB = y;
    }

    // Mode 2 draws back to front: ascending view depth (the farthest is most negative).
    const LegacyParticle* particles = data.particles;
    // Both arrays live at function level because particles may point into sorted until the last
    // quad is written.
    dynamic_array<std::pair<float, int32_t>> keys(kMemTempAlloc);
    dynamic_array<LegacyParticle> sorted(kMemTempAlloc);
    if (mode == kLegacyParticleSortedCameraFacing)
    {
        keys.resize_uninitialized(size_t(data.particleCount));
        for (int32_t i = 0; i < data.particleCount; ++i)
        {
            // A depth that is not a number sorts first: the order stays a strict one.
            const float z = viewModel.MultiplyPoint3(particles[i].position).z;
            keys[size_t(i)] = {std::isnan(z) ? -std::numeric_limits<float>::infinity() : z, i};
        }
        // The sort moves small depth and index pairs rather than whole particles. Equal depths may
        // come out in either order, since only the depth is compared.
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        sorted.resize_uninitialized(size_t(data.particleCount));
        for (int32_t i = 0; i < data.particleCount; ++i)
            sorted[size_t(i)] = particles[keys[size_t(i)].second];
        particles = sorted.data();
    }

    // Stays true from the first turned particle on. A later particle with angle 0 then takes the
    // turned path, where cosine 1 and sine 0 give back the plain axes; in modes 4 and 5 this path
    // also uses the depth limit at the particle's centre.
    bool rotated = false;
    for (int32_t i = 0; i < data.particleCount; ++i)
    {
        const LegacyParticle& particle = particles[i];
        const float s = particle.size;
        Vector3f corners[4];
        if (mode == kLegacyParticleViewSpaceStretch || mode == kLegacyParticleVelocityStretch)
        {
            // Both velocities must be in the same space, world or emitter; AddAsRenderNode
            // converts the camera's to match.
            const Vector3f u = particle.velocity - data.cameraVelocity * data.cameraVelocityScale;
            const float speedSquared = SqrMagnitude(u);
            // A time factor, chosen so that the streak u * k is speed × velocityScale +
            // lengthScale × size long. With speed 4, velocityScale 0.5, lengthScale 2 and size 1,
            // k is 0.5 + 2 / 4 = 1 and the streak is 4 long. A particle that barely moves gets 0,
            // which puts both ends on the same point and avoids the division.
            const float k = speedSquared > 1e-5f ? data.velocityScale + data.lengthScale * s / std::sqrt(speedSquared) : 0.0f;
            const Vector3f head = viewModel.MultiplyPoint3(particle.position);
            Vector3f n;
            Vector3f tailView;
            if (mode == kLegacyParticleViewSpaceStretch)
            {
                // This mode extends the streak along the relative velocity; the velocity stretch
                // below extends it the opposite way.
                tailView = viewModel.MultiplyPoint3(particle.position + u * k);
                float dx = tailView.x - head.x, dy = tailView.y - head.y;
                // A streak pointing along the view has no usable direction on screen. Taking (1,
                // 0) makes the width offset (0, h) and keeps the division below finite.
                if (dx * dx + dy * dy < 1e-5f)
                    dx = 1.0f, dy = 0.0f;
                const float h = 0.5f * std::min(s, slope * tailView.z + offset);
                const float length = std::sqrt(dx * dx + dy * dy);
                // The screen direction turned by a quarter and scaled to half the width, so the
                // quad extends by h on either side of the streak.
                n = Vector3f(-dy * h / length, dx * h / length, 0.0f);
            }
            else
            {
                tailView = viewModel.MultiplyPoint3(particle.position - u * k);
                const Vector3f d = head - tailView;
                // For a streak running straight through the view centre the cross product would
                // vanish. With the head at (0, 0, -5) and d = (0, 0, 2), the nudged head (0.01,
                // 0.01, -5) still gives the direction (0.02, -0.02).
                const Vector3f sv = AwayFromZero(head);
                // The x and y of the cross product of the line of sight and the streak. This is at
                // right angles to both, so the broad side of the quad faces the viewer.
                Vector3f perpendicular(d.z * sv.y - d.y * sv.z, d.x * sv.z - d.z * sv.x, 0.0f);
                const float length = Magnitude(perpendicular);
                // No width direction (the tail on the particle): not visible.
                const float h = 0.5f * std::min(s, slope * tailView.z + offset);
                n = length > 0.0f ? perpendicular * (h / length) : Vector3f(0, 0, 0);
            }
            // Built in view space and then taken to world space, because all modes deliver world
            // positions.
            const Vector3f view[4] = {head + n, tailView + n, tailView - n, head - n};
            for (int c = 0; c < 4; ++c)
                corners[c] = inverseView.MultiplyPoint3(view[c]);
        }
        else
        {
            const Vector3f p = m.MultiplyPoint3(particle.position);
            const float z = viewDepth(p);
            const float a = particle.rotation;
            rotated = rotated || a != 0.0f;
            if (mode == kLegacyParticleFlatXZ || mode == kLegacyParticleUprightFacing)
            {
                Vector3f ea = axisA, eb = axisB;
                float h;
                if (rotated)
                {
                    // Turns the two axes within their own plane, so the quad stays flat on it at
                    // any angle.
                    ea = axisA * std::cos(a) + axisB * std::sin(a);
                    eb = axisB * std::cos(a) - axisA * std::sin(a);
                    h = 0.5f * std::min(s, slope * z + offset);
                }
                else
                    h = 0.5f * std::min(s, slope * (z - kHalfSqrt2 * s) + offset);
                corners[0] = p - ea * h + eb * h;
                corners[1] = p + ea * h + eb * h;
                corners[2] = p + ea * h - eb * h;
                corners[3] = p - ea * h - eb * h;
            }
            else
            {
                Vector3f r = right, w = up;
                if (rotated)
                {
                    // A positive angle tilts the up axis towards the right: at a quarter turn w
                    // equals right and r equals minus up.
                    r = right * std::cos(a) - up * std::sin(a);
                    w = right * std::sin(a) + up * std::cos(a);
                }
                const float h = 0.5f * std::min(s, slope * z + offset);
                corners[0] = p - r * h + w * h;
                corners[1] = p + r * h + w * h;
                corners[2] = p + r * h - w * h;
                corners[3] = p - r * h - w * h;
            }
        }
        // Without frames each quad shows the whole texture, with v = 1 along the first edge.
        float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        if (data.uvFrameCount > 0)
        {
            // The share of life left, limited to 0 … 1: a live particle born without
            // energy counts as whole, and what is not a number as none.
            float ratio = particle.energy / particle.startEnergy;
            // Written as a negated test so that a ratio that is not a number, such as 0 / 0, also
            // ends up as 0.
            ratio = !(ratio > 0.0f) ? 0.0f : std::min(ratio, 1.0f);
            // The position in the animation advances as life runs out and wraps at the frame
            // count. With 8 frames, 2 cycles and a quarter of life left, 16 × 0.75 = 12 and 12 % 8
            // selects frame 4. At the very end 16 % 8 returns to frame 0, so the index stays
            // inside the table.
            const uint32_t frame = uint32_t(int64_t(float(data.totalFrames) * (1.0f - ratio))) % uint32_t(data.uvFrameCount);
            const LegacyParticleUVFrame& f = data.uvFrames[frame];
            const float coords[4][2] = {{f.u, f.v + f.height}, {f.u + f.width, f.v + f.height}, {f.u + f.width, f.v}, {f.u, f.v}};
            std::memcpy(uv, coords, sizeof(uv));
        }
        LegacyParticleVertex* quad = out + 4 * i;
        for (int c = 0; c < 4; ++c)
        {
            quad[c].position = corners[c];
            quad[c].normal = normal;
            std::memcpy(quad[c].color, particle.color, 4);
            quad[c].uv[0] = uv[c][0];
            quad[c].uv[1] = uv[c][1];
        }
    }
    return true;
}

TypeRecord ParticleRenderer::s_TypeRecord;

ParticleRenderer::ParticleRenderer(MemoryLabel label, CreationMode mode) : Renderer(kRendererParticle, label, mode), m_UVFrames(label) {}

ParticleRenderer::~ParticleRenderer() = default;

// Leaves the frame table as it is; Awake rebuilds it from the tile counts.
void ParticleRenderer::Reset()
{
    Renderer::Reset();
    m_StretchParticles = kLegacyParticleCameraFacing;
    m_LengthScale = 2.0f;
    m_VelocityScale = 0.0f;
    m_MaxParticleSize = 0.25f;
    m_CameraVelocityScale = 0.0f;
    m_XTile = m_YTile = 1;
    m_Cycles = 1.0f;
}

// A tile count below 1 would make the frame size meaningless. The float limits let a value that is
// not a number through, because its comparison is false; GetTotalFrames handles that case for the
// cycles.
void ParticleRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    m_XTile = std::max(m_XTile, 1);
    m_YTile = std::max(m_YTile, 1);
    m_MaxParticleSize = std::max(m_MaxParticleSize, 0.0f);
    m_Cycles = std::max(m_Cycles, 0.0f);
}

// The rebuild replaces any rectangles given through SetUVFrames.
void ParticleRenderer::Awake(int32_t mode)
{
    Renderer::Awake(mode);
    RebuildUVFrames();
}

// Numbers the frames row by row from the top left. In a 2 × 2 sheet frame 1 is at u 0.5, v 0.5 and
// frame 2 at u 0, v 0, since v grows upwards.
void ParticleRenderer::RebuildUVFrames()
{
    m_XTile = std::max(m_XTile, 1);
    m_YTile = std::max(m_YTile, 1);
    // Widened before multiplying, because two large tile counts overflow 32 bits.
    const int64_t n = int64_t(m_XTile) * int64_t(m_YTile);
    m_UVFrames.clear();
    // A single tile needs no table, since an empty one already means the whole texture. A product
    // above 16777216 also leaves the table empty.
    if (n <= 1 || n > (int64_t(1) << 24))
        return;
    m_UVFrames.resize_uninitialized(size_t(n));
    const float width = 1.0f / float(m_XTile), height = 1.0f / float(m_YTile);
    for (int64_t i = 0; i < n; ++i)
        m_UVFrames[size_t(i)] = LegacyParticleUVFrame{float(i % m_XTile) * width, 1.0f - height - float(i / m_XTile) * height, width, height};
}

void ParticleRenderer::SetUVAnimationXTile(int32_t tiles)
{
    tiles = std::max(tiles, 1);
    // Returning early for an unchanged count also keeps rectangles that were set through
    // SetUVFrames; a changed count replaces them.
    if (tiles == m_XTile)
        return;
    m_XTile = tiles;
    RebuildUVFrames();
}

void ParticleRenderer::SetUVAnimationYTile(int32_t tiles)
{
    tiles = std::max(tiles, 1);
    if (tiles == m_YTile)
        return;
    m_YTile = tiles;
    RebuildUVFrames();
}

void ParticleRenderer::SetUVFrames(const LegacyParticleUVFrame* frames, int32_t count)
{
    // Cleared before the arguments are checked, so a null pointer or a count of 0 removes the old
    // rectangles. The source must therefore not lie inside this table.
    m_UVFrames.clear();
    if (frames == nullptr || count <= 0 || size_t(count) > std::numeric_limits<size_t>::max() / sizeof(LegacyParticleUVFrame))
        return;
    m_UVFrames.assign(frames, frames + count);
}

void ParticleRenderer::UpdateBoundsFromEmitter(const Matrix4x4f& world)
{
    TransformInfo& info = GetTransformInfoInternal();
    ParticleEmitter* emitter = EmitterOf(*this);
    if (emitter == nullptr || emitter->GetParticles().empty())
    {
        // Nothing to draw: both boxes shrink to a point at the origin, so old bounds do not
        // linger.
        info.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        info.worldAABB = info.localAABB;
        return;
    }
    const ParticleEmitterInfo& emitterInfo = emitter->GetInfo();
    Vector3f lo = emitterInfo.boundsMin, hi = emitterInfo.boundsMax;
    if (m_StretchParticles == kLegacyParticleVelocityStretch)
        for (const LegacyParticle& p : emitter->GetParticles())
        {
            const float speedSquared = SqrMagnitude(p.velocity);
            if (speedSquared <= 1e-5f)
                continue;
            // The streak end can lie outside the emitter's box. With velocity (0, 2, 0), size 1,
            // velocity scale 0 and length scale 2 the factor is 1, so the box has to reach 2 units
            // below the particle.
            const Vector3f tail = p.position - p.velocity * (m_VelocityScale + m_LengthScale * p.size / std::sqrt(speedSquared));
            lo = Vector3f(std::min(lo.x, tail.x), std::min(lo.y, tail.y), std::min(lo.z, tail.z));
            hi = Vector3f(std::max(hi.x, tail.x), std::max(hi.y, tail.y), std::max(hi.z, tail.z));
        }
    // The emitter's box holds particle centres, so it grows by the reach of a turned quad: 1.414
    // for a largest particle of 2.
    const float pad = kHalfSqrt2 * emitterInfo.maxParticleSize;
    lo -= Vector3f(pad, pad, pad);
    hi += Vector3f(pad, pad, pad);
    const AABB box((lo + hi) * 0.5f, (hi - lo) * 0.5f);
    // The box is exact in the space the particles live in; the other one is derived by
    // transforming it.
    if (emitterInfo.useWorldSpace)
    {
        info.worldAABB = box;
        Matrix4x4f inverse = Matrix4x4f::identity;
        InvertMatrix4x4Full(world.GetPtr(), inverse.GetPtr());
        info.localAABB = TransformAABB(box, inverse);
    }
    else
    {
        info.localAABB = box;
        info.worldAABB = TransformAABB(box, world);
    }
}

// Runs over a batch of transforms and refreshes matrices and bounds of the particle renderers
// found on them. Entries without a transform, GameObject or particle renderer are skipped.
void ParticleRenderer::UpdateParticleRendererTransforms(RendererUpdateJobData* data, uint32_t, const TransformAccess* transforms, uint64_t,
    uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        ParticleRenderer* renderer = gameObject != nullptr ? gameObject->QueryComponent<ParticleRenderer>() : nullptr;
        if (renderer == nullptr)
            continue;
        const Matrix4x4f world = transform->GetLocalToWorldMatrix();
        TransformInfo& info = renderer->GetTransformInfoInternal();
        info.transformType = transforms[i].hierarchy->ComputeTransformType(transforms[i].index);
        // The previous matrix moves on once per frame, so a second update in the same frame does
        // not overwrite it with the current one. On the first update it equals the current matrix,
        // which means no motion. This must happen before worldMatrix is replaced below.
        if (info.lastUpdateFrame != data->frame)
        {
            info.prevWorldMatrix = info.lastUpdateFrame == -1 ? world : info.worldMatrix;
            info.lastUpdateFrame = data->frame;
        }
        info.worldMatrix = world;
        renderer->UpdateBoundsFromEmitter(world);
        const int32_t handle = renderer->GetSceneHandle();
        // A handle of -1 has no entry in the bounds array.
        if (handle != -1 && data->bounds != nullptr)
            data->bounds[handle] = info.worldAABB;
    }
}

void ParticleRenderer::RegisterClassCallbacks()
{
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RegisterDispatchUpdate(kRendererParticle, UpdateParticleRendererTransforms, CreateRendererUpdateJobData,
            CreateRendererUpdateJobDataForRenderer, DestroyRendererUpdateJobData);
}

// Returns the node index, or -1 when nothing is to be drawn. The draw data is complete before the
// callbacks are attached at the end.
int32_t ParticleRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    ParticleEmitter* emitter = EmitterOf(*this);
    const CameraManager* cameras = GetCameraManagerPtr();
    const Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    // Render modes outside 0 … 5 would write nothing: no node.
    if (emitter == nullptr || emitter->GetParticles().empty() || camera == nullptr || m_StretchParticles < kLegacyParticleCameraFacing ||
        m_StretchParticles > kLegacyParticleUprightFacing)
        return -1;
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{this, lodFade, nodeIndex, nullptr});
    if (index < 0)
        return -1;
    RenderNode& node = queue.GetNode(uint32_t(index));
    PageAllocatorCursor& cursor = queue.GetMainThreadCursor();
    void* memory = queue.AllocateNodeData(cursor, sizeof(LegacyParticleDrawData));
    const LegacyParticleArray& particles = emitter->GetParticles();
    // This block is owned by the node and freed by ReleaseParticleNode, unlike the record and
    // frames, which use the queue's memory.
    void* copy = MallocWithLabel(particles.size() * sizeof(LegacyParticle), 16, kMemTempJobAlloc, kMemoryOptionNullAllowed, __FILE__, __LINE__);
    LegacyParticleUVFrame* frames = m_UVFrames.empty() ? nullptr
                                                       : static_cast<LegacyParticleUVFrame*>(queue.AllocateNodeData(cursor, m_UVFrames.size() * sizeof(LegacyParticleUVFrame)));
    if (memory == nullptr || copy == nullptr || (!m_UVFrames.empty() && frames == nullptr))
    {
        if (copy != nullptr)
            FreeWithLabel(copy, kMemTempJobAlloc);
        // The node was already filled above. Without a draw callback it draws nothing, and the
        // copy has just been freed here because the cleanup callback is not attached yet.
        node.drawCallback = nullptr;
        return -1;
    }
    std::memcpy(copy, particles.data(), particles.size() * sizeof(LegacyParticle));
    if (frames != nullptr)
        std::memcpy(frames, m_UVFrames.data(), m_UVFrames.size() * sizeof(LegacyParticleUVFrame));
    GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    const GameObject* cameraObject = camera->GetGameObjectPtr();
    const Transform* cameraTransform = cameraObject != nullptr ? cameraObject->GetTransformPtr() : nullptr;
    LegacyParticleDrawData& data = *new (memory) LegacyParticleDrawData();
    data.emitterMatrix = transform != nullptr ? transform->GetLocalToWorldMatrixNoScale() : Matrix4x4f::identity;
    data.viewMatrix = camera->GetWorldToCameraMatrix();
    const bool worldSpace = emitter->GetInfo().useWorldSpace;
    // Particle velocities of a local emitter are in its own space, so the camera's velocity is
    // brought there before the two are subtracted.
    data.cameraVelocity = worldSpace || transform == nullptr ? camera->GetVelocity() : transform->InverseTransformDirection(camera->GetVelocity());
    data.cameraRotation = cameraTransform != nullptr ? cameraTransform->GetRotation() : Quaternionf(0, 0, 0, 1);
    // The largest size is a share of the view width. With a far plane 100 away and 200 wide, a
    // share of 0.25 gives a limit of 50 and a slope of -0.5, so 5 at depth 10, where the view is
    // 20 wide. An orthographic view is equally wide at all depths and uses the constant offset.
    const float limit = camera->GetFarPlaneWorldWidth() * m_MaxParticleSize;
    data.sizeLimitSlope = camera->GetOrthographic() ? 0.0f : -limit / camera->GetFar();
    data.sizeLimitOffset = camera->GetOrthographic() ? limit : 0.0f;
    data.cameraVelocityScale = m_CameraVelocityScale;
    data.velocityScale = m_VelocityScale;
    data.lengthScale = m_LengthScale;
    data.renderMode = m_StretchParticles;
    data.totalFrames = GetTotalFrames();
    data.worldSpace = worldSpace;
    data.particleCount = int32_t(particles.size());
    data.particles = static_cast<LegacyParticle*>(copy);
    data.uvFrameCount = int32_t(m_UVFrames.size());
    data.uvFrames = frames;
    node.customData = &data;
    node.cleanupCallback = ReleaseParticleNode;
    node.drawCallback = DrawParticleNode;
    return index;
}

int32_t ParticleRenderer::GetTotalFrames() const
{
    const float total = float(m_UVFrames.size()) * m_Cycles;
    // The negated test also catches a cycle count that is not a number.
    if (!(total > 0.0f))
        return 0;
    // 2147483520 is the largest float below 2^31; converting anything larger to int32_t would be
    // undefined.
    return total < 2147483520.0f ? int32_t(total) : 2147483520;
}

template<class TransferFunction>
void ParticleRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    transfer.SetVersion(2);
    if constexpr (IsRemapTransfer<TransferFunction>())
        return;
    transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_StretchParticles, "m_StretchParticles", 0x800000);
    transfer.Transfer(m_LengthScale, "m_LengthScale");
    transfer.Transfer(m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
    // Filled from the members first so that writing stores the current values; after reading, the
    // results are copied back.
    UVAnimationField animation;
    animation.xTile = m_XTile;
    animation.yTile = m_YTile;
    animation.cycles = m_Cycles;
    if constexpr (TransferFunction::IsReading())
    {
        // Version 1 stored a single tile count. It becomes the x count, and the y count and cycles
        // keep their present values.
        if (transfer.IsVersionAtMost(1))
        {
            transfer.Transfer(animation.xTile, "m_AnimatedTextureCount");
            m_XTile = animation.xTile;
            return;
        }
    }
    transfer.Transfer(animation, "UV Animation", 0x800000);
    m_XTile = animation.xTile;
    m_YTile = animation.yTile;
    m_Cycles = animation.cycles;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ParticleRenderer)

void RegisterParticleRendererType()
{
    // A type ID other than -1 means the type is registered, so repeated calls do nothing.
    if (ParticleRenderer::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ParticleRenderer::s_TypeRecord, &Renderer::s_TypeRecord, "ParticleRenderer", "",
        ParticleRenderer::kClassID, int32_t(sizeof(ParticleRenderer)), false, false);
    s_Info.factory = ProduceObjectOfClass<ParticleRenderer>;
    s_Info.initializeClass = [] { ParticleRenderer::RegisterClassCallbacks(); };
    TypeRegistry::RegisterType(s_Info);
}
