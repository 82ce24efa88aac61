#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Matrix3x3f;
class Matrix4x4f;
struct MinMaxAABB;
struct ParticleArrays;

// Velocity over lifetime: an extra velocity per axis over each particle's normalised
// age, in the emitter's space or in world space, and a factor on the whole velocity.
class VelocityModule : public ParticleSystemModule
{
public:
    explicit VelocityModule(MemoryLabel label = kMemParticles);

    // Disabled, local space, x, y, z constant 0, speed modifier constant 1.
    void Reset();

    // Adds M (x, y, z) at each particle's age to the animated velocity of particles
    // first..end and writes the speed factor where the arrays keep one. x, y and z in
    // different modes: the error is logged and nothing is written.
    void Update(ParticleArrays& particles, size_t first, size_t end, const Matrix3x3f& toSimulation) const;
    // The closed form over every particle: the position gains the displacement of the
    // velocity over the particle's age, the animated velocity its value now.
    void UpdateProcedural(ParticleArrays& particles, const Matrix3x3f& toSimulation) const;
    // The displacement box within the longest lifetime (world-space axes turned by
    // worldToLocal without its translation).
    void CalculateProceduralBounds(MinMaxAABB& out, const Matrix4x4f& worldToLocal, float longestLifetime) const;
    bool FitsPolynomialForm() const { return x.FitsPolynomialForm() && y.FitsPolynomialForm() && z.FitsPolynomialForm(); }
    // Whether the speed factor stream is needed (anything but the constant 1).
    bool NeedsSpeedFactor() const { return !(speedModifier.GetMode() == kMinMaxCurveConstant && speedModifier.GetScalar() == 1.0f); }

    static constexpr int kPropertyCount = 9;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    MinMaxCurve x;
    MinMaxCurve y;
    MinMaxCurve z;
    MinMaxCurve speedModifier;
    uint8_t inWorldSpace;

    static const char* GetTypeString() { return "VelocityModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        TransferModuleCurve(transfer, x, "x");
        TransferModuleCurve(transfer, y, "y");
        TransferModuleCurve(transfer, z, "z");
        TransferModuleCurve(transfer, speedModifier, "speedModifier");
        TransferModuleFlag(transfer, inWorldSpace, "inWorldSpace");
        transfer.Align();
    }
};
