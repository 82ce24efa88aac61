// The native side of QuarnEngine.ConstantForce2D: the world and relative forces and
// the torque, which the setters only store.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/ConstantForce2D.h"

using namespace physics2d_binding;

namespace
{
namespace ConstantForce2DCalls
{
ConstantForce2D& Force(ManagedObjectPtr self)
{
    return Self<ConstantForce2D>(self);
}

void get_force_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Force(self).GetForce(); }
void set_force_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    ConstantForce2D& force = Force(self);
    const Vector2f copy = *value;
    force.SetForce(copy);
}
void get_relativeForce_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Force(self).GetRelativeForce(); }
void set_relativeForce_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    ConstantForce2D& force = Force(self);
    const Vector2f copy = *value;
    force.SetRelativeForce(copy);
}
float get_torque(ManagedObjectPtr self) { return Force(self).GetTorque(); }
void set_torque(ManagedObjectPtr self, float torque) { Force(self).SetTorque(torque); }

const CallEntry kConstantForce2DCalls[] = {
    {"QuarnEngine.ConstantForce2D::get_force_Injected", Fn(get_force_Injected)},
    {"QuarnEngine.ConstantForce2D::set_force_Injected", Fn(set_force_Injected)},
    {"QuarnEngine.ConstantForce2D::get_relativeForce_Injected", Fn(get_relativeForce_Injected)},
    {"QuarnEngine.ConstantForce2D::set_relativeForce_Injected", Fn(set_relativeForce_Injected)},
    {"QuarnEngine.ConstantForce2D::get_torque", Fn(get_torque)},
    {"QuarnEngine.ConstantForce2D::set_torque", Fn(set_torque)},
};
} // namespace ConstantForce2DCalls
} // namespace

void RegisterBindings_ConstantForce2D()
{
    RegisterTable(ConstantForce2DCalls::kConstantForce2DCalls);
}
