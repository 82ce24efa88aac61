#include "Modules/playabledirector/DirectorModule.h"

#include "Modules/playabledirector/PlayableDirector.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
void RegisterDirectorBindings() {}
void InitializeDirectorModule() {}
void CleanupDirectorModule() {}
} // namespace

void RegisterModule_Director()
{
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(320) == nullptr)
        RegisterPlayableDirectorType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterDirectorBindings);
    callbacks.initialize.Register(InitializeDirectorModule);
    callbacks.cleanup.Register(CleanupDirectorModule);
}
