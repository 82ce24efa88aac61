#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/ParticleCollisionQuery.h"
#include "Runtime/services/loop/PhysicsHeightField.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Component;
class GameObject;
class Matrix4x4f;
class Mesh;
struct SweptSphereBatch4;

// A collider as geometry for a nav-mesh build, placed in the world.
struct ColliderBuildGeometry
{
    enum Kind : int32_t
    {
        kMesh = 0,
        kBox = 1,
        kSphere = 2,
        kCapsule = 3,
    };
    Component* collider = nullptr;
    int32_t kind = kBox;
    Vector3f position;
    Quaternionf rotation{0, 0, 0, 1};
    // A mesh collider's scale; the world size of a primitive (a capsule along its y).
    Vector3f size;
    Mesh* mesh = nullptr; // a mesh collider's mesh
};

// Receives each collider an overlap query finds.
class OverlapColliderCallback
{
public:
    virtual void AddCollider(Component* collider) = 0;

protected:
    ~OverlapColliderCallback() = default;
};

// What the script components use of the physics modules' interfaces: the managed
// object of a native collision record, the collision messages' argument. With no
// module registered the messages pass null.
class PhysicsModuleInterface
{
public:
    virtual ~PhysicsModuleInterface() = default;
    virtual ManagedObjectPtr ConvertCollisionToManaged(void* collision) = 0;

    // Cooked collision meshes of a Mesh: kind 0 the triangle mesh, 1 the convex mesh;
    // the remaining arguments are the physics module's own. Null when nothing is
    // cooked; a module without cooking keeps these defaults.
    virtual void* CookCollisionMesh(Mesh* mesh, int32_t kind, int32_t flags, const Matrix4x4f& transform, int32_t a, int32_t b)
    {
        (void)mesh, (void)kind, (void)flags, (void)transform, (void)a, (void)b;
        return nullptr;
    }
    virtual void ReleaseTriangleMesh(void* triangleMesh) { (void)triangleMesh; }
    virtual void ReleaseConvexMesh(void* convexMesh) { (void)convexMesh; }
    // A cooked mesh (convex when the flag is set, else triangles) from cooked data a
    // mesh file holds; null when the module cannot use it, and the mesh cooks later.
    virtual void* CreateCollisionMeshFromBakedData(bool convex, const uint8_t* data, size_t size)
    {
        (void)convex, (void)data, (void)size;
        return nullptr;
    }
    // The height of a capsule collider (a component of the module's capsule class).
    virtual void SetCapsuleColliderHeight(Component& capsule, float height) { (void)capsule, (void)height; }
    // The world's gravity (the physics settings' value); a module without a world of
    // its own answers the standard (0, -9.81, 0).
    virtual Vector3f GetGravity() { return Vector3f(0.0f, -9.81f, 0.0f); }
    // The 3D rigid body on the GameObject or, failing that, the nearest on a parent:
    // whether it is kinematic, its velocity and its Transform's position. False (and
    // nothing written) without one.
    virtual bool GetRigidbodyMotion(GameObject& gameObject, bool& kinematic, Vector3f& velocity, Vector3f& position)
    {
        (void)gameObject, (void)kinematic, (void)velocity, (void)position;
        return false;
    }
    // The velocity of the 3D rigid body on the GameObject itself (its parents are not
    // looked at); false (nothing written) without one.
    virtual bool GetRigidbodyVelocity(GameObject& gameObject, Vector3f& velocity)
    {
        (void)gameObject, (void)velocity;
        return false;
    }
    // What legacy networking synchronises of a rigid body component of this module:
    // its position, rotation, velocity and angular velocity. False (nothing written)
    // for any other component.
    virtual bool GetRigidbodyNetworkState(Component& body, Vector3f& position, Quaternionf& rotation, Vector3f& velocity,
        Vector3f& angularVelocity)
    {
        (void)body, (void)position, (void)rotation, (void)velocity, (void)angularVelocity;
        return false;
    }
    // Applies such a state; false for a component that is not a rigid body.
    virtual bool SetRigidbodyNetworkState(Component& body, const Vector3f& position, const Quaternionf& rotation,
        const Vector3f& velocity, const Vector3f& angularVelocity)
    {
        (void)body, (void)position, (void)rotation, (void)velocity, (void)angularVelocity;
        return false;
    }
    // Scene geometry for nav-mesh builds; a module without colliders finds none.
    // Every collider whose shape overlaps the oriented box; query option 0 treats
    // triggers as the module's setting says.
    virtual void OverlapBox(const Vector3f& centre, const Vector3f& halfExtents, const Quaternionf& rotation, int32_t layerMask,
        int32_t queryOption, OverlapColliderCallback& collector)
    {
        (void)centre, (void)halfExtents, (void)rotation, (void)layerMask, (void)queryOption, (void)collector;
    }
    // False when the collider cannot be described (a mesh collider without a mesh).
    virtual bool GetColliderBuildGeometry(Component* collider, ColliderBuildGeometry& geometry)
    {
        (void)collider, (void)geometry;
        return false;
    }
    // Appends the colliders of the GameObject and all its descendants.
    virtual void GetCollidersInHierarchy(GameObject& gameObject, bool includeInactive, bool includeDisabled, dynamic_array<Component*>& out)
    {
        (void)gameObject, (void)includeInactive, (void)includeDisabled, (void)out;
    }
    // A heightfield of the description's samples, owned by the caller; null without
    // a physics world.
    virtual PxHeightField* CreateHeightField(const PxHeightFieldDesc& desc)
    {
        (void)desc;
        return nullptr;
    }
    // Pushes changed transforms into the physics scene when automatic syncing is on, and
    // reads or writes that setting.
    virtual void SyncTransformsIfAuto() {}
    virtual bool GetAutoSyncTransforms() { return false; }
    virtual void SetAutoSyncTransforms(bool value) { (void)value; }
};

// What a ray cast against the default 3D physics scene found.
struct RaycastModuleHit
{
    Vector3f point{0, 0, 0};
    Vector3f normal{0, 0, 0};
    float distance = 0.0f;
    Component* collider = nullptr;
};

// Ray casts against the default 3D physics scene for subsystems that do not link the
// physics module (GetRaycastModule; null without it). The direction is of unit length;
// trigger mode 0 follows the physics settings, 1 ignores triggers, 2 hits them; the
// distance is capped at the largest float. Changed transforms are pushed into the scene
// first while automatic syncing is on. With automatic syncing off it only reads the
// scene, so several job workers may cast at once.
class RaycastModuleInterface
{
public:
    virtual ~RaycastModuleInterface() = default;
    virtual bool Raycast(const Vector3f& origin, const Vector3f& direction, int32_t layerMask, int32_t triggerMode, RaycastModuleHit& hit,
        float maxDistance) = 0;
    // The object a hit stands for to scripts (the mouse events' target): the hit
    // collider's GameObject, or null without a collider.
    virtual GameObject* GetHitObject(const RaycastModuleHit& hit) { return hit.collider != nullptr ? hit.collider->GetGameObjectPtr() : nullptr; }

    // Main thread, before particle jobs query the scene: brings what the queries read up
    // to date, so that the jobs only read it.
    virtual void PrepareParticleQueries() {}
    // From a particle update job: sweeps each slot's sphere of the blocks (world space)
    // from its first to its second point against at most settings.maxCollisionShapes
    // colliders overlapping all the segments, skipping slots whose index is not below
    // windowEnd, and appends a record per hit; while the world plays, pushes on hit
    // bodies that are not kinematic go to forces. Reads the scene only.
    virtual void CollideParticles(float stepLength, const SweptSphereBatch4* blocks, size_t blockCount, uint32_t windowEnd,
        const ParticleCollisionQuerySettings& settings, dynamic_array<ParticleCollisionRecord>& records,
        dynamic_array<ParticleColliderForce>& forces)
    {
        (void)stepLength, (void)blocks, (void)blockCount, (void)windowEnd, (void)settings, (void)records, (void)forces;
    }
    // From a particle update job: each slot of the groups (world space) gets its flag
    // set to 1 when its sphere, swept from its first to its second point, touches one of
    // the colliders (3D Collider components, triggers included), else to 0. Reads the
    // scene only.
    virtual void TestParticleOverlaps(SweptSphereBatch4* groups, size_t groupCount, Component* const* colliders, size_t colliderCount)
    {
        (void)groups, (void)groupCount, (void)colliders, (void)colliderCount;
    }
    // Main thread: adds each non-zero force to its body at its point (force mode 0).
    virtual void ApplyParticleForces(const dynamic_array<ParticleColliderForce>& forces) { (void)forces; }
    // Main thread, after the particle jobs that queried: takes back the scratch the
    // queries left in the list (the list is emptied by the caller).
    virtual void ReleaseQueryBatches(dynamic_array<void*>& batches) { (void)batches; }
};

class Rigidbody2D;
struct RaycastHit2D;
struct Vector2f;
struct Vector3f;
struct Physics2DForceAtPosition;

// The 2D physics module's services to the rest of the engine, in slot order (the
// module's manager is the only implementation). Main thread only.
class Physics2DModuleInterface
{
public:
    virtual ~Physics2DModuleInterface() = default;
    // The fixed-step stage's simulation step, and the per-frame interpolation.
    virtual void SimulateFixedStep() = 0;
    virtual void InterpolateRigidbodies() = 0;
    // The managed Collision2D of a collision message's record (null without one).
    virtual ManagedObjectPtr CreateCollision2DObject(void* collision) = 0;
    // A 3D ray against the 2D colliders: true with the nearest hit in the buffer
    // (which may be null when only the answer is wanted).
    virtual bool RaycastAny(const Vector3f& origin, const Vector3f& direction, float distance, int32_t layerMask, RaycastHit2D* hit) = 0;
    // The GameObject that hears of a hit: its collider's rigid body's, else its own.
    virtual GameObject* GetColliderMessageTarget(const RaycastHit2D& hit) = 0;
    // Particle collision and trigger services, read-only against the world (particle
    // jobs call them).
    virtual void CollideParticles(ParticleCollision2DQuery& query) = 0;
    virtual void TestSegmentsAgainstColliders(ParticleTrigger2DQuery& query) = 0;
    virtual void ApplyForcesAtPositions(const Physics2DForceAtPosition* forces, size_t count) = 0;
    virtual Vector2f GetRigidbodyVelocity(const Rigidbody2D& body) = 0;
    virtual bool IsRigidbodyKinematic(const Rigidbody2D& body) = 0;
    // Pending Transform changes reach the bodies when auto synchronisation is on.
    virtual void AutoSyncTransforms() = 0;
    virtual void SetAutoSyncTransforms(bool value) = 0;
    virtual bool GetAutoSyncTransforms() = 0;
    virtual void UnusedSlot() {}
    // Two services past the module's sixteen slots, for the particle jobs: their pushes
    // come back by instance id (a body may be destroyed while a job runs) and their
    // query scratch is handed back, both on the main thread. The interface never
    // crosses a plug-in boundary, so the added slots change no caller's layout.
    // Main thread: the pushes a particle query found, each added to its Rigidbody2D
    // (by instance id) at its point.
    virtual void ApplyParticleForces(const dynamic_array<ParticleColliderForce>& forces) { (void)forces; }
    // Main thread, after the particle jobs that queried: takes back the scratch the 2D
    // particle collision queries left in the list (the list is emptied by the caller).
    virtual void ReleaseQueryBatches(dynamic_array<void*>& batches) { (void)batches; }
};
