#include "Modules/particles/modules/SizeModule.h"

SizeModule::SizeModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , curve(label)
    , y(label)
    , z(label)
    , separateAxes(0)
{
    Reset();
}

void SizeModule::Reset()
{
    SetEnabled(false);
    separateAxes = 0;
    curve.Reset(kMinMaxCurveCurve, 1.0f);
    y.Reset(kMinMaxCurveCurve, 1.0f);
    z.Reset(kMinMaxCurveCurve, 1.0f);
}
