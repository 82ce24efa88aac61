#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/Random.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// One burst: count particles at time seconds into the cycle, repeated cycleCount
// times in all (0: without limit) every repeatInterval seconds. Stored version 2;
// version 1 kept the count as minCount and maxCount.
struct ParticleSystemEmissionBurst
{
    explicit ParticleSystemEmissionBurst(MemoryLabel label = kMemParticles);

    float time;
    MinMaxCurve countCurve;
    int32_t cycleCount;
    float repeatInterval;

    static const char* GetTypeString() { return "ParticleSystemEmissionBurst"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer);
    // The stored-value rules: count constants not below 0, time and cycle count not
    // below 0, the interval at least 0.0001.
    void Clamp();
};

// The emission state one system carries between steps, shared by time and distance
// emission: the spacing of the latest continuous emission (1 below 0.0001 particles),
// the fraction of a particle owed to the next step and the emission generator.
struct ParticleEmissionState
{
    float m_ParticleSpacing = 0.0f;
    float m_ToEmitAccumulated = 0.0f;
    Rand m_Random;
};

// How many particles a system spawns each step: a rate over time, a rate over the
// distance the emitter moves and up to eight bursts. Runs inside its system's update
// (any thread) on that system's module and state only; writers from outside sync the
// system's jobs first.
class EmissionModule : public ParticleSystemModule
{
public:
    static constexpr int kMaxBursts = 8;
    static constexpr int kPropertyCount = 46;

    explicit EmissionModule(MemoryLabel label = kMemParticles);

    // Enabled, 10 per second, none by distance, no bursts in use, and every burst at
    // time 0 with 30 particles, one firing and an interval of 0.01.
    void Reset();
    // All eight bursts: time within 0..duration, interval at least 0.01.
    void CheckConsistency(float duration);

    // Particles owed for the cycle interval t0..t1 (t1 < t0: the cycle wrapped); the
    // part owed to the rate over time goes to rateCount, the rest are bursts. Never
    // negative: each firing counts at least 0 and a segment's bursts saturate at the
    // 32-bit limit.
    int64_t EmitOverTime(ParticleEmissionState& state, uint64_t& rateCount, float t0, float t1, float duration) const;
    // Particles owed to the rate over distance for a step of dt seconds at that
    // emitter velocity; t1 gives the curve's time. Scalar 0: no draw, state untouched.
    uint64_t EmitOverDistance(ParticleEmissionState& state, const Vector3f& velocity, float t0, float t1, float dt, float duration) const;
    // Whether the carried fraction that EmitOverTime and EmitOverDistance (with the
    // emitter still) leave behind depends on the times alone: no rate reads a draw.
    bool CarryNeedsNoDraws() const;
    // With CarryNeedsNoDraws: the carried fraction after the steps of `step` seconds
    // from start while end > current + 0.0001, each over the cycle times
    // fmod(current) .. fmod(current + step), exactly as EmitOverTime followed by a still
    // EmitOverDistance leave it, without the draws, the bursts or the spacing.
    void CarryOverSteps(ParticleEmissionState& state, float start, float end, float step, float duration) const;
    // The particles of one firing at normalised time u; float counts truncate toward
    // zero and saturate at the 32-bit range.
    static int32_t EvaluateBurstCount(Rand& random, const ParticleSystemEmissionBurst& burst, float u);

    // The animated properties: their names by index, the table to register, and the
    // reads and writes (the caller syncs the system's jobs before writing).
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    MinMaxCurve& GetRateOverTime() { return m_RateOverTime; }
    const MinMaxCurve& GetRateOverTime() const { return m_RateOverTime; }
    MinMaxCurve& GetRateOverDistance() { return m_RateOverDistance; }
    const MinMaxCurve& GetRateOverDistance() const { return m_RateOverDistance; }
    int32_t GetBurstCount() const { return m_BurstCount; }
    // Clamped to 0..8.
    void SetBurstCount(int32_t count);
    ParticleSystemEmissionBurst& GetBurst(int index) { return m_Bursts[index]; }
    const ParticleSystemEmissionBurst& GetBurst(int index) const { return m_Bursts[index]; }

    static const char* GetTypeString() { return "EmissionModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    // Bursts firing in one segment a..b evaluated at u.
    int64_t SegmentBursts(Rand& random, float a, float b, float u, bool repeats) const;
    template<typename TransferFunction>
    void TransferBursts(TransferFunction& transfer);
    template<typename TransferFunction>
    void UpgradeOldVersions(TransferFunction& transfer);

    MemoryLabel m_Label;
    MinMaxCurve m_RateOverTime;
    MinMaxCurve m_RateOverDistance;
    int32_t m_BurstCount;
    ParticleSystemEmissionBurst m_Bursts[kMaxBursts];
};

// max(curve at time / duration with r, 0) x interval.
float EvaluateEmissionAmount(const MinMaxCurve& curve, float duration, float time, float interval, float r);

// A curve's constants raised to 0 and its optimized form rebuilt: the rule of every
// count and rate.
void ClampCurveNotNegative(MinMaxCurve& curve);

template<typename TransferFunction>
void ParticleSystemEmissionBurst::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(time, "time");
    bool countsStored = false;
    if constexpr (TransferFunction::IsSafeReading())
        countsStored = transfer.IsVersionAtMost(1);
    if (countsStored)
    {
        uint32_t minCount = 0;
        uint32_t maxCount = 0;
        transfer.Transfer(minCount, "minCount");
        transfer.Transfer(maxCount, "maxCount");
        if (minCount == maxCount)
        {
            countCurve.Reset(kMinMaxCurveConstant, float(maxCount));
        }
        else
        {
            countCurve.Reset(kMinMaxCurveTwoConstants, float(maxCount));
            countCurve.SetMinScalar(float(minCount));
        }
    }
    else
    {
        transfer.Transfer(countCurve, "countCurve");
    }
    transfer.Transfer(cycleCount, "cycleCount");
    transfer.Transfer(repeatInterval, "repeatInterval");
    Clamp();
}

template<typename TransferFunction>
void EmissionModule::TransferBursts(TransferFunction& transfer)
{
    // The stored list goes through a temporary holding copies of the bursts, so that
    // a stored element's absent fields keep the burst's values. Only the first eight
    // stored bursts are kept; the rest are read and dropped.
    dynamic_array<ParticleSystemEmissionBurst> list(kMemTempAlloc);
    const size_t written = TransferFunction::IsReading() ? size_t(kMaxBursts) : size_t(m_BurstCount);
    list.reserve(written);
    for (size_t i = 0; i < written; ++i)
        list.push_back(m_Bursts[i]);
    transfer.Transfer(list, "m_Bursts");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        const size_t kept = list.size() < size_t(kMaxBursts) ? list.size() : size_t(kMaxBursts);
        for (size_t i = 0; i < kept; ++i)
            m_Bursts[i] = list[i];
    }
    else if constexpr (!TransferFunction::IsWriting() && !TransferFunction::IsGeneratingTypeTree())
    {
        // The reference remap: the bursts in use get the storage and clamps of a read.
        for (int i = 0; i < m_BurstCount; ++i)
        {
            m_Bursts[i].countCurve.Transfer(transfer);
            m_Bursts[i].Clamp();
        }
    }
}

template<typename TransferFunction>
void EmissionModule::UpgradeOldVersions(TransferFunction& transfer)
{
    if (transfer.IsVersionAtMost(2))
    {
        // One rate whose type said whether it counted time or distance.
        int32_t type = 0;
        MinMaxCurve rate(m_Label);
        transfer.Transfer(type, "m_Type");
        transfer.Transfer(rate, "rate");
        if (type == 0)
        {
            m_RateOverTime = rate;
            ClampCurveNotNegative(m_RateOverTime);
            m_RateOverDistance.Reset(kMinMaxCurveConstant, 0.0f);
        }
        else
        {
            m_RateOverDistance = rate;
            ClampCurveNotNegative(m_RateOverDistance);
            m_RateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
            m_BurstCount = 0;
        }
    }
    static const char* const kCountNames[4] = { "cnt0", "cnt1", "cnt2", "cnt3" };
    if (transfer.IsVersionAtMost(3))
    {
        // Four bursts stored as count ranges and times.
        static const char* const kMaxNames[4] = { "cntmax0", "cntmax1", "cntmax2", "cntmax3" };
        static const char* const kTimeNames[4] = { "time0", "time1", "time2", "time3" };
        int32_t counts[4] = {};
        int32_t maxCounts[4] = {};
        float times[4] = {};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(counts[i], kCountNames[i]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(maxCounts[i], kMaxNames[i]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(times[i], kTimeNames[i]);
        for (int i = 0; i < 4; ++i)
        {
            MinMaxCurve& curve = m_Bursts[i].countCurve;
            if (counts[i] == maxCounts[i])
            {
                curve.Reset(kMinMaxCurveConstant, float(counts[i]));
            }
            else
            {
                curve.Reset(kMinMaxCurveTwoConstants, float(maxCounts[i]));
                curve.SetMinScalar(float(counts[i]));
            }
            ClampCurveNotNegative(curve);
            m_Bursts[i].time = times[i] < 0.0f ? 0.0f : times[i];
        }
    }
    if (transfer.IsVersionAtMost(1))
    {
        for (int i = 0; i < 4; ++i)
        {
            int32_t count = 0;
            transfer.Transfer(count, kCountNames[i]);
            m_Bursts[i].countCurve.Reset(kMinMaxCurveConstant, float(count));
            ClampCurveNotNegative(m_Bursts[i].countCurve);
        }
    }
}

template<typename TransferFunction>
void EmissionModule::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(4);
    TransferEnabled(transfer);
    transfer.Transfer(m_RateOverTime, "rateOverTime");
    ClampCurveNotNegative(m_RateOverTime);
    transfer.Transfer(m_RateOverDistance, "rateOverDistance");
    ClampCurveNotNegative(m_RateOverDistance);
    transfer.Transfer(m_BurstCount, "m_BurstCount");
    SetBurstCount(m_BurstCount);
    transfer.Align();
    TransferBursts(transfer);
    if constexpr (TransferFunction::IsSafeReading())
        UpgradeOldVersions(transfer);
}
