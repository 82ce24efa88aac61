/*
 * Hooks the playable director into the engine's start-up as two modules, one that provides the
 * component type and one that provides its script calls. Both hand their callbacks to the shared
 * engine lists.
 */
#include "Modules/playabledirector/DirectorModule.h"

#include "Modules/playabledirector/PlayableDirector.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Modules/playabledirector/generated/DirectorBindings.h"

namespace
{
// The class's script calls come with the module "DirectorPlayables".
void RegisterDirectorModuleBindings() {}
void InitializeDirectorModule() {}
void CleanupDirectorModule() {}
void InitializeDirectorPlayablesModule() {}
void CleanupDirectorPlayablesModule() {}
} // namespace

void RegisterModule_Director()
{
    // Needs an existing type registry, and skips a class id that is already registered, so the
    // type is not registered twice. The callbacks below do not depend on this check.
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(PlayableDirector::kClassID) == nullptr)
        RegisterPlayableDirectorType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterDirectorModuleBindings);
    callbacks.initialize.Register(InitializeDirectorModule);
    callbacks.cleanup.Register(CleanupDirectorModule);
}

void RegisterModule_DirectorPlayables()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterPlayableDirectorBindings);
    callbacks.initialize.Register(InitializeDirectorPlayablesModule);
    callbacks.cleanup.Register(CleanupDirectorPlayablesModule);
}
