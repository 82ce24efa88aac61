/*
 * Checks how a body gets its mass, inertia and centre, and how type, fixture, joint and activity
 * changes affect its contacts and motion. The tests build a new world through MakeWorld and add
 * bodies and circles with the helpers. A TestOwner passed as user data supplies the mass settings
 * and records what the body writes back or asks of it. Some tests also advance the world, since
 * contacts and listener calls come out of a step.
 */
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2RevoluteJoint.h"
#include "Modules/physics2d/engine/b2World.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The owner settings a component would hold.
struct TestOwner : b2BodyOwner
{
    float mass = 2.0f;
    bool autoMass = false;
    bool hasInertia = false;
    float inertia = 0.0f;
    bool hasCenter = false;
    b2Vec2 center;
    // Counts the calls made by the body, so a test can tell whether a mass reset took place.
    int reapplied = 0;

    float GetMass() const override { return mass; }
    bool UsesAutoMass() const override { return autoMass; }
    void SetMass(float m) override { mass = m; }
    // The value is written even when the result is false, so the caller has to go by the result.
    bool GetExplicitInertia(float* out) const override
    {
        *out = inertia;
        return hasInertia;
    }
    bool GetExplicitCenterOfMass(b2Vec2* out) const override
    {
        *out = center;
        return hasCenter;
    }
    void ReapplyConstraints(b2Body&) override { ++reapplied; }
};

std::unique_ptr<b2World> MakeWorld()
{
    return std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
}

// The owner may be null. The body keeps a plain pointer to it, so an owner has to outlive its
// body's use of it.
b2Body* Dynamic(b2World& world, b2BodyOwner* owner, b2Vec2 position = b2Vec2())
{
    b2BodyDef def;
    def.type = b2BodyType_Dynamic;
    def.position = position;
    def.userData = owner;
    return world.CreateBody(def);
}

// A circle's mass is density * pi * r * r: radius 0.5 and density 1 give about 0.785.
b2Fixture* AddCircle(b2Body* body, float radius, float density, bool sensor = false)
{
    b2CircleShape circle;
    circle.m_radius = radius;
    b2FixtureDef def;
    def.shape = &circle;
    def.density = density;
    def.isSensor = sensor;
    return body->CreateFixture(def, true);
}
} // namespace

TEST(Physics2DBodyMass, OwnerSettingsDecide)
{
    auto world = MakeWorld();
    struct Case
    {
        float fixtureDensity;
        bool sensor;
        bool autoMass;
        float ownerMass;
        float expectedMass;
    };
    // The last two rows divide by the circle's area, pi * 0.25, so the raw masses come out as
    // 0.00001 and 5000000. They are clamped to 0.0001 and 1000000.
    const Case cases[] = {
        { 1.0f, false, false, 2.0f, 2.0f },                           // the owner's mass
        { 0.0f, false, false, 3.0f, 3.0f },                           // no mass-bearing fixture
        { 1.0f, true, false, 3.0f, 3.0f },                            // sensors bear no mass
        { 0.00001f / (b2_pi * 0.25f), false, true, 9.0f, 0.0001f },  // auto mass, clamped low
        { 5000000.0f / (b2_pi * 0.25f), false, true, 9.0f, 1000000.0f },
    };
    for (const Case& c : cases)
    {
        TestOwner owner;
        owner.mass = c.ownerMass;
        owner.autoMass = c.autoMass;
        b2Body* body = Dynamic(*world, &owner);
        AddCircle(body, 0.5f, c.fixtureDensity, c.sensor);
        body->ResetMassData();
        // The tolerance is relative, 0.1 percent, because the expected masses span ten orders of
        // magnitude.
        EXPECT_NEAR(body->GetMass(), c.expectedMass, c.expectedMass * 1e-3f) << c.fixtureDensity;
        // With auto mass the computed value replaces the owner's 9. Otherwise the owner's own mass
        // stays as it was.
        EXPECT_NEAR(owner.mass, c.autoMass ? c.expectedMass : c.ownerMass, c.expectedMass * 1e-3f);
        EXPECT_GT(owner.reapplied, 0);
        // With no fixture that bears mass there is nothing to derive an inertia from, so it falls
        // back to 1.
        if (c.fixtureDensity == 0.0f || c.sensor)
        {
            EXPECT_EQ(body->m_I, 1.0f);
        }
        // The owner dies at the end of this pass, so the body that points to it is removed first.
        world->RemoveBody(body);
    }
}

TEST(Physics2DBodyMass, ExplicitInertiaAndCentre)
{
    auto world = MakeWorld();
    TestOwner owner;
    owner.hasInertia = true;
    owner.inertia = 7.0f;
    owner.hasCenter = true;
    owner.center = b2Vec2(0.25f, 0.0f);
    b2Body* body = Dynamic(*world, &owner);
    // Adding a fixture with density resets the mass data by itself, so the explicit values apply
    // without a call to ResetMassData.
    AddCircle(body, 0.5f, 1.0f);
    EXPECT_EQ(body->m_I, 7.0f);
    EXPECT_EQ(body->GetLocalCenter().x, 0.25f);
    EXPECT_EQ(body->GetWorldCenter().x, 0.25f);
}

// A dynamic body without an owner takes the mass its fixtures sum to instead of
// reading through a null owner.
TEST(Physics2DBodyMass, BodyWithoutOwnerUsesFixtureMass)
{
    auto world = MakeWorld();
    b2Body* body = Dynamic(*world, nullptr);
    AddCircle(body, 0.5f, 2.0f);
    float expectedMass = 2.0f * b2_pi * 0.25f;
    EXPECT_NEAR(body->GetMass(), expectedMass, 1e-5f);
    // A disc about its centre has inertia m * r * r / 2. The mass is about 1.571, which gives
    // about 0.196.
    EXPECT_NEAR(body->m_I, 0.5f * expectedMass * 0.25f, 1e-5f);

    b2Body* empty = Dynamic(*world, nullptr);
    // With neither owner nor fixtures, mass and inertia both become 1, not 0.
    empty->ResetMassData();
    EXPECT_EQ(empty->GetMass(), 1.0f);
    EXPECT_EQ(empty->m_I, 1.0f);

    empty->ChangeFixedRotation(true);
    EXPECT_EQ(empty->m_invI, 0.0f);
    // Ten steps under gravity must pull the body below its start at y = 0, which shows that
    // stepping works without an owner.
    for (int i = 0; i < 10; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_LT(body->GetPosition().y, 0.0f);
}

TEST(Physics2DBody, TypeChangesWakeRulesAndCollisionPairs)
{
    auto world = MakeWorld();
    // The circle reaches down to y = -0.1 and the ground's top lies at 0.1, so the first step
    // finds a contact.
    b2Body* body = Dynamic(*world, nullptr, b2Vec2(0.0f, 0.4f));
    AddCircle(body, 0.5f, 1.0f);
    b2BodyDef groundDef;
    b2Body* ground = world->CreateBody(groundDef);
    b2PolygonShape box;
    box.SetBox(5.0f, 0.1f);
    ground->CreateFixture(box, 0.0f);
    world->Advance(1.0f / 60.0f, 8, 3);
    ASSERT_EQ(world->GetContactCount(), 1);

    body->m_linearVelocity = b2Vec2(1.0f, 0.0f);
    int32_t movesBefore = world->m_contactManager.m_broadPhase.MoveCount();
    // Turning static stops the body, puts it to sleep and drops its contacts. Its proxies go back
    // into the move buffer so that pairs are looked for again under the new type.
    body->ChangeType(b2BodyType_Static);
    EXPECT_EQ(body->m_linearVelocity.x, 0.0f);
    EXPECT_FALSE(body->IsAwake());
    EXPECT_EQ(world->GetContactCount(), 0);
    EXPECT_GT(world->m_contactManager.m_broadPhase.MoveCount(), movesBefore);
    body->ChangeType(b2BodyType_Dynamic);
    EXPECT_TRUE(body->IsAwake());

    ground->m_linearVelocity = b2Vec2(3.0f, 0.0f);
    ground->m_torque = 2.0f;
    // A static body cannot be woken. The call leaves it asleep and the velocity and torque written
    // above are zero afterwards.
    ground->WakeUp();
    EXPECT_FALSE(ground->IsAwake());
    EXPECT_EQ(ground->m_linearVelocity.x, 0.0f);
    EXPECT_EQ(ground->m_torque, 0.0f);

    b2BodyDef kinematicDef;
    kinematicDef.type = b2BodyType_Kinematic;
    b2Body* k1 = world->CreateBody(kinematicDef);
    b2Body* k2 = world->CreateBody(kinematicDef);
    // Two kinematic bodies may collide in this engine, whereas two static ones may not.
    EXPECT_TRUE(k1->CanCollideWith(*k2));
    b2Body* ground2 = world->CreateBody(groundDef);
    EXPECT_FALSE(ground->CanCollideWith(*ground2));

    b2RevoluteJointDef joint;
    joint.bodyA = body;
    joint.bodyB = k1;
    // One joint with this off is enough to block the pair, whichever body is asked.
    joint.collideConnected = false;
    world->CreateJoint(joint);
    EXPECT_FALSE(body->CanCollideWith(*k1));
    EXPECT_FALSE(k1->CanCollideWith(*body));
}

TEST(Physics2DBody, FixtureChangesAndLock)
{
    auto world = MakeWorld();
    TestOwner owner;
    b2Body* body = Dynamic(*world, &owner, b2Vec2(0.0f, 1.0f));
    AddCircle(body, 0.5f, 1.0f);
    // The first circle has already caused a reset, so later counts are compared with this value,
    // not with zero.
    int reapplied = owner.reapplied;
    AddCircle(body, 0.5f, 0.0f); // density 0: no mass reset
    EXPECT_EQ(owner.reapplied, reapplied);
    EXPECT_EQ(body->m_fixtureCount, 2);
    // Removing null does nothing: the count drops by one for the real removal that follows.
    body->RemoveFixture(nullptr, true);
    body->RemoveFixture(body->GetFixtureList(), true);
    EXPECT_EQ(body->m_fixtureCount, 1);

    // Tries to move the body from inside a step. The circle falls 0.4 units to the ground, about
    // 0.28 s, so the callback comes well within the 60 steps.
    struct PlaceDuringStep : b2ContactListener
    {
        b2Body* body = nullptr;
        void OnBeginTouch(b2Contact*) override { body->PlaceAt(b2Vec2(100.0f, 100.0f), 0.0f); }
    } listener;
    listener.body = body;
    world->AttachContactListener(&listener);
    b2Body* ground = world->CreateBody(b2BodyDef());
    b2PolygonShape box;
    box.SetBox(5.0f, 0.1f);
    ground->CreateFixture(box, 0.0f);
    for (int i = 0; i < 60; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_LT(body->GetPosition().x, 1.0f); // ignored while stepping
    // The listener is a local object and would also be called in the step further down, so it is
    // detached here.
    world->AttachContactListener(nullptr);

    // Deactivating removes contacts and proxies at once. Activating restores the proxy at once,
    // but the contact comes back with the next step.
    body->ChangeActive(false);
    EXPECT_EQ(world->GetContactCount(), 0);
    EXPECT_EQ(body->GetFixtureList()->m_proxyCount, 0);
    body->ChangeActive(true);
    EXPECT_EQ(body->GetFixtureList()->m_proxyCount, 1);
    world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(world->GetContactCount(), 1) << body->GetPosition().y << " awake " << body->IsAwake();
}
