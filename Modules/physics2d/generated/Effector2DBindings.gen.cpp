// The native side of QuarnEngine.Effector2D: the collider mask and whether it is used,
// and the three answers of the effector kind (whether it needs a collider, and whether
// it is made for trigger and for non-trigger colliders).
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Effector2D.h"

using namespace physics2d_binding;

namespace
{
namespace Effector2DCalls
{
Effector2D& Effector(ManagedObjectPtr self)
{
    return Self<Effector2D>(self);
}

bool get_useColliderMask(ManagedObjectPtr self) { return Effector(self).GetUseColliderMask(); }
void set_useColliderMask(ManagedObjectPtr self, ManagedBool value) { Effector(self).SetUseColliderMask(value != 0); }
// The mask crosses as a managed int: the same 32 bits.
int32_t get_colliderMask(ManagedObjectPtr self) { return static_cast<int32_t>(Effector(self).GetColliderMask()); }
void set_colliderMask(ManagedObjectPtr self, int32_t value) { Effector(self).SetColliderMask(static_cast<uint32_t>(value)); }
bool get_requiresCollider(ManagedObjectPtr self) { return Effector(self).GetRequiresCollider(); }
bool get_designedForTrigger(ManagedObjectPtr self) { return Effector(self).GetDesignedForTrigger(); }
bool get_designedForNonTrigger(ManagedObjectPtr self) { return Effector(self).GetDesignedForNonTrigger(); }

const CallEntry kEffector2DCalls[] = {
    {"QuarnEngine.Effector2D::get_useColliderMask", Fn(get_useColliderMask)},
    {"QuarnEngine.Effector2D::set_useColliderMask", Fn(set_useColliderMask)},
    {"QuarnEngine.Effector2D::get_colliderMask", Fn(get_colliderMask)},
    {"QuarnEngine.Effector2D::set_colliderMask", Fn(set_colliderMask)},
    {"QuarnEngine.Effector2D::get_requiresCollider", Fn(get_requiresCollider)},
    {"QuarnEngine.Effector2D::get_designedForTrigger", Fn(get_designedForTrigger)},
    {"QuarnEngine.Effector2D::get_designedForNonTrigger", Fn(get_designedForNonTrigger)},
};
} // namespace Effector2DCalls
} // namespace

void RegisterBindings_Effector2D()
{
    RegisterTable(Effector2DCalls::kEffector2DCalls);
}
