#include "Modules/particles/modules/SizeBySpeedModule.h"

#include "Modules/particles/modules/InitialModule.h"
#include "Modules/particles/modules/SizeModule.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t kSizeBySpeedRandom = 0x7E1D94B5u;
}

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

void SizeBySpeedModule::EvaluateParticleSize(const Vector3f& velocity, uint32_t randomSeed, bool threeAxes, Vector3f& size) const
{
    float scale = 0.0f, offset = 0.0f;
    RangeToScaleOffset(range.x, range.y, scale, offset);
    const float speed = std::sqrt((velocity.x * velocity.x + velocity.y * velocity.y) + velocity.z * velocity.z);
    const float t = std::min(1.0f, std::max(0.0f, speed * scale + offset));
    ScaleParticleSize(curve, y, z, separateAxes != 0, t, ParticleRandomFromSeed(randomSeed, kSizeBySpeedRandom), threeAxes, size);
}
