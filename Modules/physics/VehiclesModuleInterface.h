#pragma once

#include "Runtime/objects/ModuleInterfaces.h"

class PxVehicleNoDrive;

namespace physics
{
class Collider;
class World;
} // namespace physics

// What the 3D physics asks of the vehicles module (GetVehiclesModule; null without it).
// Main thread; the step's calls come before the world steps.
class VehiclesModuleInterface
{
public:
    virtual ~VehiclesModuleInterface() = default;
    // Whether the vehicles want the world stepped (a vehicle or a pending re-tag).
    virtual bool NeedsUpdate() = 0;
    // A collider's shape is about to leave the world: wheels resting on it lose it.
    virtual void OnColliderRemoved(physics::Collider* collider) = 0;
    // Suspension rays and the vehicle update, by the step's time, before the world steps.
    virtual void Update(float timeStep) = 0;
    // The body's mass properties changed: its wheels share the mass out again.
    virtual void UpdateSprungMasses(PxVehicleNoDrive* vehicle, float totalMass) = 0;
    // The wheel in a slot of the vehicle (null for a free slot).
    virtual physics::Collider* GetWheelCollider(PxVehicleNoDrive* vehicle, int slot) = 0;
    // The number of slots of the vehicle.
    virtual int GetWheelSlotCount(PxVehicleNoDrive* vehicle) = 0;
    // A new shape joined the body of the vehicle with this index: re-tag at the next update.
    virtual void SetVehicleDirty(int vehicleIndex) = 0;
    // Physics start-up (a physics manager waking): the vehicle layer opens, and the
    // vehicles bind to the manager's world, the scene they drive in.
    virtual void InitializeVehicleSDK() = 0;
    virtual void InitializeScene(physics::World& world) = 0;
    // The world is going: the vehicles that drive in it are released with it.
    virtual void ShutdownScene(physics::World& world) = 0;
    virtual void Shutdown() = 0;
};
