#pragma once

#include "Runtime/legacy-effects/LegacyParticles.h"

#include <cstdint>

// The legacy emitter that spawns particles inside an ellipsoid around itself (class 15),
// optionally leaving a hollow core, with random and tangential velocities.
class EllipsoidParticleEmitter : public ParticleEmitter
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 15;

    EllipsoidParticleEmitter(MemoryLabel label, CreationMode mode);
    ~EllipsoidParticleEmitter() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void InitNewParticles(LegacyParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation, size_t firstIndex) override;
    void InitParticle(LegacyParticle& particle, const Vector3f& velocity, const Matrix3x3f& rotation, float deltaTime);

    Vector3f m_Ellipsoid{1, 1, 1};
    float m_MinEmitterRange = 0.0f;
};

void RegisterEllipsoidParticleEmitterType();
