/*
 * Writes the LOD fade vector and the mirror sign into a device's built-in shader values, for
 * render jobs and for unbatched draws, and decides when two fades are too different to share a
 * batch.
 */
#include "Runtime/cameras/RenderJobDeviceScope.h"

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/shaders/ShaderPassContext.h"

#include <cmath>

RenderJobDeviceScope::RenderJobDeviceScope(DrawBatcher* jobBatcher)
    : batcher(jobBatcher), builtins(&GetGfxDevice()->GetBuiltinParamValues()), lastLODFade(0.0f)
{
    builtins->SetVector(kBuiltinVectorLODFade, 0.0f, 0.0f, 0.0f, 0.0f);
}

void WriteLODFadeVector(BuiltinShaderParamValues& builtins, float fade)
{
    const float amount = std::fabs(fade);
    // A fade of 0.3 gives floor(4.8) = 4, so 0.25; the cap keeps a full fade of 1 at 15 / 16 =
    // 0.9375.
    const float step = std::fmin(std::floor(16.0f * amount), 15.0f) * 0.0625f;
    builtins.SetVector(kBuiltinVectorLODFade, amount, step, 0.0f, 0.0f);
}

bool IsLODFadeChanged(float previous, float fade)
{
    if (previous == 0.0f)
        return fade != 0.0f;
    // 0.26 and 0.30 share step 4 and count as equal; 0.32 is in step 5 and differs.
    if (previous > 0.0f)
        return !(fade > 0.0f && std::floor(16.0f * previous) == std::floor(16.0f * fade));
    return !(fade < 0.0f && std::fabs(previous - fade) <= 1e-6f);
}

void SetLODFadeDirect(GfxDevice& device, ShaderPassContext& context, float fade)
{
    WriteLODFadeVector(device.GetBuiltinParamValues(), fade);
    context.SetLODFadeKeywords(GetLODFadeMode(fade));
}

float SetOddNegativeScale(GfxDevice& device, bool odd)
{
    BuiltinShaderParamValues& builtins = device.GetBuiltinParamValues();
    const float value = odd ? -1.0f : 1.0f;
    builtins.vectors[kBuiltinVectorWorldTransformParams][3] = value;
    // The vector was written directly, so the block must be marked changed here.
    builtins.changed = true;
    return value;
}
