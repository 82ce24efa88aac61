/*
 * Answers spatial questions about the 2D physics world: rays, lines, overlaps, swept shapes and
 * distances between colliders. Apart from Distance, the public methods share one path: BeginQuery
 * checks the world, pending Transform changes are synced, and a short-lived collector walks the
 * broad phase, filters fixtures and runs the exact test. Results hold one entry per collider,
 * ordered along the ray or path, or by depth for overlaps. Variants with a capacity gather into a
 * temporary list and copy out its leading entries. Collectors normalise their own copy of the
 * filter, so callers may pass reversed or non-finite ranges.
 */
#include "Modules/physics2d/Physics2DQueries.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/engine/b2BlockAllocator.h"
#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2Collision.h"
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2Distance.h"
#include "Modules/physics2d/engine/b2Fixture.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Modules/physics2d/engine/b2WorldCallbacks.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
constexpr float kFloatMax = std::numeric_limits<float>::max();
// Infinite ray distances are cut to this, and the fractions scaled back by it.
constexpr float kInfiniteDistance = 100000.0f;
// A segment at most this long (squared) is a point: no world cast.
constexpr float kDegenerateSegment = 1.4210855e-14f;

Collider2D& ColliderOf(const b2Fixture& fixture)
{
    // Fixtures reached by these queries must carry their collider in m_userData; the pointer is
    // dereferenced without a test.
    return *static_cast<Collider2D*>(fixture.m_userData);
}

// NaN and infinite angles take the fallback, because clamping cannot mend a NaN. Finite angles are
// held to the allowed range, so -30 becomes 0.
float ClampAngle(float angle, float fallback)
{
    if (!std::isfinite(angle))
        return fallback;
    return std::clamp(angle, 0.0f, QueryFilter2D::kMaxNormalAngle);
}

// The common entry: no answer without a world or while it is locked (inside its own
// step); pending Transform changes applied.
bool BeginQuery(Physics2DWorldManager*& manager)
{
    // The out pointer is set even when the answer is false. Only the checks happen here: callers
    // run AutoSyncTransforms afterwards, directly or through CastInto.
    manager = GetPhysics2DWorldManager();
    return manager != nullptr && !manager->IsWorldEmpty() && !manager->GetWorld()->IsLocked();
}

// With no settings object triggers count as hittable, whereas QueriesStartInColliders below then
// answers no.
bool QueriesHitTriggers()
{
    Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    return settings == nullptr || settings->GetQueriesHitTriggers();
}

bool QueriesStartInColliders()
{
    Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    return settings != nullptr && settings->GetQueriesStartInColliders();
}

void SortByFraction(dynamic_array<RaycastHit2D>& hits)
{
    // Hits with equal fractions may come out in either order, since std::sort is not stable.
    std::sort(hits.begin(), hits.end(), [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.fraction < b.fraction; });
}

void SortByDepth(dynamic_array<Collider2D*>& colliders)
{
    // Depths once per collider, not once per comparison.
    dynamic_array<std::pair<float, Collider2D*>> keyed(kMemTempAlloc);
    keyed.reserve(colliders.size());
    for (Collider2D* collider : colliders)
        keyed.push_back({GetColliderDepth(*collider), collider});
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        colliders[i] = keyed[i].second;
}

int32_t CopyOut(const dynamic_array<RaycastHit2D>& found, RaycastHit2D* hits, int32_t capacity, float fractionScale)
{
    // The lists arrive in order, so cutting at capacity drops the entries at the far end. The
    // scale undoes the cutting of an infinite ray: a hit 20 units out on a segment of 100000 has
    // fraction 0.0002 and leaves as 20.
    const int32_t count = std::min<int32_t>(int32_t(found.size()), capacity);
    for (int32_t i = 0; i < count; ++i)
    {
        hits[i] = found[i];
        hits[i].fraction *= fractionScale;
    }
    return count;
}

// The colliders whose shapes pass the filter and the kind's exact test, each once.
class OverlapCollector2D : public b2BoxQueryCallback
{
public:
    OverlapCollector2D(const QueryFilter2D& filter, Collider2D* ignore, dynamic_array<Collider2D*>& results,
        const b2Body* ignoreBody = nullptr)
        : m_Filter(filter), m_Ignore(ignore), m_IgnoreBody(ignoreBody), m_Results(&results)
    {
        m_Filter.Normalize();
    }

    // Returns true throughout, so the broad phase is walked to its end. The cheap filters come
    // first and the geometric test last.
    bool OnFixtureFound(b2Fixture* fixture) override
    {
        if (!m_Filter.PassesTrigger(*fixture))
            return true;
        Collider2D& collider = ColliderOf(*fixture);
        if (&collider == m_Ignore || (m_IgnoreBody != nullptr && fixture->GetBody() == m_IgnoreBody) ||
            !m_Filter.PassesLayerAndDepth(collider))
            return true;
        // A collider with several fixtures is tested until one of them passes; its remaining
        // fixtures then stop here and cost no exact test.
        if (std::find(m_Results->begin(), m_Results->end(), &collider) != m_Results->end())
            return true;
        if (TestFixture(*fixture))
            m_Results->push_back(&collider);
        return true;
    }

    // The two parts a kind of overlap supplies. The box must enclose the whole query area, or
    // colliders are missed before the exact test can see them.
    virtual void ComputeQueryAABB(b2AABB& box) const = 0;
    virtual bool TestFixture(const b2Fixture& fixture) const = 0;

    // Adds to the list it was given, then sorts and counts the whole list, lowest z first. Entries
    // already in it would also keep the same collider from being tested, so callers should hand in
    // an empty list.
    int32_t Run(const b2World& world)
    {
        b2AABB box;
        ComputeQueryAABB(box);
        world.QueryBox(this, box);
        SortByDepth(*m_Results);
        return int32_t(m_Results->size());
    }

private:
    QueryFilter2D m_Filter;
    Collider2D* m_Ignore;
    const b2Body* m_IgnoreBody;
    dynamic_array<Collider2D*>* m_Results;
};

class PointOverlap final : public OverlapCollector2D
{
public:
    PointOverlap(const QueryFilter2D& filter, Collider2D* ignore, dynamic_array<Collider2D*>& results, const Vector2f& point)
        : OverlapCollector2D(filter, ignore, results), m_Point(point.x, point.y)
    {
    }
    // A box of no size still meets the proxies whose boxes contain the point.
    void ComputeQueryAABB(b2AABB& box) const override { box.lower = box.upper = m_Point; }
    bool TestFixture(const b2Fixture& fixture) const override
    {
        return fixture.GetShape()->ContainsPoint(fixture.GetBody()->GetTransform(), m_Point);
    }

private:
    b2Vec2 m_Point;
};

// Query shapes live in an identity frame: their geometry is in world coordinates.
class ShapeOverlap final : public OverlapCollector2D
{
public:
    // The shape is kept by reference, so it must outlive the collector; the callers build both
    // within one function.
    ShapeOverlap(const QueryFilter2D& filter, Collider2D* ignore, dynamic_array<Collider2D*>& results, const b2Shape& shape)
        : OverlapCollector2D(filter, ignore, results), m_Shape(shape)
    {
        m_Identity.SetIdentity();
    }
    void ComputeQueryAABB(b2AABB& box) const override { m_Shape.ComputeBounds(&box, m_Identity, 0, true); }
    bool TestFixture(const b2Fixture& fixture) const override
    {
        const b2Shape& shape = *fixture.GetShape();
        // The query shapes made for this class (circle, box, capsule) are tested as child 0 alone,
        // while the shape found may have several children, such as the edges of a chain.
        for (int32_t child = 0; child < shape.ChildCount(); ++child)
            if (b2ShapesOverlap(m_Shape, 0, shape, child, m_Identity, fixture.GetBody()->GetTransform()))
                return true;
        return false;
    }

private:
    const b2Shape& m_Shape;
    b2Transform m_Identity;
};

// Candidates overlapping any shape child of the query collider, at its bodies' poses.
class ColliderOverlap final : public OverlapCollector2D
{
public:
    // Handing the query collider over as the one to ignore keeps it from finding itself. A
    // non-null ignoreBody also drops the other colliders on that body.
    ColliderOverlap(const QueryFilter2D& filter, Collider2D& query, const b2Body* ignoreBody, dynamic_array<Collider2D*>& results)
        : OverlapCollector2D(filter, &query, results, ignoreBody), m_Query(query)
    {
    }
    void ComputeQueryAABB(b2AABB& box) const override
    {
        m_Query.ComputeAABB(box.lower.x, box.lower.y, box.upper.x, box.upper.y);
    }
    bool TestFixture(const b2Fixture& fixture) const override
    {
        const b2Shape& shape = *fixture.GetShape();
        // Tests child against child, each at its own body's pose, and stops at the first pair that
        // overlaps.
        for (const b2Fixture* own : m_Query.GetFixtures())
        {
            const b2Shape& ownShape = *own->GetShape();
            for (int32_t ownChild = 0; ownChild < ownShape.ChildCount(); ++ownChild)
                for (int32_t child = 0; child < shape.ChildCount(); ++child)
                    if (b2ShapesOverlap(ownShape, ownChild, shape, child, own->GetBody()->GetTransform(), fixture.GetBody()->GetTransform()))
                        return true;
        }
        return false;
    }

private:
    Collider2D& m_Query;
};

Collider2D* FirstOf(const dynamic_array<Collider2D*>& results)
{
    return results.empty() ? nullptr : results[0];
}

// Collects every fixture a segment crosses, one hit per collider (the nearest).
class RaycastCollector2D final : public b2RayCallback
{
public:
    RaycastCollector2D(const QueryFilter2D& filter, Collider2D* ignore, const Vector2f& start, const Vector2f& end,
        dynamic_array<RaycastHit2D>& hits)
        : m_Filter(filter), m_Ignore(ignore), m_Start(start), m_End(end), m_Hits(&hits)
    {
        m_Filter.Normalize();
    }

    // In Box2D's ray callback -1 passes over a fixture and 1 carries on with the whole ray.
    // Returning the fraction would shorten the ray and lose the colliders behind this one, which
    // the caller also wants.
    float OnRayHit(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override
    {
        if (!m_Filter.PassesTrigger(*fixture))
            return -1.0f;
        Collider2D& collider = ColliderOf(*fixture);
        if (&collider == m_Ignore)
            return 1.0f;
        if (!m_Filter.PassesLayerAndDepth(collider))
            return -1.0f;
        const Vector2f hitNormal(normal.x, normal.y);
        // The angle is tested per fixture, so a collider rejected for one fixture can still be
        // listed through another whose normal fits.
        if (m_Filter.filterByNormalAngle && !m_Filter.PassesNormalAngle(hitNormal))
            return -1.0f;
        const Vector2f hitPoint(point.x, point.y);
        RaycastHit2D hit;
        hit.centroid = hitPoint;
        hit.point = hitPoint;
        hit.normal = hitNormal;
        hit.distance = fraction > 0.0f ? Magnitude(hitPoint - m_Start) : 0.0f;
        hit.fraction = fraction;
        hit.collider = &collider;
        // Fixtures are not reported in order of distance, so a nearer hit replaces the kept one in
        // place. Its collider and its position in the list stay the same, which keeps m_Index
        // valid.
        if (RaycastHit2D* kept = FindHitOf(&collider))
        {
            if (fraction < kept->fraction)
                *kept = hit;
            return 1.0f;
        }
        m_Hits->push_back(hit);
        // While the index is empty the linear search is in use. Once it exists, each new hit must
        // be entered, or FindHitOf would miss it and the collider would be listed twice.
        if (!m_Index.empty())
            IndexHit(uint32_t(m_Hits->size() - 1));
        // Never a clipping value: every crossed fixture is reported.
        return 1.0f;
    }

    // Fills the list from two sources: first the colliders that contain the start point, if asked
    // for by the caller or the settings, then those the segment crosses. A segment too short to
    // cast, such as one from a zero direction, leaves only the first source.
    int32_t Run(const b2World& world, bool forceStartInside)
    {
        const Vector2f along = m_End - m_Start;
        const bool segment = SqrMagnitude(along) > kDegenerateSegment;
        if (forceStartInside || QueriesStartInColliders())
        {
            dynamic_array<Collider2D*> inside(kMemTempAlloc);
            // Box2D's ray test gives no hit on a solid shape the ray starts in, so these colliders
            // need a point test of their own.
            PointOverlap(m_Filter, m_Ignore, inside, m_Start).Run(world);
            // There is no surface normal at an inside start, so the hit gets the direction back
            // along the ray, or zero when the segment has no length.
            const Vector2f back = segment ? Normalize(m_Start - m_End) : Vector2f(0.0f, 0.0f);
            for (Collider2D* collider : inside)
            {
                RaycastHit2D hit;
                hit.centroid = m_Start;
                hit.point = m_Start;
                hit.normal = back;
                hit.collider = collider;
                m_Hits->push_back(hit);
            }
        }
        if (segment)
        {
            world.CastRay(this, b2Vec2(m_Start.x, m_Start.y), b2Vec2(m_End.x, m_End.y));
            // Sorting moves the hits, so the positions held in m_Index are stale from here on.
            // That does no harm because the cast is over and no further lookup follows.
            SortByFraction(*m_Hits);
        }
        return int32_t(m_Hits->size());
    }

private:
    // Short lists are searched in place; longer ones through an open-addressed index
    // of hit positions by collider (the first hit of a collider is the one found).
    // Slots carry the collider so that a probe does not touch the hit records.
    static constexpr size_t kLinearSearchLimit = 16;
    // A null collider marks a free slot, which is also what ends a probe. Entries are never taken
    // out singly, so a probe never stops short at a gap left by a removal.
    struct Slot
    {
        const Collider2D* collider;
        uint32_t position;
    };

    // Alignment makes the low bits of a pointer carry little, so they are shifted out first. The
    // multiplication spreads the rest upwards, and the shift by 20 brings the better mixed bits
    // down to where the mask reads them.
    static size_t HashOf(const Collider2D* collider) { return size_t((uintptr_t(collider) >> 4) * 0x9E3779B97F4A7C15ull >> 20); }

    // The pointer returned is good until the next hit is pushed, as the list may then move in
    // memory.
    RaycastHit2D* FindHitOf(const Collider2D* collider)
    {
        dynamic_array<RaycastHit2D>& hits = *m_Hits;
        if (m_Index.empty())
        {
            if (hits.size() < kLinearSearchLimit)
            {
                for (RaycastHit2D& kept : hits)
                    if (kept.collider == collider)
                        return &kept;
                return nullptr;
            }
            // Reached once, with 16 or more hits and no index yet. Rehash enters the hits
            // collected so far, and the table serves for the rest of the query.
            Rehash(64);
        }
        const size_t mask = m_Index.size() - 1;
        // Linear probing from the hashed slot, wrapping round through the mask. The loop has no
        // other bound: it ends because a table at most half full has a free slot.
        for (size_t slot = HashOf(collider) & mask;; slot = (slot + 1) & mask)
        {
            const Slot& entry = m_Index[slot];
            if (entry.collider == nullptr)
                return nullptr;
            if (entry.collider == collider)
                return &hits[entry.position];
        }
    }

    void IndexHit(uint32_t position)
    {
        // At most half full.
        if ((position + 1) * 2 > m_Index.size())
        {
            // With 64 slots, the 33rd hit (position 32) would need 66, so the table grows to 128.
            // The hit is already in the list and Rehash places it with the others, so nothing is
            // left to do.
            Rehash(m_Index.size() * 2);
            return;
        }
        Place(position);
    }

    void Place(uint32_t position)
    {
        const Collider2D* collider = (*m_Hits)[position].collider;
        const size_t mask = m_Index.size() - 1;
        size_t slot = HashOf(collider) & mask;
        while (m_Index[slot].collider != nullptr)
        {
            if (m_Index[slot].collider == collider)
                return;
            slot = (slot + 1) & mask;
        }
        m_Index[slot] = {collider, position};
    }

    void Rehash(size_t size)
    {
        // The size must remain a power of two because size - 1 serves as the mask. Both callers
        // keep to that: one starts at 64, the other doubles.
        while (size < m_Hits->size() * 2)
            size *= 2;
        m_Index.clear();
        m_Index.resize_initialized(size, Slot{nullptr, 0});
        for (uint32_t i = 0; i < m_Hits->size(); ++i)
            Place(i);
    }

    QueryFilter2D m_Filter;
    Collider2D* m_Ignore;
    Vector2f m_Start;
    Vector2f m_End;
    dynamic_array<RaycastHit2D>* m_Hits;
    dynamic_array<Slot> m_Index{kMemTempAlloc};
};

// The segment of a ray query; true when the distance was infinite (fractions scale).
bool RaySegment(const Vector2f& origin, const Vector2f& direction, float distance, Vector2f& end)
{
    // A zero direction gives a zero vector, so the end falls on the origin and the query becomes a
    // test of that point.
    const Vector2f unit = SqrMagnitude(direction) != 0.0f ? Normalize(direction) : Vector2f(0.0f, 0.0f);
    // No finite float is greater than the largest one, so this holds just for positive infinity.
    const bool infinite = distance > kFloatMax;
    if (infinite)
        distance = kInfiniteDistance;
    end = origin + unit * distance;
    // A finite distance can still be so long that the squared length overflows, as with 1e30; the
    // end is then placed at kInfiniteDistance too.
    if (!std::isfinite(Magnitude(end - origin)))
        end = origin + unit * kInfiniteDistance;
    return infinite;
}
} // namespace

// ---- The filter

void QueryFilter2D::Normalize()
{
    // Unbounded or NaN limits become the widest finite ones, and limits given the wrong way round
    // are swapped: depthMin 5 with depthMax -5 means the range from -5 to 5.
    if (!std::isfinite(depthMin))
        depthMin = -kFloatMax;
    if (!std::isfinite(depthMax))
        depthMax = kFloatMax;
    if (depthMin > depthMax)
        std::swap(depthMin, depthMax);
    normalAngleMin = ClampAngle(normalAngleMin, 0.0f);
    normalAngleMax = ClampAngle(normalAngleMax, kMaxNormalAngle);
    if (normalAngleMin > normalAngleMax)
        std::swap(normalAngleMin, normalAngleMax);
}

bool QueryFilter2D::PassesTrigger(const b2Fixture& fixture) const
{
    // A trigger needs the consent of both the filter and the project settings; a solid fixture
    // passes regardless.
    return !fixture.IsSensor() || (hitTriggers && QueriesHitTriggers());
}

bool QueryFilter2D::PassesLayerAndDepth(const Collider2D& collider) const
{
    if (filterByLayer)
    {
        const GameObject* gameObject = collider.GetGameObjectPtr();
        // A collider without a GameObject is treated as lying on layer 0.
        const uint32_t layer = gameObject != nullptr ? gameObject->GetLayer() : 0;
        if ((uint32_t(layerMask) & (1u << (layer & 31))) == 0)
            return false;
    }
    if (filterByDepth)
    {
        const float depth = GetColliderDepth(collider);
        // Both ends of the range count as inside. With a range of 0 to 5 and a depth of 3, inside
        // is true: the collider passes normally and is rejected when invertDepth is set.
        const bool inside = depthMin <= depth && depth <= depthMax;
        if (inside == invertDepth)
            return false;
    }
    return true;
}

bool QueryFilter2D::PassesNormalAngle(const Vector2f& normal) const
{
    // atan2 yields -180 to 180 degrees, and the next line lifts negative angles by one turn so
    // they can be compared with limits that start at 0. A normal pointing straight down, at -90,
    // ends up near 270.
    float angle = std::atan2(normal.y, normal.x) * 57.29578f;
    angle -= std::floor(angle / kMaxNormalAngle) * kMaxNormalAngle;
    // Clamped and ordered again on local copies, so the test also holds for a filter that has not
    // been through Normalize.
    float lo = std::clamp(normalAngleMin, 0.0f, kMaxNormalAngle);
    float hi = std::clamp(normalAngleMax, 0.0f, kMaxNormalAngle);
    if (lo > hi)
        std::swap(lo, hi);
    const bool inside = lo <= angle && angle <= hi;
    // The inequality flips the answer when the filter is inverted: an angle inside the range
    // passes only if inversion is off, one outside only if it is on.
    return inside != invertNormalAngle;
}

// The depth of a collider is the z of its Transform's position, which the flat physics world does
// not hold. Without a GameObject or Transform it counts as 0, which decides both filtering and
// overlap order.
float GetColliderDepth(const Collider2D& collider)
{
    const GameObject* gameObject = collider.GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->GetPosition().z : 0.0f;
}

// ---- Rays and segments

int32_t Physics2DQueries::Raycast(const Vector2f& origin, const Vector2f& direction, const QueryFilter2D& filter,
    Collider2D* ignore, bool forceStartInside, RaycastHit2D* hits, float distance, int32_t capacity) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager) || capacity <= 0)
        return 0;
    // The sync must come before the cast, so that the query sees colliders where their Transforms
    // have been moved to since the last sync.
    manager->AutoSyncTransforms();
    Vector2f end;
    const bool infinite = RaySegment(origin, direction, distance, end);
    dynamic_array<RaycastHit2D> found(kMemTempAlloc);
    RaycastCollector2D(filter, ignore, origin, end, found).Run(*manager->GetWorld(), forceStartInside);
    // For an infinite ray the fraction is scaled back up, which makes it equal to the distance in
    // units.
    return CopyOut(found, hits, capacity, infinite ? kInfiniteDistance : 1.0f);
}

int32_t Physics2DQueries::RaycastAll(const Vector2f& origin, const Vector2f& direction, const QueryFilter2D& filter,
    Collider2D* ignore, bool forceStartInside, dynamic_array<RaycastHit2D>& hits, float distance) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager))
        return 0;
    manager->AutoSyncTransforms();
    Vector2f end;
    const bool infinite = RaySegment(origin, direction, distance, end);
    // The hits go straight into the caller's list, which is not cleared here. Pass it in empty,
    // since older entries would be sorted, scaled and counted with the new ones.
    RaycastCollector2D(filter, ignore, origin, end, hits).Run(*manager->GetWorld(), forceStartInside);
    if (infinite)
        for (RaycastHit2D& hit : hits)
            hit.fraction *= kInfiniteDistance;
    return int32_t(hits.size());
}

int32_t Physics2DQueries::Linecast(const Vector2f& start, const Vector2f& end, const QueryFilter2D& filter, Collider2D* ignore,
    bool forceStartInside, RaycastHit2D* hits, int32_t capacity) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager) || capacity <= 0)
        return 0;
    manager->AutoSyncTransforms();
    dynamic_array<RaycastHit2D> found(kMemTempAlloc);
    RaycastCollector2D(filter, ignore, start, end, found).Run(*manager->GetWorld(), forceStartInside);
    return CopyOut(found, hits, capacity, 1.0f);
}

int32_t Physics2DQueries::LinecastAll(const Vector2f& start, const Vector2f& end, const QueryFilter2D& filter,
    Collider2D* ignore, bool forceStartInside, dynamic_array<RaycastHit2D>& hits) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager))
        return 0;
    manager->AutoSyncTransforms();
    // Both ends are given, so there is no infinite case and the fractions stay shares of the
    // segment.
    return RaycastCollector2D(filter, ignore, start, end, hits).Run(*manager->GetWorld(), forceStartInside);
}

// Casts a 3D ray against colliders seen as flat sheets, each at its Transform's z. The ray's
// projection onto the xy plane finds candidates, then the ray is cut with the plane of each
// candidate and the crossing point tested against the collider.
int32_t Physics2DQueries::GetRayIntersectionAll(const Vector3f& origin, const Vector3f& direction, int32_t layerMask,
    Collider2D* ignore, dynamic_array<RaycastHit2D>& hits, float distance) const
{
    // Emptied before any check, so an early return leaves no old hits behind.
    hits.clear();
    hits.shrink_to_fit();
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager))
        return 0;
    const float length = Magnitude(direction);
    const Vector3f d = length != 0.0f ? direction / length : Vector3f(0.0f, 0.0f, 0.0f);
    // The fraction is later t * scale: a share of the distance for a finite ray, and the distance
    // itself for an infinite one, matching the other ray queries.
    float scale;
    if (distance > kFloatMax)
    {
        distance = kInfiniteDistance;
        scale = 1.0f;
    }
    else
        scale = 1.0f / distance;
    const float endZ = origin.z + d.z * distance;
    // A ray that stays at one depth crosses no sheet. This also turns away a distance of zero, for
    // which the scale above is of no use.
    if (std::fabs(origin.z - endZ) <= 1e-06f)
        return 0;
    manager->AutoSyncTransforms();

    QueryFilter2D filter;
    filter.hitTriggers = QueriesHitTriggers();
    filter.filterByLayer = true;
    filter.filterByDepth = true;
    filter.layerMask = layerMask;
    // For a ray towards negative z these two are the wrong way round; Normalize below swaps them.
    filter.depthMin = origin.z;
    filter.depthMax = endZ;
    filter.normalAngleMin = 0.0f;
    filter.normalAngleMax = 360.0f;
    filter.Normalize();

    dynamic_array<RaycastHit2D> found(kMemTempAlloc);
    const Vector2f start(origin.x, origin.y);
    const Vector2f end(origin.x + d.x * distance, origin.y + d.y * distance);
    // Starting inside is forced on, because a collider may cover the ray's origin in the xy plane.
    // For a ray straight along z the projection is a single point, and that test is the sole
    // source of candidates.
    RaycastCollector2D(filter, ignore, start, end, found).Run(*manager->GetWorld(), true);
    if (found.empty())
        return 0;

    // Depths once per hit; the order runs from the ray's origin outwards.
    dynamic_array<std::pair<float, RaycastHit2D>> keyed(kMemTempAlloc);
    keyed.reserve(found.size());
    for (const RaycastHit2D& hit : found)
        keyed.push_back({GetColliderDepth(*hit.collider), hit});
    const bool towardsNegativeZ = endZ <= origin.z;
    // Farther along the ray means a lower z when it runs downwards, so the order is reversed in
    // that case and the hits still come out nearest first.
    const float s = towardsNegativeZ ? -1.0f : 1.0f;
    std::sort(keyed.begin(), keyed.end(),
        [towardsNegativeZ](const auto& a, const auto& b) { return towardsNegativeZ ? a.first > b.first : a.first < b.first; });
    for (auto& [depth, hit] : keyed)
    {
        // The plane z = depth with normal (0, 0, s).
        if (std::fabs(d.z * s) <= 1e-06f)
            continue;
        // A ray from z = -10 along (0, 0, 1) meets a collider at z = 0 at t = 10; with a distance
        // of 100 its fraction becomes 0.1. A collider at exactly the origin's depth gives t = 0
        // and is dropped.
        const float t = (depth - origin.z) / d.z;
        if (!(t > 0.0f))
            continue;
        const Vector2f p(origin.x + d.x * t, origin.y + d.y * t);
        // The projection may cross the collider somewhere other than where the ray meets its
        // plane, so the actual crossing point has to lie inside.
        if (!hit.collider->OverlapPoint(p))
            continue;
        // Only point, distance and fraction are rewritten; normal and centroid remain those of the
        // projected ray.
        hit.point = p;
        hit.distance = t;
        hit.fraction = t * scale;
        hits.push_back(hit);
    }
    return int32_t(hits.size());
}

int32_t Physics2DQueries::GetRayIntersection(const Vector3f& origin, const Vector3f& direction, int32_t layerMask,
    Collider2D* ignore, RaycastHit2D* hits, int32_t capacity, float distance) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager) || capacity <= 0)
        return 0;
    manager->AutoSyncTransforms();
    dynamic_array<RaycastHit2D> found(kMemTempAlloc);
    GetRayIntersectionAll(origin, direction, layerMask, ignore, found, distance);
    // The fractions were already scaled by GetRayIntersectionAll, so they are copied unchanged.
    return CopyOut(found, hits, capacity, 1.0f);
}

// ---- Overlaps

Collider2D* Physics2DQueries::OverlapPoint(const Vector2f& point, const QueryFilter2D& filter, Collider2D* ignore) const
{
    dynamic_array<Collider2D*> results(kMemTempAlloc);
    // The list is sorted by depth, so the single answer is the collider with the lowest z.
    return OverlapPointAll(point, filter, ignore, results) > 0 ? FirstOf(results) : nullptr;
}

int32_t Physics2DQueries::OverlapPointAll(const Vector2f& point, const QueryFilter2D& filter, Collider2D* ignore,
    dynamic_array<Collider2D*>& results) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager))
        return 0;
    manager->AutoSyncTransforms();
    // As in the other overlap methods ending in All, the caller's list is added to and not
    // cleared.
    return PointOverlap(filter, ignore, results, point).Run(*manager->GetWorld());
}

Collider2D* Physics2DQueries::OverlapCircle(const Vector2f& centre, const QueryFilter2D& filter, Collider2D* ignore, float radius) const
{
    dynamic_array<Collider2D*> results(kMemTempAlloc);
    return OverlapCircleAll(centre, filter, ignore, results, radius) > 0 ? FirstOf(results) : nullptr;
}

int32_t Physics2DQueries::OverlapCircleAll(const Vector2f& centre, const QueryFilter2D& filter, Collider2D* ignore,
    dynamic_array<Collider2D*>& results, float radius) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager))
        return 0;
    manager->AutoSyncTransforms();
    // A circle too small to have a box is the point at its centre.
    if (radius < 1e-05f)
        return PointOverlap(filter, ignore, results, centre).Run(*manager->GetWorld());
    b2CircleShape circle;
    circle.m_radius = radius;
    // The centre goes into the shape itself, since ShapeOverlap places the shape with an identity
    // transform.
    circle.m_p.Set(centre.x, centre.y);
    return ShapeOverlap(filter, ignore, results, circle).Run(*manager->GetWorld());
}

Collider2D* Physics2DQueries::OverlapBox(const Vector2f& centre, const Vector2f& size, const QueryFilter2D& filter,
    Collider2D* ignore, float angle) const
{
    dynamic_array<Collider2D*> results(kMemTempAlloc);
    return OverlapBoxAll(centre, size, filter, ignore, results, angle) > 0 ? FirstOf(results) : nullptr;
}

int32_t Physics2DQueries::OverlapBoxAll(const Vector2f& centre, const Vector2f& size, const QueryFilter2D& filter,
    Collider2D* ignore, dynamic_array<Collider2D*>& results, float angle) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager))
        return 0;
    manager->AutoSyncTransforms();
    // Sizes are full extents and the engine takes halves. Sizes of zero, negative or NaN become a
    // sliver of half extent 0.0001 instead of a degenerate polygon; the box casts below refuse
    // small sizes instead.
    const float hx = size.x * 0.5f > 0.0001f ? size.x * 0.5f : 0.0001f;
    const float hy = size.y * 0.5f > 0.0001f ? size.y * 0.5f : 0.0001f;
    b2PolygonShape box;
    box.SetOrientedBox(hx, hy, b2Vec2(centre.x, centre.y), angle * 0.017453292f);
    box.m_radius = Collider2D::GetPolygonRadius();
    return ShapeOverlap(filter, ignore, results, box).Run(*manager->GetWorld());
}

Collider2D* Physics2DQueries::OverlapCapsule(const Vector2f& centre, const Vector2f& size, int32_t direction,
    const QueryFilter2D& filter, Collider2D* ignore, float angle) const
{
    dynamic_array<Collider2D*> results(kMemTempAlloc);
    return OverlapCapsuleAll(centre, size, direction, filter, ignore, results, angle) > 0 ? FirstOf(results) : nullptr;
}

int32_t Physics2DQueries::OverlapCapsuleAll(const Vector2f& centre, const Vector2f& size, int32_t direction,
    const QueryFilter2D& filter, Collider2D* ignore, dynamic_array<Collider2D*>& results, float angle) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager))
        return 0;
    manager->AutoSyncTransforms();
    const float width = size.x > 0.0001f ? size.x : 0.0001f;
    const float height = size.y > 0.0001f ? size.y : 0.0001f;
    // Direction 0 stands the capsule upright; other values lay it down. An upright capsule of size
    // (1, 3) has radius 0.5 and a length of 2 between the round ends. If it is wider than tall,
    // the length drops to 0.0001 and the shape is close to a circle as wide as the given width.
    const bool vertical = direction == 0;
    const float radius = (vertical ? width : height) * 0.5f;
    const float length = vertical ? height - width : width - height;
    b2CapsuleShape capsule;
    const b2Vec2 at(centre.x, centre.y);
    const float radians = angle * 0.017453292f;
    if (vertical)
        capsule.SetVerticalAt(at, radius, length > 0.0001f ? length : 0.0001f, radians);
    else
        capsule.SetHorizontalAt(at, radius, length > 0.0001f ? length : 0.0001f, radians);
    return ShapeOverlap(filter, ignore, results, capsule).Run(*manager->GetWorld());
}

int32_t Physics2DQueries::OverlapCollider(Collider2D& collider, Rigidbody2D* rigidbody, const QueryFilter2D& filter,
    dynamic_array<Collider2D*>& results) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager) || !collider.HasShapes())
        return 0;
    manager->AutoSyncTransforms();
    // Without a rigidbody, or when it yields no body, nothing beyond the collider itself is left
    // out.
    const b2Body* ignoreBody = rigidbody != nullptr ? rigidbody->GetBody() : nullptr;
    return ColliderOverlap(filter, collider, ignoreBody, results).Run(*manager->GetWorld());
}

// ---- Distance

DistanceResult2D Physics2DQueries::Distance(const Collider2D& a, const Collider2D& b) const
{
    DistanceResult2D answer;
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (manager == nullptr || manager->IsWorldEmpty())
        return answer;
    manager->AutoSyncTransforms();
    if (!a.HasShapes() || !b.HasShapes())
        return answer;
    constexpr float kEpsilon = 1.1920929e-07f;
    // Contacts made here come from a private allocator, apart from the simulation's own.
    b2BlockAllocator allocator;
    float best = kFloatMax;
    for (b2Fixture* fixtureA : a.GetFixtures())
    {
        const b2Shape& shapeA = *fixtureA->GetShape();
        const b2Transform& xfA = fixtureA->GetBody()->GetTransform();
        for (int32_t childA = 0; childA < shapeA.ChildCount(); ++childA)
        {
            for (b2Fixture* fixtureB : b.GetFixtures())
            {
                const b2Shape& shapeB = *fixtureB->GetShape();
                const b2Transform& xfB = fixtureB->GetBody()->GetTransform();
                for (int32_t childB = 0; childB < shapeB.ChildCount(); ++childB)
                {
                    b2DistanceQuery query;
                    query.shapeA.SetFromShape(shapeA, childA);
                    query.shapeB.SetFromShape(shapeB, childB);
                    query.transformA = xfA;
                    query.transformB = xfB;
                    // The radii are left out so that core.distance measures between the bare
                    // cores. The code below can then tell a mere overlap of the radii from real
                    // distance and take the radii off itself.
                    query.useRadii = false;
                    b2DistanceCache cache;
                    b2DistanceResult core;
                    b2ShapeDistance(&core, &cache, query);
                    const float rA = query.shapeA.radius;
                    const float rB = query.shapeB.radius;
                    DistanceResult2D candidate;
                    bool fromManifold = false;
                    // Once the radii meet, the closest points no longer tell how deep the overlap
                    // is, so the collision manifold is asked for the normal and the depth.
                    if (core.distance <= rA + rB || core.distance <= kEpsilon)
                    {
                        b2Contact* contact = b2Contact::CreateForPair(fixtureA, childA, fixtureB, childB, allocator);
                        if (contact != nullptr)
                        {
                            const b2Fixture* first = contact->GetFixtureA();
                            const b2Fixture* second = contact->GetFixtureB();
                            const b2Transform& xf1 = first->GetBody()->GetTransform();
                            const b2Transform& xf2 = second->GetBody()->GetTransform();
                            b2Manifold manifold;
                            contact->ComputeManifold(&manifold, xf1, xf2);
                            if (manifold.entryCount > 0)
                            {
                                b2WorldManifold world;
                                world.Build(manifold, xf1, first->GetShape()->m_radius, xf2, second->GetShape()->m_radius);
                                // The contact may hold the pair in swapped order; the sign is
                                // turned so that the normal runs from a towards b whichever way it
                                // was stored.
                                b2Vec2 normal = first == fixtureA ? world.normal : -world.normal;
                                candidate.normal = Vector2f(normal.x, normal.y);
                                Vector2f middle;
                                if (manifold.entryCount == 1)
                                {
                                    candidate.distance = world.separations[0];
                                    middle = Vector2f(world.points[0].x, world.points[0].y);
                                }
                                else
                                {
                                    // Two contact points are merged into their midpoint with the
                                    // mean separation.
                                    candidate.distance = (world.separations[0] + world.separations[1]) * 0.5f;
                                    middle = Vector2f((world.points[0].x + world.points[1].x) * 0.5f, (world.points[0].y + world.points[1].y) * 0.5f);
                                }
                                // The manifold's point lies midway between the surfaces, so each
                                // surface is half the distance away. Circles of radius 1 at x = 0
                                // and x = 1.5 give normal (1, 0), distance -0.5 and middle 0.75,
                                // hence pointA at x = 1 and pointB at x = 0.5.
                                candidate.pointA = middle - candidate.normal * (candidate.distance * 0.5f);
                                candidate.pointB = middle + candidate.normal * (candidate.distance * 0.5f);
                                fromManifold = true;
                            }
                            b2Contact::DestroyForPair(contact, allocator);
                        }
                    }
                    // Taken for separated pairs, and also when no contact could be made or its
                    // manifold came back empty.
                    if (!fromManifold)
                    {
                        // Runs from b's point to a's, so here too the normal points from pointB to
                        // pointA. Circles of radius 1 at x = 0 and x = 5 give normal (-1, 0),
                        // distance 3, pointA at x = 1 and pointB at x = 4.
                        Vector2f normal(core.pointA.x - core.pointB.x, core.pointA.y - core.pointB.y);
                        const float length = Magnitude(normal);
                        // Cores that practically coincide have no direction, so the tiny vector
                        // stays as it is instead of being divided by nearly zero.
                        if (length >= kEpsilon)
                            normal = normal / length;
                        candidate.normal = normal;
                        candidate.distance = core.distance - (rA + rB);
                        candidate.pointA = Vector2f(core.pointA.x, core.pointA.y) - normal * rA;
                        candidate.pointB = Vector2f(core.pointB.x, core.pointB.y) + normal * rB;
                    }
                    // The distance is signed, so among several overlaps the deepest one is kept,
                    // and any overlap beats a gap.
                    if (candidate.distance < best)
                    {
                        best = candidate.distance;
                        answer = candidate;
                    }
                }
            }
        }
    }
    answer.valid = 1;
    return answer;
}

// ---- Shape casts

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;

// One shape swept along a straight path through a still world: the candidates of the
// path's box, their times of impact, then one hit per collider in order of impact.
class ShapeCaster2D final : public b2ProxyQueryCallback
{
public:
    // The shape is kept by reference and must live until Run returns. Callers that pass a
    // temporary do so within a single full expression, which keeps it alive long enough.
    ShapeCaster2D(const b2Shape& shape, const Vector2f& start, const Vector2f& end, float angle, const QueryFilter2D& filter,
        Collider2D* ignore, bool ignoreBody, dynamic_array<RaycastHit2D>& hits)
        : m_Shape(shape), m_Start(start.x, start.y), m_End(end.x, end.y), m_Angle(angle), m_Filter(filter), m_Ignore(ignore), m_Hits(&hits)
    {
        m_Filter.Normalize();
        if (ignoreBody && ignore != nullptr)
        {
            Physics2DWorldManager* manager = GetPhysics2DWorldManager();
            // The body to leave out is that of the ignored collider's first fixture; a collider
            // without shapes is taken to belong to the ground body.
            m_IgnoreBody = ignore->HasShapes() ? ignore->GetFixtures()[0]->GetBody() : manager->GetGroundBody();
        }
        // Creating a contact needs a fixture on both sides, so the cast shape is wrapped in one
        // that belongs to no body. Its pose is supplied by hand in MakeHit. The const_cast is
        // there because m_shape is not a pointer to const.
        m_CastFixture.m_shape = const_cast<b2Shape*>(&m_Shape);
    }

    bool OnProxyFound(b2ChildProxy* proxy) override
    {
        b2Fixture* fixture = proxy->fixture;
        if (!m_Filter.PassesTrigger(*fixture))
            return true;
        Collider2D& collider = ColliderOf(*fixture);
        if (&collider == m_Ignore || (m_IgnoreBody != nullptr && fixture->GetBody() == m_IgnoreBody) || !m_Filter.PassesLayerAndDepth(collider))
            return true;
        // One entry per shape child, so a collider can appear several times; t and distance are
        // filled in by Run.
        m_Candidates.push_back({fixture, proxy->childIndex, 0.0f, 0.0f});
        return true;
    }

    int32_t Run(const b2World& world)
    {
        // The caster starts from an empty list, which lets ColliderCastAll reuse one list for all
        // its casts.
        m_Hits->clear();
        m_Hits->shrink_to_fit();
        const b2Transform startPose(m_Start, b2Rot(m_Angle));
        const b2Transform endPose(m_End, b2Rot(m_Angle));
        // The angle does not change along the straight path, so the union of the boxes at both
        // ends encloses the whole sweep.
        b2AABB box, endBox;
        m_Shape.ComputeBounds(&box, startPose, 0, true);
        m_Shape.ComputeBounds(&endBox, endPose, 0, true);
        box.lower = b2Vec2(std::min(box.lower.x, endBox.lower.x), std::min(box.lower.y, endBox.lower.y));
        box.upper = b2Vec2(std::max(box.upper.x, endBox.upper.x), std::max(box.upper.y, endBox.upper.y));
        world.QueryBoxProxies(this, box);

        b2Sweep sweep;
        sweep.c0 = m_Start;
        sweep.c = m_End;
        sweep.a0 = sweep.a = m_Angle;
        const bool startInside = QueriesStartInColliders();
        size_t kept = 0;
        for (Candidate& candidate : m_Candidates)
        {
            const b2Body& body = *candidate.fixture->GetBody();
            b2ImpactQuery query;
            query.shapeA.SetFromShape(m_Shape, 0);
            query.shapeB.SetFromShape(*candidate.fixture->GetShape(), candidate.child);
            query.sweepA = sweep;
            const b2Transform& xf = body.GetTransform();
            query.sweepB.localCenter = b2Vec2(0.0f, 0.0f);
            // Start and end are the same for the collider, since it holds still during the cast.
            query.sweepB.c0 = query.sweepB.c = xf.p;
            query.sweepB.a0 = query.sweepB.a = body.GetAngle();
            query.tMax = 1.0f;
            b2ImpactResult impact;
            b2ComputeImpactTime(&impact, query);
            bool accept = false;
            // A touch after the very start counts. A touch at the start counts only if starting in
            // colliders is allowed or the shapes do not really overlap there, so a shape resting
            // against a wall reports it while one stuck inside does not.
            if (impact.state == b2ImpactState_Touching)
                accept = startInside || impact.t > 1.1920929e-06f ||
                         !b2ShapesOverlap(m_Shape, 0, *candidate.fixture->GetShape(), candidate.child, startPose, xf);
            else if (impact.state == b2ImpactState_Overlapped)
                accept = startInside;
            if (!accept)
                continue;
            candidate.t = impact.t;
            const Vector2f pose = PoseAt(impact.t);
            candidate.distance = Magnitude(pose - Vector2f(m_Start.x, m_Start.y));
            // Accepted candidates are packed towards the front of the same array. kept never
            // passes the entry being read, so no unread candidate is overwritten.
            m_Candidates[kept++] = candidate;
        }
        m_Candidates.resize_uninitialized(kept);
        // With the earliest impact first, the first child of a collider that makes a hit gives
        // that collider's entry.
        std::sort(m_Candidates.begin(), m_Candidates.end(), [](const Candidate& a, const Candidate& b) { return a.t < b.t; });
        for (const Candidate& candidate : m_Candidates)
        {
            Collider2D* collider = &ColliderOf(*candidate.fixture);
            bool listed = false;
            for (const RaycastHit2D& hit : *m_Hits)
                listed = listed || hit.collider == collider;
            RaycastHit2D hit;
            // If MakeHit turns down one child, for instance because of its normal angle, the
            // collider is not yet listed and a later child may still provide the hit.
            if (!listed && MakeHit(candidate, hit))
                m_Hits->push_back(hit);
        }
        return int32_t(m_Hits->size());
    }

private:
    struct Candidate
    {
        b2Fixture* fixture;
        int32_t child;
        float t;
        float distance;
    };

    Vector2f PoseAt(float t) const
    {
        return Vector2f(m_Start.x * (1.0f - t) + m_End.x * t, m_Start.y * (1.0f - t) + m_End.y * t);
    }

    // Places the cast shape at its moment of impact and takes normal and contact points from a
    // one-off contact. False means there is no contact type, no manifold point, or a normal
    // outside the filter; hit is then not used.
    bool MakeHit(const Candidate& candidate, RaycastHit2D& hit)
    {
        b2Contact* contact = b2Contact::CreateForPair(&m_CastFixture, 0, candidate.fixture, candidate.child, m_Allocator);
        if (contact == nullptr)
            return false;
        const Vector2f position = PoseAt(candidate.t);
        const b2Transform castPose(b2Vec2(position.x, position.y), b2Rot(m_Angle));
        // The contact decides the order of the pair by itself, so poses and normal sign must
        // follow what it chose.
        const bool castFirst = contact->GetFixtureA() == &m_CastFixture;
        const b2Transform& other = candidate.fixture->GetBody()->GetTransform();
        const b2Transform& xf1 = castFirst ? castPose : other;
        const b2Transform& xf2 = castFirst ? other : castPose;
        // The manifold is kept apart from the contact's own, so that destroying the
        // contact wakes no body.
        b2Manifold manifold;
        contact->ComputeManifold(&manifold, xf1, xf2);
        bool made = false;
        if (manifold.entryCount > 0)
        {
            b2WorldManifold world;
            world.Build(manifold, xf1, contact->GetFixtureA()->GetShape()->m_radius, xf2, contact->GetFixtureB()->GetShape()->m_radius);
            // The manifold's normal runs from the first fixture to the second; it is turned to
            // point from the hit collider back towards the cast shape.
            const b2Vec2 normal = castFirst ? -world.normal : world.normal;
            hit.normal = Vector2f(normal.x, normal.y);
            if (!m_Filter.filterByNormalAngle || m_Filter.PassesNormalAngle(hit.normal))
            {
                hit.collider = &ColliderOf(*candidate.fixture);
                hit.fraction = candidate.t;
                hit.distance = candidate.distance;
                hit.centroid = position;
                if (manifold.entryCount == 1)
                    hit.point = Vector2f(world.points[0].x, world.points[0].y);
                else if (std::fabs(world.separations[0] - world.separations[1]) > 2.5e-05f)
                {
                    // When one of two points lies clearly deeper, as with a tilted box, that
                    // corner is the hit point. If both are level within 2.5e-05, as for a box
                    // landing flat, the midpoint is used, so the result does not flicker between
                    // the corners.
                    const int32_t nearer = world.separations[0] < world.separations[1] ? 0 : 1;
                    hit.point = Vector2f(world.points[nearer].x, world.points[nearer].y);
                }
                else
                    hit.point = Vector2f((world.points[0].x + world.points[1].x) * 0.5f, (world.points[0].y + world.points[1].y) * 0.5f);
                made = true;
            }
        }
        // Also reached when the normal filter refused the hit, so that the contact goes back to
        // the allocator in each case.
        b2Contact::DestroyForPair(contact, m_Allocator);
        return made;
    }

    const b2Shape& m_Shape;
    b2Vec2 m_Start;
    b2Vec2 m_End;
    float m_Angle;
    QueryFilter2D m_Filter;
    Collider2D* m_Ignore;
    const b2Body* m_IgnoreBody = nullptr;
    dynamic_array<RaycastHit2D>* m_Hits;
    dynamic_array<Candidate> m_Candidates{kMemDynamicArray};
    b2Fixture m_CastFixture;
    b2BlockAllocator m_Allocator;
};

// The end of a cast path; true when the distance was infinite.
bool CastPath(const Vector2f& origin, const Vector2f& direction, float distance, Vector2f& end)
{
    // A zero direction makes a cast that stays at the origin; only the handling of the start can
    // then produce hits.
    const Vector2f unit = SqrMagnitude(direction) != 0.0f ? Normalize(direction) : Vector2f(0.0f, 0.0f);
    const bool infinite = distance > kFloatMax;
    end = origin + unit * (infinite ? kInfiniteDistance : distance);
    return infinite;
}

// Callers must have passed BeginQuery, as the manager is used here without a check. The angle
// comes in degrees and is turned into radians for the caster.
int32_t CastInto(const b2Shape& shape, const Vector2f& origin, const Vector2f& direction, float angle, const QueryFilter2D& filter,
    Collider2D* ignore, bool ignoreBody, float distance, dynamic_array<RaycastHit2D>& hits)
{
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    manager->AutoSyncTransforms();
    Vector2f end;
    const bool infinite = CastPath(origin, direction, distance, end);
    const int32_t count = ShapeCaster2D(shape, origin, end, angle * kDegreesToRadians, filter, ignore, ignoreBody, hits).Run(*manager->GetWorld());
    if (infinite)
        for (RaycastHit2D& hit : hits)
            hit.fraction *= kInfiniteDistance;
    return count;
}

int32_t CastCopy(const b2Shape& shape, const Vector2f& origin, const Vector2f& direction, float angle, const QueryFilter2D& filter,
    Collider2D* ignore, bool ignoreBody, float distance, RaycastHit2D* hits, int32_t capacity)
{
    dynamic_array<RaycastHit2D> found(kMemTempAlloc);
    CastInto(shape, origin, direction, angle, filter, ignore, ignoreBody, distance, found);
    return CopyOut(found, hits, capacity, 1.0f);
}

b2PolygonShape CastBox(const Vector2f& size)
{
    // Built around its own origin; the sweep moves it along the path and the caster applies the
    // angle.
    b2PolygonShape box;
    box.SetBox(size.x * 0.5f, size.y * 0.5f);
    box.m_radius = Collider2D::GetPolygonRadius();
    return box;
}

b2CapsuleShape CastCapsule(const Vector2f& size, int32_t capsuleDirection)
{
    const float width = size.x > 0.0001f ? size.x : 0.0001f;
    const float height = size.y > 0.0001f ? size.y : 0.0001f;
    b2CapsuleShape capsule;
    // Same rule as in OverlapCapsuleAll: size (1, 3) with direction 0 gives radius 0.5 and length
    // 2, and a size too short for its width keeps a length of 0.0001.
    if (capsuleDirection == 0)
        capsule.SetVertical(width * 0.5f, std::max(height - width, 0.0001f));
    else
        capsule.SetHorizontal(height * 0.5f, std::max(width - height, 0.0001f));
    return capsule;
}

b2CircleShape CastCircle(float radius)
{
    b2CircleShape circle;
    circle.m_radius = radius;
    return circle;
}

bool CastsRefused(const Vector2f& size)
{
    // The negated comparisons also refuse NaN. CastCapsule's own lower limits thus act as a second
    // guard behind this check.
    return !(size.x > 0.0001f) || !(size.y > 0.0001f);
}
} // namespace

int32_t Physics2DQueries::CircleCast(const Vector2f& origin, const Vector2f& direction, const QueryFilter2D& filter,
    Collider2D* ignore, bool ignoreBody, RaycastHit2D* hits, float radius, float distance, int32_t capacity) const
{
    Physics2DWorldManager* manager;
    // A radius of at most 0.0001, or NaN, gives no hits. OverlapCircleAll differs: it treats a
    // tiny circle as a point.
    if (!BeginQuery(manager) || !(radius > 0.0001f) || capacity <= 0)
        return 0;
    // The temporary circle lives until the call has returned, which is as long as the caster holds
    // its reference.
    return CastCopy(CastCircle(radius), origin, direction, 0.0f, filter, ignore, ignoreBody, distance, hits, capacity);
}

int32_t Physics2DQueries::CircleCastAll(const Vector2f& origin, const Vector2f& direction, const QueryFilter2D& filter,
    Collider2D* ignore, bool ignoreBody, dynamic_array<RaycastHit2D>& hits, float radius, float distance) const
{
    Physics2DWorldManager* manager;
    // A refused cast returns before the list is touched, so old entries remain in hits; a cast
    // that runs replaces them.
    if (!BeginQuery(manager) || !(radius > 0.0001f))
        return 0;
    return CastInto(CastCircle(radius), origin, direction, 0.0f, filter, ignore, ignoreBody, distance, hits);
}

int32_t Physics2DQueries::BoxCast(const Vector2f& origin, const Vector2f& size, const Vector2f& direction, const QueryFilter2D& filter,
    Collider2D* ignore, bool ignoreBody, float angle, float distance, RaycastHit2D* hits, int32_t capacity) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager) || CastsRefused(size) || capacity <= 0)
        return 0;
    return CastCopy(CastBox(size), origin, direction, angle, filter, ignore, ignoreBody, distance, hits, capacity);
}

int32_t Physics2DQueries::BoxCastAll(const Vector2f& origin, const Vector2f& size, const Vector2f& direction,
    const QueryFilter2D& filter, Collider2D* ignore, bool ignoreBody, float angle, float distance, dynamic_array<RaycastHit2D>& hits) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager) || CastsRefused(size))
        return 0;
    return CastInto(CastBox(size), origin, direction, angle, filter, ignore, ignoreBody, distance, hits);
}

int32_t Physics2DQueries::CapsuleCast(const Vector2f& origin, const Vector2f& size, int32_t capsuleDirection, const Vector2f& direction,
    const QueryFilter2D& filter, Collider2D* ignore, bool ignoreBody, float angle, float distance, RaycastHit2D* hits,
    int32_t capacity) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager) || CastsRefused(size) || capacity <= 0)
        return 0;
    return CastCopy(CastCapsule(size, capsuleDirection), origin, direction, angle, filter, ignore, ignoreBody, distance, hits, capacity);
}

int32_t Physics2DQueries::CapsuleCastAll(const Vector2f& origin, const Vector2f& size, int32_t capsuleDirection,
    const Vector2f& direction, const QueryFilter2D& filter, Collider2D* ignore, bool ignoreBody, float angle, float distance,
    dynamic_array<RaycastHit2D>& hits) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager) || CastsRefused(size))
        return 0;
    return CastInto(CastCapsule(size, capsuleDirection), origin, direction, angle, filter, ignore, ignoreBody, distance, hits);
}

// Sweeps each shape child of the collider along the same path and merges the results, so that a
// collider struck by several children is listed once, at its nearest distance.
int32_t Physics2DQueries::ColliderCastAll(Collider2D& collider, const Vector2f& direction, const QueryFilter2D& filter,
    bool ignoreBody, dynamic_array<RaycastHit2D>& hits, float distance) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager) || !collider.HasShapes())
        return 0;
    manager->AutoSyncTransforms();
    const b2Body& body = *collider.GetFixtures()[0]->GetBody();
    // The shapes hold their geometry relative to the body, so the path starts at the body's
    // position and the body's angle goes with it. A collider offset from its body is therefore
    // swept from where it stands.
    const Vector2f start(body.GetPosition().x, body.GetPosition().y);
    Vector2f end;
    const bool infinite = CastPath(start, direction, distance, end);
    dynamic_array<RaycastHit2D> merged(kMemTempAlloc);
    dynamic_array<RaycastHit2D> shapeHits(kMemTempAlloc);
    // The shapes are walked from a temporary copy of the collider's list.
    const dynamic_array<b2Fixture*> fixtures(collider.GetFixtures(), kMemTempAlloc);
    for (const b2Fixture* fixture : fixtures)
    {
        const b2Shape& shape = *fixture->GetShape();
        for (int32_t child = 0; child < shape.ChildCount(); ++child)
        {
            b2EdgeShape edge;
            const b2Shape* cast = &shape;
            // The caster sweeps child 0 of the shape it is given. A chain therefore has its edges
            // pulled out one by one into a separate edge shape, which is given a radius of its
            // own.
            if (shape.GetType() == b2ShapeType_Chain)
            {
                static_cast<const b2ChainShape&>(shape).ChildEdge(&edge, child);
                edge.m_radius = Collider2D::GetPolygonRadius();
                cast = &edge;
            }
            // The moving collider is the one ignored, so its own fixtures cannot stop it.
            // shapeHits is emptied by each run.
            ShapeCaster2D(*cast, start, end, body.GetAngle(), filter, &collider, ignoreBody, shapeHits).Run(*manager->GetWorld());
            for (const RaycastHit2D& hit : shapeHits)
            {
                if (hit.collider == nullptr)
                    continue;
                RaycastHit2D* kept = nullptr;
                // The merged list is short-lived and still unsorted here, so it is searched from
                // end to end for the same collider.
                for (RaycastHit2D& candidate : merged)
                    if (candidate.collider == hit.collider)
                        kept = &candidate;
                if (kept == nullptr)
                    merged.push_back(hit);
                else if (hit.distance < kept->distance)
                    *kept = hit;
            }
        }
    }
    // Each run was ordered by itself; the merged list needs sorting again because hits of
    // different shapes are mixed.
    SortByFraction(merged);
    for (RaycastHit2D& hit : merged)
    {
        if (infinite)
            hit.fraction *= kInfiniteDistance;
        // Hits are appended to the caller's list and older entries stay in front. The return value
        // counts only the hits of this call.
        hits.push_back(hit);
    }
    return int32_t(merged.size());
}

int32_t Physics2DQueries::ColliderCast(Collider2D& collider, const Vector2f& direction, const QueryFilter2D& filter, bool ignoreBody,
    RaycastHit2D* hits, int32_t capacity, float distance) const
{
    Physics2DWorldManager* manager;
    if (!BeginQuery(manager) || !collider.HasShapes() || capacity <= 0)
        return 0;
    dynamic_array<RaycastHit2D> found(kMemTempAlloc);
    // Repeats the entry checks and does the sweep; the fractions come back already scaled, so the
    // copy uses a factor of 1.
    ColliderCastAll(collider, direction, filter, ignoreBody, found, distance);
    return CopyOut(found, hits, capacity, 1.0f);
}
