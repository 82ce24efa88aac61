#include "bench/BenchPairs.h"
#include "bench/FreshProcess.h"
#include "bench/BenchEngine.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraDepthPasses.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/RenderNodesPassJob.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MeshBuffers.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

// One null-device frame of a camera over a grid of static mesh renderers, stage by
// stage, each against the same stage done directly the way the render-node benchmarks
// do it: 10,000 renderers and a depth texture, and the 1,000-cube field's frame (no
// depth texture) against a plain loop of draws. Each measurement runs in a process of
// its own (bench/FreshProcess.h): the scene is the only one there, so the cull sees
// exactly its renderers whatever ran before, and the classes start in the player's
// order (the message table before the class initialisers).

namespace
{
template<class T>
T* ProduceFrameObject()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

GameObject* MakeFrameGameObject(const Vector3f& position)
{
    GameObject* gameObject = ProduceFrameObject<GameObject>();
    gameObject->Reset();
    Transform* transform = ProduceFrameObject<Transform>();
    transform->Reset();
    gameObject->AppendComponentEntry(transform);
    transform->Awake(kAwakeDefault);
    transform->SetPosition(position);
    gameObject->SetSelfActiveInternal(true);
    return gameObject;
}

// A forward pass and a shadow-caster pass.
Shader* MakeFrameShader()
{
    Shader* shader = ProduceFrameObject<Shader>();
    SerializedShader& form = shader->GetOrCreateParsedForm();
    form.m_Name = "Bench/DepthOpaque";
    SerializedSubShader sub;
    for (const char* lightMode : {"ForwardBase", "ShadowCaster"})
    {
        SerializedPass pass;
        for (int stage : {int(kPassProgramVertex), int(kPassProgramFragment)})
        {
            pass.m_ProgramMask |= 1u << stage;
            SerializedSubProgram program;
            const uint8_t code[] = {'c', 'o', 'd', 'e'};
            program.m_ProgramCode.assign(code, code + sizeof(code));
            program.m_Channels.m_SourceMap = 0xFF;
            pass.m_Programs[stage].m_SubPrograms.push_back(program);
        }
        pass.m_State.m_Tags.tags[GetShaderTagID(EngineString("LightMode"))] = GetShaderTagID(EngineString(lightMode));
        sub.m_Passes.push_back(pass);
    }
    form.m_SubShaders.push_back(sub);
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    return shader;
}

class FrameCameraManager : public CameraManager
{
public:
    bool NeedsCameraUpdate() override { return false; }
    void UpdateCameras() override {}
    void ClearIntermediateRenderers() override {}
    void UpdateScreenAspects() override {}
};

struct CameraFrameScene
{
    GfxDevice* device = nullptr;
    FrameCameraManager manager;
    Camera* camera = nullptr;
    Mesh* mesh = nullptr;
    Material* material = nullptr;

    std::vector<MeshRenderer*> renderers;

    // `count` renderers on a square grid in front of the camera, all in view.
    CameraFrameScene(int count, bool depthTexture)
    {
        StartBenchEngine();
        if (kOnDidModifyMesh.messageIndex < 0)
            InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        if (GetRenderNodeCallbacks(kRendererMesh).prepareThreaded == nullptr)
            GetTypeRegistry()->CallClassInitializers();
        if (!JobQueueExists())
            CreateJobSystem();
        if (GetGfxDevice() == nullptr)
        {
            device = CreateNullGfxDevice();
            SetRealGfxDevice(device);
            SetGfxDevice(device);
        }
        if (GetDefaultPassContextPtr() == nullptr)
            CreateGlobalShaderPassContext();
        CreateRenderBufferManager();
        GetGraphicsCaps().supportsRenderTextureFormat[1] = true;
        SetCameraManager(&manager);

        mesh = ProduceFrameObject<Mesh>();
        const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
        mesh->SetVertices(positions, 3);
        const uint32_t indices[3] = {0, 1, 2};
        mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
        mesh->ClearChangeFlags(Mesh::kVerticesChanged | Mesh::kIndicesChanged);
        material = ProduceFrameObject<Material>();
        material->SetShader(MakeFrameShader());
        int side = 1;
        while (side * side < count)
            ++side;
        for (int i = 0; i < count; ++i)
        {
            GameObject* gameObject = MakeFrameGameObject(Vector3f(float(i % side) - 0.5f * float(side), float(i / side) - 0.5f * float(side), float(side)));
            MeshRenderer* renderer = ProduceFrameObject<MeshRenderer>();
            gameObject->AppendComponentEntry(renderer);
            renderer->Reset();
            renderer->ResetWithContext();
            renderer->Awake(kAwakeComponentCreation);
            renderer->SetSharedMesh(mesh->GetInstanceID());
            renderer->SetMaterialCount(1);
            renderer->SetMaterialPPtrAt(material->GetInstanceID(), 0);
            renderers.push_back(renderer);
        }
        GameObject* cameraObject = MakeFrameGameObject(Vector3f(0.0f, 0.0f, -10.0f));
        camera = ProduceFrameObject<Camera>();
        cameraObject->AppendComponentEntry(camera);
        camera->Reset();
        camera->SetFar(1000.0f);
        if (depthTexture)
            camera->SetDepthTextureMode(kDepthTexDepthBit);
        manager.SetCurrentCamera(camera);
    }
    // The culling the render-node benchmarks run: the camera's planes, no camera.
    void CullDirectly(CullResults& results) const
    {
        RendererRegistry& registry = *GetRendererRegistryPtr();
        SceneCullingParameters& p = results.sceneCullingParameters;
        p.sources[kCullSourceDynamic] = SceneNodeSpan{registry.GetBounds(), registry.GetNodes(), uint64_t(registry.GetNodeCount())};
        ExtractProjectionPlanes(camera->GetCullingMatrix(), p.cullingPlanes);
        p.cullingPlaneCount = 6;
        results.InitVisibleLists();
        CullRenderersForCamera(results);
    }
};

// The median of three rounds of a stage's time per run, in nanoseconds; each round
// runs the stage until it has taken about 50 ms (at least five times). The stage
// returns the nanoseconds of its timed part (what it does untimed is set-up), or a
// negative value when the scene is not what the measurement expects.
template<class Stage>
double MedianStageNanoseconds(Stage stage)
{
    for (int i = 0; i < 3; ++i)
        if (stage() < 0)
            return -1.0;
    double rounds[3];
    for (double& round : rounds)
    {
        double total = 0.0;
        int runs = 0;
        while (runs < 5 || total < 5e7)
        {
            const double nanoseconds = stage();
            if (nanoseconds < 0)
                return -1.0;
            total += nanoseconds;
            ++runs;
        }
        round = total / double(runs);
    }
    std::sort(rounds, rounds + 3);
    return rounds[1];
}

template<class Body>
double TimedNanoseconds(Body body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The arguments: the renderer count and whether the camera renders a depth texture.
CameraFrameScene& StartCameraFrameScene(const std::vector<int64_t>& arguments)
{
    static CameraFrameScene* s_Scene = new CameraFrameScene(int(arguments[0]), arguments[1] != 0);
    return *s_Scene;
}

double CameraFrameCull(const std::vector<int64_t>& arguments)
{
    CameraFrameScene& scene = StartCameraFrameScene(arguments);
    return MedianStageNanoseconds([&] {
        CullResults results;
        const double nanoseconds = TimedNanoseconds([&] { scene.camera->CustomCull(results); });
        return results.visibleLists[kCullSourceDynamic].count == uint32_t(arguments[0]) ? nanoseconds : -1.0;
    });
}

double CameraFrameCullDirect(const std::vector<int64_t>& arguments)
{
    CameraFrameScene& scene = StartCameraFrameScene(arguments);
    return MedianStageNanoseconds([&] {
        CullResults results;
        const double nanoseconds = TimedNanoseconds([&] { scene.CullDirectly(results); });
        return results.visibleLists[kCullSourceDynamic].count == uint32_t(arguments[0]) ? nanoseconds : -1.0;
    });
}
QUARN_FRESH_PROCESS_BENCHMARK(BM_CameraFrameCull, CameraFrameCull)->Args({10000, 1})->Unit(benchmark::kMicrosecond);
QUARN_FRESH_PROCESS_BENCHMARK(BM_CameraFrameCullDirect, CameraFrameCullDirect)->Args({10000, 1})->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CameraFrameCull, BM_CameraFrameCullDirect);

// The node stage: the cull's shared render data (culling not timed), up to the end
// of the frame's results.
double CameraFrameNodes(const std::vector<int64_t>& arguments)
{
    CameraFrameScene& scene = StartCameraFrameScene(arguments);
    return MedianStageNanoseconds([&] {
        CullResults* results = new CullResults();
        scene.camera->CustomCull(*results);
        uint32_t nodes = 0;
        const double nanoseconds = TimedNanoseconds([&] {
            nodes = results->GetSharedRenderData()->nodes.GetNodeCount();
            delete results;
        });
        return nodes == uint32_t(arguments[0]) ? nanoseconds : -1.0;
    });
}

double CameraFrameNodesDirect(const std::vector<int64_t>& arguments)
{
    CameraFrameScene& scene = StartCameraFrameScene(arguments);
    return MedianStageNanoseconds([&] {
        CullResults* results = new CullResults();
        scene.CullDirectly(*results);
        uint32_t nodes = 0;
        const double nanoseconds = TimedNanoseconds([&] {
            {
                RenderNodeQueue queue(kMemTempJobAlloc);
                results->PrepareRenderNodes(0, queue);
                nodes = queue.GetNodeCount();
            }
            delete results;
        });
        return nodes == uint32_t(arguments[0]) ? nanoseconds : -1.0;
    });
}
QUARN_FRESH_PROCESS_BENCHMARK(BM_CameraFrameNodes, CameraFrameNodes)->Args({10000, 1})->Unit(benchmark::kMicrosecond);
QUARN_FRESH_PROCESS_BENCHMARK(BM_CameraFrameNodesDirect, CameraFrameNodesDirect)->Args({10000, 1})->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CameraFrameNodes, BM_CameraFrameNodesDirect);

// The depth stage: the sorted, job-split depth pass against one job over the queue.
double CameraFrameDepthPass(const std::vector<int64_t>& arguments)
{
    CameraFrameScene& scene = StartCameraFrameScene(arguments);
    CullResults results;
    scene.camera->CustomCull(results);
    SharedRenderData& shared = *results.GetSharedRenderData();
    return MedianStageNanoseconds([&] {
        return TimedNanoseconds([&] {
            benchmark::DoNotOptimize(RenderDepthFromQueue(shared, ReplacementShaderSelection(), false, *GetDefaultPassContextPtr()));
        });
    });
}

double CameraFrameDepthPassOneJob(const std::vector<int64_t>& arguments)
{
    CameraFrameScene& scene = StartCameraFrameScene(arguments);
    CullResults results;
    scene.camera->CustomCull(results);
    SharedRenderData& shared = *results.GetSharedRenderData();
    return MedianStageNanoseconds([&] {
        return TimedNanoseconds([&] {
            benchmark::DoNotOptimize(
                RenderNodesWithPass(shared.nodes, scene.camera->GetWorldToCameraMatrix(), 1, true, *GetDefaultPassContextPtr()));
        });
    });
}
QUARN_FRESH_PROCESS_BENCHMARK(BM_CameraFrameDepthPass, CameraFrameDepthPass)->Args({10000, 1})->Unit(benchmark::kMicrosecond);
QUARN_FRESH_PROCESS_BENCHMARK(BM_CameraFrameDepthPassOneJob, CameraFrameDepthPassOneJob)->Args({10000, 1})->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CameraFrameDepthPass, BM_CameraFrameDepthPassOneJob);

// The whole frame of the camera: cull, nodes, depth texture when asked, render loop
// (batching and submission to the null device, no rasterizer). At 1,000 renderers
// without a depth texture it is the CPU side of the field's frame.
double CameraFrameWhole(const std::vector<int64_t>& arguments)
{
    CameraFrameScene& scene = StartCameraFrameScene(arguments);
    return MedianStageNanoseconds([&] {
        return TimedNanoseconds([&] {
            CullResults results;
            scene.camera->CustomCull(results);
            scene.camera->RenderWithDefaultCallbacks(results, *GetDefaultPassContextPtr(), kRenderFlagSetRenderTarget);
        });
    });
}

// The least a frame of the same renderers must do: each renderer's matrix handed to
// the device and its mesh drawn, in a plain loop (no culling, sorting or batching).
double CameraFramePlainDraws(const std::vector<int64_t>& arguments)
{
    CameraFrameScene& scene = StartCameraFrameScene(arguments);
    GfxDevice& device = *GetGfxDevice();
    DrawBuffersRange range;
    range.indexCount = 3;
    range.instanceCount = 1;
    const MeshBuffers buffers;
    return MedianStageNanoseconds([&] {
        return TimedNanoseconds([&] {
            for (MeshRenderer* renderer : scene.renderers)
            {
                device.SetWorldMatrix(renderer->GetLocalToWorldMatrix());
                device.DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1, buffers.vertexDecl, 1);
            }
        });
    });
}
QUARN_FRESH_PROCESS_BENCHMARK(BM_CameraFrameWhole, CameraFrameWhole)->Args({10000, 1})->Args({1000, 0})->Unit(benchmark::kMicrosecond);
QUARN_FRESH_PROCESS_BENCHMARK(BM_CameraFramePlainDraws, CameraFramePlainDraws)->Args({10000, 1})->Args({1000, 0})->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CameraFrameWhole, BM_CameraFramePlainDraws, 1.5);
} // namespace
