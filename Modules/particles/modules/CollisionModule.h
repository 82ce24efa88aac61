#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/cameras/CullingMaskField.h"
#include "Runtime/math/Random.h"

#include <algorithm>
#include <cstdint>

inline constexpr char kCollisionPlaneReferenceTypeString[] = "PPtr<Transform>";

// Collision: particles react to up to six planes (type 0) or to the physics world
// (type 1, 3D or 2D): dampen, bounce, lifetime loss and kill speeds per contact.
class CollisionModule : public ParticleSystemModule
{
public:
    static constexpr int kMaxPlanes = 6;

    explicit CollisionModule(MemoryLabel label = kMemParticles);

    // Every stored field to its default, the planes cleared.
    void Reset();
    // The stored-value rules of every field (see the transfer).
    void Clamp();
    void SeedRandom(uint32_t seed) { m_Random.InitState(seed); }

    int32_t type;
    int32_t collisionMode;
    float colliderForce;
    uint8_t multiplyColliderForceByCollisionAngle;
    uint8_t multiplyColliderForceByParticleSpeed;
    uint8_t multiplyColliderForceByParticleSize;
    MinMaxCurve m_Dampen;
    MinMaxCurve m_Bounce;
    MinMaxCurve m_EnergyLossOnCollision;
    float minKillSpeed;
    float maxKillSpeed;
    float radiusScale;
    uint8_t collidesWithDynamic;
    int32_t maxCollisionShapes;
    uint8_t interiorCollisions;
    uint32_t collidesWith;
    int32_t quality;
    float voxelSize;
    uint8_t collisionMessages;
    int32_t planes[kMaxPlanes];
    // Not stored: the random factors of the three curves.
    Rand4 m_Random;

    static const char* GetTypeString() { return "CollisionModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        TransferEnabled(transfer);
        transfer.Transfer(type, "type");
        transfer.Transfer(collisionMode, "collisionMode");
        transfer.Transfer(colliderForce, "colliderForce");
        TransferModuleFlag(transfer, multiplyColliderForceByParticleSize, "multiplyColliderForceByParticleSize");
        TransferModuleFlag(transfer, multiplyColliderForceByParticleSpeed, "multiplyColliderForceByParticleSpeed");
        TransferModuleFlag(transfer, multiplyColliderForceByCollisionAngle, "multiplyColliderForceByCollisionAngle");
        transfer.Align();
        static const char* const kPlaneNames[kMaxPlanes] = { "plane0", "plane1", "plane2", "plane3", "plane4", "plane5" };
        for (int i = 0; i < kMaxPlanes; ++i)
            TransferModuleReference<kCollisionPlaneReferenceTypeString>(transfer, planes[i], kPlaneNames[i]);
        transfer.Transfer(m_Dampen, "m_Dampen");
        transfer.Transfer(m_Bounce, "m_Bounce");
        transfer.Transfer(m_EnergyLossOnCollision, "m_EnergyLossOnCollision");
        transfer.Transfer(minKillSpeed, "minKillSpeed");
        transfer.Transfer(maxKillSpeed, "maxKillSpeed");
        transfer.Transfer(radiusScale, "radiusScale");
        CullingMaskField layers;
        layers.bits = collidesWith;
        transfer.Transfer(layers, "collidesWith");
        collidesWith = layers.bits;
        transfer.Transfer(maxCollisionShapes, "maxCollisionShapes");
        transfer.Transfer(quality, "quality");
        transfer.Transfer(voxelSize, "voxelSize");
        TransferModuleFlag(transfer, collisionMessages, "collisionMessages");
        TransferModuleFlag(transfer, collidesWithDynamic, "collidesWithDynamic");
        TransferModuleFlag(transfer, interiorCollisions, "interiorCollisions");
        transfer.Align();
        Clamp();
    }
};
