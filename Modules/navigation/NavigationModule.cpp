#include "Modules/navigation/NavigationModule.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshSettings.h"
#include "Modules/navigation/bindings/NavigationBindings.h"
#include "Modules/navigation/components/NavMeshAgent.h"
#include "Modules/navigation/components/NavMeshObstacle.h"
#include "Modules/navigation/components/OffMeshLink.h"
#include "Modules/navigation/data/NavMeshProjectSettings.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
    struct NavigationClass
    {
        int32_t classID;
        void (*registerType)();
    };

    // In registration order. The navigation manager comes with NavMeshSettings' class
    // initialiser, so the module's own start-up and shut-down steps are empty.
    const NavigationClass kNavigationClasses[] = {
        {NavMeshProjectSettings::kClassID, RegisterNavMeshProjectSettingsType},
        {238, RegisterNavMeshDataType},
        {NavMeshAgent::kClassID, RegisterNavMeshAgentType},
        {NavMeshSettings::kClassID, RegisterNavMeshSettingsType},
        {OffMeshLink::kClassID, RegisterOffMeshLinkType},
        {NavMeshObstacle::kClassID, RegisterNavMeshObstacleType},
    };

    void NavigationInitialize() {}
    void NavigationCleanup() {}
}

void RegisterModule_AI()
{
    if (GetTypeRegistry() != nullptr)
        for (const NavigationClass& entry : kNavigationClasses)
            if (FindTypeByClassID(entry.classID) == nullptr)
                entry.registerType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterNavigationBindings);
    callbacks.initialize.Register(NavigationInitialize);
    callbacks.cleanup.Register(NavigationCleanup);
}
