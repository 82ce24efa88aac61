#pragma once

#include <atomic>

class LightmapSettings;
struct GISettings;

// The realtime-GI settings that the render loops keep and the GI module and the scene
// load read. One block for the process; the flag is read by the loading thread while
// the main thread may set it, hence atomic.
struct DynamicGISettings
{
    // Realtime GI is in use: a scene load hands the GI module the scene's data.
    std::atomic<bool> dynamicGI{false};
};

DynamicGISettings& GetWritableDynamicGISettings();

// The lightmap settings' GI settings for writing: their shared record is made private
// to them first (copy-on-write), so render jobs holding the old record never see the
// change. Every writer goes through here, the script properties and realtime GI too.
GISettings& GetWritableDynamicGISettings(LightmapSettings& settings);
