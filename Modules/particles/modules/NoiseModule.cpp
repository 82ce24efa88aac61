#include "Modules/particles/modules/NoiseModule.h"

#include "Runtime/math/AnimationCurve.h"

namespace
{
// A curve of scalar 1 whose one curve is the straight line from (0, -1) to (1, 1):
// remapping through it changes nothing within its input range.
void SetRemapLine(MinMaxCurve& curve)
{
    curve.Reset(kMinMaxCurveCurve, 1.0f);
    const Keyframe keys[2] = { Keyframe(0.0f, -1.0f, 2.0f, 2.0f), Keyframe(1.0f, 1.0f, 2.0f, 2.0f) };
    AnimationCurve& line = curve.EditMaxCurve();
    line.Assign(keys, keys + 2);
    line.InvalidateCache();
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}
}

NoiseModule::NoiseModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , strength(label)
    , strengthY(label)
    , strengthZ(label)
    , frequency(0.5f)
    , separateAxes(0)
    , damping(1)
    , octaves(1)
    , octaveMultiplier(0.5f)
    , octaveScale(2.0f)
    , quality(2)
    , scrollSpeed(label)
    , remap(label)
    , remapY(label)
    , remapZ(label)
    , remapEnabled(0)
    , positionAmount(label)
    , rotationAmount(label)
    , sizeAmount(label)
    , scrollOffset(0.0f)
{
    Reset();
}

void NoiseModule::Reset()
{
    SetEnabled(false);
    strength.Reset(kMinMaxCurveConstant, 1.0f);
    strengthY.Reset(kMinMaxCurveConstant, 1.0f);
    strengthZ.Reset(kMinMaxCurveConstant, 1.0f);
    frequency = 0.5f;
    separateAxes = 0;
    damping = 1;
    octaves = 1;
    octaveMultiplier = 0.5f;
    octaveScale = 2.0f;
    quality = 2;
    scrollSpeed.Reset(kMinMaxCurveConstant, 0.0f);
    SetRemapLine(remap);
    SetRemapLine(remapY);
    SetRemapLine(remapZ);
    remapEnabled = 0;
    positionAmount.Reset(kMinMaxCurveConstant, 1.0f);
    rotationAmount.Reset(kMinMaxCurveConstant, 0.0f);
    sizeAmount.Reset(kMinMaxCurveConstant, 0.0f);
    scrollOffset = 0.0f;
}

void NoiseModule::Clamp()
{
    ClampModuleCurve(strength, -kMaxStrength, kMaxStrength);
    ClampModuleCurve(strengthY, -kMaxStrength, kMaxStrength);
    ClampModuleCurve(strengthZ, -kMaxStrength, kMaxStrength);
    frequency = std::clamp(AtLeast(frequency, 0.0001f), 0.0001f, 100000.0f);
    octaves = std::clamp(octaves, 1, 4);
    octaveMultiplier = std::clamp(AtLeast(octaveMultiplier, 0.0f), 0.0f, 1.0f);
    octaveScale = std::clamp(AtLeast(octaveScale, 1.0f), 1.0f, 4.0f);
    quality = std::clamp(quality, 0, 2);
    ClampModuleCurve(scrollSpeed, -kMaxStrength, kMaxStrength);
    ClampModuleCurve(remap, -kMaxStrength, kMaxStrength);
    ClampModuleCurve(remapY, -kMaxStrength, kMaxStrength);
    ClampModuleCurve(remapZ, -kMaxStrength, kMaxStrength);
}
