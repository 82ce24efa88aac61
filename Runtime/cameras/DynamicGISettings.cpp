/*
 * Hands out writable GI settings: one static block built on first call, or the given lightmap
 * settings' own.
 */
#include "Runtime/cameras/DynamicGISettings.h"

#include "Runtime/renderers/LightmapSettings.h"

DynamicGISettings& GetWritableDynamicGISettings()
{
    static DynamicGISettings s_Settings;
    return s_Settings;
}

GISettings& GetWritableDynamicGISettings(LightmapSettings& settings)
{
    return settings.GetWritableGISettings();
}
