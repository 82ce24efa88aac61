/*
 * Creates, updates and destroys the contacts between pairs of fixture children. A table indexed by
 * the two shape types holds the factory functions and tells whether the fixtures must be swapped,
 * so each contact class handles a single order of shapes. After creation, Refresh drives a
 * contact: it calls the class's ComputeManifold, carries impulses over from the previous manifold,
 * updates the touching flag, and then notifies the listener. Capsules, and edges or chains that
 * meet rounded shapes, are passed to the polygon routines as temporary two-point polygons. Memory
 * comes from the block allocator and must go back to it with the same size.
 */
#include "Modules/physics2d/engine/b2Contact.h"

#include "Modules/physics2d/engine/b2BlockAllocator.h"
#include "Modules/physics2d/engine/b2Distance.h"
#include "Modules/physics2d/engine/b2WorldCallbacks.h"

#include <cmath>
#include <new>

namespace
{
// One cell of the type table. Null functions mean the pair of types has no contact class, as with
// edge against edge.
struct ContactRegistryEntry
{
    b2Contact::CreateFunction create = nullptr;
    b2Contact::DestroyFunction destroy = nullptr;
    // True when the cell's order matches the class's own order; false tells CreateForPair to swap
    // the fixtures.
    bool primary = false;
};

// [type of fixture A][type of fixture B]; filled on the first contact creation.
ContactRegistryEntry s_b2ContactRegistry[b2ShapeType_Count][b2ShapeType_Count];

// Registers both orders of a pair. For edge and circle, [Edge][Circle] is primary and
// [Circle][Edge] holds the same functions marked as swapped.
void RegisterContactPair(b2Contact::CreateFunction create, b2Contact::DestroyFunction destroy, b2ShapeType a, b2ShapeType b)
{
    // A pair of equal types has one cell, which must stay primary; writing the mirrored entry
    // would overwrite it.
    s_b2ContactRegistry[a][b] = { create, destroy, true };
    if (a != b)
        s_b2ContactRegistry[b][a] = { create, destroy, false };
}

// The order of the types in each call is a contract: ComputeManifold casts fixture A's shape to
// the first type and fixture B's to the second without checking.
void FillContactRegistry()
{
    RegisterContactPair(b2CircleCircleContact::Create, b2CircleCircleContact::Destroy, b2ShapeType_Circle, b2ShapeType_Circle);
    RegisterContactPair(b2EdgeCircleContact::Create, b2EdgeCircleContact::Destroy, b2ShapeType_Edge, b2ShapeType_Circle);
    RegisterContactPair(b2EdgePolygonContact::Create, b2EdgePolygonContact::Destroy, b2ShapeType_Edge, b2ShapeType_Polygon);
    RegisterContactPair(b2EdgeCapsuleContact::Create, b2EdgeCapsuleContact::Destroy, b2ShapeType_Edge, b2ShapeType_Capsule);
    RegisterContactPair(b2PolygonCircleContact::Create, b2PolygonCircleContact::Destroy, b2ShapeType_Polygon, b2ShapeType_Circle);
    RegisterContactPair(b2PolygonPolygonContact::Create, b2PolygonPolygonContact::Destroy, b2ShapeType_Polygon, b2ShapeType_Polygon);
    RegisterContactPair(b2PolygonCapsuleContact::Create, b2PolygonCapsuleContact::Destroy, b2ShapeType_Polygon, b2ShapeType_Capsule);
    RegisterContactPair(b2ChainCircleContact::Create, b2ChainCircleContact::Destroy, b2ShapeType_Chain, b2ShapeType_Circle);
    RegisterContactPair(b2ChainPolygonContact::Create, b2ChainPolygonContact::Destroy, b2ShapeType_Chain, b2ShapeType_Polygon);
    RegisterContactPair(b2ChainCapsuleContact::Create, b2ChainCapsuleContact::Destroy, b2ShapeType_Chain, b2ShapeType_Capsule);
    RegisterContactPair(b2CapsuleCircleContact::Create, b2CapsuleCircleContact::Destroy, b2ShapeType_Capsule, b2ShapeType_Circle);
    RegisterContactPair(b2CapsuleCapsuleContact::Create, b2CapsuleCapsuleContact::Destroy, b2ShapeType_Capsule, b2ShapeType_Capsule);
}

// Temporary two-point polygons standing for segments.
b2PolygonShape SegmentPolygon(const b2Vec2& a, const b2Vec2& b, float radius)
{
    b2PolygonShape polygon;
    polygon.SetSegment(a, b);
    // Set after SetSegment so that the source shape's radius is the one that counts.
    polygon.m_radius = radius;
    return polygon;
}

// Carries over only the two end points and the radius; the neighbouring vertices of the edge are
// not used on this path.
b2PolygonShape EdgeAsPolygon(const b2Shape* shape)
{
    const b2EdgeShape* edge = static_cast<const b2EdgeShape*>(shape);
    return SegmentPolygon(edge->m_vertex1, edge->m_vertex2, edge->m_radius);
}

b2PolygonShape CapsuleAsPolygon(const b2Shape* shape)
{
    const b2CapsuleShape* capsule = static_cast<const b2CapsuleShape*>(shape);
    return SegmentPolygon(capsule->m_center1, capsule->m_center2, capsule->m_radius);
}

b2PolygonShape ChainChildAsPolygon(const b2Shape* shape, int32_t child)
{
    const b2ChainShape* chain = static_cast<const b2ChainShape*>(shape);
    // The child after the last point joins back to point 0: with 5 points, child 4 runs from point
    // 4 to point 0.
    int32_t next = child + 1 < chain->m_pointCount ? child + 1 : 0;
    return SegmentPolygon(chain->m_points[child], chain->m_points[next], chain->m_radius);
}

// Builds the contact in place in allocator memory. A failed allocation gives null, which
// CreateForPair passes on to its caller.
template<typename T>
b2Contact* CreateContactOf(b2Fixture* fixtureA, int32_t childA, b2Fixture* fixtureB, int32_t childB, b2BlockAllocator& allocator)
{
    void* memory = allocator.Allocate(int32_t(sizeof(T)));
    if (memory == nullptr)
        return nullptr;
    return new (memory) T(fixtureA, childA, fixtureB, childB);
}

// Undoes CreateContactOf. T must be the class the contact was created as, because its size is
// handed back to the allocator.
template<typename T>
void DestroyContactOf(b2Contact* contact, b2BlockAllocator& allocator)
{
    // Destroyed explicitly and then released, since the memory did not come from operator new and
    // must not be deleted.
    contact->~b2Contact();
    allocator.Release(contact, int32_t(sizeof(T)));
}
} // namespace

// Defines Create and Destroy together for one class, so that the sizes used to allocate and to
// release cannot drift apart. A new contact class needs a line here and one in
// FillContactRegistry.
#define QUARN_B2_CONTACT_FACTORY(Name)                                                                                               \
    b2Contact* Name::Create(b2Fixture* fixtureA, int32_t childA, b2Fixture* fixtureB, int32_t childB, b2BlockAllocator& allocator) \
    {                                                                                                                             \
        return CreateContactOf<Name>(fixtureA, childA, fixtureB, childB, allocator);                                              \
    }                                                                                                                             \
    void Name::Destroy(b2Contact* contact, b2BlockAllocator& allocator) { DestroyContactOf<Name>(contact, allocator); }
QUARN_B2_CONTACT_FACTORY(b2CircleCircleContact)
QUARN_B2_CONTACT_FACTORY(b2EdgeCircleContact)
QUARN_B2_CONTACT_FACTORY(b2EdgePolygonContact)
QUARN_B2_CONTACT_FACTORY(b2EdgeCapsuleContact)
QUARN_B2_CONTACT_FACTORY(b2PolygonCircleContact)
QUARN_B2_CONTACT_FACTORY(b2PolygonPolygonContact)
QUARN_B2_CONTACT_FACTORY(b2PolygonCapsuleContact)
QUARN_B2_CONTACT_FACTORY(b2ChainCircleContact)
QUARN_B2_CONTACT_FACTORY(b2ChainPolygonContact)
QUARN_B2_CONTACT_FACTORY(b2ChainCapsuleContact)
QUARN_B2_CONTACT_FACTORY(b2CapsuleCircleContact)
QUARN_B2_CONTACT_FACTORY(b2CapsuleCapsuleContact)
#undef QUARN_B2_CONTACT_FACTORY

void b2CircleCircleContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    b2ManifoldCircles(manifold, *static_cast<b2CircleShape*>(m_fixtureA->m_shape), xfA, *static_cast<b2CircleShape*>(m_fixtureB->m_shape), xfB);
}

void b2EdgeCircleContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    b2ManifoldEdgeCircle(manifold, *static_cast<b2EdgeShape*>(m_fixtureA->m_shape), xfA, *static_cast<b2CircleShape*>(m_fixtureB->m_shape), xfB);
}

void b2EdgePolygonContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    b2ManifoldEdgePolygon(manifold, *static_cast<b2EdgeShape*>(m_fixtureA->m_shape), xfA, *static_cast<b2PolygonShape*>(m_fixtureB->m_shape), xfB);
}

// Both shapes become two-point polygons and go through the rounded routine, which can fall back to
// an end-point contact when the segments do not overlap sideways.
void b2EdgeCapsuleContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    b2PolygonShape a = EdgeAsPolygon(m_fixtureA->m_shape);
    b2PolygonShape b = CapsuleAsPolygon(m_fixtureB->m_shape);
    b2ManifoldRoundedPolygons(manifold, a, xfA, b, xfB);
}

void b2PolygonCircleContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    b2ManifoldPolygonCircle(manifold, *static_cast<b2PolygonShape*>(m_fixtureA->m_shape), xfA, *static_cast<b2CircleShape*>(m_fixtureB->m_shape), xfB);
}

void b2PolygonPolygonContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    const b2PolygonShape& a = *static_cast<b2PolygonShape*>(m_fixtureA->m_shape);
    const b2PolygonShape& b = *static_cast<b2PolygonShape*>(m_fixtureB->m_shape);
    // Radii up to the skin count as sharp corners and take the plain clipping routine. One larger
    // radius is enough to need the rounded routine with its end-point contacts.
    float skin = b2Skin();
    if (a.m_radius <= skin && b.m_radius <= skin)
        b2ManifoldPolygons(manifold, a, xfA, b, xfB);
    else
        b2ManifoldRoundedPolygons(manifold, a, xfA, b, xfB);
}

void b2PolygonCapsuleContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    b2PolygonShape b = CapsuleAsPolygon(m_fixtureB->m_shape);
    b2ManifoldRoundedPolygons(manifold, *static_cast<b2PolygonShape*>(m_fixtureA->m_shape), xfA, b, xfB);
}

void b2ChainCircleContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    // The child is expanded into an edge on the stack for this call; nothing of it is kept in the
    // contact.
    b2EdgeShape edge;
    static_cast<b2ChainShape*>(m_fixtureA->m_shape)->ChildEdge(&edge, m_childA);
    b2ManifoldEdgeCircle(manifold, edge, xfA, *static_cast<b2CircleShape*>(m_fixtureB->m_shape), xfB);
}

void b2ChainPolygonContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    const b2ChainShape& chain = *static_cast<b2ChainShape*>(m_fixtureA->m_shape);
    const b2PolygonShape& polygon = *static_cast<b2PolygonShape*>(m_fixtureB->m_shape);
    float skin = b2Skin();
    // Only the thin path builds an edge shape from the chain. The rounded path takes the bare
    // segment between two chain points.
    if (chain.m_radius <= skin && polygon.m_radius <= skin)
    {
        b2EdgeShape edge;
        chain.ChildEdge(&edge, m_childA);
        b2ManifoldEdgePolygon(manifold, edge, xfA, polygon, xfB);
        return;
    }
    b2PolygonShape a = ChainChildAsPolygon(&chain, m_childA);
    b2ManifoldRoundedPolygons(manifold, a, xfA, polygon, xfB);
}

void b2ChainCapsuleContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    b2PolygonShape a = ChainChildAsPolygon(m_fixtureA->m_shape, m_childA);
    b2PolygonShape b = CapsuleAsPolygon(m_fixtureB->m_shape);
    b2ManifoldRoundedPolygons(manifold, a, xfA, b, xfB);
}

void b2CapsuleCircleContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    b2PolygonShape a = CapsuleAsPolygon(m_fixtureA->m_shape);
    b2ManifoldPolygonCircle(manifold, a, xfA, *static_cast<b2CircleShape*>(m_fixtureB->m_shape), xfB);
}

void b2CapsuleCapsuleContact::ComputeManifold(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB)
{
    b2PolygonShape a = CapsuleAsPolygon(m_fixtureA->m_shape);
    b2PolygonShape b = CapsuleAsPolygon(m_fixtureB->m_shape);
    b2ManifoldRoundedPolygons(manifold, a, xfA, b, xfB);
}

// Mixes the surface values of both fixtures: friction is the geometric mean, so 0.4 and 0.9 give
// 0.6 and a zero on either side gives zero, while restitution is the larger value. Refresh does
// not mix them again, so later changes on a fixture do not reach this contact through it.
b2Contact::b2Contact(b2Fixture* fixtureA, int32_t childA, b2Fixture* fixtureB, int32_t childB)
    : m_flags(kEnabled)
    , m_fixtureA(fixtureA)
    , m_fixtureB(fixtureB)
    , m_childA(childA)
    , m_childB(childB)
{
    m_manifold.entryCount = 0;
    m_friction = std::sqrt(fixtureA->m_friction * fixtureB->m_friction);
    m_restitution = fixtureA->m_restitution > fixtureB->m_restitution ? fixtureA->m_restitution : fixtureB->m_restitution;
    m_radiusA = fixtureA->m_shape->m_radius;
    m_radiusB = fixtureB->m_shape->m_radius;
}

// Looks up the factory by shape types and returns null when the pair has no contact class or
// memory runs out. The new contact's fixture A may be the caller's fixture B, so callers must read
// the order from the contact.
b2Contact* b2Contact::CreateForPair(b2Fixture* fixtureA, int32_t childA, b2Fixture* fixtureB, int32_t childB, b2BlockAllocator& allocator)
{
    // Filled once, also when the first contact is made by a query off the main thread.
    static const bool s_Filled = (FillContactRegistry(), true);
    (void)s_Filled;
    const ContactRegistryEntry& entry = s_b2ContactRegistry[fixtureA->GetType()][fixtureB->GetType()];
    if (entry.create == nullptr)
        return nullptr;
    if (entry.primary)
        return entry.create(fixtureA, childA, fixtureB, childB, allocator);
    // Fixtures and child indices are swapped together; a child index is meaningful only with its
    // own fixture.
    return entry.create(fixtureB, childB, fixtureA, childA, allocator);
}

// The fixtures must still have their shapes and bodies here, since the types select the destroy
// function and the bodies may be woken.
void b2Contact::DestroyForPair(b2Contact* contact, b2BlockAllocator& allocator)
{
    b2Fixture* fixtureA = contact->m_fixtureA;
    b2Fixture* fixtureB = contact->m_fixtureB;
    // Bodies that were pressing on each other may lose their support, so both are woken. A sensor
    // contact carries no load and wakes nobody.
    if (contact->m_manifold.entryCount > 0 && !fixtureA->IsSensor() && !fixtureB->IsSensor())
    {
        fixtureA->GetBody()->WakeUp();
        fixtureB->GetBody()->WakeUp();
    }
    // The fixtures are in the class's own order by now, so this finds the primary cell; the
    // mirrored one holds the same function.
    s_b2ContactRegistry[fixtureA->GetType()][fixtureB->GetType()].destroy(contact, allocator);
}

// Recomputes the contact for the current body transforms. Sensors get only an overlap test and no
// points; solid pairs get a new manifold with old impulses carried over.
void b2Contact::Refresh(b2ContactListener* listener)
{
    // Copied before ComputeManifold overwrites it. The copy supplies the old impulses and is what
    // OnPreSolve receives, so its pointer is valid only during that call.
    b2Manifold previous = m_manifold;
    // A contact disabled for one step is enabled again here, unless kKeepDisabled holds it off.
    if ((m_flags & kKeepDisabled) == 0)
        m_flags |= kEnabled;

    bool wasTouching = (m_flags & kTouching) != 0;
    bool sensor = m_fixtureA->IsSensor() || m_fixtureB->IsSensor();
    b2Body* bodyA = m_fixtureA->GetBody();
    b2Body* bodyB = m_fixtureB->GetBody();
    const b2Transform& xfA = bodyA->GetTransform();
    const b2Transform& xfB = bodyB->GetTransform();

    bool touching;
    if (sensor)
    {
        touching = b2ShapesOverlap(*m_fixtureA->m_shape, m_childA, *m_fixtureB->m_shape, m_childB, xfA, xfB);
        // Sensors keep no points, so nothing is left for the impulse matching or for
        // DestroyForPair's wake test.
        m_manifold.entryCount = 0;
    }
    else
    {
        // Read again on each refresh, so a changed shape radius reaches the contact.
        m_radiusA = m_fixtureA->m_shape->m_radius;
        m_radiusB = m_fixtureB->m_shape->m_radius;
        ComputeManifold(&m_manifold, xfA, xfB);
        touching = m_manifold.entryCount > 0;
        // Warm starting: a point keeps the impulses of the previous point with its feature.
        for (int32_t i = 0; i < m_manifold.entryCount; ++i)
        {
            b2ManifoldEntry& entry = m_manifold.entries[i];
            // Cleared first, so a point whose feature is new starts without impulse.
            entry.normalImpulse = 0.0f;
            entry.tangentImpulse = 0.0f;
            uint32_t key = entry.feature.Key();
            for (int32_t j = 0; j < previous.entryCount; ++j)
            {
                if (previous.entries[j].feature.Key() == key)
                {
                    entry.normalImpulse = previous.entries[j].normalImpulse;
                    entry.tangentImpulse = previous.entries[j].tangentImpulse;
                    break;
                }
            }
        }
        // Bodies are woken only when touching starts or stops. Waking them on every refresh would
        // keep resting pairs from falling asleep.
        if (touching != wasTouching)
        {
            bodyA->WakeUp();
            bodyB->WakeUp();
        }
    }

    // Updated before the listener is called, so callbacks already see the new touching state.
    if (touching)
        m_flags |= kTouching;
    else
        m_flags &= ~kTouching;

    if (listener == nullptr)
        return;
    // The first touching step reports the beginning and then, for solid pairs, the pre-solve;
    // later touching steps report only the pre-solve. Sensors get begin and end calls alone.
    if (touching && !wasTouching)
    {
        listener->OnBeginTouch(this);
        if (!sensor)
            listener->OnPreSolve(this, &previous);
    }
    else if (wasTouching && !touching)
    {
        listener->OnEndTouch(this);
    }
    else if (touching && !sensor)
    {
        listener->OnPreSolve(this, &previous);
    }
}

// Uses the bodies' current transforms, which may have moved since the last Refresh, while the
// local points stay those of that Refresh.
void b2Contact::GetWorldManifold(b2WorldManifold* worldManifold) const
{
    worldManifold->Build(m_manifold, m_fixtureA->GetBody()->GetTransform(), m_fixtureA->m_shape->m_radius,
        m_fixtureB->GetBody()->GetTransform(), m_fixtureB->m_shape->m_radius);
}

// A shared non-zero group overrides the masks: two fixtures in group 3 collide, two in group -3 do
// not. Groups 3 and -3 differ, so that pair falls through to the masks.
bool b2ContactFilter::AcceptPair(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    const b2FilterData& a = fixtureA->GetFilterData();
    const b2FilterData& b = fixtureB->GetFilterData();
    if (a.groupIndex == b.groupIndex && a.groupIndex != 0)
        return a.groupIndex > 0;
    // Both sides must agree. If A has category 2 and mask 4, and B has category 4 and mask 1, A
    // accepts B but B does not accept A, so the pair is rejected.
    return (a.maskBits & b.categoryBits) != 0 && (a.categoryBits & b.maskBits) != 0;
}
