/*
 * Exercises the functions that copy, mask, subtract, add, weight, mirror, accumulate and blend
 * human poses, then bone masses and the muscle rest score. Input poses come from one generator
 * driven by a seed, so an expected value is either worked out from the seed or taken from a source
 * pose. Whole poses go through one comparison, called with tolerance 0 where an operation must
 * copy values exactly and with a small tolerance where it does arithmetic. The tests need no
 * skeleton and share no state, so they can run in any order.
 */
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A pose where every part holds distinct values, rotations unit length.
HumanPose VariedPose(float seed)
{
    HumanPose pose;
    pose.Reset();
    for (int32_t i = 0; i < 1 + kLastGoal; ++i)
    {
        // Slot 0 is the root and slot i is goal i - 1, so goal 1 of seed 0.3 has t.x = 0.3 + 2 =
        // 2.3.
        xform& x = i == 0 ? pose.m_RootX : pose.m_GoalArray[i - 1].m_X;
        x.t = float3{seed + float(i), 0.5f * float(i) - seed, 0.25f * seed, 0.0f};
        x.q = quat::Normalize(float4{0.1f * float(i) + seed, -0.2f * seed, 0.05f * float(i), 1.0f});
        x.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    }
    // The muscle values repeat every 7 and those at multiples of 7 are -0.3 whatever the seed. A
    // check that two poses differ must use another index, such as 12, which gives 1.2 for seed 0.3
    // and 3.2 for seed 0.7.
    for (int32_t i = 0; i < kLastDoF; ++i)
        pose.m_DoFArray[i] = seed * float(i % 7) - 0.3f;
    for (int32_t i = 0; i < kLastHandDoF; ++i)
    {
        pose.m_LeftHandPose.m_DoFArray[i] = seed + 0.01f * float(i);
        pose.m_RightHandPose.m_DoFArray[i] = -seed - 0.02f * float(i);
    }
    for (int32_t k = 0; k < kLastTDoF; ++k)
        pose.m_TDoFArray[k] = float4{seed * float(k), -float(k), 0.5f, 0.0f};
    return pose;
}

// Compares component by component, so q and -q count as different although they are the same
// rotation.
void ExpectNear4(const float4& a, const float4& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// The fourth lane of a float3 is not compared.
void ExpectNear3(const float3& a, const float3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Covers the root, goal transforms, muscles, fingers and translations. Goal weights, hints and the
// look-at fields are not compared, so a test about those needs its own checks. With tolerance 0
// the values must be equal.
void ExpectPosesNear(const HumanPose& a, const HumanPose& b, float tolerance = 1e-5f)
{
    for (int32_t i = 0; i < 1 + kLastGoal; ++i)
    {
        SCOPED_TRACE(i);
        const xform& x = i == 0 ? a.m_RootX : a.m_GoalArray[i - 1].m_X;
        const xform& y = i == 0 ? b.m_RootX : b.m_GoalArray[i - 1].m_X;
        ExpectNear3(x.t, y.t, tolerance);
        ExpectNear4(x.q, y.q, tolerance);
        ExpectNear3(x.s, y.s, tolerance);
    }
    for (int32_t i = 0; i < kLastDoF; ++i)
        EXPECT_NEAR(a.m_DoFArray[i], b.m_DoFArray[i], tolerance) << i;
    for (int32_t i = 0; i < kLastHandDoF; ++i)
    {
        EXPECT_NEAR(a.m_LeftHandPose.m_DoFArray[i], b.m_LeftHandPose.m_DoFArray[i], tolerance) << i;
        EXPECT_NEAR(a.m_RightHandPose.m_DoFArray[i], b.m_RightHandPose.m_DoFArray[i], tolerance) << i;
    }
    for (int32_t k = 0; k < kLastTDoF; ++k)
        ExpectNear4(a.m_TDoFArray[k], b.m_TDoFArray[k], tolerance);
}
} // namespace

TEST(HumanPoseOpsTest, ConstructionCopiesAndMasks)
{
    HumanPose constructed;
    EXPECT_EQ(constructed.m_GoalArray[2].m_X.q.w, 1.0f);
    EXPECT_EQ(constructed.m_DoFArray[30], 0.0f);
    EXPECT_EQ(constructed.m_RightHandPose.m_DoFArray[19], 0.0f);

    const HumanPose source = VariedPose(0.3f);
    HumanPose copy;
    HumanPoseCopyMasked(copy, source, FullHumanPoseMask());
    ExpectPosesNear(copy, source, 0.0f);

    // Only bits 0 to 55: root and muscles copied, goals identity, fingers and
    // translations 0.
    HumanPoseMask body;
    // All 32 bits of word0 and the low 24 of word1 make up the 56 bits.
    body.word0 = 0xFFFFFFFFu;
    body.word1 = 0x00FFFFFFu;
    // Starting from another seed shows that parts outside the mask are reset, not merely left
    // alone: stale finger values of 0.7 would fail the comparison.
    HumanPose masked = VariedPose(0.7f);
    HumanPoseCopyMasked(masked, source, body);
    HumanPose expected = source;
    for (HumanGoal& goal : expected.m_GoalArray)
        goal.m_X = xformIdentity();
    for (int32_t i = 0; i < kLastHandDoF; ++i)
        expected.m_LeftHandPose.m_DoFArray[i] = expected.m_RightHandPose.m_DoFArray[i] = 0.0f;
    for (float4& t : expected.m_TDoFArray)
        t = float4{0.0f, 0.0f, 0.0f, 0.0f};
    ExpectPosesNear(masked, expected, 0.0f);
    // Masking in place must give the same pose as copying through the mask.
    HumanPose applied = source;
    HumanPoseApplyMask(applied, body);
    ExpectPosesNear(applied, expected, 0.0f);

    HumanPose musclesOnly = VariedPose(0.7f);
    HumanPoseCopy(musclesOnly, source, true);
    EXPECT_EQ(musclesOnly.m_DoFArray[12], source.m_DoFArray[12]);
    EXPECT_NE(musclesOnly.m_RootX.t.x, source.m_RootX.t.x);
}

TEST(HumanPoseOpsTest, DifferenceWeightAndComposition)
{
    const HumanPose a = VariedPose(0.3f), b = VariedPose(-0.2f);
    HumanPose self;
    HumanPoseSub(self, a, a);
    HumanPose identity;
    identity.m_RootX.s.w = 1.0f;
    for (HumanGoal& goal : identity.m_GoalArray)
        goal.m_X.s.w = 1.0f;
    ExpectPosesNear(self, identity);

    // Composing b with the difference that takes b to a gives a back.
    HumanPose difference, back;
    // The order of arguments matters, since rotations do not commute: the difference is a relative
    // to b, and b is then the base it is added to.
    HumanPoseSub(difference, a, b);
    HumanPoseAdd(back, b, difference);
    ExpectPosesNear(back, a, 1e-5f);

    HumanPose zero;
    // Weight 0 has to end at the identity, with unit rotations and scales of 1, not at a pose full
    // of zeros.
    HumanPoseWeight(zero, a, 0.0f);
    ExpectPosesNear(zero, identity);
    HumanPose same;
    HumanPoseWeight(same, a, 1.0f);
    ExpectPosesNear(same, a);
}

// The spot checks use exact equality because mirroring only swaps and negates, which does not
// round. They are needed beside the round trip, which a mirror that did nothing would pass too.
TEST(HumanPoseOpsTest, MirrorTwiceRestoresThePose)
{
    const HumanPose start = VariedPose(0.4f);
    HumanPose pose = start;
    HumanPoseMirror(pose);
    EXPECT_EQ(pose.m_DoFArray[1], -start.m_DoFArray[1]);
    // Arm muscles pair up 9 apart and leg muscles 8 apart. Here 37 goes from 0.5 to the 1.3 held
    // by 46, and 29 from 0.1 to the -0.3 held by 21.
    EXPECT_EQ(pose.m_DoFArray[37], start.m_DoFArray[46]);
    EXPECT_EQ(pose.m_DoFArray[29], start.m_DoFArray[21]);
    EXPECT_EQ(pose.m_DoFArray[15], start.m_DoFArray[15]); // eyes are not exchanged
    EXPECT_EQ(pose.m_LeftHandPose.m_DoFArray[3], start.m_RightHandPose.m_DoFArray[3]);
    // Paired translations lie 4 apart; x changes sign and y does not.
    EXPECT_EQ(pose.m_TDoFArray[13].x, -start.m_TDoFArray[17].x);
    EXPECT_EQ(pose.m_TDoFArray[9].y, start.m_TDoFArray[5].y);
    EXPECT_EQ(pose.m_GoalArray[0].m_X.t.x, -start.m_GoalArray[1].m_X.t.x);
    EXPECT_EQ(pose.m_RootX.q.y, -start.m_RootX.q.y);
    HumanPoseMirror(pose);
    ExpectPosesNear(pose, start);
}

TEST(HumanPoseOpsTest, AccumulationAndMaskedBlends)
{
    // 0.25 + 0.25, ended with 0.5: the normalised sum of both and half the identity.
    HumanPose a = VariedPose(0.3f), b = VariedPose(-0.2f);
    // Conjugating and then negating w gives exactly -q of a: the same rotation with a dot product
    // of -1. Added without a sign flip, the two would cancel out.
    b.m_GoalArray[1].m_X.q = quat::Conj(a.m_GoalArray[1].m_X.q);
    b.m_GoalArray[1].m_X.q.w = -b.m_GoalArray[1].m_X.q.w; // other hemisphere
    HumanPose accumulator;
    HumanPoseClear(accumulator);
    HumanPoseAccumulate(accumulator, a, 0.25f);
    HumanPoseAccumulate(accumulator, b, 0.25f);
    const float sum = 0.5f;
    HumanPoseAccumulateEnd(accumulator, &sum);
    for (int32_t goal = 0; goal < kLastGoal; ++goal)
    {
        const float4& p = a.m_GoalArray[goal].m_X.q;
        float4 q = b.m_GoalArray[goal].m_X.q;
        if (p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w < 0.0f)
            q = float4{-q.x, -q.y, -q.z, -q.w};
        // The last 0.5 is 1 minus the summed weights, the share the identity fills in, and it goes
        // to w alone.
        const float4 expected = quat::Normalize(float4{0.25f * (p.x + q.x), 0.25f * (p.y + q.y), 0.25f * (p.z + q.z), 0.25f * (p.w + q.w) + 0.5f});
        ExpectNear4(accumulator.m_GoalArray[goal].m_X.q, expected);
    }
    // Muscles and the root position are plain weighted sums, not divided by the total weight: 0.25
    // * (0.6 - 0.9) = -0.075.
    EXPECT_NEAR(accumulator.m_DoFArray[10], 0.25f * (a.m_DoFArray[10] + b.m_DoFArray[10]), 1e-6f);
    EXPECT_NEAR(accumulator.m_RootX.t.y, 0.25f * (a.m_RootX.t.y + b.m_RootX.t.y), 1e-6f);

    // Blending: q and -q at 0.5 give q; weight 1 copies exactly; weight 0 nothing.
    HumanPose d = VariedPose(0.1f), s = d;
    s.m_GoalArray[2].m_X.q = float4{-d.m_GoalArray[2].m_X.q.x, -d.m_GoalArray[2].m_X.q.y, -d.m_GoalArray[2].m_X.q.z, -d.m_GoalArray[2].m_X.q.w};
    const float4 q = d.m_GoalArray[2].m_X.q;
    HumanPoseBlendMasked(d, s, FullHumanPoseMask(), 0.5f);
    ExpectNear4(d.m_GoalArray[2].m_X.q, q);
    const HumanPose target = VariedPose(0.9f);
    HumanPose copied = VariedPose(0.1f);
    HumanPoseBlendMasked(copied, target, FullHumanPoseMask(), 1.0f);
    ExpectPosesNear(copied, target, 0.0f);
    HumanPose untouched = VariedPose(0.1f);
    const HumanPose before = untouched;
    HumanPoseBlendMasked(untouched, target, FullHumanPoseMask(), 0.0f);
    // NaN fails every ordered comparison, so a guard written as weight <= 0 would let it through
    // and spread it over the pose.
    HumanPoseBlendMasked(untouched, target, FullHumanPoseMask(), std::nanf(""));
    HumanPoseAddMasked(untouched, target, FullHumanPoseMask(), 0.0f);
    ExpectPosesNear(untouched, before, 0.0f);
    HumanPoseMask muscleOne;
    muscleOne.SetBit(HumanPoseMask::kFirstMuscleBit + 1);
    HumanPoseBlendMasked(untouched, target, muscleOne, 0.5f);
    // Muscle 1 starts at -0.2 and the target holds 0.6, so half way is 0.2. The add below has
    // weight 2, which is not clamped to 1, and brings it to 0.2 + 1.2 = 1.4.
    EXPECT_FLOAT_EQ(untouched.m_DoFArray[1], 0.5f * (before.m_DoFArray[1] + target.m_DoFArray[1]));
    EXPECT_EQ(untouched.m_DoFArray[2], before.m_DoFArray[2]);
    HumanPoseAddMasked(untouched, target, muscleOne, 2.0f);
    EXPECT_FLOAT_EQ(untouched.m_DoFArray[1], 0.5f * (before.m_DoFArray[1] + target.m_DoFArray[1]) + 2.0f * target.m_DoFArray[1]);
}

TEST(HumanPoseOpsTest, SubtreeMassesAndRestScore)
{
    float masses[kLastBone] = {};
    // One call on the hips fills the entries of the bones below as well, each with its own mass
    // plus that of its descendants.
    HumanBoneSubtreeMass(kHips, masses);
    EXPECT_FLOAT_EQ(masses[kHips], 82.5f);
    EXPECT_FLOAT_EQ(masses[kLeftUpperLeg], 10.0f + 4.0f + 0.8f + 0.2f);
    EXPECT_FLOAT_EQ(masses[kJaw], 0.0f);
    HumanPose pose;
    EXPECT_EQ(HumanMuscleRestScore(pose, 0.1f), 1.0f);
    for (float& value : pose.m_DoFArray)
        value = -0.1f;
    // A muscle exactly at the limit already scores 0, and a negative value counts by its size.
    EXPECT_EQ(HumanMuscleRestScore(pose, 0.1f), 0.0f);
}
