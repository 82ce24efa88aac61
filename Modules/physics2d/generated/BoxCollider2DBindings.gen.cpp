// The native side of QuarnEngine.BoxCollider2D: size, edge radius and auto-tiling.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/BoxCollider2D.h"

using namespace physics2d_binding;

namespace
{
namespace BoxCollider2DCalls
{
BoxCollider2D& Box(ManagedObjectPtr self)
{
    return Self<BoxCollider2D>(self);
}

void get_size_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Box(self).GetSize(); }
void set_size_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    BoxCollider2D& box = Box(self);
    const Vector2f size = *value;
    box.SetSize(size);
}
float get_edgeRadius(ManagedObjectPtr self) { return Box(self).GetEdgeRadius(); }
void set_edgeRadius(ManagedObjectPtr self, float radius) { Box(self).SetEdgeRadius(radius); }
bool get_autoTiling(ManagedObjectPtr self) { return Box(self).GetAutoTiling(); }
void set_autoTiling(ManagedObjectPtr self, ManagedBool value) { Box(self).SetAutoTiling(value != 0); }

const CallEntry kBoxCollider2DCalls[] = {
    {"QuarnEngine.BoxCollider2D::get_size_Injected", Fn(get_size_Injected)},
    {"QuarnEngine.BoxCollider2D::set_size_Injected", Fn(set_size_Injected)},
    {"QuarnEngine.BoxCollider2D::get_edgeRadius", Fn(get_edgeRadius)},
    {"QuarnEngine.BoxCollider2D::set_edgeRadius", Fn(set_edgeRadius)},
    {"QuarnEngine.BoxCollider2D::get_autoTiling", Fn(get_autoTiling)},
    {"QuarnEngine.BoxCollider2D::set_autoTiling", Fn(set_autoTiling)},
};
} // namespace BoxCollider2DCalls
} // namespace

void RegisterBindings_BoxCollider2D()
{
    RegisterTable(BoxCollider2DCalls::kBoxCollider2DCalls);
}
