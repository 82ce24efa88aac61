#include "Modules/particles/modules/ForceModule.h"

ForceModule::ForceModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , x(label)
    , y(label)
    , z(label)
    , inWorldSpace(0)
    , randomizePerFrame(0)
{
    perFrameRandom.InitState(0);
    Reset();
}

void ForceModule::Reset()
{
    SetEnabled(false);
    inWorldSpace = 0;
    randomizePerFrame = 0;
    x.Reset(kMinMaxCurveConstant, 0.0f);
    y.Reset(kMinMaxCurveConstant, 0.0f);
    z.Reset(kMinMaxCurveConstant, 0.0f);
}
