#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

struct ParticleArrays;

// Size over lifetime: a factor on each particle's size over its normalised age, one
// curve for all axes or one per axis.
class SizeModule : public ParticleSystemModule
{
public:
    static constexpr int kPropertyCount = 7;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    explicit SizeModule(MemoryLabel label = kMemParticles);

    // Disabled, one axis, every curve the ramp 0 to 1 with scalar 1.
    void Reset();

    // The single-particle form (scripts): size scaled at the age (start - remaining) /
    // start (0 for a start lifetime of 0). The one-axis form scales x by the x curve;
    // the three-axis form scales each axis by its own curve with separate axes, every
    // axis by the x curve without.
    void EvaluateParticleSize(float remainingLifetime, float startLifetime, uint32_t randomSeed, bool threeAxes, Vector3f& size) const;
    // The step pass over particles begin..end: each axis's current size is its start
    // size times the factor at the particle's age (never below 0).
    void UpdateSizes(ParticleArrays& particles, size_t begin, size_t end) const;

    MinMaxCurve curve;
    MinMaxCurve y;
    MinMaxCurve z;
    uint8_t separateAxes;

    static const char* GetTypeString() { return "SizeModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        TransferModuleCurve(transfer, curve, "curve");
        TransferModuleCurve(transfer, y, "y");
        TransferModuleCurve(transfer, z, "z");
        TransferModuleFlag(transfer, separateAxes, "separateAxes");
        transfer.Align();
    }
};

// The scaling both size modules share: at time t with the particle's random r (each
// factor not below 0), the one-axis form scales x by x's value; the three-axis form scales y and z by their own
// curves with separate axes and by x's value without.
void ScaleParticleSize(const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z, bool separateAxes, float t, float r, bool threeAxes,
    Vector3f& size);

// The factor of one size axis: the curve's value at t with r, not below 0.
float ParticleSizeFactor(const MinMaxCurve& value, float t, float r);
// The random offsets of the two size modules' per-particle values.
constexpr uint32_t kSizeOverLifetimeRandom = 0x8D2C8431u;
constexpr uint32_t kSizeBySpeedRandom = 0xF3857F6Fu;
