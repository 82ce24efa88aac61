#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/Random.h"

#include <cstdint>

// Force over lifetime: an acceleration per axis over each particle's normalised age,
// in the system's space or in world space; the random modes draw once per particle or
// anew each frame from the module's own generators.
class ForceModule : public ParticleSystemModule
{
public:
    explicit ForceModule(MemoryLabel label = kMemParticles);

    // Disabled, x, y, z constant 0, local space, draws fixed per particle.
    void Reset();
    void ResetSeed(uint32_t seed) { perFrameRandom.InitState(seed); }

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
