/*
 * Registers the six legacy particle types, tags their records with the module name and hooks three
 * functions into the engine's module callbacks. Bindings are registered by the first, while the
 * second puts the emitter update both into the player loop table and onto the scene-load-completed
 * event. After that, the loop stage and the load event lead to the same update function.
 */
#include "Runtime/legacy-effects/LegacyParticlesModule.h"

#include "Runtime/legacy-effects/EllipsoidParticleEmitter.h"
#include "Runtime/legacy-effects/LegacyParticleBindings.h"
#include "Runtime/legacy-effects/LegacyParticles.h"
#include "Runtime/legacy-effects/MeshParticleEmitter.h"
#include "Runtime/legacy-effects/ParticleAnimator.h"
#include "Runtime/legacy-effects/ParticleRenderer.h"
#include "Runtime/legacy-effects/WorldParticleCollider.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
void LegacyParticlesStage()
{
    UpdateLegacyParticleEmitters();
}

void LegacyParticlesAfterLoad()
{
    UpdateLegacyParticleEmitters();
}

void LegacyParticlesShutdown() {}

void RegisterLegacyParticleBindings()
{
    RegisterLegacyParticleInternalCalls();
}
} // namespace

void InstallLegacyParticleUpdate()
{
    PlayerLoopTable[kPlayerLoopLegacyParticles] = LegacyParticlesStage;
    CallbackRegistry::EventCallbacks& afterLoad = GetGlobalCallbacks().sceneLoadCompleted;
    // A repeated install would otherwise add the callback twice and update the emitters twice per
    // load. The table slot above needs no such check, as writing it again changes nothing.
    if (!afterLoad.IsRegistered(LegacyParticlesAfterLoad))
        afterLoad.Register(LegacyParticlesAfterLoad);
}

void RegisterModule_ParticlesLegacy()
{
    // Without a type registry the classes are skipped, but the callbacks below are still
    // registered.
    if (GetTypeRegistry() != nullptr)
    {
        RegisterParticleAnimatorType();
        RegisterEllipsoidParticleEmitterType();
        RegisterParticleRendererType();
        RegisterWorldParticleColliderType();
        RegisterMeshParticleEmitterType();
        RegisterParticleEmitterType();
        for (TypeRecord* record : {&ParticleEmitter::s_TypeRecord, &ParticleRenderer::s_TypeRecord, &ParticleAnimator::s_TypeRecord,
                 &EllipsoidParticleEmitter::s_TypeRecord, &WorldParticleCollider::s_TypeRecord,
                 &MeshParticleEmitter::s_TypeRecord})
            record->module = "ParticlesLegacy";
    }
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterLegacyParticleBindings);
    callbacks.initialize.Register(InstallLegacyParticleUpdate);
    callbacks.cleanup.Register(LegacyParticlesShutdown);
}
