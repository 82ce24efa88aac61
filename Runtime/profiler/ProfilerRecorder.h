#pragma once

#include "Runtime/profiler/ProfilerMarker.h"

#include <cstdint>

// Totals, frame by frame, the time and number of one marker's samples and keeps the
// last finished frame's figures for reading. Owned by the ProfilerMarkerRegistry,
// which hands recorders out by reference count (GetRecorder / ReleaseRecorder) and
// closes the frame of every enabled one at each UpdateRecorders.
//
// OnSample may come from any thread; a spin lock serialises it with FlushFrame and
// Reset. Readers of the last frame take a second lock only, so they never wait for
// sampling. Times are profiler ticks.
class ProfilerRecorder
{
public:
    enum SampleKind : int32_t
    {
        kSampleBegin = 0,
        kSampleEnd = 1,
    };

    explicit ProfilerRecorder(ProfilerMarker* marker) : m_Marker(marker) {}

    ProfilerMarker* GetMarker() const { return m_Marker; }
    bool IsEnabled() const { return (m_Marker->GetFlags() & kProfilerMarkerRecorderEnabled) != 0; }
    // Disabling closes the frame at the current tick, so the last frame holds the
    // part up to the switch.
    void SetEnabled(bool enabled);
    // Kind 0 begins a sample, kind 1 ends one (an end without a begin is ignored).
    void OnSample(uint64_t time, int32_t kind);
    // Closes the frame at time; samples still open are cut there and go on in the
    // next frame.
    void FlushFrame(uint64_t time);
    // Drops the current frame; the last frame's figures stay.
    void Reset();

    // The last frame's total time, 0 when negative.
    int64_t GetElapsedNanoseconds();
    int64_t GetSampleCount();

private:
    friend class ProfilerMarkerRegistry;

    ProfilerMarker* m_Marker;
    uint32_t m_OpenDepth = 0;
    int64_t m_RunningSum = 0;
    int64_t m_SampleCount = 0;
    int64_t m_LastElapsed = 0;
    int64_t m_LastCount = 0;
    uint64_t m_CurrentLock = 0;
    uint64_t m_LastLock = 0;
    int64_t m_ReferenceCount = 1;
};
