/*
 * Times two stages of preparing a camera's renderers, culling and building render nodes, once
 * through the job system and once on the calling thread. The culling scenes hold plain arrays of
 * boxes and nodes that are passed to the culling functions directly; the node scene is made of
 * real game objects with mesh renderers. Scenes are built on first use and shared by the two sides
 * of a pair. The culling scenes live until the process ends, while the node scene is deleted by a
 * teardown. The fresh-process pair has to set its worker count before anything creates the job
 * system.
 */
#include "bench/BenchPairs.h"
#include "bench/FreshProcess.h"
#include "bench/BenchEngine.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr int kCulledNodes = 10000;
constexpr int kMeshNodes = 10000;

// One object of this type serves a whole CullBenchScene: every node points to the same renderer.
class CullBenchRenderer : public RendererBase
{
public:
    CullBenchRenderer() : RendererBase(kRendererIntermediate) {}
};

// Unit boxes on a grid 100 wide in front of a camera whose six planes keep about half
// of 10,000 (the first 70 rows and columns); two layers, one with a cull distance.
struct CullBenchScene
{
    // The nodes keep this member's address, so a scene must not be copied or moved once built.
    // Both scenes are allocated on the heap and passed by reference.
    CullBenchRenderer renderer;
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;

    explicit CullBenchScene(int count)
    {
        // The fresh-process benchmarks have already created the job system with their own worker
        // count when they get here, and this check leaves it alone.
        if (!JobQueueExists())
            CreateJobSystem();
        for (int i = 0; i < count; ++i)
        {
            SceneNode node;
            node.renderer = &renderer;
            // The grid is 100 wide, an even number, so the odd columns are layer 1 in every row.
            node.layer = i % 2;
            nodes.push_back(node);
            // Index 250 lands at x = 50, y = 2. The boxes all have the same depth, 10.
            bounds.push_back(AABB(Vector3f(float(i % 100), float(i / 100), 10.0f), Vector3f(0.5f, 0.5f, 0.5f)));
        }
    }
    void Configure(SceneCullingParameters& p) const
    {
        // A plane keeps the side where normal * point + distance is not negative. The second one
        // computes 70 - x, so a box at x = 80 gives -10 and is rejected.
        p.cullingPlanes[0] = Plane{1, 0, 0, 0};
        p.cullingPlanes[1] = Plane{-1, 0, 0, 70};
        p.cullingPlanes[2] = Plane{0, 1, 0, 0};
        p.cullingPlanes[3] = Plane{0, -1, 0, 70};
        p.cullingPlanes[4] = Plane{0, 0, 1, 0};
        p.cullingPlanes[5] = Plane{0, 0, -1, 1000};
        p.cullingPlaneCount = 6;
        p.layerCullMode = 2;
        // Applies to layer 1, the odd columns; no distance is set here for layer 0.
        p.layerCullDistances[1] = 80.0f;
        // The span borrows the scene's arrays, so the scene must outlive the cull that uses these
        // parameters.
        p.sources[kCullSourceDynamic] = SceneNodeSpan{bounds.data(), nodes.data(), uint64_t(nodes.size())};
    }
};

CullBenchScene& GetCullBenchScene()
{
    // Allocated once and never deleted, so no destructor runs for it at exit.
    static CullBenchScene* s_Scene = new CullBenchScene(kCulledNodes);
    return *s_Scene;
}

// 100,000 boxes: the grid goes on in depth order past the camera's top plane.
CullBenchScene& GetLargeCullBenchScene()
{
    // Rows now reach y = 999, but the planes still stop at 70. The visible boxes are the same as
    // in the 10,000 scene, and the other 90,000 are additional work that ends in rejection.
    static CullBenchScene* s_Scene = new CullBenchScene(100000);
    return *s_Scene;
}

// One camera's cull of the scene by the culling jobs; the visible count.
uint32_t CullSceneInJobs(CullBenchScene& scene)
{
    // A new CullResults for each call, here and in the one-thread version, so setting up the
    // results is timed on both sides.
    CullResults results;
    // The parameters, including the source span, are filled in before the lists are initialised,
    // and the cull then works from both. Keep this order.
    scene.Configure(results.sceneCullingParameters);
    results.InitVisibleLists();
    CullRenderersForCamera(results);
    return results.visibleLists[kCullSourceDynamic].count;
}

// The same filters applied by the calling thread over the whole source.
uint32_t CullSceneOnOneThread(CullBenchScene& scene)
{
    CullResults results;
    SceneCullingParameters& p = results.sceneCullingParameters;
    scene.Configure(p);
    results.InitVisibleLists();
    IndexList& list = results.visibleLists[kCullSourceDynamic];
    // This call fills the list from the whole range of nodes. The next two take only the
    // parameters, the scene arrays and that same list, so each narrows what the step before it
    // left.
    FilterSceneNodes(p, scene.nodes.data(), 0, scene.nodes.size(), list);
    FrustumCullNodes(p, scene.bounds.data(), list);
    LayerDistanceCullNodes(p, scene.nodes.data(), scene.bounds.data(), list);
    return list.count;
}

void CullInJobs(benchmark::State& state, CullBenchScene& scene)
{
    uint32_t visible = 0;
    for (auto _ : state)
        visible = CullSceneInJobs(scene);
    // The count from the last iteration. Both sides of a pair report it, so a difference shows
    // that they did not cull the same set.
    state.counters["visible"] = double(visible);
    state.counters["workers"] = double(GetJobQueueWorkerCount());
}

void CullOnOneThread(benchmark::State& state, CullBenchScene& scene)
{
    uint32_t visible = 0;
    for (auto _ : state)
        visible = CullSceneOnOneThread(scene);
    state.counters["visible"] = double(visible);
}

// The culling jobs of one camera over 10,000 renderers.
void BM_SceneCullingJobs(benchmark::State& state)
{
    CullInJobs(state, GetCullBenchScene());
}
BENCHMARK(BM_SceneCullingJobs)->Unit(benchmark::kMicrosecond);

// The same filters applied by one thread over the whole source.
void BM_SceneCullingOneThread(benchmark::State& state)
{
    CullOnOneThread(state, GetCullBenchScene());
}
BENCHMARK(BM_SceneCullingOneThread)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_SceneCullingJobs, BM_SceneCullingOneThread);

// The same pair over 100,000 renderers.
void BM_CullRenderersJobs(benchmark::State& state)
{
    CullInJobs(state, GetLargeCullBenchScene());
}
BENCHMARK(BM_CullRenderersJobs)->Unit(benchmark::kMicrosecond);

void BM_CullRenderersOneThread(benchmark::State& state)
{
    CullOnOneThread(state, GetLargeCullBenchScene());
}
BENCHMARK(BM_CullRenderersOneThread)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CullRenderersJobs, BM_CullRenderersOneThread, 0.5);

// The same pair with a main job queue of a chosen number of workers (the first
// argument), each run in a process of its own whose job system starts with that count;
// the one-thread side runs there too, so that both see the same process.
int s_CullBenchProcessors = 0;
// The job queue takes a plain function without arguments, so the chosen number has to reach it
// through the static variable.
int CullBenchProcessorCount()
{
    return s_CullBenchProcessors;
}

// Nanoseconds per cull: the median of five rounds of 200, after one round to warm up.
template<typename Cull>
double TimePerCull(Cull cull)
{
    double times[5];
    // Round -1 does the full 200 culls, but its time is dropped by the check below, as it has no
    // slot in the array.
    for (int round = -1; round < 5; ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i)
            cull();
        const double time = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / 200.0;
        if (round >= 0)
            times[round] = time;
    }
    std::sort(times, times + 5);
    // With five sorted times, index 2 has two on either side. One round slowed by other activity
    // ends up in times[4] and does not change the result.
    return times[2];
}

CullBenchScene& StartCullBenchWithWorkers(int64_t workers)
{
    // One more than the workers wanted: 4 workers need a processor count of 5. The count and the
    // function must be set before CreateJobSystem, and the scene comes last because its
    // constructor would otherwise create the job system itself.
    s_CullBenchProcessors = int(workers) + 1;
    SetJobQueueProcessorCountFunction(CullBenchProcessorCount);
    CreateJobSystem();
    return GetLargeCullBenchScene();
}

double CullRenderersJobsWithWorkers(const std::vector<int64_t>& arguments)
{
    CullBenchScene& scene = StartCullBenchWithWorkers(arguments[0]);
    // A queue with another number of workers would give a time under the wrong label, so -1 is
    // returned in place of a measurement.
    if (GetJobQueueWorkerCount() != unsigned(arguments[0]))
        return -1.0;
    return TimePerCull([&] { benchmark::DoNotOptimize(CullSceneInJobs(scene)); });
}

double CullRenderersOneThreadWithWorkers(const std::vector<int64_t>& arguments)
{
    CullBenchScene& scene = StartCullBenchWithWorkers(arguments[0]);
    return TimePerCull([&] { benchmark::DoNotOptimize(CullSceneOnOneThread(scene)); });
}
// The first argument is the worker count; neither function reads the second.
QUARN_FRESH_PROCESS_BENCHMARK(BM_CullRenderersJobsWorkers, CullRenderersJobsWithWorkers)->Args({4, 0})->Unit(benchmark::kMicrosecond);
QUARN_FRESH_PROCESS_BENCHMARK(BM_CullRenderersOneThreadWorkers, CullRenderersOneThreadWithWorkers)
    ->Args({4, 0})
    ->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CullRenderersJobsWorkers, BM_CullRenderersOneThreadWorkers);

template<class T>
T* ProduceNodeObject()
{
    // The cast holds because the object is produced from T's own type record.
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// 10,000 mesh renderers of one uploaded mesh in the scene, visible in list 1; removed
// after each benchmark that uses them.
struct MeshNodeScene
{
    Mesh* mesh = nullptr;
    std::vector<MeshRenderer*> renderers;
    // The renderers' scene handles, used directly as the index list of visible nodes in the job
    // benchmark.
    std::vector<int32_t> visible;

    MeshNodeScene()
    {
        StartBenchEngine();
        // A negative index means that message dispatch has not been set up yet. This step and the
        // two after it run only if needed, since another benchmark in the same process may have
        // done them already.
        if (kOnDidModifyMesh.messageIndex < 0)
            InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        // A missing callback for mesh renderers is taken as the sign that the class initializers
        // have not run.
        if (GetRenderNodeCallbacks(kRendererMesh).prepareThreaded == nullptr)
            GetTypeRegistry()->CallClassInitializers();
        if (!JobQueueExists())
            CreateJobSystem();
        mesh = ProduceNodeObject<Mesh>();
        const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
        mesh->SetVertices(positions, 3);
        const uint32_t indices[3] = {0, 1, 2};
        mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
        // As after the upload: nothing pending, so the jobs build every node.
        mesh->ClearChangeFlags(Mesh::kVerticesChanged | Mesh::kIndicesChanged);
        for (int i = 0; i < kMeshNodes; ++i)
        {
            GameObject* gameObject = ProduceNodeObject<GameObject>();
            gameObject->Reset();
            Transform* transform = ProduceNodeObject<Transform>();
            transform->Reset();
            // The transform is attached and awakened before the object is made active, and the
            // renderer joins an object that is already active.
            gameObject->AppendComponentEntry(transform);
            transform->Awake(kAwakeDefault);
            gameObject->SetSelfActiveInternal(true);
            MeshRenderer* renderer = ProduceNodeObject<MeshRenderer>();
            gameObject->AppendComponentEntry(renderer);
            renderer->Reset();
            renderer->ResetWithContext();
            renderer->Awake(kAwakeComponentCreation);
            // The mesh is assigned by instance id, so all the renderers share the single mesh made
            // above.
            renderer->SetSharedMesh(mesh->GetInstanceID());
            renderer->SetMaterialCount(1);
            renderers.push_back(renderer);
            // Read last, once the renderer has been awakened and has its mesh and material count.
            visible.push_back(renderer->GetSceneHandle());
        }
    }
    ~MeshNodeScene()
    {
        // Destroying the game object takes its components with it, so the renderers are not
        // destroyed one by one. The mesh goes last, when nothing uses it any more.
        for (MeshRenderer* renderer : renderers)
            DestroyObjectImmediate(renderer->GetGameObjectPtr());
        DestroyObjectImmediate(mesh);
    }
};

// Kept outside GetMeshNodeScene so that the teardown can delete the scene.
MeshNodeScene* s_MeshNodeScene = nullptr;

MeshNodeScene& GetMeshNodeScene()
{
    if (s_MeshNodeScene == nullptr)
        s_MeshNodeScene = new MeshNodeScene();
    return *s_MeshNodeScene;
}

void RemoveMeshNodeScene(const benchmark::State&)
{
    delete s_MeshNodeScene;
    // Set back to null so that the next GetMeshNodeScene builds a new scene instead of returning
    // the deleted one.
    s_MeshNodeScene = nullptr;
}

// Preparing 10,000 mesh nodes in the preparation jobs.
void BM_PrepareMeshNodesInJobs(benchmark::State& state)
{
    MeshNodeScene& scene = GetMeshNodeScene();
    RendererRegistry& registry = *GetRendererRegistryPtr();
    uint32_t nodes = 0;
    for (auto _ : state)
    {
        SceneNodeSpan sources[kCullSourceCount];
        IndexList lists[kCullSourceCount];
        // Only the dynamic slot is filled; the other sources and lists keep their default values.
        // The registry's arrays are the ones that the scene handles index.
        sources[kCullSourceDynamic] = SceneNodeSpan{registry.GetBounds(), registry.GetNodes(), uint64_t(registry.GetNodeCount())};
        // Points into scene.visible without copying, so that vector must not change while the jobs
        // run.
        lists[kCullSourceDynamic] = IndexList{scene.visible.data(), uint32_t(scene.visible.size()), uint32_t(scene.visible.size())};
        RenderNodeQueue queue(kMemTempJobAlloc);
        // The result of Begin goes straight to End, so the main thread does nothing in between and
        // the node count is read only after the preparation has ended.
        EndRenderNodeQueuePrepare(BeginRenderNodeQueuePrepare(queue, sources, lists, nullptr, 0, 0, nullptr));
        nodes = queue.GetNodeCount();
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_PrepareMeshNodesInJobs)->Unit(benchmark::kMicrosecond)->Teardown(RemoveMeshNodeScene);

// The obvious form: the main thread adds every renderer through AddAsRenderNode.
void BM_AddMeshNodesOnMainThread(benchmark::State& state)
{
    MeshNodeScene& scene = GetMeshNodeScene();
    uint32_t nodes = 0;
    for (auto _ : state)
    {
        RenderNodeQueue queue(kMemTempJobAlloc);
        // Makes room for the most nodes possible, one for each renderer, before any is written.
        queue.GetNodeArray().resize_uninitialized(scene.renderers.size());
        int32_t next = 0;
        for (MeshRenderer* renderer : scene.renderers)
        {
            const int32_t written = renderer->AddAsRenderNode(queue, 0.0f, next);
            // The call returns the index it wrote, or -1 if it made no node. With next = 5, a
            // return of 5 moves next to 6, while -1 leaves slot 5 for the following renderer, so
            // the array has no gaps.
            if (written != -1)
                next = written + 1;
        }
        // Cuts the array down to the nodes written. The queue keeps its count separately, so both
        // have to be set.
        queue.GetNodeArray().resize_uninitialized(size_t(next));
        queue.SetNodeCount(uint32_t(next));
        nodes = queue.GetNodeCount();
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_AddMeshNodesOnMainThread)->Unit(benchmark::kMicrosecond)->Teardown(RemoveMeshNodeScene);
QUARN_BENCHMARK_PAIR(BM_PrepareMeshNodesInJobs, BM_AddMeshNodesOnMainThread);
} // namespace
