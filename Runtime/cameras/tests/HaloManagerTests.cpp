// The halo manager's drawing: each halo's colour by its distance in front of the
// camera, its strip of 21 vertices, and one draw of every halo the current camera sees.

#include "Runtime/cameras/HaloManager.h"

#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/cameras/tests/LightingPathTestSupport.h"
#include "Runtime/legacy-effects/Halo.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
uint32_t PackHaloColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | g << 8 | b << 16 | a << 24;
}
} // namespace

TEST(HaloDrawColorTest, HalosFadeOutWithinTwoSizesOfTheCameraPlane)
{
    const uint32_t color = PackHaloColor(200, 100, 40, 255);
    struct Case
    {
        float viewZ;
        bool linear;
        uint32_t expected;
    } cases[] = {
        // At 2 sizes and beyond as stored.
        {-10.0f, false, color},
        {-30.0f, false, color},
        // k = floor(382.5 - 255 + 0.5) + 1 = 129: each byte x 129 / 256.
        {-7.5f, false, PackHaloColor(100, 50, 20, 128)},
        // k = 1 at one size.
        {-5.0f, false, PackHaloColor(0, 0, 0, 0)},
        // Linear: 200 -> 0.578 -> 147, 100 -> 0.127 -> 32, 40 -> 0.021 -> 5; alpha as stored.
        {-10.0f, true, PackHaloColor(147, 32, 5, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, GetHaloDrawColor(color, c.viewZ, 5.0f, c.linear)) << c.viewZ << (c.linear ? " linear" : "");
}

TEST(HaloVerticesTest, AStripAlternatesTheCentreAndTheRingAndJoinsTheNextHalo)
{
    HaloEntry halo;
    halo.viewPosition = Vector3f(1.0f, 2.0f, -10.0f);
    halo.worldPosition = Vector3f(0.0f, 0.0f, 10.0f);
    halo.size = 2.0f;
    halo.color = PackHaloColor(10, 20, 30, 40);
    HaloVertex view[kHaloVerticesPerHalo];
    WriteHaloVertices(halo, Vector3f(0.0f, 0.0f, 0.0f), false, false, view);
    // The centre, moved a third of the size towards the camera, opens and closes the strip twice.
    for (int i : {0, 1, 3, 17, 19, 20})
    {
        EXPECT_FLOAT_EQ(-10.0f + 0.666f, view[i].position.z) << i;
        EXPECT_EQ(0.5f, view[i].uv[0]) << i;
    }
    // Ring 0 at the left, ring 2 below, ring 5 at the top right, ring 0 again at the end.
    EXPECT_EQ(Vector3f(-1.0f, 2.0f, -10.0f), view[2].position);
    EXPECT_EQ(Vector3f(1.0f, 0.0f, -10.0f), view[6].position);
    EXPECT_EQ(Vector3f(3.0f, 4.0f, -10.0f), view[12].position);
    EXPECT_EQ(view[2].position, view[18].position);
    EXPECT_EQ(0.0f, view[2].uv[0]);
    EXPECT_EQ(0.5f, view[2].uv[1]);
    EXPECT_EQ(1.0f, view[12].uv[0]);
    EXPECT_EQ(1.0f, view[12].uv[1]);
    for (const HaloVertex& vertex : view)
        EXPECT_EQ(halo.color, vertex.color);

    // In stereo the ring faces the camera in world space: the camera at the origin and
    // the halo 10 ahead on z, its centre moved away from the camera.
    HaloVertex world[kHaloVerticesPerHalo];
    WriteHaloVertices(halo, Vector3f(0.0f, 0.0f, 0.0f), true, false, world);
    EXPECT_NEAR(10.0f + 0.666f, world[0].position.z, 1e-4f);
    for (int ring = 2; ring < 20; ring += 2)
    {
        EXPECT_NEAR(10.0f, world[ring].position.z, 1e-4f) << ring;
        const float distance = std::hypot(world[ring].position.x, world[ring].position.y);
        EXPECT_TRUE(std::fabs(distance - 2.0f) < 1e-4f || std::fabs(distance - 2.0f * std::sqrt(2.0f)) < 1e-4f) << ring;
    }
}

// The halos the current camera sees, drawn once: those at least their size in front of
// it on a layer in its culling mask, in batches of 64, one strip for all.
class HaloRenderTest : public BlitTest
{
protected:
    void SetUp() override
    {
        BlitTest::SetUp();
        m_OldManager = GetCameraManagerPtr();
        SetCameraManager(&m_Cameras);
        if (GetGraphicsSettingsPtr() == nullptr)
        {
            m_Settings = NewTestObject<GraphicsSettings>();
            m_Settings->Reset();
            m_Settings->ResetWithContext();
            GetManagerContext().SetManager(kManagerGraphicsSettings, m_Settings);
        }
        m_Shader = BuildLightingTestShader("Hidden/Test-Halo", {nullptr});
        BuiltinShaderSettings& halo = GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(kBuiltinShaderLightHalo);
        halo.m_Shader = m_Shader->GetInstanceID();
        halo.m_Mode = 1;
        m_CameraObject = MakeGameObject("camera");
        camera = static_cast<Camera*>(AddComponent(*m_CameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
        m_Cameras.SetCurrentCamera(camera);
    }
    void TearDown() override
    {
        for (GameObject* object : m_HaloObjects)
            DestroyObjectImmediate(object);
        DestroyObjectImmediate(m_CameraObject);
        BuiltinShaderSettings& halo = GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(kBuiltinShaderLightHalo);
        halo.m_Shader = 0;
        halo.m_Mode = 0;
        DestroyObjectImmediate(m_Shader);
        if (m_Settings != nullptr)
        {
            GetManagerContext().SetManager(kManagerGraphicsSettings, nullptr);
            DestroyObjectImmediate(m_Settings);
        }
        SetCameraManager(m_OldManager);
        BlitTest::TearDown();
    }
    // A halo of size 1 following a new object at the position.
    void AddHalo(const Vector3f& position, uint32_t layerBit = 1)
    {
        GameObject* object = MakeGameObject("halo");
        m_HaloObjects.push_back(object);
        object->GetTransformPtr()->SetPosition(position);
        halos.UpdateHalo(halos.AddHalo(0), object->GetTransformPtr(), 0xFFFFFFFFu, layerBit, nullptr, 1.0f);
    }

    HaloManager halos;
    Camera* camera = nullptr;

private:
    LightingTestCameraManager m_Cameras;
    CameraManager* m_OldManager = nullptr;
    GraphicsSettings* m_Settings = nullptr;
    Shader* m_Shader = nullptr;
    GameObject* m_CameraObject = nullptr;
    std::vector<GameObject*> m_HaloObjects;
};

TEST_F(HaloRenderTest, VisibleHalosOnSeenLayersAreDrawnAsOneStrip)
{
    // The camera at the origin looks down -z of its view: 65 halos 5 ahead, one behind
    // it, one closer than its size and one on a layer the camera does not see.
    camera->SetCullingMask(~2u);
    for (int i = 0; i < 65; ++i)
        AddHalo(Vector3f(float(i % 8), float(i / 8), -5.0f));
    AddHalo(Vector3f(0.0f, 0.0f, 5.0f));
    AddHalo(Vector3f(0.0f, 0.0f, -0.5f));
    AddHalo(Vector3f(0.0f, 0.0f, -5.0f), 2u);
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    const Matrix4x4f view = Matrix4x4f::identity;
    // The device's view (the camera's) is replaced for the view-space strip, then put back.
    Matrix4x4f deviceView;
    deviceView.SetTranslate(Vector3f(0.0f, 0.0f, -3.0f));
    device->SetViewMatrix(deviceView);
    halos.Render(nullptr, context, view);
    ASSERT_EQ(1u, device->draws.size());
    const RecordingBlitDevice::Draw& draw = device->draws[0];
    EXPECT_EQ(24u, draw.stride);
    ASSERT_EQ(size_t(65 * kHaloVerticesPerHalo * 6), draw.vertices.size());
    // The 65th halo's strip comes last (the second batch): its centre at (0, 8).
    const float* last = draw.vertices.data() + 64 * kHaloVerticesPerHalo * 6;
    EXPECT_EQ(0.0f, last[0]);
    EXPECT_EQ(8.0f, last[1]);
    EXPECT_FLOAT_EQ(-5.0f + 0.333f, last[2]);
    // The view matrix is back after the draw.
    EXPECT_EQ(0, std::memcmp(deviceView.GetPtr(), device->GetViewMatrix().GetPtr(), sizeof(float) * 16));

    // Nothing to see: no draw.
    device->draws.clear();
    camera->SetCullingMask(0u);
    halos.Render(nullptr, context, view);
    EXPECT_TRUE(device->draws.empty());
}

TEST_F(HaloRenderTest, HaloComponentsRegisterAndFollowTheirTransform)
{
    CreateHaloManager();
    HaloManager& manager = *GetHaloManagerPtr();
    GameObject* object = MakeGameObject("glow");
    object->SetLayer(3);
    Halo* halo = static_cast<Halo*>(AddComponent(*object, &Halo::s_TypeRecord, nullptr, nullptr));
    ASSERT_NE(nullptr, halo);
    EXPECT_EQ(0xFF808080u, halo->GetColor());
    EXPECT_EQ(5.0f, halo->GetSize());
    ASSERT_NE(0, halo->GetHaloHandle());
    const HaloEntry* entry = manager.FindHalo(halo->GetHaloHandle());
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(object->GetTransformPtr(), entry->transform);
    EXPECT_EQ(0xFF808080u, entry->color);
    EXPECT_EQ(5.0f, entry->size);
    EXPECT_EQ(1u << 3, entry->layerBit);
    EXPECT_EQ(0, entry->systemIndex);

    // The stored form: a packed colour in a "ColorRGBA" of version 2, then the size.
    halo->SetColor(0x11223344u);
    halo->SetSize(2.5f);
    const TypeTree tree = GenerateObjectTree(*halo);
    TypeTreeIterator color = tree.Root().FirstChild();
    while (color && std::string(color.GetName()) != "m_Color")
        color = color.NextSibling();
    ASSERT_TRUE(color);
    EXPECT_EQ(std::string("ColorRGBA"), color.GetTypeName());
    EXPECT_EQ(2, color->m_Version);
    EXPECT_EQ(std::string("rgba"), color.FirstChild().GetName());
    EXPECT_EQ(std::string("m_Size"), color.NextSibling().GetName());
    // Packed colour then size: 8 bytes after the behaviour's fields.
    const std::vector<uint8_t> bytes = WriteObject(*halo);
    ASSERT_GE(bytes.size(), 8u);
    uint32_t stored = 0;
    float size = 0.0f;
    std::memcpy(&stored, bytes.data() + bytes.size() - 8, 4);
    std::memcpy(&size, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(0x11223344u, stored);
    EXPECT_EQ(2.5f, size);

    // A replaced transform object: the entry follows the new one.
    Component* rect = AddComponent(*object, &RectTransform::s_TypeRecord);
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ(static_cast<Transform*>(rect), manager.FindHalo(halo->GetHaloHandle())->transform);

    // A halo layer changes nothing; disabling the halo removes its entry.
    const size_t count = manager.GetEntries().size();
    ASSERT_NE(nullptr, AddComponent(*object, &HaloLayer::s_TypeRecord, nullptr, nullptr));
    EXPECT_EQ(count, manager.GetEntries().size());
    const int32_t handle = halo->GetHaloHandle();
    halo->SetEnabled(false);
    EXPECT_EQ(0, halo->GetHaloHandle());
    EXPECT_EQ(nullptr, manager.FindHalo(handle));
    DestroyObjectImmediate(object);
    DestroyHaloManager();
}
