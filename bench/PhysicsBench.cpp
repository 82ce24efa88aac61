// The physics world's ray queries: the tree over 10,000 static boxes against the same
// ray test on every box, and one closest-hit ray into a caller's buffer.
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/physics/world/PhysicsGeometry.h"
#include "Modules/physics/world/PhysicsWorld.h"

#include <benchmark/benchmark.h>

#include <vector>

// A named namespace: a using-directive in an unnamed one would reach the files batched
// after this one.
namespace physics_bench
{
using namespace physics;

// A 100 x 100 grid of boxes of varied heights, and rays from above at slants.
struct BoxField
{
    World world;
    std::vector<Vector3f> origins;
    std::vector<Vector3f> directions;

    BoxField()
    {
        ShapeDesc box;
        box.kind = ShapeKind::kBox;
        for (int x = 0; x < 100; ++x)
            for (int z = 0; z < 100; ++z)
            {
                box.halfExtents = Vector3f(0.4f, 0.2f + 0.1f * float((x * 7 + z * 13) % 9), 0.4f);
                const ActorId actor = world.AddActor(ActorKind::kStatic, {{float(x), 0.0f, float(z)}, Quaternionf::identity}, nullptr);
                world.AddShape(actor, box);
            }
        world.RebuildTree();
        for (int i = 0; i < 256; ++i)
        {
            origins.emplace_back(float((i * 37) % 100), 20.0f, float((i * 61) % 100));
            directions.push_back(Normalize(Vector3f(0.3f * float(i % 5 - 2), -1.0f, 0.2f * float(i % 3 - 1))));
        }
    }
};

BoxField& Field()
{
    static BoxField s_Field;
    return s_Field;
}

void BM_PhysicsRaycast(benchmark::State& state)
{
    BoxField& field = Field();
    size_t i = 0;
    Hit hit;
    for (auto _ : state)
    {
        const size_t ray = i++ & 255;
        benchmark::DoNotOptimize(field.world.Raycast(field.origins[ray], field.directions[ray], 1000.0f, {}, hit));
        benchmark::DoNotOptimize(hit.distance);
    }
}
BENCHMARK(BM_PhysicsRaycast);

// The same ray test against every box, nearest kept.
void BM_PhysicsRaycastBruteForce(benchmark::State& state)
{
    BoxField& field = Field();
    const size_t count = field.world.GetShapeCount();
    size_t i = 0;
    for (auto _ : state)
    {
        const size_t ray = i++ & 255;
        float nearest = 1000.0f;
        bool found = false;
        for (size_t shape = 0; shape < count; ++shape)
        {
            const PosedShape posed{&field.world.GetShape(ShapeId(shape))->desc, field.world.GetShapeWorldPose(ShapeId(shape))};
            Hit hit;
            if (RayShape(posed, field.origins[ray], field.directions[ray], nearest, false, hit))
            {
                nearest = hit.distance;
                found = true;
            }
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(nearest);
    }
}
BENCHMARK(BM_PhysicsRaycastBruteForce);
QUARN_BENCHMARK_PAIR(BM_PhysicsRaycast, BM_PhysicsRaycastBruteForce, 0.1);
} // namespace physics_bench

// One ray from (3, 3, 0) down onto a ground box into a caller's buffer: from C# through
// Physics.RaycastNonAlloc (10^6 calls a run), and the same query called natively.
#ifdef QUARN_MONO_FIXTURE
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/PhysicsQueries.h"
#include "Modules/physics/bindings/PhysicsBindings.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include <string>

namespace
{
constexpr int32_t kScriptRays = 1000000;

bool QuietPhysicsBenchLog(LogOutputKind, const char*, va_list)
{
    return false;
}

// The engine's and the physics module's classes (when this benchmark is the first to
// set the classes up), the ground, the runtime and the probe's loop; null when any of
// it is missing.
ManagedClassPtr PhysicsBenchProbe()
{
    static ManagedClassPtr s_Probe = nullptr;
    static bool s_Tried = false;
    if (s_Tried)
        return s_Probe;
    s_Tried = true;
    StartBenchEngine();
    if (!physics::PhysicsManager::s_TypeRecord.HasRuntimeIndex())
        return nullptr;
    GameObject* ground = CreateGameObjectWithComponents("Ground", "Transform", "BoxCollider", nullptr);
    if (ground == nullptr || ground->QueryComponent<physics::BoxCollider>() == nullptr)
        return nullptr;
    ground->GetTransformPtr()->SetPosition(Vector3f(0, -0.5f, 0));
    ground->QueryComponent<physics::BoxCollider>()->SetSize(Vector3f(10, 1, 10));

    const std::string data = std::string(QUARN_MONO_FIXTURE) + "/Player_Data";
    if (!IsScriptingRuntimeInitialized())
    {
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        VirtualFileSystem::SetApplicationPath((std::string(QUARN_MONO_FIXTURE) + "/Player").c_str());
        SetScriptingRuntimeKind(kScriptingRuntimeLatest);
        dynamic_array<EngineString> folders;
        folders.push_back((data + "/Managed").c_str());
        const LogOutputHook previous = GetLogOutputHook();
        SetLogOutputHook(QuietPhysicsBenchLog);
        InstallCoreBindingRegistrations();
        const bool started = InitializeScriptingRuntime(folders, (data + "/MonoBleedingEdge/etc").c_str(), folders[0],
            (data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0, nullptr, nullptr);
        SetLogOutputHook(previous);
        if (!started)
            return nullptr;
    }
    RegisterPhysicsInternalCalls();
    mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/QuarnEngine.CoreModule.dll").c_str());
    MonoAssembly* module = mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/QuarnEngine.PhysicsModule.dll").c_str());
    if (module == nullptr)
        return nullptr;
    // The ground's managed wrapper, as a game's scripts would have made it: hits then
    // find it rather than looking for a class each time. Kept by a pinned handle.
    ManagedClassPtr boxClass = mono_class_from_name(mono_assembly_get_image(module), "QuarnEngine", "BoxCollider");
    ManagedObjectPtr wrapper = boxClass != nullptr ? scripting::CreateObject(boxClass) : nullptr;
    if (wrapper == nullptr)
        return nullptr;
    mono_gchandle_new(reinterpret_cast<MonoObject*>(wrapper), 1);
    scripting::BindManagedWrapper(wrapper, ground->QueryComponent<physics::BoxCollider>());
    MonoAssembly* probe = mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/PhysicsProbe.dll").c_str());
    if (probe == nullptr)
        return nullptr;
    s_Probe = mono_class_from_name(mono_assembly_get_image(probe), "QuarnTests", "PhysicsProbe");
    return s_Probe;
}

void BM_RaycastNonAllocFromScript(benchmark::State& state)
{
    ManagedClassPtr probe = PhysicsBenchProbe();
    if (probe == nullptr)
        return state.SkipWithError("the managed runtime, the physics classes or the probe are missing");
    for (auto _ : state)
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(probe, "RaycastNonAllocLoop");
        call.AddInt(kScriptRays);
        ManagedObjectPtr exception = nullptr;
        const EngineString hits = call.InvokeReturningString(&exception);
        if (exception != nullptr || hits != EngineString("1000000"))
            return state.SkipWithError("the loop raised or missed the ground");
    }
    state.SetItemsProcessed(state.iterations() * kScriptRays);
}
BENCHMARK(BM_RaycastNonAllocFromScript)->Unit(benchmark::kMillisecond);

void BM_RaycastNative(benchmark::State& state)
{
    if (PhysicsBenchProbe() == nullptr)
        return state.SkipWithError("the physics classes are missing");
    physics::RaycastHit hits[4];
    const physics::Ray3 ray{Vector3f(3, 3, 0), Vector3f(0, -1, 0)};
    for (auto _ : state)
    {
        int32_t total = 0;
        for (int32_t i = 0; i < kScriptRays; ++i)
            total += physics::GetPhysicsQueries().RaycastNonAlloc(ray, hits, 4, -5, 0, 100.0f);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kScriptRays);
}
BENCHMARK(BM_RaycastNative)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_RaycastNonAllocFromScript, BM_RaycastNative, 1.2);
} // namespace
#endif
