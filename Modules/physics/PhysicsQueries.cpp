/*
 * Answers ray, sweep, overlap, closest-point and penetration queries in terms of colliders, while
 * the world underneath works with shapes. A query takes the world through SyncedWorld, so moved
 * transforms can be brought in first, and then turns shape ids into the colliders that own them.
 * Queries that return a list fill member vectors and hand out a reference, so such a result lasts
 * only until the next query that refills the same vector, and one object cannot serve two threads
 * at once. The NonAlloc forms write into the caller's buffer, and GetPhysicsQueries gives the
 * shared instance.
 */
#include "Modules/physics/PhysicsQueries.h"

#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicsManager.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cfloat>

namespace physics
{
namespace
{
// The largest finite float. Ray lengths are cut to it, so a caller may pass infinity for an
// unlimited ray and the world still gets a finite number.
constexpr float kLargestDistance = 3.4028235e38f;

// The sync has to come before the world is read, or a query could see colliders where they were
// before their transforms moved.
World& SyncedWorld()
{
    PhysicsManager& manager = GetPhysicsManager();
    manager.SyncTransformsIfNeeded();
    return manager.GetWorld();
}

// The cast keeps the bits of the mask, so -1 becomes a mask with all 32 layers set.
QueryFilter Filter(int32_t layerMask, int32_t triggerInteraction)
{
    return {uint32_t(layerMask), triggerInteraction};
}

// Gives null for an id that the world cannot resolve, so records and lists built from it can hold
// a null collider.
Collider* ColliderOfShape(const World& world, ShapeId id)
{
    const Shape* shape = world.GetShape(id);
    return shape != nullptr ? static_cast<Collider*>(shape->desc.owner) : nullptr;
}

// Works out where the collider's shape would be if the collider stood at the given position and
// rotation. Nothing in the world is moved. False means that the collider has no shape, and the
// pose is then not written.
bool ShapeAtPose(const World& world, const Collider& collider, const Vector3f& position, const Quaternionf& rotation, Pose& pose)
{
    const Shape* shape = world.GetShape(collider.GetShape());
    if (shape == nullptr)
        return false;
    // The rotation comes from the caller and may not have unit length, so it is normalized before
    // the shape's local offset is placed on it.
    pose = Compose({position, NormalizeSafe(rotation)}, shape->desc.local);
    return true;
}
} // namespace

RaycastHit PhysicsQueries::ToRaycastHit(const World& world, const Hit& hit)
{
    RaycastHit record;
    record.point = hit.point;
    record.normal = hit.normal;
    record.faceID = hit.faceIndex;
    record.distance = hit.distance;
    record.uv = hit.barycentric;
    record.collider = ColliderOfShape(world, hit.shape);
    return record;
}

// The second step of the list queries: the caller has filled m_Hits and synced the world, so the
// world is read here without another sync. The records keep the order of the hits.
const std::vector<RaycastHit>& PhysicsQueries::CollectHits()
{
    const World& world = GetPhysicsManager().GetWorld();
    m_RaycastHits.clear();
    for (const Hit& hit : m_Hits)
        m_RaycastHits.push_back(ToRaycastHit(world, hit));
    return m_RaycastHits;
}

// The counterpart of CollectHits for overlaps, with one entry for each id in m_Shapes. It
// overwrites the list that the previous overlap query returned.
const std::vector<Collider*>& PhysicsQueries::CollectColliders()
{
    const World& world = GetPhysicsManager().GetWorld();
    m_Colliders.clear();
    for (ShapeId id : m_Shapes)
        m_Colliders.push_back(ColliderOfShape(world, id));
    return m_Colliders;
}

int32_t PhysicsQueries::CopyColliders(Collider** buffer, int32_t capacity)
{
    const World& world = GetPhysicsManager().GetWorld();
    // The smaller of the two counts is used, so nothing is written past the buffer; 5 shapes and a
    // capacity of 3 fill 3 entries.
    const int32_t count = std::min(int32_t(m_Shapes.size()), capacity);
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = ColliderOfShape(world, m_Shapes[size_t(i)]);
    return count;
}

// The record is written only after a hit; on a miss the caller's value stays as it was.
bool PhysicsQueries::Raycast(const Ray3& ray, RaycastHit& hit, int32_t layerMask, int32_t triggerInteraction, float maxDistance)
{
    World& world = SyncedWorld();
    Hit found;
    if (!world.Raycast(ray.origin, ray.direction, std::min(maxDistance, kLargestDistance), Filter(layerMask, triggerInteraction), found))
        return false;
    hit = ToRaycastHit(world, found);
    return true;
}

// Only a yes or no is needed, so this uses RaycastAny and builds no hit record.
bool PhysicsQueries::RaycastTest(const Ray3& ray, int32_t layerMask, int32_t triggerInteraction, float maxDistance)
{
    return SyncedWorld().RaycastAny(ray.origin, ray.direction, std::min(maxDistance, kLargestDistance), Filter(layerMask, triggerInteraction));
}

const std::vector<RaycastHit>& PhysicsQueries::RaycastAll(const Ray3& ray, int32_t layerMask, int32_t triggerInteraction, float maxDistance)
{
    // Emptied first, so that nothing from an earlier query can remain in the result.
    m_Hits.clear();
    SyncedWorld().RaycastAll(ray.origin, ray.direction, std::min(maxDistance, kLargestDistance), Filter(layerMask, triggerInteraction), m_Hits);
    return CollectHits();
}

int32_t PhysicsQueries::RaycastNonAlloc(const Ray3& ray, RaycastHit* buffer, int32_t capacity, int32_t layerMask,
    int32_t triggerInteraction, float maxDistance)
{
    // Also keeps the cast of the capacity to size_t below from turning a negative number into a
    // huge limit.
    if (capacity <= 0)
        return 0;
    m_Hits.clear();
    World& world = SyncedWorld();
    // The capacity goes to the world as the limit on hits, and the loop below relies on it.
    // Records go straight into the buffer, so a list returned earlier by RaycastAll is not
    // disturbed.
    world.RaycastAll(ray.origin, ray.direction, std::min(maxDistance, kLargestDistance), Filter(layerMask, triggerInteraction), m_Hits,
        size_t(capacity));
    for (size_t i = 0; i < m_Hits.size(); ++i)
        buffer[i] = ToRaycastHit(world, m_Hits[i]);
    return int32_t(m_Hits.size());
}

bool PhysicsQueries::BoxCast(const Vector3f& center, const Vector3f& halfExtents, const Vector3f& direction,
    const Quaternionf& orientation, RaycastHit& hit, int32_t layerMask, int32_t triggerInteraction, float maxDistance)
{
    World& world = SyncedWorld();
    Hit found;
    if (!world.SweepBox(center, halfExtents, orientation, direction, maxDistance, Filter(layerMask, triggerInteraction), found))
        return false;
    hit = ToRaycastHit(world, found);
    return true;
}

const std::vector<RaycastHit>& PhysicsQueries::BoxCastAll(const Vector3f& center, const Vector3f& halfExtents, const Vector3f& direction,
    const Quaternionf& orientation, int32_t layerMask, int32_t triggerInteraction, float maxDistance)
{
    m_Hits.clear();
    // The sweep takes an output for a single hit as well; it is not used here, since the whole
    // list comes back through the last argument.
    Hit closest;
    SyncedWorld().SweepBox(center, halfExtents, orientation, direction, maxDistance, Filter(layerMask, triggerInteraction), closest, &m_Hits);
    return CollectHits();
}

int32_t PhysicsQueries::BoxCastNonAlloc(const Vector3f& center, const Vector3f& halfExtents, const Vector3f& direction,
    RaycastHit* buffer, int32_t capacity, const Quaternionf& orientation, int32_t layerMask, int32_t triggerInteraction, float maxDistance)
{
    if (capacity <= 0)
        return 0;
    // Gathers every hit and then copies as many as fit, in the order of the list. This refills the
    // shared vector, so a reference kept from an earlier list query now shows these hits.
    const std::vector<RaycastHit>& hits = BoxCastAll(center, halfExtents, direction, orientation, layerMask, triggerInteraction, maxDistance);
    const int32_t count = std::min(int32_t(hits.size()), capacity);
    std::copy(hits.begin(), hits.begin() + count, buffer);
    return count;
}

bool PhysicsQueries::CapsuleCast(const Vector3f& point1, const Vector3f& point2, const Vector3f& direction, RaycastHit& hit,
    int32_t layerMask, int32_t triggerInteraction, float radius, float maxDistance)
{
    World& world = SyncedWorld();
    Hit found;
    if (!world.SweepCapsule(point1, point2, radius, direction, maxDistance, Filter(layerMask, triggerInteraction), found))
        return false;
    hit = ToRaycastHit(world, found);
    return true;
}

const std::vector<RaycastHit>& PhysicsQueries::CapsuleCastAll(const Vector3f& point1, const Vector3f& point2, const Vector3f& direction,
    int32_t layerMask, int32_t triggerInteraction, float radius, float maxDistance)
{
    // Uses the same two vectors as the ray and box queries, so this result replaces theirs.
    m_Hits.clear();
    Hit closest;
    SyncedWorld().SweepCapsule(point1, point2, radius, direction, maxDistance, Filter(layerMask, triggerInteraction), closest, &m_Hits);
    return CollectHits();
}

int32_t PhysicsQueries::CapsuleCastNonAlloc(const Vector3f& point1, const Vector3f& point2, const Vector3f& direction,
    RaycastHit* buffer, int32_t capacity, int32_t layerMask, int32_t triggerInteraction, float radius, float maxDistance)
{
    if (capacity <= 0)
        return 0;
    // Runs the full query and cuts the result to the capacity, as BoxCastNonAlloc does, with the
    // same effect on the shared vector.
    const std::vector<RaycastHit>& hits = CapsuleCastAll(point1, point2, direction, layerMask, triggerInteraction, radius, maxDistance);
    const int32_t count = std::min(int32_t(hits.size()), capacity);
    std::copy(hits.begin(), hits.begin() + count, buffer);
    return count;
}

bool PhysicsQueries::CheckSphere(const Vector3f& position, int32_t layerMask, int32_t triggerInteraction, float radius)
{
    // One shape is enough for the answer, so the limit is 1. The shape list is only scratch here,
    // and colliders returned earlier by an overlap query stay as they were.
    m_Shapes.clear();
    return SyncedWorld().OverlapSphere(position, radius, Filter(layerMask, triggerInteraction), m_Shapes, 1) > 0;
}

bool PhysicsQueries::CheckCapsule(const Vector3f& start, const Vector3f& end, int32_t layerMask, int32_t triggerInteraction, float radius)
{
    m_Shapes.clear();
    return SyncedWorld().OverlapCapsule(start, end, radius, Filter(layerMask, triggerInteraction), m_Shapes, 1) > 0;
}

bool PhysicsQueries::CheckBox(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation, int32_t layerMask,
    int32_t triggerInteraction)
{
    m_Shapes.clear();
    return SyncedWorld().OverlapBox(center, halfExtents, orientation, Filter(layerMask, triggerInteraction), m_Shapes, 1) > 0;
}

const std::vector<Collider*>& PhysicsQueries::OverlapSphere(const Vector3f& position, int32_t layerMask, int32_t triggerInteraction, float radius)
{
    // The returned list lives in m_Colliders, which the three list-returning overlap queries
    // share. The Check and NonAlloc forms refill m_Shapes only.
    m_Shapes.clear();
    SyncedWorld().OverlapSphere(position, radius, Filter(layerMask, triggerInteraction), m_Shapes);
    return CollectColliders();
}

const std::vector<Collider*>& PhysicsQueries::OverlapBox(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
    int32_t layerMask, int32_t triggerInteraction)
{
    m_Shapes.clear();
    SyncedWorld().OverlapBox(center, halfExtents, orientation, Filter(layerMask, triggerInteraction), m_Shapes);
    return CollectColliders();
}

const std::vector<Collider*>& PhysicsQueries::OverlapCapsule(const Vector3f& point0, const Vector3f& point1, int32_t layerMask,
    int32_t triggerInteraction, float radius)
{
    m_Shapes.clear();
    SyncedWorld().OverlapCapsule(point0, point1, radius, Filter(layerMask, triggerInteraction), m_Shapes);
    return CollectColliders();
}

int32_t PhysicsQueries::OverlapSphereNonAlloc(const Vector3f& position, Collider** buffer, int32_t capacity, int32_t layerMask,
    int32_t triggerInteraction, float radius)
{
    // A null buffer is answered like a capacity of zero: nothing is queried and the count is 0.
    if (capacity <= 0 || buffer == nullptr)
        return 0;
    m_Shapes.clear();
    // The limit is given to the world itself, where the NonAlloc casts of boxes and capsules
    // gather everything first.
    SyncedWorld().OverlapSphere(position, radius, Filter(layerMask, triggerInteraction), m_Shapes, size_t(capacity));
    return CopyColliders(buffer, capacity);
}

int32_t PhysicsQueries::OverlapBoxNonAlloc(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
    Collider** buffer, int32_t capacity, int32_t layerMask, int32_t triggerInteraction)
{
    if (capacity <= 0 || buffer == nullptr)
        return 0;
    m_Shapes.clear();
    SyncedWorld().OverlapBox(center, halfExtents, orientation, Filter(layerMask, triggerInteraction), m_Shapes, size_t(capacity));
    return CopyColliders(buffer, capacity);
}

int32_t PhysicsQueries::OverlapCapsuleNonAlloc(const Vector3f& point0, const Vector3f& point1, Collider** buffer, int32_t capacity,
    int32_t layerMask, int32_t triggerInteraction, float radius)
{
    if (capacity <= 0 || buffer == nullptr)
        return 0;
    m_Shapes.clear();
    SyncedWorld().OverlapCapsule(point0, point1, radius, Filter(layerMask, triggerInteraction), m_Shapes, size_t(capacity));
    return CopyColliders(buffer, capacity);
}

Vector3f PhysicsQueries::ClosestPoint(const Collider& collider, const Vector3f& position, const Quaternionf& rotation, const Vector3f& point)
{
    // A collider that cannot answer is reported in the log under its instance id, and the caller
    // gets its own point back.
    if (!collider.SupportsClosestPoint())
    {
        LogMessage("Physics.ClosestPoint can only be used with a BoxCollider, SphereCollider, CapsuleCollider and a convex MeshCollider.",
            0, "", __LINE__, 0x1, collider.GetInstanceID());
        return point;
    }
    World& world = SyncedWorld();
    Pose pose;
    // Starts as the given point, which is therefore also the answer for a collider that has no
    // shape.
    Vector3f out = point;
    if (ShapeAtPose(world, collider, position, rotation, pose))
        world.ClosestPoint(collider.GetShape(), pose, point, out);
    return out;
}

bool PhysicsQueries::ComputePenetration(const Collider& a, const Vector3f& positionA, const Quaternionf& rotationA, const Collider& b,
    const Vector3f& positionB, const Quaternionf& rotationB, Vector3f& direction, float& distance)
{
    // The colliders are tested at the poses passed in and not where they stand, so a caller can
    // try out a position before moving anything there.
    World& world = SyncedWorld();
    Pose poseA, poseB;
    // Reset before the first return, so a collider without a shape gives false with a zero
    // direction and distance, not the caller's old values.
    direction = Vector3f::zero;
    distance = 0.0f;
    if (!ShapeAtPose(world, a, positionA, rotationA, poseA) || !ShapeAtPose(world, b, positionB, rotationB, poseB))
        return false;
    return world.ComputePenetration(a.GetShape(), poseA, b.GetShape(), poseB, direction, distance);
}

PhysicsQueries& GetPhysicsQueries()
{
    // Built on the first call and kept until the program ends. All callers share its result
    // vectors, so a list should be used or copied before other code runs a query.
    static PhysicsQueries s_Queries;
    return s_Queries;
}
} // namespace physics
