// The avatar's human bone queries and its two in-place edits, on the fixture humanoid.
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/tests/HumanoidRig.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace animtest;

namespace
{
// Two avatars are kept side by side: one filled from the fixture's constant and one that never
// receives an asset, so the same query can be asked in both states.
class AvatarQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        avatar = NewTestObject<Avatar>();
        avatar->SetAsset(*humanoid.constant, AvatarTOS{});
        empty = NewTestObject<Avatar>();
    }
    void TearDown() override
    {
        DestroyObjectImmediate(avatar);
        DestroyObjectImmediate(empty);
    }
    // Goes from the human bone to its skeleton node, then through the node's m_AxesId to the axes.
    // Neither index is checked, so the bone must be mapped and its node must have axes. The
    // reference points into the avatar's asset, which is how the tests see in-place edits.
    Axes& AxesOf(int32_t bone)
    {
        Skeleton& skeleton = *avatar->GetAsset()->m_Human->m_Skeleton;
        return skeleton.m_AxesArray[skeleton.m_Node[avatar->GetHumanBoneIndex(bone)].m_AxesId];
    }
    HumanoidAvatar humanoid;
    Avatar* avatar = nullptr;
    Avatar* empty = nullptr;
};

// For unit quaternions the result is 1 - cos(angle / 2), so small angles shrink a lot: 0.6 radians
// apart gives about 0.045, and a bound of 1e-5 still admits roughly 0.009 radians.
float QuaternionDistance(const Quaternionf& a, const Quaternionf& b)
{
    // q and -q are the same rotation.
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 1.0f - dot;
}
} // namespace

TEST_F(AvatarQueryTest, WithoutDataEveryQueryIsNeutral)
{
    // A generic avatar as its stored form reads it: a human part whose skeleton has no
    // node, which is no human.
    HeapRuntimeAllocator heap(kMemAnimation);
    Skeleton* skeleton = CreateSkeleton(1, 0, heap);
    skeleton->m_Node[0].m_ParentId = -1;
    skeleton->m_Node[0].m_AxesId = -1;
    SkeletonPose* pose = CreateSkeletonPose(1, heap);
    pose->m_X[0] = xformIdentity();
    Skeleton* none = CreateSkeleton(0, 0, heap);
    SkeletonPose* nonePose = CreateSkeletonPose(0, heap);
    Human* hollow = CreateHuman(none, nonePose, 0, 0, heap);
    ASSERT_NE(nullptr, hollow);
    // One pose serves as both pose arguments, so it is destroyed once below.
    AvatarConstant* constant = CreateAvatarConstant(skeleton, pose, pose, hollow, nullptr, -1, xformIdentity(), heap);
    Avatar* generic = NewTestObject<Avatar>();
    generic->SetAsset(*constant, AvatarTOS{});
    // Without a human part this avatar would take the same path as `empty`, and the hollow human
    // would go untested.
    ASSERT_FALSE(generic->GetAsset()->m_Human.IsNull());
    // Read before the loop, because SetParameter(0, 3.0f) there must leave it alone.
    const float armTwist = generic->GetAsset()->m_Human->m_ArmTwist;

    for (Avatar* subject : {empty, generic})
    {
        EXPECT_EQ(-1, subject->GetHumanBoneIndex(kHips));
        EXPECT_EQ(0.0f, subject->GetAxisLength(kSpine));
        EXPECT_EQ(Quaternionf::identity, subject->GetPreRotation(kSpine));
        EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), subject->GetLimitSign(kSpine));
        EXPECT_EQ(Quaternionf::identity, subject->GetZYRoll(kSpine, Vector3f(1.0f, 1.0f, 1.0f)));
        EXPECT_EQ(Quaternionf::identity, subject->GetZYPostQ(kSpine, Quaternionf::identity, Quaternionf::identity));
        EXPECT_FALSE(subject->HasCollider(kHips));
        subject->SetParameter(0, 3.0f);
        subject->SetMuscleMinMax(21, -10.0f, 10.0f);
    }
    EXPECT_EQ(armTwist, generic->GetAsset()->m_Human->m_ArmTwist) << "a generic avatar's tuning is no human's";

    // The avatar goes first, then the constant, then the parts the constant was built from, in
    // reverse order of creation.
    DestroyObjectImmediate(generic);
    DestroyAvatarConstant(constant, heap);
    DestroyHuman(hollow, heap);
    DestroySkeletonPose(nonePose, heap);
    DestroySkeleton(none, heap);
    DestroySkeletonPose(pose, heap);
    DestroySkeleton(skeleton, heap);
}

TEST_F(AvatarQueryTest, BonesNodesHandsAndColliders)
{
    EXPECT_EQ(humanoid.rig.Node(kHips), avatar->GetHumanBoneIndex(kHips));
    EXPECT_EQ(humanoid.rig.Node(kRightHand), avatar->GetHumanBoneIndex(kRightHand));
    // Whether the rig has hands is left to the fixture. Bones 25 and 40 belong to the left and
    // right hand, so -1 is expected only where that hand is missing.
    const bool hasLeft = !avatar->GetAsset()->m_Human->m_LeftHand.IsNull();
    const bool hasRight = !avatar->GetAsset()->m_Human->m_RightHand.IsNull();
    if (!hasLeft)
    {
        EXPECT_EQ(-1, avatar->GetHumanBoneIndex(25)) << "no left hand";
    }
    if (!hasRight)
    {
        EXPECT_EQ(-1, avatar->GetHumanBoneIndex(40)) << "no right hand";
    }
    for (int32_t bone : {-1, 55})
        EXPECT_EQ(-1, avatar->GetHumanBoneIndex(bone)) << bone;
    // Both ends of each hand's run of 15 bones, 25 to 39 and 40 to 54.
    for (int32_t bone : {25, 39, 40, 54})
        EXPECT_FALSE(avatar->HasCollider(bone)) << bone;
    EXPECT_EQ(humanoid.rig.BoneAxes(kLeftUpperLeg).m_Length, avatar->GetAxisLength(kLeftUpperLeg));
    const Axes& axes = AxesOf(kLeftUpperLeg);
    EXPECT_EQ(Vector3f(axes.m_Sgn.x, axes.m_Sgn.y, axes.m_Sgn.z), avatar->GetLimitSign(kLeftUpperLeg));
}

TEST_F(AvatarQueryTest, ZYRollThroughTheLimitsAndHalfAngles)
{
    EXPECT_EQ(0.0f, QuaternionDistance(Quaternionf::identity, avatar->GetZYRoll(kLeftUpperLeg, Vector3f(0.0f, 0.0f, 0.0f))));
    const struct
    {
        const char* name;
        float maxRadians;
        // The size of x alone, since the axis sign may turn it negative.
        float expectedAbsX;
        int sign; // 1 kept, -1 flipped, 0 either (pi wraps to one end or the other)
    } kCases[] = {
        {"1.5 radians: half angle 0.75", 1.5f, std::sin(0.75f), 1},
        {"pi: half angle clamped short of pi/2", 3.14159265f, std::sin(1.5707954f), 0},
        {"3.2 wraps to about -3.083", 3.2f, std::sin(1.5415927f), -1},
    };
    // Muscle 23 drives the left upper leg's X axis.
    Axes& axes = AxesOf(kLeftUpperLeg);
    // A mirrored axis negates the result, so the expected sign is multiplied by this one.
    const float sign = axes.m_Sgn.x < 0.0f ? -1.0f : 1.0f;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // The edit takes degrees and stores radians, so the case's value is divided by the radians
        // in one degree: 1.5 becomes about 85.9 degrees.
        avatar->SetMuscleMinMax(23, -10.0f, c.maxRadians / 0.017453292f);
        EXPECT_NEAR(c.maxRadians, axes.m_Limit.m_Max.x, 1e-5f);
        // An input of 1 on X asks for the whole upper limit, so the turn is the limit itself and
        // q.x is the sine of half of it.
        const Quaternionf q = avatar->GetZYRoll(kLeftUpperLeg, Vector3f(1.0f, 0.0f, 0.0f));
        EXPECT_NEAR(c.expectedAbsX, std::fabs(q.x), 2e-4f);
        if (c.sign != 0)
        {
            EXPECT_EQ(float(c.sign) * sign, q.x < 0.0f ? -1.0f : 1.0f);
        }
        EXPECT_NEAR(0.0f, q.y, 1e-6f);
        EXPECT_NEAR(0.0f, q.z, 1e-6f);
    }
    // A limit of 0 on an axis: that axis contributes nothing.
    avatar->SetMuscleMinMax(23, 0.0f, 0.0f);
    EXPECT_EQ(0.0f, QuaternionDistance(Quaternionf::identity, avatar->GetZYRoll(kLeftUpperLeg, Vector3f(1.0f, 0.0f, 0.0f))));
}

TEST_F(AvatarQueryTest, ZYPostQRemovesTheTwist)
{
    const Axes& axes = AxesOf(kLeftUpperLeg);
    const Quaternionf pre = avatar->GetPreRotation(kLeftUpperLeg);
    const Quaternionf post = avatar->GetPostRotation(kLeftUpperLeg);
    // A rotation that is pure twist in the bone's frame comes back as the frame alone.
    const float half = 0.3f;
    // A turn of 0.6 radians about X, the twist axis; `half` is already the half angle.
    const Quaternionf twist(std::sin(half), 0.0f, 0.0f, std::cos(half));
    const Quaternionf local = pre * twist * Conjugate(post);
    // The parent is turned 0.4 radians about Y so that a result that ignored it would be off by 1
    // - cos(0.2), about 0.02, far over the bound. Twist left in would be off by about 0.045.
    const Quaternionf parent(0.0f, std::sin(0.2f), 0.0f, std::cos(0.2f));
    const Quaternionf result = avatar->GetZYPostQ(kLeftUpperLeg, parent, parent * local);
    EXPECT_LT(QuaternionDistance(parent * pre, result), 1e-5f) << "type " << axes.m_Type;
}

TEST_F(AvatarQueryTest, EditsChangeOneAxisOrOneTuningValue)
{
    Axes& axes = AxesOf(kLeftUpperLeg);
    // Copies, not references: they must keep the values from before the edit.
    const float minX = axes.m_Limit.m_Min.x, maxY = axes.m_Limit.m_Max.y;
    avatar->SetMuscleMinMax(21, -45.0f, 30.0f); // the Z axis
    EXPECT_NEAR(-45.0f * 0.017453292f, axes.m_Limit.m_Min.z, 1e-6f);
    EXPECT_NEAR(30.0f * 0.017453292f, axes.m_Limit.m_Max.z, 1e-6f);
    EXPECT_EQ(minX, axes.m_Limit.m_Min.x);
    EXPECT_EQ(maxY, axes.m_Limit.m_Max.y);
    const uint32_t size = avatar->GetAvatarSize();
    Human& human = *avatar->GetAsset()->m_Human;
    const float legTwist = human.m_LegTwist;
    avatar->SetParameter(2, 0.75f);
    EXPECT_EQ(0.75f, human.m_UpperLegTwist);
    // Neither 7 nor -1 may write to the two leg fields checked below, where a stray 9 would show.
    avatar->SetParameter(7, 9.0f);
    avatar->SetParameter(-1, 9.0f);
    EXPECT_EQ(legTwist, human.m_LegTwist);
    EXPECT_EQ(0.05f, human.m_LegStretch);
    EXPECT_EQ(size, avatar->GetAvatarSize());
}
