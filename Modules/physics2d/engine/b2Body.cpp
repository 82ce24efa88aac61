/*
 * Keeps a body's transform, sweep, mass data and broad-phase proxies consistent as its fixtures,
 * type and placement change. The sweep follows the centre of mass while the transform follows the
 * body origin, so a change to one has to be carried over to the other. Fixtures have proxies only
 * while the body is active, and contacts are dropped whenever the fixture, type or active state
 * they rest on goes away. Mass is derived from the fixtures and then adjusted by the owner, if
 * there is one.
 */
#include "Modules/physics2d/engine/b2Body.h"

#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2Joint.h"
#include "Modules/physics2d/engine/b2World.h"

#include <new>

b2Body::b2Body(const b2BodyDef& def, b2World* world)
    : m_type(def.type)
    , m_world(world)
{
    if (def.bullet)
        m_flags |= kBullet;
    if (def.fixedRotation)
        m_flags |= kFixedRotation;
    if (def.allowSleep)
        m_flags |= kAutoSleep;
    if (def.awake)
        m_flags |= kAwake;
    else
        m_flags |= kStartAsleep;
    if (def.active)
        m_flags |= kActive;

    // The local centre starts at zero, so the centre of mass and the body origin coincide until
    // fixtures or explicit mass data move it.
    m_xf.Set(def.position, def.angle);
    m_sweep.localCenter.SetZero();
    m_sweep.c0 = def.position;
    m_sweep.c = def.position;
    m_sweep.a0 = def.angle;
    m_sweep.a = def.angle;
    m_sweep.alpha0 = 0.0f;

    m_linearVelocity = def.linearVelocity;
    m_angularVelocity = def.angularVelocity;
    m_linearDamping = def.linearDamping;
    m_angularDamping = def.angularDamping;
    m_gravityScale = def.gravityScale;
    // A dynamic body needs a finite inverse mass even before it has fixtures; the other types keep
    // zero, which acts as infinite mass.
    if (m_type == b2BodyType_Dynamic)
    {
        m_mass = 1.0f;
        m_invMass = 1.0f;
    }
    m_userData = def.userData;
}

b2Fixture* b2Body::CreateFixture(const b2FixtureDef& def, bool resetMass)
{
    // The fixture list and the broad phase must not change during a step, so callers have to
    // handle null.
    if (m_world->IsLocked())
        return nullptr;
    b2BlockAllocator& allocator = m_world->m_blockAllocator;
    void* memory = allocator.Allocate(int32_t(sizeof(b2Fixture)));
    b2Fixture* fixture = new (memory) b2Fixture;
    fixture->Setup(allocator, this, def);
    if (m_flags & kActive)
        fixture->AddProxies(m_world->m_contactManager.m_broadPhase, m_xf);
    fixture->m_next = m_fixtureList;
    m_fixtureList = fixture;
    ++m_fixtureCount;
    fixture->m_body = this;
    // Passing false for resetMass lets a caller add several fixtures and then call ResetMassData
    // once. A fixture of zero density adds no mass, so it does not trigger the recompute.
    if (resetMass && fixture->m_density > 0.0f)
        ResetMassData();
    m_world->m_flags |= b2World::kNewFixture;
    return fixture;
}

b2Fixture* b2Body::CreateFixture(const b2Shape& shape, float density)
{
    b2FixtureDef def;
    def.shape = &shape;
    def.friction = 0.2f;
    def.restitution = 0.0f;
    def.density = density;
    return CreateFixture(def, true);
}

void b2Body::RemoveFixture(b2Fixture* fixture, bool resetMass)
{
    if (fixture == nullptr || m_world->IsLocked())
        return;

    // Walking the address of each link lets the head and the inner nodes be unlinked by the same
    // assignment.
    b2Fixture** link = &m_fixtureList;
    while (*link != nullptr)
    {
        if (*link == fixture)
        {
            *link = fixture->m_next;
            break;
        }
        link = &(*link)->m_next;
    }

    b2ContactLink* edge = m_contactList;
    while (edge != nullptr)
    {
        b2Contact* contact = edge->contact;
        // Advance before removing, because the link must not be read once its contact has been
        // removed.
        edge = edge->next;
        if (contact->m_fixtureA == fixture || contact->m_fixtureB == fixture)
            m_world->m_contactManager.RemoveContact(contact);
    }

    b2BlockAllocator& allocator = m_world->m_blockAllocator;
    // Proxies exist only for an active body, matching the test in CreateFixture.
    if (m_flags & kActive)
        fixture->RemoveProxies(m_world->m_contactManager.m_broadPhase);
    fixture->m_body = nullptr;
    fixture->m_next = nullptr;
    fixture->Release(allocator);
    fixture->~b2Fixture();
    allocator.Release(fixture, int32_t(sizeof(b2Fixture)));
    --m_fixtureCount;
    if (resetMass)
        ResetMassData();
}

// Sums the fixtures' mass, centre and inertia about the body origin, lets the owner override the
// results, then moves the sweep to the new centre. Static and kinematic bodies stop early with
// zero mass and inverse mass, and their sweep sits on the body origin.
void b2Body::ResetMassData()
{
    m_mass = 0.0f;
    m_invMass = 0.0f;
    m_I = 0.0f;
    m_invI = 0.0f;
    m_sweep.localCenter.SetZero();

    if (m_type == b2BodyType_Static || m_type == b2BodyType_Kinematic)
    {
        m_sweep.c0 = m_xf.p;
        m_sweep.c = m_xf.p;
        m_sweep.a0 = m_sweep.a;
        return;
    }

    b2Vec2 centerSum;
    float accumulatedMass = 0.0f;
    float accumulatedInertia = 0.0f;
    for (b2Fixture* fixture = m_fixtureList; fixture != nullptr; fixture = fixture->m_next)
    {
        // Sensors and fixtures without density leave mass, centre and inertia untouched.
        if (fixture->m_density == 0.0f || fixture->m_isSensor)
            continue;
        b2MassProperties massData;
        fixture->m_shape->ComputeMassProperties(&massData, fixture->m_density);
        fixture->m_massProperties = massData;
        accumulatedMass += massData.mass;
        centerSum += massData.mass * massData.center;
        accumulatedInertia += massData.inertia;
    }

    b2Vec2 center;
    float computedMass;
    if (accumulatedMass > 0.0f)
    {
        computedMass = accumulatedMass;
        center = (1.0f / accumulatedMass) * centerSum;
    }
    else
    {
        computedMass = 1.0f;
    }

    // The clamped mass is written to the owner before GetMass is read below, so under automatic
    // mass the body takes up the value just computed.
    b2BodyOwner* owner = m_userData;
    if (owner != nullptr && owner->UsesAutoMass())
    {
        computedMass = b2Clamp(computedMass, 0.0001f, 1000000.0f);
        owner->SetMass(computedMass);
    }

    // A body without an owner keeps the mass its fixtures sum to.
    float ownerMass = owner != nullptr ? owner->GetMass() : computedMass;
    float explicitInertia = 0.0f;
    bool hasExplicitInertia = owner != nullptr && owner->GetExplicitInertia(&explicitInertia);

    if (m_flags & kFixedRotation)
    {
        m_mass = ownerMass;
        // A zero inverse inertia keeps torques and impulses from turning the body.
        m_invMass = 1.0f / m_mass;
        m_I = 0.0f;
        m_invI = 0.0f;
    }
    else
    {
        float inertia;
        if (accumulatedInertia > 0.0f)
        {
            // Parallel axis theorem: shifts the inertia from the body origin to the centre of
            // mass, then scales it to the owner's mass. With fixture mass 2, centre (3, 0) and
            // origin inertia 19, this gives 19 - 2 * 9 = 1; an owner mass of 4 makes it 4 / 2 * 1
            // = 2. The epsilon floor keeps rounding from giving a zero or negative inertia, which
            // would spoil the inverse.
            inertia = accumulatedInertia - computedMass * b2Dot(center, center);
            if (inertia < b2_epsilon)
                inertia = b2_epsilon;
            m_mass = ownerMass;
            inertia = hasExplicitInertia ? explicitInertia : ownerMass / computedMass * inertia;
        }
        else
        {
            inertia = hasExplicitInertia ? explicitInertia : 1.0f;
            m_mass = ownerMass;
        }
        m_I = inertia;
        m_invMass = 1.0f / m_mass;
        m_invI = 1.0f / m_I;
    }

    b2Vec2 explicitCenter;
    // Applied after the inertia is settled, so an explicit centre moves the sweep but does not
    // change the inertia.
    if (owner != nullptr && owner->GetExplicitCenterOfMass(&explicitCenter))
        center = explicitCenter;

    b2Vec2 oldCenter = m_sweep.c;
    m_sweep.localCenter = center;
    m_sweep.c0 = b2TransformPoint(m_xf, center);
    m_sweep.c = m_sweep.c0;
    // The velocity belongs to the centre of mass, so moving the centre on a spinning body needs a
    // correction to keep the motion of its points. At angular velocity 2, a shift of (1, 0) adds
    // (0, 2).
    m_linearVelocity += b2Cross(m_angularVelocity, m_sweep.c - oldCenter);

    if (owner != nullptr)
        owner->ReapplyConstraints(*this);
}

// Sets the mass data directly without asking the owner; a later ResetMassData replaces it. The
// given inertia is about the body origin. A mass of zero or less becomes 1, and an inertia of zero
// or less leaves the body unable to turn.
void b2Body::ApplyMassData(const b2MassProperties& massData)
{
    if (m_world->IsLocked() || m_type != b2BodyType_Dynamic)
        return;
    m_invMass = 0.0f;
    m_I = 0.0f;
    m_invI = 0.0f;
    m_mass = massData.mass > 0.0f ? massData.mass : 1.0f;
    m_invMass = 1.0f / m_mass;
    if (massData.inertia > 0.0f && (m_flags & kFixedRotation) == 0)
    {
        m_I = massData.inertia - m_mass * b2Dot(massData.center, massData.center);
        m_invI = 1.0f / m_I;
    }
    b2Vec2 oldCenter = m_sweep.c;
    m_sweep.localCenter = massData.center;
    m_sweep.c0 = b2TransformPoint(m_xf, m_sweep.localCenter);
    m_sweep.c = m_sweep.c0;
    m_linearVelocity += b2Cross(m_angularVelocity, m_sweep.c - oldCenter);
}

void b2Body::RemoveAllContacts()
{
    b2ContactLink* edge = m_contactList;
    while (edge != nullptr)
    {
        b2ContactLink* next = edge->next;
        m_world->m_contactManager.RemoveContact(edge->contact);
        edge = next;
    }
    m_contactList = nullptr;
}

void b2Body::ChangeType(b2BodyType type)
{
    if (m_world->IsLocked() || type == m_type)
        return;
    // Set first, because ResetMassData and WakeUp both branch on the new type.
    m_type = type;
    ResetMassData();
    if (m_type == b2BodyType_Static)
    {
        m_linearVelocity.SetZero();
        m_angularVelocity = 0.0f;
        // Start and end of the sweep are made equal so that the proxies cover only the resting
        // pose, not the last movement.
        m_sweep.a0 = m_sweep.a;
        m_sweep.c0 = m_sweep.c;
        SyncFixtureProxies();
    }
    WakeUp();
    m_force.SetZero();
    m_torque = 0.0f;
    // Whether two bodies may touch depends on their types, so old contacts are dropped and the
    // proxies flagged; the next pair search then finds the overlaps afresh.
    RemoveAllContacts();
    b2BroadPhase& broadPhase = m_world->m_contactManager.m_broadPhase;
    for (b2Fixture* fixture = m_fixtureList; fixture != nullptr; fixture = fixture->m_next)
    {
        for (int32_t i = 0; i < fixture->m_proxyCount; ++i)
            broadPhase.FlagMoved(fixture->m_proxies[i].proxyId);
    }
}

// Teleports the body: both ends of the sweep are set to the target, so no motion between the old
// and new place is seen. With local centre (1, 0), position (5, 2) and angle 0, the sweep centre
// becomes (6, 2). Velocities and the awake state are kept.
void b2Body::PlaceAt(const b2Vec2& position, float angle)
{
    if (m_world->IsLocked())
        return;
    m_xf.Set(position, angle);
    m_sweep.c = b2TransformPoint(m_xf, m_sweep.localCenter);
    m_sweep.a = angle;
    m_sweep.c0 = m_sweep.c;
    m_sweep.a0 = angle;
    b2BroadPhase& broadPhase = m_world->m_contactManager.m_broadPhase;
    for (b2Fixture* fixture = m_fixtureList; fixture != nullptr; fixture = fixture->m_next)
        fixture->MoveProxies(broadPhase, m_xf, m_xf);
}

void b2Body::SyncFixtureProxies()
{
    // Rebuilds the origin transform at the start of the sweep, so that each proxy is moved with
    // both the start and the current pose.
    b2Transform xf1;
    xf1.q.Set(m_sweep.a0);
    xf1.p = m_sweep.c0 - b2Rotate(xf1.q, m_sweep.localCenter);
    b2BroadPhase& broadPhase = m_world->m_contactManager.m_broadPhase;
    for (b2Fixture* fixture = m_fixtureList; fixture != nullptr; fixture = fixture->m_next)
        fixture->MoveProxies(broadPhase, xf1, m_xf);
}

void b2Body::SyncTransform()
{
    // The rotation must be set before the position, which uses it to step back from the centre of
    // mass to the origin.
    m_xf.q.Set(m_sweep.a);
    m_xf.p = m_sweep.c - b2Rotate(m_xf.q, m_sweep.localCenter);
}

void b2Body::AdvanceTo(float alpha)
{
    m_sweep.AdvanceTo(alpha);
    // The end of the sweep is pulled back to the advanced start, discarding the motion left after
    // alpha.
    m_sweep.c = m_sweep.c0;
    m_sweep.a = m_sweep.a0;
    SyncTransform();
}

void b2Body::ChangeActive(bool active)
{
    if (active == IsActive())
        return;
    b2BroadPhase& broadPhase = m_world->m_contactManager.m_broadPhase;
    if (active)
    {
        m_flags |= kActive;
        for (b2Fixture* fixture = m_fixtureList; fixture != nullptr; fixture = fixture->m_next)
            fixture->AddProxies(broadPhase, m_xf);
        return;
    }
    m_flags &= ~kActive;
    for (b2Fixture* fixture = m_fixtureList; fixture != nullptr; fixture = fixture->m_next)
        fixture->RemoveProxies(broadPhase);
    // Fixtures stay attached, so activating again only has to add their proxies.
    RemoveAllContacts();
}

void b2Body::ChangeFixedRotation(bool fixedRotation)
{
    bool current = (m_flags & kFixedRotation) != 0;
    if (current == fixedRotation)
        return;
    if (fixedRotation)
        m_flags |= kFixedRotation;
    else
        m_flags &= ~kFixedRotation;
    m_angularVelocity = 0.0f;
    // Recomputes after the flag change because the flag decides whether the inverse inertia is
    // zero.
    ResetMassData();
}

bool b2Body::CanCollideWith(const b2Body& other) const
{
    if (m_type == b2BodyType_Static && other.m_type == b2BodyType_Static)
        return false;
    // One joint that forbids collision is enough, even if other joints between the same two bodies
    // allow it.
    for (b2JointLink* link = m_jointList; link != nullptr; link = link->next)
    {
        if (link->other == &other && !link->joint->m_collideConnected)
            return false;
    }
    return true;
}

void b2Body::WakeUp()
{
    // A static body never becomes awake; the call clears its leftover motion and forces instead.
    if (m_type == b2BodyType_Static)
    {
        m_flags &= ~kAwake;
        m_sleepTime = 0.0f;
        m_linearVelocity.SetZero();
        m_angularVelocity = 0.0f;
        m_force.SetZero();
        m_torque = 0.0f;
        return;
    }
    // A body already awake keeps its sleep timer, so repeated calls do not postpone sleep.
    if ((m_flags & kAwake) == 0)
    {
        m_flags |= kAwake;
        m_sleepTime = 0.0f;
    }
}

void b2Body::PutToSleep()
{
    m_flags &= ~kAwake;
    m_sleepTime = 0.0f;
    m_linearVelocity.SetZero();
    m_angularVelocity = 0.0f;
    m_force.SetZero();
    m_torque = 0.0f;
}
