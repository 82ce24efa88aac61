/*
 * Keeps reference counts right for a view's light list: each entry with a light owns one
 * reference, which copying adds and releasing gives back.
 */
#include "Runtime/cameras/ActiveLights.h"

#include "Runtime/cameras/SharedLightData.h"

ActiveLights::ActiveLights() : lights(kMemTempJobAlloc) {}

void ReleaseActiveLights(ActiveLights& lights)
{
    for (ActiveLight& light : lights.lights)
    {
        if (light.light != nullptr)
            light.light->Release();
        light.light = nullptr;
    }
    lights.lights.Deallocate();
}

void CopyActiveLights(const ActiveLights& from, ActiveLights& to)
{
    // Entries being overwritten are not released here, so a different target must hold no
    // references of its own beforehand.
    if (&from != &to)
        to.lights.assign(from.lights.begin(), from.lights.end());
    to.hasMainLight = from.hasMainLight;
    for (int i = 0; i < ActiveLights::kGroupCount; ++i)
        to.groupCounts[i] = from.groupCounts[i];
    to.directionalShadows = from.directionalShadows;
    to.directionalShadowMask = from.directionalShadowMask;
    to.selectedShadowMask = from.selectedShadowMask;
    // Runs after the copy, because the copied pointers do not yet own a reference.
    for (ActiveLight& light : to.lights)
    {
        if (light.light != nullptr)
            light.light->AddRef();
    }
}

int32_t ProbeOcclusionIndexOfLight(const ActiveLight* light)
{
    return light != nullptr && light->light != nullptr ? light->light->m_BakingOutput.probeOcclusionLightIndex : -1;
}
