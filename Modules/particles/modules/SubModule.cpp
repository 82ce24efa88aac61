#include "Modules/particles/modules/SubModule.h"

SubModule::SubModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , subEmitters(label)
{
}

void SubModule::Reset()
{
    SetEnabled(false);
    subEmitters.clear();
}
