/*
 * Checks a particle value that is a constant, a curve, or a random blend of two constants or two
 * curves, with curves scaled by a multiplier. The tests edit keys first and rebuild the polynomial
 * form afterwards, because its coefficients are derived from the keys. Results are compared
 * between the full curve, the two-segment and eight-segment polynomials, the single and four-wide
 * evaluators, and a numeric integration. The stored form is checked byte by byte and read back
 * directly and through a type tree, including the upgrade from version 1.
 */
#include "Modules/particles/MinMaxCurve.h"

#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
void SetKeys(AnimationCurve& curve, std::initializer_list<Keyframe> keys)
{
    curve.Assign(keys.begin(), keys.end());
}

// The stored form before version 2, which kept the constants of mode 3 in curves.
struct MinMaxCurveVersion1
{
    uint16_t mode = kMinMaxCurveTwoConstants;
    float scalar = 4.0f;
    float minScalar = 0.0f;
    AnimationCurve maxCurve;
    AnimationCurve minCurve;

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version lands in the tree generated from this struct, and the reader needs it to
        // tell the old form from the current one.
        transfer.SetVersion(1);
        transfer.Transfer(mode, "minMaxState");
        transfer.Align();
        transfer.Transfer(scalar, "scalar");
        transfer.Transfer(minScalar, "minScalar");
        transfer.Transfer(maxCurve, "maxCurve");
        transfer.Transfer(minCurve, "minCurve");
    }
};

// Spells out an expected stored form word by word, lowest byte first whatever the host's byte
// order: 2 becomes 02 00 00 00.
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
}

// A new value holds no curve storage, and a rebuild in constant mode neither succeeds nor
// allocates. Reset to one curve allocates the max side alone and fills it with the line from 0 to
// 1, already in optimized form.
TEST(MinMaxCurve, NewValueIsConstantOneWithoutStorageAndResetBuildsTheRamp)
{
    MinMaxCurve value;
    EXPECT_EQ(kMinMaxCurveConstant, value.GetMode());
    EXPECT_EQ(1.0f, value.GetScalar());
    EXPECT_FALSE(value.RebuildOptimizedCurves());
    EXPECT_EQ(nullptr, value.GetMaxCurveStorage());
    EXPECT_EQ(nullptr, value.GetMinCurveStorage());

    value.Reset(kMinMaxCurveCurve, 2.0f);
    ASSERT_NE(nullptr, value.GetMaxCurveStorage());
    EXPECT_EQ(nullptr, value.GetMinCurveStorage());
    EXPECT_TRUE(value.IsOptimized());
    const AnimationCurve& ramp = value.GetMaxCurveStorage()->curve;
    ASSERT_EQ(2, ramp.GetKeyCount());
    EXPECT_EQ(1.0f, ramp.GetKey(0).outSlope);
    EXPECT_EQ(1.0f, ramp.GetKey(1).value);
    EXPECT_FLOAT_EQ(1.0f, EvaluateMinMaxCurve(value, 0.5f, 0.0f));
    // The same value through the full curve.
    value.SetOptimized(false);
    EXPECT_FLOAT_EQ(1.0f, EvaluateMinMaxCurve(value, 0.5f, 0.0f));

    // Storage stays when the mode goes back to a constant, flattened to the new level.
    value.Reset(kMinMaxCurveConstant, 0.0f);
    ASSERT_NE(nullptr, value.GetMaxCurveStorage());
    EXPECT_FALSE(value.IsOptimized());
    EXPECT_EQ(0.0f, value.GetMaxCurveStorage()->curve.GetKey(1).value);
    EXPECT_EQ(0.0f, EvaluateMinMaxCurve(value, 0.5f, 0.7f));

    // A mode-1 value with scalar 0 and no storage gets a flat curve at level 0.
    MinMaxCurve zero;
    zero.SetScalar(0.0f);
    zero.SetMode(kMinMaxCurveCurve);
    EXPECT_TRUE(zero.RebuildOptimizedCurves());
    ASSERT_NE(nullptr, zero.GetMaxCurveStorage());
    EXPECT_EQ(0.0f, zero.GetMaxCurveStorage()->curve.GetKey(0).value);

    // Mode 2 allocates the min curve even when the max curve does not fit.
    MinMaxCurve two;
    two.SetMode(kMinMaxCurveTwoCurves);
    SetKeys(two.EditMaxCurve(), { Keyframe(0, 0), Keyframe(0.2f, 1), Keyframe(0.6f, 0), Keyframe(1, 1) });
    EXPECT_FALSE(two.RebuildOptimizedCurves());
    EXPECT_NE(nullptr, two.GetMinCurveStorage());
}

// The two-segment form takes up to three keys. With two or more, the first must lie at 0 and the
// last at 1 within a small tolerance: 0.99995 is 5e-5 short and passes, 0.9998 is 2e-4 short and
// does not. A lone key at 0.5 passes too, since it makes a constant.
TEST(MinMaxCurve, OptimizedFormFollowsKeyCountTimesAndSplit)
{
    struct Case
    {
        const char* name;
        std::vector<Keyframe> keys;
        bool builds;
        float splitTime;
    };
    const Case cases[] = {
        { "empty", {}, true, 1.0f },
        { "one key", { Keyframe(0.5f, 3.0f) }, true, 1.0f },
        { "two keys", { Keyframe(0, 0, 0, 1), Keyframe(1, 1, 1, 0) }, true, 1.0f },
        { "three keys", { Keyframe(0, 0, 0, 0), Keyframe(0.3f, 1, 0, 0), Keyframe(1, 0, 0, 0) }, true, 0.3f },
        { "last key within 1e-4", { Keyframe(0, 0), Keyframe(0.99995f, 1) }, true, 1.0f },
        { "last key too early", { Keyframe(0, 0), Keyframe(0.9998f, 1) }, false, 0.0f },
        { "first key too late", { Keyframe(0.0002f, 0), Keyframe(1, 1) }, false, 0.0f },
        { "four keys", { Keyframe(0, 0), Keyframe(0.2f, 1), Keyframe(0.6f, 0), Keyframe(1, 1) }, false, 0.0f },
    };
    for (const Case& c : cases)
    {
        AnimationCurve curve;
        curve.Assign(c.keys.data(), c.keys.data() + c.keys.size());
        OptimizedPolynomialCurve form {};
        // A marker outside the valid times, which shows that a refused build leaves splitTime as
        // it was.
        form.splitTime = -7.0f;
        EXPECT_EQ(c.builds, form.BuildFromCurve(curve, 2.0f)) << c.name;
        EXPECT_EQ(c.builds ? c.splitTime : -7.0f, form.splitTime) << c.name;
    }

    // Empty is 0 everywhere, one key its value times the scale, two keys copy segment 0.
    OptimizedPolynomialCurve form {};
    AnimationCurve curve;
    ASSERT_TRUE(form.BuildFromCurve(curve, 2.0f));
    EXPECT_EQ(0.0f, form.Evaluate(0.4f));
    SetKeys(curve, { Keyframe(0.5f, 3.0f) });
    ASSERT_TRUE(form.BuildFromCurve(curve, 2.0f));
    EXPECT_EQ(6.0f, form.Evaluate(0.1f));
    EXPECT_EQ(6.0f, form.Evaluate(0.9f));
    SetKeys(curve, { Keyframe(0, 0, 0, 1), Keyframe(1, 1, 1, 0) });
    ASSERT_TRUE(form.BuildFromCurve(curve, 1.0f));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form.segments[0][i], form.segments[1][i]) << i;

    // Three keys: t at the split uses segment 0, just past it segment 1 from its start.
    SetKeys(curve, { Keyframe(0, 0, 0, 0), Keyframe(0.3f, 1, 0, 0), Keyframe(1, 0, 0, 0) });
    ASSERT_TRUE(form.BuildFromCurve(curve, 1.0f));
    EXPECT_FLOAT_EQ(1.0f, form.Evaluate(0.3f));
    // The slope at the middle key is 0, so a step of 1e-5 changes the value by about 3 x (1e-5 /
    // 0.7)^2, or 6e-10, far below the tolerance.
    EXPECT_NEAR(1.0f, form.Evaluate(0.30001f), 1e-6f);
    // Coefficients run from the cubic term down, and time is counted from the split. 0.8f and 0.3f
    // are rounded up by the same amount, so their difference is exactly 0.5 and the results can be
    // compared for equality.
    EXPECT_EQ(((form.segments[1][0] * 0.5f + form.segments[1][1]) * 0.5f + form.segments[1][2]) * 0.5f + form.segments[1][3], form.Evaluate(0.8f));
    // One lane lies on the split and others on both sides of it, so each lane has to choose its
    // own segment.
    const float times[4] = { 0.0f, 0.3f, 0.65f, 1.0f };
    float four[4];
    form.EvaluateX4(times, four);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form.Evaluate(times[i]), four[i]) << i;

    // An infinite out-slope makes the segment hold the key's value.
    SetKeys(curve, { Keyframe(0, 2, 0, INFINITY), Keyframe(1, 5, 0, 0) });
    ASSERT_TRUE(form.BuildFromCurve(curve, 1.0f));
    EXPECT_EQ(2.0f, form.Evaluate(0.7f));
}

// The random argument blends from the min side to the max side: constants 2 and 6 at 0.25 give 2 +
// 4 x 0.25 = 3. With one constant or one curve it has no effect.
TEST(MinMaxCurve, EvaluationOfEachModeSingleAndFourWide)
{
    MinMaxCurve constant;
    constant.Reset(kMinMaxCurveConstant, 3.0f);
    MinMaxCurve constants;
    constants.Reset(kMinMaxCurveTwoConstants, 0.0f);
    constants.SetMinScalar(2.0f);
    constants.SetScalar(6.0f);
    MinMaxCurve curves;
    curves.Reset(kMinMaxCurveTwoCurves, 2.0f);
    SetKeys(curves.EditMinCurve(), { Keyframe(0, 0), Keyframe(1, 0) });
    // The rebuild has to follow the key edit, or the coefficients would still describe the old min
    // curve. Its result decides which form evaluation uses.
    curves.SetOptimized(curves.RebuildOptimizedCurves());
    ASSERT_TRUE(curves.IsOptimized());
    // A curve that does not fit is evaluated in full.
    MinMaxCurve full;
    full.Reset(kMinMaxCurveCurve, 1.0f);
    // Four keys are one too many for the two-segment form. They lie on the line value = time with
    // slope 1, so the expected result at 0.75 is 0.75.
    SetKeys(full.EditMaxCurve(), { Keyframe(0, 0, 1, 1), Keyframe(0.25f, 0.25f, 1, 1), Keyframe(0.5f, 0.5f, 1, 1), Keyframe(1, 1, 1, 1) });
    full.SetOptimized(full.RebuildOptimizedCurves());
    ASSERT_FALSE(full.IsOptimized());

    struct Case
    {
        const MinMaxCurve* value;
        float t, r, expected;
    };
    const Case cases[] = {
        { &constant, 0.2f, 0.9f, 3.0f },
        { &constants, 0.2f, 0.25f, 3.0f },
        { &constants, 0.9f, 1.0f, 6.0f },
        // lerp(2 x 0, 2 x ramp(0.5), 0.5)
        { &curves, 0.5f, 0.5f, 0.5f },
        { &curves, 1.0f, 1.0f, 2.0f },
        { &full, 0.75f, 0.3f, 0.75f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.expected, EvaluateMinMaxCurve(*c.value, c.t, c.r), 1e-5f) << c.t << " " << c.r;

    const float t[4] = { 0.0f, 0.25f, 0.5f, 1.0f };
    const float r[4] = { 0.0f, 0.5f, 1.0f, 0.25f };
    for (const MinMaxCurve* value : { &constant, &constants, &curves, &full })
    {
        float out[4];
        EvaluateMinMaxCurveX4(*value, t, r, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(EvaluateMinMaxCurve(*value, t[i], r[i]), out[i]) << i;
    }
}

// A constant's range includes 0, so -3 gives -3..0, while two constants give their own bounds. A
// curve's bounds are each multiplied by the scalar, so the ramp's 0..1 times -1 comes back as 0
// and -1.
TEST(MinMaxCurve, ValueRangesAndTheByRangeMap)
{
    float lo = 0, hi = 0;
    MinMaxCurve value;
    value.Reset(kMinMaxCurveConstant, -3.0f);
    value.GetValueRange(lo, hi);
    EXPECT_EQ(-3.0f, lo);
    EXPECT_EQ(0.0f, hi);
    value.Reset(kMinMaxCurveTwoConstants, 5.0f);
    value.SetMinScalar(2.0f);
    value.GetValueRange(lo, hi);
    EXPECT_EQ(2.0f, lo);
    EXPECT_EQ(5.0f, hi);
    // Not swapped for a negative multiplier.
    value.Reset(kMinMaxCurveCurve, -1.0f);
    value.GetValueRange(lo, hi);
    EXPECT_EQ(0.0f, lo);
    EXPECT_EQ(-1.0f, hi);

    struct Case
    {
        const char* name;
        std::vector<Keyframe> keys;
        float min, max;
    };
    // The third case has both keys at 0, so its range comes from turning points alone: the segment
    // is 4t(2t - 1)(t - 1), with extrema near t 0.211 and 0.789. In the stepped case the last
    // key's 7 does not count, as the segment holds 2.
    const Case cases[] = {
        { "linear", { Keyframe(0, 1, 2, 2), Keyframe(1, 3, 2, 2) }, 1.0f, 3.0f },
        { "ease in and out", { Keyframe(0, 0, 0, 0), Keyframe(1, 1, 0, 0) }, 0.0f, 1.0f },
        { "interior extrema", { Keyframe(0, 0, 0, 4), Keyframe(1, 0, 4, 0) }, -0.3849f, 0.3849f },
        { "stepped", { Keyframe(0, 2, 0, INFINITY), Keyframe(1, 7, 0, 0) }, 2.0f, 2.0f },
        { "one key", { Keyframe(0.4f, 5) }, 5.0f, 5.0f },
    };
    for (const Case& c : cases)
    {
        AnimationCurve curve;
        curve.Assign(c.keys.data(), c.keys.data() + c.keys.size());
        float min = INFINITY, max = -INFINITY;
        GetCurveValueRange(min, max, curve);
        EXPECT_NEAR(c.min, min, 1e-4f) << c.name;
        EXPECT_NEAR(c.max, max, 1e-4f) << c.name;
    }
    float min = -1.0f, max = 1.0f;
    GetCurveValueRange(min, max, AnimationCurve());
    EXPECT_EQ(-1.0f, min);
    EXPECT_EQ(1.0f, max);

    float scale = 0, offset = 0;
    // Maps the range onto 0..1 as x * scale + offset: 2 x 0.25 - 0.5 = 0 and 6 x 0.25 - 0.5 = 1. A
    // range without width cannot be divided by; the pair expected for it still sends 3 to 0, as 3
    // x 3 - 9.
    RangeToScaleOffset(2.0f, 6.0f, scale, offset);
    EXPECT_EQ(0.25f, scale);
    EXPECT_EQ(-0.5f, offset);
    RangeToScaleOffset(3.0f, 3.0f, scale, offset);
    EXPECT_EQ(3.0f, scale);
    EXPECT_EQ(-9.0f, offset);
}

// The general polynomial form has room for eight segments, and a gap after the last key takes one
// of them. Eight keys up to 0.9 make seven segments and a tail, which fits; nine keys make one too
// many. A gap is accepted only where the curve is clamped on that side.
TEST(MinMaxCurve, PolynomialFitOfCurvesAndWrapModes)
{
    struct Case
    {
        const char* name;
        int keys;
        float first, last;
        int32_t preWrap, postWrap; // script codes
        // 0 means that the curve fits; 1 and 2 stand for a gap at the start or the end under a
        // repeating wrap mode, and 3 for too many segments.
        int expected;
    };
    const Case cases[] = {
        { "nine keys over 0..1", 9, 0.0f, 1.0f, 8, 8, 0 },
        { "ten keys", 10, 0.0f, 1.0f, 8, 8, 3 },
        { "late first key, looping", 3, 0.2f, 1.0f, 2, 8, 1 },
        { "late first key, clamped", 3, 0.2f, 1.0f, 8, 8, 0 },
        { "early last key, ping-pong", 2, 0.0f, 0.5f, 8, 4, 2 },
        { "early last key, clamped", 2, 0.0f, 0.5f, 8, 8, 0 },
        { "eight keys and a tail", 8, 0.0f, 0.9f, 8, 8, 0 },
        { "nine keys and a tail", 9, 0.0f, 0.9f, 8, 8, 3 },
    };
    for (const Case& c : cases)
    {
        AnimationCurve curve;
        for (int i = 0; i < c.keys; ++i)
            curve.AddKey(Keyframe(c.first + (c.last - c.first) * float(i) / float(c.keys - 1), float(i)));
        curve.SetPreInfinity(c.preWrap);
        curve.SetPostInfinity(c.postWrap);
        EXPECT_EQ(c.expected, PolynomialCurve::Validate(curve)) << c.name;
    }
    MinMaxCurve value;
    EXPECT_TRUE(value.FitsPolynomialForm());
    value.Reset(kMinMaxCurveTwoCurves, 1.0f);
    EXPECT_TRUE(value.FitsPolynomialForm());
    value.EditMinCurve().SetPreInfinity(2);
    // Only the min curve is changed, to a late first key with looping before it, which the table
    // above refuses with 1. One unfit curve is enough to refuse the pair.
    SetKeys(value.EditMinCurve(), { Keyframe(0.5f, 1), Keyframe(1, 1) });
    EXPECT_FALSE(value.FitsPolynomialForm());
}

// Unused curves are written as empty ones even when storage exists, so the bytes do not depend on
// what the value was used for before. Direct and tree reading must both give back the same bytes.
TEST(MinMaxCurve, StoredFormWritesUnusedCurvesEmptyAndRoundTrips)
{
    MinMaxCurve constant;
    constant.Reset(kMinMaxCurveConstant, 2.0f);
    // Built with a curve that the constant mode does not use.
    constant.EditMaxCurve();
    // Eleven words: the mode with its padding, scalar, minScalar, then four words for each empty
    // curve. Reset gives both scalars the level 2.
    const std::vector<uint8_t> expected = Bytes({ 0, FloatBits(2.0f), FloatBits(2.0f), 0, 2, 2, 4, 0, 2, 2, 4 });
    EXPECT_EQ(expected, WriteDirect(constant));

    MinMaxCurve curves;
    curves.Reset(kMinMaxCurveTwoCurves, 1.5f);
    SetKeys(curves.EditMaxCurve(), { Keyframe(0, 1, 0, 2), Keyframe(0.4f, 3, 1, 1), Keyframe(1, 0, 0, 0) });
    curves.SetOptimized(curves.RebuildOptimizedCurves());
    const std::vector<uint8_t> bytes = WriteDirect(curves);

    MinMaxCurve direct;
    EXPECT_EQ(bytes.size(), ReadDirect(direct, bytes));
    EXPECT_EQ(kMinMaxCurveTwoCurves, direct.GetMode());
    // The read value is ready to use: the caller does not have to call RebuildOptimizedCurves.
    EXPECT_TRUE(direct.IsOptimized());
    EXPECT_EQ(bytes, WriteDirect(direct));
    EXPECT_EQ(EvaluateMinMaxCurve(curves, 0.7f, 0.3f), EvaluateMinMaxCurve(direct, 0.7f, 0.3f));

    MinMaxCurve tree;
    ReadThroughTree(tree, "MinMaxCurve", GenerateTree(curves, "MinMaxCurve"), bytes);
    EXPECT_EQ(bytes, WriteDirect(tree));

    // A used curve read from a stored mode gets its storage; the unused one stays empty.
    MinMaxCurve oneCurve;
    oneCurve.Reset(kMinMaxCurveCurve, 1.0f);
    const std::vector<uint8_t> oneBytes = WriteDirect(oneCurve);
    MinMaxCurve fresh;
    ReadDirect(fresh, oneBytes);
    EXPECT_NE(nullptr, fresh.GetMaxCurveStorage());
    EXPECT_EQ(nullptr, fresh.GetMinCurveStorage());
    EXPECT_TRUE(fresh.IsOptimized());
}

// In the old form the two constants are the first keys' values times the scalar: 0.5 x 4 = 2 for
// the min side and 2 x 4 = 8 for the max side.
TEST(MinMaxCurve, VersionOneTwoConstantsComeFromTheFirstKeys)
{
    MinMaxCurveVersion1 stored;
    stored.minCurve.AddKey(Keyframe(0, 0.5f));
    stored.maxCurve.AddKey(Keyframe(0, 2.0f));
    MinMaxCurve value;
    ReadThroughTree(value, "MinMaxCurve", GenerateTree(stored, "MinMaxCurve"), WriteDirect(stored));
    EXPECT_EQ(kMinMaxCurveTwoConstants, value.GetMode());
    EXPECT_EQ(2.0f, value.GetMinScalar());
    EXPECT_EQ(8.0f, value.GetScalar());

    // A version-1 value in another mode reads its curves as they are.
    MinMaxCurveVersion1 curve;
    curve.mode = kMinMaxCurveCurve;
    curve.scalar = 3.0f;
    curve.maxCurve.AddKey(Keyframe(0, 1.0f));
    curve.maxCurve.AddKey(Keyframe(1, 0.0f));
    MinMaxCurve read;
    ReadThroughTree(read, "MinMaxCurve", GenerateTree(curve, "MinMaxCurve"), WriteDirect(curve));
    EXPECT_EQ(3.0f, read.GetScalar());
    EXPECT_NEAR(3.0f, EvaluateMinMaxCurve(read, 0.0f, 0.0f), 1e-6f);
}

// A copy has curve storage of its own, so a later edit of the source must not reach it: the copy
// keeps the ramp's last value 1 while the source goes to 9.
TEST(MinMaxCurve, CopiesOwnTheirCurves)
{
    MinMaxCurve source;
    source.Reset(kMinMaxCurveTwoCurves, 2.0f);
    MinMaxCurve copy(source);
    ASSERT_NE(nullptr, copy.GetMaxCurveStorage());
    EXPECT_NE(source.GetMaxCurveStorage(), copy.GetMaxCurveStorage());
    SetKeys(source.EditMaxCurve(), { Keyframe(0, 9), Keyframe(1, 9) });
    EXPECT_EQ(1.0f, copy.GetMaxCurveStorage()->curve.GetKey(1).value);

    // Assignment takes over the curves, but the target keeps the memory label it was built with.
    MinMaxCurve assigned(kMemDefault);
    assigned = source;
    EXPECT_EQ(kMemDefault, assigned.GetLabel());
    EXPECT_EQ(9.0f, assigned.GetMaxCurveStorage()->curve.GetKey(0).value);
    EXPECT_TRUE(assigned.IsOptimized());
}

// The range covers the running integral over 0..1, which begins at 0. So a constant 3 gives 0..3,
// and integrated twice 3 x 1/2 = 1.5. Two constants give the range between their own integrals, in
// rising order whichever is larger.
TEST(MinMaxCurve, IntegralRangesOfConstantsAndTheRamp)
{
    struct Case
    {
        const char* name;
        uint16_t mode;
        float minScalar, scalar;
        float integralMin, integralMax, doubleMin, doubleMax;
    };
    const Case cases[] = {
        { "constant 3", kMinMaxCurveConstant, 3.0f, 3.0f, 0.0f, 3.0f, 0.0f, 1.5f },
        { "constant -3", kMinMaxCurveConstant, -3.0f, -3.0f, -3.0f, 0.0f, -1.5f, 0.0f },
        { "two constants 2 and 5, without 0", kMinMaxCurveTwoConstants, 2.0f, 5.0f, 2.0f, 5.0f, 1.0f, 2.5f },
        { "two constants 5 and 2", kMinMaxCurveTwoConstants, 5.0f, 2.0f, 2.0f, 5.0f, 1.0f, 2.5f },
    };
    for (const Case& c : cases)
    {
        MinMaxCurve value;
        value.Reset(c.mode, c.scalar);
        // Set after Reset, which writes both scalars and would overwrite it.
        value.SetMinScalar(c.minScalar);
        float lo = 9, hi = 9;
        value.GetIntegralRange(lo, hi);
        EXPECT_EQ(c.integralMin, lo) << c.name;
        EXPECT_EQ(c.integralMax, hi) << c.name;
        value.GetDoubleIntegralRange(lo, hi);
        EXPECT_EQ(c.doubleMin, lo) << c.name;
        EXPECT_EQ(c.doubleMax, hi) << c.name;
    }

    // The 0-to-1 ramp integrates to 0.5 over 0..1 (1/6 twice) in both forms.
    MinMaxCurve ramp;
    ramp.Reset(kMinMaxCurveCurve, 1.0f);
    ramp.SetOptimized(ramp.RebuildOptimizedCurves());
    ASSERT_TRUE(ramp.IsOptimized());
    float lo = 9, hi = 9;
    ramp.GetIntegralRange(lo, hi);
    EXPECT_EQ(0.0f, lo);
    EXPECT_NEAR(0.5f, hi, 1e-6f);
    // Integrate and DoubleIntegrate rewrite the coefficients in place, so each works on a fresh
    // copy and the stored form stays fit for evaluation.
    OptimizedPolynomialCurve optimized = ramp.GetMaxCurveStorage()->optimized;
    optimized.Integrate();
    EXPECT_NEAR(0.5f, optimized.EvaluateIntegral(1.0f), 1e-6f);
    optimized = ramp.GetMaxCurveStorage()->optimized;
    optimized.DoubleIntegrate();
    EXPECT_NEAR(1.0f / 6.0f, optimized.EvaluateDoubleIntegral(1.0f), 1e-6f);
    PolynomialCurve general {};
    general.BuildFromCurve(ramp.GetMaxCurveStorage()->curve, 1.0f);
    general.Integrate();
    EXPECT_NEAR(0.5f, general.EvaluateIntegral(1.0f), 1e-6f);
    // Read from the integrated coefficients, so it has to follow Integrate. With the end at 1.01
    // the ramp reaches 1.01^2 / 2, about 0.51.
    general.GetIntegralRange(lo, hi);
    EXPECT_EQ(0.0f, lo);
    // The eight-segment form's last end is 1.01: its range reaches a little past 0.5.
    EXPECT_NEAR(0.5f, hi, 0.02f);
    // The coefficients now hold the single integral, so the form is built anew before the double
    // one.
    general.BuildFromCurve(ramp.GetMaxCurveStorage()->curve, 1.0f);
    general.DoubleIntegrate();
    EXPECT_NEAR(1.0f / 6.0f, general.EvaluateDoubleIntegral(1.0f), 1e-6f);
}

// The integrals of both forms follow a numeric integration of the curve itself, and the
// single-integral range finds the turning point inside a segment.
TEST(MinMaxCurve, IntegralsFollowNumericIntegration)
{
    struct Case
    {
        const char* name;
        std::initializer_list<Keyframe> keys;
        float scalar;
    };
    // The first curve eases from 1 to -1 and crosses zero at t 0.2, inside a segment. Its integral
    // times the scalar 2 peaks there at 0.25 and is back at 0 by t 0.4. The second case has gaps
    // at both ends and the third has five keys, so neither fits the two-segment form.
    const Case cases[] = {
        { "three keys, optimized: up then below zero", { Keyframe(0, 1, 0, 0), Keyframe(0.4f, -1, 0, 0), Keyframe(1, -0.5f, 1, 1) }, 2.0f },
        { "late first key and early last key", { Keyframe(0.2f, -1, 0, 3), Keyframe(0.6f, 2, 0, 0), Keyframe(0.8f, 1, -2, -2) }, 1.5f },
        { "five keys, steep", { Keyframe(0, 0, 8, 8), Keyframe(0.25f, 1, 0, 0), Keyframe(0.5f, -2, 0, 0), Keyframe(0.75f, 1, 0, 0), Keyframe(1, 0, -4, -4) }, -1.0f },
    };
    for (const Case& c : cases)
    {
        MinMaxCurve value;
        value.Reset(kMinMaxCurveCurve, c.scalar);
        SetKeys(value.EditMaxCurve(), c.keys);
        value.SetOptimized(value.RebuildOptimizedCurves());

        // Trapezoids over 0..1, the value as the player evaluates it.
        constexpr int kSteps = 20000;
        double single = 0.0, twice = 0.0, lo = 0.0, hi = 0.0;
        std::vector<double> singles(kSteps + 1, 0.0), doubles(kSteps + 1, 0.0);
        float previous = EvaluateMinMaxCurve(value, 0.0f, 0.0f);
        for (int i = 1; i <= kSteps; ++i)
        {
            const float current = EvaluateMinMaxCurve(value, float(i) / kSteps, 0.0f);
            // The second integration averages the first integral at both ends of the step, so the
            // value before the addition is kept.
            const double before = single;
            single += (double(previous) + current) * 0.5 / kSteps;
            twice += (before + single) * 0.5 / kSteps;
            singles[i] = single;
            doubles[i] = twice;
            lo = std::min(lo, single);
            hi = std::max(hi, single);
            previous = current;
        }
        float rangeMin = 9, rangeMax = 9;
        value.GetIntegralRange(rangeMin, rangeMax);
        EXPECT_NEAR(lo, rangeMin, 2e-3) << c.name;
        // The eight-segment form integrates on to 1.01, so the upper bound gets more room there:
        // with scalar 1.5 the tolerance is 0.002 + 0.06.
        EXPECT_NEAR(hi, rangeMax, 2e-3 + (value.IsOptimized() ? 0.0 : 0.02 * std::fabs(c.scalar) * 2)) << c.name;

        PolynomialCurve integrated {}, doubled {};
        integrated.BuildFromCurve(value.GetMaxCurveStorage()->curve, c.scalar);
        integrated.Integrate();
        doubled.BuildFromCurve(value.GetMaxCurveStorage()->curve, c.scalar);
        doubled.DoubleIntegrate();
        for (int i = 1; i <= 10; ++i)
        {
            const float t = float(i) / 10.0f;
            EXPECT_NEAR(singles[size_t(i) * kSteps / 10], integrated.EvaluateIntegral(t), 1e-3) << c.name << " t " << t;
            EXPECT_NEAR(doubles[size_t(i) * kSteps / 10], doubled.EvaluateDoubleIntegral(t), 1e-3) << c.name << " t " << t;
        }
        if (value.IsOptimized())
        {
            OptimizedPolynomialCurve one = value.GetMaxCurveStorage()->optimized, two = one;
            one.Integrate();
            two.DoubleIntegrate();
            for (int i = 1; i <= 10; ++i)
            {
                const float t = float(i) / 10.0f;
                EXPECT_NEAR(singles[size_t(i) * kSteps / 10], one.EvaluateIntegral(t), 1e-3) << c.name << " t " << t;
                EXPECT_NEAR(doubles[size_t(i) * kSteps / 10], two.EvaluateDoubleIntegral(t), 1e-3) << c.name << " t " << t;
            }
        }
    }
}
