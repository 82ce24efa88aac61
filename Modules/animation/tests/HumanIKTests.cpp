#include "Modules/animation/runtime/human/HumanIK.h"
#include "Modules/animation/runtime/human/HumanRetarget.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/tests/HumanoidRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace animtest;

namespace
{
struct IKFixture
{
    HumanoidRig rig;
    SkeletonPose* local;
    SkeletonPose* global;
    SkeletonPose* scratch;
    HumanPose pose;

    explicit IKFixture(std::initializer_list<int32_t> unmapped = {}) : rig(unmapped)
    {
        local = CreateSkeletonPose(kHumanoidRigNodeCount, rig.heap);
        global = CreateSkeletonPose(kHumanoidRigNodeCount, rig.heap);
        scratch = CreateSkeletonPose(kHumanoidRigNodeCount, rig.heap);
        SkeletonPoseCopy(*rig.local, *local);
        // Elbows and knees a little bent so that the limbs have a plane.
        float4 dof = NodeRotationToDoF(*rig.skeleton, *local, rig.Node(kLeftLowerArm));
        DoFToNodeRotation(*rig.skeleton, *local, float4{dof.x, dof.y, dof.z + 0.3f, 0.0f}, rig.Node(kLeftLowerArm));
        dof = NodeRotationToDoF(*rig.skeleton, *local, rig.Node(kLeftLowerLeg));
        DoFToNodeRotation(*rig.skeleton, *local, float4{dof.x, dof.y, dof.z + 0.3f, 0.0f}, rig.Node(kLeftLowerLeg));
        SkeletonPoseComputeGlobal(*rig.skeleton, *local, *global);
        pose.Reset();
    }
    ~IKFixture()
    {
        DestroySkeletonPose(scratch, rig.heap);
        DestroySkeletonPose(global, rig.heap);
        DestroySkeletonPose(local, rig.heap);
    }
    void Solve() { HumanSolveIK(*rig.human, pose, *local, *global, *scratch); }
    float4 Position(int32_t bone)
    {
        SkeletonPoseComputeGlobal(*rig.skeleton, *local, *global);
        const float3& t = global->m_X[rig.Node(bone)].t;
        return float4{t.x, t.y, t.z, 0.0f};
    }
    // Where the head's look axis (minus y of its post-rotated frame) points.
    float4 HeadLook()
    {
        SkeletonPoseComputeGlobal(*rig.skeleton, *local, *global);
        const int32_t head = rig.Node(kHead);
        return quat::Rotate(NodeApplyPostRotation(*rig.human, head, global->m_X[head].q), float4{0.0f, -1.0f, 0.0f, 0.0f});
    }
};

float IKTestDistance(const float4& a, const float4& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

float IKTestAngle(const float4& a, const float4& b)
{
    const float dot = (a.x * b.x + a.y * b.y + a.z * b.z) / (IKTestDistance(a, {0, 0, 0, 0}) * IKTestDistance(b, {0, 0, 0, 0}));
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, dot)));
}

TEST(HumanIKTest, ZeroWeightsLeaveBothPoses)
{
    IKFixture f;
    f.pose.m_LookAtPosition = float4{0.0f, 1.6f, 5.0f, 0.0f};
    f.pose.m_GoalArray[2].m_X.t = float3{-0.3f, 1.0f, 0.3f, 0.0f};
    f.pose.m_GoalArray[1].m_WeightR = -1.0f; // negative skips too
    std::vector<xform> local(f.local->m_X.Get(), f.local->m_X.Get() + kHumanoidRigNodeCount);
    std::vector<xform> global(f.global->m_X.Get(), f.global->m_X.Get() + kHumanoidRigNodeCount);
    f.Solve();
    EXPECT_EQ(std::memcmp(local.data(), f.local->m_X.Get(), local.size() * sizeof(xform)), 0);
    EXPECT_EQ(std::memcmp(global.data(), f.global->m_X.Get(), global.size() * sizeof(xform)), 0);
}

TEST(HumanIKTest, GoalPositionsHintsAndRotations)
{
    struct Case
    {
        const char* name;
        float weight;
        float expectedReach; // distance left to the goal at most
    };
    const float4 goal{-0.4f, 1.2f, 0.2f, 0.0f};
    for (const Case& c : {Case{"weight 1", 1.0f, 1e-3f}, {"weight above 1 as 1", 7.0f, 1e-3f}})
    {
        SCOPED_TRACE(c.name);
        IKFixture f;
        f.pose.m_GoalArray[2].m_X.t = float3{goal.x, goal.y, goal.z, 0.0f};
        f.pose.m_GoalArray[2].m_WeightT = c.weight;
        f.Solve();
        EXPECT_LT(IKTestDistance(f.Position(kLeftHand), goal), c.expectedReach);
    }

    // A hint alone (no position weight) swings the knee towards it.
    IKFixture hint;
    const float4 knee = hint.Position(kLeftLowerLeg);
    hint.pose.m_GoalArray[0].m_HintT = float4{-1.0f, 0.5f, 0.0f, 0.0f};
    hint.pose.m_GoalArray[0].m_HintWeightT = 1.0f;
    const float4 foot = hint.Position(kLeftFoot);
    hint.Solve();
    EXPECT_LT(hint.Position(kLeftLowerLeg).x, knee.x - 0.01f);
    EXPECT_LT(IKTestDistance(hint.Position(kLeftFoot), foot), 1e-4f);

    // A rotation goal turns the hand after the position goal has moved the arm.
    IKFixture rotation;
    const float4 turn = quat::Normalize(float4{0.0f, 0.0f, 0.5f, 1.0f});
    rotation.pose.m_GoalArray[2].m_X.t = float3{goal.x, goal.y, goal.z, 0.0f};
    rotation.pose.m_GoalArray[2].m_X.q = turn;
    rotation.pose.m_GoalArray[2].m_WeightT = 1.0f;
    rotation.pose.m_GoalArray[2].m_WeightR = 1.0f;
    rotation.Solve();
    SkeletonPoseComputeGlobal(*rotation.rig.skeleton, *rotation.local, *rotation.global);
    const int32_t hand = rotation.rig.Node(kLeftHand);
    const float4 handQ = NodeApplyPostRotation(*rotation.rig.human, hand, rotation.global->m_X[hand].q);
    EXPECT_NEAR(std::fabs(handQ.x * turn.x + handQ.y * turn.y + handQ.z * turn.z + handQ.w * turn.w), 1.0f, 1e-4f);
    EXPECT_LT(IKTestDistance(rotation.Position(kLeftHand), goal), 1e-3f);
}

// Updating only the chains a step reads gives the local pose that updating the whole
// global pose at each of those steps gives (to rounding): look-at on all its parts and four goals.
TEST(HumanIKTest, ChainConversionsMatchWholePoseOnes)
{
    IKFixture chain, whole;
    for (IKFixture* f : {&chain, &whole})
    {
        f->pose.m_LookAtPosition = float4{1.0f, 1.6f, 3.0f, 0.0f};
        f->pose.m_LookAtWeight = float4{0.5f, 0.5f, 1.0f, 1.0f};
        for (int32_t goal = 0; goal < kLastGoal; ++goal)
        {
            HumanGoal& g = f->pose.m_GoalArray[goal];
            SkeletonPoseComputeGlobal(*f->rig.skeleton, *f->local, *f->global);
            g.m_X = f->global->m_X[f->rig.Node(HumanGoalChainOf(goal).goalBone)];
            g.m_X.t.y += 0.05f;
            g.m_X.q = quat::Normalize(float4{0.1f, 0.0f, 0.2f, 1.0f});
            g.m_WeightT = 1.0f;
            g.m_WeightR = 0.5f;
            g.m_HintT = float4{0.0f, 1.0f, 1.0f, 0.0f};
            g.m_HintWeightT = 0.5f;
        }
    }
    chain.Solve();
    HumanSolveIKWholePose(*whole.rig.human, whole.pose, *whole.local, *whole.global, *whole.scratch);
    for (uint32_t i = 0; i < kHumanoidRigNodeCount; ++i)
    {
        const xform& a = chain.local->m_X[i];
        const xform& b = whole.local->m_X[i];
        // Above a chain the chain form keeps the globals a turn set; the whole form
        // composes them again from the locals: equal to rounding.
        const float da[] = {a.t.x, a.t.y, a.t.z, a.q.x, a.q.y, a.q.z, a.q.w, a.s.x, a.s.y, a.s.z};
        const float db[] = {b.t.x, b.t.y, b.t.z, b.q.x, b.q.y, b.q.z, b.q.w, b.s.x, b.s.y, b.s.z};
        for (size_t k = 0; k < 10; ++k)
            EXPECT_NEAR(da[k], db[k], 1e-5f) << "node " << i << " component " << k;
    }
}

TEST(HumanIKTest, LookAt)
{
    // Body weight 1 without Chest: Spine alone carries the head's look point onto the target.
    IKFixture body({kChest, kUpperChest});
    const float4 target{2.0f, 1.6f, 0.0f, 0.0f};
    body.pose.m_LookAtPosition = target;
    body.pose.m_LookAtWeight = float4{0.0f, 1.0f, 0.0f, 0.0f};
    const float4 neck = body.local->m_X[body.rig.Node(kNeck)].q;
    body.Solve();
    const float4 head = body.Position(kHead);
    const float4 toTarget{target.x - head.x, target.y - head.y, target.z - head.z, 0.0f};
    EXPECT_LT(IKTestAngle(body.HeadLook(), toTarget), 1e-3f);
    EXPECT_EQ(body.local->m_X[body.rig.Node(kNeck)].q.x, neck.x);

    // Clamp weight 1: a target behind the head is replaced by one straight ahead, so
    // the head keeps looking where it looked. Clamp 0 uses the target as it is.
    struct Case
    {
        float clamp;
        float aside;
        bool turned;
    };
    for (const Case& c : {Case{1.0f, 0.0f, false}, {1.0f, 0.5f, true}, {0.0f, 0.5f, true}})
    {
        SCOPED_TRACE(c.clamp);
        IKFixture f;
        const float4 before = f.HeadLook();
        const float4 eye = f.Position(kHead);
        // Behind the head, straight or a little aside.
        f.pose.m_LookAtPosition = float4{eye.x - before.x * 3.0f + c.aside, eye.y - before.y * 3.0f, eye.z - before.z * 3.0f, 0.0f};
        f.pose.m_LookAtWeight = float4{c.clamp, 0.0f, 1.0f, 0.0f};
        f.Solve();
        if (c.turned)
            EXPECT_GT(IKTestAngle(f.HeadLook(), before), 0.1f);
        else
            EXPECT_LT(IKTestAngle(f.HeadLook(), before), 0.05f);
    }
}

TEST(HumanIKTest, HintsFromThePose)
{
    IKFixture f;
    float4 hint;
    HumanGoalHintFromPose(hint, *f.rig.human, *f.global, 2);
    EXPECT_LT(IKTestDistance(hint, f.Position(kLeftLowerArm)), 1e-6f);
    HumanGoalHintFromPose(hint, *f.rig.human, *f.global, 0);
    EXPECT_NEAR(IKTestDistance(hint, f.Position(kLeftLowerLeg)), 0.25f * f.rig.human->m_Scale, 1e-5f);
}
} // namespace
