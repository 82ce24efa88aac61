// The native side of QuarnEngine.PhysicsMaterial2D: the constructor's material, named
// as asked, and its friction and bounciness.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/PhysicsMaterial2D.h"

using namespace physics2d_binding;

namespace
{
namespace PhysicsMaterial2DCalls
{
PhysicsMaterial2D& Material(ManagedObjectPtr self)
{
    return Self<PhysicsMaterial2D>(self);
}

// The managed object under construction gets a new material; a null name gives an
// empty one. A null managed object (a call by reflection) raises
// ArgumentNullException rather than make a material no wrapper owns.
void Create_Internal(ManagedObjectPtr self, ManagedStringPtr name)
{
    if (self == nullptr)
        scripting::RaiseArgumentNullException("scriptMaterial");
    EngineString utf8;
    if (name != nullptr)
        scripting::ConvertStringToUTF8Checked(utf8, name);
    PhysicsMaterial2D::CreateFromScript(self, utf8);
}

float get_bounciness(ManagedObjectPtr self) { return Material(self).GetBounciness(); }
void set_bounciness(ManagedObjectPtr self, float value) { Material(self).SetBounciness(value); }
float get_friction(ManagedObjectPtr self) { return Material(self).GetFriction(); }
void set_friction(ManagedObjectPtr self, float value) { Material(self).SetFriction(value); }

const CallEntry kPhysicsMaterial2DCalls[] = {
    {"QuarnEngine.PhysicsMaterial2D::Create_Internal", Fn(Create_Internal)},
    {"QuarnEngine.PhysicsMaterial2D::get_bounciness", Fn(get_bounciness)},
    {"QuarnEngine.PhysicsMaterial2D::set_bounciness", Fn(set_bounciness)},
    {"QuarnEngine.PhysicsMaterial2D::get_friction", Fn(get_friction)},
    {"QuarnEngine.PhysicsMaterial2D::set_friction", Fn(set_friction)},
};
} // namespace PhysicsMaterial2DCalls
} // namespace

void RegisterBindings_PhysicsMaterial2D()
{
    RegisterTable(PhysicsMaterial2DCalls::kPhysicsMaterial2DCalls);
}
