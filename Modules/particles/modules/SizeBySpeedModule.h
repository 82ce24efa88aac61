#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

struct ParticleArrays;

// Size by speed: a factor on each particle's size over its speed mapped through range
// (x to 0, y to 1), one curve for all axes or one per axis.
class SizeBySpeedModule : public ParticleSystemModule
{
public:
    static constexpr int kPropertyCount = 9;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    explicit SizeBySpeedModule(MemoryLabel label = kMemParticles);

    // Disabled, range (0, 1), one axis, every curve the ramp 0 to 1 with scalar 1.
    void Reset();
    // Both range components not below 0.
    void Clamp();

    // The single-particle form (scripts), as the size-over-lifetime module's but at the
    // speed fraction clamp01(|v| x scale + offset); velocity is the record's velocity
    // plus its animated velocity.
    void EvaluateParticleSize(const Vector3f& velocity, uint32_t randomSeed, bool threeAxes, Vector3f& size) const;
    // The step pass over particles begin..end: each axis's current size becomes the
    // factor at the particle's speed (never below 0) times the size the
    // size-over-lifetime module gave (sizeAlreadyScaled) or else the start size.
    void UpdateSizes(ParticleArrays& particles, size_t begin, size_t end, bool sizeAlreadyScaled) const;

    MinMaxCurve curve;
    MinMaxCurve y;
    MinMaxCurve z;
    Vector2f range;
    uint8_t separateAxes;

    static const char* GetTypeString() { return "SizeBySpeedModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        TransferModuleCurve(transfer, curve, "curve");
        TransferModuleCurve(transfer, y, "y");
        TransferModuleCurve(transfer, z, "z");
        transfer.Transfer(range, "range", 0x200000);
        Clamp();
        TransferModuleFlag(transfer, separateAxes, "separateAxes");
        transfer.Align();
    }
};
