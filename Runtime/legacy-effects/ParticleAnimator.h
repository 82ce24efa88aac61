#pragma once

#include "Runtime/legacy-effects/LegacyParticles.h"

#include <cstdint>

// Ages, moves and colours the particles of the legacy emitter on its GameObject, removes
// the dead ones and rebuilds the emitter's bounds (class 12); the emitter's frame step
// calls it. With autodestruct on it destroys its GameObject once its particles are gone.
class ParticleAnimator : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 12;

    ParticleAnimator(MemoryLabel label, CreationMode mode);
    ~ParticleAnimator() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void Update(LegacyParticleArray& particles, ParticleEmitterInfo& info, float deltaTime);
    bool WillAutodestruct(const ParticleEmitterInfo& info) const;

    // Keys 0 (birth) to 4 (death) as floats, and back (limited to 0..1, rounded).
    void GetColorAnimation(ColorRGBA out[5]) const;
    void SetColorAnimation(const ColorRGBA in[5]);
    bool GetAutodestruct() const { return m_Autodestruct != 0; }
    void SetAutodestruct(bool value) { m_Autodestruct = value ? 1 : 0; }
    int32_t GetAutodestructState() const { return m_Autodestruct; }
    // Limited to [0, 1], as every transfer leaves it.
    void SetDamping(float damping);
    float GetDamping() const { return damping; }

    Vector3f worldRotationAxis{0, 0, 0};
    Vector3f localRotationAxis{0, 0, 0};
    Vector3f rndForce{0, 0, 0};
    Vector3f force{0, 0, 0};
    float sizeGrow = 0.0f;
    // Packed keys (bytes r, g, b, a).
    uint32_t colorAnimation[5];
    bool doesAnimateColor = true;
    bool stopSimulation = false;

private:
    float damping = 1.0f;
    // 0 off, 1 armed, 2 armed and particles have existed.
    int32_t m_Autodestruct = 0;
};

void RegisterParticleAnimatorType();
