/*
 * Checks the conversion between node rotations and muscle values in both directions, from single
 * nodes up to whole humans and hands. AxesSkeleton owns the arrays that its Skeleton and
 * SkeletonPose point into. A test writes a quaternion into transforms or lets DoFToNodeRotation do
 * so, then reads the muscle values back with NodeRotationToDoF. The human and hand tests run the
 * same conversions through bone index tables, and then unmap bones or leave them out to see where
 * the values go.
 */
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr float kPi = 3.14159265f;

// The quaternion holds the sine and cosine of half the angle, so pi / 2 about axis 0 gives (0.707,
// 0, 0, 0.707). Only axes 0 to 2 give a unit quaternion.
float4 AxisAngle(int axis, float angle)
{
    const float s = std::sin(angle * 0.5f), c = std::cos(angle * 0.5f);
    return float4{axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f, c};
}

// Same rotation: q or -q.
void ExpectSameRotation(const float4& a, const float4& b, float tolerance = 2e-4f)
{
    // For unit quaternions the dot is the cosine of half the angle between them. A tolerance of
    // 2e-4 therefore lets through about 0.04 rad, and 1e-5 about 0.009 rad.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance) << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x << ", " << b.y << ", " << b.z
                                                   << ", " << b.w << ")";
}

// count nodes in a chain, node i with Axes i (or none), identity pose.
struct AxesSkeleton
{
    // The skeleton and pose point into these vectors, so a test may change elements but must not
    // resize them.
    std::vector<Node> nodes;
    std::vector<uint32_t> ids;
    std::vector<Axes> axes;
    std::vector<xform> transforms;
    Skeleton skeleton;
    SkeletonPose pose;

    explicit AxesSkeleton(uint32_t count, bool withAxes = true)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            // Node i names i - 1 as its parent, which makes node 0 the root with -1. The second
            // value is the index into axes, where -1 means none.
            nodes.push_back({int32_t(i) - 1, withAxes ? int32_t(i) : -1});
            ids.push_back(i + 1);
            transforms.push_back(xformIdentity());
        }
        if (withAxes)
            axes.resize(count);
        // The data pointers are taken only after the vectors have their final size, since growing
        // them could move the storage.
        skeleton.m_Count = count;
        skeleton.m_Node = nodes.data();
        skeleton.m_ID = ids.data();
        skeleton.m_AxesCount = withAxes ? count : 0;
        skeleton.m_AxesArray = withAxes ? axes.data() : nullptr;
        pose.m_Count = count;
        pose.m_X = transforms.data();
    }
};

// The pre and post rotations differ and y has a negative sign, so a conversion that drops or swaps
// one of them does not return the right values.
Axes LimitedAxes(uint32_t type, float min, float max)
{
    Axes axes;
    axes.m_PreQ = quat::Normalize(float4{0.1f, 0.2f, -0.1f, 1.0f});
    axes.m_PostQ = quat::Normalize(float4{-0.2f, 0.05f, 0.3f, 1.0f});
    axes.m_Sgn = float3{1.0f, -1.0f, 1.0f, 1.0f};
    axes.m_Limit.m_Min = float3{min, min, min, 0.0f};
    axes.m_Limit.m_Max = float3{max, max, max, 0.0f};
    axes.m_Type = type;
    return axes;
}
} // namespace

TEST(MuscleSpaceTest, PolynomialsFollowTheLibraryFunctions)
{
    // The range goes past 2 pi on both sides, so arguments that need reducing to a base period are
    // covered too.
    for (float x = -7.0f; x <= 7.0f; x += 0.01f)
    {
        EXPECT_NEAR(muscle::Sin(x), std::sin(x), 2e-6f) << x;
        EXPECT_NEAR(muscle::Cos(x), std::cos(x), 2e-6f) << x;
        EXPECT_NEAR(muscle::Atan(x * 10.0f), std::atan(x * 10.0f), 2e-6f) << x;
        // The second argument is positive for |x| below about 1.22 and negative beyond, which
        // takes the result through all four quadrants.
        EXPECT_NEAR(muscle::Atan2(x, 1.5f - x * x), std::atan2(x, 1.5f - x * x), 4e-6f) << x;
    }
    for (float s = -1.0f; s <= 1.0f; s += 0.01f)
        EXPECT_NEAR(muscle::Asin(s), std::asin(s), 2e-4f) << s;
}

TEST(MuscleSpaceTest, RotationsToDoFValuesAndBack)
{
    // Types 0, 1, 2 and an unknown type (tangent vector) with usual limits round trip.
    for (uint32_t type : {0u, 1u, 2u, 7u})
    {
        SCOPED_TRACE(type);
        AxesSkeleton s(1);
        s.axes[0] = LimitedAxes(type, -1.2f, 0.9f);
        const Axes& axes = s.axes[0];
        // The rotation at the frame's rest gives 0.
        s.transforms[0].q = quat::Normalize(quat::Mul(axes.m_PreQ, quat::Conj(axes.m_PostQ)));
        // The pre rotation times the inverse post rotation is what remains when the muscles add no
        // turn of their own.
        const float4 zero = NodeRotationToDoF(s.skeleton, s.pose, 0);
        EXPECT_NEAR(zero.x, 0.0f, 1e-5f);
        EXPECT_NEAR(zero.y, 0.0f, 1e-5f);
        EXPECT_NEAR(zero.z, 0.0f, 1e-5f);

        // Three different sizes with mixed signs make swapped components or a lost sign visible.
        const float4 dof{0.3f, -0.7f, 0.5f, 0.0f};
        DoFToNodeRotation(s.skeleton, s.pose, dof, 0);
        // Kept as a copy, because the second DoFToNodeRotation overwrites the same transform.
        const float4 rotation = s.transforms[0].q;
        const float4 back = NodeRotationToDoF(s.skeleton, s.pose, 0);
        EXPECT_NEAR(back.x, dof.x, 2e-4f);
        EXPECT_NEAR(back.y, dof.y, 2e-4f);
        EXPECT_NEAR(back.z, dof.z, 2e-4f);
        DoFToNodeRotation(s.skeleton, s.pose, back, 0);
        ExpectSameRotation(s.transforms[0].q, rotation);
    }
}

TEST(MuscleSpaceTest, LimitsNormaliseWithoutClamping)
{
    // A twist about x at exactly the limits gives +-1, beyond them more.
    AxesSkeleton s(1);
    s.axes[0].m_Type = 0;
    // The sides differ so that each shows its own divisor: 0.4 / 0.8 gives 0.5, while -1.0 / 0.5
    // gives -2.
    s.axes[0].m_Limit.m_Min = float3{-0.5f, -0.5f, -0.5f, 0.0f};
    s.axes[0].m_Limit.m_Max = float3{0.8f, 0.8f, 0.8f, 0.0f};
    struct Case
    {
        float angle, value;
    };
    for (const Case& c : {Case{0.8f, 1.0f}, {-0.5f, -1.0f}, {1.6f, 2.0f}, {-1.0f, -2.0f}, {0.4f, 0.5f}})
    {
        s.transforms[0].q = AxisAngle(0, c.angle);
        EXPECT_NEAR(NodeRotationToDoF(s.skeleton, s.pose, 0).x, c.value, 1e-5f) << c.angle;
    }
    // A side whose limit is 0 is pinned to 0; a limit on the wrong side passes the angle.
    s.axes[0].m_Limit.m_Max.x = 0.0f;
    s.axes[0].m_Limit.m_Min.x = 0.25f;
    s.transforms[0].q = AxisAngle(0, 0.6f);
    // The positive angle picks the upper limit 0, and the result must be exactly 0, not the
    // outcome of a division by it.
    EXPECT_EQ(NodeRotationToDoF(s.skeleton, s.pose, 0).x, 0.0f);
    s.transforms[0].q = AxisAngle(0, -0.6f);
    EXPECT_NEAR(NodeRotationToDoF(s.skeleton, s.pose, 0).x, -0.6f, 1e-5f);

    // Values whose angle passes pi wrap: 3 pi / 2 turns by -pi / 2.
    s.axes[0].m_Limit.m_Max = float3{kPi, kPi, kPi, 0.0f};
    // 1.5 times the upper limit pi is 4.712 rad, and less a full turn that is -1.571.
    DoFToNodeRotation(s.skeleton, s.pose, float4{1.5f, 0.0f, 0.0f, 0.0f}, 0);
    ExpectSameRotation(s.transforms[0].q, AxisAngle(0, -kPi / 2.0f));
}

TEST(MuscleSpaceTest, EulerAxesAndNodesWithoutAxes)
{
    // Default axes (type 3, limits that disable normalisation): plain Euler radians.
    AxesSkeleton s(1);
    const float4 angles{0.3f, -0.4f, 0.6f, 0.0f};
    DoFToNodeRotation(s.skeleton, s.pose, angles, 0);
    // The x turn is applied first, then y, then z; another order gives a different rotation for
    // these angles.
    const float4 expected = quat::Mul(AxisAngle(2, angles.z), quat::Mul(AxisAngle(1, angles.y), AxisAngle(0, angles.x)));
    ExpectSameRotation(s.transforms[0].q, expected, 1e-5f);
    const float4 back = NodeRotationToDoF(s.skeleton, s.pose, 0);
    EXPECT_NEAR(back.x, angles.x, 1e-4f);
    EXPECT_NEAR(back.y, angles.y, 1e-4f);
    EXPECT_NEAR(back.z, angles.z, 1e-4f);

    // Near the pole (beta at pi/2) gamma is 0 and alpha carries the rest.
    s.transforms[0].q = quat::Mul(AxisAngle(1, kPi / 2.0f), AxisAngle(0, 0.5f));
    // With beta at pi / 2 the x and z turns share one axis, so only their combination is defined.
    // The conversion has to settle on one split, here 0.5 and 0.
    const float4 pole = NodeRotationToDoF(s.skeleton, s.pose, 0);
    EXPECT_NEAR(pole.y, kPi / 2.0f, 2e-3f);
    EXPECT_EQ(pole.z, 0.0f);
    EXPECT_NEAR(pole.x, 0.5f, 2e-3f);

    // Type 3 with real limits: normalised one way, radians the other.
    s.axes[0].m_Limit.m_Min = float3{-2.0f, -2.0f, -2.0f, 0.0f};
    s.axes[0].m_Limit.m_Max = float3{2.0f, 2.0f, 2.0f, 0.0f};
    s.transforms[0].q = AxisAngle(0, 1.0f);
    // Reading divides 1 rad by the limit 2, but writing the value 1.0 gives 1 rad and not 2, so
    // type 3 with such limits does not round trip.
    EXPECT_NEAR(NodeRotationToDoF(s.skeleton, s.pose, 0).x, 0.5f, 1e-5f);
    DoFToNodeRotation(s.skeleton, s.pose, float4{1.0f, 0.0f, 0.0f, 0.0f}, 0);
    ExpectSameRotation(s.transforms[0].q, AxisAngle(0, 1.0f), 1e-5f);

    // Without axes: q / q.w, and back through normalise(v, 1).
    AxesSkeleton bare(1, false);
    bare.transforms[0].q = AxisAngle(2, 0.8f);
    const float4 v = NodeRotationToDoF(bare.skeleton, bare.pose, 0);
    // For a turn about z, z / w is sin(0.4) / cos(0.4), the tangent of half the angle.
    EXPECT_NEAR(v.z, std::tan(0.4f), 1e-5f);
    EXPECT_EQ(v.w, 1.0f);
    DoFToNodeRotation(bare.skeleton, bare.pose, v, 0);
    ExpectSameRotation(bare.transforms[0].q, AxisAngle(2, 0.8f), 1e-5f);
}

TEST(MuscleSpaceTest, HumanConversionsAndFolds)
{
    AxesSkeleton s(kLastBone);
    for (Axes& axes : s.axes)
        axes = LimitedAxes(0, -1.0f, 1.0f);
    Human human;
    human.m_Skeleton = &s.skeleton;
    for (int32_t bone = 0; bone < kLastBone; ++bone)
        human.m_HumanBoneIndex[bone] = bone;
    HumanPose pose;
    pose.Reset();
    // The values cycle through 17 steps from -0.08 to 0.08, so neighbouring muscles differ and a
    // value landing in the next slot is noticed.
    for (int32_t muscle = 0; muscle < kLastDoF; ++muscle)
        pose.m_DoFArray[muscle] = 0.01f * float(muscle % 17) - 0.08f;
    HumanDoFToSkeletonPose(human, pose, s.pose);
    HumanPose back;
    back.Reset();
    HumanSkeletonPoseToDoF(human, s.pose, back);
    for (int32_t muscle = 0; muscle < kLastDoF; ++muscle)
        EXPECT_NEAR(back.m_DoFArray[muscle], pose.m_DoFArray[muscle], 1e-4f) << muscle;
    EXPECT_EQ(s.transforms[kHips].q.w, 1.0f); // Hips has no muscles

    float min = 0.0f, max = 0.0f;
    HumanGetMuscleRange(human, 19, min, max);
    EXPECT_EQ(min, -1.0f);
    EXPECT_EQ(max, 1.0f);

    // Chest and UpperChest unmapped: 1.0 x Chest and 0.5 x UpperChest end in Spine.
    human.m_HumanBoneIndex[kChest] = -1;
    human.m_HumanBoneIndex[kUpperChest] = -1;
    human.m_HumanBoneIndex[kLeftShoulder] = -1;
    HumanPose folded;
    folded.Reset();
    for (int32_t muscle = 0; muscle < 9; ++muscle)
        folded.m_DoFArray[muscle] = 1.0f;
    folded.m_DoFArray[37] = 1.0f;
    folded.m_DoFArray[38] = 1.0f;
    // Each of the nine values is 1, so Spine ends at 1 + 1 + 0.5 = 2.5 and the slots of the two
    // missing bones at 0. The unmapped left shoulder likewise empties into slots 39 and 40, which
    // started at 0.
    HumanPoseMergeMissingBoneDoF(human, folded);
    for (int32_t muscle = 0; muscle < 3; ++muscle)
        EXPECT_EQ(folded.m_DoFArray[muscle], 2.5f) << muscle;
    for (int32_t muscle = 3; muscle < 9; ++muscle)
        EXPECT_EQ(folded.m_DoFArray[muscle], 0.0f) << muscle;
    EXPECT_FLOAT_EQ(folded.m_DoFArray[39], 0.15f);
    EXPECT_FLOAT_EQ(folded.m_DoFArray[40], 0.28125f);
    EXPECT_EQ(folded.m_DoFArray[37], 0.0f);

    // Muscle 3 now has no bone. Its range comes back inverted, with min above max, which a caller
    // can tell from a real one.
    HumanGetMuscleRange(human, 3, min, max);
    EXPECT_EQ(min, 1.0f);
    EXPECT_EQ(max, -1.0f);
    Axes axes;
    // An unmapped bone yields type 3, the type of default axes, whereas the mapped Spine still
    // yields its own type 0.
    HumanGetBoneAxes(axes, human, kChest);
    EXPECT_EQ(axes.m_Type, 3u);
    HumanGetBoneAxes(axes, human, kSpine);
    EXPECT_EQ(axes.m_Type, 0u);
    const float4 r = AxisAngle(1, 0.7f);
    ExpectSameRotation(NodeRemovePostRotation(human, kSpine, NodeApplyPostRotation(human, kSpine, r)), r, 1e-5f);
}

TEST(MuscleSpaceTest, HandsDriveOnlyTheirMappedBones)
{
    // Only the proximal phalanges are mapped: Spread and "1 Stretched" drive them.
    AxesSkeleton s(6);
    for (Axes& axes : s.axes)
        axes = LimitedAxes(1, -1.0f, 1.0f);
    Hand hand;
    // Fingers take nodes 1 to 5, which leaves node 0 as a witness that must stay untouched.
    for (int32_t finger = 0; finger < kLastFinger; ++finger)
        hand.m_HandBoneIndex[finger * kLastPhalanx] = finger + 1;
    HandPose pose;
    pose.Reset();
    for (int32_t d = 0; d < kLastHandDoF; ++d)
        pose.m_DoFArray[d] = 0.05f * float(d + 1);
    HandDoFToSkeletonPose(hand, s.skeleton, pose, s.pose);
    EXPECT_EQ(s.transforms[0].q.w, 1.0f);
    HandPose back;
    back.Reset();
    // 9 is a marker no muscle value here comes near: a slot that still holds it was not written.
    for (float& value : back.m_DoFArray)
        value = 9.0f;
    HandSkeletonPoseToDoF(hand, s.skeleton, s.pose, back, 0.0f);
    for (int32_t d = 0; d < kLastHandDoF; ++d)
    {
        // The first two values of each finger belong to the proximal bone; the others have no
        // mapped bone and keep the marker.
        const bool proximal = d % kLastFingerDoF < 2;
        EXPECT_NEAR(back.m_DoFArray[d], proximal ? pose.m_DoFArray[d] : 9.0f, 1e-4f) << d;
    }

    pose.m_Override = 1.0f;
    pose.m_CloseOpen = 0.25f;
    pose.m_InOut = -0.5f;
    HandPose overridden;
    // The spread slot, second in each finger, takes m_InOut, and the other slots take m_CloseOpen
    // in place of the pose's own values.
    HandPoseApplyOverride(pose, overridden);
    for (int32_t d = 0; d < kLastHandDoF; ++d)
        EXPECT_EQ(overridden.m_DoFArray[d], d % kLastFingerDoF == 1 ? -0.5f : 0.25f) << d;
    // The plain copy ignores m_Override, which is still 1: slot 19 goes from 0.25 to the pose's
    // own 1.0.
    HandPoseCopyDoF(pose, overridden);
    EXPECT_EQ(overridden.m_DoFArray[19], pose.m_DoFArray[19]);

    s.axes[2].m_Length = 0.5f;
    float lengths[kLastFinger];
    // Node 2 is the only mapped bone of finger 1, so its 0.5 is the whole length. Finger 0 has one
    // bone of the default length 1.
    HandFingerLengths(hand, s.skeleton, lengths);
    EXPECT_EQ(lengths[0], 1.0f);
    EXPECT_EQ(lengths[1], 0.5f);

    AxesSkeleton other(6);
    HandCopyAxes(hand, s.skeleton, hand, other.skeleton);
    EXPECT_EQ(other.axes[2].m_Length, 0.5f);
    EXPECT_EQ(other.axes[0].m_Type, 3u); // not a hand bone
    EXPECT_EQ(other.axes[1].m_Type, 1u);
}
