/*
 * Creates and removes the bodies and joints of one simulation, steps it through time and answers
 * box and ray queries. Bodies and joints sit in doubly linked world lists, and each joint also
 * hangs in the joint lists of its two bodies. Creation and removal must keep these lists in
 * agreement, because SolveIslands walks them to find the bodies that affect one another. Advance
 * locks the world, updates contacts, solves islands and then impacts, and refreshes sensors before
 * it unlocks. Queries go through the broad phase, whose user data leads back to a fixture.
 */
#include "Modules/physics2d/engine/b2World.h"

#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2GearJoint.h"
#include "Modules/physics2d/engine/b2Island.h"
#include "Modules/physics2d/engine/b2Joint.h"
#include "Modules/physics2d/engine/b2StopWatch.h"

#include <new>

b2World::b2World(const b2Vec2& gravity)
    : m_gravity(gravity)
{
    // The contact manager keeps a pointer to a member of this world, which stays valid because the
    // world cannot be copied.
    m_contactManager.m_allocator = &m_blockAllocator;
}

b2World::~b2World()
{
    // Shapes own memory of their own (chain points); everything else goes with the
    // block allocator. The broad phase is not touched.
    for (b2Body* body = m_bodyList; body != nullptr; body = body->m_next)
    {
        // No block is handed back in these loops, so the m_next fields can still be read after
        // Release.
        for (b2Fixture* fixture = body->m_fixtureList; fixture != nullptr; fixture = fixture->m_next)
        {
            fixture->m_proxyCount = 0;
            fixture->Release(m_blockAllocator);
        }
    }
}

// Builds the body in block memory and puts it at the head of the list, which therefore runs from
// newest to oldest.
b2Body* b2World::CreateBody(const b2BodyDef& def)
{
    if (IsLocked())
        return nullptr;
    void* memory = m_blockAllocator.Allocate(int32_t(sizeof(b2Body)));
    b2Body* body = new (memory) b2Body(def, this);
    body->m_prev = nullptr;
    body->m_next = m_bodyList;
    if (m_bodyList != nullptr)
        m_bodyList->m_prev = body;
    m_bodyList = body;
    ++m_bodyCount;
    return body;
}

// Takes the body apart in order: joints, contacts, fixtures, then the body itself. Joints go first
// because removing one wakes both bodies and may walk their contact lists. Contacts go before
// fixtures because each contact points at two of them.
void b2World::RemoveBody(b2Body* body)
{
    if (IsLocked())
        return;

    b2JointLink* jointLink = body->m_jointList;
    // Each pass destroys the joint at the head of the body's list, which unlinks it, so the list
    // shrinks until it is empty. The listener is told first, while the joint can still be read.
    while (jointLink != nullptr)
    {
        b2JointLink* next = jointLink->next;
        if (m_removalListener != nullptr)
            m_removalListener->OnJointRemoved(jointLink->joint);
        DestroyJoint(jointLink->joint);
        // Destroying a joint may take gear joints of this body with it.
        next = body->m_jointList;
        jointLink = next;
    }
    body->m_jointList = nullptr;

    b2ContactLink* contactLink = body->m_contactList;
    while (contactLink != nullptr)
    {
        b2ContactLink* next = contactLink->next;
        m_contactManager.RemoveContact(contactLink->contact);
        contactLink = next;
    }
    body->m_contactList = nullptr;

    b2Fixture* fixture = body->m_fixtureList;
    while (fixture != nullptr)
    {
        b2Fixture* next = fixture->m_next;
        if (m_removalListener != nullptr)
            m_removalListener->OnFixtureRemoved(fixture);
        // Queries reach fixtures through their proxies, so the proxies must leave the broad phase
        // before the fixture's memory is released.
        fixture->RemoveProxies(m_contactManager.m_broadPhase);
        fixture->Release(m_blockAllocator);
        fixture->~b2Fixture();
        m_blockAllocator.Release(fixture, int32_t(sizeof(b2Fixture)));
        --body->m_fixtureCount;
        fixture = next;
    }
    body->m_fixtureList = nullptr;
    body->m_fixtureCount = 0;

    if (body->m_prev != nullptr)
        body->m_prev->m_next = body->m_next;
    if (body->m_next != nullptr)
        body->m_next->m_prev = body->m_prev;
    if (body == m_bodyList)
        m_bodyList = body->m_next;
    --m_bodyCount;
    // CreateBody used placement new, so the destructor is called by hand and the block goes back
    // with the size it was requested with.
    body->~b2Body();
    m_blockAllocator.Release(body, int32_t(sizeof(b2Body)));
}

// Marks the contacts between two bodies to be filtered again. A joint that forbids collision
// between its bodies changes the answer for pairs that already have a contact, both when it
// appears and when it goes.
void b2World::FlagContactsBetween(b2Body* bodyA, b2Body* bodyB)
{
    for (b2ContactLink* link = bodyB->m_contactList; link != nullptr; link = link->next)
    {
        if (link->other == bodyA)
            link->contact->m_flags |= b2Contact::kNeedsFiltering;
    }
}

// A null result, from the lock or from CreateFromDef, means that no list or count has changed.
b2Joint* b2World::CreateJoint(const b2JointDef& def)
{
    if (IsLocked())
        return nullptr;
    b2Joint* joint = b2Joint::CreateFromDef(def, m_blockAllocator);
    if (joint == nullptr)
        return nullptr;

    joint->m_prev = nullptr;
    joint->m_next = m_jointList;
    if (m_jointList != nullptr)
        m_jointList->m_prev = joint;
    m_jointList = joint;
    ++m_jointCount;

    b2Body* bodyA = joint->m_bodyA;
    b2Body* bodyB = joint->m_bodyB;
    // The joint carries one link for each body's list, and each link names the opposite body.
    // SolveIslands can so step from a body to its neighbour without asking which end it stands on.
    joint->m_linkA.joint = joint;
    joint->m_linkA.other = bodyB;
    joint->m_linkA.prev = nullptr;
    joint->m_linkA.next = bodyA->m_jointList;
    if (bodyA->m_jointList != nullptr)
        bodyA->m_jointList->prev = &joint->m_linkA;
    bodyA->m_jointList = &joint->m_linkA;

    joint->m_linkB.joint = joint;
    joint->m_linkB.other = bodyA;
    joint->m_linkB.prev = nullptr;
    joint->m_linkB.next = bodyB->m_jointList;
    if (bodyB->m_jointList != nullptr)
        bodyB->m_jointList->prev = &joint->m_linkB;
    bodyB->m_jointList = &joint->m_linkB;

    if (!def.collideConnected)
        FlagContactsBetween(bodyA, bodyB);
    return joint;
}

// The listener hears of the gear joints taken along, but not of the joint passed in; RemoveBody
// reports that one itself before calling.
void b2World::DestroyJoint(b2Joint* joint)
{
    if (IsLocked() || joint == nullptr)
        return;
    // A gear joint reads the joints it couples: it goes first, told as any joint is.
    if (joint->m_type == b2JointType_Revolute || joint->m_type == b2JointType_Prismatic)
    {
        b2Joint* other = m_jointList;
        while (other != nullptr)
        {
            b2Joint* next = other->m_next;
            if (other->m_type == b2JointType_Gear)
            {
                b2GearJoint* gear = static_cast<b2GearJoint*>(other);
                // Several gears may use the same joint, on either side, so the search goes on
                // after a match.
                if (gear->GetJoint1() == joint || gear->GetJoint2() == joint)
                {
                    if (m_removalListener != nullptr)
                        m_removalListener->OnJointRemoved(gear);
                    RemoveJointOnly(gear);
                    // The list changed: start over from its head.
                    next = m_jointList;
                }
            }
            other = next;
        }
    }
    RemoveJointOnly(joint);
}

// Unlinks the joint from the world and from both bodies, then frees it. The lock check and the
// listener call are left to the callers.
void b2World::RemoveJointOnly(b2Joint* joint)
{
    // Copied now, like the two body pointers below, because it is needed after the joint has been
    // freed.
    bool collideConnected = joint->m_collideConnected;
    if (joint->m_prev != nullptr)
        joint->m_prev->m_next = joint->m_next;
    if (joint->m_next != nullptr)
        joint->m_next->m_prev = joint->m_prev;
    if (joint == m_jointList)
        m_jointList = joint->m_next;

    b2Body* bodyA = joint->m_bodyA;
    b2Body* bodyB = joint->m_bodyB;
    // SolveIslands does not start from sleeping bodies, so without this a body that the joint held
    // up could stay hanging in place.
    bodyA->WakeUp();
    bodyB->WakeUp();

    if (joint->m_linkA.prev != nullptr)
        joint->m_linkA.prev->next = joint->m_linkA.next;
    if (joint->m_linkA.next != nullptr)
        joint->m_linkA.next->prev = joint->m_linkA.prev;
    if (&joint->m_linkA == bodyA->m_jointList)
        bodyA->m_jointList = joint->m_linkA.next;
    joint->m_linkA.prev = joint->m_linkA.next = nullptr;

    if (joint->m_linkB.prev != nullptr)
        joint->m_linkB.prev->next = joint->m_linkB.next;
    if (joint->m_linkB.next != nullptr)
        joint->m_linkB.next->prev = joint->m_linkB.prev;
    if (&joint->m_linkB == bodyB->m_jointList)
        bodyB->m_jointList = joint->m_linkB.next;
    joint->m_linkB.prev = joint->m_linkB.next = nullptr;

    b2Joint::DestroyAndFree(joint, m_blockAllocator);
    --m_jointCount;

    if (!collideConnected)
        FlagContactsBetween(bodyA, bodyB);
}

// Turning sleep off wakes every body at once, since a sleeping one would not be picked as the
// start of an island. Turning it on wakes and stops nothing here.
void b2World::ChangeAllowSleep(bool allowSleep)
{
    if (allowSleep == m_allowSleep)
        return;
    m_allowSleep = allowSleep;
    if (!allowSleep)
    {
        for (b2Body* body = m_bodyList; body != nullptr; body = body->m_next)
            body->WakeUp();
    }
}

// Advance calls this at its end while kClearForces is set, as it is by default. With the flag
// cleared, forces carry over to the next Advance until the caller zeroes them.
void b2World::ZeroForces()
{
    for (b2Body* body = m_bodyList; body != nullptr; body = body->m_next)
    {
        body->m_force.SetZero();
        body->m_torque = 0.0f;
    }
}

// A dt of zero still updates contacts, sensors and the clearing of forces, but skips both solvers,
// so no body is moved by them.
void b2World::Advance(float dt, int32_t velocityIterations, int32_t positionIterations)
{
    b2StopWatch stepWatch;
    // New fixtures need their pairs found before UpdateContacts, or their contacts would miss this
    // step.
    if (m_flags & kNewFixture)
    {
        m_contactManager.FindNewPairs();
        m_flags &= ~kNewFixture;
    }
    m_flags |= kLocked;

    b2StepInfo step;
    step.dt = dt;
    step.velocityIterations = velocityIterations;
    step.positionIterations = positionIterations;
    step.inverseDt = dt > 0.0f ? 1.0f / dt : 0.0f;
    // Compares this step's length with the last one: after a step of 1/60, a dt of 1/30 gives 60 *
    // 1/30 = 2. The first step gives 0 because m_previousInverseDt starts at 0.
    step.dtRatio = m_previousInverseDt * dt;
    step.warmStarting = m_warmStarting;

    {
        b2StopWatch watch;
        m_contactManager.UpdateContacts();
        m_timings.collide = watch.ElapsedMilliseconds();
    }
    // While m_stepComplete is false the island solve is skipped, and the impact pass below can
    // still run.
    if (m_stepComplete && step.dt > 0.0f)
    {
        b2StopWatch watch;
        SolveIslands(step);
        m_timings.solve = watch.ElapsedMilliseconds();
    }
    if (m_continuousPhysics && step.dt > 0.0f)
    {
        b2StopWatch watch;
        SolveImpacts(step);
        m_timings.impact = watch.ElapsedMilliseconds();
    }
    // A zero step keeps the old value, so the next real step is compared with the last real one.
    if (step.dt > 0.0f)
        m_previousInverseDt = step.inverseDt;
    if (m_flags & kClearForces)
        ZeroForces();

    // Sensors report what the positions at the end of the step overlap.
    for (b2Contact* contact = m_contactManager.m_contactList; contact != nullptr; contact = contact->m_next)
    {
        if (!contact->IsEnabled())
            continue;
        if (!contact->m_fixtureA->IsSensor() && !contact->m_fixtureB->IsSensor())
            continue;
        b2Body* bodyA = contact->m_fixtureA->GetBody();
        b2Body* bodyB = contact->m_fixtureB->GetBody();
        // At least one body must be awake and not static. The world is still locked here, so the
        // listener cannot change the list being walked.
        bool activeA = bodyA->IsAwake() && bodyA->GetType() != b2BodyType_Static;
        bool activeB = bodyB->IsAwake() && bodyB->GetType() != b2BodyType_Static;
        if (activeA || activeB)
            contact->Refresh(m_contactManager.m_contactListener);
    }

    m_flags &= ~kLocked;
    m_timings.step = stepWatch.ElapsedMilliseconds();
}

// Collects bodies linked by contacts or joints into islands with a depth-first search, solves each
// island by itself, and brings the broad phase up to date once all are done.
void b2World::SolveIslands(const b2StepInfo& step)
{
    m_timings.solveSetUp = 0.0f;
    m_timings.solveVelocity = 0.0f;
    m_timings.solvePosition = 0.0f;

    // Sized for the whole world, so one object serves every island after a Clear. It is made
    // before the search stack is pushed and outlives its Pop, which keeps the stack allocator's
    // last-in, first-out order.
    b2Island island(m_bodyCount, m_contactManager.m_contactCount, m_jointCount, &m_stackAllocator, m_contactManager.m_contactListener);

    for (b2Body* body = m_bodyList; body != nullptr; body = body->m_next)
        body->m_flags &= ~(b2Body::kInIsland | b2Body::kStartAsleep);
    for (b2Contact* contact = m_contactManager.m_contactList; contact != nullptr; contact = contact->m_next)
        contact->m_flags &= ~b2Contact::kInIsland;
    for (b2Joint* joint = m_jointList; joint != nullptr; joint = joint->m_next)
        joint->m_islandFlag = false;

    // One slot per body is enough, because a body is marked when pushed and a marked body is not
    // pushed again in the same island.
    int32_t stackSize = m_bodyCount;
    b2Body** stack = static_cast<b2Body**>(m_stackAllocator.Push(int32_t(stackSize * sizeof(b2Body*))));
    for (b2Body* seed = m_bodyList; seed != nullptr; seed = seed->m_next)
    {
        if (seed->m_flags & b2Body::kInIsland)
            continue;
        // Only awake, active bodies start an island, but a sleeping one can still be drawn in
        // through a neighbour and is then woken.
        if (!seed->IsAwake() || !seed->IsActive())
            continue;
        if (seed->GetType() == b2BodyType_Static)
            continue;

        island.Clear();
        int32_t stackCount = 0;
        stack[stackCount++] = seed;
        seed->m_flags |= b2Body::kInIsland;
        while (stackCount > 0)
        {
            b2Body* body = stack[--stackCount];
            island.AddBody(body);
            body->WakeUp();
            // The search stops at static bodies. Otherwise everything resting on one floor would
            // become a single island.
            if (body->GetType() == b2BodyType_Static)
                continue;

            for (b2ContactLink* link = body->m_contactList; link != nullptr; link = link->next)
            {
                b2Contact* contact = link->contact;
                if (contact->m_flags & b2Contact::kInIsland)
                    continue;
                if (!contact->IsEnabled() || !contact->IsTouching())
                    continue;
                if (contact->m_fixtureA->IsSensor() || contact->m_fixtureB->IsSensor())
                    continue;
                if (contact->m_fixtureA->GetBody()->GetType() != b2BodyType_Dynamic
                    && contact->m_fixtureB->GetBody()->GetType() != b2BodyType_Dynamic)
                    continue;
                island.AddContact(contact);
                contact->m_flags |= b2Contact::kInIsland;
                b2Body* other = link->other;
                // The contact is added even if the other body is already in the island. Three
                // bodies touching in a ring thus give three contacts but only three pushes, the
                // seed's included.
                if (other->m_flags & b2Body::kInIsland)
                    continue;
                stack[stackCount++] = other;
                other->m_flags |= b2Body::kInIsland;
            }

            for (b2JointLink* link = body->m_jointList; link != nullptr; link = link->next)
            {
                if (link->joint->m_islandFlag)
                    continue;
                // A joint to an inactive body is left out of the solve and stays unmarked.
                b2Body* other = link->other;
                if (!other->IsActive())
                    continue;
                island.AddJoint(link->joint);
                link->joint->m_islandFlag = true;
                if (other->m_flags & b2Body::kInIsland)
                    continue;
                stack[stackCount++] = other;
                other->m_flags |= b2Body::kInIsland;
            }
        }

        b2StepTimings islandTimings;
        island.SolveStep(&islandTimings, step, m_gravity, m_allowSleep);
        m_timings.solveSetUp += islandTimings.solveSetUp;
        m_timings.solveVelocity += islandTimings.solveVelocity;
        m_timings.solvePosition += islandTimings.solvePosition;

        // Static bodies are unmarked so that later islands can include them too: two separate
        // boxes on one floor give two islands, each containing the floor.
        for (int32_t i = 0; i < island.m_bodyCount; ++i)
        {
            b2Body* body = island.m_bodies[i];
            if (body->GetType() == b2BodyType_Static)
                body->m_flags &= ~b2Body::kInIsland;
        }
    }
    m_stackAllocator.Pop(stack);

    b2StopWatch watch;
    for (b2Body* body = m_bodyList; body != nullptr; body = body->m_next)
    {
        // Bodies still marked were solved and may have moved. All their proxies are updated before
        // the pair search, so that it sees the final boxes of this pass.
        if ((body->m_flags & b2Body::kInIsland) == 0 || body->GetType() == b2BodyType_Static)
            continue;
        body->SyncFixtureProxies();
    }
    m_contactManager.FindNewPairs();
    m_timings.broadPhase = watch.ElapsedMilliseconds();
}

// Works on broad-phase boxes, not exact shapes, so a reported fixture need not overlap the box
// itself. A fixture with several child proxies can be reported more than once.
void b2World::QueryBox(b2BoxQueryCallback* callback, const b2AABB& box) const
{
    const b2BroadPhase& broadPhase = m_contactManager.m_broadPhase;
    broadPhase.Query([&](int32_t id) {
        b2ChildProxy* proxy = static_cast<b2ChildProxy*>(broadPhase.GetUserData(id));
        return callback->OnFixtureFound(proxy->fixture);
    }, box);
}

void b2World::QueryBoxProxies(b2ProxyQueryCallback* callback, const b2AABB& box) const
{
    const b2BroadPhase& broadPhase = m_contactManager.m_broadPhase;
    broadPhase.Query([&](int32_t id) { return callback->OnProxyFound(static_cast<b2ChildProxy*>(broadPhase.GetUserData(id))); }, box);
}

// The broad phase offers candidates and the lambda tests the exact shape. A miss returns the
// current maxFraction, which leaves the ray's length alone; a hit passes on the callback's answer.
void b2World::CastRay(b2RayCallback* callback, const b2Vec2& point1, const b2Vec2& point2) const
{
    const b2BroadPhase& broadPhase = m_contactManager.m_broadPhase;
    b2RayInput input;
    input.p1 = point1;
    input.p2 = point2;
    input.maxFraction = 1.0f;
    broadPhase.CastRay([&](const b2RayInput& subInput, int32_t id) {
        b2ChildProxy* proxy = static_cast<b2ChildProxy*>(broadPhase.GetUserData(id));
        b2Fixture* fixture = proxy->fixture;
        b2RayHit hit;
        if (fixture->m_shape->CastRay(&hit, subInput, fixture->GetBody()->GetTransform(), proxy->childIndex))
        {
            float fraction = hit.fraction;
            // The fraction counts along the full ray even after clipping, so the original ends are
            // used: from (0, 0) to (10, 0), 0.25 gives (2.5, 0).
            b2Vec2 point = (1.0f - fraction) * point1 + fraction * point2;
            return callback->OnRayHit(fixture, point, hit.normal, fraction);
        }
        return subInput.maxFraction;
    }, input);
}

// Takes newOrigin in the present coordinates: with (100, 0), a body at (105, 20) ends at (5, 20).
// Both sweep centres shift with the transform, so the move does not look like motion.
void b2World::MoveOrigin(const b2Vec2& newOrigin)
{
    if (IsLocked())
        return;
    for (b2Body* body = m_bodyList; body != nullptr; body = body->m_next)
    {
        body->m_xf.p -= newOrigin;
        body->m_sweep.c0 -= newOrigin;
        body->m_sweep.c -= newOrigin;
    }
    for (b2Joint* joint = m_jointList; joint != nullptr; joint = joint->m_next)
        joint->ShiftOrigin(newOrigin);
    m_contactManager.m_broadPhase.TranslateOrigin(newOrigin);
}
