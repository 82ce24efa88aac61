// The 2D world's services to particle systems: particles swept as circles against the
// colliders, trigger segments tested against listed colliders, and the pushes the
// collisions found. The queries only read the world: particle jobs run them.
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
#include "Modules/physics2d/engine/b2Shape.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Modules/physics2d/engine/b2WorldCallbacks.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr float kPi = 3.1415927f;

// The fixture children (broad-phase proxies) a particle query may hit, up to its limit;
// the query stops once the list is full.
class ParticleFixtureCollector2D final : public b2ProxyQueryCallback
{
public:
    // The settings are held by reference and must outlive the collector; CollideParticles keeps
    // both within one call.
    explicit ParticleFixtureCollector2D(const ParticleCollisionQuerySettings& settings) : m_Settings(settings)
    {
        // CollideParticles turns away a limit below 1 before it makes a collector, so this cast
        // never sees a negative count.
        candidates.reserve(size_t(settings.maxCollisionShapes));
    }
    // Returning true moves the query on to the next proxy, false ends it. Fixtures of dynamic
    // bodies are dropped unless the settings ask for them, and so are sensors, fixtures without a
    // collider or GameObject, and layers outside the mask. A collider on layer 5 needs the bit of
    // value 32 in layerMask.
    bool OnProxyFound(b2ChildProxy* proxy) override
    {
        const b2Fixture* fixture = proxy->fixture;
        const b2Body* body = fixture->GetBody();
        const Collider2D* collider = static_cast<const Collider2D*>(fixture->m_userData);
        if ((body != nullptr && body->GetType() == b2BodyType_Dynamic && !m_Settings.dynamicColliders) || fixture->IsSensor() ||
            collider == nullptr || collider->GetGameObjectPtr() == nullptr ||
            (m_Settings.layerMask & (1u << (collider->GetGameObjectPtr()->GetLayer() & 31))) == 0)
            return true;
        // The proxy is copied with its box, because the box serves again in the per-slot test of
        // CollideParticles.
        candidates.push_back(*proxy);
        return candidates.size() < size_t(m_Settings.maxCollisionShapes);
    }
    // A temporary list of the call (particle jobs run it on their own threads).
    dynamic_array<b2ChildProxy> candidates{kMemTempAlloc};

private:
    const ParticleCollisionQuerySettings& m_Settings;
};

b2Vec2 Start(const SweptSphereBatch4& group, int c)
{
    return b2Vec2(group.firstX[c], group.firstY[c]);
}

b2Vec2 End(const SweptSphereBatch4& group, int c)
{
    return b2Vec2(group.secondX[c], group.secondY[c]);
}

// Boxes that merely share an edge count as overlapping, so the test errs towards keeping a
// candidate.
bool Overlap(const b2AABB& a, const b2AABB& b)
{
    return a.lower.x <= b.upper.x && b.lower.x <= a.upper.x && a.lower.y <= b.upper.y && b.lower.y <= a.upper.y;
}
} // namespace

// Works in three stages: one box query around the live segments gathers candidates, a cheap box
// test per group of four marks which slots could reach which candidate, and only marked pairs get
// an impact computation. A particle yields at most one record, for its earliest impact, plus a
// force when it struck a dynamic body.
void Physics2DQueries::CollideParticles(ParticleCollision2DQuery& query) const
{
    const ParticleCollisionQuerySettings& settings = query.settings;
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (manager == nullptr || manager->IsWorldEmpty() || settings.maxCollisionShapes < 1 || query.groups == nullptr || query.records == nullptr)
        return;
    // The box of every live segment, grown by the largest radius.
    b2AABB box { b2Vec2(INFINITY, INFINITY), b2Vec2(-INFINITY, -INFINITY) };
    float largest = 0.0f;
    bool any = false;
    for (size_t g = 0; g < query.groupCount; ++g)
        for (int c = 0; c < 4; ++c)
        {
            const SweptSphereBatch4& group = query.groups[g];
            // The cast turns a negative index into a huge one (-1 becomes 4294967295), so empty
            // slots drop out by the same test as indices at or past windowEnd.
            if (uint32_t(group.index[c]) >= query.windowEnd)
                continue;
            const b2Vec2 a = Start(group, c), b = End(group, c);
            // One NaN or infinite value would spoil the box shared by the whole call, so such a
            // slot does not contribute to it.
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(group.radius[c]))
                continue;
            box.lower = b2Vec2(std::min({box.lower.x, a.x, b.x}), std::min({box.lower.y, a.y, b.y}));
            box.upper = b2Vec2(std::max({box.upper.x, a.x, b.x}), std::max({box.upper.y, a.y, b.y}));
            largest = std::max(largest, group.radius[c]);
            any = true;
        }
    if (!any)
        return;
    // The small extra margin keeps colliders that just touch the outermost particle inside the
    // box.
    const float grow = largest + 1e-05f;
    box.lower = box.lower - b2Vec2(grow, grow);
    box.upper = box.upper + b2Vec2(grow, grow);
    ParticleFixtureCollector2D collector(settings);
    manager->GetWorld()->QueryBoxProxies(&collector, box);
    if (collector.candidates.empty())
        return;

    const Physics2DSettings* physicsSettings = GetPhysics2DSettingsOrNull();
    // Both fallbacks stand in when there is no settings object. They feed the push-out of a
    // particle that overlaps a collider.
    const float maxCorrection = physicsSettings != nullptr ? physicsSettings->GetMaxLinearCorrection() : 0.2f;
    const float baumgarte = physicsSettings != nullptr ? physicsSettings->GetBaumgarteScale() : 0.2f;
    // A step of zero length gives zero velocity instead of a division by zero; the particle still
    // gets its record.
    const float invDt = query.stepLength > 0.0f ? 1.0f / query.stepLength : 0.0f;
    const bool playing = IsWorldPlaying();
    // The particle's circle and the fixture that carries it into contacts with the
    // candidates; the contacts come from this call's own allocator, so that particle
    // jobs never share one.
    b2CircleShape circle;
    b2Fixture particle;
    // The fixture borrows the circle on the stack, and the circle's radius is set anew for each
    // particle that hits something, before the contact is made.
    particle.m_shape = &circle;
    b2BlockAllocator allocator;
    dynamic_array<uint8_t> slotMasks(collector.candidates.size(), uint8_t(0), kMemTempAlloc);
    for (size_t g = 0; g < query.groupCount; ++g)
    {
        const SweptSphereBatch4& group = query.groups[g];
        // Every slot's box grows by the group's largest radius: one conservative test of
        // the four slots against each candidate's box, a bit per slot.
        float groupRadius = 0.0f;
        for (int c = 0; c < 4; ++c)
            if (std::isfinite(group.radius[c]))
                groupRadius = std::max(groupRadius, group.radius[c]);
        bool anyOverlap = false;
        for (size_t k = 0; k < collector.candidates.size(); ++k)
        {
            // Bit c stands for slot c: if slots 0 and 2 reach this candidate, the mask is 1 + 4 =
            // 5. A group with no bit set for any candidate skips the costly part altogether.
            uint8_t mask = 0;
            for (int c = 0; c < 4; ++c)
            {
                const b2Vec2 start = Start(group, c), end = End(group, c);
                const b2AABB slot { b2Vec2(std::min(start.x, end.x) - groupRadius, std::min(start.y, end.y) - groupRadius),
                    b2Vec2(std::max(start.x, end.x) + groupRadius, std::max(start.y, end.y) + groupRadius) };
                if (Overlap(slot, collector.candidates[k].box))
                    mask |= uint8_t(1u << c);
            }
            slotMasks[k] = mask;
            anyOverlap = anyOverlap || mask != 0;
        }
        if (!anyOverlap)
            continue;
        for (int c = 0; c < 4; ++c)
        {
            const float radius = group.radius[c];
            // Written as a negated comparison so that a NaN radius is refused along with the tiny
            // ones.
            if (uint32_t(group.index[c]) >= query.windowEnd || !(radius > 0.0001f))
                continue;
            const b2Vec2 start = Start(group, c), end = End(group, c);
            // The particle is a circle moving from start to end; each candidate holds still.
            b2ImpactQuery impact;
            // The circle is passed as a single point at its own origin with a radius, so the sweep
            // moves just that point.
            impact.shapeA.buffer[0] = b2Vec2(0.0f, 0.0f);
            impact.shapeA.points = impact.shapeA.buffer;
            impact.shapeA.count = 1;
            impact.shapeA.radius = radius;
            impact.sweepA.localCenter = b2Vec2(0.0f, 0.0f);
            impact.sweepA.c0 = start;
            impact.sweepA.c = end;
            // The earliest impact so far, as a share of the path. It is handed on as tMax, so
            // later candidates are searched only up to the nearest hit already known.
            float best = 1.0f;
            const b2ChildProxy* hit = nullptr;
            for (size_t k = 0; k < collector.candidates.size(); ++k)
            {
                if ((slotMasks[k] & (1u << c)) == 0)
                    continue;
                const b2ChildProxy& candidate = collector.candidates[k];
                const b2Transform& xf = candidate.fixture->GetBody()->GetTransform();
                impact.shapeB.SetFromShape(*candidate.fixture->GetShape(), candidate.childIndex);
                impact.sweepB.localCenter = b2Vec2(0.0f, 0.0f);
                impact.sweepB.c0 = impact.sweepB.c = xf.p;
                impact.sweepB.a0 = impact.sweepB.a = xf.q.GetAngle();
                impact.tMax = best;
                b2ImpactResult result;
                b2ComputeImpactTime(&result, impact);
                if ((result.state == b2ImpactState_Overlapped || result.state == b2ImpactState_Touching) && result.t <= best)
                {
                    best = result.t;
                    hit = &candidate;
                }
            }
            if (hit == nullptr)
                continue;

            // The contact of the circle at impact with the hit child: its manifold gives the
            // normal and the separation, also for a particle that starts deep inside.
            const b2Vec2 travel = end - start;
            b2Vec2 position = start + best * travel;
            circle.m_radius = radius;
            b2Fixture* hitFixture = hit->fixture;
            b2Contact* contact = b2Contact::CreateForPair(&particle, 0, hitFixture, hit->childIndex, allocator);
            if (contact == nullptr)
                continue;
            // Creating the contact may put the two fixtures in the other order, so the poses and
            // the sign of the normal follow the order found here.
            const bool particleFirst = contact->GetFixtureA() == &particle;
            const b2Transform particlePose(position, b2Rot(0.0f));
            const b2Transform& colliderPose = hitFixture->GetBody()->GetTransform();
            const b2Transform& xf1 = particleFirst ? particlePose : colliderPose;
            const b2Transform& xf2 = particleFirst ? colliderPose : particlePose;
            // Kept apart from the contact's own manifold, so that destroying the contact
            // wakes no body.
            b2Manifold manifold;
            contact->ComputeManifold(&manifold, xf1, xf2);
            b2WorldManifold world;
            if (manifold.entryCount > 0)
                world.Build(manifold, xf1, contact->GetFixtureA()->GetShape()->m_radius, xf2, contact->GetFixtureB()->GetShape()->m_radius);
            // The world manifold is built before this because it reads the shapes' radii through
            // the contact.
            b2Contact::DestroyForPair(contact, allocator);
            if (manifold.entryCount == 0)
                continue;
            // From the collider towards the particle.
            const b2Vec2 normal = particleFirst ? -world.normal : world.normal;
            const float separation = world.separations[0];
            const b2Vec2 impactPoint = position;
            // A particle in overlap is moved out by part of its depth, as the solver does with
            // bodies, and depths up to 0.005 are tolerated. With a scale of 0.2, a separation of
            // -0.1 gives 0.095 * 0.2 = 0.019 along the normal; maxCorrection caps the move.
            if (separation < 1.1920929e-06f)
                position = position + std::min(maxCorrection, std::max(0.0f, -(separation + 0.005f) * baumgarte)) * normal;

            const Collider2D* collider = static_cast<const Collider2D*>(hitFixture->m_userData);
            const Rigidbody2D* body = collider->GetAttachedRigidbody(false);
            const int32_t colliderID = collider->GetInstanceID();
            const float travelLength = travel.Length();
            const b2Vec2 direction = travelLength > 1e-05f ? (1.0f / travelLength) * travel : b2Vec2(0.0f, 0.0f);
            // The 2D world has no depth, so start and end keep the particle's own z. A collider
            // without a rigidbody puts its own instance ID in the body's place.
            query.records->push_back(ParticleCollisionRecord { uint32_t(group.index[c]), Vector3f(start.x, start.y, group.firstZ[c]),
                Vector3f(direction.x, direction.y, 0.0f), Vector3f(normal.x, normal.y, 0.0f), Vector3f(position.x, position.y, group.firstZ[c]),
                colliderID, body != nullptr ? body->GetInstanceID() : colliderID });

            // The record is already stored; what follows is only the push on the body, which needs
            // a running world, a dynamic body, a positive force and a list to take it.
            if (body == nullptr || !playing || body->GetBodyType() != kRigidbody2DDynamic || !(settings.colliderForce > 0.0f) ||
                query.forces == nullptr)
                continue;
            const b2Vec2 velocity = invDt * travel;
            const float speed = velocity.Length();
            const b2Vec2 heading = speed > 0.0f ? (1.0f / speed) * velocity : b2Vec2(0.0f, 0.0f);
            float force = settings.colliderForce;
            // Scales by how squarely the particle strikes: a normal of (0, 1) and a heading of (0,
            // -1) give 1, a 45 degree approach about 0.71, and a particle moving away gives 0.
            if (settings.multiplyByAngle)
                force *= std::max(0.0f, -(normal.x * heading.x + normal.y * heading.y));
            if (settings.multiplyBySpeed)
                force *= speed;
            if (settings.multiplyBySize)
                force *= kPi * radius * radius;
            // The push acts on the rim of the circle facing the collider, taken from the impact
            // position before the push-out moved it.
            const b2Vec2 at = impactPoint - radius * normal;
            query.forces->push_back(ParticleColliderForce { Vector3f(heading.x * force, heading.y * force, 0.0f), Vector3f(at.x, at.y, 0.0f),
                body->GetInstanceID() });
        }
    }
}

// Sets the flag of each slot whose segment meets one of the listed colliders. Flags are not reset
// here, so a slot that comes in with a nonzero flag is not tested. Colliders that are triggers
// themselves and colliders without shapes are passed over.
void Physics2DQueries::TestSegmentsAgainstColliders(ParticleTrigger2DQuery& query) const
{
    const Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    if (manager == nullptr || manager->IsWorldEmpty() || query.groups == nullptr || query.groupCount == 0)
        return;
    for (size_t g = 0; g < query.groupCount; ++g)
    {
        SweptSphereBatch4& group = query.groups[g];
        for (int c = 0; c < 4; ++c)
        {
            const b2Vec2 start = Start(group, c), end = End(group, c);
            for (size_t k = 0; k < query.colliderCount && group.flag[c] == 0; ++k)
            {
                const Collider2D* collider = static_cast<const Collider2D*>(query.colliders[k]);
                if (collider == nullptr || collider->GetIsTrigger() || !collider->HasShapes())
                    continue;
                for (const b2Fixture* fixture : collider->GetFixtures())
                {
                    const b2Shape* shape = fixture->GetShape();
                    const b2Transform& xf = fixture->GetBody()->GetTransform();
                    // A ray that starts inside a solid shape reports no hit in Box2D, so the start
                    // point is tested first.
                    bool touched = shape->ContainsPoint(xf, start);
                    for (int32_t child = 0; child < shape->ChildCount() && !touched; ++child)
                    {
                        b2RayHit hit;
                        touched = shape->CastRay(&hit, b2RayInput { start, end, 1.0f }, xf, child);
                    }
                    if (touched)
                    {
                        group.flag[c] = 1;
                        // Leaves the fixture loop; the nonzero flag then ends the collider loop
                        // through its condition.
                        break;
                    }
                }
            }
        }
    }
}

void Physics2DWorldManager::CollideParticles(ParticleCollision2DQuery& query)
{
    m_Queries.CollideParticles(query);
}

void Physics2DWorldManager::TestSegmentsAgainstColliders(ParticleTrigger2DQuery& query)
{
    m_Queries.TestSegmentsAgainstColliders(query);
}

// The pushes come keyed by instance id (the query ran apart from the main thread); a
// body destroyed since is skipped.
void Physics2DWorldManager::ApplyParticleForces(const dynamic_array<ParticleColliderForce>& forces)
{
    std::vector<Physics2DForceAtPosition> pushes;
    for (const ParticleColliderForce& push : forces)
    {
        // The lookup happens at the moment of use, and the type is checked before the cast, so an
        // ID that now yields nothing or some other kind of object adds no push.
        Object* object = push.bodyInstanceID != 0 ? FindObjectByInstanceID(push.bodyInstanceID, false) : nullptr;
        if (object != nullptr && object->GetType()->IsDerivedFrom(&Rigidbody2D::s_TypeRecord))
            pushes.push_back(Physics2DForceAtPosition { push.force, push.point, static_cast<Rigidbody2D*>(object) });
    }
    ApplyForcesAtPositions(pushes.data(), pushes.size());
}
