// The detail renderer: the patch window around the camera, the distance and frustum
// tests, what collecting patches keeps, the waving constants of each mode, and how the
// terrain and its pass drive it (density, changed details and heights, the foliage
// switches).
#include "Modules/terrain/DetailLayerRenderer.h"
#include "Modules/terrain/Terrain.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace
{
// The instance id of a live object: renderer sets of cameras that are gone are freed.
int32_t s_CameraID = 0;
constexpr char kMissingShaders[] = "Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse shader in Graphics settings.";

struct DetailRendererTest : ::testing::Test
{
    NullGfxDevice device;
    GfxDevice* previous = nullptr;
    TerrainManagerModule manager;
    TerrainManagerModuleInterface* previousManager = nullptr;
    TerrainData* data = nullptr;
    std::vector<Object*> assets;
    std::vector<GameObject*> objects;

    void SetUp() override
    {
        previous = GetGfxDevice();
        SetGfxDeviceForThread(&device);
        previousManager = GetTerrainManagerModule();
        SetTerrainManagerModule(&manager);
        CreateIntermediateRendererManager();
        GameObject* camera = CreateGameObjectWithComponents("Camera", "Transform", nullptr);
        objects.push_back(camera);
        s_CameraID = camera->GetInstanceID();
        data = CreateTerrainData();
        assets.push_back(data);
        data->GetHeightmap().SetSize(Vector3f(32.0f, 10.0f, 32.0f));
        Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject,
            CreationMode::Default));
        assets.push_back(texture);
        EXPECT_TRUE(texture->InitTexture(4, 4, 4, kTexInitMipChain));
        // A grass layer (0) and a vertex-lit one (1), both billboard quads.
        dynamic_array<DetailPrototype> prototypes(2, DetailPrototype(), kMemTempAlloc);
        prototypes[0].prototypeTexture.instanceID = texture->GetInstanceID();
        prototypes[1].prototypeTexture.instanceID = texture->GetInstanceID();
        prototypes[1].renderMode = kDetailVertexLit;
        Details().SetDetailPrototypes(prototypes);
        // 16 x 16 patches of 2 x 2 cells; each patch 2 units wide.
        Details().SetDetailResolution(16, 2);
        Fill(0, 1);
    }
    void TearDown() override
    {
        if (IntermediateRendererManager* intermediate = GetIntermediateRendererManager())
            intermediate->RemoveList(s_CameraID);
        for (GameObject* object : objects)
            DestroyGameObjectHierarchy(*object);
        data->CleanupOnMainThread();
        for (Object* asset : assets)
            DestroyObjectImmediate(asset);
        SetTerrainManagerModule(previousManager);
        SetGfxDeviceForThread(previous);
        ProcessDeferredDeletes();
    }

    DetailDatabase& Details() { return data->GetDetailDatabase(); }
    void Fill(int32_t layer, int32_t count, int32_t x = 0, int32_t y = 0, int32_t side = 32)
    {
        std::vector<int32_t> values(size_t(side) * size_t(side), count);
        Details().SetDetailLayer(x, y, side, side, layer, values.data());
    }
    Terrain& MakeTerrain()
    {
        GameObject* object = CreateGameObjectWithComponents("Ground", "Transform", "Terrain", nullptr);
        objects.push_back(object);
        Terrain& terrain = *object->QueryComponent<Terrain>();
        terrain.SetTerrainData(data->GetInstanceID());
        return terrain;
    }
    // Everything within 1,000 units of the origin is inside the frustum.
    static ScriptableCullingParameters Camera(const Vector3f& position)
    {
        ScriptableCullingParameters parameters{};
        parameters.lodCameraPosition = position;
        parameters.cameraPosition = position;
        parameters.lodFieldOfView = 60.0f;
        parameters.lodCameraPixelHeight = 240;
        parameters.cullingMask = ~0u;
        parameters.sceneMask = kIntermediateDefaultSceneMask;
        parameters.cameraReference.cullingMask = ~0u;
        parameters.cameraReference.instanceID = s_CameraID;
        parameters.cullingMatrix = Matrix4x4f::identity;
        for (int32_t i = 0; i < 3; ++i)
            parameters.cullingMatrix.m_Data[i * 5] = 0.001f;
        parameters.cameraToWorld = Matrix4x4f::identity;
        return parameters;
    }
    static std::set<int32_t> Keys(const DetailLayerRenderer& renderer, int32_t mode)
    {
        std::set<int32_t> keys;
        for (const auto& entry : renderer.GetPatches(mode))
            keys.insert(entry.first);
        return keys;
    }
    static std::set<int32_t> Window(int32_t minX, int32_t maxX, int32_t minZ, int32_t maxZ)
    {
        std::set<int32_t> keys;
        for (int32_t z = minZ; z <= maxZ; ++z)
            for (int32_t x = minX; x <= maxX; ++x)
                keys.insert(x + z * 16);
        return keys;
    }
    static std::vector<IntermediateRenderer*> TakeQueued()
    {
        std::vector<IntermediateRenderer*> queued;
        IntermediateRendererManager* intermediate = GetIntermediateRendererManager();
        IntermediateNodeList* list = intermediate != nullptr ? intermediate->FindList(s_CameraID) : nullptr;
        if (list != nullptr)
            for (const SceneNode& node : list->nodes)
                queued.push_back(static_cast<IntermediateRenderer*>(node.renderer));
        return queued;
    }
    static void ClearQueued()
    {
        if (IntermediateRendererManager* intermediate = GetIntermediateRendererManager())
            intermediate->ClearList(s_CameraID);
    }
    static std::vector<float> Vector(const ShaderPropertySheet& sheet, const char* name)
    {
        const int32_t index = sheet.FindProperty(FastPropertyName(name).index, kShaderPropVector);
        if (index < 0)
            return {};
        const float* value = reinterpret_cast<const float*>(sheet.GetValue(index));
        return std::vector<float>(value, value + 4);
    }
    // Patch key to mesh instance id (new meshes get new ids; addresses come back).
    static std::map<int32_t, int32_t> Meshes(const DetailLayerRenderer& renderer, int32_t mode)
    {
        std::map<int32_t, int32_t> meshes;
        for (const auto& entry : renderer.GetPatches(mode))
            meshes[entry.first] = entry.second.m_Mesh != nullptr ? entry.second.m_Mesh->GetInstanceID() : 0;
        return meshes;
    }
};
} // namespace

// Above the centre of patch (3, 4) with a distance of one patch width, the window is
// columns 2 ... 6 and rows 3 ... 7; collecting keeps only its meshes, and turning
// collecting on frees, at the end of the next frame, every entry outside it. Patches
// of the window beyond the distance are not drawn.
TEST_F(DetailRendererTest, TheWindowAroundTheCameraIsBuiltAndCollected)
{
    DetailLayerRenderer renderer(data->GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    const ScriptableCullingParameters camera = Camera(Vector3f(7.0f, 1.0f, 9.0f));
    renderer.Render(camera, 0, true, 2.0f, 1.0f);
    EXPECT_EQ(Window(2, 6, 3, 7), Keys(renderer, kDetailGrass));
    EXPECT_EQ(Window(2, 6, 3, 7), Keys(renderer, kDetailVertexLit));
    // The vertex-lit layer is empty everywhere: entries without meshes, never drawn.
    for (const auto& entry : renderer.GetPatches(kDetailVertexLit))
        EXPECT_TRUE(entry.second.m_IsEmpty && !entry.second.m_Visible);
    const DetailPatchRenderData& own = renderer.GetPatches(kDetailGrass).at(3 + 4 * 16);
    const DetailPatchRenderData& corner = renderer.GetPatches(kDetailGrass).at(6 + 7 * 16);
    EXPECT_TRUE(own.m_Visible);
    EXPECT_FALSE(corner.m_Visible);
    std::set<Mesh*> drawn;
    for (IntermediateRenderer* queued : TakeQueued())
        drawn.insert(static_cast<MeshIntermediateRenderer*>(queued)->GetMesh());
    ClearQueued();
    EXPECT_EQ(1u, drawn.count(own.m_Mesh));
    EXPECT_EQ(0u, drawn.count(corner.m_Mesh));

    // Without collecting every patch is built and kept; collecting again keeps the window.
    renderer.Render(camera, 0, false, 2.0f, 1.0f);
    EXPECT_EQ(256u, Keys(renderer, kDetailGrass).size());
    const size_t drawnWithout = TakeQueued().size();
    ClearQueued();
    EXPECT_EQ(drawn.size(), drawnWithout);
    renderer.Render(camera, 0, true, 2.0f, 1.0f);
    ClearQueued();
    EXPECT_EQ(Window(2, 6, 3, 7), Keys(renderer, kDetailGrass));
}

// With a window covering the whole terrain both settings draw the same patches; a
// patch without details is skipped.
TEST_F(DetailRendererTest, AWholeTerrainWindowDrawsTheSameEitherWay)
{
    std::vector<int32_t> zeros(4, 0);
    Details().SetDetailLayer(0, 0, 2, 2, 0, zeros.data());
    std::vector<std::set<Mesh*>> drawn;
    for (bool collect : {true, false})
    {
        DetailLayerRenderer renderer(data->GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
        renderer.Render(Camera(Vector3f(16.0f, 5.0f, 16.0f)), 0, collect, 500.0f, 1.0f);
        EXPECT_EQ(255u, Keys(renderer, kDetailGrass).size());
        EXPECT_EQ(0u, Keys(renderer, kDetailGrass).count(0));
        std::set<int32_t> keys;
        for (IntermediateRenderer* queued : TakeQueued())
            for (const auto& entry : renderer.GetPatches(kDetailGrass))
                if (entry.second.m_Mesh == static_cast<MeshIntermediateRenderer*>(queued)->GetMesh())
                    keys.insert(entry.first);
        ClearQueued();
        EXPECT_EQ(255u, keys.size());
    }
}

// Every draw of a mode carries the mode's constants: the squared distance and its
// inverse, the wave (no waving amount for vertex-lit details), the tint as a colour,
// the camera's right and up; the renderer is queued for this camera, shadows off.
TEST_F(DetailRendererTest, EachModeDrawsWithItsWaveConstants)
{
    Fill(1, 2);
    DetailDatabase& db = Details();
    db.m_WavingGrassAmount = 0.25f;
    db.m_WavingGrassSpeed = 0.5f;
    DetailLayerRenderer renderer(data->GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    ScriptableCullingParameters camera = Camera(Vector3f(16.0f, 5.0f, 16.0f));
    // The record's screen directions, not the camera matrix's axes (a rolled camera).
    camera.screenRight = Vector3f(0.0f, 0.0f, 1.0f);
    camera.screenUp = Vector3f(0.0f, 0.6f, 0.8f);
    renderer.Render(camera, 3, true, 4.0f, 1.0f);
    const std::vector<IntermediateRenderer*> queued = TakeQueued();
    ASSERT_FALSE(queued.empty());
    std::set<int32_t> materials;
    for (IntermediateRenderer* draw : queued)
    {
        const int32_t material = draw->GetMaterialInstanceID();
        materials.insert(material);
        const int32_t mode = material == renderer.GetMaterial(kDetailVertexLit)->GetInstanceID() ? kDetailVertexLit : kDetailGrass;
        ASSERT_NE(nullptr, draw->GetCustomProperties());
        const ShaderPropertySheet& sheet = *draw->GetCustomProperties();
        EXPECT_EQ((std::vector<float>{renderer.GetWaveTime(), 0.2f, mode == kDetailVertexLit ? 0.0f : 1.5f, 16.0f}), Vector(sheet, "_WaveAndDistance"));
        EXPECT_EQ((std::vector<float>{16.0f, 5.0f, 16.0f, 1.0f / 16.0f}), Vector(sheet, "_CameraPosition"));
        EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}), Vector(sheet, "_CameraRight"));
        EXPECT_EQ((std::vector<float>{0.0f, 0.6f, 0.8f, 0.0f}), Vector(sheet, "_CameraUp"));
        // The squared distance is a single number.
        const int32_t maxDistance = sheet.FindProperty(FastPropertyName("_maxDistanceSqr").index, kShaderPropFloat);
        ASSERT_GE(maxDistance, 0);
        EXPECT_EQ(16.0f, sheet.GetFloatAtIndex(maxDistance));
        EXPECT_TRUE(Vector(sheet, "_maxDistanceSqr").empty());
        const int32_t tint = sheet.FindProperty(FastPropertyName("_WavingTint").index, kShaderPropVector);
        ASSERT_GE(tint, 0);
        EXPECT_NE(0u, sheet.GetDescriptor(tint) & kShaderPropGammaBit);
        EXPECT_EQ(3, draw->GetRendererLayer());
        EXPECT_EQ(0, draw->GetShadowCastingMode());
        EXPECT_TRUE(draw->GetReceiveShadows());
    }
    ClearQueued();
    EXPECT_EQ(2u, materials.size());
}

// Without the detail shaders each renderer falls back to "Diffuse" and says so once;
// its materials cut out at 0.375.
TEST_F(DetailRendererTest, MissingShadersAreReportedOncePerRenderer)
{
    LogCapture log;
    DetailLayerRenderer first(data->GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(1, log.Count(kMissingShaders));
    first.Render(Camera(Vector3f(16.0f, 5.0f, 16.0f)), 0, true, 4.0f, 1.0f);
    ClearQueued();
    EXPECT_EQ(1, log.Count(kMissingShaders));
    DetailLayerRenderer second(data->GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(2, log.Count(kMissingShaders));
    for (int32_t mode = 0; mode < 3; ++mode)
    {
        ASSERT_NE(nullptr, second.GetMaterial(mode));
        EXPECT_EQ(61u, second.GetMaterial(mode)->GetHideFlags());
        EXPECT_FLOAT_EQ(0.375f, second.GetMaterial(mode)->GetFloat(FastPropertyName("_Cutoff").index));
    }
}

// Through the terrain: the same density keeps every mesh and another drops them all;
// changed details drop only the dirty patches' meshes, changed heights all of them.
TEST_F(DetailRendererTest, TheTerrainDropsMeshesThatNoLongerMatch)
{
    Terrain& terrain = MakeTerrain();
    const ScriptableCullingParameters camera = Camera(Vector3f(16.0f, 5.0f, 16.0f));
    auto pass = [&]() {
        manager.CullAllTerrains(camera, ~0u, kIntermediateDefaultSceneMask);
        ClearQueued();
        return terrain.GetCameraRenderers().empty() ? nullptr : terrain.GetCameraRenderers()[0].m_DetailRenderer;
    };
    DetailLayerRenderer* renderer = pass();
    ASSERT_NE(nullptr, renderer);
    const std::map<int32_t, int32_t> before = Meshes(*renderer, kDetailGrass);
    ASSERT_FALSE(before.empty());

    terrain.SetDetailObjectDensity(terrain.GetDetailObjectDensity());
    EXPECT_EQ(before, Meshes(*renderer, kDetailGrass));
    terrain.SetDetailObjectDensity(0.5f);
    EXPECT_TRUE(renderer->GetPatches(kDetailGrass).empty());
    ASSERT_EQ(renderer, pass());
    const std::map<int32_t, int32_t> rebuilt = Meshes(*renderer, kDetailGrass);
    EXPECT_EQ(before.size(), rebuilt.size());

    // Patch (8, 8) holds cells 16 ... 17 on both axes.
    Fill(0, 3, 16, 16, 2);
    std::map<int32_t, int32_t> expected = rebuilt;
    expected.erase(8 + 8 * 16);
    EXPECT_EQ(expected, Meshes(*renderer, kDetailGrass));

    data->UpdateUsers(kTerrainHeightmapChanged);
    ASSERT_EQ(renderer, pass());
    // Every entry was dropped and the window built again.
    const std::map<int32_t, int32_t> afterHeights = Meshes(*renderer, kDetailGrass);
    EXPECT_EQ(rebuilt.size(), afterHeights.size());
    for (const auto& entry : afterHeights)
        EXPECT_NE(rebuilt.at(entry.first), entry.second);
}

// The pass draws details only with foliage on, bit 2 of the render flags and a
// distance above 0.001 as a double (the float 0.001 is just above it).
TEST_F(DetailRendererTest, ThePassDrawsDetailsOnlyWhenFoliageIsOn)
{
    Terrain& terrain = MakeTerrain();
    terrain.m_DrawHeightmap = false;
    const ScriptableCullingParameters camera = Camera(Vector3f(16.0f, 0.0f, 16.0f));
    struct Case
    {
        bool foliage;
        int32_t flags;
        float distance;
        bool drawn;
    };
    const Case cases[] = {
        {true, 7, 80.0f, true},
        {false, 7, 80.0f, false},
        {true, 3, 80.0f, false},
        {true, 7, 0.0f, false},
        {true, 4, 0.001f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.foliage << " " << c.flags << " " << c.distance);
        terrain.m_DrawTreesAndFoliage = c.foliage;
        terrain.m_EditorRenderFlags = c.flags;
        terrain.m_DetailObjectDistance = c.distance;
        manager.CullAllTerrains(camera, ~0u, kIntermediateDefaultSceneMask);
        EXPECT_EQ(c.drawn, !TakeQueued().empty());
        ClearQueued();
    }
}

// While the world plays the wave advances by 0.05 x the waving strength per second of
// game time: two frames of 0.02 seconds at strength 0.5.
TEST_F(DetailRendererTest, TheWaveFollowsGameTime)
{
    TimeManager* previousTime = GetTimeManagerPtr();
    TimeManager* time = NewTestObject<TimeManager>();
    time->Reset();
    time->SetCaptureFramerate(50);
    GetManagerContext().SetManager(kManagerTimeManager, time);
    time->Update();
    time->Update();
    ASSERT_NEAR(0.02f, time->GetActiveClock().m_DeltaTime, 1e-6f);
    ASSERT_TRUE(IsWorldPlaying());
    Details().m_WavingGrassStrength = 0.5f;
    DetailLayerRenderer renderer(data->GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f));
    const ScriptableCullingParameters camera = Camera(Vector3f(16.0f, 5.0f, 16.0f));
    renderer.Render(camera, 0, true, 4.0f, 1.0f);
    EXPECT_NEAR(0.0005f, renderer.GetWaveTime(), 1e-7f);
    renderer.Render(camera, 0, true, 4.0f, 1.0f);
    EXPECT_NEAR(0.001f, renderer.GetWaveTime(), 1e-7f);
    EXPECT_EQ(2, renderer.GetFrameIndex());
    ClearQueued();
    GetManagerContext().SetManager(kManagerTimeManager, previousTime);
    DestroyObjectImmediate(time);
}
