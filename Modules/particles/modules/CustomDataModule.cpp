#include "Modules/particles/modules/CustomDataModule.h"

CustomDataModule::CustomDataModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , mode { kModeDisabled, kModeDisabled }
    , vectorComponentCount { 4, 4 }
    , vector { MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label),
        MinMaxCurve(label), MinMaxCurve(label) }
    , color { MinMaxGradient(label), MinMaxGradient(label) }
{
    Reset();
}

void CustomDataModule::Reset()
{
    SetEnabled(false);
    for (int stream = 0; stream < kStreamCount; ++stream)
    {
        mode[stream] = kModeDisabled;
        vectorComponentCount[stream] = 4;
        color[stream].SetMode(kMinMaxGradientColor);
        for (int component = 0; component < kComponentCount; ++component)
            vector[stream * kComponentCount + component].Reset(kMinMaxCurveConstant, 0.0f);
    }
}
