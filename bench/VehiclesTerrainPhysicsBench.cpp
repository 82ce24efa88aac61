// The vehicles' step with nothing to re-tag against one that re-tags every vehicle, and
// the terrain collider's tree shapes (templates once, a grid of actors) against an
// actor per tree with a walk of the tree's prefab for each.
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/cloth-vehicles/TerrainCollider.h"
#include "Modules/cloth-vehicles/VehicleKit.h"
#include "Modules/cloth-vehicles/VehicleRegistry.h"
#include "Modules/cloth-vehicles/WheelCollider.h"
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicMaterial.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/PhysicsModuleAccess.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/physics/world/PhysicsWorld.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainModule.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace vehicles_bench
{
// Vehicles ------------------------------------------------------------------------------
// Vehicles of four wheels on bodies of four boxes each, above a ground, in a world of
// their own.
struct VehicleFleet
{
    // Declared first, so it is destroyed after the other members.
    physics::World world;
    std::vector<PxVehicleNoDrive*> vehicles;
    // Each vehicle's wheel results. The registry gets a bare pointer to an inner vector's data and
    // the steps write there, so an inner vector must not be resized once its vehicle is added.
    std::vector<std::vector<PxWheelQueryResult>> results;
    // Shared by all wheels of all vehicles, which are given a pointer to this array.
    WheelFrictionCurve curves[2] = {{0.4f, 1.0f, 0.8f, 0.5f, 1.0f}, {0.2f, 1.0f, 0.5f, 0.75f, 1.0f}};

    explicit VehicleFleet(int count)
    {
        // A box 0.5 high on each side of a centre at -0.5 puts the ground's top face at height 0.
        physics::ShapeDesc ground;
        ground.halfExtents = Vector3f(500.0f, 0.5f, 500.0f);
        world.AddShape(world.AddActor(physics::ActorKind::kStatic, {{0.0f, -0.5f, 0.0f}, Quaternionf::identity}, nullptr), ground);
        // The registry is tied to this world before the first vehicle is added.
        VehicleRegistry::InitializeScene(world);
        results.resize(size_t(count));
        for (int v = 0; v < count; ++v)
        {
            // Rows of 16 vehicles, 6 units apart: vehicle 17 stands at x 6, z 6. The 256 vehicles
            // of the benchmarks make a 16 x 16 grid.
            const physics::ActorId actor =
                world.AddActor(physics::ActorKind::kDynamic, {{float(v % 16) * 6.0f, 0.6f, float(v / 16) * 6.0f}, Quaternionf::identity}, nullptr);
            physics::ShapeDesc box;
            box.halfExtents = Vector3f(0.5f, 0.2f, 1.0f);
            for (int s = 0; s < 4; ++s)
            {
                // Centres rise by 0.2 while each box is 0.4 high, so neighbouring boxes overlap by
                // half. The lowest one's underside is at 0.6 - 0.2 = 0.4 above the ground.
                box.local.position = Vector3f(0.0f, 0.2f * float(s), 0.0f);
                world.AddShape(actor, box);
            }
            PxVehicleNoDrive* vehicle = PxVehicleNoDrive::allocate(4);
            PxVehicleWheelsSimData sim(4);
            for (uint32_t w = 0; w < 4; ++w)
            {
                sim.enableWheel(w);
                PxVehicleSuspensionData suspension;
                suspension.springStrength = 35000.0f;
                suspension.springDamperRate = 4500.0f;
                suspension.maxCompression = suspension.maxDroop = 0.15f;
                suspension.sprungMass = 250.0f;
                sim.setSuspensionData(w, suspension);
                PxVehicleWheelData wheel;
                wheel.radius = 0.5f;
                wheel.moi = 2.5f;
                sim.setWheelData(w, wheel);
                // Even wheels are at x -1 and odd ones at x 1, with wheels 0 and 1 at z 1.5 and
                // wheels 2 and 3 at z -1.5. The wheel centre starts at 0.6 - 0.15 = 0.45 with a
                // radius of 0.5, so it reaches 0.05 into the ground, within the 0.15 of
                // compression allowed.
                sim.setWheelCentreOffset(w, Vector3f(w % 2 == 0 ? -1.0f : 1.0f, -0.15f, w < 2 ? 1.5f : -1.5f));
                // The vehicle's number plus one sits in the upper 16 bits, so vehicle 0 gives
                // 0x00010000 and not zero. This leaves room for 65535 vehicles before the shift
                // loses bits.
                sim.setSceneQueryFilterData(w, {0, 1, uint32_t(v + 1) << 16, 0});
            }
            vehicle->setup(world, actor, sim);
            for (uint32_t w = 0; w < 4; ++w)
                vehicle->mWheelsDynData.setTireForceShaderData(w, curves);
            vehicle->mWheelsDynData.setTireForceShaderFunction(WheelTireForceFunction);
            // The results must have their four entries before the pointer to them is handed over
            // on the next line.
            results[size_t(v)].resize(4);
            VehicleRegistry::AddVehicle(vehicle, 4, results[size_t(v)].data());
            vehicles.push_back(vehicle);
        }
        // Takes the first step here, so that work on newly added vehicles is not part of the timed
        // steps.
        VehicleRegistry::Update(0.02f);
    }
    ~VehicleFleet()
    {
        // Runs before the members are destroyed, so the registry lets go of the vehicles while the
        // world and the result arrays still exist.
        VehicleRegistry::ShutdownScene();
    }
};

void BM_VehicleUpdateClean(benchmark::State& state)
{
    VehicleFleet fleet(int(state.range(0)));
    for (auto _ : state)
    {
        VehicleRegistry::Update(0.02f);
        benchmark::DoNotOptimize(fleet.results[0][0].suspJounce);
    }
}
BENCHMARK(BM_VehicleUpdateClean)->Arg(256);

// Every vehicle set dirty before each step: its shapes and wheels re-tagged each time.
void BM_VehicleUpdateDirty(benchmark::State& state)
{
    VehicleFleet fleet(int(state.range(0)));
    for (auto _ : state)
    {
        // The vehicles were added in order to a registry set up for this fleet, so their positions
        // in the vector serve as registry indices.
        for (uint32_t v = 0; v < uint32_t(fleet.vehicles.size()); ++v)
            VehicleRegistry::SetVehicleDirty(v);
        VehicleRegistry::Update(0.02f);
        benchmark::DoNotOptimize(fleet.results[0][0].suspJounce);
    }
}
BENCHMARK(BM_VehicleUpdateDirty)->Arg(256);
QUARN_BENCHMARK_PAIR(BM_VehicleUpdateClean, BM_VehicleUpdateDirty, 0.5);

// Tree colliders --------------------------------------------------------------------------
BenchClasses s_TerrainPhysicsClasses([] {
    // Another benchmark's classes may hold the physics module's already.
    if (physics::PhysicsManager::s_TypeRecord.persistentTypeID == -1)
    {
        // These four are registered together, so the manager's type id alone tells whether all of
        // them are there.
        physics::RegisterPhysicsManagerType();
        physics::RegisterColliderTypes();
        physics::RegisterRigidbodyTypes();
        physics::RegisterPhysicMaterialType();
    }
    RegisterTerrainModule();
    RegisterTerrainColliderType();
});

// Three prototypes (a box, a box and a capsule on a child, a sphere on a grandchild)
// and trees spread over a 33 x 33 terrain.
struct Forest
{
    TerrainData* data = nullptr;
    std::vector<GameObject*> prefabs;
    GameObject* terrain = nullptr;
    TerrainCollider* collider = nullptr;

    explicit Forest(int trees)
    {
        // The engine and the physics module must be in place before the first game object with a
        // collider is made.
        StartBenchEngine();
        SetPhysicsModule(&physics::GetPhysicsModuleImplementation());
        data = CreateTerrainData();
        data->GetHeightmap().SetSize(Vector3f(500.0f, 50.0f, 500.0f));
        // Columns are the root, its child and its grandchild. A nullptr ends the list of component
        // names early, so that object gets just a Transform, as the child of the third prototype
        // does.
        const char* kinds[3][3] = {{"BoxCollider", nullptr, nullptr}, {"BoxCollider", "CapsuleCollider", nullptr}, {"BoxCollider", nullptr, "SphereCollider"}};
        for (auto& kind : kinds)
        {
            GameObject* root = CreateGameObjectWithComponents("Tree", "Transform", kind[0], nullptr);
            // The prefabs are live objects with colliders of their own, so they are put 1000 units
            // below the terrain.
            root->GetTransformPtr()->SetPosition(Vector3f(0.0f, -1000.0f, 0.0f));
            GameObject* child = CreateGameObjectWithComponents("Trunk", "Transform", kind[1], nullptr);
            child->GetTransformPtr()->SetParent(root->GetTransformPtr());
            GameObject* leaf = CreateGameObjectWithComponents("Crown", "Transform", kind[2], nullptr);
            leaf->GetTransformPtr()->SetParent(child->GetTransformPtr());
            prefabs.push_back(root);
        }
        TreeInstanceStore& store = data->GetTreeInstanceStore();
        store.m_TreePrototypes.resize_initialized(3);
        // Prototype p and prefabs[p] stay in the same order, so a tree's index can be used for
        // either.
        for (int p = 0; p < 3; ++p)
            store.m_TreePrototypes[size_t(p)].prefab.instanceID = prefabs[size_t(p)]->GetInstanceID();
        for (int i = 0; i < trees; ++i)
        {
            TreeInstance tree;
            // Fractions of the terrain size from a fixed sequence: tree 1 is at 0.919, 0.729. The
            // pattern repeats every 1000 trees, so 10000 trees share 1000 spots. The int product
            // with 104729 fits for i up to 20505.
            tree.position = Vector3f(float((i * 7919) % 1000) / 1000.0f, 0.0f, float((i * 104729) % 1000) / 1000.0f);
            // Five sizes from 1.0 to 1.4. Tree 7 gets 1.2 and prototype 1.
            tree.widthScale = tree.heightScale = 1.0f + 0.1f * float(i % 5);
            tree.index = i % 3;
            store.m_TreeInstances.push_back(tree);
        }
        terrain = CreateGameObjectWithComponents("Terrain", "Transform", "TerrainCollider", nullptr);
        collider = terrain->QueryComponent<TerrainCollider>();
    }
};

Forest& TheForest(int trees)
{
    // Built by the first call, whose tree count stays in force; later arguments have no effect.
    // Benchmarks that share the forest must therefore ask for the same count.
    static Forest s_Forest(trees);
    return s_Forest;
}

void BM_TerrainTreeColliders(benchmark::State& state)
{
    Forest& forest = TheForest(int(state.range(0)));
    // Set on each entry, because the forest is shared and the other benchmark switches tree
    // colliders off.
    forest.collider->SetEnableTreeColliders(true);
    for (auto _ : state)
    {
        forest.collider->SetTerrainData(forest.data->GetInstanceID());
        benchmark::DoNotOptimize(forest.collider->GetTreeCellActors().size());
        // Clearing the data belongs to the timed work, so each iteration builds the tree shapes
        // from nothing and takes them down again.
        forest.collider->SetTerrainData(0);
    }
}
BENCHMARK(BM_TerrainTreeColliders)->Arg(10000);

// The obvious form: per tree, a walk of its prefab's hierarchy for the colliders and an
// actor of its own with their shapes (beside the terrain's own shape).
void BM_NaiveTreeActors(benchmark::State& state)
{
    Forest& forest = TheForest(int(state.range(0)));
    // The collider then brings only the terrain's shape, and the loop below supplies the trees.
    forest.collider->SetEnableTreeColliders(false);
    physics::World& world = physics::GetPhysicsManager().GetWorld();
    const TreeInstanceStore& store = forest.data->GetTreeInstanceStore();
    const Vector3f size = forest.data->GetHeightmap().GetSize();
    std::vector<physics::ActorId> actors;
    for (auto _ : state)
    {
        forest.collider->SetTerrainData(forest.data->GetInstanceID());
        for (const TreeInstance& tree : store.m_TreeInstances)
        {
            const physics::ActorId actor = world.AddActor(physics::ActorKind::kStatic,
                {Vector3f(tree.position.x * size.x, tree.position.y * size.y, tree.position.z * size.z), Quaternionf::identity}, nullptr);
            actors.push_back(actor);
            // The walk uses a stack of transforms and visits the root, the child and the
            // grandchild of the prefab, including those that carry no collider.
            std::vector<Transform*> walk{forest.prefabs[size_t(tree.index)]->GetTransformPtr()};
            while (!walk.empty())
            {
                Transform* transform = walk.back();
                walk.pop_back();
                for (size_t c = 0; c < transform->GetChildrenCount(); ++c)
                    walk.push_back(&transform->GetChild(c));
                GameObject* owner = transform->GetGameObjectPtr();
                for (int32_t i = 0; i < owner->GetComponentCount(); ++i)
                {
                    Component* component = owner->GetComponentAtIndex(i);
                    // The type check has to come before the static_cast, since the components also
                    // include the Transform.
                    if (!component->GetType()->IsDerivedFrom(&physics::Collider::s_TypeRecord))
                        continue;
                    physics::ShapeDesc desc;
                    // A shape is added only when BuildShape reports success. The tree's width
                    // scales x and z, and its height scales y.
                    if (static_cast<physics::Collider*>(component)->BuildShape(Vector3f(tree.widthScale, tree.heightScale, tree.widthScale), desc))
                        world.AddShape(actor, desc);
                }
            }
        }
        benchmark::DoNotOptimize(actors.size());
        // Removal is timed as well, to match the collider's own taking down. Clearing the vector
        // keeps its capacity for the next iteration.
        for (physics::ActorId actor : actors)
            world.RemoveActor(actor);
        actors.clear();
        forest.collider->SetTerrainData(0);
    }
}
BENCHMARK(BM_NaiveTreeActors)->Arg(10000);
QUARN_BENCHMARK_PAIR(BM_TerrainTreeColliders, BM_NaiveTreeActors, 0.2);

// Height refresh ---------------------------------------------------------------------------
// A 257 x 257 terrain without trees: a 16 x 16 patch of heights set in place (the
// heightmap tells its collider) against building the collider from nothing.
struct Hills
{
    TerrainData* data = nullptr;
    TerrainCollider* collider = nullptr;
    std::vector<float> patch = std::vector<float>(16 * 16, 0.25f);

    Hills()
    {
        StartBenchEngine();
        SetPhysicsModule(&physics::GetPhysicsModuleImplementation());
        data = CreateTerrainData();
        data->GetHeightmap().SetResolution(257);
        data->GetHeightmap().SetSize(Vector3f(500.0f, 50.0f, 500.0f));
        GameObject* terrain = CreateGameObjectWithComponents("Hills", "Transform", "TerrainCollider", nullptr);
        collider = terrain->QueryComponent<TerrainCollider>();
        // Switched off before the data is assigned, so the first build already goes without trees.
        collider->SetEnableTreeColliders(false);
        collider->SetTerrainData(data->GetInstanceID());
    }
};

Hills& TheHills()
{
    // One terrain serves both benchmarks, and its changed heights carry over from one to the
    // other.
    static Hills s_Hills;
    return s_Hills;
}

void BM_TerrainHeightRefresh(benchmark::State& state)
{
    Hills& hills = TheHills();
    // Makes sure the collider holds the terrain before timing starts, so that the loop measures
    // refreshes and not a first build.
    hills.collider->SetTerrainData(hills.data->GetInstanceID());
    int32_t i = 0;
    for (auto _ : state)
    {
        // Cycles through 256 heights from 0 to 1. A patch comes round again after 64 iterations,
        // when this value is a different one, so the write is a real change.
        hills.patch[0] = float(i & 255) / 255.0f;
        // The patch steps over an 8 x 8 grid of tiles: iteration 10 writes at 32, 16. The last
        // tile starts at 112 and ends at 127, well inside the 257 samples.
        hills.data->GetHeightmap().SetHeights(16 * (i % 8), 16 * ((i / 8) % 8), 16, 16, hills.patch.data(), true);
        benchmark::DoNotOptimize(hills.collider->GetShape());
        ++i;
    }
}
BENCHMARK(BM_TerrainHeightRefresh);

void BM_TerrainColliderCreate(benchmark::State& state)
{
    Hills& hills = TheHills();
    for (auto _ : state)
    {
        // Setting 0 drops the present collider first, so the next call has to build it from
        // nothing.
        hills.collider->SetTerrainData(0);
        hills.collider->SetTerrainData(hills.data->GetInstanceID());
        benchmark::DoNotOptimize(hills.collider->GetShape());
    }
}
BENCHMARK(BM_TerrainColliderCreate);
QUARN_BENCHMARK_PAIR(BM_TerrainHeightRefresh, BM_TerrainColliderCreate, 0.05);
} // namespace vehicles_bench
