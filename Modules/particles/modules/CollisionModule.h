#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/cameras/CullingMaskField.h"
#include "Runtime/math/Random.h"
#include "Runtime/services/loop/ParticleCollisionQuery.h"

#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <memory>
#include <cstddef>
#include <cstdint>

class CollisionVoxelCache;
class Matrix4x4f;
class Physics2DModuleInterface;
class RaycastModuleInterface;
struct ParticleArrays;

// One collision plane of an update: unit normal and distance (dot(normal, p) + d = 0 on
// the plane) and the instance id of the Transform it came from.
struct CollisionPlane
{
    Vector3f normal;
    float d;
    int32_t transformID;
};

// What a contact hands back to the core: the particle (already moved, slowed and aged),
// the event's point, normal and velocity before the contact (world space), the
// collider and receiver, its normalised age, and whether it was alive before.
struct ParticleContact
{
    size_t particle;
    Vector3f point;
    Vector3f normal;
    Vector3f velocity;
    int32_t collider;
    int32_t receiver;
    float normalizedAge;
};
typedef void (*ParticleContactCallback)(void* userData, ParticleArrays& particles, const ParticleContact& contact);

// What one world step needs beyond the module: the 3D or 2D query service, the space
// matrices (null when the system simulates in world space), the system's query budget
// and next query start (both carried from step to step), the force list the query
// fills and the step's length.
struct CollisionWorldStep
{
    RaycastModuleInterface* raycasts = nullptr;
    Physics2DModuleInterface* physics2D = nullptr; // used without raycasts
    const Matrix4x4f* localToWorld = nullptr;
    const Matrix4x4f* worldToLocal = nullptr;
    int64_t* queryBudget = nullptr;
    int64_t* nextQueryStart = nullptr;
    dynamic_array<ParticleColliderForce>* forces = nullptr;
    float stepLength = 0.0f;
};

inline constexpr char kCollisionPlaneReferenceTypeString[] = "PPtr<Transform>";

// Collision: particles react to up to six planes (type 0) or to the physics world
// (type 1, 3D or 2D): dampen, bounce, lifetime loss and kill speeds per contact.
class CollisionModule : public ParticleSystemModule
{
public:
    static constexpr int kMaxPlanes = 6;

    explicit CollisionModule(MemoryLabel label = kMemParticles);
    ~CollisionModule();
    CollisionModule(const CollisionModule&) = delete;
    CollisionModule& operator=(const CollisionModule&) = delete;

    // Every stored field to its default, the planes cleared.
    void Reset();
    // The stored-value rules of every field (see the transfer).
    void Clamp();
    void SeedRandom(uint32_t seed) { m_Random.InitState(seed); }

    // Main thread: the planes of the six references that resolve to Transforms, in
    // order, as unit normals and distances in world space, then moved into the local
    // space by worldToLocal when given. A TempJobAlloc array (null without planes)
    // freed by ReleasePlanes.
    void PreparePlanes(CollisionPlane*& out, size_t& count, const Matrix4x4f* worldToLocal) const;
    static void ReleasePlanes(CollisionPlane*& planes, size_t& count);

    // The step's plane test of particles first..count: at most one record a particle,
    // for the first plane within its radius in front or anywhere behind it that it does
    // not move parallel to.
    void CollidePlanes(const CollisionPlane* planes, size_t planeCount, const ParticleArrays& particles, size_t first,
        dynamic_array<ParticleCollisionRecord>& records) const;
    // The response to the records, last to first: lifetime loss and kill speeds, the
    // reflected position and velocity with dampen and bounce; every contact of a
    // particle alive before it goes to contact (with point, normal and velocity taken to
    // world space by toWorld when given).
    // With retestStep > 0 (contacts from the cache) a record counts only when the
    // particle's motion over that step crosses the cached surface, at the crossing.
    void ApplyResponse(const dynamic_array<ParticleCollisionRecord>& records, ParticleArrays& particles, const Matrix4x4f* toWorld,
        ParticleContactCallback contact, void* userData, float retestStep = 0.0f);

    // Main thread: a world module of quality 1 or 2 gets its cache the first time; the
    // cache stays until the module goes, whatever the settings do later.
    void EnsureCache();
    const CollisionVoxelCache* GetCache() const { return m_Cache.get(); }
    // Whether the step asks the cache: a world module of quality 1 or 2 with a cache.
    bool UsesCache() const { return m_Cache != nullptr && type == 1 && quality > 0; }
    // The query settings handed to the physics as they are (moving colliders only at
    // quality 0).
    ParticleCollisionQuerySettings GetQuerySettings() const;

    // The world step of particles first..count: a window of them (all of them without
    // the cache; from the query start, at most the budget, with it) is swept through the
    // physics query from where the particle was a step ago to where it is (with the
    // cache: a segment 4 voxels long along the motion) and the hits fill the cache; the
    // particles outside the window are answered from the cache.
    void CollideWorld(dynamic_array<ParticleCollisionRecord>& records, const ParticleArrays& particles, size_t first,
        const CollisionWorldStep& step);
    // Records for the particles begin..end whose voxel and direction hold a cached
    // contact.
    void CollideCached(dynamic_array<ParticleCollisionRecord>& records, const ParticleArrays& particles, size_t begin, size_t end,
        const CollisionWorldStep& step) const;

    static constexpr int kPropertyCount = 12;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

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
    // Not stored: the contacts last found per voxel and direction (quality 1 and 2),
    // allocated and freed under Particles.
    struct CacheDelete
    {
        void operator()(CollisionVoxelCache* cache) const;
    };
    std::unique_ptr<CollisionVoxelCache, CacheDelete> m_Cache;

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
        if constexpr (TransferFunction::IsSafeReading())
            UpgradeOldVersions(transfer);
    }

private:
    // Older stored forms: plain dampen, bounce and energy loss values (version 1), and
    // the radius scale that 3D world collisions did not use yet (version 2).
    template<typename TransferFunction>
    void UpgradeOldVersions(TransferFunction& transfer)
    {
        if (transfer.IsVersionAtMost(1))
        {
            static const char* const kPlainNames[3] = { "dampen", "bounce", "energyLossOnCollision" };
            MinMaxCurve* const curves[3] = { &m_Dampen, &m_Bounce, &m_EnergyLossOnCollision };
            for (int i = 0; i < 3; ++i)
            {
                // A missing value leaves the scalar as it is; the mode stays.
                float scalar = curves[i]->GetScalar();
                transfer.Transfer(scalar, kPlainNames[i]);
                curves[i]->SetScalar(scalar);
                curves[i]->SetOptimized(curves[i]->RebuildOptimizedCurves());
            }
        }
        if (transfer.IsVersionAtMost(2) && type == 1 && collisionMode == 0)
            radiusScale = 0.01f;
    }
};
