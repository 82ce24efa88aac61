/*
 * Gives new legacy particles their starting position, velocity, spin, colour and size inside a
 * scaled and rotated ball. InitNewParticles walks the newly added particles and widens the
 * emitter's bounds with each position that InitParticle produced. The random numbers come from one
 * generator shared by the emitters of this class and reseeded on scene load, so the number and
 * order of draws per particle decide what later particles look like.
 */
#include "Runtime/legacy-effects/EllipsoidParticleEmitter.h"

#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <cmath>

namespace
{
constexpr float kTwoPi = 6.2831855f;

void ReseedEllipsoidGenerator()
{
    // A fixed seed makes the random sequence start over in the same way after each scene load.
    GetEllipsoidEmitterGenerator().Seed(3);
}

// Normalised, or zero when not longer than 0.00001.
Vector3f NormalizedOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length > 0.00001f ? v / length : Vector3f(0, 0, 0);
}
} // namespace

TypeRecord EllipsoidParticleEmitter::s_TypeRecord;

EllipsoidParticleEmitter::EllipsoidParticleEmitter(MemoryLabel label, CreationMode mode) : ParticleEmitter(label, mode) {}

EllipsoidParticleEmitter::~EllipsoidParticleEmitter() = default;

void EllipsoidParticleEmitter::InitNewParticles(LegacyParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation, size_t firstIndex)
{
    const float deltaTime = FrameDeltaTime();
    // Particles before firstIndex are already alive and stay untouched; with firstIndex at the
    // array's size nothing happens.
    for (size_t i = firstIndex; i < particles.size(); ++i)
    {
        InitParticle(particles[i], velocity, rotation, deltaTime);
        m_Info.Extend(particles[i].position);
    }
}

void EllipsoidParticleEmitter::InitParticle(LegacyParticle& p, const Vector3f& velocity, const Matrix3x3f& rotation, float deltaTime)
{
    XorShift128& random = GetEllipsoidEmitterGenerator();
    InitParticleEnergy(random, p, deltaTime);
    // Starts at the emitter's previous position and adds a random part of its movement, so a fast
    // emitter leaves a trail instead of one clump per frame.
    p.position = m_PreviousEmitterPosition;
    p.position += velocity * random.Range(0.0f, deltaTime);
    p.position += (m_EmitterPosition - m_PreviousEmitterPosition) * random.NextFloat();

    // A height drawn evenly from -1 to 1 with a random angle gives directions spread evenly over
    // the sphere. A height of 0.6 leaves a circle of radius 0.8.
    const float z = 1.0f - 2.0f * random.NextFloat();
    const float angle = random.Range(0.0f, kTwoPi);
    const float r = std::sqrt(1.0f - z * z);
    const Vector3f direction(std::cos(angle) * r, std::sin(angle) * r, z);
    // The cube root spreads particles evenly by volume instead of crowding them at the centre. The
    // minimum range is therefore a fraction of volume, not of radius: 0.125 keeps the inner half
    // of each radius empty.
    const float s = std::pow(random.Range(m_MinEmitterRange, 1.0f), 0.33333334f);
    const Vector3f offset = Vector3f(direction.x * m_Ellipsoid.x, direction.y * m_Ellipsoid.y, direction.z * m_Ellipsoid.z) * s;
    p.position += rotation.MultiplyVector3(offset);

    p.velocity = velocity;
    const float zr = 1.0f - 2.0f * random.NextFloat();
    const float angleR = kTwoPi * (1.0f - random.NextFloat());
    const float rr = std::sqrt(1.0f - zr * zr);
    const float sr = std::pow(random.NextFloat(), 0.33333334f);
    p.velocity += rotation.MultiplyVector3(
        Vector3f(std::cos(angleR) * rr * sr * rndVelocity.x, std::sin(angleR) * rr * sr * rndVelocity.y, zr * sr * rndVelocity.z));

    p.rotation = rndRotation ? kTwoPi * (1.0f - random.NextFloat()) : 0.0f;
    // Adds a random amount between minus and plus rndAngularVelocity, then turns degrees into
    // radians. With 90, a spread of 30 and u = 0.25 the result is 90 + 22.5 - 7.5 = 105 degrees,
    // about 1.83 radians.
    const float u = random.NextFloat();
    p.angularVelocity = (angularVelocity + rndAngularVelocity * (1.0f - u) - rndAngularVelocity * u) / 360.0f * 2.0f * kLegacyParticlePi;

    // The offset is still in unrotated space, so each direction is rotated when it is added below.
    // A particle exactly at the centre gets zero vectors here and no tangential velocity.
    const Vector3f t1 = NormalizedOrZero(Vector3f(offset.z, 0.0f, -offset.x));
    const Vector3f t2 = NormalizedOrZero(Vector3f(offset.x, 0.0f, -offset.y));
    const Vector3f t3 = NormalizedOrZero(offset);
    p.velocity += rotation.MultiplyVector3(t1 * tangentVelocity.x) + rotation.MultiplyVector3(t2 * tangentVelocity.y) +
                  rotation.MultiplyVector3(t3 * tangentVelocity.z);

    p.color[0] = p.color[1] = p.color[2] = p.color[3] = 255;
    p.size = random.Range(minSize, maxSize);
}

template<class TransferFunction>
void EllipsoidParticleEmitter::Transfer(TransferFunction& transfer)
{
    ParticleEmitter::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Ellipsoid, "m_Ellipsoid");
    transfer.Transfer(m_MinEmitterRange, "m_MinEmitterRange");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(EllipsoidParticleEmitter)

void RegisterEllipsoidParticleEmitterType()
{
    if (EllipsoidParticleEmitter::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&EllipsoidParticleEmitter::s_TypeRecord, &ParticleEmitter::s_TypeRecord,
        "EllipsoidParticleEmitter", "", EllipsoidParticleEmitter::kClassID, int32_t(sizeof(EllipsoidParticleEmitter)), false, false);
    s_Info.factory = ProduceObjectOfClass<EllipsoidParticleEmitter>;
    s_Info.initializeClass = [] {
        // The check keeps the callback from being registered a second time, and cleanupClass takes
        // it out again.
        CallbackRegistry::EventCallbacks& loaded = GetGlobalCallbacks().sceneLoadIntegrated;
        if (!loaded.IsRegistered(ReseedEllipsoidGenerator))
            loaded.Register(ReseedEllipsoidGenerator);
    };
    s_Info.cleanupClass = [] { GetGlobalCallbacks().sceneLoadIntegrated.Unregister(ReseedEllipsoidGenerator); };
    TypeRegistry::RegisterType(s_Info);
}
