/*
 * Checks keyframed curves over floats, vectors and quaternions: editing and searching keys,
 * turning a time into a value, and the stored form. Typed cases build keys through Key and Splat,
 * so every component follows the same scalar curve and one expected float serves all types. Values
 * are read by two routes, Evaluate and EvaluateClamp with a Cache record (the caller's or the
 * curve's own), and EvaluateWithoutCache, often used as the reference. Where a test reuses a
 * record, the order of calls matters, because an earlier evaluation decides what a later one can
 * be answered from.
 */
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/tests/MathTestHelpers.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <latch>
#include <limits>
#include <thread>
#include <vector>

// The three curve types run the same cases: a value is built with every component set
// to one float, and a result matches when every component does.
namespace
{
// Declared without a body, so a value type with no specialisation below fails to build instead of
// being filled wrongly.
template<typename T>
T Splat(float f);
template<>
float Splat<float>(float f) { return f; }
template<>
Vector3f Splat<Vector3f>(float f) { return Vector3f(f, f, f); }
// Four equal components do not make a unit quaternion. That does no harm here, as the curves treat
// the components as plain numbers and do not normalise.
template<>
Quaternionf Splat<Quaternionf>(float f) { return Quaternionf(f, f, f, f); }

// An epsilon of 0 demands exact equality. Infinities cannot be compared this way, since infinity
// minus infinity is NaN and fails.
template<typename T>
::testing::AssertionResult AllComponentsNear(const T& value, float expected, float epsilon)
{
    const float* v = CurveComponents(value);
    // The test is written as "not within epsilon" so that a NaN component fails; "greater than
    // epsilon" would let it pass.
    for (int i = 0; i < CurveValueTraits<T>::kComponents; ++i)
        if (!(std::fabs(v[i] - expected) <= epsilon))
            return ::testing::AssertionFailure() << "component " << i << " is " << v[i] << ", expected " << expected;
    return ::testing::AssertionSuccess();
}

// Compares bytes, so an infinity or NaN equals an identical copy of itself, while 0 and -0 differ.
template<typename T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template<typename T>
KeyframeTpl<T> Key(float time, float value, float inSlope, float outSlope)
{
    return KeyframeTpl<T>(time, Splat<T>(value), Splat<T>(inSlope), Splat<T>(outSlope));
}

// Keys (0, 0) and (1, 1), both slopes 1: the straight line v = t.
template<typename T>
AnimationCurveTpl<T> UnitLine()
{
    AnimationCurveTpl<T> curve;
    curve.AddKey(Key<T>(0.0f, 0.0f, 1.0f, 1.0f));
    curve.AddKey(Key<T>(1.0f, 1.0f, 1.0f, 1.0f));
    return curve;
}

// Used in three ways: as a slope that makes a stepped segment, as an invalid key time, and as the
// open end of a cached span.
const float kInf = std::numeric_limits<float>::infinity();
}

template<typename T>
class CurveTypes : public ::testing::Test {};
typedef ::testing::Types<float, Vector3f, Quaternionf> CurveValueTypes;
TYPED_TEST_SUITE(CurveTypes, CurveValueTypes);

TYPED_TEST(CurveTypes, EmptyCurveGivesZerosEverywhere)
{
    AnimationCurveTpl<TypeParam> curve;
    for (float t : { -1.0f, 0.0f, 3.0f })
    {
        EXPECT_TRUE(AllComponentsNear(curve.Evaluate(t), 0.0f, 0.0f));
        EXPECT_TRUE(AllComponentsNear(curve.EvaluateClamp(t), 0.0f, 0.0f));
        EXPECT_TRUE(AllComponentsNear(curve.EvaluateWithoutCache(t), 0.0f, 0.0f));
    }
    // With no keys the range comes back inverted, first above last, so a caller must not take last
    // - first as a length.
    float first, last;
    curve.GetRange(first, last);
    EXPECT_EQ(kInf, first);
    EXPECT_EQ(-kInf, last);
}

// With one key the value is constant at any time and the slopes of 3 play no part, so there is
// nothing to cache.
TYPED_TEST(CurveTypes, OneKeyGivesItsValueAndNeverWritesTheCache)
{
    AnimationCurveTpl<TypeParam> curve;
    curve.AddKey(Key<TypeParam>(2.0f, 7.0f, 3.0f, 3.0f));
    typename AnimationCurveTpl<TypeParam>::Cache record;
    // The record is filled with values no evaluation could use: an index far past the only key,
    // and a span that ends before it starts. A read of it or a write to it would show up.
    record.index = 1234;
    record.time = 50.0f;
    record.timeEnd = 40.0f;
    const typename AnimationCurveTpl<TypeParam>::Cache before = record;
    for (float t : { -100.0f, 2.0f, 2.5f, 1e6f })
    {
        EXPECT_TRUE(AllComponentsNear(curve.Evaluate(t, &record), 7.0f, 0.0f));
        EXPECT_TRUE(AllComponentsNear(curve.EvaluateClamp(t, &record), 7.0f, 0.0f));
        EXPECT_TRUE(AllComponentsNear(curve.EvaluateWithoutCache(t), 7.0f, 0.0f));
    }
    EXPECT_TRUE(SameBits(before, record));
}

// Relies on new curves clamping at both ends. Under repeat, the last key's time would belong to
// the next period and Evaluate would return the first key's value, 3, instead of -9.
TYPED_TEST(CurveTypes, EveryKeyEvaluatesToItsValueUnderClamp)
{
    AnimationCurveTpl<TypeParam> curve;
    const float values[] = { 3.0f, -1.0f, 4.0f, 1.5f, -9.0f };
    for (int i = 0; i < 5; ++i)
        curve.AddKey(Key<TypeParam>(float(i) * 0.7f, values[i], 2.0f * float(i) - 3.0f, 1.0f - float(i)));
    for (int i = 0; i < 5; ++i)
    {
        // The time is read back from the key so that it is exactly the stored float.
        const float t = curve.GetKey(i).time;
        EXPECT_TRUE(AllComponentsNear(curve.Evaluate(t), values[i], 1e-5f)) << i;
        EXPECT_TRUE(AllComponentsNear(curve.EvaluateClamp(t), values[i], 1e-5f)) << i;
        EXPECT_TRUE(AllComponentsNear(curve.EvaluateWithoutCache(t), values[i], 1e-5f)) << i;
    }
}

// The codes in the table are script values, which the setters convert to stored ones. On the line
// v = t the expected value is simply the wrapped time: ping-pong takes 1.25 to 2 - 1.25 = 0.75,
// and repeat takes -0.75 to -0.75 + 1 = 0.25.
TYPED_TEST(CurveTypes, WrapModesOnTheUnitLine)
{
    struct Case { int32_t preScript, postScript; float time, expected; };
    const Case cases[] = {
        { 8, 8, 0.5f, 0.5f },
        { 8, 2, 2.25f, 0.25f },  // repeat
        { 8, 4, 1.25f, 0.75f },  // ping-pong
        { 8, 8, 5.0f, 1.0f },    // clamp
        { 8, 8, -3.0f, 0.0f },
        { 2, 8, -0.75f, 0.25f }, // repeat before the first key
        { 4, 8, -0.25f, 0.25f }, // ping-pong before the first key
        { 8, 2, 1.0f, 0.0f },    // repeat at the last key: the start of the next period
        { 8, 4, 1.0f, 1.0f },
        { 8, 8, 1.0f, 1.0f },
        { 8, 0, 2.25f, 0.25f },  // stored default evaluates like repeat
    };
    for (const Case& c : cases)
    {
        // A new curve for each case keeps a span cached under one wrap mode from answering under
        // another.
        AnimationCurveTpl<TypeParam> curve = UnitLine<TypeParam>();
        curve.SetPreInfinity(c.preScript);
        curve.SetPostInfinity(c.postScript);
        EXPECT_TRUE(AllComponentsNear(curve.Evaluate(c.time), c.expected, 1e-5f)) << c.postScript << " at " << c.time;
        // The routes differ at exactly the last key's time under repeat: Evaluate starts the next
        // period and gives 0, while the direct route still counts t = 1 as inside the keys and
        // gives 1.
        EXPECT_TRUE(AllComponentsNear(curve.EvaluateWithoutCache(c.time), c.time == 1.0f ? 1.0f : c.expected, 1e-5f))
            << c.postScript << " at " << c.time;
    }
}

// The period is 1, so 2.25 lies in the repetition from 2 to 3. The record holds those bounds
// rather than 0 and 1, which lets a later call compare its own time with them before any wrapping.
TYPED_TEST(CurveTypes, RepeatCachesTheRepetitionInCallerTime)
{
    AnimationCurveTpl<TypeParam> curve = UnitLine<TypeParam>();
    curve.SetPostInfinity(2);
    typename AnimationCurveTpl<TypeParam>::Cache record;
    EXPECT_TRUE(AllComponentsNear(curve.Evaluate(2.25f, &record), 0.25f, 1e-6f));
    EXPECT_EQ(2.0f, record.time);
    EXPECT_EQ(3.0f, record.timeEnd);
    // A later time of the same repetition is answered from the record.
    record.coeff[3] = Splat<TypeParam>(100.0f);
    // coeff[3] is the constant term of the cubic. The time counts from the start of the span, 2.5
    // - 2 = 0.5, so the altered record gives 100 + 0.5; a fresh evaluation would give 0.5.
    EXPECT_TRUE(AllComponentsNear(curve.Evaluate(2.5f, &record), 100.5f, 1e-4f));
}

// Outside the keys a clamped curve is constant, so one record can answer a whole stretch: from the
// last key to infinity on the right, and a finite stretch up to the first key on the left.
TYPED_TEST(CurveTypes, ClampCachesConstantSpans)
{
    AnimationCurveTpl<TypeParam> curve = UnitLine<TypeParam>();
    typename AnimationCurveTpl<TypeParam>::Cache record;
    curve.Evaluate(5.0f, &record);
    EXPECT_EQ(1.0f, record.time);
    EXPECT_EQ(kInf, record.timeEnd);
    // -3 is outside the span just cached, so the record is refilled. The new span starts 1000
    // below the time asked for, -3 - 1000 = -1003, and ends at the first key.
    curve.Evaluate(-3.0f, &record);
    EXPECT_EQ(-1003.0f, record.time);
    EXPECT_EQ(0.0f, record.timeEnd);
    // EvaluateClamp treats the last key's time as a segment of its own.
    EXPECT_TRUE(AllComponentsNear(curve.EvaluateClamp(1.0f, &record), 1.0f, 1e-6f));
    EXPECT_EQ(1, record.index);
}

// Positive infinity on either side of a segment, the left key's outSlope or the right key's
// inSlope, turns it into a step. The left value holds right up to the right key, whose own value
// applies from its time on.
TYPED_TEST(CurveTypes, PositiveInfiniteSlopeHoldsTheLeftValue)
{
    for (bool onRightKey : { false, true })
    {
        AnimationCurveTpl<TypeParam> curve;
        curve.AddKey(Key<TypeParam>(0.0f, 2.0f, 0.0f, onRightKey ? 0.0f : kInf));
        curve.AddKey(Key<TypeParam>(1.0f, 5.0f, onRightKey ? kInf : 0.0f, 0.0f));
        EXPECT_TRUE(AllComponentsNear(curve.Evaluate(0.5f), 2.0f, 0.0f));
        EXPECT_TRUE(AllComponentsNear(curve.Evaluate(0.999f), 2.0f, 0.0f));
        EXPECT_TRUE(AllComponentsNear(curve.EvaluateWithoutCache(0.5f), 2.0f, 0.0f));
        EXPECT_TRUE(AllComponentsNear(curve.Evaluate(1.0f), 5.0f, 0.0f));
    }
    AnimationCurveTpl<TypeParam> negative;
    negative.AddKey(Key<TypeParam>(0.0f, 2.0f, 0.0f, -kInf));
    negative.AddKey(Key<TypeParam>(1.0f, 5.0f, 0.0f, 0.0f));
    // Negative infinity is not a step marker. The check asks only that the result is not the held
    // value 2, which a NaN would also satisfy.
    const TypeParam value = negative.Evaluate(0.5f);
    EXPECT_FALSE(CurveComponents(value)[0] == 2.0f);
}

TYPED_TEST(CurveTypes, ShortSegmentUsesTheMinimumLengthOnlyWhenCached)
{
    // Keys 1e-5 apart: the cached cubic is formed over 1e-4, the direct blend over 1e-5.
    AnimationCurveTpl<TypeParam> curve;
    curve.AddKey(Key<TypeParam>(0.0f, 0.0f, 0.0f, 0.0f));
    curve.AddKey(Key<TypeParam>(1e-5f, 1.0f, 0.0f, 0.0f));
    curve.AddKey(Key<TypeParam>(1.0f, 1.0f, 0.0f, 0.0f));
    const float x = 0.5e-5f;
    // Over 1e-4 the point is at s = 0.05 of the smoothstep; over 1e-5 at s = 0.5.
    const float s = 0.05f;
    // With s = 0.05 the smoothstep gives 0.0075 - 0.00025 = 0.00725, far from the 0.5 of the
    // direct route, so the tolerance cannot confuse the two.
    EXPECT_TRUE(AllComponentsNear(curve.Evaluate(x), 3.0f * s * s - 2.0f * s * s * s, 1e-4f));
    EXPECT_TRUE(AllComponentsNear(curve.EvaluateWithoutCache(x), 0.5f, 1e-4f));
}

// One infinite key time affects the whole curve: t = 1 lies between the keys, yet the result is 0
// and not something near 3. RemoveInvalidKeys drops such a key.
TYPED_TEST(CurveTypes, InfiniteKeyRangeEvaluatesToZero)
{
    AnimationCurveTpl<TypeParam> curve;
    curve.AddKey(Key<TypeParam>(0.0f, 3.0f, 0.0f, 0.0f));
    curve.AddKey(Key<TypeParam>(kInf, 4.0f, 0.0f, 0.0f));
    EXPECT_TRUE(AllComponentsNear(curve.Evaluate(1.0f), 0.0f, 0.0f));
    EXPECT_TRUE(AllComponentsNear(curve.EvaluateClamp(1.0f), 0.0f, 0.0f));
}

// The keys run from 0 to 7.5. Times rise from -0.5 to 7.42, then fall from 8 to -0.91, so one
// record is carried in both directions and across both ends of the range.
TYPED_TEST(CurveTypes, CachedAndUncachedAgreeAtRisingAndFallingTimes)
{
    AnimationCurveTpl<TypeParam> curve;
    for (int i = 0; i < 16; ++i)
        curve.AddKey(Key<TypeParam>(float(i) * 0.5f, std::sin(float(i)), std::cos(float(i)), std::cos(float(i) + 0.3f)));
    curve.SetPreInfinity(2);
    curve.SetPostInfinity(2);
    typename AnimationCurveTpl<TypeParam>::Cache record;
    for (int step = 0; step < 200; ++step)
    {
        // No step lands exactly on 7.5. There the routes differ under repeat, Evaluate giving the
        // first key's value and the direct route the last one's, so keep clear of it when changing
        // the step sizes.
        const float t = step < 100 ? float(step) * 0.08f - 0.5f : 8.0f - float(step - 100) * 0.09f;
        const TypeParam direct = curve.EvaluateWithoutCache(t);
        const float expected = CurveComponents(direct)[0];
        EXPECT_TRUE(AllComponentsNear(curve.Evaluate(t, &record), expected, 2e-5f)) << t;
        EXPECT_TRUE(AllComponentsNear(curve.Evaluate(t), expected, 2e-5f)) << t;
    }
}

// AddKey returns the index at which the key was placed, or -1 when a key with that time exists.
// The refused key changes nothing: the value at time 1 stays 1, not 9.
TYPED_TEST(CurveTypes, AddKeyKeepsOrderAndRefusesEqualTimes)
{
    AnimationCurveTpl<TypeParam> curve;
    EXPECT_EQ(0, curve.AddKey(Key<TypeParam>(0.0f, 1.0f, 0.0f, 0.0f)));
    EXPECT_EQ(1, curve.AddKey(Key<TypeParam>(2.0f, 1.0f, 0.0f, 0.0f)));
    EXPECT_EQ(1, curve.AddKey(Key<TypeParam>(1.0f, 1.0f, 0.0f, 0.0f)));
    EXPECT_EQ(-1, curve.AddKey(Key<TypeParam>(1.0f, 9.0f, 0.0f, 0.0f)));
    ASSERT_EQ(3, curve.GetKeyCount());
    EXPECT_TRUE(AllComponentsNear(curve.GetKey(1).value, 1.0f, 0.0f));
    // A segment leaves out its left key's time and includes its right one, so time 1 belongs to
    // segment 0. The first key's time has no segment, and neither does the last key's, which is an
    // exception to that rule.
    EXPECT_EQ(-1, curve.FindSegment(0.0f));
    EXPECT_EQ(-1, curve.FindSegment(2.0f));
    EXPECT_EQ(1, curve.FindSegment(1.5f));
    EXPECT_EQ(0, curve.FindSegment(1.0f));
}

TYPED_TEST(CurveTypes, RemoveInvalidKeysChecksTimeAndValueOnly)
{
    AnimationCurveTpl<TypeParam> curve;
    // NaN slopes do not make a key invalid, so this one must survive.
    curve.AddKey(Key<TypeParam>(0.0f, 1.0f, NAN, NAN));
    curve.AddKey(Key<TypeParam>(1.0f, 1.0f, 0.0f, 0.0f));
    typename AnimationCurveTpl<TypeParam>::Keyframe lastComponentNaN = Key<TypeParam>(2.0f, 1.0f, 0.0f, 0.0f);
    // NaN goes into the last component only, which shows that the check covers the whole value and
    // not just its first component.
    CurveComponents(lastComponentNaN.value)[CurveValueTraits<TypeParam>::kComponents - 1] = NAN;
    curve.AddKey(lastComponentNaN);
    curve.AddKey(Key<TypeParam>(kInf, 1.0f, 0.0f, 0.0f));
    curve.RemoveInvalidKeys();
    ASSERT_EQ(2, curve.GetKeyCount());
    EXPECT_EQ(0.0f, curve.GetKey(0).time);
    EXPECT_EQ(1.0f, curve.GetKey(1).time);
}

// The bytes are written once and read twice, directly and by way of the type tree. Each reader
// must consume exactly as many bytes as were written.
TYPED_TEST(CurveTypes, StoredFormRoundTripsThroughBothBackEnds)
{
    AnimationCurveTpl<TypeParam> curve;
    curve.AddKey(Key<TypeParam>(0.0f, 1.0f, 2.0f, 3.0f));
    curve.AddKey(Key<TypeParam>(0.5f, -4.0f, kInf, 6.0f));
    // The two ends get different modes so that swapping the fields on reading would be noticed.
    curve.SetPreInfinity(4);
    curve.SetPostInfinity(2);
    curve.SetRotationOrder(kRotationOrderYXZ);

    const std::vector<uint8_t> bytes = WriteDirect(curve);
    AnimationCurveTpl<TypeParam> direct;
    EXPECT_EQ(bytes.size(), ReadDirect(direct, bytes));
    const TypeTree tree = GenerateTree(curve, "AnimationCurve");
    AnimationCurveTpl<TypeParam> throughTree;
    EXPECT_EQ(bytes.size(), ReadThroughTree(throughTree, "AnimationCurve", tree, bytes));
    for (const AnimationCurveTpl<TypeParam>* read : { &direct, &throughTree })
    {
        ASSERT_EQ(2, read->GetKeyCount());
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(SameBits(curve.GetKey(i), read->GetKey(i)));
        EXPECT_EQ(kCurveWrapPingPong, read->GetPreInfinityInternal());
        EXPECT_EQ(kCurveWrapRepeat, read->GetPostInfinityInternal());
        EXPECT_EQ(kRotationOrderYXZ, read->GetRotationOrder());
    }

    // Field names and order of the stored layout.
    std::string names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); !child.IsNull(); child = child.NextSibling())
        names += std::string(child.GetName()) + " ";
    EXPECT_EQ("m_Curve m_PreInfinity m_PostInfinity m_RotationOrder ", names);
    // Version 2, hidden fields, the keys aligned.
    EXPECT_EQ(2, tree.Root()->m_Version);
    for (TypeTreeIterator child = tree.Root().FirstChild(); !child.IsNull(); child = child.NextSibling())
    {
        EXPECT_NE(0u, child->m_MetaFlag & 0x1u) << child.GetName();
        // Comparing the two conditions checks both directions: m_Curve must carry the align flag
        // and the other fields must not.
        EXPECT_EQ(strcmp(child.GetName(), "m_Curve") == 0, (child->m_MetaFlag & kAlignBytesFlag) != 0) << child.GetName();
    }
}

// The conversion is not reversible for every code. Script values 1 and 77 are both stored as 2,
// the clamp code, and come back as 8, while 0 keeps a stored code of its own and comes back as 0.
TEST(WrapModeCodes, ConvertBetweenScriptAndStoredValues)
{
    struct Case { int32_t script, stored, back; };
    const Case cases[] = { { 2, 1, 2 }, { 4, 0, 4 }, { 0, 3, 0 }, { 1, 2, 8 }, { 8, 2, 8 }, { 77, 2, 8 } };
    for (const Case& c : cases)
    {
        AnimationCurve curve;
        curve.SetPostInfinity(c.script);
        EXPECT_EQ(c.stored, curve.GetPostInfinityInternal()) << c.script;
        EXPECT_EQ(c.back, curve.GetPostInfinity()) << c.script;
    }
    // An unknown stored code also reads back as clamp.
    EXPECT_EQ(8, WrapModeToScript(17));
}

TEST(CurveEvaluation, CallerRecordIsTheOnlySearchHintOfTheUncachedFallback)
{
    // Ping-pong falls back to the direct blend; with a caller's record the curve's own
    // record stays untouched and the result is the same as with it.
    AnimationCurve curve;
    for (int i = 0; i < 8; ++i)
        curve.AddKey(Keyframe(float(i), float(i * i)));
    curve.SetPostInfinity(4);
    AnimationCurve::Cache record;
    record.index = 5;
    // The keys span 0 to 7, so ping-pong folds 9.5 back to 14 - 9.5 = 4.5. The record's index of 5
    // is only a starting point for the search and must still be 5 afterwards.
    const float withRecord = curve.Evaluate(9.5f, &record);
    EXPECT_FLOAT_EQ(curve.EvaluateWithoutCache(9.5f), withRecord);
    EXPECT_EQ(5, record.index);
}

// Halfway between identity and a quarter turn the components average to about 0.354 and 0.854,
// with length 0.924. A caller that needs a rotation has to normalise the result itself.
TEST(QuaternionCurve, IsNotNormalisedBetweenKeys)
{
    AnimationCurveQuaternion curve;
    curve.AddKey(KeyframeQuaternion(0.0f, Quaternionf::identity));
    curve.AddKey(KeyframeQuaternion(1.0f, AxisAngle(Vector3f::yAxis, kPI / 2.0f)));
    const float length = Magnitude(curve.Evaluate(0.5f));
    EXPECT_NEAR(0.92f, length, 0.01f);
}

// The typed cases cannot see this, as their components are all equal. In a vector only x, with its
// infinite slope, holds the left value; y and z follow the line to 0.5.
TEST(Vector3Curve, StepsComponentByComponent)
{
    AnimationCurveVector3 curve;
    curve.AddKey(KeyframeVector3(0.0f, Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(kInf, 1, 1)));
    curve.AddKey(KeyframeVector3(1.0f, Vector3f(1, 1, 1), Vector3f(1, 1, 1), Vector3f(0, 0, 0)));
    const Vector3f cached = curve.Evaluate(0.5f);
    const Vector3f direct = curve.EvaluateWithoutCache(0.5f);
    EXPECT_EQ(0.0f, cached.x);
    EXPECT_NEAR(0.5f, cached.y, 1e-6f);
    EXPECT_EQ(0.0f, direct.x);
    EXPECT_NEAR(0.5f, direct.z, 1e-6f);

    // For a quaternion one infinite slope component steps all four together. Otherwise y, z and w
    // would be 0.5 here.
    AnimationCurveQuaternion rotation;
    rotation.AddKey(KeyframeQuaternion(0.0f, Quaternionf(0, 0, 0, 0), Quaternionf(0, 0, 0, 0), Quaternionf(kInf, 1, 1, 1)));
    rotation.AddKey(KeyframeQuaternion(1.0f, Quaternionf(1, 1, 1, 1), Quaternionf(1, 1, 1, 1), Quaternionf(0, 0, 0, 0)));
    EXPECT_EQ(Quaternionf(0, 0, 0, 0), rotation.Evaluate(0.5f));
    EXPECT_EQ(Quaternionf(0, 0, 0, 0), rotation.EvaluateWithoutCache(0.5f));
}

TEST(CurveEvaluation, ThreadsWithTheirOwnRecordsShareOneCurve)
{
    // Ping-pong after the last key sends times past it to the direct blend, which then
    // looks near the caller's record, never the curve's own (written meanwhile by
    // this thread).
    AnimationCurve curve;
    for (int i = 0; i < 16; ++i)
        curve.AddKey(Keyframe(float(i) * 0.5f, std::sin(float(i)), std::cos(float(i)), std::sin(float(i) + 1.0f)));
    curve.SetPostInfinity(4);
    const int kThreads = 4;
    const int kSteps = 4000;
    // Times range from 0 to 11.994, past the last key at 7.5, so both the cached and the direct
    // route run. The thread offset gives each thread a different sequence.
    auto timeAt = [](int thread, int step) { return float((step * 7 + thread * 131) % 2000) * 0.006f; };

    // Expected values come from the same call sequence with an equally fresh record, before any
    // thread starts. The record therefore goes through the same states, which is what allows the
    // exact comparison at the end.
    std::vector<std::vector<float>> expected(kThreads, std::vector<float>(kSteps));
    for (int thread = 0; thread < kThreads; ++thread)
    {
        AnimationCurve::Cache record;
        for (int step = 0; step < kSteps; ++step)
            expected[size_t(thread)][size_t(step)] = curve.Evaluate(timeAt(thread, step), &record);
    }

    std::vector<std::vector<float>> results(kThreads, std::vector<float>(kSteps));
    // The count includes this thread, which also waits on the latch. With any other count the
    // start would either hang or not be simultaneous.
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
    {
        // The thread number is captured by value because the loop variable changes while the
        // thread runs. Each thread writes only its own inner vector, so the results need no lock.
        threads.emplace_back([&, thread] {
            AnimationCurve::Cache record;
            start.arrive_and_wait();
            for (int step = 0; step < kSteps; ++step)
                results[size_t(thread)][size_t(step)] = curve.Evaluate(timeAt(thread, step), &record);
        });
    }
    start.arrive_and_wait();
    float sum = 0.0f;
    // These calls pass no record, so they use the curve's own. Only one thread may do this at a
    // time, and the workers must keep passing theirs.
    for (int step = 0; step < kSteps; ++step)
        sum += curve.Evaluate(float(step) * 0.003f);
    // The results may be read only after joining.
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(std::isfinite(sum));
    for (int thread = 0; thread < kThreads; ++thread)
        for (int step = 0; step < kSteps; ++step)
            ASSERT_EQ(expected[size_t(thread)][size_t(step)], results[size_t(thread)][size_t(step)]) << thread << " " << step;
}

// Key times grow as 0.1 * i * i, from 0 to 12.1, so the spacing is uneven. The tested times go
// past both ends, and every hint is tried, however wrong, including -1 for none.
TEST(CurveSearch, HintedSearchesAgreeWithTheFullSearch)
{
    AnimationCurve curve;
    for (int i = 0; i < 12; ++i)
        curve.AddKey(Keyframe(float(i * i) * 0.1f, float(i)));
    const int count = curve.GetKeyCount();
    for (float t = -1.0f; t < 14.0f; t += 0.173f)
    {
        // The full search: the key before the first key at or after t, within range.
        int expected = 0;
        while (expected + 1 < count && curve.GetKey(expected + 1).time < t)
            ++expected;
        // Past the last key the loop ends at 11; the cap of 10 keeps a right-hand key for the
        // segment.
        expected = std::min(expected, count - 2);
        for (int hint = -1; hint < count; ++hint)
        {
            int h = hint;
            EXPECT_EQ(expected, curve.FindIndex(h, t)) << t << " hint " << hint;
            EXPECT_EQ(hint, h);
            AnimationCurve::Cache record;
            record.index = hint;
            // The sampling search is given times inside the key range only, so the time is clamped
            // first.
            const float x = std::clamp(t, 0.0f, curve.GetKey(count - 1).time);
            int lhs = -1, rhs = -1;
            curve.FindIndexForSampling(record, x, lhs, rhs);
            // At a key's own time the sampling search must pick the segment starting there,
            // whereas FindIndex picks the one ending there. At the last key, lhs may be either of
            // the last two keys, and rhs stays on the last.
            EXPECT_LE(curve.GetKey(lhs).time, x) << t << " hint " << hint;
            EXPECT_TRUE(rhs == count - 1 || curve.GetKey(rhs).time > x) << t << " hint " << hint;
            EXPECT_EQ(std::min(lhs + 1, count - 1), rhs);
        }
    }
}

TEST(CurveEditing, ScalingAndOffsettingKeys)
{
    AnimationCurve curve;
    curve.AddKey(Keyframe(1.0f, 2.0f, 4.0f, 8.0f));
    curve.AddKey(Keyframe(3.0f, -2.0f, 1.0f, 1.0f));
    const float before = curve.Evaluate(2.0f);
    // Doubling the times halves the slopes, 4 to 2, so the shape is kept. Old time 2 becomes 2 * 2
    // - 1 = 3, where the old value is expected.
    curve.ScaleTime(2.0f);
    curve.OffsetTime(-1.0f);
    EXPECT_EQ(1.0f, curve.GetKey(0).time);
    EXPECT_EQ(5.0f, curve.GetKey(1).time);
    EXPECT_EQ(2.0f, curve.GetKey(0).inSlope);
    EXPECT_NEAR(before, curve.Evaluate(3.0f), 1e-5f);
    curve.ScaleValues(-1.0f);
    curve.OffsetValues(0.5f);
    EXPECT_EQ(-1.5f, curve.GetKey(0).value);
    EXPECT_EQ(-4.0f, curve.GetKey(0).outSlope);
    // The previous evaluation at this same time filled the curve's own record, so the value edits
    // must have discarded it. A stale record would return the old value.
    EXPECT_NEAR(0.5f - before, curve.Evaluate(3.0f), 1e-5f);
    float first, last;
    curve.GetRange(first, last);
    EXPECT_EQ(1.0f, first);
    EXPECT_EQ(5.0f, last);
    // The end index is exclusive, so only key 0 goes. The remaining value is 2 + 0.5 = 2.5.
    curve.RemoveKeys(0, 1);
    EXPECT_EQ(1, curve.GetKeyCount());
    EXPECT_EQ(2.5f, curve.Evaluate(0.0f));
}
