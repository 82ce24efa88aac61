// The native side of QuarnEngine.Rigidbody2D: the body's pose, motion, mass, drag,
// constraints, sleep, forces, frame conversions and touching tests.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DQueries.h"
#include "Modules/physics2d/PhysicsMaterial2D.h"
#include "Modules/physics2d/Rigidbody2D.h"

using namespace physics2d_binding;

namespace
{
namespace Rigidbody2DCalls
{
// Every call in this table starts here, turning the managed object into its native body. The
// reference is taken afresh each time, so no state is kept between calls on this side.
Rigidbody2D& Body(ManagedObjectPtr self)
{
    return Self<Rigidbody2D>(self);
}

void get_position_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Body(self).GetPosition(); }
// The vector setters share one shape: resolve the body, copy the caller's vector to a local, then
// call the component. The pointer is read without a null test, so the caller must always supply a
// vector.
void set_position_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    Rigidbody2D& body = Body(self);
    const Vector2f position = *value;
    body.SetPosition(position);
}
float get_rotation(ManagedObjectPtr self) { return Body(self).GetRotation(); }
void set_rotation(ManagedObjectPtr self, float degrees) { Body(self).SetRotation(degrees); }
// Takes a position just as set_position does but goes to a different body method, so the two are
// not interchangeable and each keeps its own row.
void MovePosition_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    Rigidbody2D& body = Body(self);
    const Vector2f position = *value;
    body.MovePosition(position);
}
void MoveRotation(ManagedObjectPtr self, float degrees) { Body(self).MoveRotation(degrees); }
void get_velocity_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Body(self).GetVelocity(); }
void set_velocity_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    Rigidbody2D& body = Body(self);
    const Vector2f velocity = *value;
    body.SetVelocity(velocity);
}
float get_angularVelocity(ManagedObjectPtr self) { return Body(self).GetAngularVelocity(); }
void set_angularVelocity(ManagedObjectPtr self, float value) { Body(self).SetAngularVelocity(value); }
bool get_useAutoMass(ManagedObjectPtr self) { return Body(self).GetUseAutoMass(); }
void set_useAutoMass(ManagedObjectPtr self, ManagedBool value) { Body(self).SetUseAutoMass(value != 0); }
float get_mass(ManagedObjectPtr self) { return Body(self).GetMass(); }
// Mass is set through a script-specific method, unlike the neighbouring properties, so whatever is
// particular to script calls belongs there and not in this wrapper.
void set_mass(ManagedObjectPtr self, float mass) { Body(self).SetMassFromScript(mass); }
// The body hands out its material as an instance ID, not as an object, and WrapInstanceID turns
// that into the managed PhysicsMaterial2D.
ManagedObjectPtr get_sharedMaterial(ManagedObjectPtr self) { return WrapInstanceID<PhysicsMaterial2D>(Body(self).GetSharedMaterial()); }
void set_sharedMaterial(ManagedObjectPtr self, ManagedObjectPtr material)
{
    Rigidbody2D& body = Body(self);
    // The reverse of the getter: the managed material is reduced to an instance ID before the body
    // sees it. No null test is made here, so a null material is left to InstanceIDArgument.
    body.SetSharedMaterial(InstanceIDArgument(material));
}
void get_centerOfMass_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Body(self).GetCenterOfMass(); }
void set_centerOfMass_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    Rigidbody2D& body = Body(self);
    const Vector2f center = *value;
    body.SetCenterOfMass(center);
}
// Read-only for scripts: there is no matching setter, and the centre is moved through
// set_centerOfMass instead.
void get_worldCenterOfMass_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Body(self).GetWorldCenterOfMass(); }
float get_inertia(ManagedObjectPtr self) { return Body(self).GetInertia(); }
void set_inertia(ManagedObjectPtr self, float value) { Body(self).SetInertia(value); }
float get_drag(ManagedObjectPtr self) { return Body(self).GetLinearDrag(); }
void set_drag(ManagedObjectPtr self, float value) { Body(self).SetDrag(value); }
float get_angularDrag(ManagedObjectPtr self) { return Body(self).GetAngularDrag(); }
void set_angularDrag(ManagedObjectPtr self, float value) { Body(self).SetAngularDrag(value); }
float get_gravityScale(ManagedObjectPtr self) { return Body(self).GetGravityScale(); }
void set_gravityScale(ManagedObjectPtr self, float value) { Body(self).SetGravityScale(value); }
int32_t get_bodyType(ManagedObjectPtr self) { return Body(self).GetBodyType(); }
// The second argument is fixed to false, so scripts choose the type and nothing else. The type
// itself is an unchecked integer at this point.
void set_bodyType(ManagedObjectPtr self, int32_t type) { Body(self).SetBodyType(type, false); }
void SetDragBehaviour(ManagedObjectPtr self, ManagedBool dragged) { Body(self).SetDragBehaviour(dragged != 0); }
bool get_useFullKinematicContacts(ManagedObjectPtr self) { return Body(self).GetUseFullKinematicContacts(); }
void set_useFullKinematicContacts(ManagedObjectPtr self, ManagedBool value) { Body(self).SetUseFullKinematicContacts(value != 0); }

// fixedAngle and freezeRotation are two names of the constraints' freeze-rotation bit.
bool get_freezeRotation(ManagedObjectPtr self) { return (Body(self).GetConstraints() & kFreezeRotation) != 0; }
// Works on the same word that get_constraints returns, so a change made here shows up there, and
// the other way round.
void set_freezeRotation(ManagedObjectPtr self, ManagedBool value)
{
    Rigidbody2D& body = Body(self);
    const int32_t bits = body.GetConstraints();
    // Only the rotation flag changes; the other constraint bits are carried over from the value
    // just read. If the flag were 8 and bits were 3, true would give 3 | 8 = 11, and false applied
    // to 11 would give 3 again. Writing the flag alone would drop any position constraints.
    body.SetConstraints(value != 0 ? (bits | kFreezeRotation) : (bits & ~kFreezeRotation));
}
int32_t get_constraints(ManagedObjectPtr self) { return Body(self).GetConstraints(); }
// Replaces the whole set in one go, where set_freezeRotation edits one bit. A mask without the
// rotation flag therefore also asks for rotation to be unfrozen.
void set_constraints(ManagedObjectPtr self, int32_t bits) { Body(self).SetConstraints(bits); }
bool IsSleeping(ManagedObjectPtr self) { return Body(self).IsSleeping(); }
// Derived from the sleeping state and not stored separately, so the two answers are opposites for
// the same state of the body.
bool IsAwake(ManagedObjectPtr self) { return !Body(self).IsSleeping(); }
void Sleep(ManagedObjectPtr self) { Body(self).Sleep(); }
void WakeUp(ManagedObjectPtr self) { Body(self).WakeUp(); }
bool get_simulated(ManagedObjectPtr self) { return Body(self).GetSimulated(); }
// The second argument is fixed to true, and scripts have no say in it.
void set_simulated(ManagedObjectPtr self, ManagedBool value) { Body(self).SetSimulated(value != 0, true); }
int32_t get_interpolation(ManagedObjectPtr self) { return Body(self).GetInterpolation(); }
void set_interpolation(ManagedObjectPtr self, int32_t mode) { Body(self).SetInterpolation(mode); }
int32_t get_sleepMode(ManagedObjectPtr self) { return Body(self).GetSleepMode(); }
void set_sleepMode(ManagedObjectPtr self, int32_t mode) { Body(self).SetSleepMode(mode); }
int32_t get_collisionDetectionMode(ManagedObjectPtr self) { return Body(self).GetCollisionDetection(); }
void set_collisionDetectionMode(ManagedObjectPtr self, int32_t mode) { Body(self).SetCollisionDetection(mode); }
// There is no stored counter: the colliders are gathered on each read and then counted. A script
// that reads this in a loop condition repeats the gathering on every pass.
int32_t get_attachedColliderCount(ManagedObjectPtr self)
{
    Rigidbody2D& body = Body(self);
    // The list is scratch space from the temporary allocator. It is released when the function
    // returns, so neither it nor its storage may be kept.
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    body.GetAttachedColliders(colliders);
    return static_cast<int32_t>(colliders.size());
}
bool IsTouching(ManagedObjectPtr self, ManagedObjectPtr collider)
{
    Rigidbody2D& body = Body(self);
    // The managed collider goes through Required, which is given the argument's name as well as
    // the object. The body is resolved first, so a problem with self comes before one with the
    // collider.
    return body.IsTouching(Required<Collider2D>(collider, "collider"));
}
// Narrows the pair test with a filter. The filter record is read where the caller put it, with no
// local copy, so it must be valid for the whole call.
bool IsTouching_OtherColliderWithFilter_Internal_Injected(ManagedObjectPtr self, ManagedObjectPtr collider, const QueryFilter2D* filter)
{
    Rigidbody2D& body = Body(self);
    return body.IsTouchingWithFilter(Required<Collider2D>(collider, "collider"), *filter);
}
// Takes no collider, so the question is whether the body touches anything that the filter lets
// through.
bool IsTouching_AnyColliderWithFilter_Internal_Injected(ManagedObjectPtr self, const QueryFilter2D* filter)
{
    return Body(self).IsTouchingAnyWithFilter(*filter);
}
// The mask is passed as a signed 32-bit integer but read as bits, so a mask of all layers arrives
// as -1 and is not an error.
bool IsTouchingLayers(ManagedObjectPtr self, int32_t layerMask) { return Body(self).IsTouchingLayers(layerMask); }
bool OverlapPoint_Injected(ManagedObjectPtr self, const Vector2f* point)
{
    Rigidbody2D& body = Body(self);
    const Vector2f at = *point;
    return body.OverlapPoint(at);
}
// A collider whose native object is gone measures nothing: an invalid result.
void Distance_Internal_Injected(ManagedObjectPtr self, ManagedObjectPtr collider, DistanceResult2D* out)
{
    Rigidbody2D& body = Body(self);
    // Kept as a pointer because it can be null. Distance needs a real collider to refer to, so the
    // test has to come before the dereference.
    const Collider2D* other = Required<Collider2D>(collider, "collider");
    *out = other != nullptr ? body.Distance(*other) : DistanceResult2D();
}
// The mode is passed through as a plain integer, here and in the other force calls, with no range
// check on this side.
void AddForce_Injected(ManagedObjectPtr self, const Vector2f* force, int32_t mode)
{
    Rigidbody2D& body = Body(self);
    const Vector2f value = *force;
    body.AddForce(value, mode);
}
// The vector is forwarded just as the script gave it. No rotation is applied here; any change of
// frame is left to the body's own method.
void AddRelativeForce_Injected(ManagedObjectPtr self, const Vector2f* force, int32_t mode)
{
    Rigidbody2D& body = Body(self);
    const Vector2f value = *force;
    body.AddRelativeForce(value, mode);
}
// Force and position have the same type, so swapping them would compile without complaint. The
// order here has to match the managed declaration: force first, then position.
void AddForceAtPosition_Injected(ManagedObjectPtr self, const Vector2f* force, const Vector2f* position, int32_t mode)
{
    Rigidbody2D& body = Body(self);
    const Vector2f value = *force;
    const Vector2f at = *position;
    body.AddForceAtPosition(value, at, mode);
}
void AddTorque(ManagedObjectPtr self, float torque, int32_t mode) { Body(self).AddTorque(torque, mode); }

// One body serves the six frame and point-velocity conversions. The member function is a template
// argument, not a run-time one, so each instantiation is a separate function with the same plain
// signature, as a table row needs. It accepts only const members that take a const Vector2f& and
// return a Vector2f; a conversion with another shape needs its own wrapper.
template<Vector2f (Rigidbody2D::*Conversion)(const Vector2f&) const>
void Convert_Injected(ManagedObjectPtr self, const Vector2f* value, Vector2f* out)
{
    Rigidbody2D& body = Body(self);
    // Copying the input first means the conversion reads a local, even when value and out point to
    // the same vector.
    const Vector2f in = *value;
    *out = (body.*Conversion)(in);
}

// The fixedAngle and freezeRotation rows share one getter and one setter, so four names lead to
// two functions. The last six rows differ only in the member function given to Convert_Injected; a
// wrong one there would still compile, since all six have the same signature.
const CallEntry kRigidbody2DCalls[] = {
    {"QuarnEngine.Rigidbody2D::get_position_Injected", Fn(get_position_Injected)},
    {"QuarnEngine.Rigidbody2D::set_position_Injected", Fn(set_position_Injected)},
    {"QuarnEngine.Rigidbody2D::get_rotation", Fn(get_rotation)},
    {"QuarnEngine.Rigidbody2D::set_rotation", Fn(set_rotation)},
    {"QuarnEngine.Rigidbody2D::MovePosition_Injected", Fn(MovePosition_Injected)},
    {"QuarnEngine.Rigidbody2D::MoveRotation", Fn(MoveRotation)},
    {"QuarnEngine.Rigidbody2D::get_velocity_Injected", Fn(get_velocity_Injected)},
    {"QuarnEngine.Rigidbody2D::set_velocity_Injected", Fn(set_velocity_Injected)},
    {"QuarnEngine.Rigidbody2D::get_angularVelocity", Fn(get_angularVelocity)},
    {"QuarnEngine.Rigidbody2D::set_angularVelocity", Fn(set_angularVelocity)},
    {"QuarnEngine.Rigidbody2D::get_useAutoMass", Fn(get_useAutoMass)},
    {"QuarnEngine.Rigidbody2D::set_useAutoMass", Fn(set_useAutoMass)},
    {"QuarnEngine.Rigidbody2D::get_mass", Fn(get_mass)},
    {"QuarnEngine.Rigidbody2D::set_mass", Fn(set_mass)},
    {"QuarnEngine.Rigidbody2D::get_sharedMaterial", Fn(get_sharedMaterial)},
    {"QuarnEngine.Rigidbody2D::set_sharedMaterial", Fn(set_sharedMaterial)},
    {"QuarnEngine.Rigidbody2D::get_centerOfMass_Injected", Fn(get_centerOfMass_Injected)},
    {"QuarnEngine.Rigidbody2D::set_centerOfMass_Injected", Fn(set_centerOfMass_Injected)},
    {"QuarnEngine.Rigidbody2D::get_worldCenterOfMass_Injected", Fn(get_worldCenterOfMass_Injected)},
    {"QuarnEngine.Rigidbody2D::get_inertia", Fn(get_inertia)},
    {"QuarnEngine.Rigidbody2D::set_inertia", Fn(set_inertia)},
    {"QuarnEngine.Rigidbody2D::get_drag", Fn(get_drag)},
    {"QuarnEngine.Rigidbody2D::set_drag", Fn(set_drag)},
    {"QuarnEngine.Rigidbody2D::get_angularDrag", Fn(get_angularDrag)},
    {"QuarnEngine.Rigidbody2D::set_angularDrag", Fn(set_angularDrag)},
    {"QuarnEngine.Rigidbody2D::get_gravityScale", Fn(get_gravityScale)},
    {"QuarnEngine.Rigidbody2D::set_gravityScale", Fn(set_gravityScale)},
    {"QuarnEngine.Rigidbody2D::get_bodyType", Fn(get_bodyType)},
    {"QuarnEngine.Rigidbody2D::set_bodyType", Fn(set_bodyType)},
    {"QuarnEngine.Rigidbody2D::SetDragBehaviour", Fn(SetDragBehaviour)},
    {"QuarnEngine.Rigidbody2D::get_useFullKinematicContacts", Fn(get_useFullKinematicContacts)},
    {"QuarnEngine.Rigidbody2D::set_useFullKinematicContacts", Fn(set_useFullKinematicContacts)},
    {"QuarnEngine.Rigidbody2D::get_fixedAngle", Fn(get_freezeRotation)},
    {"QuarnEngine.Rigidbody2D::set_fixedAngle", Fn(set_freezeRotation)},
    {"QuarnEngine.Rigidbody2D::get_freezeRotation", Fn(get_freezeRotation)},
    {"QuarnEngine.Rigidbody2D::set_freezeRotation", Fn(set_freezeRotation)},
    {"QuarnEngine.Rigidbody2D::get_constraints", Fn(get_constraints)},
    {"QuarnEngine.Rigidbody2D::set_constraints", Fn(set_constraints)},
    {"QuarnEngine.Rigidbody2D::IsSleeping", Fn(IsSleeping)},
    {"QuarnEngine.Rigidbody2D::IsAwake", Fn(IsAwake)},
    {"QuarnEngine.Rigidbody2D::Sleep", Fn(Sleep)},
    {"QuarnEngine.Rigidbody2D::WakeUp", Fn(WakeUp)},
    {"QuarnEngine.Rigidbody2D::get_simulated", Fn(get_simulated)},
    {"QuarnEngine.Rigidbody2D::set_simulated", Fn(set_simulated)},
    {"QuarnEngine.Rigidbody2D::get_interpolation", Fn(get_interpolation)},
    {"QuarnEngine.Rigidbody2D::set_interpolation", Fn(set_interpolation)},
    {"QuarnEngine.Rigidbody2D::get_sleepMode", Fn(get_sleepMode)},
    {"QuarnEngine.Rigidbody2D::set_sleepMode", Fn(set_sleepMode)},
    {"QuarnEngine.Rigidbody2D::get_collisionDetectionMode", Fn(get_collisionDetectionMode)},
    {"QuarnEngine.Rigidbody2D::set_collisionDetectionMode", Fn(set_collisionDetectionMode)},
    {"QuarnEngine.Rigidbody2D::get_attachedColliderCount", Fn(get_attachedColliderCount)},
    {"QuarnEngine.Rigidbody2D::IsTouching", Fn(IsTouching)},
    {"QuarnEngine.Rigidbody2D::IsTouching_OtherColliderWithFilter_Internal_Injected", Fn(IsTouching_OtherColliderWithFilter_Internal_Injected)},
    {"QuarnEngine.Rigidbody2D::IsTouching_AnyColliderWithFilter_Internal_Injected", Fn(IsTouching_AnyColliderWithFilter_Internal_Injected)},
    {"QuarnEngine.Rigidbody2D::IsTouchingLayers", Fn(IsTouchingLayers)},
    {"QuarnEngine.Rigidbody2D::OverlapPoint_Injected", Fn(OverlapPoint_Injected)},
    {"QuarnEngine.Rigidbody2D::Distance_Internal_Injected", Fn(Distance_Internal_Injected)},
    {"QuarnEngine.Rigidbody2D::AddForce_Injected", Fn(AddForce_Injected)},
    {"QuarnEngine.Rigidbody2D::AddRelativeForce_Injected", Fn(AddRelativeForce_Injected)},
    {"QuarnEngine.Rigidbody2D::AddForceAtPosition_Injected", Fn(AddForceAtPosition_Injected)},
    {"QuarnEngine.Rigidbody2D::AddTorque", Fn(AddTorque)},
    {"QuarnEngine.Rigidbody2D::GetPoint_Injected", Fn(Convert_Injected<&Rigidbody2D::GetPoint>)},
    {"QuarnEngine.Rigidbody2D::GetRelativePoint_Injected", Fn(Convert_Injected<&Rigidbody2D::GetRelativePoint>)},
    {"QuarnEngine.Rigidbody2D::GetVector_Injected", Fn(Convert_Injected<&Rigidbody2D::GetVector>)},
    {"QuarnEngine.Rigidbody2D::GetRelativeVector_Injected", Fn(Convert_Injected<&Rigidbody2D::GetRelativeVector>)},
    {"QuarnEngine.Rigidbody2D::GetPointVelocity_Injected", Fn(Convert_Injected<&Rigidbody2D::GetPointVelocity>)},
    {"QuarnEngine.Rigidbody2D::GetRelativePointVelocity_Injected", Fn(Convert_Injected<&Rigidbody2D::GetRelativePointVelocity>)},
};
// Dividing the array's size by that of one row gives the number of rows, so adding or losing a row
// stops the build until this number is changed too. It checks the count only: a misspelt name, or
// one listed twice in place of another, still passes.
static_assert(sizeof(kRigidbody2DCalls) / sizeof(kRigidbody2DCalls[0]) == 67);
} // namespace Rigidbody2DCalls
} // namespace

// Has to run before scripts use these calls, as the table is not handed over anywhere else in this
// source file.
void RegisterBindings_Rigidbody2D()
{
    RegisterTable(Rigidbody2DCalls::kRigidbody2DCalls);
}
