#pragma once

#include <cstdint>

// One frame's timings as the GPU measured them.
struct FrameTiming
{
    uint64_t cpuFrameTime;
    uint64_t cpuTimePresentCalled;
    uint64_t cpuTimeFrameComplete;
    double gpuFrameTime;
    double cpuFrameTimeMs;
    float heightScale;
    float widthScale;
    uint32_t syncInterval;
};

// Frame timings measured on the GPU. No device here measures them, so every question
// gets an empty measurement. Made while the engine's graphics start, gone when they stop.
class FrameTimingManager
{
public:
    virtual ~FrameTimingManager() = default;
    virtual void CaptureFrameTimings() {}
    virtual void ReservedOperation() {}
    virtual double GetVSyncsPerSecond() const { return 0.0; }
    virtual uint64_t GetGpuTimerFrequency() const { return 0; }
    virtual uint64_t GetCpuTimerFrequency() const { return 0; }

    // Writes at most `count` of the latest timings and returns how many it wrote.
    uint32_t GetLatestTimings(uint32_t count, FrameTiming* timings) const;

private:
    [[maybe_unused]] void* m_Timings = nullptr;
};

void CreateFrameTimingManager();
void DestroyFrameTimingManager();
// Null before creation and after destruction.
FrameTimingManager* GetFrameTimingManager();
