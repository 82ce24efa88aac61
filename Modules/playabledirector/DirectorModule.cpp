#include "Modules/playabledirector/DirectorModule.h"

#include "Modules/playabledirector/PlayableDirector.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "artifacts/generated/common/modules/director/DirectorBindings.h"

namespace
{
void InitializeDirectorModule() {}
void CleanupDirectorModule() {}
} // namespace

void RegisterModule_Director()
{
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(320) == nullptr)
        RegisterPlayableDirectorType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterPlayableDirectorBindings);
    callbacks.initialize.Register(InitializeDirectorModule);
    callbacks.cleanup.Register(CleanupDirectorModule);
}
