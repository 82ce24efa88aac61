/*
 * Puts terrain colliders on GameObjects for callers that hold only the module interface.
 * Registration adds the collider type at once and leaves the script bindings, the service's
 * creation and its teardown to the engine callbacks. Creation publishes the one service object
 * through SetTerrainPhysicsModule; teardown deletes it and publishes null.
 */
#include "Modules/cloth-vehicles/TerrainPhysicsModule.h"

#include "Modules/cloth-vehicles/TerrainCollider.h"
#include "Runtime/objects/GameObject.h"
#include "Modules/terrain/TerrainData.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TerrainPhysicsModuleInterface.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
class TerrainPhysicsModule final : public TerrainPhysicsModuleInterface
{
public:
    void CreateTerrainCollider(GameObject& gameObject, TerrainData* data) override
    {
        Component* component = AddComponent(gameObject, FindTypeByName("TerrainCollider"));
        if (component == nullptr || !component->IsDerivedFrom(&TerrainCollider::s_TypeRecord))
            return;
        // Null data still leaves the new collider on the object, only with no terrain assigned.
        if (data != nullptr)
            static_cast<TerrainCollider*>(component)->SetTerrainData(data->GetInstanceID());
    }
};

TerrainPhysicsModule* s_Module = nullptr;
} // namespace

// The interface is the module's own memory ("TerrainPhysics").
void CreateTerrainPhysicsModule()
{
    // A repeated initialise replaces the service: the old instance goes first, so it does not
    // leak.
    QuarnDelete(s_Module, kMemTerrainPhysics);
    s_Module = QUARN_NEW(TerrainPhysicsModule, kMemTerrainPhysics)();
    SetTerrainPhysicsModule(s_Module);
}

void DestroyTerrainPhysicsModule()
{
    QuarnDelete(s_Module, kMemTerrainPhysics);
    s_Module = nullptr;
    SetTerrainPhysicsModule(nullptr);
}

void RegisterModule_TerrainPhysics()
{
    RegisterTerrainColliderType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterTerrainColliderBindings);
    callbacks.initialize.Register(CreateTerrainPhysicsModule);
    callbacks.cleanup.Register(DestroyTerrainPhysicsModule);
}
