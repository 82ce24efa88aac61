/*
 * Turns load, start-up and frame timings into the JSON members of the performance events. The two
 * time events are plain records that write their base members first. FrameTimeStats is an
 * accumulator: AddFrame folds in one frame without storing it, WriteTo writes the figures of the
 * window so far, and Reset opens the next window, so a caller has to write before it resets.
 */
#include "Modules/services/performance/PerformanceEvents.h"

#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <string>

namespace
{
// 2.5 ms gives 2500000. Zero, negative and NaN input fail the comparison and give 0, because
// converting a negative float to an unsigned type is undefined.
uint64_t ToNanoseconds(float milliseconds)
{
    const float nanoseconds = milliseconds * 1000000.0f;
    return nanoseconds > 0.0f ? uint64_t(nanoseconds) : 0;
}

uint64_t TruncateToUnsigned(float value)
{
    return value > 0.0f ? uint64_t(value) : 0;
}

void WriteIfSet(JSONWriteTransfer& writer, uint64_t value, const char* name)
{
    if (value != 0)
        writer.Transfer(value, name);
}
} // namespace

void SceneLoadingTimeEvent::SetTimes(float backgroundMs, float integrateMs, float timeSlicedIntegrateMs, float totalMs)
{
    backgroundTime = ToNanoseconds(backgroundMs);
    integrateTime = ToNanoseconds(integrateMs);
    tsIntegrateTime = ToNanoseconds(timeSlicedIntegrateMs);
    totalTime = ToNanoseconds(totalMs);
}

void SceneLoadingTimeEvent::Serialize(JSONWriteTransfer& writer)
{
    ServiceEvent::Serialize(writer);
    writer.Transfer(sceneName, "scene_name");
    writer.Transfer(sceneIndex, "scene_index");
    writer.Transfer(backgroundTime, "background_time");
    writer.Transfer(integrateTime, "integrate_time");
    writer.Transfer(tsIntegrateTime, "ts_integrate_time");
    writer.Transfer(totalTime, "total_time");
}

void StartupTimeEvent::Serialize(JSONWriteTransfer& writer)
{
    ServiceEvent::Serialize(writer);
    WriteIfSet(writer, gfxDone, "gfx_done");
    WriteIfSet(writer, assembliesDone, "assemblies_done");
    WriteIfSet(writer, domainDone, "domain_done");
    WriteIfSet(writer, firstScene, "first_scene");
    WriteIfSet(writer, sceneInit, "scene_init");
    WriteIfSet(writer, sceneDone, "scene_done");
}

// The bounds come out as 0, 5 to 60, then 70 to 170: 24 values, with the largest int32_t as the
// 25th. The minimum starts at FLT_MAX so that the first frame replaces it.
FrameTimeStats::FrameTimeStats() : m_MinFrameTime(FLT_MAX), m_MaxFrameTime(FLT_MIN)
{
    // Every 5 frames up to 60, then every 10; the last bucket takes the rest.
    int32_t bound = 0;
    while (m_BucketBounds.size() + 1 < kBucketCount)
    {
        m_BucketBounds.push_back(bound);
        bound += bound < 60 ? 5 : 10;
    }
    m_BucketBounds.push_back(2147483647);
    m_BucketCounts.resize_initialized(kBucketCount, 0);
}

void FrameTimeStats::AddFrame(float dt, int32_t targetFrameRate, float drawCalls, float batches)
{
    m_TimeSinceReset += dt;
    // 1 - 0.9 in single precision, not 0.1.
    const float kKeep = 0.9f;
    const float kTake = 1.0f - kKeep;
    m_DrawCallsAvg = kKeep * m_DrawCallsAvg + kTake * drawCalls;
    m_BatchesAvg = kKeep * m_BatchesAvg + kTake * batches;
    ++m_TotalFrames;
    ++m_FramesSinceReset;
    // At a target of 60 the limit is about 16.7 ms, so a 20 ms frame is long.
    if (targetFrameRate > 0 && dt > 1.0f / float(targetFrameRate))
    {
        ++m_TotalLongFrames;
        ++m_LongFramesSinceReset;
    }
    ++m_FramesInPeriod;
    m_MinFrameTime = std::min(dt, m_MinFrameTime);
    m_MaxFrameTime = std::max(dt, m_MaxFrameTime);
    const float old = m_MeanFrameTime;
    // Welford's running mean; the counter was raised above, so the divisor is at least 1. Frames
    // of 0.01 and 0.03 s give a mean of 0.02, and m_M2 grows by 0.01 * 0.02 = 0.0002.
    m_MeanFrameTime = old + (dt - old) / float(m_FramesSinceReset);
    m_M2 += (dt - m_MeanFrameTime) * (dt - old);
    m_PeriodTime += dt;
    if (m_PeriodTime >= m_PeriodLength)
    {
        size_t bucket = 0;
        // Stops at the first bound not below the count: 58 frames pass 55 and land in the bucket
        // of 60.
        while (bucket + 1 < m_BucketBounds.size() && m_BucketBounds[bucket] < m_FramesInPeriod)
            ++bucket;
        ++m_BucketCounts[bucket];
        // Keeps only the part of a period left over. A single 2.3 s frame from an empty period
        // counts in one bucket and carries 0.3 s on.
        m_PeriodTime = std::fmod(m_PeriodTime, m_PeriodLength);
        m_FramesInPeriod = 0;
    }
}

// Starts a new window; the two total counters and the bucket bounds carry on.
void FrameTimeStats::Reset()
{
    m_DrawCallsAvg = m_BatchesAvg = 0.0f;
    m_FramesSinceReset = m_LongFramesSinceReset = 0;
    m_TimeSinceReset = m_MeanFrameTime = m_M2 = m_PeriodTime = 0.0f;
    m_MinFrameTime = FLT_MAX;
    m_MaxFrameTime = FLT_MIN;
    m_FramesInPeriod = 0;
    std::fill(m_BucketCounts.begin(), m_BucketCounts.end(), 0);
}

void FrameTimeStats::WriteTo(JSONWriteTransfer& payload, int32_t targetFrameRate) const
{
    int32_t target = targetFrameRate < 0 ? 0 : targetFrameRate;
    payload.Transfer(target, "target_frame_rate");
    int32_t counters[] = {m_TotalFrames, m_TotalLongFrames, m_FramesSinceReset, m_LongFramesSinceReset};
    payload.Transfer(counters[0], "total_frames");
    payload.Transfer(counters[1], "total_long_frames");
    payload.Transfer(counters[2], "frames_since_reset");
    payload.Transfer(counters[3], "long_frames_since_reset");
    uint64_t timeSinceReset = TruncateToUnsigned(1000.0f * m_TimeSinceReset);
    payload.Transfer(timeSinceReset, "time_since_reset_dtms");
    uint64_t mean = TruncateToUnsigned(1000.0f * m_MeanFrameTime);
    payload.Transfer(mean, "mean_dtms");
    const int32_t n = m_FramesSinceReset;
    // Without a frame the minimum is still FLT_MAX, which would overflow when scaled and
    // converted, so 0 is written.
    uint64_t minimum = n >= 1 ? TruncateToUnsigned(1000.0f * m_MinFrameTime) : 0;
    uint64_t maximum = n >= 1 ? TruncateToUnsigned(1000.0f * m_MaxFrameTime) : 0;
    payload.Transfer(minimum, "min_dtms");
    payload.Transfer(maximum, "max_dtms");
    // Sample variance. With two frames the divisor would be 1, and with fewer the sum is 0, so
    // dividing matters only from three on.
    uint64_t variance = TruncateToUnsigned(n >= 3 ? 1000.0f * m_M2 / float(n - 1) : 1000.0f * m_M2);
    payload.Transfer(variance, "variance_dtms");
    uint64_t drawCalls = TruncateToUnsigned(m_DrawCallsAvg);
    uint64_t batches = TruncateToUnsigned(m_BatchesAvg);
    payload.Transfer(drawCalls, "draw_calls");
    payload.Transfer(batches, "batches");
    // Byte order of the bounds as text: "100" before "20".
    std::map<std::string, int32_t> buckets;
    for (size_t i = 0; i < m_BucketCounts.size(); ++i)
    {
        if (m_BucketCounts[i] != 0)
            buckets[FormatString("%d", m_BucketBounds[i]).c_str()] = m_BucketCounts[i];
    }
    payload.TransferWith("frame_count_by_second", 0, [&] {
        for (auto& bucket : buckets)
            payload.Transfer(bucket.second, bucket.first.c_str());
    });
}
