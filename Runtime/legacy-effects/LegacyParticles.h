#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

// The legacy particle family: an emitter owns its particles; an optional animator on the
// same GameObject ages, moves and colours them; a renderer draws them. Main thread only.

// One particle, in the emitter's simulation space (world, or the emitter's local space).
// A colour channel of 0 to 1 as a byte, rounded; below 0, and what is not a number (a
// script's NaN), gives 0, above 1 gives 255.
inline uint8_t LegacyColorChannelByte(float value)
{
    return value > 0.0f ? uint8_t((value < 1.0f ? value : 1.0f) * 255.0f + 0.5f) : uint8_t(0);
}

struct LegacyParticle
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float rotation;        // radians
    float angularVelocity; // radians per second
    float energy;          // remaining life in seconds; dead at 0 or below
    float startEnergy;
    uint8_t color[4];      // r, g, b, a
};
static_assert(sizeof(LegacyParticle) == 48, "legacy particles are plain 48-byte records");

// An emitter's particles, under the "Particles" label, in storage the array itself asks
// to be 16-byte aligned (not left to how the allocator happens to round), growth,
// reserves and copies included.
typedef dynamic_array<LegacyParticle, 16> LegacyParticleArray;

// A particle as scripts exchange it (60 bytes, no gaps): angles in degrees, colour
// channels 0 to 1.
struct LegacyScriptParticle
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float rotation;
    float angularVelocity;
    float energy;
    float startEnergy;
    float color[4];
};
static_assert(sizeof(LegacyScriptParticle) == 60, "script particles are 60-byte records");

// No emitter holds more particles.
constexpr int32_t kMaxLegacyParticles = 16250;

// What an emitter hands its animator, collider and renderer.
struct ParticleEmitterInfo
{
    Vector3f boundsMin = Vector3f(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
    Vector3f boundsMax = -Vector3f(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
    float maxSize = 0.0f;
    float maxParticleSize = 0.0f;
    float maxEnergy = 0.0f;
    bool useWorldSpace = false;
    bool emitted = false;
    bool emitting = false;

    void ResetBounds();
    // Inline: the animator and the collider extend once per particle.
    void Extend(const Vector3f& p)
    {
        boundsMin = Vector3f(std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), std::min(boundsMin.z, p.z));
        boundsMax = Vector3f(std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), std::max(boundsMax.z, p.z));
    }
};

// Marsaglia's xorshift128: the legacy particles' random numbers, one static generator per
// class (seeds 2 animator, 3 ellipsoid emitter, 4 mesh emitter, 5 emission rate),
// restarted after every integrated scene load.
struct XorShift128
{
    uint32_t x = 0, y = 0, z = 0, w = 0;

    explicit XorShift128(uint32_t seed) { Seed(seed); }
    void Seed(uint32_t seed)
    {
        x = seed;
        y = x * 1812433253u + 1u;
        z = y * 1812433253u + 1u;
        w = z * 1812433253u + 1u;
    }
    uint32_t Next()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    // 0 to 1, both included: the low 23 bits times the float of bits 0x34000001.
    float NextFloat()
    {
        const uint32_t bits = 0x34000001u;
        return float(Next() & 0x7FFFFFu) * std::bit_cast<float>(bits);
    }
    // a·u + b·(1 − u) with the next float u.
    float Range(float a, float b)
    {
        const float u = NextFloat();
        return a * u + b * (1.0f - u);
    }
};

// The single-precision π of the family's degree conversions.
constexpr float kLegacyParticlePi = 3.1415927f;
// The family's angle conversions, step by step in single precision (one folded factor
// rounds differently in the last bit): degrees / 360 * 2 * pi, radians * 0.5 / pi * 360.
inline float LegacyDegreesToRadians(float degrees) { return degrees / 360.0f * 2.0f * kLegacyParticlePi; }
inline float LegacyRadiansToDegrees(float radians) { return radians * 0.5f / kLegacyParticlePi * 360.0f; }

class ParticleAnimator;

// The abstract emitter (class 88): emission settings, the timed and scripted emission,
// the particle array and the update list of all emitters. A Component with its own
// enabled flag.
class ParticleEmitter : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 88;

    ParticleEmitter(MemoryLabel label, CreationMode mode);
    ~ParticleEmitter() override;
    void Awake(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    bool HasEnabledFlag() override { return true; }
    bool GetEnabled() override { return m_Enabled; }
    void SetEnabled(bool value) override { m_Enabled = value; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Fills particles firstIndex … end of the array (zero-filled) and extends the bounds.
    virtual void InitNewParticles(LegacyParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation, size_t firstIndex) = 0;

    // One emitter's frame step (emission, animator, collider, renderer bounds).
    void UpdateEmitter(float deltaTime);
    void TimedEmit(float deltaTime);
    // A count of 0 or below emits nothing.
    void EmitParticles(int32_t count, float inverseDeltaTime);
    void EmitSingle(const Vector3f& position, const Vector3f& velocity, float size, float energy, const ColorRGBA& color, float rotationDegrees,
        float angularVelocityDegrees);
    // Replaces the particles by the records with energy above 0 (at most 16250; more is
    // an error); the bounds include every record's position.
    void SetParticles(const LegacyScriptParticle* records, int32_t count);
    // Particles first … first + count − 1; false (an error logged) outside the array.
    bool ReadParticles(LegacyScriptParticle* out, int32_t first, int32_t count) const;
    void ResetEmitterPosition();
    void SetEmit(bool emit);
    bool GetEmit() const { return m_Emit; }
    void ClearParticles();
    void SyncUpdateListMembership();
    bool IsInUpdateList() const { return m_Linked; }

    // Start energy from Range(minEnergy, maxEnergy) clamped to [0, 1e20]; energy that plus
    // deltaTime + 0.001.
    void InitParticleEnergy(XorShift128& generator, LegacyParticle& particle, float deltaTime) const;

    LegacyParticleArray& GetParticles() { return m_Particles; }
    const LegacyParticleArray& GetParticles() const { return m_Particles; }
    ParticleEmitterInfo& GetInfo() { return m_Info; }
    const Vector3f& GetEmitterPosition() const { return m_EmitterPosition; }
    const Vector3f& GetPreviousEmitterPosition() const { return m_PreviousEmitterPosition; }
    float GetEmissionAccumulator() const { return m_EmissionAccumulator; }

    float minSize = 0.1f, maxSize = 0.1f;
    float minEnergy = 3.0f, maxEnergy = 3.0f;
    float minEmission = 50.0f, maxEmission = 50.0f;
    float emitterVelocityScale = 0.05f;
    Vector3f worldVelocity{0, 0, 0};
    Vector3f localVelocity{0, 0, 0};
    Vector3f tangentVelocity{0, 0, 0};
    Vector3f rndVelocity{0, 0, 0};
    bool useWorldSpace = true;
    bool rndRotation = false;
    float rndAngularVelocity = 0.0f;
    float angularVelocity = 0.0f;
    bool m_OneShot = false;

protected:
    // The emitter's frame delta time for new particles.
    static float FrameDeltaTime();

    Vector3f m_EmitterPosition{0, 0, 0};
    Vector3f m_PreviousEmitterPosition{0, 0, 0};
    LegacyParticleArray m_Particles;
    ParticleEmitterInfo m_Info;
    float m_EmissionAccumulator = 0.0f;
    bool m_Enabled = true;
    bool m_Emit = true;
    bool m_FirstEmissionPending = true;

private:
    friend void UpdateLegacyParticleEmitters();
    void Link();
    void Unlink();
    bool CanUpdate();

    ParticleEmitter* m_Previous = nullptr;
    ParticleEmitter* m_Next = nullptr;
    bool m_Linked = false;
};

// Every linked emitter of an active GameObject that is enabled, in the order they were
// linked; nothing outside play or below 0.0001 s of frame time.
void UpdateLegacyParticleEmitters();
// The number of linked emitters (for tests).
size_t GetLegacyParticleEmitterCount();
// Restores the emission, ellipsoid, mesh and animator generators' seeded states.
void ReseedLegacyParticleGenerators();
XorShift128& GetEllipsoidEmitterGenerator();
XorShift128& GetParticleAnimatorGenerator();
XorShift128& GetMeshEmitterGenerator();

void RegisterParticleEmitterType();
