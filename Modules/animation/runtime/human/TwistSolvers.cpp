/*
 * Moves rotation between two bones of a limb while the child's orientation, seen from the upper
 * bone's parent, stays fixed. TwistSetUp records that orientation and the upper bone's starting
 * rotation, a solver then changes local rotations, and TwistRestore puts the orientation back,
 * leaving the remainder in the child. The two iterative solvers repeat this until the measured
 * angle is small enough or the passes run out. The global pose is scratch: the parent's entry is
 * overwritten with identity.
 */
#include "Modules/animation/runtime/human/TwistSolvers.h"

#include "Modules/animation/runtime/human/LimbSolvers.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cmath>

namespace
{
const Axes& TwistAxes(const Skeleton& skeleton, int32_t node)
{
    return skeleton.m_AxesArray[skeleton.m_Node[node].m_AxesId];
}

// A rotation's twist about x and swing in the type-1 split of its muscle space.
struct TwistSplit
{
    float tx, sy, sz;
};

// Factors the muscle-space quaternion, scaled to w = 1, into swing (0, sy, sz, 1) times twist (tx,
// 0, 0, 1). With tx = 1, ty = 1, tz = 0, d is 2 and sy and sz are both 0.5; multiplying back gives
// y = 0.5 + 0.5 = 1 and z = 0.5 - 0.5 = 0.
TwistSplit TwistSplitOf(const Axes& axes, const float4& q)
{
    const float4 m = quat::Normalize(quat::Mul(quat::Mul(quat::Conj(axes.m_PreQ), q), axes.m_PostQ));
    // Keeps the divisions finite at a half turn, where w is zero.
    const float w = std::fabs(m.w) < 1e-6f ? 1e-6f : m.w;
    const float tx = m.x / w, ty = m.y / w, tz = m.z / w;
    const float d = 1.0f + tx * tx;
    return TwistSplit{tx, (ty - tx * tz) / d, (tz + tx * ty) / d};
}

float TwistAngleDegrees(float tangent)
{
    return std::fabs(2.0f * muscle::Atan(tangent)) * 57.29578f;
}

float4 TwistFromMuscle(const Axes& axes, const float4& m)
{
    return quat::Normalize(quat::Mul(quat::Mul(axes.m_PreQ, quat::Normalize(m)), quat::Conj(axes.m_PostQ)));
}

struct TwistFrame
{
    int32_t na, nb;
    float4 target, a0;
};

TwistFrame TwistSetUp(const Human& human, const SkeletonPose& local, SkeletonPose& global, int32_t a, int32_t b)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    TwistFrame frame{human.m_HumanBoneIndex[a], human.m_HumanBoneIndex[b], {}, {}};
    const int32_t parent = skeleton.m_Node[frame.na].m_ParentId;
    // With the parent at identity, the chain below yields rotations relative to the upper bone's
    // parent, whatever its real orientation.
    if (parent >= 0)
        global.m_X[parent].q = float4{0.0f, 0.0f, 0.0f, 1.0f};
    SkeletonPoseComputeGlobalQRecursive(skeleton, local, global, frame.nb, frame.na);
    frame.target = global.m_X[frame.nb].q;
    frame.a0 = local.m_X[frame.na].q;
    return frame;
}

void TwistRestore(const Human& human, const TwistFrame& f, SkeletonPose& local, SkeletonPose& global, bool turnUpper)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    if (turnUpper)
    {
        // The child's global rotation must be current here: d is the turn that carries it back
        // onto the target, and applying it to the upper bone turns everything below.
        const float4 d = quat::Mul(f.target, quat::Conj(global.m_X[f.nb].q));
        local.m_X[f.na].q = quat::Normalize(quat::Mul(d, local.m_X[f.na].q));
    }
    SkeletonAlignBoneAxis(skeleton, f.a0, local.m_X[f.na].q, f.na);
    SkeletonPoseComputeGlobalQRecursive(skeleton, local, global, f.nb, f.na);
    // Whatever the upper bone did not reach goes into the child's local rotation; nodes between
    // the two keep theirs.
    global.m_X[f.nb].q = f.target;
    SkeletonPoseComputeLocalQIterative(skeleton, global, local, f.nb, f.nb);
}
} // namespace

void HumanSolveUpperLimbTwist(const Human& human, SkeletonPose& local, SkeletonPose& global, int32_t a, int32_t b, int32_t n, float tolerance)
{
    const TwistFrame f = TwistSetUp(human, local, global, a, b);
    const Skeleton& skeleton = *human.m_Skeleton;
    const Axes& axes = TwistAxes(skeleton, f.nb);
    float previous = 360.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        const TwistSplit s = TwistSplitOf(axes, local.m_X[f.nb].q);
        const float e = TwistAngleDegrees(s.sy);
        // previous starts at 360, above any angle measured, so the first pass cannot count as
        // growing. With a tolerance of 1, growth ends the loop only below 10 degrees.
        if (e < tolerance || (e < 10.0f * tolerance && e > previous))
            return;
        // Rebuilds swing times twist with sy set to zero, which is why y becomes tx * sz.
        local.m_X[f.nb].q = TwistFromMuscle(axes, float4{s.tx, s.tx * s.sz, s.sz, 1.0f});
        SkeletonPoseComputeGlobalQRecursive(skeleton, local, global, f.nb, f.nb);
        TwistRestore(human, f, local, global, true);
        previous = e;
    }
}

void HumanSolveLowerLimbTwist(const Human& human, SkeletonPose& local, SkeletonPose& global, int32_t a, int32_t b, int32_t n, float tolerance)
{
    const TwistFrame f = TwistSetUp(human, local, global, a, b);
    const Skeleton& skeleton = *human.m_Skeleton;
    const Axes& axesA = TwistAxes(skeleton, f.na);
    const Axes& axesB = TwistAxes(skeleton, f.nb);
    const float4 neutralA = quat::Normalize(quat::Mul(axesA.m_PreQ, quat::Conj(axesA.m_PostQ)));
    const float4 neutralB = quat::Normalize(quat::Mul(axesB.m_PreQ, quat::Conj(axesB.m_PostQ)));
    float previous = 360.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        const TwistSplit s = TwistSplitOf(axesB, local.m_X[f.nb].q);
        const float e = TwistAngleDegrees(s.tx);
        if (e < tolerance)
            return;
        if (i == 0)
        {
            local.m_X[f.na].q = neutralA;
            local.m_X[f.nb].q = neutralB;
            SkeletonPoseComputeGlobalQRecursive(skeleton, local, global, f.nb, f.na);
        }
        else
        {
            // The angle of pass 0 belongs to the pose that pass discarded, so growth is judged
            // from pass 2 on.
            if (i >= 2 && e > previous)
                return;
            local.m_X[f.nb].q = TwistFromMuscle(axesB, float4{0.0f, s.sy, s.sz, 1.0f});
            SkeletonPoseComputeGlobalQRecursive(skeleton, local, global, f.nb, f.nb);
        }
        TwistRestore(human, f, local, global, true);
        previous = e;
    }
}

void HumanDistributeTwist(const Human& human, SkeletonPose& local, SkeletonPose& global, int32_t a, int32_t b, const float4* factor)
{
    const TwistFrame f = TwistSetUp(human, local, global, a, b);
    const Skeleton& skeleton = *human.m_Skeleton;
    float4 v = NodeRotationToDoF(skeleton, local, f.na);
    // A factor of 0.5 turns a twist of 0.8 into 0.4; TwistRestore then moves the difference into
    // the child.
    v.x *= factor->x;
    DoFToNodeRotation(skeleton, local, v, f.na);
    TwistRestore(human, f, local, global, false);
}

void HumanApplyTwist(const Human& human, SkeletonPose& local, SkeletonPose& global)
{
    const float4 foreArm{human.m_ForeArmTwist, 0.0f, 0.0f, 0.0f};
    const float4 arm{human.m_ArmTwist, 0.0f, 0.0f, 0.0f};
    const float4 leg{human.m_LegTwist, 0.0f, 0.0f, 0.0f};
    const float4 upperLeg{human.m_UpperLegTwist, 0.0f, 0.0f, 0.0f};
    // The lower pair goes first: in the reverse order, twist handed from the upper arm to the
    // forearm would be shared on to the hand as well.
    HumanDistributeTwist(human, local, global, kLeftLowerArm, kLeftHand, &foreArm);
    HumanDistributeTwist(human, local, global, kLeftUpperArm, kLeftLowerArm, &arm);
    HumanDistributeTwist(human, local, global, kRightLowerArm, kRightHand, &foreArm);
    HumanDistributeTwist(human, local, global, kRightUpperArm, kRightLowerArm, &arm);
    HumanDistributeTwist(human, local, global, kLeftLowerLeg, kLeftFoot, &leg);
    HumanDistributeTwist(human, local, global, kLeftUpperLeg, kLeftLowerLeg, &upperLeg);
    HumanDistributeTwist(human, local, global, kRightLowerLeg, kRightFoot, &leg);
    HumanDistributeTwist(human, local, global, kRightUpperLeg, kRightLowerLeg, &upperLeg);
}
