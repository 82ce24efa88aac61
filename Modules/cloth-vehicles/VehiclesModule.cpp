/*
 * Connects the physics step to the vehicle code by forwarding interface calls to VehicleRegistry
 * and to the wheels' vehicles. RegisterModule_Vehicles registers the WheelCollider type at once
 * and leaves bindings, creation and teardown to the engine callbacks. Creation publishes the one
 * module object through SetVehiclesModule, and teardown shuts the registry down and withdraws that
 * object. The forwarding methods hold no state and only add null, range and world checks.
 */
#include "Modules/cloth-vehicles/VehiclesModule.h"

#include "Modules/cloth-vehicles/VehicleKit.h"
#include "Modules/cloth-vehicles/VehicleRegistry.h"
#include "Modules/cloth-vehicles/WheelCollider.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/VehiclesModuleInterface.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
class VehiclesModule final : public VehiclesModuleInterface
{
public:
    bool NeedsUpdate() override { return VehicleRegistry::NeedsUpdate(); }
    void OnColliderRemoved(physics::Collider* collider) override
    {
        if (collider != nullptr)
            VehicleRegistry::OnColliderRemoved(*collider);
    }
    void Update(float timeStep) override { VehicleRegistry::Update(timeStep); }
    void UpdateSprungMasses(PxVehicleNoDrive* vehicle, float totalMass) override
    {
        if (vehicle != nullptr)
            UpdateVehicleSprungMasses(*vehicle, totalMass);
    }
    physics::Collider* GetWheelCollider(PxVehicleNoDrive* vehicle, int slot) override
    {
        // The sign is tested before the cast, since a slot of -1 would become 4294967295. A slot
        // whose wheel has left has null user data, so it also gives null.
        if (vehicle == nullptr || slot < 0 || uint32_t(slot) >= vehicle->mWheelsSimData.getNbWheels())
            return nullptr;
        return static_cast<WheelCollider*>(vehicle->mWheelsDynData.getUserData(uint32_t(slot)));
    }
    int GetWheelSlotCount(PxVehicleNoDrive* vehicle) override { return vehicle != nullptr ? int(vehicle->mWheelsSimData.getNbWheels()) : 0; }
    void SetVehicleDirty(int vehicleIndex) override
    {
        if (vehicleIndex >= 0)
            VehicleRegistry::SetVehicleDirty(uint32_t(vehicleIndex));
    }
    void InitializeVehicleSDK() override { VehicleRegistry::InitializeVehicleSDK(); }
    void InitializeScene(physics::World& world) override { VehicleRegistry::InitializeScene(world); }
    void ShutdownScene(physics::World& world) override
    {
        // The registry is bound to one world at a time, so closing another world must leave its
        // vehicles and friction table in place.
        if (VehicleRegistry::GetWorld() == &world)
            VehicleRegistry::ShutdownScene();
    }
    void Shutdown() override { VehicleRegistry::Shutdown(); }
};

VehiclesModule* s_Module = nullptr;
} // namespace

// The interface lives under the physics label (16-byte aligned), like the rest of the
// vehicles' memory.
void CreateVehiclesModule()
{
    // A repeated creation replaces the earlier object instead of leaking it.
    QuarnDelete(s_Module, kMemPhysics);
    s_Module = new (NewWithLabel(sizeof(VehiclesModule), kMemPhysics, 16, "", __LINE__)) VehiclesModule();
    SetVehiclesModule(s_Module);
}

void DestroyVehiclesModule()
{
    VehicleRegistry::Shutdown();
    QuarnDelete(s_Module, kMemPhysics);
    s_Module = nullptr;
    SetVehiclesModule(nullptr);
}

void RegisterModule_Vehicles()
{
    RegisterWheelColliderType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterWheelColliderBindings);
    callbacks.initialize.Register(CreateVehiclesModule);
    callbacks.cleanup.Register(DestroyVehiclesModule);
}
