// The native side of QuarnEngine.PointEffector2D: the force magnitude and variation,
// the distance scale, the drags and the force source, target and mode; each setter
// clamps as the component does.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Effectors2D.h"

using namespace physics2d_binding;

namespace
{
namespace PointEffector2DCalls
{
// Resolves the managed object to its native effector for the accessors below. The reference is
// used within one statement and not stored, so no accessor holds on to a component after it
// returns.
PointEffector2D& Point(ManagedObjectPtr self)
{
    return Self<PointEffector2D>(self);
}

float get_forceMagnitude(ManagedObjectPtr self) { return Point(self).GetForceMagnitude(); }
// A plain pass-through: neither the sign nor the size of the value is tested here, so what counts
// as a valid magnitude is for the component to decide.
void set_forceMagnitude(ManagedObjectPtr self, float value) { Point(self).SetForceMagnitude(value); }
float get_forceVariation(ManagedObjectPtr self) { return Point(self).GetForceVariation(); }
void set_forceVariation(ManagedObjectPtr self, float value) { Point(self).SetForceVariation(value); }
float get_distanceScale(ManagedObjectPtr self) { return Point(self).GetDistanceScale(); }
void set_distanceScale(ManagedObjectPtr self, float value) { Point(self).SetDistanceScale(value); }
// Rigidbody2D's bindings also define get_drag and get_angularDrag. The class's own named namespace
// keeps the two sets apart, even if both sources were built as one translation unit.
float get_drag(ManagedObjectPtr self) { return Point(self).GetDrag(); }
void set_drag(ManagedObjectPtr self, float value) { Point(self).SetDrag(value); }
float get_angularDrag(ManagedObjectPtr self) { return Point(self).GetAngularDrag(); }
void set_angularDrag(ManagedObjectPtr self, float value) { Point(self).SetAngularDrag(value); }
int32_t get_forceSource(ManagedObjectPtr self) { return Point(self).GetForceSource(); }
// Source, target and mode cross the boundary as 32-bit integers rather than enum types. Nothing
// here checks that the number names a member, so an out-of-range cast in a script reaches the
// component's setter as it is.
void set_forceSource(ManagedObjectPtr self, int32_t value) { Point(self).SetForceSource(value); }
int32_t get_forceTarget(ManagedObjectPtr self) { return Point(self).GetForceTarget(); }
void set_forceTarget(ManagedObjectPtr self, int32_t value) { Point(self).SetForceTarget(value); }
int32_t get_forceMode(ManagedObjectPtr self) { return Point(self).GetForceMode(); }
void set_forceMode(ManagedObjectPtr self, int32_t value) { Point(self).SetForceMode(value); }

// A property takes two rows, one for its getter and one for its setter. Both functions of a pair
// are listed by hand, so a new property needs its two functions and its two rows together; a
// function left out of the table is not registered by the call below.
const CallEntry kPointEffector2DCalls[] = {
    {"QuarnEngine.PointEffector2D::get_forceMagnitude", Fn(get_forceMagnitude)},
    {"QuarnEngine.PointEffector2D::set_forceMagnitude", Fn(set_forceMagnitude)},
    {"QuarnEngine.PointEffector2D::get_forceVariation", Fn(get_forceVariation)},
    {"QuarnEngine.PointEffector2D::set_forceVariation", Fn(set_forceVariation)},
    {"QuarnEngine.PointEffector2D::get_distanceScale", Fn(get_distanceScale)},
    {"QuarnEngine.PointEffector2D::set_distanceScale", Fn(set_distanceScale)},
    {"QuarnEngine.PointEffector2D::get_drag", Fn(get_drag)},
    {"QuarnEngine.PointEffector2D::set_drag", Fn(set_drag)},
    {"QuarnEngine.PointEffector2D::get_angularDrag", Fn(get_angularDrag)},
    {"QuarnEngine.PointEffector2D::set_angularDrag", Fn(set_angularDrag)},
    {"QuarnEngine.PointEffector2D::get_forceSource", Fn(get_forceSource)},
    {"QuarnEngine.PointEffector2D::set_forceSource", Fn(set_forceSource)},
    {"QuarnEngine.PointEffector2D::get_forceTarget", Fn(get_forceTarget)},
    {"QuarnEngine.PointEffector2D::set_forceTarget", Fn(set_forceTarget)},
    {"QuarnEngine.PointEffector2D::get_forceMode", Fn(get_forceMode)},
    {"QuarnEngine.PointEffector2D::set_forceMode", Fn(set_forceMode)},
};
} // namespace PointEffector2DCalls
} // namespace

void RegisterBindings_PointEffector2D()
{
    // The table is a namespace-scope constant, so its rows stay valid for the life of the program,
    // whatever the registration keeps of them.
    RegisterTable(PointEffector2DCalls::kPointEffector2DCalls);
}
