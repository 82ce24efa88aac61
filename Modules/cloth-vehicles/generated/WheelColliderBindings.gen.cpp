// QuarnEngine.WheelCollider from scripts: thin calls over the component. Records go by
// reference (the INTERNAL_ calls); a wheel that is not part of a vehicle answers 0 or
// false, and clamps and refusals are the component's own.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/cloth-vehicles/WheelCollider.h"
#include "Modules/cloth-vehicles/VehiclesModule.h"

using namespace binding;

namespace
{
// The ground-hit record as the managed structure lays it out.
struct ManagedWheelHit
{
    // Four vectors of 12 bytes each fill offsets 0 to 47, in the order the script structure
    // declares them. Reordering fields of the same type here would still compile and pass the
    // assertion below, but scripts would read the wrong vector.
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDir;
    Vector3f sidewaysDir;
    float force;
    float forwardSlip;
    float sidewaysSlip;
    // Fills bytes 60 to 63, so that the reference after it starts at 64, a multiple of 8.
    // GetGroundHit never writes it, so it keeps whatever the caller's record held.
    uint32_t unused;
    // A managed reference, not a native Collider pointer; GetGroundHit wraps the native one before
    // storing it.
    ManagedObjectPtr collider;
};
// Breaks the build if the layout drifts. Force at 48 proves that the four vectors are packed (4 x
// 12); with vectors padded to 16 bytes it would land at 64. From there three floats and the filler
// take 16 bytes, which gives 64 for the collider.
static_assert(offsetof(ManagedWheelHit, force) == 48 && offsetof(ManagedWheelHit, collider) == 64);

// The one place where a script object becomes the native component. Every binding below goes
// through it, so a change in how self is resolved belongs here.
WheelCollider& Wheel(ManagedObjectPtr self)
{
    return Self<WheelCollider>(self);
}

// The result is written into storage the caller provides, so value must point at a live record.
// What the script gets is a copy: changing it does not move the wheel until the setter is called.
void WheelCollider_INTERNAL_get_center(ManagedObjectPtr self, Vector3f* value) { *value = Wheel(self).GetCenter(); }
void WheelCollider_INTERNAL_set_center(ManagedObjectPtr self, const Vector3f* value) { Wheel(self).SetCenter(*value); }
float WheelCollider_get_radius(ManagedObjectPtr self) { return Wheel(self).GetRadius(); }
void WheelCollider_set_radius(ManagedObjectPtr self, float value) { Wheel(self).SetRadius(value); }
float WheelCollider_get_suspensionDistance(ManagedObjectPtr self) { return Wheel(self).GetSuspensionDistance(); }
void WheelCollider_set_suspensionDistance(ManagedObjectPtr self, float value) { Wheel(self).SetSuspensionDistance(value); }
// JointSpring itself crosses the boundary, with no mirror struct like ManagedWheelHit in between.
// Its field order and sizes therefore have to agree with the managed structure, and a change to it
// must be made on both sides.
void WheelCollider_INTERNAL_get_suspensionSpring(ManagedObjectPtr self, physics::JointSpring* value) { *value = Wheel(self).GetSuspensionSpring(); }
void WheelCollider_INTERNAL_set_suspensionSpring(ManagedObjectPtr self, const physics::JointSpring* value) { Wheel(self).SetSuspensionSpring(*value); }
float WheelCollider_get_forceAppPointDistance(ManagedObjectPtr self) { return Wheel(self).GetForceAppPointDistance(); }
void WheelCollider_set_forceAppPointDistance(ManagedObjectPtr self, float value) { Wheel(self).SetForceAppPointDistance(value); }
float WheelCollider_get_mass(ManagedObjectPtr self) { return Wheel(self).GetMass(); }
void WheelCollider_set_mass(ManagedObjectPtr self, float value) { Wheel(self).SetMass(value); }
float WheelCollider_get_wheelDampingRate(ManagedObjectPtr self) { return Wheel(self).GetWheelDampingRate(); }
void WheelCollider_set_wheelDampingRate(ManagedObjectPtr self, float value) { Wheel(self).SetWheelDampingRate(value); }
// As with the spring, the native curve is the exchanged layout. The whole curve is copied each
// way, so a script that wants to alter one field reads the curve, edits its copy and sets all of
// it back.
void WheelCollider_INTERNAL_get_forwardFriction(ManagedObjectPtr self, WheelFrictionCurve* value) { *value = Wheel(self).GetForwardFriction(); }
void WheelCollider_INTERNAL_set_forwardFriction(ManagedObjectPtr self, const WheelFrictionCurve* value) { Wheel(self).SetForwardFriction(*value); }
void WheelCollider_INTERNAL_get_sidewaysFriction(ManagedObjectPtr self, WheelFrictionCurve* value) { *value = Wheel(self).GetSidewaysFriction(); }
void WheelCollider_INTERNAL_set_sidewaysFriction(ManagedObjectPtr self, const WheelFrictionCurve* value) { Wheel(self).SetSidewaysFriction(*value); }
float WheelCollider_get_motorTorque(ManagedObjectPtr self) { return Wheel(self).GetMotorTorque(); }
void WheelCollider_set_motorTorque(ManagedObjectPtr self, float value) { Wheel(self).SetMotorTorque(value); }
float WheelCollider_get_brakeTorque(ManagedObjectPtr self) { return Wheel(self).GetBrakeTorque(); }
void WheelCollider_set_brakeTorque(ManagedObjectPtr self, float value) { Wheel(self).SetBrakeTorque(value); }
float WheelCollider_get_steerAngle(ManagedObjectPtr self) { return Wheel(self).GetSteerAngle(); }
void WheelCollider_set_steerAngle(ManagedObjectPtr self, float value) { Wheel(self).SetSteerAngle(value); }
bool WheelCollider_get_isGrounded(ManagedObjectPtr self) { return Wheel(self).IsGrounded(); }
// The two counts have the same type, so swapping them would compile silently; they must stay in
// the order below, above, here and in the managed declaration.
void WheelCollider_ConfigureVehicleSubsteps(ManagedObjectPtr self, float threshold, int32_t below, int32_t above)
{
    Wheel(self).ConfigureVehicleSubsteps(threshold, below, above);
}
float WheelCollider_get_sprungMass(ManagedObjectPtr self) { return Wheel(self).GetSprungMass(); }
// Fills the script's record only when the component reports a contact. On false the record is left
// untouched, so the caller must test the result before reading any field.
bool WheelCollider_GetGroundHit(ManagedObjectPtr self, ManagedWheelHit* hit)
{
    // The component fills its own native contact type first. It cannot write into hit directly,
    // because the collider has to be converted on the way.
    WheelGroundContact contact;
    if (!Wheel(self).GetGroundHit(contact))
        return false;
    // Copied field by field rather than as a block, since the two structs are separate types. A
    // field added to ManagedWheelHit needs its own line here, or scripts will see stale data in
    // it.
    hit->point = contact.point;
    hit->normal = contact.normal;
    hit->forwardDir = contact.forwardDir;
    hit->sidewaysDir = contact.sidewaysDir;
    hit->force = contact.force;
    hit->forwardSlip = contact.forwardSlip;
    hit->sidewaysSlip = contact.sidewaysSlip;
    // Turns the native collider into the managed object that scripts hold; storing the raw pointer
    // would give the runtime something that is not a managed reference.
    hit->collider = Wrap(contact.collider);
    return true;
}
// Both outputs are dereferenced and handed straight to the component, which writes into the
// caller's storage. Neither pointer may be null.
void WheelCollider_GetWorldPose(ManagedObjectPtr self, Vector3f* position, Quaternionf* rotation)
{
    Wheel(self).GetWorldPose(*position, *rotation);
}
float WheelCollider_get_rpm(ManagedObjectPtr self) { return Wheel(self).GetRpm(); }

// Ties managed method names to the functions above. Fn lets functions of different signatures
// share one table, so the compiler does not compare them with the managed declarations: parameter
// types and order must be kept in step by hand. A new binding needs an entry here as well as its
// function, or it is never registered.
const InternalCallEntry kWheelColliderCalls[] = {
    {"QuarnEngine.WheelCollider::INTERNAL_get_center", Fn(WheelCollider_INTERNAL_get_center)},
    {"QuarnEngine.WheelCollider::INTERNAL_set_center", Fn(WheelCollider_INTERNAL_set_center)},
    {"QuarnEngine.WheelCollider::get_radius", Fn(WheelCollider_get_radius)},
    {"QuarnEngine.WheelCollider::set_radius", Fn(WheelCollider_set_radius)},
    {"QuarnEngine.WheelCollider::get_suspensionDistance", Fn(WheelCollider_get_suspensionDistance)},
    {"QuarnEngine.WheelCollider::set_suspensionDistance", Fn(WheelCollider_set_suspensionDistance)},
    {"QuarnEngine.WheelCollider::INTERNAL_get_suspensionSpring", Fn(WheelCollider_INTERNAL_get_suspensionSpring)},
    {"QuarnEngine.WheelCollider::INTERNAL_set_suspensionSpring", Fn(WheelCollider_INTERNAL_set_suspensionSpring)},
    {"QuarnEngine.WheelCollider::get_forceAppPointDistance", Fn(WheelCollider_get_forceAppPointDistance)},
    {"QuarnEngine.WheelCollider::set_forceAppPointDistance", Fn(WheelCollider_set_forceAppPointDistance)},
    {"QuarnEngine.WheelCollider::get_mass", Fn(WheelCollider_get_mass)},
    {"QuarnEngine.WheelCollider::set_mass", Fn(WheelCollider_set_mass)},
    {"QuarnEngine.WheelCollider::get_wheelDampingRate", Fn(WheelCollider_get_wheelDampingRate)},
    {"QuarnEngine.WheelCollider::set_wheelDampingRate", Fn(WheelCollider_set_wheelDampingRate)},
    {"QuarnEngine.WheelCollider::INTERNAL_get_forwardFriction", Fn(WheelCollider_INTERNAL_get_forwardFriction)},
    {"QuarnEngine.WheelCollider::INTERNAL_set_forwardFriction", Fn(WheelCollider_INTERNAL_set_forwardFriction)},
    {"QuarnEngine.WheelCollider::INTERNAL_get_sidewaysFriction", Fn(WheelCollider_INTERNAL_get_sidewaysFriction)},
    {"QuarnEngine.WheelCollider::INTERNAL_set_sidewaysFriction", Fn(WheelCollider_INTERNAL_set_sidewaysFriction)},
    {"QuarnEngine.WheelCollider::get_motorTorque", Fn(WheelCollider_get_motorTorque)},
    {"QuarnEngine.WheelCollider::set_motorTorque", Fn(WheelCollider_set_motorTorque)},
    {"QuarnEngine.WheelCollider::get_brakeTorque", Fn(WheelCollider_get_brakeTorque)},
    {"QuarnEngine.WheelCollider::set_brakeTorque", Fn(WheelCollider_set_brakeTorque)},
    {"QuarnEngine.WheelCollider::get_steerAngle", Fn(WheelCollider_get_steerAngle)},
    {"QuarnEngine.WheelCollider::set_steerAngle", Fn(WheelCollider_set_steerAngle)},
    {"QuarnEngine.WheelCollider::get_isGrounded", Fn(WheelCollider_get_isGrounded)},
    {"QuarnEngine.WheelCollider::ConfigureVehicleSubsteps", Fn(WheelCollider_ConfigureVehicleSubsteps)},
    {"QuarnEngine.WheelCollider::get_sprungMass", Fn(WheelCollider_get_sprungMass)},
    {"QuarnEngine.WheelCollider::GetGroundHit", Fn(WheelCollider_GetGroundHit)},
    {"QuarnEngine.WheelCollider::GetWorldPose", Fn(WheelCollider_GetWorldPose)},
    {"QuarnEngine.WheelCollider::get_rpm", Fn(WheelCollider_get_rpm)},
};
} // namespace

// Declared outside the unnamed namespace so that startup code elsewhere can link to it, while the
// table and the functions stay private to this file. It has to run before a script first calls a
// WheelCollider method, as the runtime finds these calls by name.
void RegisterWheelColliderBindings()
{
    RegisterTable(kWheelColliderCalls);
}
