#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/Joints2D.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/math/Quaternion.h"

#include <cmath>
#include <limits>

namespace
{
class TransformSyncTest : public Physics2DComponentTest
{
};

Quaternionf AboutAxis(const Vector3f& axis, float degrees)
{
    return AxisAngleToQuaternion(axis, degrees * 0.017453292f);
}

TEST_F(TransformSyncTest, AMovedTransformMovesTheBodyAndKeepsItsVelocity)
{
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->SetVelocity(Vector2f(1, 2));
    StepTimes(1);
    ball->GetTransformPtr()->SetPosition(Vector3f(5, 6, 0));
    Manager().SyncTransforms();
    EXPECT_NEAR(5.0f, body->GetBody()->GetPosition().x, 1e-5f);
    EXPECT_NEAR(6.0f, body->GetBody()->GetPosition().y, 1e-5f);
    EXPECT_NEAR(1.0f, body->GetVelocity().x, 1e-5f);
    EXPECT_NEAR(2.0f, body->GetVelocity().y, 1e-5f);
}

TEST_F(TransformSyncTest, OnlyTheRotationAboutZReachesTheBody)
{
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    const Quaternionf rotation = AboutAxis(Vector3f(0, 0, 1), 30) * AboutAxis(Vector3f(1, 0, 0), 90);
    ball->GetTransformPtr()->SetRotation(rotation);
    Manager().SyncTransforms();
    EXPECT_NEAR(30.0f * 0.017453292f, body->GetBody()->GetAngle(), 1e-4f);
    StepTimes(1);
    // After the write-back the tilt about x is still there.
    const Quaternionf written = ball->GetTransformPtr()->GetRotation();
    EXPECT_NEAR(std::fabs(Dot(written, rotation)), 1.0f, 1e-4f);
}

TEST_F(TransformSyncTest, TheWriteBackNeverChangesZ)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 3, -4));
    StepTimes(5);
    EXPECT_EQ(-4.0f, ball->GetTransformPtr()->GetPosition().z);
    EXPECT_LT(ball->GetTransformPtr()->GetPosition().y, 3.0f);
}

TEST_F(TransformSyncTest, AKinematicChildFollowsItsParentInTheSameStep)
{
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* parent = MakeBall("parent", Vector3f(0, 0, 0));
    parent->QueryComponent<Rigidbody2D>()->SetVelocity(Vector2f(50, 0));
    GameObject* child = MakeObject("child", Vector3f(0, 2, 0), parent);
    Rigidbody2D* childBody = Add<Rigidbody2D>(child);
    childBody->SetBodyType(kRigidbody2DKinematic);
    EXPECT_EQ(parent->QueryComponent<Rigidbody2D>(), childBody->GetParentRigidbody());
    StepTimes(1);
    EXPECT_NEAR(1.0f, parent->GetTransformPtr()->GetPosition().x, 1e-4f);
    EXPECT_NEAR(1.0f, child->GetTransformPtr()->GetPosition().x, 1e-4f);
    EXPECT_NEAR(1.0f, childBody->GetBody()->GetPosition().x, 1e-4f);
}

TEST_F(TransformSyncTest, BodiesBelowFollowARigidBodyAddedOrRemovedAboveThem)
{
    // top (body) > middle > child (body) > grandchild (body): the child's branch
    // below it keeps naming the child.
    GameObject* top = MakeObject("top");
    Rigidbody2D* topBody = Add<Rigidbody2D>(top);
    GameObject* middle = MakeObject("middle", Vector3f(0, 0, 0), top);
    GameObject* child = MakeObject("child", Vector3f(0, 1, 0), middle);
    Rigidbody2D* childBody = Add<Rigidbody2D>(child);
    GameObject* grandchild = MakeObject("grandchild", Vector3f(0, 2, 0), child);
    Rigidbody2D* grandchildBody = Add<Rigidbody2D>(grandchild);
    ASSERT_EQ(topBody, childBody->GetParentRigidbody());
    ASSERT_EQ(childBody, grandchildBody->GetParentRigidbody());

    // A body added in between becomes the nearest parent of the child only.
    Rigidbody2D* middleBody = Add<Rigidbody2D>(middle);
    EXPECT_EQ(topBody, middleBody->GetParentRigidbody());
    EXPECT_EQ(middleBody, childBody->GetParentRigidbody());
    EXPECT_EQ(childBody, grandchildBody->GetParentRigidbody());

    // Switching the branch off and on again keeps the links.
    middle->SetActive(false);
    middle->SetActive(true);
    EXPECT_EQ(middleBody, childBody->GetParentRigidbody());
    EXPECT_EQ(childBody, grandchildBody->GetParentRigidbody());

    // Removed again, it is named by nobody: the child goes back to the top body.
    DestroyObjectImmediate(middleBody);
    EXPECT_EQ(topBody, childBody->GetParentRigidbody());
    EXPECT_EQ(childBody, grandchildBody->GetParentRigidbody());
    DestroyObjectImmediate(topBody);
    EXPECT_EQ(nullptr, childBody->GetParentRigidbody());
    StepTimes(1);
}

TEST_F(TransformSyncTest, DeepBodiesLiveInTheLastDepthList)
{
    GameObject* parent = MakeObject("level0");
    for (int depth = 1; depth <= 70; ++depth)
        parent = MakeObject("level", Vector3f(0, 0, 0), parent);
    Rigidbody2D* body = Add<Rigidbody2D>(parent);
    ASSERT_NE(nullptr, body->GetBody());
    EXPECT_EQ(70, parent->GetTransformPtr()->GetDepth());
    StepTimes(1);
    EXPECT_LT(parent->GetTransformPtr()->GetPosition().y, 0.0f) << "written like any other body";
}

TEST_F(TransformSyncTest, ANonFiniteBodyIsResetToTheOrigin)
{
    GameObject* ball = MakeBall("ball", Vector3f(3, 3, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->GetBody()->m_linearVelocity = b2Vec2(std::numeric_limits<float>::quiet_NaN(), 0.0f);
    StepTimes(1);
    const Vector3f position = ball->GetTransformPtr()->GetPosition();
    EXPECT_EQ(0.0f, position.x);
    EXPECT_EQ(0.0f, position.y);
    EXPECT_EQ(0.0f, body->GetVelocity().x);
}

TEST_F(TransformSyncTest, ScalingTheBodyRebuildsItsColliders)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Collider2D* collider = ball->QueryComponent<Collider2D>();
    b2Fixture* before = collider->GetFixtures()[0];
    ball->GetTransformPtr()->SetPosition(Vector3f(1, 0, 0));
    Manager().SyncTransforms();
    EXPECT_EQ(before, collider->GetFixtures()[0]) << "moving with the body rebuilds nothing";
    ball->GetTransformPtr()->SetLocalScale(Vector3f(2, 2, 1));
    Manager().SyncTransforms();
    EXPECT_FLOAT_EQ(1.0f, collider->GetFixtures()[0]->GetShape()->m_radius);
}
TEST_F(TransformSyncTest, AnAnimatedMoveKeepsTheAttachedJointsAScriptMoveRemakesThem)
{
    // A hinge holding a ball against gravity carries an impulse after a step; a joint
    // made again starts without one.
    struct Case
    {
        const char* name;
        bool animated;
        bool jointKept;
    } cases[] = {{"animated", true, true}, {"scripted", false, false}};
    for (const Case& c : cases)
    {
        GameObject* ball = MakeBall(c.name, Vector3f(0, 0, 0));
        HingeJoint2D* hinge = Add<HingeJoint2D>(ball);
        hinge->SetAnchor(Vector2f(0, 1));
        StepTimes(2);
        ASSERT_GT(std::fabs(hinge->GetReactionForce(0.02f).y), 0.0f) << c.name;
        Transform& transform = *ball->GetTransformPtr();
        const uint64_t extra = c.animated ? GetTransformChangeDispatch()->GetMaskForFlags(TransformChangeDispatch::kAnimation) : 0;
        transform.SetLocalPositionNoNotify(transform.GetLocalPosition() + Vector3f(0.5f, 0, 0), extra);
        transform.NotifyChangeDispatch();
        Manager().SyncTransforms();
        EXPECT_NEAR(transform.GetPosition().x, ball->QueryComponent<Rigidbody2D>()->GetBody()->GetPosition().x, 1e-5f) << c.name;
        EXPECT_EQ(c.jointKept, std::fabs(hinge->GetReactionForce(0.02f).y) > 0.0f) << c.name;
        DestroyNow(ball);
    }
}

TEST_F(TransformSyncTest, InterpolationAtTheStepsStartShowsThePreviousPose)
{
    // Without a time manager the frame time is the last step's: t is 0.
    GameObject* ball = MakeBall("ball", Vector3f(0, 5, 2));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->SetInterpolation(1);
    StepTimes(2);
    const float previousY = body->m_PreviousPose.position.y;
    const float currentY = body->m_CurrentPose.position.y;
    ASSERT_LT(currentY, previousY);
    Manager().InterpolateRigidbodies();
    EXPECT_FLOAT_EQ(previousY, ball->GetTransformPtr()->GetPosition().y);
    EXPECT_EQ(2.0f, ball->GetTransformPtr()->GetPosition().z);
    // The pose written by the interpolation is not taken for a move of the body.
    Manager().SyncTransforms();
    EXPECT_FLOAT_EQ(currentY, body->GetBody()->GetPosition().y);
}
// A body given a mode at run time, after steps without one, is interpolated from the
// next step on, in either mode: that step stores its previous pose.
TEST_F(TransformSyncTest, AModeSetAtRunTimeJoinsTheInterpolation)
{
    for (int32_t mode : {1, 2})
    {
        GameObject* ball = MakeBall("ball", Vector3f(0, 5, 0));
        Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
        StepTimes(2);
        body->SetInterpolation(mode);
        StepTimes(2);
        EXPECT_TRUE(body->m_InterpolationReady) << mode;
        const float previousY = body->m_PreviousPose.position.y;
        ASSERT_LT(body->m_CurrentPose.position.y, previousY) << mode;
        Manager().InterpolateRigidbodies();
        // Without a time manager the frame time is the last step's: interpolation shows
        // the previous pose, extrapolation the current one.
        EXPECT_FLOAT_EQ(mode == 1 ? previousY : body->m_CurrentPose.position.y, ball->GetTransformPtr()->GetPosition().y) << mode;
        DestroyNow(ball);
    }
}

// With auto sync on, a relative point is taken to the world only once a pending move of
// the Transform has reached the body: the body's centre moves at its linear velocity
// alone, however fast it turns.
TEST_F(TransformSyncTest, ARelativePointsVelocityFollowsAPendingTransformMove)
{
    Settings().SetGravity(Vector2f(0, 0));
    const bool autoSync = Settings().GetAutoSyncTransforms();
    Settings().SetAutoSyncTransforms(true);
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->SetVelocity(Vector2f(1, 0));
    body->SetAngularVelocity(57.29578f);
    StepTimes(1);
    ball->GetTransformPtr()->SetPosition(Vector3f(10, 0, 0));
    const Vector2f velocity = body->GetRelativePointVelocity(Vector2f(0, 0));
    Settings().SetAutoSyncTransforms(autoSync);
    ASSERT_NEAR(10.0f, body->GetBody()->GetPosition().x, 1e-5f);
    EXPECT_NEAR(body->GetBody()->m_linearVelocity.x, velocity.x, 1e-4f);
    EXPECT_NEAR(body->GetBody()->m_linearVelocity.y, velocity.y, 1e-4f);
}
// Frames of 1/100 s over fixed steps of 1/50 s, so that every second frame has no step
// and the interpolation pass has time to cover since the last one.
class ExtrapolationTest : public Physics2DComponentTest
{
protected:
    void SetUp() override
    {
        Physics2DComponentTest::SetUp();
        m_Time = NewTestObject<TimeManager>();
        m_Time->Reset();
        m_Time->SetCaptureFramerate(100);
        GetManagerContext().SetManager(kManagerTimeManager, m_Time);
    }
    void TearDown() override
    {
        GetManagerContext().SetManager(kManagerTimeManager, nullptr);
        DestroyObjectImmediate(m_Time);
        Physics2DComponentTest::TearDown();
    }
    // One frame: the fixed steps due, then the script's update, then the interpolation
    // pass at the frame time. Returns the number of steps taken.
    template<class Update>
    int Frame(Update update)
    {
        m_Time->Update();
        int steps = 0;
        for (; m_Time->StepFixedTime(); ++steps)
            Manager().Step(m_Time->GetFixedDeltaTime());
        update();
        Manager().InterpolateRigidbodies();
        return steps;
    }

    TimeManager* m_Time = nullptr;
};

// A MoveRotation from the script, in a frame without a step, turns the drawn rotation
// by the body's angular velocity, the one the move gave it: 90 degrees over the 0.02 s
// step is 45 degrees over the 0.01 s since the last one.
TEST_F(ExtrapolationTest, ExtrapolationTurnsByTheBodysAngularVelocityWhileAMoveRotationIsPending)
{
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->SetInterpolation(2);
    int frames = 0;
    while (Frame([] {}) == 0 || frames < 2)
        ASSERT_LT(++frames, 10);
    ASSERT_EQ(0, Frame([body] { body->MoveRotation(90.0f); })) << "a frame without a step";
    Quaternionf rotation = ball->GetTransformPtr()->GetRotation();
    if (rotation.w < 0.0f)
        rotation = -rotation;
    EXPECT_NEAR(45.0f, 2.0f * std::atan2(rotation.z, rotation.w) * 57.29578f, 0.01f);
}
} // namespace
