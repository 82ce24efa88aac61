/*
 * Checks the curve editing operations: tangent smoothing, key insertion and moves, cutting, and
 * conversion between float, vector, quaternion and Euler curves. Most tests build a small curve,
 * apply one edit and compare the resulting keys with values that can be worked out by hand. Where
 * the shape matters rather than the keys, the curve is sampled before and after, or against its
 * source. Several tests plant odd slopes or values first, so that a call which leaves them alone
 * can be told from one that overwrites them.
 */
#include "Runtime/math/AnimationCurveEditing.h"
#include "Runtime/math/tests/MathTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Builds a curve from (time, value) pairs, leaving the slopes to the two-argument Keyframe
// constructor. Tests that need particular slopes set them afterwards or add their keys directly.
AnimationCurve FloatCurve(std::initializer_list<std::pair<float, float>> points)
{
    AnimationCurve curve;
    for (const auto& p : points)
        curve.AddKey(Keyframe(p.first, p.second));
    return curve;
}
}

TEST(SmoothTangents, WeightsPickTheSecants)
{
    struct Case { float weight, expected; };
    // The secants at key 1 are 1 on the left and -1 on the right. Weight 0 averages them to 0,
    // weight 1 takes the left and weight -1 the right.
    for (const Case& c : { Case{ 0.0f, 0.0f }, Case{ 1.0f, 1.0f }, Case{ -1.0f, -1.0f } })
    {
        AnimationCurve curve = FloatCurve({ { 0, 0 }, { 1, 1 }, { 2, 0 } });
        curve.SmoothTangents(1, c.weight);
        EXPECT_FLOAT_EQ(c.expected, curve.GetKey(1).inSlope) << c.weight;
        EXPECT_FLOAT_EQ(c.expected, curve.GetKey(1).outSlope) << c.weight;
    }
    // An end key has a single neighbour, so its one secant is used: (1 - 0) / 1 = 1 at the start
    // and (0 - 1) / (3 - 1) = -0.5 at the end.
    AnimationCurve ends = FloatCurve({ { 0, 0 }, { 1, 1 }, { 3, 0 } });
    ends.SmoothTangents(0, 0.0f);
    ends.SmoothTangents(2, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, ends.GetKey(0).outSlope);
    EXPECT_FLOAT_EQ(-0.5f, ends.GetKey(2).inSlope);
}

TEST(SmoothTangents, ClampedFormStopsAtExtremaAndEnds)
{
    AnimationCurve peak = FloatCurve({ { 0, 0 }, { 1, 1 }, { 2, 0 } });
    // Key 1 is a local maximum, where the clamped form expects a flat tangent.
    peak.SmoothTangentsClamped(1, 0.0f);
    EXPECT_EQ(0.0f, peak.GetKey(1).outSlope);
    // On a rising line key 1 is no extremum, and both of its secants are 1.
    AnimationCurve line = FloatCurve({ { 0, 0 }, { 1, 1 }, { 2, 2 } });
    line.SmoothTangentsClamped(1, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, line.GetKey(1).outSlope);
    // A nonzero slope is planted so that the zero below must come from the call.
    line.GetKeysForEditing()[0].outSlope = 5.0f;
    line.SmoothTangentsClamped(0, 0.0f);
    EXPECT_EQ(0.0f, line.GetKey(0).outSlope);

    // A single key is both the first and the last: flat, and the curve's segment cache
    // is dropped with its old slopes. The cache is warmed on two keys, the second taken
    // away and put back higher behind the curve's back.
    AnimationCurve single = FloatCurve({ { 0, 0 }, { 1, 1 } });
    // Evaluating fills the segment cache with the segment from value 0 to value 1.
    EXPECT_FLOAT_EQ(0.5f, single.Evaluate(0.5f));
    single.GetKeysForEditing().pop_back();
    single.GetKeysForEditing()[0].inSlope = single.GetKeysForEditing()[0].outSlope = 5.0f;
    single.SmoothTangentsClamped(0, 0.0f);
    EXPECT_EQ(0.0f, single.GetKey(0).inSlope);
    EXPECT_EQ(0.0f, single.GetKey(0).outSlope);
    // The midpoint between 0 and 3 with flat tangents is 1.5; a stale cached segment would still
    // answer 0.5.
    single.GetKeysForEditing().push_back(Keyframe(1.0f, 3.0f));
    EXPECT_FLOAT_EQ(1.5f, single.Evaluate(0.5f));
}

TEST(AddKeySmoothed, ExistingTimeChangesNothing)
{
    AnimationCurve curve = FloatCurve({ { 0, 0 }, { 1, 1 }, { 2, 0 } });
    // A marker slope: smoothing key 1 would overwrite it, so finding 7 afterwards shows that the
    // rejected insertion left the neighbours alone.
    curve.GetKeysForEditing()[1].inSlope = 7.0f;
    // The return value -1 reports that the time is taken; the offered value 5 is dropped.
    EXPECT_EQ(-1, curve.AddKeySmoothed(1.0f, 5.0f));
    ASSERT_EQ(3, curve.GetKeyCount());
    EXPECT_EQ(1.0f, curve.GetKey(1).value);
    EXPECT_EQ(7.0f, curve.GetKey(1).inSlope);

    // The new key lands between the keys at 1 and 2, so it takes index 2 and the old last key
    // moves to index 3.
    EXPECT_EQ(2, curve.AddKeySmoothed(1.5f, 0.5f));
    // The new key and both neighbours have smooth tangents.
    EXPECT_FLOAT_EQ((0.5f - 1.0f) / 0.5f * 0.5f + (0.0f - 0.5f) / 0.5f * 0.5f, curve.GetKey(2).outSlope);
    // Equal slopes on both sides show that the marker 7 has now been replaced. The last key has
    // only its left secant, (0 - 0.5) / 0.5 = -1.
    EXPECT_FLOAT_EQ(curve.GetKey(1).inSlope, curve.GetKey(1).outSlope);
    EXPECT_FLOAT_EQ((0.0f - 0.5f) / 0.5f, curve.GetKey(3).inSlope);
}

TEST(MoveKey, NearAnotherKeyKeepsTheOldTime)
{
    struct Case { float newTime, expectedTime; };
    const Case cases[] = {
        { 2.000005f, 1.0f }, // within 1e-5 of key 2: stays at 1
        { 1.5f, 1.5f },
        { 5.0f, 5.0f },      // outside the remaining range
        { 3.0f, 1.0f },      // onto the last key: kept, at its old time
        { 3.000005f, 1.0f }, // just past the last key, within 1e-5
        { 0.0f, 1.0f },      // onto the first key
        { -0.000005f, 1.0f },
    };
    for (const Case& c : cases)
    {
        // Built afresh for each case, because the move changes the curve. With key 1 taken out,
        // the keys at 0, 2 and 3 remain as possible collisions.
        AnimationCurve curve = FloatCurve({ { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3, 3 } });
        // The key is read back through the returned index, since a move to time 5 places it after
        // the others.
        const int index = curve.MoveKey(1, Keyframe(c.newTime, 9.0f));
        ASSERT_GE(index, 0);
        EXPECT_EQ(c.expectedTime, curve.GetKey(index).time) << c.newTime;
        // The new value is taken over even when the new time is refused, and no key is merged or
        // lost.
        EXPECT_EQ(9.0f, curve.GetKey(index).value);
        EXPECT_EQ(4, curve.GetKeyCount());
    }
    AnimationCurve inPlace = FloatCurve({ { 0, 0 }, { 1, 1 }, { 2, 0 } });
    // Time 1.2 is still between the neighbours, so the index stays 1. Moving key 0 to time 3 then
    // passes both other keys, and it ends up at index 2.
    EXPECT_EQ(1, inPlace.MoveKeyInPlace(1, Keyframe(1.2f, 4.0f)));
    EXPECT_EQ(2, inPlace.MoveKeyInPlace(0, Keyframe(3.0f, 4.0f)));
}

TEST(SplineSlope, BiasSelectsOneSecantAndEndsWrapRound)
{
    struct Case { float bias, expected; };
    // Left secant 1, right secant -2.
    for (const Case& c : { Case{ 1.0f, 1.0f }, Case{ -1.0f, -2.0f }, Case{ 0.0f, -0.5f } })
    {
        // Bias 0 weighs both secants by one half: 0.5 * 1 + 0.5 * -2 = -0.5.
        AnimationCurve curve = FloatCurve({ { 0, 0 }, { 1, 1 }, { 1.5f, 0 } });
        curve.RecalculateSplineSlope(1, c.bias);
        EXPECT_FLOAT_EQ(c.expected, curve.GetKey(1).inSlope) << c.bias;
    }
    // Key 0 looks back at key count - 2, as on a loop.
    AnimationCurve loop = FloatCurve({ { 0, 0 }, { 1, 2 }, { 2, 0 } });
    // With three keys, count - 2 is key 1, at time 1 and value 2. Bias 1 selects the backward
    // secant, which comes to 2.
    loop.RecalculateSplineSlope(0, 1.0f);
    EXPECT_FLOAT_EQ((0.0f - 2.0f) / (0.0f - 1.0f), loop.GetKey(0).outSlope);
}

TEST(LinearSlopes, MakeEverySegmentStraight)
{
    AnimationCurve curve = FloatCurve({ { 0, 0 }, { 1, 2 }, { 3, 0 } });
    // Each side of a key takes the slope of its own segment, so key 1 has a corner: 2 coming in
    // and -1 going out.
    curve.RecalculateLinearSlopes();
    EXPECT_FLOAT_EQ(2.0f, curve.GetKey(0).outSlope);
    EXPECT_FLOAT_EQ(2.0f, curve.GetKey(1).inSlope);
    EXPECT_FLOAT_EQ(-1.0f, curve.GetKey(1).outSlope);
    // Time 2 is halfway along the segment from value 2 down to 0, and a straight line passes
    // through 1 there.
    EXPECT_NEAR(1.0f, curve.EvaluateWithoutCache(2.0f), 1e-6f);
}

TEST(CloseLoop, AddsTheFirstValueAndSmoothsBothEnds)
{
    AnimationCurve curve = FloatCurve({ { 0, 1 }, { 1, 3 } });
    // The argument is the time of the closing key, whose value repeats key 0.
    curve.CloseLoop(2.0f);
    ASSERT_EQ(3, curve.GetKeyCount());
    EXPECT_EQ(1.0f, curve.GetKey(2).value);
    // Key 0 and the closing key both take key 1 as the neighbour on each side.
    EXPECT_FLOAT_EQ(2.0f, curve.GetKey(0).outSlope);
    EXPECT_FLOAT_EQ(-2.0f, curve.GetKey(2).inSlope);
    AnimationCurve empty;
    // Without a first key there is no value to repeat, so nothing is added.
    empty.CloseLoop(1.0f);
    EXPECT_EQ(0, empty.GetKeyCount());
}

TEST(InterpolateKeyframe, InsertedKeysLeaveTheShapeUnchanged)
{
    // The slopes are set by hand and differ on the two sides of key 1, so the curve is neither
    // flat nor smooth.
    AnimationCurve curve;
    curve.AddKey(Keyframe(0.0f, 0.0f, 0.0f, 2.0f));
    curve.AddKey(Keyframe(1.0f, 1.0f, -1.0f, 0.5f));
    curve.AddKey(Keyframe(3.0f, -2.0f, 0.0f, 0.0f));
    AnimationCurve edited = curve;
    for (float t : { 0.3f, 0.75f, 2.2f })
    {
        // The segment is looked up again for each time because every insertion shifts the indices.
        // By the second pass, 0.75 falls between the inserted key at 0.3 and the key at 1.
        const int segment = edited.FindSegment(t);
        edited.AddKey(InterpolateKeyframe(edited.GetKey(segment), edited.GetKey(segment + 1), t));
    }
    EXPECT_EQ(6, edited.GetKeyCount());
    // Both curves are sampled across the full range; the tolerance leaves room for rounding in the
    // recomputed slopes.
    for (float t = 0.0f; t <= 3.0f; t += 0.05f)
        EXPECT_NEAR(curve.EvaluateWithoutCache(t), edited.EvaluateWithoutCache(t), 2e-5f) << t;

    // Flat segment: the left key moved; past the right key: its value, zero slopes.
    const Keyframe flat = InterpolateKeyframe(Keyframe(0, 4), Keyframe(1, 4), 0.5f);
    EXPECT_EQ(0.5f, flat.time);
    EXPECT_EQ(4.0f, flat.value);
    // Time 1.5 lies beyond the right key at time 1, so that key's value 1 is returned.
    const Keyframe past = InterpolateKeyframe(curve.GetKey(0), curve.GetKey(1), 1.5f);
    EXPECT_EQ(1.0f, past.value);
    EXPECT_EQ(0.0f, past.inSlope);
}

TEST(InterpolateKeyframe, StepSegmentGivesInfiniteSlopeAndLeftValue)
{
    // An infinite slope marks a step: the segment holds the left value 2 until the right key. The
    // inserted key must keep the infinite outgoing slope, or the second half would start to
    // interpolate.
    const Keyframe k0(0.0f, 2.0f, 0.0f, INFINITY);
    const Keyframe k1(1.0f, 5.0f, 0.0f, 0.0f);
    const Keyframe mid = InterpolateKeyframe(k0, k1, 0.5f);
    EXPECT_EQ(2.0f, mid.value);
    EXPECT_EQ(INFINITY, mid.outSlope);
}

TEST(FitTangents, PassesThroughBothSamples)
{
    Keyframe k0(0.0f, 1.0f);
    Keyframe k1(2.0f, 3.0f);
    // The last two arguments are fractions of the segment: on a segment of length 2, 0.25 and 0.75
    // are the times 0.5 and 1.5 sampled below.
    FitTangents(k0, k1, 1.8f, 2.1f, 0.25f, 0.75f);
    EXPECT_NEAR(1.8f, HermiteInterpolate(k0, k1, 0.5f), 1e-5f);
    EXPECT_NEAR(2.1f, HermiteInterpolate(k0, k1, 1.5f), 1e-5f);
    // Both keys share time 1, so the segment has no length and no slope can be solved for. The
    // planted slopes of 3 must become 0.
    Keyframe z0(1.0f, 1.0f, 0.0f, 3.0f), z1(1.0f, 2.0f, 3.0f, 0.0f);
    FitTangents(z0, z1, 1.0f, 1.0f, 0.25f, 0.75f);
    EXPECT_EQ(0.0f, z0.outSlope);
    EXPECT_EQ(0.0f, z1.inSlope);
}

TEST(CutCurve, KeepsTheRangeShiftedToStart)
{
    AnimationCurve src;
    src.AddKey(Keyframe(0.0f, 0.0f, 1.0f, 1.0f));
    src.AddKey(Keyframe(1.0f, 2.0f, 0.0f, 0.0f));
    src.AddKey(Keyframe(2.0f, 0.0f, -1.0f, -1.0f));
    AnimationCurve dst;
    // Set on the destination, not the source: the check after the cut shows that dst keeps its own
    // wrap mode while its keys are replaced.
    dst.SetPostInfinity(2);
    // The borders fall inside segments, so keys are made there from the source's values. Together
    // with the key at 1, the times 0.5, 1 and 1.5 shift by -0.5 to 0, 0.5 and 1.
    ASSERT_TRUE(CutCurve(src, dst, 0.5f, 1.5f));
    ASSERT_EQ(3, dst.GetKeyCount());
    EXPECT_FLOAT_EQ(0.0f, dst.GetKey(0).time);
    EXPECT_FLOAT_EQ(0.5f, dst.GetKey(1).time);
    EXPECT_FLOAT_EQ(1.0f, dst.GetKey(2).time);
    EXPECT_NEAR(src.EvaluateWithoutCache(0.5f), dst.GetKey(0).value, 1e-6f);
    EXPECT_EQ(2.0f, dst.GetKey(1).value);
    EXPECT_NEAR(src.EvaluateWithoutCache(1.5f), dst.GetKey(2).value, 1e-6f);
    EXPECT_EQ(kCurveWrapRepeat, dst.GetPostInfinityInternal());

    // A start below the first key still shifts by -start.
    ASSERT_TRUE(CutCurve(src, dst, -1.0f, 1.0f));
    // Only the source keys at 0 and 1 are in range, and no extra key is made at the start -1.
    ASSERT_EQ(2, dst.GetKeyCount());
    EXPECT_FLOAT_EQ(1.0f, dst.GetKey(0).time);
    EXPECT_FLOAT_EQ(2.0f, dst.GetKey(1).time);

    AnimationCurve untouched = FloatCurve({ { 5, 5 } });
    // A range of 0.0005 is too short to cut, and an empty source has nothing to cut. Both calls
    // return false and leave the destination's single key in place.
    EXPECT_FALSE(CutCurve(src, untouched, 0.5f, 0.5005f));
    EXPECT_FALSE(CutCurve(AnimationCurve(), untouched, 0.0f, 1.0f));
    EXPECT_EQ(1, untouched.GetKeyCount());
}

TEST(CombineCurveIntoComponent, MergesComponentCurvesOverTheUnionOfTimes)
{
    AnimationCurve xs;
    xs.AddKey(Keyframe(0.0f, 1.0f, 0.0f, 2.0f));
    xs.AddKey(Keyframe(1.0f, 3.0f, 2.0f, 0.0f));
    xs.SetPostInfinity(2);
    xs.SetRotationOrder(kRotationOrderXYZ);
    AnimationCurve ys;
    ys.AddKey(Keyframe(0.0f, 0.0f, 1.0f, 1.0f));
    ys.AddKey(Keyframe(2.0f, 4.0f, 1.0f, 1.0f));

    AnimationCurveVector3 v;
    // Component 0 is x. Filling an empty vector curve takes y and z from the default, with zero
    // slopes; the default's 7 goes unused because x has a curve.
    CombineCurveIntoComponent(xs, 0, v, Vector3f(7, 8, 9));
    ASSERT_EQ(2, v.GetKeyCount());
    EXPECT_EQ(Vector3f(1, 8, 9), v.GetKey(0).value);
    EXPECT_EQ(Vector3f(2, 0, 0), v.GetKey(0).outSlope);
    // The rotation order and wrap mode come over from the float curve along with the keys.
    EXPECT_EQ(kRotationOrderXYZ, v.GetRotationOrder());
    EXPECT_EQ(kCurveWrapRepeat, v.GetPostInfinityInternal());

    // The times {0, 1} and {0, 2} merge into 0, 1 and 2, and the existing x and z must survive the
    // second call.
    CombineCurveIntoComponent(ys, 1, v, Vector3f(7, 8, 9));
    ASSERT_EQ(3, v.GetKeyCount());
    EXPECT_EQ(2.0f, v.GetKey(2).time);
    // The key at 2 copies the key at 1 (s = 2 lies past the segment), zero slopes.
    EXPECT_EQ(3.0f, v.GetKey(2).value.x);
    EXPECT_EQ(0.0f, v.GetKey(2).outSlope.x);
    EXPECT_EQ(4.0f, v.GetKey(2).value.y);
    // The y value at 1 comes from the y curve.
    EXPECT_NEAR(ys.EvaluateWithoutCache(1.0f), v.GetKey(1).value.y, 1e-6f);
    // z still holds the default from the first call, since no curve has been merged into it.
    EXPECT_EQ(9.0f, v.GetKey(1).value.z);

    AnimationCurveQuaternion q;
    // Component 3 is w, and the identity supplies zeros for the rest. The value (0, 0, 0, 3) shows
    // that the result is stored without normalising.
    CombineCurveIntoComponent(xs, 3, q, Quaternionf::identity);
    EXPECT_EQ(Quaternionf(0, 0, 0, 3), q.GetKey(1).value);
}

TEST(QuaternionHemispheres, FixesAlignKeysWithTheirPredecessor)
{
    AnimationCurveQuaternion curve;
    curve.AddKey(KeyframeQuaternion(0.0f, Quaternionf(0, 0, 0, 1)));
    curve.AddKey(KeyframeQuaternion(1.0f, Quaternionf(0, 0, 0, -1)));
    // q and -q are the same rotation, but interpolating between them component by component passes
    // through zero. The last key is negated here to match the sign of the one before it.
    curve.EnsureLastKeyContinuity();
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), curve.GetKey(1).value);

    AnimationCurveQuaternion first;
    // Here the first key has the odd sign. Its slopes are nonzero so that the test can see whether
    // they are negated together with the value.
    first.AddKey(KeyframeQuaternion(0.0f, Quaternionf(0, 0, 0, -1), Quaternionf(1, 0, 0, 0), Quaternionf(1, 0, 0, 0)));
    first.AddKey(KeyframeQuaternion(1.0f, Quaternionf(0, 0, 0, 1)));
    AnimationCurveQuaternion smoothed = first;
    first.EnsureContinuity();
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), first.GetKey(0).value);
    EXPECT_EQ(Quaternionf(-1, 0, 0, 0), first.GetKey(0).inSlope);
    // The smoothing form recomputes the slopes instead of negating them. Once aligned, both keys
    // hold the same value, so the slope is 0 rather than -1.
    smoothed.EnsureContinuityAndSmooth();
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), smoothed.GetKey(0).value);
    EXPECT_EQ(Quaternionf(0, 0, 0, 0), smoothed.GetKey(0).inSlope);

    AnimationCurve x = FloatCurve({ { 0, 0 }, { 1, 0 } }), y = x, z = x;
    AnimationCurve w = FloatCurve({ { 0, -1 }, { 1, 1 } });
    // The same alignment on four separate float curves: w goes from (-1, 1) to (1, 1), which
    // leaves a flat curve with zero slope.
    EnsureQuaternionContinuity(&x, &y, &z, &w);
    EXPECT_EQ(1.0f, w.GetKey(0).value);
    EXPECT_EQ(0.0f, w.GetKey(0).outSlope);
}

TEST(SplitCurves, GiveOneFloatCurvePerComponent)
{
    AnimationCurveQuaternion q;
    // The twelve numbers all differ, so a mixed-up component, value or slope shows. Component c
    // must receive value c + 1, incoming slope c + 5 and outgoing slope c + 9.
    q.AddKey(KeyframeQuaternion(0.5f, Quaternionf(1, 2, 3, 4), Quaternionf(5, 6, 7, 8), Quaternionf(9, 10, 11, 12)));
    q.SetPreInfinity(4);
    q.SetRotationOrder(kRotationOrderYZX);
    AnimationCurve parts[4];
    AnimationCurve* out[4] = { &parts[0], &parts[1], &parts[2], &parts[3] };
    SplitQuaternionCurve(q, out);
    for (int c = 0; c < 4; ++c)
    {
        ASSERT_EQ(1, parts[c].GetKeyCount());
        EXPECT_EQ(float(c + 1), parts[c].GetKey(0).value);
        EXPECT_EQ(float(c + 5), parts[c].GetKey(0).inSlope);
        EXPECT_EQ(float(c + 9), parts[c].GetKey(0).outSlope);
        EXPECT_EQ(kCurveWrapPingPong, parts[c].GetPreInfinityInternal());
        EXPECT_EQ(kRotationOrderYZX, parts[c].GetRotationOrder());
    }
    AnimationCurveVector3 v;
    v.AddKey(KeyframeVector3(0.0f, Vector3f(1, 2, 3)));
    SplitVector3Curve(v, out);
    EXPECT_EQ(3.0f, parts[2].GetKey(0).value);
}

TEST(EulerCurves, SteadyTurnAcrossHalfTurnHasNoJumps)
{
    // A turn about Y from 150 to 210 degrees (-150 after wrapping) in 15-degree steps.
    AnimationCurveQuaternion q;
    for (int i = 0; i <= 4; ++i)
        q.AddKey(KeyframeQuaternion(float(i), AxisAngle(Vector3f::yAxis, Deg2Rad(150.0f + 15.0f * float(i)))));
    // Bias 0 averages the secants on both sides. This runs after the keys are all added, since the
    // slopes depend on the neighbours.
    for (int i = 0; i <= 4; ++i)
        q.RecalculateSplineSlope(i, 0.0f);
    q.EnsureLastKeyContinuity();
    AnimationCurve euler[3];
    AnimationCurve* out[3] = { &euler[0], &euler[1], &euler[2] };
    QuaternionCurveToEulerCurves(q, out);
    ASSERT_EQ(5, euler[1].GetKeyCount());
    for (int i = 0; i <= 4; ++i)
    {
        // The turn advances 15 degrees per unit of time, so true slopes are near 15. A slope taken
        // across the wrap from 180 to -165 would be about -345, which the limit of 30 and the sign
        // check both catch.
        const Keyframe& key = euler[1].GetKey(i);
        EXPECT_LT(std::fabs(key.inSlope), 30.0f) << i;
        EXPECT_LT(std::fabs(key.outSlope), 30.0f) << i;
        EXPECT_GT(key.outSlope, 0.0f) << i;
        // Each key evaluates back to its rotation.
        EXPECT_TRUE(SameRotation(EvaluateEulerCurves(&euler[0], &euler[1], &euler[2], key.time), NormalizeSafe(q.GetKey(i).value), 1e-4f)) << i;
    }
    // The key values themselves do stay wrapped: key 1 is at 165 degrees, and key 3, at 195,
    // appears as -165.
    EXPECT_GT(euler[1].GetKey(1).value, 90.0f);
    EXPECT_LT(euler[1].GetKey(3).value, -90.0f);

    AnimationCurveQuaternion single;
    // A lone key has no segment to derive slopes from, so the quaternion slopes given here must
    // not carry over. A turn about X alone gives 30 in the first curve.
    single.AddKey(KeyframeQuaternion(2.0f, AxisAngle(Vector3f::xAxis, Deg2Rad(30.0f)), Quaternionf(1, 1, 1, 1), Quaternionf(1, 1, 1, 1)));
    QuaternionCurveToEulerCurves(single, out);
    ASSERT_EQ(1, euler[0].GetKeyCount());
    EXPECT_NEAR(30.0f, euler[0].GetKey(0).value, 1e-3f);
    EXPECT_EQ(0.0f, euler[0].GetKey(0).outSlope);
}

TEST(EulerCurves, ConvertToAQuaternionCurveThatFollowsThem)
{
    AnimationCurve x = FloatCurve({ { 0, 0 }, { 1, 90 } });
    AnimationCurve y = FloatCurve({ { 0, 0 }, { 0.5f, 45 } });
    AnimationCurve z = FloatCurve({ { 0, 10 } });
    // Straight segments make the angles change at a steady rate between keys. z has a single key
    // and needs no slopes.
    x.RecalculateLinearSlopes();
    y.RecalculateLinearSlopes();
    AnimationCurveQuaternion q;
    EulerCurvesToQuaternionCurve(&x, &y, &z, q);
    // The quaternion curve gets a key at each distinct time of the three inputs: 0, 0.5 and 1.
    ASSERT_EQ(3, q.GetKeyCount());
    EXPECT_EQ(0.5f, q.GetKey(1).time);
    // 0.25 and 0.8 fall between keys, where the curve only approximates the Euler rotation, hence
    // the wider tolerance. Interpolated components drift from unit length, so the result is
    // normalised before comparing.
    for (float t : { 0.0f, 0.25f, 0.5f, 0.8f, 1.0f })
        EXPECT_TRUE(SameRotation(Normalize(q.Evaluate(t)), EvaluateEulerCurves(&x, &y, &z, t), 2e-3f)) << t;
}
