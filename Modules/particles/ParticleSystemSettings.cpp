/*
 * Gives a settings record its defaults and brings dependent fields back into line; the template
 * transfer in the header calls ClampStartDelay right after it has read or written the delay.
 */
#include "Modules/particles/ParticleSystemSettings.h"

ParticleSystemSettings::ParticleSystemSettings(MemoryLabel label)
    : startDelay(label)
{
    // Reset leaves this reference alone, so the constructor gives it its starting value.
    moveWithCustomTransform.instanceID = 0;
    Reset();
}

void ParticleSystemSettings::Reset()
{
    lengthInSec = 5.0f;
    simulationSpeed = 1.0f;
    randomSeed = 0;
    autoRandomSeed = 1;
    looping = 1;
    prewarm = 0;
    playOnAwake = 1;
    useUnscaledTime = 0;
    useRigidbodyForVelocity = 1;
    stopAction = 0;
    moveWithTransform = 0;
    scalingMode = 1;
    startDelay.Reset(kMinMaxCurveConstant, 0.0f);
}

void ParticleSystemSettings::CheckConsistency()
{
    if (!looping)
        prewarm = 0;
    else if (prewarm)
        startDelay.Reset(kMinMaxCurveConstant, 0.0f);
}

void ParticleSystemSettings::ClampStartDelay()
{
    if (!(startDelay.GetScalar() >= 0.0f))
        startDelay.SetScalar(0.0f);
    startDelay.SetOptimized(startDelay.RebuildOptimizedCurves());
    if (!(startDelay.GetMinScalar() >= 0.0f))
        startDelay.SetMinScalar(0.0f);
}
