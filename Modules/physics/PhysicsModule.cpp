/*
 * Connects the physics world to the rest of the engine. RegisterModule_Physics registers the
 * object types, puts two functions into the player loop table and queues the binding, initialize
 * and cleanup callbacks. When the initialize callback runs, the two static adapter objects become
 * the installed module interfaces, through which other subsystems cook meshes, read rigidbodies
 * and cast rays. The adapters have no fields of their own and forward their work to the physics
 * manager, the shared query object or the component passed in. Cleanup releases the manager first
 * and then uninstalls the adapters, if they are still the installed ones.
 */
#include "Modules/physics/PhysicsModule.h"

#include "Modules/physics/CharacterController.h"
#include "Modules/physics/Collider.h"
#include "Modules/physics/Joints.h"
#include "Modules/physics/PhysicMaterial.h"
#include "Modules/physics/PhysicsCollisionMessages.h"
#include "Modules/physics/PhysicsCooking.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/PhysicsModuleAccess.h"
#include "Modules/physics/PhysicsParticleQueries.h"
#include "Modules/physics/PhysicsQueries.h"
#include "Modules/physics/PhysicsSceneGeometry.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/physics/bindings/PhysicsBindings.h"
#include "Modules/physics/PhysicsHeightFieldGrid.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
// The fixed-step entry of the player loop that steps the world.
constexpr int32_t kPlayerLoopPhysicsFixedUpdate = 45;
// Like the constant above, an index into PlayerLoopTable; both have to match the slots at which
// the player loop calls these two steps.
constexpr int32_t kPlayerLoopPhysicsAfterFixedSteps = 52;

// The collision record of a collision message into its managed Collision, and mesh
// cooking for mesh colliders and the colliders of nav-mesh builds, over the module's
// own world.
class PhysicsModule final : public PhysicsModuleInterface
{
public:
    // The pointer has to be a physics::CollisionRecord, since a void pointer carries no type to
    // test. Null gives a null managed object.
    ManagedObjectPtr ConvertCollisionToManaged(void* collision) override
    {
        return collision != nullptr ? physics::CreateManagedCollision(*static_cast<const physics::CollisionRecord*>(collision)) : nullptr;
    }

    // The kind picks the cooker: 0 gives triangle data, 1 gives convex data, and any other value
    // gives null, as a null mesh does. The matrix and the remaining integers are ignored, so the
    // result depends on the mesh and the kind alone.
    void* CookCollisionMesh(Mesh* mesh, int32_t kind, int32_t, const Matrix4x4f&, int32_t, int32_t) override
    {
        if (mesh == nullptr)
            return nullptr;
        if (kind == 0)
            return physics::CookTriangles(*mesh);
        if (kind == 1)
            return physics::CookConvex(*mesh);
        return nullptr;
    }
    // The cast must match the kind the mesh was cooked with: data of kind 0 comes back here, data
    // of kind 1 goes to ReleaseConvexMesh.
    void ReleaseTriangleMesh(void* triangleMesh) override { physics::ReleaseCooked(static_cast<physics::CookedTriangles*>(triangleMesh)); }
    void ReleaseConvexMesh(void* convexMesh) override { physics::ReleaseCooked(static_cast<physics::CookedConvex*>(convexMesh)); }
    PxHeightField* CreateHeightField(const PxHeightFieldDesc& desc) override { return physics::CreateHeightFieldGrid(desc); }
    // Cooked data in files is a physics kit's own format, which this module's world does
    // not read: none is made, and the mesh cooks from its geometry when a collider asks.
    void* CreateCollisionMeshFromBakedData(bool, const uint8_t*, size_t) override { return nullptr; }
    // The component must already be known to be a CapsuleCollider, because the static cast does
    // not check its type.
    void SetCapsuleColliderHeight(Component& capsule, float height) override
    {
        static_cast<physics::CapsuleCollider&>(capsule).SetHeight(height);
    }
    Vector3f GetGravity() override { return physics::GetPhysicsManager().GetGravity(); }
    // The body may sit on a parent of the object, so the position is that of the body's own object
    // and not of the one passed in. When no body is found, the three outputs keep the caller's
    // values.
    bool GetRigidbodyMotion(GameObject& gameObject, bool& kinematic, Vector3f& velocity, Vector3f& position) override
    {
        Component* found = GetComponentInParent(gameObject, &physics::Rigidbody::s_TypeRecord);
        if (found == nullptr)
            return false;
        const physics::Rigidbody& body = *static_cast<physics::Rigidbody*>(found);
        kinematic = body.GetIsKinematic();
        velocity = body.GetVelocity();
        const GameObject* owner = body.GetGameObjectPtr();
        const Transform* transform = owner != nullptr ? owner->GetTransformPtr() : nullptr;
        // A body whose object has no transform, or a transform outside a hierarchy, reports the
        // origin, and the method still returns true.
        position = transform != nullptr && transform->GetHierarchy() != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
        return true;
    }
    // Asks the object itself, where GetRigidbodyMotion goes through GetComponentInParent. Without
    // a body the velocity is left as it was.
    bool GetRigidbodyVelocity(GameObject& gameObject, Vector3f& velocity) override
    {
        const physics::Rigidbody* body = gameObject.QueryComponent<physics::Rigidbody>();
        if (body == nullptr)
            return false;
        velocity = body->GetVelocity();
        return true;
    }
    bool GetRigidbodyNetworkState(Component& component, Vector3f& position, Quaternionf& rotation, Vector3f& velocity,
        Vector3f& angularVelocity) override
    {
        // Callers may hand in any component, so the type is tested before the static cast. A
        // component of another type gives false and leaves the outputs untouched.
        if (!component.IsDerivedFrom(&physics::Rigidbody::s_TypeRecord))
            return false;
        const physics::Rigidbody& body = static_cast<physics::Rigidbody&>(component);
        position = body.GetPosition();
        rotation = body.GetRotation();
        velocity = body.GetVelocity();
        angularVelocity = body.GetAngularVelocity();
        return true;
    }
    // Writes the same four values that GetRigidbodyNetworkState reads, so a state read from one
    // body can be applied to another.
    bool SetRigidbodyNetworkState(Component& component, const Vector3f& position, const Quaternionf& rotation, const Vector3f& velocity,
        const Vector3f& angularVelocity) override
    {
        if (!component.IsDerivedFrom(&physics::Rigidbody::s_TypeRecord))
            return false;
        physics::Rigidbody& body = static_cast<physics::Rigidbody&>(component);
        body.SetPosition(position);
        body.SetRotation(rotation);
        body.SetVelocity(velocity);
        body.SetAngularVelocity(angularVelocity);
        return true;
    }
    void OverlapBox(const Vector3f& centre, const Vector3f& halfExtents, const Quaternionf& rotation, int32_t layerMask, int32_t queryOption,
        OverlapColliderCallback& collector) override
    {
        physics::OverlapBoxColliders(centre, halfExtents, rotation, layerMask, queryOption, collector);
    }
    bool GetColliderBuildGeometry(Component* collider, ColliderBuildGeometry& geometry) override
    {
        return physics::GetColliderBuildGeometry(collider, geometry);
    }
    void GetCollidersInHierarchy(GameObject& gameObject, bool includeInactive, bool includeDisabled, dynamic_array<Component*>& out) override
    {
        physics::GetCollidersInHierarchy(gameObject, includeInactive, includeDisabled, out);
    }
    void SyncTransformsIfAuto() override
    {
        if (physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr())
            manager->SyncTransformsIfNeeded();
    }
    bool GetAutoSyncTransforms() override
    {
        // Without a manager the answer is false, and a value set through SetAutoSyncTransforms is
        // dropped.
        const physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr();
        return manager != nullptr && manager->GetAutoSyncTransforms();
    }
    void SetAutoSyncTransforms(bool value) override
    {
        if (physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr())
            manager->SetAutoSyncTransforms(value);
    }
};

// Ray casts of the other subsystems against the module's world.
class RaycastModule final : public RaycastModuleInterface
{
public:
    bool Raycast(const Vector3f& origin, const Vector3f& direction, int32_t layerMask, int32_t triggerMode, RaycastModuleHit& hit,
        float maxDistance) override
    {
        // The query below reaches the manager by reference, so a missing manager is answered here
        // as a miss.
        if (physics::GetPhysicsManagerPtr() == nullptr)
            return false;
        physics::RaycastHit found;
        if (!physics::GetPhysicsQueries().Raycast(physics::Ray3{origin, direction}, found, layerMask, triggerMode, maxDistance))
            return false;
        // The interface has its own hit type, so the fields are copied over one by one. This
        // happens only after a hit; on a miss the caller's record stays as it was.
        hit.point = found.point;
        hit.normal = found.normal;
        hit.distance = found.distance;
        hit.collider = static_cast<physics::Collider*>(found.collider);
        return true;
    }
    // CollideParticles does not call this itself, so the caller has to run it first in each round
    // of particle queries.
    void PrepareParticleQueries() override
    {
        if (const physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr())
            manager->GetWorld().PrepareConcurrentQueries();
    }
    void CollideParticles(float stepLength, const SweptSphereBatch4* blocks, size_t blockCount, uint32_t windowEnd,
        const ParticleCollisionQuerySettings& settings, dynamic_array<ParticleCollisionRecord>& records,
        dynamic_array<ParticleColliderForce>& forces) override
    {
        // Whether the world is playing is read here and passed down. When it is not, hits are
        // still recorded but no forces are collected.
        if (const physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr())
            physics::CollideParticlesWithWorld(manager->GetWorld(), IsWorldPlaying(), stepLength, blocks, blockCount, windowEnd, settings,
                records, forces);
    }
    void TestParticleOverlaps(SweptSphereBatch4* groups, size_t groupCount, Component* const* colliders, size_t colliderCount) override
    {
        if (const physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr())
            physics::TestParticleOverlapsInWorld(manager->GetWorld(), groups, groupCount, colliders, colliderCount);
    }
    // The second half of CollideParticles: the forces gathered there name their bodies by instance
    // id and take effect only here.
    void ApplyParticleForces(const dynamic_array<ParticleColliderForce>& forces) override
    {
        if (physics::GetPhysicsManagerPtr() != nullptr)
            physics::ApplyParticleForcesToBodies(forces);
    }
};

// Static storage keeps both objects alive while they are installed, so the plain pointers given to
// SetPhysicsModule and SetRaycastModule stay valid.
PhysicsModule s_Module;
RaycastModule s_RaycastModule;

// Steps the world by the fixed step length, not by the frame's. Without a manager or a time
// manager the step does nothing.
void PhysicsFixedUpdate()
{
    physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr();
    const TimeManager* time = GetTimeManagerPtr();
    if (manager != nullptr && time != nullptr)
        manager->FixedUpdate(time->GetFixedDeltaTime());
}

// After the frame's fixed steps: interpolated bodies show their pose at the frame's
// time, which is less than a fixed step after the last one.
void PhysicsAfterFixedSteps()
{
    physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr();
    const TimeManager* time = GetTimeManagerPtr();
    // The difference of the two clocks is the time since the last fixed step: a frame at 1.05 s
    // after a step at 1.04 s gives 0.01 s. The subtraction is done in the clocks' own type and
    // only the small result is narrowed to float, which keeps its precision late in a long run.
    if (manager != nullptr && time != nullptr)
        manager->InterpolateBodies(float(time->GetFrameClock().m_Time - time->GetFixedClock().m_Time));
}

void PhysicsInitialize()
{
    SetPhysicsModule(&s_Module);
    SetRaycastModule(&s_RaycastModule);
}

void PhysicsCleanup()
{
    physics::ReleaseCreatedPhysicsManager();
    // Cleared only while this module's own object is installed, so an interface that something
    // else has put in its place is kept.
    if (GetPhysicsModule() == &s_Module)
        SetPhysicsModule(nullptr);
    if (GetRaycastModule() == &s_RaycastModule)
        SetRaycastModule(nullptr);
}
} // namespace

// Returns the object directly and not through the installed pointer, so it works whether or not
// the initialize callback has run.
PhysicsModuleInterface& physics::GetPhysicsModuleImplementation()
{
    return s_Module;
}

// The 3D physics module (module "Physics"): its classes, the fixed-step entry, mesh
// cooking and the script bindings of "QuarnEngine.PhysicsModule.dll".
void RegisterModule_Physics()
{
    // Only the type registration depends on the registry; the loop entries and the callbacks below
    // are set either way.
    if (GetTypeRegistry() != nullptr)
    {
        physics::RegisterPhysicsManagerType();
        physics::RegisterColliderTypes();
        physics::RegisterRigidbodyTypes();
        physics::RegisterPhysicMaterialType();
        physics::RegisterCharacterControllerType();
        physics::RegisterJointTypes();
    }
    PlayerLoopTable[kPlayerLoopPhysicsFixedUpdate] = PhysicsFixedUpdate;
    PlayerLoopTable[kPlayerLoopPhysicsAfterFixedSteps] = PhysicsAfterFixedSteps;
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterPhysicsInternalCalls);
    callbacks.initialize.Register(PhysicsInitialize);
    callbacks.cleanup.Register(PhysicsCleanup);
}
