// The native side of QuarnEngine.AreaEffector2D: the force angle and whether it is
// global, the force magnitude and variation, the drags and the force target; each
// setter clamps as the component does.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Effectors2D.h"

using namespace physics2d_binding;

namespace
{
namespace AreaEffector2DCalls
{
// The accessors below all reach the component through this one function, so the way a managed
// object becomes a native reference is decided in a single place.
AreaEffector2D& Area(ManagedObjectPtr self)
{
    return Self<AreaEffector2D>(self);
}

float get_forceAngle(ManagedObjectPtr self) { return Area(self).GetForceAngle(); }
// The value is passed on unchecked, as in the other setters here. Since the component may clamp
// it, reading the property back can give a different number from the one written.
void set_forceAngle(ManagedObjectPtr self, float value) { Area(self).SetForceAngle(value); }
bool get_useGlobalAngle(ManagedObjectPtr self) { return Area(self).GetUseGlobalAngle(); }
// The managed flag arrives as a number, so it is compared with zero: 1 and 2 both mean true.
void set_useGlobalAngle(ManagedObjectPtr self, ManagedBool value) { Area(self).SetUseGlobalAngle(value != 0); }
float get_forceMagnitude(ManagedObjectPtr self) { return Area(self).GetForceMagnitude(); }
void set_forceMagnitude(ManagedObjectPtr self, float value) { Area(self).SetForceMagnitude(value); }
float get_forceVariation(ManagedObjectPtr self) { return Area(self).GetForceVariation(); }
void set_forceVariation(ManagedObjectPtr self, float value) { Area(self).SetForceVariation(value); }
float get_drag(ManagedObjectPtr self) { return Area(self).GetDrag(); }
void set_drag(ManagedObjectPtr self, float value) { Area(self).SetDrag(value); }
float get_angularDrag(ManagedObjectPtr self) { return Area(self).GetAngularDrag(); }
void set_angularDrag(ManagedObjectPtr self, float value) { Area(self).SetAngularDrag(value); }
int32_t get_forceTarget(ManagedObjectPtr self) { return Area(self).GetForceTarget(); }
void set_forceTarget(ManagedObjectPtr self, int32_t value) { Area(self).SetForceTarget(value); }

// Each row ties a managed method's full name to its native function. The names are plain strings,
// so a misspelt one, or a getter paired with a setter's name, still compiles. A new property needs
// both functions and both rows.
const CallEntry kAreaEffector2DCalls[] = {
    {"QuarnEngine.AreaEffector2D::get_forceAngle", Fn(get_forceAngle)},
    {"QuarnEngine.AreaEffector2D::set_forceAngle", Fn(set_forceAngle)},
    {"QuarnEngine.AreaEffector2D::get_useGlobalAngle", Fn(get_useGlobalAngle)},
    {"QuarnEngine.AreaEffector2D::set_useGlobalAngle", Fn(set_useGlobalAngle)},
    {"QuarnEngine.AreaEffector2D::get_forceMagnitude", Fn(get_forceMagnitude)},
    {"QuarnEngine.AreaEffector2D::set_forceMagnitude", Fn(set_forceMagnitude)},
    {"QuarnEngine.AreaEffector2D::get_forceVariation", Fn(get_forceVariation)},
    {"QuarnEngine.AreaEffector2D::set_forceVariation", Fn(set_forceVariation)},
    {"QuarnEngine.AreaEffector2D::get_drag", Fn(get_drag)},
    {"QuarnEngine.AreaEffector2D::set_drag", Fn(set_drag)},
    {"QuarnEngine.AreaEffector2D::get_angularDrag", Fn(get_angularDrag)},
    {"QuarnEngine.AreaEffector2D::set_angularDrag", Fn(set_angularDrag)},
    {"QuarnEngine.AreaEffector2D::get_forceTarget", Fn(get_forceTarget)},
    {"QuarnEngine.AreaEffector2D::set_forceTarget", Fn(set_forceTarget)},
};
} // namespace AreaEffector2DCalls
} // namespace

// The accessors and the table are private to this source, so this function is the only way to make
// them known. It has to run before managed code first uses one of these properties.
void RegisterBindings_AreaEffector2D()
{
    RegisterTable(AreaEffector2DCalls::kAreaEffector2DCalls);
}
