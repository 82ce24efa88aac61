#include "Modules/physics/PhysicsParticleQueries.h"

#include "Modules/physics/Collider.h"
#include "Modules/physics/Rigidbody.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/objects/Object.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace physics
{
namespace
{
constexpr float kSphereVolumeFactor = 4.1887903f; // 4/3 pi

// The push of one hit on a body that takes forces, or nothing.
bool PushOf(const ParticleCollisionQuerySettings& settings, const Vector3f& segment, float stepLength, const Vector3f& normal, float radius,
    Vector3f& force)
{
    if (!(settings.colliderForce > 0.0f) || !(stepLength > 0.0f))
        return false;
    const Vector3f velocity = segment / stepLength;
    const float speed = Magnitude(velocity);
    const Vector3f direction = speed > 0.0f ? velocity / speed : Vector3f(0.0f, 0.0f, 0.0f);
    float magnitude = settings.colliderForce;
    if (settings.multiplyByAngle)
        magnitude *= std::max(0.0f, -Dot(direction, normal));
    if (settings.multiplyBySpeed)
        magnitude *= speed;
    if (settings.multiplyBySize)
        magnitude *= kSphereVolumeFactor * radius * radius * radius;
    force = direction * magnitude;
    return true;
}
} // namespace

void CollideParticlesWithWorld(const World& world, bool worldPlaying, float stepLength, const SweptSphereBatch4* blocks, size_t blockCount,
    uint32_t windowEnd, const ParticleCollisionQuerySettings& settings, dynamic_array<ParticleCollisionRecord>& records,
    dynamic_array<ParticleColliderForce>& forces)
{
    if (settings.maxCollisionShapes < 1 || blocks == nullptr || blockCount == 0)
        return;
    // The bounds of every live segment, grown by the largest radius and the margin.
    Vector3f low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
    float largestRadius = 0.0f;
    bool any = false;
    for (size_t b = 0; b < blockCount; ++b)
    {
        const SweptSphereBatch4& block = blocks[b];
        for (int c = 0; c < 4; ++c)
        {
            if (uint32_t(block.index[c]) >= windowEnd)
                continue;
            const Vector3f first(block.firstX[c], block.firstY[c], block.firstZ[c]);
            const Vector3f second(block.secondX[c], block.secondY[c], block.secondZ[c]);
            if (!IsFinite(first) || !IsFinite(second) || !std::isfinite(block.radius[c]))
                continue;
            low = Min(low, Min(first, second));
            high = Max(high, Max(first, second));
            largestRadius = std::max(largestRadius, block.radius[c]);
            any = true;
        }
    }
    if (!any)
        return;
    const float grow = largestRadius + world.settings.contactOffset;
    const Vector3f margin(grow, grow, grow);
    QueryFilter filter;
    filter.layerMask = settings.layerMask;
    filter.triggerInteraction = 1; // particles pass through triggers
    std::vector<ShapeId> shapes;
    world.GatherShapes(low - margin, high + margin, filter, settings.dynamicColliders, shapes, size_t(settings.maxCollisionShapes));
    if (shapes.empty())
        return;
    // The gathered shapes' bounds side by side: each sweep asks the world only about the
    // shapes its own bounds reach.
    std::vector<Vector3f> shapeLow(shapes.size()), shapeHigh(shapes.size());
    for (size_t k = 0; k < shapes.size(); ++k)
    {
        const Shape* shape = world.GetShape(shapes[k]);
        shapeLow[k] = shape->boundsMin;
        shapeHigh[k] = shape->boundsMax;
    }
    std::vector<ShapeId> reached;
    reached.reserve(shapes.size());

    for (size_t b = 0; b < blockCount; ++b)
    {
        const SweptSphereBatch4& block = blocks[b];
        for (int c = 0; c < 4; ++c)
        {
            const uint32_t index = uint32_t(block.index[c]);
            if (index >= windowEnd)
                continue;
            const Vector3f first(block.firstX[c], block.firstY[c], block.firstZ[c]);
            const Vector3f segment = Vector3f(block.secondX[c], block.secondY[c], block.secondZ[c]) - first;
            const float length = Magnitude(segment);
            if (!(length > 1e-15f) || !std::isfinite(length))
                continue;
            const float radius = block.radius[c];
            const Vector3f second = first + segment;
            const Vector3f reach(radius + 1e-4f, radius + 1e-4f, radius + 1e-4f);
            const Vector3f sweepLow = Min(first, second) - reach, sweepHigh = Max(first, second) + reach;
            reached.clear();
            for (size_t k = 0; k < shapes.size(); ++k)
                if (sweepLow.x <= shapeHigh[k].x && shapeLow[k].x <= sweepHigh.x && sweepLow.y <= shapeHigh[k].y && shapeLow[k].y <= sweepHigh.y &&
                    sweepLow.z <= shapeHigh[k].z && shapeLow[k].z <= sweepHigh.z)
                    reached.push_back(shapes[k]);
            Hit hit;
            if (reached.empty() || !world.SweepSphereAgainst(reached.data(), reached.size(), first, radius, segment / length, length, hit))
                continue;
            const Shape* shape = world.GetShape(hit.shape);
            const Collider* collider = shape != nullptr ? static_cast<const Collider*>(shape->desc.owner) : nullptr;
            const Rigidbody* body = collider != nullptr ? collider->GetRigidbody() : nullptr;
            const int32_t colliderID = collider != nullptr ? collider->GetInstanceID() : 0;
            const int32_t receiverID = body != nullptr ? body->GetInstanceID() : colliderID;
            Vector3f normal = hit.normal;
            const float normalLength = Magnitude(normal);
            normal = normalLength > 1e-15f ? normal / normalLength : -segment / length;
            records.push_back(ParticleCollisionRecord { index, first, segment, normal, hit.point, colliderID, receiverID });
            Vector3f force;
            if (worldPlaying && body != nullptr && !body->GetIsKinematic() && PushOf(settings, segment, stepLength, normal, radius, force))
                forces.push_back(ParticleColliderForce { force, hit.point, body->GetInstanceID() });
        }
    }
}

void TestParticleOverlapsInWorld(const World& world, SweptSphereBatch4* groups, size_t groupCount, Component* const* colliders,
    size_t colliderCount)
{
    std::vector<ShapeId> shapes;
    for (size_t k = 0; k < colliderCount; ++k)
    {
        const Collider* collider = static_cast<const Collider*>(colliders[k]);
        if (collider != nullptr && world.GetShape(collider->GetShape()) != nullptr)
            shapes.push_back(collider->GetShape());
    }
    const size_t shapeCount = shapes.size();
    for (size_t g = 0; g < groupCount; ++g)
    {
        SweptSphereBatch4& group = groups[g];
        for (int c = 0; c < 4; ++c)
        {
            const Vector3f first(group.firstX[c], group.firstY[c], group.firstZ[c]);
            const Vector3f travel = Vector3f(group.secondX[c], group.secondY[c], group.secondZ[c]) - first;
            const float length = Magnitude(travel);
            const Vector3f direction = length > 1e-15f ? travel / length : Vector3f(0.0f, 0.0f, 0.0f);
            Hit hit;
            group.flag[c] = shapeCount != 0 &&
                    world.SweepSphereAgainst(shapes.data(), shapeCount, first, group.radius[c], direction, length > 1e-15f ? length : 0.0f, hit)
                ? 1u
                : 0u;
        }
    }
}

void ApplyParticleForcesToBodies(const dynamic_array<ParticleColliderForce>& forces)
{
    for (const ParticleColliderForce& push : forces)
    {
        if (push.force.x == 0.0f && push.force.y == 0.0f && push.force.z == 0.0f)
            continue;
        Object* object = push.bodyInstanceID != 0 ? FindObjectByInstanceID(push.bodyInstanceID, false) : nullptr;
        if (object != nullptr && object->GetType()->IsDerivedFrom(&Rigidbody::s_TypeRecord))
            static_cast<Rigidbody*>(object)->AddForceAtPosition(push.force, push.point, 0);
    }
}
} // namespace physics
