#include "Modules/cloth-vehicles/VehiclesModule.h"

#include "Modules/cloth-vehicles/VehicleKit.h"
#include "Modules/cloth-vehicles/VehicleRegistry.h"
#include "Modules/cloth-vehicles/WheelCollider.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/VehiclesModuleInterface.h"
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
    void InitializeScene() override { VehicleRegistry::InitializeScene(physics::GetPhysicsManager().GetWorld()); }
    void ShutdownScene() override { VehicleRegistry::ShutdownScene(); }
    void Shutdown() override { VehicleRegistry::Shutdown(); }
};

VehiclesModule* s_Module = nullptr;
} // namespace

void CreateVehiclesModule()
{
    delete s_Module;
    s_Module = new VehiclesModule();
    SetVehiclesModule(s_Module);
    VehicleRegistry::InitializeVehicleSDK();
}

void DestroyVehiclesModule()
{
    VehicleRegistry::Shutdown();
    delete s_Module;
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
