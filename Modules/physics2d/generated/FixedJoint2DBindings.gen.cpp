// The native side of QuarnEngine.FixedJoint2D: damping, frequency and the kept reference angle.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Joints2D.h"

using namespace physics2d_binding;

namespace
{
namespace FixedJoint2DCalls
{
float get_dampingRatio(ManagedObjectPtr self) { return Self<FixedJoint2D>(self).GetDampingRatio(); }
void set_dampingRatio(ManagedObjectPtr self, float value) { Self<FixedJoint2D>(self).SetDampingRatio(value); }
float get_frequency(ManagedObjectPtr self) { return Self<FixedJoint2D>(self).GetFrequency(); }
void set_frequency(ManagedObjectPtr self, float value) { Self<FixedJoint2D>(self).SetFrequency(value); }
float get_referenceAngle(ManagedObjectPtr self) { return Self<FixedJoint2D>(self).GetReferenceAngle(); }

const CallEntry kFixedJoint2DCalls[] = {
    {"QuarnEngine.FixedJoint2D::get_dampingRatio", Fn(get_dampingRatio)},
    {"QuarnEngine.FixedJoint2D::set_dampingRatio", Fn(set_dampingRatio)},
    {"QuarnEngine.FixedJoint2D::get_frequency", Fn(get_frequency)},
    {"QuarnEngine.FixedJoint2D::set_frequency", Fn(set_frequency)},
    {"QuarnEngine.FixedJoint2D::get_referenceAngle", Fn(get_referenceAngle)},
};
} // namespace FixedJoint2DCalls
} // namespace

void RegisterBindings_FixedJoint2D()
{
    RegisterTable(FixedJoint2DCalls::kFixedJoint2DCalls);
}
