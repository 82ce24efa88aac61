#include "Modules/particles/modules/TrailModule.h"

TrailModule::TrailModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , mode(kModeParticles)
    , ratio(1.0f)
    , lifetime(label)
    , minVertexDistance(0.2f)
    , textureMode(0)
    , ribbonCount(1)
    , worldSpace(0)
    , dieWithParticles(1)
    , sizeAffectsWidth(1)
    , sizeAffectsLifetime(0)
    , inheritParticleColor(1)
    , generateLightingData(0)
    , splitSubEmitterRibbons(0)
    , colorOverLifetime(label)
    , widthOverTrail(label)
    , colorOverTrail(label)
    , m_ResetPending(0)
    , m_TrailClock(0.0f)
{
    Reset();
}

void TrailModule::Reset()
{
    SetEnabled(false);
    mode = kModeParticles;
    ratio = 1.0f;
    lifetime.Reset(kMinMaxCurveConstant, 1.0f);
    minVertexDistance = 0.2f;
    textureMode = 0;
    ribbonCount = 1;
    worldSpace = 0;
    dieWithParticles = 1;
    sizeAffectsWidth = 1;
    sizeAffectsLifetime = 0;
    inheritParticleColor = 1;
    generateLightingData = 0;
    splitSubEmitterRibbons = 0;
    colorOverLifetime.SetMode(kMinMaxGradientColor);
    widthOverTrail.Reset(kMinMaxCurveConstant, 1.0f);
    colorOverTrail.SetMode(kMinMaxGradientColor);
    m_ResetPending = 0;
    m_TrailClock = 0.0f;
}
