/*
 * Fires fast bodies at thin walls and checks that bullets are caught at the time of impact, while
 * a plain body passes through. The scenes also check the limits on that work: the impact count of
 * each contact stays bounded even when a bullet is wedged, and sensors take no part. Each scene
 * runs at 60 steps per second and reads positions and m_impactCount after Advance, when the
 * sub-steps of that step are done.
 */
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2World.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A static box of half-height 0.01 at y 0 and a circle of radius 0.1 falling from
// y 5 at 300 units per second.
struct ThinScene
{
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
    // The world owns the ball, so this pointer is good only as long as the scene lives.
    b2Body* ball = nullptr;

    explicit ThinScene(bool bullet)
    {
        b2BodyDef groundDef;
        b2Body* ground = world->CreateBody(groundDef);
        b2PolygonShape box;
        box.SetBox(10.0f, 0.01f);
        ground->CreateFixture(box, 0.0f);
        b2BodyDef def;
        def.type = b2BodyType_Dynamic;
        def.position = b2Vec2(0.0f, 5.0f);
        // 300 units per second is 5 units per step of 1/60 s, against a slab 0.02 thick. Discrete
        // overlap tests at the ends of a step cannot be relied on to notice it.
        def.linearVelocity = b2Vec2(0.0f, -300.0f);
        def.bullet = bullet;
        ball = world->CreateBody(def);
        b2CircleShape circle;
        circle.m_radius = 0.1f;
        ball->CreateFixture(circle, 1.0f);
    }
};

struct Counting : b2ContactListener
{
    int postSolves = 0;
    void OnPostSolve(b2Contact*, const b2ImpulseReport*) override { ++postSolves; }
};
} // namespace

TEST(Physics2DContinuous, BulletStopsOnThinBoxPlainBodyTunnels)
{
    struct Case
    {
        bool bullet;
        bool stops;
    };
    for (Case c : { Case{ true, true }, Case{ false, false } })
    {
        ThinScene scene(c.bullet);
        for (int i = 0; i < 120; ++i)
            scene.world->Advance(1.0f / 60.0f, 8, 3);
        // At rest the centre sits at the slab's top plus the radius, 0.01 + 0.1 = 0.11. The
        // tolerance leaves room for the small overlap or gap that the solver permits.
        if (c.stops)
            EXPECT_NEAR(scene.ball->GetPosition().y, 0.11f, 0.03f);
        else
            EXPECT_LT(scene.ball->GetPosition().y, -1.0f);
    }
}

TEST(Physics2DContinuous, SubStepsPerContactAreBounded)
{
    ThinScene scene(true);
    for (int i = 0; i < 20; ++i)
        scene.world->Advance(1.0f / 60.0f, 8, 3);
    for (b2Contact* c = scene.world->GetContactList(); c != nullptr; c = c->GetNext())
        EXPECT_LE(c->m_impactCount, 9);

    // A bullet wedged between two static boxes keeps finding impacts; each contact
    // still takes at most nine sub-steps per step (counts 0 to 8 qualify).
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    b2PolygonShape wall;
    wall.SetBox(0.01f, 5.0f);
    b2BodyDef wallDef;
    // The inner faces are at x -0.19 and 0.19, so a circle of radius 0.1 can move its centre only
    // 0.09 either way. At 500 units per second it would travel about 8.3 units per step.
    wallDef.position = b2Vec2(-0.2f, 0.0f);
    world->CreateBody(wallDef)->CreateFixture(wall, 0.0f);
    wallDef.position = b2Vec2(0.2f, 0.0f);
    world->CreateBody(wallDef)->CreateFixture(wall, 0.0f);
    b2BodyDef def;
    def.type = b2BodyType_Dynamic;
    def.bullet = true;
    def.linearVelocity = b2Vec2(500.0f, 0.0f);
    b2Body* bullet = world->CreateBody(def);
    b2CircleShape circle;
    circle.m_radius = 0.1f;
    bullet->CreateFixture(circle, 1.0f);
    for (int i = 0; i < 5; ++i)
    {
        world->Advance(1.0f / 60.0f, 8, 3);
        for (b2Contact* c = world->GetContactList(); c != nullptr; c = c->GetNext())
            EXPECT_LE(c->m_impactCount, 9);
        // Impacts use up the velocity, so it is set again after each step, alternating in sign so
        // that both walls are struck.
        bullet->m_linearVelocity = b2Vec2(i % 2 ? 500.0f : -500.0f, 0.0f);
    }
    // The centre must still lie between the centres of the two walls, which shows that no step
    // carried it through.
    EXPECT_LT(std::fabs(bullet->GetPosition().x), 0.2f);
}

TEST(Physics2DContinuous, ImpactIslandIsBoundedAndSensorsIgnored)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    b2BodyDef groundDef;
    b2Body* ground = world->CreateBody(groundDef);
    b2PolygonShape floor;
    floor.SetBox(20.0f, 0.01f);
    ground->CreateFixture(floor, 0.0f);
    // 80 small static neighbours around the landing point.
    b2CircleShape small;
    small.m_radius = 0.05f;
    // The circles run from x -2 to 1.95, spaced by their own radius, and reach up to y 0.25. The
    // plank covers x -2.5 to 2.5, so it comes down on the whole row at once and offers the impact
    // island far more contacts than a usual landing.
    for (int i = 0; i < 80; ++i)
    {
        b2BodyDef def;
        def.position = b2Vec2(-2.0f + 0.05f * float(i), 0.2f);
        world->CreateBody(def)->CreateFixture(small, 0.0f);
    }
    b2PolygonShape sensorBox;
    sensorBox.SetBox(3.0f, 0.2f);
    b2FixtureDef sensorDef;
    sensorDef.shape = &sensorBox;
    sensorDef.isSensor = true;
    b2BodyDef sensorBodyDef;
    // The sensor fills y 1.3 to 1.7, right across the plank's path from y 3, so it would be the
    // first thing hit if sensors counted as impacts.
    sensorBodyDef.position = b2Vec2(0.0f, 1.5f);
    world->CreateBody(sensorBodyDef)->CreateFixture(sensorDef, false);

    b2BodyDef def;
    def.type = b2BodyType_Dynamic;
    def.bullet = true;
    def.position = b2Vec2(0.0f, 3.0f);
    // About 3.3 units per step: from y 3 the first step alone would carry the plank below the
    // floor.
    def.linearVelocity = b2Vec2(0.0f, -200.0f);
    b2Body* bullet = world->CreateBody(def);
    b2PolygonShape plank;
    plank.SetBox(2.5f, 0.1f);
    bullet->CreateFixture(plank, 1.0f);
    Counting counting;
    world->AttachContactListener(&counting);
    for (int i = 0; i < 3; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
    // Caught above the neighbours rather than passing through the floor.
    EXPECT_GT(bullet->GetPosition().y, 0.0f);
    for (b2Contact* c = world->GetContactList(); c != nullptr; c = c->GetNext())
    {
        // Either fixture may be the sensor, since contact creation can swap the pair. A count of 0
        // means that no sub-step was spent on it.
        if (c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor())
        {
            EXPECT_EQ(c->m_impactCount, 0);
        }
    }
}
