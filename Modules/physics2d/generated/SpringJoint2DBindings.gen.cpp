// The native side of QuarnEngine.SpringJoint2D: the distance, its auto-configuration, damping and frequency.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Joints2D.h"

using namespace physics2d_binding;

namespace
{
namespace SpringJoint2DCalls
{
// The result goes back as a plain bool, while the setter below takes a ManagedBool, so only the
// incoming direction needs a conversion.
bool get_autoConfigureDistance(ManagedObjectPtr self) { return Self<SpringJoint2D>(self).GetAutoConfigureDistance(); }
// Comparing with 0 turns any non-zero ManagedBool into true: 1 and 2 both arrive as true, and 0 as
// false.
void set_autoConfigureDistance(ManagedObjectPtr self, ManagedBool value) { Self<SpringJoint2D>(self).SetAutoConfigureDistance(value != 0); }
float get_distance(ManagedObjectPtr self) { return Self<SpringJoint2D>(self).GetDistance(); }
// No range test happens at this level: a distance of -1 reaches SetDistance as -1.
void set_distance(ManagedObjectPtr self, float value) { Self<SpringJoint2D>(self).SetDistance(value); }
float get_dampingRatio(ManagedObjectPtr self) { return Self<SpringJoint2D>(self).GetDampingRatio(); }
void set_dampingRatio(ManagedObjectPtr self, float value) { Self<SpringJoint2D>(self).SetDampingRatio(value); }
float get_frequency(ManagedObjectPtr self) { return Self<SpringJoint2D>(self).GetFrequency(); }
void set_frequency(ManagedObjectPtr self, float value) { Self<SpringJoint2D>(self).SetFrequency(value); }

// The accessors above have internal linkage, so they can be reached from outside only through a
// row here. A new accessor needs its own row, with the name and the function kept in step.
const CallEntry kSpringJoint2DCalls[] = {
    {"QuarnEngine.SpringJoint2D::get_autoConfigureDistance", Fn(get_autoConfigureDistance)},
    {"QuarnEngine.SpringJoint2D::set_autoConfigureDistance", Fn(set_autoConfigureDistance)},
    {"QuarnEngine.SpringJoint2D::get_distance", Fn(get_distance)},
    {"QuarnEngine.SpringJoint2D::set_distance", Fn(set_distance)},
    {"QuarnEngine.SpringJoint2D::get_dampingRatio", Fn(get_dampingRatio)},
    {"QuarnEngine.SpringJoint2D::set_dampingRatio", Fn(set_dampingRatio)},
    {"QuarnEngine.SpringJoint2D::get_frequency", Fn(get_frequency)},
    {"QuarnEngine.SpringJoint2D::set_frequency", Fn(set_frequency)},
};
} // namespace SpringJoint2DCalls
} // namespace

// Has external linkage, unlike the rest, so that other code can call it to publish the table.
void RegisterBindings_SpringJoint2D()
{
    RegisterTable(SpringJoint2DCalls::kSpringJoint2DCalls);
}
