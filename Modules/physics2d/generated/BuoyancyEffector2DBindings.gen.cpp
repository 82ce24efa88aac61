// The native side of QuarnEngine.BuoyancyEffector2D: the surface level, the fluid
// density and drags, and the flow; each setter clamps as the component does.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Effectors2D.h"

using namespace physics2d_binding;

namespace
{
namespace BuoyancyEffector2DCalls
{
BuoyancyEffector2D& Buoyancy(ManagedObjectPtr self)
{
    return Self<BuoyancyEffector2D>(self);
}

float get_surfaceLevel(ManagedObjectPtr self) { return Buoyancy(self).GetSurfaceLevel(); }
void set_surfaceLevel(ManagedObjectPtr self, float value) { Buoyancy(self).SetSurfaceLevel(value); }
float get_density(ManagedObjectPtr self) { return Buoyancy(self).GetDensity(); }
void set_density(ManagedObjectPtr self, float value) { Buoyancy(self).SetDensity(value); }
float get_linearDrag(ManagedObjectPtr self) { return Buoyancy(self).GetLinearDrag(); }
void set_linearDrag(ManagedObjectPtr self, float value) { Buoyancy(self).SetLinearDrag(value); }
float get_angularDrag(ManagedObjectPtr self) { return Buoyancy(self).GetAngularDrag(); }
void set_angularDrag(ManagedObjectPtr self, float value) { Buoyancy(self).SetAngularDrag(value); }
float get_flowAngle(ManagedObjectPtr self) { return Buoyancy(self).GetFlowAngle(); }
void set_flowAngle(ManagedObjectPtr self, float value) { Buoyancy(self).SetFlowAngle(value); }
float get_flowMagnitude(ManagedObjectPtr self) { return Buoyancy(self).GetFlowMagnitude(); }
void set_flowMagnitude(ManagedObjectPtr self, float value) { Buoyancy(self).SetFlowMagnitude(value); }
float get_flowVariation(ManagedObjectPtr self) { return Buoyancy(self).GetFlowVariation(); }
void set_flowVariation(ManagedObjectPtr self, float value) { Buoyancy(self).SetFlowVariation(value); }

const CallEntry kBuoyancyEffector2DCalls[] = {
    {"QuarnEngine.BuoyancyEffector2D::get_surfaceLevel", Fn(get_surfaceLevel)},
    {"QuarnEngine.BuoyancyEffector2D::set_surfaceLevel", Fn(set_surfaceLevel)},
    {"QuarnEngine.BuoyancyEffector2D::get_density", Fn(get_density)},
    {"QuarnEngine.BuoyancyEffector2D::set_density", Fn(set_density)},
    {"QuarnEngine.BuoyancyEffector2D::get_linearDrag", Fn(get_linearDrag)},
    {"QuarnEngine.BuoyancyEffector2D::set_linearDrag", Fn(set_linearDrag)},
    {"QuarnEngine.BuoyancyEffector2D::get_angularDrag", Fn(get_angularDrag)},
    {"QuarnEngine.BuoyancyEffector2D::set_angularDrag", Fn(set_angularDrag)},
    {"QuarnEngine.BuoyancyEffector2D::get_flowAngle", Fn(get_flowAngle)},
    {"QuarnEngine.BuoyancyEffector2D::set_flowAngle", Fn(set_flowAngle)},
    {"QuarnEngine.BuoyancyEffector2D::get_flowMagnitude", Fn(get_flowMagnitude)},
    {"QuarnEngine.BuoyancyEffector2D::set_flowMagnitude", Fn(set_flowMagnitude)},
    {"QuarnEngine.BuoyancyEffector2D::get_flowVariation", Fn(get_flowVariation)},
    {"QuarnEngine.BuoyancyEffector2D::set_flowVariation", Fn(set_flowVariation)},
};
} // namespace BuoyancyEffector2DCalls
} // namespace

void RegisterBindings_BuoyancyEffector2D()
{
    RegisterTable(BuoyancyEffector2DCalls::kBuoyancyEffector2DCalls);
}
