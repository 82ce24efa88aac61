// The native side of QuarnEngine.SurfaceEffector2D: the speed and its variation, the
// force scale and the contact force, friction and bounce switches; each setter clamps
// as the component does.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Effectors2D.h"

using namespace physics2d_binding;

namespace
{
namespace SurfaceEffector2DCalls
{
// Keeps the component type in one place: the accessors below all reach their effector through this
// function. It returns a reference and not a copy, so a setter called on the result changes the
// component itself.
SurfaceEffector2D& Surface(ManagedObjectPtr self)
{
    return Self<SurfaceEffector2D>(self);
}

float get_speed(ManagedObjectPtr self) { return Surface(self).GetSpeed(); }
// The speed is handed on as received. Any limit is applied inside SetSpeed, and the other float
// setters here work the same way.
void set_speed(ManagedObjectPtr self, float value) { Surface(self).SetSpeed(value); }
float get_speedVariation(ManagedObjectPtr self) { return Surface(self).GetSpeedVariation(); }
void set_speedVariation(ManagedObjectPtr self, float value) { Surface(self).SetSpeedVariation(value); }
float get_forceScale(ManagedObjectPtr self) { return Surface(self).GetForceScale(); }
void set_forceScale(ManagedObjectPtr self, float value) { Surface(self).SetForceScale(value); }
bool get_useContactForce(ManagedObjectPtr self) { return Surface(self).GetUseContactForce(); }
// Any non-zero ManagedBool means true, so 2 switches the contact force on just as 1 does. The
// friction and bounce setters convert in the same way.
void set_useContactForce(ManagedObjectPtr self, ManagedBool value) { Surface(self).SetUseContactForce(value != 0); }
bool get_useFriction(ManagedObjectPtr self) { return Surface(self).GetUseFriction(); }
void set_useFriction(ManagedObjectPtr self, ManagedBool value) { Surface(self).SetUseFriction(value != 0); }
bool get_useBounce(ManagedObjectPtr self) { return Surface(self).GetUseBounce(); }
void set_useBounce(ManagedObjectPtr self, ManagedBool value) { Surface(self).SetUseBounce(value != 0); }

// Each row ties a full name, class and method joined by "::", to one function. The parameter types
// do not appear in a row, so a change to an accessor's signature leaves the table looking the
// same.
const CallEntry kSurfaceEffector2DCalls[] = {
    {"QuarnEngine.SurfaceEffector2D::get_speed", Fn(get_speed)},
    {"QuarnEngine.SurfaceEffector2D::set_speed", Fn(set_speed)},
    {"QuarnEngine.SurfaceEffector2D::get_speedVariation", Fn(get_speedVariation)},
    {"QuarnEngine.SurfaceEffector2D::set_speedVariation", Fn(set_speedVariation)},
    {"QuarnEngine.SurfaceEffector2D::get_forceScale", Fn(get_forceScale)},
    {"QuarnEngine.SurfaceEffector2D::set_forceScale", Fn(set_forceScale)},
    {"QuarnEngine.SurfaceEffector2D::get_useContactForce", Fn(get_useContactForce)},
    {"QuarnEngine.SurfaceEffector2D::set_useContactForce", Fn(set_useContactForce)},
    {"QuarnEngine.SurfaceEffector2D::get_useFriction", Fn(get_useFriction)},
    {"QuarnEngine.SurfaceEffector2D::set_useFriction", Fn(set_useFriction)},
    {"QuarnEngine.SurfaceEffector2D::get_useBounce", Fn(get_useBounce)},
    {"QuarnEngine.SurfaceEffector2D::set_useBounce", Fn(set_useBounce)},
};
} // namespace SurfaceEffector2DCalls
} // namespace

// The table has static storage duration, so its rows and their names stay valid after this call
// returns.
void RegisterBindings_SurfaceEffector2D()
{
    RegisterTable(SurfaceEffector2DCalls::kSurfaceEffector2DCalls);
}
