#include "Modules/particles/modules/SizeBySpeedModule.h"

SizeBySpeedModule::SizeBySpeedModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , curve(label)
    , y(label)
    , z(label)
    , range(0.0f, 1.0f)
    , separateAxes(0)
{
    Reset();
}

void SizeBySpeedModule::Reset()
{
    SetEnabled(false);
    range = Vector2f(0.0f, 1.0f);
    separateAxes = 0;
    curve.Reset(kMinMaxCurveCurve, 1.0f);
    y.Reset(kMinMaxCurveCurve, 1.0f);
    z.Reset(kMinMaxCurveCurve, 1.0f);
}

void SizeBySpeedModule::Clamp()
{
    range.x = AtLeast(range.x, 0.0f);
    range.y = AtLeast(range.y, 0.0f);
}
