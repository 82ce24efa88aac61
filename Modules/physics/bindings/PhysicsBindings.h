#pragma once

// The script bindings of "QuarnEngine.PhysicsModule.dll" and the module's table of
// managed classes, rebuilt at every managed domain load. Main thread only.

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

struct Vector3f;

namespace physics
{
struct RaycastHit;

enum PhysicsScriptingClassSlot : int32_t
{
    kPhysicsClassBoxCollider,
    kPhysicsClassCapsuleCollider,
    kPhysicsClassCollider,
    kPhysicsClassCollision,
    kPhysicsClassContactPoint,
    kPhysicsClassControllerColliderHit,
    kPhysicsClassMeshCollider,
    kPhysicsMethodRaycast,
    kPhysicsMethodRaycastAll,
    kPhysicsClassRaycastHit,
    kPhysicsClassSphereCollider,
    kPhysicsScriptingClassCount,
};

struct PhysicsScriptingClasses
{
    void* handles[kPhysicsScriptingClassCount];
    ManagedClassPtr Class(int32_t slot) const { return static_cast<ManagedClassPtr>(handles[slot]); }
    ManagedMethodPtr Method(int32_t slot) const { return static_cast<ManagedMethodPtr>(handles[slot]); }
};

// The table, built on first use (and the domain callbacks that rebuild it registered).
PhysicsScriptingClasses* GetPhysicsScriptingClasses();
void CreatePhysicsScriptingClasses();
void ReleasePhysicsScriptingClasses();

// The managed Physics.Raycast and Physics.RaycastAll, for native callers. A non-null
// exceptionOut receives a thrown exception unlogged.
bool InvokeManagedRaycast(const Vector3f& origin, const Vector3f& direction, RaycastHit& hit, float maxDistance, int32_t layerMask,
    ManagedObjectPtr* exceptionOut);
ManagedArrayPtr InvokeManagedRaycastAll(const Vector3f& origin, const Vector3f& direction, float maxDistance, int32_t layerMask,
    ManagedObjectPtr* exceptionOut);

// The collider slot of a filled hit record: native Collider to its managed wrapper.
void ConvertRaycastHitToManaged(RaycastHit& hit);
} // namespace physics

// Registers every internal call of the physics module.
void RegisterPhysicsInternalCalls();
// Whether a physics call is entered without the runtime's collector-safe switch: every
// short call; the world step and the mesh shape rebuilds are not.
bool PhysicsCallEntersRaw(const char* name);
