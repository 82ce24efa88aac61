#pragma once

// The falloff of point and spot lights over the normalised squared distance t
// (squared distance over squared range): 1 / (1 + 25 t), faded linearly to 0 over
// the last part of the range (from t = 0.8², 0.64000005 in single precision), and 0
// beyond the range. Used by the built-in attenuation texture and the GI falloff.
inline float ComputeLightAttenuation(float t)
{
    constexpr float kFadeStart = 0.64000005f;
    constexpr float kFadeLength = 0.35999995f;
    if (t > 1.0f)
        return 0.0f;
    float attenuation = 1.0f / (1.0f + 25.0f * t);
    if (t >= kFadeStart)
        attenuation *= 1.0f - (t - kFadeStart) / kFadeLength;
    return attenuation;
}
