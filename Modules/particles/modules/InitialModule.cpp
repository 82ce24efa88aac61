/*
 * Gives new particles their starting values and applies gravity to living ones. A normal emission
 * goes through InitializeParticles, which packs the stored overrides into one span for
 * InitializeParticleSpans; batches caught up on late and script emissions have their own paths.
 * All three draw from the shared generator m_Random in groups of four lanes, so the order and
 * number of draws decide which values every later particle gets. Choices that must stay fixed for
 * a particle, such as its rotation sign and gravity blend, are derived from its stored seed
 * instead. Animated properties are addressed by an index that the name table, getter and setter
 * must agree on, and curve changes made through the setter end in Clamp.
 */
#include "Modules/particles/modules/InitialModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleSystemSettings.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
// Limits both constants of a curve to lo..hi. The rebuild comes last so that the optimized form is
// made from the limited values, and its result is stored as the curve's optimized flag.
void ClampCurve(MinMaxCurve& curve, float lo, float hi)
{
    curve.SetScalar(std::clamp(curve.GetScalar(), lo, hi));
    curve.SetMinScalar(std::clamp(curve.GetMinScalar(), lo, hi));
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}

// The position in this table is the property's index. PropertyCurve, IsScalarProperty and the
// getter and setter decode that index by arithmetic, so inserting or reordering a name means
// changing all of them. The text matters too, since RegisterAnimatedProperties hashes it.
const char* const kPropertyNames[InitialModule::kPropertyCount] = {
    "looping",
    "simulationSpeed",
    "startDelay",
    "InitialModule.startLifetime.scalar",
    "InitialModule.startLifetime.minScalar",
    "InitialModule.startSpeed.scalar",
    "InitialModule.startSpeed.minScalar",
    "InitialModule.startSize.scalar",
    "InitialModule.startSize.minScalar",
    "InitialModule.startSizeY.scalar",
    "InitialModule.startSizeY.minScalar",
    "InitialModule.startSizeZ.scalar",
    "InitialModule.startSizeZ.minScalar",
    "InitialModule.startRotationX.scalar",
    "InitialModule.startRotationX.minScalar",
    "InitialModule.startRotationY.scalar",
    "InitialModule.startRotationY.minScalar",
    "InitialModule.startRotation.scalar",
    "InitialModule.startRotation.minScalar",
    "InitialModule.startColor.minColor.r",
    "InitialModule.startColor.minColor.g",
    "InitialModule.startColor.minColor.b",
    "InitialModule.startColor.minColor.a",
    "InitialModule.startColor.maxColor.r",
    "InitialModule.startColor.maxColor.g",
    "InitialModule.startColor.maxColor.b",
    "InitialModule.startColor.maxColor.a",
    "InitialModule.randomizeRotationDirection",
    "InitialModule.gravityModifier.scalar",
    "InitialModule.gravityModifier.minScalar",
};

// The stripped-physics warning is logged once per process.
std::atomic<bool> s_GravityWarningLogged { false };
}

// Spreads seed + purpose over four state words and runs one step of the same shift-and-xor scheme
// as VectorRand4::Next. It is a pure function: the same seed and purpose give the same value on
// every call, and no generator advances. Unsigned wrap-around in the sum and products is intended.
// The result runs from 0 to 1 with both ends possible, as the largest masked value, 8388607, times
// the factor rounds to 1.
float ParticleRandomFromSeed(uint32_t seed, uint32_t purpose)
{
    const uint32_t x = seed + purpose;
    const uint32_t y = x * 1812433253u + 1u;
    const uint32_t z = y * 1812433253u + 1u;
    const uint32_t w = z * 1812433253u + 1u;
    const uint32_t t = x ^ (x << 11);
    return float((w ^ (w >> 19) ^ t ^ (t >> 8)) & 0x7FFFFF) * 1.1920930376163597e-07f;
}

InitialModule::InitialModule(MemoryLabel label)
    : ParticleSystemModule(true)
    , startLifetime(label)
    , startSpeed(label)
    , startColor(label)
    , startSize(label)
    , startSizeY(label)
    , startSizeZ(label)
    , startRotationX(label)
    , startRotationY(label)
    , startRotation(label)
    , gravityModifier(label)
{
    // Until the system first reseeds it, every slot draws seed 0's sequence.
    const uint32_t seeds[4] = { 0u, 0u, 0u, 0u };
    m_Random.InitFromSeeds(seeds);
    // The plain fields, such as maxNumParticles, size3D and the emission overrides, have no
    // initialisers, so this call gives them their first values.
    ResetDefaults();
}

void InitialModule::ResetDefaults()
{
    SetEnabled(true);
    startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
    startSpeed.Reset(kMinMaxCurveConstant, 5.0f);
    startColor.SetMode(kMinMaxGradientColor);
    startSize.Reset(kMinMaxCurveConstant, 1.0f);
    startSizeY.Reset(kMinMaxCurveConstant, 1.0f);
    startSizeZ.Reset(kMinMaxCurveConstant, 1.0f);
    startRotationX.Reset(kMinMaxCurveConstant, 0.0f);
    startRotationY.Reset(kMinMaxCurveConstant, 0.0f);
    startRotation.Reset(kMinMaxCurveConstant, 0.0f);
    gravityModifier.Reset(kMinMaxCurveConstant, 0.0f);
    randomizeRotationDirection = 0.0f;
    maxNumParticles = 1000;
    size3D = 0;
    rotation3D = 0;
    m_LegacyInheritVelocity = -1.0f;
    // Neutral values for how InitializeParticleSpans combines them: white leaves a colour byte
    // unchanged in MultiplyColorByte, the scales multiply by 1 and the rotation adds 0. The zero
    // axis is too short to be used and falls back to (0, 0, 1).
    SetEmitOverrides(ColorRGBA32(255, 255, 255, 255), Vector3f(1, 1, 1), Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0, 1.0f);
}

// The values stay in force until the next call or ResetDefaults. InitializeParticles is their one
// reader here: spans passed straight to InitializeParticleSpans carry their own, and
// InitializeParticlesWithOffsets applies none.
void InitialModule::SetEmitOverrides(ColorRGBA32 color, const Vector3f& sizeScale, const Vector3f& rotation, const Vector3f& rotationAxis,
    int32_t ribbonGroup, float lifetimeScale)
{
    m_EmitColor = color;
    m_EmitSizeScale = sizeScale;
    m_EmitRotation = rotation;
    m_EmitRotationAxis = rotationAxis;
    m_EmitRibbonGroup = ribbonGroup;
    m_EmitLifetimeScale = lifetimeScale;
}

void InitialModule::Clamp()
{
    // The lower bound stays above 0 because the inverse of the lifetime is stored per particle.
    // There is no upper bound, so an infinite lifetime is allowed.
    ClampCurve(startLifetime, 0.0001f, INFINITY);
    ClampCurve(startSpeed, -100000.0f, 100000.0f);
    ClampCurve(startSize, 0.0f, 100000.0f);
    ClampCurve(startSizeY, 0.0f, 100000.0f);
    ClampCurve(startSizeZ, 0.0f, 100000.0f);
    // Rotations have no range, but their optimized form still has to be rebuilt:
    // SetAnimatedProperty changes the curve's constants and relies on this method to bring the
    // rest up to date.
    startRotationX.SetOptimized(startRotationX.RebuildOptimizedCurves());
    startRotationY.SetOptimized(startRotationY.RebuildOptimizedCurves());
    startRotation.SetOptimized(startRotation.RebuildOptimizedCurves());
    ClampCurve(gravityModifier, -100000.0f, 100000.0f);
    randomizeRotationDirection = std::clamp(randomizeRotationDirection, 0.0f, 1.0f);
    // A negative limit becomes 0; there is no upper bound.
    maxNumParticles = std::max(maxNumParticles, 0);
}

namespace
{
// a x b / 255, rounded exactly.
uint8_t MultiplyColorByte(uint8_t a, uint8_t b)
{
    // Divides by 255 without a division: the added 128 rounds to nearest and the second shift
    // corrects for dividing by 256. For 255 x 200, c is 51128, c >> 8 is 199, and 51327 >> 8 gives
    // 200, so 255 acts as exactly 1.
    const uint32_t c = uint32_t(a) * uint32_t(b) + 128u;
    return uint8_t((c + (c >> 8)) >> 8);
}

// Four values of a curve at one time with one random float per particle.
void EvaluateStartValues(const MinMaxCurve& curve, float t, const float r[4], float out[4])
{
    const float times[4] = { t, t, t, t };
    EvaluateMinMaxCurveX4(curve, times, r, out);
}
} // namespace

// The blocks below run in a fixed order, and each one that draws does so for all records before
// the next begins. A value the script gave takes no draws, so giving one more value shifts what
// the later blocks get from the generator.
void InitialModule::FillScriptEmitRecords(ParticleSystemParticle* records, size_t count, const uint8_t* given, const Matrix4x4f& emitter,
    float normalizedTime, bool hasAxisOfRotation, bool rotates3D, bool sizes3D)
{
    typedef ParticleSystemEmitParams Params;
    // Four records at a time, each value from one draw per record.
    const auto forGroups = [count](auto&& fill) {
        // Six records give fill(0, 4) and fill(4, 2); a count of 0 never calls fill.
        for (size_t i = 0; i < count; i += 4)
            fill(i, std::min<size_t>(4, count - i));
    };
    // Each call advances all four lanes once, also for a short last group, whose surplus lanes are
    // thrown away.
    const auto draw = [this, normalizedTime](const MinMaxCurve& curve, float out[4]) {
        float r[4];
        m_Random.GetFloat(r);
        EvaluateStartValues(curve, normalizedTime, r, out);
    };
    if (!given[Params::kPositionSet])
    {
        const Vector3f at = emitter.MultiplyPoint3(Vector3f(0.0f, 0.0f, 0.0f));
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                records[i].position[c] = at[c];
    }
    if (!given[Params::kVelocitySet])
    {
        const Vector3f along = emitter.MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f));
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                records[i].velocity[c] = along[c];
    }
    if (!given[Params::kAxisOfRotationSet] && hasAxisOfRotation)
    {
        for (size_t i = 0; i < count; ++i)
        {
            records[i].axisOfRotation[0] = 0.0f;
            records[i].axisOfRotation[1] = 0.0f;
            records[i].axisOfRotation[2] = 1.0f;
        }
    }
    if (!given[Params::kRotationSet])
    {
        // Both sides must agree: rotates3D comes from the caller and rotation3D is the module's
        // own setting. Otherwise x and y keep their zeros and take no draws.
        const bool threeAxes = rotates3D && rotation3D;
        forGroups([&](size_t i, size_t n) {
            float z[4], y[4] = {}, x[4] = {};
            draw(startRotation, z);
            if (threeAxes)
            {
                draw(startRotationY, y);
                draw(startRotationX, x);
            }
            for (size_t k = 0; k < n; ++k)
            {
                records[i + k].rotation[0] = x[k];
                records[i + k].rotation[1] = y[k];
                records[i + k].rotation[2] = z[k];
            }
        });
    }
    if (!given[Params::kAngularVelocitySet])
    {
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                records[i].angularVelocity[c] = 0.0f;
    }
    if (!given[Params::kStartSizeSet])
    {
        const bool threeAxes = sizes3D && size3D;
        forGroups([&](size_t i, size_t n) {
            // y and z stay unset unless threeAxes holds, so the writes below must read them under
            // that same condition.
            float z[4], y[4], x[4];
            if (threeAxes)
            {
                draw(startSizeZ, z);
                draw(startSizeY, y);
            }
            draw(startSize, x);
            for (size_t k = 0; k < n; ++k)
            {
                const float sx = std::max(x[k], 0.0f);
                records[i + k].startSize[0] = sx;
                records[i + k].startSize[1] = threeAxes ? std::max(y[k], 0.0f) : sx;
                records[i + k].startSize[2] = threeAxes ? std::max(z[k], 0.0f) : sx;
            }
        });
    }
    if (!given[Params::kStartColorSet])
    {
        forGroups([&](size_t i, size_t n) {
            float r[4];
            m_Random.GetFloat(r);
            const float times[4] = { normalizedTime, normalizedTime, normalizedTime, normalizedTime };
            ColorRGBA32 colors[4];
            startColor.Evaluate4(colors, times, r);
            for (size_t k = 0; k < n; ++k)
                std::memcpy(records[i + k].color, &colors[k], sizeof(records[i + k].color));
        });
    }
    if (!given[Params::kRandomSeedSet])
    {
        forGroups([&](size_t i, size_t n) {
            uint32_t seeds[4];
            m_Random.Get(seeds);
            for (size_t k = 0; k < n; ++k)
                records[i + k].randomSeed = seeds[k];
        });
    }
    if (!given[Params::kStartLifetimeSet])
    {
        forGroups([&](size_t i, size_t n) {
            float lifetime[4];
            draw(startLifetime, lifetime);
            for (size_t k = 0; k < n; ++k)
            {
                // The floor keeps the lifetime above zero even if the curve evaluates to 0 or
                // less. Start and remaining lifetime get the same value, so the particle begins
                // unaged.
                const float value = std::max(lifetime[k], 0.00001f);
                records[i + k].startLifetime = value;
                records[i + k].remainingLifetime = value;
            }
        });
    }
    else
    {
        // The script's lifetime is copied as given, without the floor used for drawn ones.
        for (size_t i = 0; i < count; ++i)
            records[i].remainingLifetime = records[i].startLifetime;
    }
}

void InitialModule::InitializeParticles(ParticleArrays& particles, size_t first, size_t end, const Vector3f& position, const Vector3f& direction,
    float normalizedTime)
{
    // directionNormalized keeps its default of false, so the span pass scales the direction to
    // unit length. As the one and therefore last span, it also has the spare slots of its last
    // group written.
    EmitSpan span;
    span.first = first;
    span.end = end;
    span.position = position;
    span.direction = direction;
    span.color = m_EmitColor;
    span.sizeScale = m_EmitSizeScale;
    span.rotation = m_EmitRotation;
    span.rotationAxis = m_EmitRotationAxis;
    span.lifetimeScale = m_EmitLifetimeScale;
    span.ribbonGroup = m_EmitRibbonGroup;
    InitializeParticleSpans(particles, &span, 1, normalizedTime);
}

namespace
{
// Rand4's steps with SSE2, word for word the same: the four generators advance
// together and their draws come out as four lanes.
class VectorRand4
{
public:
    // The sixteen words are laid out by state word, not by generator: words 0 to 3 are the first
    // state word of the four generators, 4 to 7 the second, and so on. The aligned loads and
    // stores need the 16-byte alignment of the array.
    explicit VectorRand4(const Rand4& random)
    {
        alignas(16) uint32_t words[16];
        random.GetWords(words);
        m_X = _mm_load_si128(reinterpret_cast<const __m128i*>(words));
        m_Y = _mm_load_si128(reinterpret_cast<const __m128i*>(words + 4));
        m_Z = _mm_load_si128(reinterpret_cast<const __m128i*>(words + 8));
        m_W = _mm_load_si128(reinterpret_cast<const __m128i*>(words + 12));
    }
    // Writes the advanced state back. Without it the source generator would repeat the draws
    // already handed out by this copy.
    void Store(Rand4& random) const
    {
        alignas(16) uint32_t words[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), m_X);
        _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), m_Y);
        _mm_store_si128(reinterpret_cast<__m128i*>(words + 8), m_Z);
        _mm_store_si128(reinterpret_cast<__m128i*>(words + 12), m_W);
        random.SetWords(words);
    }
    __m128i Next()
    {
        // The oldest word must go into t before the shift-down below overwrites it. Each lane is
        // its own generator; no bits cross between lanes.
        const __m128i t = _mm_xor_si128(m_X, _mm_slli_epi32(m_X, 11));
        m_X = m_Y;
        m_Y = m_Z;
        m_Z = m_W;
        m_W = _mm_xor_si128(_mm_xor_si128(m_W, _mm_srli_epi32(m_W, 19)), _mm_xor_si128(t, _mm_srli_epi32(t, 8)));
        return m_W;
    }
    void Get(uint32_t out[4]) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Next()); }
    void GetFloat(float out[4])
    {
        // Keeping 23 bits makes the signed conversion non-negative and exact in a float. The scale
        // then gives 0 to 1, both ends included, as in ParticleRandomFromSeed.
        const __m128i bits = _mm_and_si128(Next(), _mm_set1_epi32(0x7FFFFF));
        _mm_storeu_ps(out, _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(1.1920930376163597e-07f)));
    }

private:
    __m128i m_X, m_Y, m_Z, m_W;
};

// A start-value curve evaluated four lanes at a time into values; a constant is read
// once and never written out.
struct StartValues
{
    // Keeps a reference to the curve and reads its mode and scalar once, so the curve must outlive
    // this object and stay unchanged while it is in use.
    explicit StartValues(const MinMaxCurve& curve)
        : m_Curve(curve)
        , m_IsConstant(curve.GetMode() == kMinMaxCurveConstant)
        , m_Constant(curve.GetScalar())
    {
    }
    void Evaluate(float t, const float r[4])
    {
        // A constant needs no evaluation, but the caller still makes the draw. The generator
        // sequence therefore doesn't depend on whether a curve is constant.
        if (!m_IsConstant)
            EvaluateStartValues(m_Curve, t, r, m_Values);
    }
    // For a non-constant curve this is lane k of the latest Evaluate call, so a group must be read
    // before the next one is evaluated.
    float operator[](size_t k) const { return m_IsConstant ? m_Constant : m_Values[k]; }
    const MinMaxCurve& m_Curve;
    bool m_IsConstant;
    float m_Constant;
    float m_Values[4] = {};
};
} // namespace

// Works span by span in groups of four: first all draws of the group, then the curve evaluations,
// then the writes lane by lane. Optional particle streams are written only where the matching
// has-flag says they exist.
void InitialModule::InitializeParticleSpans(ParticleArrays& particles, const EmitSpan* spans, size_t spanCount, float normalizedTime)
{
    const bool sizes3D = particles.has3DSize != 0;
    const bool rotations3D = particles.has3DRotation != 0;
    // The extra axes are drawn only if the particles store them and the module uses them. Changing
    // either flag changes the number of draws per group, and with it the values of the groups that
    // follow.
    const bool drawsSizeYZ = sizes3D && size3D;
    const bool drawsRotationXY = rotations3D && rotation3D;
    StartValues lifetimes(startLifetime), sizes(startSize), sizesY(startSizeY), sizesZ(startSizeZ), rotations(startRotation),
        rotationsX(startRotationX), rotationsY(startRotationY);
    const float times[4] = { normalizedTime, normalizedTime, normalizedTime, normalizedTime };
    // The colour mode gives every particle the max colour, whatever the draw: evaluated once.
    const bool constantColor = startColor.GetMode() == kMinMaxGradientColor;
    ColorRGBA32 fixedColors[4];
    if (constantColor)
    {
        const float anyDraw[4] = {};
        startColor.Evaluate4(fixedColors, times, anyDraw);
    }
    // The draws go through a copy of the generators, held in registers.
    VectorRand4 random(m_Random);
    const size_t count = particles.GetParticleCount();
    for (size_t s = 0; s < spanCount; ++s)
    {
        const EmitSpan& span = spans[s];
        const Vector3f& direction = span.direction;
        const float lengthSquared = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
        // A direction of practically no length gives zero velocity instead of a division by zero.
        // Otherwise the result has length 1 and carries no speed yet.
        const Vector3f velocity = span.directionNormalized ? direction
            : lengthSquared > 1e-30f                        ? direction * (1.0f / std::sqrt(lengthSquared))
                                                            : Vector3f(0.0f, 0.0f, 0.0f);
        const Vector3f& emitAxis = span.rotationAxis;
        // This is the squared length, so the limit of 0.00001 corresponds to a length of about
        // 0.003. A longer axis is used as it is, without being normalised.
        const float axisLength = emitAxis.x * emitAxis.x + emitAxis.y * emitAxis.y + emitAxis.z * emitAxis.z;
        const Vector3f axis = axisLength > 0.00001f ? emitAxis : Vector3f(0.0f, 0.0f, 1.0f);
        // The spare slots of a span's last group belong to the next span, which writes
        // them itself; only the last span's are written here.
        const size_t writeEnd = s + 1 < spanCount ? span.end : std::min((span.end + 3) & ~size_t(3), count);
        // Each span starts a fresh group, so even a single particle uses up a full set of
        // four-lane draws. A span 0..5 takes two sets.
        for (size_t i = span.first; i < span.end; i += 4)
        {
            uint32_t seeds[4];
            float lifetimeRandom[4], sizeRandom[4], sizeYRandom[4] = {}, sizeZRandom[4] = {}, rotationRandom[4], rotationXRandom[4] = {},
                                                                          rotationYRandom[4] = {}, colorRandom[4];
            // The order is part of the result: seed, lifetime, size, size y and z, rotation,
            // rotation x and y, colour. Swapping two draws or leaving one out gives different
            // particles for the same system seed.
            random.Get(seeds);
            random.GetFloat(lifetimeRandom);
            random.GetFloat(sizeRandom);
            if (drawsSizeYZ)
            {
                random.GetFloat(sizeYRandom);
                random.GetFloat(sizeZRandom);
            }
            random.GetFloat(rotationRandom);
            if (drawsRotationXY)
            {
                random.GetFloat(rotationXRandom);
                random.GetFloat(rotationYRandom);
            }
            random.GetFloat(colorRandom);

            lifetimes.Evaluate(normalizedTime, lifetimeRandom);
            sizes.Evaluate(normalizedTime, sizeRandom);
            if (drawsSizeYZ)
            {
                sizesY.Evaluate(normalizedTime, sizeYRandom);
                sizesZ.Evaluate(normalizedTime, sizeZRandom);
            }
            rotations.Evaluate(normalizedTime, rotationRandom);
            if (drawsRotationXY)
            {
                rotationsX.Evaluate(normalizedTime, rotationXRandom);
                rotationsY.Evaluate(normalizedTime, rotationYRandom);
            }
            ColorRGBA32 colors[4];
            if (!constantColor)
                startColor.Evaluate4(colors, times, colorRandom);

            for (size_t k = 0; k < 4 && i + k < writeEnd; ++k)
            {
                const size_t p = i + k;
                const uint32_t seed = seeds[k];
                // The setting is the share of particles whose rotation is reversed. At 0.25, a
                // seed value of 0.1 gives -1 and 0.6 gives 1; at 1 every particle is reversed, as
                // the seed value never exceeds 1. Taking it from the seed costs no draw.
                const float sign = randomizeRotationDirection < ParticleRandomFromSeed(seed, kParticleRandomRotationDirection) ? 1.0f : -1.0f;
                particles.randomSeed[p] = seed;
                // Stored as an inverse: a lifetime of 5 with a scale of 0.5 gives 1 / 2.5 = 0.4.
                // The floor is applied after the scale, so a scale of 0 on a finite lifetime can't
                // divide by zero and the inverse stays at about 100000 or below. An infinite
                // lifetime with a positive scale stores 0.
                particles.invStartLifetime[p] = 1.0f / std::max(lifetimes[k] * span.lifetimeScale, 0.00001f);
                particles.agePercent[p] = 0.0f;
                particles.position[0][p] = span.position.x;
                particles.position[1][p] = span.position.y;
                particles.position[2][p] = span.position.z;
                particles.velocity[0][p] = velocity.x;
                particles.velocity[1][p] = velocity.y;
                particles.velocity[2][p] = velocity.z;
                for (int c = 0; c < 3; ++c)
                    particles.animatedVelocity[c][p] = 0.0f;
                const float size = sizes[k];
                // The drawn size is raised to at least 0 before scaling; the override scale itself
                // is not limited.
                particles.startSize[0][p] = std::max(0.0f, size) * span.sizeScale.x;
                if (sizes3D)
                {
                    // If the particles store three sizes but size3D is off, the single drawn size
                    // fills every axis, each still multiplied by its own component of the scale.
                    particles.startSize[1][p] = std::max(0.0f, drawsSizeYZ ? sizesY[k] : size) * span.sizeScale.y;
                    particles.startSize[2][p] = std::max(0.0f, drawsSizeYZ ? sizesZ[k] : size) * span.sizeScale.z;
                }
                if (particles.hasCurrentSize)
                    for (int c = 0; c < (sizes3D ? 3 : 1); ++c)
                        particles.currentSize[c][p] = particles.startSize[c][p];
                // The override is added before the sign, so it is reversed along with the drawn
                // angle: 30 plus 10 with a sign of -1 gives -40. Component 2 is written for every
                // particle, unlike the other two.
                particles.rotation[2][p] = (rotations[k] + span.rotation.z) * sign;
                if (rotations3D)
                {
                    // With rotation3D off, x and y become 0 and the x and y parts of the span's
                    // rotation are dropped too.
                    particles.rotation[0][p] = rotation3D ? ((drawsRotationXY ? rotationsX[k] : 0.0f) + span.rotation.x) * sign : 0.0f;
                    particles.rotation[1][p] = rotation3D ? ((drawsRotationXY ? rotationsY[k] : 0.0f) + span.rotation.y) * sign : 0.0f;
                }
                const ColorRGBA32 c = constantColor ? fixedColors[k] : colors[k];
                particles.color[p] = ColorRGBA32(MultiplyColorByte(c.r, span.color.r), MultiplyColorByte(c.g, span.color.g),
                    MultiplyColorByte(c.b, span.color.b), MultiplyColorByte(c.a, span.color.a))
                                         .GetUInt32();
                // Without 3D rotation only component 2 is touched, matching the rotation written
                // above.
                if (particles.hasAngularVelocity)
                    for (int a = rotations3D ? 0 : 2; a < 3; ++a)
                        particles.angularVelocity[a][p] = 0.0f;
                if (particles.hasInheritedVelocity)
                    for (int a = 0; a < 3; ++a)
                        particles.inheritedVelocity[a][p] = 0.0f;
                if (particles.hasVelocityScale)
                    particles.velocityScale[p] = 1.0f;
                if (particles.hasAxisOfRotation)
                {
                    particles.axisOfRotation[0][p] = axis.x;
                    particles.axisOfRotation[1][p] = axis.y;
                    particles.axisOfRotation[2][p] = axis.z;
                }
                // The signed group is converted modulo 2^32, so a seed that was held as a negative
                // int32_t comes back with its original bits.
                if (particles.hasTrailStream)
                    particles.trailStream[p] = uint32_t(span.ribbonGroup);
            }
        }
    }
    random.Store(m_Random);
}

// Differs from the span pass in drawing lifetimes first, so that a group can be dropped before
// anything else is drawn for it. Velocity is again the unit direction, or zero for a direction of
// practically no length.
void InitialModule::InitializeParticlesWithOffsets(ParticleArrays& particles, size_t& writeIndex, const OffsetBatch& batch, float normalizedTime,
    const Vector3f& position, const Vector3f& direction, const Vector3f& emitterVelocity)
{
    const float lengthSquared = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    const Vector3f velocity = lengthSquared > 1e-30f ? direction * (1.0f / std::sqrt(lengthSquared)) : Vector3f(0.0f, 0.0f, 0.0f);
    const bool sizes3D = particles.has3DSize != 0;
    const bool rotations3D = particles.has3DRotation != 0;
    for (size_t group = 0; group < batch.count; group += 4)
    {
        float lifetimeRandom[4];
        m_Random.GetFloat(lifetimeRandom);
        float lifetime[4];
        EvaluateStartValues(startLifetime, normalizedTime, lifetimeRandom, lifetime);
        float remaining[4];
        bool anyAlive = false;
        for (size_t k = 0; k < 4; ++k)
        {
            lifetime[k] = std::max(lifetime[k], 0.000001f);
            const size_t n = group + k;
            // With firstIndex 0.5 and spacing 0.1, particle 2 has lived 0.25 seconds on top of
            // elapsed. For an elapsed time of 1 and a lifetime of 5, that leaves 3.75 seconds.
            const float lived = uint64_t(n) < batch.spacedCount ? (batch.firstIndex + float(n)) * batch.spacing : 0.0f;
            remaining[k] = lifetime[k] - batch.elapsed - lived;
            anyAlive = anyAlive || remaining[k] > 0.0f;
        }
        // A dropped group has used one lifetime draw and nothing more, and writeIndex stays put,
        // so the next surviving group takes its slots and no gap forms.
        if (!anyAlive)
            continue;
        uint32_t seeds[4];
        float sizeRandom[4], sizeYRandom[4] = {}, sizeZRandom[4] = {}, rotationRandom[4], rotationXRandom[4] = {}, rotationYRandom[4] = {}, colorRandom[4];
        m_Random.Get(seeds);
        m_Random.GetFloat(sizeRandom);
        if (sizes3D && size3D)
        {
            m_Random.GetFloat(sizeYRandom);
            m_Random.GetFloat(sizeZRandom);
        }
        m_Random.GetFloat(rotationRandom);
        if (rotations3D && rotation3D)
        {
            m_Random.GetFloat(rotationXRandom);
            m_Random.GetFloat(rotationYRandom);
        }
        m_Random.GetFloat(colorRandom);
        float size[4], sizeY[4], sizeZ[4], rotation[4], rotationX[4] = {}, rotationY[4] = {};
        EvaluateStartValues(startSize, normalizedTime, sizeRandom, size);
        if (sizes3D && size3D)
        {
            EvaluateStartValues(startSizeY, normalizedTime, sizeYRandom, sizeY);
            EvaluateStartValues(startSizeZ, normalizedTime, sizeZRandom, sizeZ);
        }
        else
        {
            // The single size stands in for y and z, so the writes below need no case of their own
            // when size3D is off.
            std::copy(size, size + 4, sizeY);
            std::copy(size, size + 4, sizeZ);
        }
        EvaluateStartValues(startRotation, normalizedTime, rotationRandom, rotation);
        if (rotations3D && rotation3D)
        {
            EvaluateStartValues(startRotationX, normalizedTime, rotationXRandom, rotationX);
            EvaluateStartValues(startRotationY, normalizedTime, rotationYRandom, rotationY);
        }
        ColorRGBA32 colors[4];
        const float times[4] = { normalizedTime, normalizedTime, normalizedTime, normalizedTime };
        startColor.Evaluate4(colors, times, colorRandom);

        // A surviving group is written whole, including members that have already outlived their
        // lifetime. The last group is cut to the batch: with a count of 10 it writes 2.
        const size_t written = std::min<size_t>(4, batch.count - group);
        for (size_t k = 0; k < written; ++k)
        {
            const size_t p = writeIndex + k;
            const uint32_t seed = seeds[k];
            const float sign = randomizeRotationDirection < ParticleRandomFromSeed(seed, kParticleRandomRotationDirection) ? 1.0f : -1.0f;
            particles.randomSeed[p] = seed;
            particles.invStartLifetime[p] = 1.0f / lifetime[k];
            // With 3.75 of 5 seconds remaining this is 25. A member already past its end gets more
            // than 100: a lifetime of 2 with -0.5 remaining gives 125.
            particles.agePercent[p] = 100.0f * (1.0f - remaining[k] / lifetime[k]);
            for (int c = 0; c < 3; ++c)
            {
                particles.position[c][p] = position[c];
                particles.velocity[c][p] = velocity[c];
                particles.animatedVelocity[c][p] = 0.0f;
            }
            particles.startSize[0][p] = std::max(0.0f, size[k]);
            if (sizes3D)
            {
                particles.startSize[1][p] = std::max(0.0f, sizeY[k]);
                particles.startSize[2][p] = std::max(0.0f, sizeZ[k]);
            }
            if (particles.hasCurrentSize)
                for (int c = 0; c < (sizes3D ? 3 : 1); ++c)
                    particles.currentSize[c][p] = particles.startSize[c][p];
            particles.rotation[2][p] = rotation[k] * sign;
            if (rotations3D)
            {
                particles.rotation[0][p] = rotation3D ? rotationX[k] * sign : 0.0f;
                particles.rotation[1][p] = rotation3D ? rotationY[k] * sign : 0.0f;
            }
            particles.color[p] = colors[k].GetUInt32();
            if (particles.hasAngularVelocity)
                for (int a = rotations3D ? 0 : 2; a < 3; ++a)
                    particles.angularVelocity[a][p] = 0.0f;
            if (particles.hasInheritedVelocity)
                for (int a = 0; a < 3; ++a)
                    particles.inheritedVelocity[a][p] = emitterVelocity[a];
            if (particles.hasVelocityScale)
                particles.velocityScale[p] = 1.0f;
            if (particles.hasAxisOfRotation)
            {
                particles.axisOfRotation[0][p] = 0.0f;
                particles.axisOfRotation[1][p] = 0.0f;
                particles.axisOfRotation[2][p] = 1.0f;
            }
        }
        // The caller learns from this how many particles were stored: a batch of 10 whose first
        // group was dropped advances it by 4 + 2 = 6.
        writeIndex += written;
    }
}

// The modifier is only tested for zero here, not multiplied in; ApplyGravity does the scaling.
Vector3f InitialModule::GetGravity() const
{
    if (gravityModifier.GetScalar() == 0.0f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    if (PhysicsModuleInterface* physics = GetPhysicsModule())
        return physics->GetGravity();
    // The atomic exchange returns the old value, so if several threads get here at once exactly
    // one of them sees false and logs.
    if (!s_GravityWarningLogged.exchange(true))
        LogMessage("The ParticleSystem uses a gravityModifier, but the Physics Module is stripped, so using a default value  of 9.81m/sec/sec for "
                   "gravity. Disable stripping in Player Settings to fix this.",
            0, "", __LINE__, 0x200);
    return Vector3f(0.0f, -9.81f, 0.0f);
}

void InitialModule::ApplyGravity(ParticleArrays& particles, size_t first, size_t end, float dt, float normalizedTime, const Matrix4x4f& worldToLocal,
    bool worldSpace) const
{
    if (gravityModifier.GetScalar() == 0.0f)
        return;
    Vector3f gravity = GetGravity();
    if (!worldSpace)
        gravity = worldToLocal.MultiplyVector3(gravity);
    const uint16_t mode = gravityModifier.GetMode();
    const auto add = [&particles](size_t i, const Vector3f& delta) {
        particles.velocity[0][i] += delta.x;
        particles.velocity[1][i] += delta.y;
        particles.velocity[2][i] += delta.z;
    };
    // In these two modes the modifier is the same for every particle, so one velocity change is
    // computed and added to all. Gravity of -9.81, a modifier of 2 and a dt of 0.02 change y by
    // -0.3924.
    if (mode == kMinMaxCurveConstant || mode == kMinMaxCurveCurve)
    {
        // Compares the squared length, so gravity no longer than 0.0001 is treated as none.
        if (gravity.x * gravity.x + gravity.y * gravity.y + gravity.z * gravity.z <= 1e-8f)
            return;
        const Vector3f delta = gravity * (EvaluateMinMaxCurve(gravityModifier, normalizedTime, 1.0f) * dt);
        for (size_t i = first; i < end; ++i)
            add(i, delta);
        return;
    }
    // Two-value modes: each particle's own blend, derived from its seed.
    for (size_t i = first; i < end; ++i)
    {
        // The seed doesn't change between updates, so a particle keeps the same blend between the
        // two values without storing it. The purpose constant differs from the one for the
        // rotation sign, which gives the two separate values.
        const float r = ParticleRandomFromSeed(particles.randomSeed[i], kParticleRandomGravityModifier);
        add(i, gravity * (EvaluateMinMaxCurve(gravityModifier, normalizedTime, r) * dt));
    }
}

const char* InitialModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void InitialModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < kPropertyCount; ++i)
    {
        // The hash covers the name without its terminating zero. The last field is true for index
        // 0, the on/off looping property, and false for all the numeric ones.
        const uint32_t hash = CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i])));
        out.push_back(ParticleModuleProperty { hash, i, i == 0 });
    }
}

namespace
{
// The curve of properties 3 to 18 and 28, 29 (scalar for odd indices from 3).
template<typename Module>
auto PropertyCurve(Module& module, int index) -> decltype(&module.startLifetime)
{
    // The order must follow kPropertyNames, where each curve has two neighbouring entries. Indices
    // 9 and 10 both give (index - 3) / 2 = 3, which is startSizeY. As a template on the module
    // type, it returns a const pointer to the getter and a writable one to the setter.
    decltype(&module.startLifetime) const curves[8] = { &module.startLifetime, &module.startSpeed, &module.startSize, &module.startSizeY, &module.startSizeZ,
        &module.startRotationX, &module.startRotationY, &module.startRotation };
    if (index >= 3 && index <= 18)
        return curves[(index - 3) / 2];
    if (index == 28 || index == 29)
        return &module.gravityModifier;
    return nullptr;
}

bool IsScalarProperty(int index)
{
    // Meaningful only for indices that PropertyCurve maps to a curve; 29 falls through to false
    // and so means the minimum value.
    return index >= 3 && index <= 18 ? (index % 2) == 1 : index == 28;
}
}

float InitialModule::GetAnimatedProperty(const ParticleSystemSettings& settings, int index) const
{
    if (index == 0)
        return settings.looping ? 1.0f : 0.0f;
    if (index == 1)
        return settings.simulationSpeed;
    if (index == 2)
        return settings.startDelay.GetScalar();
    if (const MinMaxCurve* curve = PropertyCurve(*this, index))
        return IsScalarProperty(index) ? curve->GetScalar() : curve->GetMinScalar();
    if (index >= 19 && index <= 26)
    {
        const ColorRGBA& color = index <= 22 ? startColor.GetMinColor() : startColor.GetMaxColor();
        // Both colours use the same channel arithmetic: index 24 gives 5 % 4 = 1, the green of the
        // maximum colour.
        return color[(index - 19) % 4];
    }
    if (index == 27)
        return randomizeRotationDirection;
    return 0.0f;
}

void InitialModule::SetAnimatedProperty(ParticleSystemSettings& settings, int index, float value)
{
    if (index == 0)
    {
        // Animation delivers a float, so anything within 0.001 of zero counts as off.
        settings.looping = (value > 0.001f || value < -0.001f) ? 1 : 0;
        return;
    }
    if (index == 1)
    {
        settings.simulationSpeed = std::clamp(value, 0.0f, 100.0f);
        return;
    }
    if (index == 2)
    {
        // The start delay's own rule: constants not below 0.
        settings.startDelay.SetScalar(value < 0.0f ? 0.0f : value);
        settings.startDelay.SetOptimized(settings.startDelay.RebuildOptimizedCurves());
        return;
    }
    if (MinMaxCurve* curve = PropertyCurve(*this, index))
    {
        if (IsScalarProperty(index))
            curve->SetScalar(value);
        else
            curve->SetMinScalar(value);
    }
    else if (index >= 19 && index <= 26)
    {
        // Works on a copy and hands it back through the setter, which leaves the other three
        // channels as they were. Colours return early because Clamp has no rule for them.
        ColorRGBA color = index <= 22 ? startColor.GetMinColor() : startColor.GetMaxColor();
        color[(index - 19) % 4] = value;
        if (index <= 22)
            startColor.SetMinColor(color);
        else
            startColor.SetMaxColor(color);
        return;
    }
    else if (index == 27)
    {
        // Stored unlimited for a moment; the Clamp call at the end brings it into 0 to 1.
        randomizeRotationDirection = value;
    }
    else
    {
        return;
    }
    // Applies every range and rebuilds every curve of the module, not just the one changed. A
    // gravity value from old data that Transfer kept outside the range is therefore limited by the
    // first such write, whichever property it was for.
    Clamp();
}
