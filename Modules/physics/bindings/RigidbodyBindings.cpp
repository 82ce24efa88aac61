// The native side of QuarnEngine.Rigidbody and QuarnEngine.ConstantForce.
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/physics/bindings/PhysicsBindingSupport_local.h"

namespace physics::bindings
{
namespace
{
// Exposes the native rigid body and constant force components to scripts as flat functions that
// take the managed object first. Body turns that object into the native one, and the functions
// then forward to it, with vectors and quaternions passed by pointer. Macros generate the plain
// property accessors, while sweeps also normalize the direction and convert hits to managed
// records. Every function is listed in kRigidbodyCalls, which RigidbodyCalls hands to the
// registration code.
Rigidbody& Body(ManagedObjectPtr self)
{
    return Self<Rigidbody>(self);
}

// The property name is pasted into both function names: mass with GetMass and SetMass yields
// Rigidbody_get_mass and Rigidbody_set_mass. The value goes to the setter as it came, so any range
// limit is up to Rigidbody.
#define QUARN_BODY_FLOAT(name, Getter, Setter)                                          \
    float Rigidbody_get_##name(ManagedObjectPtr self) { return Body(self).Getter(); }    \
    void Rigidbody_set_##name(ManagedObjectPtr self, float value) { Body(self).Setter(value); }
// The managed bool arrives as a byte, and comparing with 0 turns any other value, such as 2, into
// true.
#define QUARN_BODY_BOOL(name, Getter, Setter)                                           \
    bool Rigidbody_get_##name(ManagedObjectPtr self) { return Body(self).Getter(); }     \
    void Rigidbody_set_##name(ManagedObjectPtr self, uint8_t value) { Body(self).Setter(value != 0); }
// Also carries settings like constraints and interpolation as bare integers; no value is rejected
// at this level.
#define QUARN_BODY_INT(name, Getter, Setter)                                            \
    int32_t Rigidbody_get_##name(ManagedObjectPtr self) { return Body(self).Getter(); }  \
    void Rigidbody_set_##name(ManagedObjectPtr self, int32_t value) { Body(self).Setter(value); }
// Structs cross by address, and the INTERNAL_ part of the name sets these apart from the accessors
// that pass by value. The getter writes into the caller's storage; neither direction tests the
// pointer for null.
#define QUARN_BODY_RECORD(name, Type, Getter, Setter)                                                        \
    void Rigidbody_INTERNAL_get_##name(ManagedObjectPtr self, Type* value) { *value = Body(self).Getter(); }  \
    void Rigidbody_INTERNAL_set_##name(ManagedObjectPtr self, const Type* value) { Body(self).Setter(*value); }

// Each line defines two functions but registers nothing. A new property also needs its pair in
// kRigidbodyCalls, under the same name, and raises the asserted total by two.
QUARN_BODY_FLOAT(mass, GetMass, SetMass)
QUARN_BODY_FLOAT(drag, GetDrag, SetDrag)
QUARN_BODY_FLOAT(angularDrag, GetAngularDrag, SetAngularDrag)
QUARN_BODY_BOOL(useGravity, GetUseGravity, SetUseGravity)
QUARN_BODY_BOOL(isKinematic, GetIsKinematic, SetIsKinematic)
QUARN_BODY_BOOL(freezeRotation, GetFreezeRotation, SetFreezeRotation)
QUARN_BODY_INT(constraints, GetConstraints, SetConstraints)
QUARN_BODY_INT(collisionDetectionMode, GetCollisionDetectionMode, SetCollisionDetectionMode)
QUARN_BODY_INT(interpolation, GetInterpolation, SetInterpolation)
QUARN_BODY_BOOL(detectCollisions, GetDetectCollisions, SetDetectCollisions)
QUARN_BODY_FLOAT(maxAngularVelocity, GetMaxAngularVelocity, SetMaxAngularVelocity)
QUARN_BODY_FLOAT(maxDepenetrationVelocity, GetMaxDepenetrationVelocity, SetMaxDepenetrationVelocity)
QUARN_BODY_FLOAT(sleepThreshold, GetSleepThreshold, SetSleepThreshold)
QUARN_BODY_INT(solverIterations, GetSolverIterations, SetSolverIterations)
QUARN_BODY_INT(solverVelocityIterations, GetSolverVelocityIterations, SetSolverVelocityIterations)
QUARN_BODY_RECORD(velocity, Vector3f, GetVelocity, SetVelocity)
QUARN_BODY_RECORD(angularVelocity, Vector3f, GetAngularVelocity, SetAngularVelocity)
QUARN_BODY_RECORD(centerOfMass, Vector3f, GetCenterOfMass, SetCenterOfMass)
QUARN_BODY_RECORD(inertiaTensor, Vector3f, GetInertiaTensor, SetInertiaTensor)
QUARN_BODY_RECORD(inertiaTensorRotation, Quaternionf, GetInertiaTensorRotation, SetInertiaTensorRotation)
QUARN_BODY_RECORD(position, Vector3f, GetPosition, SetPosition)
QUARN_BODY_RECORD(rotation, Quaternionf, GetRotation, SetRotation)
#undef QUARN_BODY_FLOAT
#undef QUARN_BODY_BOOL
#undef QUARN_BODY_INT
#undef QUARN_BODY_RECORD

// Settings of an older solver: always 0 or false, set to nothing (after the self check).
bool Rigidbody_get_useConeFriction(ManagedObjectPtr self) { return (void)Body(self), false; }
// Body is called only for its check of self; the parameter has no name because its value is
// dropped.
void Rigidbody_set_useConeFriction(ManagedObjectPtr self, uint8_t) { Body(self); }
// The comma expression runs the check first, discards the reference and then yields the constant.
float Rigidbody_get_sleepVelocity(ManagedObjectPtr self) { return (void)Body(self), 0.0f; }
void Rigidbody_set_sleepVelocity(ManagedObjectPtr self, float) { Body(self); }
float Rigidbody_get_sleepAngularVelocity(ManagedObjectPtr self) { return (void)Body(self), 0.0f; }
void Rigidbody_set_sleepAngularVelocity(ManagedObjectPtr self, float) { Body(self); }

void Rigidbody_INTERNAL_CALL_SetDensity(ManagedObjectPtr self, float density) { Body(self).SetDensity(density); }
// Has no setter, so the table lists it as a single call and not as a record pair.
void Rigidbody_INTERNAL_get_worldCenterOfMass(ManagedObjectPtr self, Vector3f* value) { *value = Body(self).GetWorldCenterOfMass(); }
void Rigidbody_INTERNAL_CALL_MovePosition(ManagedObjectPtr self, const Vector3f* position) { Body(self).MovePosition(*position); }
void Rigidbody_INTERNAL_CALL_MoveRotation(ManagedObjectPtr self, const Quaternionf* rotation) { Body(self).MoveRotation(*rotation); }
// mode is handed on as a plain integer here and in the other force and torque calls; its meaning
// and valid values belong to Rigidbody.
void Rigidbody_INTERNAL_CALL_AddForce(ManagedObjectPtr self, const Vector3f* force, int32_t mode) { Body(self).AddForce(*force, mode); }
void Rigidbody_INTERNAL_CALL_AddRelativeForce(ManagedObjectPtr self, const Vector3f* force, int32_t mode)
{
    Body(self).AddRelativeForce(*force, mode);
}
void Rigidbody_INTERNAL_CALL_AddTorque(ManagedObjectPtr self, const Vector3f* torque, int32_t mode) { Body(self).AddTorque(*torque, mode); }
void Rigidbody_INTERNAL_CALL_AddRelativeTorque(ManagedObjectPtr self, const Vector3f* torque, int32_t mode)
{
    Body(self).AddRelativeTorque(*torque, mode);
}
// Both vectors have the same type, so swapping force and position would still compile; keep the
// order equal to that of the managed declaration.
void Rigidbody_INTERNAL_CALL_AddForceAtPosition(ManagedObjectPtr self, const Vector3f* force, const Vector3f* position, int32_t mode)
{
    Body(self).AddForceAtPosition(*force, *position, mode);
}
// Three floats surround the position pointer, and the compiler cannot tell them apart: strength
// comes before it, then radius and upwardsModifier after it.
void Rigidbody_INTERNAL_CALL_AddExplosionForce(
    ManagedObjectPtr self, float explosionForce, const Vector3f* position, float radius, float upwardsModifier, int32_t mode)
{
    Body(self).AddExplosionForce(explosionForce, *position, radius, upwardsModifier, mode);
}
// The result goes out through value, as structs are not returned directly by the functions of this
// table.
void Rigidbody_INTERNAL_CALL_GetPointVelocity(ManagedObjectPtr self, const Vector3f* point, Vector3f* value)
{
    *value = Body(self).GetPointVelocity(*point);
}
void Rigidbody_INTERNAL_CALL_GetRelativePointVelocity(ManagedObjectPtr self, const Vector3f* point, Vector3f* value)
{
    *value = Body(self).GetRelativePointVelocity(*point);
}
void Rigidbody_INTERNAL_CALL_ClosestPointOnBounds(ManagedObjectPtr self, const Vector3f* position, Vector3f* value)
{
    // The native query also reports a distance. The managed call has no parameter for it, so it
    // lands in this local and is dropped.
    float distance;
    Body(self).ClosestPointOnBounds(*position, *value, distance);
}
void Rigidbody_INTERNAL_CALL_Sleep(ManagedObjectPtr self) { Body(self).Sleep(); }
void Rigidbody_INTERNAL_CALL_WakeUp(ManagedObjectPtr self) { Body(self).WakeUp(); }
bool Rigidbody_INTERNAL_CALL_IsSleeping(ManagedObjectPtr self) { return Body(self).IsSleeping(); }
void Rigidbody_INTERNAL_CALL_ResetCenterOfMass(ManagedObjectPtr self) { Body(self).ResetCenterOfMass(); }
void Rigidbody_INTERNAL_CALL_ResetInertiaTensor(ManagedObjectPtr self) { Body(self).ResetInertiaTensor(); }

// The direction comes first: a degenerate one answers nothing, even on a destroyed body.
bool Rigidbody_INTERNAL_CALL_SweepTest(ManagedObjectPtr self, const Vector3f* direction, RaycastHit* hit, float maxDistance, int32_t triggerInteraction)
{
    // Done before anything can return, so a false result always leaves a null collider. The other
    // fields of the record are not touched on a miss.
    hit->collider = nullptr;
    Vector3f unit;
    if (!NormalizeQueryDirection(*direction, unit))
        return false;
    Rigidbody& body = Body(self);
    // The native hit stays local, and the caller's record is filled only after the sweep has
    // succeeded.
    Hit found;
    if (!body.SweepTest(unit, maxDistance, triggerInteraction, found))
        return false;
    *hit = PhysicsQueries::ToRaycastHit(GetPhysicsManager().GetWorld(), found);
    // ToRaycastHit leaves a native collider pointer in the record. It must become the managed
    // wrapper before control returns to the script, which would otherwise read a raw address as an
    // object.
    ConvertRaycastHitToManaged(*hit);
    return true;
}

// Gathers native hits, turns them into records in a borrowed list and copies those into a managed
// array, keeping the order in which SweepTestAll reported them.
ManagedArrayPtr Rigidbody_INTERNAL_CALL_SweepTestAll(ManagedObjectPtr self, const Vector3f* direction, float maxDistance, int32_t triggerInteraction)
{
    Vector3f unit;
    // A degenerate direction asks for a zero-length array instead of returning null, so scripts
    // can loop over the result as they do when nothing was hit.
    if (!NormalizeQueryDirection(*direction, unit))
        return CreateManagedRaycastHitArray(nullptr, 0);
    Rigidbody& body = Body(self);
    std::vector<Hit> hits;
    body.SweepTestAll(unit, maxDistance, triggerInteraction, hits);
    // The list belongs to the object behind GetPhysicsQueries, not to this call. Clearing drops
    // the records of an earlier use but keeps the vector's capacity. Nothing else may refill it
    // before the array has been made from it.
    std::vector<RaycastHit>& records = GetPhysicsQueries().HitList();
    records.clear();
    for (const Hit& hit : hits)
        records.push_back(PhysicsQueries::ToRaycastHit(GetPhysicsManager().GetWorld(), hit));
    // The records still hold native colliders on purpose: CreateManagedRaycastHitArray converts
    // its own copy, and converting here as well would process each collider twice.
    return CreateManagedRaycastHitArray(records.data(), records.size());
}

// ConstantForce: the stored vectors, read and written directly.
#define QUARN_CONSTANT_FORCE(name)                                                                                         \
    void ConstantForce_INTERNAL_get_##name(ManagedObjectPtr self, Vector3f* value) { *value = Self<ConstantForce>(self).name; } \
    void ConstantForce_INTERNAL_set_##name(ManagedObjectPtr self, const Vector3f* value) { Self<ConstantForce>(self).name = *value; }
// The argument serves as both the function suffix and the field of ConstantForce, so it must be
// spelled exactly like the field. No setter runs on a write; the new vector is simply stored.
QUARN_CONSTANT_FORCE(force)
QUARN_CONSTANT_FORCE(relativeForce)
QUARN_CONSTANT_FORCE(torque)
QUARN_CONSTANT_FORCE(relativeTorque)
#undef QUARN_CONSTANT_FORCE

#define QUARN_BODY_CALL(name) {"QuarnEngine.Rigidbody::" #name, Fn(Rigidbody_##name)}
#define QUARN_BODY_PAIR(name) QUARN_BODY_CALL(get_##name), QUARN_BODY_CALL(set_##name)
#define QUARN_BODY_RECORD_PAIR(name) QUARN_BODY_CALL(INTERNAL_get_##name), QUARN_BODY_CALL(INTERNAL_set_##name)
const InternalCallEntry kRigidbodyCalls[] = {
    QUARN_BODY_PAIR(mass),
    QUARN_BODY_CALL(INTERNAL_CALL_SetDensity),
    QUARN_BODY_PAIR(drag),
    QUARN_BODY_PAIR(angularDrag),
    QUARN_BODY_PAIR(useGravity),
    QUARN_BODY_PAIR(isKinematic),
    QUARN_BODY_PAIR(freezeRotation),
    QUARN_BODY_PAIR(constraints),
    QUARN_BODY_PAIR(collisionDetectionMode),
    QUARN_BODY_PAIR(interpolation),
    QUARN_BODY_PAIR(detectCollisions),
    QUARN_BODY_PAIR(useConeFriction),
    QUARN_BODY_PAIR(maxAngularVelocity),
    QUARN_BODY_PAIR(maxDepenetrationVelocity),
    QUARN_BODY_PAIR(sleepThreshold),
    QUARN_BODY_PAIR(sleepVelocity),
    QUARN_BODY_PAIR(sleepAngularVelocity),
    QUARN_BODY_PAIR(solverIterations),
    QUARN_BODY_PAIR(solverVelocityIterations),
    QUARN_BODY_RECORD_PAIR(velocity),
    QUARN_BODY_RECORD_PAIR(angularVelocity),
    QUARN_BODY_RECORD_PAIR(centerOfMass),
    QUARN_BODY_CALL(INTERNAL_get_worldCenterOfMass),
    QUARN_BODY_RECORD_PAIR(inertiaTensor),
    QUARN_BODY_RECORD_PAIR(inertiaTensorRotation),
    QUARN_BODY_RECORD_PAIR(position),
    QUARN_BODY_RECORD_PAIR(rotation),
    QUARN_BODY_CALL(INTERNAL_CALL_MovePosition),
    QUARN_BODY_CALL(INTERNAL_CALL_MoveRotation),
    QUARN_BODY_CALL(INTERNAL_CALL_AddForce),
    QUARN_BODY_CALL(INTERNAL_CALL_AddRelativeForce),
    QUARN_BODY_CALL(INTERNAL_CALL_AddTorque),
    QUARN_BODY_CALL(INTERNAL_CALL_AddRelativeTorque),
    QUARN_BODY_CALL(INTERNAL_CALL_AddForceAtPosition),
    QUARN_BODY_CALL(INTERNAL_CALL_AddExplosionForce),
    QUARN_BODY_CALL(INTERNAL_CALL_GetPointVelocity),
    QUARN_BODY_CALL(INTERNAL_CALL_GetRelativePointVelocity),
    QUARN_BODY_CALL(INTERNAL_CALL_ClosestPointOnBounds),
    QUARN_BODY_CALL(INTERNAL_CALL_Sleep),
    QUARN_BODY_CALL(INTERNAL_CALL_WakeUp),
    QUARN_BODY_CALL(INTERNAL_CALL_IsSleeping),
    QUARN_BODY_CALL(INTERNAL_CALL_ResetCenterOfMass),
    QUARN_BODY_CALL(INTERNAL_CALL_ResetInertiaTensor),
    QUARN_BODY_CALL(INTERNAL_CALL_SweepTest),
    QUARN_BODY_CALL(INTERNAL_CALL_SweepTestAll),
    {"QuarnEngine.ConstantForce::INTERNAL_get_force", Fn(ConstantForce_INTERNAL_get_force)},
    {"QuarnEngine.ConstantForce::INTERNAL_set_force", Fn(ConstantForce_INTERNAL_set_force)},
    {"QuarnEngine.ConstantForce::INTERNAL_get_relativeForce", Fn(ConstantForce_INTERNAL_get_relativeForce)},
    {"QuarnEngine.ConstantForce::INTERNAL_set_relativeForce", Fn(ConstantForce_INTERNAL_set_relativeForce)},
    {"QuarnEngine.ConstantForce::INTERNAL_get_torque", Fn(ConstantForce_INTERNAL_get_torque)},
    {"QuarnEngine.ConstantForce::INTERNAL_set_torque", Fn(ConstantForce_INTERNAL_set_torque)},
    {"QuarnEngine.ConstantForce::INTERNAL_get_relativeTorque", Fn(ConstantForce_INTERNAL_get_relativeTorque)},
    {"QuarnEngine.ConstantForce::INTERNAL_set_relativeTorque", Fn(ConstantForce_INTERNAL_set_relativeTorque)},
};
#undef QUARN_BODY_CALL
#undef QUARN_BODY_PAIR
#undef QUARN_BODY_RECORD_PAIR
// Rigidbody has 18 value pairs (36), 7 record pairs (14) and 20 single calls, which makes 70.
// Adding or removing a row breaks the build until the number is updated. Only the count is
// checked: a row listed twice in place of another would pass. The row macro builds the string and
// the function from one name, so those two cannot drift apart.
static_assert(sizeof(kRigidbodyCalls) / sizeof(kRigidbodyCalls[0]) == 78, "70 calls of Rigidbody and 8 of ConstantForce");
} // namespace

// Gives out the static table itself, so the pointer stays valid for the life of the module and
// must not be freed. None of these names is among the long calls of PhysicsCallEntersRaw, so all
// 78 are registered raw; a function added here that runs long or waits needs an entry in that
// list.
const InternalCallEntry* RigidbodyCalls(size_t& count)
{
    count = sizeof(kRigidbodyCalls) / sizeof(kRigidbodyCalls[0]);
    return kRigidbodyCalls;
}
} // namespace physics::bindings
