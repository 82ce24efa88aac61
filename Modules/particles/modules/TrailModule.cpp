/*
 * Records where particles have been as timed points, one ring per particle, and exposes the
 * module's settings to animation by index. UpdateHistory drives the rings: it applies a pending
 * reset, moves the module's clock on, drops expired points from the old end and appends at the new
 * end. Points carry the clock value of their recording, so their age is measured against that same
 * clock. The name table, the getter and the setter share one numbering from 0 to 26, and
 * registration publishes each name's hash with its number.
 */
#include "Modules/particles/modules/TrailModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Runtime/utilities/CRC32.h"

#include <cstring>

namespace
{
// Per-purpose offsets of the particle's random seed: the point life's random value and
// the ratio's choice.
constexpr uint32_t kTrailLifetimeRandom = 0x34BBAB1Bu;
// Unsigned subtraction wraps modulo 2^32, so this is 0x8ABFF360. The two offsets differ so that
// one seed gives separate values for the point life and the ratio's choice.
constexpr uint32_t kTrailRatioRandom = 0u - 0x75400CA0u;

// The position in this table is the property index used by the switches below, so an entry can't
// be moved or inserted alone. The text itself is hashed into the key, so renaming an entry changes
// its key.
const char* const kTrailPropertyNames[TrailModule::kPropertyCount] = {
    "TrailModule.enabled",
    "TrailModule.ratio",
    "TrailModule.lifetime.scalar",
    "TrailModule.lifetime.minScalar",
    "TrailModule.minVertexDistance",
    "TrailModule.dieWithParticles",
    "TrailModule.sizeAffectsWidth",
    "TrailModule.sizeAffectsLifetime",
    "TrailModule.inheritParticleColor",
    "TrailModule.colorOverLifetime.minColor.r",
    "TrailModule.colorOverLifetime.minColor.g",
    "TrailModule.colorOverLifetime.minColor.b",
    "TrailModule.colorOverLifetime.minColor.a",
    "TrailModule.colorOverLifetime.maxColor.r",
    "TrailModule.colorOverLifetime.maxColor.g",
    "TrailModule.colorOverLifetime.maxColor.b",
    "TrailModule.colorOverLifetime.maxColor.a",
    "TrailModule.widthOverTrail.scalar",
    "TrailModule.widthOverTrail.minScalar",
    "TrailModule.colorOverTrail.minColor.r",
    "TrailModule.colorOverTrail.minColor.g",
    "TrailModule.colorOverTrail.minColor.b",
    "TrailModule.colorOverTrail.minColor.a",
    "TrailModule.colorOverTrail.maxColor.r",
    "TrailModule.colorOverTrail.maxColor.g",
    "TrailModule.colorOverTrail.maxColor.b",
    "TrailModule.colorOverTrail.maxColor.a",
};

// Index 0 to 7 of a gradient's two colours: min r, g, b, a, then max r, g, b, a.
float& ColorChannel(ColorRGBA& min, ColorRGBA& max, int k)
{
    // For example k = 5 picks max and channel 1, its green. The reference points into the caller's
    // colour, so writing through it changes that colour.
    ColorRGBA& color = k < 4 ? min : max;
    float* const channels[4] = { &color.r, &color.g, &color.b, &color.a };
    return *channels[k % 4];
}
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
    // The initialiser list gives the curves and gradients only their memory label; their default
    // modes and values come from here.
    Reset();
}

void TrailModule::Reset()
{
    SetEnabled(false);
    mode = kModeParticles;
    ratio = 1.0f;
    // The curve is a fraction of the particle's start lifetime, so a constant 1 keeps a point for
    // as long as a whole particle life.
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
    // Has to come before any ring is indexed. Sizing for the capacity as well as the live count
    // covers particles still to be emitted into the existing arrays.
    history.Cover(std::max(count, particles.GetCapacity()));
    // Done before the loop, so the first point after a change of mode or space is never measured
    // against or joined to one from before it.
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
            // agePercent runs from 0 to 100 and the curve takes 0 to 1. The random value depends
            // on the seed alone, so a particle keeps the same one in every update.
            float f = EvaluateMinMaxCurve(lifetime, 0.01f * age, ParticleRandomFromSeed(seed, kTrailLifetimeRandom));
            if (sizeAffectsLifetime)
            {
                const ParticleArrays::FloatStream* sizes = particles.hasCurrentSize ? particles.currentSize : particles.startSize;
                float size = sizes[0][i];
                if (particles.has3DSize)
                    size = std::max(size, std::max(sizes[1][i], sizes[2][i]));
                f *= size;
            }
            // Dividing by the inverse start lifetime multiplies by the lifetime: f = 0.5 with an
            // inverse of 0.25 (4 seconds) gives points that live 2 seconds.
            const float pointLife = f / particles.invStartLifetime[i];
            // Points are stored in time order, so the scan can stop at the first one still young
            // enough. When the ring empties, oldest has moved one past newest, which is just where
            // the next point is written.
            while (history.count[i] > 0 && clock > history.Point(i, history.oldest[i]).time + pointLife)
            {
                history.oldest[i] = (history.oldest[i] + 1) % history.pointCapacity;
                --history.count[i];
            }
        }
        // Expiry has already run, so particles that record nothing still lose their old points.
        // The test for 0 is needed because a random value of exactly 0 would not be above a ratio
        // of 0. The negated age test also turns away a NaN age.
        if (ratio == 0.0f || ParticleRandomFromSeed(seed, kTrailRatioRandom) > ratio || !(age < 100.0f))
            continue;
        Vector3f p(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
        if (toWorld != nullptr)
            p = toWorld->MultiplyPoint3(p);
        if (history.count[i] > 0)
        {
            const ParticleTrailPoint& last = history.Point(i, history.newest[i]);
            const Vector3f d(p.x - last.x, p.y - last.y, p.z - last.z);
            // Squared lengths avoid a square root: with a distance of 0.2 the limit is 0.04, and a
            // move of 0.1 (0.01) is skipped. Because equality skips too, a particle at rest adds
            // no points even when the distance is 0.
            if (d.x * d.x + d.y * d.y + d.z * d.z <= minDistanceSquared)
                continue;
        }
        // Without this the append would overwrite the oldest point. The capacity is shared by all
        // rings and is read again below, since growing changes it.
        if (history.count[i] == history.pointCapacity)
            history.GrowRings(history.pointCapacity * 2);
        history.newest[i] = (history.newest[i] + 1) % history.pointCapacity;
        history.points[i * history.pointCapacity + history.newest[i]] = ParticleTrailPoint { p.x, p.y, p.z, clock };
        ++history.count[i];
    }
    // Counted last, after expiry and appends, and over all particles from 0, not just those from
    // first on.
    particles.trailVertexCount = history.CountStripVertices(count);
}

const char* TrailModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kTrailPropertyNames[index] : nullptr;
}

void TrailModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < kPropertyCount; ++i)
    {
        // Index 0 and indices 5 to 8 are the on/off settings; the rest are plain numbers.
        const bool flag = i == 0 || (i >= 5 && i <= 8);
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kTrailPropertyNames[i], std::strlen(kTrailPropertyNames[i]))), i, flag });
    }
}

float TrailModule::GetAnimatedProperty(int index) const
{
    switch (index)
    {
        case 0: return GetEnabled() ? 1.0f : 0.0f;
        case 1: return ratio;
        case 2: return lifetime.GetScalar();
        case 3: return lifetime.GetMinScalar();
        case 4: return minVertexDistance;
        case 5: return dieWithParticles ? 1.0f : 0.0f;
        case 6: return sizeAffectsWidth ? 1.0f : 0.0f;
        case 7: return sizeAffectsLifetime ? 1.0f : 0.0f;
        case 8: return inheritParticleColor ? 1.0f : 0.0f;
        case 17: return widthOverTrail.GetScalar();
        case 18: return widthOverTrail.GetMinScalar();
        default: break;
    }
    if (index >= 9 && index <= 26)
    {
        // Indices 17 and 18 have returned from the switch, so only colours get here. Index 12 is
        // channel 3 of colorOverLifetime (min alpha); index 23 is channel 4 of colorOverTrail (max
        // red).
        const MinMaxGradient& gradient = index <= 16 ? colorOverLifetime : colorOverTrail;
        ColorRGBA min = gradient.GetMinColor(), max = gradient.GetMaxColor();
        return ColorChannel(min, max, index <= 16 ? index - 9 : index - 19);
    }
    return 0.0f;
}

void TrailModule::SetAnimatedProperty(int index, float value)
{
    // Animated values are floats, so anything within 0.001 of zero counts as off; a NaN does too,
    // as both comparisons fail.
    const bool flag = value > 0.001f || value < -0.001f;
    switch (index)
    {
        case 0: SetEnabled(flag); return;
        case 1: ratio = std::clamp(AtLeast(value, 0.0f), 0.0f, 1.0f); return;
        // The clamp follows each write, so an animated value can't take the curve outside the
        // range that Transfer enforces.
        case 2: lifetime.SetScalar(value); ClampModuleCurve(lifetime, 0.0f, 1.0f); return;
        case 3: lifetime.SetMinScalar(value); ClampModuleCurve(lifetime, 0.0f, 1.0f); return;
        case 4: minVertexDistance = AtLeast(value, 0.0f); return;
        case 5: dieWithParticles = flag ? 1 : 0; return;
        case 6: sizeAffectsWidth = flag ? 1 : 0; return;
        case 7: sizeAffectsLifetime = flag ? 1 : 0; return;
        case 8: inheritParticleColor = flag ? 1 : 0; return;
        case 17: widthOverTrail.SetScalar(value); ClampModuleCurve(widthOverTrail, 0.0f, std::numeric_limits<float>::max()); return;
        case 18: widthOverTrail.SetMinScalar(value); ClampModuleCurve(widthOverTrail, 0.0f, std::numeric_limits<float>::max()); return;
        default: break;
    }
    if (index >= 9 && index <= 26)
    {
        MinMaxGradient& gradient = index <= 16 ? colorOverLifetime : colorOverTrail;
        // These are copies: one channel is changed and both colours are written back, which leaves
        // the other seven channels as they were.
        ColorRGBA min = gradient.GetMinColor(), max = gradient.GetMaxColor();
        ColorChannel(min, max, index <= 16 ? index - 9 : index - 19) = value;
        gradient.SetMinColor(min);
        gradient.SetMaxColor(max);
    }
}
