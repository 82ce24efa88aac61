/*
 * Tests how motion outputs are copied, blended, interpolated and turned into velocities. Helpers
 * fill an output from one number, so a single expected value tells which source a field came from
 * and with what weight. Blending follows a fixed order: clear, add weighted sources, then
 * normalise with the summed weight. The root and human flags, together with the pose mask, decide
 * which groups of fields an operation touches. The velocity tests go from a delta transform to
 * velocities and back, down to extremely short step times.
 */
#include "Modules/animation/runtime/clip/MotionOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The translation (tx, 2tx, -tx) has a different value on each axis, so swapped or dropped
// components show up in a comparison.
xform MotionTestX(float tx, float4 q)
{
    xform x;
    x.t = float3{tx, 2.0f * tx, -tx, 0.0f};
    x.q = q;
    x.s = float3{1.0f, 1.0f, 1.0f, 1.0f};
    return x;
}

// A quarter turn about y, and an output carrying it in every transform.
const float kMotionHalfSqrt = std::sqrt(0.5f);
// The half angle is 45 degrees, so sine and cosine are both sqrt(0.5). The constant above has to
// stay ahead of this one, since namespace-scope objects in one source file are initialised in
// order of definition.
const float4 kQuarterY{0.0f, kMotionHalfSqrt, 0.0f, kMotionHalfSqrt};

// Starts from Reset and then writes the fields the tests read. The linear velocity is set on x and
// the angular one on y, and the same foot speed goes into the four speed fields.
MotionOutput MotionTestOutput(float tx, float4 q, float footSpeed)
{
    MotionOutput out;
    out.Reset();
    out.m_DeltaTime = 0.25f;
    out.m_Velocity = float4{tx, 0.0f, 0.0f, 0.0f};
    out.m_AngularVelocity = float4{0.0f, tx, 0.0f, 0.0f};
    for (xform* x : {&out.m_RootX, &out.m_MotionX, &out.m_MotionStartX, &out.m_MotionStopX, &out.m_AuxiliaryX, &out.m_LeftFootX,
             &out.m_RightFootX, &out.m_LeftFootVelocityX, &out.m_RightFootVelocityX})
        *x = MotionTestX(tx, q);
    out.m_LeftFootSpeedT = out.m_LeftFootSpeedQ = out.m_RightFootSpeedT = out.m_RightFootSpeedQ = footSpeed;
    out.m_GravityWeight = 1.0f;
    out.m_RootXZWeight = 1.0f;
    return out;
}

// Compares translation and rotation but not scale. Quaternions are compared by component, so
// unlike a comparison of rotations this one treats q and -q as different.
void ExpectXNear(const xform& actual, const xform& expected, float tolerance)
{
    EXPECT_NEAR(actual.t.x, expected.t.x, tolerance);
    EXPECT_NEAR(actual.t.y, expected.t.y, tolerance);
    EXPECT_NEAR(actual.t.z, expected.t.z, tolerance);
    EXPECT_NEAR(actual.q.x, expected.q.x, tolerance);
    EXPECT_NEAR(actual.q.y, expected.q.y, tolerance);
    EXPECT_NEAR(actual.q.z, expected.q.z, tolerance);
    EXPECT_NEAR(actual.q.w, expected.q.w, tolerance);
}

HumanPoseMask MotionTestFeetMask()
{
    HumanPoseMask mask;
    mask.SetBit(HumanPoseMask::kFirstGoalBit);
    mask.SetBit(HumanPoseMask::kFirstGoalBit + 1);
    return mask;
}

TEST(MotionOutputTest, WeightedAccumulationAndNormalisation)
{
    const MotionOutput source = MotionTestOutput(1.0f, kQuarterY, 0.0f);
    // Half of a quarter turn: an eighth.
    const float4 eighth{0.0f, 0.38268343f, 0.0f, 0.9238795f};
    struct Case
    {
        float weight;
        float4 rotation;
        float translation;
    };
    for (const Case& c : {Case{1.0f, kQuarterY, 1.0f}, {0.5f, eighth, 0.5f}})
    {
        SCOPED_TRACE(c.weight);
        // The values 7 and 3 are there to be wiped out. Anything ClearForBlend left behind would
        // spoil the sums below.
        MotionOutput blend = MotionTestOutput(7.0f, kQuarterY, 3.0f);
        blend.ClearForBlend();
        EXPECT_EQ(blend.m_DeltaTime, 0.25f);
        // The cleared rotation is all zeros and not the identity, because it is a running sum. An
        // identity here would count as an extra source. The step time survives the clearing.
        EXPECT_EQ(blend.m_RootX.q.w, 0.0f);
        blend.AddWeighted(source, true, true, MotionTestFeetMask(), c.weight);
        // At weight 0.5 the sum is 0.5 * (0.7071, 0.7071) in y and w. Filling the missing half
        // with the identity gives (0.3536, 0.8536), which normalises to (0.3827, 0.9239), the
        // eighth turn.
        blend.NormalizeBlend(true, true, MotionTestFeetMask(), c.weight);
        for (const xform* x : {&blend.m_RootX, &blend.m_MotionX, &blend.m_AuxiliaryX, &blend.m_LeftFootX, &blend.m_RightFootVelocityX})
            ExpectXNear(*x, MotionTestX(c.translation, c.rotation), 1e-5f);
        EXPECT_NEAR(blend.m_Velocity.x, c.translation, 1e-6f);
        // The gravity and root XZ weights come back to 1 even at total weight 0.5, whereas
        // translations and velocities keep their reduced size.
        EXPECT_NEAR(blend.m_GravityWeight, 1.0f, 1e-6f);
        EXPECT_NEAR(blend.m_RootXZWeight, 1.0f, 1e-6f);
    }
}

TEST(MotionOutputTest, OppositeQuaternionsAddInOneHemisphere)
{
    MotionOutput blend = MotionTestOutput(0.0f, kQuarterY, 0.0f);
    blend.ClearForBlend();
    const HumanPoseMask none;
    blend.AddWeighted(MotionTestOutput(0.0f, kQuarterY, 0.0f), true, false, none, 1.0f);
    // This is the same rotation with its sign reversed. Added as it stands, it would cancel the
    // first to zero. Flipped into the first one's hemisphere, the sum is 2 * 0.7071 = 1.4142 in y
    // and w, before any normalising.
    blend.AddWeighted(MotionTestOutput(0.0f, float4{0.0f, -kMotionHalfSqrt, 0.0f, -kMotionHalfSqrt}, 0.0f), true, false, none, 1.0f);
    EXPECT_NEAR(blend.m_RootX.q.y, 2.0f * kMotionHalfSqrt, 1e-6f);
    EXPECT_NEAR(blend.m_RootX.q.w, 2.0f * kMotionHalfSqrt, 1e-6f);
}

TEST(MotionOutputTest, GroupsFollowTheFlagsAndMask)
{
    const MotionOutput source = MotionTestOutput(1.0f, kQuarterY, 5.0f);
    struct Case
    {
        const char* name;
        bool root, human;
        HumanPoseMask mask;
        bool rootCopied, feetCopied;
    };
    HumanPoseMask rootBit;
    rootBit.SetBit(HumanPoseMask::kRootBit);
    // The root group is copied with the root flag alone, or with the human flag plus the mask's
    // root bit. The feet need both the human flag and their goal bits.
    for (const Case& c : {Case{"no flags", false, false, MotionTestFeetMask(), false, false}, {"root flag", true, false, {}, true, false},
             {"mask root bit without a flag", false, false, rootBit, false, false}, {"mask root bit, human", false, true, rootBit, true, false},
             {"feet without the human flag", false, false, MotionTestFeetMask(), false, false},
             {"human feet", false, true, MotionTestFeetMask(), false, true}})
    {
        SCOPED_TRACE(c.name);
        MotionOutput copy;
        copy.Reset();
        copy.CopyMasked(source, c.root, c.human, c.mask);
        // After Reset these fields read 0 and the source holds 1 and 5, so each value tells
        // whether its group was copied.
        EXPECT_EQ(copy.m_MotionX.t.x, c.rootCopied ? 1.0f : 0.0f);
        EXPECT_EQ(copy.m_LeftFootSpeedT, c.feetCopied ? 5.0f : 0.0f);
        EXPECT_EQ(copy.m_RightFootX.t.x, c.feetCopied ? 1.0f : 0.0f);
        // The source's step time is 0.25, yet CopyMasked leaves the target's at 0 in each of these
        // cases.
        EXPECT_EQ(copy.m_DeltaTime, 0.0f);
    }
}

// Neither the root nor the human flag: no operation touches the output, even with every
// bit of the mask set (the root bit included), as for an upper layer of a generic avatar
// that leaves the root-motion bone out.
TEST(MotionOutputTest, WithoutAFlagNoOperationTouchesTheOutput)
{
    const MotionOutput source = MotionTestOutput(1.0f, kQuarterY, 5.0f);
    const HumanPoseMask all = FullHumanPoseMask();
    struct Case
    {
        const char* name;
        // Lambdas without captures convert to plain function pointers, so operations with
        // different parameters fit one table. The normalise entry ignores its source.
        void (*apply)(MotionOutput&, const MotionOutput&, const HumanPoseMask&);
    };
    for (const Case& c : {Case{"copy", [](MotionOutput& d, const MotionOutput& s, const HumanPoseMask& m) { d.CopyMasked(s, false, false, m); }},
             {"weighted add", [](MotionOutput& d, const MotionOutput& s, const HumanPoseMask& m) { d.AddWeighted(s, false, false, m, 0.5f); }},
             {"normalize", [](MotionOutput& d, const MotionOutput&, const HumanPoseMask& m) { d.NormalizeBlend(false, false, m, 0.5f); }},
             {"lerp", [](MotionOutput& d, const MotionOutput& s, const HumanPoseMask& m) { d.Lerp(s, false, false, m, 0.5f); }},
             {"lerp to one", [](MotionOutput& d, const MotionOutput& s, const HumanPoseMask& m) { d.Lerp(s, false, false, m, 1.0f); }}})
    {
        SCOPED_TRACE(c.name);
        // Transforms, velocity and foot speeds all differ from the source's, so a partial copy or
        // blend would be seen. The two weights start at 1 in both outputs.
        const MotionOutput before = MotionTestOutput(-2.0f, float4{0.0f, 0.0f, 0.0f, 1.0f}, 0.5f);
        MotionOutput out = before;
        c.apply(out, source, all);
        // Zero tolerance: the output must stay exactly as it was, without even a rounding change
        // from renormalising.
        ExpectXNear(out.m_MotionX, before.m_MotionX, 0.0f);
        ExpectXNear(out.m_RootX, before.m_RootX, 0.0f);
        ExpectXNear(out.m_LeftFootX, before.m_LeftFootX, 0.0f);
        EXPECT_EQ(out.m_Velocity.x, before.m_Velocity.x);
        EXPECT_EQ(out.m_GravityWeight, before.m_GravityWeight);
        EXPECT_EQ(out.m_RootXZWeight, before.m_RootXZWeight);
        EXPECT_EQ(out.m_RightFootSpeedT, before.m_RightFootSpeedT);
    }
}

TEST(MotionOutputTest, FootSpeedsTakeTheLargestWhateverTheWeights)
{
    MotionOutput blend = MotionTestOutput(0.0f, kQuarterY, 0.0f);
    blend.ClearForBlend();
    // The speed of 4 comes in at weight 0.01 and still wins. A weighted mean would give 0.04 +
    // 1.98 = 2.02.
    blend.AddWeighted(MotionTestOutput(0.0f, kQuarterY, 4.0f), false, true, MotionTestFeetMask(), 0.01f);
    blend.AddWeighted(MotionTestOutput(0.0f, kQuarterY, 2.0f), false, true, MotionTestFeetMask(), 0.99f);
    blend.NormalizeBlend(false, true, MotionTestFeetMask(), 1.0f);
    EXPECT_EQ(blend.m_LeftFootSpeedT, 4.0f);
    EXPECT_EQ(blend.m_RightFootSpeedQ, 4.0f);

    MotionOutput lerped = MotionTestOutput(0.0f, kQuarterY, 1.0f);
    lerped.Lerp(MotionTestOutput(0.0f, kQuarterY, 3.0f), false, true, MotionTestFeetMask(), 0.1f);
    // Interpolating 1 towards 3 at 0.1 would give 1.2, but the larger speed is taken whole.
    EXPECT_EQ(lerped.m_LeftFootSpeedQ, 3.0f);
}

TEST(MotionOutputTest, LerpCopiesFromOneAndKeepsAtZero)
{
    const MotionOutput target = MotionTestOutput(2.0f, kQuarterY, 1.0f);
    struct Case
    {
        float weight;
        float expectedT;
        float4 expectedQ;
    };
    // A weight above 1 acts like 1, so 3 yields the target and does not extrapolate to 6. Halfway,
    // the translation is 1 and the rotation an eighth turn.
    for (const Case& c : {Case{1.0f, 2.0f, kQuarterY}, {3.0f, 2.0f, kQuarterY}, {0.0f, 0.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
             {0.5f, 1.0f, {0.0f, 0.38268343f, 0.0f, 0.9238795f}}})
    {
        SCOPED_TRACE(c.weight);
        MotionOutput out = MotionTestOutput(0.0f, float4{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f);
        out.Lerp(target, true, true, MotionTestFeetMask(), c.weight);
        ExpectXNear(out.m_MotionStopX, MotionTestX(c.expectedT, c.expectedQ), 1e-6f);
        ExpectXNear(out.m_RightFootX, MotionTestX(c.expectedT, c.expectedQ), 1e-6f);
        EXPECT_NEAR(out.m_Velocity.x, c.expectedT, 1e-6f);
    }
}

TEST(MotionOutputTest, VelocitiesFromDeltas)
{
    MotionOutput out;
    ConstructMotionOutput(out);
    const xform identity = out.GetDeltaX();
    ExpectXNear(identity, MotionTestX(0.0f, float4{0.0f, 0.0f, 0.0f, 1.0f}), 0.0f);
    EXPECT_EQ(identity.s.w, 1.0f);

    out.SetVelocitiesFromDeltaX(MotionTestX(1.0f, kQuarterY));
    // No step time has been set since construction, so a real move must still give zero velocities
    // and not a division by zero.
    EXPECT_EQ(out.m_Velocity.x, 0.0f);
    EXPECT_EQ(out.m_AngularVelocity.y, 0.0f);

    // A quarter turn about y over half a second: pi radians per second.
    out.m_DeltaTime = 0.5f;
    out.SetVelocitiesFromDeltaX(MotionTestX(1.0f, kQuarterY));
    // The y translation is 2, and 2 / 0.5 s = 4.
    EXPECT_NEAR(out.m_Velocity.y, 4.0f, 1e-6f);
    EXPECT_NEAR(out.m_AngularVelocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.m_AngularVelocity.y, 3.14159265f, 1e-4f);
    EXPECT_NEAR(out.m_AngularVelocity.z, 0.0f, 1e-6f);
    // And back: the delta rotation is the quarter turn.
    ExpectXNear(out.GetDeltaX(), MotionTestX(1.0f, kQuarterY), 1e-4f);

    // A half turn: s reaches 1.
    out.SetAngularVelocityFromDelta(float4{1.0f, 0.0f, 0.0f, 0.0f});
    // Half a turn is pi radians, and the step is still half a second, which gives 2 pi per second.
    EXPECT_NEAR(out.m_AngularVelocity.x, 2.0f * 3.14159265f, 1e-4f);

    // A subnormal step time is no step: a finite move gives no infinite velocity.
    out.m_DeltaTime = 1e-40f;
    out.SetVelocitiesFromDeltaX(MotionTestX(1.0f, kQuarterY));
    EXPECT_EQ(out.m_Velocity.y, 0.0f);
    EXPECT_EQ(out.m_AngularVelocity.y, 0.0f);
}

TEST(MotionOutputTest, VelocitiesOverTheShortestNormalStepTimes)
{
    // The smallest positive normal float is about 1.18e-38, while the largest float is about
    // 3.4e38.
    const float shortest = std::numeric_limits<float>::min();
    MotionOutput out;
    ConstructMotionOutput(out);
    // A move of a few units has no float velocity over these: no step, as a subnormal time.
    for (float dt : {shortest, -shortest, 1.5f * shortest})
    {
        SCOPED_TRACE(dt);
        out.m_DeltaTime = dt;
        // Even at 1.5 times the shortest time, 6.75 / 1.76e-38 is about 3.8e38, beyond the float
        // range. The quarter turn needs only about 1.3e38 radians per second, so the rotation is
        // still expected back from GetDeltaX while the translation is 0.
        out.SetVelocitiesFromDeltaX(MotionTestX(6.75f, kQuarterY));
        EXPECT_EQ(out.m_Velocity.x, 0.0f);
        EXPECT_EQ(out.m_Velocity.z, 0.0f);
        ExpectXNear(out.GetDeltaX(), MotionTestX(0.0f, kQuarterY), 1e-6f);
    }
    // A move it can carry still moves; a turn so small that its sine times the time
    // underflows keeps a finite angular velocity, and the delta rotation from it is the turn.
    out.m_DeltaTime = shortest;
    const float4 tiny{0.0f, 1e-15f, 0.0f, 1.0f};
    // The largest component moves 2 units, about 1.7e38 per second, which still fits. For the
    // turn, 1e-15 times the step is about 1e-53, far below the smallest subnormal, so a result
    // that depended on that product would break down.
    out.SetVelocitiesFromDeltaX(MotionTestX(1.0f, tiny));
    EXPECT_TRUE(std::isfinite(out.m_AngularVelocity.y));
    ExpectXNear(out.GetDeltaX(), MotionTestX(1.0f, tiny), 1e-5f);
}
} // namespace
