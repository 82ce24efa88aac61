#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Collider2D;
struct ParticleCollision2DQuery;
struct ParticleTrigger2DQuery;
class Rigidbody2D;
class b2Fixture;

// The filter scripts pass to every 2D query, read straight from script memory
// (28 bytes, little-endian). Each query works on its own normalised copy.
struct QueryFilter2D
{
    // The normal-angle bound: the float nearest to 359.9999, shared by every test.
    static constexpr float kMaxNormalAngle = 359.9999f;

    bool hitTriggers = false;
    bool filterByLayer = false;
    bool filterByDepth = false;
    bool invertDepth = false;
    bool filterByNormalAngle = false;
    bool invertNormalAngle = false;
    uint8_t unused[2] = {};
    int32_t layerMask = -1;
    float depthMin = 0.0f;
    float depthMax = 0.0f;
    float normalAngleMin = 0.0f;
    float normalAngleMax = 0.0f;

    // Infinite or NaN depth bounds become the float range, angles are clamped into
    // [0, 359.9999] (NaN or infinite: the full range), and both ranges are ordered.
    void Normalize();
    // The trigger, layer and depth tests of a candidate fixture (not the ignore tests).
    bool PassesTrigger(const b2Fixture& fixture) const;
    bool PassesLayerAndDepth(const Collider2D& collider) const;
    // The normal's angle, wrapped into [0, 359.9999), against the range.
    bool PassesNormalAngle(const Vector2f& normal) const;
};
static_assert(sizeof(QueryFilter2D) == 28, "QueryFilter2D is shared with scripts");

// One hit of a ray, segment or cast (40 bytes, shared with scripts; arrays of it are
// filled in place).
struct RaycastHit2D
{
    Vector2f centroid;
    Vector2f point;
    Vector2f normal;
    float distance = 0.0f;
    float fraction = 0.0f;
    Collider2D* collider = nullptr;
};
static_assert(sizeof(RaycastHit2D) == 40, "RaycastHit2D is shared with scripts");

// The closest points of two colliders (32 bytes, returned by value to scripts).
struct DistanceResult2D
{
    Vector2f pointA;
    Vector2f pointB;
    Vector2f normal;
    float distance = 0.0f;
    int32_t valid = 0;
};
static_assert(sizeof(DistanceResult2D) == 32, "DistanceResult2D is shared with scripts");

// A collider's depth: the z of its GameObject's world position (0 without one).
float GetColliderDepth(const Collider2D& collider);

// The stateless 2D scene queries. Every operation answers nothing on an empty world,
// refuses its bad arguments with 0, applies pending Transform changes (auto sync)
// and then searches; results are deduplicated per collider. Main thread only.
class Physics2DQueries
{
public:
    // Rays: the direction is normalised, an infinite distance is 100000 with every
    // returned fraction scaled by it. Results by fraction, ascending.
    int32_t Raycast(const Vector2f& origin, const Vector2f& direction, const QueryFilter2D& filter, Collider2D* ignore,
        bool forceStartInside, RaycastHit2D* hits, float distance, int32_t capacity) const;
    int32_t RaycastAll(const Vector2f& origin, const Vector2f& direction, const QueryFilter2D& filter, Collider2D* ignore,
        bool forceStartInside, dynamic_array<RaycastHit2D>& hits, float distance) const;
    int32_t Linecast(const Vector2f& start, const Vector2f& end, const QueryFilter2D& filter, Collider2D* ignore,
        bool forceStartInside, RaycastHit2D* hits, int32_t capacity) const;
    int32_t LinecastAll(const Vector2f& start, const Vector2f& end, const QueryFilter2D& filter, Collider2D* ignore,
        bool forceStartInside, dynamic_array<RaycastHit2D>& hits) const;
    // A 3D ray against the colliders taken flat at their depths, ordered from the
    // ray's origin outwards. The list is cleared first.
    int32_t GetRayIntersectionAll(const Vector3f& origin, const Vector3f& direction, int32_t layerMask, Collider2D* ignore,
        dynamic_array<RaycastHit2D>& hits, float distance) const;
    int32_t GetRayIntersection(const Vector3f& origin, const Vector3f& direction, int32_t layerMask, Collider2D* ignore,
        RaycastHit2D* hits, int32_t capacity, float distance) const;

    // Overlaps: colliders by depth, ascending; the single forms give the lowest one.
    Collider2D* OverlapPoint(const Vector2f& point, const QueryFilter2D& filter, Collider2D* ignore) const;
    int32_t OverlapPointAll(const Vector2f& point, const QueryFilter2D& filter, Collider2D* ignore,
        dynamic_array<Collider2D*>& results) const;
    Collider2D* OverlapCircle(const Vector2f& centre, const QueryFilter2D& filter, Collider2D* ignore, float radius) const;
    int32_t OverlapCircleAll(const Vector2f& centre, const QueryFilter2D& filter, Collider2D* ignore,
        dynamic_array<Collider2D*>& results, float radius) const;
    Collider2D* OverlapBox(const Vector2f& centre, const Vector2f& size, const QueryFilter2D& filter, Collider2D* ignore,
        float angle) const;
    int32_t OverlapBoxAll(const Vector2f& centre, const Vector2f& size, const QueryFilter2D& filter, Collider2D* ignore,
        dynamic_array<Collider2D*>& results, float angle) const;
    // Direction 0 is vertical, any other horizontal.
    Collider2D* OverlapCapsule(const Vector2f& centre, const Vector2f& size, int32_t direction, const QueryFilter2D& filter,
        Collider2D* ignore, float angle) const;
    int32_t OverlapCapsuleAll(const Vector2f& centre, const Vector2f& size, int32_t direction, const QueryFilter2D& filter,
        Collider2D* ignore, dynamic_array<Collider2D*>& results, float angle) const;
    // Colliders overlapping any shape of the collider; never the collider itself nor,
    // with a rigid body, the other colliders of that body.
    int32_t OverlapCollider(Collider2D& collider, Rigidbody2D* rigidbody, const QueryFilter2D& filter,
        dynamic_array<Collider2D*>& results) const;

    // Shape casts: the shape swept from the origin along the direction; one hit per
    // collider where the shape first touches it, by fraction. With ignoreBody the
    // colliders on the ignore collider's body are skipped too.
    int32_t CircleCast(const Vector2f& origin, const Vector2f& direction, const QueryFilter2D& filter, Collider2D* ignore,
        bool ignoreBody, RaycastHit2D* hits, float radius, float distance, int32_t capacity) const;
    int32_t CircleCastAll(const Vector2f& origin, const Vector2f& direction, const QueryFilter2D& filter, Collider2D* ignore,
        bool ignoreBody, dynamic_array<RaycastHit2D>& hits, float radius, float distance) const;
    int32_t BoxCast(const Vector2f& origin, const Vector2f& size, const Vector2f& direction, const QueryFilter2D& filter,
        Collider2D* ignore, bool ignoreBody, float angle, float distance, RaycastHit2D* hits, int32_t capacity) const;
    int32_t BoxCastAll(const Vector2f& origin, const Vector2f& size, const Vector2f& direction, const QueryFilter2D& filter,
        Collider2D* ignore, bool ignoreBody, float angle, float distance, dynamic_array<RaycastHit2D>& hits) const;
    int32_t CapsuleCast(const Vector2f& origin, const Vector2f& size, int32_t capsuleDirection, const Vector2f& direction,
        const QueryFilter2D& filter, Collider2D* ignore, bool ignoreBody, float angle, float distance, RaycastHit2D* hits,
        int32_t capacity) const;
    int32_t CapsuleCastAll(const Vector2f& origin, const Vector2f& size, int32_t capsuleDirection, const Vector2f& direction,
        const QueryFilter2D& filter, Collider2D* ignore, bool ignoreBody, float angle, float distance,
        dynamic_array<RaycastHit2D>& hits) const;
    // Every shape of the collider swept from its body's pose; the hits are appended.
    int32_t ColliderCastAll(Collider2D& collider, const Vector2f& direction, const QueryFilter2D& filter, bool ignoreBody,
        dynamic_array<RaycastHit2D>& hits, float distance) const;
    int32_t ColliderCast(Collider2D& collider, const Vector2f& direction, const QueryFilter2D& filter, bool ignoreBody,
        RaycastHit2D* hits, int32_t capacity, float distance) const;

    // How far apart two colliders are (negative when overlapping) over all their shapes;
    // no filter applies.
    DistanceResult2D Distance(const Collider2D& a, const Collider2D& b) const;

    // The particle services (particle jobs call them through the module interface):
    // they only read the world and make no Transform synchronisation. Each live slot's
    // circle is swept against at most the settings' number of fixture children; the
    // first impact appends a record, and, while the world plays, a push on a dynamic
    // body to the forces.
    void CollideParticles(ParticleCollision2DQuery& query) const;
    // Sets the result word of each slot whose segment starts in or crosses a listed
    // collider that is not a trigger; the other words keep their values.
    void TestSegmentsAgainstColliders(ParticleTrigger2DQuery& query) const;
};
