/*
 * Checks the conversions between evaluated clip curves, value arrays and skeleton poses. Curves
 * reach the value arrays through a ClipValueBinding, which names the first curve of each entry,
 * and values reach the poses through one TransformValueBinding per node; in both, -1 means
 * unbound. The fixture supplies arrays of one common shape, with defaults that stand out from the
 * bound values, so that a kept, a default and a written entry can be told apart. Euler conversion
 * is checked separately against quaternion products.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/avatar/ClipValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// One value array of two positions, two quaternions, one scale, one float and four
// ints, with defaults, a mask and a filter of its shape.
struct ClipValuesFixture : ::testing::Test
{
    HeapRuntimeAllocator heap{kMemAnimation};
    ValueArrayConstant* constant = nullptr;
    ValueArray* defaults = nullptr;
    ValueArray* values = nullptr;
    ValueArrayMask* mask = nullptr;

    ClipValuesFixture()
    {
        // The position of a type among its own kind is its index in that kind's array, so the
        // first kQuaternionType is quaternion 0 although it stands third in the list. The bindings
        // in the tests below follow these per-kind indices.
        const uint32_t types[] = {kPositionType, kPositionType, kQuaternionType, kQuaternionType, kScaleType, kFloatType, kInt32Type, kInt32Type,
            kInt32Type, kInt32Type, kInt32Type};
        constant = CreateValueArrayConstantFromTypes(types, uint32_t(std::size(types)), heap);
        defaults = CreateValueArray(constant, heap);
        values = CreateValueArray(constant, heap);
        mask = CreateValueArrayMask(constant, heap);
        // These defaults differ from what the curves of the tests supply, so an entry that fell
        // back to its default is recognizable.
        for (uint32_t i = 0; i < defaults->m_PositionCount; ++i)
            defaults->m_PositionValues[i] = float4{-1.0f, -2.0f, -3.0f, 0.0f};
        for (uint32_t i = 0; i < defaults->m_QuaternionCount; ++i)
            defaults->m_QuaternionValues[i] = float4{0.5f, 0.5f, 0.5f, 0.5f};
        defaults->m_ScaleValues[0] = float4{2.0f, 2.0f, 2.0f, 0.0f};
        defaults->m_FloatValues[0] = -7.0f;
        for (uint32_t i = 0; i < defaults->m_IntCount; ++i)
            defaults->m_IntValues[i] = -99;
    }
    ~ClipValuesFixture() override
    {
        DestroyValueArrayMask(mask, heap);
        CallOptionalAllocatorFree(values, heap);
        CallOptionalAllocatorFree(defaults, heap);
        // The constant goes last, after the arrays and the mask that were created from it.
        DestroyValueArrayConstant(constant, heap);
    }
};

// Compares component by component, so q and -q count as different although they are the same
// rotation. Expected values need the right sign as well.
void ExpectQuaternion(const float4& actual, const float4& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// The quaternion product p * q with w stored last; as a rotation, q acts first and p second. For
// example, (1, 0, 0, 0) times (0, 1, 0, 0) gives (0, 0, 1, 0): half a turn about y and then about
// x is half a turn about z.
float4 ClipValuesTestMul(const float4& p, const float4& q)
{
    return float4{p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
        p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

TEST(ClipValuesEulerTest, SixOrdersAreTheSixRotationProducts)
{
    // Three different angles, none of them zero, so that two orders mixed up give visibly
    // different products.
    const float4 degrees{30.0f, -50.0f, 75.0f, 0.0f};
    // Degrees to radians, halved at once because a quaternion holds the sine and cosine of half
    // the angle.
    const float h = 0.017453292f * 0.5f;
    const float4 rx{std::sin(degrees.x * h), 0.0f, 0.0f, std::cos(degrees.x * h)};
    const float4 ry{0.0f, std::sin(degrees.y * h), 0.0f, std::cos(degrees.y * h)};
    const float4 rz{0.0f, 0.0f, std::sin(degrees.z * h), std::cos(degrees.z * h)};
    struct Case
    {
        int32_t order;
        // Factors from left to right, so the last one acts first: order 0 is rz * ry * rx and
        // turns about x, then y, then z.
        float4 first, second, third;
    };
    for (const Case& c : {Case{0, rz, ry, rx}, {1, ry, rz, rx}, {2, rx, rz, ry}, {3, rz, rx, ry}, {4, ry, rx, rz}, {5, rx, ry, rz}})
    {
        SCOPED_TRACE(c.order);
        ExpectQuaternion(EulerToQuaternion(degrees, c.order), ClipValuesTestMul(ClipValuesTestMul(c.first, c.second), c.third), 2e-5f);
    }
}

TEST_F(ClipValuesFixture, ClipCurvesFillTheValues)
{
    // Curves: 0-2 a position, 3-6 a zero quaternion, 7-10 a quaternion, 11-13 Euler
    // angles (90 about x), 14 a float, 15-17 int sources.
    float curves[] = {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 90.0f, 0.0f, 0.0f, 4.5f, 0.9f, -3.0f, NAN};
    ClipOutput output;
    output.m_Values = curves;
    const int32_t table[3] = {100, 200, 300};

    // Each entry holds the number of its first curve and the components follow on: position 0
    // reads curves 0 to 2, and quaternion 1 reads curves 7 to 10.
    const int16_t positions[] = {0, -1};
    const int16_t quaternions[] = {3, 7};
    const int16_t eulers[] = {11, 11};
    const int16_t orders[] = {0, 0};
    const int16_t scales[] = {-1};
    const int16_t floats[] = {14};
    // A plain int, a reference, a reference past the table, a negative one, a NaN one.
    const int16_t ints[] = {15, 15, 0, 16, 17};
    // A flag of 1 makes the curve value an index into the reference table instead of the value
    // itself. Curve 15 holds 0.9 and is used both ways: as an int it gives 0, as a reference it
    // selects entry 0, which is 100.
    const int16_t flags[] = {0, 1, 1, 1, 1};
    ClipValueBinding binding;
    binding.m_PositionCurves = positions;
    binding.m_QuaternionCurves = quaternions;
    binding.m_EulerCurves = eulers;
    binding.m_EulerOrders = orders;
    binding.m_ScaleCurves = scales;
    binding.m_FloatCurves = floats;
    binding.m_IntCurves = ints;
    binding.m_IntReferenceFlags = flags;
    binding.m_ReferenceTable = reinterpret_cast<const uint8_t*>(table);
    binding.m_ReferenceTableCount = 1; // table[0] and, at stride 8, table[2] beyond it
    curves[0] = 1.0f;

    // The 8 is the distance in bytes between table entries. The false after the mask is the mask
    // value that unbound entries get.
    ClipOutputToValues(*defaults, output, binding, 8, *values, *mask, false, nullptr);
    EXPECT_EQ(values->m_PositionValues[0].z, 3.0f);
    EXPECT_EQ(values->m_PositionValues[1].x, -1.0f);
    EXPECT_TRUE(mask->m_PositionValues[0]);
    EXPECT_FALSE(mask->m_PositionValues[1]);
    // An all-zero quaternion is the identity; a bound quaternion wins over the Euler curves.
    ExpectQuaternion(values->m_QuaternionValues[0], float4{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f);
    // Curves 7 to 10 hold (0, 0, 0, 2), which normalizes to the identity. Had the Euler curves
    // been used, x would be about 0.707.
    ExpectQuaternion(values->m_QuaternionValues[1], float4{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f);
    EXPECT_EQ(values->m_ScaleValues[0].x, 2.0f);
    EXPECT_FALSE(mask->m_ScaleValues[0]);
    EXPECT_EQ(values->m_FloatValues[0], 4.5f);
    EXPECT_EQ(values->m_IntValues[0], 0); // 0.9 truncated
    EXPECT_EQ(values->m_IntValues[1], 100);
    // Index 1 with a table count of 1, index -3 and NaN select no entry, so the int keeps its
    // default and its mask stays false, just as if it were unbound.
    for (uint32_t i : {2u, 3u, 4u})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(values->m_IntValues[i], -99);
        EXPECT_FALSE(mask->m_IntValues[i]);
    }

    // Without the quaternion curve the Euler angles turn it: 90 degrees about x.
    const int16_t eulerOnly[] = {-1, -1};
    // With -1 in both entries the quaternions fall back to the Euler curves at 11 to 13, which
    // hold 90, 0, 0. Half of 90 degrees is 45, whose sine and cosine are both sqrt(0.5).
    binding.m_QuaternionCurves = eulerOnly;
    binding.m_ReferenceTableCount = 2;
    ClipOutputToValues(*defaults, output, binding, 8, *values, *mask, true, nullptr);
    ExpectQuaternion(values->m_QuaternionValues[1], float4{std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)}, 2e-5f);
    // Curve 0 reads 1: at stride 8 the second entry of 8 bytes, table[2].
    EXPECT_EQ(values->m_IntValues[2], 300);
    EXPECT_TRUE(mask->m_ScaleValues[0]); // the default-mask

    // A filter keeps unselected entries.
    ValueArrayMask* filter = CreateValueArrayMask(constant, heap);
    ValueArrayMaskSet(*filter, true);
    filter->m_FloatValues[0] = false;
    // A marker value: curve 14 is still bound and would write 4.5 here if the filter let it
    // through.
    values->m_FloatValues[0] = 11.0f;
    ClipOutputToValues(*defaults, output, binding, 8, *values, *mask, false, filter);
    EXPECT_EQ(values->m_FloatValues[0], 11.0f);
    DestroyValueArrayMask(filter, heap);
}

TEST_F(ClipValuesFixture, DeltasGiveStartStopAndReference)
{
    // Curves 0-2 a position, 3 a float.
    float frames[2][4] = {{1.0f, 2.0f, 3.0f, 4.0f}, {5.0f, 6.0f, 7.0f, 8.0f}};
    Clip clip;
    clip.m_DenseClip.m_FrameCount = 2;
    clip.m_DenseClip.m_CurveCount = 4;
    // At one frame per second the two rows of frames lie at 0 s and 1 s, and the four columns are
    // the curves.
    clip.m_DenseClip.m_SampleRate = 1.0f;
    clip.m_DenseClip.m_SampleArraySize = 8;
    clip.m_DenseClip.m_SampleArray = &frames[0][0];
    ClipMuscleConstant* muscle = CreateClipMuscleConstant(&clip, heap);
    // Has to run before the delta functions below, which take their start, stop and reference
    // values from the muscle constant.
    ASSERT_TRUE(muscle->Precompute(false));

    const int16_t positions[] = {-1, 0};
    const int16_t floats[] = {3};
    // Only positions and floats get a curve array. The quaternion and scale arrays stay unset,
    // which has to count as unbound, since the filter selects those entries too.
    ClipValueBinding binding;
    binding.m_PositionCurves = positions;
    binding.m_FloatCurves = floats;
    ValueArrayMask* filter = CreateValueArrayMask(constant, heap);
    ValueArrayMaskSet(*filter, true);
    ValueArray* stop = CreateValueArray(constant, heap);
    ValueArray* reference = CreateValueArray(constant, heap);
    // Puts known values in place first, so that the entry without a curve can be seen to keep its
    // -1.
    ValueArrayCopy(*defaults, *values);
    ClipDeltaToValues(*muscle, binding, *filter, *values, *stop, *reference);
    EXPECT_EQ(values->m_PositionValues[0].x, -1.0f); // no curve: kept
    EXPECT_EQ(values->m_PositionValues[1].y, 2.0f);
    EXPECT_EQ(stop->m_PositionValues[1].y, 6.0f);
    // The reference matches the start here: 2 is the y of the first frame, while the stop has the
    // 6 of the second.
    EXPECT_EQ(reference->m_PositionValues[1].y, 2.0f);
    EXPECT_EQ(stop->m_FloatValues[0], 8.0f);

    xform start, end, ref;
    // Builds whole transforms from position entry 1, rotation entry 0 and scale entry 0. Unlike
    // ClipDeltaToValues, which keeps what it cannot fill, parts without a curve become identity:
    // no rotation and a scale of 1.
    ClipDeltaToTransform(1, 0, 0, *muscle, binding, *filter, start, end, ref);
    EXPECT_EQ(end.t.z, 7.0f);
    ExpectQuaternion(start.q, float4{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f); // unbound rotation
    EXPECT_EQ(ref.s.y, 1.0f);
    filter->m_PositionValues[1] = false;
    // The filter now drops the position, so the 7 left in end by the previous call must be
    // overwritten with 0.
    ClipDeltaToTransform(1, -1, -1, *muscle, binding, *filter, start, end, ref);
    EXPECT_EQ(end.t.z, 0.0f);

    CallOptionalAllocatorFree(stop, heap);
    CallOptionalAllocatorFree(reference, heap);
    DestroyValueArrayMask(filter, heap);
    DestroyClipMuscleConstant(muscle, heap);
}

TEST_F(ClipValuesFixture, TransformsBetweenValuesAndPoses)
{
    // A chain 0 <- 1 <- 2; node n's position is entry n % 2, node 1 also has a rotation.
    Skeleton* skeleton = CreateSkeleton(3, 0, heap);
    // Makes node 0 the root with parent -1, and each parent comes before its child.
    for (int32_t n = 0; n < 3; ++n)
        skeleton->m_Node[n].m_ParentId = n - 1;
    SkeletonPose* defaultPose = CreateSkeletonPose(3, heap);
    SkeletonPose* pose = CreateSkeletonPose(3, heap);
    // Each row gives the position, quaternion and scale entry of a node. Node 0 has a position
    // only, node 1 position 1 and quaternion 0, node 2 scale 0 only.
    const TransformValueBinding bindings[3] = {{0, -1, -1}, {1, 0, -1}, {-1, -1, 0}};
    values->m_PositionValues[0] = float4{1.0f, 0.0f, 0.0f, 0.0f};
    values->m_PositionValues[1] = float4{2.0f, 0.0f, 0.0f, 0.0f};
    values->m_QuaternionValues[0] = float4{0.0f, 1.0f, 0.0f, 0.0f};
    values->m_ScaleValues[0] = float4{3.0f, 3.0f, 3.0f, 0.0f};
    // Lets z tell whether a node was written: the default pose and the bound positions have z 0,
    // the target starts at -5. So z becomes 0 whether the position came from a value or from the
    // default pose. The y of 9 then tells those two sources apart.
    const auto reset = [&] {
        for (uint32_t n = 0; n < 3; ++n)
        {
            defaultPose->m_X[n] = xformIdentity();
            defaultPose->m_X[n].t.y = 9.0f;
            pose->m_X[n] = xformIdentity();
            pose->m_X[n].t.z = -5.0f;
        }
    };

    struct Case
    {
        const char* name;
        int32_t first;
        // One entry per node: those with -1 are written, and the 4 makes node 1 be skipped. An
        // empty vector is passed on as a null filter, which writes all nodes from the first one
        // on.
        std::vector<int32_t> filter;
        bool written[3];
    };
    for (const Case& c : {Case{"every node", 0, {}, {true, true, true}}, {"from node 1", 1, {}, {false, true, true}},
             {"filtered", 0, {-1, 4, -1}, {true, false, true}}})
    {
        SCOPED_TRACE(c.name);
        reset();
        ValuesToSkeletonPose(*skeleton, *defaultPose, *values, bindings, *pose, c.filter.empty() ? nullptr : c.filter.data(), c.first);
        for (int32_t n = 0; n < 3; ++n)
            EXPECT_EQ(pose->m_X[n].t.z, c.written[n] ? 0.0f : -5.0f) << n;
    }
    // These read what the last case left, which wrote nodes 0 and 2. A bound position replaces the
    // default as a whole, so y is 0 at node 0, not 9.
    EXPECT_EQ(pose->m_X[0].t.x, 1.0f);
    EXPECT_EQ(pose->m_X[0].t.y, 0.0f);
    EXPECT_EQ(pose->m_X[2].t.y, 9.0f); // unbound position from the default pose
    EXPECT_EQ(pose->m_X[2].s.x, 3.0f);

    AffinePose* affine = CreateSkeletonPoseAffine(3, heap);
    ValuesToSkeletonPoseAffine(*skeleton, *defaultPose, *values, bindings, *affine, nullptr, 0);
    EXPECT_EQ(affine->m_X[1].m_Col[3].x, 2.0f);
    // Column 0 is where the x axis ends up, and half a turn about y sends it to -x.
    EXPECT_NEAR(affine->m_X[1].m_Col[0].x, -1.0f, 1e-6f); // half a turn about y
    DestroySkeletonPoseAffine(affine, heap);

    // Chains: down to 2 without 0 writes 1 and 2; a = b writes nothing.
    struct ChainCase
    {
        // The walk goes from a up through the parents and stops before b. With b = -1 it passes
        // the root, so the root is written as well.
        int32_t a, b;
        bool written[3];
    };
    for (const ChainCase& c : {ChainCase{2, 0, {false, true, true}}, {2, -1, {true, true, true}}, {1, 1, {false, false, false}}})
    {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        reset();
        ValuesToPoseChain(*skeleton, *defaultPose, *values, bindings, nullptr, *pose, c.a, c.b);
        for (int32_t n = 0; n < 3; ++n)
            EXPECT_EQ(pose->m_X[n].t.z, c.written[n] ? 0.0f : -5.0f) << n;
    }

    // And back.
    pose->m_X[1].t.x = 42.0f;
    // The last chain case reset the pose and wrote nothing, so these two edits are all that sets
    // it apart from the reset state.
    pose->m_X[2].s.y = 6.0f;
    // From 2 up to but not including 1 covers node 2 alone: its scale reaches the values, while
    // the 42 on node 1 does not and position 1 keeps its 2. PoseToValues below takes all nodes, so
    // there the 42 arrives.
    PoseChainToValues(*skeleton, *pose, bindings, nullptr, *values, 2, 1);
    EXPECT_EQ(values->m_PositionValues[1].x, 2.0f);
    EXPECT_EQ(values->m_ScaleValues[0].y, 6.0f);
    PoseToValues(*skeleton, *pose, bindings, *values);
    EXPECT_EQ(values->m_PositionValues[1].x, 42.0f);

    DestroySkeletonPose(pose, heap);
    DestroySkeletonPose(defaultPose, heap);
    DestroySkeleton(skeleton, heap);
}
} // namespace
