/*
 * Keeps the process's vehicles in one dense list, with a parallel list of their wheel results, and
 * steps them together. Update first rewrites the filter tags of vehicles marked dirty, then casts
 * the suspension rays as a batch, then integrates from those rays. A vehicle's list index is its
 * identity: index + 1 is the tag on its body's shapes and wheel rays, which lets the pre-filter
 * pass a ray through its own vehicle. Adding, or moving a vehicle on removal, therefore marks the
 * index dirty. The world, batch, ray buffer and friction table live in s_Registry from
 * InitializeScene until ShutdownScene, which also releases the vehicles still listed.
 */
#include "Modules/cloth-vehicles/VehicleRegistry.h"

#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/Rigidbody.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace
{
// One bit per vehicle index, in 32-bit words of their own label.
struct DirtyBits
{
    explicit DirtyBits(MemoryLabel label) : words(label) {}
    dynamic_array<uint32_t> words;
    uint32_t size = 0;

    // An index past the end reads as clear. Index 37 lives in word 1, bit 5.
    bool Test(uint32_t index) const { return index < size && (words[index / 32] >> (index % 32) & 1u) != 0; }
    // Has no range check, unlike Test and Clear: the caller must have grown the bits past index
    // first.
    void Set(uint32_t index) { words[index / 32] |= 1u << (index % 32); }
    void Clear(uint32_t index)
    {
        if (index < size)
            words[index / 32] &= ~(1u << (index % 32));
    }
    void ClearAll() { std::fill(words.begin(), words.end(), 0u); }
    // Exactly count bits: new bits clear, the last word's unused bits cleared.
    void Resize(uint32_t count)
    {
        // For count 40 this keeps two words, and the mask below leaves the low 8 bits of word 1. A
        // multiple of 32 has no partial word, and words[count / 32] would then lie past the end.
        words.resize_initialized((count + 31) / 32, 0u, true);
        size = count;
        if (count % 32 != 0)
            words[count / 32] &= (1u << (count % 32)) - 1u;
    }
    void Release()
    {
        // Swapping with an empty temporary hands it the storage, which goes when the temporary
        // dies; the label is kept for later growth.
        dynamic_array<uint32_t>(words.get_memory_label()).swap(words);
        size = 0;
    }
};

// The registry's four containers, each in a holder of the physics label that the
// process's start-up callbacks make (empty) and its clean-up callbacks free. A process
// that never ran them (a test, a benchmark) makes a holder on its first use.
dynamic_array<PxVehicleNoDrive*>* s_Vehicles = nullptr;
dynamic_array<PxVehicleWheelQueryResult>* s_Results = nullptr;
dynamic_array<uint32_t>* s_Dirty = nullptr;
DirtyBits* s_DirtyBits = nullptr;

template<class T>
T& Hold(T*& holder, MemoryLabel label)
{
    // The holder object itself comes from the physics label whatever label its contents get, and
    // FreeHolder deletes with that same label.
    if (holder == nullptr)
        holder = new (NewWithLabel(sizeof(T), kMemPhysics, 16, "", __LINE__)) T(label);
    return *holder;
}

dynamic_array<PxVehicleNoDrive*>& Vehicles()
{
    return Hold(s_Vehicles, kMemPhysics);
}

dynamic_array<PxVehicleWheelQueryResult>& Results()
{
    return Hold(s_Results, kMemPhysics);
}

dynamic_array<uint32_t>& Dirty()
{
    return Hold(s_Dirty, kMemPhysics);
}

DirtyBits& Bits()
{
    // Only the words inside use the default label.
    return Hold(s_DirtyBits, kMemDefault);
}

template<class T>
void StartHolder(T*& holder, MemoryLabel label)
{
    // Hold may return a holder that was already used before start-up ran, so it is emptied here in
    // either case.
    Hold(holder, label);
    if constexpr (std::is_same_v<T, DirtyBits>)
        holder->Release();
    else
        holder->clear();
}

template<class T>
void FreeHolder(T*& holder)
{
    QuarnDelete(holder, kMemPhysics);
    // With the pointer null again, a later access makes a new holder instead of touching the freed
    // one.
    holder = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_VehiclesHolder([](void*) { StartHolder(s_Vehicles, kMemPhysics); }, [](void*) { FreeHolder(s_Vehicles); });
RegisterRuntimeInitializeAndCleanup s_ResultsHolder([](void*) { StartHolder(s_Results, kMemPhysics); }, [](void*) { FreeHolder(s_Results); });
RegisterRuntimeInitializeAndCleanup s_DirtyHolder([](void*) { StartHolder(s_Dirty, kMemPhysics); }, [](void*) { FreeHolder(s_Dirty); });
RegisterRuntimeInitializeAndCleanup s_DirtyBitsHolder([](void*) { StartHolder(s_DirtyBits, kMemDefault); }, [](void*) { FreeHolder(s_DirtyBits); });

struct Registry
{
    // Ray results the listed vehicles need, each slot count rounded up to 4. It stays a multiple
    // of 4; the buffer may be larger.
    uint32_t raycastCount = 0;
    // The suspension rays' results: one block of physics memory, 16-byte aligned.
    dynamic_array<PxRaycastQueryResult, 16> raycastBuffer{kMemPhysics};
    // Holds a raw pointer into raycastBuffer, so it has to be made again whenever that buffer is
    // replaced.
    PxBatchQuery* batch = nullptr;
    PxVehicleDrivableSurfaceToTireFrictionPairs* frictionPairs = nullptr;
    // Borrowed, not owned. Null means that no scene is bound and EnsureScene will bind one.
    physics::World* world = nullptr;
};
Registry s_Registry;

void MarkDirty(uint32_t index)
{
    DirtyBits& bits = Bits();
    // The bit keeps an index from being queued twice while it is pending.
    if (bits.Test(index))
        return;
    Dirty().push_back(index);
    if (bits.size <= index)
        bits.Resize(index + 1);
    bits.Set(index);
}

// The vehicle tag in the upper half of word 2.
uint32_t WithTag(uint32_t word2, uint32_t tag)
{
    // The low 16 bits hold other filter flags and survive: word2 0x00010010 with tag 3 becomes
    // 0x00030010.
    return (word2 & 0xffffu) | (tag << 16);
}

// Writes the same tag to the body's shapes and to the wheels' ray filters, since the pre-filter
// compares the two. The tag is index + 1 because 0 means no vehicle, so index 0 gets tag 1.
void RetagVehicle(uint32_t index)
{
    PxVehicleNoDrive* vehicle = Vehicles()[index];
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
    // A fresh block of exactly the capacity, every entry reset.
    dynamic_array<PxRaycastQueryResult, 16> buffer(capacity, PxRaycastQueryResult(), kMemPhysics);
    // The old block moves into the local and is freed on return. The batch is created only after
    // the swap, so that it points at the new block.
    r.raycastBuffer.swap(buffer);
    r.batch = r.world != nullptr ? CreateBatchQuery(*r.world, r.raycastBuffer.data(), capacity, VehicleRaycastPreFilter) : nullptr;
}

// A registry used before a physics manager bound it (a vehicles module made after the
// physics started) opens the vehicle layer and drives in the manager's world.
void EnsureScene()
{
    if (s_Registry.world != nullptr)
        return;
    VehicleRegistry::InitializeVehicleSDK();
    VehicleRegistry::InitializeScene(physics::GetPhysicsManager().GetWorld());
}
} // namespace

namespace VehicleRegistry
{
uint32_t AddVehicle(PxVehicleNoDrive* vehicle, uint32_t slots, PxWheelQueryResult* results)
{
    // Must come before the count below changes, because binding a scene sets raycastCount to 0.
    EnsureScene();
    Registry& r = s_Registry;
    // The count is already a multiple of 4, so this adds the slots rounded up: 8 with 6 slots
    // gives 17, cut to 16.
    r.raycastCount = (r.raycastCount + slots + 3u) & ~3u;
    dynamic_array<PxVehicleNoDrive*>& vehicles = Vehicles();
    const uint32_t index = uint32_t(vehicles.size());
    vehicles.push_back(vehicle);
    // The results array stays the caller's and is written through this pointer on updates. Both
    // lists must keep the same order, as one index serves both.
    Results().push_back({results, slots});
    MarkDirty(index);
    return index;
}

void RemoveVehicle(PxVehicleNoDrive* vehicle, uint32_t index)
{
    Registry& r = s_Registry;
    dynamic_array<PxVehicleNoDrive*>& vehicles = Vehicles();
    dynamic_array<PxVehicleWheelQueryResult>& results = Results();
    if (index >= vehicles.size())
        return;
    const uint32_t slots = vehicle->mWheelsSimData.getNbWheels();
    // Takes off what AddVehicle added: 16 less 6 slots is 10, cut to 8. The floor of 0 prevents
    // unsigned wraparound.
    r.raycastCount = (r.raycastCount >= slots ? r.raycastCount - slots : 0u) & ~3u;
    const uint32_t last = uint32_t(vehicles.size() - 1);
    if (index < last)
    {
        // The last vehicle fills the gap, so removal needs no shifting. Its index changes, so its
        // tags must be rewritten and its rigidbody told the new index. The removed vehicle is not
        // released here; that stays with the caller.
        vehicles[index] = vehicles[last];
        results[index] = results[last];
        MarkDirty(index);
        PxVehicleNoDrive* moved = vehicles[index];
        if (moved->mWorld != nullptr)
            if (const physics::Body* body = moved->mWorld->GetBody(moved->mActor); body != nullptr && body->owner != nullptr)
                static_cast<physics::Rigidbody*>(body->owner)->m_VehicleIndex = int32_t(index);
    }
    // The dirty list may still name this index, but Update skips entries whose bit is clear. If
    // the index is reused and queued again, the first entry clears the bit and the second does
    // nothing.
    Bits().Clear(last);
    vehicles.pop_back();
    results.pop_back();
}

void SetVehicleDirty(uint32_t index)
{
    MarkDirty(index);
}

bool NeedsUpdate()
{
    // Pending marks count even without vehicles, so that one more Update can empty the list.
    return !Dirty().empty() || !Vehicles().empty();
}

void OnColliderRemoved(const physics::Collider& collider)
{
    const physics::ShapeId shape = collider.GetShape();
    if (shape == physics::kInvalidId)
        return;
    // Every shape the collider owns goes with it (a terrain's tree shapes too).
    const physics::World* world = s_Registry.world;
    for (const PxVehicleWheelQueryResult& entry : Results())
        for (uint32_t slot = 0; entry.wheelQueryResults != nullptr && slot < entry.nbWheelQueryResults; ++slot)
        {
            PxWheelQueryResult& result = entry.wheelQueryResults[slot];
            const physics::Shape* contact = world != nullptr ? world->GetShape(result.tireContactShape) : nullptr;
            // The id comparison works even when the world no longer finds the shape; the owner
            // comparison catches the collider's other shapes, but only while the world still has
            // them.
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
    dynamic_array<PxVehicleNoDrive*>& vehicles = Vehicles();
    DirtyBits& bits = Bits();
    // Retagging has to finish before the rays are cast, or a moved vehicle's rays would be
    // filtered by its old index.
    for (uint32_t index : Dirty())
        if (bits.Test(index))
        {
            bits.Clear(index);
            if (index < vehicles.size())
                RetagVehicle(index);
        }
    Dirty().clear();
    bits.ClearAll();
    // Grows with 32 entries to spare, so 300 needed rays give 332 entries and eight more
    // four-wheel vehicles fit without another rebuild. The buffer is not shrunk here.
    if (r.raycastBuffer.size() < r.raycastCount)
        MakeBatchQuery(r.raycastCount + 32u);
    if (vehicles.empty())
        return;
    // The update reads the ground from these results, so the cast must come first.
    PxVehicleSuspensionRaycasts(r.batch, uint32_t(vehicles.size()), vehicles.data(), uint32_t(r.raycastBuffer.size()), r.raycastBuffer.data());
    const Vector3f gravity = r.world != nullptr ? r.world->settings.gravity : Vector3f(0.0f, -9.81f, 0.0f);
    PxVehicleUpdates(timeStep, gravity, r.frictionPairs, uint32_t(vehicles.size()), vehicles.data(), Results().data());
}

void InitializeVehicleSDK()
{
    PxInitVehicleSDK();
}

void InitializeScene(physics::World& world)
{
    Registry& r = s_Registry;
    // Binding the same world again changes nothing and keeps the counts and vehicles.
    if (r.world == &world && r.batch != nullptr)
        return;
    // The vehicles of another world stay bound to it: a scene is made again only while
    // no body drives in the old one.
    if (r.world != nullptr && !Vehicles().empty())
        return;
    if (r.world != nullptr)
        ShutdownScene();
    r.world = &world;
    Vehicles().reserve(256);
    Results().reserve(256);
    Dirty().reserve(256);
    // ShutdownScene leaves the bits at size 0, so a rebind sizes them again here: 256 bits in 8
    // words.
    if (Bits().size != 256)
        Bits().Resize(256);
    r.raycastCount = 0;
    MakeBatchQuery(kInitialRaycastCapacity);
    // One tire type on one drivable surface (no material, type 0): the tire model
    // ignores surface friction, the update only carries the table.
    const void* const materials[] = {nullptr};
    const PxVehicleDrivableSurfaceType types[] = {PxVehicleDrivableSurfaceType()};
    r.frictionPairs = PxVehicleDrivableSurfaceToTireFrictionPairs::allocate(1, 1);
    r.frictionPairs->setup(1, 1, materials, types);
}

void ShutdownScene()
{
    Registry& r = s_Registry;
    // The batch goes before the buffer it points into.
    if (r.batch != nullptr)
        r.batch->release();
    r.batch = nullptr;
    if (r.frictionPairs != nullptr)
        r.frictionPairs->release();
    r.frictionPairs = nullptr;
    r.raycastBuffer.clear();
    r.raycastBuffer.shrink_to_fit();
    for (PxVehicleNoDrive* vehicle : Vehicles())
    {
        // A body that outlives its world keeps no pointer to a released vehicle.
        if (vehicle->mWorld != nullptr)
            if (const physics::Body* body = vehicle->mWorld->GetBody(vehicle->mActor); body != nullptr && body->owner != nullptr)
            {
                physics::Rigidbody* rigidbody = static_cast<physics::Rigidbody*>(body->owner);
                // The body's pointers are cleared only if they still name this vehicle, so another
                // one set since is left alone.
                if (rigidbody->m_Vehicle == vehicle)
                    rigidbody->m_Vehicle = nullptr, rigidbody->m_VehicleIndex = -1;
            }
        vehicle->release();
    }
    // The entries now point at released vehicles and must go before anything walks the list again.
    Vehicles().clear();
    Results().clear();
    Dirty().clear();
    Bits().Release();
    r.raycastCount = 0;
    r.world = nullptr;
}

void Shutdown()
{
    // Releases the vehicles while the layer is still open. The swaps below then free the lists'
    // storage, but the holders remain and can be used again.
    ShutdownScene();
    dynamic_array<PxVehicleNoDrive*>(kMemPhysics).swap(Vehicles());
    dynamic_array<PxVehicleWheelQueryResult>(kMemPhysics).swap(Results());
    dynamic_array<uint32_t>(kMemPhysics).swap(Dirty());
    PxCloseVehicleSDK();
}

uint32_t GetVehicleCount()
{
    return uint32_t(Vehicles().size());
}

PxVehicleNoDrive* GetVehicle(uint32_t index)
{
    return index < Vehicles().size() ? Vehicles()[index] : nullptr;
}

uint32_t GetRaycastCount()
{
    return s_Registry.raycastCount;
}

uint32_t GetRaycastCapacity()
{
    return uint32_t(s_Registry.raycastBuffer.size());
}

const dynamic_array<uint32_t>& GetDirtyList()
{
    // May hold indices whose mark was cleared by a removal, or the same index twice; IsDirty tells
    // whether a mark still counts.
    return Dirty();
}

bool IsDirty(uint32_t index)
{
    return Bits().Test(index);
}

uint32_t GetDirtyBitCount()
{
    // The number of bits held, not how many are set.
    return Bits().size;
}

const PxVehicleDrivableSurfaceToTireFrictionPairs* GetFrictionPairs()
{
    return s_Registry.frictionPairs;
}

const physics::World* GetWorld()
{
    return s_Registry.world;
}
} // namespace VehicleRegistry

// Decides for each ray and candidate shape whether the wheel can stand on it. The tests that need
// only filter words come first, as the later ones follow the collider pointers packed in them.
uint32_t VehicleRaycastPreFilter(PxFilterData q, PxFilterData o, const void*, uint32_t, uint32_t&)
{
    constexpr uint32_t kNoHit = 0, kBlock = 2;
    // Tag 0 is excluded, or an untagged ray would pass through untagged ground.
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
    // Set on either side, this bit drops the hit. It lies in the low half of word 2, which
    // retagging keeps.
    if ((q.word2 & 16u) != 0 || (o.word2 & 16u) != 0)
        return kNoHit;
    const physics::PhysicsManager* manager = physics::GetPhysicsManagerPtr();
    // Without a manager there are no ignore rules to ask, so the shape counts as ground.
    if (manager == nullptr)
        return kBlock;
    const physics::Collider* wheel = physics::Collider::JoinPointerWords(q.word1, q.word3);
    // Ignored collider pairs are tested against the collider the wheel's filter names, before the
    // layer rule.
    if (wheel != nullptr && manager->GetIgnoreCollision(*wheel, *collider))
        return kNoHit;
    if (manager->GetIgnoreLayerCollision(int32_t(q.word0 & 0xffu), int32_t(o.word0 & 0xffu)))
        return kNoHit;
    return kBlock;
}
