#pragma once

#include "Runtime/math/Matrix4x4.h"

#include <cstddef>
#include <cstdint>

// One active wind zone as the wind module keeps it: its transform's local-to-world
// matrix, its mode (0 directional, 1 spherical) and its stored strengths.
struct WindZoneDescription
{
    Matrix4x4f localToWorld;
    int32_t mode = 0;
    float radius = 0.0f;
    float windMain = 0.0f;
    float windTurbulence = 0.0f;
    float pulseMagnitude = 0.0f;
    float pulseFrequency = 0.0f;
};

// What the wind module offers other modules: the active zones in list order.
// Published with SetWindModule while the module runs; main thread.
class WindModuleInterface
{
public:
    virtual ~WindModuleInterface() = default;
    virtual size_t GetWindZoneCount() const = 0;
    // Fills at most capacity zones, in list order; answers how many it wrote.
    virtual size_t GetWindZones(WindZoneDescription* out, size_t capacity) const = 0;
};
