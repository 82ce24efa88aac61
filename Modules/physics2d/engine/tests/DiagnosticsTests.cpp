/*
 * Checks the two ways a world can be inspected: the C++ text it writes to standard output and the
 * shapes it sends to a debug drawer. DumpOf captures the text, and Contains and CountOf search it
 * for exact fragments, so spacing and number format are part of what is tested. The drawing test
 * attaches a recording drawer, picks categories by flag and compares the recorded calls by
 * position. Those comparisons rely on newer bodies and joints being drawn before older ones.
 */
#include "Modules/physics2d/engine/b2JointTypes.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Modules/physics2d/engine/tests/Physics2DTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
std::string DumpOf(b2World& world)
{
    // GoogleTest allows one stdout capture at a time, so each start must be matched by
    // GetCapturedStdout before DumpOf is called again.
    testing::internal::CaptureStdout();
    world.WriteDump();
    return testing::internal::GetCapturedStdout();
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

b2Body* DiagnosticsBody(b2World& world, b2BodyType type, b2Vec2 position)
{
    b2BodyDef def;
    def.type = type;
    def.position = position;
    return world.CreateBody(def);
}
} // namespace

TEST(Physics2DDump, OneCircleWorld)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
    b2Body* body = DiagnosticsBody(*world, b2BodyType_Dynamic, b2Vec2(1.0f, 2.0f));
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    body->CreateFixture(circle, 1.0f);
    std::string text = DumpOf(*world);
    const char* expectedStart =
        "b2Vec2 g(0.000000000000000e+00f, -1.000000000000000e+01f);\n"
        "m_world->SetGravity(g);\n"
        "b2Body** bodies = (b2Body**)b2Alloc(1 * sizeof(b2Body*));\n"
        "b2Joint** joints = (b2Joint**)b2Alloc(0 * sizeof(b2Joint*));\n"
        "{\n"
        "  b2BodyDef bd;\n"
        "  bd.type = b2BodyType(2);\n"
        "  bd.position.Set(1.000000000000000e+00f, 2.000000000000000e+00f);\n";
    // rfind with position 0 can match only at the very start, which makes this a prefix test that
    // does not scan the rest of the text.
    EXPECT_EQ(text.rfind(expectedStart, 0), 0u) << text;
    // The dump prints the masked flag bit itself and not 0 or 1, hence 4, 2 and 32 here. Each is
    // nonzero, so it still reads as true when the dumped code is compiled.
    EXPECT_TRUE(Contains(text, "  bd.allowSleep = bool(4);\n"));
    EXPECT_TRUE(Contains(text, "  bd.awake = bool(2);\n"));
    EXPECT_TRUE(Contains(text, "  bd.active = bool(32);\n"));
    EXPECT_TRUE(Contains(text, "  bodies[0] = m_world->CreateBody(&bd);\n\n  {\n    b2FixtureDef fd;\n"));
    EXPECT_TRUE(Contains(text, "    shape.m_radius = 5.000000000000000e-01f;\n"));
    EXPECT_TRUE(Contains(text, "    bodies[0]->CreateFixture(&fd);\n  }\n}\n"));
    const char* closing = "b2Free(joints);\nb2Free(bodies);\njoints = NULL;\nbodies = NULL;\n";
    // Compares the tail of the text, so nothing may be written after the two arrays are freed and
    // cleared.
    EXPECT_EQ(text.substr(text.size() - std::string(closing).size()), closing);
    EXPECT_EQ(CountOf(text, "  b2BodyDef bd;\n"), 1);
}

TEST(Physics2DDump, ShapesByType)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    b2Body* body = DiagnosticsBody(*world, b2BodyType_Static, b2Vec2(0.0f, 0.0f));
    b2CapsuleShape capsule;
    capsule.SetVertical(0.5f, 1.0f);
    body->CreateFixture(capsule, 0.0f);
    std::string text = DumpOf(*world);
    // For a capsule the dump writes the fixture's settings but no shape and no CreateFixture call,
    // so the block closes straight after the filter.
    EXPECT_TRUE(Contains(text, "    fd.filter.groupIndex = int16(0);\n  }\n"));
    EXPECT_FALSE(Contains(text, "CreateFixture"));

    b2Body* other = DiagnosticsBody(*world, b2BodyType_Static, b2Vec2(5.0f, 0.0f));
    const b2Vec2 triangle[3] = { b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(0, 1) };
    b2PolygonShape polygon;
    polygon.Set(triangle, 3);
    other->CreateFixture(polygon, 0.0f);
    text = DumpOf(*world);
    EXPECT_TRUE(Contains(text, "    b2Vec2 vs[8];\n"));
    // The four leading spaces matter: they match the three vertex assignments but not the
    // declaration, where "vs[" follows a type name and a single space.
    EXPECT_EQ(CountOf(text, "    vs["), 3);
    EXPECT_TRUE(Contains(text, "    shape.Set(vs, 3);\n"));
    // The world now holds two fixtures, and the one call belongs to the polygon, as the capsule
    // still adds none.
    EXPECT_EQ(CountOf(text, "CreateFixture(&fd)"), 1);

    // Asks for a dump from inside a begin-touch callback, while the world is in the middle of a
    // step. The world is expected to write nothing then, so the captured text stays empty.
    struct DumpDuringStep : b2ContactListener
    {
        b2World* world = nullptr;
        std::string written;
        void OnBeginTouch(b2Contact*) override { written = DumpOf(*world); }
    } listener;
    listener.world = world.get();
    world->AttachContactListener(&listener);
    // The circle overlaps the capsule at the origin from the start, so the touch begins without
    // any movement.
    b2Body* mover = DiagnosticsBody(*world, b2BodyType_Dynamic, b2Vec2(0.2f, 0.2f));
    b2CircleShape circle;
    circle.m_radius = 0.3f;
    mover->CreateFixture(circle, 1.0f);
    world->Advance(1.0f / 60.0f, 8, 3);
    world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_TRUE(listener.written.empty());
}

TEST(Physics2DDraw, ColoursBoxesJointsAndCentres)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    b2RecordingDrawer drawer;
    world->DrawDiagnostics(); // no drawer: nothing
    world->AttachDebugDrawer(&drawer);

    b2Body* ground = DiagnosticsBody(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* kinematic = DiagnosticsBody(*world, b2BodyType_Kinematic, b2Vec2(3, 0));
    b2Body* awake = DiagnosticsBody(*world, b2BodyType_Dynamic, b2Vec2(6, 0));
    b2Body* asleep = DiagnosticsBody(*world, b2BodyType_Dynamic, b2Vec2(9, 0));
    b2Body* inactive = DiagnosticsBody(*world, b2BodyType_Dynamic, b2Vec2(12, 0));
    b2PolygonShape box;
    box.SetBox(0.5f, 0.5f);
    // The boxes are 3 units apart and 1 unit wide, so no two of them touch and each call can be
    // told apart by its x position.
    for (b2Body* body : { ground, kinematic, awake, asleep, inactive })
        body->CreateFixture(box, 1.0f);
    asleep->PutToSleep();
    inactive->ChangeActive(false);

    drawer.SetFlags(b2DebugDrawer::kShapes);
    world->DrawDiagnostics();
    ASSERT_EQ(drawer.calls.size(), 5u);
    struct Expected
    {
        float x;
        b2DrawColor color;
    };
    // The colour shows the body's state: the sleeping and inactive bodies are both dynamic, yet
    // each has a colour of its own.
    const Expected expected[] = {
        { 12.0f, b2DrawColor(0.5f, 0.5f, 0.3f) }, // newest first: inactive
        { 9.0f, b2DrawColor(0.6f, 0.6f, 0.6f) },
        { 6.0f, b2DrawColor(0.9f, 0.7f, 0.7f) },
        { 3.0f, b2DrawColor(0.5f, 0.5f, 0.9f) },
        { 0.0f, b2DrawColor(0.5f, 0.9f, 0.5f) },
    };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(drawer.calls[i].kind, "solidPolygon");
        // The first vertex is the lower left corner, half a unit to the left of the body's centre.
        EXPECT_NEAR(drawer.calls[i].points[0].x, expected[i].x - 0.5f, 1e-6f);
        EXPECT_EQ(drawer.calls[i].color.r, expected[i].color.r) << i;
        EXPECT_EQ(drawer.calls[i].color.g, expected[i].color.g) << i;
        EXPECT_EQ(drawer.calls[i].color.b, expected[i].color.b) << i;
    }

    // The drawer keeps adding to its list, so it is cleared before each pass for the indices to
    // start at 0.
    drawer.calls.clear();
    // Pairs are switched on as well, but no two bodies are in contact, so the boxes account for
    // every call.
    drawer.SetFlags(b2DebugDrawer::kBoxes | b2DebugDrawer::kPairs);
    world->DrawDiagnostics();
    ASSERT_EQ(drawer.calls.size(), 4u); // the inactive body has no proxy
    // The last call belongs to the oldest body, the ground at the origin, so the corners are
    // symmetric about 0.
    const b2RecordingDrawer::Call& fat = drawer.calls.back();
    EXPECT_EQ(fat.kind, "polygon");
    ASSERT_EQ(fat.points.size(), 4u);
    // The box grown by the skin (0.01) and the fat margin (0.1).
    EXPECT_NEAR(fat.points[0].x, -0.61f, 1e-5f); // lower x, lower y
    EXPECT_NEAR(fat.points[0].y, -0.61f, 1e-5f);
    EXPECT_NEAR(fat.points[1].x, 0.61f, 1e-5f); // upper x, lower y
    EXPECT_NEAR(fat.points[2].y, 0.61f, 1e-5f);
    EXPECT_NEAR(fat.points[3].x, -0.61f, 1e-5f);
    EXPECT_EQ(fat.color.g, 0.3f);

    b2DistanceJointDef distance;
    distance.InitializeAt(ground, awake, b2Vec2(0, 0), b2Vec2(6, 0));
    world->CreateJoint(distance);
    b2RevoluteJointDef revolute;
    revolute.InitializeAt(kinematic, asleep, b2Vec2(5, 1));
    world->CreateJoint(revolute);
    drawer.calls.clear();
    drawer.SetFlags(b2DebugDrawer::kJoints | b2DebugDrawer::kCentersOfMass);
    world->DrawDiagnostics();
    // The revolute joint was created last and is drawn first, filling calls 0 to 2. The distance
    // joint is call 3, and the centres follow from call 4, including those of the sleeping and
    // inactive bodies.
    ASSERT_EQ(drawer.calls.size(), 3u + 1u + 5u); // revolute 3 lines, distance 1, five centres
    // The first revolute line ends at the joint's anchor, (5, 1).
    EXPECT_EQ(drawer.calls[0].points[1].x, 5.0f);
    EXPECT_EQ(drawer.calls[3].kind, "segment");
    EXPECT_EQ(drawer.calls[4].kind, "transform");

    b2CircleShape circle;
    circle.m_radius = 0.25f;
    b2Body* round = DiagnosticsBody(*world, b2BodyType_Static, b2Vec2(0, 5));
    round->CreateFixture(circle, 0.0f);
    const b2Vec2 chainPoints[3] = { b2Vec2(0, 0), b2Vec2(1, 0), b2Vec2(2, 1) };
    b2ChainShape chain;
    chain.CreateChain(chainPoints, 3);
    round->CreateFixture(chain, 0.0f);
    drawer.calls.clear();
    drawer.SetFlags(b2DebugDrawer::kShapes);
    // The fixture list starts with the newest fixture, so this draws the chain and not the circle.
    // Three points make two pairs, with two calls each.
    world->DrawFixtureShape(round->GetFixtureList(), round->GetTransform(), b2DrawColor(1, 1, 1));
    ASSERT_EQ(drawer.calls.size(), 4u); // chain: segment and circle per pair
    EXPECT_EQ(drawer.calls[1].kind, "circle");
    EXPECT_EQ(drawer.calls[1].radius, 0.05f);
}
