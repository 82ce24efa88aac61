#pragma once

#include <cstdint>

// What the stand-in Vuforia wrapper answers and counts ("FakeVuforiaControl" of the
// library returns it).
struct FakeVuforiaControl
{
    bool connected = true;
    bool meshNeedsRefresh = true;
    bool withCulling = true;
    float halfAngles[2] = {0.5f, 0.25f};
    int32_t width = 1200;
    int32_t height = 1200;
    uint32_t indexCount = 6;
    int32_t prepares = 0;
    int32_t cleanups = 0;
    int32_t refreshed = 0;
    bool readySet = false;
};
