#pragma once

#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

inline constexpr char kSubEmitterReferenceTypeString[] = "PPtr<ParticleSystem>";

// One sub-emitter: the target system (0 for none), when it emits (0 birth, 1
// collision, 2 death) and what its particles take over from the parent particle
// (bits 1 colour, 2 size, 4 rotation, 8 lifetime).
struct SubEmitterData
{
    static const char* GetTypeString() { return "SubEmitterData"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        TransferModuleReference<kSubEmitterReferenceTypeString>(transfer, emitter, "emitter");
        transfer.Transfer(type, "type");
        transfer.Transfer(properties, "properties");
    }

    int32_t emitter = 0;
    int32_t type = 0;
    int32_t properties = 0;
};

// Sub-emitters: other particle systems that emit on behalf of this system's particles
// while they live, when they collide and when they die.
class SubModule : public ParticleSystemModule
{
public:
    explicit SubModule(MemoryLabel label = kMemParticles);

    // Disabled, the list emptied (its storage kept).
    void Reset();

    dynamic_array<SubEmitterData> subEmitters;

    static const char* GetTypeString() { return "SubModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        TransferEnabled(transfer);
        transfer.Transfer(subEmitters, "subEmitters");
        transfer.Align();
    }
};
