#pragma once

#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>
#include <vector>

namespace physics
{
class Collider;

// The hit record scripts see, laid out as the managed RaycastHit: while native code
// fills it the last slot holds the Collider, before it reaches scripts its managed
// wrapper.
struct RaycastHit
{
    Vector3f point;
    Vector3f normal;
    int32_t faceID = -1;
    float distance = 0.0f;
    Vector2f uv;
    void* collider = nullptr;
};
static_assert(sizeof(RaycastHit) == 48, "RaycastHit crosses to scripts by its layout");

// One contact of a collision message, laid out as the managed ContactPoint.
struct ContactPoint
{
    Vector3f point;
    Vector3f normal;
    int32_t thisColliderInstanceID = 0;
    int32_t otherColliderInstanceID = 0;
    float separation = 0.0f;
};
static_assert(sizeof(ContactPoint) == 36, "ContactPoint crosses to scripts by its layout");

struct Ray3
{
    Vector3f origin;
    Vector3f direction;
};

// The scene queries over the physics manager's world, for the bindings: colliders
// instead of shapes, moved transforms synced first when the manager asks for it,
// and reusable result lists (valid until the next query). Directions are of unit
// length; trigger interaction 0 follows the manager, 1 ignores triggers, 2 hits them.
class PhysicsQueries
{
public:
    bool Raycast(const Ray3& ray, RaycastHit& hit, int32_t layerMask, int32_t triggerInteraction, float maxDistance);
    bool RaycastTest(const Ray3& ray, int32_t layerMask, int32_t triggerInteraction, float maxDistance);
    const std::vector<RaycastHit>& RaycastAll(const Ray3& ray, int32_t layerMask, int32_t triggerInteraction, float maxDistance);
    int32_t RaycastNonAlloc(const Ray3& ray, RaycastHit* buffer, int32_t capacity, int32_t layerMask, int32_t triggerInteraction,
        float maxDistance);

    bool BoxCast(const Vector3f& center, const Vector3f& halfExtents, const Vector3f& direction, const Quaternionf& orientation,
        RaycastHit& hit, int32_t layerMask, int32_t triggerInteraction, float maxDistance);
    const std::vector<RaycastHit>& BoxCastAll(const Vector3f& center, const Vector3f& halfExtents, const Vector3f& direction,
        const Quaternionf& orientation, int32_t layerMask, int32_t triggerInteraction, float maxDistance);
    int32_t BoxCastNonAlloc(const Vector3f& center, const Vector3f& halfExtents, const Vector3f& direction, RaycastHit* buffer,
        int32_t capacity, const Quaternionf& orientation, int32_t layerMask, int32_t triggerInteraction, float maxDistance);
    bool CapsuleCast(const Vector3f& point1, const Vector3f& point2, const Vector3f& direction, RaycastHit& hit, int32_t layerMask,
        int32_t triggerInteraction, float radius, float maxDistance);
    const std::vector<RaycastHit>& CapsuleCastAll(const Vector3f& point1, const Vector3f& point2, const Vector3f& direction,
        int32_t layerMask, int32_t triggerInteraction, float radius, float maxDistance);
    int32_t CapsuleCastNonAlloc(const Vector3f& point1, const Vector3f& point2, const Vector3f& direction, RaycastHit* buffer,
        int32_t capacity, int32_t layerMask, int32_t triggerInteraction, float radius, float maxDistance);

    bool CheckSphere(const Vector3f& position, int32_t layerMask, int32_t triggerInteraction, float radius);
    bool CheckCapsule(const Vector3f& start, const Vector3f& end, int32_t layerMask, int32_t triggerInteraction, float radius);
    bool CheckBox(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation, int32_t layerMask,
        int32_t triggerInteraction);
    const std::vector<Collider*>& OverlapSphere(const Vector3f& position, int32_t layerMask, int32_t triggerInteraction, float radius);
    const std::vector<Collider*>& OverlapBox(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
        int32_t layerMask, int32_t triggerInteraction);
    const std::vector<Collider*>& OverlapCapsule(const Vector3f& point0, const Vector3f& point1, int32_t layerMask,
        int32_t triggerInteraction, float radius);
    int32_t OverlapSphereNonAlloc(const Vector3f& position, Collider** buffer, int32_t capacity, int32_t layerMask,
        int32_t triggerInteraction, float radius);
    int32_t OverlapBoxNonAlloc(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation, Collider** buffer,
        int32_t capacity, int32_t layerMask, int32_t triggerInteraction);
    int32_t OverlapCapsuleNonAlloc(const Vector3f& point0, const Vector3f& point1, Collider** buffer, int32_t capacity,
        int32_t layerMask, int32_t triggerInteraction, float radius);

    // The point of the collider, placed at position and rotation, nearest to point;
    // other kinds than box, sphere, capsule and convex mesh log an error and give point.
    Vector3f ClosestPoint(const Collider& collider, const Vector3f& position, const Quaternionf& rotation, const Vector3f& point);
    bool ComputePenetration(const Collider& a, const Vector3f& positionA, const Quaternionf& rotationA, const Collider& b,
        const Vector3f& positionB, const Quaternionf& rotationB, Vector3f& direction, float& distance);

    // Hit records from world hits (the collider slot holds the native Collider).
    static RaycastHit ToRaycastHit(const World& world, const Hit& hit);
    std::vector<RaycastHit>& HitList() { return m_RaycastHits; }

private:
    const std::vector<RaycastHit>& CollectHits();
    const std::vector<Collider*>& CollectColliders();
    int32_t CopyColliders(Collider** buffer, int32_t capacity);

    std::vector<Hit> m_Hits;
    std::vector<RaycastHit> m_RaycastHits;
    std::vector<ShapeId> m_Shapes;
    std::vector<Collider*> m_Colliders;
};

PhysicsQueries& GetPhysicsQueries();
} // namespace physics
