#include "bench/BenchPairs.h"
#include "bench/SerializationBenchSupport.h"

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

#include <vector>

// One null-device frame of a camera with a depth texture over 10,000 static mesh
// renderers, stage by stage, each against the same stage done directly the way the
// render-node benchmarks do it.

namespace
{
constexpr int kFrameRenderers = 10000;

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

    CameraFrameScene()
    {
        StartSerializationBench();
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
        // A 100 x 100 grid in front of the camera, every renderer in view.
        for (int i = 0; i < kFrameRenderers; ++i)
        {
            GameObject* gameObject = MakeFrameGameObject(Vector3f(float(i % 100) - 50.0f, float(i / 100) - 50.0f, 100.0f));
            MeshRenderer* renderer = ProduceFrameObject<MeshRenderer>();
            gameObject->AppendComponentEntry(renderer);
            renderer->Reset();
            renderer->ResetWithContext();
            renderer->Awake(kAwakeComponentCreation);
            renderer->SetSharedMesh(mesh->GetInstanceID());
            renderer->SetMaterialCount(1);
            renderer->SetMaterialPPtrAt(material->GetInstanceID(), 0);
        }
        GameObject* cameraObject = MakeFrameGameObject(Vector3f(0.0f, 0.0f, -10.0f));
        camera = ProduceFrameObject<Camera>();
        cameraObject->AppendComponentEntry(camera);
        camera->Reset();
        camera->SetFar(1000.0f);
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

CameraFrameScene& GetCameraFrameScene()
{
    static CameraFrameScene* s_Scene = new CameraFrameScene();
    return *s_Scene;
}

void BM_CameraFrameCull(benchmark::State& state)
{
    CameraFrameScene& scene = GetCameraFrameScene();
    uint32_t visible = 0;
    for (auto _ : state)
    {
        CullResults results;
        scene.camera->CustomCull(results);
        visible = results.visibleLists[kCullSourceDynamic].count;
    }
    state.counters["visible"] = double(visible);
}
BENCHMARK(BM_CameraFrameCull)->Unit(benchmark::kMicrosecond);

void BM_CameraFrameCullDirect(benchmark::State& state)
{
    CameraFrameScene& scene = GetCameraFrameScene();
    uint32_t visible = 0;
    for (auto _ : state)
    {
        CullResults results;
        scene.CullDirectly(results);
        visible = results.visibleLists[kCullSourceDynamic].count;
    }
    state.counters["visible"] = double(visible);
}
BENCHMARK(BM_CameraFrameCullDirect)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CameraFrameCull, BM_CameraFrameCullDirect);

// The node stage: the cull's shared render data (culling not timed).
void BM_CameraFrameNodes(benchmark::State& state)
{
    CameraFrameScene& scene = GetCameraFrameScene();
    uint32_t nodes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CullResults results;
        scene.camera->CustomCull(results);
        state.ResumeTiming();
        nodes = results.GetSharedRenderData()->nodes.GetNodeCount();
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_CameraFrameNodes)->Unit(benchmark::kMicrosecond);

void BM_CameraFrameNodesDirect(benchmark::State& state)
{
    CameraFrameScene& scene = GetCameraFrameScene();
    uint32_t nodes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CullResults results;
        scene.CullDirectly(results);
        state.ResumeTiming();
        RenderNodeQueue queue(kMemTempJobAlloc);
        results.PrepareRenderNodes(0, queue);
        nodes = queue.GetNodeCount();
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_CameraFrameNodesDirect)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CameraFrameNodes, BM_CameraFrameNodesDirect);

// The depth stage: the sorted, job-split depth pass against one job over the queue.
void BM_CameraFrameDepthPass(benchmark::State& state)
{
    CameraFrameScene& scene = GetCameraFrameScene();
    CullResults results;
    scene.camera->CustomCull(results);
    SharedRenderData& shared = *results.GetSharedRenderData();
    DepthPassStats stats;
    for (auto _ : state)
        stats = RenderDepthFromQueue(shared, ReplacementShaderSelection(), false, *GetDefaultPassContextPtr());
    state.counters["drawcalls"] = double(stats.drawCalls);
    state.counters["batches"] = double(stats.batches);
}
BENCHMARK(BM_CameraFrameDepthPass)->Unit(benchmark::kMicrosecond);

void BM_CameraFrameDepthPassOneJob(benchmark::State& state)
{
    CameraFrameScene& scene = GetCameraFrameScene();
    CullResults results;
    scene.camera->CustomCull(results);
    SharedRenderData& shared = *results.GetSharedRenderData();
    DrawBatcher::Stats stats;
    for (auto _ : state)
        stats = RenderNodesWithPass(shared.nodes, scene.camera->GetWorldToCameraMatrix(), 1, true, *GetDefaultPassContextPtr());
    state.counters["drawcalls"] = double(stats.drawCalls);
    state.counters["batches"] = double(stats.batches);
}
BENCHMARK(BM_CameraFrameDepthPassOneJob)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CameraFrameDepthPass, BM_CameraFrameDepthPassOneJob);

// The whole frame of the camera: cull, nodes, depth texture, render loop.
void BM_CameraFrameWhole(benchmark::State& state)
{
    CameraFrameScene& scene = GetCameraFrameScene();
    for (auto _ : state)
    {
        CullResults results;
        scene.camera->CustomCull(results);
        scene.camera->RenderWithDefaultCallbacks(results, *GetDefaultPassContextPtr(), kRenderFlagSetRenderTarget);
    }
}
BENCHMARK(BM_CameraFrameWhole)->Unit(benchmark::kMicrosecond);
} // namespace
