#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

struct ParticleArrays;

// Rotation over lifetime: an angular speed (radians per second) over each particle's
// normalised age, about z alone or about x, y and z with separate axes. Update adds it
// to the angular velocity streams; IntegrateOverAge adds its integral over the age a
// particle was created with straight to the rotation. Runs in its system's update.
class RotationModule : public ParticleSystemModule
{
public:
    static constexpr int kPropertyCount = 7;

    explicit RotationModule(MemoryLabel label = kMemParticles);

    // Disabled, one axis, z at a quarter turn (pi/4) per second, x and y 0.
    void Reset();
    void Update(ParticleArrays& particles, size_t first, size_t end, float randomizeRotationDirection) const;
    void IntegrateOverAge(ParticleArrays& particles, float randomizeRotationDirection) const;

    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    MinMaxCurve x;
    MinMaxCurve y;
    MinMaxCurve curve;
    uint8_t separateAxes;

    static const char* GetTypeString() { return "RotationModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(x, "x");
        x.SetOptimized(x.RebuildOptimizedCurves());
        transfer.Transfer(y, "y");
        y.SetOptimized(y.RebuildOptimizedCurves());
        transfer.Transfer(curve, "curve");
        curve.SetOptimized(curve.RebuildOptimizedCurves());
        bool separate = separateAxes != 0;
        transfer.Transfer(separate, "separateAxes");
        separateAxes = separate ? 1 : 0;
        transfer.Align();
    }
};
