// The native side of QuarnEngine.DistanceJoint2D: the distance, its auto-configuration and the rope mode.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Joints2D.h"

using namespace physics2d_binding;

namespace
{
namespace DistanceJoint2DCalls
{
bool get_autoConfigureDistance(ManagedObjectPtr self) { return Self<DistanceJoint2D>(self).GetAutoConfigureDistance(); }
void set_autoConfigureDistance(ManagedObjectPtr self, ManagedBool value) { Self<DistanceJoint2D>(self).SetAutoConfigureDistance(value != 0); }
float get_distance(ManagedObjectPtr self) { return Self<DistanceJoint2D>(self).GetDistance(); }
void set_distance(ManagedObjectPtr self, float value) { Self<DistanceJoint2D>(self).SetDistance(value); }
bool get_maxDistanceOnly(ManagedObjectPtr self) { return Self<DistanceJoint2D>(self).GetMaxDistanceOnly(); }
void set_maxDistanceOnly(ManagedObjectPtr self, ManagedBool value) { Self<DistanceJoint2D>(self).SetMaxDistanceOnly(value != 0); }

const CallEntry kDistanceJoint2DCalls[] = {
    {"QuarnEngine.DistanceJoint2D::get_autoConfigureDistance", Fn(get_autoConfigureDistance)},
    {"QuarnEngine.DistanceJoint2D::set_autoConfigureDistance", Fn(set_autoConfigureDistance)},
    {"QuarnEngine.DistanceJoint2D::get_distance", Fn(get_distance)},
    {"QuarnEngine.DistanceJoint2D::set_distance", Fn(set_distance)},
    {"QuarnEngine.DistanceJoint2D::get_maxDistanceOnly", Fn(get_maxDistanceOnly)},
    {"QuarnEngine.DistanceJoint2D::set_maxDistanceOnly", Fn(set_maxDistanceOnly)},
};
} // namespace DistanceJoint2DCalls
} // namespace

void RegisterBindings_DistanceJoint2D()
{
    RegisterTable(DistanceJoint2DCalls::kDistanceJoint2DCalls);
}
