#pragma once

#include "Runtime/objects/ModuleInterfaces.h"

// The particle module's service to the scene's render preparation, published with
// SetParticleSystemModule (null while the module is absent): before a scene is
// rendered every particle system whose update job is still pending is finished, so
// that the renderers' bounds and visibility are those of this frame. Main thread.
class ParticleSystemModuleInterface
{
public:
    virtual ~ParticleSystemModuleInterface() = default;
    virtual void SyncAll() = 0;
};
