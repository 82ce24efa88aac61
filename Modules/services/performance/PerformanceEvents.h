#pragma once

#include "Modules/web/cloud/ServiceEvent.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// One completed scene load of a build-list scene ("sceneLoadingTime"); times in
// nanoseconds.
class SceneLoadingTimeEvent : public ServiceEvent
{
public:
    SceneLoadingTimeEvent() : ServiceEvent("sceneLoadingTime", 0) {}
    // From the load's milliseconds (single precision, truncated).
    void SetTimes(float backgroundMs, float integrateMs, float timeSlicedIntegrateMs, float totalMs);
    void Serialize(JSONWriteTransfer& writer) override;

    EngineString sceneName;
    int32_t sceneIndex = 0;
    uint64_t backgroundTime = 0;
    uint64_t integrateTime = 0;
    uint64_t tsIntegrateTime = 0;
    uint64_t totalTime = 0;
};

// The start-up milestones in microseconds since start-up ("startupTime", closes its
// block); a milestone of 0 is left out.
class StartupTimeEvent : public ServiceEvent
{
public:
    StartupTimeEvent() : ServiceEvent("startupTime", 1) {}
    void Serialize(JSONWriteTransfer& writer) override;

    uint64_t gfxDone = 0;
    uint64_t assembliesDone = 0;
    uint64_t domainDone = 0;
    uint64_t firstScene = 0;
    uint64_t sceneInit = 0;
    uint64_t sceneDone = 0;
};

// A change of context with the frame statistics since the previous one
// ("renderingInfo"): its members are written into the payload.
class RenderingInfoEvent : public JsonPayloadEvent
{
public:
    RenderingInfoEvent() : JsonPayloadEvent("renderingInfo", 0) {}
};

// Frame times between two renderingInfo events: counters, a running mean and
// deviation, smoothed draw calls and batches, and how many frames each one-second
// period held, in buckets.
class FrameTimeStats
{
public:
    static constexpr size_t kBucketCount = 25;

    FrameTimeStats();
    // targetFrameRate: the frame-rate target (not above 0: none, no frame is long).
    void AddFrame(float dt, int32_t targetFrameRate, float drawCalls, float batches);
    void Reset();
    void WriteTo(JSONWriteTransfer& payload, int32_t targetFrameRate) const;

    int32_t GetFramesSinceReset() const { return m_FramesSinceReset; }
    const dynamic_array<int32_t>& GetBucketBounds() const { return m_BucketBounds; }
    const dynamic_array<int32_t>& GetBucketCounts() const { return m_BucketCounts; }

private:
    float m_DrawCallsAvg = 0.0f;
    float m_BatchesAvg = 0.0f;
    int32_t m_TotalFrames = 0;
    int32_t m_FramesSinceReset = 0;
    int32_t m_TotalLongFrames = 0;
    int32_t m_LongFramesSinceReset = 0;
    float m_TimeSinceReset = 0.0f;
    float m_MeanFrameTime = 0.0f;
    float m_MinFrameTime;
    float m_MaxFrameTime;
    float m_M2 = 0.0f;
    float m_PeriodTime = 0.0f;
    float m_PeriodLength = 1.0f;
    int32_t m_FramesInPeriod = 0;
    dynamic_array<int32_t> m_BucketBounds{kMemDefault};
    dynamic_array<int32_t> m_BucketCounts{kMemDefault};
};
