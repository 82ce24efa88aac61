#include "Modules/particles/modules/SizeModule.h"

#include "Modules/particles/modules/InitialModule.h"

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

namespace
{
constexpr uint32_t kSizeRandom = 0x2A7C5E13u;
}

void ScaleParticleSize(const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z, bool separateAxes, float t, float r, bool threeAxes,
    Vector3f& size)
{
    const float fx = EvaluateMinMaxCurve(x, t, r);
    size.x *= fx;
    if (!threeAxes)
        return;
    size.y *= separateAxes ? EvaluateMinMaxCurve(y, t, r) : fx;
    size.z *= separateAxes ? EvaluateMinMaxCurve(z, t, r) : fx;
}

void SizeModule::EvaluateParticleSize(float remainingLifetime, float startLifetime, uint32_t randomSeed, bool threeAxes, Vector3f& size) const
{
    const float age = startLifetime != 0.0f ? (startLifetime - remainingLifetime) / startLifetime : 0.0f;
    ScaleParticleSize(curve, y, z, separateAxes != 0, age, ParticleRandomFromSeed(randomSeed, kSizeRandom), threeAxes, size);
}
