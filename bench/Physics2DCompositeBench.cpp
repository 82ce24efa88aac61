/*
 * The first pair times the rebuilding of a composite collider from 100 overlapping boxes against
 * the union of the same paths alone. With QUARN_MONO_FIXTURE defined, a second pair times a
 * million rays cast from C# against the same number cast natively. Both pairs start the engine
 * through StartPhysics2DCompositeBench, and the ray pair then relies on Physics2DBenchProbe for
 * the ground and the scripting runtime. These live in process-wide state and are set up once.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/physics2d/BoxCollider2D.h"
#include "Modules/physics2d/ColliderPathGeometry.h"
#include "Modules/physics2d/CompositeCollider2D.h"
#include "Modules/physics2d/Physics2DMessages.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// The object core with its classes, the 2D manager, its world and the settings, once.
void StartPhysics2DCompositeBench()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartBenchEngine();
    if (kOnCollisionEnter2D.messageIndex < 0)
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    // Benchmarks elsewhere in the same program may have created the manager already, so it is made
    // just when there is none; the steps below test for their own results in the same way.
    if (GetPhysics2DWorldManager() == nullptr)
        CreatePhysics2DWorldManager();
    if (GetUpdateBehaviourManager() == nullptr)
        GetTypeRegistry()->CallClassInitializers();
    if (GetPhysics2DWorldManager()->GetWorld() == nullptr)
        InitializePhysics2DWorld();
    if (GetPhysics2DSettingsOrNull() == nullptr)
    {
        Object* settings = Object::Produce(&Physics2DSettings::s_TypeRecord, &Physics2DSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
        settings->Reset();
        GetManagerContext().SetManager(kManagerPhysics2DSettings, settings);
        settings->Awake(kAwakeDefault);
    }
}

constexpr int kCompositeBoxes = 100;

// A static body whose composite takes 100 unit boxes, each overlapping the next by half;
// Manual generation, so that each GenerateGeometry unites the members' paths again.
struct CompositeOfBoxes
{
    GameObject* holder = nullptr;
    CompositeCollider2D* composite = nullptr;

    CompositeOfBoxes()
    {
        StartPhysics2DCompositeBench();
        holder = CreateGameObjectWithComponents("composite", "Transform", "Rigidbody2D", "CompositeCollider2D", nullptr);
        holder->QueryComponent<Rigidbody2D>()->SetBodyType(kRigidbody2DStatic);
        composite = holder->QueryComponent<CompositeCollider2D>();
        composite->SetGenerationType(CompositeCollider2D::kGenerationManual);
        // The batch brackets the additions, and the geometry is then made by one explicit call
        // after all 100 boxes are in place.
        composite->SetInBatch(true);
        for (int i = 0; i < kCompositeBoxes; ++i)
        {
            BoxCollider2D* box = static_cast<BoxCollider2D*>(AddComponent(*holder, &BoxCollider2D::s_TypeRecord));
            // Box 4 sits at (2, 0.25): x advances by half a box, and y runs through 0, 0.25 and
            // 0.5. Without the stagger in y the union would be a plain rectangle with four
            // corners, and the outline work would nearly vanish.
            box->SetOffset(Vector2f(0.5f * float(i), 0.25f * float(i % 3)));
            box->SetUsedByComposite(true);
        }
        composite->SetInBatch(false);
        composite->GenerateGeometry();
    }
    // The boxes and the composite are components of the holder, so destroying it is enough.
    ~CompositeOfBoxes() { DestroyObjectImmediate(holder); }
};

// The composite re-made from its members: their paths united, cleaned and turned into
// outline shapes.
void BM_Physics2DCompositeOf100Boxes(benchmark::State& state)
{
    CompositeOfBoxes scene;
    for (auto _ : state)
    {
        scene.composite->GenerateGeometry();
        benchmark::DoNotOptimize(scene.composite->GetCompositePaths().GetPathCount());
    }
}
BENCHMARK(BM_Physics2DCompositeOf100Boxes)->Unit(benchmark::kMicrosecond);

// Clipper's union alone of the same member paths.
void BM_Physics2DClipperUnionOf100Boxes(benchmark::State& state)
{
    CompositeOfBoxes scene;
    std::vector<const ColliderIntPaths*> lists;
    // The scene's constructor has already generated the geometry, so the members' paths are filled
    // in. The list keeps pointers to them, so the composite must not be changed or regenerated
    // while the loop runs.
    for (const CompositeCollider2D::SubCollider& member : scene.composite->GetSubColliders())
        lists.push_back(&member.m_ColliderPaths);
    ColliderIntPaths united;
    for (auto _ : state)
    {
        UniteIntPaths(lists.data(), lists.size(), united, false);
        benchmark::DoNotOptimize(united.size());
    }
}
BENCHMARK(BM_Physics2DClipperUnionOf100Boxes)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_Physics2DCompositeOf100Boxes, BM_Physics2DClipperUnionOf100Boxes);
} // namespace

// One ray from (3, 3) down onto a ground box into a caller's buffer of 4: from C#
// through Physics2D.RaycastNonAlloc (10^6 calls a run), and the same query called
// natively with the filter that call builds.
#ifdef QUARN_MONO_FIXTURE
#include "Modules/physics2d/Physics2DQueries.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include <cmath>
#include <string>

// Declared at global scope, because inside the unnamed namespace below it would name a different
// function with internal linkage.
void RegisterPhysics2DBindings();

namespace
{
// The script benchmark compares its result with the text "1000000", so the two must change
// together.
constexpr int32_t kScriptRays2D = 1000000;

bool QuietPhysics2DBenchLog(LogOutputKind, const char*, va_list)
{
    return false;
}

// The ground, the runtime, the module's assembly with its calls and the probe's loop;
// null when any of it is missing.
ManagedClassPtr Physics2DBenchProbe()
{
    static ManagedClassPtr s_Probe = nullptr;
    // Marks the attempt, not its success: after a failure later calls return null at once instead
    // of repeating a half-finished start-up.
    static bool s_Tried = false;
    if (s_Tried)
        return s_Probe;
    s_Tried = true;
    StartPhysics2DCompositeBench();
    GameObject* ground = CreateGameObjectWithComponents("Ground", "Transform", "BoxCollider2D", nullptr);
    if (ground == nullptr || ground->QueryComponent<BoxCollider2D>() == nullptr)
        return nullptr;
    // With a height of 1 and its centre at -0.5, the ground has its top at y = 0 and reaches from
    // x = -5 to 5. A ray down from (3, 3) meets it after 3 units.
    ground->GetTransformPtr()->SetPosition(Vector3f(0, -0.5f, 0));
    ground->QueryComponent<BoxCollider2D>()->SetSize(Vector2f(10, 1));
    GetPhysics2DWorldManager()->SyncTransforms();

    const std::string data = std::string(QUARN_MONO_FIXTURE) + "/Player_Data";
    // The process shares one scripting runtime, which another benchmark may have started; the
    // assemblies below are opened in either case.
    if (!IsScriptingRuntimeInitialized())
    {
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        VirtualFileSystem::SetApplicationPath((std::string(QUARN_MONO_FIXTURE) + "/Player").c_str());
        SetScriptingRuntimeKind(kScriptingRuntimeLatest);
        dynamic_array<EngineString> folders;
        folders.push_back((data + "/Managed").c_str());
        const LogOutputHook previous = GetLogOutputHook();
        SetLogOutputHook(QuietPhysics2DBenchLog);
        InstallCoreBindingRegistrations();
        const bool started = InitializeScriptingRuntime(folders, (data + "/MonoBleedingEdge/etc").c_str(), folders[0],
            (data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0, nullptr, nullptr);
        // Put back before the result is tested, so a failed start does not leave the quiet hook
        // installed.
        SetLogOutputHook(previous);
        if (!started)
            return nullptr;
    }
    // The module's native calls have to be registered before the probe's loop first uses them.
    RegisterPhysics2DBindings();
    mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/QuarnEngine.CoreModule.dll").c_str());
    if (mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/QuarnEngine.Physics2DModule.dll").c_str()) == nullptr)
        return nullptr;
    MonoAssembly* probe = mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/Physics2DProbe.dll").c_str());
    if (probe == nullptr)
        return nullptr;
    s_Probe = mono_class_from_name(mono_assembly_get_image(probe), "QuarnTests", "Physics2DProbe");
    return s_Probe;
}

void BM_Physics2DRaycastNonAllocFromScript(benchmark::State& state)
{
    ManagedClassPtr probe = Physics2DBenchProbe();
    if (probe == nullptr)
        return state.SkipWithError("the managed runtime, the 2D classes or the probe are missing");
    for (auto _ : state)
    {
        // Building the call is inside the timing, but its cost is spread over a million rays.
        ManagedMethodCall call;
        call.ConstructForMethodByName(probe, "RaycastNonAllocLoop");
        call.AddInt(kScriptRays2D);
        ManagedObjectPtr exception = nullptr;
        const EngineString hits = call.InvokeReturningString(&exception);
        // The loop returns its hit count as text. Another value means that some rays missed, and
        // the time would then not be that of a million hits.
        if (exception != nullptr || hits != EngineString("1000000"))
            return state.SkipWithError("the loop raised or missed the ground");
    }
    state.SetItemsProcessed(state.iterations() * kScriptRays2D);
}
BENCHMARK(BM_Physics2DRaycastNonAllocFromScript)->Unit(benchmark::kMillisecond);

void BM_Physics2DRaycastNative(benchmark::State& state)
{
    // No managed code runs in this benchmark, but it needs the ground that the probe's start-up
    // creates, and so it is skipped whenever the script side is.
    if (Physics2DBenchProbe() == nullptr)
        return state.SkipWithError("the 2D classes are missing");
    const Physics2DQueries& queries = GetPhysics2DWorldManager()->GetQueries();
    QueryFilter2D filter;
    filter.hitTriggers = true;
    filter.filterByLayer = true;
    filter.filterByDepth = true;
    // The infinite range lets all finite depths pass, so the depth test is switched on but rejects
    // nothing. Normalize follows once the fields are set.
    filter.depthMin = -INFINITY;
    filter.depthMax = INFINITY;
    filter.Normalize();
    // A ray can report at most 4 hits, so the total stays within 4,000,000 and fits an int32_t.
    RaycastHit2D hits[4];
    for (auto _ : state)
    {
        int32_t total = 0;
        for (int32_t i = 0; i < kScriptRays2D; ++i)
            total += queries.Raycast(Vector2f(3, 3), Vector2f(0, -1), filter, nullptr, false, hits, 100.0f, 4);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kScriptRays2D);
}
BENCHMARK(BM_Physics2DRaycastNative)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_Physics2DRaycastNonAllocFromScript, BM_Physics2DRaycastNative);
} // namespace
#endif
