#include "Modules/navigation/NavigationModule.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/bindings/NavigationBindings.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <new>

namespace
{
    void NavigationInitialize()
    {
        if (GetNavMeshManagerPtr() != nullptr)
            return;
        void* memory = MallocWithLabel(sizeof(NavMeshManager), 16, kMemAI, 0, __FILE__, __LINE__);
        if (memory != nullptr)
            SetNavMeshManager(new (memory) NavMeshManager());
    }

    void NavigationCleanup()
    {
        NavMeshManager* manager = GetNavMeshManagerPtr();
        if (manager == nullptr)
            return;
        SetNavMeshManager(nullptr);
        manager->~NavMeshManager();
        FreeWithLabel(manager, kMemAI);
    }
}

// The navigation module: the NavMeshData class (module "AI") and the navigation
// manager, created by the engine's initialisation and destroyed by its clean-up, and
// the script calls of "QuarnEngine.AIModule.dll".
void RegisterModule_AI()
{
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(238) == nullptr)
        RegisterNavMeshDataType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterNavigationBindings);
    callbacks.initialize.Register(NavigationInitialize);
    callbacks.cleanup.Register(NavigationCleanup);
}
