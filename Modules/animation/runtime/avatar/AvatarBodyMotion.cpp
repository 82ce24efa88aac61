/*
 * Turns a step's motion into the movement of the avatar and steadies its feet. AvatarComputeBodyX
 * corrects the step's delta against a pivot between the feet and writes the resulting body
 * transform to the workspace; AvatarIntegrateRootMotion then composes the delta into the avatar
 * transform. AvatarStabilizeFoot limits how fast a foot goal may move, reading the gap between
 * body and avatar transform as the step's movement, so it depends on the avatar transform not yet
 * being advanced. The pivot, its weight and the foot transforms live in AvatarMemory and link one
 * step to the next.
 */
#include "Modules/animation/runtime/avatar/AvatarBodyMotion.h"

#include <cmath>

namespace
{
float BodyMotionLength(const float4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float4 BodyMotionV(const float3& t)
{
    return float4{t.x, t.y, t.z, t.w};
}

// Gives one angle per axis as twice the arc tangent of the component over w. A quarter turn about
// y has y and w both 0.7071, so the result is 2 * atan(1) = 1.5708. A quaternion and its negative
// give the same ratios, so the same angles.
float4 BodyMotionAngles(const float4& r)
{
    const float w = std::fabs(r.w) < 1e-6f ? 1e-6f : r.w;
    return float4{2.0f * std::atan(r.x / w), 2.0f * std::atan(r.y / w), 2.0f * std::atan(r.z / w), 0.0f};
}

// Brings the angle into -pi to pi and halves it: 4.0 becomes -2.2832, then -1.1416. The bound lies
// just inside pi / 2, where the tangent would change sign. An infinite angle skips the wrap and
// ends at the bound, while a NaN passes through.
float BodyMotionHalf(float angle)
{
    float a = angle;
    if (std::isfinite(a) && std::fabs(a) > 3.14159265f)
        a = std::remainder(a, 6.2831853f);
    float h = a * 0.5f;
    return h > 1.5707954f ? 1.5707954f : h < -1.5707954f ? -1.5707954f : h;
}

// The reverse of BodyMotionAngles: the tangents are the ratios to w, so w is set to 1 and
// normalising restores the unit length.
float4 BodyMotionRotation(const float4& a)
{
    return quat::Normalize(float4{std::tan(BodyMotionHalf(a.x)), std::tan(BodyMotionHalf(a.y)), std::tan(BodyMotionHalf(a.z)), 1.0f});
}

// The foot's reference point: where the foot was at the start of the step, in the step's frame.
float4 BodyMotionFootPoint(const xform& x, const xform& foot, const xform& velocity)
{
    const xform c = Compose(x, foot);
    // The translation of the inverse velocity transform, which leads from the foot's place now to
    // its place before the step.
    const float4 back = quat::Rotate(quat::Conj(velocity.q), float4{-velocity.t.x, -velocity.t.y, -velocity.t.z, 0.0f});
    const float4 r = ScaleReciprocal(float4{c.s.x, c.s.y, c.s.z, 1.0f});
    const float4 moved = quat::Rotate(c.q, float4{back.x * r.x * c.s.x, back.y * r.y * c.s.y, back.z * r.z * c.s.z, 0.0f});
    return float4{c.t.x + moved.x, c.t.y + moved.y, c.t.z + moved.z, c.t.w};
}
} // namespace

void AvatarComputeBodyX(const AvatarConstant& constant, const AvatarInput& input, AvatarMemory& memory, AvatarWorkspace& workspace, AvatarOutput& output)
{
    if (!AvatarHasHumanSkeleton(constant) || output.m_Motion == nullptr)
        return;
    MotionOutput& m = *output.m_Motion;
    const float dt = m.m_DeltaTime;
    xform x = m.GetDeltaX();
    const float4 jl = BodyMotionFootPoint(x, m.m_LeftFootX, m.m_LeftFootVelocityX);
    const float4 jr = BodyMotionFootPoint(x, m.m_RightFootX, m.m_RightFootVelocityX);
    // Speeds over the step's length: a clip played backwards has a negative delta time.
    const float sl = std::isnormal(dt) ? BodyMotionLength(BodyMotionV(m.m_LeftFootVelocityX.t)) / std::fabs(dt) : 0.0f;
    // isnormal turns away zero, subnormal, infinite and NaN delta times, for which the speed
    // counts as 0. A foot that moves 0.1 in a step of -0.05 has speed 2.
    const float sr = std::isnormal(dt) ? BodyMotionLength(BodyMotionV(m.m_RightFootVelocityX.t)) / std::fabs(dt) : 0.0f;
    // The first evaluation has no pivot from an earlier step to compare with, so the delta stays
    // as it is and only the pivot is recorded.
    if (memory.m_FirstEval == 0)
    {
        // This must be the weight of the previous step, since the stored pivot was blended with
        // it; the new weight is set further down.
        const float pw = memory.m_PivotWeight;
        const float4 p{jl.x + pw * (jr.x - jl.x), jl.y + pw * (jr.y - jl.y), jl.z + pw * (jr.z - jl.z), jl.w + pw * (jr.w - jl.w)};
        const float4 d{memory.m_Pivot.x - p.x, memory.m_Pivot.y - p.y, memory.m_Pivot.z - p.z, memory.m_Pivot.w - p.w};
        const float e = input.m_FeetPivotActive * m.m_RootXZWeight;
        // The height is never corrected, so the pivot holds the body in the ground plane only. A
        // zero in either factor switches the horizontal correction off.
        const float4 corrected{d.x * e * x.s.x, 0.0f, d.z * e * x.s.z, d.w * x.s.w};
        const float4 moved = quat::Rotate(x.q, corrected);
        x.t = float3{x.t.x + moved.x, x.t.y + moved.y, x.t.z + moved.z, x.t.w};
        // Stored before m_Scale is applied, because AvatarIntegrateRootMotion applies the scale
        // itself; a scaled delta here would be scaled twice.
        m.SetVelocityFromDelta(BodyMotionV(x.t));
    }
    const float s = sl + sr;
    float g = 0.5f;
    if (s > 0.0f)
    {
        // Weight 0 is the left foot and 1 the right, so the pivot leans to the slower foot. With
        // speeds 3 left and 1 right, g is 0.75, three quarters of the way to the right foot. Two
        // feet at rest keep 0.5.
        g = sl / s;
        g = g < 0.0f ? 0.0f : g > 1.0f ? 1.0f : g;
    }
    memory.m_PivotWeight = 0.5f + (g - 0.5f) * m.m_RootXZWeight;
    const float3& l = m.m_LeftFootX.t;
    const float3& r = m.m_RightFootX.t;
    const float pw = memory.m_PivotWeight;
    // Recorded from this step's foot positions with the new weight, for the next step to compare
    // with.
    memory.m_Pivot = float3{l.x + pw * (r.x - l.x), l.y + pw * (r.y - l.y), l.z + pw * (r.z - l.z), l.w + pw * (r.w - l.w)};
    const float scale = constant.m_Human->m_Scale;
    x.t = float3{x.t.x * scale, x.t.y * scale, x.t.z * scale, x.t.w};
    workspace.m_BodyX = Compose(memory.m_AvatarX, x);
}

void AvatarIntegrateRootMotion(const AvatarConstant& constant, const AvatarInput&, AvatarOutput& output, AvatarMemory& memory, const AvatarWorkspace&)
{
    if (output.m_Motion == nullptr)
        return;
    xform x = output.m_Motion->GetDeltaX();
    // Only a human's delta is scaled; another avatar moves by the delta as it stands.
    if (AvatarHasHumanSkeleton(constant))
    {
        const float scale = constant.m_Human->m_Scale;
        x.t = float3{x.t.x * scale, x.t.y * scale, x.t.z * scale, x.t.w};
    }
    memory.m_AvatarX = Compose(memory.m_AvatarX, x);
}

void AvatarStabilizeFoot(bool left, const AvatarConstant& constant, const AvatarInput& input, AvatarMemory& memory, const AvatarWorkspace& workspace,
    AvatarOutput& output)
{
    if (!AvatarHasHumanSkeleton(constant) || output.m_HumanPose == nullptr)
        return;
    HumanGoal& goal = output.m_HumanPose->m_GoalArray[left ? 0 : 1];
    xform& foot = left ? memory.m_LeftFootX : memory.m_RightFootX;
    // Set even when the limiting below is skipped, so the goal takes full effect either way.
    goal.m_WeightT = 1.0f;
    goal.m_WeightR = 1.0f;
    const float dt = input.m_DeltaTime;
    // A paused step (or a bad delta time) has no speed to limit by.
    if (input.m_StabilizeFeet && memory.m_FirstEval == 0 && std::isnormal(dt) && dt > 0.0f && output.m_Motion != nullptr)
    {
        const MotionOutput& m = *output.m_Motion;
        const xform& avatar = memory.m_AvatarX;
        const float4 avatarConj = quat::Conj(avatar.q);
        const float angular = BodyMotionLength(BodyMotionAngles(quat::Mul(avatarConj, workspace.m_BodyX.q))) / dt;
        const float4 bodyStep{workspace.m_BodyX.t.x - avatar.t.x, workspace.m_BodyX.t.y - avatar.t.y, workspace.m_BodyX.t.z - avatar.t.z, 0.0f};
        const float linear = BodyMotionLength(quat::Rotate(avatarConj, bodyStep)) / dt;
        // The foot may move as fast as the body moves in this step plus its own speed from the
        // motion output; anything beyond that is treated as sliding and cut.
        float allowedT = linear + (left ? m.m_LeftFootSpeedT : m.m_RightFootSpeedT);
        float allowedQ = angular + (left ? m.m_LeftFootSpeedQ : m.m_RightFootSpeedQ);

        const float4 footConj = quat::Conj(foot.q);
        float4 d = quat::Rotate(footConj, float4{goal.m_X.t.x - foot.t.x, goal.m_X.t.y - foot.t.y, goal.m_X.t.z - foot.t.z, 0.0f});
        float w = BodyMotionLength(d);
        if (w > 0.0f)
        {
            w /= dt;
            // Slow movement, up to 0.1, is cut to nothing so that a resting foot stays put, and
            // above 1 the limit is doubled so that a quick step is not held back. With 0.5 allowed
            // and 2 wanted, k is 0.25 and the foot covers a quarter of the gap. k cannot exceed 1,
            // so the goal is never overshot.
            allowedT = allowedT <= 0.1f ? 0.0f : allowedT > 1.0f ? 2.0f * allowedT : allowedT;
            const float k = std::fmin(allowedT, w) / w;
            d = float4{d.x * k, d.y * k, d.z * k, d.w * k};
        }
        float4 r = quat::Mul(footConj, goal.m_X.q);
        const float4 a = BodyMotionAngles(r);
        float mag = BodyMotionLength(a);
        if (mag > 0.0f)
        {
            mag /= dt;
            // The same rule for turning, with the limits at 10 and 100 degrees per second in
            // radians.
            allowedQ = allowedQ <= 0.17453292f ? 0.0f : allowedQ > 1.7453293f ? 2.0f * allowedQ : allowedQ;
            const float k = std::fmin(allowedQ, mag) / mag;
            r = BodyMotionRotation(float4{a.x * k, a.y * k, a.z * k, 0.0f});
        }
        const float4 moved = quat::Rotate(foot.q, float4{d.x * foot.s.x, d.y * foot.s.y, d.z * foot.s.z, 0.0f});
        xform next;
        next.t = float3{foot.t.x + moved.x, foot.t.y + moved.y, foot.t.z + moved.z, foot.t.w};
        next.q = quat::Mul(foot.q, r);
        next.s = foot.s;
        // A goal that is not a number (left by a script) is not carried to the next step.
        const float* f = reinterpret_cast<const float*>(&next);
        bool finite = true;
        for (int i = 0; i < 12; ++i)
            finite = finite && std::isfinite(f[i]);
        // Remembered before the spacing offset is added, or the offset would pile up from step to
        // step.
        if (finite)
            foot = next;
        goal.m_X = next;
    }
    // The feet are pushed apart along the goal's z axis, left to the negative side and right to
    // the positive. This also happens when the limiting was skipped.
    const float spacing = constant.m_Human->m_Scale * constant.m_Human->m_FeetSpacing * (left ? -1.0f : 1.0f);
    const float4 offset = quat::Rotate(goal.m_X.q, float4{0.0f, 0.0f, spacing, 0.0f});
    const float3& s = memory.m_AvatarX.s;
    goal.m_X.t.x += offset.x * s.x;
    goal.m_X.t.y += offset.y * s.y;
    goal.m_X.t.z += offset.z * s.z;
}
