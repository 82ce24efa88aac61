#include "Modules/particles/modules/ClampVelocityModule.h"

ClampVelocityModule::ClampVelocityModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , x(label)
    , y(label)
    , z(label)
    , magnitude(label)
    , drag(label)
    , inWorldSpace(0)
    , separateAxis(0)
    , multiplyDragByParticleSize(1)
    , multiplyDragByParticleVelocity(1)
    , dampen(0.0f)
{
    x.Reset(kMinMaxCurveConstant, 1.0f);
    y.Reset(kMinMaxCurveConstant, 1.0f);
    z.Reset(kMinMaxCurveConstant, 1.0f);
    magnitude.Reset(kMinMaxCurveConstant, 1.0f);
    Reset();
}

void ClampVelocityModule::Reset()
{
    SetEnabled(false);
    inWorldSpace = 0;
    separateAxis = 0;
    multiplyDragByParticleSize = 1;
    multiplyDragByParticleVelocity = 1;
    dampen = 0.0f;
    drag.Reset(kMinMaxCurveConstant, 0.0f);
}

void ClampVelocityModule::Clamp()
{
    const float limitMax = std::numeric_limits<float>::max();
    ClampModuleCurve(x, 0.0f, limitMax);
    ClampModuleCurve(y, 0.0f, limitMax);
    ClampModuleCurve(z, 0.0f, limitMax);
    ClampModuleCurve(magnitude, 0.0f, limitMax);
    dampen = std::clamp(dampen, 0.0f, 1.0f);
    ClampModuleCurve(drag, 0.0f, kMaxDrag);
}
