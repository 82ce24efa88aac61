#include "Modules/particles/modules/ExternalForcesModule.h"

ExternalForcesModule::ExternalForcesModule()
    : ParticleSystemModule(false)
    , multiplier(1.0f)
{
}

void ExternalForcesModule::Reset()
{
    SetEnabled(false);
    multiplier = 1.0f;
}
