#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"

#include <cstdint>

// Velocity over lifetime: an extra velocity per axis over each particle's normalised
// age, in the emitter's space or in world space, and a factor on the whole velocity.
class VelocityModule : public ParticleSystemModule
{
public:
    explicit VelocityModule(MemoryLabel label = kMemParticles);

    // Disabled, local space, x, y, z constant 0, speed modifier constant 1.
    void Reset();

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
