// The rigid body's queries: each runs the per-collider query over the attached
// colliders and combines the answers.

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Runtime/objects/GameObject.h"

#include <algorithm>
#include <limits>

namespace
{
template<class Test>
bool AnyAttached(const Rigidbody2D& body, Test test)
{
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    body.GetAttachedColliders(colliders);
    for (Collider2D* collider : colliders)
        if (test(*collider))
            return true;
    return false;
}

const Physics2DWorldManager* Manager()
{
    return GetPhysics2DWorldManager();
}
} // namespace

bool Rigidbody2D::IsTouching(const Collider2D* collider) const
{
    if (collider == nullptr || Manager() == nullptr)
        return false;
    return AnyAttached(*this, [&](const Collider2D& own) { return Manager()->IsTouching(&own, collider); });
}

bool Rigidbody2D::IsTouchingWithFilter(const Collider2D* collider, const QueryFilter2D& filter) const
{
    if (collider == nullptr || Manager() == nullptr)
        return false;
    return AnyAttached(*this, [&](const Collider2D& own) { return Manager()->IsTouchingFiltered(&own, collider, filter); });
}

bool Rigidbody2D::IsTouchingAnyWithFilter(const QueryFilter2D& filter) const
{
    if (Manager() == nullptr)
        return false;
    return AnyAttached(*this, [&](const Collider2D& own) { return Manager()->IsTouchingAnyFiltered(&own, filter); });
}

bool Rigidbody2D::IsTouchingLayers(int32_t layerMask) const
{
    if (Manager() == nullptr)
        return false;
    return AnyAttached(*this, [&](const Collider2D& own) { return Manager()->IsTouchingLayers(&own, layerMask); });
}

bool Rigidbody2D::OverlapPoint(const Vector2f& point) const
{
    return AnyAttached(*this, [&](Collider2D& own) { return own.OverlapPoint(point); });
}

int32_t Rigidbody2D::OverlapCollider(const QueryFilter2D& filter, dynamic_array<Collider2D*>& results)
{
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    if (colliders.empty() || Manager() == nullptr)
        return 0;
    for (Collider2D* collider : colliders)
        Manager()->GetQueries().OverlapCollider(*collider, this, filter, results);
    return int32_t(results.size());
}

namespace
{
// Every attached collider cast with the filter (its layer mask replaced by the
// collider's layer collision mask when asked), hits of the own body skipped.
int32_t CastAttached(Rigidbody2D& body, const Vector2f& direction, QueryFilter2D filter, bool maskByLayer, RaycastHit2D* hits,
    int32_t capacity, float distance)
{
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    body.GetAttachedColliders(colliders);
    if (colliders.empty() || Manager() == nullptr)
        return 0;
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    dynamic_array<RaycastHit2D> found(kMemTempAlloc);
    dynamic_array<RaycastHit2D> shapeHits(kMemTempAlloc);
    for (Collider2D* collider : colliders)
    {
        const GameObject* gameObject = collider->GetGameObjectPtr();
        if (maskByLayer && settings != nullptr && gameObject != nullptr)
            filter.layerMask = int32_t(settings->GetLayerCollisionMask(int32_t(gameObject->GetLayer())));
        shapeHits.clear();
        Manager()->GetQueries().ColliderCastAll(*collider, direction, filter, true, shapeHits, distance);
        // One result per hit collider over the whole body, the strictly nearer one kept.
        for (const RaycastHit2D& hit : shapeHits)
        {
            RaycastHit2D* same = std::find_if(found.begin(), found.end(), [&](const RaycastHit2D& kept) { return kept.collider == hit.collider; });
            if (same == found.end())
                found.push_back(hit);
            else if (hit.distance < same->distance)
                *same = hit;
        }
    }
    std::sort(found.begin(), found.end(), [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.fraction < b.fraction; });
    const int32_t count = std::min<int32_t>(int32_t(found.size()), std::max(capacity, 0));
    std::copy(found.begin(), found.begin() + count, hits);
    return count;
}
} // namespace

// The script's cast without a filter has none to hand over, so the body builds the one
// it stands for: triggers as the settings say, and each collider cast against the
// layers its own layer collides with.
int32_t Rigidbody2D::Cast(const Vector2f& direction, RaycastHit2D* hits, int32_t capacity, float distance)
{
    const Physics2DSettings* settings = GetPhysics2DSettingsOrNull();
    QueryFilter2D filter;
    filter.hitTriggers = settings == nullptr || settings->GetQueriesHitTriggers();
    filter.filterByLayer = true;
    filter.depthMin = -std::numeric_limits<float>::infinity();
    filter.depthMax = std::numeric_limits<float>::infinity();
    filter.normalAngleMin = 0.0f;
    filter.normalAngleMax = 360.0f;
    return CastAttached(*this, direction, filter, true, hits, capacity, distance);
}

int32_t Rigidbody2D::CastWithFilter(const Vector2f& direction, const QueryFilter2D& filter, RaycastHit2D* hits, int32_t capacity,
    float distance)
{
    return CastAttached(*this, direction, filter, false, hits, capacity, distance);
}

DistanceResult2D Rigidbody2D::Distance(const Collider2D& collider) const
{
    // Without a valid distance of any attached collider the answer is the invalid
    // result, every field zero.
    DistanceResult2D best;
    if (!collider.HasShapes() || Manager() == nullptr)
        return best;
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    GetAttachedColliders(colliders);
    for (Collider2D* own : colliders)
    {
        const DistanceResult2D result = Manager()->GetQueries().Distance(*own, collider);
        if (result.valid != 0 && (best.valid == 0 || result.distance < best.distance))
            best = result;
    }
    return best;
}
