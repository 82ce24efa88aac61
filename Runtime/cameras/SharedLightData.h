#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <atomic>
#include <cstdint>

// A light's settings as the render loops read them, shared by reference count with
// the jobs that draw with them. Only the baking fields are here so far.

enum LightType : int32_t
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    kLightArea = 3,
};

enum LightmapBakeType : int32_t
{
    kLightBakeMixed = 1,
    kLightBakeBaked = 2,
    kLightBakeRealtime = 4,
};

enum MixedLightingMode : int32_t
{
    kMixedLightingIndirectOnly = 0,
    kMixedLightingSubtractive = 1,
    kMixedLightingShadowmask = 2,
};

struct LightmapBakeMode
{
    int32_t lightmapBakeType = kLightBakeRealtime;
    int32_t mixedLightingMode = kMixedLightingIndirectOnly;
};

// What the light bake wrote for the light.
struct LightBakingOutput
{
    int32_t probeOcclusionLightIndex = -1;
    // The shadow-mask channel (0 to 3) of the light, -1 none.
    int32_t occlusionMaskChannel = -1;
    LightmapBakeMode lightmapBakeMode;
    bool isBaked = false;
};

struct SharedLightData
{
    // The label the record was allocated with (QUARN_NEW); the last Release frees it.
    MemoryLabel label = 0;
    std::atomic<int32_t> referenceCount{1};
    int32_t type = kLightDirectional;
    LightBakingOutput bakingOutput;

    // Area lights are always baked; otherwise the stored bake type once baked, else
    // realtime. The mixed mode is the stored one.
    LightmapBakeMode GetBakingOutput() const
    {
        LightmapBakeMode mode = bakingOutput.lightmapBakeMode;
        if (type == kLightArea)
            mode.lightmapBakeType = kLightBakeBaked;
        else if (!bakingOutput.isBaked)
            mode.lightmapBakeType = kLightBakeRealtime;
        return mode;
    }

    // 0 realtime, 1 mixed in subtractive mode, 2 baked (or an area light).
    int32_t GetLightmapUsage() const
    {
        if (type == kLightArea)
            return 2;
        const LightmapBakeMode mode = GetBakingOutput();
        if (mode.lightmapBakeType == kLightBakeBaked)
            return 2;
        if (mode.lightmapBakeType == kLightBakeMixed)
            return mode.mixedLightingMode == kMixedLightingSubtractive ? 1 : 0;
        return 0;
    }

    void AddRef() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops a reference; the last one destroys the record and frees it with its label.
    void Release();
};
