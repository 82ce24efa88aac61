// The native side of QuarnEngine.FrictionJoint2D: the largest force and torque.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Joints2D.h"

using namespace physics2d_binding;

namespace
{
namespace FrictionJoint2DCalls
{
float get_maxForce(ManagedObjectPtr self) { return Self<FrictionJoint2D>(self).GetMaxForce(); }
void set_maxForce(ManagedObjectPtr self, float value) { Self<FrictionJoint2D>(self).SetMaxForce(value); }
float get_maxTorque(ManagedObjectPtr self) { return Self<FrictionJoint2D>(self).GetMaxTorque(); }
void set_maxTorque(ManagedObjectPtr self, float value) { Self<FrictionJoint2D>(self).SetMaxTorque(value); }

const CallEntry kFrictionJoint2DCalls[] = {
    {"QuarnEngine.FrictionJoint2D::get_maxForce", Fn(get_maxForce)},
    {"QuarnEngine.FrictionJoint2D::set_maxForce", Fn(set_maxForce)},
    {"QuarnEngine.FrictionJoint2D::get_maxTorque", Fn(get_maxTorque)},
    {"QuarnEngine.FrictionJoint2D::set_maxTorque", Fn(set_maxTorque)},
};
} // namespace FrictionJoint2DCalls
} // namespace

void RegisterBindings_FrictionJoint2D()
{
    RegisterTable(FrictionJoint2DCalls::kFrictionJoint2DCalls);
}
