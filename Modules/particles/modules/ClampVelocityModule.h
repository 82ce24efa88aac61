#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

class Matrix4x4f;
struct ParticleArrays;

// Limit velocity over lifetime: a speed limit per axis or on the whole speed over each
// particle's normalised age, the share of the excess removed per 1/30 s (dampen), and
// a drag.
class ClampVelocityModule : public ParticleSystemModule
{
public:
    static constexpr float kMaxDrag = 100000.0f;

    explicit ClampVelocityModule(MemoryLabel label = kMemParticles);

    // Disabled, the flags and dampen to their defaults, drag constant 0. The four
    // limits are set to constant 1 by the constructor alone; a reset keeps them.
    void Reset();
    // The limits' constants not below 0, dampen within 0..1, drag's within 0..100000.
    void Clamp();

    // Limits and then drags the total velocity (velocity + animated velocity) of
    // particles first..end, writing only the velocity streams. Each particle takes dt,
    // or its own step from steps (one per particle from first) when given. The space
    // matrices are the system's; simulationInWorld tells its space.
    void UpdateParticles(ParticleArrays& particles, size_t first, size_t end, bool simulationInWorld, const Matrix4x4f& localToWorld,
        const Matrix4x4f& worldToLocal, float dt, const float* steps) const;

    static constexpr int kPropertyCount = 12;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    MinMaxCurve x;
    MinMaxCurve y;
    MinMaxCurve z;
    MinMaxCurve magnitude;
    MinMaxCurve drag;
    uint8_t inWorldSpace;
    uint8_t separateAxis;
    uint8_t multiplyDragByParticleSize;
    uint8_t multiplyDragByParticleVelocity;
    float dampen;

    static const char* GetTypeString() { return "ClampVelocityModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        const float limitMax = std::numeric_limits<float>::max();
        TransferModuleCurve(transfer, x, "x", 0.0f, limitMax);
        TransferModuleCurve(transfer, y, "y", 0.0f, limitMax);
        TransferModuleCurve(transfer, z, "z", 0.0f, limitMax);
        TransferModuleCurve(transfer, magnitude, "magnitude", 0.0f, limitMax);
        TransferModuleFlag(transfer, separateAxis, "separateAxis");
        TransferModuleFlag(transfer, inWorldSpace, "inWorldSpace");
        TransferModuleFlag(transfer, multiplyDragByParticleSize, "multiplyDragByParticleSize");
        TransferModuleFlag(transfer, multiplyDragByParticleVelocity, "multiplyDragByParticleVelocity");
        transfer.Align();
        transfer.Transfer(dampen, "dampen");
        dampen = std::clamp(dampen, 0.0f, 1.0f);
        TransferModuleCurve(transfer, drag, "drag", 0.0f, kMaxDrag);
    }
};
