#include "Modules/particles/renderer/ParticleBillboards.h"

#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleSorting.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/memory/StackOrTempArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
Vector3f NormalizeOr(const Vector3f& v, const Vector3f& fallback)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.00001f ? v * (1.0f / length) : fallback;
}

struct BillboardVertex
{
    Vector3f position;
    Vector3f normal;
    uint32_t color;
    float uv[2];
};
static_assert(sizeof(BillboardVertex) == 36, "the default particle vertex");

} // namespace

void FillParticleSizeLimits(ParticleGeometryJobRecord& record, float minParticleSize, float maxParticleSize, const ParticleCameraExtent& camera)
{
    record.minSizeSlope = record.maxSizeSlope = record.minSizeOffset = 0.0f;
    record.maxSizeOffset = -1.0f;
    if (camera.farPlaneWorldWidth == 0.0f)
        return;
    const float width = camera.farPlaneWorldWidth;
    float low = camera.orthographic ? minParticleSize * width : -minParticleSize * width / camera.farDistance;
    float high = camera.orthographic ? maxParticleSize * width : -maxParticleSize * width / camera.farDistance;
    if (!std::isfinite(low))
        low = 0.0f;
    if (!std::isfinite(high))
        high = -1.0f;
    if (camera.orthographic)
    {
        record.minSizeOffset = low;
        record.maxSizeOffset = high;
    }
    else
    {
        record.minSizeSlope = low;
        record.maxSizeSlope = high;
        record.maxSizeOffset = 0.0f;
    }
}

void FillParticleRenderParameters(ParticleGeometryJobRecord& record, const ParticleSystemRenderer& renderer, const ParticleSystem& system,
    const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld, const Vector3f& cameraPosition, const ParticleCameraExtent& camera)
{
    FillParticleSizeLimits(record, renderer.m_MinParticleSize, renderer.m_MaxParticleSize, camera);
    record.worldToCamera = worldToCamera;
    record.cameraToWorld = cameraToWorld;
    record.lengthScale = renderer.m_LengthScale;
    record.velocityScale = renderer.m_VelocityScale;
    record.renderMode = renderer.m_RenderMode;
    record.sortMode = renderer.m_SortMode;
    record.renderAlignment = renderer.m_RenderAlignment;
    record.pivot = renderer.m_Pivot;
    record.vertexStride = renderer.GetVertexLayout().vertexStride;
    uint8_t defaults[kParticleStreamListSize] = {};
    SetDefaultParticleVertexStreams(defaults);
    record.defaultLayout = record.vertexStride == sizeof(BillboardVertex) &&
        std::memcmp(defaults, renderer.GetVertexLayout().resolvedStreams, size_t(CountParticleVertexStreams(defaults)) + 1) == 0;
    record.particleToWorld = system.GetSettings().moveWithTransform == 1 ? Matrix4x4f::identity : system.GetState().spaceMatrix;
    record.cameraPosition = cameraPosition;
    record.cameraRight = NormalizeOr(cameraToWorld.MultiplyVector3(Vector3f(1.0f, 0.0f, 0.0f)), Vector3f(1.0f, 0.0f, 0.0f));
    record.cameraUp = NormalizeOr(cameraToWorld.MultiplyVector3(Vector3f(0.0f, 1.0f, 0.0f)), Vector3f(0.0f, 1.0f, 0.0f));
    // The camera looks down its -z axis.
    record.cameraForward = NormalizeOr(cameraToWorld.MultiplyVector3(Vector3f(0.0f, 0.0f, -1.0f)), Vector3f(0.0f, 0.0f, -1.0f));
    // Normals bend from the quad's plane (0) to facing the camera (1).
    const float angle = 90.0f * renderer.m_NormalDirection * 0.017453292f;
    const float factor = renderer.m_RenderMode == kParticleRenderBillboard ? 0.70710677f : 1.0f;
    record.normalBendCos = std::cos(angle) * factor;
    record.normalBendVector = cameraToWorld.MultiplyVector3(Vector3f(0.0f, 0.0f, std::sin(angle)));
}

void WriteParticleBillboards(const ParticleGeometryJobRecord& record, uint8_t* out)
{
    const ParticleArrays& particles = *record.particles;
    const ParticleSystemModules& modules = *record.modules;
    const size_t count = particles.GetParticleCount();
    if (count == 0)
        return;
    const size_t padded = (count + 3) & ~size_t(3);
    if (!record.defaultLayout)
    {
        // Custom stream lists are written by the full writers; until then nothing shows.
        std::memset(out, 0, padded * 4 * record.vertexStride);
        return;
    }
    // The render colours: the colour stream itself unless a colour module changes it.
    const bool modulated = modules.color.GetEnabled() || modules.colorBySpeed.GetEnabled();
    StackOrTempArray<ColorRGBA32> modulatedColors(modulated ? padded : 0);
    const ColorRGBA32* colors = reinterpret_cast<const ColorRGBA32*>(particles.color.data());
    if (modulated)
    {
        for (size_t i = 0; i < count; ++i)
            std::memcpy(static_cast<void*>(&modulatedColors[i]), &particles.color[i], sizeof(uint32_t));
        if (modules.color.GetEnabled())
            modules.color.ApplyToColors(particles, modulatedColors.data());
        if (modules.colorBySpeed.GetEnabled())
            modules.colorBySpeed.ApplyToColors(particles, modulatedColors.data());
        colors = modulatedColors.data();
    }

    const bool sizes3D = particles.has3DSize != 0;
    const ParticleArrays::FloatStream* sizes = particles.hasCurrentSize ? particles.currentSize : particles.startSize;
    const Matrix4x4f& toWorld = record.particleToWorld;
    const bool identity = std::memcmp(&toWorld, &Matrix4x4f::identity, sizeof(Matrix4x4f)) == 0;
    // The quad's axes: the same for every particle except in facing alignment.
    Vector3f right = record.cameraRight;
    Vector3f up = record.cameraUp;
    Vector3f facing = record.cameraForward;
    if (record.renderMode == kParticleRenderHorizontalBillboard)
    {
        right = Vector3f(1.0f, 0.0f, 0.0f);
        up = Vector3f(0.0f, 0.0f, 1.0f);
        facing = Vector3f(0.0f, -1.0f, 0.0f);
    }
    else if (record.renderMode == kParticleRenderVerticalBillboard)
    {
        up = Vector3f(0.0f, 1.0f, 0.0f);
        right = NormalizeOr(Cross(up, record.cameraForward), Vector3f(0.0f, 0.0f, 0.0f));
    }
    else if (record.renderAlignment == 1)
    {
        right = Vector3f(1.0f, 0.0f, 0.0f);
        up = Vector3f(0.0f, 1.0f, 0.0f);
        facing = Vector3f(0.0f, 0.0f, 1.0f);
    }
    else if (record.renderAlignment == 2)
    {
        right = NormalizeOr(toWorld.MultiplyVector3(Vector3f(1.0f, 0.0f, 0.0f)), Vector3f(1.0f, 0.0f, 0.0f));
        up = NormalizeOr(toWorld.MultiplyVector3(Vector3f(0.0f, 1.0f, 0.0f)), Vector3f(0.0f, 1.0f, 0.0f));
        facing = NormalizeOr(toWorld.MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f)), Vector3f(0.0f, 0.0f, 1.0f));
    }
    const bool perParticleFacing = record.renderMode == kParticleRenderBillboard && record.renderAlignment == 3;
    const bool alongVelocity = record.renderMode == kParticleRenderBillboard && record.renderAlignment == 4;
    const bool stretched = record.renderMode == kParticleRenderStretch;
    // The simulation space seen from the camera, for stretched particles.
    const Matrix4x4f spaceToCamera = record.worldToCamera * toWorld;
    const bool pivoted = record.pivot.x != 0.0f || record.pivot.y != 0.0f || record.pivot.z != 0.0f;
    // The draw order: storage order unless the renderer sorts.
    StackOrTempArray<ParticleSortEntry> order(record.sortMode != 0 ? padded : 0);
    bool sorted = false;
    if (record.sortMode != 0)
    {
        Matrix4x4f cameraToSpace;
        if (!spaceToCamera.InvertGeneral3D(cameraToSpace))
            cameraToSpace = Matrix4x4f::identity;
        sorted = SortParticles(spaceToCamera, cameraToSpace, particles, record.sortMode, order.data());
    }
    BillboardVertex* vertex = reinterpret_cast<BillboardVertex*>(out);
    for (size_t slot = 0; slot < padded; ++slot)
    {
        // Spare lanes repeat the last particle with no area.
        const bool spare = slot >= count;
        const size_t i = sorted ? size_t(order[slot].index) : spare ? count - 1 : slot;
        const Vector3f local(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
        const Vector3f centre = identity ? local : toWorld.MultiplyPoint3(local);
        // The size, kept within the on-screen limits at the particle's depth; a dead
        // particle collapses.
        const float sizeX = sizes[0][i];
        const float sizeY = sizes3D ? sizes[1][i] : sizes[0][i];
        const float depth = spaceToCamera.Get(2, 0) * local.x + spaceToCamera.Get(2, 1) * local.y + spaceToCamera.Get(2, 2) * local.z + spaceToCamera.Get(2, 3);
        const float minSize = record.minSizeSlope * depth + record.minSizeOffset;
        const float maxSize = record.maxSizeSlope * depth + record.maxSizeOffset;
        const float largest = std::max(std::max(sizeX, sizeY), 1e-6f);
        float half = minSize >= 0.0f ? 0.5f * std::max(largest, minSize) : 0.0f;
        if (maxSize >= 0.0f)
            half = std::min(half, 0.5f * maxSize);
        const float scale = spare || particles.agePercent[i] >= 100.0f ? 0.0f : half / largest;
        const float halfX = sizeX * scale;
        const float halfY = sizeY * scale;
        Vector3f quadRight = right;
        Vector3f quadUp = up;
        Vector3f quadFacing = facing;
        if (perParticleFacing)
        {
            quadFacing = NormalizeOr(centre - record.cameraPosition, record.cameraForward);
            quadRight = NormalizeOr(Cross(record.cameraUp, quadFacing), record.cameraRight);
            quadUp = Cross(quadFacing, quadRight);
        }
        // The particle's velocity, read only by the kinds that follow it.
        const auto velocityOf = [&particles](size_t p) {
            const Vector3f v(particles.velocity[0][p] + particles.animatedVelocity[0][p], particles.velocity[1][p] + particles.animatedVelocity[1][p],
                particles.velocity[2][p] + particles.animatedVelocity[2][p]);
            return particles.hasVelocityScale ? v * particles.velocityScale[p] : v;
        };
        if (alongVelocity)
        {
            quadFacing = NormalizeOr(toWorld.MultiplyVector3(velocityOf(i)), Vector3f(0.0f, 0.0f, 1.0f));
            quadRight = NormalizeOr(Vector3f(-quadFacing.y, quadFacing.x, 0.0f), Vector3f(1.0f, 0.0f, 0.0f));
            quadUp = Cross(quadFacing, quadRight);
        }
        if (stretched)
        {
            // Head at the particle, tail back along its velocity in view space; the width
            // across that line in the view plane. Rotation is ignored.
            const Vector3f v = spaceToCamera.MultiplyVector3(velocityOf(i));
            const float speedSquared = v.x * v.x + v.y * v.y + v.z * v.z;
            const float inverse = speedSquared > 1e-30f ? 1.0f / std::sqrt(speedSquared) : 0.0f;
            const Vector3f head = record.worldToCamera.MultiplyPoint3(centre) + v * (2.0f * record.pivot.y * halfY * 2.0f * inverse);
            const float stretch = halfY * 2.0f * record.lengthScale * inverse + record.velocityScale;
            const Vector3f tail = head - v * stretch;
            const Vector3f across = Cross(tail, head);
            const float acrossLength = std::sqrt(across.x * across.x + across.y * across.y);
            const Vector3f w = acrossLength > 1e-15f ? Vector3f(across.x / acrossLength * halfX, across.y / acrossLength * halfX, 0.0f)
                                                     : Vector3f(0.0f, 0.0f, 0.0f);
            const Vector3f width = record.cameraToWorld.MultiplyVector3(w);
            const Vector3f headWorld = record.cameraToWorld.MultiplyPoint3(head + w * (2.0f * record.pivot.x));
            const Vector3f tailWorld = record.cameraToWorld.MultiplyPoint3(tail + w * (2.0f * record.pivot.x));
            uint32_t color = 0;
            if (!spare)
                std::memcpy(&color, &colors[i], sizeof(color));
            const Vector3f positions[4] = { headWorld + width, tailWorld + width, tailWorld - width, headWorld - width };
            const Vector3f bendAxis = NormalizeOr(width, Vector3f(0.0f, 0.0f, 0.0f)) * record.normalBendCos;
            const Vector3f normals[4] = { record.normalBendVector + bendAxis, record.normalBendVector + bendAxis,
                record.normalBendVector - bendAxis, record.normalBendVector - bendAxis };
            BillboardVertex* quad = vertex + slot * 4;
            for (int k = 0; k < 4; ++k)
            {
                quad[k].position = positions[k];
                quad[k].normal = normals[k];
                quad[k].color = color;
                quad[k].uv[0] = (k == 1 || k == 2) ? 1.0f : 0.0f;
                quad[k].uv[1] = (k == 0 || k == 1) ? 1.0f : 0.0f;
            }
            continue;
        }
        const float angle = particles.rotation[2][i];
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const Vector3f rotatedRight = quadRight * c + quadUp * s;
        const Vector3f rotatedUp = quadUp * c - quadRight * s;
        const Vector3f at = pivoted ? centre + (rotatedRight * record.pivot.x + rotatedUp * record.pivot.y + quadFacing * record.pivot.z) * (halfX * 2.0f)
                                    : centre;
        uint32_t color = 0;
        if (!spare)
            std::memcpy(&color, &colors[i], sizeof(color));
        // The four corners lie at the same distance from the centre: one reciprocal
        // length bends all four normals.
        const Vector3f a = rotatedRight * halfX;
        const Vector3f b = rotatedUp * halfY;
        const Vector3f diagonal = a + b;
        const float length = std::sqrt(diagonal.x * diagonal.x + diagonal.y * diagonal.y + diagonal.z * diagonal.z);
        const float bend = length > 0.00001f ? record.normalBendCos / length : 0.0f;
        const Vector3f offsets[4] = { b - a, a + b, a - b, -a - b };
        BillboardVertex* quad = vertex + slot * 4;
        for (int k = 0; k < 4; ++k)
        {
            BillboardVertex& v = quad[k];
            v.position = at + offsets[k];
            v.normal = record.normalBendVector + offsets[k] * bend;
            v.color = color;
            v.uv[0] = (k == 1 || k == 2) ? 1.0f : 0.0f;
            v.uv[1] = (k == 0 || k == 1) ? 1.0f : 0.0f;
        }
    }
}
