#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"

#include <cstdint>

// Size over lifetime: a factor on each particle's size over its normalised age, one
// curve for all axes or one per axis.
class SizeModule : public ParticleSystemModule
{
public:
    explicit SizeModule(MemoryLabel label = kMemParticles);

    // Disabled, one axis, every curve the ramp 0 to 1 with scalar 1.
    void Reset();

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
