/*
 * Blends root motion outputs and converts between a step's displacement and its velocities. A
 * blend of many sources runs ClearForBlend, then AddWeighted for each source, then NormalizeBlend
 * with the sum of the weights; Lerp instead moves one output towards another. MotionForGroups
 * decides for these operations which groups of fields are touched, and a group left out keeps its
 * old values. The conversions read m_DeltaTime, so it has to be set before velocities are derived
 * from a displacement.
 */
#include "Modules/animation/runtime/clip/MotionOutput.h"

#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
xform MotionIdentity()
{
    xform x;
    x.t = float3{0.0f, 0.0f, 0.0f, 0.0f};
    x.q = float4{0.0f, 0.0f, 0.0f, 1.0f};
    x.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    return x;
}

// The rotation is all zeros, not the identity, so a weighted sum starts from nothing. Scales start
// at 1 because MotionAddX leaves them alone.
xform MotionBlendZero()
{
    xform x;
    x.t = float3{0.0f, 0.0f, 0.0f, 0.0f};
    x.q = float4{0.0f, 0.0f, 0.0f, 0.0f};
    x.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    return x;
}

// Leaves dst.w as it is, so the fourth component takes no part in an accumulation.
template<typename V>
void MotionAddXYZ(V& dst, const V& src, float w)
{
    dst.x += w * src.x;
    dst.y += w * src.y;
    dst.z += w * src.z;
}

// src.q brought into dst.q's hemisphere.
float4 MotionAligned(const float4& dst, const float4& src)
{
    // q and -q are the same rotation; added with opposite signs they would cancel. Against a zero
    // accumulator the dot product is 0, so the first source goes in unchanged.
    const float dot = dst.x * src.x + dst.y * src.y + dst.z * src.z + dst.w * src.w;
    return dot < 0.0f ? float4{-src.x, -src.y, -src.z, -src.w} : src;
}

// The summed rotation is left unnormalised on purpose of the arithmetic: its length carries the
// weight gathered so far, which MotionFillRotation needs. Normalising after each source would make
// the result depend on their order.
void MotionAddX(xform& dst, const xform& src, float w)
{
    MotionAddXYZ(dst.t, src.t, w);
    const float4 q = MotionAligned(dst.q, src.q);
    dst.q = float4{dst.q.x + w * q.x, dst.q.y + w * q.y, dst.q.z + w * q.z, dst.q.w + w * q.w};
}

// Adds the identity rotation with weight f, then normalises. A half turn about y at weight 0.5 has
// summed to (0, 0.5, 0, 0); f = 0.5 makes it (0, 0.5, 0, 0.5), a quarter turn.
void MotionFillRotation(xform& x, float f)
{
    x.q = quat::Normalize(float4{x.q.x, x.q.y, x.q.z, x.q.w + f});
}

template<typename V>
V MotionLerp4(const V& a, const V& b, float w)
{
    return V{a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w, a.w + (b.w - a.w) * w};
}

// Rotations are blended by component along the shorter way and renormalised. Unlike MotionAddX,
// this blends scales too.
void MotionLerpX(xform& a, const xform& b, float w)
{
    a.t = MotionLerp4(a.t, b.t, w);
    a.q = quat::Normalize(MotionLerp4(a.q, MotionAligned(a.q, b.q), w));
    a.s = MotionLerp4(a.s, b.s, w);
}

// The root flag wins over the mask: with it set, a cleared root bit does not keep the root group
// out.
bool MotionRootTakesPart(bool rootFlag, const HumanPoseMask& mask)
{
    return rootFlag || HumanPoseMaskTestBit(mask, HumanPoseMask::kRootBit);
}

// Calls root(), left() and right() for the groups that take part, xz() with the human flag.
// Without either flag nothing takes part: the mask's root bit alone does not bring the
// root group in (an upper layer of a generic avatar whose transform mask leaves out the
// root-motion bone passes no root flag, whatever its body mask holds).
template<typename Root, typename Left, typename Right, typename XZ>
void MotionForGroups(bool rootFlag, bool humanFlag, const HumanPoseMask& mask, Root root, Left left, Right right, XZ xz)
{
    if (!rootFlag && !humanFlag)
        return;
    if (MotionRootTakesPart(rootFlag, mask))
        root();
    if (humanFlag)
    {
        if (HumanPoseMaskHasLeftFootGoal(mask))
            left();
        if (HumanPoseMaskHasRightFootGoal(mask))
            right();
        // No mask bit is consulted here; the human flag alone brings in the horizontal-root
        // weight.
        xz();
    }
}
} // namespace

// Returns null when the allocator refuses. The caller owns the result and hands it back to
// DestroyClipMuscleInput with the allocator it came from.
ClipMuscleInput* CreateClipMuscleInput(RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(ClipMuscleInput), alignof(ClipMuscleInput));
    return memory == nullptr ? nullptr : new (memory) ClipMuscleInput();
}

void DestroyClipMuscleInput(ClipMuscleInput* input, RuntimeAllocator& allocator)
{
    // No destructor runs first: the input holds plain floats and bools and owns nothing.
    CallOptionalAllocatorFree(input, allocator);
}

void ConstructMotionOutput(MotionOutput& output)
{
    output.Reset();
}

// With the delta time at 0, GetDeltaX yields no movement until both a delta time and velocities
// have been set.
void MotionOutput::Reset()
{
    m_DeltaTime = 0.0f;
    m_Velocity = float4{0.0f, 0.0f, 0.0f, 0.0f};
    m_AngularVelocity = float4{0.0f, 0.0f, 0.0f, 0.0f};
    const xform identity = MotionIdentity();
    m_RootX = m_MotionX = m_MotionStartX = m_MotionStopX = identity;
    m_LeftFootX = m_RightFootX = m_LeftFootVelocityX = m_RightFootVelocityX = identity;
    m_AuxiliaryX = identity;
    m_LeftFootSpeedT = m_LeftFootSpeedQ = m_RightFootSpeedT = m_RightFootSpeedQ = 0.0f;
    m_GravityWeight = 0.0f;
    m_RootXZWeight = 0.0f;
}

void MotionOutput::ClearMotion()
{
    // Saved first because Reset overwrites them. The delta time is not among the values kept, so
    // it returns to 0.
    const xform rootX = m_RootX, motionX = m_MotionX;
    const float gravity = m_GravityWeight, rootXZ = m_RootXZWeight;
    Reset();
    m_RootX = rootX;
    m_MotionX = motionX;
    m_GravityWeight = gravity;
    m_RootXZWeight = rootXZ;
}

void MotionOutput::ClearForBlend()
{
    const float deltaTime = m_DeltaTime;
    Reset();
    m_DeltaTime = deltaTime;
    // Replaces the identities Reset has just written. Left in place, each would count as an extra
    // source of weight 1 and pull the blended rotation towards no rotation.
    const xform zero = MotionBlendZero();
    m_RootX = m_MotionX = m_MotionStartX = m_MotionStopX = zero;
    m_LeftFootX = m_RightFootX = m_LeftFootVelocityX = m_RightFootVelocityX = zero;
    m_AuxiliaryX = zero;
}

// The delta time belongs to no group, so the destination keeps its own.
void MotionOutput::CopyMasked(const MotionOutput& s, bool rootFlag, bool humanFlag, const HumanPoseMask& mask)
{
    MotionForGroups(
        rootFlag, humanFlag, mask,
        [&] {
            m_Velocity = s.m_Velocity;
            m_AngularVelocity = s.m_AngularVelocity;
            m_GravityWeight = s.m_GravityWeight;
            m_RootX = s.m_RootX;
            m_MotionX = s.m_MotionX;
            m_MotionStartX = s.m_MotionStartX;
            m_MotionStopX = s.m_MotionStopX;
            m_AuxiliaryX = s.m_AuxiliaryX;
        },
        [&] {
            m_LeftFootX = s.m_LeftFootX;
            m_LeftFootVelocityX = s.m_LeftFootVelocityX;
            m_LeftFootSpeedT = s.m_LeftFootSpeedT;
            m_LeftFootSpeedQ = s.m_LeftFootSpeedQ;
        },
        [&] {
            m_RightFootX = s.m_RightFootX;
            m_RightFootVelocityX = s.m_RightFootVelocityX;
            m_RightFootSpeedT = s.m_RightFootSpeedT;
            m_RightFootSpeedQ = s.m_RightFootSpeedQ;
        },
        [&] { m_RootXZWeight = s.m_RootXZWeight; });
}

void MotionOutput::AddWeighted(const MotionOutput& s, bool rootFlag, bool humanFlag, const HumanPoseMask& mask, float w)
{
    MotionForGroups(
        rootFlag, humanFlag, mask,
        [&] {
            MotionAddXYZ(m_Velocity, s.m_Velocity, w);
            MotionAddXYZ(m_AngularVelocity, s.m_AngularVelocity, w);
            m_GravityWeight += w * s.m_GravityWeight;
            MotionAddX(m_RootX, s.m_RootX, w);
            MotionAddX(m_MotionX, s.m_MotionX, w);
            MotionAddX(m_MotionStartX, s.m_MotionStartX, w);
            MotionAddX(m_MotionStopX, s.m_MotionStopX, w);
            MotionAddX(m_AuxiliaryX, s.m_AuxiliaryX, w);
        },
        [&] {
            MotionAddX(m_LeftFootX, s.m_LeftFootX, w);
            MotionAddX(m_LeftFootVelocityX, s.m_LeftFootVelocityX, w);
            // Foot speeds take the largest source instead of a weighted sum: a source of weight
            // 0.1 with speed 2 still raises the result to 2. NormalizeBlend therefore has no need
            // to rescale them.
            m_LeftFootSpeedT = std::max(m_LeftFootSpeedT, s.m_LeftFootSpeedT);
            m_LeftFootSpeedQ = std::max(m_LeftFootSpeedQ, s.m_LeftFootSpeedQ);
        },
        [&] {
            MotionAddX(m_RightFootX, s.m_RightFootX, w);
            MotionAddX(m_RightFootVelocityX, s.m_RightFootVelocityX, w);
            m_RightFootSpeedT = std::max(m_RightFootSpeedT, s.m_RightFootSpeedT);
            m_RightFootSpeedQ = std::max(m_RightFootSpeedQ, s.m_RightFootSpeedQ);
        },
        [&] { m_RootXZWeight += w * s.m_RootXZWeight; });
}

void MotionOutput::NormalizeBlend(bool rootFlag, bool humanFlag, const HumanPoseMask& mask, float W)
{
    // A total weight of 0.6 leaves 0.4 for the identity; totals of 1 and above add none.
    const float f = std::clamp(1.0f - W, 0.0f, 1.0f);
    MotionForGroups(
        rootFlag, humanFlag, mask,
        [&] {
            // The gravity weight becomes a true average: one source of value 1 at weight 0.25 sums
            // to 0.25 and returns to 1. Translations and velocities are not divided, so missing
            // weight counts as no movement there. With W at 0 the division is skipped, and the
            // zeroed rotations become the identity through f = 1.
            if (W > 0.0f)
                m_GravityWeight /= W;
            for (xform* x : {&m_RootX, &m_MotionX, &m_MotionStartX, &m_MotionStopX, &m_AuxiliaryX})
                MotionFillRotation(*x, f);
        },
        [&] {
            MotionFillRotation(m_LeftFootX, f);
            MotionFillRotation(m_LeftFootVelocityX, f);
        },
        [&] {
            MotionFillRotation(m_RightFootX, f);
            MotionFillRotation(m_RightFootVelocityX, f);
        },
        [&] {
            if (W > 0.0f)
                m_RootXZWeight /= W;
        });
}

void MotionOutput::Lerp(const MotionOutput& s, bool rootFlag, bool humanFlag, const HumanPoseMask& mask, float w)
{
    // Copying at full weight gives exact values and keeps weights above 1 from extrapolating past
    // the source. The copy also takes the source's foot speeds as they are, whereas the blend
    // below keeps the larger of the two.
    if (w >= 1.0f)
    {
        CopyMasked(s, rootFlag, humanFlag, mask);
        return;
    }
    MotionForGroups(
        rootFlag, humanFlag, mask,
        [&] {
            m_Velocity = MotionLerp4(m_Velocity, s.m_Velocity, w);
            m_AngularVelocity = MotionLerp4(m_AngularVelocity, s.m_AngularVelocity, w);
            m_GravityWeight += (s.m_GravityWeight - m_GravityWeight) * w;
            MotionLerpX(m_RootX, s.m_RootX, w);
            MotionLerpX(m_MotionX, s.m_MotionX, w);
            MotionLerpX(m_MotionStartX, s.m_MotionStartX, w);
            MotionLerpX(m_MotionStopX, s.m_MotionStopX, w);
            MotionLerpX(m_AuxiliaryX, s.m_AuxiliaryX, w);
        },
        [&] {
            MotionLerpX(m_LeftFootX, s.m_LeftFootX, w);
            MotionLerpX(m_LeftFootVelocityX, s.m_LeftFootVelocityX, w);
            m_LeftFootSpeedT = std::max(m_LeftFootSpeedT, s.m_LeftFootSpeedT);
            m_LeftFootSpeedQ = std::max(m_LeftFootSpeedQ, s.m_LeftFootSpeedQ);
        },
        [&] {
            MotionLerpX(m_RightFootX, s.m_RightFootX, w);
            MotionLerpX(m_RightFootVelocityX, s.m_RightFootVelocityX, w);
            m_RightFootSpeedT = std::max(m_RightFootSpeedT, s.m_RightFootSpeedT);
            m_RightFootSpeedQ = std::max(m_RightFootSpeedQ, s.m_RightFootSpeedQ);
        },
        [&] { m_RootXZWeight += (s.m_RootXZWeight - m_RootXZWeight) * w; });
}

// Undoes SetVelocityFromDelta as long as m_DeltaTime has not changed in between.
float4 MotionOutput::GetDeltaPosition() const
{
    return float4{m_Velocity.x * m_DeltaTime, m_Velocity.y * m_DeltaTime, m_Velocity.z * m_DeltaTime, m_Velocity.w * m_DeltaTime};
}

// The angular velocity times the delta time is a rotation vector: its direction is the axis, its
// length the angle in radians. About 3.14 around y for 0.5 seconds gives an angle of 1.57 and a
// quaternion near (0, 0.707, 0, 0.707).
float4 MotionOutput::GetDeltaRotation() const
{
    const float vx = m_AngularVelocity.x * m_DeltaTime, vy = m_AngularVelocity.y * m_DeltaTime, vz = m_AngularVelocity.z * m_DeltaTime;
    const float angle = std::sqrt(vx * vx + vy * vy + vz * vz);
    // Without a turn there is no axis, and the quotient below would be 0 / 0.
    if (angle == 0.0f)
        return float4{0.0f, 0.0f, 0.0f, 1.0f};
    const float k = muscle::Sin(angle * 0.5f) / angle;
    return float4{vx * k, vy * k, vz * k, muscle::Cos(angle * 0.5f)};
}

xform MotionOutput::GetDeltaX() const
{
    xform x;
    const float4 t = GetDeltaPosition();
    x.t = float3{t.x, t.y, t.z, t.w};
    x.q = GetDeltaRotation();
    x.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    return x;
}

void MotionOutput::SetVelocityFromDelta(const float4& translation)
{
    // A step too short for its move is no step: a subnormal delta time, or a normal one
    // near the smallest with a move of a few units, would turn a finite move into an
    // infinite velocity (and the delta position back from it into NaN).
    if (!std::isnormal(m_DeltaTime))
    {
        m_Velocity = float4{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    m_Velocity = float4{translation.x / m_DeltaTime, translation.y / m_DeltaTime, translation.z / m_DeltaTime, translation.w / m_DeltaTime};
    // One infinite component clears the whole velocity, so no partial move in a bent direction
    // remains.
    if (std::isinf(m_Velocity.x) || std::isinf(m_Velocity.y) || std::isinf(m_Velocity.z) || std::isinf(m_Velocity.w))
        m_Velocity = float4{0.0f, 0.0f, 0.0f, 0.0f};
}

void MotionOutput::SetAngularVelocityFromDelta(const float4& rotation)
{
    const float4 q = quat::Normalize(rotation);
    // The length of a unit quaternion's vector part is the sine of the half angle. w is not read
    // from here on, which is why it must be non-negative: turns of up to half a circle are then
    // recovered unambiguously.
    const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // A zero sine means no turn and would be divided by below; an unusable delta time gives no
    // velocity, as for translation.
    if (!std::isnormal(m_DeltaTime) || s == 0.0f)
    {
        m_AngularVelocity = float4{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    // The half angle; the arc sine is the polynomial arc tangent, folded above 1.
    const float halfAngle = muscle::Asin(std::fmin(s, 1.0f));
    // The angle over the sine first: s times a delta time near the smallest normal one
    // can underflow to 0 and make an infinite velocity of a tiny turn. The angle over the
    // sine is 2 to pi, so the quotient by any normal delta time stays finite.
    const float k = 2.0f * halfAngle / s / m_DeltaTime;
    // k times the vector part is axis times angle per second. A quarter turn about y in 0.5
    // seconds has s = 0.707 and a half angle of 0.785, so k is about 4.44 and y becomes 3.14.
    m_AngularVelocity = float4{q.x * k, q.y * k, q.z * k, 0.0f};
}

// Set m_DeltaTime before calling this; while it is 0 both velocities come out as zero.
void MotionOutput::SetVelocitiesFromDeltaX(const xform& delta)
{
    SetVelocityFromDelta(float4{delta.t.x, delta.t.y, delta.t.z, 0.0f});
    SetAngularVelocityFromDelta(delta.q);
}
