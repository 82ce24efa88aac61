#pragma once

#include <cstdint>

// What the profiler uses of the graphics device, the XR device and the player loop,
// installed by the player's start-up once the graphics device exists. Until then, or
// for an entry left null, the profiler sees no timer-query support, no device, no XR
// device and a world that is not playing, so GPU samples are never taken.
//
// A timer query is an opaque object of the device. Its two operations: mark the
// query's point in the GPU's work, and ask its elapsed GPU time in nanoseconds with
// read flags (1 or 3), 0xFFFFFFFFFFFFFFFF or 0xFFFFFFFFFFFFFFFE when no result is
// available. CreateTimerQuery may give null: a device without timer queries.
struct ProfilerTimerQuery;

struct ProfilerGraphicsServices
{
    // The graphics capabilities' timer-query support.
    bool (*hasTimerQuerySupport)();
    // The graphics threading mode (3 and 4 leave GPU sampling off).
    int32_t (*getThreadingMode)();
    // Whether the calling thread has a graphics device.
    bool (*hasDevice)();
    ProfilerTimerQuery* (*createTimerQuery)();
    void (*deleteTimerQuery)(ProfilerTimerQuery* query);
    void (*beginTimerQueries)();
    void (*endTimerQueries)();
    void (*measure)(ProfilerTimerQuery* query);
    uint64_t (*getElapsed)(ProfilerTimerQuery* query, uint32_t readFlags);
    // The XR device's answer for the profiler; null entry: no XR device.
    bool (*xrDeviceWantsProfilerReadFlags)();
    // The player loop's flag sampled at the start of the frame.
    bool (*isWorldPlayingThisFrame)();
};

// Null uninstalls. The table must stay valid while installed.
void SetProfilerGraphicsServices(const ProfilerGraphicsServices* services);
const ProfilerGraphicsServices* GetProfilerGraphicsServices();
