/*
 * Poses three-node limbs from a pair of poses, local and global, held side by side. Reach and IK
 * measure from global translations, turn a global rotation, convert that node back to local, then
 * blend with the local rotation held at entry. The global pose must therefore match the local one
 * at entry. On return the local pose is the result, while globals of the limb may still hold
 * unblended or unturned values, so they need recomputing before another solver reads them. Stretch
 * changes local translations only, and the hint turns just the top node.
 */
#include "Modules/animation/runtime/human/LimbSolvers.h"

#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
float4 LimbV(const float3& t)
{
    return float4{t.x, t.y, t.z, 0.0f};
}

float4 LimbSub(const float4& a, const float4& b)
{
    return float4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

float4 LimbAdd(const float4& a, const float4& b)
{
    return float4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

float4 LimbScale(const float4& a, float s)
{
    return float4{a.x * s, a.y * s, a.z * s, 0.0f};
}

float LimbDot(const float4& a, const float4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float LimbLength(const float4& a)
{
    return std::sqrt(LimbDot(a, a));
}

float4 LimbCross(const float4& a, const float4& b)
{
    return float4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// The first column of q's rotation matrix.
float4 LimbXAxis(const float4& q)
{
    return float4{1.0f - 2.0f * (q.y * q.y + q.z * q.z), 2.0f * (q.x * q.y + q.w * q.z), 2.0f * (q.x * q.z - q.w * q.y), 0.0f};
}

// Flips value when the dot product is negative, because q and -q are the same rotation and
// blending across the sign would take the long way round.
float4 LimbNlerp(const float4& saved, const float4& value, float w)
{
    const float dot = saved.x * value.x + saved.y * value.y + saved.z * value.z + saved.w * value.w;
    const float4 n = dot < 0.0f ? float4{-value.x, -value.y, -value.z, -value.w} : value;
    return quat::Normalize(float4{saved.x + w * (n.x - saved.x), saved.y + w * (n.y - saved.y), saved.z + w * (n.z - saved.z), saved.w + w * (n.w - saved.w)});
}

const Axes& LimbAxesByNode(const Skeleton& skeleton, int32_t node)
{
    return skeleton.m_AxesArray[node];
}

float LimbAcos(float x)
{
    if (x == 0.0f)
        return 1.5707964f;
    // Uses acos(x) = atan(sqrt(1 - x*x) / x), which lands pi too low for negative x: -0.5 gives
    // -1.0472, and adding pi gives 2.0944.
    const float angle = muscle::Atan(std::sqrt(std::fmax(0.0f, 1.0f - x * x)) / x);
    return x < 0.0f ? 3.14159265f + angle : angle;
}
} // namespace

// Splits x into exponent and mantissa to approximate log2, multiplies by 4 and raises 2 to the
// result. For x = 0.5 the exponent is -1 and the mantissa part 0, so y = -4 and the result is
// 0.0625. NaN fails the first test and gives 0.
float LimbFastPow4(float x)
{
    if (!(x > 0.0f))
        return 0.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const float exponent = float(int32_t((bits >> 23) & 0xFFu) - 127);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
    const float log2 = exponent + m * (1.4379071f + m * (-0.6322882f + m * 0.19438113f));
    float y = 4.0f * log2;
    if (y < -127.0f)
        y = -127.0f;
    const float whole = std::floor(y);
    const float f = y - whole;
    return std::ldexp(1.0f + f * (0.6822701f + f * 0.31772992f), int32_t(whole));
}

// Turns from onto to. The cross product with w = dot + product of lengths is already the
// half-angle quaternion up to scale, so neither input needs unit length.
float4 LimbShortestArc(const float4& from, const float4& to)
{
    const float4 axis = LimbCross(from, to);
    return quat::Normalize(float4{axis.x, axis.y, axis.z, LimbDot(from, to) + std::sqrt(LimbDot(from, from) * LimbDot(to, to))});
}

// The bone runs along the x axis of m_PostQ for m_Length in the node's own space, so scale is
// applied before the global rotation and translation.
float4 SkeletonComputeBoneEnd(const Skeleton& skeleton, int32_t node, const SkeletonPose& global)
{
    const xform& g = global.m_X[node];
    const Axes& axes = LimbAxesByNode(skeleton, node);
    const float4 x = LimbScale(LimbXAxis(axes.m_PostQ), axes.m_Length);
    return LimbAdd(LimbV(g.t), quat::Rotate(g.q, float4{g.s.x * x.x, g.s.y * x.y, g.s.z * x.z, 0.0f}));
}

// Both rotations must be in the same space. The correction multiplies q from the left and is a
// shortest arc, so q keeps its own roll about the bone instead of taking p's. A node without axes
// is left as it is.
void SkeletonAlignBoneAxis(const Skeleton& skeleton, const float4& p, float4& q, int32_t node)
{
    const int32_t axesId = skeleton.m_Node[node].m_AxesId;
    if (axesId < 0)
        return;
    const float4& post = skeleton.m_AxesArray[axesId].m_PostQ;
    const float4 a = LimbXAxis(quat::Normalize(quat::Mul(p, post)));
    const float4 b = LimbXAxis(quat::Normalize(quat::Mul(q, post)));
    q = quat::Normalize(quat::Mul(LimbShortestArc(b, a), q));
}

void SkeletonPoseAlignBoneAxis(const Skeleton& skeleton, const SkeletonPose& p, SkeletonPose& q, int32_t node)
{
    SkeletonAlignBoneAxis(skeleton, p.m_X[node].q, q.m_X[node].q, node);
}

void SkeletonLimbStretch(const Skeleton&, int32_t a, int32_t b, int32_t c, const float4& goal, float s, SkeletonPose& local, const SkeletonPose& global)
{
    const float4 ha = LimbV(global.m_X[a].t), hb = LimbV(global.m_X[b].t), hc = LimbV(global.m_X[c].t);
    const float reach = LimbLength(LimbSub(hb, ha)) + LimbLength(LimbSub(hc, hb));
    const float k = LimbLength(LimbSub(goal, ha)) / reach;
    if (!(k > 1.0f - s))
        return;
    // Ramps from 0 at k = 1 - s to 1 at k = 1 + s, then is squared for a soft start. With s = 0.1
    // and k = 1, f is 0.5 and m is 1.025; the longest stretch is 1 + s.
    float f = (k - (1.0f - s)) / (2.0f * s);
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    const float m = s * f * f + 1.0f;
    for (int32_t n : {b, c})
    {
        float3& t = local.m_X[n].t;
        t.x *= m;
        t.y *= m;
        t.z *= m;
    }
}

void SkeletonLimbReach(const Skeleton& skeleton, int32_t a, int32_t b, int32_t c, const float4& goal, SkeletonPose& local, float w, SkeletonPose& global)
{
    if (!(w > 0.0f))
        return;
    const float4 sa = local.m_X[a].q, sb = local.m_X[b].q, sc = local.m_X[c].q;
    const float total = LimbAxesByNode(skeleton, a).m_Length + LimbAxesByNode(skeleton, b).m_Length + LimbAxesByNode(skeleton, c).m_Length;
    float r = LimbLength(LimbSub(LimbV(global.m_X[a].t), goal)) / total;
    r = r < 0.0f ? 0.0f : r > 1.0f ? 1.0f : r;
    // Distance to the goal becomes a muscle value: r = 0 gives -1, r = 0.5 gives -0.875 and r = 1
    // gives 1. Both lower nodes receive it, which sets the fold before the top node aims the limb.
    const float z = 2.0f * LimbFastPow4(r) - 1.0f;
    DoFToNodeRotation(skeleton, local, float4{0.0f, 0.0f, z, 0.0f}, b);
    DoFToNodeRotation(skeleton, local, float4{0.0f, 0.0f, z, 0.0f}, c);
    SkeletonPoseComputeGlobalRecursive(skeleton, local, global, c, b);
    const float4 end = SkeletonComputeBoneEnd(skeleton, c, global);
    const float4 top = LimbV(global.m_X[a].t);
    global.m_X[a].q = quat::Mul(LimbShortestArc(LimbSub(end, top), LimbSub(goal, top)), global.m_X[a].q);
    SkeletonPoseComputeLocalIterative(skeleton, global, local, a, a);
    // The solve above ran at full strength, so the weight enters here, against rotations saved
    // before DoFToNodeRotation overwrote them.
    local.m_X[a].q = LimbNlerp(sa, local.m_X[a].q, w);
    local.m_X[b].q = LimbNlerp(sb, local.m_X[b].q, w);
    local.m_X[c].q = LimbNlerp(sc, local.m_X[c].q, w);
}

void SkeletonLimbIK(const Skeleton& skeleton, int32_t a, int32_t b, int32_t c, const float4& goal, SkeletonPose& local, float w, SkeletonPose& global)
{
    const float4 sa = local.m_X[a].q, sb = local.m_X[b].q;
    const float4 v = NodeRotationToDoF(skeleton, local, b);
    // Starts from a bend without y and with z drawn a tenth towards 0, so z = 1 becomes 0.9. sb
    // was saved first, so the blend below still starts from the entry rotation.
    DoFToNodeRotation(skeleton, local, float4{v.x, 0.0f, 0.9f * v.z, 0.0f}, b);
    SkeletonPoseComputeGlobalRecursive(skeleton, local, global, c, b);

    const float4 h = LimbV(global.m_X[a].t), m = LimbV(global.m_X[b].t), e = LimbV(global.m_X[c].t);
    const float4 t = LimbSub(m, h), l = LimbSub(e, m);
    const float4 cross = LimbCross(t, l);
    const float crossLength = LimbLength(cross);
    // Parallel segments have no bend axis; u then stays zero and the division is skipped.
    const float4 u = crossLength > 0.0f ? LimbScale(cross, 1.0f / crossLength) : cross;
    const float A = LimbDot(t, t) + LimbDot(l, l);
    const float twice = 2.0f * LimbLength(t) * LimbLength(l);
    const auto clampCos = [](float x) { return x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x; };
    const float4 eh = LimbSub(e, h), gh = LimbSub(goal, h);
    // Law of cosines for the angle at the middle joint, now and as the goal needs it. With unit
    // segments and a goal at distance 3 the cosine is -3.5, clamped to -1, so the limb
    // straightens.
    const float theta1 = LimbAcos(clampCos((A - LimbDot(eh, eh)) / twice));
    const float theta2 = LimbAcos(clampCos((A - LimbDot(gh, gh)) / twice));
    const float half = (theta1 - theta2) * 0.5f;
    const float sinHalf = muscle::Sin(half);
    const float4 turn{u.x * sinHalf, u.y * sinHalf, u.z * sinHalf, muscle::Cos(half)};
    global.m_X[b].q = quat::Normalize(quat::Mul(turn, global.m_X[b].q));
    SkeletonPoseComputeLocalIterative(skeleton, global, local, b, b);
    local.m_X[b].q = LimbNlerp(sb, local.m_X[b].q, w);
    SkeletonPoseComputeGlobalRecursive(skeleton, local, global, c, b);

    // The end is measured again after the weighted bend, so the top node aims the limb as it
    // really is.
    const float4 end = LimbSub(LimbV(global.m_X[c].t), h);
    global.m_X[a].q = quat::Normalize(quat::Mul(LimbShortestArc(end, gh), global.m_X[a].q));
    SkeletonPoseComputeLocalIterative(skeleton, global, local, a, a);
    // The arguments are swapped: this blends from the solved rotation back to the saved one by (1
    // - w)^4. At w = 0.5 only 0.0625 of the saved rotation returns.
    local.m_X[a].q = LimbNlerp(local.m_X[a].q, sa, LimbFastPow4(1.0f - w));
}

void SkeletonLimbHint(const Skeleton& skeleton, int32_t a, int32_t b, int32_t c, const float4& hint, SkeletonPose& local, float w, float threshold,
    SkeletonPose& global)
{
    const float4 h = LimbV(global.m_X[a].t), m = LimbV(global.m_X[b].t), e = LimbV(global.m_X[c].t);
    const float axisLength = LimbLength(LimbSub(e, h));
    if (axisLength == 0.0f)
        return;
    const float4 n = LimbScale(LimbSub(e, h), 1.0f / axisLength);
    const float4 mh = LimbSub(m, h), ih = LimbSub(hint, h);
    // p and q are the parts of the middle joint and the hint perpendicular to the line from a to
    // c. Turning p towards q spins the limb about that line, so c stays where it is.
    const float4 p = LimbSub(mh, LimbScale(n, LimbDot(mh, n)));
    const float4 q = LimbSub(ih, LimbScale(n, LimbDot(ih, n)));
    const float pl = LimbLength(p), ql = LimbLength(q);
    if (pl == 0.0f || ql == 0.0f)
        return;
    const float E = (LimbLength(mh) + LimbLength(LimbSub(e, m))) * threshold;
    if (pl <= E)
        return;
    // Fades in between E and 2E, since a nearly straight limb has no steady bend direction. With E
    // = 0.1 and pl = 0.15, f is half of w.
    const float f = w * (pl > 2.0f * E ? 1.0f : 1.0f - (2.0f * E - pl) / (2.0f * E - E));
    const float4 axis = LimbCross(p, q);
    const float4 k{f * axis.x, f * axis.y, f * axis.z, LimbDot(p, q) + pl * ql};
    global.m_X[a].q = quat::Normalize(quat::Mul(k, global.m_X[a].q));
    SkeletonPoseComputeLocalIterative(skeleton, global, local, a, a);
}
