// The graphics calls, driven from the tests' scripts.
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CullingGroup.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/FrameTimingManager.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/legacy-effects/InstancedIntermediateRenderers.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/legacy-effects/Skybox.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"
#include "artifacts/generated/tests/RegistrationRecording.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/LineRenderer.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// The probe class, with the engine's assemblies loaded by a scripting manager (the one
// another test of this binary made, if any) and the calls these cases use registered.
ManagedClassPtr GraphicsProbeClass()
{
    if (!EnsureBindingProbeAssemblies())
        return nullptr;
    RegisterGraphicsBindings();
    RegisterTextureBindings();
    RegisterCameraBindings();
    RegisterCommandBufferBindings();
    RegisterMeshBindings();
    RegisterComponentBindings();
    RegisterGameObjectBindings();
    RegisterObjectBindings();
    RegisterCullingGroupBindings();
    RegisterGLBindings();
    RegisterRenderSettingsFurtherBindings();
    RegisterBillboardBindings();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "GraphicsProbe");
}

// A probe method's text (an int argument when given), or the class of what it raised.
std::string CallGraphicsProbe(const char* method, const int* argument = nullptr)
{
    ManagedClassPtr probe = GraphicsProbeClass();
    if (probe == nullptr)
        return "no probe";
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, method);
    call.SetLogExceptions(false);
    if (argument != nullptr)
        call.AddInt(*argument);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? scripting::GetClassName(scripting::GetObjectClass(exception)) : std::string(result.c_str());
}

// A null device and the global pass context for the calling thread, while a case runs.
class GraphicsBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, GraphicsProbeClass());
        SetGfxDevice(&m_Device);
        CreateGlobalShaderPassContext();
    }
    void TearDown() override
    {
        DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        LastSetPassState() = LastSetPassRecord();
    }

    NullGfxDevice m_Device;
};
} // namespace

TEST_F(GraphicsBindingsTest, ConstantsAndTheArgumentChecksOfBlitsTargetsAndCommandBuffers)
{
    CapturedLog log;
    const std::string empty = "ArgumentException:Graphics.SetRenderTarget called with empty (or null) color RenderBuffer array.";
    EXPECT_EQ("1023 0 | ArgumentException:material is null | ArgumentException:material is null | " + empty + " | " + empty +
            " | ArgumentException:Graphics.SetRenderTarget called with bad depth RenderBuffer. | ArgumentNullException:Value cannot be "
            "null.\nParameter name: buffer | ArgumentNullException:Value cannot be null.\nParameter name: buffer | 0 0",
        CallGraphicsProbe("Checks"));
    EXPECT_EQ(1u, log.Count("Graphics.CopyTexture called with null source texture")) << log.Text();
}

namespace
{
// Render textures of every format can be made while a case runs; at its end the
// screen is put back, the probe's render textures freed and the capabilities restored.
struct ProbeTargetsRelease
{
    ProbeTargetsRelease()
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        for (bool& supported : caps.supportsRenderTextureFormat)
            supported = true;
        caps.maxRenderTextureSize = std::max(caps.maxRenderTextureSize, 64);
        caps.npotRenderTextureSupport = 2;
    }
    ~ProbeTargetsRelease()
    {
        CallGraphicsProbe("ReleaseTargets");
        GetGraphicsCaps() = saved;
    }
    const GraphicsCaps saved = GetGraphicsCaps();
};

// The device draws to the screen alone.
void ExpectScreenTargets(const NullGfxDevice& device)
{
    EXPECT_EQ(1, device.GetActiveRenderTargetCount());
    EXPECT_TRUE(device.GetActiveRenderColorSurface(0)->backBuffer);
}
} // namespace

TEST_F(GraphicsBindingsTest, NineColorBuffersSetTheFirstEight)
{
    // The ninth, the screen's, would be refused beside textures: it is never read.
    struct Case
    {
        int call;
        int targets;
    };
    for (const Case& c : {Case{0, 8}, Case{1, 8}, Case{2, 1}})
    {
        SCOPED_TRACE(c.call);
        ProbeTargetsRelease release;
        EXPECT_EQ("none", CallGraphicsProbe("NineColorBuffers", &c.call));
        EXPECT_EQ(c.targets, m_Device.GetActiveRenderTargetCount());
        for (int i = 0; i < c.targets; ++i)
            EXPECT_FALSE(m_Device.GetActiveRenderColorSurface(i)->backBuffer) << i;
    }
}

TEST_F(GraphicsBindingsTest, ScreenAndTextureBuffersMixedAreRefusedBeforeAnythingIsSet)
{
    ProbeTargetsRelease release;
    const std::string raised = "ArgumentException:Graphics.SetRenderTarget called with ";
    EXPECT_EQ(raised + "color RenderBuffer from screen and depth RenderBuffer from RenderTexture | " + raised +
            "depth RenderBuffer from screen and color RenderBuffer from RenderTexture | " + raised +
            "the color RenderBuffer array having both from-RT and from-Screen RenderBuffers. | " + raised + "bad color RenderBuffer. | " +
            raised + "bad color RenderBuffer. | " + raised + "fewer load or store actions than color RenderBuffers.",
        CallGraphicsProbe("MixedTargets"));
    ExpectScreenTargets(m_Device);
}

TEST_F(GraphicsBindingsTest, MemorylessBuffersThatLoadOrStoreAreWarnedAndSetNothing)
{
    const char* const colorWarning = "Memoryless color RenderBuffer with index %d can't be used with load/store action.";
    const char* const depthWarning = "Memoryless depth RenderBuffer can't be used with load/store action.";
    struct Case
    {
        int which;
        const char* text;
        int colorIndex; // -1: the depth's warning; -2: none
    };
    // The simple calls take every buffer's pending actions before the check, so none
    // is left behind when one is refused; explicit actions leave them alone.
    const Case cases[] = {
        {0, "2,3 none 0,0 2,3 0,0 0,0", 1},
        {1, "2,3 none 0,0 2,3 2,3 0,0", 0},
        {2, "2,3 none 2,3 0,0 0,0 2,3", -1},
        {3, "2,3 none 2,3 2,3 2,3 2,3", 0},
        {4, "2,3 none 0,0 2,3 2,3 0,0", -2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.which);
        ProbeTargetsRelease release;
        // Memoryless surfaces start with don't-care actions where the device has them.
        GetGraphicsCaps().backendFlags[9] = true;
        CapturedLog log;
        EXPECT_EQ(c.text, CallGraphicsProbe("MemorylessTargets", &c.which));
        if (c.colorIndex == -2)
        {
            EXPECT_EQ(0u, log.Count("Memoryless")) << log.Text();
            EXPECT_FALSE(m_Device.GetActiveRenderColorSurface(0)->backBuffer);
            continue;
        }
        const std::string warning = c.colorIndex >= 0 ? FormatString(colorWarning, c.colorIndex).c_str() : std::string(depthWarning);
        EXPECT_EQ(1u, log.Count(warning.c_str())) << log.Text();
        EXPECT_EQ(1u, log.Count("Memoryless")) << log.Text();
        ExpectScreenTargets(m_Device);
    }
}

TEST_F(GraphicsBindingsTest, ASimpleSetTakesTheBuffersPendingActions)
{
    ProbeTargetsRelease release;
    EXPECT_EQ("1,3 2,1 none 0,0 0,0", CallGraphicsProbe("PendingActions"));
    EXPECT_FALSE(m_Device.GetActiveRenderColorSurface(0)->backBuffer);
}

TEST_F(GraphicsBindingsTest, TextureDrawsLogANullTextureOnly)
{
    CapturedLog log;
    EXPECT_EQ("none none", CallGraphicsProbe("DrawTexture"));
    EXPECT_EQ(1u, log.Count("DrawGUITexture: texture is null")) << log.Text();
}

TEST_F(GraphicsBindingsTest, RandomWriteIndexesOutsideTheDevicesTargetsRaise)
{
    const int count = GetGraphicsCaps().maxRandomWriteTargets;
    EXPECT_EQ(FormatString("IndexOutOfRangeException:index must be positive | IndexOutOfRangeException:index (%d) must be less than the "
                           "number of random write targets (%d)",
                  count, count)
                  .c_str(),
        CallGraphicsProbe("RandomWriteIndexes", &count));
}

TEST_F(GraphicsBindingsTest, LightmapsModesOutsideTheTwoRaise)
{
    const std::string invalid = "ArgumentException:Invalid value for lightmaps mode | ";
    EXPECT_EQ("1 " + invalid + invalid + "1", CallGraphicsProbe("LightmapsMode"));
}

TEST_F(GraphicsBindingsTest, ListSizesBeyondTheItemArrayChangeNothing)
{
    EXPECT_EQ("3 3 3 4 0 4", CallGraphicsProbe("ResizeList"));
}

TEST_F(GraphicsBindingsTest, PropertyBlocksDefaultsCutsAndTheirEnd)
{
    EXPECT_EQ("True 0 1000 True | False 250 50,25 | none 2 NullReferenceException:(null) | 250 True NullReferenceException:dest property "
              "block is null | NullReferenceException:GetRef NullReferenceException:GetRef NullReferenceException:GetRef",
        CallGraphicsProbe("PropertyBlock"));
}

TEST_F(GraphicsBindingsTest, ImmediateMeshDrawsNeedASuccessfulSetPass)
{
    {
        CapturedLog log;
        EXPECT_EQ("ArgumentNullException:Value cannot be null.\nParameter name: mesh", CallGraphicsProbe("DrawMeshNow"));
        EXPECT_EQ(2u, log.Count("DrawMesh requires material.SetPass before!")) << log.Text();
    }
    // A pass of a live material that failed to set up.
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    Material* material =
        static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    LastSetPassState().materialInstanceID = material->GetInstanceID();
    LastSetPassState().shaderInstanceID = shader->GetInstanceID();
    LastSetPassState().result = -1;
    {
        CapturedLog log;
        CallGraphicsProbe("DrawMeshNow");
        EXPECT_EQ(2u, log.Count("DrawMesh requires a successful material.SetPass before!")) << log.Text();
    }
    // A pass that succeeded, of a material destroyed since, is no pass, though its
    // shader lives on.
    LastSetPassState().result = 0;
    DestroyObjectImmediate(material);
    {
        CapturedLog log;
        CallGraphicsProbe("DrawMeshNow");
        EXPECT_EQ(2u, log.Count("DrawMesh requires material.SetPass before!")) << log.Text();
    }
    DestroyObjectImmediate(shader);
    {
        CapturedLog log;
        CallGraphicsProbe("DrawMeshNow");
        EXPECT_EQ(2u, log.Count("DrawMesh requires material.SetPass before!")) << log.Text();
    }
}

namespace
{
// Records the transform type of every world matrix set with one.
class TransformTypeDevice : public NullGfxDevice
{
public:
    void SetWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t transformType) override
    {
        types.push_back(transformType);
        NullGfxDevice::SetWorldMatrixAndType(matrix, transformType);
    }
    std::vector<uint32_t> types;
};
} // namespace

// Drawn now with a matrix, a mesh takes transform type 1 (any matrix); with a position
// and a rotation, type 0 (no scale).
TEST_F(GraphicsBindingsTest, ImmediateMeshDrawsTakeTheTransformTypeOfTheirForm)
{
    TransformTypeDevice device;
    SetGfxDevice(&device);
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    Material* material =
        static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    LastSetPassState().materialInstanceID = material->GetInstanceID();
    LastSetPassState().shaderInstanceID = shader->GetInstanceID();
    LastSetPassState().result = 0;
    CallGraphicsProbe("DrawMeshNow");
    EXPECT_EQ((std::vector<uint32_t>{1, 0}), device.types);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    SetGfxDevice(&m_Device);
}

// A draw queued for a camera that sees only one scene carries that scene's mask, so the
// camera's cull keeps it; a draw for no camera, or for a camera without a scene, the
// mask of every scene.
TEST_F(GraphicsBindingsTest, QueuedDrawsForACameraCarryItsScenesMask)
{
    RendererRegistry* previous = GetRendererRegistryPtr();
    RendererRegistry registry;
    SetRendererRegistry(&registry);
    Material* material =
        static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    GameObject* eye = CreateGameObjectWithComponents("eye", "Transform", nullptr);
    Camera* camera = static_cast<Camera*>(AddComponent(*eye, &Camera::s_TypeRecord, nullptr, nullptr));
    const bool hadManager = GetIntermediateRendererManager() != nullptr;
    CreateIntermediateRendererManager();
    Scene* scene = Scene::Create(kMemSceneManager, 9402, EngineString("Seen.quarn"), EngineString(), -1);
    scene->SetCullingMask(0x6);
    ManagedClassPtr probe = GraphicsProbeClass();
    ASSERT_NE(nullptr, probe);
    for (const bool restricted : {true, false})
    {
        camera->SetScene(restricted ? scene : nullptr);
        ManagedMethodCall call;
        call.ConstructForMethodByName(probe, "CameraDraws");
        call.SetLogExceptions(false);
        call.AddObject(scripting::GetManagedWrapper(material));
        call.AddObject(scripting::GetManagedWrapper(camera));
        ManagedObjectPtr exception = nullptr;
        EXPECT_STREQ("done", call.InvokeReturningString(&exception).c_str());
        ASSERT_EQ(nullptr, exception);
        IntermediateNodeList* own = GetIntermediateRendererManager()->FindList(camera->GetInstanceID());
        ASSERT_NE(own, nullptr);
        ASSERT_EQ(own->nodes.size(), 2u);
        const uint64_t expected = restricted ? 0x6ull : kIntermediateDefaultSceneMask;
        EXPECT_EQ(own->nodes[0].sceneCullingMask, expected) << restricted;
        EXPECT_EQ(own->nodes[1].sceneCullingMask, expected) << restricted;
        IntermediateNodeList& everyCamera = registry.GetIntermediateList();
        ASSERT_EQ(everyCamera.nodes.size(), 1u);
        EXPECT_EQ(everyCamera.nodes[0].sceneCullingMask, kIntermediateDefaultSceneMask) << restricted;
        GetIntermediateRendererManager()->ClearAll();
        registry.Clear();
    }
    GetIntermediateRendererManager()->RemoveAllLists();
    if (!hadManager)
        DestroyIntermediateRendererManager();
    camera->SetScene(nullptr);
    scene->Release();
    SetRendererRegistry(previous);
    DestroyObjectImmediate(eye);
    DestroyObjectImmediate(material);
}

// The queued draws land in the list of every camera as intermediate renderers: the
// layer and sub-mesh kept in range, the block copied, instanced matrices cut to the
// array; a missing material or mesh raises the empty NullReferenceException, a missing
// argument buffer "GetRef", a missing matrix array ArgumentNullException.
TEST_F(GraphicsBindingsTest, QueuedMeshDrawsBecomeIntermediateRenderers)
{
    RendererRegistry* previous = GetRendererRegistryPtr();
    RendererRegistry registry;
    SetRendererRegistry(&registry);
    Material* material =
        static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ManagedClassPtr probe = GraphicsProbeClass();
    ASSERT_NE(nullptr, probe);
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "QueuedDraws");
    call.SetLogExceptions(false);
    call.AddObject(scripting::GetManagedWrapper(material));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    ASSERT_EQ(nullptr, exception);
    EXPECT_STREQ("NullReferenceException: | NullReferenceException: | ArgumentNullException:Value cannot be null.\nParameter name: matrices | "
                 "NullReferenceException:GetRef",
        result.c_str());

    IntermediateNodeList& list = registry.GetIntermediateList();
    ASSERT_EQ(list.nodes.size(), 3u);
    const auto* first = static_cast<const MeshIntermediateRenderer*>(list.nodes[0].renderer);
    EXPECT_EQ(list.nodes[0].layer, 0);
    EXPECT_EQ(first->GetSubMeshIndex(), 0);
    EXPECT_EQ(first->GetMaterialInstanceID(), material->GetInstanceID());
    EXPECT_EQ(first->GetLightProbeUsage(), 1);
    const auto* second = static_cast<const MeshIntermediateRenderer*>(list.nodes[1].renderer);
    EXPECT_EQ(list.nodes[1].layer, 3);
    EXPECT_EQ(second->GetSubMeshIndex(), 1);
    EXPECT_EQ(second->GetMaterialInstanceID(), 0);
    const ShaderPropertySheet* copied = second->GetCustomProperties();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetFloatAtIndex(copied->FindProperty(7, kShaderPropFloat)), 2.5f);
    const auto* instanced = static_cast<const InstancedMeshIntermediateRenderer*>(list.nodes[2].renderer);
    const ShaderPropertySheet* sheet = instanced->GetInstanceSheet();
    ASSERT_NE(sheet, nullptr);
    const int32_t matrices = sheet->FindProperty(PropertyNameToID("quarn_ObjectToWorldArray"), kShaderPropMatrix);
    ASSERT_GE(matrices, 0);
    EXPECT_EQ(ShaderPropArraySize(sheet->GetDescriptor(matrices)), 5);

    registry.Clear();
    SetRendererRegistry(previous);
    DestroyObjectImmediate(material);
}

// A probe anchor is kept with the renderer together with the flag bits 0xc0 of its
// flag byte (reflection probe usage 3); a draw without one leaves both alone.
TEST_F(GraphicsBindingsTest, QueuedMeshDrawsKeepTheirProbeAnchorWithItsFlagBits)
{
    RendererRegistry* previous = GetRendererRegistryPtr();
    RendererRegistry registry;
    SetRendererRegistry(&registry);
    Material* material =
        static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ManagedClassPtr probe = GraphicsProbeClass();
    ASSERT_NE(nullptr, probe);
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "AnchoredDraw");
    call.SetLogExceptions(false);
    call.AddObject(scripting::GetManagedWrapper(material));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    ASSERT_EQ(nullptr, exception);

    IntermediateNodeList& list = registry.GetIntermediateList();
    ASSERT_EQ(list.nodes.size(), 2u);
    auto* anchored = static_cast<MeshIntermediateRenderer*>(list.nodes[0].renderer);
    auto* plain = static_cast<MeshIntermediateRenderer*>(list.nodes[1].renderer);
    EXPECT_EQ(std::to_string(anchored->GetRendererDataInternal().probeAnchor), result.c_str());
    EXPECT_NE(0, anchored->GetRendererDataInternal().probeAnchor);
    EXPECT_EQ(0xc0, anchored->GetRendererDataInternal().flags & 0xc0);
    EXPECT_EQ(0, plain->GetRendererDataInternal().probeAnchor);
    EXPECT_EQ(plain->GetReflectionProbeUsage() << 6, plain->GetRendererDataInternal().flags & 0xc0);
    EXPECT_NE(3, plain->GetReflectionProbeUsage());

    registry.Clear();
    SetRendererRegistry(previous);
    DestroyObjectImmediate(material);
}

// The quality calls without levels read 0 and store nothing (the device's queue still
// answers); with the default levels the choice is clamped into the list and kept as the
// preference, and the setters apply the levels' rules.
TEST_F(GraphicsBindingsTest, QualityLevelsClampTheChoiceAndTheirFields)
{
    GameManagerTable& managers = GetManagerContext();
    Object* const previous = managers.GetManagerOrNull(kManagerQualitySettings);
    managers.SetManager(kManagerQualitySettings, nullptr);
    EXPECT_EQ("0 0 | 0 0 0 0  | 10 -1 | 0 0 | 10,0,3 0,0,0", CallGraphicsProbe("Quality"));
    Object* quality =
        Object::Produce(&QualitySettings::s_TypeRecord, &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    quality->Reset();
    managers.SetManager(kManagerQualitySettings, quality);
    EXPECT_EQ("5 6 | 0 5 4 5 Very Low,Low,Medium,High,Very High,Ultra | 10 -1 | 2 2 | 10,0,3 10,0,3", CallGraphicsProbe("Quality"));
    EXPECT_EQ(5, PlayerPrefs::GetInt("QuarnGraphicsQuality", -1));
    managers.SetManager(kManagerQualitySettings, previous);
    DeleteObject(quality);
}

// The per-name quality fields: without levels they read 0 and store nothing; with the
// default levels each setter clamps as its field's rule says, and the setters that run
// the consistency pass bring every field of the level back into range.
TEST_F(GraphicsBindingsTest, QualityFieldsOfThePerNameFileClampAndRunTheConsistencyPass)
{
    GameManagerTable& managers = GetManagerContext();
    Object* const previous = managers.GetManagerOrNull(kManagerQualitySettings);
    managers.SetManager(kManagerQualitySettings, nullptr);
    EXPECT_EQ("0 0 0 0 0 0 0 0 0 0 | 0 0 0 0 False 0", CallGraphicsProbe("QualityFields"));
    Object* quality =
        Object::Produce(&QualitySettings::s_TypeRecord, &QualitySettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    quality->Reset();
    managers.SetManager(kManagerQualitySettings, quality);
    EXPECT_EQ("2 2 4 8 10 2 0 1 0 1000 | 1 512 100 0 True 7", CallGraphicsProbe("QualityFields"));
    managers.SetManager(kManagerQualitySettings, previous);
    DeleteObject(quality);
}

// The scene's render settings: values stored as given until a reflection setter runs the
// consistency pass (resolution to the nearest power of two in 16..2048, a tie up; bounces
// 1..5; fog density and halo strength 0..1; the fog end past its start); the ambient
// probe kept within its tolerance; a flat grey ambient gives rendering a probe of only
// constant terms, the colour in linear terms.
TEST_F(GraphicsBindingsTest, RenderSettingsStoreClampOnConsistencyAndDeriveTheAmbientProbe)
{
    // A fresh scene settings object in the slot for the test.
    Object* const saved = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
    auto* settings = static_cast<RenderSettings*>(
        Object::Produce(&RenderSettings::s_TypeRecord, &RenderSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    settings->Reset();
    GetManagerContext().SetManager(kManagerRenderSettings, settings);
    EXPECT_EQ("128 128 64 2048 16 1024 16 | 1500 -200 20000 1 1000 0 50010 5 | 750 True 1 1000 True True | True True | 214 214 0",
        CallGraphicsProbe("RenderSettingsCases"));
    GetManagerContext().SetManager(kManagerRenderSettings, saved);
    DestroyObjectImmediate(settings);
}

namespace
{
std::vector<int32_t> s_HandedReflections;
void RecordDefaultReflection(int32_t texture, float) { s_HandedReflections.push_back(texture); }
bool SkyOfTwo(int32_t, SphericalHarmonicsL2& probe)
{
    probe[0] = 2.0f;
    return true;
}
} // namespace

// A script's new skybox lights the scene at once: its ambient probe replaces the stored
// one. Without a skybox the default reflection (the custom cubemap in the custom mode)
// goes to the reflection probes again.
TEST_F(GraphicsBindingsTest, ASkyboxFromAScriptRecomputesTheAmbientOrHandsOverTheDefaultReflection)
{
    Object* const saved = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
    auto* settings = static_cast<RenderSettings*>(
        Object::Produce(&RenderSettings::s_TypeRecord, &RenderSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    settings->Reset();
    settings->m_CustomReflection = 55;
    GetManagerContext().SetManager(kManagerRenderSettings, settings);
    auto* sky = static_cast<Material*>(
        Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    const RenderSettingsDefaultReflectionSink previousSink = GetRenderSettingsDefaultReflectionSink();
    const SkyboxAmbientProbeComputer previousComputer = GetSkyboxAmbientProbeComputer();
    SetRenderSettingsDefaultReflectionSink(RecordDefaultReflection);
    SetSkyboxAmbientProbeComputer(SkyOfTwo);
    s_HandedReflections.clear();

    ManagedClassPtr probe = GraphicsProbeClass();
    ASSERT_NE(nullptr, probe);
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "SkyboxChanges");
    call.SetLogExceptions(false);
    call.AddObject(scripting::GetManagedWrapper(sky));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    EXPECT_EQ(nullptr, exception);
    EXPECT_STREQ("2000 True", result.c_str()) << "the skybox's ambient probe";
    // Once for the mode, once more for the skybox going.
    EXPECT_EQ((std::vector<int32_t>{0, 55, 55}), s_HandedReflections);

    SetSkyboxAmbientProbeComputer(previousComputer);
    SetRenderSettingsDefaultReflectionSink(previousSink);
    GetManagerContext().SetManager(kManagerRenderSettings, saved);
    DestroyObjectImmediate(sky);
    DestroyObjectImmediate(settings);
}

// A script's reset of the scene's render settings applies the defaults as loading
// does: the fog that rendering uses goes off with the record's.
TEST_F(GraphicsBindingsTest, RenderSettingsResetAppliesTheDefaultsToRendering)
{
    Object* const saved = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
    auto* settings = static_cast<RenderSettings*>(
        Object::Produce(&RenderSettings::s_TypeRecord, &RenderSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    settings->Reset();
    GetManagerContext().SetManager(kManagerRenderSettings, settings);
    int fogStart = -1;
    ASSERT_TRUE(FindBuiltinVector("quarn_FogStart", &fogStart));
    EXPECT_EQ("False 0", CallGraphicsProbe("ResetRenderSettings"));
    // Without fog the start is pushed out of every view.
    EXPECT_EQ(10000.0f, m_Device.GetBuiltinParamValues().vectors[fogStart][0]);
    GetManagerContext().SetManager(kManagerRenderSettings, saved);
    DestroyObjectImmediate(settings);
}

// A renderer asked for the probes it blends with a list of an earlier answer: the list
// holds this answer only, also when the renderer blends none.
TEST_F(GraphicsBindingsTest, ClosestReflectionProbesReplaceTheListsEarlierContents)
{
    EXPECT_EQ("0 0", CallGraphicsProbe("ClosestProbesWithoutBlending"));
}

// A renderer's settings from scripts: the sorting order keeps its low 16 bits as a
// signed value, the group order its low 12 bits beside the group id; an unknown layer
// id and a lightmap index past the range are logged (the index then reads -1, as 65535
// does silently); setting slot 0 keeps the slots there are or makes one; a renderer in
// a static batch warns that its lightmap scale and offset are burnt in.
TEST_F(GraphicsBindingsTest, RendererSettingsCutTheirFieldsAndLogTheirRanges)
{
    CapturedLog log;
    EXPECT_EQ("True 0 1 3 | -25536 904 7 0 1 3 False | -1 -1 3 False True 20 True 1 | NullReferenceException", CallGraphicsProbe("RendererSettings"));
    EXPECT_EQ(1u, log.Count("Lightmap index must be less than 65535")) << log.Text();
    EXPECT_EQ(1u, log.Count("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list).")) << log.Text();
    EXPECT_EQ(1u, log.Count("is a part of a static batch. Setting the lightmap scale and offset will not affect the rendering.")) << log.Text();
}

// The occlusion boxes and portals, lens flares, projectors and skyboxes from scripts:
// values as stored, but a projector's shape setters run its consistency check (near at
// least 0.01 and far past it in perspective, an orthographic far moved 0.01 past near,
// no zero field of view or aspect); a skybox material that is gone reads null.
TEST_F(GraphicsBindingsTest, OcclusionFlareProjectorAndSkyboxComponents)
{
    EXPECT_EQ("3 -4 True False | 10 3 0 True -2 0 5 | 100 100 60 True 10 20 True True 5010 -1 | True True True | NullReferenceException",
        CallGraphicsProbe("EffectComponents"));
    Skybox* sky = static_cast<Skybox*>(Object::Produce(&Skybox::s_TypeRecord, &Skybox::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    Material* material =
        static_cast<Material*>(Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    sky->SetMaterial(material);
    EXPECT_EQ(material, sky->GetMaterial());
    const int32_t id = material->GetInstanceID();
    DeleteObject(material);
    EXPECT_EQ(id, sky->GetMaterialInstanceID());
    EXPECT_EQ(nullptr, sky->GetMaterial());
    DeleteObject(sky);
}

namespace
{
class GraphicsBindingScreen final : public ScreenManager
{
public:
    int32_t GetWidth() const override { return 64; }
    int32_t GetHeight() const override { return 48; }
    void GetResolutions(dynamic_array<Resolution>& out) const override
    {
        out.clear();
        out.push_back(Resolution{640, 480, 60});
        out.push_back(Resolution{800, 600, 75});
    }
};
} // namespace

// The screen's mode and list; full-screen changes are requests compared with the pending
// one, keeping its other parts, and the state itself changes only when applied.
TEST_F(GraphicsBindingsTest, ScreenRequestsWaitForTheScreenManager)
{
    SetScreenManager(nullptr);
    EXPECT_EQ("0x0@0 0 False | False", CallGraphicsProbe("Screens"));
    GraphicsBindingScreen* screen = new GraphicsBindingScreen();
    SetScreenManager(screen);
    EXPECT_EQ("64x48@0 2 False | 640x480@60 800x600@75 False", CallGraphicsProbe("Screens"));
    struct Step
    {
        const char* method;
        int argument;
        ScreenManager::PendingRequest pending;
    };
    const Step steps[] = {
        {"RequestFullScreen", 0, {-1, -1, -1, -1}},
        {"RequestFullScreen", 1, {-1, -1, 1, -1}},
        {"RequestResolution", 320, {320, 48, 0, 30}},
        {"RequestFullScreen", 0, {320, 48, 0, 30}},
        {"RequestFullScreen", 1, {320, 48, 1, 30}},
    };
    for (const Step& step : steps)
    {
        EXPECT_EQ("", CallGraphicsProbe(step.method, &step.argument)) << step.method << " " << step.argument;
        const ScreenManager::PendingRequest& pending = screen->GetPendingRequest();
        EXPECT_EQ(step.pending.width, pending.width) << step.method << " " << step.argument;
        EXPECT_EQ(step.pending.height, pending.height);
        EXPECT_EQ(step.pending.fullScreen, pending.fullScreen) << step.method << " " << step.argument;
        EXPECT_EQ(step.pending.refreshRate, pending.refreshRate);
    }
    EXPECT_FALSE(screen->IsFullScreen());
    SetScreenManager(nullptr);
}

// Positions are copied as far as the array and the line go (a short array logs), nulls
// are refused with their messages, and the gradient and curve travel as copies.
TEST_F(GraphicsBindingsTest, LinePositionsGradientsAndCurvesThroughScripts)
{
    LineRenderer* lines[2];
    for (LineRenderer*& line : lines)
        line = static_cast<LineRenderer*>(
            AddComponent(*CreateGameObjectWithComponents("line", "Transform", nullptr), &LineRenderer::s_TypeRecord, nullptr, nullptr));
    lines[0]->GetWritableParameters().colorGradient.SetColorKeyCount(3);
    lines[1]->GetWritableParameters().colorGradient.SetColorKeyCount(2);
    ManagedClassPtr probe = GraphicsProbeClass();
    ASSERT_NE(nullptr, probe);
    CapturedLog log;
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "Lines");
    call.SetLogExceptions(false);
    call.AddObject(scripting::GetManagedWrapper(lines[0]));
    call.AddObject(scripting::GetManagedWrapper(lines[1]));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    ASSERT_EQ(nullptr, exception);
    EXPECT_STREQ("ArgumentException:positions is null | ArgumentException:positions is null | 1 2 10,20,30 40,50,60 0,0,0 | "
                 "NullReferenceException:Setting a NULL colorGradient is not valid | NullReferenceException:Setting a NULL widthCurve is not "
                 "valid | True | 1 NullReferenceException:Setting a NULL colorGradient is not valid NullReferenceException:Setting a NULL "
                 "widthCurve is not valid",
        result.c_str());
    EXPECT_EQ(1u, log.Count("LineRenderer.GetPositions array is too small!")) << log.Text();
    EXPECT_EQ(2, lines[0]->GetPositionCount());
    const AnimationCurve& curve = lines[0]->GetParameters().widthCurve;
    ASSERT_EQ(3, curve.GetKeyCount());
    EXPECT_EQ(8.0f, curve.GetKey(2).value);
    EXPECT_EQ(3, lines[1]->GetParameters().colorGradient.GetColorKeyCount());
    for (LineRenderer* line : lines)
        DestroyObjectImmediate(line->GetGameObjectPtr());
}

TEST_F(GraphicsBindingsTest, StripSkinnedAndBillboardPropertiesReachTheirRenderers)
{
    CapturedLog log;
    EXPECT_EQ("3 10,20,30 0,0,0 | 10 20 128,10,0 | True 500 | 70 True 0 0,0,0 | 0 2 trail True 10,20,30 "
              "NullReferenceException:The mesh to bake into is null | 20 3 10 2 0 True ArgumentNullException:Value cannot be null.\nParameter name: indices "
              "NullReferenceException: 3 10 2 40 ArgumentException:list is null",
        CallGraphicsProbe("StripsAndSkins"));
    EXPECT_EQ(1u, log.Count("LineRenderer.GetPosition index out of bounds!")) << log.Text();
    EXPECT_EQ(1u, log.Count("TrailRenderer.GetPosition index out of bounds!")) << log.Text();
    EXPECT_EQ(1u, log.Count("Array index (0) is out of bounds (size=0)")) << log.Text();
}

TEST_F(GraphicsBindingsTest, BonesResolveWhenReadAndANullArrayClearsThem)
{
    EXPECT_EQ("3 hip True knee | 3 hip True | 0", CallGraphicsProbe("Bones"));
}

namespace
{
class GraphicsBindingGI final : public RealtimeGIManager
{
public:
    FalloffRecord* GetLightFalloffTable() override { return nullptr; }
};
} // namespace

// Without realtime GI nothing is checked; with it the renderer must be live.
TEST_F(GraphicsBindingsTest, GIMaterialUpdatesCheckTheRendererOnlyWithRealtimeGI)
{
    RealtimeGIManager* const previous = GetRealtimeGIManager();
    SetRealtimeGIManager(nullptr);
    EXPECT_EQ("none", CallGraphicsProbe("GIMaterials"));
    GraphicsBindingGI gi;
    SetRealtimeGIManager(&gi);
    EXPECT_EQ("NullReferenceException:", CallGraphicsProbe("GIMaterials"));
    SetRealtimeGIManager(previous);
}

TEST_F(GraphicsBindingsTest, CullingGroupsCheckTheirIndexesAndEndWithDispose)
{
    CapturedLog log;
    EXPECT_EQ("True False False 0 | IndexOutOfRangeException:Sphere index is out of range. | IndexOutOfRangeException:Sphere index is out "
              "of range. | 1 5 -1 6 0 | IndexOutOfRangeException:firstIndex must not be negative. | 5 True | NullReferenceException:GetRef "
              "NullReferenceException:GetRef",
        CallGraphicsProbe("Culling"));
    EXPECT_EQ(1u, log.Count("Bounding sphere count must be less or equal to the bounding sphere array.")) << log.Text();
    EXPECT_EQ(1u, log.Count("CullingGroup index is out of bounds")) << log.Text();
    EXPECT_EQ(1u, log.Count("CullingGroup bounding distances must be sorted in ascending order.")) << log.Text();
}

// The finaliser's report comes from another thread: the group leaves the manager only
// when the main thread frees the queued groups.
TEST_F(GraphicsBindingsTest, AGroupTheFinaliserReportsIsFreedOnTheMainThread)
{
    CullingGroupManager* manager = GetCullingGroupManagerPtr();
    ASSERT_NE(nullptr, manager);
    const size_t before = manager->GetGroupCount();
    CapturedLog log;
    EXPECT_EQ("NullReferenceException:GetRef", CallGraphicsProbe("CullingFinalizer"));
    EXPECT_EQ(1u, log.Count("Culling group was not disposed. You have to call Dispose explicitly from the main thread. This will likely "
                            "result in a crash."))
        << log.Text();
    EXPECT_EQ(before + 1, manager->GetGroupCount());
    manager->FreeQueuedGroups();
    EXPECT_EQ(before, manager->GetGroupCount());
}

// The answers are empty with the manager as without it.
TEST_F(GraphicsBindingsTest, FrameTimingsAreEmptyAndTheScaleFactorsStayWhole)
{
    const bool made = GetFrameTimingManager() == nullptr;
    const std::string empty = "0 0 7 True 0 0 | True True";
    if (made)
    {
        EXPECT_EQ(empty, CallGraphicsProbe("Timings"));
        CreateFrameTimingManager();
    }
    EXPECT_EQ(empty, CallGraphicsProbe("Timings"));
    if (made)
        DestroyFrameTimingManager();
}

namespace
{
// A platform screen with its own density, sleep timeout and safe area.
class PlatformAnswersScreen final : public ScreenManager
{
public:
    int32_t GetWidth() const override { return 64; }
    int32_t GetHeight() const override { return 48; }
    float GetDPI() const override { return 96.0f; }
    int32_t GetSleepTimeout() const override { return sleepTimeout; }
    void SetSleepTimeout(int32_t timeout) override { sleepTimeout = timeout; }
    Rectf GetSafeArea() const override { return Rectf{4.0f, 2.0f, 56.0f, 44.0f}; }
    int32_t sleepTimeout = 30;
};

void* ScreenCall(const char* name)
{
    for (const auto& [registered, function] : RecordRegistrations(RegisterGLBindings))
        if (registered == name)
            return const_cast<void*>(function);
    return nullptr;
}
} // namespace

// The screen calls ask the screen manager, whose platform may answer other than the base.
TEST(ScreenBindings, DensitySleepTimeoutAndSafeAreaComeFromTheScreenManager)
{
    ASSERT_TRUE(EnsureTestRuntime());
    const auto getDpi = reinterpret_cast<float (*)()>(ScreenCall("QuarnEngine.Screen::get_dpi"));
    const auto getSleep = reinterpret_cast<int32_t (*)()>(ScreenCall("QuarnEngine.Screen::get_sleepTimeout"));
    const auto setSleep = reinterpret_cast<void (*)(int32_t)>(ScreenCall("QuarnEngine.Screen::set_sleepTimeout"));
    const auto getSafeArea = reinterpret_cast<void (*)(Rectf*)>(ScreenCall("QuarnEngine.Screen::get_safeArea_Injected"));
    ASSERT_TRUE(getDpi != nullptr && getSleep != nullptr && setSleep != nullptr && getSafeArea != nullptr);

    // Without a screen manager: the base answers.
    SetScreenManager(nullptr);
    EXPECT_EQ(getDpi(), 0.0f);
    EXPECT_EQ(getSleep(), -1);
    setSleep(5);
    Rectf area{1.0f, 1.0f, 1.0f, 1.0f};
    getSafeArea(&area);
    EXPECT_EQ(area.x, 0.0f);
    EXPECT_EQ(area.width, 0.0f);

    PlatformAnswersScreen* screen = new PlatformAnswersScreen();
    SetScreenManager(screen);
    EXPECT_EQ(getDpi(), 96.0f);
    EXPECT_EQ(getSleep(), 30);
    setSleep(-2);
    EXPECT_EQ(screen->sleepTimeout, -2);
    getSafeArea(&area);
    EXPECT_EQ(area.x, 4.0f);
    EXPECT_EQ(area.y, 2.0f);
    EXPECT_EQ(area.width, 56.0f);
    EXPECT_EQ(area.height, 44.0f);
    SetScreenManager(nullptr);
}
