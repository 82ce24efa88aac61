/*
 * Checks contact creation, pair filtering, sleeping and the contact solver by building tiny worlds
 * and comparing flags, counts and velocities with values worked out by hand. BodyAt, Attach and
 * Box assemble each scene, Advance runs it, and an attached Events listener records the callbacks
 * that the step makes. Several tests go beneath the step: they create a contact straight from two
 * fixtures, hand a proxy pair to the contact manager, or build an island and solver themselves.
 * Order matters in these scenes, since a contact has to exist before its flags, impulses or
 * removal can be examined, so a first Advance usually comes before the part under test.
 */
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2Island.h"
#include "Modules/physics2d/engine/b2World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Begin, end and pre-solve calls go into one log in the order they arrive, while post-solve calls
// are kept apart in reports, so Count("pre") says nothing about them.
struct Events : b2ContactListener
{
    std::vector<std::string> log;
    std::vector<b2ImpulseReport> reports;
    void OnBeginTouch(b2Contact*) override { log.push_back("begin"); }
    void OnEndTouch(b2Contact*) override { log.push_back("end"); }
    void OnPreSolve(b2Contact*, const b2Manifold*) override { log.push_back("pre"); }
    // The report is copied, not its pointer, so a test can read it after Advance has returned.
    void OnPostSolve(b2Contact*, const b2ImpulseReport* report) override { reports.push_back(*report); }
    int Count(const char* what) const
    {
        int n = 0;
        // The comparison yields 0 or 1, which is added to n. A text that was never logged gives 0.
        for (const std::string& e : log)
            n += e == what;
        return n;
    }
};

b2Body* BodyAt(b2World& world, b2BodyType type, b2Vec2 position)
{
    b2BodyDef def;
    def.type = type;
    def.position = position;
    return world.CreateBody(def);
}

// The definition holds only the address of the shape, so the shape must live until CreateFixture
// returns. A temporary such as Box(0.5f, 0.5f) in the argument list does, because it lasts to the
// end of the caller's full expression.
b2Fixture* Attach(b2Body* body, const b2Shape& shape, float friction = 0.2f, float restitution = 0.0f, bool sensor = false)
{
    b2FixtureDef def;
    def.shape = &shape;
    def.density = 1.0f;
    def.friction = friction;
    def.restitution = restitution;
    def.isSensor = sensor;
    return body->CreateFixture(def, true);
}

b2PolygonShape Box(float hx, float hy)
{
    b2PolygonShape box;
    box.SetBox(hx, hy);
    return box;
}
} // namespace

TEST(Physics2DContacts, RegistryOrdersFixturesAndMixesMaterials)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    b2Body* a = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    b2Body* b = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0.5f, 0));
    b2CapsuleShape capsule;
    capsule.SetVertical(0.5f, 1.0f);
    b2Fixture* capsuleFixture = Attach(a, capsule, 0.4f, 0.2f);
    b2Fixture* boxFixture = Attach(b, Box(0.5f, 0.5f), 0.9f, 0.7f);
    // The contact is made without the contact manager or a step, which is why its flags can be
    // compared below with kEnabled alone. A contact made during a step also carries kCreated.
    b2Contact* contact = b2Contact::CreateForPair(capsuleFixture, 0, boxFixture, 0, world->GetBlockAllocator());
    ASSERT_NE(contact, nullptr);
    EXPECT_NE(dynamic_cast<b2PolygonCapsuleContact*>(contact), nullptr);
    // The capsule was passed first, yet the box comes out as fixture A: creation swaps the pair
    // into the order that the polygon-capsule routine expects. Callers must not assume that A is
    // the fixture they passed first.
    EXPECT_EQ(contact->GetFixtureA(), boxFixture);
    // Friction mixes as the geometric mean, sqrt(0.4 * 0.9) = sqrt(0.36) = 0.6. Restitution takes
    // the larger value, so 0.2 and 0.7 give exactly 0.7.
    EXPECT_NEAR(contact->m_friction, 0.6f, 1e-6f);
    EXPECT_EQ(contact->m_restitution, 0.7f);
    EXPECT_EQ(contact->m_flags, uint32_t(b2Contact::kEnabled));
    // No world list holds this contact, so the test has to hand it back itself, to the allocator
    // it came from.
    b2Contact::DestroyForPair(contact, world->GetBlockAllocator());

    b2EdgeShape edge;
    edge.SetEndpoints(b2Vec2(-1, 0), b2Vec2(1, 0));
    const b2Vec2 points[3] = { b2Vec2(-1, 0), b2Vec2(0, 0), b2Vec2(1, 0) };
    b2ChainShape chain;
    chain.CreateChain(points, 3);
    b2Fixture* edgeFixture = Attach(a, edge);
    b2Fixture* chainFixture = Attach(b, chain);
    // Edges and chains have no contact routine against each other, so creation returns null, and
    // code that creates contacts has to allow for that.
    EXPECT_EQ(b2Contact::CreateForPair(edgeFixture, 0, chainFixture, 0, world->GetBlockAllocator()), nullptr);
    EXPECT_EQ(b2Contact::CreateForPair(edgeFixture, 0, edgeFixture, 0, world->GetBlockAllocator()), nullptr);
}

TEST(Physics2DContacts, SensorPairsOnlyBeginAndEnd)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    Events events;
    world->AttachContactListener(&events);
    b2Body* sensorBody = BodyAt(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* mover = BodyAt(*world, b2BodyType_Kinematic, b2Vec2(0.5f, 0));
    Attach(sensorBody, Box(0.5f, 0.5f), 0.2f, 0.0f, true);
    b2CircleShape circle;
    circle.m_radius = 0.25f;
    Attach(mover, circle);
    // The circle's centre lies on the box's right face at x 0.5, so the shapes overlap. Neither
    // body is dynamic, yet the sensor pair still gets a contact. The begin event arrives while the
    // manifold stays empty, so there is nothing to solve.
    world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(events.Count("begin"), 1);
    EXPECT_EQ(world->GetContactList()->GetManifold().entryCount, 0);
    // 60 units per second for 1/60 s lifts the circle by 1 unit. Its lowest point is then at 0.75,
    // clear of the box top at 0.5, which ends the touch.
    mover->m_linearVelocity = b2Vec2(0.0f, 60.0f);
    world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(events.Count("end"), 1);
    EXPECT_EQ(events.Count("pre"), 0);
    EXPECT_TRUE(events.reports.empty());
}

TEST(Physics2DContacts, KeepDisabledSurvivesUpdates)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    b2Body* a = BodyAt(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* b = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0, 0.99f));
    Attach(a, Box(0.5f, 0.5f));
    Attach(b, Box(0.5f, 0.5f));
    // A step of zero length moves nothing but still finds pairs and updates contacts. The boxes,
    // 0.99 apart with half-heights of 0.5 each, overlap by 0.01 and keep doing so.
    world->Advance(0.0f, 8, 3);
    b2Contact* contact = world->GetContactList();
    ASSERT_NE(contact, nullptr);
    // An update normally enables the contact again, so SetEnabled(false) would last for one step
    // at most. The flag makes the update leave the disabled state alone, while touching is still
    // worked out.
    contact->m_flags |= b2Contact::kKeepDisabled;
    contact->SetEnabled(false);
    world->Advance(0.0f, 8, 3);
    EXPECT_FALSE(contact->IsEnabled());
    EXPECT_TRUE(contact->IsTouching());
    // Clearing the flag does not enable the contact by itself; the next update does, with no call
    // to SetEnabled.
    contact->m_flags &= ~b2Contact::kKeepDisabled;
    world->Advance(0.0f, 8, 3);
    EXPECT_TRUE(contact->IsEnabled());

    // A rounded polygon switches the pair to the rounded routine: it now also
    // touches across the gap the rounding covers.
    b->PlaceAt(b2Vec2(0.0f, 1.05f), 0.0f);
    // With centres 1.05 apart and half-heights adding up to 1.0, the gap is 0.05. That is too wide
    // for the default polygon radius but well inside the 0.3 set below.
    world->Advance(0.0f, 8, 3);
    // The contact outlives the loss of touch, because it depends on the enlarged broad-phase boxes
    // overlapping and not on the shapes meeting. The pointer is therefore still good for the
    // checks that follow.
    ASSERT_EQ(world->GetContactList(), contact);
    EXPECT_FALSE(contact->IsTouching());
    b->GetFixtureList()->m_shape->m_radius = 0.3f;
    world->Advance(0.0f, 8, 3);
    EXPECT_TRUE(contact->IsTouching());
}

TEST(Physics2DContactManager, FiltersGroupsAndCategories)
{
    struct Case
    {
        b2FilterData a;
        b2FilterData b;
        bool contact;
    };
    auto filter = [](uint16_t category, uint16_t mask, int16_t group) {
        b2FilterData f;
        f.categoryBits = category;
        f.maskBits = mask;
        f.groupIndex = group;
        return f;
    };
    // With no shared group, both directions must pass. In the third case 2 & 2 and 1 & 1 are both
    // nonzero, so a contact forms. In the fourth, 2 & 4 is 0, and that one refusal is enough. The
    // positive group wins even though both masks are 0.
    const Case cases[] = {
        { filter(1, 0, -3), filter(1, 0xFFFF, -3), false }, // shared negative group: never
        { filter(1, 0, 3), filter(2, 0, 3), true },          // shared positive group: always
        { filter(2, 1, 0), filter(1, 2, 0), true },
        { filter(2, 1, 0), filter(1, 4, 0), false },
    };
    for (const Case& c : cases)
    {
        auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
        b2Body* a = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
        b2Body* b = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0.5f, 0));
        b2FixtureDef def;
        b2PolygonShape box = Box(0.5f, 0.5f);
        def.shape = &box;
        def.density = 1.0f;
        // One definition serves both fixtures, so its filter has to be replaced between the two
        // CreateFixture calls.
        def.filter = c.a;
        a->CreateFixture(def, true);
        def.filter = c.b;
        b->CreateFixture(def, true);
        world->Advance(1.0f / 60.0f, 8, 3);
        EXPECT_EQ(world->GetContactCount(), c.contact ? 1 : 0) << c.a.groupIndex << " " << c.a.maskBits;
    }
}

TEST(Physics2DContactManager, NoDuplicatesAndFilterChangeEndsTouch)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    Events events;
    world->AttachContactListener(&events);
    b2Body* a = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    b2Body* b = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0.9f, 0));
    b2Fixture* fa = Attach(a, Box(0.5f, 0.5f));
    b2Fixture* fb = Attach(b, Box(0.5f, 0.5f));
    world->Advance(1.0f / 60.0f, 8, 3);
    ASSERT_EQ(world->GetContactCount(), 1);
    EXPECT_TRUE(world->GetContactList()->m_flags & b2Contact::kCreated);
    // The same pair is reported again with the proxies swapped. The manager must recognise it in
    // either order, or the two boxes would be solved twice.
    world->m_contactManager.OnProxyPair(&fb->m_proxies[0], &fa->m_proxies[0]);
    EXPECT_EQ(world->GetContactCount(), 1);

    // A mask of 0 accepts no category. The existing contact is tested again during the next step
    // and destroyed there, and since it was touching, the listener gets its end event.
    b2FilterData none;
    none.maskBits = 0;
    fa->ChangeFilter(none);
    world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(world->GetContactCount(), 0);
    EXPECT_EQ(events.Count("end"), 1);
}

TEST(Physics2DContactManager, SleepingPairsKeepTheirContactAndSensorsWake)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    b2Body* a = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    b2Body* b = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(1.0f, 0));
    Attach(a, Box(0.5f, 0.5f)); // sharing only an edge
    Attach(b, Box(0.5f, 0.5f));
    world->Advance(1.0f / 60.0f, 8, 3);
    ASSERT_EQ(world->GetContactCount(), 1);
    // Both bodies have to sleep for this: a contact with no awake body is skipped by the update,
    // so it stays although the transforms are now about 50 units apart.
    a->PutToSleep();
    b->PutToSleep();
    a->m_xf.p = b2Vec2(-50.0f, 0.0f); // moved without the broad phase: nobody looks
    world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(world->GetContactCount(), 1);

    b2BodyDef def;
    def.type = b2BodyType_Dynamic;
    def.position = b2Vec2(20.0f, 0.0f);
    def.awake = false;
    b2Body* sleeper = world->CreateBody(def);
    Attach(sleeper, Box(0.5f, 0.5f));
    def.position = b2Vec2(30.0f, 0.0f);
    b2Body* plain = world->CreateBody(def);
    Attach(plain, Box(0.5f, 0.5f));
    // Both bodies were created asleep. Clearing kStartAsleep on this one leaves it sleeping but
    // lets a new sensor pair wake it, while the other keeps the flag and sleeps on.
    plain->m_flags &= ~b2Body::kStartAsleep;
    b2Body* sensor = BodyAt(*world, b2BodyType_Static, b2Vec2(25.0f, 0.0f));
    // The sensor spans x 19 to 31, so it covers the boxes at 20 and 30 alike and the flag is the
    // only difference between them.
    Attach(sensor, Box(6.0f, 1.0f), 0.2f, 0.0f, true);
    // Calling the pair search directly shows that creating the contact does the waking, without
    // any solving or movement.
    world->m_contactManager.FindNewPairs();
    EXPECT_TRUE(plain->IsAwake());
    EXPECT_FALSE(sleeper->IsAwake());
}

TEST(Physics2DSolver, RestitutionThresholdAndBlockSolver)
{
    struct Case
    {
        float speed;
        bool bounces;
    };
    // The two speeds lie on either side of the closing speed below which restitution is ignored.
    // With restitution 1 on both fixtures, 1.1 must rebound while 0.9 must come to rest.
    for (Case c : { Case{ 0.9f, false }, Case{ 1.1f, true } })
    {
        auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
        Events events;
        world->AttachContactListener(&events);
        b2Body* ground = BodyAt(*world, b2BodyType_Static, b2Vec2(0, 0));
        Attach(ground, Box(5.0f, 0.5f), 0.2f, 1.0f);
        b2Body* box = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0, 1.0f));
        Attach(box, Box(0.5f, 0.5f), 0.2f, 1.0f);
        // The box starts exactly on the ground, its bottom and the ground's top both at 0.5. This
        // empty step creates the contact first, so the velocity set next meets a contact that is
        // already in place.
        world->Advance(0.0f, 8, 3);
        box->m_linearVelocity = b2Vec2(0.0f, -c.speed);
        world->Advance(1.0f / 60.0f, 8, 3);
        if (c.bounces)
            EXPECT_GT(box->m_linearVelocity.y, 0.5f) << c.speed;
        else
            EXPECT_NEAR(box->m_linearVelocity.y, 0.0f, 0.05f) << c.speed;
        ASSERT_FALSE(events.reports.empty());
        EXPECT_EQ(events.reports.back().count, 2); // a flat face: the block solver's two points
    }
}

TEST(Physics2DSolver, MaximumTranslationPerStep)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    b2Body* body = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    Attach(body, circle);
    // One second at 150 units per second would cover 150 units, but a step may move a body by 100
    // at most, so it ends at x 100.
    body->m_linearVelocity = b2Vec2(150.0f, 0.0f);
    world->Advance(1.0f, 8, 3);
    EXPECT_NEAR(body->GetPosition().x, 100.0f, 1e-3f);
}

TEST(Physics2DSolver, SleepNeedsStillnessAndConvergence)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    b2Body* body = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    Attach(body, circle);
    // 29 steps come to about 0.483 s, just short of the 0.5 s of stillness needed. Thirty steps
    // equal 0.5 s only up to rounding, so two more are taken before sleep is expected.
    for (int i = 0; i < 29; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_TRUE(body->IsAwake());
    world->Advance(1.0f / 60.0f, 8, 3);
    world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_FALSE(body->IsAwake()); // 0.5 s still

    // Two boxes pushed deep into each other do not converge in one iteration.
    b2Body* a = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(10.0f, 0));
    b2Body* b = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(10.5f, 0));
    Attach(a, Box(0.5f, 0.5f));
    Attach(b, Box(0.5f, 0.5f));
    // The sleep timers start far beyond the limit, so stillness cannot be what keeps these boxes
    // awake. What remains is the overlap of 0.5, which the single position iteration leaves
    // unresolved.
    a->m_sleepTime = 10.0f;
    b->m_sleepTime = 10.0f;
    world->Advance(1.0f / 60.0f, 0, 1);
    EXPECT_TRUE(a->IsAwake());

    b2BodyDef def;
    def.type = b2BodyType_Dynamic;
    def.position = b2Vec2(-10.0f, 0.0f);
    def.allowSleep = false;
    b2Body* restless = world->CreateBody(def);
    Attach(restless, circle);
    for (int i = 0; i < 60; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_TRUE(restless->IsAwake());
}

TEST(Physics2DSolver, WarmStartScalesByDtRatio)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
    b2Body* ground = BodyAt(*world, b2BodyType_Static, b2Vec2(0, 0));
    Attach(ground, Box(5.0f, 0.5f));
    b2Body* box = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0, 1.0f));
    Attach(box, Box(0.5f, 0.5f));
    // Twenty steps under gravity let the box settle, so that the contact stores a nonzero normal
    // impulse to start from.
    for (int i = 0; i < 20; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
    b2Contact* contact = world->GetContactList();
    ASSERT_NE(contact, nullptr);
    float stored = contact->GetManifold().entries[0].normalImpulse;
    ASSERT_GT(stored, 0.0f);

    b2Island island(2, 1, 0, &world->GetStackAllocator(), nullptr);
    // The solver finds each body's position and velocity through its index in the island, so the
    // bodies go in before the solver is built.
    island.AddBody(ground);
    island.AddBody(box);
    island.AddContact(contact);
    b2StepInfo step;
    step.dt = 1.0f / 120.0f;
    // The ratio of the new step to the previous one: (1/120) / (1/60) = 0.5. An impulse is force
    // times time, so half the time needs half the stored impulse.
    step.dtRatio = 0.5f;
    step.warmStarting = true;
    b2ContactSolverSetup setup;
    setup.step = step;
    setup.contacts = island.m_contacts;
    setup.count = 1;
    setup.positions = island.m_positions;
    setup.velocities = island.m_velocities;
    // Island and solver draw on the same stack allocator, which expects memory back in reverse
    // order. The inner block ends the solver before the island.
    setup.allocator = &world->GetStackAllocator();
    {
        b2ContactSolver solver(setup);
        // No iteration has run yet, so this value is what the constructor alone made of the stored
        // impulse.
        EXPECT_FLOAT_EQ(solver.m_velocityConstraints[0].points[0].normalImpulse, 0.5f * stored);
    }
}

TEST(Physics2DContactManager, RemoveAllContactsEndsTouchesAndWakes)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    Events events;
    world->AttachContactListener(&events);
    b2Body* a = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    b2Body* b = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0.9f, 0));
    b2Body* sensorBody = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0, 5));
    b2Body* visitor = BodyAt(*world, b2BodyType_Dynamic, b2Vec2(0.2f, 5));
    Attach(a, Box(0.5f, 0.5f));
    Attach(b, Box(0.5f, 0.5f));
    Attach(sensorBody, Box(0.5f, 0.5f), 0.2f, 0.0f, true);
    Attach(visitor, Box(0.1f, 0.1f));
    world->Advance(1.0f / 60.0f, 8, 3);
    ASSERT_EQ(world->GetContactCount(), 2);
    // All four are put to sleep first, so that any body found awake later was woken by the
    // removal.
    for (b2Body* body : { a, b, sensorBody, visitor })
        body->PutToSleep();
    // Puts an entry in the broad phase's move buffer, so that the zero MoveCount below shows the
    // removal clearing it.
    world->m_contactManager.m_broadPhase.FlagMoved(a->GetFixtureList()->m_proxies[0].proxyId);
    world->m_contactManager.RemoveAllContacts();
    EXPECT_EQ(world->GetContactCount(), 0);
    EXPECT_EQ(world->m_contactManager.m_broadPhase.MoveCount(), 0);
    EXPECT_EQ(events.Count("end"), 2);
    EXPECT_TRUE(a->IsAwake()); // a touching solid contact wakes both bodies as it goes
    EXPECT_TRUE(b->IsAwake());
    EXPECT_FALSE(sensorBody->IsAwake()); // a sensor contact wakes neither
    EXPECT_FALSE(visitor->IsAwake());
    EXPECT_EQ(a->GetContactList(), nullptr);
}
