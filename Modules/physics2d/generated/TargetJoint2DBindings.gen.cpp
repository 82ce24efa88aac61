// The native side of QuarnEngine.TargetJoint2D: its own anchor, the target, its auto-configuration, the largest force, damping and frequency.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Joints2D.h"

using namespace physics2d_binding;

namespace
{
namespace TargetJoint2DCalls
{
// A vector travels through a pointer instead of the return value. The caller provides the storage,
// and out must point to a writable Vector2f because it is written without a test.
void get_anchor_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Self<TargetJoint2D>(self).GetAnchor(); }
// The component is looked up before the vector is read, so value is not touched until self has
// been resolved.
void set_anchor_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    TargetJoint2D& joint = Self<TargetJoint2D>(self);
    // The vector is read once into a local, so SetAnchor works on this function's own copy and not
    // on the caller's memory. value must not be null.
    const Vector2f copy = *value;
    joint.SetAnchor(copy);
}
void get_target_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Self<TargetJoint2D>(self).GetTarget(); }
// Follows the same order as the anchor setter: resolve the joint, copy the vector, then hand over
// the copy.
void set_target_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    TargetJoint2D& joint = Self<TargetJoint2D>(self);
    const Vector2f copy = *value;
    joint.SetTarget(copy);
}
bool get_autoConfigureTarget(ManagedObjectPtr self) { return Self<TargetJoint2D>(self).GetAutoConfigureTarget(); }
// Any non-zero ManagedBool is taken as true.
void set_autoConfigureTarget(ManagedObjectPtr self, ManagedBool value) { Self<TargetJoint2D>(self).SetAutoConfigureTarget(value != 0); }
float get_maxForce(ManagedObjectPtr self) { return Self<TargetJoint2D>(self).GetMaxForce(); }
void set_maxForce(ManagedObjectPtr self, float value) { Self<TargetJoint2D>(self).SetMaxForce(value); }
float get_dampingRatio(ManagedObjectPtr self) { return Self<TargetJoint2D>(self).GetDampingRatio(); }
void set_dampingRatio(ManagedObjectPtr self, float value) { Self<TargetJoint2D>(self).SetDampingRatio(value); }
float get_frequency(ManagedObjectPtr self) { return Self<TargetJoint2D>(self).GetFrequency(); }
void set_frequency(ManagedObjectPtr self, float value) { Self<TargetJoint2D>(self).SetFrequency(value); }

// The rows ending in _Injected are the ones that pass a Vector2f by pointer; the others pass plain
// floats and booleans. The suffix is part of the registered name, so it has to stay the same in
// the string and the function.
const CallEntry kTargetJoint2DCalls[] = {
    {"QuarnEngine.TargetJoint2D::get_anchor_Injected", Fn(get_anchor_Injected)},
    {"QuarnEngine.TargetJoint2D::set_anchor_Injected", Fn(set_anchor_Injected)},
    {"QuarnEngine.TargetJoint2D::get_target_Injected", Fn(get_target_Injected)},
    {"QuarnEngine.TargetJoint2D::set_target_Injected", Fn(set_target_Injected)},
    {"QuarnEngine.TargetJoint2D::get_autoConfigureTarget", Fn(get_autoConfigureTarget)},
    {"QuarnEngine.TargetJoint2D::set_autoConfigureTarget", Fn(set_autoConfigureTarget)},
    {"QuarnEngine.TargetJoint2D::get_maxForce", Fn(get_maxForce)},
    {"QuarnEngine.TargetJoint2D::set_maxForce", Fn(set_maxForce)},
    {"QuarnEngine.TargetJoint2D::get_dampingRatio", Fn(get_dampingRatio)},
    {"QuarnEngine.TargetJoint2D::set_dampingRatio", Fn(set_dampingRatio)},
    {"QuarnEngine.TargetJoint2D::get_frequency", Fn(get_frequency)},
    {"QuarnEngine.TargetJoint2D::set_frequency", Fn(set_frequency)},
};
} // namespace TargetJoint2DCalls
} // namespace

// Makes the accessors above available by name; until it runs, this function has handed none of
// them over.
void RegisterBindings_TargetJoint2D()
{
    RegisterTable(TargetJoint2DCalls::kTargetJoint2DCalls);
}
