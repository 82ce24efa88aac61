/*
 * Converts between a skeleton pose and a human pose in both directions. HumanRetargetFrom fits
 * muscles and translation offsets to a pose step by step, then measures the root and goals;
 * HumanRetargetTo turns them back into local transforms. Both define the root as the body frame,
 * made of the body orientation and the centre of mass, and store distances divided by the human's
 * scale. While fitting, a holds the source's global pose and stays fixed, c is the local pose
 * being solved, b its global counterpart and d scratch. The steps share these poses, so each
 * depends on what the ones before it left there.
 */
#include "Modules/animation/runtime/human/HumanRetarget.h"

#include "Modules/animation/runtime/human/HumanBody.h"
#include "Modules/animation/runtime/human/LimbSolvers.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/human/TwistSolvers.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cmath>

namespace
{
float4 RetargetSub(const float3& a, const float3& b)
{
    return float4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

float4 RetargetMulRcp(const float4& v, const float3& s)
{
    const float4 r = ScaleReciprocal(float4{s.x, s.y, s.z, 1.0f});
    return float4{v.x * r.x, v.y * r.y, v.z * r.z, 0.0f};
}

// A negative bone, such as a missing parent, passes through as -1, so callers need one test for
// both no bone and no node.
int32_t RetargetNode(const Human& human, int32_t bone)
{
    return bone < 0 ? -1 : human.m_HumanBoneIndex[bone];
}

// Null when the bone has no node or the node has no axes.
const Axes* RetargetAxes(const Human& human, int32_t bone)
{
    const int32_t node = RetargetNode(human, bone);
    if (node < 0)
        return nullptr;
    const int32_t id = human.m_Skeleton->m_Node[node].m_AxesId;
    return id < 0 ? nullptr : &human.m_Skeleton->m_AxesArray[id];
}

// Meant for goals 0 and 1 only: any goal other than 0 reads the right foot. Without axes the
// length is 0 and the goal stays at the foot node.
float RetargetFootLength(const Human& human, int32_t goal)
{
    const Axes* axes = RetargetAxes(human, goal == 0 ? kLeftFoot : kRightFoot);
    return axes != nullptr ? axes->m_Length : 0.0f;
}

// Leaves the root and goal transforms of the destination alone, which HumanRetargetTo relies on,
// as it sets them before copying.
void RetargetCopyValues(HumanPose& to, const HumanPose& from)
{
    for (int32_t i = 0; i < kLastDoF; ++i)
        to.m_DoFArray[i] = from.m_DoFArray[i];
    for (int32_t i = 0; i < kLastHandDoF; ++i)
    {
        to.m_LeftHandPose.m_DoFArray[i] = from.m_LeftHandPose.m_DoFArray[i];
        to.m_RightHandPose.m_DoFArray[i] = from.m_RightHandPose.m_DoFArray[i];
    }
    for (int32_t i = 0; i < kLastTDoF; ++i)
        to.m_TDoFArray[i] = from.m_TDoFArray[i];
}

xform RetargetScaled(const xform& x, float scale)
{
    xform out = x;
    out.t.x *= scale;
    out.t.y *= scale;
    out.t.z *= scale;
    return out;
}

void RetargetBones(const Human& human, const SkeletonPose& a, HumanPose& h, SkeletonPose& b, SkeletonPose& c, std::initializer_list<int32_t> pairs)
{
    // The list is flat, a bone followed by its stop bone, so its length must be even.
    for (auto it = pairs.begin(); it != pairs.end(); it += 2)
        HumanRetargetBone(human, a, h, b, c, *it, *(it + 1));
}

void RetargetTDoFs(const Human& human, const SkeletonPose& a, const float4* reference, HumanPose& h, SkeletonPose& c, SkeletonPose& b, bool measure,
    std::initializer_list<int32_t> tdofs)
{
    if (!measure)
        return;
    for (int32_t i : tdofs)
        HumanRetargetTDoF(i, human, a, reference, h, c, b);
}
} // namespace

// Goals 0 to 3 are left foot, right foot, left hand and right hand. The index is not checked.
const HumanGoalChain& HumanGoalChainOf(int32_t goal)
{
    static const HumanGoalChain kChains[kLastGoal] = {
        {kLeftFoot, kLeftUpperLeg, kLeftLowerLeg, kLeftFoot},
        {kRightFoot, kRightUpperLeg, kRightLowerLeg, kRightFoot},
        {kLeftHand, kLeftUpperArm, kLeftLowerArm, kLeftHand},
        {kRightHand, kRightUpperArm, kRightLowerArm, kRightHand},
    };
    return kChains[goal];
}

// Fits one bone's muscles, then lets the chain from stopBone down to the bone make up for what the
// muscles cannot express. The bone must have a node.
void HumanRetargetBone(const Human& human, const SkeletonPose& a, HumanPose& h, SkeletonPose& b, SkeletonPose& c, int32_t bone, int32_t stopBone)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    const int32_t n = RetargetNode(human, bone);
    const float4 v = NodeRotationToDoF(skeleton, c, n);
    float kept[3] = {0.0f, 0.0f, 0.0f};
    const float read[3] = {v.x, v.y, v.z};
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        // An axis without a muscle stays 0 in kept, so writing the angles back removes that part
        // of the rotation from c.
        const int32_t muscle = MuscleFromBone(bone, axis);
        if (muscle >= 0)
        {
            h.m_DoFArray[muscle] = read[axis];
            kept[axis] = h.m_DoFArray[muscle];
        }
    }
    DoFToNodeRotation(skeleton, c, float4{kept[0], kept[1], kept[2], 0.0f}, n);
    const int32_t stop = RetargetNode(human, stopBone);
    // The chain's globals are refreshed with the reduced rotation before the bone is aligned with
    // the source, and the locals are then taken back from b so that c holds the correction.
    // Stopping further up lets the parent share in it.
    SkeletonPoseComputeGlobalQRecursive(skeleton, c, b, n, stop);
    SkeletonPoseAlignBoneAxis(skeleton, a, b, n);
    SkeletonPoseComputeLocalQIterative(skeleton, b, c, n, stop);
}

// Turns the whole limb about its top joint so that its end lies in the direction of the source's
// end. The limb's length and bend are unchanged, so the end may still fall short of the source
// position or beyond it.
void HumanAimLimb(const Human& human, const SkeletonPose& a, SkeletonPose& b, SkeletonPose& c, int32_t endBone, int32_t topBone)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    const int32_t nk = RetargetNode(human, endBone), nj = RetargetNode(human, topBone);
    const float4 u = RetargetSub(a.m_X[nk].t, b.m_X[nj].t);
    const float4 d = RetargetSub(b.m_X[nk].t, b.m_X[nj].t);
    // The arc is a global rotation, so it multiplies from the left.
    b.m_X[nj].q = quat::Normalize(quat::Mul(LimbShortestArc(d, u), b.m_X[nj].q));
    // The top joint's new rotation goes into c first; the globals down to the end bone are then
    // rebuilt from c, which carries the turn to the joints below.
    SkeletonPoseComputeLocalIterative(skeleton, b, c, nj, nj);
    SkeletonPoseComputeGlobalRecursive(skeleton, c, b, nk, nj);
}

void HumanRetargetTDoF(int32_t i, const Human& human, const SkeletonPose& a, const float4* reference, HumanPose& h, SkeletonPose& c, SkeletonPose& b)
{
    // Set before the early return, so a bone without a node or a parent node reads as no offset.
    h.m_TDoFArray[i] = float4{0.0f, 0.0f, 0.0f, 0.0f};
    const Skeleton& skeleton = *human.m_Skeleton;
    const int32_t bone = BoneFromTDoF(i);
    const int32_t an = RetargetNode(human, bone), pn = RetargetNode(human, HumanBoneParent(bone));
    if (an < 0 || pn < 0)
        return;
    // The node's direct parent, which can differ from the node of the parent bone when other nodes
    // lie between them. The first places the node, the second is the frame the offset is measured
    // in.
    const int32_t parent = skeleton.m_Node[an].m_ParentId;
    if (parent >= 0)
    {
        SkeletonPoseComputeGlobalRecursive(skeleton, c, b, parent, -1);
        // Undoes the parent's transform, rotation first and then scale, so that c puts the node
        // exactly where the source has it. Bones solved afterwards start from that position.
        const float4 t = RetargetMulRcp(quat::Rotate(quat::Conj(b.m_X[parent].q), RetargetSub(a.m_X[an].t, b.m_X[parent].t)), b.m_X[parent].s);
        c.m_X[an].t = float3{t.x, t.y, t.z, 0.0f};
    }
    const float4 frame = quat::Conj(NodeRemovePostRotation(human, pn, b.m_X[pn].q));
    const float4 offset = RetargetMulRcp(quat::Rotate(frame, RetargetSub(a.m_X[an].t, b.m_X[pn].t)), b.m_X[pn].s);
    const float4& r = reference[i];
    const float inverseScale = 1.0f / human.m_Scale;
    // Stores the departure from the reference in units of the human's scale: an offset of 0.30
    // against a reference of 0.28 at scale 0.8 gives 0.025. HumanApplyTDoF multiplies by the scale
    // again and gets 0.02.
    h.m_TDoFArray[i] = float4{(offset.x - r.x) * inverseScale, (offset.y - r.y) * inverseScale, (offset.z - r.z) * inverseScale, offset.w - r.w};
}

// Moves the bones by the stored offsets, in the frame HumanRetargetTDoF measured them in. The
// global pose serves as scratch and is not consistent afterwards, so it has to be recomputed
// before use.
void HumanApplyTDoF(const Human& human, const HumanPose& h, const SkeletonPose& referenceLocal, SkeletonPose& local, SkeletonPose& global)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    for (int32_t i = 0; i < kLastTDoF; ++i)
    {
        const int32_t bone = BoneFromTDoF(i);
        const int32_t an = RetargetNode(human, bone), pn = RetargetNode(human, HumanBoneParent(bone));
        if (an < 0 || pn < 0)
            continue;
        const int32_t grand = skeleton.m_Node[pn].m_ParentId;
        // Whatever lies above the parent bone cancels out when the result is made local again, so
        // the identity stands in for it and the chain up to the root need not be computed.
        if (grand >= 0)
            global.m_X[grand] = xformIdentity();
        // Starting from the reference translation keeps a second call on the same pose from adding
        // the offset twice.
        local.m_X[an].t = referenceLocal.m_X[an].t;
        SkeletonPoseComputeGlobalRecursive(skeleton, local, global, an, pn);
        const float4& v = h.m_TDoFArray[i];
        const float3& s = global.m_X[pn].s;
        const float4 move = quat::Rotate(NodeRemovePostRotation(human, pn, global.m_X[pn].q),
            float4{human.m_Scale * v.x * s.x, human.m_Scale * v.y * s.y, human.m_Scale * v.z * s.z, 0.0f});
        global.m_X[an].t.x += move.x;
        global.m_X[an].t.y += move.y;
        global.m_X[an].t.z += move.z;
        // Only the moved node's local transform changes; its children keep theirs and follow it.
        SkeletonPoseComputeLocalIterative(skeleton, global, local, an, an);
    }
}

// Measures the offsets of the human's own rest pose with the same formula as HumanRetargetTDoF, so
// a pose at rest yields zero translations. The global pose is overwritten with the rest pose.
void HumanReferenceTDoF(const Human& human, SkeletonPose& global, float4 reference[kLastTDoF])
{
    SkeletonPoseComputeGlobal(*human.m_Skeleton, *human.m_SkeletonPose, global);
    for (int32_t i = 0; i < kLastTDoF; ++i)
    {
        const int32_t bone = BoneFromTDoF(i);
        const int32_t an = RetargetNode(human, bone), pn = RetargetNode(human, HumanBoneParent(bone));
        if (an < 0 || pn < 0)
        {
            reference[i] = float4{0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        const float4 frame = quat::Conj(NodeRemovePostRotation(human, pn, global.m_X[pn].q));
        reference[i] = RetargetMulRcp(quat::Rotate(frame, RetargetSub(global.m_X[an].t, global.m_X[pn].t)), global.m_X[pn].s);
    }
}

void HumanCopyBoneRotation(const Human& human, const SkeletonPose& source, SkeletonPose& target, SkeletonPose& local, int32_t bone)
{
    const int32_t n = RetargetNode(human, bone);
    target.m_X[n].q = source.m_X[n].q;
    // Converts this one node against its parent in target, whose global rotation must already be
    // current.
    SkeletonPoseComputeLocalQIterative(*human.m_Skeleton, target, local, n, n);
}

void HumanRetargetFrom(const Human& human, const SkeletonPose& pose, HumanPose& h, SkeletonPose& a, SkeletonPose& b, SkeletonPose& c, SkeletonPose& d,
    const float4* reference)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    const SkeletonPose& rest = *human.m_SkeletonPose;
    // Without translation freedom or reference offsets, the calls to RetargetTDoFs below do
    // nothing and h keeps the translations it came with.
    const bool measure = human.m_HasTDoF && reference != nullptr;

    SkeletonPoseComputeGlobal(skeleton, pose, a);
    SkeletonPoseCopy(a, b);
    SkeletonPoseCopy(pose, c);
    // Nodes without axes cannot be driven by muscles, so they take their rest rotation relative to
    // the parent. Node 0 has no parent and is skipped. The loop counts on parents coming before
    // children, since it reads the parent's updated rotation.
    for (uint32_t i = 1; i < skeleton.m_Count; ++i)
        if (skeleton.m_Node[i].m_AxesId == -1)
            b.m_X[i].q = quat::Mul(b.m_X[skeleton.m_Node[i].m_ParentId].q, rest.m_X[i].q);
    // Nodes with axes kept their global rotation in b, so their new locals absorb what their
    // neighbours gave up.
    SkeletonPoseComputeLocalQ(skeleton, b, c);

    if (measure)
    {
        c.m_X[0] = xformIdentity();
        c.m_X[0].s.w = 1.0f;
        // With node 0 at the identity, the source's global hips transform can serve as the local
        // one, giving c a known base for the positions measured next.
        c.m_X[RetargetNode(human, kHips)] = a.m_X[RetargetNode(human, kHips)];
    }
    // The measurements are split into batches between the solves because each one rebuilds globals
    // from c, which the solves keep changing.
    RetargetTDoFs(human, a, reference, h, c, b, measure, {5, 9, 0, 1, 2, 13, 17});
    for (int32_t shoulder : {kLeftShoulder, kRightShoulder})
        if (RetargetNode(human, shoulder) >= 0)
            HumanRetargetBone(human, a, h, b, c, shoulder, shoulder);
    RetargetTDoFs(human, a, reference, h, c, b, measure, {14, 18});
    // Shoulders are optional. With one present it takes up part of the arm's correction; without
    // it the upper arm is its own stop.
    HumanRetargetBone(human, a, h, b, c, kLeftUpperArm, RetargetNode(human, kLeftShoulder) >= 0 ? kLeftShoulder : kLeftUpperArm);
    HumanRetargetBone(human, a, h, b, c, kRightUpperArm, RetargetNode(human, kRightShoulder) >= 0 ? kRightShoulder : kRightUpperArm);
    RetargetBones(human, a, h, b, c, {kLeftUpperLeg, kLeftUpperLeg, kRightUpperLeg, kRightUpperLeg});
    RetargetTDoFs(human, a, reference, h, c, b, measure, {6, 10, 15, 19});
    RetargetBones(human, a, h, b, c,
        {kLeftLowerArm, kLeftUpperArm, kRightLowerArm, kRightUpperArm, kLeftLowerLeg, kLeftUpperLeg, kRightLowerLeg, kRightUpperLeg});
    HumanSolveUpperLimbTwist(human, c, d, kLeftUpperArm, kLeftLowerArm, 10, 0.1f);
    HumanSolveUpperLimbTwist(human, c, d, kRightUpperArm, kRightLowerArm, 10, 0.1f);
    HumanSolveUpperLimbTwist(human, c, d, kLeftUpperLeg, kLeftLowerLeg, 10, 0.1f);
    HumanSolveUpperLimbTwist(human, c, d, kRightUpperLeg, kRightLowerLeg, 10, 0.1f);
    // Going to muscles and back leaves c with what h can express, so the aiming below corrects for
    // the loss as well.
    HumanSkeletonPoseToDoF(human, c, h);
    HumanDoFToSkeletonPose(human, h, c);
    RetargetTDoFs(human, a, reference, h, c, b, measure, {7, 11, 16, 20});
    // Aiming reads b, which has been out of date since c was rewritten.
    SkeletonPoseComputeGlobal(skeleton, c, b);
    HumanAimLimb(human, a, b, c, kLeftFoot, kLeftUpperLeg);
    HumanAimLimb(human, a, b, c, kRightFoot, kRightUpperLeg);
    HumanAimLimb(human, a, b, c, kLeftHand, kLeftUpperArm);
    HumanAimLimb(human, a, b, c, kRightHand, kRightUpperArm);
    // Hands, feet and head take the source's global rotation directly, after aiming has moved the
    // bones above them. The lower limb twist solves follow because they work on these end
    // rotations.
    for (int32_t bone : {kLeftHand, kRightHand, kLeftFoot, kRightFoot, kHead})
    {
        const int32_t n = RetargetNode(human, bone);
        b.m_X[n].q = a.m_X[n].q;
        SkeletonPoseComputeLocalQIterative(skeleton, b, c, n, n);
    }
    HumanSolveLowerLimbTwist(human, c, d, kLeftLowerArm, kLeftHand, 5, 0.1f);
    HumanSolveLowerLimbTwist(human, c, d, kRightLowerArm, kRightHand, 5, 0.1f);
    HumanSolveLowerLimbTwist(human, c, d, kLeftLowerLeg, kLeftFoot, 5, 0.1f);
    HumanSolveLowerLimbTwist(human, c, d, kRightLowerLeg, kRightFoot, 5, 0.1f);
    RetargetTDoFs(human, a, reference, h, c, b, measure, {3, 4, 8, 12});
    HumanSkeletonPoseToDoF(human, c, h);

    // Rebuilds the pose from h alone on the rest skeleton, as HumanRetargetTo will. The body frame
    // is measured on this rebuilt pose, not on the source, so that both directions agree on where
    // it sits relative to the hips.
    SkeletonPoseCopy(rest, c);
    HumanDoFToSkeletonPose(human, h, c);
    if (human.m_HasTDoF)
        HumanApplyTDoF(human, h, rest, c, d);
    SkeletonPoseComputeGlobal(skeleton, c, b);
    const float4 r = HumanBodyOrientation(human, b);
    const float4 centre = HumanCenterOfMass(human, b);

    const int32_t hips = RetargetNode(human, kHips);
    xform body;
    body.t = float3{centre.x, centre.y, centre.z, 0.0f};
    body.q = r;
    body.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    const xform& bh = b.m_X[hips];
    xform relative;
    // The body frame as seen from the rebuilt hips. Composed onto the source's hips, it gives the
    // root in the source's space.
    const float4 rt = RetargetMulRcp(quat::Rotate(quat::Conj(bh.q), RetargetSub(body.t, bh.t)), bh.s);
    relative.t = float3{rt.x, rt.y, rt.z, 0.0f};
    relative.q = quat::Mul(quat::Conj(bh.q), r);
    relative.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    xform root = Compose(a.m_X[hips], relative);
    root.s = float3{1.0f, 1.0f, 1.0f, 1.0f};

    const float inverseScale = 1.0f / human.m_Scale;
    const float4 rootConj = quat::Conj(root.q);
    for (int32_t g = 0; g < kLastGoal; ++g)
    {
        const int32_t n = RetargetNode(human, HumanGoalChainOf(g).goalBone);
        xform goal;
        goal.t = a.m_X[n].t;
        goal.q = NodeApplyPostRotation(human, n, a.m_X[n].q);
        // Foot goals move from the foot node along the goal's x axis by the foot length;
        // HumanRetargetTo steps back by the same distance.
        if (g < 2)
        {
            const float4 toe = quat::Rotate(goal.q, float4{RetargetFootLength(human, g), 0.0f, 0.0f, 0.0f});
            goal.t.x += toe.x;
            goal.t.y += toe.y;
            goal.t.z += toe.z;
        }
        const float4 t = quat::Rotate(rootConj, RetargetSub(goal.t, root.t));
        xform& out = h.m_GoalArray[g].m_X;
        // Goals are stored relative to the root and divided by the scale: a goal 0.45 away at
        // scale 0.9 is stored as 0.5.
        out.t = float3{t.x * inverseScale, t.y * inverseScale, t.z * inverseScale, goal.t.w - root.t.w};
        out.q = quat::Mul(rootConj, goal.q);
        out.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    }
    // Scaled only after the loop, which still needed the root position in the source's own units.
    root.t.x *= inverseScale;
    root.t.y *= inverseScale;
    root.t.z *= inverseScale;
    h.m_RootX = root;
}

// Writes the placed root and goals to w and the resulting pose to local. With a second pose, h
// still decides the root and the hips placement, while the goals and final muscles come from the
// second.
void HumanRetargetTo(const Human& human, const HumanPose& h, const HumanPose* second, const xform& x, HumanPose& w, SkeletonPose& local,
    SkeletonPose& global)
{
    const Skeleton& skeleton = *human.m_Skeleton;
    const SkeletonPose& rest = *human.m_SkeletonPose;
    w.m_RootX = Compose(x, RetargetScaled(h.m_RootX, human.m_Scale));
    const HumanPose& goals = second != nullptr ? *second : h;
    for (int32_t g = 0; g < kLastGoal; ++g)
    {
        // Root and goals are each composed with x directly, so the goals are taken as relative to
        // x and not to the root.
        xform goal = Compose(x, RetargetScaled(goals.m_GoalArray[g].m_X, human.m_Scale));
        if (g < 2)
        {
            // Scaled by the goal's own scale as well, since composing with x may have changed it.
            const float4 back = quat::Rotate(goal.q, float4{-RetargetFootLength(human, g) * goal.s.x, 0.0f, 0.0f, 0.0f});
            goal.t.x += back.x;
            goal.t.y += back.y;
            goal.t.z += back.z;
        }
        w.m_GoalArray[g].m_X = goal;
    }
    RetargetCopyValues(w, h);

    SkeletonPoseCopy(rest, local);
    // Works on w, so the caller's h stays as it was.
    HumanPoseMergeMissingBoneDoF(human, w);
    HumanDoFToSkeletonPose(human, w, local);
    if (human.m_HasTDoF)
        HumanApplyTDoF(human, w, rest, local, global);
    SkeletonPoseComputeGlobal(skeleton, local, global);
    // Moves the hips so that the body frame, not the hips, ends up at the origin under node 0. The
    // root transform then places the centre of mass.
    const float4 r = HumanBodyOrientation(human, global);
    const float4 c = HumanCenterOfMass(human, global);
    const int32_t hips = RetargetNode(human, kHips);
    const float4 rConj = quat::Conj(r);
    local.m_X[hips].q = quat::Mul(rConj, global.m_X[hips].q);
    const float4 t = quat::Rotate(rConj, float4{global.m_X[hips].t.x - c.x, global.m_X[hips].t.y - c.y, global.m_X[hips].t.z - c.z, 0.0f});
    local.m_X[hips].t = float3{t.x, t.y, t.z, 0.0f};
    local.m_X[hips].s = global.m_X[hips].s;
    // The muscles are replaced, but the body frame is not measured again, so the hips keep the
    // placement found for h.
    if (second != nullptr)
    {
        RetargetCopyValues(w, *second);
        HumanPoseMergeMissingBoneDoF(human, w);
        HumanDoFToSkeletonPose(human, w, local);
        if (human.m_HasTDoF)
            HumanApplyTDoF(human, w, rest, local, global);
    }
    // Node 0 gets the root last; the body was measured on a pose that started from the rest pose's
    // node 0. The global pose does not include this and must be recomputed by whoever needs it.
    local.m_X[0] = w.m_RootX;
}
