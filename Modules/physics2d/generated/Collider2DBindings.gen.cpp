// The native side of QuarnEngine.Collider2D: density, trigger, effector and composite
// use, offset, attached body, shapes, bounds, material and the touching tests.
#include "Modules/physics2d/generated/Physics2DBindingSupport_local.h"
#include "Modules/physics2d/generated/Physics2DClassBindings.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/CompositeCollider2D.h"
#include "Modules/physics2d/Physics2DQueries.h"
#include "Modules/physics2d/PhysicsMaterial2D.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Runtime/math/AABB.h"

using namespace physics2d_binding;

namespace
{
namespace Collider2DCalls
{
Collider2D& Shape(ManagedObjectPtr self)
{
    return Self<Collider2D>(self);
}

float get_density(ManagedObjectPtr self) { return Shape(self).GetDensity(); }
void set_density(ManagedObjectPtr self, float value) { Shape(self).SetDensity(value); }
bool get_isTrigger(ManagedObjectPtr self) { return Shape(self).GetIsTrigger(); }
void set_isTrigger(ManagedObjectPtr self, ManagedBool value) { Shape(self).SetIsTrigger(value != 0); }
bool get_usedByEffector(ManagedObjectPtr self) { return Shape(self).GetUsedByEffector(); }
void set_usedByEffector(ManagedObjectPtr self, ManagedBool value) { Shape(self).SetUsedByEffector(value != 0); }
bool get_usedByComposite(ManagedObjectPtr self) { return Shape(self).GetUsedByComposite(); }
void set_usedByComposite(ManagedObjectPtr self, ManagedBool value) { Shape(self).SetUsedByComposite(value != 0); }
ManagedObjectPtr get_composite(ManagedObjectPtr self)
{
    CompositeCollider2D* composite = Shape(self).GetComposite();
    return composite != nullptr ? scripting::GetManagedWrapper(composite) : nullptr;
}
void get_offset_Injected(ManagedObjectPtr self, Vector2f* out) { *out = Shape(self).GetOffset(); }
void set_offset_Injected(ManagedObjectPtr self, const Vector2f* value)
{
    Collider2D& collider = Shape(self);
    const Vector2f offset = *value;
    collider.SetOffset(offset);
}
ManagedObjectPtr get_attachedRigidbody(ManagedObjectPtr self)
{
    Rigidbody2D* body = Shape(self).GetAttachedRigidbody(true);
    return body != nullptr ? scripting::GetManagedWrapper(body) : nullptr;
}
int32_t get_shapeCount(ManagedObjectPtr self) { return static_cast<int32_t>(Shape(self).GetFixtures().size()); }
void get_bounds_Injected(ManagedObjectPtr self, AABB* out) { *out = Shape(self).GetBounds(); }
int32_t get_errorState(ManagedObjectPtr self) { return Shape(self).GetErrorState(); }
bool get_compositeCapable(ManagedObjectPtr self) { return Shape(self).GetCompositeCapability() != 0; }
ManagedObjectPtr get_sharedMaterial(ManagedObjectPtr self) { return WrapInstanceID<PhysicsMaterial2D>(Shape(self).GetMaterial()); }
void set_sharedMaterial(ManagedObjectPtr self, ManagedObjectPtr material)
{
    Collider2D& collider = Shape(self);
    collider.SetMaterial(InstanceIDArgument(material));
}
float get_friction(ManagedObjectPtr self) { return Shape(self).GetFriction(); }
float get_bounciness(ManagedObjectPtr self) { return Shape(self).GetBounciness(); }
bool IsTouching(ManagedObjectPtr self, ManagedObjectPtr collider)
{
    Collider2D& own = Shape(self);
    return own.IsTouching(Required<Collider2D>(collider, "collider"));
}
bool IsTouching_OtherColliderWithFilter_Injected(ManagedObjectPtr self, ManagedObjectPtr collider, const QueryFilter2D* filter)
{
    Collider2D& own = Shape(self);
    return own.IsTouchingWithFilter(Required<Collider2D>(collider, "collider"), *filter);
}
bool IsTouching_AnyColliderWithFilter_Injected(ManagedObjectPtr self, const QueryFilter2D* filter)
{
    return Shape(self).IsTouchingAnyWithFilter(*filter);
}
bool IsTouchingLayers(ManagedObjectPtr self, int32_t layerMask) { return Shape(self).IsTouchingLayers(layerMask); }
bool OverlapPoint_Injected(ManagedObjectPtr self, const Vector2f* point)
{
    Collider2D& collider = Shape(self);
    const Vector2f at = *point;
    return collider.OverlapPoint(at);
}

const CallEntry kCollider2DCalls[] = {
    {"QuarnEngine.Collider2D::get_density", Fn(get_density)},
    {"QuarnEngine.Collider2D::set_density", Fn(set_density)},
    {"QuarnEngine.Collider2D::get_isTrigger", Fn(get_isTrigger)},
    {"QuarnEngine.Collider2D::set_isTrigger", Fn(set_isTrigger)},
    {"QuarnEngine.Collider2D::get_usedByEffector", Fn(get_usedByEffector)},
    {"QuarnEngine.Collider2D::set_usedByEffector", Fn(set_usedByEffector)},
    {"QuarnEngine.Collider2D::get_usedByComposite", Fn(get_usedByComposite)},
    {"QuarnEngine.Collider2D::set_usedByComposite", Fn(set_usedByComposite)},
    {"QuarnEngine.Collider2D::get_composite", Fn(get_composite)},
    {"QuarnEngine.Collider2D::get_offset_Injected", Fn(get_offset_Injected)},
    {"QuarnEngine.Collider2D::set_offset_Injected", Fn(set_offset_Injected)},
    {"QuarnEngine.Collider2D::get_attachedRigidbody", Fn(get_attachedRigidbody)},
    {"QuarnEngine.Collider2D::get_shapeCount", Fn(get_shapeCount)},
    {"QuarnEngine.Collider2D::get_bounds_Injected", Fn(get_bounds_Injected)},
    {"QuarnEngine.Collider2D::get_errorState", Fn(get_errorState)},
    {"QuarnEngine.Collider2D::get_compositeCapable", Fn(get_compositeCapable)},
    {"QuarnEngine.Collider2D::get_sharedMaterial", Fn(get_sharedMaterial)},
    {"QuarnEngine.Collider2D::set_sharedMaterial", Fn(set_sharedMaterial)},
    {"QuarnEngine.Collider2D::get_friction", Fn(get_friction)},
    {"QuarnEngine.Collider2D::get_bounciness", Fn(get_bounciness)},
    {"QuarnEngine.Collider2D::IsTouching", Fn(IsTouching)},
    {"QuarnEngine.Collider2D::IsTouching_OtherColliderWithFilter_Injected", Fn(IsTouching_OtherColliderWithFilter_Injected)},
    {"QuarnEngine.Collider2D::IsTouching_AnyColliderWithFilter_Injected", Fn(IsTouching_AnyColliderWithFilter_Injected)},
    {"QuarnEngine.Collider2D::IsTouchingLayers", Fn(IsTouchingLayers)},
    {"QuarnEngine.Collider2D::OverlapPoint_Injected", Fn(OverlapPoint_Injected)},
};
static_assert(sizeof(kCollider2DCalls) / sizeof(kCollider2DCalls[0]) == 25);
} // namespace Collider2DCalls
} // namespace

void RegisterBindings_Collider2D()
{
    RegisterTable(Collider2DCalls::kCollider2DCalls);
}
