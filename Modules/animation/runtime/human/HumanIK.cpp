/*
 * Adjusts a pose so that the body looks at a target and the hands and feet reach their goals.
 * IKSolve turns the trunk, neck, head and eyes first, then solves limb positions and hints, and
 * last the hand and foot rotations. The local pose carries the result, while the global pose is a
 * working copy: IKTurn updates only the turned node there, and IKComputeGlobal brings the nodes
 * below it up to date. The global pose must match the local one on entry, because the look-at
 * steps read it before the first refresh.
 */
#include "Modules/animation/runtime/human/HumanIK.h"

#include "Modules/animation/runtime/human/HumanRetarget.h"
#include "Modules/animation/runtime/human/LimbSolvers.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/human/TwistSolvers.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cmath>

namespace
{
float4 IKV(const float3& t)
{
    return float4{t.x, t.y, t.z, 0.0f};
}

float4 IKSub(const float4& a, const float4& b)
{
    return float4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

float IKLength(const float4& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

float IKClamp01(float x)
{
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

// The shortest arc from a to b, unnormalised; false when it is (0, 0, 0, 0) (or not finite).
bool IKArc(const float4& a, const float4& b, float4& arc)
{
    // Cross product in x, y, z and dot plus the product of lengths in w. Perpendicular unit x and
    // y give (0, 0, 1, 1), which normalises to 90 degrees about z; opposite vectors cancel to all
    // zeros.
    arc = float4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x,
        a.x * b.x + a.y * b.y + a.z * b.z + std::sqrt((a.x * a.x + a.y * a.y + a.z * a.z) * (b.x * b.x + b.y * b.y + b.z * b.z))};
    const float squared = arc.x * arc.x + arc.y * arc.y + arc.z * arc.z + arc.w * arc.w;
    return squared > 1e-30f && std::isfinite(squared);
}

int32_t IKNode(const Human& human, int32_t bone)
{
    return human.m_HumanBoneIndex[bone];
}

bool IKMapped(const Human& human, int32_t bone)
{
    return human.m_HumanBoneIndex[bone] >= 0;
}

// Takes the eye offsets from the default pose, so animated eyes do not move the point. They are
// used as offsets in the head's space, and the head's own position stands in if either eye is
// unmapped.
float4 IKEyePoint(const Human& human, const SkeletonPose& g)
{
    const xform& head = g.m_X[IKNode(human, kHead)];
    if (!IKMapped(human, kLeftEye) || !IKMapped(human, kRightEye))
        return IKV(head.t);
    const float3& l = human.m_SkeletonPose->m_X[IKNode(human, kLeftEye)].t;
    const float3& r = human.m_SkeletonPose->m_X[IKNode(human, kRightEye)].t;
    const float4 mid{(l.x + r.x) * 0.5f * head.s.x, (l.y + r.y) * 0.5f * head.s.y, (l.z + r.z) * 0.5f * head.s.z, 0.0f};
    const float4 moved = quat::Rotate(head.q, mid);
    return float4{head.t.x + moved.x, head.t.y + moved.y, head.t.z + moved.z, 0.0f};
}

// Turns the bone in G by r and takes its local rotation from there.
void IKTurn(const Skeleton& skeleton, const float4& r, int32_t node, SkeletonPose& local, SkeletonPose& global)
{
    global.m_X[node].q = quat::Normalize(quat::Mul(r, global.m_X[node].q));
    SkeletonPoseComputeLocalQIterative(skeleton, global, local, node, node);
}

float4 IKSplat(float w)
{
    return float4{w, w, w, w};
}

// Keeps the target's distance but limits its angle from straight ahead, which is -y of the head's
// frame.
float4 IKClampTarget(const Human& human, const SkeletonPose& g, const float4& target, float c)
{
    const float4 h = NodeApplyPostRotation(human, IKNode(human, kHead), g.m_X[IKNode(human, kHead)].q);
    const float4 e = IKEyePoint(human, g);
    const float4 d = IKSub(target, e);
    const float dist = IKLength(d);
    const float4 v = quat::Rotate(h, float4{0.0f, -dist, 0.0f, 0.0f});
    // A target straight behind has no arc: (0, 0, 0, 0) goes on as it is and ends as the
    // point straight ahead.
    float4 q;
    q = IKArc(v, d, q) ? quat::Normalize(q) : float4{0.0f, 0.0f, 0.0f, 0.0f};
    if (q.w < 0.0f)
        q = float4{-q.x, -q.y, -q.z, -q.w};
    // Cosine of half the permitted turn: c 0 gives 0, no limit, and c 0.5 gives 0.707, a limit of
    // 90 degrees.
    const float k0 = muscle::Cos((1.0f - c) * 180.0f * 0.017453292f * 0.5f);
    if (q.w < k0)
    {
        // Past the limit the turn eases back to none instead of stopping: k grows from 0 at the
        // limit to 1 straight behind, so the gaze does not jump sides there. As q.w is not
        // negative, k0 is above 0 here.
        const float k = (k0 - q.w) / k0;
        q = float4{(1.0f - k) * q.x, (1.0f - k) * q.y, (1.0f - k) * q.z, k0 + k * (1.0f - k0)};
    }
    const float4 turned = quat::Rotate(q, v);
    return float4{e.x + turned.x, e.y + turned.y, e.z + turned.z, 0.0f};
}
} // namespace

// Finds where the gaze from p now lands at the target's distance, looking against axis, and takes
// the arc about the bone's origin from that point to the target. When no arc exists the bone is
// left unturned.
void HumanLookAtRotation(float4& rotation, const xform& x, const float4& p, const float4& h, const float4& axis, const float4& target, const float4& w)
{
    const float dist = IKLength(IKSub(target, p));
    const float4 look = quat::Rotate(h, float4{axis.x * dist, axis.y * dist, axis.z * dist, 0.0f});
    const float4 m = IKSub(p, look);
    const float4 origin = IKV(x.t);
    float4 r;
    if (!IKArc(IKSub(m, origin), IKSub(target, origin), r))
    {
        rotation = float4{0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    r = quat::Normalize(r);
    // Scaling x, y, z scales the tangent of the half angle, not the angle: weight 0.5 on a 90
    // degree arc gives about 53 degrees.
    rotation = quat::Normalize(float4{r.x * w.x, r.y * w.y, r.z * w.z, r.w});
}

void HumanSetGoalRotation(const Human& human, const float4& q, int32_t goal, SkeletonPose& local, SkeletonPose& global, SkeletonPose& scratch)
{
    const HumanGoalChain& chain = HumanGoalChainOf(goal);
    const int32_t n = IKNode(human, chain.goalBone);
    const int32_t parent = human.m_Skeleton->m_Node[n].m_ParentId;
    // q is a global rotation, so the parent's global rotation must be current. Only local is
    // written, and the global pose lags until its next refresh.
    local.m_X[n].q = quat::Normalize(quat::Mul(quat::Conj(global.m_X[parent].q), q));
    HumanSolveLowerLimbTwist(human, local, scratch, chain.middle, chain.end, 1, 0.05f);
}

void HumanGoalHintFromPose(float4& out, const Human& human, const SkeletonPose& g, int32_t goal)
{
    const HumanGoalChain& chain = HumanGoalChainOf(goal);
    const float4 mid = IKV(g.m_X[IKNode(human, chain.middle)].t);
    if (goal >= 2)
    {
        out = mid;
        return;
    }
    const int32_t end = IKNode(human, chain.end);
    const float4 q = NodeApplyPostRotation(human, end, g.m_X[end].q);
    // The foot frame's y axis, which the built-in description points backward in the reference
    // pose. Subtracting it puts the hint in front of the knee.
    const float4 y{2.0f * (q.x * q.y - q.w * q.z), 2.0f * (q.w * q.w + q.y * q.y) - 1.0f, 2.0f * (q.y * q.z + q.w * q.x), 0.0f};
    const float k = 0.25f * human.m_Scale;
    out = float4{mid.x - k * y.x, mid.y - k * y.y, mid.z - k * y.z, 0.0f};
}

namespace
{
// Brings G up to date with L from node up to stop, or for the whole pose (the plain form
// the chain conversions are measured and checked against).
template <bool WholePose>
void IKComputeGlobal(const Skeleton& skeleton, const SkeletonPose& L, SkeletonPose& G, int32_t node, int32_t stop)
{
    if constexpr (WholePose)
        SkeletonPoseComputeGlobal(skeleton, L, G);
    else
        SkeletonPoseComputeGlobalRecursive(skeleton, L, G, node, stop);
}

template <bool WholePose>
void IKSolve(const Human& human, const HumanPose& pose, SkeletonPose& L, SkeletonPose& G, SkeletonPose& S)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    const float4 weights{IKClamp01(pose.m_LookAtWeight.x), IKClamp01(pose.m_LookAtWeight.y), IKClamp01(pose.m_LookAtWeight.z),
        IKClamp01(pose.m_LookAtWeight.w)};
    const int32_t head = IKNode(human, kHead), spine = IKNode(human, kSpine), hips = IKNode(human, kHips);
    // Clamped once against the incoming head, before any bone turns, so the limit does not drift
    // as the body follows.
    const float4 target = pose.m_LookAtWeight.x > 0.0f ? IKClampTarget(human, G, pose.m_LookAtPosition, weights.x) : pose.m_LookAtPosition;
    const float4 upAxis{0.0f, 1.0f, 0.0f, 0.0f};

    if (pose.m_LookAtWeight.y > 0.0f)
    {
        const float y = weights.y;
        const bool chest = IKMapped(human, kChest), upper = chest && IKMapped(human, kUpperChest);
        const auto turnBody = [&](int32_t bone, float w) {
            const int32_t n = IKNode(human, bone);
            const float4 h = NodeApplyPostRotation(human, head, G.m_X[head].q);
            float4 r;
            HumanLookAtRotation(r, G.m_X[n], IKV(G.m_X[head].t), h, upAxis, target, IKSplat(w));
            IKTurn(skeleton, r, n, L, G);
        };
        // Each bone takes a share of what is left: at y 1 with all three mapped, the spine closes
        // about half the gap, the chest half of the rest and the upper chest the remainder.
        turnBody(kSpine, chest ? y * 0.5f : y);
        if (chest)
        {
            IKComputeGlobal<WholePose>(skeleton, L, G, head, spine);
            turnBody(kChest, upper ? y * 0.5f : y);
            if (upper)
            {
                IKComputeGlobal<WholePose>(skeleton, L, G, head, IKNode(human, kChest));
                turnBody(kUpperChest, y);
            }
        }
    }
    if (pose.m_LookAtWeight.z > 0.0f)
    {
        const float z = weights.z;
        IKComputeGlobal<WholePose>(skeleton, L, G, head, spine);
        if (IKMapped(human, kNeck))
        {
            const int32_t neck = IKNode(human, kNeck);
            float4 r;
            HumanLookAtRotation(r, G.m_X[neck], IKEyePoint(human, G), NodeApplyPostRotation(human, head, G.m_X[head].q), upAxis, target, IKSplat(z * 0.5f));
            IKTurn(skeleton, r, neck, L, G);
        }
        // The eye point sits off the head's pivot, so one turn moves it and misses the target;
        // repeating closes in. At z 0.5 each pass has weight 0.25, leaving roughly 0.75 cubed, or
        // 0.42, of a small angle.
        for (int32_t i = 0; i < 3; ++i)
        {
            float4 r;
            HumanLookAtRotation(r, G.m_X[head], IKEyePoint(human, G), NodeApplyPostRotation(human, head, G.m_X[head].q), upAxis, target, IKSplat(z * z));
            IKTurn(skeleton, r, head, L, G);
            IKComputeGlobal<WholePose>(skeleton, L, G, head, head);
        }
    }
    if (pose.m_LookAtWeight.w > 0.0f)
    {
        for (int32_t bone : {kLeftEye, kRightEye})
        {
            if (!IKMapped(human, bone))
                continue;
            const int32_t eye = IKNode(human, bone);
            IKComputeGlobal<WholePose>(skeleton, L, G, eye, spine);
            float4 r;
            // An eye looks along +x of its frame, hence the axis of -1. It turns about the very
            // point it looks from, so one pass is enough.
            HumanLookAtRotation(r, G.m_X[eye], IKV(G.m_X[eye].t), NodeApplyPostRotation(human, eye, G.m_X[eye].q), float4{-1.0f, 0.0f, 0.0f, 0.0f},
                target, IKSplat(weights.w));
            IKTurn(skeleton, r, eye, L, G);
        }
    }
    for (int32_t goal = 0; goal < kLastGoal; ++goal)
    {
        const HumanGoal& g = pose.m_GoalArray[goal];
        const HumanGoalChain& chain = HumanGoalChainOf(goal);
        const int32_t top = IKNode(human, chain.top), mid = IKNode(human, chain.middle), end = IKNode(human, chain.end);
        if (g.m_WeightT > 0.0f)
        {
            const float wt = IKClamp01(g.m_WeightT);
            IKComputeGlobal<WholePose>(skeleton, L, G, end, hips);
            const float3& e = G.m_X[end].t;
            const float4 reach{e.x + wt * (g.m_X.t.x - e.x), e.y + wt * (g.m_X.t.y - e.y), e.z + wt * (g.m_X.t.z - e.z), e.w + wt * (g.m_X.t.w - e.w)};
            const float stretch = wt * (goal < 2 ? human.m_LegStretch : human.m_ArmStretch);
            SkeletonLimbStretch(skeleton, top, mid, end, reach, stretch, L, G);
            // The stretch changes the limb in the local pose, so the chain must be refreshed
            // before the IK measures it.
            IKComputeGlobal<WholePose>(skeleton, L, G, end, top);
            SkeletonLimbIK(skeleton, top, mid, end, IKV(g.m_X.t), L, wt, G);
        }
        if (g.m_HintWeightT > 0.0f)
        {
            IKComputeGlobal<WholePose>(skeleton, L, G, end, top);
            SkeletonLimbHint(skeleton, top, mid, end, g.m_HintT, L, IKClamp01(g.m_HintWeightT), 0.05f, G);
        }
    }
    // Rotations wait until all limbs are placed, because a hand or foot rotation is stored
    // relative to a parent that the limb solve moves.
    for (int32_t goal = 0; goal < kLastGoal; ++goal)
    {
        const HumanGoal& g = pose.m_GoalArray[goal];
        if (!(g.m_WeightR > 0.0f))
            continue;
        const float wr = IKClamp01(g.m_WeightR);
        const HumanGoalChain& chain = HumanGoalChainOf(goal);
        const int32_t n = IKNode(human, chain.goalBone);
        IKComputeGlobal<WholePose>(skeleton, L, G, n, hips);
        const float4 c = NodeApplyPostRotation(human, n, G.m_X[n].q);
        float4 q = g.m_X.q;
        // q and -q are the same rotation; matching signs makes the blend take the shorter way. The
        // sum is shorter than unit length, so it is normalised.
        if (c.x * q.x + c.y * q.y + c.z * q.z + c.w * q.w < 0.0f)
            q = float4{-q.x, -q.y, -q.z, -q.w};
        q = quat::Normalize(float4{c.x + wr * (q.x - c.x), c.y + wr * (q.y - c.y), c.z + wr * (q.z - c.z), c.w + wr * (q.w - c.w)});
        HumanSetGoalRotation(human, NodeRemovePostRotation(human, n, q), goal, L, G, S);
    }
}
} // namespace

// On return, read local: global may lag behind it, as goal rotations are not written there.
void HumanSolveIK(const Human& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global, SkeletonPose& scratch)
{
    IKSolve<false>(human, pose, local, global, scratch);
}

void HumanSolveIKWholePose(const Human& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global, SkeletonPose& scratch)
{
    IKSolve<true>(human, pose, local, global, scratch);
}
