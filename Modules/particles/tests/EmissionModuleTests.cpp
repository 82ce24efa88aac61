/*
 * Checks how many particles the module asks for in a time step, from continuous rates and from
 * timed bursts, and how its stored forms are read. The emission tests drive a module together with
 * a seeded ParticleEmissionState, which carries the fraction still owed and the random generator
 * from one call to the next. Copies of that generator are advanced by hand to count the draws a
 * call makes. The storage tests write older or oversized layouts through small structs and read
 * them into a real module. The last test covers the animated properties by index.
 */
#include "Modules/particles/modules/EmissionModule.h"

#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/utilities/CRC32.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
// A module without continuous emission and with the given bursts (time, count,
// cycles, interval).
struct BurstSpec
{
    float time;
    float count;
    int32_t cycles;
    float interval;
};

// Fills the burst slots from index 0 in list order, then sets the count to the number of entries.
// The slots after that keep their defaults and are not in use.
EmissionModule BurstsOnly(std::initializer_list<BurstSpec> bursts)
{
    EmissionModule module;
    // A new module emits 10 particles per second, which would mix with the burst totals if the
    // rate were not zeroed.
    module.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.0f);
    int i = 0;
    for (const BurstSpec& spec : bursts)
    {
        ParticleSystemEmissionBurst& burst = module.GetBurst(i++);
        burst.time = spec.time;
        burst.countCurve.Reset(kMinMaxCurveConstant, spec.count);
        burst.cycleCount = spec.cycles;
        burst.repeatInterval = spec.interval;
    }
    module.SetBurstCount(i);
    return module;
}

// Returns the total for the step and drops the separate count of the continuous part. A step with
// t1 below t0 wraps past the end of the duration.
int64_t Emit(const EmissionModule& module, ParticleEmissionState& state, float t0, float t1, float duration = 5.0f)
{
    uint64_t rate = 0;
    return module.EmitOverTime(state, rate, t0, t1, duration);
}

// The fixed seed makes runs repeatable. Two states from here start with the same generator, so
// their draws can be compared.
ParticleEmissionState Seeded()
{
    ParticleEmissionState state;
    state.m_Random.InitState(1234);
    return state;
}

// Stored module forms of older versions, written field by field.
struct OldEmission
{
    int32_t version = 2;
    // Type 1 makes the single stored rate a rate over distance, and type 0 a rate over time.
    int32_t type = 1;
    MinMaxCurve rate;
    int32_t counts[4] = { 4, 6, 0, 0 };
    // Against the counts above, burst 0 has the range 4..4 and burst 1 has 6..9, so an upgrade has
    // to handle both an equal and an unequal pair.
    int32_t maxCounts[4] = { 4, 9, 0, 0 };
    // The negative time of burst 1 checks that a read raises it to 0.
    float times[4] = { 0.5f, -1.0f, 0, 0 };

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        if (version <= 2)
        {
            transfer.Transfer(type, "m_Type");
            transfer.Transfer(rate, "rate");
        }
        static const char* const countNames[4] = { "cnt0", "cnt1", "cnt2", "cnt3" };
        static const char* const maxNames[4] = { "cntmax0", "cntmax1", "cntmax2", "cntmax3" };
        static const char* const timeNames[4] = { "time0", "time1", "time2", "time3" };
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(counts[i], countNames[i]);
        // Version 1 holds one count per burst, with no upper counts and no times. Neither version
        // stores how many bursts are in use, which is why the upgraded module reports 0.
        if (version >= 2)
        {
            for (int i = 0; i < 4; ++i)
                transfer.Transfer(maxCounts[i], maxNames[i]);
            for (int i = 0; i < 4; ++i)
                transfer.Transfer(times[i], timeNames[i]);
        }
    }
};

// A burst of the first stored form: a count range instead of a curve.
struct BurstVersion1
{
    float time = 0.25f;
    uint32_t minCount = 3;
    uint32_t maxCount = 7;
    int32_t cycleCount = 2;
    float repeatInterval = 0.5f;

    // Uses the type name of the current burst, so the reader takes the element for a burst and has
    // to go by the version to tell the forms apart.
    static const char* GetTypeString() { return "ParticleSystemEmissionBurst"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(time, "time");
        transfer.Transfer(minCount, "minCount");
        transfer.Transfer(maxCount, "maxCount");
        transfer.Transfer(cycleCount, "cycleCount");
        transfer.Transfer(repeatInterval, "repeatInterval");
    }
};

// The current layout with a stored list of any length and an element type of choice.
template<typename Burst>
struct StoredBursts
{
    // Kept apart from the list length so that a test can store a count that disagrees with the
    // list, or a negative one.
    int32_t burstCount = 0;
    std::vector<Burst> bursts;
    float rate = 10.0f;

    // Serves for writing only: the curves and the list are built afresh in each call, so values
    // read into them would be lost. Names, order and padding have to follow the module's layout,
    // since the direct reader has no tree to go by.
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(4);
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        MinMaxCurve rateOverTime;
        rateOverTime.Reset(kMinMaxCurveConstant, rate);
        transfer.Transfer(rateOverTime, "rateOverTime");
        MinMaxCurve rateOverDistance;
        rateOverDistance.Reset(kMinMaxCurveConstant, 0.0f);
        transfer.Transfer(rateOverDistance, "rateOverDistance");
        transfer.Transfer(burstCount, "m_BurstCount");
        transfer.Align();
        dynamic_array<Burst> list;
        for (const Burst& b : bursts)
            list.push_back(b);
        transfer.Transfer(list, "m_Bursts");
        transfer.Align();
    }
};

// Describes the struct's layout as a tree and reads its bytes by that tree, which is what lets a
// current module take in fields it no longer writes itself.
template<typename T>
EmissionModule ReadTree(T& stored)
{
    EmissionModule module;
    ReadThroughTree(module, "EmissionModule", GenerateTree(stored, "EmissionModule"), WriteDirect(stored));
    return module;
}
}

TEST(EmissionModule, DefaultsAndConsistency)
{
    EmissionModule module;
    EXPECT_TRUE(module.GetEnabled());
    EXPECT_EQ(10.0f, module.GetRateOverTime().GetScalar());
    EXPECT_EQ(0.0f, module.GetRateOverDistance().GetScalar());
    EXPECT_EQ(0, module.GetBurstCount());
    for (int i = 0; i < EmissionModule::kMaxBursts; ++i)
    {
        EXPECT_EQ(30.0f, module.GetBurst(i).countCurve.GetScalar());
        EXPECT_EQ(1, module.GetBurst(i).cycleCount);
        EXPECT_EQ(0.01f, module.GetBurst(i).repeatInterval);
    }
    // Every burst is checked, in use or not.
    module.GetBurst(0).time = -1.0f;
    module.GetBurst(7).time = 9.0f;
    module.GetBurst(7).repeatInterval = 0.001f;
    // Clamps times to 0..2, the duration given, and lifts the interval to 0.01. That floor is
    // higher than the 0.0001 applied when a module is read or animated.
    module.CheckConsistency(2.0f);
    EXPECT_EQ(0.0f, module.GetBurst(0).time);
    EXPECT_EQ(2.0f, module.GetBurst(7).time);
    EXPECT_EQ(0.01f, module.GetBurst(7).repeatInterval);
}

TEST(EmissionModule, ContinuousEmissionCarriesFractionsAndShareTheAccumulator)
{
    EmissionModule module;
    ParticleEmissionState state = Seeded();
    // Starts at 7 to show that the call overwrites this output and does not add to it.
    uint64_t rate = 7;
    // 10 per second over 0.05 seconds owes 0.5 of a particle, so nothing is emitted and 0.5 is
    // carried. The spacing is the inverse of the amount for the step, 1 / 0.5 = 2. The next step
    // brings the sum to 1 and emits it.
    EXPECT_EQ(0, module.EmitOverTime(state, rate, 1.0f, 1.05f, 5.0f));
    EXPECT_EQ(0u, rate);
    EXPECT_NEAR(0.5f, state.m_ToEmitAccumulated, 1e-5f);
    EXPECT_NEAR(2.0f, state.m_ParticleSpacing, 1e-3f);
    EXPECT_EQ(1, module.EmitOverTime(state, rate, 1.05f, 1.1f, 5.0f));
    EXPECT_EQ(1u, rate);
    EXPECT_NEAR(0.0f, state.m_ToEmitAccumulated, 1e-5f);

    // A wrapped step counts the end of the old cycle and the start of the new one.
    ParticleEmissionState wrapped = Seeded();
    // 0.2 seconds remain of the old cycle and 0.15 belong to the new one: 0.35 * 10 = 3.5, so 3
    // are emitted and 0.5 is carried.
    EXPECT_EQ(3, Emit(module, wrapped, 4.8f, 0.15f));
    EXPECT_NEAR(0.5f, wrapped.m_ToEmitAccumulated, 1e-4f);

    // Below 0.0001 particles the spacing is 1.
    ParticleEmissionState tiny = Seeded();
    module.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.001f);
    // 0.001 per second over 0.01 seconds is 0.00001 of a particle, whose inverse would be a
    // spacing of 100000.
    Emit(module, tiny, 1.0f, 1.01f);
    EXPECT_EQ(1.0f, tiny.m_ParticleSpacing);

    // Rate 0 still draws once per call; distance with scalar 0 draws nothing.
    module.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.0f);
    ParticleEmissionState drawn = Seeded();
    // The copy is advanced once by hand. If the next values of both generators then agree, the
    // call made exactly one draw. A change in the number of draws would shift the random results
    // that follow for the same seed.
    Rand expected = drawn.m_Random;
    expected.Get();
    Emit(module, drawn, 1.0f, 1.1f);
    EXPECT_EQ(expected.Get(), drawn.m_Random.Get());
    ParticleEmissionState untouched = Seeded();
    untouched.m_ToEmitAccumulated = 0.25f;
    Rand before = untouched.m_Random;
    // The default rate over distance is 0, so the call leaves at once: the carried 0.25 and the
    // generator both stay as they were.
    EXPECT_EQ(0u, module.EmitOverDistance(untouched, Vector3f(3, 0, 0), 0.0f, 1.0f, 0.1f, 5.0f));
    EXPECT_EQ(0.25f, untouched.m_ToEmitAccumulated);
    EXPECT_EQ(before.Get(), untouched.m_Random.Get());

    // 0.6 owed by distance and 0.6 by time give one particle in the step.
    EmissionModule both;
    both.GetRateOverTime().Reset(kMinMaxCurveConstant, 6.0f);
    both.GetRateOverDistance().Reset(kMinMaxCurveConstant, 2.0f);
    ParticleEmissionState shared = Seeded();
    // Speed 3 for 0.1 seconds at 2 per unit of distance owes 0.6, which goes into the shared
    // accumulator. The time rate adds 6 * 0.1 = 0.6, and the sum of 1.2 gives one particle.
    EXPECT_EQ(0u, both.EmitOverDistance(shared, Vector3f(0, 3, 0), 1.0f, 1.1f, 0.1f, 5.0f));
    EXPECT_EQ(1, Emit(both, shared, 1.0f, 1.1f));
    // A stationary emitter draws and adds nothing.
    Rand stationary = shared.m_Random;
    stationary.Get();
    EXPECT_EQ(0u, both.EmitOverDistance(shared, Vector3f(0, 0, 0), 1.0f, 1.1f, 0.1f, 5.0f));
    EXPECT_EQ(stationary.Get(), shared.m_Random.Get());
}

// A burst belongs to the step in which t0 <= time < t1, so neighbouring steps neither miss it nor
// fire it twice. A wrapping step covers the end of the cycle, the duration included, and then the
// start up to t1. Repeats fall at time + n * interval. The duration is 5 throughout.
TEST(EmissionModule, BurstFiringsOverStepsAndCycles)
{
    struct Step
    {
        float t0, t1;
        int64_t expected;
    };
    struct Case
    {
        const char* name;
        std::vector<BurstSpec> bursts;
        std::vector<Step> steps;
    };
    // With time 0.5, interval 0.1 and cycle count 3, the firings are at 0.5, 0.6 and 0.7, and the
    // step around 0.8 gives 0. The step 0.6..0.85 spans several repeat times and still yields a
    // single firing of 2. Cycle count 0 sets no limit. In the wrapping case the repeat due at 5.0
    // is left out, although a first firing at that time would count.
    const Case cases[] = {
        { "time equal to t1 waits for the next step", { { 1.0f, 5, 1, 0.01f } }, { { 0.9f, 1.0f, 0 }, { 1.0f, 1.1f, 5 } } },
        { "time equal to the duration fires on the wrap", { { 5.0f, 5, 1, 0.01f } }, { { 4.9f, 5.0f, 0 }, { 4.95f, 0.05f, 5 } } },
        { "time 0 fires first and on every wrap", { { 0.0f, 3, 1, 0.01f } }, { { 0.0f, 0.1f, 3 }, { 0.1f, 4.9f, 0 }, { 4.9f, 0.1f, 3 } } },
        { "held at the duration never fires", { { 5.0f, 3, 1, 0.01f } }, { { 4.9f, 5.0f, 0 }, { 5.0f, 5.0f, 0 } } },
        { "two repeats in one step fire once", { { 0.5f, 2, 0, 0.1f } }, { { 0.4f, 0.6f, 2 }, { 0.6f, 0.85f, 2 } } },
        { "cycle count 1 never repeats", { { 0.5f, 2, 1, 0.1f } }, { { 0.4f, 0.55f, 2 }, { 0.55f, 0.65f, 0 }, { 0.65f, 0.75f, 0 } } },
        { "cycle count 3 fires first and twice more",
            { { 0.5f, 2, 3, 0.1f } },
            { { 0.4f, 0.55f, 2 }, { 0.55f, 0.65f, 2 }, { 0.65f, 0.75f, 2 }, { 0.75f, 0.85f, 0 } } },
        { "cycle count 0 repeats all cycle long", { { 0.5f, 1, 0, 1.0f } }, { { 0.4f, 0.6f, 1 }, { 3.4f, 3.6f, 1 }, { 4.4f, 4.6f, 1 } } },
        { "no repeats in a wrapping step", { { 4.0f, 1, 0, 0.2f } }, { { 4.75f, 4.85f, 1 }, { 4.85f, 0.05f, 0 } } },
        { "bursts add up", { { 1.0f, 2, 1, 0.01f }, { 1.05f, 3, 1, 0.01f } }, { { 0.95f, 1.1f, 5 } } },
    };
    for (const Case& c : cases)
    {
        EmissionModule module;
        module.GetRateOverTime().Reset(kMinMaxCurveConstant, 0.0f);
        for (size_t i = 0; i < c.bursts.size(); ++i)
        {
            ParticleSystemEmissionBurst& burst = module.GetBurst(int(i));
            burst.time = c.bursts[i].time;
            burst.countCurve.Reset(kMinMaxCurveConstant, c.bursts[i].count);
            burst.cycleCount = c.bursts[i].cycles;
            burst.repeatInterval = c.bursts[i].interval;
        }
        module.SetBurstCount(int32_t(c.bursts.size()));
        // One state serves the steps of a case in order, as it would over consecutive frames.
        ParticleEmissionState state = Seeded();
        for (const Step& step : c.steps)
            EXPECT_EQ(step.expected, Emit(module, state, step.t0, step.t1)) << c.name << " at " << step.t0 << ".." << step.t1;
    }
}

TEST(EmissionModule, BurstCountsByMode)
{
    ParticleSystemEmissionBurst burst;
    Rand random(99);
    burst.countCurve.Reset(kMinMaxCurveConstant, 7.9f);
    Rand untouched = random;
    // A constant count is cut to a whole number, 7.9 to 7, and takes no draw.
    EXPECT_EQ(7, EmissionModule::EvaluateBurstCount(random, burst, 0.5f));
    // Draws from a temporary copy, so the comparison itself does not move the generator used
    // further down.
    EXPECT_EQ(untouched.Get(), Rand(random).Get());

    // Either constant may be the larger one. Both ends belong to the range, so 2 and 5 have to
    // turn up along with 3 and 4, and 400 tries leave ample room for four outcomes.
    for (bool swapped : { false, true })
    {
        burst.countCurve.Reset(kMinMaxCurveTwoConstants, swapped ? 2.0f : 5.0f);
        burst.countCurve.SetMinScalar(swapped ? 5.0f : 2.0f);
        std::set<int32_t> seen;
        for (int i = 0; i < 400; ++i)
            seen.insert(EmissionModule::EvaluateBurstCount(random, burst, 0.5f));
        EXPECT_EQ((std::set<int32_t> { 2, 3, 4, 5 }), seen) << swapped;
    }
    // Equal constants still span one whole number, drawn for.
    burst.countCurve.Reset(kMinMaxCurveTwoConstants, 4.0f);
    // Taken after the loop above, which has moved the generator on. One manual draw then has to
    // bring the copy level with it.
    untouched = random;
    EXPECT_EQ(4, EmissionModule::EvaluateBurstCount(random, burst, 0.5f));
    untouched.Get();
    EXPECT_EQ(untouched.Get(), Rand(random).Get());

    // A curve count: the ramp times 10 at 0.35 truncates to 3.
    burst.countCurve.Reset(kMinMaxCurveCurve, 10.0f);
    EXPECT_EQ(3, EmissionModule::EvaluateBurstCount(random, burst, 0.35f));
}

TEST(EmissionModule, BurstTotalsAreNeverNegativeAndSaturate)
{
    // A count curve that dips below zero adds nothing to the total.
    EmissionModule dipping = BurstsOnly({ { 1.0f, 4, 1, 0.01f }, { 1.0f, 1, 1, 0.01f } });
    MinMaxCurve& curve = dipping.GetBurst(1).countCurve;
    curve.Reset(kMinMaxCurveCurve, 10.0f);
    // A flat curve at -1, scaled by 10, asks for -10 particles. Were it added to the other burst's
    // 4, the step would total -6.
    const Keyframe below[2] = { Keyframe(0, -1), Keyframe(1, -1) };
    curve.EditMaxCurve().Assign(below, below + 2);
    // The optimized form is derived from the keys, so it is rebuilt after they are replaced.
    curve.SetOptimized(curve.RebuildOptimizedCurves());
    ParticleEmissionState state = Seeded();
    EXPECT_EQ(4, Emit(dipping, state, 0.9f, 1.1f));

    // Counts past the 32-bit range saturate instead of wrapping.
    EmissionModule huge = BurstsOnly({ { 1.0f, 3e9f, 1, 0.01f }, { 1.0f, 2e9f, 1, 0.01f } });
    ParticleEmissionState big = Seeded();
    EXPECT_EQ(2147483647, Emit(huge, big, 0.9f, 1.1f));

    // A rate too large for any count saturates at the 32-bit limit and carries nothing
    // on; a carried value gone NaN is dropped.
    EmissionModule flood;
    // Over 0.1 seconds this owes 3e25 particles, more than even a 64-bit integer can hold, so the
    // limit has to be applied before the conversion.
    flood.GetRateOverTime().Reset(kMinMaxCurveConstant, 3e26f);
    ParticleEmissionState flooded = Seeded();
    uint64_t rate = 0;
    EXPECT_EQ(4294967295, flood.EmitOverTime(flooded, rate, 1.0f, 1.1f, 5.0f));
    EXPECT_EQ(4294967295u, rate);
    EXPECT_EQ(0.0f, flooded.m_ToEmitAccumulated);
    ParticleEmissionState broken = Seeded();
    broken.m_ToEmitAccumulated = std::numeric_limits<float>::quiet_NaN();
    EmissionModule plain;
    // The default rate owes about one particle in this step, but adding it to NaN gives NaN, so
    // that share is dropped too and the next step starts from 0.
    EXPECT_EQ(0, plain.EmitOverTime(broken, rate, 1.0f, 1.1f, 5.0f));
    EXPECT_EQ(0.0f, broken.m_ToEmitAccumulated);
}

TEST(EmissionModule, StoredFormRoundTripsAndKeepsAtMostEightBursts)
{
    EmissionModule module = BurstsOnly({ { 0.5f, 3, 2, 0.25f }, { 1.5f, 8, 0, 0.5f } });
    module.GetRateOverDistance().Reset(kMinMaxCurveTwoConstants, 4.0f);
    const std::vector<uint8_t> bytes = WriteDirect(module);
    EmissionModule direct;
    EXPECT_EQ(bytes.size(), ReadDirect(direct, bytes));
    EXPECT_EQ(bytes, WriteDirect(direct));
    EmissionModule tree;
    ReadThroughTree(tree, "EmissionModule", GenerateTree(module, "EmissionModule"), bytes);
    EXPECT_EQ(bytes, WriteDirect(tree));
    EXPECT_EQ(2, tree.GetBurstCount());
    EXPECT_EQ(1.5f, tree.GetBurst(1).time);

    struct Case
    {
        int32_t storedCount;
        size_t listLength;
        int32_t expectedCount;
    };
    // The stored count is clamped to 0..8, whatever the list holds: 9 and 12 become 8, and -3
    // becomes 0.
    const Case cases[] = { { 9, 9, 8 }, { 12, 12, 8 }, { -3, 2, 0 }, { 3, 3, 3 } };
    for (const Case& c : cases)
    {
        StoredBursts<ParticleSystemEmissionBurst> stored;
        stored.burstCount = c.storedCount;
        stored.rate = 4.0f;
        for (size_t i = 0; i < c.listLength; ++i)
        {
            ParticleSystemEmissionBurst burst;
            burst.time = float(i);
            burst.repeatInterval = -1.0f;
            stored.bursts.push_back(burst);
        }
        const std::vector<uint8_t> storedBytes = WriteDirect(stored);
        // The direct read follows the fixed layout and the tree read follows the description. Both
        // must consume all the bytes, including list elements beyond the eighth, or fields after
        // the list would be read from the wrong place.
        for (bool throughTree : { false, true })
        {
            EmissionModule read;
            size_t used = 0;
            if (throughTree)
                used = ReadThroughTree(read, "EmissionModule", GenerateTree(stored, "EmissionModule"), storedBytes);
            else
                used = ReadDirect(read, storedBytes);
            EXPECT_EQ(storedBytes.size(), used) << c.listLength;
            EXPECT_EQ(c.expectedCount, read.GetBurstCount()) << c.storedCount;
            EXPECT_EQ(4.0f, read.GetRateOverTime().GetScalar()) << c.listLength;
            // Slots are filled from the list regardless of the count: with a stored count of -3
            // the two listed bursts are still loaded. Slots past the end of the list keep time 0.
            for (size_t i = 0; i < 8; ++i)
                EXPECT_EQ(i < c.listLength ? float(i) : 0.0f, read.GetBurst(int(i)).time) << c.listLength << " " << i;
            EXPECT_EQ(0.0001f, read.GetBurst(0).repeatInterval);
        }
    }
}

TEST(EmissionModule, OlderStoredFormsAreUpgraded)
{
    // Version 2: a distance rate; the bursts from the count ranges.
    OldEmission distance;
    // Reset leaves the minimum at -2 and the next line sets the scalar alone, so the read must
    // raise the minimum to 0 while keeping 6.
    distance.rate.Reset(kMinMaxCurveConstant, -2.0f);
    distance.rate.SetScalar(6.0f);
    const EmissionModule fromDistance = ReadTree(distance);
    EXPECT_EQ(6.0f, fromDistance.GetRateOverDistance().GetScalar());
    EXPECT_EQ(0.0f, fromDistance.GetRateOverDistance().GetMinScalar());
    // The rate over time is set to 0 and does not keep its default of 10, otherwise an upgraded
    // system would emit by both rates.
    EXPECT_EQ(0.0f, fromDistance.GetRateOverTime().GetScalar());
    EXPECT_EQ(0, fromDistance.GetBurstCount());
    // Equal bounds, 4 and 4, collapse to one constant, while 6 and 9 stay two constants with the
    // lower one as minimum.
    EXPECT_EQ(kMinMaxCurveConstant, fromDistance.GetBurst(0).countCurve.GetMode());
    EXPECT_EQ(4.0f, fromDistance.GetBurst(0).countCurve.GetScalar());
    EXPECT_EQ(kMinMaxCurveTwoConstants, fromDistance.GetBurst(1).countCurve.GetMode());
    EXPECT_EQ(6.0f, fromDistance.GetBurst(1).countCurve.GetMinScalar());
    EXPECT_EQ(9.0f, fromDistance.GetBurst(1).countCurve.GetScalar());
    EXPECT_EQ(0.5f, fromDistance.GetBurst(0).time);
    EXPECT_EQ(0.0f, fromDistance.GetBurst(1).time);

    OldEmission time;
    time.type = 0;
    time.rate.Reset(kMinMaxCurveConstant, 12.0f);
    const EmissionModule fromTime = ReadTree(time);
    EXPECT_EQ(12.0f, fromTime.GetRateOverTime().GetScalar());
    EXPECT_EQ(0.0f, fromTime.GetRateOverDistance().GetScalar());

    // Version 1: constant counts from cnt0..cnt3.
    OldEmission first;
    first.version = 1;
    const EmissionModule fromFirst = ReadTree(first);
    EXPECT_EQ(kMinMaxCurveConstant, fromFirst.GetBurst(1).countCurve.GetMode());
    EXPECT_EQ(6.0f, fromFirst.GetBurst(1).countCurve.GetScalar());
    EXPECT_EQ(6.0f, fromFirst.GetBurst(1).countCurve.GetMinScalar());

    // A burst element of its first form: the count range becomes two constants.
    StoredBursts<BurstVersion1> ranges;
    // The count says one burst is in use, yet the second element is upgraded as well and can be
    // checked in its slot.
    ranges.burstCount = 1;
    ranges.bursts.push_back(BurstVersion1());
    BurstVersion1 equal;
    equal.minCount = equal.maxCount = 5;
    ranges.bursts.push_back(equal);
    const EmissionModule fromRanges = ReadTree(ranges);
    EXPECT_EQ(kMinMaxCurveTwoConstants, fromRanges.GetBurst(0).countCurve.GetMode());
    EXPECT_EQ(3.0f, fromRanges.GetBurst(0).countCurve.GetMinScalar());
    EXPECT_EQ(7.0f, fromRanges.GetBurst(0).countCurve.GetScalar());
    EXPECT_EQ(2, fromRanges.GetBurst(0).cycleCount);
    EXPECT_EQ(kMinMaxCurveConstant, fromRanges.GetBurst(1).countCurve.GetMode());
    EXPECT_EQ(5.0f, fromRanges.GetBurst(1).countCurve.GetScalar());
}

TEST(EmissionModule, AnimatedPropertiesByIndex)
{
    dynamic_array<ParticleModuleProperty> properties;
    EmissionModule::RegisterAnimatedProperties(properties);
    ASSERT_EQ(46u, properties.size());
    EXPECT_TRUE(properties[0].isBoolean);
    EXPECT_FALSE(properties[45].isBoolean);
    const char* name = "EmissionModule.m_Bursts.Array.data[3].cycleCount";
    EXPECT_STREQ(name, EmissionModule::GetAnimatedPropertyName(32));
    // The hash is the CRC32 of the full path without its terminating zero, so renaming a field or
    // moving it within the path changes the hash.
    EXPECT_EQ(CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name))), properties[32].nameHash);
    EXPECT_EQ(nullptr, EmissionModule::GetAnimatedPropertyName(46));

    struct Case
    {
        int index;
        float written, readBack;
    };
    // Counts and times are raised to 0, a cycle count loses its fraction (3.7 becomes 3), and the
    // interval has a floor of 0.0001. Index 45 stays within 0..8, as the burst count does. The
    // flag goes by magnitude, so -0.5 turns it on. Index 46 is past the end, so it stores nothing
    // and reads 0.
    const Case cases[] = {
        { 0, 0.0005f, 0.0f },
        { 0, -0.5f, 1.0f },
        { 1, -4.0f, 0.0f },
        { 4, 3.0f, 3.0f },
        { 7, 12.0f, 12.0f },
        { 8, -1.0f, 0.0f },
        { 21, -2.0f, 0.0f },
        { 28, 9.0f, 9.0f },
        { 30, 3.7f, 3.0f },
        { 36, -5.0f, 0.0f },
        { 40, 0.0f, 0.0001f },
        { 45, 9.0f, 8.0f },
        { 45, -2.0f, 0.0f },
        { 46, 5.0f, 0.0f },
    };
    EmissionModule module;
    for (const Case& c : cases)
    {
        module.SetAnimatedProperty(c.index, c.written);
        EXPECT_EQ(c.readBack, module.GetAnimatedProperty(c.index)) << c.index << " " << c.written;
    }
    // The module is shared by the cases above. Index 7 reached the count of burst 1, and the later
    // writes left it alone.
    EXPECT_EQ(12.0f, module.GetBurst(1).countCurve.GetScalar());
}
