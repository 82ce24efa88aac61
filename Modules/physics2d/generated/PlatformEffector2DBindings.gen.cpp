// The native side of QuarnEngine.PlatformEffector2D: one-way use and grouping, side
// friction and bounce, the surface and side arcs and the rotational offset; each
// setter clamps as the component does.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Effectors2D.h"

using namespace physics2d_binding;

namespace
{
namespace PlatformEffector2DCalls
{
// The accessors below all reach their component through this one helper, so how a managed object
// becomes a native PlatformEffector2D is settled in a single place. It runs on each call and
// nothing is cached between calls.
PlatformEffector2D& Platform(ManagedObjectPtr self)
{
    return Self<PlatformEffector2D>(self);
}

bool get_useOneWay(ManagedObjectPtr self) { return Platform(self).GetUseOneWay(); }
// The flag arrives as a ManagedBool, so it is compared with zero to give the component a real
// bool: 0 is false, and 1 or any other value is true. The other flag setters here do the same.
void set_useOneWay(ManagedObjectPtr self, ManagedBool value) { Platform(self).SetUseOneWay(value != 0); }
bool get_useOneWayGrouping(ManagedObjectPtr self) { return Platform(self).GetUseOneWayGrouping(); }
void set_useOneWayGrouping(ManagedObjectPtr self, ManagedBool value) { Platform(self).SetUseOneWayGrouping(value != 0); }
bool get_useSideFriction(ManagedObjectPtr self) { return Platform(self).GetUseSideFriction(); }
void set_useSideFriction(ManagedObjectPtr self, ManagedBool value) { Platform(self).SetUseSideFriction(value != 0); }
bool get_useSideBounce(ManagedObjectPtr self) { return Platform(self).GetUseSideBounce(); }
void set_useSideBounce(ManagedObjectPtr self, ManagedBool value) { Platform(self).SetUseSideBounce(value != 0); }
float get_surfaceArc(ManagedObjectPtr self) { return Platform(self).GetSurfaceArc(); }
// The value goes on as given. Any limiting happens inside SetSurfaceArc, so a script may read back
// a different number from the one it wrote.
void set_surfaceArc(ManagedObjectPtr self, float value) { Platform(self).SetSurfaceArc(value); }
float get_sideArc(ManagedObjectPtr self) { return Platform(self).GetSideArc(); }
void set_sideArc(ManagedObjectPtr self, float value) { Platform(self).SetSideArc(value); }
float get_rotationalOffset(ManagedObjectPtr self) { return Platform(self).GetRotationalOffset(); }
void set_rotationalOffset(ManagedObjectPtr self, float value) { Platform(self).SetRotationalOffset(value); }

// Each row ties a managed method's full name, written as Namespace.Class::Method, to the function
// that serves it. The names are plain strings that the compiler cannot compare with the managed
// declarations, so a rename has to be made on both sides.
const CallEntry kPlatformEffector2DCalls[] = {
    {"QuarnEngine.PlatformEffector2D::get_useOneWay", Fn(get_useOneWay)},
    {"QuarnEngine.PlatformEffector2D::set_useOneWay", Fn(set_useOneWay)},
    {"QuarnEngine.PlatformEffector2D::get_useOneWayGrouping", Fn(get_useOneWayGrouping)},
    {"QuarnEngine.PlatformEffector2D::set_useOneWayGrouping", Fn(set_useOneWayGrouping)},
    {"QuarnEngine.PlatformEffector2D::get_useSideFriction", Fn(get_useSideFriction)},
    {"QuarnEngine.PlatformEffector2D::set_useSideFriction", Fn(set_useSideFriction)},
    {"QuarnEngine.PlatformEffector2D::get_useSideBounce", Fn(get_useSideBounce)},
    {"QuarnEngine.PlatformEffector2D::set_useSideBounce", Fn(set_useSideBounce)},
    {"QuarnEngine.PlatformEffector2D::get_surfaceArc", Fn(get_surfaceArc)},
    {"QuarnEngine.PlatformEffector2D::set_surfaceArc", Fn(set_surfaceArc)},
    {"QuarnEngine.PlatformEffector2D::get_sideArc", Fn(get_sideArc)},
    {"QuarnEngine.PlatformEffector2D::set_sideArc", Fn(set_sideArc)},
    {"QuarnEngine.PlatformEffector2D::get_rotationalOffset", Fn(get_rotationalOffset)},
    {"QuarnEngine.PlatformEffector2D::set_rotationalOffset", Fn(set_rotationalOffset)},
};
} // namespace PlatformEffector2DCalls
} // namespace

// The accessors and their table have internal linkage through the unnamed namespace, which leaves
// this function as the way in from other source files.
void RegisterBindings_PlatformEffector2D()
{
    RegisterTable(PlatformEffector2DCalls::kPlatformEffector2DCalls);
}
