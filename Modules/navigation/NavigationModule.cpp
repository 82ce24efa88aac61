/*
 * Connects navigation to the engine. RegisterModule_AI walks one table of class ids and
 * registration functions, registers the classes that the type registry does not know yet, then
 * hands the script bindings and the start-up and shut-down steps to the engine's module callbacks.
 * Apart from that path, the RegisterStripped functions record a class by id and name alone; they
 * share one template and differ only in the name and class id they pass to it.
 */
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
    // Pairs a class id with the function that registers it, so the id can be looked up before the
    // function is called.
    struct NavigationClass
    {
        int32_t classID;
        void (*registerType)();
    };

    // In registration order. The navigation manager comes with NavMeshSettings' class
    // initialiser, so the module's own start-up and shut-down steps are empty.
    const NavigationClass kNavigationClasses[] = {
        {NavMeshProjectSettings::kClassID, RegisterNavMeshProjectSettingsType},
        {NavMeshData::kClassID, RegisterNavMeshDataType},
        {NavMeshAgent::kClassID, RegisterNavMeshAgentType},
        {NavMeshSettings::kClassID, RegisterNavMeshSettingsType},
        {OffMeshLink::kClassID, RegisterOffMeshLinkType},
        {NavMeshObstacle::kClassID, RegisterNavMeshObstacleType},
    };

    void NavigationInitialize() {}
    void NavigationCleanup() {}

    // One placeholder record per class, apart from the class's own.
    template<const char* Name, int32_t ClassID>
    void RegisterStrippedNavigationType(TypeRegistry& registry)
    {
        // A function-local static exists once per template instantiation, so each name and id pair
        // gets its own record, and the address handed to the registry stays valid until the
        // program ends.
        static TypeRecord s_Placeholder;
        registry.RegisterStrippedType(ClassID, &s_Placeholder, Name, "");
    }

    // These are named arrays because a string literal cannot be a template argument; an array with
    // static storage can.
    constexpr char kNavMeshProjectSettingsName[] = "NavMeshProjectSettings";
    constexpr char kNavMeshDataName[] = "NavMeshData";
    constexpr char kNavMeshAgentName[] = "NavMeshAgent";
    constexpr char kNavMeshSettingsName[] = "NavMeshSettings";
    constexpr char kOffMeshLinkName[] = "OffMeshLink";
    constexpr char kNavMeshObstacleName[] = "NavMeshObstacle";
}

void RegisterStrippedNavMeshProjectSettingsType(TypeRegistry& registry)
{
    RegisterStrippedNavigationType<kNavMeshProjectSettingsName, NavMeshProjectSettings::kClassID>(registry);
}
void RegisterStrippedNavMeshDataType(TypeRegistry& registry) { RegisterStrippedNavigationType<kNavMeshDataName, NavMeshData::kClassID>(registry); }
void RegisterStrippedNavMeshAgentType(TypeRegistry& registry) { RegisterStrippedNavigationType<kNavMeshAgentName, NavMeshAgent::kClassID>(registry); }
void RegisterStrippedNavMeshSettingsType(TypeRegistry& registry) { RegisterStrippedNavigationType<kNavMeshSettingsName, NavMeshSettings::kClassID>(registry); }
void RegisterStrippedOffMeshLinkType(TypeRegistry& registry) { RegisterStrippedNavigationType<kOffMeshLinkName, OffMeshLink::kClassID>(registry); }
void RegisterStrippedNavMeshObstacleType(TypeRegistry& registry) { RegisterStrippedNavigationType<kNavMeshObstacleName, NavMeshObstacle::kClassID>(registry); }

void RegisterModule_AI()
{
    // Without a type registry the classes are skipped, yet the callbacks below are still
    // registered. A class id the registry already holds is left as it is.
    if (GetTypeRegistry() != nullptr)
        for (const NavigationClass& entry : kNavigationClasses)
            if (FindTypeByClassID(entry.classID) == nullptr)
                entry.registerType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterNavigationBindings);
    callbacks.initialize.Register(NavigationInitialize);
    callbacks.cleanup.Register(NavigationCleanup);
}
