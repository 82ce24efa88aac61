/*
 * Checks how forward rendering turns shadowed lights into shadow maps, shader built-in values and
 * keywords. The plain tests call the set-up functions directly on structs filled by hand. Most
 * fixture tests cull a small scene, create a camera render loop on the cull results, set it up,
 * build its object lists, run the forward loop and release the handle, in that order and while the
 * cull results still exist. A null device records the draws together with the shadow offsets in
 * force at that moment, so a non-zero offset is the sign that a light's shadow set-up came before
 * the draw. Device, pass context and graphics capabilities are shared state, so cases reset the
 * built-in values between renders and the fixture puts the rest back.
 */
#include "Runtime/cameras/ForwardLightShadows.h"

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/ForwardShaderRenderLoop.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/ShadowCache.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ShadowMapJob.h"
#include "Runtime/cameras/tests/CameraXRTestSupport.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/JobQueue.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// Built-in indices these tests read.
constexpr int32_t kTestLightPositionRange = 42;
constexpr int32_t kTestLightProjectionParams = 43;
// Gets the same four fade values as the light shadow data vector; the first test checks both in
// one loop.
constexpr int32_t kTestLightmapFade = 45;
// The first of four consecutive vectors, one per sampling offset, which the tests reach by adding
// 0 to 3.
constexpr int32_t kTestShadowOffsets0 = 48;
constexpr int32_t kTestLightShadowData = 52;

// Returns the enabled shadow keywords in the fixed order of the list below, so that a result can
// be compared with an expected vector by plain equality. Other keywords of the context are
// ignored.
std::vector<int> ShadowKeywordsOn(const ShaderPassContext& context)
{
    std::vector<int> on;
    for (int k : {kKeywordShadowsDepth, kKeywordShadowsScreen, kKeywordShadowsCube, kKeywordShadowsSoft})
        if (context.keywords.IsEnabled(k))
            on.push_back(k);
    return on;
}
} // namespace

TEST(ForwardLightShadowsTest, APointLightsBuiltinsCarryItsRangeProjectionFadeAndHalfTexelOffsets)
{
    ShaderPassContext context(kMemTempAlloc);
    BuiltinShaderParamValues builtins;
    builtins.Reset();
    SharedLightData light;
    light.m_Type = kLightPoint;
    light.m_Range = 10.0f;
    light.m_Shadows.m_Bias = 0.05f;
    light.m_Shadows.m_NearPlane = 0.2f;
    light.m_Shadows.m_Strength = 0.75f;
    light.localToWorld.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
    TextureInfo map;
    map.textureID = 7;
    // Width and height differ so that swapped axes would show: half a texel is 0.5 / 512 = 1/1024
    // across and 0.5 / 256 = 1/512 down.
    map.width = 512.0f;
    map.height = 256.0f;
    ForwardShadowSetup setup;
    setup.cameraFar = 100.0f;
    setup.shadowDistance = 40.0f;
    setup.fadeRadius = 40.0f;
    Matrix4x4f worldToShadow = Matrix4x4f::identity;
    // Marks the otherwise plain identity matrix, so that the check below can tell that this very
    // matrix reached the built-ins.
    worldToShadow.Get(0, 3) = 5.0f;
    EXPECT_TRUE(SetForwardLightShadowBuiltins(setup, light, map, worldToShadow, builtins, context));

    EXPECT_EQ(builtins.matrices[6].Get(0, 3), 5.0f);
    const float* position = builtins.vectors[kTestLightPositionRange];
    // The fourth component is one over the range: 1 / 10 = 0.1.
    EXPECT_EQ((std::vector<float>{position[0], position[1], position[2], position[3]}), (std::vector<float>{1.0f, 2.0f, 3.0f, 0.1f}));
    // f = 10.1; n = max(min(0.1, 0.1), 0.2) = 0.2.
    const float* projection = builtins.vectors[kTestLightProjectionParams];
    // With x and y as the first two values, -x + y / d turns a distance d into a depth: 0 at d = n
    // = 0.2 and 1 at d = f = 10.1.
    EXPECT_FLOAT_EQ(projection[0], 10.1f / (0.2f - 10.1f));
    EXPECT_FLOAT_EQ(projection[1], 0.2f * 10.1f / (0.2f - 10.1f));
    // The light's bias goes through unchanged.
    EXPECT_FLOAT_EQ(projection[2], 0.05f);
    EXPECT_FLOAT_EQ(projection[3], 0.97f);
    // The fade runs over the last fifth of the radius, in both places.
    for (int32_t index : {kTestLightmapFade, kTestLightShadowData})
    {
        const float* fade = builtins.vectors[index];
        // One minus the strength: 1 - 0.75.
        EXPECT_FLOAT_EQ(fade[0], 0.25f);
        // The camera's far distance over 40. Shadow distance and fade radius are both 40 here, so
        // this value does not tell which of the two is the divisor.
        EXPECT_FLOAT_EQ(fade[1], 100.0f / 40.0f);
        // Scale and offset of a linear fade: d / 8 - 4 is 0 at d = 32 and 1 at d = 40.
        EXPECT_FLOAT_EQ(fade[2], 1.0f / 8.0f);
        EXPECT_FLOAT_EQ(fade[3], -32.0f / 8.0f);
    }
    // The order is x first, then y: both negative, x positive, y positive, both positive. Code
    // that reads the offsets by index relies on it.
    const float expected[4][2] = {{-1.0f / 1024, -1.0f / 512}, {1.0f / 1024, -1.0f / 512}, {-1.0f / 1024, 1.0f / 512}, {1.0f / 1024, 1.0f / 512}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(builtins.vectors[kTestShadowOffsets0 + i][0], expected[i][0]) << i;
        EXPECT_FLOAT_EQ(builtins.vectors[kTestShadowOffsets0 + i][1], expected[i][1]) << i;
    }

    // A spot light leaves the point-light values alone.
    BuiltinShaderParamValues spotBuiltins;
    // A separate, reset set is needed here. The first one still holds the point light's values,
    // and a write left out for the spot light could not be told from them.
    spotBuiltins.Reset();
    light.m_Type = kLightSpot;
    SetForwardLightShadowBuiltins(setup, light, map, worldToShadow, spotBuiltins, context);
    // Zero is what the reset left, so the vector was not written for this light type.
    EXPECT_EQ(spotBuiltins.vectors[kTestLightPositionRange][3], 0.0f);
    EXPECT_EQ(spotBuiltins.vectors[kTestLightProjectionParams][3], 0.0f);
}

TEST(ForwardLightShadowsTest, AnEntryWithoutATextureTurnsTheShadowKeywordsOffAndOneWithATextureSetsThoseOfItsLight)
{
    struct Case
    {
        const char* what;
        int32_t lightType;
        // Both the expected return value and, with the keyword list, the expected state of the
        // context.
        int32_t textureID;
        bool screenSpace;
        bool on;
        std::vector<int> keywords;
    };
    const Case cases[] = {
        {"no texture", kLightSpot, 0, false, false, {}},
        {"spot", kLightSpot, 3, false, true, {kKeywordShadowsDepth}},
        {"point", kLightPoint, 3, false, true, {kKeywordShadowsCube}},
        {"collected directional", kLightDirectional, 3, true, true, {kKeywordShadowsScreen}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShaderPassContext context(kMemTempAlloc);
        // What an earlier light left on.
        context.keywords.Enable(kKeywordShadowsCube);
        // The lights of these cases cast hard shadows, so the soft keyword has to be gone in all
        // of them, and the cube keyword in all but the point case. Turning on the right keyword
        // without turning the others off would fail.
        context.keywords.Enable(kKeywordShadowsSoft);
        BuiltinShaderParamValues builtins;
        builtins.Reset();
        SharedLightData light;
        light.m_Type = c.lightType;
        light.m_Shadows.m_Type = kLightShadowsHard;
        ForwardShadowedLight entry;
        entry.shadowTexture.textureID = c.textureID;
        // The size is set in the case without a texture too, so that there the texture ID alone
        // makes the difference.
        entry.shadowTexture.width = entry.shadowTexture.height = 64.0f;
        ForwardShadowSetup setup;
        setup.shadowDistance = setup.fadeRadius = 10.0f;
        EXPECT_EQ(SetupForwardLightShadows(entry, setup, light, c.screenSpace, builtins, context), c.on);
        EXPECT_EQ(ShadowKeywordsOn(context), c.keywords);
    }
}

TEST(ForwardLightShadowsTest, ReceiversGrowOneEntryPerLightAndLocalLightsBeyondTheShadowDistanceGetNone)
{
    // The camera at the origin looks along +z (view depth -z); shadow distance 20.
    Matrix4x4f worldToCamera = Matrix4x4f::identity;
    worldToCamera.Get(2, 2) = -1.0f;
    struct Case
    {
        const char* what;
        int32_t type;
        float z;
        float range;
        size_t entries;
    };
    // A local light counts by the near end of its range: 24 - 5 = 19 lies within the distance of
    // 20, while 30 - 5 = 25 and 26 - 5 = 21 lie beyond it. The directional light gets its entry at
    // depth 500 with a range of 1, so neither number plays a part for it.
    const Case cases[] = {
        {"directional, far away", kLightDirectional, 500.0f, 1.0f, 1},
        {"point reaching the distance", kLightPoint, 24.0f, 5.0f, 1},
        {"point wholly beyond it", kLightPoint, 30.0f, 5.0f, 0},
        {"spot wholly beyond it", kLightSpot, 26.0f, 5.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ActiveLight light;
        light.lightType = c.type;
        light.position = Vector3f(0.0f, 0.0f, c.z);
        light.range = c.range;
        dynamic_array<ForwardShadowedLight> lights(kMemTempAlloc);
        // Centre and half size: this box runs from (-1, -1, 4) to (1, 1, 6).
        AddShadowedLightReceiver(AABB(Vector3f(0, 0, 5), Vector3f(1, 1, 1)), light, worldToCamera, lights, 20.0f);
        ASSERT_EQ(lights.size(), c.entries);
        // Without an entry there is no lights[0] for the checks below to read.
        if (c.entries == 0)
            continue;
        // The second receiver spans 3 to 5 in x and must widen the light's existing entry rather
        // than add another. The union runs from -1 to 5 in x and stays as it was in y and z.
        AddShadowedLightReceiver(AABB(Vector3f(4, 0, 5), Vector3f(1, 1, 1)), light, worldToCamera, lights, 20.0f);
        ASSERT_EQ(lights.size(), 1u) << "one entry per light";
        // The entry points at the caller's light and holds no copy of it, so the light has to
        // outlive the list.
        EXPECT_EQ(lights[0].light, &light);
        EXPECT_EQ(lights[0].receivers.min, Vector3f(-1, -1, 4));
        EXPECT_EQ(lights[0].receivers.max, Vector3f(5, 1, 6));
        // Collecting receivers only notes the light and its bounds. The map job and the texture
        // are still unset at this stage.
        EXPECT_EQ(lights[0].job, nullptr);
        EXPECT_EQ(lights[0].shadowTexture.textureID, 0);
    }
}

namespace
{
// What each draw saw of the first shadow offset: set only by a light's shadow set-up.
class ForwardShadowDrawDevice : public NullGfxDevice
{
public:
    // Reads the built-in values at the moment of the draw, because a later set-up may overwrite
    // them before the test looks. The geometry arguments do not matter here.
    void DrawBuffersImpl(GfxBuffer*, uint32_t, const VertexStreamSource*, int, const DrawBuffersRange*, int, VertexDeclaration*, uint32_t) override
    {
        // These values belong to the device and outlast a render, so the tests reset them between
        // cases. Otherwise an unshadowed draw could show the offsets of an earlier case.
        const float* offsets = GetBuiltinParamValues().vectors[kTestShadowOffsets0];
        draws.push_back({offsets[0], offsets[1]});
        steps.push_back("draw");
    }
    // Arguments are dropped; what counts is where the clear falls among the other steps.
    void Clear(uint32_t, const ColorRGBAf&, float, uint32_t) override { steps.push_back("clear"); }
    void ResetActiveRenderSurfaceState() override { steps.push_back("reset"); }
    // Clears, surface state resets and draws, in order.
    std::vector<std::string> steps;
    struct Draw
    {
        float offsetX;
        float offsetY;
    };
    // One entry per draw, caster draws into a shadow map included, in the order issued. Tests
    // empty it right before a render.
    std::vector<Draw> draws;
};

// A base pass, an additive pass that takes local shadows and a shadow-caster pass.
Shader* BuildForwardShadowTestShader()
{
    // Built in memory by filling the parsed form directly, with no asset behind it. The caller
    // owns the result and destroys it.
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    SerializedShader& form = shader->GetOrCreateParsedForm();
    form.m_Name = "Test/ShadowedLit";
    SerializedSubShader sub;
    for (const char* lightMode : {"ForwardBase", "ForwardAdd", "ShadowCaster"})
    {
        SerializedPass pass;
        for (int stage : {int(kPassProgramVertex), int(kPassProgramFragment)})
        {
            // The mask has one bit for each stage with a program, so it is set together with the
            // entry in m_Programs. With both stages, each pass ends up with two bits.
            pass.m_ProgramMask |= 1u << stage;
            SerializedSubProgram program;
            const uint8_t code[] = {'c', 'o', 'd', 'e'};
            program.m_ProgramCode.assign(code, code + sizeof(code));
            program.m_Channels.m_SourceMap = 0xFF;
            pass.m_Programs[stage].m_SubPrograms.push_back(program);
        }
        // Tag names and values are both stored as IDs, so the strings go through the same lookup
        // on either side.
        pass.m_State.m_Tags.tags[GetShaderTagID(EngineString("LightMode"))] = GetShaderTagID(EngineString(lightMode));
        // The base pass goes without this tag and still samples the main light's map in the tests
        // below. The tag concerns local lights, whose shadows are sampled in the additive pass.
        if (std::string(lightMode) == "ForwardAdd")
            pass.m_State.m_Tags.tags[GetShaderTagID(EngineString("ShadowSupport"))] = GetShaderTagID(EngineString("true"));
        sub.m_Passes.push_back(pass);
    }
    form.m_SubShaders.push_back(sub);
    // The form has to be complete before these two steps, as the shader has no other source for
    // its passes. The load-thread step comes first.
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    return shader;
}

// Sets up what a forward render needs: the recording device, a render buffer pool, shadow-capable
// graphics caps, the quality and graphics managers, and one shader, material and mesh to build
// objects from. Objects made through Add are destroyed at tear-down, so a test that destroys one
// earlier has to take it out of m_Objects first.
class ForwardLightShadowsLoopTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        // Both registrations get the same recording device, so draws and built-in values end up in
        // one object whichever of the two the rendering code asks for.
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        // The default pass context is global and may already exist. It is created only if there is
        // none, and the flag keeps TearDown from destroying one that this fixture did not make.
        if (GetDefaultPassContextPtr() == nullptr)
        {
            CreateGlobalShaderPassContext();
            m_OwnsPassContext = true;
        }
        CreateRenderBufferManager();
        GraphicsCaps& caps = GetGraphicsCaps();
        // The capabilities are global too, so the old ones are saved before they are changed and
        // written back in TearDown.
        m_OldCaps = caps;
        // With formats, shadow targets, shadow sampling and large sizes all switched on, no
        // capability stands in the way of a shadow map. Whether one is rendered then depends on
        // the case being tested.
        caps.supportsRenderTextureFormat[kShadowMapFormatNativeShadowMap] = true;
        caps.supportsRenderTextureFormat[kShadowMapFormatDepth] = true;
        caps.hasShadowMapTargets = true;
        caps.hasShadowMapSampling = true;
        caps.shadowSupportLevel = 2;
        caps.hasRenderToCubemap = true;
        caps.maxRenderTextureSize = 8192;
        caps.maxCubeMapSize = 8192;
        quality = NewTestObject<QualitySettings>();
        quality->Reset();
        // The same values go into all levels, so it does not matter which one is active. The
        // shadow distance of 20 covers the scene, where the camera stands about 10 units from the
        // object.
        for (QualitySetting& level : quality->GetLevelsForWriting())
        {
            level.shadows = 1;
            // With one cascade, the main light's map takes a single draw for a single caster. The
            // draw counts expected below build on that.
            level.shadowCascades = 1;
            level.shadowDistance = 20.0f;
            level.shadowResolution = 0;
            level.pixelLightCount = 4;
        }
        GetManagerContext().SetManager(kManagerQualitySettings, quality);
        graphics = NewTestObject<GraphicsSettings>();
        GetManagerContext().SetManager(kManagerGraphicsSettings, graphics);
        shader = BuildForwardShadowTestShader();
        material = NewTestObject<Material>();
        material->SetShader(shader);
        mesh = NewTestObject<Mesh>();
        // The third vertex is raised in both y and z, so the triangle has an extent seen from the
        // camera along z as well as from the lights along y.
        const Vector3f positions[3] = {Vector3f(-0.5f, 0, 0), Vector3f(0.5f, 0, 0), Vector3f(0, 0.5f, 0.5f)};
        mesh->SetVertices(positions, 3);
        const uint32_t indices[3] = {0, 1, 2};
        mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    }
    // Takes things down from the users to what they use: scene objects before the mesh, material
    // and shader they refer to, and the pool and pass context while the device is still
    // registered.
    void TearDown() override
    {
        for (GameObject* gameObject : m_Objects)
            DestroyObjectImmediate(gameObject);
        DestroyObjectImmediate(mesh);
        DestroyObjectImmediate(material);
        DestroyObjectImmediate(shader);
        // The managers leave the table before they are destroyed, so that a lookup in between
        // cannot return a dead one.
        GetManagerContext().SetManager(kManagerQualitySettings, nullptr);
        GetManagerContext().SetManager(kManagerGraphicsSettings, nullptr);
        DestroyObjectImmediate(quality);
        DestroyObjectImmediate(graphics);
        DestroyRenderBufferManager();
        GetGraphicsCaps() = m_OldCaps;
        if (m_OwnsPassContext)
            DestroyGlobalShaderPassContext();
        // The device is a member of the fixture and dies with it, so both global registrations are
        // cleared to leave no dangling pointer for the next test.
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
    }
    // Registers the new object in m_Objects before returning it, so it is cleaned up even when a
    // failed assertion ends the test early.
    GameObject* Add(const char* name, const Vector3f& position)
    {
        GameObject* gameObject = MakeGameObject(name);
        m_Objects.push_back(gameObject);
        gameObject->GetTransformPtr()->SetPosition(position);
        return gameObject;
    }
    // Makes a drawable object from the fixture's mesh and material. The renderer is returned so
    // that a test can change its receive flag or replace the material in slot 0. If neither is
    // touched, the object receives shadows.
    MeshRenderer* AddObject(const Vector3f& position)
    {
        GameObject* gameObject = Add("object", position);
        auto* filter = static_cast<MeshFilter*>(AddComponent(*gameObject, &MeshFilter::s_TypeRecord, nullptr, nullptr));
        filter->SetSharedMesh(mesh);
        auto* renderer = static_cast<MeshRenderer*>(AddComponent(*gameObject, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
        // The slot has to exist before a material can be put into it.
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(material->GetInstanceID(), 0);
        return renderer;
    }
    // A shadowed spot light above the origin, shining down.
    Light* AddSpot()
    {
        GameObject* gameObject = Add("spot", Vector3f(0, 5, 0));
        // A quarter turn about x: sine and cosine of 45 degrees are both 0.7071. It takes the
        // forward axis +z to -y.
        gameObject->GetTransformPtr()->SetRotation(Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f));
        auto* light = static_cast<Light*>(AddComponent(*gameObject, &Light::s_TypeRecord, nullptr, nullptr));
        light->SetType(kLightSpot);
        // Half of 60 degrees gives a cone with a radius of about 5 * tan(30) = 2.9 at the origin,
        // five units below. The triangle at the origin fits inside, and the range of 20 reaches
        // it.
        light->SetSpotAngle(60.0f);
        light->SetRange(20.0f);
        // Asks for per-pixel lighting, so that the light gets an additive pass of its own.
        light->SetRenderMode(kLightRenderImportant);
        light->SetShadows(kLightShadowsHard);
        // Comes after the setters so that it takes in all of them before a camera culls the light.
        light->EnsureUpToDate();
        return light;
    }

    ForwardShadowDrawDevice device;
    QualitySettings* quality = nullptr;
    GraphicsSettings* graphics = nullptr;
    Shader* shader = nullptr;
    Material* material = nullptr;
    Mesh* mesh = nullptr;
    GraphicsCaps m_OldCaps;
    std::vector<GameObject*> m_Objects;
    bool m_OwnsPassContext = false;
};
} // namespace

TEST_F(ForwardLightShadowsLoopTest, AShadowedSpotLightsReceiversDrawItsAdditivePassWithItsMap)
{
    struct Case
    {
        const char* what;
        bool receives;
        bool opaque;
        int32_t renderingPath;
        // Serves three checks: the shadowed lights counted, the maps counted and the number of
        // caster draws ahead of the object's own passes.
        uint32_t shadowedLights;
        // The build settings' shadow flags; none: no build settings.
        int buildShadows = -1;
        bool buildLocalShadows = true;
    };
    // Only an opaque list of a lit path renders shadows, only for lights with a
    // receiver, and only in a game built with shadows (of local lights, for a spot).
    const Case cases[] = {
        {"receiver", true, true, 1, 1},
        {"no receiver", false, true, 1, 0},
        {"transparent list", true, false, 1, 0},
        {"built with shadows", true, true, 1, 1, 1, true},
        {"built without shadows", true, true, 1, 0, 0, true},
        {"built without local-light shadows", true, true, 1, 0, 1, false},
    };
    // Created once and changed per case. It has an effect only in the cases that register it in
    // the manager table below.
    BuildSettings* build = NewTestObject<BuildSettings>();
    build->Reset();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        build->hasShadows = c.buildShadows != 0;
        build->hasLocalLightShadows = c.buildLocalShadows;
        // For -1 the table entry is null. The line that sets hasShadows also yields true for -1,
        // but that goes unread, as the object is not registered then.
        GetManagerContext().SetManager(kManagerBuildSettings, c.buildShadows >= 0 ? build : nullptr);
        GameObject* cameraObject = Add("camera", Vector3f(0, 1, -10));
        Camera* camera = static_cast<Camera*>(AddComponent(*cameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
        Light* spot = AddSpot();
        MeshRenderer* object = AddObject(Vector3f(0, 0, 0));
        object->SetReceiveShadows(c.receives);
        {
            // The inner scope ends the cull results before the camera, light and object they were
            // made from are destroyed below.
            CullResults results;
            camera->CustomCull(results);
            // The light culling may still run in its job: its records are read after it.
            results.SyncCullingJobs();
            ASSERT_EQ(results.activeLights.lights.size(), 1u);
            // A non-negative index means that culling gave the light a shadow record. Without one,
            // the light could not get a map and the counts below would say nothing about the case.
            ASSERT_GE(results.activeLights.lights[0].shadowRecordIndex, 0);
            CameraRenderLoopHandle& handle = camera->GetRenderLoop();
            CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, results.GetSharedRenderData(), handle);
            cameraLoop->Setup(false, false);
            cameraLoop->BuildObjectLists(nullptr, 0);
            // Overwritten after culling, so that the case decides the rendering path and not the
            // camera's own setting.
            results.sceneCullingParameters.renderingPath = c.renderingPath;
            // Emptied right before the render so that the counts below cover this one call.
            device.draws.clear();
            // The same opaque objects are passed in all cases. The transparent case differs only
            // in the flag that says what kind of list this is.
            const ForwardLoopStats stats =
                DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, c.opaque, true, false, 0);
            ReleaseCameraRenderLoop(handle);
            EXPECT_EQ(stats.shadowedLights, c.shadowedLights);
            EXPECT_EQ(stats.shadowMaps, c.shadowedLights);

            // The caster's draw into the map comes first; then the base and the
            // additive pass. Only the additive pass of a receiver sees the map's
            // half-texel offsets.
            ASSERT_EQ(device.draws.size(), 2u + c.shadowedLights);
            // Steps over the caster draw, if there is one. With a shadowed light the draws are
            // caster, base, additive and target starts at index 1; without one they are base,
            // additive and it starts at 0.
            const ForwardShadowDrawDevice::Draw* target = device.draws.data() + c.shadowedLights;
            EXPECT_EQ(target[0].offsetX, 0.0f) << "the base pass";
            if (c.shadowedLights != 0)
            {
                // The first of the four offsets is minus half a texel on both axes, so a map in
                // use shows up as a negative number.
                EXPECT_LT(target[1].offsetX, 0.0f);
                EXPECT_EQ(target[1].offsetX, target[1].offsetY) << "a square map";
            }
            else
                EXPECT_EQ(target[1].offsetX, 0.0f);
            // The render has to leave the shared context without shadow keywords, or whatever is
            // drawn next would start with them on.
            EXPECT_TRUE(ShadowKeywordsOn(*GetDefaultPassContextPtr()).empty());
        }
        // The additive pass's offsets are still in the device now. Without the reset, the next
        // case would read them in draws that have no shadow.
        device.GetBuiltinParamValues().Reset();
        for (GameObject* gameObject : {cameraObject, spot->GetGameObjectPtr(), object->GetGameObjectPtr()})
        {
            // Taken out of the list before it is destroyed, as TearDown would otherwise destroy it
            // a second time. The search succeeds because all three objects came from Add.
            m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), gameObject));
            DestroyObjectImmediate(gameObject);
        }
    }
    // Unregistered first, since the last case leaves the object in the table.
    GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
    DestroyObjectImmediate(build);
}

// The list picks the main shadow light from its objects' light blocks, renders its map
// for the objects that receive shadows and keeps it in the camera's cache, where a second
// list of the same render finds it and draws without rendering it again.
TEST_F(ForwardLightShadowsLoopTest, TheListRendersTheMainLightsMapForItsReceiversAndKeepsItForTheNextList)
{
    struct Case
    {
        const char* what;
        bool receives;
        bool opaque;
        // Whether a map is expected at all. It decides the cache record, the extra caster draw in
        // the first list and the offsets seen by the base pass.
        bool rendered;
    };
    const Case cases[] = {
        {"receiver", true, true, true},
        {"no receiver", false, true, false},
        {"transparent list", true, false, false},
    };
    RenderBufferManager& pool = *GetRenderBufferManagerPtr();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GameObject* cameraObject = Add("camera", Vector3f(0, 1, -10));
        Camera* camera = static_cast<Camera*>(AddComponent(*cameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
        GameObject* sunObject = Add("sun", Vector3f(0, 5, 0));
        // The same quarter turn as in AddSpot, so the sun shines straight down on the object.
        sunObject->GetTransformPtr()->SetRotation(Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f));
        auto* sun = static_cast<Light*>(AddComponent(*sunObject, &Light::s_TypeRecord, nullptr, nullptr));
        sun->SetType(kLightDirectional);
        sun->SetShadows(kLightShadowsHard);
        sun->EnsureUpToDate();
        MeshRenderer* object = AddObject(Vector3f(0, 0, 0));
        object->SetReceiveShadows(c.receives);
        ShadowCache& cache = camera->GetShadowCache();
        {
            CullResults results;
            camera->CustomCull(results);
            results.SyncCullingJobs();
            ASSERT_FALSE(results.activeLights.lights.empty());
            ASSERT_GE(results.activeLights.lights[0].shadowRecordIndex, 0);
            CameraRenderLoopHandle& handle = camera->GetRenderLoop();
            CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, results.GetSharedRenderData(), handle);
            cameraLoop->Setup(false, false);
            cameraLoop->BuildObjectLists(nullptr, 0);
            // The loop gets the camera's own cache, so the map it keeps is the one that the test
            // looks up through the same reference.
            cameraLoop->SetShadowCache(&cache);
            results.sceneCullingParameters.renderingPath = 1;
            std::vector<ForwardShadowDrawDevice::Draw> lists[2];
            // Both rounds use the same cull results and camera loop, which makes them two lists of
            // one render. The cache is left alone between them.
            for (std::vector<ForwardShadowDrawDevice::Draw>& draws : lists)
            {
                device.draws.clear();
                DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, c.opaque, true, false, 0);
                // Copied out, because the next round empties the device's list.
                draws = device.draws;
                // Maps are looked up by the instance ID of the light's owner, which stays the same
                // from one list to the next.
                const ShadowCache::Record* record = cache.FindRecord(uint32_t(sun->GetLightData().ownerInstanceID));
                // Checked after both lists: the first has to put the record in, the second has to
                // leave it there, and a case without a map must not create one in either.
                ASSERT_EQ(record != nullptr, c.rendered);
                if (record != nullptr)
                {
                    EXPECT_NE(record->texture, nullptr);
                    EXPECT_TRUE(record->hasShadowData);
                }
                EXPECT_TRUE(ShadowKeywordsOn(*GetDefaultPassContextPtr()).empty()) << "the keywords are off between the lists";
            }
            ReleaseCameraRenderLoop(handle);
            // The first list draws the caster into the map, then the base pass, which
            // samples the map when the object receives; the second only the base pass.
            ASSERT_EQ(lists[0].size(), c.rendered ? 2u : 1u);
            ASSERT_EQ(lists[1].size(), 1u);
            // The base pass is the last draw in both situations, whether or not a caster draw came
            // before it.
            const ForwardShadowDrawDevice::Draw& firstBase = lists[0].back();
            if (c.rendered)
            {
                EXPECT_LT(firstBase.offsetX, 0.0f);
                EXPECT_EQ(lists[1][0].offsetX, firstBase.offsetX) << "the kept map";
            }
            else
            {
                EXPECT_EQ(firstBase.offsetX, 0.0f);
                EXPECT_EQ(lists[1][0].offsetX, 0.0f);
            }
        }
        // Clearing gives the cached map back to the pool, so the pool must count no buffer as
        // taken afterwards. It has to happen before the camera is destroyed, since the cache
        // belongs to it.
        cache.Clear();
        EXPECT_EQ(pool.GetTakenCount(), 0u);
        device.GetBuiltinParamValues().Reset();
        for (GameObject* gameObject : {cameraObject, sunObject, object->GetGameObjectPtr()})
        {
            m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), gameObject));
            DestroyObjectImmediate(gameObject);
        }
    }
}

namespace
{
// Whether the single-cascade shadow keyword (SHADOWS_SINGLE_CASCADE) was on when drawing
// reached the extra node's queue.
constexpr int kTestKeywordShadowsSingleCascade = 10;
// The callback is a free function, so it leaves its findings here. The test empties the vector
// before rendering.
std::vector<bool> s_SingleCascadeAtQueue;
// Draws nothing and only notes the keyword as the last pass before it left it. Each call adds an
// entry, so comparing with a one-element vector also checks that it ran exactly once.
void RecordSingleCascadeKeyword(const RenderNodeQueue&, uint32_t, ShaderPassContext& context)
{
    s_SingleCascadeAtQueue.push_back(context.keywords.IsEnabled(kTestKeywordShadowsSingleCascade));
}
} // namespace

// Where the tier does not collect cascades into screen space, the base pass of a
// receiver samples the main light's map as it is, with the map's cascade parameters
// (here its one cascade): a callback after the receiver's queue reads what its base
// pass left.
TEST_F(ForwardLightShadowsLoopTest, ABasePassSamplingTheMainLightsMapDirectlyGetsItsCascades)
{
    GameObject* cameraObject = Add("camera", Vector3f(0, 1, -10));
    Camera* camera = static_cast<Camera*>(AddComponent(*cameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
    GameObject* sunObject = Add("sun", Vector3f(0, 5, 0));
    sunObject->GetTransformPtr()->SetRotation(Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f));
    auto* sun = static_cast<Light*>(AddComponent(*sunObject, &Light::s_TypeRecord, nullptr, nullptr));
    sun->SetType(kLightDirectional);
    sun->SetShadows(kLightShadowsHard);
    sun->EnsureUpToDate();
    AddObject(Vector3f(0, 0, 0));
    // A second object in a later queue, before which the callback runs.
    Material* later = NewTestObject<Material>();
    later->SetShader(shader);
    // Later than the first object's queue of 2000, which leaves room for the callback's queue
    // between the two.
    later->SetCustomRenderQueue(2100);
    // Replaces the shared material in slot 0, so that just this object moves to the later queue.
    AddObject(Vector3f(1, 0, 0))->SetMaterialPPtrAt(later->GetInstanceID(), 0);
    ShadowCache& cache = camera->GetShadowCache();
    {
        CullResults results;
        camera->CustomCull(results);
        results.SyncCullingJobs();
        ASSERT_FALSE(results.activeLights.lights.empty());
        SharedRenderData* shared = results.GetSharedRenderData();
        // Queue 2050 lies between 2000 and 2100, so the callback runs after the first object's
        // base pass and before the second's. The node goes in before the object lists are built.
        shared->nodes.AddExtraNode(RenderExtraNode{1, 2050, RecordSingleCascadeKeyword, nullptr});
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, shared, handle);
        cameraLoop->Setup(false, false);
        cameraLoop->BuildObjectLists(nullptr, 0);
        cameraLoop->SetShadowCache(&cache);
        results.sceneCullingParameters.renderingPath = 1;
        s_SingleCascadeAtQueue.clear();
        const ForwardLoopStats stats = DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, false, 0);
        ReleaseCameraRenderLoop(handle);
        EXPECT_TRUE(stats.mainShadowMap);
        const ShadowCache::Record* record = cache.FindRecord(uint32_t(sun->GetLightData().ownerInstanceID));
        ASSERT_NE(record, nullptr);
        // Follows from the single cascade that SetUp puts into the quality levels. With another
        // count, the single-cascade keyword would be the wrong one to look for.
        EXPECT_EQ(record->cascadeCount, 1);
        EXPECT_EQ(s_SingleCascadeAtQueue, std::vector<bool>{true});
    }
    cache.Clear();
    device.GetBuiltinParamValues().Reset();
    // TearDown knows only the fixture's own material, so the test destroys the one it made.
    DestroyObjectImmediate(later);
}

// A loop that keeps the target's contents tells the device so before its first draw
// instead of clearing.
TEST_F(ForwardLightShadowsLoopTest, ALoopThatDoesNotClearTheTargetResetsTheSurfaceStateBeforeDrawing)
{
    GameObject* cameraObject = Add("camera", Vector3f(0, 1, -10));
    Camera* camera = static_cast<Camera*>(AddComponent(*cameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
    // With this flag the camera itself asks for a clear. In the keeping round it is therefore the
    // loop's argument that prevents it.
    camera->SetClearFlags(kCameraClearSolidColor);
    AddSpot();
    // No receiver, so no shadow map is drawn before the clear step.
    AddObject(Vector3f(0, 0, 0))->SetReceiveShadows(false);
    for (const bool clearTarget : {true, false})
    {
        SCOPED_TRACE(clearTarget ? "clearing" : "keeping");
        CullResults results;
        camera->CustomCull(results);
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, results.GetSharedRenderData(), handle);
        cameraLoop->Setup(false, false);
        cameraLoop->BuildObjectLists(nullptr, 0);
        results.sceneCullingParameters.renderingPath = 1;
        // Emptied after culling and list building, so that the first recorded step comes from the
        // forward loop.
        device.steps.clear();
        DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, clearTarget, 0);
        ReleaseCameraRenderLoop(handle);
        ASSERT_FALSE(device.steps.empty());
        // The position matters as much as the presence: the step has to precede all draws, not
        // merely occur somewhere in the list.
        EXPECT_EQ(clearTarget ? "clear" : "reset", device.steps[0]);
        // A reset happens exactly once when the contents are kept and not at all when clearing.
        // For clears the next check asks only whether there were any.
        EXPECT_EQ(clearTarget ? 0 : 1, std::count(device.steps.begin(), device.steps.end(), std::string("reset")));
        EXPECT_EQ(clearTarget, std::count(device.steps.begin(), device.steps.end(), std::string("clear")) != 0);
        // Without a draw, the order checked above would prove nothing about coming before the
        // drawing.
        EXPECT_NE(device.steps.end(), std::find(device.steps.begin(), device.steps.end(), std::string("draw")));
        device.GetBuiltinParamValues().Reset();
    }
}

TEST(ForwardProbeOcclusionBiasTest, ShadowMaskDistanceModeFadesTheBiasOutOverTheShadowFade)
{
    // Shadow distance 40 without a sphere: the fade runs from 32 to 40.
    ShadowCullingInput input;
    input.farClip = 100.0f;
    input.shadowDistance = 40.0f;
    input.useSphere = false;
    struct Case
    {
        const char* what;
        float distance;
        bool useShadowmask;
        int32_t mode;
        bool inVolume;
        float bias;
    };
    // Within the fade the bias is 1 - (d - 32) / 8, limited to 0 and 1: at 36 it is 0.5, at 10 it
    // stays 1 and at 50 it is 0. Mode 0 or no shadow mask gives 0 even close by, while a proxy
    // volume gives 1 even at 50 and without a mask.
    const Case cases[] = {
        {"near", 10.0f, true, 1, false, 1.0f},
        {"half way through the fade", 36.0f, true, 1, false, 0.5f},
        {"beyond the shadows", 50.0f, true, 1, false, 0.0f},
        {"shadow mask mode 0", 10.0f, true, 0, false, 0.0f},
        {"no shadow mask", 10.0f, false, 1, false, 0.0f},
        {"in a proxy volume", 50.0f, false, 0, true, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The object sits on the z axis and the second point is the origin, so its z coordinate is
        // the distance of the case.
        EXPECT_FLOAT_EQ(ComputeForwardProbeOcclusionBias(Vector3f(0, 0, c.distance), Vector3f(0, 0, 0), &input, c.useShadowmask, c.mode, c.inVolume),
            c.bias);
    }
}

namespace
{
// Whether the main light's shadow-map keyword was on when drawing reached the extra
// node's queue.
std::vector<bool> s_ForwardShadowKeywordAtQueue;
// Works like the cascade recorder above but for the shadow-map keyword, with one entry per call.
void RecordForwardShadowKeyword(const RenderNodeQueue&, uint32_t, ShaderPassContext& context)
{
    s_ForwardShadowKeywordAtQueue.push_back(context.keywords.IsEnabled(kKeywordShadowsDepth));
}
} // namespace

TEST_F(ForwardLightShadowsLoopTest, TheMainLightsShadowsReachOnlyTheBasePassesOfObjectsThatReceiveThem)
{
    // The sun's map kept in the camera's cache earlier in the render; object A in queue
    // 2000 receives its shadows or not, B follows in queue 2100, and a callback between
    // the two queues reads the state A's base pass left.
    Material* later = NewTestObject<Material>();
    later->SetShader(shader);
    // Puts B after both A and the callback, so the callback sees A's state and not B's.
    later->SetCustomRenderQueue(2100);
    for (bool receives : {true, false})
    {
        SCOPED_TRACE(receives ? "A receives" : "A receives none");
        GameObject* cameraObject = Add("camera", Vector3f(0, 1, -10));
        Camera* camera = static_cast<Camera*>(AddComponent(*cameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
        GameObject* sunObject = Add("sun", Vector3f(0, 5, 0));
        sunObject->GetTransformPtr()->SetRotation(Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f));
        auto* sun = static_cast<Light*>(AddComponent(*sunObject, &Light::s_TypeRecord, nullptr, nullptr));
        sun->SetType(kLightDirectional);
        sun->SetShadows(kLightShadowsHard);
        sun->EnsureUpToDate();
        MeshRenderer* a = AddObject(Vector3f(0, 0, 0));
        a->SetReceiveShadows(receives);
        MeshRenderer* b = AddObject(Vector3f(1, 0, 0));
        b->SetMaterialPPtrAt(later->GetInstanceID(), 0);
        RenderTextureDesc desc;
        // A small buffer is enough, because the test looks at keywords and not at what the map
        // contains.
        desc.width = desc.height = 64;
        desc.flags = kRTFlagScriptCreated;
        ShadowCache& cache = camera->GetShadowCache();
        // Stores a map under the sun's key before anything is drawn, so the loop finds it already
        // kept. In the second round a map is thus at hand although A does not receive it, which
        // leaves A's flag to decide the keyword.
        cache.Insert(ShadowCache::LightKey(sun->GetLightData().ownerInstanceID), GetRenderBufferManagerPtr()->GetTempBuffer(desc),
            Matrix4x4f::identity);
        {
            CullResults results;
            camera->CustomCull(results);
            results.SyncCullingJobs();
            ASSERT_FALSE(results.activeLights.lights.empty());
            ASSERT_GE(results.activeLights.lights[0].shadowRecordIndex, 0);
            SharedRenderData* shared = results.GetSharedRenderData();
            shared->nodes.AddExtraNode(RenderExtraNode{1, 2050, RecordForwardShadowKeyword, nullptr});
            CameraRenderLoopHandle& handle = camera->GetRenderLoop();
            CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, shared, handle);
            cameraLoop->Setup(false, false);
            cameraLoop->BuildObjectLists(nullptr, 0);
            cameraLoop->SetShadowCache(&cache);
            // The forward loop draws with this shared context, so it can be checked after the
            // render without going through the callback.
            ShaderPassContext& globals = *GetDefaultPassContextPtr();
            results.sceneCullingParameters.renderingPath = 1;
            s_ForwardShadowKeywordAtQueue.clear();
            DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, false, 0);
            ReleaseCameraRenderLoop(handle);
            // One entry with A's receive flag: the callback ran once, and the keyword followed the
            // object rather than the mere presence of a map.
            EXPECT_EQ(s_ForwardShadowKeywordAtQueue, std::vector<bool>{receives});
            // B is drawn last and receives shadows in both rounds, so the keyword must have been
            // turned off again after its pass.
            EXPECT_FALSE(globals.keywords.IsEnabled(kKeywordShadowsDepth)) << "each pass sets its own";
        }
        // Done before the camera goes, as the cache and the buffer inserted into it depend on that
        // camera.
        cache.Clear();
        for (GameObject* gameObject : {cameraObject, sunObject, a->GetGameObjectPtr(), b->GetGameObjectPtr()})
        {
            m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), gameObject));
            DestroyObjectImmediate(gameObject);
        }
    }
    DestroyObjectImmediate(later);
}

TEST_F(ForwardLightShadowsLoopTest, TheTextureFormsCaptureTheMapOrDoNothingWithoutOne)
{
    ShaderPassContext context(kMemTempAlloc);
    BuiltinShaderParamValues builtins;
    builtins.Reset();
    SharedLightData light;
    light.m_Type = kLightSpot;
    ForwardShadowSetup setup;
    setup.shadowDistance = setup.fadeRadius = 10.0f;
    TextureInfo none;
    EXPECT_FALSE(SetForwardLightShadowTextureInfo(setup, light, none, Matrix4x4f::identity, builtins, context));
    // The reset left this flag false, so it would show a write to any value, including those not
    // compared here.
    EXPECT_FALSE(builtins.changed) << "nothing written without a texture";

    Texture2D* map = NewTestObject<Texture2D>();
    ASSERT_TRUE(map->InitTexture(256, 128, 4));
    // This form takes the size from the texture itself: minus half a texel is -0.5 / 256 across
    // and -0.5 / 128 down.
    EXPECT_TRUE(SetForwardLightShadowTexture(setup, light, map, Matrix4x4f::identity, builtins, context));
    EXPECT_FLOAT_EQ(builtins.vectors[kTestShadowOffsets0][0], -0.5f / 256.0f);
    EXPECT_FLOAT_EQ(builtins.vectors[kTestShadowOffsets0][1], -0.5f / 128.0f);
    DestroyObjectImmediate(map);
}

TEST_F(ForwardLightShadowsLoopTest, ASecondListOfTheRenderReusesTheMapTheCamerasCacheKept)
{
    GameObject* cameraObject = Add("camera", Vector3f(0, 1, -10));
    Camera* camera = static_cast<Camera*>(AddComponent(*cameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
    Light* spot = AddSpot();
    AddObject(Vector3f(0, 0, 0));
    RenderBufferManager& pool = *GetRenderBufferManagerPtr();
    ShadowCache& cache = camera->GetShadowCache();
    {
        CullResults results;
        camera->CustomCull(results);
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, results.GetSharedRenderData(), handle);
        cameraLoop->Setup(false, false);
        cameraLoop->BuildObjectLists(nullptr, 0);
        cameraLoop->SetShadowCache(&cache);
        results.sceneCullingParameters.renderingPath = 1;
        std::vector<ForwardShadowDrawDevice::Draw> lists[2];
        for (std::vector<ForwardShadowDrawDevice::Draw>& draws : lists)
        {
            device.draws.clear();
            const ForwardLoopStats stats = DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, false, 0);
            // Holds for both lists: a map taken from the cache counts as well, although the second
            // list does not render one.
            EXPECT_EQ(stats.shadowMaps, 1u);
            draws = device.draws;
            // The map outlives the list: the camera's cache holds it.
            ASSERT_EQ(cache.GetCount(), 1u);
            const ShadowCache::Record* record = cache.FindRecord(uint32_t(spot->GetLightData().ownerInstanceID));
            ASSERT_NE(record, nullptr);
            EXPECT_NE(record->texture, nullptr);
            EXPECT_TRUE(record->hasShadowData);
            // Still one buffer after the second list, so it did not take another from the pool for
            // the same light.
            EXPECT_EQ(pool.GetTakenCount(), 1u);
        }
        ReleaseCameraRenderLoop(handle);
        // The first list drew the caster into the map; the second samples the kept map
        // without drawing it again.
        ASSERT_EQ(lists[0].size(), 3u);
        ASSERT_EQ(lists[1].size(), 2u);
        EXPECT_LT(lists[1][1].offsetX, 0.0f);
        // Both are the additive pass, at index 2 behind the caster draw in the first list and at
        // index 1 in the second. Equal offsets mean a map of the same width.
        EXPECT_EQ(lists[1][1].offsetX, lists[0][2].offsetX);
    }
    cache.Clear();
    EXPECT_EQ(pool.GetTakenCount(), 0u);
}

TEST_F(ForwardLightShadowsLoopTest, InSinglePassStereoTheMapRendersUnderTheBothEyesViewAndTheCameraGetsItsOwnBack)
{
    GameObject* cameraObject = Add("camera", Vector3f(0, 1, -10));
    Camera* camera = static_cast<Camera*>(AddComponent(*cameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
    AddSpot();
    AddObject(Vector3f(0, 0, 0));
    // Takes effect by being created and switched to one pass, as the assertion on the camera below
    // confirms. It has to live until rendering is over.
    CameraTestXRDevice xr;
    xr.onePass = true;
    ASSERT_TRUE(camera->UsesSinglePassStereo());
    ShadowCache& cache = camera->GetShadowCache();
    {
        CullResults results;
        camera->CustomCull(results);
        CameraRenderLoopHandle& handle = camera->GetRenderLoop();
        CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, results.GetSharedRenderData(), handle);
        cameraLoop->Setup(false, false);
        cameraLoop->BuildObjectLists(nullptr, 0);
        cameraLoop->SetShadowCache(&cache);
        results.sceneCullingParameters.renderingPath = 1;
        // A copy taken before the render, since the loop changes the camera's view while it
        // renders the map.
        const Matrix4x4f view = camera->GetWorldToCameraMatrix();
        // Set to zero after culling, so that the single request expected below comes from the
        // forward loop and not from earlier steps.
        xr.cullingViewRequests = 0;
        const ForwardLoopStats stats = DoForwardShaderRenderLoop(*cameraLoop, cameraLoop->GetOpaqueObjects(), results, true, true, false, 0);
        ReleaseCameraRenderLoop(handle);
        EXPECT_EQ(stats.shadowMaps, 1u);
        EXPECT_EQ(cache.GetCount(), 1u) << "the map stays with the camera";
        EXPECT_EQ(xr.cullingViewRequests, 1);
        // All 16 elements are compared exactly, because the saved view has to come back as it was
        // and not as a recomputed approximation.
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(camera->GetWorldToCameraMatrix()[k], view[k]) << k;
    }
    cache.Clear();
}

// A shadowed light's map job is dropped only after the jobs that still read its caster
// nodes (the instance data fills of its draws) are done: the end of the list waits for
// the node queue's jobs of every shadowed light before dropping its job.
TEST_F(ForwardLightShadowsLoopTest, TheEndOfTheListWaitsForTheJobsThatReadEachMapJobsCasterNodes)
{
    GameObject* cameraObject = Add("camera", Vector3f(0, 1, -10));
    Camera* camera = static_cast<Camera*>(AddComponent(*cameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
    CullResults results;
    camera->CustomCull(results);
    results.SyncCullingJobs();
    CameraRenderLoopHandle& handle = camera->GetRenderLoop();
    CameraRenderLoop* cameraLoop = CreateCameraRenderLoop(*camera, results.GetSharedRenderData(), handle);
    // Created directly instead of through DoForwardShaderRenderLoop, so that the test can place
    // its own jobs in shadowedLights and run the ending step alone.
    ForwardShaderRenderLoop* loop = ForwardShaderRenderLoop::Create(*cameraLoop, cameraLoop->GetOpaqueObjects());
    // Reference-counted, so it is given up with Release and not deleted. That comes at the very
    // end, after the jobs built on it are gone.
    SharedLightData* light = QUARN_NEW(SharedLightData, kMemRenderer)();
    ShadowMapJob* jobs[2];
    for (ShadowMapJob*& job : jobs)
    {
        // The job is constructed in a raw block from the job allocator, so it has to be ended
        // through ReleaseShadowMapJob and not with delete.
        void* block = MallocWithLabel(sizeof(ShadowMapJob), 16, kMemTempJobAlloc);
        job = new (block) ShadowMapJob(*light);
        // The test's own reference keeps the job to look at after the release.
        job->refCount.fetch_add(1, std::memory_order_relaxed);
        JobWaitHandle fence;
        // The job does nothing. It is there to give the node queue a real fence to wait for.
        ScheduleJob(fence, [](void*) {}, nullptr);
        job->nodes.AddJobFence(fence);
        ForwardShadowedLight entry;
        entry.job = job;
        // The entry takes over the job's first reference; the extra one added above stays with the
        // test.
        loop->shadowedLights.push_back(entry);
    }
    loop->EndRendering();
    // The entries remain in the list, but their job pointers are cleared so that the job cannot be
    // released through them again.
    for (const ForwardShadowedLight& entry : loop->shadowedLights)
        EXPECT_EQ(nullptr, entry.job);
    for (ShadowMapJob* job : jobs)
    {
        // No fences left in the queue means that the ending step dealt with them before it let go
        // of the job.
        EXPECT_EQ(0u, job->nodes.GetJobFenceCount());
        // Two references went in and one remains, the test's own. The job is therefore still valid
        // to read here, and the next line drops the last reference.
        EXPECT_EQ(1, job->refCount.load());
        ReleaseShadowMapJob(job);
    }
    // The forward loop goes before the camera loop it was created on.
    loop->Release();
    ReleaseCameraRenderLoop(handle);
    light->Release();
}
