// The native side of QuarnEngine.CircleCollider2D: the radius.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/CircleCollider2D.h"

using namespace physics2d_binding;

namespace
{
namespace CircleCollider2DCalls
{
float get_radius(ManagedObjectPtr self) { return Self<CircleCollider2D>(self).GetRadius(); }
void set_radius(ManagedObjectPtr self, float radius) { Self<CircleCollider2D>(self).SetRadius(radius); }

const CallEntry kCircleCollider2DCalls[] = {
    {"QuarnEngine.CircleCollider2D::get_radius", Fn(get_radius)},
    {"QuarnEngine.CircleCollider2D::set_radius", Fn(set_radius)},
};
} // namespace CircleCollider2DCalls
} // namespace

void RegisterBindings_CircleCollider2D()
{
    RegisterTable(CircleCollider2DCalls::kCircleCollider2DCalls);
}
