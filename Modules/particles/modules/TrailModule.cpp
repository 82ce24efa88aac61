#include "Modules/particles/modules/TrailModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"

namespace
{
// Per-purpose offsets of the particle's random seed: the point life's random value and
// the ratio's choice.
constexpr uint32_t kTrailLifetimeRandom = 0x34BBAB1Bu;
constexpr uint32_t kTrailRatioRandom = 0u - 0x75400CA0u;
}

TrailModule::TrailModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , mode(kModeParticles)
    , ratio(1.0f)
    , lifetime(label)
    , minVertexDistance(0.2f)
    , textureMode(0)
    , ribbonCount(1)
    , worldSpace(0)
    , dieWithParticles(1)
    , sizeAffectsWidth(1)
    , sizeAffectsLifetime(0)
    , inheritParticleColor(1)
    , generateLightingData(0)
    , splitSubEmitterRibbons(0)
    , colorOverLifetime(label)
    , widthOverTrail(label)
    , colorOverTrail(label)
    , m_ResetPending(0)
    , m_TrailClock(0.0f)
{
    Reset();
}

void TrailModule::Reset()
{
    SetEnabled(false);
    mode = kModeParticles;
    ratio = 1.0f;
    lifetime.Reset(kMinMaxCurveConstant, 1.0f);
    minVertexDistance = 0.2f;
    textureMode = 0;
    ribbonCount = 1;
    worldSpace = 0;
    dieWithParticles = 1;
    sizeAffectsWidth = 1;
    sizeAffectsLifetime = 0;
    inheritParticleColor = 1;
    generateLightingData = 0;
    splitSubEmitterRibbons = 0;
    colorOverLifetime.SetMode(kMinMaxGradientColor);
    widthOverTrail.Reset(kMinMaxCurveConstant, 1.0f);
    colorOverTrail.SetMode(kMinMaxGradientColor);
    m_ResetPending = 0;
    m_TrailClock = 0.0f;
}

void TrailModule::UpdateHistory(ParticleArrays& particles, size_t first, float dt, const Matrix4x4f* toWorld)
{
    ParticleTrailHistory& history = particles.trailHistory;
    const size_t count = particles.GetParticleCount();
    history.Cover(std::max(count, particles.GetCapacity()));
    if (m_ResetPending)
    {
        history.ClearAll();
        m_ResetPending = 0;
    }
    m_TrailClock += dt;
    const float clock = m_TrailClock;
    const float minDistanceSquared = minVertexDistance * minVertexDistance;
    for (size_t i = first; i < count; ++i)
    {
        const uint32_t seed = particles.randomSeed[i];
        const float age = particles.agePercent[i];
        if (history.count[i] > 0)
        {
            float f = EvaluateMinMaxCurve(lifetime, 0.01f * age, ParticleRandomFromSeed(seed, kTrailLifetimeRandom));
            if (sizeAffectsLifetime)
            {
                const ParticleArrays::FloatStream* sizes = particles.hasCurrentSize ? particles.currentSize : particles.startSize;
                float size = sizes[0][i];
                if (particles.has3DSize)
                    size = std::max(size, std::max(sizes[1][i], sizes[2][i]));
                f *= size;
            }
            const float pointLife = f / particles.invStartLifetime[i];
            while (history.count[i] > 0 && clock > history.Point(i, history.oldest[i]).time + pointLife)
            {
                history.oldest[i] = (history.oldest[i] + 1) % history.pointCapacity;
                --history.count[i];
            }
        }
        if (ratio == 0.0f || ParticleRandomFromSeed(seed, kTrailRatioRandom) > ratio || !(age < 100.0f))
            continue;
        Vector3f p(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
        if (toWorld != nullptr)
            p = toWorld->MultiplyPoint3(p);
        if (history.count[i] > 0)
        {
            const ParticleTrailPoint& last = history.Point(i, history.newest[i]);
            const Vector3f d(p.x - last.x, p.y - last.y, p.z - last.z);
            if (d.x * d.x + d.y * d.y + d.z * d.z <= minDistanceSquared)
                continue;
        }
        if (history.count[i] == history.pointCapacity)
            history.GrowRings(history.pointCapacity * 2);
        history.newest[i] = (history.newest[i] + 1) % history.pointCapacity;
        history.points[i * history.pointCapacity + history.newest[i]] = ParticleTrailPoint { p.x, p.y, p.z, clock };
        ++history.count[i];
    }
    particles.trailVertexCount = history.CountStripVertices(count);
}
