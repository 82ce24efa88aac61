/*
 * Runs whole simulation steps and checks what the world reports through body state, contact
 * callbacks, ray casts and box queries. Most tests start from one small scene, a ball above a
 * fixed box, and advance it in steps of 1/60 second. A recording listener keeps callbacks in the
 * order they arrive, and a configurable ray callback decides whether a cast goes on. The tests
 * hold plain body pointers, which are valid only while their world lives.
 */
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Modules/physics2d/engine/tests/Physics2DTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The world sits behind a unique_ptr, so moving a Scene leaves its address unchanged and the two
// body pointers stay valid.
struct Scene
{
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
    b2Body* ground = nullptr;
    b2Body* ball = nullptr;
};

b2Body* MakeBody(b2World& world, b2BodyType type, b2Vec2 position)
{
    b2BodyDef def;
    def.type = type;
    def.position = position;
    return world.CreateBody(def);
}

// Gravity (0, -10), a static box of half-extents (10, 0.5) at the origin and a dynamic
// circle of radius 0.5 at y 5.
Scene MakeRestingScene()
{
    // The shapes below are locals that end with this function. That works because a fixture keeps
    // its own clone of the shape it is given.
    Scene scene;
    scene.ground = MakeBody(*scene.world, b2BodyType_Static, b2Vec2(0.0f, 0.0f));
    b2PolygonShape box;
    box.SetBox(10.0f, 0.5f);
    scene.ground->CreateFixture(box, 0.0f);
    scene.ball = MakeBody(*scene.world, b2BodyType_Dynamic, b2Vec2(0.0f, 5.0f));
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    scene.ball->CreateFixture(circle, 1.0f);
    return scene;
}

// With world set, the begin callback also tries to create a body, which is how a test checks that
// the world refuses changes during a step.
struct RecordingListener : b2ContactListener
{
    std::vector<std::string> events;
    b2World* world = nullptr;
    // Starts as a non-null marker that must never be dereferenced. A null value later proves that
    // the callback ran and CreateBody refused, which a null start could not show.
    b2Body* createdInCallback = reinterpret_cast<b2Body*>(1);
    void OnBeginTouch(b2Contact*) override
    {
        events.push_back("begin");
        if (world != nullptr)
            createdInCallback = world->CreateBody(b2BodyDef());
    }
    void OnEndTouch(b2Contact*) override { events.push_back("end"); }
    void OnPreSolve(b2Contact*, const b2Manifold*) override { events.push_back("pre"); }
    void OnPostSolve(b2Contact*, const b2ImpulseReport*) override { events.push_back("post"); }
    int Count(const char* name) const
    {
        int n = 0;
        for (const std::string& e : events)
            n += e == name;
        return n;
    }
};

struct FirstHit : b2RayCallback
{
    std::vector<b2Fixture*> hits;
    float answer = 0.0f;
    b2Vec2 point;
    float OnRayHit(b2Fixture* fixture, const b2Vec2& p, const b2Vec2&, float fraction) override
    {
        hits.push_back(fixture);
        point = p;
        // A negative answer skips the fixture and lets the ray go on at full length, zero ends the
        // cast, and a positive answer cuts the ray at this hit so that only nearer fixtures can
        // follow.
        return answer < 0.0f ? answer : (answer == 0.0f ? 0.0f : fraction);
    }
};
} // namespace

TEST(Physics2DWorld, CircleFallsRestsAndSleeps)
{
    Scene scene = MakeRestingScene();
    b2Body* ball = scene.ball;
    b2World& world = *scene.world;
    // The ball's lowest point falls 4 units, from y 4.5 to 0.5, which takes about 0.9 seconds. The
    // 2 seconds simulated here leave time to settle and fall asleep.
    for (int i = 0; i < 120; ++i)
        world.Advance(1.0f / 60.0f, 8, 3);
    // Resting on the box top (y 0.5) with both skins allowed for.
    EXPECT_NEAR(ball->GetPosition().y, 1.0f, 0.02f);
    ASSERT_EQ(world.GetContactCount(), 1);
    b2WorldManifold manifold;
    world.GetContactList()->GetWorldManifold(&manifold);
    // A small overlap is allowed, because the solver leaves some penetration so that resting
    // contacts persist.
    EXPECT_GE(manifold.separations[0], -0.015f);
    EXPECT_FALSE(ball->IsAwake());

    // The answer stays 0, so the cast ends at the first reported hit. That must be the ball, whose
    // top is near 1.0 + 0.5 = 1.5.
    FirstHit ray;
    world.CastRay(&ray, b2Vec2(0.0f, 10.0f), b2Vec2(0.0f, -10.0f));
    ASSERT_FALSE(ray.hits.empty());
    EXPECT_EQ(ray.hits.front()->GetBody(), ball);
    EXPECT_NEAR(ray.point.y, 1.5f, 0.03f);
}

TEST(Physics2DWorld, SettledStepsDoNotAllocate)
{
    Scene scene = MakeRestingScene();
    // A box that never sleeps keeps the island solve, the contact update and the
    // pair search running on every step.
    b2BodyDef def;
    def.type = b2BodyType_Dynamic;
    def.position = b2Vec2(3.0f, 3.0f);
    def.allowSleep = false;
    b2Body* second = scene.world->CreateBody(def);
    b2PolygonShape box;
    box.SetBox(0.5f, 0.5f);
    second->CreateFixture(box, 1.0f);
    // These steps let both bodies land and the pools and buffers grow to the size they need.
    // Counting from the start would include those one-time allocations.
    for (int i = 0; i < 120; ++i)
        scene.world->Advance(1.0f / 60.0f, 8, 3);
    b2AllocCounter counter;
    for (int i = 0; i < 200; ++i)
        scene.world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_TRUE(second->IsAwake());
    // Shows that the steps did use the stack allocator, so the zero count above does not come from
    // a world that did no work.
    EXPECT_GT(scene.world->GetStackAllocator().PeakUsage(), 0);
}

TEST(Physics2DWorld, ZeroStepNotifiesOnly)
{
    Scene scene = MakeRestingScene();
    RecordingListener listener;
    scene.world->AttachContactListener(&listener);
    // The circle's bottom is now at y 0.45, which is 0.05 inside the box, so there is a real
    // overlap to report and none of it may be corrected.
    scene.ball->PlaceAt(b2Vec2(0.0f, 0.95f), 0.0f);
    scene.world->Advance(0.0f, 8, 3); // finds the pair
    scene.world->Advance(0.0f, 8, 3); // updates it: begin
    EXPECT_EQ(listener.Count("begin"), 1);
    EXPECT_EQ(listener.Count("post"), 0);
    // Compared exactly: with no time passing, neither gravity nor position correction may move the
    // ball.
    EXPECT_EQ(scene.ball->GetPosition().y, 0.95f);
    EXPECT_EQ(scene.world->m_previousInverseDt, 0.0f);
}

TEST(Physics2DWorld, LockedDuringCallbacks)
{
    Scene scene = MakeRestingScene();
    RecordingListener listener;
    listener.world = scene.world.get();
    scene.world->AttachContactListener(&listener);
    // Stops at the first landing, so the checks below see the state right after the step that
    // called back.
    for (int i = 0; i < 120 && listener.Count("begin") == 0; ++i)
        scene.world->Advance(1.0f / 60.0f, 8, 3);
    ASSERT_EQ(listener.Count("begin"), 1);
    EXPECT_EQ(listener.createdInCallback, nullptr);
    // Only the ground and the ball exist, and the lock is released once the step ends.
    EXPECT_EQ(scene.world->GetBodyCount(), 2);
    EXPECT_FALSE(scene.world->IsLocked());
}

TEST(Physics2DWorld, SensorPassReportsWithinTheStep)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    b2Body* sensorBody = MakeBody(*world, b2BodyType_Static, b2Vec2(0.0f, 0.0f));
    b2PolygonShape box;
    box.SetBox(1.0f, 1.0f);
    b2FixtureDef def;
    def.shape = &box;
    def.isSensor = true;
    sensorBody->CreateFixture(def, true);
    b2BodyDef moverDef;
    moverDef.type = b2BodyType_Dynamic;
    moverDef.position = b2Vec2(-1.6f, 0.0f);
    moverDef.linearVelocity = b2Vec2(30.0f, 0.0f); // 0.5 per step
    b2Body* mover = world->CreateBody(moverDef);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    mover->CreateFixture(circle, 1.0f);
    RecordingListener listener;
    world->AttachContactListener(&listener);
    // The circle's right side starts at x -1.1, just short of the box at -1. After this step it is
    // at -0.6, so a begin in the same step is only possible if sensors are tested after bodies
    // move.
    world->Advance(1.0f / 60.0f, 8, 3); // the pair is found; the boxes overlap through the margin
    EXPECT_EQ(listener.Count("begin"), 1) << "the sensor pass sees the end-of-step overlap";
    EXPECT_EQ(listener.Count("pre"), 0);
    // A sensor only reports overlap, so its contact holds no points and never reaches the
    // pre-solve callback.
    EXPECT_EQ(world->GetContactList()->GetManifold().entryCount, 0);
    // Twelve steps add 6 units and take the mover to x 4.9, well past the box's right side at 1.
    // The end event must come exactly once.
    for (int i = 0; i < 12; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_EQ(listener.Count("end"), 1);
}

TEST(Physics2DWorld, RayCallbacksContinueOrStop)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    for (int i = 0; i < 4; ++i)
        MakeBody(*world, b2BodyType_Static, b2Vec2(float(i) * 2.0f, 0.0f))->CreateFixture(circle, 0.0f);
    struct Case
    {
        float answer;
        size_t hits;
    };
    // The ray passes through all four circles, at x 0, 2, 4 and 6. Skipping each one reports four
    // hits and stopping reports one; which circle comes first is not checked.
    for (Case c : { Case{ -1.0f, 4u }, Case{ 0.0f, 1u } })
    {
        FirstHit ray;
        ray.answer = c.answer;
        world->CastRay(&ray, b2Vec2(-5.0f, 0.0f), b2Vec2(10.0f, 0.0f));
        EXPECT_EQ(ray.hits.size(), c.hits) << c.answer;
    }
}

TEST(Physics2DWorld, StartAsleepBodyWaitsForAnAwakeContact)
{
    Scene scene = MakeRestingScene();
    b2BodyDef def;
    def.type = b2BodyType_Dynamic;
    def.position = b2Vec2(5.0f, 1.0f);
    def.awake = false;
    b2Body* sleeper = scene.world->CreateBody(def);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    sleeper->CreateFixture(circle, 1.0f);
    // Has to be read before the first step, since the solve clears the flag.
    EXPECT_TRUE(sleeper->m_flags & b2Body::kStartAsleep);
    scene.world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_FALSE(sleeper->IsAwake()); // its contact with the ground did not wake it
    EXPECT_FALSE(sleeper->m_flags & b2Body::kStartAsleep); // the solve cleared the flag
    // The sleeper's bottom touches the box top at y 0.5. An exact match shows that neither gravity
    // nor the contact moved it.
    EXPECT_EQ(sleeper->GetPosition().y, 1.0f);
}

TEST(Physics2DWorld, QueryBoxFindsFixtures)
{
    Scene scene = MakeRestingScene();
    struct Collect : b2BoxQueryCallback
    {
        int found = 0;
        bool OnFixtureFound(b2Fixture*) override { ++found; return true; }
    } collect;
    b2AABB box;
    box.lower = b2Vec2(-0.1f, 4.9f);
    box.upper = b2Vec2(0.1f, 5.1f);
    scene.world->QueryBox(&collect, box);
    EXPECT_EQ(collect.found, 1);
    EXPECT_EQ(scene.world->CountProxies(), 2);
    // Two leaves under one root give a height of 1.
    EXPECT_EQ(scene.world->TreeHeight(), 1);

    // Everything shifts by minus the new origin, putting the ball at y 0. The second query, near
    // zero, finds it only if the tree's boxes were shifted along with the bodies.
    scene.world->MoveOrigin(b2Vec2(0.0f, 5.0f));
    EXPECT_NEAR(scene.ball->GetPosition().y, 0.0f, 1e-6f);
    box.lower = b2Vec2(-0.1f, -0.1f);
    box.upper = b2Vec2(0.1f, 0.1f);
    collect.found = 0;
    scene.world->QueryBox(&collect, box);
    EXPECT_EQ(collect.found, 1);
}

TEST(Physics2DWorld, KinematicOnStaticTouchesWithoutSolving)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
    b2Body* ground = MakeBody(*world, b2BodyType_Static, b2Vec2(0.0f, 0.0f));
    b2PolygonShape box;
    box.SetBox(5.0f, 0.5f);
    ground->CreateFixture(box, 0.0f);
    // The mover's bottom is at y 0.4, 0.1 inside the ground, so a solver acting on this pair would
    // push it up.
    b2Body* mover = MakeBody(*world, b2BodyType_Kinematic, b2Vec2(0.0f, 0.9f));
    b2PolygonShape small;
    small.SetBox(0.5f, 0.5f);
    mover->CreateFixture(small, 1.0f);
    mover->m_linearVelocity = b2Vec2(1.0f, 0.0f);
    RecordingListener listener;
    world->AttachContactListener(&listener);
    for (int i = 0; i < 10; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
    ASSERT_EQ(world->GetContactCount(), 1);
    EXPECT_TRUE(world->GetContactList()->IsTouching());
    EXPECT_EQ(listener.Count("post"), 0); // never part of an island solve
    EXPECT_NEAR(mover->GetPosition().y, 0.9f, 1e-6f);
    // Ten steps at speed 1 cover about 0.167, so the body still follows its own velocity while
    // touching.
    EXPECT_GT(mover->GetPosition().x, 0.1f);
}
