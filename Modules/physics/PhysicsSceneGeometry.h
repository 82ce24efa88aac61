#pragma once

#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

namespace physics
{
// The module's answers to nav-mesh source collection. Main thread only.

// Every collider whose shape overlaps the oriented box, through the scene queries.
void OverlapBoxColliders(const Vector3f& centre, const Vector3f& halfExtents, const Quaternionf& rotation, int32_t layerMask,
    int32_t triggerInteraction, OverlapColliderCallback& collector);
// The collider's world placement and size (or a mesh collider's scale and mesh).
bool GetColliderBuildGeometry(Component* collider, ColliderBuildGeometry& geometry);
// The colliders of the GameObject and its descendants in hierarchy order, each
// GameObject's in component order.
void GetCollidersInHierarchy(GameObject& gameObject, bool includeInactive, bool includeDisabled, dynamic_array<Component*>& out);
} // namespace physics
