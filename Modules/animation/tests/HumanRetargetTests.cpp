#include "Modules/animation/runtime/human/HumanRetarget.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/tests/HumanoidRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace animtest;

namespace
{
struct RetargetFixture
{
    HumanoidRig rig;
    SkeletonPose* poses[6];

    explicit RetargetFixture(std::initializer_list<int32_t> unmapped = {}) : rig(unmapped)
    {
        for (SkeletonPose*& pose : poses)
            pose = CreateSkeletonPose(kHumanoidRigNodeCount, rig.heap);
    }
    ~RetargetFixture()
    {
        for (SkeletonPose* pose : poses)
            DestroySkeletonPose(pose, rig.heap);
    }
    // Local pose from a human pose at the identity body transform.
    void To(const HumanPose& h, SkeletonPose& local, const HumanPose* second = nullptr)
    {
        HumanPose work;
        work.Reset();
        HumanRetargetTo(*rig.human, h, second, RetargetIdentity(), work, local, *poses[5]);
    }
    void From(const SkeletonPose& local, HumanPose& h, const float4* reference = nullptr)
    {
        HumanRetargetFrom(*rig.human, local, h, *poses[1], *poses[2], *poses[3], *poses[4], reference);
    }
    float3 GlobalOf(const SkeletonPose& local, int32_t bone)
    {
        SkeletonPoseComputeGlobal(*rig.skeleton, local, *poses[5]);
        return poses[5]->m_X[rig.Node(bone)].t;
    }
    static xform RetargetIdentity()
    {
        xform x = xformIdentity();
        x.s.w = 1.0f;
        return x;
    }
};

float RetargetDistance(const float3& a, const float3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

HumanPose RetargetTestPose()
{
    HumanPose h;
    h.Reset();
    // A walk-like pose: arms down and bent, one leg forward, a little spine twist.
    const struct
    {
        int32_t muscle;
        float value;
    } values[] = {{0, 0.1f}, {1, -0.1f}, {2, 0.2f}, {21, 0.4f}, {23, -0.3f}, {24, 0.5f}, {29, -0.2f}, {31, 0.3f}, {37, 0.2f}, {38, -0.5f},
        {39, 0.3f}, {41, 0.6f}, {46, -0.4f}, {47, -0.6f}, {50, 0.5f}};
    for (const auto& v : values)
        h.m_DoFArray[v.muscle] = v.value;
    h.m_RootX.t = float3{0.0f, 1.0f, 0.0f, 0.0f};
    return h;
}

TEST(HumanRetargetTest, MusclesReadAndWrittenBackKeepHandsAndFeet)
{
    for (bool noShoulder : {false, true})
    {
        SCOPED_TRACE(noShoulder ? "without LeftShoulder" : "all bones");
        RetargetFixture f = noShoulder ? RetargetFixture({kLeftShoulder}) : RetargetFixture();
        const HumanPose source = RetargetTestPose();
        SkeletonPose& first = *f.poses[0];
        f.To(source, first);
        HumanPose read;
        read.Reset();
        f.From(first, read);
        SkeletonPose* second = CreateSkeletonPose(kHumanoidRigNodeCount, f.rig.heap);
        f.To(read, *second);
        for (int32_t bone : {kLeftHand, kRightHand, kLeftFoot, kRightFoot})
            EXPECT_LT(RetargetDistance(f.GlobalOf(first, bone), f.GlobalOf(*second, bone)), 1e-3f) << bone;
        // The root comes back.
        EXPECT_NEAR(read.m_RootX.t.y, source.m_RootX.t.y, 1e-3f);
        DestroySkeletonPose(second, f.rig.heap);
    }
}

TEST(HumanRetargetTest, RootAndGoalsInUnitsOfTheScale)
{
    RetargetFixture f;
    const float scale = f.rig.human->m_Scale;
    HumanPose h;
    h.Reset();
    h.m_LookAtWeight = float4{0.25f, 0.5f, 0.75f, 1.0f};
    h.m_GoalArray[2].m_WeightT = 0.3f;
    h.m_GoalArray[1].m_HintT = float4{1.0f, 2.0f, 3.0f, 0.0f};
    f.From(*f.rig.local, h);
    // The reference pose: the root at the centre of mass over the scale (height 1).
    EXPECT_NEAR(h.m_RootX.t.y, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(h.m_RootX.q.w), 1.0f, 1e-5f);
    // The left hand at (-0.7, 1.45, 0), relative to the root, in units of the scale.
    const float3& hand = h.m_GoalArray[2].m_X.t;
    EXPECT_NEAR(hand.x, (-0.7f - f.rig.human->m_RootX.t.x) / scale, 1e-4f);
    EXPECT_NEAR(hand.y, (1.45f - scale) / scale, 1e-4f);
    // The foot goal sits the foot's length along its post-rotated x (down to the ground).
    const float3& foot = h.m_GoalArray[0].m_X.t;
    EXPECT_NEAR(foot.y * scale + scale, 0.0f, 1e-4f);
    // Weights, hints and look-at pass through.
    EXPECT_EQ(h.m_LookAtWeight.z, 0.75f);
    EXPECT_EQ(h.m_GoalArray[2].m_WeightT, 0.3f);
    EXPECT_EQ(h.m_GoalArray[1].m_HintT.y, 2.0f);

    // Written back at a body transform: the root lands in its space, the goals (still
    // relative to the root) are scaled back and turned by it, the foot goal back on the
    // foot node.
    xform x = RetargetFixture::RetargetIdentity();
    x.t = float3{2.0f, 0.0f, 0.0f, 0.0f};
    HumanPose work;
    work.Reset();
    HumanRetargetTo(*f.rig.human, h, nullptr, x, work, *f.poses[0], *f.poses[5]);
    EXPECT_NEAR(work.m_RootX.t.x, 2.0f + f.rig.human->m_RootX.t.x, 1e-4f);
    EXPECT_NEAR(work.m_GoalArray[0].m_X.t.y, 0.1f - scale, 1e-4f);
    EXPECT_NEAR(work.m_GoalArray[2].m_X.t.x, 2.0f - 0.7f - f.rig.human->m_RootX.t.x, 1e-4f);
}

TEST(HumanRetargetTest, TranslationsWithoutReferenceAndSecondPose)
{
    RetargetFixture f;
    f.rig.human->m_HasTDoF = true;
    HumanPose h;
    h.Reset();
    h.m_TDoFArray[3] = float4{0.5f, 0.0f, 0.0f, 0.0f};
    f.From(*f.rig.local, h);
    EXPECT_EQ(h.m_TDoFArray[3].x, 0.5f); // not measured: kept

    // A second pose drives the limbs; the hips follow the first.
    f.rig.human->m_HasTDoF = false;
    const HumanPose first = RetargetTestPose();
    HumanPose second = first;
    second.m_DoFArray[42] = 0.8f; // the left forearm bent
    SkeletonPose& both = *f.poses[0];
    f.To(first, both, &second);
    SkeletonPose* plain = CreateSkeletonPose(kHumanoidRigNodeCount, f.rig.heap);
    SkeletonPose* limbs = CreateSkeletonPose(kHumanoidRigNodeCount, f.rig.heap);
    f.To(first, *plain);
    f.To(second, *limbs);
    EXPECT_LT(RetargetDistance(f.GlobalOf(both, kHips), f.GlobalOf(*plain, kHips)), 1e-5f);
    const int32_t forearm = f.rig.Node(kLeftLowerArm);
    EXPECT_NEAR(both.m_X[forearm].q.y, limbs->m_X[forearm].q.y, 1e-6f);
    EXPECT_GT(std::fabs(both.m_X[forearm].q.y - plain->m_X[forearm].q.y), 1e-3f);
    DestroySkeletonPose(limbs, f.rig.heap);
    DestroySkeletonPose(plain, f.rig.heap);
}
} // namespace
