#include "Modules/particles/modules/CollisionModule.h"

CollisionModule::CollisionModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , type(0)
    , collisionMode(0)
    , colliderForce(0.0f)
    , multiplyColliderForceByCollisionAngle(1)
    , multiplyColliderForceByParticleSpeed(0)
    , multiplyColliderForceByParticleSize(0)
    , m_Dampen(label)
    , m_Bounce(label)
    , m_EnergyLossOnCollision(label)
    , minKillSpeed(0.0f)
    , maxKillSpeed(10000.0f)
    , radiusScale(1.0f)
    , collidesWithDynamic(1)
    , maxCollisionShapes(256)
    , interiorCollisions(0)
    , collidesWith(0xFFFFFFFFu)
    , quality(0)
    , voxelSize(0.5f)
    , collisionMessages(0)
    , planes {}
    , m_Random(0)
{
    Reset();
}

void CollisionModule::Reset()
{
    SetEnabled(false);
    type = 0;
    collisionMode = 0;
    colliderForce = 0.0f;
    multiplyColliderForceByCollisionAngle = 1;
    multiplyColliderForceByParticleSpeed = 0;
    multiplyColliderForceByParticleSize = 0;
    m_Dampen.Reset(kMinMaxCurveConstant, 0.0f);
    m_Bounce.Reset(kMinMaxCurveConstant, 1.0f);
    m_EnergyLossOnCollision.Reset(kMinMaxCurveConstant, 0.0f);
    minKillSpeed = 0.0f;
    maxKillSpeed = 10000.0f;
    radiusScale = 1.0f;
    collidesWithDynamic = 1;
    maxCollisionShapes = 256;
    interiorCollisions = 0;
    collidesWith = 0xFFFFFFFFu;
    quality = 0;
    voxelSize = 0.5f;
    collisionMessages = 0;
    for (int32_t& plane : planes)
        plane = 0;
}

void CollisionModule::Clamp()
{
    type = std::clamp(type, 0, 1);
    collisionMode = std::clamp(collisionMode, 0, 1);
    colliderForce = AtLeast(colliderForce, 0.0f);
    ClampModuleCurve(m_Dampen, 0.0f, 1.0f);
    ClampModuleCurve(m_Bounce, 0.0f, 2.0f);
    ClampModuleCurve(m_EnergyLossOnCollision, 0.0f, 1.0f);
    minKillSpeed = AtLeast(minKillSpeed, 0.0f);
    maxKillSpeed = AtLeast(maxKillSpeed, 0.0f);
    radiusScale = AtLeast(radiusScale, 0.0001f);
    maxCollisionShapes = std::max(maxCollisionShapes, 0);
    quality = std::clamp(quality, 0, 2);
    voxelSize = AtLeast(voxelSize, 0.0001f);
}
