#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/CurveModeEvaluation.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/math/Random.h"

#include <cstddef>
#include <cstdint>

class Matrix3x3f;
class Matrix4x4f;
struct MinMaxAABB;
struct ParticleArrays;

// Force over lifetime: an acceleration per axis over each particle's normalised age,
// in the system's space or in world space; the random modes draw once per particle or
// anew each frame from the module's own generators.
//
// The mode of x decides how all three axes are evaluated. An axis that lacks the curve
// storage x's mode reads is evaluated in its own mode instead.
class ForceModule : public ParticleSystemModule
{
public:
    explicit ForceModule(MemoryLabel label = kMemParticles);

    // Disabled, x, y, z constant 0, local space, draws fixed per particle.
    void Reset();
    void ResetSeed(uint32_t seed) { perFrameRandom.InitState(seed); }

    // velocity += M F step for particles first..end, M taking the force into the
    // simulation space. steps holds one step per particle from first, or is null when
    // all take dt.
    void Update(ParticleArrays& particles, size_t first, size_t end, const Matrix3x3f& toSimulation, float dt, const float* steps);
    // The closed form over every particle of the arrays at the age it has reached:
    // velocity and position gain the single and double integral of the force.
    void IntegrateOverAge(ParticleArrays& particles, const Matrix3x3f& toSimulation) const;
    // The box the force's displacement can reach within the longest lifetime; the
    // world-space force is turned by worldToLocal without its translation.
    void CalculateBounds(MinMaxAABB& out, const Matrix4x4f& worldToLocal, float longestLifetime) const;
    // Whether the closed form can integrate all three axes.
    bool FitsPolynomialForm() const { return x.FitsPolynomialForm() && y.FitsPolynomialForm() && z.FitsPolynomialForm(); }

    static constexpr int kPropertyCount = 8;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    MinMaxCurve x;
    MinMaxCurve y;
    MinMaxCurve z;
    uint8_t inWorldSpace;
    uint8_t randomizePerFrame;
    // Not stored: generator i serves the i-th particle of each group of four.
    Rand4 perFrameRandom;

    static const char* GetTypeString() { return "ForceModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        TransferModuleCurve(transfer, x, "x");
        TransferModuleCurve(transfer, y, "y");
        TransferModuleCurve(transfer, z, "z");
        TransferModuleFlag(transfer, inWorldSpace, "inWorldSpace");
        TransferModuleFlag(transfer, randomizePerFrame, "randomizePerFrame");
        transfer.Align();
    }
};

// The seed offset of the force module's per-particle draws.
constexpr uint32_t kParticleRandomForce = 0x12460F3Bu;
