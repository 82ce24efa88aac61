// The native side of QuarnEngine.CapsuleCollider2D: size and direction.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/CapsuleCollider2D.h"

using namespace physics2d_binding;

namespace
{
namespace CapsuleCollider2DCalls
{
CapsuleCollider2D& Capsule(ManagedObjectPtr self)
{
    return Self<CapsuleCollider2D>(self);
}

void get_size_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Capsule(self).GetSize(); }
void set_size_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    CapsuleCollider2D& capsule = Capsule(self);
    const Vector2f size = *value;
    capsule.SetSize(size);
}
int32_t get_direction(ManagedObjectPtr self) { return Capsule(self).GetDirection(); }
void set_direction(ManagedObjectPtr self, int32_t direction) { Capsule(self).SetDirection(direction); }

const CallEntry kCapsuleCollider2DCalls[] = {
    {"QuarnEngine.CapsuleCollider2D::get_size_Injected", Fn(get_size_Injected)},
    {"QuarnEngine.CapsuleCollider2D::set_size_Injected", Fn(set_size_Injected)},
    {"QuarnEngine.CapsuleCollider2D::get_direction", Fn(get_direction)},
    {"QuarnEngine.CapsuleCollider2D::set_direction", Fn(set_direction)},
};
} // namespace CapsuleCollider2DCalls
} // namespace

void RegisterBindings_CapsuleCollider2D()
{
    RegisterTable(CapsuleCollider2DCalls::kCapsuleCollider2DCalls);
}
