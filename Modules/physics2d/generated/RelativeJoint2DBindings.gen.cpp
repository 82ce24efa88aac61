// The native side of QuarnEngine.RelativeJoint2D: the force and torque limits, the
// correction scale and the offsets it keeps between the two bodies.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Joints2D.h"

using namespace physics2d_binding;

namespace
{
namespace RelativeJoint2DCalls
{
// Shared lookup for this joint's accessors, from managed object to native RelativeJoint2D.
RelativeJoint2D& Relative(ManagedObjectPtr self)
{
    return Self<RelativeJoint2D>(self);
}

float get_maxForce(ManagedObjectPtr self) { return Relative(self).GetMaxForce(); }
void set_maxForce(ManagedObjectPtr self, float value) { Relative(self).SetMaxForce(value); }
float get_maxTorque(ManagedObjectPtr self) { return Relative(self).GetMaxTorque(); }
void set_maxTorque(ManagedObjectPtr self, float value) { Relative(self).SetMaxTorque(value); }
float get_correctionScale(ManagedObjectPtr self) { return Relative(self).GetCorrectionScale(); }
void set_correctionScale(ManagedObjectPtr self, float value) { Relative(self).SetCorrectionScale(value); }
bool get_autoConfigureOffset(ManagedObjectPtr self) { return Relative(self).GetAutoConfigureOffset(); }
// Any nonzero ManagedBool counts as true, so the component only ever sees a proper bool from here.
void set_autoConfigureOffset(ManagedObjectPtr self, ManagedBool value) { Relative(self).SetAutoConfigureOffset(value != 0); }
// Vectors do not travel as return values in these calls: the caller supplies storage and the
// result is written into it. The pointer is written without a null test, so it must point to a
// valid Vector2f.
void get_linearOffset_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Relative(self).GetLinearOffset(); }
void set_linearOffset_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    // The offset is copied to a local before the joint is looked up, so the setter works from
    // native stack memory and not from the caller's own vector.
    const Vector2f offset = *value;
    Relative(self).SetLinearOffset(offset);
}
float get_angularOffset(ManagedObjectPtr self) { return Relative(self).GetAngularOffset(); }
// The angle is handed over in degrees with no conversion here; a change of unit in the component
// would have to be matched by its getter too.
void set_angularOffset(ManagedObjectPtr self, float degrees) { Relative(self).SetAngularOffset(degrees); }
// The target has a getter row but no setter row, so through this table scripts can read it and not
// assign it.
void get_target_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Relative(self).GetTarget(); }

// The _Injected suffix is part of the registered name. It marks the calls that pass a vector by
// pointer, and dropping it from the string would leave that managed method without its match.
const CallEntry kRelativeJoint2DCalls[] = {
    {"QuarnEngine.RelativeJoint2D::get_maxForce", Fn(get_maxForce)},
    {"QuarnEngine.RelativeJoint2D::set_maxForce", Fn(set_maxForce)},
    {"QuarnEngine.RelativeJoint2D::get_maxTorque", Fn(get_maxTorque)},
    {"QuarnEngine.RelativeJoint2D::set_maxTorque", Fn(set_maxTorque)},
    {"QuarnEngine.RelativeJoint2D::get_correctionScale", Fn(get_correctionScale)},
    {"QuarnEngine.RelativeJoint2D::set_correctionScale", Fn(set_correctionScale)},
    {"QuarnEngine.RelativeJoint2D::get_autoConfigureOffset", Fn(get_autoConfigureOffset)},
    {"QuarnEngine.RelativeJoint2D::set_autoConfigureOffset", Fn(set_autoConfigureOffset)},
    {"QuarnEngine.RelativeJoint2D::get_linearOffset_Injected", Fn(get_linearOffset_Injected)},
    {"QuarnEngine.RelativeJoint2D::set_linearOffset_Injected", Fn(set_linearOffset_Injected)},
    {"QuarnEngine.RelativeJoint2D::get_angularOffset", Fn(get_angularOffset)},
    {"QuarnEngine.RelativeJoint2D::set_angularOffset", Fn(set_angularOffset)},
    {"QuarnEngine.RelativeJoint2D::get_target_Injected", Fn(get_target_Injected)},
};
} // namespace RelativeJoint2DCalls
} // namespace

void RegisterBindings_RelativeJoint2D()
{
    // The unnamed namespace needs no qualifier within this source file, but the inner named one
    // does.
    RegisterTable(RelativeJoint2DCalls::kRelativeJoint2DCalls);
}
