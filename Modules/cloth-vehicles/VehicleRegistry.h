#pragma once

#include "Modules/cloth-vehicles/VehicleKit.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

namespace physics
{
class Collider;
class World;
} // namespace physics

// The process's vehicles, one per Rigidbody with wheels, run once per physics step:
// one batch of suspension rays, then one update that puts the suspension and tire
// forces on the bodies. A vehicle's index is its position in the list (its body's
// m_VehicleIndex); indices set dirty have their shapes and wheels re-tagged with
// index + 1 at the next update. Main thread only.
namespace VehicleRegistry
{
constexpr uint32_t kInitialRaycastCapacity = 128;

uint32_t AddVehicle(PxVehicleNoDrive* vehicle, uint32_t slots, PxWheelQueryResult* results);
void RemoveVehicle(PxVehicleNoDrive* vehicle, uint32_t index);
void SetVehicleDirty(uint32_t index);
bool NeedsUpdate();
void OnColliderRemoved(const physics::Collider& collider);
void Update(float timeStep);
// Opens the vehicle layer (once; again after Shutdown).
void InitializeVehicleSDK();
// Binds the registry to the world the vehicles drive in, with room for 256 vehicles, a
// batch of 128 rays and the friction table; ShutdownScene releases them. A registry
// whose vehicles drive in another world stays bound to it.
void InitializeScene(physics::World& world);
void ShutdownScene();
void Shutdown();

// For tests and the player's checks.
uint32_t GetVehicleCount();
PxVehicleNoDrive* GetVehicle(uint32_t index);
uint32_t GetRaycastCount();
uint32_t GetRaycastCapacity();
const dynamic_array<uint32_t>& GetDirtyList();
bool IsDirty(uint32_t index);
uint32_t GetDirtyBitCount();
const PxVehicleDrivableSurfaceToTireFrictionPairs* GetFrictionPairs();
const physics::World* GetWorld();
} // namespace VehicleRegistry

// The batch's pre-filter: a wheel's ray skips its own vehicle's shapes, triggers, a
// shape without a collider, shapes flagged against wheel rays, ignored layers and
// ignored pairs.
uint32_t VehicleRaycastPreFilter(PxFilterData query, PxFilterData object, const void* constantBlock, uint32_t constantBlockSize,
    uint32_t& hitFlags);
