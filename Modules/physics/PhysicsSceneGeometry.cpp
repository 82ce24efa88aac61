/*
 * Gives nav-mesh building its view of the physics scene. One function hands the colliders from a
 * box query to a collector, one turns a collider into a kind, world placement and size, and one
 * walks a GameObject hierarchy gathering colliders. They keep no state of their own, but the box
 * query uses the result list that the shared scene queries reuse.
 */
#include "Modules/physics/PhysicsSceneGeometry.h"

#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicsQueries.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"

namespace physics
{
void OverlapBoxColliders(const Vector3f& centre, const Vector3f& halfExtents, const Quaternionf& rotation, int32_t layerMask,
    int32_t triggerInteraction, OverlapColliderCallback& collector)
{
    // The loop walks the queries' own list, which lasts only until the next query, so a collector
    // must not start another overlap query from AddCollider.
    for (Collider* collider : GetPhysicsQueries().OverlapBox(centre, halfExtents, rotation, layerMask, triggerInteraction))
        collector.AddCollider(collider);
}

// The geometry counts only when this returns true: a collider whose shape can't be built or has no
// matching kind leaves it partly written.
bool GetColliderBuildGeometry(Component* component, ColliderBuildGeometry& geometry)
{
    if (component == nullptr || !component->GetType()->IsDerivedFrom(&Collider::s_TypeRecord))
        return false;
    const Collider& collider = static_cast<const Collider&>(*component);
    const GameObject* gameObject = collider.GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr)
        return false;
    const Vector3f position = transform->GetPosition();
    const Quaternionf rotation = transform->GetRotation();
    const Vector3f scale = transform->GetLossyScale();
    geometry.collider = component;
    geometry.mesh = nullptr;

    if (collider.GetType()->IsDerivedFrom(&MeshCollider::s_TypeRecord))
    {
        // An ID of 0 means no mesh is assigned. An ID that finds no object, or one that is not a
        // Mesh, fails the same way.
        const int32_t meshID = static_cast<const MeshCollider&>(collider).GetSharedMeshID();
        Object* mesh = meshID != 0 ? InstanceIDToObject(meshID) : nullptr;
        if (mesh == nullptr || !mesh->GetType()->IsDerivedFrom(&Mesh::s_TypeRecord))
            return false;
        geometry.kind = ColliderBuildGeometry::kMesh;
        geometry.position = position;
        geometry.rotation = rotation;
        // For a mesh, size carries the Transform's scale and not an extent, since the vertices are
        // handed over unscaled.
        geometry.size = scale;
        geometry.mesh = static_cast<Mesh*>(mesh);
        return true;
    }

    // Primitives: the shape the world holds at this scale, its centre moved into the
    // world; a capsule's rotation turns the source's y onto the collider's axis.
    ShapeDesc desc;
    if (!collider.BuildShape(scale, desc))
        return false;
    geometry.position = position + RotateVectorByQuat(rotation, desc.local.position);
    geometry.rotation = rotation;
    switch (desc.kind)
    {
        case ShapeKind::kBox:
            geometry.kind = ColliderBuildGeometry::kBox;
            geometry.size = desc.halfExtents * 2.0f;
            return true;
        case ShapeKind::kSphere:
            geometry.kind = ColliderBuildGeometry::kSphere;
            geometry.size = Vector3f(1, 1, 1) * (desc.radius * 2.0f);
            return true;
        case ShapeKind::kCapsule:
        {
            geometry.kind = ColliderBuildGeometry::kCapsule;
            const float diameter = desc.radius * 2.0f;
            // halfHeight covers only the straight part, so the caps add one diameter: radius 0.5
            // and halfHeight 0.5 give a size of (1, 2, 1).
            geometry.size = Vector3f(diameter, diameter + desc.halfHeight * 2.0f, diameter);
            constexpr float kQuarterTurn = 1.5707963267948966f;
            // The direction of the quarter turn doesn't matter, as a capsule looks the same from
            // both ends. Axis 1 is already y and needs no turn.
            if (desc.axis == 0)
                geometry.rotation = rotation * AxisAngleToQuaternion(Vector3f(0, 0, 1), kQuarterTurn);
            else if (desc.axis == 2)
                geometry.rotation = rotation * AxisAngleToQuaternion(Vector3f(1, 0, 0), kQuarterTurn);
            return true;
        }
        default: return false;
    }
}

void GetCollidersInHierarchy(GameObject& gameObject, bool includeInactive, bool includeDisabled, dynamic_array<Component*>& out)
{
    // Returning here skips the children too, so an inactive GameObject hides its whole subtree.
    if (!includeInactive && !gameObject.IsActive())
        return;
    for (int32_t i = 0, count = gameObject.GetComponentCount(); i < count; ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component == nullptr || !component->GetType()->IsDerivedFrom(&Collider::s_TypeRecord))
            continue;
        // Results are appended and the list is never cleared, which the recursion below relies on.
        if (includeDisabled || static_cast<Collider*>(component)->GetEnabled())
            out.push_back(component);
    }
    const Transform* transform = gameObject.GetTransformPtr();
    if (transform == nullptr)
        return;
    for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
        if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
            GetCollidersInHierarchy(*child, includeInactive, includeDisabled, out);
}
} // namespace physics
