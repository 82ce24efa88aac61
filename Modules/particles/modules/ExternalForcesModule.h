#pragma once

#include "Modules/particles/modules/ParticleSystemModule.h"

// External forces: the scene's wind zones push the particles, scaled by one
// multiplier (no range).
class ExternalForcesModule : public ParticleSystemModule
{
public:
    ExternalForcesModule();

    // Disabled, multiplier 1.
    void Reset();

    float multiplier;

    static const char* GetTypeString() { return "ExternalForcesModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(multiplier, "multiplier");
    }
};
