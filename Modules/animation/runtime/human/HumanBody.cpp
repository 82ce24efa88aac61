/*
 * Derives body measures from a global pose by looking up each human bone's node and averaging node
 * positions into bone centres. The centres, weighted by bone mass, give the centre of mass, which
 * the moment of inertia and the body transform build on. A second group fills the per-bone
 * colliders from hip width, shoulder width and bone length, and converts between bone and collider
 * transforms through the bone's Axes. Position lookups do not test for unmapped bones, so callers
 * must do so first.
 */
#include "Modules/animation/runtime/human/HumanBody.h"

#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <cmath>

namespace
{
constexpr float kBodyThird = 0.33333334f;

// An unmapped bone holds -1 and would index before the pose array, so the bone must be mapped.
float4 BodyAt(const Human& human, const SkeletonPose& global, int32_t bone)
{
    const float3& t = global.m_X[human.m_HumanBoneIndex[bone]].t;
    return float4{t.x, t.y, t.z, 0.0f};
}

bool BodyMapped(const Human& human, int32_t bone)
{
    return human.m_HumanBoneIndex[bone] >= 0;
}

float4 BodyAdd(const float4& a, const float4& b)
{
    return float4{a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}

float4 BodySub(const float4& a, const float4& b)
{
    return float4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

float4 BodyScale(const float4& a, float s)
{
    return float4{a.x * s, a.y * s, a.z * s, 0.0f};
}

float4 BodyCross(const float4& a, const float4& b)
{
    return float4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// A zero vector comes back unchanged instead of being divided by zero, so the result is not
// guaranteed to have unit length.
float4 BodyNormalize(const float4& a)
{
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return length > 0.0f ? BodyScale(a, 1.0f / length) : a;
}

float4 BodyMid(const Human& human, const SkeletonPose& global, int32_t a, int32_t b)
{
    return BodyScale(BodyAdd(BodyAt(human, global, a), BodyAt(human, global, b)), 0.5f);
}

float4 BodyMean3(const Human& human, const SkeletonPose& global, int32_t a, int32_t b, int32_t c)
{
    return BodyScale(BodyAdd(BodyAdd(BodyAt(human, global, a), BodyAt(human, global, b)), BodyAt(human, global, c)), kBodyThird);
}

float4 BodyMean4(const Human& human, const SkeletonPose& global, int32_t a, int32_t b, int32_t c, int32_t d)
{
    return BodyScale(BodyAdd(BodyAdd(BodyAt(human, global, a), BodyAt(human, global, b)), BodyAdd(BodyAt(human, global, c), BodyAt(human, global, d))),
        0.25f);
}

// Null when the bone is unmapped, the human has no skeleton or the node has no Axes. Otherwise the
// pointer leads into the skeleton's own array, so it lives no longer than that.
const Axes* BodyAxes(const Human& human, int32_t bone)
{
    const int32_t node = human.m_HumanBoneIndex[bone];
    const Skeleton* skeleton = human.m_Skeleton.Get();
    if (node < 0 || skeleton == nullptr)
        return nullptr;
    const int32_t axes = skeleton->m_Node[node].m_AxesId;
    return axes < 0 ? nullptr : &skeleton->m_AxesArray[axes];
}

// The limits are ordered min x, max x, max y, max z, and are copied to the collider only when the
// limits flag is set.
struct BodyColliderRow
{
    uint32_t type;
    uint32_t motion[3];
    bool limits;
    float limit[4];
};
} // namespace

// Each branch builds the quaternion times a common factor, and the final normalize removes that
// factor. The tests choose the branch whose leading component is at least 1, so the normalize
// never divides by a length near zero. The identity frame gives (0, 0, 0, 4) and so (0, 0, 0, 1);
// a half turn about x takes the second branch and gives (4, 0, 0, 0).
float4 QuaternionFromFrame(const float4& X, const float4& Y, const float4& Z)
{
    float4 q;
    if (X.x >= 0.0f)
    {
        if (Y.y + Z.z >= 0.0f)
            q = float4{Y.z - Z.y, Z.x - X.z, X.y - Y.x, 1.0f + X.x + Y.y + Z.z};
        else
            q = float4{1.0f + X.x - Y.y - Z.z, X.y + Y.x, X.z + Z.x, Y.z - Z.y};
    }
    else if (Y.y >= Z.z)
        q = float4{X.y + Y.x, 1.0f - X.x + Y.y - Z.z, Y.z + Z.y, Z.x - X.z};
    else
        q = float4{X.z + Z.x, Y.z + Z.y, 1.0f - X.x - Y.y + Z.z, X.y - Y.x};
    return quat::Normalize(q);
}

// The optional chest, upper chest, neck and shoulders are tested before they serve as a neighbour,
// with the upper arms as fallback. The other neighbours are read untested and must be mapped along
// with the bone itself.
float4 HumanBoneCenter(const Human& h, const SkeletonPose& g, int32_t bone)
{
    switch (bone)
    {
    case kHips:
        return BodyMean3(h, g, kLeftUpperLeg, kRightUpperLeg, kSpine);
    case kLeftUpperLeg:
    case kRightUpperLeg:
    case kLeftLowerLeg:
    case kRightLowerLeg:
        // Left and right bones alternate in the numbering, so two further on is the next bone of
        // the same limb: left upper leg 1, left lower leg 3, left foot 5.
        return BodyMid(h, g, bone, bone + 2);
    case kSpine:
        if (BodyMapped(h, kChest))
            return BodyMid(h, g, kSpine, kChest);
        // Without a chest the point lies mostly towards the shoulders. The weights 0.1 and twice
        // 0.45 add up to 1, so it remains a true average of positions.
        return BodyAdd(BodyScale(BodyAt(h, g, kSpine), 0.1f), BodyScale(BodyAdd(BodyAt(h, g, kLeftUpperArm), BodyAt(h, g, kRightUpperArm)), 0.45f));
    case kChest:
        if (BodyMapped(h, kUpperChest))
            return BodyMid(h, g, kChest, kUpperChest);
        if (BodyMapped(h, kNeck) && BodyMapped(h, kLeftShoulder) && BodyMapped(h, kRightShoulder))
            return BodyMean4(h, g, kChest, kNeck, kLeftShoulder, kRightShoulder);
        return BodyMean3(h, g, kChest, kLeftUpperArm, kRightUpperArm);
    case kUpperChest:
        if (BodyMapped(h, kNeck) && BodyMapped(h, kLeftShoulder) && BodyMapped(h, kRightShoulder))
            return BodyMean4(h, g, kUpperChest, kNeck, kLeftShoulder, kRightShoulder);
        return BodyMean3(h, g, kUpperChest, kLeftUpperArm, kRightUpperArm);
    case kNeck:
        return BodyMid(h, g, kNeck, kHead);
    case kLeftShoulder:
    case kRightShoulder:
    case kLeftUpperArm:
    case kRightUpperArm:
        return BodyMid(h, g, bone, bone + 2);
    case kLeftLowerArm:
        return BodyMid(h, g, kLeftUpperArm, kLeftHand);
    case kRightLowerArm:
        return BodyMid(h, g, kRightLowerArm, kRightHand);
    default:
        return BodyAt(h, g, bone);
    }
}

// Two sums run side by side, one weighted and one plain, so the fallback for massless bones needs
// no second pass. Masses need not add up to 1, because the result is divided by the total: masses
// 1 and 3 at x 0 and 4 give 12 / 4 = 3. With no mapped bone the result is the zero vector.
float4 HumanCenterOfMass(const Human& human, const SkeletonPose& global)
{
    float4 sum{0.0f, 0.0f, 0.0f, 0.0f};
    float4 plain = sum;
    float mass = 0.0f;
    int32_t count = 0;
    for (int32_t bone = 0; bone < kLastBone; ++bone)
    {
        if (!BodyMapped(human, bone))
            continue;
        const float4 centre = HumanBoneCenter(human, global, bone);
        sum = BodyAdd(sum, BodyScale(centre, human.m_HumanBoneMass[bone]));
        plain = BodyAdd(plain, centre);
        mass += human.m_HumanBoneMass[bone];
        ++count;
    }
    // Bones that all weigh nothing: their plain mean.
    if (!(mass > 0.0f))
        return count > 0 ? BodyScale(plain, 1.0f / float(count)) : plain;
    return BodyScale(sum, 1.0f / mass);
}

// Sums mass times squared distance from the centre of mass. Each bone counts as a point at its
// centre, and the sum is not divided by the total mass, so it grows with the scale of the masses.
float HumanMomentOfInertia(const Human& human, const SkeletonPose& global)
{
    const float4 centre = HumanCenterOfMass(human, global);
    float sum = 0.0f;
    for (int32_t bone = 0; bone < kLastBone; ++bone)
    {
        if (!BodyMapped(human, bone))
            continue;
        const float4 d = BodySub(HumanBoneCenter(human, global, bone), centre);
        sum += human.m_HumanBoneMass[bone] * (d.x * d.x + d.y * d.y + d.z * d.z);
    }
    return sum;
}

// Up runs from the middle of the upper legs to the middle of the upper arms. Right adds the hip
// and shoulder lines, so a twist between them is averaged.
float4 HumanBodyOrientation(const Human& h, const SkeletonPose& g)
{
    const float4 arms = BodyAdd(BodyAt(h, g, kLeftUpperArm), BodyAt(h, g, kRightUpperArm));
    const float4 legs = BodyAdd(BodyAt(h, g, kLeftUpperLeg), BodyAt(h, g, kRightUpperLeg));
    const float4 u = BodyNormalize(BodyScale(BodySub(arms, legs), 0.5f));
    const float4 r = BodyNormalize(BodyAdd(BodySub(BodyAt(h, g, kRightUpperLeg), BodyAt(h, g, kLeftUpperLeg)),
        BodySub(BodyAt(h, g, kRightUpperArm), BodyAt(h, g, kLeftUpperArm))));
    // The right vector need not be perpendicular to up. Forward is therefore taken as right cross
    // up, and x is rebuilt from up and forward, which keeps up exact and moves any tilt into x.
    const float4 z = BodyCross(r, u);
    const float4 x = BodyCross(u, z);
    const float4 body = QuaternionFromFrame(x, u, z);
    // Multiplying by the inverse root rotation on the right gives the identity when the body frame
    // equals the root's rotation.
    return quat::Normalize(quat::Mul(body, quat::Conj(h.m_RootX.q)));
}

xform HumanBodyX(const Human& human, const SkeletonPose& global)
{
    xform x;
    const float4 c = HumanCenterOfMass(human, global);
    x.t = float3{c.x, c.y, c.z, 0.0f};
    x.q = HumanBodyOrientation(human, global);
    x.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    return x;
}

float HumanFootHeight(const Human& human, bool left)
{
    const Axes* axes = BodyAxes(human, left ? kLeftFoot : kRightFoot);
    return axes != nullptr ? axes->m_Length : 1.0f;
}

// Colliders are handed out in bone order to mapped bones, so the collider index is a running count
// and not the bone number. With bones 0 to 7 mapped and both chests unmapped, the neck, bone 10,
// gets collider 8. Unmapped bones keep the collider index they had. Upper legs and upper arms must
// be mapped, because their distances are measured before the loop.
void HumanSetupColliders(Human& human, const SkeletonPose& global)
{
    const Skeleton* skeleton = human.m_Skeleton.Get();
    if (skeleton == nullptr || human.m_ColliderCount != skeleton->m_AxesCount)
        return;
    const float4 hips = BodySub(BodyAt(human, global, kLeftUpperLeg), BodyAt(human, global, kRightUpperLeg));
    const float4 shoulders = BodySub(BodyAt(human, global, kLeftUpperArm), BodyAt(human, global, kRightUpperArm));
    const float d1 = std::sqrt(hips.x * hips.x + hips.y * hips.y + hips.z * hips.z);
    const float d2 = std::sqrt(shoulders.x * shoulders.x + shoulders.y * shoulders.y + shoulders.z * shoulders.z);
    // One row per human bone in bone order, so a change to the bone numbering must be repeated
    // here.
    static const BodyColliderRow kRows[kLastBone] = {
        {1, {0, 0, 0}, false, {}},
        {4, {2, 2, 2}, true, {-70, 10, 45, 60}},
        {4, {2, 2, 2}, true, {-70, 10, 45, 60}},
        {4, {2, 1, 2}, true, {0, 130, 0, 10}},
        {4, {2, 1, 2}, true, {0, 130, 0, 10}},
        {1, {2, 2, 2}, true, {-45, 20, 30, 50}},
        {1, {2, 2, 2}, true, {-45, 20, 30, 50}},
        {2, {2, 2, 2}, true, {-7, 7, 7, 7}},
        {1, {2, 2, 2}, true, {-11, 11, 11, 11}},
        {0, {0, 0, 0}, false, {}},
        {2, {2, 2, 2}, true, {-10, 10, 20, 5}},
        {2, {2, 2, 2}, true, {-5, 8, 20, 10}},
        {0, {0, 0, 0}, false, {}},
        {0, {0, 0, 0}, false, {}},
        {4, {2, 2, 2}, true, {-100, 100, 20, 45}},
        {4, {2, 2, 2}, true, {-100, 100, 20, 45}},
        {4, {2, 1, 2}, true, {-130, 0, 5, 20}},
        {4, {2, 1, 2}, true, {0, 130, 5, 20}},
        {1, {2, 2, 2}, true, {-30, 30, 40, 25}},
        {1, {2, 2, 2}, true, {-30, 30, 40, 25}},
        {0, {0, 0, 0}, false, {}},
        {0, {0, 0, 0}, false, {}},
        {0, {0, 0, 0}, false, {}},
        {0, {0, 0, 0}, false, {}},
        {0, {0, 0, 0}, false, {}},
    };
    uint32_t j = 0;
    for (int32_t bone = 0; bone < kLastBone; ++bone)
    {
        if (!BodyMapped(human, bone) || j >= human.m_ColliderCount)
            continue;
        human.m_ColliderIndex[bone] = int32_t(j);
        Collider& c = human.m_ColliderArray[j++];
        const Axes* axes = BodyAxes(human, bone);
        const float length = axes != nullptr ? axes->m_Length : 1.0f;
        // The collider spans the bone along x: a length of 0.4 gives x scale 0.4 and an offset of
        // 0.2, its middle. The hips set that offset back to 0 below.
        c.m_X.s.x = length;
        c.m_X.t.x = 0.5f * length;
        const BodyColliderRow& row = kRows[bone];
        c.m_Type = row.type;
        c.m_XMotionType = row.motion[0];
        c.m_YMotionType = row.motion[1];
        c.m_ZMotionType = row.motion[2];
        // Without limits in the row, the collider keeps whatever limits it already had.
        if (row.limits)
        {
            c.m_MinLimitX = row.limit[0];
            c.m_MaxLimitX = row.limit[1];
            c.m_MaxLimitY = row.limit[2];
            c.m_MaxLimitZ = row.limit[3];
        }
        // A reference, so the head's assignment replaces the collider's x scale before the y
        // offset is taken from it. With d2 at 0.4, sx becomes 0.24 and t.y 0.048.
        float& sx = c.m_X.s.x;
        switch (bone)
        {
        case kHips:
            c.m_X.s.y = d1;
            c.m_X.s.z = 1.5f * d1;
            c.m_X.t.x = 0.0f;
            break;
        case kLeftUpperLeg:
        case kRightUpperLeg:
        case kLeftLowerLeg:
        case kRightLowerLeg:
            c.m_X.s.y = c.m_X.s.z = 0.175f * sx;
            break;
        case kLeftFoot:
        case kRightFoot:
            c.m_X.s.y = 0.85f * d2;
            c.m_X.s.z = 0.4f * d2;
            c.m_X.t.y = -0.25f * c.m_X.s.y;
            break;
        case kSpine:
            c.m_X.s.y = 0.8f * d1;
            c.m_X.s.z = 1.2f * d1;
            break;
        case kChest:
            c.m_X.s.y = 0.6f * d2;
            c.m_X.s.z = d2;
            break;
        case kNeck:
            c.m_X.s.y = c.m_X.s.z = 0.33f * sx;
            c.m_X.t.y = 0.1f * sx;
            break;
        case kHead:
            sx = 0.6f * d2;
            c.m_X.s.y = 0.45f * d2;
            c.m_X.s.z = 0.4f * d2;
            c.m_X.t.y = 0.2f * sx;
            break;
        case kLeftShoulder:
        case kRightShoulder:
            c.m_X.s.y = 0.2f * d2;
            c.m_X.s.z = 0.1f * d2;
            break;
        case kLeftUpperArm:
        case kRightUpperArm:
        case kLeftLowerArm:
        case kRightLowerArm:
            c.m_X.s.y = c.m_X.s.z = 0.25f * sx;
            break;
        case kLeftHand:
        case kRightHand:
            c.m_X.s.y = 0.2f * sx;
            c.m_X.s.z = 0.5f * sx;
            break;
        case kLeftToes:
        case kRightToes:
            c.m_X.s.y = 0.2f * d2;
            c.m_X.s.z = 0.4f * d2;
            c.m_X.t.y = -0.5f * c.m_X.s.y;
            break;
        // Upper chest, eyes and jaw land here and keep the y and z scale already in the collider.
        default:
            break;
        }
    }
}

// Collider transforms are stored relative to the bone's Axes frame, so the post rotation is
// applied to the bone's rotation before composing.
xform HumanColliderXFromBoneX(const Human& human, const xform& boneX, int32_t bone)
{
    const Axes* axes = BodyAxes(human, bone);
    const int32_t index = human.m_ColliderIndex[bone];
    if (axes == nullptr || index < 0 || uint32_t(index) >= human.m_ColliderCount)
        return xformIdentity();
    xform b = boneX;
    b.q = quat::Normalize(quat::Mul(boneX.q, axes->m_PostQ));
    return Compose(b, human.m_ColliderArray[index].m_X);
}

// Undoes HumanColliderXFromBoneX in reverse. The rotation without the collider's own part comes
// first, then the scale, because the offset to subtract has to be scaled and rotated by both. The
// post rotation is removed last, since the offset was applied in the Axes frame.
xform HumanBoneXFromColliderX(const Human& human, const xform& w, int32_t bone)
{
    const Axes* axes = BodyAxes(human, bone);
    const int32_t index = human.m_ColliderIndex[bone];
    if (axes == nullptr || index < 0 || uint32_t(index) >= human.m_ColliderCount)
        return xformIdentity();
    const xform& c = human.m_ColliderArray[index].m_X;
    const float4 b = quat::Mul(w.q, quat::Conj(c.q));
    const float4 rcp = ScaleReciprocal(float4{c.s.x, c.s.y, c.s.z, c.s.w});
    xform out;
    out.s = float3{w.s.x * rcp.x, w.s.y * rcp.y, w.s.z * rcp.z, w.s.w * rcp.w};
    const float4 moved = quat::Rotate(b, float4{out.s.x * c.t.x, out.s.y * c.t.y, out.s.z * c.t.z, 0.0f});
    out.t = float3{w.t.x - moved.x, w.t.y - moved.y, w.t.z - moved.z, 0.0f};
    out.q = quat::Normalize(quat::Mul(b, quat::Conj(axes->m_PostQ)));
    return out;
}

// Gives the handle relative to its parent bone, in the bone's post-rotated frame when the node has
// Axes. The pose stored in the human is used, and the bone's position cancels out in the
// subtraction. Nothing is checked: the skeleton and pose must be set and the parent must be a
// mapped bone, which a default Handle with parent UINT32_MAX does not meet.
xform HumanGetHandleX(const Human& human, int32_t handle)
{
    const Handle& h = human.m_Handles[handle];
    const xform& p = human.m_SkeletonPose->m_X[human.m_HumanBoneIndex[h.m_ParentHumanIndex]];
    const xform w = Compose(p, h.m_X);
    const int32_t node = human.m_HumanBoneIndex[h.m_ParentHumanIndex];
    const bool hasAxes = human.m_Skeleton->m_Node[node].m_AxesId >= 0;
    const float4 f = hasAxes ? NodeApplyPostRotation(human, node, p.q) : p.q;
    const float4 conj = quat::Conj(f);
    // Only position and rotation are made relative. The offset is not divided by the bone's scale,
    // and the composed scale is passed on as it is.
    const float4 t = quat::Rotate(conj, float4{w.t.x - p.t.x, w.t.y - p.t.y, w.t.z - p.t.z, 0.0f});
    xform out;
    out.t = float3{t.x, t.y, t.z, 0.0f};
    out.q = quat::Mul(conj, w.q);
    out.s = w.s;
    return out;
}
