// The native side of QuarnEngine.Collider, the four collider shapes and
// QuarnEngine.PhysicMaterial.
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicMaterial.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/physics/bindings/PhysicsBindingSupport_local.h"
#include "Runtime/math/AABB.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

namespace physics::bindings
{
namespace
{
// An instance id held by a component, resolved (loaded when stored but not in memory).
ManagedObjectPtr WrapInstance(int32_t instanceID)
{
    // Id 0 means no object and gives a managed null without a lookup.
    return instanceID != 0 ? Wrap(InstanceIDToObject(instanceID)) : nullptr;
}

// Collider ----------------------------------------------------------------------------
bool Collider_get_enabled(ManagedObjectPtr self) { return Self<Collider>(self).GetEnabled(); }
// Managed bools arrive as a byte; comparing with 0 makes any nonzero value true, here and in the
// other bool setters.
void Collider_set_enabled(ManagedObjectPtr self, uint8_t value) { Self<Collider>(self).SetEnabled(value != 0); }
bool Collider_get_isTrigger(ManagedObjectPtr self) { return Self<Collider>(self).GetIsTrigger(); }
void Collider_set_isTrigger(ManagedObjectPtr self, uint8_t value) { Self<Collider>(self).SetIsTrigger(value != 0); }
ManagedObjectPtr Collider_get_attachedRigidbody(ManagedObjectPtr self) { return Wrap(Self<Collider>(self).GetRigidbody()); }
float Collider_get_contactOffset(ManagedObjectPtr self) { return Self<Collider>(self).GetContactOffset(); }
void Collider_set_contactOffset(ManagedObjectPtr self, float value) { Self<Collider>(self).SetContactOffset(value); }
// The collider holds its material as an instance id, not a pointer, so reading the property
// resolves the id anew on each call and may load the asset.
ManagedObjectPtr Collider_get_sharedMaterial(ManagedObjectPtr self) { return WrapInstance(Self<Collider>(self).GetMaterialID()); }

void Collider_set_sharedMaterial(ManagedObjectPtr self, ManagedObjectPtr material)
{
    // Only the id of the material is handed to the collider. The same function also serves
    // Collider.material's setter (see the table), so assigning either property has the same effect
    // and neither makes a copy here.
    const int32_t id = scripting::GetInstanceIDOfManagedObject(material);
    Self<Collider>(self).SetMaterialID(id);
}

// Differs from the sharedMaterial getter: it asks the collider for its material instance instead
// of resolving the stored id, so the two properties need not return the same object.
ManagedObjectPtr Collider_get_material(ManagedObjectPtr self)
{
    Self<Collider>(self);
    PhysicMaterial* material = Self<Collider>(self).GetMaterialInstance();
    return Wrap(material);
}

// Structs are returned through a pointer the managed side supplies. It is written after the self
// check, so a raise leaves the caller's value as it was.
void Collider_INTERNAL_get_bounds(ManagedObjectPtr self, AABB* value) { *value = Self<Collider>(self).GetBounds(); }

void Collider_INTERNAL_CALL_ClosestPointOnBounds(ManagedObjectPtr self, const Vector3f* position, Vector3f* value)
{
    *value = Self<Collider>(self).ClosestPointOnBounds(*position);
}

void Collider_INTERNAL_CALL_ClosestPoint(ManagedObjectPtr self, const Vector3f* position, Vector3f* value)
{
    // The query gets the pose of the Transform rather than one read from a physics actor, so the
    // answer follows the Transform as it stands at the moment of the call.
    Collider& collider = Self<Collider>(self);
    const Transform* transform = collider.GetGameObjectPtr() != nullptr ? collider.GetGameObjectPtr()->GetTransformPtr() : nullptr;
    // Without a GameObject or Transform there is no pose to test against, and the query point
    // itself comes back: asking for (1, 2, 3) yields (1, 2, 3), the same as a distance of zero.
    // Callers can't tell this case from the result.
    if (transform == nullptr)
    {
        *value = *position;
        return;
    }
    *value = GetPhysicsQueries().ClosestPoint(collider, transform->GetPosition(), transform->GetRotation(), *position);
}

// The hit's collider is cleared before the self check, so a raise leaves no stale one.
bool Collider_INTERNAL_CALL_Internal_Raycast(ManagedObjectPtr self, const Ray3* ray, RaycastHit* hit, float maxDistance)
{
    hit->collider = nullptr;
    Collider& collider = Self<Collider>(self);
    // The ray is tested against this one collider, not the whole world. The result goes into a
    // local first, so on a miss the caller's struct has only its collider cleared and its other
    // fields keep what they held.
    Hit found;
    if (!collider.Raycast(ray->origin, ray->direction, maxDistance, found))
        return false;
    *hit = PhysicsQueries::ToRaycastHit(GetPhysicsManager().GetWorld(), found);
    // Converts the struct in place for managed code, so it must come after the assignment above,
    // which overwrites the whole of it, and must run just once per hit.
    ConvertRaycastHitToManaged(*hit);
    return true;
}

// Shapes ------------------------------------------------------------------------------
void BoxCollider_INTERNAL_get_center(ManagedObjectPtr self, Vector3f* value) { *value = Self<BoxCollider>(self).GetCenter(); }
// Shape setters pass their values on as they come, negative or zero sizes included; whatever
// limits apply are those of the component's own setters.
void BoxCollider_INTERNAL_set_center(ManagedObjectPtr self, const Vector3f* value) { Self<BoxCollider>(self).SetCenter(*value); }
void BoxCollider_INTERNAL_get_size(ManagedObjectPtr self, Vector3f* value) { *value = Self<BoxCollider>(self).GetSize(); }
void BoxCollider_INTERNAL_set_size(ManagedObjectPtr self, const Vector3f* value) { Self<BoxCollider>(self).SetSize(*value); }

float SphereCollider_get_radius(ManagedObjectPtr self) { return Self<SphereCollider>(self).GetRadius(); }
void SphereCollider_set_radius(ManagedObjectPtr self, float value) { Self<SphereCollider>(self).SetRadius(value); }
void SphereCollider_INTERNAL_get_center(ManagedObjectPtr self, Vector3f* value) { *value = Self<SphereCollider>(self).GetCenter(); }
void SphereCollider_INTERNAL_set_center(ManagedObjectPtr self, const Vector3f* value) { Self<SphereCollider>(self).SetCenter(*value); }

float CapsuleCollider_get_radius(ManagedObjectPtr self) { return Self<CapsuleCollider>(self).GetRadius(); }
void CapsuleCollider_set_radius(ManagedObjectPtr self, float value) { Self<CapsuleCollider>(self).SetRadius(value); }
float CapsuleCollider_get_height(ManagedObjectPtr self) { return Self<CapsuleCollider>(self).GetHeight(); }
void CapsuleCollider_set_height(ManagedObjectPtr self, float value) { Self<CapsuleCollider>(self).SetHeight(value); }
// The direction crosses as a plain int in both ways, with no range check at this level.
int32_t CapsuleCollider_get_direction(ManagedObjectPtr self) { return Self<CapsuleCollider>(self).GetDirection(); }
void CapsuleCollider_set_direction(ManagedObjectPtr self, int32_t value) { Self<CapsuleCollider>(self).SetDirection(value); }
void CapsuleCollider_INTERNAL_get_center(ManagedObjectPtr self, Vector3f* value) { *value = Self<CapsuleCollider>(self).GetCenter(); }
void CapsuleCollider_INTERNAL_set_center(ManagedObjectPtr self, const Vector3f* value) { Self<CapsuleCollider>(self).SetCenter(*value); }

// As with the material, the mesh is kept as an instance id and resolved on reading; id 0 reads as
// null.
ManagedObjectPtr MeshCollider_get_sharedMesh(ManagedObjectPtr self) { return WrapInstance(Self<MeshCollider>(self).GetSharedMeshID()); }

void MeshCollider_set_sharedMesh(ManagedObjectPtr self, ManagedObjectPtr mesh)
{
    // Takes the mesh's id and leaves the rest to the collider, so no mesh data is touched in this
    // call.
    const int32_t id = scripting::GetInstanceIDOfManagedObject(mesh);
    Self<MeshCollider>(self).SetSharedMeshID(id);
}

bool MeshCollider_get_convex(ManagedObjectPtr self) { return Self<MeshCollider>(self).GetConvex(); }

void MeshCollider_set_convex(ManagedObjectPtr self, uint8_t value)
{
    MeshCollider& collider = Self<MeshCollider>(self);
    // A trigger must stay convex, so clearing the flag on one is refused: with isTrigger true,
    // setting convex to false logs the message and leaves the flag as it was. Clear isTrigger
    // first, then convex. Setting convex to true is never refused here, and this check covers only
    // this setter, not a later change of isTrigger.
    if (value == 0 && collider.GetIsTrigger())
    {
        // The instance id ties the message to the collider concerned. No exception is raised, so
        // the managed caller carries on and sees the refusal only in the log or by reading convex
        // back.
        LogMessage("Triggers on concave MeshColliders are not supported", 0, "", __LINE__, 0x1, collider.GetInstanceID());
        return;
    }
    collider.SetConvex(value != 0);
}

int32_t MeshCollider_get_cookingOptions(ManagedObjectPtr self) { return Self<MeshCollider>(self).GetCookingOptions(); }
// The option bits are passed on unmasked.
void MeshCollider_set_cookingOptions(ManagedObjectPtr self, int32_t value) { Self<MeshCollider>(self).SetCookingOptions(value); }
float MeshCollider_get_skinWidth(ManagedObjectPtr self) { return Self<MeshCollider>(self).GetSkinWidth(); }

void MeshCollider_set_skinWidth(ManagedObjectPtr self, float value)
{
    // Keeps the width positive and finite: 0 and -1 both become 1e-20, positive infinity becomes
    // 3.4028233e38, and 0.01 passes unchanged. Reading the property back may therefore give
    // another value than the one assigned.
    Self<MeshCollider>(self).SetSkinWidth(std::clamp(value, 1e-20f, 3.4028233e38f));
}

// PhysicMaterial ----------------------------------------------------------------------
PhysicMaterial& Material(ManagedObjectPtr self)
{
    // Used by the PhysicMaterial calls on an existing material. The create call below can't use
    // it, since its object has no native side yet.
    return Self<PhysicMaterial>(self);
}

// Friction and bounciness are read straight from the material's fields but written through its
// setters. Keep writes on that path, so that whatever the setters do besides storing the value is
// not bypassed.
float PhysicMaterial_get_dynamicFriction(ManagedObjectPtr self) { return Material(self).dynamicFriction; }
void PhysicMaterial_set_dynamicFriction(ManagedObjectPtr self, float value) { Material(self).SetDynamicFriction(value); }
float PhysicMaterial_get_staticFriction(ManagedObjectPtr self) { return Material(self).staticFriction; }
void PhysicMaterial_set_staticFriction(ManagedObjectPtr self, float value) { Material(self).SetStaticFriction(value); }
float PhysicMaterial_get_bounciness(ManagedObjectPtr self) { return Material(self).bounciness; }
void PhysicMaterial_set_bounciness(ManagedObjectPtr self, float value) { Material(self).SetBounciness(value); }
// The combine modes go through accessors in both directions and cross as plain ints.
int32_t PhysicMaterial_get_frictionCombine(ManagedObjectPtr self) { return Material(self).GetFrictionCombine(); }
void PhysicMaterial_set_frictionCombine(ManagedObjectPtr self, int32_t value) { Material(self).SetFrictionCombine(value); }
int32_t PhysicMaterial_get_bounceCombine(ManagedObjectPtr self) { return Material(self).GetBounceCombine(); }
void PhysicMaterial_set_bounceCombine(ManagedObjectPtr self, int32_t value) { Material(self).SetBounceCombine(value); }
// Anisotropic friction of an older solver: always 0, set to nothing.
float PhysicMaterial_get_dynamicFriction2(ManagedObjectPtr self) { return (void)Material(self), 0.0f; }
// The call is made for its self check alone: a bad self still raises, while the value is dropped.
void PhysicMaterial_set_dynamicFriction2(ManagedObjectPtr self, float) { Material(self); }
float PhysicMaterial_get_staticFriction2(ManagedObjectPtr self) { return (void)Material(self), 0.0f; }
void PhysicMaterial_set_staticFriction2(ManagedObjectPtr self, float) { Material(self); }

// The managed object under construction gets its native material. A null self (a call
// by reflection) raises as every instance call does, rather than making a material
// that no wrapper owns.
void PhysicMaterial_Internal_CreateDynamicsMaterial(ManagedObjectPtr self, ManagedStringPtr name)
{
    // Must come first, before anything native is made. The raise is expected not to return, as the
    // code below relies on a self that can be bound.
    if (self == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
    EngineString utf8;
    // The name is converted before the material is created, so a failure in the conversion leaves
    // no native object behind without an owner.
    scripting::ConvertStringToUTF8Checked(utf8, name);
    // Creation and binding belong together: until the wrapper is bound, the managed object has no
    // native material for the other calls to find. When creation yields null, binding is skipped
    // and the wrapper stays unbound.
    PhysicMaterial* material = CreatePhysicMaterial(utf8.c_str());
    if (material != nullptr)
        scripting::BindManagedWrapper(self, material);
}

// Takes the class as well as the name, unlike a table for a single class: (BoxCollider,
// get_center) would give "QuarnEngine.BoxCollider::get_center" and BoxCollider_get_center. The
// function must carry exactly that joined name.
#define QUARN_CALL(klass, name) {"QuarnEngine." #klass "::" #name, Fn(klass##_##name)}
// Collider::set_material is spelled out by hand because the macro would look for a
// Collider_set_material, which does not exist; it points to the sharedMaterial setter. So the 54
// entries name 53 different functions.
const InternalCallEntry kColliderCalls[] = {
    QUARN_CALL(Collider, get_enabled),
    QUARN_CALL(Collider, set_enabled),
    QUARN_CALL(Collider, get_isTrigger),
    QUARN_CALL(Collider, set_isTrigger),
    QUARN_CALL(Collider, get_attachedRigidbody),
    QUARN_CALL(Collider, get_contactOffset),
    QUARN_CALL(Collider, set_contactOffset),
    QUARN_CALL(Collider, get_sharedMaterial),
    QUARN_CALL(Collider, set_sharedMaterial),
    QUARN_CALL(Collider, get_material),
    {"QuarnEngine.Collider::set_material", Fn(Collider_set_sharedMaterial)},
    QUARN_CALL(Collider, INTERNAL_get_bounds),
    QUARN_CALL(Collider, INTERNAL_CALL_ClosestPointOnBounds),
    QUARN_CALL(Collider, INTERNAL_CALL_ClosestPoint),
    QUARN_CALL(Collider, INTERNAL_CALL_Internal_Raycast),
    QUARN_CALL(BoxCollider, INTERNAL_get_center),
    QUARN_CALL(BoxCollider, INTERNAL_set_center),
    QUARN_CALL(BoxCollider, INTERNAL_get_size),
    QUARN_CALL(BoxCollider, INTERNAL_set_size),
    QUARN_CALL(SphereCollider, get_radius),
    QUARN_CALL(SphereCollider, set_radius),
    QUARN_CALL(SphereCollider, INTERNAL_get_center),
    QUARN_CALL(SphereCollider, INTERNAL_set_center),
    QUARN_CALL(CapsuleCollider, get_radius),
    QUARN_CALL(CapsuleCollider, set_radius),
    QUARN_CALL(CapsuleCollider, get_height),
    QUARN_CALL(CapsuleCollider, set_height),
    QUARN_CALL(CapsuleCollider, get_direction),
    QUARN_CALL(CapsuleCollider, set_direction),
    QUARN_CALL(CapsuleCollider, INTERNAL_get_center),
    QUARN_CALL(CapsuleCollider, INTERNAL_set_center),
    QUARN_CALL(MeshCollider, get_sharedMesh),
    QUARN_CALL(MeshCollider, set_sharedMesh),
    QUARN_CALL(MeshCollider, get_convex),
    QUARN_CALL(MeshCollider, set_convex),
    QUARN_CALL(MeshCollider, get_cookingOptions),
    QUARN_CALL(MeshCollider, set_cookingOptions),
    QUARN_CALL(MeshCollider, get_skinWidth),
    QUARN_CALL(MeshCollider, set_skinWidth),
    QUARN_CALL(PhysicMaterial, get_dynamicFriction),
    QUARN_CALL(PhysicMaterial, set_dynamicFriction),
    QUARN_CALL(PhysicMaterial, get_staticFriction),
    QUARN_CALL(PhysicMaterial, set_staticFriction),
    QUARN_CALL(PhysicMaterial, get_bounciness),
    QUARN_CALL(PhysicMaterial, set_bounciness),
    QUARN_CALL(PhysicMaterial, get_frictionCombine),
    QUARN_CALL(PhysicMaterial, set_frictionCombine),
    QUARN_CALL(PhysicMaterial, get_bounceCombine),
    QUARN_CALL(PhysicMaterial, set_bounceCombine),
    QUARN_CALL(PhysicMaterial, get_dynamicFriction2),
    QUARN_CALL(PhysicMaterial, set_dynamicFriction2),
    QUARN_CALL(PhysicMaterial, get_staticFriction2),
    QUARN_CALL(PhysicMaterial, set_staticFriction2),
    QUARN_CALL(PhysicMaterial, Internal_CreateDynamicsMaterial),
};
#undef QUARN_CALL
// The terms follow the table's order: Collider, BoxCollider, SphereCollider, CapsuleCollider,
// MeshCollider, PhysicMaterial. A new binding needs its function, its table line and a new total
// here; a function without a table line would compile but never be registered through this table.
static_assert(sizeof(kColliderCalls) / sizeof(kColliderCalls[0]) == 54, "15 + 4 + 4 + 8 + 8 + 15 calls");
} // namespace

// Hands out the table itself, not a copy; it lives as long as the program, and count tells the
// reader where to stop.
const InternalCallEntry* ColliderCalls(size_t& count)
{
    count = sizeof(kColliderCalls) / sizeof(kColliderCalls[0]);
    return kColliderCalls;
}
} // namespace physics::bindings
