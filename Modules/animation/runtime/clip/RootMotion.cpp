/*
 * Works out how far a clip moves the character between two sampled times, and places the humanoid
 * pose relative to that movement. EvaluateRootMotion takes a motion transform from the motion
 * curves or derives one from the root, expresses the root and feet relative to it, and turns the
 * change between the two samples into velocities. For looping clips, whole cycles are added and
 * the mismatch between the loop's ends can be spread over the cycle. EvaluatePose runs afterwards,
 * because it takes its root from that output.
 */
#include "Modules/animation/runtime/clip/RootMotion.h"

#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/clip/ClipTime.h"
#include "Modules/animation/runtime/clip/MotionOutput.h"
#include "Modules/animation/runtime/human/HumanPoseOps.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cmath>
#include <cstdlib>

namespace
{
xform RootMotionIdentity()
{
    xform x;
    x.t = float3{0.0f, 0.0f, 0.0f, 0.0f};
    x.q = float4{0.0f, 0.0f, 0.0f, 1.0f};
    x.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    return x;
}

// b relative to a without a's scale: {a.q^-1 (b.t - a.t), a.q^-1 b.q}, b's scale.
xform RootMotionRelative(const xform& a, const xform& b)
{
    const float4 conj = quat::Conj(a.q);
    const float4 t = quat::Rotate(conj, float4{b.t.x - a.t.x, b.t.y - a.t.y, b.t.z - a.t.z, 0.0f});
    xform out;
    out.t = float3{t.x, t.y, t.z, 0.0f};
    out.q = quat::Mul(conj, b.q);
    out.s = b.s;
    return out;
}

// InverseCompose(a, b) expresses a relative to b, so the identity relative to x is x's inverse.
// The calls below use the same argument order.
xform RootMotionInverse(const xform& x)
{
    return InverseCompose(RootMotionIdentity(), x);
}

// The share x of a correction: translation scaled, rotation's vector part scaled.
xform RootMotionPartial(const xform& c, float x)
{
    xform out;
    out.t = float3{c.t.x * x, c.t.y * x, c.t.z * x, 0.0f};
    // Scaling only the vector part scales the tangent of the half angle: share 0 is the identity
    // and 1 the whole correction, but half of a 90 degree turn comes out near 53 degrees.
    out.q = quat::Normalize(float4{c.q.x * x, c.q.y * x, c.q.z * x, c.q.w});
    out.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    return out;
}

// Reflects across the plane x = 0: the sideways translation flips, and so do turns about y and z,
// while turns about x stay.
xform RootMotionMirror(const xform& x)
{
    xform out = x;
    out.t.x = -x.t.x;
    out.q = float4{x.q.x, -x.q.y, -x.q.z, x.q.w};
    return out;
}

xform RootMotionMirrorGoal(const xform& x)
{
    xform out = RootMotionMirror(x);
    // Multiplying on the right adds a half turn about the goal's own y axis.
    out.q = quat::Normalize(quat::Mul(out.q, float4{0.0f, 1.0f, 0.0f, 0.0f}));
    return out;
}

// An integer count from a float, truncated; NaN gives 0 and the range is bounded.
int32_t RootMotionCycles(float cycles)
{
    // Converting a float outside the range of int32_t is undefined. The bound also leaves room for
    // CycleXform to negate the count.
    if (!(std::fabs(cycles) < 1e9f))
        return cycles != cycles ? 0 : cycles > 0.0f ? 1000000000 : -1000000000;
    return int32_t(cycles);
}

float RootMotionGuardedW(float w)
{
    return std::fabs(w) < 1e-6f ? 1e-6f : w;
}

// The rotation about the vertical axis by degrees, half angle clamped below a quarter turn.
float4 RootMotionOrientationOffset(float degrees)
{
    float radians = degrees * 0.017453292f;
    // Wraps to the nearest equivalent turn, so 270 degrees becomes -90. Infinity skips this, since
    // its remainder is NaN, and is caught by the clamp; NaN ends as no rotation.
    if (std::isfinite(radians))
        radians = std::remainder(radians, 6.2831853f);
    float half = radians * 0.5f;
    half = half > 1.5707954f ? 1.5707954f : half < -1.5707954f ? -1.5707954f : half;
    if (half != half)
        half = 0.0f;
    return float4{0.0f, muscle::Sin(half), 0.0f, muscle::Cos(half)};
}

float RootMotionLowest(float y, const xform& leftFoot, const xform& rightFoot)
{
    return std::fmin(y, std::fmin(leftFoot.t.y, rightFoot.t.y));
}
} // namespace

xform SelectXform(bool flag, const xform& a, const xform& b)
{
    return flag ? a : b;
}

// A count of 0 or below gives the identity. For n = 5 the result takes d, skips d squared, then
// takes d to the fourth.
xform XformPower(const xform& d, int32_t n)
{
    xform result = RootMotionIdentity();
    xform base = d;
    // Composition is associative: square and multiply.
    for (uint32_t k = n <= 0 ? 0u : uint32_t(n); k != 0; k >>= 1)
    {
        if (k & 1u)
            result = Compose(result, base);
        // The last round skips the squaring, whose result would not be used.
        if (k > 1u)
            base = Compose(base, base);
    }
    return result;
}

// Moves x by whole passes through the clip. When the clip travels from z = 0 to z = 2 without
// turning, 3 cycles at positive speed add 6 to z and -3 cycles subtract 6.
xform CycleXform(const xform& x, const xform& start, const xform& stop, float cycles, float speed)
{
    const int32_t n = RootMotionCycles(cycles);
    if (n == 0)
        return x;
    // A negative speed and a negative count each reverse the travel; together they cancel.
    const bool backward = (speed < 0.0f) != (n < 0);
    const xform& first = backward ? stop : start;
    const xform& second = backward ? start : stop;
    xform d;
    // Builds the d for which d composed with first gives second, which is why the rotated start is
    // subtracted from the end position.
    d.q = quat::Mul(second.q, quat::Conj(first.q));
    const float4 moved = quat::Rotate(d.q, float4{first.t.x, first.t.y, first.t.z, 0.0f});
    d.t = float3{second.t.x - moved.x, second.t.y - moved.y, second.t.z - moved.z, 0.0f};
    d.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    return Compose(XformPower(d, n < 0 ? -n : n), x);
}

// The offset rotation turns only x's orientation, not its position. Baked channels are overwritten
// last, so the reference wins over the offsets.
xform ApplyMotionOffset(const xform& x, const float4& offsetT, const float4& offsetQ, const xform& reference, bool bakeQ, bool bakeY, bool bakeXZ)
{
    xform out = x;
    out.t = float3{x.t.x + offsetT.x, x.t.y + offsetT.y, x.t.z + offsetT.z, x.t.w};
    out.q = quat::Normalize(quat::Mul(offsetQ, x.q));
    if (bakeQ)
        out.q = reference.q;
    if (bakeY)
        out.t.y = reference.t.y;
    if (bakeXZ)
    {
        out.t.x = reference.t.x;
        out.t.z = reference.t.z;
    }
    return out;
}

float4 RootMotionYaw(const float4& q)
{
    const float4 u = quat::Rotate(q, float4{0.0f, 1.0f, 0.0f, 0.0f});
    const float length = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    // The shortest rotation, before normalising, that brings the tilted up axis u back to
    // vertical. Applied after q it removes the tilt and leaves the heading: a pure 90 degree tilt
    // about x yields the identity.
    const float4 r{-u.z, 0.0f, u.x, u.y + length};
    const float4 yaw = quat::Mul(r, q);
    // An up axis pointing straight down makes r zero, so no heading can be derived and the
    // identity stands in.
    if (yaw.x * yaw.x + yaw.y * yaw.y + yaw.z * yaw.z + yaw.w * yaw.w <= 1e-30f)
        return float4{0.0f, 0.0f, 0.0f, 1.0f};
    return quat::Normalize(yaw);
}

void ClipMuscleConstant::EvaluateRootMotion(const ClipMuscleInput& input, const float* previous, const float* current, MotionOutput& out,
    bool humanFlag) const
{
    const bool hasMotion = HasMotionCurves();
    const bool useRoot = HasRootCurves() || humanFlag;
    out.Reset();
    if (!useRoot && !hasMotion)
        return;
    // Mirroring asked for by both the clip and the input cancels out.
    const bool mirror = input.m_Mirror != m_Mirror;

    const bool negative = input.m_Time < 0.0f;
    const float cycleOffset = m_CycleOffset + input.m_CycleOffset;
    float u = 0.0f, c = 0.0f, uPrevious = 0.0f, cPrevious = 0.0f;
    // Only the cycle position and count are needed; the returned seconds are dropped because both
    // sets of values are already sampled.
    ComputeClipTime(m_LoopTime, u, c, negative, input.m_Time, m_StartTime, m_StopTime, cycleOffset, input.m_Speed);
    ComputeClipTime(m_LoopTime, uPrevious, cPrevious, negative, input.m_PreviousTime, m_StartTime, m_StopTime, cycleOffset, input.m_Speed);

    const xform rootPrevious = GetRootX(previous);
    const xform root = GetRootX(current);
    xform left = RootMotionIdentity(), right = left, leftPrevious = left, rightPrevious = left;
    if (humanFlag)
    {
        leftPrevious = GetGoalX(previous, 0);
        rightPrevious = GetGoalX(previous, 1);
        left = GetGoalX(current, 0);
        right = GetGoalX(current, 1);
    }

    // Start, stop, previous and current motion.
    xform S, E, MPrevious, M;
    if (hasMotion)
    {
        S = GetMotionStartX();
        E = GetMotionStopX();
        MPrevious = GetMotionX(previous);
        M = GetMotionX(current);
    }
    else
    {
        S = GetRootStartX();
        E = GetRootStopX();
        MPrevious = rootPrevious;
        M = root;
        // Only the heading goes into the motion. Since the root is later expressed relative to it,
        // the tilt stays in the root transform.
        for (xform* x : {&S, &E, &MPrevious, &M})
            x->q = RootMotionYaw(x->q);
        if (humanFlag && m_HeightFromFeet)
        {
            // Foot goals are stored relative to the root, so each is composed with its root before
            // heights are compared.
            S.t.y = RootMotionLowest(S.t.y, Compose(m_StartX, m_LeftFootStartX), Compose(m_StartX, m_RightFootStartX));
            // The delta pose's goal leads from the foot at the stop to the foot at the start, so
            // composing the start foot with its inverse recovers the stop foot.
            E.t.y = RootMotionLowest(E.t.y, Compose(m_StopX, Compose(m_LeftFootStartX, RootMotionInverse(m_DeltaPose.m_GoalArray[0].m_X))),
                Compose(m_StopX, Compose(m_RightFootStartX, RootMotionInverse(m_DeltaPose.m_GoalArray[1].m_X))));
            MPrevious.t.y = RootMotionLowest(MPrevious.t.y, Compose(rootPrevious, leftPrevious), Compose(rootPrevious, rightPrevious));
            M.t.y = RootMotionLowest(M.t.y, Compose(root, left), Compose(root, right));
        }
        float4 offsetT{0.0f, m_Level, 0.0f, 0.0f};
        float4 offsetQ = RootMotionOrientationOffset(m_OrientationOffsetY);
        // Shifts the heights so that the start lands on m_Level: a start of 0.9 with level 0 gives
        // an offset of -0.9.
        if (m_KeepOriginalPositionY)
            offsetT.y = m_Level - S.t.y;
        if (m_KeepOriginalPositionXZ)
        {
            offsetT.x = -S.t.x;
            offsetT.z = -S.t.z;
        }
        // Cancels the start's heading, leaving the start facing along the orientation offset
        // alone. The offsets must be taken before S is changed below.
        if (m_KeepOriginalOrientation)
            offsetQ = quat::Mul(offsetQ, quat::Conj(S.q));
        // S comes first because the others use the adjusted S as their reference. Passing S as its
        // own reference makes a horizontal bake keep its position from before the offset.
        S = ApplyMotionOffset(S, offsetT, offsetQ, S, false, false, m_LoopBlendPositionXZ);
        for (xform* x : {&E, &M, &MPrevious})
            *x = ApplyMotionOffset(*x, offsetT, offsetQ, S, m_LoopBlendOrientation, m_LoopBlendPositionY, m_LoopBlendPositionXZ);
        out.m_RootXZWeight = m_LoopBlendPositionXZ ? 0.0f : 1.0f;
    }

    // The root relative to the motion.
    xform R = RootMotionRelative(M, root);
    xform RPrevious = RootMotionRelative(MPrevious, rootPrevious);

    if (m_LoopTime && m_LoopBlend)
    {
        // Spread the mismatch between the loop's ends over the cycle.
        const xform startRelative = RootMotionRelative(S, m_StartX);
        const xform stopRelative = RootMotionRelative(E, m_StopX);
        // Composed onto the root at the stop, this gives the root at the start. The share grows
        // with u from nothing to all of it, so the end of a cycle meets its beginning.
        const xform correction = RootMotionRelative(stopRelative, startRelative);
        R = Compose(R, RootMotionPartial(correction, u));
        RPrevious = Compose(RPrevious, RootMotionPartial(correction, uPrevious));
        if (humanFlag)
        {
            const xform& leftDelta = m_DeltaPose.m_GoalArray[0].m_X;
            const xform& rightDelta = m_DeltaPose.m_GoalArray[1].m_X;
            left = Compose(left, RootMotionPartial(leftDelta, u));
            right = Compose(right, RootMotionPartial(rightDelta, u));
            leftPrevious = Compose(leftPrevious, RootMotionPartial(leftDelta, uPrevious));
            rightPrevious = Compose(rightPrevious, RootMotionPartial(rightDelta, uPrevious));
        }
    }
    if (humanFlag)
    {
        // Moves the feet from root space into motion space. This follows the loop correction
        // because the foot corrections apply in root space.
        left = Compose(R, left);
        right = Compose(R, right);
        leftPrevious = Compose(RPrevious, leftPrevious);
        rightPrevious = Compose(RPrevious, rightPrevious);
    }

    // The step.
    xform delta = RootMotionIdentity();
    // Carries M over the cycles completed within the step. Going from 0.9 to 1.1 in a clip
    // travelling 2 units, the samples are 1.8 and 0.2; one added cycle makes 2.2, a step of 0.4
    // instead of -1.6.
    if (m_LoopTime)
        delta = InverseCompose(CycleXform(M, S, E, std::trunc(c - cPrevious), input.m_Speed), MPrevious);
    else if (input.m_Time != input.m_PreviousTime)
        delta = RootMotionRelative(MPrevious, M);
    {
        const float w = RootMotionGuardedW(delta.q.w);
        // Dividing by w leaves the rotation the same but makes w positive, as
        // SetAngularVelocityFromDelta requires.
        float4 q{delta.q.x / w, delta.q.y / w, delta.q.z / w, 1.0f};
        if (useRoot && !hasMotion)
        {
            if (m_LoopBlendPositionY)
                delta.t.y = 0.0f;
            if (m_LoopBlendPositionXZ)
                delta.t.x = delta.t.z = 0.0f;
            // Motion derived from the root may turn only about the vertical axis.
            q.x = q.z = 0.0f;
            if (m_LoopBlendOrientation)
                q.y = 0.0f;
        }
        delta.q = quat::Normalize(q);
    }

    // Done after the step, which adds its own cycles and would otherwise count them twice. Speed 0
    // leaves the direction to the sign of c.
    if (m_LoopTime && input.m_AccumulateCycles)
        M = CycleXform(M, S, E, std::trunc(c), 0.0f);

    // Mirrors once the step is known, so MPrevious needs no mirroring. Each mirrored foot then
    // belongs to the other side, hence the swaps.
    if (humanFlag && mirror)
    {
        for (xform* x : {&S, &E, &M, &R, &delta})
            *x = RootMotionMirror(*x);
        for (xform* x : {&left, &right, &leftPrevious, &rightPrevious})
            *x = RootMotionMirrorGoal(*x);
        std::swap(left, right);
        std::swap(leftPrevious, rightPrevious);
    }

    const float speed = std::fabs(input.m_Speed);
    // Must precede the velocity calls below. A normalized step of 0.25 in a 2 second range at
    // speed 0.5 took 1 second; speed 0 gives 0, and with it zero velocities.
    out.m_DeltaTime = speed == 0.0f ? 0.0f : (input.m_Time - input.m_PreviousTime) * (m_StopTime - m_StartTime) / speed;
    out.SetVelocitiesFromDeltaX(delta);
    out.m_RootX = R;
    out.m_RootX.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    out.m_LeftFootX = left;
    out.m_RightFootX = right;
    if (input.m_RelativeToStart)
    {
        // Relative output puts the start at the identity, and the current and stop transforms are
        // measured from it.
        out.m_MotionX = InverseCompose(M, S);
        out.m_MotionStartX = RootMotionIdentity();
        out.m_MotionStopX = InverseCompose(E, S);
    }
    else
    {
        out.m_MotionX = M;
        out.m_MotionStartX = S;
        out.m_MotionStopX = E;
    }
    if (humanFlag && std::isnormal(out.m_DeltaTime))
    {
        // Speeds are magnitudes: a step played backwards (a negative delta time) moves
        // the feet as fast as the same step played forwards.
        const float dt = std::fabs(out.m_DeltaTime);
        const auto footStep = [&](const xform& before, const xform& now, xform& velocityX, float& speedT, float& speedQ) {
            // The delta brings the current foot into the previous step's motion space, so a
            // planted foot compares equal to its earlier place and has a speed near 0.
            velocityX = InverseCompose(Compose(delta, now), before);
            const xform& d = velocityX;
            speedT = std::sqrt(d.t.x * d.t.x + d.t.y * d.t.y + d.t.z * d.t.z) / dt;
            const float w = RootMotionGuardedW(d.q.w);
            const float ax = 2.0f * std::atan(d.q.x / w), ay = 2.0f * std::atan(d.q.y / w), az = 2.0f * std::atan(d.q.z / w);
            speedQ = std::sqrt(ax * ax + ay * ay + az * az) / dt;
        };
        footStep(leftPrevious, left, out.m_LeftFootVelocityX, out.m_LeftFootSpeedT, out.m_LeftFootSpeedQ);
        footStep(rightPrevious, right, out.m_RightFootVelocityX, out.m_RightFootSpeedT, out.m_RightFootSpeedQ);
    }
}

// Expects the motion that EvaluateRootMotion produced for the same input, whose root is already
// loop-corrected and mirrored.
void ClipMuscleConstant::EvaluatePose(const ClipMuscleInput& input, const float* current, const MotionOutput& motion, HumanPose& pose) const
{
    float u = 0.0f, c = 0.0f;
    ComputeClipTime(m_LoopTime, u, c, input.m_Time < 0.0f, input.m_Time, m_StartTime, m_StopTime, m_CycleOffset + input.m_CycleOffset, input.m_Speed);
    GetHumanPose(current, pose);
    if (m_LoopTime && m_LoopBlend)
    {
        HumanPose share;
        // The share of the delta pose grows with u, matching the correction applied to the root
        // and feet.
        HumanPoseWeight(share, m_DeltaPose, u);
        HumanPoseAdd(pose, pose, share);
    }
    // Mirroring follows the loop blend because the delta pose is stored unmirrored.
    if (input.m_Mirror != m_Mirror)
        HumanPoseMirror(pose);
    // Assigned after the mirroring, as this root has been mirrored already. The goals then move
    // from root space into the root's own parent space.
    pose.m_RootX = motion.m_RootX;
    for (HumanGoal& goal : pose.m_GoalArray)
        goal.m_X = Compose(pose.m_RootX, goal.m_X);
}
