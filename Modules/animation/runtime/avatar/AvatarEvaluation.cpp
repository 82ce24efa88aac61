/*
 * Turns the blended human pose into the avatar's output skeleton pose in steps that hand data on
 * through the workspace's body poses. The retarget fills them from the human poses, the IK pass
 * bends them toward weighted goals, and the write step copies the result into the output skeleton,
 * so the three must run in that order. Goal weights live for one step: the retarget clears them,
 * whoever wants IK sets them afterwards, and the IK pass uses and clears them again. The motion
 * preparation stands apart and only rewrites the motion record.
 */
#include "Modules/animation/runtime/avatar/AvatarEvaluation.h"

#include "Modules/animation/runtime/avatar/AvatarBodyMotion.h"
#include "Modules/animation/runtime/human/HumanIK.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/human/HumanRetarget.h"
#include "Modules/animation/runtime/human/TwistSolvers.h"

#include <cmath>

namespace
{
void AvatarClearIKWeights(HumanPose& pose)
{
    for (HumanGoal& goal : pose.m_GoalArray)
    {
        goal.m_WeightT = 0.0f;
        goal.m_WeightR = 0.0f;
        goal.m_HintWeightT = 0.0f;
    }
    pose.m_LookAtWeight = float4{0.0f, 0.0f, 0.0f, 0.0f};
}

// Reads the transform as a flat run of floats from t.x on, so xform must hold nothing but floats
// with t first. Unused fourth lanes are tested too.
bool AvatarFinite(const xform& x)
{
    const float* f = &x.t.x;
    for (size_t i = 0; i < sizeof(xform) / sizeof(float); ++i)
        if (!std::isfinite(f[i]))
            return false;
    return true;
}

// A NaN weight compares false, so it does not call for IK by itself.
bool AvatarIKNeeded(const HumanPose& pose)
{
    const float4& w = pose.m_LookAtWeight;
    if (w.x > 0.0f || w.y > 0.0f || w.z > 0.0f || w.w > 0.0f)
        return true;
    for (const HumanGoal& goal : pose.m_GoalArray)
        if (goal.m_WeightT > 0.0f || goal.m_WeightR > 0.0f || goal.m_HintWeightT > 0.0f)
            return true;
    return false;
}
} // namespace

void AvatarPrepareMotion(const AvatarInput& input, MotionOutput& motion)
{
    // A delta time that is not a number, or so small that dividing the step's move by
    // it overflows, moves nothing (it would carry NaN into the avatar's transform for
    // good): a subnormal one, or a normal one near the smallest with a move of a few units.
    const float dt = std::isnormal(input.m_DeltaTime) ? input.m_DeltaTime : 0.0f;
    motion.m_DeltaTime = dt;
    // Velocities blended linearly are already per second; only the delta time is stored for them.
    if (input.m_LinearVelocityBlending)
        return;
    for (float4* v : {&motion.m_Velocity, &motion.m_AngularVelocity})
    {
        // A move of 0.1 in a step of 0.02 becomes 5 per second; w is passed through undivided.
        const float4 perSecond = dt == 0.0f ? float4{0.0f, 0.0f, 0.0f, 0.0f} : float4{v->x / dt, v->y / dt, v->z / dt, v->w};
        // One overflowing axis drops the whole vector, since keeping the other two would turn the
        // direction of the move.
        if (std::isinf(perSecond.x) || std::isinf(perSecond.y) || std::isinf(perSecond.z))
            *v = float4{0.0f, 0.0f, 0.0f, 0.0f};
        else
            *v = perSecond;
    }
}

void AvatarRetarget(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, AvatarMemory& memory, AvatarWorkspace& workspace,
    bool massCentre)
{
    if (!AvatarHasHumanSkeleton(constant))
        return;
    const xform x = memory.m_AvatarX;
    HumanPose scratch;
    scratch.Reset();
    const HumanPose* second = nullptr;
    // With the mass centre affected, the blended pose replaces the base and is the only source.
    // Otherwise the base stays and the blended pose goes in as the second source, from a scratch
    // copy because m_HumanPose also receives the result.
    if (massCentre)
        HumanPoseCopy(*output.m_BaseHumanPose, *output.m_HumanPose);
    else
    {
        HumanPoseCopy(scratch, *output.m_HumanPose);
        second = &scratch;
    }
    HumanRetargetTo(*constant.m_Human, *output.m_BaseHumanPose, second, x, *output.m_HumanPose, *workspace.m_BodySkeletonPoseLocal,
        *workspace.m_BodySkeletonPoseGlobal);
    // Must come before the foot steps, or weights they set would be lost to the IK pass.
    AvatarClearIKWeights(*output.m_HumanPose);
    if (input.m_FootIK)
    {
        AvatarStabilizeFoot(true, constant, input, memory, workspace, output);
        AvatarStabilizeFoot(false, constant, input, memory, workspace, output);
    }
}

void AvatarIKPass(const AvatarConstant& constant, const AvatarInput&, AvatarOutput& output, AvatarMemory& memory, AvatarWorkspace& workspace,
    bool hintsFromPose)
{
    if (!AvatarHasHumanSkeleton(constant))
        return;
    const Human& human = *constant.m_Human;
    HumanPose& pose = *output.m_HumanPose;
    const bool needed = AvatarIKNeeded(pose);
    SkeletonPose& local = *workspace.m_BodySkeletonPoseLocal;
    SkeletonPose& global = *workspace.m_BodySkeletonPoseGlobal;
    local.m_X[0] = pose.m_RootX;
    // Node 0 has just changed, so global transforms from before are stale. They are rebuilt only
    // if the hints or the solver read them.
    if (hintsFromPose || needed)
        SkeletonPoseComputeGlobal(*human.m_Skeleton, local, global);
    // Hints are taken before the solve, while the limbs still have their unsolved bend.
    if (hintsFromPose)
        for (int32_t goal = 0; goal < kLastGoal; ++goal)
            HumanGoalHintFromPose(pose.m_GoalArray[goal].m_HintT, human, global, goal);
    if (needed)
        HumanSolveIK(human, pose, local, global, *workspace.m_BodySkeletonPoseWork);
    // A goal that is not a number (set by a script) is not carried to the next step.
    if (AvatarFinite(pose.m_GoalArray[0].m_X))
        memory.m_LeftFootX = pose.m_GoalArray[0].m_X;
    if (AvatarFinite(pose.m_GoalArray[1].m_X))
        memory.m_RightFootX = pose.m_GoalArray[1].m_X;
    AvatarClearIKWeights(pose);
}

void AvatarWriteSkeletonPose(const AvatarConstant& constant, const AvatarInput&, AvatarOutput& output, const AvatarMemory& memory,
    AvatarWorkspace& workspace)
{
    if (!AvatarHasHumanSkeleton(constant) || output.m_SkeletonPoseOutput == nullptr)
        return;
    const Human& human = *constant.m_Human;
    const Skeleton& humanSkeleton = *human.m_Skeleton;
    const Skeleton& avatarSkeleton = *constant.m_AvatarSkeleton;
    SkeletonPose& b = *workspace.m_BodySkeletonPoseGlobal;
    SkeletonPose& o = *output.m_SkeletonPoseOutput;
    // From here b is a scratch copy in local space, despite its name; twist and re-rooting leave
    // the body's local pose untouched.
    SkeletonPoseCopy(*workspace.m_BodySkeletonPoseLocal, b);
    HumanApplyTwist(human, b, *workspace.m_BodySkeletonPoseWork);
    if (!constant.m_AvatarSkeletonPose.IsNull())
        SkeletonPoseCopy(*constant.m_AvatarSkeletonPose, o);
    o.m_X[0] = memory.m_AvatarX;
    // f is the avatar node that human node 0 maps to, or -1 for none.
    const int32_t f = constant.m_HumanSkeletonIndexCount > 0 ? constant.m_HumanSkeletonIndexArray[0] : -1;
    const bool hasHips = humanSkeleton.m_Count > 1;
    // Re-roots the hips without moving them: node 1 goes global under the old root, node 0 is
    // swapped for the avatar's node f, and node 1 goes local again. Along one axis, a root at 5
    // and hips at local 1 give 6; with f at 4 the hips become local 2.
    if (hasHips)
        SkeletonPoseComputeGlobalRecursive(humanSkeleton, b, b, 1, 1);
    if (f >= 0)
    {
        SkeletonPoseComputeGlobalRecursive(avatarSkeleton, o, o, f, 0);
        b.m_X[0] = o.m_X[f];
        SkeletonPoseComputeLocalIterative(avatarSkeleton, o, o, f, 0);
    }
    if (hasHips)
        SkeletonPoseComputeLocalIterative(humanSkeleton, b, b, 1, 1);
    // By now o is local again, so the copy below writes node f's own local value back to it.
    if (f >= 0)
        b.m_X[0] = o.m_X[f];
    SkeletonPoseCopyToIndices(b, o, constant.m_HumanSkeletonIndexCount, constant.m_HumanSkeletonIndexArray.Get());
}
