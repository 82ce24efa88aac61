#pragma once

#include "Runtime/legacy-effects/LegacyParticles.h"
#include "Runtime/objects/MessageDescriptor.h"

#include <cstdint>

// Bounces the particles of the legacy emitter on its GameObject off the 3D physics world
// (class 76): one ray per moving particle along its path of the frame, cast after the
// animator has moved them. Without the physics module it changes nothing.
class WorldParticleCollider : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 76;

    WorldParticleCollider(MemoryLabel label, CreationMode mode);
    ~WorldParticleCollider() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void UpdateParticleCollisions(LegacyParticleArray& particles, ParticleEmitterInfo& info, float deltaTime);

    float minKillVelocity = 0.0f;
    float bounceFactor = 0.5f;
    float collisionEnergyLoss = 0.0f;
    uint32_t collidesWith = 0xFFFFFFFFu;
    bool sendCollisionMessage = false;
};

// Sent to the particles' GameObject with the struck one, then to the struck one with the
// particles' GameObject.
extern MessageDescriptor kOnParticleCollision;

void RegisterWorldParticleColliderType();
