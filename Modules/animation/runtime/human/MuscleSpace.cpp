/*
 * Converts between skeleton node rotations and normalised muscle values, for the body and for the
 * hands. NodeRotationToDoF and DoFToNodeRotation do the work: they strip or add the pre and post
 * rotations of the node's Axes, split the rest into three angles and scale these by the limits.
 * The human and hand functions loop over bones, map each bone and axis to a muscle slot and skip
 * bones that have no node. Body loops start at bone 1, so bone 0 is neither read nor written. The
 * polynomial trigonometry in namespace muscle serves both directions.
 */
#include "Modules/animation/runtime/human/MuscleSpace.h"

#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <bit>
#include <cmath>

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kTinyW = 1e-6f;

// Sine of 2 pi y for y in [-0.25, 0.25].
float SinTurnPolynomial(float y)
{
    const float y2 = y * y;
    return y * (6.283185f + y2 * (-41.34166f + y2 * (81.60182f + y2 * (-76.56862f + y2 * 39.657032f))));
}

float Component(const float4& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

float& Component(float4& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// An m_AxesId of -1 means the node has no axes, reported as null; callers then fall back to plain
// half-angle tangents or give up.
const Axes* NodeAxes(const Skeleton& skeleton, int32_t node)
{
    const int32_t axes = skeleton.m_Node[node].m_AxesId;
    return axes == -1 ? nullptr : &skeleton.m_AxesArray[axes];
}

// The angle normalised by the limits: each side divides by its own limit when that
// limit lies on its side of 0, passes through when it lies on the other, 0 when it is 0.
float NormaliseAngle(float angle, float min, float max)
{
    if (angle < 0.0f)
        return min < 0.0f ? angle / -min : min > 0.0f ? angle : 0.0f;
    return max > 0.0f ? angle / max : max < 0.0f ? angle : 0.0f;
}

// Undoes NormaliseAngle side by side: with min = -0.5, an angle of -0.25 normalises to -0.5, and
// -0.5 comes back as -0.25. Values beyond 1 or -1 are not clamped and go past the limit.
float DenormaliseValue(float value, float min, float max)
{
    if (value < 0.0f)
        return min < 0.0f ? -value * min : min > 0.0f ? value : 0.0f;
    return max > 0.0f ? value * max : max < 0.0f ? value : 0.0f;
}

// Keeps the half-angle tangents finite for turns near 180 degrees, where w approaches 0.
float SafeDivisor(float w)
{
    return std::fabs(w) < kTinyW ? kTinyW : w;
}

// The Euler angles (x applied first) of a rotation written Rz * Ry * Rx.
float4 EulerFromQuaternion(const float4& a)
{
    const float s = 2.0f * (a.x * a.z - a.w * a.y);
    const float beta = -muscle::Asin(s < -1.0f ? -1.0f : s > 1.0f ? 1.0f : s);
    float alpha, gamma;
    // Close to beta = 90 degrees either way, x and z turn about the same axis and only their
    // combination is defined. The other branch puts all of it in alpha and sets gamma to 0.
    if (s * s < std::bit_cast<float>(0x3F7FFFBCu))
    {
        alpha = muscle::Atan2(2.0f * (a.w * a.x + a.y * a.z), a.w * a.w - a.x * a.x - a.y * a.y + a.z * a.z);
        gamma = muscle::Atan2(2.0f * (a.w * a.z + a.x * a.y), a.w * a.w + a.x * a.x - a.y * a.y - a.z * a.z);
    }
    else
    {
        const float xz = 2.0f * a.x * a.z, wz = 2.0f * a.w * a.z, xy = 2.0f * a.x * a.y, wy = 2.0f * a.w * a.y;
        alpha = muscle::Atan2(2.0f * (xz * wz + xy * wy), wy * wy + wz * wz - xz * xz - xy * xy);
        gamma = 0.0f;
    }
    return float4{alpha, beta, gamma, 0.0f};
}

// A bone without a node leaves its muscles as they were, so the caller's earlier values survive.
// Axes that drive no muscle are dropped.
void BoneToDoF(const Human& human, const SkeletonPose& pose, HumanPose& humanPose, int32_t bone)
{
    const int32_t node = human.m_HumanBoneIndex[bone];
    if (node == -1)
        return;
    const float4 dof = NodeRotationToDoF(*human.m_Skeleton, pose, node);
    for (int axis = 0; axis < 3; ++axis)
        if (const int32_t muscle = MuscleFromBone(bone, axis); muscle != -1)
            humanPose.m_DoFArray[muscle] = Component(dof, axis);
}

void DoFToBone(const Human& human, const HumanPose& humanPose, SkeletonPose& pose, int32_t bone)
{
    const int32_t node = human.m_HumanBoneIndex[bone];
    if (node == -1)
        return;
    // Axes without a muscle stay 0, because the node's rotation is rebuilt whole and not merged
    // with the one in the pose.
    float4 dof{0.0f, 0.0f, 0.0f, 0.0f};
    for (int axis = 0; axis < 3; ++axis)
        if (const int32_t muscle = MuscleFromBone(bone, axis); muscle != -1)
            Component(dof, axis) = humanPose.m_DoFArray[muscle];
    DoFToNodeRotation(*human.m_Skeleton, pose, dof, node);
}

bool BoneMissing(const Human& human, int32_t bone)
{
    return human.m_HumanBoneIndex[bone] < 0;
}

void Fold(HumanPose& pose, int32_t to, int32_t from, float weight)
{
    pose.m_DoFArray[to] += weight * pose.m_DoFArray[from];
}
} // namespace

namespace muscle
{
// Shifting by a quarter turn makes this a cosine, which is even, so the fold with fabs keeps the
// polynomial argument within a quarter turn of 0. For pi/2, x and r are 0 and the polynomial at
// 0.25 gives 1.
float Sin(float radians)
{
    const float x = radians * 0.15915494f - 0.25f;
    const float r = x - std::nearbyint(x);
    return SinTurnPolynomial(0.25f - std::fabs(r));
}

float Cos(float radians)
{
    const float x = radians * 0.15915494f;
    const float r = x - std::nearbyint(x);
    return SinTurnPolynomial(0.25f - std::fabs(r));
}

float Atan(float x)
{
    const float ax = std::fabs(x);
    // The polynomial only covers -1 to 1; larger inputs use atan(x) = pi/2 - atan(1/x) with the
    // sign of x. For x = 2, t = 0.5 gives 0.4636 and the result is 1.1071.
    const float t = ax <= 1.0f ? x : 1.0f / x;
    const float t2 = t * t;
    const float p = t * (0.99999946f + t2 * (-0.3332646f + t2 * (0.19881524f + t2 * (-0.13487266f + t2 * (0.08387136f + t2 * (-0.037013143f + t2 * 0.007862508f))))));
    if (ax <= 1.0f)
        return p;
    return (x > 0.0f ? kHalfPi : -kHalfPi) - p;
}

float Atan2(float y, float x)
{
    if (x == 0.0f)
        return y > 0.0f ? kHalfPi : y < 0.0f ? -kHalfPi : 0.0f;
    const float angle = Atan(y / x);
    if (x > 0.0f)
        return angle;
    // Atan cannot tell opposite quadrants apart, so a negative x adds or subtracts pi: y = 1, x =
    // -1 gives -0.7854 + 3.1416 = 2.3562.
    return y >= 0.0f ? angle + kPi : angle - kPi;
}

float Asin(float s)
{
    // fmax absorbs an s that rounding pushed slightly past 1, which would otherwise make the root
    // NaN. A zero d would divide by zero and is answered directly with a quarter turn.
    const float d = std::sqrt(std::fmax(0.0f, 1.0f - s * s));
    if (d == 0.0f)
        return s > 0.0f ? kHalfPi : s < 0.0f ? -kHalfPi : 0.0f;
    return Atan(s / d);
}
} // namespace muscle

// Inverse of DoFToNodeRotation for types other than 3. A node without axes returns its quaternion
// divided by w, that is, half-angle tangents with no limits applied.
float4 NodeRotationToDoF(const Skeleton& skeleton, const SkeletonPose& pose, int32_t node)
{
    const float4& q = pose.m_X[node].q;
    const Axes* axes = NodeAxes(skeleton, node);
    if (axes == nullptr)
    {
        const float w = SafeDivisor(q.w);
        return float4{q.x / w, q.y / w, q.z / w, q.w / w};
    }
    // Solves q = PreQ * a * conj(PostQ) for a, the rotation in the space where the limits are
    // defined.
    const float4 a = quat::Normalize(quat::Mul(quat::Mul(quat::Conj(axes->m_PreQ), q), axes->m_PostQ));
    float4 angle;
    if (axes->m_Type == 3)
        angle = EulerFromQuaternion(a);
    else
    {
        const float w = SafeDivisor(a.w);
        const float tx = a.x / w, ty = a.y / w, tz = a.z / w;
        float4 v{tx, ty, tz, 0.0f};
        // Types 1 and 2 mix the x twist into y and z, and these lines solve for the unmixed
        // values. The divisor is at least 1. For type 1, tangents (1, 0, 1) were stored as (1, 1,
        // 1), and this gives y = (1 - 1) / 2 = 0 and z = (1 + 1) / 2 = 1.
        if (axes->m_Type == 1)
            v = float4{tx, (ty - tx * tz) / (1.0f + tx * tx), (tz + tx * ty) / (1.0f + tx * tx), 0.0f};
        else if (axes->m_Type == 2)
            v = float4{tx, (ty + tx * tz) / (1.0f + tx * tx), (tz - tx * ty) / (1.0f + tx * tx), 0.0f};
        const float4 sgn{axes->m_Sgn.x, axes->m_Sgn.y, axes->m_Sgn.z, 0.0f};
        for (int axis = 0; axis < 3; ++axis)
        {
            const float component = Component(sgn, axis) < 0.0f ? -Component(v, axis) : Component(v, axis);
            Component(angle, axis) = 2.0f * std::atan(component);
        }
        angle.w = 0.0f;
    }
    const float4 min{axes->m_Limit.m_Min.x, axes->m_Limit.m_Min.y, axes->m_Limit.m_Min.z, 0.0f};
    const float4 max{axes->m_Limit.m_Max.x, axes->m_Limit.m_Max.y, axes->m_Limit.m_Max.z, 0.0f};
    float4 dof{0.0f, 0.0f, 0.0f, 0.0f};
    for (int axis = 0; axis < 3; ++axis)
        Component(dof, axis) = NormaliseAngle(Component(angle, axis), Component(min, axis), Component(max, axis));
    return dof;
}

// Replaces the node's local rotation entirely; nothing of the previous one is kept. Other nodes
// and the global pose are not touched.
void DoFToNodeRotation(const Skeleton& skeleton, SkeletonPose& pose, const float4& dof, int32_t node)
{
    float4& q = pose.m_X[node].q;
    const Axes* axes = NodeAxes(skeleton, node);
    if (axes == nullptr)
    {
        q = quat::Normalize(float4{dof.x, dof.y, dof.z, 1.0f});
        return;
    }
    float4 a;
    if (axes->m_Type == 3)
    {
        // Euler angles in radians, x applied first: Rz * Ry * Rx.
        const float cx = muscle::Cos(dof.x * 0.5f), sx = muscle::Sin(dof.x * 0.5f);
        const float cy = muscle::Cos(dof.y * 0.5f), sy = muscle::Sin(dof.y * 0.5f);
        const float cz = muscle::Cos(dof.z * 0.5f), sz = muscle::Sin(dof.z * 0.5f);
        a = float4{sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz, cx * cy * cz + sx * sy * sz};
    }
    else
    {
        const float4 min{axes->m_Limit.m_Min.x, axes->m_Limit.m_Min.y, axes->m_Limit.m_Min.z, 0.0f};
        const float4 max{axes->m_Limit.m_Max.x, axes->m_Limit.m_Max.y, axes->m_Limit.m_Max.z, 0.0f};
        const float4 sgn{axes->m_Sgn.x, axes->m_Sgn.y, axes->m_Sgn.z, 0.0f};
        // At pi/2 the cosine is 0 and the tangent unbounded, so the half angle stops just short of
        // it on both sides.
        const float halfLimit = std::bit_cast<float>(0x3FC90FD3u);
        float4 u{0.0f, 0.0f, 0.0f, 0.0f};
        for (int axis = 0; axis < 3; ++axis)
        {
            const float angle = DenormaliseValue(Component(dof, axis), Component(min, axis), Component(max, axis));
            // Wrapped into [-pi, pi] keeping the sign, halved, kept short of pi/2.
            const float shifted = std::fabs(angle) + kPi;
            // An angle of 4 gives shifted = 7.1416, loses one full turn and ends at -2.2832, the
            // same rotation. The sign is put back after wrapping the magnitude, so -4 gives
            // 2.2832.
            const float wrapped = (angle < 0.0f ? -1.0f : 1.0f) * (shifted - std::trunc(shifted / kTwoPi) * kTwoPi - kPi);
            float half = wrapped * 0.5f;
            half = half < -halfLimit ? -halfLimit : half > halfLimit ? halfLimit : half;
            const float tangent = muscle::Sin(half) / muscle::Cos(half);
            Component(u, axis) = Component(sgn, axis) < 0.0f ? -tangent : tangent;
        }
        // With w = 1 the tangents multiply out as quaternions. Type 1 is the y-z swing times the x
        // twist, so the twist is applied first; type 2 is the reverse order. The sign of the x
        // products is the only difference, and NodeRotationToDoF must match it.
        if (axes->m_Type == 1)
            a = float4{u.x, u.y + u.x * u.z, u.z - u.x * u.y, 1.0f};
        else if (axes->m_Type == 2)
            a = float4{u.x, u.y - u.x * u.z, u.z + u.x * u.y, 1.0f};
        else
            a = float4{u.x, u.y, u.z, 1.0f};
        a = quat::Normalize(a);
    }
    q = quat::Normalize(quat::Mul(quat::Mul(axes->m_PreQ, a), quat::Conj(axes->m_PostQ)));
}

void HumanDoFToSkeletonBone(const Human& human, const HumanPose& humanPose, SkeletonPose& pose, int32_t bone)
{
    DoFToBone(human, humanPose, pose, bone);
}

void HumanDoFToSkeletonPose(const Human& human, const HumanPose& humanPose, SkeletonPose& pose)
{
    for (int32_t bone = 1; bone < kLastBone; ++bone)
        DoFToBone(human, humanPose, pose, bone);
    // A hand needs both its flag and its data; otherwise the finger nodes keep the rotations
    // already in the pose.
    if (human.m_HasLeftHand && !human.m_LeftHand.IsNull())
        HandDoFToSkeletonPose(*human.m_LeftHand, *human.m_Skeleton, humanPose.m_LeftHandPose, pose);
    if (human.m_HasRightHand && !human.m_RightHand.IsNull())
        HandDoFToSkeletonPose(*human.m_RightHand, *human.m_Skeleton, humanPose.m_RightHandPose, pose);
}

void HumanSkeletonBoneToDoF(const Human& human, const SkeletonPose& pose, HumanPose& humanPose, int32_t bone)
{
    BoneToDoF(human, pose, humanPose, bone);
}

void HumanSkeletonPoseToDoF(const Human& human, const SkeletonPose& pose, HumanPose& humanPose)
{
    for (int32_t bone = 1; bone < kLastBone; ++bone)
        BoneToDoF(human, pose, humanPose, bone);
    if (human.m_HasLeftHand && !human.m_LeftHand.IsNull())
        HandSkeletonPoseToDoF(*human.m_LeftHand, *human.m_Skeleton, pose, humanPose.m_LeftHandPose, 0.0f);
    if (human.m_HasRightHand && !human.m_RightHand.IsNull())
        HandSkeletonPoseToDoF(*human.m_RightHand, *human.m_Skeleton, pose, humanPose.m_RightHandPose, 0.0f);
}

// Moves the muscles of bones the human lacks onto a neighbouring bone, so their motion is not
// lost. Sources are cleared afterwards, so a second call adds nothing.
void HumanPoseMergeMissingBoneDoF(const Human& human, HumanPose& pose)
{
    struct Move
    {
        int32_t to, from;
        float weight;
    };
    struct Step
    {
        int32_t missingBone;
        Move moves[3];
        // Bounds the loop over moves. The shoulder steps fill two of three entries, and running
        // the zeroed third would clear muscle 0.
        int moveCount;
    };
    // Order matters: the upper chest folds before the chest, so with both missing its motion
    // passes through. With muscles 6 = 0.4, 3 = 0.2 and 0 = 0, muscle 3 becomes 0.4, then muscle 0
    // becomes 0.4 and muscle 3 is cleared.
    static constexpr Step kSteps[] = {
        {kNeck, {{12, 9, 1.0f}, {13, 10, 1.0f}, {14, 11, 1.0f}}, 3},
        {kUpperChest, {{3, 6, 0.5f}, {4, 7, 0.5f}, {5, 8, 0.5f}}, 3},
        {kChest, {{0, 3, 1.0f}, {1, 4, 1.0f}, {2, 5, 1.0f}}, 3},
        {kLeftShoulder, {{39, 37, 0.15f}, {40, 38, 0.28125f}}, 2},
        {kRightShoulder, {{48, 46, 0.15f}, {49, 47, 0.28125f}}, 2},
    };
    for (const Step& step : kSteps)
    {
        if (!BoneMissing(human, step.missingBone))
            continue;
        for (int i = 0; i < step.moveCount; ++i)
        {
            Fold(pose, step.moves[i].to, step.moves[i].from, step.moves[i].weight);
            pose.m_DoFArray[step.moves[i].from] = 0.0f;
        }
    }
}

void HumanGetMuscleRange(const Human& human, int32_t muscle, float& min, float& max)
{
    // An inverted range, min above max, is what callers get when the muscle has no bone, the bone
    // no node, or the node no axes.
    min = 1.0f;
    max = -1.0f;
    const int32_t bone = BoneFromMuscle(muscle);
    if (bone == -1 || human.m_HumanBoneIndex[bone] == -1)
        return;
    const Axes* axes = NodeAxes(*human.m_Skeleton, human.m_HumanBoneIndex[bone]);
    if (axes == nullptr)
        return;
    const int axis = MuscleAxis(muscle);
    const float4 lo{axes->m_Limit.m_Min.x, axes->m_Limit.m_Min.y, axes->m_Limit.m_Min.z, 0.0f};
    const float4 hi{axes->m_Limit.m_Max.x, axes->m_Limit.m_Max.y, axes->m_Limit.m_Max.z, 0.0f};
    min = Component(lo, axis);
    max = Component(hi, axis);
}

// Hands out a copy, or a default Axes when the bone has no node or the node no axes, so writing to
// it does not change the skeleton.
void HumanGetBoneAxes(Axes& axes, const Human& human, int32_t bone)
{
    const int32_t node = human.m_HumanBoneIndex[bone];
    const Axes* found = node == -1 ? nullptr : NodeAxes(*human.m_Skeleton, node);
    axes = found != nullptr ? *found : Axes{};
}

// The node must have an axes record. NodeRemovePostRotation undoes this by multiplying with the
// conjugate on the same side.
float4 NodeApplyPostRotation(const Human& human, int32_t node, const float4& rotation)
{
    return quat::Normalize(quat::Mul(rotation, NodeAxes(*human.m_Skeleton, node)->m_PostQ));
}

float4 NodeRemovePostRotation(const Human& human, int32_t node, const float4& rotation)
{
    return quat::Normalize(quat::Mul(rotation, quat::Conj(NodeAxes(*human.m_Skeleton, node)->m_PostQ)));
}

// Copies finger values only; the destination keeps its own m_Override, m_CloseOpen and m_InOut.
void HandPoseCopyDoF(const HandPose& source, HandPose& destination)
{
    for (int32_t i = 0; i < kLastHandDoF; ++i)
        destination.m_DoFArray[i] = source.m_DoFArray[i];
}

void HandPoseApplyOverride(const HandPose& handPose, HandPose& destination)
{
    // m_Override fades out the stored finger values, while the close and in-out amounts are added
    // at full strength. With override 0.5, a stored 0.8 and m_CloseOpen 0.2, the result is 0.4 +
    // 0.2 = 0.6. Source and destination may be the same pose, as each slot is read before it is
    // written.
    const float keep = 1.0f - handPose.m_Override;
    for (int32_t finger = 0; finger < kLastFinger; ++finger)
    {
        const int32_t d = finger * kLastFingerDoF;
        destination.m_DoFArray[d] = keep * handPose.m_DoFArray[d] + handPose.m_CloseOpen;
        destination.m_DoFArray[d + 1] = keep * handPose.m_DoFArray[d + 1] + handPose.m_InOut;
        destination.m_DoFArray[d + 2] = keep * handPose.m_DoFArray[d + 2] + handPose.m_CloseOpen;
        destination.m_DoFArray[d + 3] = keep * handPose.m_DoFArray[d + 3] + handPose.m_CloseOpen;
    }
}

void HandDoFToSkeletonPose(const Hand& hand, const Skeleton& skeleton, const HandPose& handPose, SkeletonPose& pose)
{
    for (int32_t bone = 0; bone < kLastHandBone; ++bone)
    {
        const int32_t node = hand.m_HandBoneIndex[bone];
        if (node < 0)
            continue;
        float4 dof{0.0f, 0.0f, 0.0f, 0.0f};
        for (int axis = 0; axis < 3; ++axis)
            if (const int32_t d = HandDoFFromBoneAxis(bone, axis); d != -1)
                Component(dof, axis) = handPose.m_DoFArray[d];
        DoFToNodeRotation(skeleton, pose, dof, node);
    }
}

// offset is added after normalisation, so it is in muscle units and shifts each value read by the
// same amount. Fingers without a node keep their earlier values.
void HandSkeletonPoseToDoF(const Hand& hand, const Skeleton& skeleton, const SkeletonPose& pose, HandPose& handPose, float offset)
{
    for (int32_t bone = 0; bone < kLastHandBone; ++bone)
    {
        const int32_t node = hand.m_HandBoneIndex[bone];
        if (node < 0)
            continue;
        const float4 dof = NodeRotationToDoF(skeleton, pose, node);
        for (int axis = 0; axis < 3; ++axis)
            if (const int32_t d = HandDoFFromBoneAxis(bone, axis); d != -1)
                handPose.m_DoFArray[d] = Component(dof, axis) + offset;
    }
}

// Pairs bones by hand bone index, so the two skeletons may order their nodes differently. The
// whole Axes record is overwritten, which also affects any other destination node that shares its
// m_AxesId.
void HandCopyAxes(const Hand& sourceHand, const Skeleton& sourceSkeleton, const Hand& destinationHand, Skeleton& destinationSkeleton)
{
    for (int32_t bone = 0; bone < kLastHandBone; ++bone)
    {
        const int32_t from = sourceHand.m_HandBoneIndex[bone], to = destinationHand.m_HandBoneIndex[bone];
        if (from < 0 || to < 0)
            continue;
        const int32_t fromAxes = sourceSkeleton.m_Node[from].m_AxesId, toAxes = destinationSkeleton.m_Node[to].m_AxesId;
        if (fromAxes != -1 && toAxes != -1)
            destinationSkeleton.m_AxesArray[toAxes] = sourceSkeleton.m_AxesArray[fromAxes];
    }
}

void HandFingerLengths(const Hand& hand, const Skeleton& skeleton, float lengths[kLastFinger])
{
    // Axes stored one per node in node order: the record at the node's own index.
    for (int32_t finger = 0; finger < kLastFinger; ++finger)
    {
        lengths[finger] = 0.0f;
        for (int32_t phalanx = 0; phalanx < kLastPhalanx; ++phalanx)
        {
            const int32_t node = hand.m_HandBoneIndex[finger * kLastPhalanx + phalanx];
            // A missing phalanx adds nothing, so a finger with no mapped nodes has length 0. The
            // index is checked against m_AxesCount because it is the node's own and not an
            // m_AxesId.
            if (node >= 0 && uint32_t(node) < skeleton.m_AxesCount)
                lengths[finger] += skeleton.m_AxesArray[node].m_Length;
        }
    }
}
