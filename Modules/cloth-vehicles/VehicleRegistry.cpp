#include "Modules/cloth-vehicles/VehicleRegistry.h"

#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/Rigidbody.h"

#include <algorithm>
#include <cstdlib>

namespace
{
struct Registry
{
    std::vector<PxVehicleNoDrive*> vehicles;
    std::vector<PxVehicleWheelQueryResult> results;
    std::vector<uint32_t> dirty;
    std::vector<bool> dirtyBits;
    uint32_t raycastCount = 0;
    std::vector<PxRaycastQueryResult> raycastBuffer;
    PxBatchQuery* batch = nullptr;
    physics::World* world = nullptr;
    bool sdk = false;
};
Registry s_Registry;

void MarkDirty(uint32_t index)
{
    Registry& r = s_Registry;
    if (index < r.dirtyBits.size() && r.dirtyBits[index])
        return;
    r.dirty.push_back(index);
    if (r.dirtyBits.size() <= index)
        r.dirtyBits.resize(index + 1, false);
    r.dirtyBits[index] = true;
}

// The vehicle tag in the upper half of word 2.
uint32_t WithTag(uint32_t word2, uint32_t tag)
{
    return (word2 & 0xffffu) | (tag << 16);
}

void RetagVehicle(uint32_t index)
{
    Registry& r = s_Registry;
    PxVehicleNoDrive* vehicle = r.vehicles[index];
    if (vehicle->mWorld != nullptr)
        if (const physics::Body* body = vehicle->mWorld->GetBody(vehicle->mActor))
            for (physics::ShapeId id : body->shapes)
                if (const physics::Shape* shape = vehicle->mWorld->GetShape(id))
                    vehicle->mWorld->SetShapeQueryFilterWord2(id, WithTag(shape->desc.queryFilterWord2, index + 1));
    PxVehicleWheelsSimData& sim = vehicle->mWheelsSimData;
    for (uint32_t slot = 0; slot < sim.getNbWheels(); ++slot)
    {
        PxFilterData data = sim.getSceneQueryFilterData(slot);
        data.word2 = WithTag(data.word2, index + 1);
        sim.setSceneQueryFilterData(slot, data);
    }
}

void MakeBatchQuery(uint32_t capacity)
{
    Registry& r = s_Registry;
    if (r.batch != nullptr)
        r.batch->release();
    r.raycastBuffer.assign(capacity, PxRaycastQueryResult());
    r.batch = r.world != nullptr ? CreateBatchQuery(*r.world, r.raycastBuffer.data(), capacity, VehicleRaycastPreFilter) : nullptr;
}

// A registry used before the physics manager bound it drives in the manager's world.
void EnsureScene()
{
    if (s_Registry.world == nullptr)
        VehicleRegistry::InitializeScene(physics::GetPhysicsManager().GetWorld());
}
} // namespace

namespace VehicleRegistry
{
uint32_t AddVehicle(PxVehicleNoDrive* vehicle, uint32_t slots, PxWheelQueryResult* results)
{
    EnsureScene();
    Registry& r = s_Registry;
    r.raycastCount = (r.raycastCount + slots + 3u) & ~3u;
    const uint32_t index = uint32_t(r.vehicles.size());
    r.vehicles.push_back(vehicle);
    r.results.push_back({results, slots});
    MarkDirty(index);
    return index;
}

void RemoveVehicle(PxVehicleNoDrive* vehicle, uint32_t index)
{
    Registry& r = s_Registry;
    if (index >= r.vehicles.size())
        return;
    const uint32_t slots = vehicle->mWheelsSimData.getNbWheels();
    r.raycastCount = (r.raycastCount >= slots ? r.raycastCount - slots : 0u) & ~3u;
    const uint32_t last = uint32_t(r.vehicles.size() - 1);
    if (index < last)
    {
        r.vehicles[index] = r.vehicles[last];
        r.results[index] = r.results[last];
        MarkDirty(index);
        PxVehicleNoDrive* moved = r.vehicles[index];
        if (moved->mWorld != nullptr)
            if (const physics::Body* body = moved->mWorld->GetBody(moved->mActor); body != nullptr && body->owner != nullptr)
                static_cast<physics::Rigidbody*>(body->owner)->m_VehicleIndex = int32_t(index);
    }
    if (last < r.dirtyBits.size())
        r.dirtyBits[last] = false;
    r.vehicles.pop_back();
    r.results.pop_back();
}

void SetVehicleDirty(uint32_t index)
{
    MarkDirty(index);
}

bool NeedsUpdate()
{
    return !s_Registry.dirty.empty() || !s_Registry.vehicles.empty();
}

void OnColliderRemoved(const physics::Collider& collider)
{
    const physics::ShapeId shape = collider.GetShape();
    if (shape == physics::kInvalidId)
        return;
    // Every shape the collider owns goes with it (a terrain's tree shapes too).
    const physics::World* world = s_Registry.world;
    for (const PxVehicleWheelQueryResult& entry : s_Registry.results)
        for (uint32_t slot = 0; entry.wheelQueryResults != nullptr && slot < entry.nbWheelQueryResults; ++slot)
        {
            PxWheelQueryResult& result = entry.wheelQueryResults[slot];
            const physics::Shape* contact = world != nullptr ? world->GetShape(result.tireContactShape) : nullptr;
            if (result.tireContactShape == shape || (contact != nullptr && contact->desc.owner == &collider))
            {
                result.tireContactShape = result.tireContactActor = physics::kInvalidId;
                result.isInAir = true;
            }
        }
}

void Update(float timeStep)
{
    EnsureScene();
    Registry& r = s_Registry;
    for (uint32_t index : r.dirty)
        if (index < r.dirtyBits.size() && r.dirtyBits[index])
        {
            r.dirtyBits[index] = false;
            if (index < r.vehicles.size())
                RetagVehicle(index);
        }
    r.dirty.clear();
    std::fill(r.dirtyBits.begin(), r.dirtyBits.end(), false);
    if (r.raycastBuffer.size() < r.raycastCount)
        MakeBatchQuery(r.raycastCount + 32u);
    if (r.vehicles.empty())
        return;
    PxVehicleSuspensionRaycasts(r.batch, uint32_t(r.vehicles.size()), r.vehicles.data(), uint32_t(r.raycastBuffer.size()), r.raycastBuffer.data());
    const Vector3f gravity = r.world != nullptr ? r.world->settings.gravity : Vector3f(0.0f, -9.81f, 0.0f);
    PxVehicleUpdates(timeStep, gravity, nullptr, uint32_t(r.vehicles.size()), r.vehicles.data(), r.results.data());
}

void InitializeVehicleSDK()
{
    s_Registry.sdk = true;
}

void InitializeScene(physics::World& world)
{
    Registry& r = s_Registry;
    if (r.world == &world && r.batch != nullptr)
        return;
    r.world = &world;
    r.vehicles.reserve(256);
    r.results.reserve(256);
    r.dirty.reserve(256);
    r.dirtyBits.resize(256, false);
    r.raycastCount = 0;
    MakeBatchQuery(kInitialRaycastCapacity);
}

void ShutdownScene()
{
    Registry& r = s_Registry;
    if (r.batch != nullptr)
        r.batch->release();
    r.batch = nullptr;
    r.raycastBuffer.clear();
    r.raycastBuffer.shrink_to_fit();
    for (PxVehicleNoDrive* vehicle : r.vehicles)
    {
        // A body that outlives its world keeps no pointer to a released vehicle.
        if (vehicle->mWorld != nullptr)
            if (const physics::Body* body = vehicle->mWorld->GetBody(vehicle->mActor); body != nullptr && body->owner != nullptr)
            {
                physics::Rigidbody* rigidbody = static_cast<physics::Rigidbody*>(body->owner);
                if (rigidbody->m_Vehicle == vehicle)
                    rigidbody->m_Vehicle = nullptr, rigidbody->m_VehicleIndex = -1;
            }
        vehicle->release();
    }
    r.vehicles.clear();
    r.results.clear();
    r.dirty.clear();
    r.dirtyBits.clear();
    r.raycastCount = 0;
    r.world = nullptr;
}

void Shutdown()
{
    ShutdownScene();
    Registry& r = s_Registry;
    std::vector<PxVehicleNoDrive*>().swap(r.vehicles);
    std::vector<PxVehicleWheelQueryResult>().swap(r.results);
    std::vector<uint32_t>().swap(r.dirty);
    std::vector<bool>().swap(r.dirtyBits);
    r.sdk = false;
}

uint32_t GetVehicleCount()
{
    return uint32_t(s_Registry.vehicles.size());
}

PxVehicleNoDrive* GetVehicle(uint32_t index)
{
    return index < s_Registry.vehicles.size() ? s_Registry.vehicles[index] : nullptr;
}

uint32_t GetRaycastCount()
{
    return s_Registry.raycastCount;
}

uint32_t GetRaycastCapacity()
{
    return uint32_t(s_Registry.raycastBuffer.size());
}

const std::vector<uint32_t>& GetDirtyList()
{
    return s_Registry.dirty;
}

bool IsDirty(uint32_t index)
{
    return index < s_Registry.dirtyBits.size() && s_Registry.dirtyBits[index];
}
} // namespace VehicleRegistry

uint32_t VehicleRaycastPreFilter(PxFilterData q, PxFilterData o, const void*, uint32_t, uint32_t&)
{
    constexpr uint32_t kNoHit = 0, kBlock = 2;
    if ((o.word2 >> 16) != 0 && (o.word2 >> 16) == (q.word2 >> 16))
        return kNoHit; // the wheel's own vehicle
    if (q.word1 == 0 && q.word3 == 0)
        return kNoHit; // a cleared slot
    // A shape without a collider is nothing a wheel can stand on (and no trigger to ask).
    const physics::Collider* collider = physics::Collider::JoinPointerWords(o.word1, o.word3);
    if (collider == nullptr)
        return kNoHit;
    if (collider->SupportsTrigger() && collider->GetIsTrigger())
        return kNoHit;
    if ((q.word2 & 16u) != 0 || (o.word2 & 16u) != 0)
        return kNoHit;
    const physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr();
    if (manager == nullptr)
        return kBlock;
    const physics::Collider* wheel = physics::Collider::JoinPointerWords(q.word1, q.word3);
    if (wheel != nullptr && manager->GetIgnoreCollision(*wheel, *collider))
        return kNoHit;
    if (manager->GetIgnoreLayerCollision(int32_t(q.word0 & 0xffu), int32_t(o.word0 & 0xffu)))
        return kNoHit;
    return kBlock;
}
