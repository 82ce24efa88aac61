/*
 * Works out how many particles a system owes for a step, from a rate over time, a rate over
 * distance and a set of bursts. Both rates feed Accumulate, which pays out whole particles and
 * carries the fraction in the shared emission state, while burst counts are added without passing
 * through the carry. Random draws come from one generator in that state, so their number and order
 * are part of the result. CarryOverSteps replays only the carry over many steps and must match
 * EmitOverTime to the last bit. The remaining code clamps settings and maps them to animated
 * property indices.
 */
#include "Modules/particles/modules/EmissionModule.h"

#include "Runtime/utilities/CRC32.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// A random fraction in [0, 1] from one draw: the low 23 bits over 8388607.
inline float RandomFraction(Rand& random)
{
    // Integers up to 8388607 are exact in float, so both ends, 0 and 1, can come out.
    return float(random.Get() & 0x7FFFFF) / 8388607.0f;
}

// Truncation toward zero, saturating at the 32-bit range (NaN gives 0).
inline int32_t SaturatingTruncate(float value)
{
    if (!(value == value))
        return 0;
    // 2147483648 is exact in float while the largest int32 is not, so the test uses >=. Converting
    // a float outside the range would be undefined behaviour.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// std::fmod(x, cycle) without the library call where that is exact: the remainder of a
// float is always a float, and below 2^28 cycles the whole cycles and the difference
// are exact in double.
inline float CycleRemainder(float x, float cycle)
{
    if (x >= 0.0f && x < cycle)
        return x;
    // The comparisons are negated so that NaN also takes the library path. Under 2^28 cycles, the
    // quotient times a 24-bit cycle fits the 53 bits of a double.
    if (!(x >= 0.0f) || !(cycle > 0.0f) || !(x < cycle * 268435456.0f))
        return std::fmod(x, cycle);
    const double c = cycle;
    const double q = std::floor(double(x) / c);
    double r = double(x) - q * c;
    // The division rounds, so its floor can be one cycle off when x lies next to a multiple; one
    // correction brings r back into range.
    if (r < 0.0)
        r += c;
    else if (r >= c)
        r -= c;
    return float(r);
}

// Adds amount to the carried fraction and takes the whole particles out of it.
uint64_t Accumulate(ParticleEmissionState& state, float amount)
{
    // With 0.4 carried and an amount of 2.8 the sum is 3.2: 3 particles leave, 0.2 stays, and the
    // spacing becomes 1 / 2.8.
    state.m_ToEmitAccumulated += amount;
    const float whole = std::floor(state.m_ToEmitAccumulated);
    // Counts past the 32-bit range saturate, and a carried value no step could ever
    // work off (or NaN) is dropped rather than converted out of range.
    constexpr float kLimit = 4294967295.0f;
    // Written as a negation so that NaN enters too; the return below then gives 0 for NaN and the
    // 32-bit maximum for a huge sum.
    if (!(whole < kLimit))
    {
        state.m_ToEmitAccumulated = 0.0f;
        state.m_ParticleSpacing = amount >= 0.0001f ? 1.0f / amount : 1.0f;
        return whole >= kLimit ? uint64_t(std::numeric_limits<uint32_t>::max()) : 0;
    }
    const uint64_t count = whole > 0.0f ? uint64_t(whole) : 0;
    state.m_ToEmitAccumulated -= float(count);
    // The spacing follows this step's amount, not the count paid out; the 0.0001 threshold keeps
    // the division away from zero.
    state.m_ParticleSpacing = amount >= 0.0001f ? 1.0f / amount : 1.0f;
    return count;
}

// The names of the 46 animated properties, built once.
struct PropertyNames
{
    char names[EmissionModule::kPropertyCount][80];

    PropertyNames()
    {
        const char* const fixed[5] = { "EmissionModule.enabled", "EmissionModule.rateOverTime.scalar", "EmissionModule.rateOverTime.minScalar",
            "EmissionModule.rateOverDistance.scalar", "EmissionModule.rateOverDistance.minScalar" };
        for (int i = 0; i < 5; ++i)
            std::snprintf(names[i], sizeof(names[i]), "%s", fixed[i]);
        // Counts are interleaved in pairs, while times, cycle counts and intervals form runs of
        // eight. Burst 3 therefore owns indices 11, 12, 24, 32 and 40, which the getter and setter
        // undo with the same bases.
        for (int k = 0; k < EmissionModule::kMaxBursts; ++k)
        {
            std::snprintf(names[5 + 2 * k], sizeof(names[0]), "EmissionModule.m_Bursts.Array.data[%d].countCurve.scalar", k);
            std::snprintf(names[6 + 2 * k], sizeof(names[0]), "EmissionModule.m_Bursts.Array.data[%d].countCurve.minScalar", k);
            std::snprintf(names[21 + k], sizeof(names[0]), "EmissionModule.m_Bursts.Array.data[%d].time", k);
            std::snprintf(names[29 + k], sizeof(names[0]), "EmissionModule.m_Bursts.Array.data[%d].cycleCount", k);
            std::snprintf(names[37 + k], sizeof(names[0]), "EmissionModule.m_Bursts.Array.data[%d].repeatInterval", k);
        }
        std::snprintf(names[45], sizeof(names[0]), "%s", "EmissionModule.m_BurstCount");
    }
};

const PropertyNames& GetPropertyNames()
{
    // A local static is built on first use, even with several threads calling, and lives until
    // exit, so name pointers handed out stay valid.
    static const PropertyNames names;
    return names;
}
}

void ClampCurveNotNegative(MinMaxCurve& curve)
{
    if (curve.GetScalar() < 0.0f)
        curve.SetScalar(0.0f);
    if (curve.GetMinScalar() < 0.0f)
        curve.SetMinScalar(0.0f);
    // The rebuild comes last so that the optimized form sees the clamped constants. Keys are not
    // touched here, which is why evaluation still has to cut negative values to 0.
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}

float EvaluateEmissionAmount(const MinMaxCurve& curve, float duration, float time, float interval, float r)
{
    const float value = EvaluateMinMaxCurve(curve, time / duration, r);
    return (value > 0.0f ? value : 0.0f) * interval;
}

ParticleSystemEmissionBurst::ParticleSystemEmissionBurst(MemoryLabel label)
    : time(0.0f)
    , countCurve(label)
    , cycleCount(1)
    , repeatInterval(0.01f)
{
    countCurve.Reset(kMinMaxCurveConstant, 30.0f);
}

void ParticleSystemEmissionBurst::Clamp()
{
    ClampCurveNotNegative(countCurve);
    time = time < 0.0f ? 0.0f : time;
    cycleCount = cycleCount < 0 ? 0 : cycleCount;
    // SegmentBursts divides by the interval, so it must stay above 0.
    repeatInterval = repeatInterval < 0.0001f ? 0.0001f : repeatInterval;
}

EmissionModule::EmissionModule(MemoryLabel label)
    : ParticleSystemModule(true)
    , m_Label(label)
    , m_RateOverTime(label)
    , m_RateOverDistance(label)
    , m_BurstCount(0)
    , m_Bursts { ParticleSystemEmissionBurst(label), ParticleSystemEmissionBurst(label), ParticleSystemEmissionBurst(label),
        ParticleSystemEmissionBurst(label), ParticleSystemEmissionBurst(label), ParticleSystemEmissionBurst(label),
        ParticleSystemEmissionBurst(label), ParticleSystemEmissionBurst(label) }
{
    Reset();
}

void EmissionModule::Reset()
{
    SetEnabled(true);
    m_RateOverTime.Reset(kMinMaxCurveConstant, 10.0f);
    m_RateOverDistance.Reset(kMinMaxCurveConstant, 0.0f);
    m_BurstCount = 0;
    for (ParticleSystemEmissionBurst& burst : m_Bursts)
    {
        burst.time = 0.0f;
        burst.countCurve.Reset(kMinMaxCurveConstant, 30.0f);
        burst.cycleCount = 1;
        burst.repeatInterval = 0.01f;
    }
}

void EmissionModule::CheckConsistency(float duration)
{
    // Covers bursts beyond m_BurstCount as well, so raising the count later brings in bursts that
    // already obey the limits.
    for (ParticleSystemEmissionBurst& burst : m_Bursts)
    {
        if (burst.time < 0.0f)
            burst.time = 0.0f;
        else
            burst.time = std::fmin(burst.time, duration) < 0.0f ? 0.0f : std::fmin(burst.time, duration);
        if (burst.repeatInterval < 0.01f)
            burst.repeatInterval = 0.01f;
    }
}

void EmissionModule::SetBurstCount(int32_t count)
{
    // Loops over m_Bursts rely on this bound.
    m_BurstCount = count < 0 ? 0 : (count > kMaxBursts ? kMaxBursts : count);
}

int32_t EmissionModule::EvaluateBurstCount(Rand& random, const ParticleSystemEmissionBurst& burst, float u)
{
    const MinMaxCurve& curve = burst.countCurve;
    switch (curve.GetMode())
    {
        case kMinMaxCurveConstant:
            // A constant takes no draw, so changing a burst's mode shifts the random values of
            // everything drawn after it.
            return SaturatingTruncate(curve.GetScalar());
        case kMinMaxCurveTwoConstants:
        {
            // Both ends can be drawn: constants 2 and 5 give lo 2 and hi 6, and draw % 4 adds 0 to
            // 3. The 64-bit type leaves room for the + 1 when the upper constant saturates.
            const int64_t lo = SaturatingTruncate(std::fmin(curve.GetScalar(), curve.GetMinScalar()));
            const int64_t hi = int64_t(SaturatingTruncate(std::fmax(curve.GetScalar(), curve.GetMinScalar()))) + 1;
            if (lo >= hi)
                return int32_t(lo);
            const uint64_t draw = random.Get();
            return int32_t(lo + int64_t(draw % uint64_t(hi - lo)));
        }
        default:
            return SaturatingTruncate(EvaluateMinMaxCurve(curve, u, RandomFraction(random)));
    }
}

int64_t EmissionModule::SegmentBursts(Rand& random, float a, float b, float u, bool repeats) const
{
    int64_t sum = 0;
    for (int i = 0; i < m_BurstCount; ++i)
    {
        const ParticleSystemEmissionBurst& burst = m_Bursts[i];
        // The half-open range makes a burst on the border of two steps fire only in the later one.
        bool fires = a <= burst.time && burst.time < b;
        if (!fires && repeats && burst.cycleCount != 1 && burst.time < a)
        {
            // k0 and k1 are the repeats elapsed at a and b, and a firing lies between them when
            // their floors differ. With time 1 and interval 0.5, the segment 1.4 to 1.6 gives 0.8
            // and 1.2, so the second firing happens. With a cycleCount of 3 the last firing is at
            // k = 2, so k0 must be below 2. A repeat exactly at b counts now and not in the next
            // step, where it is k0.
            const float k0 = (a - burst.time) / burst.repeatInterval;
            const float k1 = (b - burst.time) / burst.repeatInterval;
            fires = (burst.cycleCount == 0 || k0 < float(burst.cycleCount - 1)) && std::floor(k0) < std::floor(k1);
        }
        if (!fires)
            continue;
        // A curve may dip below zero: such a firing adds nothing.
        const int32_t count = EvaluateBurstCount(random, burst, u);
        sum += count > 0 ? count : 0;
    }
    // Summing in 64 bits lets eight saturated counts add up before the total is cut.
    return sum < std::numeric_limits<int32_t>::max() ? sum : std::numeric_limits<int32_t>::max();
}

int64_t EmissionModule::EmitOverTime(ParticleEmissionState& state, uint64_t& rateCount, float t0, float t1, float duration) const
{
    // Drawn even when the rate is 0 or constant, and before any burst draws; skipping or moving it
    // would change every later random value of the system.
    const float r = RandomFraction(state.m_Random);
    const float a = t0 > 0.0f ? t0 : 0.0f;
    const float b = t1 > 0.0f ? t1 : 0.0f;
    float amount = 0.0f;
    if (m_RateOverTime.GetScalar() > 0.0f)
    {
        // When the cycle wrapped, the amount has two parts. With a duration of 5, t0 4.9 and t1
        // 0.1, the new cycle gives 0.1 s at its rate and the old one 0.1 s at the rate of its end:
        // together 2 particles at 10 per second.
        if (a <= b)
            amount = EvaluateEmissionAmount(m_RateOverTime, duration, b, b - a, r);
        else
            amount = EvaluateEmissionAmount(m_RateOverTime, duration, b, b, r) + EvaluateEmissionAmount(m_RateOverTime, duration, duration, duration - a, r);
    }
    int64_t bursts = 0;
    if (a <= b)
    {
        bursts = SegmentBursts(state.m_Random, a, b, b / duration, true);
    }
    else
    {
        // CheckConsistency allows a burst time equal to the duration, which a half-open range
        // ending there would miss; the small extension includes it. The new cycle's segment is
        // counted first, which fixes the order of the draws.
        const float end = duration + 0.0001f;
        bursts = SegmentBursts(state.m_Random, 0.0f, b, b / duration, true);
        bursts += SegmentBursts(state.m_Random, a, end, end / duration, false);
    }
    // Called even for an amount of 0, so the spacing is refreshed in every step.
    rateCount = Accumulate(state, amount);
    return int64_t(rateCount) + bursts;
}

bool EmissionModule::CarryNeedsNoDraws() const
{
    // A rate that is not above 0 adds nothing; a constant one ignores its draw. A still
    // emitter's distance rate adds 0 unless its value is not finite.
    const bool timeRate = !(m_RateOverTime.GetScalar() > 0.0f) || m_RateOverTime.GetMode() == kMinMaxCurveConstant;
    // A value that is not finite, times a still emitter's speed of 0, gives NaN, and Accumulate
    // would then drop the carry; hence the finite test.
    const float distance = m_RateOverDistance.GetScalar();
    const bool distanceRate = distance == 0.0f || (m_RateOverDistance.GetMode() == kMinMaxCurveConstant && std::isfinite(distance));
    return timeRate && distanceRate;
}

void EmissionModule::CarryOverSteps(ParticleEmissionState& state, float start, float end, float step, float duration) const
{
    const float value = m_RateOverTime.GetScalar();
    // An amount of 0 leaves a carried fraction in [0, 1) as it is.
    if (!(value > 0.0f))
        return;
    float carried = state.m_ToEmitAccumulated;
    // The tolerance stops rounding in the repeated additions from adding a sliver of a step at the
    // end. The times have to come from the same additions as the real steps, since start + n *
    // step may round differently.
    for (float current = start; end > current + 0.0001f; current += step)
    {
        const float t0 = CycleRemainder(current, duration);
        const float t1 = CycleRemainder(current + step, duration);
        const float a = t0 > 0.0f ? t0 : 0.0f;
        const float b = t1 > 0.0f ? t1 : 0.0f;
        // The same two-part split as in EmitOverTime, with the operations in the same order so
        // that rounding agrees.
        const float amount = a <= b ? value * (b - a) : value * b + value * (duration - a);
        const float sum = carried + amount;
        // Below 2^22, adding 2^23 lands where floats are exactly 1 apart, so the addition itself
        // rounds to a whole number. Amounts or carries outside these bounds go through Accumulate.
        if (amount >= 0.0f && amount < 4194304.0f && carried >= 0.0f && carried < 1.0f)
        {
            // The whole particles leave exactly as Accumulate takes them, with the floor
            // of the amount (off the carried chain: below 2^23 the nearest integer, one
            // less when that is above) in place of the sum's: the sum lies within two
            // of it, and the differences are exact, so the fraction is the same float.
            float whole = (amount + 8388608.0f) - 8388608.0f;
            whole = whole > amount ? whole - 1.0f : whole;
            // With 0.4 carried and an amount of 2.8, the nearest integer 3 is lowered to 2, the
            // sum 3.2 leaves 1.2 above it, and 0.2 is carried, as in Accumulate. The 2.0 case
            // covers a sum that rounds up to the limit.
            const float above = sum - whole;
            carried = above >= 2.0f ? above - 2.0f : (above >= 1.0f ? above - 1.0f : above);
        }
        else
        {
            state.m_ToEmitAccumulated = carried;
            Accumulate(state, amount);
            carried = state.m_ToEmitAccumulated;
        }
    }
    state.m_ToEmitAccumulated = carried;
}

uint64_t EmissionModule::EmitOverDistance(ParticleEmissionState& state, const Vector3f& velocity, float t0, float t1, float dt, float duration) const
{
    (void)t0;
    if (m_RateOverDistance.GetScalar() == 0.0f)
        return 0;
    const float r = RandomFraction(state.m_Random);
    const float value = EvaluateMinMaxCurve(m_RateOverDistance, t1 / duration, r);
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    // Time and distance share one carry, so half a particle from each makes a whole one. The
    // spacing is overwritten here, so after both calls it describes the distance emission, unless
    // the scalar was 0. A step of 0.02 s at rate 5 and speed 10 adds 1.
    return Accumulate(state, dt * (value > 0.0f ? value : 0.0f) * speed);
}

const char* EmissionModule::GetAnimatedPropertyName(int index)
{
    if (index < 0 || index >= kPropertyCount)
        return nullptr;
    return GetPropertyNames().names[index];
}

void EmissionModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < kPropertyCount; ++i)
    {
        const char* name = GetAnimatedPropertyName(i);
        // The hash covers the characters without the terminating zero, so a lookup by hash must
        // leave it out too.
        const uint32_t hash = CRC32End(CRC32Update(CRC32Begin(), name, std::strlen(name)));
        out.push_back(ParticleModuleProperty { hash, i, i == 0 });
    }
}

float EmissionModule::GetAnimatedProperty(int index) const
{
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    if (index >= 1 && index <= 4)
    {
        const MinMaxCurve& curve = index <= 2 ? m_RateOverTime : m_RateOverDistance;
        return (index % 2) == 1 ? curve.GetScalar() : curve.GetMinScalar();
    }
    // Odd indices are scalars and even ones minimums: 12 gives burst (12 - 5) / 2 = 3 and its
    // minScalar.
    if (index >= 5 && index <= 20)
    {
        const MinMaxCurve& curve = m_Bursts[(index - 5) / 2].countCurve;
        return (index % 2) == 1 ? curve.GetScalar() : curve.GetMinScalar();
    }
    if (index >= 21 && index <= 28)
        return m_Bursts[index - 21].time;
    if (index >= 29 && index <= 36)
        return float(m_Bursts[index - 29].cycleCount);
    if (index >= 37 && index <= 44)
        return m_Bursts[index - 37].repeatInterval;
    if (index == 45)
        return float(m_BurstCount);
    return 0.0f;
}

void EmissionModule::SetAnimatedProperty(int index, float value)
{
    const auto setCurve = [value](MinMaxCurve& curve, bool scalar) {
        if (scalar)
            curve.SetScalar(value);
        else
            curve.SetMinScalar(value);
        // Clamping after every write also refreshes the optimized curve, which would otherwise
        // keep the old constant.
        ClampCurveNotNegative(curve);
    };
    if (index == 0)
        SetEnabled(value > 0.001f || value < -0.001f);
    else if (index >= 1 && index <= 4)
        setCurve(index <= 2 ? m_RateOverTime : m_RateOverDistance, (index % 2) == 1);
    else if (index >= 5 && index <= 20)
        setCurve(m_Bursts[(index - 5) / 2].countCurve, (index % 2) == 1);
    else if (index >= 21 && index <= 28)
        m_Bursts[index - 21].time = value > 0.0f ? value : 0.0f;
    else if (index >= 29 && index <= 36)
    {
        // Fractions are cut, so 2.9 becomes 2. Anything below 1 ends as 0, which SegmentBursts
        // reads as repeating without limit.
        const int32_t count = SaturatingTruncate(value);
        m_Bursts[index - 29].cycleCount = count > 0 ? count : 0;
    }
    else if (index >= 37 && index <= 44)
        m_Bursts[index - 37].repeatInterval = value > 0.0001f ? value : 0.0001f;
    else if (index == 45)
        SetBurstCount(SaturatingTruncate(value));
}
