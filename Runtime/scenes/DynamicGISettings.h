#pragma once

#include <atomic>

// The realtime-GI settings that the render loops keep and the GI module and the scene
// load read. One block for the process; the flag is read by the loading thread while
// the main thread may set it, hence atomic. The lightmap settings' GI record is
// written through GetWritableDynamicGISettings(LightmapSettings&), beside them.
struct DynamicGISettings
{
    // Realtime GI is in use: a scene load hands the GI module the scene's data.
    std::atomic<bool> dynamicGI{false};
};

DynamicGISettings& GetWritableDynamicGISettings();
