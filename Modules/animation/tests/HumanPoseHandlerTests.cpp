// The native pose handler over a humanoid built from GameObjects: the rest pose read,
// poses written and read back, unbound nodes skipped, and what it refuses.
#include "Modules/animation/HumanPoseHandler.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/tests/RobotRig.h"
#include "Runtime/objects/DestroyObject.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace animtest;

namespace
{
struct PoseFixture
{
    Robot robot = MakeRobot();
    Avatar* avatar = NewTestObject<Avatar>();

    PoseFixture()
    {
        AvatarBuildOptions options;
        options.avatarType = AvatarBuildOptions::kHumanoid;
        options.useSkeletonNames = true;
        EXPECT_STREQ("", AvatarBuilder::BuildAvatar(*avatar, *robot.Root(), robot.description, options).c_str());
    }
    ~PoseFixture()
    {
        DestroyObjectImmediate(avatar);
        DeleteGameObjectSubtree(robot.Root());
    }
};

struct HandlerPose
{
    Vector3f position;
    Quaternionf rotation;
    float muscles[HumanPoseHandler::kMuscleCount] = {};
};

float LargestMuscleDifference(const HandlerPose& a, const HandlerPose& b)
{
    float largest = 0.0f;
    for (int32_t i = 0; i < HumanPoseHandler::kMuscleCount; ++i)
        largest = std::fmax(largest, std::fabs(a.muscles[i] - b.muscles[i]));
    return largest;
}
} // namespace

// The rest pose read, written and read again gives the same muscles; a bent leg
// written bends the knee's transform and reads as bent; the body stands at the rig's
// height.
TEST(HumanPoseHandlerTest, PosesReadWrittenAndReadAgain)
{
    PoseFixture f;
    HumanPoseHandler handler(f.avatar, f.robot.Root()->GetTransformPtr());
    HandlerPose rest;
    ASSERT_TRUE(handler.GetHumanPose(rest.position, rest.rotation, rest.muscles));
    EXPECT_GT(rest.position.y, 0.5f);
    ASSERT_TRUE(handler.SetHumanPose(rest.position, rest.rotation, rest.muscles));
    HandlerPose again;
    ASSERT_TRUE(handler.GetHumanPose(again.position, again.rotation, again.muscles));
    EXPECT_LE(LargestMuscleDifference(rest, again), 1e-4f);
    EXPECT_NEAR(rest.position.y, again.position.y, 1e-4f);

    HandlerPose bent = rest;
    for (int32_t muscle : {20, 21, 23})
        bent.muscles[muscle] = 0.3f;
    const Quaternionf knee = f.robot.Node(kLeftLowerLeg)->GetTransformPtr()->GetLocalRotation();
    ASSERT_TRUE(handler.SetHumanPose(bent.position, bent.rotation, bent.muscles));
    EXPECT_NE(knee.x, f.robot.Node(kLeftLowerLeg)->GetTransformPtr()->GetLocalRotation().x) << "the knee bends";
    HandlerPose read;
    ASSERT_TRUE(handler.GetHumanPose(read.position, read.rotation, read.muscles));
    EXPECT_GT(LargestMuscleDifference(rest, read), 0.1f) << "the bent pose reads as bent";
}

// A destroyed toe transform is skipped both ways; a gone or rebuilt avatar and a gone
// root make both calls false without touching the outputs; so does an avatar that is
// not human.
TEST(HumanPoseHandlerTest, UnboundNodesSkippedAndGoneObjectsRefused)
{
    PoseFixture f;
    HumanPoseHandler handler(f.avatar, f.robot.Root()->GetTransformPtr());
    DeleteGameObjectSubtree(f.robot.Node(kLeftToes));
    HandlerPose pose;
    EXPECT_TRUE(handler.GetHumanPose(pose.position, pose.rotation, pose.muscles));
    EXPECT_TRUE(handler.SetHumanPose(pose.position, pose.rotation, pose.muscles));

    GameObject* cube = MakeGameObject("Cube");
    Avatar* generic = NewTestObject<Avatar>();
    ASSERT_STREQ("", AvatarBuilder::BuildAvatar(*generic, *cube, HumanDescription(), AvatarBuildOptions()).c_str());

    Avatar* copy = NewTestObject<Avatar>();
    copy->SetAsset(*f.avatar->GetAsset(), f.avatar->GetTOS());
    HumanPoseHandler rebuilt(copy, f.robot.Root()->GetTransformPtr());
    EXPECT_TRUE(rebuilt.GetHumanPose(pose.position, pose.rotation, pose.muscles));
    copy->SetAsset(*generic->GetAsset(), generic->GetTOS());
    pose.muscles[0] = 42.0f;
    EXPECT_FALSE(rebuilt.GetHumanPose(pose.position, pose.rotation, pose.muscles)) << "the avatar was rebuilt as a generic one";
    EXPECT_EQ(42.0f, pose.muscles[0]);
    copy->SetAsset(*f.avatar->GetAsset(), f.avatar->GetTOS());
    DestroyObjectImmediate(copy);
    EXPECT_FALSE(rebuilt.SetHumanPose(pose.position, pose.rotation, pose.muscles)) << "the avatar is gone";

    HumanPoseHandler notHuman(generic, cube->GetTransformPtr());
    EXPECT_FALSE(notHuman.GetHumanPose(pose.position, pose.rotation, pose.muscles));
    HumanPoseHandler noRoot(f.avatar, nullptr);
    EXPECT_FALSE(noRoot.SetHumanPose(pose.position, pose.rotation, pose.muscles));
    DestroyObjectImmediate(generic);
    DeleteGameObjectSubtree(cube);
}

// Poses are in the root's space: a moved and turned root reads the rest pose as at the
// origin, and writing it back leaves every transform where it was.
TEST(HumanPoseHandlerTest, PosesAreInTheRootsSpace)
{
    PoseFixture f;
    Transform& root = *f.robot.Root()->GetTransformPtr();
    HumanPoseHandler handler(f.avatar, &root);
    HandlerPose atOrigin;
    ASSERT_TRUE(handler.GetHumanPose(atOrigin.position, atOrigin.rotation, atOrigin.muscles));
    root.SetLocalPosition(Vector3f(5.0f, 0.0f, 2.0f));
    root.SetLocalRotation(Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f));
    HandlerPose moved;
    ASSERT_TRUE(handler.GetHumanPose(moved.position, moved.rotation, moved.muscles));
    EXPECT_NEAR(atOrigin.position.x, moved.position.x, 1e-4f);
    EXPECT_NEAR(atOrigin.position.z, moved.position.z, 1e-4f);
    const Vector3f hand = f.robot.Node(kLeftHand)->GetTransformPtr()->GetPosition();
    ASSERT_TRUE(handler.SetHumanPose(moved.position, moved.rotation, moved.muscles));
    const Vector3f after = f.robot.Node(kLeftHand)->GetTransformPtr()->GetPosition();
    EXPECT_NEAR(hand.x, after.x, 1e-3f);
    EXPECT_NEAR(hand.y, after.y, 1e-3f);
    EXPECT_NEAR(hand.z, after.z, 1e-3f);
}

TEST(HumanPoseHandlerTest, BodyRotationsOfNoLengthReadAsIdentity)
{
    const struct
    {
        float x, y, z, w;
        Quaternionf expected;
    } kCases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, Quaternionf::identity},
        {1e-16f, 0.0f, 0.0f, 0.0f, Quaternionf::identity},
        {NAN, 0.0f, 0.0f, 1.0f, Quaternionf::identity},
        {0.0f, 0.0f, 0.0f, 2.0f, Quaternionf::identity},
        {0.0f, 3.0f, 0.0f, 0.0f, Quaternionf(0.0f, 1.0f, 0.0f, 0.0f)},
    };
    for (const auto& entry : kCases)
    {
        const Quaternionf q = HumanPoseBodyRotation(entry.x, entry.y, entry.z, entry.w);
        EXPECT_EQ(entry.expected.x, q.x);
        EXPECT_EQ(entry.expected.y, q.y);
        EXPECT_EQ(entry.expected.w, q.w);
    }
}
