// Shadow maps on the null device: the casters a shadowed light's culling keeps, the
// map a job renders (its size, name and release), the lights that get none, the caster
// drawing of one slice, and the shadow keywords and cascade values the shaders read.

#include "Runtime/cameras/shadows/ShadowMapJob.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/DrawRenderersJob.h"
#include "Runtime/cameras/ForwardLighting.h"
#include "Runtime/cameras/ForwardShaderRenderLoop.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/ScriptableRenderContext.h"
#include "Runtime/cameras/ScriptableShadows.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ScreenSpaceShadows.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/shaders/ComputeBuffer.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <limits>
#include <sched.h>
#include <string>
#include <vector>

namespace
{
// What a slice's drawing does to the device: cull modes forced, depth biases set, and
// per drawn node its index with the shadow bias it was drawn with.
class ShadowRecordingDevice : public NullGfxDevice
{
public:
    void SetForceCullMode(int32_t mode) override { cullModes.push_back(mode); }
    void SetGlobalDepthBias(float bias, float slope) override
    {
        depthBiases.push_back(bias);
        NullGfxDevice::SetGlobalDepthBias(bias, slope);
    }
    void SetWireframe(bool enable) override
    {
        wireframe = enable;
        wireframeSets.push_back(enable);
    }
    bool GetWireframe() const override { return wireframe; }
    int GetParallelRenderingThreadCount(int) const override { return parallelThreads; }
    // Each run of a slice's caster-draw parts: per part its slice, caster count, and
    // whether its pass context and the device were as a shadow slice draws them. Other
    // asynchronous work (a script's shadow draws hand records of their own) is run as
    // the null device runs it, and not read.
    void ExecuteAsync(int count, GfxAsyncCommandFunction function, void** records, void* userData, const JobWaitHandle& fence) override
    {
        if (function != ShadowCasterDrawJobEntry)
        {
            otherRuns++;
            NullGfxDevice::ExecuteAsync(count, function, records, userData, fence);
            return;
        }
        std::vector<ShadowPart> run;
        for (int i = 0; i < count; ++i)
        {
            const auto& draw = *static_cast<ShadowCasterDrawContext*>(records[i]);
            run.push_back({draw.slice, draw.casters.size(), draw.context.keywords.IsEnabled(GetShaderKeywordIndex("STEREO_INSTANCING_ON")),
                draw.context.keywords.IsEnabled(GetShaderKeywordIndex("BILLBOARD_FACE_CAMERA_POS")),
                Vector4f(GetBuiltinParamValues().vectors[kBuiltinVectorBillboardCameraParams])});
        }
        runs.push_back(run);
        if (!deferParts)
        {
            NullGfxDevice::ExecuteAsync(count, function, records, userData, fence);
            return;
        }
        for (int i = 0; i < count; ++i)
            pending.push_back({function, records[i], userData});
    }
    // Runs the parts held back, as a threaded device's jobs run after the caller moved on.
    void RunPendingParts()
    {
        for (const PendingPart& part : pending)
        {
            SetGfxDeviceForThread(this);
            part.function(part.record, part.userData);
        }
        pending.clear();
    }
    struct PendingPart
    {
        GfxAsyncCommandFunction function;
        void* record;
        void* userData;
    };
    std::vector<PendingPart> pending;
    bool deferParts = false;
    struct ShadowPart
    {
        int32_t slice;
        size_t casters;
        bool stereoKeyword;
        bool faceCameraKeyword;
        // "quarn_BillboardCameraParams" as the part is drawn: the view's position and angle.
        Vector4f billboardCamera;
    };
    std::vector<int32_t> cullModes;
    std::vector<float> depthBiases;
    std::vector<std::vector<ShadowPart>> runs;
    int otherRuns = 0;
    bool wireframe = false;
    std::vector<bool> wireframeSets;
    int parallelThreads = 1;
};

struct ShadowDraw
{
    uint32_t node;
    float normalBias;
    int32_t cullMode;
};
std::vector<ShadowDraw> s_ShadowDraws;

void RecordShadowDraw(const RenderNodeQueue&, uint32_t node, uint32_t, int32_t)
{
    auto& device = static_cast<ShadowRecordingDevice&>(*GetGfxDevice());
    const float normalBias = device.GetBuiltinParamValues().vectors[kBuiltinVectorLightShadowBias][2];
    s_ShadowDraws.push_back({node, normalBias, device.cullModes.empty() ? -1 : device.cullModes.back()});
}

void RecordShadowBatch(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count, const RenderNodeBatchContext&, uint32_t channels)
{
    for (uint32_t i = 0; i < count; ++i)
        RecordShadowDraw(queue, items[i].nodeIndex, channels, int32_t(items[i].subsetIndex));
}

// One subshader: a forward base pass and a shadow-caster pass, or the passes given.
Shader* BuildCasterShader(std::initializer_list<const char*> lightModes = {"ForwardBase", "ShadowCaster"})
{
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    SerializedShader& form = shader->GetOrCreateParsedForm();
    form.m_Name = "Test/Caster";
    SerializedSubShader sub;
    for (const char* lightMode : lightModes)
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

class ShadowMapTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        s_ShadowDraws.clear();
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        if (GetDefaultPassContextPtr() == nullptr)
        {
            CreateGlobalShaderPassContext();
            m_OwnsPassContext = true;
        }
        CreateRenderBufferManager();
        GraphicsCaps& caps = GetGraphicsCaps();
        m_OldCaps = caps;
        caps.supportsRenderTextureFormat[kShadowMapFormatNativeShadowMap] = true;
        caps.supportsRenderTextureFormat[kShadowMapFormatDepth] = true;
        caps.hasShadowMapTargets = true;
        caps.hasShadowMapSampling = true;
        caps.shadowSupportLevel = 2;
        caps.supportsRenderTextureFormat[14] = true;
        caps.hasRenderToCubemap = true;
        caps.maxRenderTextureSize = 8192;
        caps.maxCubeMapSize = 8192;
        quality = NewTestObject<QualitySettings>();
        quality->Reset();
        for (QualitySetting& level : quality->GetLevelsForWriting())
        {
            level.shadows = 1;
            level.shadowCascades = 2;
            level.shadowDistance = 20.0f;
            level.shadowResolution = 1;
        }
        GetManagerContext().SetManager(kManagerQualitySettings, quality);
        graphics = NewTestObject<GraphicsSettings>();
        graphics->GetTierSettingsForWriting(caps.activeTier).useCascadedShadowMaps = true;
        GetManagerContext().SetManager(kManagerGraphicsSettings, graphics);
        shader = BuildCasterShader();
        material = NewTestObject<Material>();
        material->SetShader(shader);
        mesh = NewTestObject<Mesh>();
        const Vector3f positions[3] = {Vector3f(-0.5f, 0, 0), Vector3f(0.5f, 0, 0), Vector3f(0, 0.5f, 0.5f)};
        mesh->SetVertices(positions, 3);
        const uint32_t indices[3] = {0, 1, 2};
        mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    }
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        DestroyObjectImmediate(mesh);
        DestroyObjectImmediate(material);
        DestroyObjectImmediate(shader);
        GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
        GetManagerContext().SetManager(kManagerGraphicsSettings, nullptr);
        DestroyObjectImmediate(quality);
        DestroyObjectImmediate(graphics);
        DestroyRenderBufferManager();
        GetGraphicsCaps() = m_OldCaps;
        if (m_OwnsPassContext)
            DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    GameObject* Add(const char* name, const Vector3f& position)
    {
        GameObject* gameObject = MakeGameObject(name);
        m_Objects.push_back(gameObject);
        gameObject->GetTransformPtr()->SetPosition(position);
        return gameObject;
    }
    // Looking along +z from (0, 1, -10).
    Camera* AddCamera()
    {
        return static_cast<Camera*>(AddComponent(*Add("camera", Vector3f(0, 1, -10)), &Camera::s_TypeRecord, nullptr, nullptr));
    }
    MeshRenderer* AddCaster(const Vector3f& position, int32_t shadowCasting = 1)
    {
        GameObject* gameObject = Add("caster", position);
        auto* filter = static_cast<MeshFilter*>(AddComponent(*gameObject, &MeshFilter::s_TypeRecord, nullptr, nullptr));
        filter->SetSharedMesh(mesh);
        auto* renderer = static_cast<MeshRenderer*>(AddComponent(*gameObject, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(material->GetInstanceID(), 0);
        renderer->SetShadowCastingMode(shadowCasting);
        return renderer;
    }
    // A directional light shines straight down; point lights sit at the position.
    Light* AddLight(int32_t type, const Vector3f& position = Vector3f(0, 5, 0))
    {
        GameObject* gameObject = Add("light", position);
        if (type == kLightDirectional)
            gameObject->GetTransformPtr()->SetRotation(Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f));
        auto* light = static_cast<Light*>(AddComponent(*gameObject, &Light::s_TypeRecord, nullptr, nullptr));
        light->SetType(type);
        light->SetRange(20.0f);
        light->SetShadows(kLightShadowsHard);
        light->EnsureUpToDate();
        return light;
    }
    static MinMaxAABB Receivers()
    {
        MinMaxAABB box;
        box.min = Vector3f(-5, -1, -5);
        box.max = Vector3f(5, 1, 5);
        return box;
    }
    ShaderPassContext& Context() { return *GetDefaultPassContextPtr(); }

    ShadowRecordingDevice device;
    QualitySettings* quality = nullptr;
    GraphicsSettings* graphics = nullptr;
    Shader* shader = nullptr;
    Material* material = nullptr;
    Mesh* mesh = nullptr;
    GraphicsCaps m_OldCaps;
    std::vector<GameObject*> m_Objects;
    bool m_OwnsPassContext = false;
};

std::vector<int32_t> CasterIndices(const CullResults& results)
{
    const IndexList& list = results.shadowCullingPerLight[0].visibleLists[kCullSourceDynamic];
    return std::vector<int32_t>(list.indices, list.indices + list.count);
}
} // namespace

TEST_F(ShadowMapTest, ADirectionalLightKeepsShadowCastersThatReachTheView)
{
    Camera* camera = AddCamera();
    AddLight(kLightDirectional);
    MeshRenderer* seen = AddCaster(Vector3f(0, 0, 0));
    MeshRenderer* off = AddCaster(Vector3f(1, 0, 0), 0);
    MeshRenderer* only = AddCaster(Vector3f(-1, 0, 0), 3);
    // Above the view: outside the camera's frustum, its shadow falls into it.
    MeshRenderer* above = AddCaster(Vector3f(0, 30, 5));
    // Far behind the camera: its shadow falls straight down, out of view.
    MeshRenderer* behind = AddCaster(Vector3f(0, 0, -60));
    CullResults results;
    camera->CustomCull(results);
    results.SyncCullingJobs();
    ASSERT_EQ(results.shadowedLights.size(), 1u);
    ASSERT_EQ(results.shadowCullingPerLight.size(), 1u);
    ASSERT_NE(results.shadowCullingData, nullptr);
    std::vector<int32_t> expected = {seen->GetSceneHandle(), only->GetSceneHandle(), above->GetSceneHandle()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CasterIndices(results), expected) << off->GetSceneHandle() << " " << behind->GetSceneHandle();
}

// The camera cull's shadow range: the quality level's projection picks the view sphere
// (stable fit) or the pulled-in far plane (close fit), and the distance is the quality
// level's, cut at the camera's far plane.
TEST_F(ShadowMapTest, TheCameraCullTakesItsShadowRangeFromTheQualityLevelAndTheFarPlane)
{
    struct Case
    {
        int32_t projection;
        float farClip;
        bool sphere;
        float distance;
    };
    Camera* camera = AddCamera();
    AddLight(kLightDirectional);
    AddCaster(Vector3f(0, 0, 0));
    for (const Case c : {Case{1, 100.0f, true, 20.0f}, Case{0, 100.0f, false, 20.0f}, Case{1, 12.0f, true, 12.0f}, Case{0, 12.0f, false, 12.0f}})
    {
        for (QualitySetting& level : quality->GetLevelsForWriting())
            level.shadowProjection = c.projection;
        camera->SetFar(c.farClip);
        CullResults results;
        camera->CustomCull(results);
        results.SyncCullingJobs();
        ASSERT_NE(results.shadowCullingData, nullptr);
        const ShadowCullingInput& input = *results.shadowCullingData;
        EXPECT_EQ(input.useSphere, c.sphere) << "projection " << c.projection;
        EXPECT_FLOAT_EQ(input.shadowDistance, c.distance) << "far " << c.farClip;
        EXPECT_FLOAT_EQ(input.shadowDistanceRatio, c.distance / c.farClip);
        if (!c.sphere)
            EXPECT_FLOAT_EQ(input.sphereRadius, 1e15f);
        else
            EXPECT_LT(input.sphereRadius, c.distance);
    }
}

// The shadow cull reads the view the renderers were culled by: a camera with a culling
// matrix of its own gets its casters' silhouette edges from that matrix.
TEST_F(ShadowMapTest, TheShadowCullInputTakesTheCullsCullingMatrix)
{
    Camera* camera = AddCamera();
    AddLight(kLightDirectional);
    AddCaster(Vector3f(0, 0, 0));
    Matrix4x4f projection;
    projection.SetPerspective(40.0f, 1.0f, 0.5f, 50.0f);
    Matrix4x4f view = camera->GetWorldToCameraMatrix();
    view.Get(0, 3) += 2.0f;
    Matrix4x4f culling;
    MultiplyMatrices4x4(projection, view, culling);
    camera->SetCullingMatrix(culling);
    CullResults results;
    camera->CustomCull(results);
    results.SyncCullingJobs();
    ASSERT_NE(results.shadowCullingData, nullptr);
    const ShadowCullingInput& input = *results.shadowCullingData;
    Matrix4x4f inverse;
    InvertMatrix4x4Full(culling.GetPtr(), inverse.GetPtr());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(input.worldToClip[i], culling[i]) << i;
        EXPECT_NEAR(input.clipToWorld[i], inverse[i], 1e-4f) << i;
    }
}

namespace
{
std::vector<RendererBase*> s_TypeCallbackCasters;
Matrix4x4f s_TypeCallbackMatrix;
void RecordMeshShadowCasters(RendererBase* const* renderers, size_t count, const SceneCullingParameters&, const Matrix4x4f& lightWorldToLocal)
{
    s_TypeCallbackCasters.assign(renderers, renderers + count);
    s_TypeCallbackMatrix = lightWorldToLocal;
}
std::vector<RendererBase*> s_VisibleCallbackRenderers;
void RecordVisibleMeshRenderers(RendererBase* const* renderers, size_t count, const SceneCullingParameters&)
{
    s_VisibleCallbackRenderers.assign(renderers, renderers + count);
}
} // namespace

TEST_F(ShadowMapTest, ALightsCastersReachTheCullingCallbacksWhenItsMapStarts)
{
    Camera* camera = AddCamera();
    Light* sun = AddLight(kLightDirectional);
    MeshRenderer* seen = AddCaster(Vector3f(0, 0, 0));
    // Above the view, its shadow falls into it; far behind, its shadow does not.
    MeshRenderer* above = AddCaster(Vector3f(0, 30, 5));
    MeshRenderer* behind = AddCaster(Vector3f(0, 0, -60));
    CullResults results;
    camera->CustomCull(results);
    EXPECT_FALSE(above->IsVisibleInScene()) << "outside the camera's view";
    const ActiveLight& light = results.activeLights.lights[0];
    const std::vector<int32_t> cameraVisible(results.visibleLists[kCullSourceDynamic].indices,
        results.visibleLists[kCullSourceDynamic].indices + results.visibleLists[kCullSourceDynamic].count);
    s_TypeCallbackCasters.clear();
    s_VisibleCallbackRenderers.clear();
    RegisterRendererTypeShadowCasterCallback(kRendererMesh, RecordMeshShadowCasters);
    // The renderers' own per-type callbacks (those a camera's cull calls) hear of the
    // light's casters as well.
    RegisterRendererTypeVisibleCallback(kRendererMesh, RecordVisibleMeshRenderers);
    ShadowMapJob* job = StartShadowMapJob(results, light, light.shadowRecordIndex, Receivers());
    UnregisterRendererTypeVisibleCallback(kRendererMesh, RecordVisibleMeshRenderers);
    UnregisterRendererTypeShadowCasterCallback(kRendererMesh, RecordMeshShadowCasters);
    ASSERT_NE(job, nullptr);
    // The after-culling callbacks: the registry's notices.
    EXPECT_TRUE(above->IsVisibleInScene()) << "its shadow is seen";
    EXPECT_FALSE(behind->IsVisibleInScene());
    const IndexList& after = results.visibleLists[kCullSourceDynamic];
    EXPECT_EQ(std::vector<int32_t>(after.indices, after.indices + after.count), cameraVisible) << "the camera's lists come back";
    // The mesh renderers' shadow caster callbacks.
    std::vector<RendererBase*> expected = {seen, above};
    std::sort(expected.begin(), expected.end());
    std::sort(s_TypeCallbackCasters.begin(), s_TypeCallbackCasters.end());
    EXPECT_EQ(s_TypeCallbackCasters, expected);
    std::sort(s_VisibleCallbackRenderers.begin(), s_VisibleCallbackRenderers.end());
    EXPECT_EQ(s_VisibleCallbackRenderers, expected);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(s_TypeCallbackMatrix.m_Data[i], sun->GetLightData().worldToLocal.m_Data[i]) << i;
    // A job never rendered still prepares on a worker: it reads the fixture's shader.
    WaitForJobs(job->prepareFence);
    ReleaseShadowMapJob(job);
}

TEST_F(ShadowMapTest, TwoCascadesGiveAHalfHeightMapNamedShadowmapAndReleasedAfterTheLight)
{
    Camera* camera = AddCamera();
    AddLight(kLightDirectional);
    AddCaster(Vector3f(0, 0, 0));
    CullResults results;
    camera->CustomCull(results);
    ASSERT_EQ(results.activeLights.lights.size(), 1u);
    const ActiveLight& light = results.activeLights.lights[0];
    ShadowMapJob* job = StartShadowMapJob(results, light, light.shadowRecordIndex, Receivers());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->splits.count, 2);
    EXPECT_EQ(job->width, 2 * job->height);
    EXPECT_EQ(job->depthFormat, kShadowMapDepth16);
    RenderTexture* map = RenderShadowMap(*job, Context(), 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(std::string(map->GetName()), "Shadowmap");
    EXPECT_EQ(map->GetWidth(), job->width);
    EXPECT_EQ(map->GetHeight(), job->height);
    EXPECT_EQ(job->casters.size(), 1u);
    ASSERT_GE(job->cascadesLaidOut, 1);
    RenderBufferManager& pool = *GetRenderBufferManagerPtr();
    EXPECT_EQ(pool.GetTakenCount(), 1u);
    pool.ReleaseTempBuffer(map);
    EXPECT_EQ(pool.GetTakenCount(), 0u);
    ReleaseShadowMapJob(job);
}

TEST_F(ShadowMapTest, AStoredShadowResolutionOutsideItsLevelsTakesTheNearest)
{
    Camera* camera = AddCamera();
    Light* light = AddLight(kLightSpot, Vector3f(0, 1, -5));
    AddCaster(Vector3f(0, 0, 0));
    struct Case
    {
        int32_t level, shift;
    };
    const Case cases[] = {{2, 1}, {40, 0}, {-7, 3}, {std::numeric_limits<int32_t>::min(), 3}, {std::numeric_limits<int32_t>::max(), 0}};
    for (const Case& c : cases)
    {
        light->GetWritableLightData().m_Shadows.m_Resolution = c.level;
        CullResults results;
        camera->CustomCull(results);
        ASSERT_EQ(results.activeLights.lights.size(), 1u) << c.level;
        const ActiveLight& active = results.activeLights.lights[0];
        ShadowMapJob* job = StartShadowMapJob(results, active, active.shadowRecordIndex, Receivers());
        ASSERT_NE(job, nullptr) << c.level;
        EXPECT_EQ(job->resolutionShift, c.shift) << c.level;
        EXPECT_GE(job->width, 16) << c.level;
        EXPECT_LE(job->width, 8192) << c.level;
        WaitForJobs(job->prepareFence);
        ReleaseShadowMapJob(job);
    }
}

TEST_F(ShadowMapTest, AStereoLightsMapIsSizedByTheEyeThatSeesMoreOfIt)
{
    Camera* camera = AddCamera();
    AddLight(kLightSpot, Vector3f(0, 1, -5));
    AddCaster(Vector3f(0, 0, 0));
    CullResults results;
    camera->CustomCull(results);
    ASSERT_EQ(results.activeLights.lights.size(), 1u);
    ASSERT_NE(results.shadowCullingData, nullptr);
    // A view large enough that the light's share of it decides the size.
    results.shadowCullingData->pixelWidth = 1024;
    results.shadowCullingData->pixelHeight = 1024;
    const auto widthFor = [&](const float first[4], const float second[4], bool stereo) {
        ActiveLight entry = results.activeLights.lights[0];
        std::copy(first, first + 4, entry.screenRect);
        std::copy(second, second + 4, entry.stereoScreenRect);
        entry.stereo = stereo ? 1 : 0;
        ShadowMapJob* job = StartShadowMapJob(results, entry, entry.shadowRecordIndex, Receivers());
        EXPECT_NE(job, nullptr);
        if (job == nullptr)
            return 0;
        const int32_t width = job->width;
        WaitForJobs(job->prepareFence);
        ReleaseShadowMapJob(job);
        return width;
    };
    const float narrow[4] = {0.0f, 0.0f, 0.01f, 0.01f};
    const float wide[4] = {0.0f, 0.0f, 1.0f, 0.8f};
    // The larger of the two eyes, whichever eye it is.
    EXPECT_EQ(widthFor(narrow, wide, true), widthFor(wide, narrow, false));
    EXPECT_EQ(widthFor(wide, narrow, true), widthFor(wide, narrow, false));
    EXPECT_LT(widthFor(narrow, wide, false), widthFor(narrow, wide, true)) << "without stereo only the first eye counts";
}

TEST_F(ShadowMapTest, LightsWithoutAMapToRenderGetNoJob)
{
    Camera* camera = AddCamera();
    AddLight(kLightPoint, Vector3f(0, 2, 0));
    AddCaster(Vector3f(0, 0, 0));
    CullResults results;
    camera->CustomCull(results);
    ASSERT_EQ(results.activeLights.lights.size(), 1u);
    const ActiveLight& light = results.activeLights.lights[0];
    ASSERT_GE(light.shadowRecordIndex, 0);

    MinMaxAABB empty;
    empty.min = Vector3f(INFINITY, INFINITY, INFINITY);
    empty.max = Vector3f(-INFINITY, -INFINITY, -INFINITY);
    EXPECT_EQ(StartShadowMapJob(results, light, light.shadowRecordIndex, empty), nullptr) << "no receivers";

    GetGraphicsCaps().hasRenderToCubemap = false;
    EXPECT_EQ(StartShadowMapJob(results, light, light.shadowRecordIndex, Receivers()), nullptr) << "no cube render textures";
    GetGraphicsCaps().hasRenderToCubemap = true;

    ShadowMapJob* job = StartShadowMapJob(results, light, light.shadowRecordIndex, Receivers());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->cubeMap, 1);
    EXPECT_EQ(job->width, job->height) << "cube maps are square";
    WaitForJobs(job->prepareFence);
    ReleaseShadowMapJob(job);
}

TEST_F(ShadowMapTest, Prefer32BitShadowMapsStillRenderWith16BitDepthOnGL)
{
    Camera* camera = AddCamera();
    AddLight(kLightDirectional);
    AddCaster(Vector3f(0, 0, 0));
    graphics->GetTierSettingsForWriting(GetGraphicsCaps().activeTier).prefer32BitShadowMaps = true;
    GetGraphicsCaps().rendererID = 17;
    CullResults results;
    camera->CustomCull(results);
    const ActiveLight& light = results.activeLights.lights[0];
    ShadowMapJob* job = StartShadowMapJob(results, light, light.shadowRecordIndex, Receivers());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->depthFormat, kShadowMapDepth24) << "asked for";
    RenderTexture* map = RenderShadowMap(*job, Context(), 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetDepthFormat(), kShadowMapDepth16) << "rendered with";
    GetRenderBufferManagerPtr()->ReleaseTempBuffer(map);
    ReleaseShadowMapJob(job);
}

TEST_F(ShadowMapTest, EachFaceIsDrawnInPartsOfAbout128CastersOnTheirOwnPassContexts)
{
    // Casters on a ring around the light: each face draws some, every caster is drawn.
    struct Case
    {
        int casters;
        int threads;
        std::vector<size_t> partSizes;
        // The parts run only after the caller released the map and the job.
        bool deferred;
    };
    const Case cases[] = {{3, 4, {3}, false}, {129, 4, {64, 65}, false}, {129, 1, {129}, false}, {129, 4, {64, 65}, true}};
    for (const Case& c : cases)
    {
        Camera* camera = AddCamera();
        AddLight(kLightPoint, Vector3f(0, 2, 0));
        for (int i = 0; i < c.casters; ++i)
        {
            const float angle = 6.2831853f * float(i) / float(c.casters);
            AddCaster(Vector3f(4.0f * std::cos(angle), 2.0f, 4.0f * std::sin(angle)));
        }
        CullResults results;
        camera->CustomCull(results);
        ASSERT_EQ(results.activeLights.lights.size(), 1u) << c.casters;
        const ActiveLight& light = results.activeLights.lights[0];
        ShadowMapJob* job = StartShadowMapJob(results, light, light.shadowRecordIndex, Receivers());
        ASSERT_NE(job, nullptr) << c.casters;
        device.runs.clear();
        device.parallelThreads = c.threads;
        device.deferParts = c.deferred;
        device.wireframe = true;
        device.wireframeSets.clear();
        const int stereo = GetShaderKeywordIndex("STEREO_INSTANCING_ON");
        Context().keywords.Enable(stereo);
        GfxDeviceStats& stats = device.GetFrameStats();
        stats.ResetClientCounters();
        stats.BeginTiming();
        RenderTexture* map = RenderShadowMap(*job, Context(), 0);
        ASSERT_NE(map, nullptr);
        GetRenderBufferManagerPtr()->ReleaseTempBuffer(map);
        ReleaseShadowMapJob(job);
        device.RunPendingParts();
        stats.EndTiming();
        ASSERT_EQ(device.runs.size(), 6u) << "one run per face";
        for (size_t face = 0; face < 6; ++face)
        {
            std::vector<size_t> sizes;
            for (const auto& part : device.runs[face])
            {
                EXPECT_EQ(part.slice, int32_t(face));
                EXPECT_FALSE(part.stereoKeyword) << "a slice is drawn once, not per eye";
                EXPECT_TRUE(part.faceCameraKeyword) << "point-light billboards face the light";
                sizes.push_back(part.casters);
            }
            EXPECT_EQ(sizes, c.partSizes) << c.casters << " casters, face " << face;
        }
        // Every caster reaches at least one face, none all six.
        const uint32_t entries = device.GetFrameStats().m_Client.shadowCasters;
        EXPECT_GE(entries, uint32_t(c.casters));
        EXPECT_LT(entries, 6u * uint32_t(c.casters));
        // Each part draws without wireframe and puts the caller's back.
        std::vector<bool> expectedSets;
        for (size_t part = 0; part < 6 * c.partSizes.size(); ++part)
            expectedSets.insert(expectedSets.end(), {false, true});
        EXPECT_EQ(device.wireframeSets, expectedSets);
        EXPECT_TRUE(Context().keywords.IsEnabled(stereo)) << "the caller's context keeps its keywords";
        EXPECT_FALSE(Context().keywords.IsEnabled(GetShaderKeywordIndex("BILLBOARD_FACE_CAMERA_POS"))) << "billboard state restored";
        Context().keywords.Disable(stereo);
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        m_Objects.clear();
    }
}

// Billboards face the light's position in a point light's cube faces; the other shadow
// views turn them by the view's basis alone, with the position left at the origin.
TEST_F(ShadowMapTest, ShadowViewsGiveBillboardsThePointLightsPositionAndOthersTheOrigin)
{
    struct Case
    {
        int32_t type;
        Vector3f lightPosition;
        bool faceCamera;
        Vector3f billboardPosition;
    };
    const Case cases[] = {
        {kLightPoint, Vector3f(0, 2, 0), true, Vector3f(0, 2, 0)},
        {kLightSpot, Vector3f(0, 1, -5), false, Vector3f(0, 0, 0)},
        {kLightDirectional, Vector3f(0, 5, 0), false, Vector3f(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        Camera* camera = AddCamera();
        AddLight(c.type, c.lightPosition);
        AddCaster(Vector3f(0, 0, 0));
        CullResults results;
        camera->CustomCull(results);
        ASSERT_EQ(results.activeLights.lights.size(), 1u) << c.type;
        const ActiveLight& light = results.activeLights.lights[0];
        ShadowMapJob* job = StartShadowMapJob(results, light, light.shadowRecordIndex, Receivers());
        ASSERT_NE(job, nullptr) << c.type;
        device.runs.clear();
        RenderTexture* map = RenderShadowMap(*job, Context(), 0);
        ASSERT_NE(map, nullptr) << c.type;
        GetRenderBufferManagerPtr()->ReleaseTempBuffer(map);
        ReleaseShadowMapJob(job);
        ASSERT_FALSE(device.runs.empty()) << c.type;
        for (const auto& run : device.runs)
        {
            for (const auto& part : run)
            {
                EXPECT_EQ(part.faceCameraKeyword, c.faceCamera) << c.type;
                EXPECT_EQ(part.billboardCamera.x, c.billboardPosition.x) << c.type;
                EXPECT_EQ(part.billboardCamera.y, c.billboardPosition.y) << c.type;
                EXPECT_EQ(part.billboardCamera.z, c.billboardPosition.z) << c.type;
            }
        }
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        m_Objects.clear();
    }
}

TEST_F(ShadowMapTest, ScreenSpaceShadowsSwitchedOffWarnOnceOverManyFrames)
{
    Camera* camera = AddCamera();
    Light* light = AddLight(kLightDirectional);
    graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Mode = 0;
    ClearLogMessageOnceRegistry();
    LogCapture log;
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(CollectScreenSpaceShadows(*camera, light->GetLightData(), nullptr, kLightShadowsHard, 1, Context(), 0), nullptr) << frame;
    EXPECT_EQ(log.Count("Screenspace cascaded shadow map support is disabled in graphics settings"), 1);
}

// Switching the slot off and on again keeps the one hidden material the slot's cache held.
TEST_F(ShadowMapTest, ScreenSpaceShadowsSwitchedOffKeepTheirCachedMaterial)
{
    BuiltinShaderSettings& slot = graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows);
    slot.m_Shader = shader->GetInstanceID();
    Camera* camera = AddCamera();
    Light* light = AddLight(kLightDirectional);
    Material* made = nullptr;
    for (int32_t mode : {1, 0, 1})
    {
        slot.m_Mode = mode;
        RenderTexture* collected =
            CollectScreenSpaceShadows(*camera, light->GetLightData(), nullptr, kLightShadowsHard, 1, Context(), 0, true);
        if (collected != nullptr)
            GetRenderBufferManagerPtr()->ReleaseTempBuffer(collected);
        if (made == nullptr)
            made = ScreenSpaceShadowMaterial();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(ScreenSpaceShadowMaterial(), made) << "mode " << mode;
    }
}

// A camera that renders both eyes in one pass collects into a target of the eye size
// times its viewport, rounded (two slices of an array when the eyes are an array).
TEST_F(ShadowMapTest, ASinglePassStereoCameraCollectsAtTheEyeSizeOfItsViewport)
{
    graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Shader = shader->GetInstanceID();
    graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Mode = 1;
    Camera* camera = AddCamera();
    camera->SetNormalizedViewportRect(Rectf{0.0f, 0.0f, 0.5f, 0.25f});
    Light* light = AddLight(kLightDirectional);
    struct Case
    {
        const char* name;
        int32_t eyeDimension;
        int32_t width, height, slices, dimension;
    };
    const Case cases[] = {
        {"eyes in 2D textures", 2, 400, 150, 1, 2},
        {"eyes in a texture array", 5, 400, 150, 2, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CameraTestXRDevice xr;
        xr.onePass = true;
        xr.eyeTextureDimension = c.eyeDimension;
        ASSERT_TRUE(camera->UsesSinglePassStereo());
        RenderTexture* collected =
            CollectScreenSpaceShadows(*camera, light->GetLightData(), nullptr, kLightShadowsHard, 1, Context(), 0, true);
        ASSERT_NE(collected, nullptr);
        EXPECT_STREQ(collected->GetName(), "Screenspace ShadowMap");
        EXPECT_EQ(collected->GetWidth(), c.width);
        EXPECT_EQ(collected->GetHeight(), c.height);
        EXPECT_EQ(collected->GetVolumeDepth(), c.slices);
        EXPECT_EQ(collected->GetDimension(), c.dimension);
        GetRenderBufferManagerPtr()->ReleaseTempBuffer(collected);
    }
}

namespace
{
// Caster nodes drawn through the recording callbacks: renderer type and shadow mode
// per node, one material slot each.
struct CasterNodes
{
    explicit CasterNodes(Material& material, Shader& shader, const std::vector<std::pair<int32_t, int32_t>>& typeAndMode)
        : queue(kMemTempAlloc), records(kMemTempAlloc), items(kMemTempAlloc)
    {
        dynamic_array<RenderNode>& nodes = queue.GetNodeArray();
        nodes.resize_uninitialized(typeAndMode.size());
        for (size_t i = 0; i < typeAndMode.size(); ++i)
        {
            RenderNode& node = nodes[i];
            memset(static_cast<void*>(&node), 0, sizeof(node));
            new (&node.rendererData) RendererData();
            node.rendererData.typeAndShadowCasting = uint8_t(typeAndMode[i].first | (typeAndMode[i].second << 6));
            node.rendererData.transformInfo.worldAABB = AABB(Vector3f(float(i), 0.0f, 5.0f), Vector3f(0.5f, 0.5f, 0.5f));
            node.flags = 1;
            node.drawCallback = RecordShadowDraw;
            node.drawBatchCallback = RecordShadowBatch;
            node.materialCount = 1;
            node.materials = static_cast<RenderNodeMaterial*>(queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(RenderNodeMaterial)));
            node.materials[0] = RenderNodeMaterial{material.AcquireSharedMaterialData(), -1};
            items.push_back(ShadowCasterDrawItem{0, 0, &shader, node.materials[0].sharedMaterialData});
            records.push_back(ShadowCasterRecord{&node.rendererData.transformInfo.worldAABB, uint32_t(i), 1u, i, i + 1});
        }
        queue.SetNodeCount(uint32_t(typeAndMode.size()));
    }
    RenderNodeQueue queue;
    dynamic_array<ShadowCasterRecord> records;
    dynamic_array<ShadowCasterDrawItem> items;
};

constexpr int32_t kTestMeshRendererType = 1;
constexpr int32_t kTestLineRendererType = 7;
} // namespace

TEST_F(ShadowMapTest, OneSliceDrawsTwoSidedCastersLastWithCullingOffAndLinesWithoutNormalBias)
{
    // Node 0 two-sided, node 1 a line, node 2 a mesh.
    CasterNodes nodes(*material, *shader, {{kTestMeshRendererType, 2}, {kTestLineRendererType, 1}, {kTestMeshRendererType, 1}});
    ShadowCullingInput input;
    input.worldToClip.SetIdentity();
    device.GetBuiltinParamValues().SetVector(kBuiltinVectorLightShadowBias, 0.1f, 1.0f, 0.25f, 0.0f);
    const size_t entries = RenderShadowCasters(0, input, Context(), nodes.records.data(), nodes.records.size(), nodes.items.data(), nodes.queue,
        false, nullptr);
    EXPECT_EQ(entries, 3u);
    ASSERT_EQ(s_ShadowDraws.size(), 3u);
    EXPECT_EQ(s_ShadowDraws.back().node, 0u) << "two-sided sorts last";
    EXPECT_EQ(s_ShadowDraws.back().cullMode, 0) << "drawn with culling off";
    for (const ShadowDraw& draw : s_ShadowDraws)
    {
        EXPECT_EQ(draw.normalBias, draw.node == 1 ? 0.0f : 0.25f) << "node 1 is the line: " << draw.node;
        EXPECT_EQ(draw.cullMode, draw.node == 0 ? 0 : -1) << draw.node;
    }
    EXPECT_EQ(device.depthBiases, (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(device.cullModes.back(), -1) << "restored";

    // While the frame is timed its draw entries count as shadow casters; untimed, not.
    GfxDeviceStats& stats = device.GetFrameStats();
    stats.ResetClientCounters();
    RenderShadowCasters(0, input, Context(), nodes.records.data(), nodes.records.size(), nodes.items.data(), nodes.queue, false, nullptr);
    EXPECT_EQ(stats.m_Client.shadowCasters, 0u);
    stats.BeginTiming();
    RenderShadowCasters(0, input, Context(), nodes.records.data(), nodes.records.size(), nodes.items.data(), nodes.queue, false, nullptr);
    RenderShadowCasters(0, input, Context(), nodes.records.data(), 1, nodes.items.data(), nodes.queue, false, nullptr);
    stats.EndTiming();
    EXPECT_EQ(stats.m_Client.shadowCasters, 4u);
}

TEST_F(ShadowMapTest, OnlyCastersOfTheSliceAreDrawnAndAnEmptySliceChangesNothing)
{
    CasterNodes nodes(*material, *shader, {{kTestMeshRendererType, 1}, {kTestMeshRendererType, 1}});
    ShadowCullingInput input;
    input.worldToClip.SetIdentity();
    // Visibility flags (a cube face) decide over the slice masks.
    const int32_t visible[2] = {0, 1};
    EXPECT_EQ(RenderShadowCasters(3, input, Context(), nodes.records.data(), 2, nodes.items.data(), nodes.queue, false, visible), 1u);
    ASSERT_EQ(s_ShadowDraws.size(), 1u);
    EXPECT_EQ(s_ShadowDraws[0].node, 1u);

    s_ShadowDraws.clear();
    device.cullModes.clear();
    device.depthBiases.clear();
    // Both are drawn into cascade 0 only.
    EXPECT_EQ(RenderShadowCasters(1, input, Context(), nodes.records.data(), 2, nodes.items.data(), nodes.queue, false, nullptr), 0u);
    EXPECT_TRUE(s_ShadowDraws.empty());
    EXPECT_TRUE(device.cullModes.empty());
    EXPECT_TRUE(device.depthBiases.empty());
}

TEST(ShadowKeywordsTest, ExactlyOneOfScreenCubeAndDepth)
{
    struct Case
    {
        int32_t lightType, shadowType, projection;
        bool screenSpace, softAllowed;
        bool screen, cube, depth, soft, splitSpheres;
    } cases[] = {
        {kLightPoint, kLightShadowsHard, 0, true, false, true, false, false, false, false},
        {kLightPoint, kLightShadowsSoft, 1, false, true, false, true, false, true, false},
        {kLightDirectional, kLightShadowsHard, 1, false, true, false, false, true, false, true},
        {kLightDirectional, kLightShadowsSoft, 0, true, false, true, false, false, false, false},
        {kLightSpot, kLightShadowsHard, 1, false, false, false, false, true, false, false},
    };
    ShaderPassContext context(kMemTempAlloc);
    // A game built without soft shadows draws its soft lights' shadows hard; the other
    // keywords stay as they are.
    BuildSettings* build = NewTestObject<BuildSettings>();
    build->Reset();
    for (int built : {-1, 1, 0})
    {
        build->hasSoftShadows = built != 0;
        GetManagerContext().SetManager(kManagerBuildSettings, built >= 0 ? build : nullptr);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << "built with soft shadows " << built << ", light " << c.lightType << ", shadows " << c.shadowType);
            SetShadowKeywords(context, c.lightType, c.shadowType, c.projection, c.screenSpace, c.softAllowed);
            EXPECT_EQ(context.keywords.IsEnabled(kKeywordShadowsScreen), c.screen);
            EXPECT_EQ(context.keywords.IsEnabled(kKeywordShadowsCube), c.cube);
            EXPECT_EQ(context.keywords.IsEnabled(kKeywordShadowsDepth), c.depth);
            EXPECT_EQ(context.keywords.IsEnabled(kKeywordShadowsSoft), c.soft && built != 0);
            EXPECT_EQ(context.keywords.IsEnabled(kKeywordShadowsSplitSpheres), c.splitSpheres);
        }
    }
    GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
    DestroyObjectImmediate(build);
    ClearShadowKeywords(context);
    for (int keyword = kKeywordShadowsDepth; keyword <= 10; ++keyword)
        EXPECT_FALSE(context.keywords.IsEnabled(keyword)) << keyword;
}

// Shadow support is the device's to say (its two shadow flags and a level above 0),
// whatever render-texture formats it has; screen-space collection needs a device that
// does not refuse it, quality shadows above 1 and a positive distance.
TEST(ShadowQueriesTest, TheDeviceCapabilitiesDecideShadowSupportAndScreenSpaceCollection)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps saved = caps;
    const struct
    {
        bool targets, sampling;
        int32_t level;
        bool depthFormats;
        bool supports;
    } supportCases[] = {
        {true, true, 2, false, true},
        {true, true, 1, true, true},
        {false, true, 2, true, false},
        {true, false, 2, true, false},
        {true, true, 0, true, false},
    };
    for (const auto& c : supportCases)
    {
        caps.hasShadowMapTargets = c.targets;
        caps.hasShadowMapSampling = c.sampling;
        caps.shadowSupportLevel = c.level;
        caps.supportsRenderTextureFormat[1] = c.depthFormats;
        caps.supportsRenderTextureFormat[3] = c.depthFormats;
        EXPECT_EQ(c.supports, SupportsShadows()) << c.targets << c.sampling << c.level << c.depthFormats;
    }
    const struct
    {
        bool refused;
        int32_t qualityShadows;
        float distance;
        bool screenSpace;
    } screenCases[] = {
        {false, 2, 50.0f, true},
        {true, 2, 50.0f, false},
        {false, 1, 50.0f, false},
        {false, 2, 0.0f, false},
    };
    for (const auto& c : screenCases)
    {
        caps.refusesScreenSpaceShadows = c.refused;
        EXPECT_EQ(c.screenSpace, UseScreenSpaceShadows(c.qualityShadows, c.distance)) << c.refused << c.qualityShadows << c.distance;
    }
    // Soft screen-space shadows need a soft light and the device's soft filtering too.
    struct SoftCase
    {
        bool refused;
        uint32_t capabilities;
        int32_t shadowType, qualityShadows;
        float distance;
        bool soft;
    } softCases[] = {
        {false, kShadowCapsSoftShadows, kLightShadowsSoft, 2, 50.0f, true},
        {false, kShadowCapsSoftShadows, kLightShadowsHard, 2, 50.0f, false},
        {false, 0, kLightShadowsSoft, 2, 50.0f, false},
        {true, kShadowCapsSoftShadows, kLightShadowsSoft, 2, 50.0f, false},
        {false, kShadowCapsSoftShadows, kLightShadowsSoft, 1, 50.0f, false},
        {false, kShadowCapsSoftShadows, kLightShadowsSoft, 2, 0.0f, false},
    };
    for (const SoftCase& c : softCases)
    {
        caps.refusesScreenSpaceShadows = c.refused;
        caps.shadowCapabilityFlags = c.capabilities;
        EXPECT_EQ(c.soft, UseSoftScreenSpaceShadows(c.shadowType, c.qualityShadows, c.distance))
            << c.refused << " " << c.capabilities << " " << c.shadowType << " " << c.qualityShadows << " " << c.distance;
    }
    caps = saved;
}

TEST(CascadedShadowParametersTest, OneCascadeIsSingleAndTheFirstScaleIsOne)
{
    Matrix4x4f worldToShadow[kMaxShadowCascades];
    for (int k = 0; k < kMaxShadowCascades; ++k)
    {
        worldToShadow[k].SetIdentity();
        worldToShadow[k].Get(0, 0) = 1.0f / float(1 << k);
    }
    const float splits[kMaxShadowCascades + 1] = {0.3f, 5.0f, 10.0f, 15.0f, 20.0f};
    const Vector4f spheres[kMaxShadowCascades] = {Vector4f(0, 0, 1, 4), Vector4f(0, 0, 2, 9), Vector4f(0, 0, 3, 16), Vector4f(0, 0, 4, 25)};
    BuiltinShaderParamValues builtins;
    ShaderPassContext context(kMemTempAlloc);
    const int singleCascade = 10;
    for (int count : {1, 2, 4})
    {
        SetCascadedShadowParameters(builtins, worldToShadow, count, splits, spheres, context);
        EXPECT_EQ(context.keywords.IsEnabled(singleCascade), count < 2) << count;
        // quarn_ShadowCascadeScales (61) and quarn_ShadowSplitSqRadii (60).
        EXPECT_EQ(builtins.vectors[61][0], 1.0f) << count;
        EXPECT_EQ(builtins.vectors[60][1], 9.0f) << count;
    }
    // _LightSplitsNear (54) and _LightSplitsFar (55).
    EXPECT_EQ(builtins.vectors[54][1], 5.0f);
    EXPECT_EQ(builtins.vectors[55][3], 20.0f);
    EXPECT_FLOAT_EQ(builtins.vectors[61][1], (1.0f + 1e-6f) / (0.5f + 1e-6f));
}

TEST(ShadowFadeTest, TheFadeRunsOverTheLastFifthBeforeItsEnd)
{
    struct Case
    {
        float strength, distance, end;
        Vector4f expected;
    } cases[] = {
        {1.0f, 10.0f, 0.0f, Vector4f(0.0f, INFINITY, 0.0f, 1.0f)},
        {0.25f, 10.0f, -1.0f, Vector4f(0.75f, INFINITY, 0.0f, 1.0f)},
        {1.0f, 10.0f, 10.0f, Vector4f(0.0f, 100.0f, 0.5f, -4.0f)},
        {0.5f, 20.0f, 12.0f, Vector4f(0.5f, 50.0f, 0.25f, -2.0f)},
    };
    for (const Case& c : cases)
    {
        const Vector4f fade = GetShadowFadeParameters(1000.0f, c.strength, c.distance, c.end);
        EXPECT_FLOAT_EQ(fade.x, c.expected.x) << c.end;
        EXPECT_FLOAT_EQ(fade.y, c.expected.y) << c.end;
        EXPECT_FLOAT_EQ(fade.z, c.expected.z) << c.end;
        EXPECT_FLOAT_EQ(fade.w, c.expected.w) << c.end;
    }
}

TEST(ShadowCasterPlanesTest, APositionalLightInsideTheFrustumKeepsEverySidePlane)
{
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    Plane planes[6];
    ExtractProjectionPlanes(projection, planes);
    Matrix4x4f clipToWorld;
    InvertMatrix4x4Full(projection.GetPtr(), clipToWorld.GetPtr());
    Plane out[10];
    // Inside: every plane faces the light, no silhouette edge.
    EXPECT_EQ(CalculateShadowCasterPlanes(planes, clipToWorld, Vector3f(0, 0, 0), false, false, Vector3f(0, 0, -10), 1.0f, 0.2f, out), 6);
    // A directional light along the view: the near plane faces away, and silhouettes
    // join it to the four sides.
    const int directional = CalculateShadowCasterPlanes(planes, clipToWorld, Vector3f(0, 0, 0), false, true, Vector3f(0, 0, -1), 1.0f, 0.2f, out);
    EXPECT_GE(directional, 5);
    EXPECT_LE(directional, 10);
    // Every plane keeps a point of the view a little in front of the camera.
    for (int i = 0; i < directional; ++i)
        EXPECT_GE(out[i].a * 0.0f + out[i].b * 0.0f + out[i].c * -5.0f + out[i].d, 0.0f) << i;
}

namespace
{
// A camera at the origin looking along -z (60 degrees, 0.3 to 100) with a shadow
// distance of 40, and a sun shining straight down.
ShadowCullingInput CascadeMaskCameraInput()
{
    ShadowCullingInput input;
    input.projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    input.worldToClip = input.projection;
    InvertMatrix4x4Full(input.projection.GetPtr(), input.clipToWorld.GetPtr());
    ExtractProjectionPlanes(input.projection, input.frustumPlanes);
    input.nearClip = 0.3f;
    input.farClip = 100.0f;
    input.shadowDistance = 40.0f;
    input.shadowDistanceRatio = 0.4f;
    return input;
}

Matrix4x4f CascadeMaskSunDown()
{
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(1, 1) = 0.0f;
    m.Get(2, 1) = 1.0f;   // y axis (0, 0, 1)
    m.Get(1, 2) = -1.0f;
    m.Get(2, 2) = 0.0f;   // z axis, the light's direction, (0, -1, 0)
    return m;
}

uint32_t CascadeMaskOf(const AABB& box, int cascadeCount, const float (*distances)[2], const Vector4f* spheres, bool sphereFitting)
{
    ShadowCascadeInfo cascades[kMaxShadowCascades];
    for (int c = 0; c < cascadeCount; ++c)
    {
        cascades[c].valid = 1;
        cascades[c].nearDistance = distances[c][0];
        cascades[c].farDistance = distances[c][1];
    }
    ShadowCasterRecord record{&box, 0, 1u, 0, 1};
    ComputeCasterCascadeMasks(&record, 1, cascades, cascadeCount, CascadeMaskSunDown(), CascadeMaskCameraInput(), spheres, sphereFitting);
    return record.sliceMask;
}
} // namespace

TEST(ComputeCasterCascadeMasksTest, TwoCascadesKeepEachCasterInTheSlicesItsShadowReaches)
{
    const float slices[2][2] = {{0.3f, 10.0f}, {10.0f, 40.0f}};
    const struct
    {
        Vector3f center;
        uint32_t mask;
    } cases[] = {
        {Vector3f(0, -1, -5), 1u},    // inside the near slice
        {Vector3f(0, -1, -25), 2u},   // inside the far slice
        {Vector3f(0, -1, -10), 3u},   // across the split
        {Vector3f(0, 30, -5), 1u},    // high above the near slice: its shadow falls into it
        {Vector3f(0, -1, 50), 0u},    // behind the camera
        {Vector3f(0, -1, -60), 0u},   // beyond the shadow distance
    };
    for (const auto& c : cases)
        EXPECT_EQ(CascadeMaskOf(AABB(c.center, Vector3f(0.5f, 0.5f, 0.5f)), 2, slices, nullptr, false), c.mask)
            << c.center.x << " " << c.center.y << " " << c.center.z;

    // One cascade without sphere fitting: the mask stays as it was.
    const AABB behind(Vector3f(0, -1, 50), Vector3f(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(CascadeMaskOf(behind, 1, slices, nullptr, false), 1u);
}

TEST(ComputeCasterCascadeMasksTest, SphereFittingSetsTheSpheresTheShadowReachesUpToTheFirstThatHoldsIt)
{
    // One cascade: a sphere of radius 10 around (0, 0, -10).
    const float whole[2][2] = {{0.3f, 40.0f}, {0.3f, 40.0f}};
    const Vector4f one[1] = {Vector4f(0, 0, -10, 100)};
    const struct
    {
        Vector3f center;
        uint32_t mask;
    } cases[] = {
        {Vector3f(0, -1, -10), 1u},   // inside
        {Vector3f(30, -1, -10), 0u},  // beside it, across the light
        {Vector3f(0, 30, -10), 1u},   // above it: the shadow falls through it
        {Vector3f(0, -30, -10), 0u},  // below it: the shadow falls away from it
    };
    for (const auto& c : cases)
        EXPECT_EQ(CascadeMaskOf(AABB(c.center, Vector3f(0.5f, 0.5f, 0.5f)), 1, whole, one, true), c.mask)
            << c.center.x << " " << c.center.y << " " << c.center.z;

    // Two overlapping cascades: a first sphere that holds the caster and the end of its
    // shadow on the frustum's floor ends the search; one too small to hold it does not.
    const AABB caster(Vector3f(0, -1, -5), Vector3f(0.1f, 0.1f, 0.1f));
    const Vector4f holds[2] = {Vector4f(0, -1, -5, 25), Vector4f(0, -1, -15, 225)};
    const Vector4f small[2] = {Vector4f(0, -1, -5, 1), Vector4f(0, -1, -15, 225)};
    EXPECT_EQ(CascadeMaskOf(caster, 2, whole, holds, true), 1u);
    EXPECT_EQ(CascadeMaskOf(caster, 2, whole, small, true), 3u);
}

// A sun shining along the view: the shadow of a caster near the camera runs away from
// it, and the light's caster planes end it at the view's far plane (100), not at the
// shadow far plane (40) that ends the cull input's own frustum planes.
TEST(ComputeCasterCascadeMasksTest, SphereFittingEndsTheShadowAtTheCamerasFarPlane)
{
    ShadowCullingInput input = CascadeMaskCameraInput();
    SceneCullingParameters parameters;
    std::copy(input.frustumPlanes, input.frustumPlanes + 6, parameters.cullingPlanes);
    parameters.cullingPlaneCount = 6;
    input.sceneParameters = &parameters;
    input.frustumPlanes[5] = Plane{0.0f, 0.0f, 1.0f, 40.0f};
    Matrix4x4f sunAlongView;
    sunAlongView.SetPositionAndBasis(Vector3f(0, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, -1));
    ShadowCascadeInfo cascades[2];
    const float slices[2][2] = {{0.3f, 20.0f}, {20.0f, 40.0f}};
    for (int c = 0; c < 2; ++c)
    {
        cascades[c].valid = 1;
        cascades[c].nearDistance = slices[c][0];
        cascades[c].farDistance = slices[c][1];
    }
    // The first sphere holds the caster and the shadow's end at 40, not the one at 100.
    const Vector4f spheres[2] = {Vector4f(0, -1, -25, 900), Vector4f(0, -1, -80, 900)};
    const AABB box(Vector3f(0, -1, -5), Vector3f(0.1f, 0.1f, 0.1f));
    ShadowCasterRecord record{&box, 0, 1u, 0, 1};
    ComputeCasterCascadeMasks(&record, 1, cascades, 2, sunAlongView, input, spheres, true);
    EXPECT_EQ(record.sliceMask & 2u, 2u) << "the shadow reaches the second cascade's sphere; mask " << record.sliceMask;
}

TEST(ShadowCasterLayerDistanceTest, TheCullsLayerLimitsAndTheCamerasOwnLayerDistancesBothApply)
{
    if (!JobQueueExists())
        CreateJobSystem();
    // A camera at the origin looking along +z, 100 deep, a sun straight down; one caster
    // 30 ahead in layer 0.
    SceneCullingParameters parameters;
    ShadowCullingInput input;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    Matrix4x4f view = Matrix4x4f::identity;
    view.Get(2, 2) = -1.0f;
    MultiplyMatrices4x4(projection, view, input.worldToClip);
    InvertMatrix4x4Full(input.worldToClip.GetPtr(), input.clipToWorld.GetPtr());
    ExtractProjectionPlanes(input.worldToClip, parameters.cullingPlanes);
    parameters.cullingPlaneCount = 6;
    input.shadowDistance = 40.0f;
    input.shadowDistanceRatio = 0.4f;
    SharedLightData light;
    light.m_Type = kLightDirectional;
    Matrix4x4f lightToWorld;
    lightToWorld.SetPositionAndBasis(Vector3f(0, 10, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0));
    light.localToWorld = lightToWorld;
    RendererBase renderer{kRendererIntermediate};
    SceneNode node;
    node.renderer = &renderer;
    node.SetShadowCastingMode(1);
    AABB box(Vector3f(0.0f, 0.0f, 30.0f), Vector3f(0.5f, 0.5f, 0.5f));
    parameters.sources[kCullSourceDynamic] = SceneNodeSpan{&box, &node, 1};

    // The cull's layer mode and value (a planar value is the far plane's distance term),
    // the camera's own distance of the layer and its spherical flag.
    struct Case
    {
        int32_t cullMode;
        float cullValue;
        float cameraDistance;
        bool cameraSpherical;
        bool kept;
    };
    const Case cases[] = {
        {0, 0.0f, 0.0f, false, true},   // no limit anywhere
        {0, 0.0f, 20.0f, false, false}, // the camera's planar distance, whatever the cull says
        {0, 0.0f, 20.0f, true, false},  // ... and its spherical one
        {0, 0.0f, 40.0f, false, true},  // within the camera's distance
        {1, 20.0f, 0.0f, false, false}, // the cull's planar limit
        {2, 20.0f, 0.0f, true, false},  // the cull's spherical limit
        {2, 0.0f, 0.0f, true, true},    // a spherical 0 is no limit
    };
    for (const Case& c : cases)
    {
        parameters.layerCullMode = c.cullMode;
        parameters.layerCullDistances[0] = c.cullValue;
        input.layerCullDistances[0] = c.cameraDistance;
        input.layerCullSpherical = c.cameraSpherical;
        ShadowCullingRecord record;
        ScheduleLightCasterCulling(parameters, input, light, record);
        WaitForJobs(record.fence);
        EXPECT_EQ(record.visibleLists[kCullSourceDynamic].count, c.kept ? 1u : 0u)
            << "cull mode " << c.cullMode << " value " << c.cullValue << ", camera distance " << c.cameraDistance << " spherical "
            << c.cameraSpherical;
        for (IndexList& list : record.visibleLists)
            FreeIndexList(list);
    }
}

TEST(ShadowCasterBoundsTest, TheKeptCastersOfEveryJobAndListMakeTheLightsBounds)
{
    if (!JobQueueExists())
        CreateJobSystem();
    // A camera at the origin looking along +z, 100 deep, a sun straight down.
    SceneCullingParameters parameters;
    ShadowCullingInput input;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    Matrix4x4f view = Matrix4x4f::identity;
    view.Get(2, 2) = -1.0f;
    MultiplyMatrices4x4(projection, view, input.worldToClip);
    InvertMatrix4x4Full(input.worldToClip.GetPtr(), input.clipToWorld.GetPtr());
    ExtractProjectionPlanes(input.worldToClip, parameters.cullingPlanes);
    parameters.cullingPlaneCount = 6;
    input.shadowDistance = 40.0f;
    input.shadowDistanceRatio = 0.4f;
    SharedLightData light;
    light.m_Type = kLightDirectional;
    Matrix4x4f lightToWorld;
    lightToWorld.SetPositionAndBasis(Vector3f(0, 10, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0));
    light.localToWorld = lightToWorld;

    // 10,000 dynamic nodes (three jobs) in view, one with shadows off beside them and one
    // far behind the camera; one terrain node high above the view.
    RendererBase renderer{kRendererIntermediate};
    constexpr size_t kNodes = 10000;
    std::vector<SceneNode> nodes(kNodes + 2);
    std::vector<AABB> bounds(kNodes + 2);
    for (size_t i = 0; i < kNodes; ++i)
        bounds[i] = AABB(Vector3f(float(i % 11) - 5.0f, 0.0f, 10.0f + float(i % 20)), Vector3f(0.5f, 0.5f, 0.5f));
    bounds[kNodes] = AABB(Vector3f(9.0f, 0.0f, 25.0f), Vector3f(0.5f, 0.5f, 0.5f));
    bounds[kNodes + 1] = AABB(Vector3f(0.0f, 0.0f, -500.0f), Vector3f(0.5f, 0.5f, 0.5f));
    for (SceneNode& node : nodes)
    {
        node.renderer = &renderer;
        node.SetShadowCastingMode(1);
    }
    nodes[kNodes].SetShadowCastingMode(0);
    SceneNode above[1];
    above[0].renderer = &renderer;
    above[0].SetShadowCastingMode(1);
    AABB aboveBounds[1] = {AABB(Vector3f(3.0f, 50.0f, 20.0f), Vector3f(0.5f, 0.5f, 0.5f))};
    parameters.sources[kCullSourceDynamic] = SceneNodeSpan{bounds.data(), nodes.data(), uint64_t(nodes.size())};
    parameters.sources[kCullSourceTerrain] = SceneNodeSpan{aboveBounds, above, 1};

    for (bool wanted : {true, false})
    {
        ShadowCullingRecord record;
        record.wantsCasterBounds = wanted;
        ScheduleLightCasterCulling(parameters, input, light, record);
        WaitForJobs(record.fence);
        EXPECT_EQ(record.visibleLists[kCullSourceDynamic].count, kNodes);
        EXPECT_EQ(record.visibleLists[kCullSourceTerrain].count, 1u);
        if (wanted)
        {
            EXPECT_EQ(record.casterBounds.min, Vector3f(-5.5f, -0.5f, 9.5f));
            EXPECT_EQ(record.casterBounds.max, Vector3f(5.5f, 50.5f, 29.5f));
        }
        else
            EXPECT_FALSE(record.casterBounds.IsValid());
        for (IndexList& list : record.visibleLists)
            FreeIndexList(list);
    }
}

namespace
{
void ExpectSameMatrix(const Matrix4x4f& actual, const Matrix4x4f& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << "element " << i;
}

// A script cull of the camera as a pipeline takes it, its shadow casters culled within
// the given distance.
CullResults* ScriptCullOfCamera(Camera& camera, float shadowDistance, uint32_t flags = kScriptCullShadowCasters)
{
    ScriptableCullingParameters parameters{};
    EXPECT_TRUE(camera.GetCullingParameters(false, parameters));
    EXPECT_EQ(parameters.cullingFlags & kScriptCullShadowCasters, kScriptCullShadowCasters) << "asked for by default";
    parameters.shadowDistance = shadowDistance;
    parameters.cullingFlags = flags;
    ScriptableRenderContext context;
    return CullResults::Cull(context, parameters);
}
} // namespace

TEST_F(ShadowMapTest, AScriptCullGivesTheBoxOfALightsShadowCasters)
{
    Camera* camera = AddCamera();
    AddLight(kLightDirectional);
    AddCaster(Vector3f(0, 0, 0));
    AddCaster(Vector3f(2, 0, 3));
    // Casts no shadows: outside the box.
    AddCaster(Vector3f(-4, 0, 2), 0);
    CullResults* results = ScriptCullOfCamera(*camera, 20.0f);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(size_t(results->GetVisibleLightCount()), 1u);
    AABB box;
    EXPECT_TRUE(results->GetShadowCasterBounds(0, box));
    // The triangles span (-0.5, 0, 0) to (0.5, 0.5, 0.5) about their positions.
    EXPECT_EQ(box.m_Center, Vector3f(1.0f, 0.25f, 1.75f));
    EXPECT_EQ(box.m_Extent, Vector3f(1.5f, 0.25f, 1.75f));
    CullResults::Destroy(results);
}

TEST_F(ShadowMapTest, AScriptCullWithoutShadowCastersGivesNoBoxAndNoCascade)
{
    Camera* camera = AddCamera();
    Light* sun = AddLight(kLightDirectional);
    MeshRenderer* caster = AddCaster(Vector3f(0, 0, 0));
    struct Case
    {
        const char* what;
        int32_t lightShadows;
        int32_t casterMode;
        int32_t flags;
        float shadowDistance;
    };
    const Case cases[] = {
        {"a light without shadows", kLightShadowsNone, 1, kScriptCullShadowCasters, 20.0f},
        {"no renderer that casts shadows", kLightShadowsHard, 0, kScriptCullShadowCasters, 20.0f},
        {"a cull that does not ask for casters", kLightShadowsHard, 1, 0, 20.0f},
        {"no shadow distance", kLightShadowsHard, 1, kScriptCullShadowCasters, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        sun->SetShadows(c.lightShadows);
        caster->SetShadowCastingMode(c.casterMode);
        CullResults* results = ScriptCullOfCamera(*camera, c.shadowDistance, c.flags);
        ASSERT_NE(results, nullptr);
        ASSERT_EQ(size_t(results->GetVisibleLightCount()), 1u);
        AABB box(Vector3f(9, 9, 9), Vector3f(9, 9, 9));
        EXPECT_FALSE(results->GetShadowCasterBounds(0, box));
        EXPECT_EQ(box.m_Center, Vector3f(0, 0, 0));
        EXPECT_EQ(box.m_Extent, Vector3f(0, 0, 0));
        Matrix4x4f view, projection;
        ShadowSplitData split;
        EXPECT_FALSE(results->ComputeDirectionalShadowMatricesAndCullingPrimitives(0, 0, 2, Vector3f(0.3f, 0, 0), 512, 0.0f, view, projection, split));
        ExpectSameMatrix(view, Matrix4x4f::identity);
        EXPECT_EQ(split.cullingSphere[3], -INFINITY);
        // A light with a caster record but no casters gets the unit box's projection.
        Matrix4x4f unitBox = Matrix4x4f::identity;
        if (c.casterMode == 0)
            unitBox.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
        ExpectSameMatrix(projection, unitBox);
        CullResults::Destroy(results);
    }
}

TEST_F(ShadowMapTest, AScriptCullsDirectionalCascadeIsTheCamerasOwn)
{
    Camera* camera = AddCamera();
    AddLight(kLightDirectional);
    AddCaster(Vector3f(0, 0, 0));
    AddCaster(Vector3f(2, 0, 3));
    // The camera's own shadow map: two cascades, stable fit.
    CullResults engine;
    camera->CustomCull(engine);
    ASSERT_EQ(engine.activeLights.lights.size(), 1u);
    const ActiveLight& light = engine.activeLights.lights[0];
    ShadowMapJob* job = StartShadowMapJob(engine, light, light.shadowRecordIndex, Receivers());
    ASSERT_NE(job, nullptr);
    WaitForJobs(job->prepareFence);
    ASSERT_EQ(job->splits.count, 2);
    ASSERT_EQ(job->shadowProjection, 1);
    ASSERT_EQ(job->cascades[0].valid, 1);
    ASSERT_EQ(job->layout.tileWidth, job->layout.tileHeight);

    CullResults* results = ScriptCullOfCamera(*camera, job->shadowDistance);
    ASSERT_NE(results, nullptr);
    const QualitySetting& level = quality->GetCurrent();
    const Vector3f ratios(level.shadowCascade2Split, 0.0f, 0.0f);
    for (int32_t k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        Matrix4x4f view, projection;
        ShadowSplitData split;
        EXPECT_TRUE(results->ComputeDirectionalShadowMatricesAndCullingPrimitives(
            0, k, 2, ratios, job->layout.tileWidth, job->nearPlaneOffset, view, projection, split));
        // The same fit by another route: equal up to rounding.
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR(view[i], job->cascades[k].view[i], 1e-5f * std::max(1.0f, std::fabs(job->cascades[k].view[i]))) << "element " << i;
            EXPECT_NEAR(projection[i], job->cascades[k].projection[i], 1e-5f * std::max(1.0f, std::fabs(job->cascades[k].projection[i])))
                << "element " << i;
        }
        EXPECT_EQ(split.cullingPlaneCount, 0);
        EXPECT_FLOAT_EQ(split.cullingSphere[0], job->cascades[k].splitCenter.x);
        EXPECT_FLOAT_EQ(split.cullingSphere[1], job->cascades[k].splitCenter.y);
        EXPECT_FLOAT_EQ(split.cullingSphere[2], job->cascades[k].splitCenter.z);
        EXPECT_FLOAT_EQ(split.cullingSphere[3], job->cascades[k].splitRadius);
    }
    // Splits outside the count, more than four, and no texels give nothing.
    struct Refused
    {
        int32_t split;
        int32_t count;
        int32_t resolution;
    };
    for (const Refused& r : {Refused{2, 2, 512}, Refused{-1, 2, 512}, Refused{0, 5, 512}, Refused{0, 0, 512}, Refused{0, 2, 0}})
    {
        SCOPED_TRACE(testing::Message() << r.split << " of " << r.count << " at " << r.resolution);
        Matrix4x4f view, projection;
        ShadowSplitData split;
        EXPECT_FALSE(results->ComputeDirectionalShadowMatricesAndCullingPrimitives(0, r.split, r.count, ratios, r.resolution, 0.0f, view, projection, split));
        ExpectSameMatrix(view, Matrix4x4f::identity);
        ExpectSameMatrix(projection, Matrix4x4f::identity);
        EXPECT_EQ(split.cullingSphere[3], -INFINITY);
    }
    CullResults::Destroy(results);
    ReleaseShadowMapJob(job);
}

namespace
{
// An orthographic camera of size 4 and aspect 2 between 1 and 5, placed at
// (1.25, 2.75, 3): its far corner is (8, 4, -5), so k^2 = 105 / 25 = 4.2 and with the
// factor 0.4 the range scale is (0.4 + sqrt(4.2 (0.36 - 0.16) + 0.16)) / 4.2 = 1/3. A
// shadow distance of 9 ends the range at (9/3 - 1) / (5 - 1) = 0.5 of the depth, 3.
ScriptCascadeCamera HandWorkedOrthographicCamera()
{
    ScriptCascadeCamera camera;
    camera.implicitProjection.SetOrtho(-8.0f, 8.0f, -4.0f, 4.0f, 1.0f, 5.0f);
    camera.cameraToWorld = Matrix4x4f::identity;
    camera.cameraToWorld.Translate(Vector3f(1.25f, 2.75f, 3.0f));
    camera.projectionNear = 1.0f;
    camera.projectionFar = 5.0f;
    camera.nearClip = 1.0f;
    camera.shadowDistance = 9.0f;
    camera.orthographic = true;
    camera.fieldOfView = 60.0f;
    return camera;
}

const MinMaxAABB kSomeCasters(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));

void ExpectNearPoint(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}
} // namespace

TEST(ScriptDirectionalCascade, OneCascadeIsTheSlicesSphereSnappedToWholeTexels)
{
    const ScriptCascadeCamera camera = HandWorkedOrthographicCamera();
    Matrix4x4f view, projection;
    ShadowSplitData split;
    ASSERT_TRUE(FitScriptDirectionalCascade(camera, Matrix4x4f::identity, kSomeCasters, 0, 1, Vector3f(0.3f, 0.5f, 0.7f), 36, 0.05f, view,
        projection, split));
    // The slice spans depths 1 to 3 across x +-8, y +-4: neither diagonal's sphere holds
    // the other face, so the sphere through all corners, centre depth 2, radius
    // sqrt(64 + 16 + 1) = 9, at (1.25, 2.75, 1) in the world.
    EXPECT_NEAR(split.cullingSphere[0], 1.25f, 1e-4f);
    EXPECT_NEAR(split.cullingSphere[1], 2.75f, 1e-4f);
    EXPECT_NEAR(split.cullingSphere[2], 1.0f, 1e-4f);
    EXPECT_NEAR(split.cullingSphere[3], 9.0f, 1e-4f);
    EXPECT_EQ(split.cullingPlaneCount, 0);
    // An 18-unit square of 36 texels, 0.5 each: the centre is 0.25 past a texel on both
    // axes, so the map's origin is (1, 2.5) and 1.2 x 9 behind the centre along the
    // light's +z; the view looks down +z with -z as its own.
    ExpectNearPoint(view.MultiplyPoint3(Vector3f(1.0f, 2.5f, -9.8f)), Vector3f(0, 0, 0));
    ExpectNearPoint(view.MultiplyPoint3(Vector3f(1.25f, 2.75f, 1.0f)), Vector3f(0.25f, 0.25f, -10.8f));
    ExpectNearPoint(view.MultiplyPoint3(Vector3f(2.25f, 2.5f, -8.8f)), Vector3f(1.25f, 0.0f, -1.0f));
    // Near 0.1 x 9 less ten times the offset, far 2.3 x 9.
    Matrix4x4f expected;
    expected.SetOrtho(-9.0f, 9.0f, -9.0f, 9.0f, 0.4f, 20.7f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(projection[i], expected[i], 1e-5f) << "element " << i;
    // A negative offset counts as none.
    ASSERT_TRUE(FitScriptDirectionalCascade(camera, Matrix4x4f::identity, kSomeCasters, 0, 1, Vector3f(0.3f, 0.5f, 0.7f), 36, -1.0f, view,
        projection, split));
    expected.SetOrtho(-9.0f, 9.0f, -9.0f, 9.0f, 0.9f, 20.7f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(projection[i], expected[i], 1e-5f) << "element " << i;
}

TEST(ScriptDirectionalCascade, TwoCascadesSplitTheRangeAtTheRatioAndGetATexelBorder)
{
    const ScriptCascadeCamera camera = HandWorkedOrthographicCamera();
    // Ratio 0.3 of the range 0.5: cascade 0 spans depths 1 to 1.6, cascade 1 1.6 to 3.
    struct Case
    {
        int32_t split;
        float centreDepth;
        float squaredRadius;
    };
    const Case cases[] = {{0, 1.3f, 80.09f}, {1, 2.3f, 80.49f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.split);
        Matrix4x4f view, projection;
        ShadowSplitData split;
        ASSERT_TRUE(FitScriptDirectionalCascade(camera, Matrix4x4f::identity, kSomeCasters, c.split, 2, Vector3f(0.3f, 0.0f, 0.0f), 36, 0.0f,
            view, projection, split));
        const float radius = std::sqrt(c.squaredRadius);
        EXPECT_NEAR(split.cullingSphere[2], 3.0f - c.centreDepth, 1e-4f);
        EXPECT_NEAR(split.cullingSphere[3], radius, 1e-4f);
        // Ten texels of 36 wider across, not deeper.
        EXPECT_NEAR(2.0f / projection.Get(0, 0), 2.0f * radius * 46.0f / 36.0f, 1e-3f);
        EXPECT_NEAR(2.0f / projection.Get(1, 1), 2.0f * radius * 46.0f / 36.0f, 1e-3f);
        EXPECT_NEAR(-2.0f / projection.Get(2, 2), 2.3f * radius - 0.1f * radius, 1e-3f);
    }
}

TEST(ScriptDirectionalCascade, APerspectiveSliceWhoseFarDiagonalHoldsTheNearCornersIsFittedByThatSphere)
{
    // 90 degrees, aspect 1, 1 to 10: far corner (10, 10, -10), k^2 = 3, factor
    // 0.4 x (1 - 90/180) = 0.2, scale (0.2 + sqrt(3 x 0.64 - 3 x 0.04 + 0.04)) / 3 =
    // 0.518822. A shadow distance of 2 / 0.518822 ends the range at depth 2.
    ScriptCascadeCamera camera;
    camera.implicitProjection.SetPerspective(90.0f, 1.0f, 1.0f, 10.0f);
    camera.projectionNear = 1.0f;
    camera.projectionFar = 10.0f;
    camera.shadowDistance = 2.0f / 0.518822f;
    camera.orthographic = false;
    camera.fieldOfView = 90.0f;
    // The light looks along +x: right (0, 0, -1), up (0, 1, 0).
    Matrix4x4f light = Matrix4x4f::identity;
    light.Get(0, 0) = 0.0f;
    light.Get(2, 0) = -1.0f;
    light.Get(0, 2) = 1.0f;
    light.Get(2, 2) = 0.0f;
    Matrix4x4f view, projection;
    ShadowSplitData split;
    ASSERT_TRUE(FitScriptDirectionalCascade(camera, light, kSomeCasters, 0, 1, Vector3f(0, 0, 0), 4, 0.0f, view, projection, split));
    // Depths 1 to 2: the far diagonal's sphere, centre (0, 0, -2) and radius 2 sqrt(2),
    // holds the near corners (3 <= 8 squared).
    EXPECT_NEAR(split.cullingSphere[0], 0.0f, 1e-3f);
    EXPECT_NEAR(split.cullingSphere[1], 0.0f, 1e-3f);
    EXPECT_NEAR(split.cullingSphere[2], -2.0f, 1e-3f);
    EXPECT_NEAR(split.cullingSphere[3], 2.0f * std::sqrt(2.0f), 1e-3f);
    // Texels of 2 sqrt(2) x 2 / 4 = sqrt(2): along the light's right the centre is at 2,
    // 2 - sqrt(2) past a texel; it lies 1.2 x 2 sqrt(2) in front of the map.
    ExpectNearPoint(view.MultiplyPoint3(Vector3f(0.0f, 0.0f, -2.0f)), Vector3f(2.0f - std::sqrt(2.0f), 0.0f, -2.4f * std::sqrt(2.0f)), 2e-3f);
}

TEST(ScriptDirectionalCascade, RefusalsLeaveIdentitiesAndNoSphere)
{
    ScriptCascadeCamera tooShort = HandWorkedOrthographicCamera();
    // 3 / 3 reaches the near plane and no further.
    tooShort.shadowDistance = 3.0f;
    ScriptCascadeCamera noDepth = HandWorkedOrthographicCamera();
    noDepth.projectionFar = noDepth.projectionNear;
    const MinMaxAABB onlyMinimumEmpty(Vector3f(INFINITY, INFINITY, INFINITY), Vector3f(1, 1, 1));
    struct Case
    {
        const char* what;
        ScriptCascadeCamera camera;
        MinMaxAABB casters;
        int32_t split;
        int32_t count;
        int32_t resolution;
        bool unitBox;
    };
    const Case cases[] = {
        {"split equal to the count", HandWorkedOrthographicCamera(), kSomeCasters, 1, 1, 36, false},
        {"negative split", HandWorkedOrthographicCamera(), kSomeCasters, -1, 2, 36, false},
        {"five cascades", HandWorkedOrthographicCamera(), kSomeCasters, 0, 5, 36, false},
        {"no texels", HandWorkedOrthographicCamera(), kSomeCasters, 0, 1, 0, false},
        {"a range that ends at the near plane", tooShort, kSomeCasters, 0, 1, 36, false},
        {"equal projection near and far", noDepth, kSomeCasters, 0, 1, 36, false},
        {"no casters", HandWorkedOrthographicCamera(), MinMaxAABB(), 0, 1, 36, true},
        {"an empty minimum", HandWorkedOrthographicCamera(), onlyMinimumEmpty, 0, 1, 36, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Matrix4x4f view, projection;
        ShadowSplitData split;
        split.cullingPlaneCount = 3;
        split.cullingSphere[3] = 5.0f;
        EXPECT_FALSE(FitScriptDirectionalCascade(c.camera, Matrix4x4f::identity, c.casters, c.split, c.count, Vector3f(0.3f, 0.5f, 0.7f),
            c.resolution, 0.0f, view, projection, split));
        ExpectSameMatrix(view, Matrix4x4f::identity);
        Matrix4x4f expected = Matrix4x4f::identity;
        if (c.unitBox)
            expected.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
        ExpectSameMatrix(projection, expected);
        EXPECT_EQ(split.cullingPlaneCount, 0);
        EXPECT_EQ(split.cullingSphere[3], -INFINITY);
    }
}

// Whether a local light casts shadows in a script cull is decided by the cull's own
// shadow distance, not the quality level's (20 here): a spot light 50 units ahead has
// casters within 100 and none within 30.
TEST_F(ShadowMapTest, AScriptCullsShadowDistanceDecidesWhichLightsCastShadows)
{
    Camera* camera = AddCamera();
    Light* spot = AddLight(kLightSpot, Vector3f(0, 5, 50));
    spot->GetGameObjectPtr()->GetTransformPtr()->SetRotation(Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f));
    spot->EnsureUpToDate();
    AddCaster(Vector3f(0, 0, 50));
    for (const float distance : {100.0f, 30.0f})
    {
        SCOPED_TRACE(distance);
        CullResults* results = ScriptCullOfCamera(*camera, distance);
        ASSERT_NE(results, nullptr);
        ASSERT_EQ(results->GetVisibleLightCount(), 1);
        AABB box;
        EXPECT_EQ(results->GetShadowCasterBounds(0, box), distance > 50.0f);
        CullResults::Destroy(results);
    }
}

// The shadow culling input of a script cull is the parameters' view: their matrices
// (the shadow frustum's world-to-clip with its inverse), clip distances, shadow planes
// and the camera's layer distances as the script left them, not the camera's own.
TEST_F(ShadowMapTest, AScriptCullsShadowInputIsTheParametersView)
{
    Camera* camera = AddCamera();
    AddLight(kLightDirectional);
    AddCaster(Vector3f(0, 0, 0));
    ScriptableCullingParameters parameters{};
    ASSERT_TRUE(camera->GetCullingParameters(false, parameters));
    parameters.shadowDistance = 15.0f;
    parameters.cullingFlags = kScriptCullShadowCasters;
    // The script moves the view 2 units to the right and edits the camera's layer
    // distances and clip distances.
    Matrix4x4f moved = Matrix4x4f::identity;
    moved.SetTranslate(Vector3f(-2.0f, 0.0f, 0.0f));
    Matrix4x4f view;
    MultiplyMatrices4x4(moved, parameters.worldToCamera, view);
    Matrix4x4f cameraToWorld;
    InvertMatrix4x4Full(parameters.worldToCamera.GetPtr(), cameraToWorld.GetPtr());
    Matrix4x4f projection;
    MultiplyMatrices4x4(parameters.shadowWorldToClip, cameraToWorld, projection);
    MultiplyMatrices4x4(projection, view, parameters.shadowWorldToClip);
    InvertMatrix4x4Full(parameters.shadowWorldToClip.GetPtr(), parameters.clipToWorld.GetPtr());
    parameters.worldToCamera = view;
    InvertMatrix4x4Full(view.GetPtr(), parameters.cameraToWorld.GetPtr());
    parameters.cameraLayerCullDistances[3] = 7.0f;
    parameters.layerCullSpherical = 1;
    parameters.nearClip = 0.5f;
    parameters.farClip = 80.0f;
    for (Plane& plane : parameters.shadowCullingPlanes)
        plane.d += 1.0f;
    ScriptableRenderContext context;
    CullResults* results = CullResults::Cull(context, parameters);
    ASSERT_NE(results, nullptr);
    ASSERT_NE(results->shadowCullingData, nullptr);
    const ShadowCullingInput& input = *results->shadowCullingData;
    ExpectSameMatrix(input.worldToCamera, parameters.worldToCamera);
    ExpectSameMatrix(input.worldToClip, parameters.shadowWorldToClip);
    ExpectSameMatrix(input.clipToWorld, parameters.clipToWorld);
    EXPECT_EQ(input.cameraPosition, parameters.cameraPosition);
    EXPECT_EQ(input.nearClip, 0.5f);
    EXPECT_EQ(input.farClip, 80.0f);
    EXPECT_EQ(input.layerCullDistances[3], 7.0f);
    EXPECT_TRUE(input.layerCullSpherical);
    EXPECT_FLOAT_EQ(input.shadowDistance, 15.0f);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(input.frustumPlanes[i].GetNormal(), parameters.shadowCullingPlanes[i].GetNormal()) << i;
        EXPECT_FLOAT_EQ(input.frustumPlanes[i].d, parameters.shadowCullingPlanes[i].d) << i;
    }
    // The far plane at the cull's shadow distance.
    EXPECT_EQ(input.frustumPlanes[5].GetNormal(), parameters.shadowCullingPlanes[5].GetNormal());
    EXPECT_FLOAT_EQ(input.frustumPlanes[5].d, parameters.shadowFarPlaneDistance + 15.0f);
    CullResults::Destroy(results);
}

TEST_F(ShadowMapTest, AScriptCullsCascadeFollowsItsParametersNotTheCamerasProjection)
{
    Camera* camera = AddCamera();
    AddLight(kLightDirectional);
    AddCaster(Vector3f(0, 0, 0));
    AddCaster(Vector3f(2, 0, 3));
    ScriptableCullingParameters parameters{};
    ASSERT_TRUE(camera->GetCullingParameters(false, parameters));
    parameters.shadowDistance = 15.0f;
    parameters.cullingFlags = kScriptCullShadowCasters;
    // The script narrows the implicit projection and its depth range: the cascades
    // follow them, not the camera's own projection.
    parameters.implicitProjection.SetPerspective(30.0f, 1.5f, 1.0f, 50.0f);
    parameters.projectionNear = 1.0f;
    parameters.projectionFar = 50.0f;
    ScriptableRenderContext context;
    CullResults* results = CullResults::Cull(context, parameters);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->GetVisibleLightCount(), 1);
    ScriptCascadeCamera fromParameters;
    fromParameters.cameraToWorld = parameters.cameraToWorld;
    fromParameters.implicitProjection = parameters.implicitProjection;
    fromParameters.projectionNear = parameters.projectionNear;
    fromParameters.projectionFar = parameters.projectionFar;
    fromParameters.nearClip = parameters.nearClip;
    fromParameters.shadowDistance = 15.0f;
    fromParameters.orthographic = parameters.lodOrthographic != 0;
    fromParameters.fieldOfView = parameters.lodFieldOfView;
    AABB box;
    ASSERT_TRUE(results->GetShadowCasterBounds(0, box));
    const MinMaxAABB casters(box);
    for (int32_t k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        Matrix4x4f view, projection, expectedView, expectedProjection;
        ShadowSplitData split, expectedSplit;
        ASSERT_TRUE(results->ComputeDirectionalShadowMatricesAndCullingPrimitives(0, k, 2, Vector3f(0.4f, 0, 0), 256, 0.0f, view, projection, split));
        ASSERT_TRUE(FitScriptDirectionalCascade(fromParameters, results->activeLights.lights[0].light->localToWorld, casters, k, 2,
            Vector3f(0.4f, 0, 0), 256, 0.0f, expectedView, expectedProjection, expectedSplit));
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR(view[i], expectedView[i], 1e-4f) << "element " << i;
            EXPECT_NEAR(projection[i], expectedProjection[i], 1e-4f) << "element " << i;
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(split.cullingSphere[i], expectedSplit.cullingSphere[i], 1e-3f) << i;
    }
    CullResults::Destroy(results);
}

TEST_F(ShadowMapTest, AScriptCullsSpotAndPointShadowViewsComeFromTheLightsAsCulled)
{
    Camera* camera = AddCamera();
    Light* spot = AddLight(kLightSpot, Vector3f(0, 2, 0));
    spot->SetRange(5.0f);
    spot->GetWritableLightData().m_Shadows.m_NearPlane = 0.2f;
    AddLight(kLightPoint, Vector3f(1, 3, 2));
    CullResults* results = ScriptCullOfCamera(*camera, 20.0f);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(size_t(results->GetVisibleLightCount()), 2u);
    const int32_t spotIndex = results->activeLights.lights[0].light->ownerInstanceID == spot->GetInstanceID() ? 0 : 1;
    const int32_t pointIndex = 1 - spotIndex;

    // The spot's near plane: max(min(0.1, 0.01 x 5), 0.2); its far plane the range.
    Matrix4x4f view, projection;
    ShadowSplitData split;
    ASSERT_TRUE(results->ComputeSpotShadowMatricesAndCullingPrimitives(spotIndex, view, projection, split));
    Matrix4x4f expected;
    expected.SetPerspectiveCotan(spot->GetLightData().spotCotangent, 0.2f, 5.0f);
    ExpectSameMatrix(projection, expected);
    EXPECT_EQ(split.cullingPlaneCount, 0);
    EXPECT_EQ(split.cullingSphere[3], -INFINITY);
    EXPECT_FALSE(results->ComputePointShadowMatricesAndCullingPrimitives(spotIndex, 0, view, projection, split, 0.0f));

    // Face 0 looks along +x, widened by the bias; its planes keep what lies within 45
    // degrees of +x about the light.
    ASSERT_TRUE(results->ComputePointShadowMatricesAndCullingPrimitives(pointIndex, 0, view, projection, split, 2.0f));
    ExpectSameMatrix(view, CalculateCubeFaceView(0, Vector3f(1, 3, 2)));
    expected.SetPerspective(92.0f, 1.0f, ShadowLightNearPlane(20.0f, 0.2f), 20.2f);
    ExpectSameMatrix(projection, expected);
    ASSERT_EQ(split.cullingPlaneCount, 4);
    auto inside = [&](const Vector3f& p) {
        for (int i = 0; i < split.cullingPlaneCount; ++i)
            if (Dot(split.cullingPlanes[i].GetNormal(), p) + split.cullingPlanes[i].d < 0.0f)
                return false;
        return true;
    };
    EXPECT_TRUE(inside(Vector3f(2, 3.9f, 1.1f)));
    EXPECT_FALSE(inside(Vector3f(2, 4.1f, 2)));
    EXPECT_FALSE(inside(Vector3f(0, 3, 2)));
    for (int32_t face : {-1, 6})
        EXPECT_FALSE(results->ComputePointShadowMatricesAndCullingPrimitives(pointIndex, face, view, projection, split, 0.0f)) << face;
    EXPECT_FALSE(results->ComputeSpotShadowMatricesAndCullingPrimitives(pointIndex, view, projection, split));
    CullResults::Destroy(results);

    // With the quality level's shadows off neither has casters to draw.
    for (QualitySetting& level : quality->GetLevelsForWriting())
        level.shadows = 0;
    results = ScriptCullOfCamera(*camera, 20.0f);
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(results->ComputeSpotShadowMatricesAndCullingPrimitives(spotIndex, view, projection, split));
    EXPECT_FALSE(results->ComputePointShadowMatricesAndCullingPrimitives(pointIndex, 0, view, projection, split, 0.0f));
    CullResults::Destroy(results);
}

namespace
{
// Per object: the light indices of its entries.
std::vector<std::vector<int32_t>> ScriptLightLists(const CullResults& results)
{
    const PerObjectLightLists& lists = *results.perObjectLights;
    std::vector<std::vector<int32_t>> out;
    for (size_t o = 0; o + 1 < lists.nodeOffsets.size(); ++o)
    {
        std::vector<int32_t>& object = out.emplace_back();
        const uint32_t start = uint32_t(lists.nodeOffsets[o]) & 0x7FFFFFFFu;
        const uint32_t end = uint32_t(lists.nodeOffsets[o + 1]) & 0x7FFFFFFFu;
        for (uint32_t j = start; j < end; ++j)
            object.push_back(lists.lightIndices[j].index);
    }
    return out;
}
} // namespace

// The per-object light lists of a script cull: their entries fill a buffer of exactly
// their size (one byte less is refused); a map renumbers them, dropping the lights
// mapped below 0 and counting the kept entries in the offsets; a map dropping every
// light empties them.
TEST_F(ShadowMapTest, AScriptCullsLightListsFollowItsLightIndexMap)
{
    Camera* camera = AddCamera();
    AddLight(kLightPoint, Vector3f(0, 2, 0));
    AddLight(kLightPoint, Vector3f(1, 3, 2));
    AddCaster(Vector3f(0, 0, 0));
    AddCaster(Vector3f(2, 0, 3));
    struct Case
    {
        const char* what;
        std::vector<int32_t> map;
    };
    const Case cases[] = {
        {"the identity", {0, 1}},
        {"one light kept as light 0", {-1, 0}},
        {"every light dropped", {-1, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CullResults* results = ScriptCullOfCamera(*camera, 20.0f);
        ASSERT_NE(results, nullptr);
        ASSERT_EQ(2, results->GetVisibleLightCount());
        const int32_t count = results->GetLightIndicesCount();
        ASSERT_EQ(4, count) << "both lights touch both objects";
        {
            LogCapture log;
            ComputeBuffer exact(uint64_t(count), 4, 0);
            ComputeBuffer short_(uint64_t(count) * 4 - 1, 1, 0);
            results->FillLightIndices(&exact);
            EXPECT_EQ(0, log.Count("FillLightIndices")) << "a buffer of exactly the entries";
            results->FillLightIndices(&short_);
            results->FillLightIndices(nullptr);
            EXPECT_EQ(2, log.Count("FillLightIndices Compute buffer size must be big enough to hold the full light index count."));
        }
        dynamic_array<int32_t> map(kMemTempAlloc);
        results->GetLightIndexMap(map);
        EXPECT_EQ((std::vector<int32_t>{0, 1}), std::vector<int32_t>(map.begin(), map.end())) << "the identity after the cull";

        const std::vector<std::vector<int32_t>> before = ScriptLightLists(*results);
        ASSERT_TRUE(results->SetLightIndexMap(c.map.data(), int32_t(c.map.size())));
        std::vector<std::vector<int32_t>> expected;
        int32_t kept = 0;
        for (const std::vector<int32_t>& object : before)
        {
            std::vector<int32_t>& renumbered = expected.emplace_back();
            for (int32_t light : object)
                if (c.map[size_t(light)] >= 0)
                    renumbered.push_back(c.map[size_t(light)]);
            kept += int32_t(renumbered.size());
        }
        EXPECT_EQ(expected, ScriptLightLists(*results));
        EXPECT_EQ(kept, results->GetLightIndicesCount());
        if (kept == 0)
        {
            for (int32_t offset : results->perObjectLights->nodeOffsets)
                EXPECT_EQ(0, offset);
        }
        CullResults::Destroy(results);
    }
}

// The light lists of a script cull are made by a job that may still run when the
// pipeline submits; a draw that asks for per-object light indices reads them, so the
// submit waits for that job first. Every worker is held while the cull and the submit
// run: the list job then waits in the queue, and only a submit that waits for it (and
// so runs it itself) draws with the object's light.
TEST_F(ShadowMapTest, ASubmitDrawsPerObjectLightIndicesOnceTheCullsListsAreMade)
{
    Camera* camera = AddCamera();
    AddLight(kLightPoint, Vector3f(0, 2, 0));
    AddCaster(Vector3f(0, 0, 0));
    struct HeldWorkers
    {
        explicit HeldWorkers(JobQueue& queue)
        {
            // Without workers the queue runs nothing by itself: nothing to hold.
            const unsigned workers = queue.GetWorkerCount();
            if (workers == 0)
                return;
            const std::vector<JobFunctionAndData> jobs(workers, JobFunctionAndData{&Hold, this});
            handle = queue.KickGroup(queue.CreateDifferentJobsGroup(jobs.data(), workers, JobWaitHandle()), 1);
            while (__atomic_load_n(&arrived, __ATOMIC_ACQUIRE) < workers)
                sched_yield();
        }
        ~HeldWorkers()
        {
            __atomic_store_n(&released, true, __ATOMIC_RELEASE);
            WaitForJobs(handle);
        }
        static void Hold(void* data)
        {
            auto* held = static_cast<HeldWorkers*>(data);
            __atomic_add_fetch(&held->arrived, 1, __ATOMIC_ACQ_REL);
            while (!__atomic_load_n(&held->released, __ATOMIC_ACQUIRE))
                sched_yield();
        }
        unsigned arrived = 0;
        bool released = false;
        JobWaitHandle handle;
    };
    ASSERT_TRUE(JobQueueExists());
    // "quarn_LightIndicesOffsetAndCount" among the built-in vectors.
    constexpr int32_t kLightIndicesOffsetAndCount = 113;
    float* written = device.GetBuiltinParamValues().vectors[kLightIndicesOffsetAndCount];
    std::fill(written, written + 4, -1.0f);
    {
        HeldWorkers held(GetJobQueue());
        ScriptableRenderContext context;
        ScriptableCullingParameters parameters{};
        ASSERT_TRUE(camera->GetCullingParameters(false, parameters));
        parameters.cullingFlags = 0;
        CullResults* results = CullResults::Cull(context, parameters);
        ASSERT_NE(results, nullptr);
        context.AddCullResults(results);
        DrawRendererSettings settings{};
        for (int32_t& name : settings.shaderPassNames)
            name = -1;
        settings.shaderPassNames[0] = GetShaderTagID(EngineString("ForwardBase"));
        settings.rendererConfiguration = kDrawPerObjectLightIndices;
        DrawFilterSettings filter{};
        filter.renderQueueMax = 5000;
        filter.layerMask = -1;
        context.DrawRenderers(results, settings, filter);
        context.Submit();
    }
    EXPECT_EQ(0.0f, written[0]) << "the object's first light index";
    EXPECT_EQ(1.0f, written[1]) << "one light reaches the object";
}

// Shadow draws are checked per run of one light: consecutive draws of a light share one
// check, a draw of another light between them makes three runs; a run without cull
// results, of an index past the visible lights, or of a light without visible casters
// reports its error.
TEST_F(ShadowMapTest, AScriptsShadowDrawsAreCheckedPerRunOfOneLight)
{
    Camera* camera = AddCamera();
    AddLight(kLightDirectional);
    MeshRenderer* caster = AddCaster(Vector3f(0, 0, 0));
    ScriptableRenderContext context;
    ScriptableCullingParameters parameters{};
    ASSERT_TRUE(camera->GetCullingParameters(false, parameters));
    parameters.shadowDistance = 20.0f;
    CullResults* results = CullResults::Cull(context, parameters);
    ASSERT_NE(results, nullptr);
    context.AddCullResults(results);
    ASSERT_EQ(1, results->GetVisibleLightCount());
    auto draw = [&](CullResults* cull, int32_t light) {
        DrawShadowsSettings settings{};
        settings.cullResults = cull;
        settings.lightIndex = light;
        context.DrawShadows(settings);
    };
    const char* const invalidLight = "Light index must be a valid shadow casting light";
    {
        LogCapture log;
        draw(results, 1);
        draw(results, 1);
        draw(results, 0);
        draw(results, 1);
        draw(nullptr, 0);
        context.Submit();
        EXPECT_EQ(2, log.Count(invalidLight)) << "runs of 1, 0, 1: the first and last";
        EXPECT_EQ(1, log.Count("A valid CullResults must be assigned to DrawShadows"));
        EXPECT_EQ(0, log.Count("No valid shadow casters"));
        // The valid light's run reached the device as the script's own jobs.
        EXPECT_EQ(1, device.otherRuns);
        EXPECT_TRUE(device.runs.empty());
    }
    // The same light once its only caster casts no shadows.
    caster->SetShadowCastingMode(0);
    CullResults* empty = CullResults::Cull(context, parameters);
    ASSERT_NE(empty, nullptr);
    context.AddCullResults(empty);
    LogCapture log;
    draw(empty, 0);
    context.Submit();
    EXPECT_EQ(1, log.Count("No valid shadow casters, use CullResults.GetShadowCasterBounds to determine if there are visible shadow caster for the light"));
}

namespace
{
// A scriptable shadow state over caster nodes drawn through the recording callbacks:
// renderer type and shadow mode per node, node i's box centred at (i, 0, 5).
ShadowState* MakeShadowState(Material& material, const std::vector<std::pair<int32_t, int32_t>>& typeAndMode,
    const std::vector<ShadowSplitData>& splits)
{
    ShadowState* state = QUARN_NEW(ShadowState, kMemTempJobAlloc)();
    RenderNodeQueue& queue = state->nodes;
    dynamic_array<RenderNode>& nodes = queue.GetNodeArray();
    nodes.resize_uninitialized(typeAndMode.size());
    for (size_t i = 0; i < typeAndMode.size(); ++i)
    {
        RenderNode& node = nodes[i];
        memset(static_cast<void*>(&node), 0, sizeof(node));
        new (&node.rendererData) RendererData();
        node.rendererData.typeAndShadowCasting = uint8_t(typeAndMode[i].first | (typeAndMode[i].second << 6));
        node.rendererData.transformInfo.worldAABB = AABB(Vector3f(float(i), 0.0f, 5.0f), Vector3f(0.5f, 0.5f, 0.5f));
        node.flags = 1;
        node.drawCallback = RecordShadowDraw;
        node.drawBatchCallback = RecordShadowBatch;
        node.materialCount = 1;
        node.materials = static_cast<RenderNodeMaterial*>(queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(RenderNodeMaterial)));
        node.materials[0] = RenderNodeMaterial{material.AcquireSharedMaterialData(), -1};
    }
    queue.SetNodeCount(uint32_t(typeAndMode.size()));
    for (const ShadowSplitData& split : splits)
        state->splits.push_back(split);
    return state;
}

ShadowSplitData NoSphereSplit(std::vector<Plane> planes = {})
{
    ShadowSplitData split{};
    split.cullingPlaneCount = int32_t(planes.size());
    for (size_t i = 0; i < planes.size(); ++i)
        split.cullingPlanes[i] = planes[i];
    split.cullingSphere[3] = -std::numeric_limits<float>::infinity();
    return split;
}

std::vector<uint32_t> DrawnNodes()
{
    std::vector<uint32_t> nodes;
    for (const ShadowDraw& draw : s_ShadowDraws)
        nodes.push_back(draw.node);
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}
} // namespace

// A run of three shadow draws of one light: one collection culls the casters against
// the three splits (no spheres: only the planes clear bits), and each draw of split p
// draws the casters whose mask holds bit p.
TEST_F(ShadowMapTest, AScriptShadowStateDrawsEachSplitsCastersOnly)
{
    const Plane rightOfHalf{1, 0, 0, -0.6f};
    const Plane leftOfOneAndHalf{-1, 0, 0, 1.4f};
    ShadowState* state = MakeShadowState(*material, {{kTestMeshRendererType, 1}, {kTestMeshRendererType, 1}, {kTestMeshRendererType, 1}},
        {NoSphereSplit(), NoSphereSplit({rightOfHalf}), NoSphereSplit({leftOfOneAndHalf})});
    CollectShadowCastersJob(state);
    ASSERT_EQ(state->casterNodes.size(), 3u);
    ASSERT_EQ(state->casters.size(), 3u);
    EXPECT_EQ(state->casterNodes[0].splitMask, 0b101u);
    EXPECT_EQ(state->casterNodes[1].splitMask, 0b111u);
    EXPECT_EQ(state->casterNodes[2].splitMask, 0b011u);
    const std::vector<std::vector<uint32_t>> expected = {{0, 1, 2}, {1, 2}, {0, 1}};
    for (uint32_t split = 0; split < 3; ++split)
    {
        s_ShadowDraws.clear();
        DrawShadowCasters(state, 1u << split, Context());
        EXPECT_EQ(DrawnNodes(), expected[split]) << "split " << split;
    }
    s_ShadowDraws.clear();
    DrawShadowCasters(state, 1u << 3, Context());
    EXPECT_TRUE(s_ShadowDraws.empty()) << "a split no caster reaches";
    ReleaseShadowState(state);
}

// Sphere tests in light space: a caster deep inside split 0's sphere (centre and shadow
// end within 0.6 of its radius) reaches split 0 only; one outside it but inside split
// 1's sphere only split 1; one in neither, none.
TEST(ScriptShadowSplitsTest, SpheresKeepDeepCastersInTheFirstSplit)
{
    struct Case
    {
        const char* what;
        Vector3f center;
        uint32_t mask;
    };
    const Case cases[] = {
        {"deep inside split 0", Vector3f(0, 0, 0), 0b01u},
        {"outside split 0, inside split 1", Vector3f(15, 0, 0), 0b10u},
        {"in neither", Vector3f(100, 0, 0), 0u},
    };
    ShadowSplitData splits[2] = {NoSphereSplit(), NoSphereSplit()};
    splits[0].cullingSphere[3] = 10.0f;
    splits[1].cullingSphere[3] = 20.0f;
    const Plane noPlanes[6] = {};
    for (const Case& c : cases)
    {
        const AABB box(c.center, Vector3f(0.5f, 0.5f, 0.5f));
        ShadowCasterNodeEntry entry{&box, 0, 1u, 0, 1};
        CullShadowCasterSplits(&entry, 1, Matrix4x4f::identity, splits, 2, noPlanes);
        EXPECT_EQ(entry.splitMask, c.mask) << c.what;
    }
    // Split 0 without a sphere (radius 0): no sphere test at all, every split bit set.
    splits[0].cullingSphere[3] = 0.0f;
    const AABB far(Vector3f(100, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    ShadowCasterNodeEntry entry{&far, 0, 1u, 0, 1};
    CullShadowCasterSplits(&entry, 1, Matrix4x4f::identity, splits, 2, noPlanes);
    EXPECT_EQ(entry.splitMask, 0b11u);
}

// A two-sided caster between one-sided ones sorts last and draws with culling off;
// culling goes back to the device's own afterwards. A material with its shadow-caster
// pass disabled gives no caster at all.
TEST_F(ShadowMapTest, AScriptShadowDrawForcesCullingOffForTwoSidedCastersOnly)
{
    ShadowState* state = MakeShadowState(*material, {{kTestMeshRendererType, 1}, {kTestMeshRendererType, 2}, {kTestMeshRendererType, 1}},
        {NoSphereSplit()});
    CollectShadowCastersJob(state);
    DrawShadowCasters(state, 1u, Context());
    ASSERT_EQ(s_ShadowDraws.size(), 3u);
    EXPECT_EQ(s_ShadowDraws.back().node, 1u) << "two-sided sorts last";
    for (const ShadowDraw& draw : s_ShadowDraws)
        EXPECT_EQ(draw.cullMode, draw.node == 1 ? 0 : -1) << draw.node;
    ASSERT_FALSE(device.cullModes.empty());
    EXPECT_EQ(device.cullModes.back(), -1) << "restored";
    ReleaseShadowState(state);

    material->SetShaderPassEnabled(GetShaderTagID(EngineString("ShadowCaster")), false);
    s_ShadowDraws.clear();
    ShadowState* disabled = MakeShadowState(*material, {{kTestMeshRendererType, 1}}, {NoSphereSplit()});
    CollectShadowCastersJob(disabled);
    EXPECT_TRUE(disabled->casterNodes.empty());
    DrawShadowCasters(disabled, 1u, Context());
    EXPECT_TRUE(s_ShadowDraws.empty());
    ReleaseShadowState(disabled);
    material->SetShaderPassEnabled(GetShaderTagID(EngineString("ShadowCaster")), true);
}

// A cull hands the context's per-camera render callback and its data to its results;
// a context without one gives none.
TEST_F(ShadowMapTest, AScriptCullCarriesTheContextsPerCameraCallback)
{
    Camera* camera = AddCamera();
    ScriptableCullingParameters parameters{};
    ASSERT_TRUE(camera->GetCullingParameters(false, parameters));
    static int s_Calls = 0;
    void (*callback)(void*) = [](void*) { ++s_Calls; };
    int data = 0;
    for (bool withCallback : {true, false})
    {
        ScriptableRenderContext context;
        if (withCallback)
            context.SetPerCameraCallback(callback, &data);
        CullResults* results = CullResults::Cull(context, parameters);
        ASSERT_NE(results, nullptr);
        context.AddCullResults(results);
        EXPECT_EQ(results->perCameraCallback, withCallback ? callback : nullptr);
        EXPECT_EQ(results->perCameraCallbackData, withCallback ? static_cast<void*>(&data) : nullptr);
    }
    EXPECT_EQ(s_Calls, 0) << "the cull only hands it on";
}

TEST_F(ShadowMapTest, AShadowmaskLightCastsNoRealtimeShadowFromLightmappedRenderers)
{
    Camera* camera = AddCamera();
    Light* light = AddLight(kLightDirectional);
    LightBakingOutput baked;
    baked.isBaked = true;
    baked.occlusionMaskChannel = 0;
    baked.lightmapBakeMode = LightmapBakeMode{kLightBakeMixed, kMixedLightingShadowmask};
    light->SetBakingOutput(baked);
    light->EnsureUpToDate();
    MeshRenderer* unlit = AddCaster(Vector3f(0, 0, 0));
    MeshRenderer* lightmapped = AddCaster(Vector3f(1, 0, 0));
    lightmapped->SetLightmapIndex(0, 0);
    LightmapSettings* lightmaps = NewTestObject<LightmapSettings>();
    lightmaps->Reset();
    Object* savedLightmaps = GetManagerContext().GetManagerOrNull(kManagerLightmapSettings);
    GetManagerContext().SetManager(kManagerLightmapSettings, lightmaps);

    // Shadowmask mode 0 takes the lightmapped renderer's shadow from the mask alone;
    // mode 1 (distance) draws it into the map as well. No channel: always drawn.
    struct Case
    {
        int32_t shadowmaskMode;
        int32_t channel;
        bool lightmappedCasts;
    };
    for (const Case& c : {Case{0, 0, false}, Case{1, 0, true}, Case{0, -1, true}})
    {
        for (QualitySetting& level : quality->GetLevelsForWriting())
            level.shadowmaskMode = c.shadowmaskMode;
        baked.occlusionMaskChannel = c.channel;
        light->SetBakingOutput(baked);
        light->EnsureUpToDate();
        CullResults results;
        camera->CustomCull(results);
        results.SyncCullingJobs();
        ASSERT_EQ(results.shadowCullingPerLight.size(), 1u);
        std::vector<int32_t> expected = {unlit->GetSceneHandle()};
        if (c.lightmappedCasts)
            expected.push_back(lightmapped->GetSceneHandle());
        std::sort(expected.begin(), expected.end());
        std::vector<int32_t> kept = CasterIndices(results);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, expected) << "shadowmask mode " << c.shadowmaskMode << ", channel " << c.channel;
    }
    GetManagerContext().SetManager(kManagerLightmapSettings, savedLightmaps);
    DestroyObjectImmediate(lightmaps);
}

// The active tier decides whether the sun's shadows go through the screen-space
// collection (hard shadows too: the quality level only allows them soft or not), and a
// forward camera then renders its depth texture for the collection to read, unless its
// render has a replacement shader or the collection's shader slot is off.
TEST_F(ShadowMapTest, TheTierDecidesTheScreenSpaceCollectionAndTheDepthTextureItReads)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.supportsRenderTextureFormat[1] = true;
    TierGraphicsSettings& tier = graphics->GetTierSettingsForWriting(caps.activeTier);
    Camera* camera = AddCamera();
    camera->SetRenderingPath(kRenderPathForward);
    AddLight(kLightDirectional);
    AddCaster(Vector3f(0, 0, 0));
    // The depth texture takes the current camera's size; the collection needs a one-pass
    // shader.
    CameraManager& cameras = *GetCameraManagerPtr();
    Camera* previousCamera = cameras.GetCurrentCamera();
    cameras.SetCurrentCamera(camera);
    Shader* collection = BuildCasterShader({"Always"});
    graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Shader = collection->GetInstanceID();
    struct Case
    {
        const char* name;
        bool cascadedTier;
        int32_t slotMode;
        bool replacement;
        bool collected;
        bool depthTexture;
    };
    const Case cases[] = {
        {"cascaded tier", true, 1, false, true, true},
        {"tier without cascades", false, 1, false, false, false},
        {"replacement shader", true, 1, true, true, false},
        {"collection slot off", true, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        tier.useCascadedShadowMaps = c.cascadedTier;
        graphics->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Mode = c.slotMode;
        CullResults results;
        camera->StandaloneCull(c.replacement ? shader : nullptr, "", results);
        results.SyncCullingJobs();
        ASSERT_FALSE(results.activeLights.lights.empty());
        ASSERT_GE(results.activeLights.lights[0].shadowRecordIndex, 0);
        SharedRenderData& shared = *results.GetSharedRenderData();
        camera->RenderDepthTextures(results, shared, Context(), 0);
        EXPECT_EQ(camera->GetDepthTexture() != nullptr, c.depthTexture);
        camera->ReleaseDepthTextures();
        if (c.slotMode == 0)
            continue;
        // The opaque list renders the sun's map for its receiver, the caster.
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, &shared, handle);
        cameraLoop->Setup(false, results.replacementShader != nullptr);
        cameraLoop->BuildObjectLists(results.replacementShader, results.replacementTag);
        results.sceneCullingParameters.renderingPath = kRenderPathForward;
        const ForwardLoopStats stats = DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, false, 0);
        ReleaseCameraRenderLoop(handle);
        EXPECT_EQ(stats.mainShadowCollected, c.collected);
        EXPECT_EQ(stats.mainShadowMap, !c.collected);
        camera->GetShadowCache().Clear();
    }
    cameras.SetCurrentCamera(previousCamera);
    DestroyObjectImmediate(collection);
}
