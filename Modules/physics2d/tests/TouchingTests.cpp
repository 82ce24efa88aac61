/*
 * Asks the 2D physics manager and the colliders themselves whether two shapes touch, with which
 * filters, and through which contact points. Most tests start from MakeRestingBox, which fills the
 * fixture's pointers with one box on one ground, and then put the same question from both sides,
 * since normals, layers and contact roles depend on which collider asks. The trigger test builds
 * its own zone and ball instead. Changes to layers or positions show in the answers after a
 * further step.
 */
#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DQueries.h"

namespace
{
class TouchingTest : public Physics2DComponentTest
{
protected:
    // A unit box resting on a wide ground after a second of steps.
    void MakeRestingBox()
    {
        ground = MakeGround("ground", Vector2f(20, 1))->QueryComponent<Collider2D>();
        GameObject* object = MakeObject("box", Vector3f(0, 1.0f, 0));
        body = Add<Rigidbody2D>(object);
        box = Add<BoxCollider2D>(object);
        StepTimes(50);
    }
    // Leaves the other filter tests at their defaults, so the angle alone decides. The bounds are
    // stored as given, so a pair such as 350 and 10 reaches the query unordered.
    static QueryFilter2D AngleFilter(float lo, float hi, bool invert = false)
    {
        QueryFilter2D filter;
        filter.filterByNormalAngle = true;
        filter.invertNormalAngle = invert;
        filter.normalAngleMin = lo, filter.normalAngleMax = hi;
        return filter;
    }

    Collider2D* ground = nullptr;
    Collider2D* box = nullptr;
    Rigidbody2D* body = nullptr;
};

TEST_F(TouchingTest, NormalAnglesAreTakenTowardTheAskingCollider)
{
    MakeRestingBox();
    // The table below means something only if the pair touches without a filter, so a failure
    // stops the test here.
    ASSERT_TRUE(Manager().IsTouching(box, ground));
    ASSERT_TRUE(box->IsTouching(ground));
    struct Case
    {
        bool fromBox;
        float lo, hi;
        bool invert, touching;
    };
    // The box lies above the ground, so the normal toward the box points up, at 90 degrees, and
    // the one toward the ground points down, at 270. The range 80..100 therefore accepts the box's
    // question and refuses the ground's, and inverting swaps both answers. In the last row 90 lies
    // within [10, 350]; a range wrapping through 0 would refuse it.
    const Case cases[] = {
        {true, 80, 100, false, true},
        {false, 80, 100, false, false},
        {true, 80, 100, true, false},
        {false, 80, 100, true, true},
        // Straight down is 270 (not -90); [350, 10] is reordered to [10, 350].
        {false, 265, 275, false, true},
        {true, 350, 10, false, true},
    };
    for (const Case& c : cases)
    {
        const QueryFilter2D filter = AngleFilter(c.lo, c.hi, c.invert);
        Collider2D* asking = c.fromBox ? box : ground;
        Collider2D* other = c.fromBox ? ground : box;
        EXPECT_EQ(c.touching, Manager().IsTouchingFiltered(asking, other, filter)) << c.fromBox << " " << c.lo << ".." << c.hi;
        // Each collider has just the other one to touch, so asking about any partner must agree
        // with asking about the pair.
        EXPECT_EQ(c.touching, Manager().IsTouchingAnyFiltered(asking, filter)) << c.fromBox << " " << c.lo << ".." << c.hi;
    }
    // A collider does not touch itself, and a null collider gives false, even with a default
    // filter.
    EXPECT_FALSE(Manager().IsTouchingFiltered(box, box, QueryFilter2D()));
    EXPECT_FALSE(Manager().IsTouchingFiltered(nullptr, box, QueryFilter2D()));
}

TEST_F(TouchingTest, LayerTestsLookAtTheOtherColliderInEitherOrder)
{
    MakeRestingBox();
    ground->GetGameObjectPtr()->SetLayer(3);
    QueryFilter2D filter;
    filter.filterByLayer = true;
    // Bit 3 selects the ground's new layer, while the box keeps its own. The box asks about the
    // ground and passes; the ground asks about the box and fails.
    filter.layerMask = 1 << 3;
    EXPECT_TRUE(Manager().IsTouchingFiltered(box, ground, filter));
    EXPECT_FALSE(Manager().IsTouchingFiltered(ground, box, filter));
    EXPECT_TRUE(Manager().IsTouchingLayers(box, 1 << 3));
    EXPECT_FALSE(Manager().IsTouchingLayers(ground, 1 << 3));
    // The colliders' own tests, which the script calls use, give the same answers.
    EXPECT_TRUE(box->IsTouchingWithFilter(ground, filter));
    EXPECT_FALSE(ground->IsTouchingWithFilter(box, filter));
    EXPECT_FALSE(box->IsTouchingWithFilter(box, QueryFilter2D()));
    EXPECT_TRUE(box->IsTouchingAnyWithFilter(filter));
    EXPECT_FALSE(ground->IsTouchingAnyWithFilter(filter));
    EXPECT_TRUE(box->IsTouchingLayers(1 << 3));
    EXPECT_FALSE(ground->IsTouchingLayers(1 << 3));
    // The layer test is switched off so that depth alone decides. The pair lies outside the range
    // 1 to 2, so the plain filter refuses it and the inverted one accepts it.
    filter.filterByLayer = false;
    filter.filterByDepth = true;
    filter.depthMin = 1.0f, filter.depthMax = 2.0f;
    EXPECT_FALSE(Manager().IsTouchingFiltered(box, ground, filter));
    filter.invertDepth = true;
    EXPECT_TRUE(Manager().IsTouchingFiltered(box, ground, filter));
}

TEST_F(TouchingTest, ALayerChangeRefiltersTheCollidersContacts)
{
    // Layers 0 and 3 do not collide; moving a resting collider onto layer 3 ends its
    // contact at the next step, whichever of the two (the static ground or the box on
    // its body) moves.
    for (const bool moveGround : {true, false})
    {
        MakeRestingBox();
        Settings().IgnoreLayerCollision(0, 3, true);
        // Both colliders are still on layer 0 here, so this step shows that the setting alone does
        // not end the contact.
        StepTimes(1);
        ASSERT_TRUE(box->IsTouching(ground)) << moveGround;
        Collider2D* moved = moveGround ? ground : box;
        moved->GetGameObjectPtr()->SetLayer(3);
        StepTimes(1);
        EXPECT_FALSE(box->IsTouching(ground)) << moveGround;
        // The setting and both objects are undone so that the second pass starts with a fresh pair
        // on colliding layers.
        Settings().IgnoreLayerCollision(0, 3, false);
        DestroyNow(ground->GetGameObjectPtr());
        DestroyNow(box->GetGameObjectPtr());
    }
}

TEST_F(TouchingTest, RetrievedContactsAreOrientedByRole)
{
    MakeRestingBox();
    dynamic_array<ContactPointRecord> contacts(kMemTempAlloc);
    // For one collider: the touching collider in the collider role, the normal toward the asker.
    ASSERT_EQ(1, Manager().GetColliderContacts(box, QueryFilter2D(), contacts));
    EXPECT_EQ(ground, static_cast<Collider2D*>(contacts[0].secondFixture->m_userData));
    EXPECT_NEAR(1.0f, contacts[0].normal.y, 1e-4f);
    // For the pair (box, ground): the box in the collider role, the normal toward the ground.
    contacts.clear();
    ASSERT_EQ(1, Manager().GetColliderPairContacts(box, ground, QueryFilter2D(), contacts));
    EXPECT_EQ(box, static_cast<Collider2D*>(contacts[0].secondFixture->m_userData));
    EXPECT_NEAR(-1.0f, contacts[0].normal.y, 1e-4f);

    // One contact record holds two points here, so the count goes from 1 to 2. Room for three
    // shows that 2 is the real count and not the array's size.
    ContactPoint2D points[3];
    ASSERT_EQ(2, Manager().GetColliderPairContactPoints(box, ground, QueryFilter2D(), points, 3));
    EXPECT_EQ(box->GetInstanceID(), points[0].collider);
    EXPECT_EQ(ground->GetInstanceID(), points[0].otherCollider);
    EXPECT_EQ(body->GetInstanceID(), points[0].rigidbody);
    // The ground has no rigid body, which is reported as instance id 0.
    EXPECT_EQ(0, points[0].otherRigidbody);
    EXPECT_EQ(1, points[0].enabled);
    ContactPoint2D first;
    // With room for one point the call returns 1 and gives the same first point as before.
    ASSERT_EQ(1, Manager().GetColliderPairContactPoints(box, ground, QueryFilter2D(), &first, 1));
    EXPECT_EQ(points[0].point.x, first.point.x);
    // The rigid body's contacts: its collider takes the asker's place.
    ASSERT_EQ(2, Manager().GetRigidbodyContactPoints(body, QueryFilter2D(), points, 3));
    EXPECT_EQ(ground->GetInstanceID(), points[0].collider);
    EXPECT_NEAR(1.0f, points[0].normal.y, 1e-4f);

    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    // Both points belong to the same pair, so the touching collider is listed once.
    EXPECT_EQ(1, Manager().GetColliderContactColliders(box, QueryFilter2D(), colliders));
    EXPECT_EQ(1, Manager().GetRigidbodyContactColliders(body, QueryFilter2D(), colliders));
    EXPECT_EQ(ground, colliders[0]);
}

TEST_F(TouchingTest, ACollisionsContactsAreSeenFromItsFirstCollider)
{
    MakeRestingBox();
    dynamic_array<ContactPoint2D> points(kMemTempAlloc);
    // As the box's message gives them: the ground first, the normal toward the box.
    ASSERT_EQ(2, Manager().GetCollisionContactPoints(ground, box, nullptr, body, false, points));
    for (const ContactPoint2D& point : points)
    {
        EXPECT_NEAR(1.0f, point.normal.y, 1e-4f);
        EXPECT_EQ(ground->GetInstanceID(), point.collider);
        EXPECT_EQ(box->GetInstanceID(), point.otherCollider);
        EXPECT_EQ(0, point.rigidbody);
        EXPECT_EQ(body->GetInstanceID(), point.otherRigidbody);
        EXPECT_EQ(0, point.enabled) << "the given flag, not the contact's";
    }
    points.clear();
    // Swapping the colliders, and their bodies with them, turns the normal round: 1 becomes -1.
    ASSERT_EQ(2, Manager().GetCollisionContactPoints(box, ground, body, nullptr, true, points));
    EXPECT_NEAR(-1.0f, points[0].normal.y, 1e-4f);
    EXPECT_EQ(1, points[0].enabled);
    EXPECT_EQ(0, Manager().GetCollisionContactPoints(box, box, body, body, true, points));
    EXPECT_EQ(0, Manager().GetCollisionContactPoints(nullptr, box, nullptr, body, true, points));
    // Lifting the box 10 units clear of the ground ends the contact once steps have run.
    body->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(0, 10, 0));
    StepTimes(2);
    EXPECT_EQ(0, Manager().GetCollisionContactPoints(ground, box, nullptr, body, true, points)) << "no longer touching";
}

TEST_F(TouchingTest, TriggerPairsTouchUntilTheyExit)
{
    GameObject* zone = MakeGround("zone", Vector2f(2, 2));
    Collider2D* trigger = zone->QueryComponent<Collider2D>();
    trigger->SetIsTrigger(true);
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Collider2D* circle = ball->QueryComponent<Collider2D>();
    StepTimes(1);
    EXPECT_TRUE(Manager().IsTouching(circle, trigger));
    // The unfiltered question counts triggers, but a default filter leaves them out until
    // hitTriggers is set.
    EXPECT_FALSE(Manager().IsTouchingFiltered(circle, trigger, QueryFilter2D()));
    QueryFilter2D triggers;
    triggers.hitTriggers = true;
    EXPECT_TRUE(Manager().IsTouchingFiltered(circle, trigger, triggers));
    dynamic_array<ContactPointRecord> contacts(kMemTempAlloc);
    EXPECT_EQ(0, Manager().GetColliderPairContacts(circle, trigger, triggers, contacts));
    dynamic_array<ContactPoint2D> points(kMemTempAlloc);
    EXPECT_EQ(0, Manager().GetCollisionContactPoints(circle, trigger, nullptr, nullptr, true, points)) << "trigger pairs have no contacts";
    // The ball is moved well outside the zone, and the next step ends the touch.
    ball->GetTransformPtr()->SetPosition(Vector3f(10, 0, 0));
    StepTimes(1);
    EXPECT_FALSE(Manager().IsTouching(circle, trigger));
}
} // namespace
