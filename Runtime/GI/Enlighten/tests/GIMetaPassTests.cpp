#include "Runtime/GI/Enlighten/GIDebugDrawing.h"
#include "Runtime/GI/Enlighten/GIMetaPass.h"
#include "Runtime/GI/Enlighten/GIMetaPassImage.h"
#include "Runtime/GI/Enlighten/tests/GITestSupport.h"
#include "Runtime/cameras/tests/LightingPathTestSupport.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A null device that may pass for a real one and counts its frames.
class CaptureDevice : public NullGfxDevice
{
public:
    void PassForReal() { m_Renderer = kGfxRendererOpenGLCore; }
    void BeginFrame() override
    {
        ++begun;
        NullGfxDevice::BeginFrame();
    }
    void EndFrame() override
    {
        ++ended;
        NullGfxDevice::EndFrame();
    }
    // A draw's custom properties are handed over right before its submesh.
    void SetShaderPropertiesReferenced(const GfxPropertyValues& properties) override
    {
        ++customPropertyDraws;
        if (onCustomProperties)
            onCustomProperties();
        NullGfxDevice::SetShaderPropertiesReferenced(properties);
    }
    // The projection inversion is kept (the null device drops it), and read-backs
    // note the inversion the image was drawn with.
    void SetInvertProjectionMatrix(bool enable) override { GfxDevice::SetInvertProjectionMatrix(enable); }
    bool ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY) override
    {
        readWithInversion.push_back(GetInvertProjectionMatrix());
        return NullGfxDevice::ReadbackImage(image, x, y, width, height, destinationX, destinationY);
    }
    int32_t begun = 0;
    int32_t ended = 0;
    int32_t customPropertyDraws = 0;
    std::vector<bool> readWithInversion;
    std::function<void()> onCustomProperties;
};

// Passes one object off as a terrain with its GI material, mesh and properties.
class GITerrainModule final : public TerrainManagerModuleInterface
{
public:
    bool GetHeightAtPosition(Object*, const Vector3f&, const Vector3f&, float&) override { return false; }
    bool IsTerrain(const Object* object) const override { return object != nullptr && object == terrain; }
    Material* GetGIMaterial(Object* object) const override { return object == terrain ? material : nullptr; }
    Mesh* GetGIMesh(Object* object) override { return object == terrain ? mesh : nullptr; }
    const ShaderPropertySheet* GetTerrainCustomProperties(Object* object) const override { return object == terrain ? &properties : nullptr; }
    Object* terrain = nullptr;
    Material* material = nullptr;
    Mesh* mesh = nullptr;
    ShaderPropertySheet properties{kMemTempAlloc};
};

// The plain lines printed to the log (they reach no message handler).
std::vector<std::string>* s_PrintedLines = nullptr;
bool CollectPrintedLines(LogOutputKind kind, const char* format, va_list args)
{
    if (kind == kLogOutputKindPrint && s_PrintedLines != nullptr)
    {
        char line[512];
        std::vsnprintf(line, sizeof(line), format, args);
        s_PrintedLines->push_back(line);
    }
    return true;
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& text)
{
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

class GIMetaPassTest : public GIFolderTest
{
protected:
    void SetUp() override
    {
        GIFolderTest::SetUp();
        QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
        SetRealGfxDevice(&device);
        SetGfxDevice(&device);
        if (GetDefaultPassContextPtr() == nullptr)
        {
            CreateGlobalShaderPassContext();
            ownsPassContext = true;
        }
        SetRenderBufferManager(&pool);
    }
    void TearDown() override
    {
        for (Material* material : materials)
            DestroyObjectImmediate(material);
        for (Shader* shader : shaders)
            DestroyObjectImmediate(shader);
        pool.ReleaseAll();
        SetRenderBufferManager(nullptr);
        if (ownsPassContext)
            DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        GIFolderTest::TearDown();
    }
    Material* MaterialWithPasses(std::vector<const char*> lightModes)
    {
        Shader* shader = BuildLightingTestShader("Hidden/Test-Meta", std::move(lightModes));
        shaders.push_back(shader);
        Material* material = NewTestObject<Material>();
        material->SetShader(shader);
        materials.push_back(material);
        return material;
    }
    static std::vector<float> GlobalVector(const char* name)
    {
        const ShaderPropertySheet& sheet = GetDefaultPassContextPtr()->properties;
        const int32_t index = sheet.FindProperty(FastPropertyName(name).index, kShaderPropVector);
        if (index < 0)
            return {};
        float value[4];
        sheet.GetColorAtIndex(index, value);
        return {value[0], value[1], value[2], value[3]};
    }
    static float GlobalFloat(const char* name)
    {
        const ShaderPropertySheet& sheet = GetDefaultPassContextPtr()->properties;
        const int32_t index = sheet.FindProperty(FastPropertyName(name).index, kShaderPropFloat);
        return index >= 0 ? sheet.GetFloatAtIndex(index) : -1.0f;
    }

    CaptureDevice device;
    RenderBufferManager pool;
    bool ownsPassContext = false;
    std::vector<Material*> materials;
    std::vector<Shader*> shaders;
};
} // namespace

// The last "META" pass of the active subshader wins; none, or no shader, gives -1. The
// emission queries read the GI flags, "emissive is black" overriding both.
TEST_F(GIMetaPassTest, MetaPassAndEmissionQueries)
{
    EXPECT_EQ(GetMetaPassIndex(*MaterialWithPasses({"FORWARDBASE", "META", nullptr, "META", "SHADOWCASTER"})), 3);
    EXPECT_EQ(GetMetaPassIndex(*MaterialWithPasses({"FORWARDBASE", "SHADOWCASTER"})), -1);
    Material* bare = NewTestObject<Material>();
    materials.push_back(bare);
    EXPECT_EQ(GetMetaPassIndex(*bare), -1);

    const struct
    {
        uint32_t flags;
        bool realtime, baked;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {4, false, false}, {5, false, false},
        {6, false, false}, {7, false, false}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.flags);
        bare->SetLightmapFlags(entry.flags);
        EXPECT_EQ(HasRealtimeEmission(*bare), entry.realtime);
        EXPECT_EQ(HasBakedEmission(*bare), entry.baked);
    }
}

// The global controls of a draw: the output boost from the scene's GI settings, the
// clamp, and both control vectors back to zero afterwards; entries that are not loaded
// mesh renderers draw nothing.
TEST_F(GIMetaPassTest, TheDrawSetsItsGlobalsAndClearsTheControls)
{
    LightmapSettings* settings = NewTestObject<LightmapSettings>();
    settings->Reset();
    Object* previous = GetManagerContext().GetManagerOrNull(kManagerLightmapSettings);
    GetManagerContext().SetManager(kManagerLightmapSettings, settings);
    GetWritableDynamicGISettings(*settings).m_AlbedoBoost = 2.0f;
    dynamic_array<MetaPassRendererEntry> entries(kMemTempAlloc);
    Material* notARenderer = MaterialWithPasses({"META"});
    for (int32_t id : {0, 0x7fff0001, notARenderer->GetInstanceID()})
    {
        MetaPassRendererEntry entry;
        entry.instanceID = id;
        entries.push_back(entry);
    }
    DrawMetaPassRenderers(kMetaPassAlbedo | kMetaPassRealtimeEmission, entries, kMetaRenderAlbedo);
    EXPECT_FLOAT_EQ(GlobalFloat("quarn_OneOverOutputBoost"), 0.5f);
    EXPECT_FLOAT_EQ(GlobalFloat("quarn_MaxOutputValue"), 0.97f);
    EXPECT_EQ(GlobalVector("quarn_MetaVertexControl"), std::vector<float>({0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(GlobalVector("quarn_MetaFragmentControl"), std::vector<float>({0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(Messages().empty());
    GetManagerContext().SetManager(kManagerLightmapSettings, previous);
    DestroyObjectImmediate(settings);
}

// A renderer's slots: a material with its own META pass draws with it; a null slot and a
// material without one fall back to the default material, and, as the tests have no
// usable default, each is reported by name ("N/A" for the empty slot) and left out.
TEST_F(GIMetaPassTest, SlotsWithoutAMetaPassAreReportedWhenThereIsNoDefault)
{
    ASSERT_EQ(Material::GetDefaultMaterial() != nullptr ? GetMetaPassIndex(*Material::GetDefaultMaterial()) : -1, -1)
        << "this test needs the default material to be unusable";
    Mesh* mesh = NewTestObject<Mesh>();
    const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 3);
    const uint32_t indices[3] = {0, 1, 2};
    mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    GameObject* object = MakeGameObject("wall");
    auto* filter = static_cast<MeshFilter*>(AddComponent(*object, &MeshFilter::s_TypeRecord, nullptr, nullptr));
    filter->SetSharedMesh(mesh);
    auto* renderer = static_cast<MeshRenderer*>(AddComponent(*object, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
    Material* meta = MaterialWithPasses({"FORWARDBASE", "META"});
    Material* plain = MaterialWithPasses({"FORWARDBASE"});
    plain->SetName("plain");
    renderer->SetMaterialCount(3);
    renderer->SetMaterialPPtrAt(meta->GetInstanceID(), 0);
    renderer->SetMaterialPPtrAt(0, 1);
    renderer->SetMaterialPPtrAt(plain->GetInstanceID(), 2);
    ASSERT_EQ(renderer->GetCachedMesh(), mesh);
    std::vector<std::string> printed;
    s_PrintedLines = &printed;
    const LogOutputHook previousHook = GetLogOutputHook();
    SetLogOutputHook(CollectPrintedLines);

    dynamic_array<MetaPassRendererEntry> entries(kMemTempAlloc);
    MetaPassRendererEntry entry;
    entry.instanceID = renderer->GetInstanceID();
    entries.push_back(entry);
    DrawMetaPassRenderers(kMetaPassAlbedo, entries, kMetaRenderAlbedo);
    EXPECT_EQ(CountLines(printed, "GI: material 'N/A' does not have Meta pass, and could not find default material. Object 'wall' "
                                  "will not be affecting GI.\n"),
        1u);
    EXPECT_EQ(CountLines(printed, "GI: material 'plain' does not have Meta pass"), 1u);
    EXPECT_EQ(CountLines(printed, "does not have Meta pass"), 2u) << "the material with its own META pass is not reported";

    // Emission mode draws only emitting materials: none here, so nothing is reported for
    // the META material and the two others are still reported before the filter.
    printed.clear();
    DrawMetaPassRenderers(kMetaPassRealtimeEmission, entries, kMetaRenderEmission);
    EXPECT_EQ(CountLines(printed, "does not have Meta pass"), 2u);
    SetLogOutputHook(previousHook);
    s_PrintedLines = nullptr;
    DestroyObjectImmediate(object);
    DestroyObjectImmediate(mesh);
}

// A terrain draws its GI mesh with its GI material, whose main texture takes the
// entry's terrain rectangle for the draw and the whole texture again afterwards; a GI
// material without a META pass is reported as a mesh renderer's slot would be; a
// terrain without a GI material, or no terrain module, draws nothing.
TEST_F(GIMetaPassTest, TerrainsDrawTheirGIMeshWithTheirRectangleOfTheMainTexture)
{
    Mesh* mesh = NewTestObject<Mesh>();
    const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)};
    mesh->SetVertices(positions, 3);
    const uint32_t indices[3] = {0, 1, 2};
    mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    GameObject* ground = MakeGameObject("ground");
    Material* meta = MaterialWithPasses({"FORWARDBASE", "META"});
    Material* plain = MaterialWithPasses({"FORWARDBASE"});
    plain->SetName("terrain GI");
    GITerrainModule module;
    module.terrain = ground;
    module.mesh = mesh;
    TerrainManagerModuleInterface* previousModule = GetTerrainManagerModule();
    std::vector<std::string> printed;
    s_PrintedLines = &printed;
    const LogOutputHook previousHook = GetLogOutputHook();
    SetLogOutputHook(CollectPrintedLines);
    const int32_t mainTex = FastPropertyName("_MainTex").index;
    float atDraw[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device.onCustomProperties = [&] { module.material->GetTextureScaleAndOffset(mainTex, atDraw); };

    dynamic_array<MetaPassRendererEntry> entries(kMemTempAlloc);
    MetaPassRendererEntry entry;
    entry.instanceID = ground->GetInstanceID();
    const float st[4] = {0.5f, 0.25f, 0.125f, 0.0f};
    memcpy(entry.atlasScaleOffset, st, sizeof(st));
    entry.terrainTextureScale[0] = 0.5f;
    entry.terrainTextureOffset[0] = 0.5f;
    entries.push_back(entry);
    const struct
    {
        const char* what;
        bool module;
        Material* material;
        int32_t draws;
        size_t reports;
    } cases[] = {
        {"a GI material with a META pass", true, meta, 1, 0},
        {"one without", true, plain, 0, 1},
        {"no GI material", true, nullptr, 0, 0},
        {"no terrain module", false, meta, 0, 0},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        SetTerrainManagerModule(test.module ? &module : previousModule);
        module.material = test.material;
        device.customPropertyDraws = 0;
        printed.clear();
        DrawMetaPassRenderers(kMetaPassAlbedo, entries, kMetaRenderAlbedo);
        EXPECT_EQ(device.customPropertyDraws, test.draws);
        EXPECT_EQ(CountLines(printed, "GI: material 'terrain GI' does not have Meta pass, and could not find default material. Object "
                                      "'ground' will not be affecting GI.\n"),
            test.reports);
        if (test.draws > 0)
        {
            EXPECT_EQ(std::vector<float>(atDraw, atDraw + 4), std::vector<float>({0.5f, 1.0f, 0.5f, 0.0f})) << "the chunk's rectangle";
            const float* dynamicST = device.GetBuiltinParamValues().vectors[kBuiltinVectorDynamicLightmapST];
            EXPECT_EQ(std::vector<float>(dynamicST, dynamicST + 4), std::vector<float>(st, st + 4));
        }
        if (test.material != nullptr)
        {
            float after[4];
            test.material->GetTextureScaleAndOffset(mainTex, after);
            EXPECT_EQ(std::vector<float>(after, after + 4), std::vector<float>({1.0f, 1.0f, 0.0f, 0.0f})) << "the whole texture again";
        }
    }
    SetTerrainManagerModule(previousModule);
    SetLogOutputHook(previousHook);
    s_PrintedLines = nullptr;
    DestroyObjectImmediate(ground);
    DestroyObjectImmediate(mesh);
}

// A renderer's UV layout is drawn through its own render node: one draw a material
// slot, each with the renderer's property block handed over first.
TEST_F(GIMetaPassTest, ARenderersUVLayoutDrawsThroughItsRenderNode)
{
    ScriptMapper* mapper = GetScriptMapper();
    ScriptMapper* own = nullptr;
    if (mapper == nullptr)
    {
        own = NewTestObject<ScriptMapper>();
        GetManagerContext().SetManager(4, own);
        mapper = own;
    }
    Shader* layout = BuildLightingTestShader("Hidden/GIDebug/UV1sAsPositions", {nullptr});
    shaders.push_back(layout);
    mapper->SetShaderName(EngineString("Hidden/GIDebug/UV1sAsPositions"), layout->GetInstanceID());
    Mesh* mesh = NewTestObject<Mesh>();
    const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 3);
    const uint32_t indices[3] = {0, 1, 2};
    mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, 0, 0);
    GameObject* object = MakeGameObject("crate");
    auto* filter = static_cast<MeshFilter*>(AddComponent(*object, &MeshFilter::s_TypeRecord, nullptr, nullptr));
    filter->SetSharedMesh(mesh);
    auto* renderer = static_cast<MeshRenderer*>(AddComponent(*object, &MeshRenderer::s_TypeRecord, nullptr, nullptr));
    renderer->SetMaterialCount(2);
    renderer->GetWritableCustomProperties().SetFloat(FastPropertyName("_Tint").index, 0.5f);

    device.customPropertyDraws = 0;
    DrawRendererUVLayout(1, *renderer);
    EXPECT_EQ(device.customPropertyDraws, 2);
    EXPECT_FALSE(device.GetWireframe());

    // The hidden material made over the layout shader can be destroyed by others (a
    // script finds hidden objects too): the next draw makes it again.
    const auto madeOver = [](const Shader* shader) -> Material* {
        dynamic_array<Object*> materials(kMemTempAlloc);
        FindObjectsOfType(&Material::s_TypeRecord, materials);
        for (Object* found : materials)
            if (static_cast<Material*>(found)->GetShader() == shader)
                return static_cast<Material*>(found);
        return nullptr;
    };
    Material* made = madeOver(layout);
    ASSERT_NE(nullptr, made);
    DestroyObjectImmediate(made);
    device.customPropertyDraws = 0;
    DrawRendererUVLayout(1, *renderer);
    EXPECT_EQ(device.customPropertyDraws, 2);
    // The layout shader goes with the test, and so does the material made over it.
    Material* again = madeOver(layout);
    ASSERT_NE(nullptr, again);
    DestroyObjectImmediate(again);

    DestroyObjectImmediate(object);
    DestroyObjectImmediate(mesh);
    if (own != nullptr)
    {
        GetManagerContext().SetManager(4, nullptr);
        DestroyObjectImmediate(own);
    }
}

// Albedo needs a real device; emission goes through any. The plain copy is width x height
// pixels of 4 (albedo) or 8 (emission) bytes; outside a frame the capture brackets itself.
TEST_F(GIMetaPassTest, CapturesCopyTheirPixelsAndAlbedoNeedsARealDevice)
{
    dynamic_array<MetaPassRendererEntry> entries(kMemTempAlloc);
    std::vector<uint8_t> destination(80, 0xAB);
    EXPECT_FALSE(RenderGIAlbedo(4, 2, entries, destination.data(), 0, 0, kMetaPassAlbedo, false, nullptr));
    EXPECT_EQ(CountMessages("Error: Global Illumination requires a graphics device to render albedo."), 1u);
    EXPECT_EQ(destination[0], 0xAB) << "nothing written";

    ASSERT_TRUE(RenderGIEmission(4, 2, entries, destination.data(), 0, 0, kMetaPassRealtimeEmission, false, nullptr));
    EXPECT_EQ(std::count(destination.begin(), destination.begin() + 64, 0), 64) << "the null device reads back zeros";
    EXPECT_EQ(destination[64], 0xAB) << "no more than 4 x 2 half-float pixels";
    EXPECT_EQ(device.begun, 1);
    EXPECT_EQ(device.ended, 1);

    device.PassForReal();
    std::fill(destination.begin(), destination.end(), 0xAB);
    device.BeginFrame();
    ASSERT_TRUE(RenderGIAlbedo(4, 2, entries, destination.data(), 0, 0, kMetaPassAlbedo, false, nullptr));
    device.EndFrame();
    EXPECT_EQ(std::count(destination.begin(), destination.begin() + 32, 0), 32);
    EXPECT_EQ(destination[32], 0xAB) << "no more than 4 x 2 byte pixels";
    EXPECT_EQ(device.begun, 2) << "inside a frame the capture begins none of its own";
    EXPECT_EQ(device.ended, 2);
}

// The albedo capture draws into its render texture as any draw into one does: on a device
// whose texture rows start at the top the projection is turned around, so the image
// read back holds its rows the same way up as on GL.
TEST_F(GIMetaPassTest, CapturesDrawWithTheTargetsProjectionInversion)
{
    const bool openGLCoords = GetGraphicsCaps().usesOpenGLTextureCoords;
    dynamic_array<MetaPassRendererEntry> entries(kMemTempAlloc);
    std::vector<uint8_t> destination(80, 0);
    device.PassForReal();
    for (const bool rowsStartAtTop : {false, true})
    {
        GetGraphicsCaps().usesOpenGLTextureCoords = !rowsStartAtTop;
        device.readWithInversion.clear();
        ASSERT_TRUE(RenderGIAlbedo(4, 2, entries, destination.data(), 0, 0, kMetaPassAlbedo, false, nullptr));
        EXPECT_EQ(std::vector<bool>{rowsStartAtTop}, device.readWithInversion) << rowsStartAtTop;
        EXPECT_FALSE(device.GetInvertProjectionMatrix()) << "the back buffer is the target again";
    }
    GetGraphicsCaps().usesOpenGLTextureCoords = openGLCoords;
}

// A/R/G/B becomes R/G/B/A in place, pixel by pixel.
TEST(GIMetaPassImage, SwizzleMovesAlphaLast)
{
    uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SwizzleARGBToRGBA(pixels, 2, 1);
    const uint8_t expected[8] = {2, 3, 4, 1, 6, 7, 8, 5};
    EXPECT_EQ(memcmp(pixels, expected, 8), 0);
}
