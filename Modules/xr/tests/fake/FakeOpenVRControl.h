#pragma once

#include "Modules/xr/backends/OpenVRRuntime.h"

#include <cstdint>
#include <string>
#include <vector>

// What the stand-in OpenVR runtime answers and what it was asked ("FakeOpenVRControl"
// of the library returns it).
struct FakeControl
{
    int32_t initError = 0;
    bool withCompositor = true;
    bool withChaperone = true;
    bool withChaperoneSetup = false;
    bool headsetConnected = true;
    bool headsetPoseValid = true;
    float headY = 1.6f;
    int32_t leftController = 3; // device index of the left hand, -1 none
    int32_t rightController = -1;
    int32_t unroledController = -1;
    uint32_t recommendedWidth = 1400;
    uint32_t recommendedHeight = 1500;
    bool lowResources = false;
    int32_t trackingSpace = 1;
    std::vector<std::string> calls;
    // Vulkan textures (type 2) handed to Submit, as described when they arrived, and
    // what the test wants done at each such submission.
    std::vector<OpenVRVulkanTexture> vulkanSubmits;
    void (*onVulkanSubmit)(int32_t eye, const OpenVRVulkanTexture& texture) = nullptr;
};
