#include "Modules/particles/modules/VelocityModule.h"

VelocityModule::VelocityModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , x(label)
    , y(label)
    , z(label)
    , speedModifier(label)
    , inWorldSpace(0)
{
    Reset();
}

void VelocityModule::Reset()
{
    SetEnabled(false);
    inWorldSpace = 0;
    x.Reset(kMinMaxCurveConstant, 0.0f);
    y.Reset(kMinMaxCurveConstant, 0.0f);
    z.Reset(kMinMaxCurveConstant, 0.0f);
    speedModifier.Reset(kMinMaxCurveConstant, 1.0f);
}
