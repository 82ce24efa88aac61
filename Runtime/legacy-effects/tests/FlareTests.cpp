// Lens flares: the flare asset's atlas cells and stored form, the flare manager's
// handles, cameras and visibility, the quads of one flare, the draws of a camera's
// flares, and the components and lights that register them.
#include "Runtime/legacy-effects/Flare.h"
#include "Runtime/legacy-effects/FlareLayer.h"
#include "Runtime/legacy-effects/FlareManager.h"
#include "Runtime/legacy-effects/LensFlare.h"

#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/cameras/tests/LightingPathTestSupport.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/shaders/ShaderGlobalProperties.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/renderers/RenderSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> FlareFieldNames(const TypeTree& tree)
{
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    return names;
}

// Answers hits for rays whose layer mask lets the blocking layer through, and records
// every ray.
class FakeRaycasts : public RaycastModuleInterface
{
public:
    struct Ray
    {
        Vector3f origin, direction;
        int32_t mask;
        float length;
    };
    uint32_t blockingLayer = 8;
    bool blocking = false;
    std::vector<Ray> rays;

    bool Raycast(const Vector3f& origin, const Vector3f& direction, int32_t layerMask, int32_t triggerMode, RaycastModuleHit&, float maxDistance) override
    {
        EXPECT_EQ(0, triggerMode);
        rays.push_back(Ray{origin, direction, layerMask, maxDistance});
        return blocking && (uint32_t(layerMask) & (1u << blockingLayer)) != 0;
    }
};

struct RaycastScope
{
    explicit RaycastScope(RaycastModuleInterface* module) : previous(GetRaycastModule()) { SetRaycastModule(module); }
    ~RaycastScope() { SetRaycastModule(previous); }
    RaycastModuleInterface* previous;
};

class SquareScreen : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 100; }
    int32_t GetHeight() const override { return 100; }
};

// A camera at the origin looking down +z on a square screen, the lens flare shader set up, a flare
// manager of the test's own, flares that follow objects of their own.
class FlareTest : public BlitTest
{
protected:
    void SetUp() override
    {
        BlitTest::SetUp();
        SetScreenManager(new SquareScreen);
        m_OldManager = GetCameraManagerPtr();
        SetCameraManager(&m_Cameras);
        if (GetGraphicsSettingsPtr() == nullptr)
        {
            m_Settings = NewTestObject<GraphicsSettings>();
            m_Settings->Reset();
            m_Settings->ResetWithContext();
            GetManagerContext().SetManager(kManagerGraphicsSettings, m_Settings);
        }
        m_Shader = BuildLightingTestShader("Hidden/Test-Flare", {nullptr});
        BuiltinShaderSettings& setting = GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(kBuiltinShaderLensFlare);
        setting.m_Shader = m_Shader->GetInstanceID();
        setting.m_Mode = 1;
        m_CameraObject = MakeGameObject("camera");
        camera = static_cast<Camera*>(AddComponent(*m_CameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
        m_Cameras.SetCurrentCamera(camera);
        flares.AddCamera(camera);
    }
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
        DestroyObjectImmediate(m_CameraObject);
        BuiltinShaderSettings& setting = GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(kBuiltinShaderLensFlare);
        setting.m_Shader = 0;
        setting.m_Mode = 0;
        DestroyObjectImmediate(m_Shader);
        if (m_Settings != nullptr)
        {
            GetManagerContext().SetManager(kManagerGraphicsSettings, nullptr);
            DestroyObjectImmediate(m_Settings);
        }
        SetCameraManager(m_OldManager);
        SetScreenManager(nullptr);
        BlitTest::TearDown();
    }
    // A flare asset of one element (or none) drawing from the texture.
    Flare* MakeFlare(Texture2D* texture, int elements = 1)
    {
        Flare* flare = NewTestObject<Flare>();
        flare->Reset();
        flare->GetElements().resize_initialized(size_t(elements), flare->GetElements()[0]);
        flare->SetTexture(texture != nullptr ? texture->GetInstanceID() : 0);
        m_Objects.push_back(flare);
        return flare;
    }
    // A flare following a new object at the position; its handle.
    int32_t AddFlare(const Vector3f& position, const Flare* flare, uint32_t ignoreLayers = 6, bool directional = false)
    {
        GameObject* object = MakeGameObject("flare");
        m_Objects.push_back(object);
        object->GetTransformPtr()->SetPosition(position);
        const int32_t handle = flares.AddFlare(0);
        flares.UpdateFlare(handle, flare, object->GetTransformPtr(), directional, ColorRGBA(1, 1, 1, 1), 1.0f, 3.0f, ignoreLayers);
        return handle;
    }
    float Fade(int32_t handle) const { return (*flares.GetFades(camera))[size_t(handle)]; }
    void SetFade(int32_t handle, float fade) { (*flares.GetFades(camera))[size_t(handle)] = fade; }

    FlareManager flares;
    Camera* camera = nullptr;

private:
    LightingTestCameraManager m_Cameras;
    CameraManager* m_OldManager = nullptr;
    GraphicsSettings* m_Settings = nullptr;
    Shader* m_Shader = nullptr;
    GameObject* m_CameraObject = nullptr;
    std::vector<Object*> m_Objects;
};
} // namespace

TEST(FlareImageRectTest, TheAtlasLayoutsCellsWithHalfTexelInsetsAndFlippedV)
{
    const float hx = 1.0f / 64.0f, hy = 1.0f / 32.0f;
    struct Case
    {
        int32_t layout, image;
        float uL, uH, vL, vH; // before the flip
    } cases[] = {
        {0, 0, hx, 1 - hx, hy, 0.5f - hy},
        {0, 2, 0.5f + hx, 1 - hx, 0.5f + hy, 0.75f - hy},
        {0, 3, hx, 0.5f - hx, 0.75f + hy, 1 - hy},
        // Layout 1's wide and medium images have no inset at their low edges.
        {1, 0, 0, 1 - hx, 0, 0.5f - hy},
        {1, 1, 0, 0.5f - hx, 0.5f, 0.75f - hy},
        {1, 10, 0.75f + hx, 1 - hx, 0.875f + hy, 1 - hy},
        {3, 3, 0.5f + hx, 1 - hx, 0.5f + hy, 1 - hy},
        {2, 0, hx, 1 - hx, hy, 1 - hy},
        // Beyond the cells: the same formulas, outside the texture.
        {3, 4, hx, 0.5f - hx, 1 + hy, 1.5f - hy},
    };
    for (const Case& c : cases)
    {
        float uv[4];
        GetFlareImageRect(c.layout, c.image, hx, hy, uv);
        EXPECT_FLOAT_EQ(c.uL, uv[0]) << c.layout << " " << c.image;
        EXPECT_FLOAT_EQ(c.uH, uv[1]) << c.layout << " " << c.image;
        EXPECT_FLOAT_EQ(1 - c.vL, uv[2]) << c.layout << " " << c.image;
        EXPECT_FLOAT_EQ(1 - c.vH, uv[3]) << c.layout << " " << c.image;
    }
}

TEST_F(FlareTest, AFlaresResetValuesAndStoredForm)
{
    Flare* flare = MakeFlare(nullptr);
    ASSERT_EQ(1u, flare->GetElements().size());
    const FlareElement& element = flare->GetElements()[0];
    EXPECT_EQ(0.5f, element.m_Size);
    EXPECT_EQ(ColorRGBA(1, 1, 1, 0), element.m_Color);
    EXPECT_TRUE(element.m_UseLightColor && element.m_Zoom && element.m_Fade && !element.m_Rotate);
    EXPECT_TRUE(flare->GetUseFog());
    EXPECT_EQ(0, flare->GetTextureLayout());
    const TypeTree tree = GenerateObjectTree(*flare);
    EXPECT_EQ(FlareFieldNames(tree), (std::vector<std::string>{"m_Name", "m_FlareTexture", "m_TextureLayout", "m_Elements", "m_UseFog"}));

    flare->SetTextureLayout(4);
    flare->SetUseFog(false);
    flare->GetElements()[0].m_ImageIndex = 7;
    flare->GetElements()[0].m_Rotate = true;
    const std::vector<uint8_t> bytes = WriteObject(*flare);
    Flare* copy = MakeFlare(nullptr);
    ReadObject(*copy, bytes);
    EXPECT_EQ(4, copy->GetTextureLayout());
    EXPECT_FALSE(copy->GetUseFog());
    ASSERT_EQ(1u, copy->GetElements().size());
    EXPECT_EQ(7u, copy->GetElements()[0].m_ImageIndex);
    EXPECT_TRUE(copy->GetElements()[0].m_Rotate);
}

TEST_F(FlareTest, HandlesAreReusedLowestFirstAndCamerasStartFromInvisible)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(i, flares.AddFlare(0));
    for (int i = 0; i < 5; ++i)
        SetFade(i, 1.0f);
    flares.DeleteFlare(2);
    EXPECT_FALSE(flares.GetEntries()[2].used);
    EXPECT_EQ(2, flares.AddFlare(1));
    EXPECT_EQ(0.0f, Fade(2));
    EXPECT_EQ(1.0f, Fade(3));
    EXPECT_EQ(5, flares.AddFlare(0));
    EXPECT_EQ(6u, flares.GetFades(camera)->size());
    // A camera added again (its flare layer enabled anew) starts every flare from 0.
    flares.AddCamera(camera);
    EXPECT_EQ(6u, flares.GetFades(camera)->size());
    EXPECT_EQ(0.0f, Fade(3));
    flares.RemoveCamera(camera);
    EXPECT_EQ(nullptr, flares.GetFades(camera));
    flares.RemoveCamera(camera);
}

TEST_F(FlareTest, ACamerasEntryIsChargedToTheRendererLabel)
{
    // The manager's per-camera bookkeeping is renderer memory, none of it on the general heap.
    flares.RemoveCamera(camera);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    flares.AddCamera(camera);
    memory.SetLabelCounting(false);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
    EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemRenderer));
    EXPECT_NE(nullptr, flares.GetFades(camera));
}

TEST_F(FlareTest, VisibilityFadesInAndOutByRaysFromTheCamera)
{
    FakeRaycasts raycasts;
    RaycastScope scope(&raycasts);
    camera->SetFar(100.0f);
    const int32_t ahead = AddFlare(Vector3f(0, 0, 10), nullptr);
    const int32_t beyond = AddFlare(Vector3f(0, 0, 100), nullptr); // at the far distance
    const int32_t aside = AddFlare(Vector3f(500, 0, 10), nullptr);  // outside the viewport
    const int32_t sun = AddFlare(Vector3f(0, 0, 0), nullptr, 6, true);
    // Outside play mode a step is the whole fade speed (3): one update shows a flare.
    flares.Update(*camera);
    EXPECT_EQ(1.0f, Fade(ahead));
    EXPECT_EQ(0.0f, Fade(beyond));
    EXPECT_EQ(0.0f, Fade(aside));
    EXPECT_EQ(1.0f, Fade(sun));
    // Two rays: the point flare's to its position, the sun's 10000 long against +z.
    ASSERT_EQ(2u, raycasts.rays.size());
    EXPECT_FLOAT_EQ(10.0f, raycasts.rays[0].length);
    EXPECT_EQ(Vector3f(0, 0, 1), raycasts.rays[0].direction);
    EXPECT_EQ(int32_t(~6u), raycasts.rays[0].mask);
    EXPECT_EQ(10000.0f, raycasts.rays[1].length);
    EXPECT_EQ(Vector3f(0, 0, -1), raycasts.rays[1].direction);

    // A collider on layer 8 hides them; fading out runs at half the rate.
    raycasts.blocking = true;
    SetFade(ahead, 1.0f);
    flares.Update(*camera);
    EXPECT_EQ(0.0f, Fade(ahead));
    // Unless layer 8 is ignored.
    flares.UpdateFlare(ahead, nullptr, flares.GetEntries()[size_t(ahead)].transform, false, ColorRGBA(1, 1, 1, 1), 1.0f, 0.5f, 6u | (1u << 8));
    flares.Update(*camera);
    EXPECT_EQ(0.5f, Fade(ahead));
    raycasts.blocking = false;
    flares.UpdateFlare(ahead, nullptr, flares.GetEntries()[size_t(ahead)].transform, false, ColorRGBA(1, 1, 1, 1), 1.0f, 0.5f, 6u);
    SetFade(ahead, 1.0f);
    raycasts.blocking = true;
    flares.Update(*camera);
    EXPECT_EQ(0.75f, Fade(ahead));

    // Without physics modules every flare in the viewport is visible.
    SetRaycastModule(nullptr);
    SetFade(ahead, 0.0f);
    flares.Update(*camera);
    EXPECT_EQ(0.5f, Fade(ahead));
}

TEST(FlareVerticesTest, ColoursSizesAndCornersOfOneElement)
{
    FlareRenderRecord record;
    record.view = Matrix4x4f::identity;
    record.inverseView = Matrix4x4f::identity;
    record.point = Vector3f(0, 0, -100);
    record.brightness = 0.5f;
    record.color = ColorRGBA(1, 1, 1, 1);
    record.elementCount = 1;
    FlareElement white;
    white.m_Color = ColorRGBA(1, 1, 1, 1);
    white.m_Size = 1.0f;
    FlareVertex quad[4];
    // A white element without the light's colour at brightness 0.5: 0.5 in gamma space.
    WriteFlareVertices(record, &white, false, quad);
    for (const FlareVertex& vertex : quad)
        EXPECT_EQ(0, std::memcmp(vertex.color, (const uint8_t[]){188, 188, 188, 188}, 4));
    WriteFlareVertices(record, &white, true, quad);
    EXPECT_EQ(0, std::memcmp(quad[0].color, (const uint8_t[]){128, 128, 128, 188}, 4));
    // On the view axis: size z × 0.01 (negative), the corners around the source.
    EXPECT_FLOAT_EQ(1.0f, quad[0].position.x);
    EXPECT_FLOAT_EQ(1.0f, quad[0].position.y);
    EXPECT_FLOAT_EQ(-100.0f, quad[0].position.z);
    EXPECT_FLOAT_EQ(-1.0f, quad[2].position.x);

    // Zoomed by the brightness, and the brightness dimmed by fog exp(-(0.01 × 100)²).
    white.m_Zoom = true;
    record.useFog = true;
    record.fogDensity = 0.01f;
    WriteFlareVertices(record, &white, false, quad);
    EXPECT_NEAR(0.5f * std::exp(-1.0f), quad[0].position.x, 1e-5f);
    // Brighter than 1 the element grows past its size and the colour saturates.
    record.useFog = false;
    record.brightness = 2.0f;
    WriteFlareVertices(record, &white, false, quad);
    EXPECT_FLOAT_EQ(2.0f, quad[0].position.x);
    EXPECT_EQ(255, quad[0].color[0]);

    // Turned towards the centre with the source on the axis: the radial direction (1, 0)
    // puts the corners on the view's axes.
    white.m_Zoom = false;
    white.m_Rotate = true;
    record.brightness = 1.0f;
    WriteFlareVertices(record, &white, false, quad);
    EXPECT_FLOAT_EQ(1.4f, quad[0].position.x);
    EXPECT_FLOAT_EQ(0.0f, quad[0].position.y);
    EXPECT_FLOAT_EQ(0.0f, quad[1].position.x);
    EXPECT_FLOAT_EQ(1.4f, quad[1].position.y);
}

TEST_F(FlareTest, FlaresSharingATextureShareADraw)
{
    Texture2D* a = MakeTexture(32, 32);
    Texture2D* b = MakeTexture(32, 32);
    const Flare* onA = MakeFlare(a);
    const Flare* onB = MakeFlare(b);
    // Layer 8 hides the third flare (the others ignore it), so its fade stays 0 through
    // the drawing's own visibility update: no texture switch for it.
    const uint32_t seeThrough = 6u | (1u << 8);
    AddFlare(Vector3f(0, 0, 10), onA, seeThrough);
    AddFlare(Vector3f(1, 0, 10), onA, seeThrough);
    const int32_t hidden = AddFlare(Vector3f(2, 0, 10), onB);
    AddFlare(Vector3f(0, 1, 10), onB, seeThrough);
    AddFlare(Vector3f(1, 1, 10), onA, seeThrough);
    for (size_t i = 0; i < flares.GetEntries().size(); ++i)
        SetFade(int32_t(i), 1.0f);
    SetFade(hidden, 0.0f);
    Matrix4x4f deviceView;
    deviceView.SetTranslate(Vector3f(0, 0, -3));
    device->SetViewMatrix(deviceView);
    FakeRaycasts raycasts;
    RaycastScope scope(&raycasts);
    raycasts.blocking = true;
    flares.RenderFlares(*GetDefaultPassContextPtr(), camera->GetWorldToCameraMatrix());
    ASSERT_EQ(3u, device->draws.size());
    const uint32_t expected[3][2] = {{0, 8}, {192, 4}, {288, 4}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(24u, device->draws[size_t(i)].stride);
        EXPECT_EQ(expected[i][0], device->draws[size_t(i)].firstVertexByte) << i;
        EXPECT_EQ(expected[i][1], device->draws[size_t(i)].vertexCount) << i;
        EXPECT_EQ(expected[i][1] / 4 * 6, device->draws[size_t(i)].indexCount) << i;
    }
    // The global texture the pass reads is the last run's.
    int32_t texture = 0, dimension = 0;
    ASSERT_TRUE(GetGlobalTextureProperty(FastPropertyName("_FlareTexture"), texture, dimension));
    EXPECT_EQ(a->GetTextureID(), texture);
    EXPECT_NE(b->GetTextureID(), texture);
    // The view matrix is back after the draws.
    EXPECT_EQ(0, std::memcmp(deviceView.GetPtr(), device->GetViewMatrix().GetPtr(), sizeof(float) * 16));

    // Faded out or without a texture: nothing drawn.
    device->draws.clear();
    for (size_t i = 0; i < flares.GetEntries().size(); ++i)
        SetFade(int32_t(i), 0.0f);
    raycasts.blocking = true;
    raycasts.blockingLayer = 0;
    flares.RenderFlares(*GetDefaultPassContextPtr(), camera->GetWorldToCameraMatrix());
    EXPECT_TRUE(device->draws.empty());
}

TEST_F(FlareTest, LensFlaresAndLightsRegisterWhileEnabled)
{
    CreateFlareManager();
    FlareManager& manager = *GetFlareManager();
    Texture2D* texture = MakeTexture(16, 16);
    Flare* flare = MakeFlare(texture);

    GameObject* object = MakeGameObject("lens flare");
    LensFlare* lens = static_cast<LensFlare*>(AddComponent(*object, &LensFlare::s_TypeRecord, nullptr, nullptr));
    ASSERT_NE(nullptr, lens);
    lens->SetFlare(flare->GetInstanceID());
    ASSERT_NE(-1, lens->GetFlareHandle());
    const FlareEntry& entry = manager.GetEntries()[size_t(lens->GetFlareHandle())];
    EXPECT_EQ(flare->GetInstanceID(), entry.flare);
    EXPECT_EQ(object->GetTransformPtr(), entry.transform);
    EXPECT_EQ(6u, entry.ignoreLayers);
    EXPECT_EQ(0, entry.systemIndex);
    lens->SetBrightness(0.25f);
    EXPECT_EQ(0.25f, manager.GetEntries()[size_t(lens->GetFlareHandle())].brightness);
    // A replaced transform object: the flare follows the new one.
    Component* rect = AddComponent(*object, &RectTransform::s_TypeRecord);
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ(static_cast<Transform*>(rect), manager.GetEntries()[size_t(lens->GetFlareHandle())].transform);
    const int32_t lensHandle = lens->GetFlareHandle();
    lens->SetEnabled(false);
    EXPECT_EQ(-1, lens->GetFlareHandle());
    EXPECT_FALSE(manager.GetEntries()[size_t(lensHandle)].used);

    // A directional light with a flare takes the freed entry, tracked by the lights' system.
    GameObject* lightObject = MakeGameObject("sun");
    Light* light = static_cast<Light*>(AddComponent(*lightObject, &Light::s_TypeRecord, nullptr, nullptr));
    ASSERT_NE(nullptr, light);
    light->SetType(kLightDirectional);
    light->SetFlare(flare->GetInstanceID());
    ASSERT_EQ(lensHandle, light->GetFlareHandle());
    EXPECT_TRUE(manager.GetEntries()[size_t(lensHandle)].directional);
    EXPECT_EQ(lightObject->GetTransformPtr(), manager.GetEntries()[size_t(lensHandle)].transform);
    // A new flare strength of the render settings reaches the light's flare.
    const float strength = GetRenderSettings().m_FlareStrength;
    GetWritableRenderSettings().SetFlareStrength(0.5f);
    EXPECT_EQ(0.5f, manager.GetEntries()[size_t(lensHandle)].brightness);
    GetWritableRenderSettings().SetFlareStrength(strength);
    // A flare reference that is no flare asset removes it.
    light->SetFlare(texture->GetInstanceID());
    EXPECT_EQ(-1, light->GetFlareHandle());

    // The flare layer makes its camera known to the manager.
    FlareLayer* layer = static_cast<FlareLayer*>(AddComponent(*camera->GetGameObjectPtr(), &FlareLayer::s_TypeRecord, nullptr, nullptr));
    ASSERT_NE(nullptr, layer);
    EXPECT_NE(nullptr, manager.GetFades(camera));
    layer->SetEnabled(false);
    EXPECT_EQ(nullptr, manager.GetFades(camera));

    DestroyObjectImmediate(object);
    DestroyObjectImmediate(lightObject);
    DestroyFlareManager();
}
