#pragma once

// The two profiler services the scripting runtime needs before the profiler exists:
// a marker per name and the tick conversion. Kept apart so that the profiler's own
// ProfilerMarkerRegistry and tick conversion can replace this pair whole.

#include <cstdint>

struct ProfilerMarker
{
    const char* name;
    uint16_t value;
    uint16_t flags;
};

namespace Profiler
{
// The marker of that name, created (with a private copy of the name) on first use;
// the same marker for every later call with an equal name. Thread-safe.
ProfilerMarker* GetOrCreateMarker(const char* name, uint16_t value, uint16_t flags);
} // namespace Profiler

// Profiler ticks are microseconds on this platform.
inline uint64_t TicksToNanoseconds(uint64_t ticks)
{
    return ticks * 1000;
}
