/*
 * Does arithmetic on human poses, part by part: the root and goal transforms through one shared
 * index, then muscles, fingers and translations. The masked operations differ in what they do with
 * an unselected part: the masked copy resets it to neutral, while the blend and the additive layer
 * leave it alone. A weighted average is spread over three calls, and between the first and the
 * last the accumulator's rotations are plain sums, not unit quaternions. The last functions score
 * how close the muscles are to zero, weighted by the mass each one moves.
 */
#include "Modules/animation/runtime/human/HumanPoseOps.h"

#include "Modules/animation/runtime/human/Human.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <utility>

namespace
{
// Index 0 is the root and 1 to 4 are goals 0 to 3; TransformAt and TransformBit must agree on this
// numbering.
constexpr int32_t kTransformCount = 1 + kLastGoal; // root, then the goals

float4 Add(const float4& a, const float4& b)
{
    return float4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

float4 Sub(const float4& a, const float4& b)
{
    return float4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

float4 Scale(const float4& a, float w)
{
    return float4{a.x * w, a.y * w, a.z * w, a.w * w};
}

float4 Mul(const float4& a, const float4& b)
{
    return float4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}

float Dot(const float4& a, const float4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

float4 V(const float3& v)
{
    return float4{v.x, v.y, v.z, v.w};
}

float3 V3(const float4& v)
{
    return float3{v.x, v.y, v.z, v.w};
}

// b on a's hemisphere.
float4 Aligned(const float4& a, const float4& b)
{
    // q and -q are the same rotation, so flipping the sign changes nothing but the path a sum or
    // blend takes. A dot product of 0, as with a cleared accumulator, leaves b as it is.
    return Dot(a, b) < 0.0f ? Scale(b, -1.0f) : b;
}

// The rotation scaled towards identity by w.
float4 WeightedRotation(const float4& q, float w)
{
    // Scaling the vector part scales the tangent of the half angle, not the angle itself. A 90
    // degree turn at w 0.5 goes from tangent 1 to 0.5, which is about 53 degrees rather than 45.
    // At w 0 and 1 the result is exact for a unit q with a positive fourth component.
    return quat::Normalize(float4{q.x * w, q.y * w, q.z * w, q.w});
}

xform& TransformAt(HumanPose& pose, int32_t i)
{
    return i == 0 ? pose.m_RootX : pose.m_GoalArray[i - 1].m_X;
}

const xform& TransformAt(const HumanPose& pose, int32_t i)
{
    return i == 0 ? pose.m_RootX : pose.m_GoalArray[i - 1].m_X;
}

uint32_t TransformBit(int32_t i)
{
    // Goal transforms sit at bits 56 to 59, so index 1 gives 56 and index 4 gives 59.
    return i == 0 ? HumanPoseMask::kRootBit : HumanPoseMask::kFirstGoalBit + uint32_t(i - 1);
}

float* Fingers(HumanPose& pose, int hand)
{
    return hand == 0 ? pose.m_LeftHandPose.m_DoFArray : pose.m_RightHandPose.m_DoFArray;
}

const float* Fingers(const HumanPose& pose, int hand)
{
    return hand == 0 ? pose.m_LeftHandPose.m_DoFArray : pose.m_RightHandPose.m_DoFArray;
}

uint32_t FingerBit(int hand)
{
    return hand == 0 ? HumanPoseMask::kLeftHandBit : HumanPoseMask::kRightHandBit;
}

bool IsFullMask(const HumanPoseMask& mask)
{
    const HumanPoseMask full = FullHumanPoseMask();
    // Whole words are compared, so a mask with stray bits above bit 82 does not count as full and
    // takes the slower masked path.
    return mask.word0 == full.word0 && mask.word1 == full.word1 && mask.word2 == full.word2;
}

// Applies f(destination value, source value) to every scalar value (muscles, then
// both hands' fingers) whose mask bit is set.
template<typename Function>
void ForMaskedValues(HumanPose& d, const HumanPose& s, const HumanPoseMask& mask, Function f)
{
    for (int32_t i = 0; i < kLastDoF; ++i)
        if (HumanPoseMaskTestBit(mask, HumanPoseMask::kFirstMuscleBit + uint32_t(i)))
            f(d.m_DoFArray[i], s.m_DoFArray[i]);
    // One bit governs all the fingers of a hand; single fingers cannot be masked.
    for (int hand = 0; hand < 2; ++hand)
        if (HumanPoseMaskTestBit(mask, FingerBit(hand)))
            for (int32_t i = 0; i < kLastHandDoF; ++i)
                f(Fingers(d, hand)[i], Fingers(s, hand)[i]);
}

// The same over every value, unmasked.
template<typename Function>
void ForValues(HumanPose& out, const HumanPose& a, const HumanPose& b, Function f)
{
    // Each output depends on the inputs at its own index alone, so out may be the same pose as a
    // or b. The accumulation and the clear below rely on this.
    for (int32_t i = 0; i < kLastDoF; ++i)
        out.m_DoFArray[i] = f(a.m_DoFArray[i], b.m_DoFArray[i]);
    for (int hand = 0; hand < 2; ++hand)
        for (int32_t i = 0; i < kLastHandDoF; ++i)
            Fingers(out, hand)[i] = f(Fingers(a, hand)[i], Fingers(b, hand)[i]);
}

float4 MirrorPosition(const float3& t)
{
    // Reflects the position across the plane x = 0.
    return float4{-t.x, t.y, t.z, 0.0f};
}

float4 MirrorRotation(const float4& q)
{
    // The same reflection for a rotation: the turn about x is kept, the turns about y and z
    // reverse.
    return float4{q.x, -q.y, -q.z, q.w};
}
} // namespace

// With musclesOnly set the root and goal transforms of d are kept, but fingers and translations
// are still copied along with the muscles.
void HumanPoseCopy(HumanPose& d, const HumanPose& s, bool musclesOnly)
{
    if (!musclesOnly)
        for (int32_t i = 0; i < kTransformCount; ++i)
            TransformAt(d, i) = TransformAt(s, i);
    for (int32_t i = 0; i < kLastDoF; ++i)
        d.m_DoFArray[i] = s.m_DoFArray[i];
    HandPoseCopyDoF(s.m_LeftHandPose, d.m_LeftHandPose);
    HandPoseCopyDoF(s.m_RightHandPose, d.m_RightHandPose);
    for (int32_t k = 0; k < kLastTDoF; ++k)
        d.m_TDoFArray[k] = s.m_TDoFArray[k];
}

// Builds a whole pose rather than patching d: a part whose bit is clear becomes 0, or the identity
// for a transform. To keep d's old value there, use HumanPoseBlendMasked with weight 1.
void HumanPoseCopyMasked(HumanPose& d, const HumanPose& s, const HumanPoseMask& mask)
{
    if (IsFullMask(mask))
    {
        HumanPoseCopy(d, s, false);
        return;
    }
    for (int32_t i = 0; i < kLastDoF; ++i)
        d.m_DoFArray[i] = HumanPoseMaskTestBit(mask, HumanPoseMask::kFirstMuscleBit + uint32_t(i)) ? s.m_DoFArray[i] : 0.0f;
    for (int hand = 0; hand < 2; ++hand)
    {
        const bool kept = HumanPoseMaskTestBit(mask, FingerBit(hand));
        for (int32_t i = 0; i < kLastHandDoF; ++i)
            Fingers(d, hand)[i] = kept ? Fingers(s, hand)[i] : 0.0f;
    }
    for (int32_t i = 0; i < kTransformCount; ++i)
        TransformAt(d, i) = HumanPoseMaskTestBit(mask, TransformBit(i)) ? TransformAt(s, i) : xformIdentity();
    for (int32_t k = 0; k < kLastTDoF; ++k)
        d.m_TDoFArray[k] = HumanPoseMaskTestBit(mask, HumanPoseMask::kFirstTDoFBit + uint32_t(k)) ? s.m_TDoFArray[k] : float4{0.0f, 0.0f, 0.0f, 0.0f};
}

void HumanPoseApplyMask(HumanPose& pose, const HumanPoseMask& mask)
{
    // Source and destination are the same pose, which works because the masked path writes each
    // element from its own old value or from the neutral one.
    HumanPoseCopyMasked(pose, pose, mask);
}

// Transforms are composed, with b's translation scaled and rotated into a's frame; muscles,
// fingers and translations are plain sums, not clamped to a range.
void HumanPoseAdd(HumanPose& out, const HumanPose& a, const HumanPose& b)
{
    for (int32_t i = 0; i < kTransformCount; ++i)
    {
        // Copies, since out may be a or b and its translation is overwritten before the rotations
        // are read.
        const xform x = TransformAt(a, i), y = TransformAt(b, i);
        xform& o = TransformAt(out, i);
        o.t = V3(Add(V(x.t), quat::Rotate(x.q, Mul(V(x.s), V(y.t)))));
        o.q = quat::Mul(x.q, y.q);
        o.s = V3(Mul(V(x.s), V(y.s)));
    }
    ForValues(out, a, b, [](float x, float y) { return x + y; });
    for (int32_t k = 0; k < kLastTDoF; ++k)
        out.m_TDoFArray[k] = Add(a.m_TDoFArray[k], b.m_TDoFArray[k]);
}

// Undoes HumanPoseAdd: adding the result onto b gives a back as long as b's transforms have unit
// scale. A muscle at 0.7 in a and 0.2 in b gives 0.5.
void HumanPoseSub(HumanPose& out, const HumanPose& a, const HumanPose& b)
{
    for (int32_t i = 0; i < kTransformCount; ++i)
    {
        const xform x = TransformAt(a, i), y = TransformAt(b, i);
        xform& o = TransformAt(out, i);
        // The conjugate is the inverse for unit rotations only.
        const float4 inverse = quat::Conj(y.q);
        o.t = V3(quat::Rotate(inverse, Sub(V(x.t), V(y.t))));
        o.q = quat::Mul(inverse, x.q);
        // Scales take no part in the difference; the result carries 1, so adding it later leaves
        // the other pose's scale alone.
        o.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    }
    ForValues(out, a, b, [](float x, float y) { return x - y; });
    for (int32_t k = 0; k < kLastTDoF; ++k)
        out.m_TDoFArray[k] = Sub(a.m_TDoFArray[k], b.m_TDoFArray[k]);
}

// Fades a difference pose towards no change: at w 0 translations and values are 0 and rotations
// become the identity. Input scales are dropped in favour of 1.
void HumanPoseWeight(HumanPose& out, const HumanPose& in, float w)
{
    for (int32_t i = 0; i < kTransformCount; ++i)
    {
        const xform x = TransformAt(in, i);
        xform& o = TransformAt(out, i);
        o.t = V3(Scale(V(x.t), w));
        o.q = WeightedRotation(x.q, w);
        o.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    }
    ForValues(out, in, in, [w](float x, float) { return x * w; });
    for (int32_t k = 0; k < kLastTDoF; ++k)
        out.m_TDoFArray[k] = Scale(in.m_TDoFArray[k], w);
}

// Swaps the left and right sides and reflects the pose across x = 0. The muscles in the table have
// no counterpart on the other side and change sign; paired muscles trade places with their values
// unchanged.
void HumanPoseMirror(HumanPose& pose)
{
    static constexpr int32_t kNegated[] = {1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 18, 20};
    for (int32_t muscle : kNegated)
        pose.m_DoFArray[muscle] = -pose.m_DoFArray[muscle];
    // Muscles 37 to 45 trade with 46 to 54, and below 21 to 28 trade with 29 to 36. Together with
    // the unpaired 0 to 20 this covers all 55.
    for (int32_t i = 37; i <= 45; ++i)
        std::swap(pose.m_DoFArray[i], pose.m_DoFArray[i + 9]);
    for (int32_t i = 21; i <= 28; ++i)
        std::swap(pose.m_DoFArray[i], pose.m_DoFArray[i + 8]);

    // As a quaternion this is a half turn about y. Multiplied on the right it acts in the goal's
    // own frame, after the reflection, and a second mirroring cancels it.
    const float4 yAxis{0.0f, 1.0f, 0.0f, 0.0f};
    for (int32_t goal = 0; goal < kLastGoal; goal += 2)
    {
        xform& first = pose.m_GoalArray[goal].m_X;
        xform& second = pose.m_GoalArray[goal + 1].m_X;
        // Both transforms are saved first because each is computed from the other.
        const xform a = first, b = second;
        first.t = V3(MirrorPosition(b.t));
        first.q = quat::Normalize(quat::Mul(MirrorRotation(b.q), yAxis));
        first.s = b.s;
        second.t = V3(MirrorPosition(a.t));
        second.q = quat::Normalize(quat::Mul(MirrorRotation(a.q), yAxis));
        second.s = a.s;
    }
    // The root has no partner, so it is reflected in place and needs no extra half turn.
    pose.m_RootX.t = V3(MirrorPosition(pose.m_RootX.t));
    pose.m_RootX.q = MirrorRotation(pose.m_RootX.q);

    for (int32_t i = 0; i < kLastHandDoF; ++i)
        std::swap(pose.m_LeftHandPose.m_DoFArray[i], pose.m_RightHandPose.m_DoFArray[i]);

    // Every translation is reflected before the swaps, so the swaps can move values as they are.
    // Entries 0 to 4 are reflected only.
    for (float4& translation : pose.m_TDoFArray)
        translation = float4{-translation.x, translation.y, translation.z, 0.0f};
    for (int32_t k = 13; k <= 16; ++k)
        std::swap(pose.m_TDoFArray[k], pose.m_TDoFArray[k + 4]);
    for (int32_t k = 5; k <= 8; ++k)
        std::swap(pose.m_TDoFArray[k], pose.m_TDoFArray[k + 4]);
}

// Prepares a sum, not a neutral pose: the rotations are all zero rather than the identity, so the
// result must not be used as a pose before HumanPoseAccumulateEnd has normalised them.
void HumanPoseClear(HumanPose& pose)
{
    for (int32_t i = 0; i < kTransformCount; ++i)
    {
        xform& x = TransformAt(pose, i);
        x.t = float3{0.0f, 0.0f, 0.0f, 0.0f};
        x.q = float4{0.0f, 0.0f, 0.0f, 0.0f};
        x.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    }
    ForValues(pose, pose, pose, [](float, float) { return 0.0f; });
    for (float4& translation : pose.m_TDoFArray)
        translation = float4{0.0f, 0.0f, 0.0f, 0.0f};
}

// Adds w times the pose to the running sums. Scales are not summed and keep the 1 set by
// HumanPoseClear.
void HumanPoseAccumulate(HumanPose& accumulator, const HumanPose& pose, float w)
{
    ForValues(accumulator, accumulator, pose, [w](float a, float p) { return a + p * w; });
    for (int32_t i = 0; i < kTransformCount; ++i)
    {
        xform& a = TransformAt(accumulator, i);
        const xform& p = TransformAt(pose, i);
        a.t.x += p.t.x * w;
        a.t.y += p.t.y * w;
        a.t.z += p.t.z * w;
        // Each rotation is brought to the hemisphere of the sum so far; otherwise two nearly equal
        // rotations stored with opposite signs would cancel out. The sum can therefore depend
        // slightly on the order of the inputs.
        a.q = Add(a.q, Scale(Aligned(a.q, p.q), w));
    }
    for (int32_t k = 0; k < kLastTDoF; ++k)
    {
        accumulator.m_TDoFArray[k].x += w * pose.m_TDoFArray[k].x;
        accumulator.m_TDoFArray[k].y += w * pose.m_TDoFArray[k].y;
        accumulator.m_TDoFArray[k].z += w * pose.m_TDoFArray[k].z;
    }
}

void HumanPoseAccumulateEnd(HumanPose& accumulator, const float* weightSum)
{
    // Weight short of 1 is made up with the identity: a sum of 0.75 adds 0.25 to the fourth
    // component before normalising. With no input at all the rotation is exactly the identity.
    // Sums above 1 add nothing.
    float missing = 1.0f - *weightSum;
    missing = missing < 0.0f ? 0.0f : missing > 1.0f ? 1.0f : missing;
    for (int32_t i = 0; i < kTransformCount; ++i)
    {
        xform& x = TransformAt(accumulator, i);
        // Only rotations are finished here. Positions, muscles and fingers are not divided by the
        // weight sum, so a shortfall pulls them towards 0 and an excess makes them larger.
        x.q = quat::Normalize(Add(x.q, float4{0.0f, 0.0f, 0.0f, missing}));
    }
}

void HumanPoseBlendMasked(HumanPose& d, const HumanPose& s, const HumanPoseMask& mask, float w)
{
    // Written as a negated test so that a NaN weight also leaves d untouched.
    if (!(w > 0.0f))
        return;
    // At full weight the values are copied exactly, with no rounding or normalising, and weights
    // above 1 do not extrapolate.
    if (w >= 1.0f)
    {
        ForMaskedValues(d, s, mask, [](float& x, float y) { x = y; });
        for (int32_t i = 0; i < kTransformCount; ++i)
            if (HumanPoseMaskTestBit(mask, TransformBit(i)))
                TransformAt(d, i) = TransformAt(s, i);
        for (int32_t k = 0; k < kLastTDoF; ++k)
            if (HumanPoseMaskTestBit(mask, HumanPoseMask::kFirstTDoFBit + uint32_t(k)))
                d.m_TDoFArray[k] = s.m_TDoFArray[k];
        return;
    }
    // With x 0.2, y 0.6 and w 0.25 this gives 0.15 + 0.15 = 0.3.
    ForMaskedValues(d, s, mask, [w](float& x, float y) { x = x * (1.0f - w) + y * w; });
    for (int32_t i = 0; i < kTransformCount; ++i)
    {
        if (!HumanPoseMaskTestBit(mask, TransformBit(i)))
            continue;
        xform& x = TransformAt(d, i);
        const xform& y = TransformAt(s, i);
        x.t = V3(Add(V(x.t), Scale(Sub(V(y.t), V(x.t)), w)));
        x.s = V3(Add(V(x.s), Scale(Sub(V(y.s), V(x.s)), w)));
        // A straight blend of the components, normalised afterwards. Aligning the source first
        // makes it follow the shorter way round.
        x.q = quat::Normalize(Add(x.q, Scale(Sub(Aligned(x.q, y.q), x.q), w)));
    }
    for (int32_t k = 0; k < kLastTDoF; ++k)
        if (HumanPoseMaskTestBit(mask, HumanPoseMask::kFirstTDoFBit + uint32_t(k)))
            d.m_TDoFArray[k] = Add(Scale(d.m_TDoFArray[k], 1.0f - w), Scale(s.m_TDoFArray[k], w));
}

// Layers a difference pose, as made by HumanPoseSub, on top of d. Unlike the blend, the weight has
// no upper limit, and d's scale is kept.
void HumanPoseAddMasked(HumanPose& d, const HumanPose& s, const HumanPoseMask& mask, float w)
{
    if (!(w > 0.0f))
        return;
    ForMaskedValues(d, s, mask, [w](float& x, float y) { x += y * w; });
    for (int32_t i = 0; i < kTransformCount; ++i)
    {
        if (!HumanPoseMaskTestBit(mask, TransformBit(i)))
            continue;
        xform& x = TransformAt(d, i);
        const xform& y = TransformAt(s, i);
        // The translation is moved along d's rotation before this layer, so it has to be computed
        // before the next line changes x.q.
        x.t = V3(Add(V(x.t), quat::Rotate(x.q, Mul(Scale(V(y.t), w), V(x.s)))));
        x.q = quat::Mul(x.q, WeightedRotation(y.q, w));
    }
    for (int32_t k = 0; k < kLastTDoF; ++k)
        if (HumanPoseMaskTestBit(mask, HumanPoseMask::kFirstTDoFBit + uint32_t(k)))
        {
            d.m_TDoFArray[k].x += w * s.m_TDoFArray[k].x;
            d.m_TDoFArray[k].y += w * s.m_TDoFArray[k].y;
            d.m_TDoFArray[k].z += w * s.m_TDoFArray[k].z;
        }
}

// Fills masses for the bone and everything below it and leaves other entries alone. Children are
// finished first, since a bone's entry is its own mass plus their totals.
void HumanBoneSubtreeMass(int32_t bone, float masses[kLastBone])
{
    float mass = HumanRawBoneMass(bone);
    for (int32_t child = 0; child < kLastBone; ++child)
        if (HumanBoneParent(child) == bone)
        {
            HumanBoneSubtreeMass(child, masses);
            mass += masses[child];
        }
    masses[bone] = mass;
}

float HumanMuscleRestScore(const HumanPose& pose, float tolerance)
{
    float masses[kLastBone];
    // Starting at the hips fills entries for the hips and the bones below them; the array is not
    // cleared beforehand.
    HumanBoneSubtreeMass(kHips, masses);
    float score = 0.0f, weights = 0.0f;
    for (int32_t muscle = 0; muscle < kLastDoF; ++muscle)
    {
        const float magnitude = pose.m_DoFArray[muscle] < 0.0f ? -pose.m_DoFArray[muscle] : pose.m_DoFArray[muscle];
        // Falls linearly from 1 at rest to 0 at the tolerance: with tolerance 0.5 a muscle at 0.2
        // or -0.2 scores 0.6, and one at 0.8 is clamped to 0.
        float c = (tolerance - magnitude) / tolerance;
        c = c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c;
        // A muscle counts by the mass of everything its bone carries, so one near the hips
        // outweighs one at the end of a limb.
        const float weight = masses[BoneFromMuscle(muscle)];
        score += c * weight;
        weights += weight;
    }
    return score / weights;
}
