/*
 * Checks the conversion of skeleton poses between parent-relative and root-relative transforms,
 * with small skeletons whose results can be worked out by hand. The fixture builds a four-node
 * skeleton and two poses before a test and frees them after it. Tests convert a pose and compare
 * it with a hand composition, with the reverse conversion, or with a second routine that must
 * agree. Others cover the edges: no nodes, one node, near-zero and negative scales, duplicate ids
 * and an allocator with too little room. A test that makes further poses or skeletons destroys
 * them itself through the same heap.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The axis must have unit length, since it is not normalized here; the angle is in radians. A
// quarter turn about z gives (0, 0, 0.7071, 0.7071).
float4 AxisAngle(float x, float y, float z, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return float4{x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

// The axis (0, 0.6, 0.8) has length 1, as 0.36 + 0.64 = 1, so the rotation is a unit quaternion
// for any angle.
xform MakeLocal(float tx, float angle, float scale)
{
    xform x = xformIdentity();
    x.t = float3{tx, 1.0f, -0.5f, 0.0f};
    x.q = AxisAngle(0.0f, 0.6f, 0.8f, angle);
    x.s = float3{scale, scale, scale, 1.0f};
    return x;
}

// Compares x, y and z and leaves out the fourth lane. A tolerance of 0 demands equal values.
void ExpectNear(const float3& a, const float3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Compares component by component, so q and -q count as different although they describe the same
// rotation.
void ExpectNear(const float4& a, const float4& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

struct SkeletonPoseTest : ::testing::Test
{
    HeapRuntimeAllocator heap{kMemAnimation};
    Skeleton* skeleton = nullptr;
    SkeletonPose* local = nullptr;
    SkeletonPose* global = nullptr;

    // A chain 0 <- 1 <- 2 and a branch 0 <- 3.
    void SetUp() override
    {
        skeleton = CreateSkeleton(4, 0, heap);
        // Parents stand before their children and -1 marks the root. Node 3 hangs on node 0, so a
        // conversion that took the previous node for the parent would fail there.
        const int32_t parents[4] = {-1, 0, 1, 0};
        for (int i = 0; i < 4; ++i)
        {
            skeleton->m_Node[i].m_ParentId = parents[i];
            // Ids 100 to 103 differ from the indices 0 to 3, so a lookup that mixed up the two
            // would show.
            skeleton->m_ID[i] = uint32_t(100 + i);
        }
        local = CreateSkeletonPose(4, heap);
        global = CreateSkeletonPose(4, heap);
        // The transforms differ from node to node, so a swapped node cannot pass: node 2 gets x =
        // 2, an angle of 0.9 and a scale of 1.5.
        for (int i = 0; i < 4; ++i)
            local->m_X[i] = MakeLocal(float(i), 0.3f * float(i + 1), 1.0f + 0.25f * float(i));
    }

    void TearDown() override
    {
        DestroySkeletonPose(local, heap);
        DestroySkeletonPose(global, heap);
        DestroySkeleton(skeleton, heap);
    }
};

TEST_F(SkeletonPoseTest, QuaternionArithmeticMatchesTheDescribedForms)
{
    // Turns about different axes do not commute, so swapped operands would change the product.
    const float4 p = AxisAngle(1, 0, 0, 0.5f), q = AxisAngle(0, 0, 1, 1.0f);
    const float4 r = quat::Mul(p, q);
    // Hamilton product written out.
    ExpectNear(r, float4{p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                      p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z},
        1e-6f);
    // The length is 5, hence 3/5 and 4/5.
    const float4 n = quat::Normalize(float4{3, 0, 4, 0});
    ExpectNear(n, float4{0.6f, 0, 0.8f, 0}, 1e-6f);
    // A quarter turn about z takes x to y; w passes through.
    const float4 v = quat::Rotate(AxisAngle(0, 0, 1, float(M_PI / 2)), float4{1, 0, 0, 7});
    ExpectNear(v, float4{0, 1, 0, 7}, 1e-6f);
    // Components close to zero give 0 for either sign, where a plain division would give 1e10 in
    // magnitude.
    const float4 reciprocal = ScaleReciprocal(float4{4.0f, -0.5f, 1e-10f, -1e-10f});
    ExpectNear(reciprocal, float4{0.25f, -2.0f, 0.0f, 0.0f}, 1e-7f);
}

TEST_F(SkeletonPoseTest, OneNodeIsCopied)
{
    Skeleton* single = CreateSkeleton(1, 0, heap);
    SkeletonPose* in = CreateSkeletonPose(1, heap);
    SkeletonPose* out = CreateSkeletonPose(1, heap);
    in->m_X[0] = MakeLocal(3, 1, 2);
    SkeletonPoseComputeGlobal(*single, *in, *out);
    ExpectNear(out->m_X[0].t, in->m_X[0].t, 0);
    // Clears the first result, so that the second check cannot pass on what the global conversion
    // left behind.
    out->m_X[0] = xformIdentity();
    SkeletonPoseComputeLocal(*single, *in, *out);
    ExpectNear(out->m_X[0].q, in->m_X[0].q, 0);
    DestroySkeletonPose(in, heap);
    DestroySkeletonPose(out, heap);
    DestroySkeleton(single, heap);
}

// A skeleton without nodes (an avatar read with none) has no root to write.
TEST_F(SkeletonPoseTest, AnEmptySkeletonConvertsNothing)
{
    Skeleton empty;
    SkeletonPose none;
    AffinePose noAffine;
    SkeletonPoseComputeGlobal(empty, none, none);
    SkeletonPoseComputeLocal(empty, none, none);
    SkeletonPoseComputeGlobalAffine(empty, none, noAffine);
    SkeletonPoseComputeGlobalQ(empty, none, none);
    SkeletonPoseComputeLocalQ(empty, none, none);
    EXPECT_TRUE(none.m_X.IsNull());
}

TEST_F(SkeletonPoseTest, GlobalThenLocalRoundTrips)
{
    SkeletonPoseComputeGlobal(*skeleton, *local, *global);
    // Node 2 by hand: compose twice.
    const xform expected = Compose(Compose(local->m_X[0], local->m_X[1]), local->m_X[2]);
    ExpectNear(global->m_X[2].t, expected.t, 1e-5f);

    SkeletonPose* back = CreateSkeletonPose(4, heap);
    // Undoes the conversion above, so each node must return to its local transform within the
    // rounding of two passes.
    SkeletonPoseComputeLocal(*skeleton, *global, *back);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        ExpectNear(back->m_X[i].t, local->m_X[i].t, 1e-4f);
        ExpectNear(back->m_X[i].q, local->m_X[i].q, 1e-5f);
        ExpectNear(back->m_X[i].s, local->m_X[i].s, 1e-5f);
    }

    // Rotations only, in place.
    SkeletonPose* rotations = CreateSkeletonPose(4, heap);
    // Works on a copy, because the in-place conversions overwrite their input and local is still
    // needed for the comparison.
    SkeletonPoseCopy(*local, *rotations);
    SkeletonPoseComputeGlobalQ(*skeleton, *rotations, *rotations);
    ExpectNear(rotations->m_X[2].q, global->m_X[2].q, 1e-5f);
    // In place, a child needs its parent's global rotation, so node 2 has to be converted before
    // node 1 turns local.
    SkeletonPoseComputeLocalQ(*skeleton, *rotations, *rotations);
    ExpectNear(rotations->m_X[2].q, local->m_X[2].q, 1e-5f);

    // The affine pose agrees with the xforms.
    AffinePose* affine = CreateSkeletonPoseAffine(4, heap);
    SkeletonPoseComputeGlobalAffine(*skeleton, *local, *affine);
    // Column 3 of the affine form holds the translation, with 0 in its last component.
    ExpectNear(affine->m_X[2].m_Col[3], float4{global->m_X[2].t.x, global->m_X[2].t.y, global->m_X[2].t.z, 0}, 1e-4f);
    DestroySkeletonPoseAffine(affine, heap);
    DestroySkeletonPose(rotations, heap);
    DestroySkeletonPose(back, heap);
}

TEST_F(SkeletonPoseTest, ATinyParentScaleGivesZero)
{
    global->m_X[0] = xformIdentity();
    global->m_X[0].s = float3{1e-10f, 1.0f, 1.0f, 1.0f};
    global->m_X[1] = MakeLocal(2, 0.5f, 3.0f);
    SkeletonPose* out = CreateSkeletonPose(4, heap);
    // With both bounds at 1, node 1 is the one converted, against the parent set up by hand.
    SkeletonPoseComputeLocalIterative(*skeleton, *global, *out, 1, 1);
    // The parent's x scale of 1e-10 has the reciprocal 0, so 3 becomes 0 and not 3e10; y is 3 / 1
    // = 3.
    EXPECT_EQ(out->m_X[1].s.x, 0.0f);
    EXPECT_EQ(out->m_X[1].s.y, 3.0f);
    DestroySkeletonPose(out, heap);
}

TEST_F(SkeletonPoseTest, OnlyTheScaledGlobalRotationMirrorsNegativeScales)
{
    local->m_X[0].s = float3{-1.0f, 1.0f, 1.0f, 1.0f};
    local->m_X[0].q = float4{0, 0, 0, 1};
    SkeletonPoseComputeGlobal(*skeleton, *local, *global);
    // Scales multiply per component, -1 x 1.25 = -1.25, while the plain conversion leaves the
    // rotation unmirrored.
    EXPECT_EQ(global->m_X[1].s.x, -1.25f);
    ExpectNear(global->m_X[1].q, local->m_X[1].q, 1e-6f);
    // Scale (-1, 1, 1): y and z flip.
    const float4 mirrored = SkeletonPoseComputeGlobalQScaled(*skeleton, *local, 1);
    ExpectNear(mirrored, float4{local->m_X[1].q.x, -local->m_X[1].q.y, -local->m_X[1].q.z, local->m_X[1].q.w}, 1e-6f);
}

TEST_F(SkeletonPoseTest, RecursionWithTheStopNodeConvertsOnlyThatNode)
{
    for (int i = 0; i < 4; ++i)
        global->m_X[i] = xformIdentity();
    // A marker that the local pose would not produce: it shows whether node 2 uses the stored
    // global of its parent and whether that parent gets rewritten.
    global->m_X[1].t = float3{10, 0, 0, 0};
    SkeletonPoseComputeGlobalRecursive(*skeleton, *local, *global, 2, 2);
    const xform expected = Compose(global->m_X[1], local->m_X[2]);
    ExpectNear(global->m_X[2].t, expected.t, 1e-5f);
    EXPECT_EQ(global->m_X[1].t.x, 10.0f);
    EXPECT_EQ(global->m_X[0].t.x, 0.0f);

    // With -1 as the stop node the recursion runs up to the root, replaces the marker and agrees
    // with the full conversion.
    SkeletonPoseComputeGlobalRecursive(*skeleton, *local, *global, 2, -1);
    SkeletonPose* whole = CreateSkeletonPose(4, heap);
    SkeletonPoseComputeGlobal(*skeleton, *local, *whole);
    ExpectNear(global->m_X[2].t, whole->m_X[2].t, 1e-5f);
    DestroySkeletonPose(whole, heap);
}

TEST_F(SkeletonPoseTest, LookupsAndMapsByNodeId)
{
    Skeleton* other = CreateSkeleton(3, 0, heap);
    // Id 102 belongs to node 2 of the fixture and occurs twice here; 999 has no counterpart.
    const uint32_t ids[3] = {102, 102, 999};
    for (int i = 0; i < 3; ++i)
    {
        other->m_ID[i] = ids[i];
        other->m_Node[i].m_ParentId = i - 1;
    }
    SkeletonPose* otherPose = CreateSkeletonPose(3, heap);
    otherPose->m_X[2].t.x = 42.0f;
    SkeletonPoseCopyByNodeId(*skeleton, *local, *other, *otherPose);
    // The first target with the id takes the value, the second keeps its initial 0, and the
    // unmatched node keeps its 42.
    EXPECT_EQ(otherPose->m_X[0].t.x, local->m_X[2].t.x);
    EXPECT_EQ(otherPose->m_X[1].t.x, 0.0f);
    EXPECT_EQ(otherPose->m_X[2].t.x, 42.0f);

    int32_t map[4], reverse[3];
    // The map runs from source index to target index, with -1 for a source whose id the target
    // lacks.
    SkeletonBuildIndexMap(map, *skeleton, *other);
    EXPECT_EQ(map[2], 0);
    EXPECT_EQ(map[0], -1);
    map[3] = 0; // two sources onto one target: the later wins
    SkeletonBuildReverseIndexMap(reverse, map, *skeleton, *other);
    EXPECT_EQ(reverse[0], 3);
    EXPECT_EQ(reverse[2], -1);

    // The search starts at the node itself and climbs: 102 is node 2, 100 is the root, and 103
    // sits on the other branch, so it is not found.
    EXPECT_EQ(SkeletonFindAncestorById(*skeleton, 2, 102), 2);
    EXPECT_EQ(SkeletonFindAncestorById(*skeleton, 2, 100), 0);
    EXPECT_EQ(SkeletonFindAncestorById(*skeleton, 2, 103), -1);
    uint32_t words[4] = {};
    SkeletonFlagChain(*skeleton, words, 2, 1, 4);
    // Nodes 2 and 1 each receive the flag 4, which makes 8; going on to the root would make 12.
    EXPECT_EQ(words[2] + words[1] + words[0] + words[3], 8u);

    DestroySkeletonPose(otherPose, heap);
    DestroySkeleton(other, heap);
}

TEST_F(SkeletonPoseTest, CreationFailsCleanlyWhenTheAllocatorRunsDry)
{
    alignas(16) uint8_t buffer[64];
    FixedBufferRuntimeAllocator fixed(buffer, sizeof(buffer));
    EXPECT_EQ(CreateSkeleton(10, 1, fixed), nullptr);
    // A new allocator starts again at the front of the buffer, so this failure does not depend on
    // what the skeleton attempt used up.
    FixedBufferRuntimeAllocator poses(buffer, sizeof(buffer));
    EXPECT_EQ(CreateSkeletonPose(3, poses), nullptr);
    DestroySkeleton(nullptr, heap);
    DestroySkeletonPose(nullptr, heap);
}
}
