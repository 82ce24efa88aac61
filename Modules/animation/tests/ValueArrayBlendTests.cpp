/*
 * Checks the arithmetic that mixes animation value arrays: weighted accumulation topped up from
 * defaults, layers that override or add, and differences taken and applied again. Each test builds
 * a BlendSet, which owns the layout constant, the weights and the arrays and masks it hands out. A
 * weighted mix starts from a cleared written mask, accumulates its inputs one by one and ends with
 * ValueArrayBlendDefaults, which fills in missing weight and normalises the quaternions. The
 * written mask carries state between calls: the first contribution to a value replaces what was
 * there, and later ones build on it.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/value/ValueArrayBlend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// One position, one quaternion, one scale, two floats and one int, with their masks
// and weights; every value set from a seed.
struct BlendSet
{
    HeapRuntimeAllocator& heap;
    ValueArrayConstant* constant;
    // Pointers rather than arrays by value, so the references given out by Values() survive the
    // vector's growth.
    std::vector<ValueArray*> arrays;
    std::vector<ValueArrayMask*> masks;
    ValueArrayWeight* weight;

    explicit BlendSet(HeapRuntimeAllocator& allocator) : heap(allocator)
    {
        const uint32_t types[] = {kPositionType, kQuaternionType, kScaleType, kFloatType, kFloatType, kInt32Type};
        constant = CreateValueArrayConstantFromTypes(types, 6, heap);
        weight = CreateValueArrayWeight(constant, heap);
    }
    ~BlendSet()
    {
        // The constant goes last because the arrays, masks and weights were all created from it.
        for (ValueArray* values : arrays)
            CallOptionalAllocatorFree(values, heap);
        for (ValueArrayMask* mask : masks)
            DestroyValueArrayMask(mask, heap);
        DestroyValueArrayWeight(weight, heap);
        DestroyValueArrayConstant(constant, heap);
    }

    ValueArray& Values(float seed, int32_t integer = 0)
    {
        ValueArray* values = CreateValueArray(constant, heap);
        arrays.push_back(values);
        // The 7 in the unused fourth component is a marker: tests read it to see whether a call
        // copies, clears or leaves that component. A seed of 0.5 gives position (0.5, 1, -0.5) and
        // floats 0.5 and -1.5; a seed of 0 gives the identity rotation.
        values->m_PositionValues[0] = float4{seed, 2.0f * seed, -seed, 7.0f};
        values->m_QuaternionValues[0] = quat::Normalize(float4{seed, 0.0f, 0.5f * seed, 1.0f});
        values->m_ScaleValues[0] = float4{1.0f + seed, 1.0f, 1.0f - seed, 7.0f};
        values->m_FloatValues[0] = seed;
        values->m_FloatValues[1] = -3.0f * seed;
        values->m_IntValues[0] = integer;
        return *values;
    }

    ValueArrayMask& Mask(bool value)
    {
        ValueArrayMask* mask = CreateValueArrayMask(constant, heap);
        ValueArrayMaskSet(*mask, value);
        masks.push_back(mask);
        return *mask;
    }
};

// Compares component by component, so a quaternion and its negation count as different although
// they are the same rotation.
void ExpectValueNear4(const float4& a, const float4& b, float tolerance = 1e-6f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

struct ValueArrayBlendTest : ::testing::Test
{
    // Outlives the sets, which are locals of the test bodies and keep a reference to it.
    HeapRuntimeAllocator heap{kMemAnimation};
};
} // namespace

TEST_F(ValueArrayBlendTest, WeightedMixTopsUpWithDefaults)
{
    BlendSet set(heap);
    const ValueArray& a = set.Values(0.5f, 1);
    const ValueArray& b = set.Values(-0.25f, 2);
    const ValueArray& defaults = set.Values(2.0f, 3);
    ValueArray& out = set.Values(9.0f);
    const ValueArrayMask& all = set.Mask(true);
    ValueArrayMask& written = set.Mask(false);

    // One input at weight 1 comes back as it was.
    ValueArrayAccumulate(a, all, out, written, *set.weight, 1.0f);
    // The accumulated weight is already 1, so the defaults have no share left to fill.
    ValueArrayBlendDefaults(&defaults, written, *set.weight, out);
    ExpectValueNear4(out.m_QuaternionValues[0], a.m_QuaternionValues[0]);
    EXPECT_EQ(out.m_FloatValues[1], a.m_FloatValues[1]);
    EXPECT_EQ(out.m_PositionValues[0].y, a.m_PositionValues[0].y);

    // 0.3 a + 0.2 b + 0.5 default, weights 0.5; the int of the heavier input.
    ValueArrayMaskClear(written);
    ValueArrayAccumulate(a, all, out, written, *set.weight, 0.3f);
    ValueArrayAccumulate(b, all, out, written, *set.weight, 0.2f);
    // The previous pass left a weight of 1. Reading 0.3 + 0.2 here shows that clearing the written
    // mask is enough to restart the weights.
    EXPECT_FLOAT_EQ(set.weight->m_FloatValues[0], 0.5f);
    EXPECT_FLOAT_EQ(set.weight->m_PositionValues[0], 0.5f);
    ValueArrayBlendDefaults(&defaults, written, *set.weight, out);
    // For the first float this is 0.15 - 0.05 + 1.0 = 1.1.
    for (int i = 0; i < 2; ++i)
        EXPECT_FLOAT_EQ(out.m_FloatValues[i], 0.3f * a.m_FloatValues[i] + 0.2f * b.m_FloatValues[i] + 0.5f * defaults.m_FloatValues[i]) << i;
    EXPECT_FLOAT_EQ(out.m_PositionValues[0].z, 0.3f * a.m_PositionValues[0].z + 0.2f * b.m_PositionValues[0].z + 0.5f * defaults.m_PositionValues[0].z);
    EXPECT_FLOAT_EQ(out.m_ScaleValues[0].x, 0.3f * a.m_ScaleValues[0].x + 0.2f * b.m_ScaleValues[0].x + 0.5f * defaults.m_ScaleValues[0].x);
    EXPECT_EQ(out.m_PositionValues[0].w, 0.0f); // the first contribution cleared it
    // The int comes from a, at 0.3 against 0.2. The defaults fill a larger share of 0.5, yet their
    // 3 is not taken.
    EXPECT_EQ(out.m_IntValues[0], 1);
    const float4& q = out.m_QuaternionValues[0];
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);

    // Without defaults only the quaternions are normalised.
    ValueArrayMaskClear(written);
    ValueArrayAccumulate(a, all, out, written, *set.weight, 0.3f);
    ValueArrayBlendDefaults(nullptr, written, *set.weight, out);
    // The float keeps its partial weight, 0.3 * 0.5 = 0.15, while the quaternion returns to unit
    // length.
    EXPECT_FLOAT_EQ(out.m_FloatValues[0], 0.3f * a.m_FloatValues[0]);
    ExpectValueNear4(out.m_QuaternionValues[0], a.m_QuaternionValues[0], 1e-6f);
}

TEST_F(ValueArrayBlendTest, QuaternionsAlignAndIntsTakeTheHeaviest)
{
    BlendSet set(heap);
    ValueArray& a = set.Values(0.5f);
    ValueArray& b = set.Values(0.5f);
    const float4 q = a.m_QuaternionValues[0];
    // The negated quaternion is the same rotation. Added without aligning the signs, the two
    // halves would cancel to zero.
    b.m_QuaternionValues[0] = float4{-q.x, -q.y, -q.z, -q.w};
    ValueArray& out = set.Values(0.0f);
    const ValueArrayMask& all = set.Mask(true);
    ValueArrayMask& written = set.Mask(false);
    ValueArrayAccumulate(a, all, out, written, *set.weight, 0.5f);
    ValueArrayAccumulate(b, all, out, written, *set.weight, 0.5f);
    ValueArrayBlendDefaults(nullptr, written, *set.weight, out);
    ExpectValueNear4(out.m_QuaternionValues[0], q, 1e-6f);

    // Weights 0.4, 0.6, 0.6: the second input's int.
    ValueArrayMaskClear(written);
    const float weights[] = {0.4f, 0.6f, 0.6f};
    for (int i = 0; i < 3; ++i)
        ValueArrayAccumulateFloats(set.Values(0.0f, 10 + i), all, out, written, *set.weight, weights[i]);
    EXPECT_EQ(written.m_IntValues[0], false); // the floats-only form leaves the int alone
    // The int's written flag is still false, so its choice starts here: 10 at 0.4 gives way to 11
    // at 0.6, and 12 at the same 0.6 does not replace it, so a tie keeps the earlier input.
    for (int i = 0; i < 3; ++i)
        ValueArrayAccumulate(set.Values(0.0f, 10 + i), all, out, written, *set.weight, weights[i]);
    EXPECT_EQ(out.m_IntValues[0], 11);

    // Values outside the input mask are left alone.
    ValueArrayMask& none = set.Mask(false);
    ValueArrayMaskClear(written);
    out.m_FloatValues[0] = 42.0f;
    ValueArrayAccumulate(a, none, out, written, *set.weight, 1.0f);
    EXPECT_EQ(out.m_FloatValues[0], 42.0f);
    EXPECT_FALSE(written.m_FloatValues[0]);
}

TEST_F(ValueArrayBlendTest, LayersOverrideOrAdd)
{
    BlendSet set(heap);
    const ValueArray& defaults = set.Values(1.0f, 3);
    const ValueArray& layer = set.Values(0.25f, 8);
    ValueArray& out = set.Values(0.0f);
    const ValueArrayMask& all = set.Mask(true);
    ValueArrayMask& written = set.Mask(false);

    // Override at 1 copies exactly (quaternions not renormalised).
    ValueArray& unnormalised = set.Values(0.25f, 8);
    // Length 2 on purpose: normalising would turn the w into 1.
    unnormalised.m_QuaternionValues[0] = float4{0.0f, 0.0f, 0.0f, 2.0f};
    ValueArrayLayerBlend(defaults, unnormalised, all, false, out, written, 1.0f);
    EXPECT_EQ(out.m_QuaternionValues[0].w, 2.0f);
    // At full weight all four components are copied, unlike the accumulation, which leaves w at 0.
    EXPECT_EQ(out.m_PositionValues[0].w, 7.0f);
    EXPECT_EQ(out.m_IntValues[0], 8);
    EXPECT_TRUE(written.m_FloatValues[1]);

    // Override at 0.5 blends from the defaults when nothing was written; ints stay.
    ValueArrayMaskClear(written);
    ValueArrayLayerBlend(defaults, layer, all, false, out, written, 0.5f);
    EXPECT_FLOAT_EQ(out.m_FloatValues[0], 0.5f * 1.0f + 0.5f * 0.25f);
    EXPECT_FLOAT_EQ(out.m_ScaleValues[0].x, 0.5f * 2.0f + 0.5f * 1.25f);
    // The int was 8 before this call. Below full weight an unwritten int takes the default's 3,
    // and its flag stays clear.
    EXPECT_EQ(out.m_IntValues[0], 3);
    EXPECT_FALSE(written.m_IntValues[0]);

    // Additive on top of what was written: base + x * layer, rotations composed.
    const float before = out.m_FloatValues[1];
    const float4 baseQ = out.m_QuaternionValues[0];
    // The mask is not cleared first, so the layer goes on top of the half blend: the second float
    // goes from -1.875 to -2.25.
    ValueArrayLayerBlend(defaults, layer, all, true, out, written, 0.5f);
    EXPECT_FLOAT_EQ(out.m_FloatValues[1], before + 0.5f * layer.m_FloatValues[1]);
    const float4 lq = layer.m_QuaternionValues[0];
    // A partial rotation is made by scaling x, y and z, keeping w and normalising, and it is
    // applied on the right of the base.
    ExpectValueNear4(out.m_QuaternionValues[0], quat::Mul(baseQ, quat::Normalize(float4{0.5f * lq.x, 0.5f * lq.y, 0.5f * lq.z, lq.w})));

    // The transform form touches only its values.
    ValueArrayMaskClear(written);
    out.m_FloatValues[0] = 42.0f;
    // An index of -1 leaves that part out, here the rotation, whose written flag stays false.
    ValueArrayLayerBlendTransform(0, -1, 0, defaults, layer, all, false, out, written, 1.0f);
    EXPECT_EQ(out.m_PositionValues[0].x, layer.m_PositionValues[0].x);
    EXPECT_FALSE(written.m_QuaternionValues[0]);
    EXPECT_EQ(out.m_FloatValues[0], 42.0f);
}

TEST_F(ValueArrayBlendTest, DifferencesAndDeltas)
{
    BlendSet set(heap);
    const ValueArray& reference = set.Values(0.5f);
    ValueArray& values = set.Values(0.5f);
    const ValueArrayMask& all = set.Mask(true);
    ValueArraySub(reference, all, values);
    ExpectValueNear4(values.m_PositionValues[0], float4{0.0f, 0.0f, 0.0f, 7.0f});
    // Equal scales give 0 and not 1, so scale differences are subtracted rather than divided. The
    // fourth component is left at 7.
    ExpectValueNear4(values.m_ScaleValues[0], float4{0.0f, 0.0f, 0.0f, 7.0f});
    ExpectValueNear4(values.m_QuaternionValues[0], float4{0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(values.m_FloatValues[1], 0.0f);

    // Adding the delta that takes b to a onto b gives a.
    const ValueArray& a = set.Values(0.75f);
    const ValueArray& b = set.Values(-0.25f);
    // Same seed as b, so the full delta has to land on a: the second float goes from 0.75 by -3 to
    // -2.25.
    ValueArray& destination = set.Values(-0.25f);
    ValueArrayAddDelta(a, b, all, destination, 1.0f);
    ExpectValueNear4(destination.m_QuaternionValues[0], a.m_QuaternionValues[0], 1e-5f);
    EXPECT_FLOAT_EQ(destination.m_FloatValues[1], a.m_FloatValues[1]);
    EXPECT_FLOAT_EQ(destination.m_PositionValues[0].y, a.m_PositionValues[0].y);

    xform x = xformIdentity();
    x.t = float3{1.0f, 2.0f, 3.0f, 0.0f};
    ValueArray& transform = set.Values(0.0f);
    transform.m_PositionValues[0] = float4{1.0f, 2.0f, 3.0f, 5.0f};
    ValueArraySubTransform(0, 0, -1, x, transform);
    ExpectValueNear4(transform.m_PositionValues[0], float4{0.0f, 0.0f, 0.0f, 5.0f});
    xform y = xformIdentity();
    // Works on the zeroed position left by the subtraction above: half the step from y to x is
    // (0.5, 1, 1.5), and the fourth component keeps its 5.
    ValueArrayAddDeltaTransform(0, -1, -1, x, y, transform, 0.5f);
    ExpectValueNear4(transform.m_PositionValues[0], float4{0.5f, 1.0f, 1.5f, 5.0f});
}
