/*
 * Treats lights[0] as the main light, so that light must stay first in the list whenever
 * hasMainLight is set. A negative shadowRecordIndex means it casts no shadows here.
 */
#include "Runtime/cameras/shadows/ForwardShadows.h"

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/SharedLightData.h"

bool MainLightCastsShadows(const CullResults& results)
{
    const ActiveLights& lights = results.activeLights;
    if (!lights.hasMainLight || lights.lights.empty() || results.shadowCullingData == nullptr)
        return false;
    const ActiveLight& main = lights.lights[0];
    return main.light != nullptr && main.lightType == kLightDirectional && main.shadowRecordIndex >= 0;
}
