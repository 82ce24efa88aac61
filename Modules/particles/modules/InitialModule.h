#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/MinMaxGradient.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Random.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Matrix4x4f;
struct ParticleArrays;
struct ParticleSystemParticle;
struct ParticleSystemSettings;

// The start values of new particles (lifetime, speed, colour, size, rotation), the
// particle limit and the gravity modifier, with the generator every start value is
// drawn from. First in every module block and always enabled. Runs inside its
// system's update; setters from outside sync the system's jobs first.
class InitialModule : public ParticleSystemModule
{
public:
    static constexpr int kPropertyCount = 30;

    explicit InitialModule(MemoryLabel label = kMemParticles);

    // Every default: lifetime and speed 5, size 1, no rotation, white, no gravity,
    // 1000 particles, and the emission overrides back to neutral.
    void ResetDefaults();
    // The four generators from the system's seed (slot k from seed + 367 k).
    void ResetRandomSeed(uint32_t seed) { m_Random.InitState(seed); }
    // The overrides a sub-emitter's children are emitted with.
    void SetEmitOverrides(ColorRGBA32 color, const Vector3f& sizeScale, const Vector3f& rotation, const Vector3f& rotationAxis, int32_t ribbonGroup,
        float lifetimeScale);
    // The ranges of the stored values, applied after every transfer and setter.
    void Clamp();

    // The gravity of this update: zero when the modifier's scalar is 0 (physics is not
    // asked), else the physics module's, or (0, -9.81, 0) with a one-time warning when
    // there is no physics module.
    Vector3f GetGravity() const;
    // velocity += gravity x modifier x dt for particles first..end; worldToLocal turns
    // the gravity into the simulation space unless worldSpace. normalizedTime is the
    // system's time over its duration.
    void ApplyGravity(ParticleArrays& particles, size_t first, size_t end, float dt, float normalizedTime, const Matrix4x4f& worldToLocal,
        bool worldSpace) const;

    // Start values of the new particles first..end (first a multiple of 4; the spare
    // slots of the last group are written too): seed, lifetime, size, rotation and
    // colour drawn from the module's generator at the normalised emission time, at the
    // emit position with the normalised emit direction (the start speed is applied by
    // the caller once the particles are placed), the emission overrides applied.
    void InitializeParticles(ParticleArrays& particles, size_t first, size_t end, const Vector3f& position, const Vector3f& direction,
        float normalizedTime);
    // InitializeParticles for several emissions that follow each other, each span with
    // its own place, direction and overrides (instead of the module's): each span's
    // draws start a group of four of their own, as one call per span would.
    struct EmitSpan
    {
        size_t first = 0;
        size_t end = 0;
        Vector3f position;
        Vector3f direction;
        ColorRGBA32 color;
        Vector3f sizeScale;
        Vector3f rotation;
        Vector3f rotationAxis;
        float lifetimeScale = 1.0f;
        // The trail ribbon the particles join (a sub-emitter parent's seed), written
        // while the particles keep the stream.
        int32_t ribbonGroup = 0;
        // Set when direction is already the unit velocity this pass would make of it.
        bool directionNormalized = false;
    };
    void InitializeParticleSpans(ParticleArrays& particles, const EmitSpan* spans, size_t spanCount, float normalizedTime);

    // The start values of a script's emission for every value the script did not give
    // (given: the emit parameters' flags), in this order over all count records: the
    // emitter's translation, its z axis as the velocity (not normalised), the axis
    // (0, 0, 1) when the particles keep one, the start rotation (z, y, x drawn in that
    // order when the particles rotate in 3D and rotation3D is set, else z alone), no
    // spin, the start size (z, y, x drawn likewise, else x for all three; not below 0),
    // the start colour, a raw seed and the start lifetime (at least 0.00001, as the
    // remaining lifetime too). A given start lifetime becomes the remaining one. Curves
    // are evaluated at normalizedTime with one draw per record; no rotation sign,
    // override or scale is applied.
    void FillScriptEmitRecords(ParticleSystemParticle* records, size_t count, const uint8_t* given, const Matrix4x4f& emitter, float normalizedTime,
        bool hasAxisOfRotation, bool rotates3D, bool sizes3D);

    // A batch emitted earlier and now caught up on at once: particle k (from 0) has
    // lived elapsed + (firstIndex + k) x spacing seconds while k is below spacedCount,
    // else elapsed alone. Writes up to count particles at writeIndex, which advances by
    // the particles written: a group of four whose members have all outlived their
    // drawn lifetime is dropped, only its lifetimes drawn. The lifetime is drawn before
    // the seed; no emission overrides apply; the inherited-velocity streams get
    // emitterVelocity. The storage must hold writeIndex + count particles.
    struct OffsetBatch
    {
        float elapsed = 0.0f;
        float firstIndex = 0.0f;
        float spacing = 0.0f;
        size_t count = 0;
        uint64_t spacedCount = 0;
    };
    void InitializeParticlesWithOffsets(ParticleArrays& particles, size_t& writeIndex, const OffsetBatch& batch, float normalizedTime,
        const Vector3f& position, const Vector3f& direction, const Vector3f& emitterVelocity);

    // Animated properties 0 to 29; 0 to 2 are the system's settings (looping,
    // simulation speed, start delay). Unknown indices read 0 and write nothing.
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(const ParticleSystemSettings& settings, int index) const;
    void SetAnimatedProperty(ParticleSystemSettings& settings, int index, float value);

    MinMaxCurve startLifetime;
    MinMaxCurve startSpeed;
    MinMaxGradient startColor;
    MinMaxCurve startSize;
    MinMaxCurve startSizeY;
    MinMaxCurve startSizeZ;
    MinMaxCurve startRotationX;
    MinMaxCurve startRotationY;
    MinMaxCurve startRotation;
    MinMaxCurve gravityModifier;
    float randomizeRotationDirection;
    int32_t maxNumParticles;
    uint8_t size3D;
    uint8_t rotation3D;

    Rand4 m_Random;
    ColorRGBA32 m_EmitColor;
    Vector3f m_EmitSizeScale;
    Vector3f m_EmitRotation;
    Vector3f m_EmitRotationAxis;
    float m_EmitLifetimeScale;
    int32_t m_EmitRibbonGroup;
    // The "inheritVelocity" of data older than version 2, read for the component's
    // upgrade into the inherit-velocity module; -1 when none was read.
    float m_LegacyInheritVelocity;

    static const char* GetTypeString() { return "InitialModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// A value derived from a particle's seed for one purpose, without a stored draw.
float ParticleRandomFromSeed(uint32_t seed, uint32_t purpose);
constexpr uint32_t kParticleRandomRotationDirection = 0xFF2BB1A4u;
constexpr uint32_t kParticleRandomGravityModifier = 0xE2B7C3C3u;

template<typename TransferFunction>
void InitialModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    m_Enabled = 1;
    TransferEnabled(transfer);
    transfer.Transfer(startLifetime, "startLifetime");
    transfer.Transfer(startSpeed, "startSpeed");
    transfer.Transfer(startColor, "startColor");
    transfer.Transfer(startSize, "startSize");
    transfer.Transfer(startSizeY, "startSizeY");
    transfer.Transfer(startSizeZ, "startSizeZ");
    transfer.Transfer(startRotationX, "startRotationX");
    transfer.Transfer(startRotationY, "startRotationY");
    transfer.Transfer(startRotation, "startRotation");
    transfer.Transfer(randomizeRotationDirection, "randomizeRotationDirection");
    transfer.Transfer(maxNumParticles, "maxNumParticles");
    bool flag = size3D != 0;
    transfer.Transfer(flag, "size3D");
    size3D = flag ? 1 : 0;
    flag = rotation3D != 0;
    transfer.Transfer(flag, "rotation3D");
    rotation3D = flag ? 1 : 0;
    transfer.Align();
    bool plainGravity = false;
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.IsVersionAtMost(1))
        {
            float inheritVelocity = 0.0f;
            transfer.Transfer(inheritVelocity, "inheritVelocity");
            if (transfer.DidReadLastField())
                m_LegacyInheritVelocity = inheritVelocity;
        }
        plainGravity = transfer.IsVersionAtMost(2);
    }
    if (plainGravity)
    {
        // Version 2 and older: one float.
        float gravity = 0.0f;
        transfer.Transfer(gravity, "gravityModifier");
        if (transfer.DidReadLastField())
            gravityModifier.Reset(kMinMaxCurveConstant, gravity);
        else
            plainGravity = false;
    }
    else
    {
        transfer.Transfer(gravityModifier, "gravityModifier");
    }
    // The old float is taken as it was stored: the range applies to the curve form only.
    const float storedGravity = gravityModifier.GetScalar();
    Clamp();
    if (plainGravity)
        gravityModifier.Reset(kMinMaxCurveConstant, storedGravity);
}
