/*
 * Checks the limb solvers on a small four-node chain and the twist solvers on the left arm and
 * other limbs of a humanoid rig. The solvers change local poses, so the tests recompute global
 * poses afterwards and compare end positions or orientations there. LimbFixture supplies the
 * chain. TwistFixture writes a chosen twist and swing into a bone and reads them back from the
 * solved pose. Rotations are compared without regard to the quaternion's sign.
 */
#include "Modules/animation/runtime/human/LimbSolvers.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/human/TwistSolvers.h"
#include "Modules/animation/tests/HumanoidRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace animtest;

namespace
{
// A limb a (1) - b (2) - c (3) under a root (0), bent a little at b, one Axes per node
// in node order, each bone's length the distance to its child.
struct LimbFixture
{
    // Declared first because the initialisers below allocate from it, and members are initialised
    // in declaration order. The destructor body runs before the members go, so the heap still
    // exists when the poses and the skeleton are handed back.
    HeapRuntimeAllocator heap{kMemAnimation};
    Skeleton* skeleton = CreateSkeleton(4, 4, heap);
    SkeletonPose* local = CreateSkeletonPose(4, heap);
    SkeletonPose* global = CreateSkeletonPose(4, heap);

    LimbFixture()
    {
        // Global positions: b lies 1 from a, and c lies (0.8, -0.6) from b, which is again length
        // 1. The limb therefore has a full reach of 2 but spans only about 1.897 while bent.
        const float3 positions[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1.8f, -0.6f, 0, 0}};
        for (int32_t n = 0; n < 4; ++n)
        {
            // Node 0 gets parent -1, which marks the root. The other nodes hang from the one
            // before, so parents come ahead of their children.
            skeleton->m_Node[n].m_ParentId = n - 1;
            skeleton->m_Node[n].m_AxesId = n;
            global->m_X[n] = xformIdentity();
            global->m_X[n].t = positions[n];
        }
        skeleton->m_AxesArray[1].m_Length = 1.0f;
        skeleton->m_AxesArray[2].m_Length = 1.0f;
        skeleton->m_AxesArray[3].m_Length = 0.0f;
        // With identity rotations the local translations are plain differences: (1, 0, 0) for b
        // and (0.8, -0.6, 0) for c. The stretch test relies on these numbers.
        SkeletonPoseComputeLocal(*skeleton, *global, *local);
    }
    ~LimbFixture()
    {
        DestroySkeletonPose(global, heap);
        DestroySkeletonPose(local, heap);
        DestroySkeleton(skeleton, heap);
    }
    // Refreshes the global pose from the local one before reading c, so it shows what a solver
    // wrote to the local pose. The call overwrites whatever the global pose held.
    float4 End()
    {
        SkeletonPoseComputeGlobal(*skeleton, *local, *global);
        const float3& t = global->m_X[3].t;
        return float4{t.x, t.y, t.z, 0.0f};
    }
};

float LimbTestDistance(const float4& a, const float4& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// q and -q are the same rotation, so the absolute value of the dot product is compared with 1.
// Both inputs must be unit quaternions.
void LimbExpectSameRotation(const float4& a, const float4& b, float tolerance)
{
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance);
}

TEST(LimbSolverTest, FastPowerAndStretch)
{
    // The fast power is approximate between the ends, hence the loose tolerance at 0.5, where the
    // true value is 0.0625. At 0 it must be exact.
    EXPECT_NEAR(LimbFastPow4(0.5f), 0.0625f, 2e-3f);
    EXPECT_NEAR(LimbFastPow4(1.0f), 1.0f, 1e-6f);
    EXPECT_EQ(LimbFastPow4(0.0f), 0.0f);

    // Reach 1 + 1 = 2 (with the bend: |b - a| 1, |c - b| 1).
    const float reach = 1.0f + std::sqrt(0.8f * 0.8f + 0.6f * 0.6f);
    const float s = 0.05f;
    struct Case
    {
        float at, factor;
    };
    // The goal distance is given as a fraction of the reach. Up to 1 - s nothing stretches, and
    // from 1 + s on the factor stays at 1.05, even for a goal at three times the reach. At exactly
    // the reach the factor is 1 + 0.05 * 0.25 = 1.0125, part of the way through the smooth
    // transition.
    for (const Case& c : {Case{1.0f - s, 1.0f}, {0.5f, 1.0f}, {1.0f + s, 1.0f + s}, {3.0f, 1.0f + s}, {1.0f, 1.0f + s * 0.25f}})
    {
        SCOPED_TRACE(c.at);
        LimbFixture limb;
        // The goal lies along y while the limb runs mostly along x. Stretching depends on the
        // goal's distance, not on the direction of the limb.
        SkeletonLimbStretch(*limb.skeleton, 1, 2, 3, float4{0.0f, c.at * reach, 0.0f, 0.0f}, s, *limb.local, *limb.global);
        // A bone's length sits in its child's local translation, so both children must scale by
        // the same factor. At 1.05 the y of c goes from -0.6 to -0.63.
        EXPECT_NEAR(limb.local->m_X[2].t.x, c.factor, 1e-5f);
        EXPECT_NEAR(limb.local->m_X[3].t.y, -0.6f * c.factor, 1e-5f);
    }
}

TEST(LimbSolverTest, TwoBoneSolve)
{
    struct Case
    {
        const char* name;
        float4 goal;
        float weight;
    };
    // With a at the origin, the goals lie about 1.47, 0.64 and 5.1 away against a reach of 2, so
    // the limb has to open or fold for the first two and cannot get to the third. The last case
    // has a reachable goal but must leave the pose alone.
    for (const Case& c : {Case{"reachable", {1.2f, 0.8f, 0.3f, 0.0f}, 1.0f}, {"close", {0.5f, -0.4f, 0.0f, 0.0f}, 1.0f},
             {"far", {5.0f, 1.0f, 0.0f, 0.0f}, 1.0f}, {"weight 0", {1.2f, 0.8f, 0.0f, 0.0f}, 0.0f}})
    {
        SCOPED_TRACE(c.name);
        LimbFixture limb;
        const float4 sa = limb.local->m_X[1].q, sb = limb.local->m_X[2].q;
        const float4 start = limb.End();
        SkeletonLimbIK(*limb.skeleton, 1, 2, 3, c.goal, *limb.local, c.weight, *limb.global);
        const float4 end = limb.End();
        if (c.weight == 0.0f)
        {
            LimbExpectSameRotation(limb.local->m_X[1].q, sa, 1e-6f);
            LimbExpectSameRotation(limb.local->m_X[2].q, sb, 1e-6f);
            EXPECT_NEAR(LimbTestDistance(end, start), 0.0f, 1e-5f);
        }
        else if (c.goal.x > 2.0f)
        {
            // Straightened towards the goal: the full reach along its direction.
            const float length = std::sqrt(c.goal.x * c.goal.x + c.goal.y * c.goal.y);
            EXPECT_NEAR(LimbTestDistance(end, float4{0, 0, 0, 0}), 2.0f, 1e-4f);
            // The direction is checked through its x part: 5 / sqrt(26), about 0.981.
            EXPECT_NEAR(end.x / 2.0f, c.goal.x / length, 1e-4f);
        }
        else
            EXPECT_LT(LimbTestDistance(end, c.goal), 1e-4f);
    }
}

TEST(LimbSolverTest, HintAndReach)
{
    // A straight limb has no bend to turn: the hint changes nothing.
    LimbFixture straight;
    straight.global->m_X[3].t = float3{2.0f, 0.0f, 0.0f, 0.0f};
    // The fixture derived its local pose from the bent positions, so it has to be derived again
    // once c has moved.
    SkeletonPoseComputeLocal(*straight.skeleton, *straight.global, *straight.local);
    const float4 before = straight.local->m_X[1].q;
    SkeletonLimbHint(*straight.skeleton, 1, 2, 3, float4{1.0f, 0.0f, 1.0f, 0.0f}, *straight.local, 1.0f, 0.05f, *straight.global);
    LimbExpectSameRotation(straight.local->m_X[1].q, before, 0.0f);

    // A bent limb turns its knee towards the hint at +z.
    LimbFixture bent;
    SkeletonLimbHint(*bent.skeleton, 1, 2, 3, float4{1.0f, 0.0f, 1.0f, 0.0f}, *bent.local, 1.0f, 0.05f, *bent.global);
    SkeletonPoseComputeGlobal(*bent.skeleton, *bent.local, *bent.global);
    // The knee stands about 0.316 off the line from a to c (0.6 / 1.897), which bounds how far it
    // can swing towards z. A z above 0.1 shows a clear turn without demanding the full one.
    EXPECT_GT(bent.global->m_X[2].t.z, 0.1f);
    EXPECT_NEAR(LimbTestDistance(bent.End(), float4{1.8f, -0.6f, 0.0f, 0.0f}), 0.0f, 1e-5f); // the end stays on the axis

    // Reach at r = 1: both joints at z = 1.
    LimbFixture reach;
    SkeletonLimbReach(*reach.skeleton, 1, 2, 3, float4{0.0f, 9.0f, 0.0f, 0.0f}, *reach.local, 1.0f, *reach.global);
    SkeletonPose* expected = CreateSkeletonPose(4, reach.heap);
    // The expected rotation is made by the same DoF conversion on a copy, with 1 on z for node 2.
    // The copy gives the conversion a complete pose to write into and leaves the solver's result
    // intact for the comparison.
    SkeletonPoseCopy(*reach.local, *expected);
    DoFToNodeRotation(*reach.skeleton, *expected, float4{0.0f, 0.0f, 1.0f, 0.0f}, 2);
    LimbExpectSameRotation(reach.local->m_X[2].q, expected->m_X[2].q, 1e-6f);
    DestroySkeletonPose(expected, reach.heap);
}

// The left arm of the rig with the forearm's local rotation made from a muscle-space
// rotation (twist tx, swings sy, sz).
struct TwistFixture
{
    // Comes first because the scratch and working poses take their memory from the rig's heap. The
    // working pose starts as a copy, so the rig's own local pose keeps its values.
    HumanoidRig rig;
    SkeletonPose* scratch = CreateSkeletonPose(kHumanoidRigNodeCount, rig.heap);
    SkeletonPose* pose = CreateSkeletonPose(kHumanoidRigNodeCount, rig.heap);

    TwistFixture() { SkeletonPoseCopy(*rig.local, *pose); }
    ~TwistFixture()
    {
        DestroySkeletonPose(pose, rig.heap);
        DestroySkeletonPose(scratch, rig.heap);
    }
    void SetMuscle(int32_t bone, float tx, float sy, float sz)
    {
        const Axes& axes = rig.BoneAxes(bone);
        // Twist then swing: (tx, 0, 0, 1) followed by (0, sy, sz, 1), as the split reads it.
        const float4 m = quat::Mul(quat::Normalize(float4{0.0f, sy, sz, 1.0f}), quat::Normalize(float4{tx, 0.0f, 0.0f, 1.0f}));
        // Wraps the muscle-space rotation as PreQ * m * conj(PostQ) to get the node's local
        // rotation. Split multiplies by the inverses on the same sides, so the two must be changed
        // together.
        pose->m_X[rig.Node(bone)].q = quat::Normalize(quat::Mul(quat::Mul(axes.m_PreQ, m), quat::Conj(axes.m_PostQ)));
    }
    // The split of the bone's muscle-space rotation: twist, y swing, z swing.
    float4 Split(int32_t bone) const
    {
        const Axes& axes = rig.BoneAxes(bone);
        const float4 m = quat::Normalize(quat::Mul(quat::Mul(quat::Conj(axes.m_PreQ), pose->m_X[rig.Node(bone)].q), axes.m_PostQ));
        // Dividing by w turns the quaternion into half-angle tangents, so m.w must not be 0, as it
        // would be at a half turn.
        const float tx = m.x / m.w, ty = m.y / m.w, tz = m.z / m.w;
        // Undoes the mixing of twist and swing in the product. With twist 0.4 and swings 0.1 and
        // 0.2, ty is 0.18 and tz is 0.16. Then (0.18 - 0.4 * 0.16) / 1.16 = 0.1 and (0.16 + 0.4 *
        // 0.18) / 1.16 = 0.2 give the swings back.
        return float4{tx, (ty - tx * tz) / (1 + tx * tx), (tz + tx * ty) / (1 + tx * tx), 0.0f};
    }
    float4 Global(int32_t bone)
    {
        SkeletonPose* g = CreateSkeletonPose(kHumanoidRigNodeCount, rig.heap);
        SkeletonPoseComputeGlobal(*rig.skeleton, *pose, *g);
        const float4 q = g->m_X[rig.Node(bone)].q;
        DestroySkeletonPose(g, rig.heap);
        return q;
    }
};

float TwistTestDegrees(float tangent)
{
    return std::fabs(2.0f * std::atan(tangent)) * 57.29578f;
}

TEST(TwistSolverTest, UpperLimbTwistRemovesTheSideBend)
{
    {
        // No y swing: stops at once.
        TwistFixture f;
        f.SetMuscle(kLeftLowerArm, 0.2f, 0.0f, 0.4f);
        const float4 upper = f.pose->m_X[f.rig.Node(kLeftUpperArm)].q;
        HumanSolveUpperLimbTwist(*f.rig.human, *f.pose, *f.scratch, kLeftUpperArm, kLeftLowerArm, 10, 0.1f);
        LimbExpectSameRotation(f.pose->m_X[f.rig.Node(kLeftUpperArm)].q, upper, 0.0f);
    }
    for (float sy : {0.15f, -0.3f})
    {
        SCOPED_TRACE(sy);
        TwistFixture f;
        f.SetMuscle(kLeftLowerArm, 0.0f, sy, 0.5f);
        // Despite its name, this is the forearm's global orientation. The solver may twist the
        // upper arm only if the forearm's local rotation makes up for it, so this value has to
        // survive.
        const float4 hand = f.Global(kLeftLowerArm);
        HumanSolveUpperLimbTwist(*f.rig.human, *f.pose, *f.scratch, kLeftUpperArm, kLeftLowerArm, 10, 0.1f);
        // The side bend starts at about 17 degrees for 0.15 and 33 degrees for -0.3, so the solver
        // has to remove nearly all of it, whichever its sign.
        EXPECT_LT(TwistTestDegrees(f.Split(kLeftLowerArm).y), 1.0f);
        LimbExpectSameRotation(f.Global(kLeftLowerArm), hand, 1e-5f);
    }
}

TEST(TwistSolverTest, LowerLimbTwistMovesTheHandsTwistUp)
{
    // A single iteration must already lower the hand's twist. More iterations must not disturb the
    // hand's global orientation either.
    for (int32_t iterations : {1, 5})
    {
        SCOPED_TRACE(iterations);
        TwistFixture f;
        f.SetMuscle(kLeftHand, 0.4f, 0.1f, 0.2f);
        const float4 hand = f.Global(kLeftHand);
        HumanSolveLowerLimbTwist(*f.rig.human, *f.pose, *f.scratch, kLeftLowerArm, kLeftHand, iterations, 0.05f);
        EXPECT_LT(TwistTestDegrees(f.Split(kLeftHand).x), TwistTestDegrees(0.4f));
        LimbExpectSameRotation(f.Global(kLeftHand), hand, 1e-5f);
    }
}

TEST(TwistSolverTest, ApplyTwistSharesTheTwistMuscles)
{
    TwistFixture f;
    // Twist is placed on a forearm, an upper arm and an upper leg, on both sides of the body, so
    // that several of the twist factors have something to act on.
    f.SetMuscle(kLeftLowerArm, 0.3f, 0.0f, 0.4f);
    f.SetMuscle(kRightUpperArm, -0.2f, 0.1f, 0.2f);
    f.SetMuscle(kLeftUpperLeg, 0.25f, 0.1f, -0.2f);
    SkeletonPose* before = CreateSkeletonPose(kHumanoidRigNodeCount, f.rig.heap);
    SkeletonPoseCopy(*f.pose, *before);
    const float4 hand = f.Global(kLeftHand), knee = f.Global(kLeftLowerLeg);

    // Factors 1 keep the pose.
    Human& h = *f.rig.human;
    h.m_ArmTwist = h.m_ForeArmTwist = h.m_UpperLegTwist = h.m_LegTwist = 1.0f;
    // This call must leave the pose as it was, within tolerance. The orientations saved above
    // therefore still serve as the reference for the call with halves.
    HumanApplyTwist(h, *f.pose, *f.scratch);
    for (uint32_t n = 0; n < kHumanoidRigNodeCount; ++n)
        LimbExpectSameRotation(f.pose->m_X[n].q, before->m_X[n].q, 1e-5f);

    // Halves: the children keep their orientation, the forearm keeps less twist.
    h.m_ArmTwist = h.m_ForeArmTwist = h.m_UpperLegTwist = h.m_LegTwist = 0.5f;
    // Read after the pass with factors of 1 and before the one with halves. Magnitudes are
    // compared because a twist can have either sign.
    const float twist = std::fabs(NodeRotationToDoF(*f.rig.skeleton, *f.pose, f.rig.Node(kLeftLowerArm)).x);
    HumanApplyTwist(h, *f.pose, *f.scratch);
    LimbExpectSameRotation(f.Global(kLeftHand), hand, 1e-5f);
    LimbExpectSameRotation(f.Global(kLeftLowerLeg), knee, 1e-5f);
    EXPECT_LT(std::fabs(NodeRotationToDoF(*f.rig.skeleton, *f.pose, f.rig.Node(kLeftLowerArm)).x), twist);
    DestroySkeletonPose(before, f.rig.heap);
}
} // namespace
