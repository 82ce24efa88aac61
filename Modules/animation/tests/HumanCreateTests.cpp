#include "Modules/animation/runtime/human/HumanBody.h"
#include "Modules/animation/runtime/human/HumanCreate.h"
#include "Modules/animation/runtime/human/MuscleSpace.h"
#include "Modules/animation/tests/HumanoidRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace animtest;

namespace
{
void ExpectNear4(const float4& a, float x, float y, float z, float w, float tolerance)
{
    EXPECT_NEAR(a.x, x, tolerance);
    EXPECT_NEAR(a.y, y, tolerance);
    EXPECT_NEAR(a.z, z, tolerance);
    EXPECT_NEAR(a.w, w, tolerance);
}

float HumanCreateMassSum(const Human& human)
{
    float sum = 0.0f;
    for (float mass : human.m_HumanBoneMass)
        sum += mass;
    return sum;
}

TEST(HumanCreateTest, CreationDefaultsAndAllocationFailure)
{
    HeapRuntimeAllocator heap(kMemAnimation);
    Human* human = CreateHuman(nullptr, nullptr, 2, 3, heap);
    ASSERT_NE(human, nullptr);
    EXPECT_EQ(human->m_HandlesCount, 2u);
    EXPECT_EQ(human->m_Handles[1].m_ID, UINT32_MAX);
    EXPECT_EQ(human->m_ColliderArray[2].m_Type, 1u);
    EXPECT_EQ(human->m_ArmStretch, 0.05f);
    EXPECT_NEAR(HumanCreateMassSum(*human), 1.0f, 1e-6f);
    DestroyHuman(human, heap);
    DestroyHuman(nullptr, heap);

    // Room for the record only: the handles fail and nothing is kept.
    alignas(16) unsigned char buffer[sizeof(Human) + 32];
    FixedBufferRuntimeAllocator fixed(buffer, sizeof(buffer));
    EXPECT_EQ(CreateHuman(nullptr, nullptr, 4, 0, fixed), nullptr);
}

TEST(HumanCreateTest, MissingBoneMassesCascade)
{
    HumanoidRig onlyRequired({kChest, kUpperChest, kNeck, kLeftShoulder, kRightShoulder, kLeftToes, kRightToes});
    const Human& h = *onlyRequired.human;
    const float spine = HumanRawBoneMass(kSpine) + HumanRawBoneMass(kChest) + HumanRawBoneMass(kUpperChest) + HumanRawBoneMass(kNeck) +
        HumanRawBoneMass(kLeftShoulder) + HumanRawBoneMass(kRightShoulder);
    EXPECT_NEAR(h.m_HumanBoneMass[kSpine], spine / 82.5f, 1e-6f);
    EXPECT_NEAR(h.m_HumanBoneMass[kLeftFoot], 1.0f / 82.5f, 1e-6f);
    for (int32_t bone : {kChest, kUpperChest, kNeck, kLeftShoulder, kRightToes})
        EXPECT_EQ(h.m_HumanBoneMass[bone], 0.0f) << bone;
    EXPECT_NEAR(HumanCreateMassSum(h), 1.0f, 1e-6f);
    // Spine's reference point without Chest: 0.1 spine + 0.45 both upper arms.
    EXPECT_NEAR(HumanBoneCenter(h, *onlyRequired.global, kSpine).y, 0.1f * 1.1f + 0.45f * 2.0f * 1.45f, 1e-5f);
}

TEST(HumanCreateTest, AxesFromDescriptions)
{
    HeapRuntimeAllocator heap(kMemAnimation);
    Skeleton* skeleton = CreateSkeleton(2, 1, heap);
    SkeletonPose* global = CreateSkeletonPose(2, heap);
    skeleton->m_Node[1].m_ParentId = 0;
    skeleton->m_Node[1].m_AxesId = 0;
    global->m_X[0] = global->m_X[1] = xformIdentity();
    const Axes& axes = skeleton->m_AxesArray[0];

    // Selector 3 with v (1, 0, 0): X (0, 0, 1), Y (0, -1, 0), Z (1, 0, 0), a half turn
    // about (1, 0, 1) / sqrt 2.
    BoneAxesDescription d = HumanBoneAxesDescription(kLeftToes);
    SkeletonBuildAxes(*skeleton, *global, d, 1, -1, true, 0.5f);
    ExpectNear4(axes.m_PostQ, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f), 0.0f, 1e-6f);
    EXPECT_EQ(axes.m_Length, 0.5f);
    EXPECT_NEAR(axes.m_Limit.m_Min.z, -50.0f * 0.017453292f, 1e-7f);

    // A child at the node's place keeps the fixed frame (the identity) and |x|.
    d = HumanBoneAxesDescription(kHips);
    SkeletonBuildAxes(*skeleton, *global, d, 1, 0, true, -2.0f);
    ExpectNear4(axes.m_PostQ, 0.0f, 0.0f, 0.0f, 1.0f, 1e-6f);
    EXPECT_EQ(axes.m_Length, 2.0f);

    // The normal flag false mirrors the x and z signs and negates the pre-rotation's w.
    d = HumanBoneAxesDescription(kLeftUpperArm);
    SkeletonBuildAxes(*skeleton, *global, d, 1, -1, true, 1.0f);
    const Axes normal = axes;
    SkeletonBuildAxes(*skeleton, *global, d, 1, -1, false, 1.0f);
    EXPECT_EQ(axes.m_Sgn.x, -normal.m_Sgn.x);
    EXPECT_EQ(axes.m_Sgn.y, normal.m_Sgn.y);
    EXPECT_EQ(axes.m_Sgn.z, -normal.m_Sgn.z);
    const float n = std::sqrt(0.268f * 0.268f + 0.364f * 0.364f + 1.0f);
    ExpectNear4(normal.m_PreQ, 0.0f, 0.268f / n, 0.364f / n, 1.0f / n, 1e-6f);
    // (p.xyz, -1) normalised: the same rotation as its negation.
    ExpectNear4(axes.m_PreQ, 0.0f, 0.268f / n, 0.364f / n, -1.0f / n, 1e-6f);

    DestroySkeletonPose(global, heap);
    DestroySkeleton(skeleton, heap);
}

TEST(HumanCreateTest, SetupFromTheReferencePose)
{
    HumanoidRig rig;
    const Human& h = *rig.human;
    // Facing +z: the identity orientation; the scale is the centre of mass's height.
    ExpectNear4(h.m_RootX.q, 0.0f, 0.0f, 0.0f, 1.0f, 1e-6f);
    const float4 centre = HumanCenterOfMass(h, *rig.global);
    EXPECT_EQ(h.m_Scale, centre.y);
    EXPECT_GT(h.m_Scale, 0.9f);
    EXPECT_LT(h.m_Scale, 1.3f);
    // The left forearm's reference point is the midpoint of upper arm and hand, the
    // right one's of forearm and hand: 0.125 to the right at the forearm's mass.
    EXPECT_NEAR(h.m_RootX.t.x, 0.125f * 1.5f / 82.5f, 1e-6f);
    // The default pose is the local form of the reference pose.
    EXPECT_NEAR(h.m_SkeletonPose->m_X[rig.Node(kLeftLowerArm)].t.x, -0.25f, 1e-6f);
    // Lengths: the upper arm to the lower arm, the foot its height, the hand half its forearm.
    EXPECT_NEAR(rig.BoneAxes(kLeftUpperArm).m_Length, 0.25f, 1e-6f);
    EXPECT_NEAR(HumanFootHeight(h, true), 0.1f, 1e-6f);
    EXPECT_NEAR(rig.BoneAxes(kLeftHand).m_Length, 0.125f * 0.5f, 1e-6f);
    // In the reference pose the muscles read the inverse pre-rotation: the upper arm's
    // post rotation points x along the bone, -x for the left arm.
    const float4 along = quat::Rotate(rig.BoneAxes(kLeftUpperArm).m_PostQ, float4{1.0f, 0.0f, 0.0f, 0.0f});
    ExpectNear4(along, -1.0f, 0.0f, 0.0f, 0.0f, 1e-6f);

    // Left and right swapped: the body turns half about y.
    HumanoidRig mirrored({}, true);
    EXPECT_NEAR(std::fabs(mirrored.human->m_RootX.q.y), 1.0f, 1e-6f);
    // Taken against its own root the orientation is the identity.
    EXPECT_NEAR(std::fabs(HumanBodyOrientation(*mirrored.human, *mirrored.global).w), 1.0f, 1e-6f);

    // Axes copy over to a second human.
    HumanoidRig other({}, true);
    HumanCopyAxes(h, *other.human);
    EXPECT_EQ(other.BoneAxes(kLeftUpperArm).m_PostQ.w, rig.BoneAxes(kLeftUpperArm).m_PostQ.w);
    EXPECT_EQ(other.BoneAxes(kLeftUpperArm).m_PostQ.y, rig.BoneAxes(kLeftUpperArm).m_PostQ.y);
}

TEST(HumanCreateTest, ColliderDefaultsAndConversions)
{
    HumanoidRig plain;
    HumanSetupColliders(*plain.human, *plain.global);
    EXPECT_EQ(plain.human->m_ColliderIndex[kHips], -1); // no collider records: unchanged

    HumanoidRig rig({kLeftToes}, false, true);
    Human& h = *rig.human;
    h.m_ColliderCount = rig.skeleton->m_AxesCount + 1;
    HumanSetupColliders(h, *rig.global);
    EXPECT_EQ(h.m_ColliderIndex[kHips], -1); // a count other than the axes count changes nothing
    h.m_ColliderCount = rig.skeleton->m_AxesCount;
    HumanSetupColliders(h, *rig.global);
    EXPECT_EQ(h.m_ColliderIndex[kHips], 0);
    EXPECT_EQ(h.m_ColliderIndex[kLeftToes], -1);
    EXPECT_EQ(h.m_ColliderIndex[kRightToes], 20); // bones 0 to 20 mapped before it, LeftToes not
    const Collider& arm = h.m_ColliderArray[h.m_ColliderIndex[kLeftUpperArm]];
    EXPECT_EQ(arm.m_Type, 4u);
    EXPECT_NEAR(arm.m_X.s.x, 0.25f, 1e-6f);
    EXPECT_NEAR(arm.m_X.t.x, 0.125f, 1e-6f);
    EXPECT_NEAR(arm.m_X.s.y, 0.0625f, 1e-6f);
    EXPECT_EQ(arm.m_MinLimitX, -100.0f);

    // Bone to collider and back.
    xform bone = rig.global->m_X[rig.Node(kLeftLowerArm)];
    bone.q = quat::Normalize(float4{0.1f, 0.2f, -0.3f, 0.9f});
    bone.s = float3{1.0f, 2.0f, 1.0f, 1.0f};
    const xform collider = HumanColliderXFromBoneX(h, bone, kLeftLowerArm);
    const xform back = HumanBoneXFromColliderX(h, collider, kLeftLowerArm);
    EXPECT_NEAR(back.t.x, bone.t.x, 1e-5f);
    EXPECT_NEAR(back.t.y, bone.t.y, 1e-5f);
    EXPECT_NEAR(back.q.x, bone.q.x, 1e-5f);
    EXPECT_NEAR(back.q.w, bone.q.w, 1e-5f);
    EXPECT_NEAR(back.s.y, 2.0f, 1e-5f);
    EXPECT_EQ(HumanColliderXFromBoneX(h, bone, kLeftToes).t.x, 0.0f);
}

TEST(HumanCreateTest, FingerAxes)
{
    HeapRuntimeAllocator heap(kMemAnimation);
    // Index finger: proximal at 0, distal at 2 (intermediate unmapped), along -x.
    Skeleton* skeleton = CreateSkeleton(3, 3, heap);
    SkeletonPose* global = CreateSkeletonPose(3, heap);
    for (int32_t n = 0; n < 3; ++n)
    {
        skeleton->m_Node[n].m_ParentId = n - 1;
        skeleton->m_Node[n].m_AxesId = n;
        global->m_X[n] = xformIdentity();
        global->m_X[n].t = float3{-0.03f * float(n), 0.0f, 0.0f, 0.0f};
    }
    Hand hand;
    hand.m_HandBoneIndex[3] = 0;
    hand.m_HandBoneIndex[5] = 2;
    HandBuildAxes(hand, *global, *skeleton, true);
    // The distal phalanx without its intermediate: no child, factor 1, length 1.
    EXPECT_EQ(skeleton->m_AxesArray[2].m_Length, 1.0f);
    EXPECT_EQ(skeleton->m_AxesArray[0].m_Length, 1.0f); // a proximal without its intermediate
    EXPECT_EQ(skeleton->m_AxesArray[1].m_Length, 1.0f); // untouched

    hand.m_HandBoneIndex[4] = 1;
    HandBuildAxes(hand, *global, *skeleton, true);
    EXPECT_NEAR(skeleton->m_AxesArray[0].m_Length, 0.03f, 1e-6f);
    // The tip continues its finger: factor -0.75 on the distance to the previous
    // phalanx, the length 0.75 squared times that distance.
    EXPECT_NEAR(skeleton->m_AxesArray[2].m_Length, 0.75f * 0.75f * 0.03f, 1e-6f);
    DestroySkeletonPose(global, heap);
    DestroySkeleton(skeleton, heap);
}
} // namespace
