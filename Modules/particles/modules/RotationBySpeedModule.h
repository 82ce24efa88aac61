#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

struct ParticleArrays;

// Spins particles by their speed: the speed mapped into 0..1 through range selects
// the angular velocity from the curves (z alone, or x, y and z with separate axes),
// added to the angular velocity streams. Runs in its system's update job.
class RotationBySpeedModule : public ParticleSystemModule
{
public:
    static constexpr int kPropertyCount = 9;

    explicit RotationBySpeedModule(MemoryLabel label = kMemParticles);

    // Disabled, z at a quarter turn (pi/4) per second, x and y 0, range (0, 1).
    void Reset();
    // Both ends of the range not below 0; the curves' optimized forms rebuilt.
    void Clamp();

    // Particles first..end; randomizeRotationDirection is the initial module's
    // fraction of particles that turn the other way.
    void UpdateParticles(ParticleArrays& particles, size_t first, size_t end, float randomizeRotationDirection) const;

    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    MinMaxCurve x;
    MinMaxCurve y;
    MinMaxCurve curve;
    Vector2f range;
    uint8_t separateAxes;

    static const char* GetTypeString() { return "RotationBySpeedModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(curve, "curve");
        bool separate = separateAxes != 0;
        transfer.Transfer(separate, "separateAxes");
        separateAxes = separate ? 1 : 0;
        transfer.Align();
        transfer.Transfer(range, "range", 0x200000);
        Clamp();
    }
};
