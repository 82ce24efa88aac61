// The mock head-mounted display "split": its descriptor, the record its initialise
// fills, its projections and occlusion meshes, and the life of its state.
#include "Modules/xr/backends/MockHMD.h"
#include "Modules/xr/VRDevice.h"
#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/tests/XRTestBackend.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/legacy-effects/SkyboxDrawing.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
class MockHMDTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Build = static_cast<BuildSettings*>(
            Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_PreviousBuild = GetManagerContext().GetManagerOrNull(kManagerBuildSettings);
        GetManagerContext().SetManager(kManagerBuildSettings, m_Build);
        m_Build->enabledVRDevices.push_back(EngineString("split"));
        ClearVRDeviceDescriptors();
        EXPECT_STREQ("split", RegisterMockHMDBackend());
        m_Descriptor = FindVRDeviceDescriptor(EngineString("split"));
        ASSERT_NE(nullptr, m_Descriptor);
        std::memset(&m_Record, 0, sizeof(m_Record));
    }

    void TearDown() override
    {
        // The shutdown event frees the mock's state, as the device sends it.
        if (m_Record.onEvent != nullptr)
            m_Record.onEvent(kVREventShutdown, 0);
        ClearVRDeviceDescriptors();
        GetManagerContext().SetManager(kManagerBuildSettings, m_PreviousBuild);
        DestroyObjectImmediate(m_Build);
    }

    BuildSettings* m_Build = nullptr;
    Object* m_PreviousBuild = nullptr;
    const VRDeviceDescriptor* m_Descriptor = nullptr;
    VRDeviceBackendRecord m_Record;
};

TEST_F(MockHMDTest, ItRegistersAsAPresentHeadsetThatFillsTheRecord)
{
    EXPECT_STREQ("Mock HMD - Vive", m_Descriptor->displayName);
    EXPECT_EQ(1, m_Descriptor->option0);
    EXPECT_EQ(0, m_Descriptor->usesStereoWindow);
    ASSERT_NE(nullptr, m_Descriptor->isPresent);
    EXPECT_TRUE(m_Descriptor->isPresent());

    ASSERT_TRUE(m_Descriptor->initialize(&m_Record));
    EXPECT_EQ(3u, m_Record.eyeTextureRequest.m_SupportedLayouts);
    EXPECT_EQ(1u, m_Record.eyeTextureRequest.m_DeviceSetCount);
    EXPECT_EQ(3, m_Record.mirrorMode);
    EXPECT_EQ(1, m_Record.disablesVSync);
    EXPECT_EQ(2, m_Record.frameSyncMode);
    EXPECT_EQ(2, m_Record.vulkanSyncMode);
    EXPECT_EQ(0, m_Record.drivesCameraPose);
    EXPECT_EQ(1, m_Record.providesFieldOfView);
    EXPECT_EQ(1, m_Record.providesAspect);
    EXPECT_EQ(0, m_Record.providesStereoSeparation);
    EXPECT_EQ(1, m_Record.mirrorUsesCropRect);
    EXPECT_NEAR(111.96f, m_Record.fieldOfView, 0.01f);
    EXPECT_NEAR(0.9436f, m_Record.aspect, 0.0005f);
    // It tracks nothing, submits nothing and makes no eye surfaces.
    EXPECT_EQ(nullptr, m_Record.onRenderEvent);
    EXPECT_EQ(nullptr, m_Record.getTrackedNodes);
    EXPECT_EQ(nullptr, m_Record.createEyeSurfaceTexture);
    EXPECT_EQ(nullptr, m_Record.getControllerStates);

    // The eye size reaches the request when the device refreshes its information.
    EXPECT_EQ(0u, m_Record.eyeTextureRequest.m_Width);
    ASSERT_NE(nullptr, m_Record.refreshDeviceInfo);
    m_Record.refreshDeviceInfo(&m_Record);
    EXPECT_EQ(1512u, m_Record.eyeTextureRequest.m_Width);
    EXPECT_EQ(1680u, m_Record.eyeTextureRequest.m_Height);
    const float crop[4] = {0.15f, 0.15f, 0.7f, 0.7f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(crop[i], m_Record.mirrorCropRect[i]);
}

TEST_F(MockHMDTest, EachEyeHasItsOwnFrustumAndTheCentreOneHoldsBoth)
{
    ASSERT_TRUE(m_Descriptor->initialize(&m_Record));
    ASSERT_NE(nullptr, m_Record.getEyeProjection);
    struct Case
    {
        int32_t eye;
        bool answered;
        float left, right, bottom, top; // tangents
    };
    const Case cases[] = {
        {0, true, -1.3911019563674927f, 1.2414380311965942f, -1.4636310338974f, 1.4622050523757935f},
        {1, true, -1.2484480142593384f, 1.4048199653625488f, -1.4814599752426147f, 1.4647239446640015f},
        {2, true, -1.3911019563674927f, 1.4048199653625488f, -1.4636310338974f, 1.4622050523757935f},
        {3, false, 0, 0, 0, 0},
        {-1, false, 0, 0, 0, 0},
    };
    const float nearPlane = 0.3f, farPlane = 1000.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.eye);
        Matrix4x4f projection;
        ASSERT_EQ(c.answered, m_Record.getEyeProjection(c.eye, &projection, nearPlane, farPlane));
        if (!c.answered)
            continue;
        Matrix4x4f expected;
        expected.SetFrustum(c.left * nearPlane, c.right * nearPlane, c.bottom * nearPlane, c.top * nearPlane, nearPlane, farPlane);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(expected.m_Data[i], projection.m_Data[i]) << i;
        // The frustum's left side: x / -z = left tangent at the near plane.
        EXPECT_NEAR(c.left, (projection.m_Data[8] - 1.0f) / projection.m_Data[0], 1e-5f);
    }
}

TEST_F(MockHMDTest, OcclusionMeshesAreFansInsideTheEyeTexture)
{
    ASSERT_TRUE(m_Descriptor->initialize(&m_Record));
    ASSERT_NE(nullptr, m_Record.getOcclusionMesh);
    const Vector2f* meshes[3] = {};
    for (int32_t eye = 0; eye < 3; ++eye)
    {
        const void* vertices = nullptr;
        const void* indices = nullptr;
        int32_t count = 0;
        m_Record.getOcclusionMesh(eye, &vertices, &indices, &count);
        ASSERT_EQ(kMockHMDOcclusionMeshCount, count) << eye;
        meshes[eye] = static_cast<const Vector2f*>(vertices);
        const uint32_t* index = static_cast<const uint32_t*>(indices);
        for (int32_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(uint32_t(i), index[i]);
            EXPECT_TRUE(meshes[eye][i].x >= 0.0f && meshes[eye][i].x <= 1.0f && meshes[eye][i].y >= 0.0f && meshes[eye][i].y <= 1.0f)
                << eye << " " << i;
        }
    }
    // Eye 2 shares the right eye's mesh; the left one starts at the headset's table.
    EXPECT_EQ(meshes[1], meshes[2]);
    EXPECT_NE(meshes[0], meshes[1]);
    EXPECT_FLOAT_EQ(1.0f, meshes[0][0].x);
    EXPECT_FLOAT_EQ(0.4996f, meshes[0][0].y);
    EXPECT_FLOAT_EQ(0.9396f, meshes[0][5].x);
    EXPECT_FLOAT_EQ(0.0336f, meshes[1][2].x);

    // Higher eyes and null outputs get nothing.
    const void* vertices = nullptr;
    const void* indices = nullptr;
    int32_t count = -7;
    m_Record.getOcclusionMesh(3, &vertices, &indices, &count);
    m_Record.getOcclusionMesh(0, &vertices, nullptr, &count);
    EXPECT_EQ(nullptr, vertices);
    EXPECT_EQ(-7, count);
}

TEST_F(MockHMDTest, TheStateLivesFromTheFirstInitialiseToTheShutdownEvent)
{
    ASSERT_TRUE(m_Descriptor->initialize(&m_Record));
    // A second initialise fills the record again but keeps the state (the meshes stay).
    const void* before = nullptr;
    const void* indices = nullptr;
    int32_t count = 0;
    m_Record.getOcclusionMesh(0, &before, &indices, &count);
    VRDeviceBackendRecord second;
    std::memset(&second, 0, sizeof(second));
    ASSERT_TRUE(m_Descriptor->initialize(&second));
    EXPECT_EQ(3, second.mirrorMode);
    const void* after = nullptr;
    second.getOcclusionMesh(0, &after, &indices, &count);
    EXPECT_EQ(before, after);
    // The second record was not the one the state was made for: its optics are unset.
    EXPECT_EQ(0.0f, second.fieldOfView);

    // After shutdown the queries answer nothing until the next initialise.
    m_Record.onEvent(kVREventShutdown, 0);
    Matrix4x4f projection;
    EXPECT_FALSE(m_Record.getEyeProjection(0, &projection, 0.3f, 100.0f));
    const void* none = nullptr;
    m_Record.getOcclusionMesh(0, &none, &indices, &count);
    EXPECT_EQ(nullptr, none);
    m_Record.onEvent(kVREventShutdown, 0);
    std::memset(&m_Record, 0, sizeof(m_Record));
    ASSERT_TRUE(m_Descriptor->initialize(&m_Record));
    EXPECT_NEAR(111.96f, m_Record.fieldOfView, 0.01f);
}
} // namespace

namespace
{
// The window the headset's eye textures take their size from.
class MockHMDTestScreen : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return 1280; }
    int32_t GetHeight() const override { return 720; }
};

// The world scale of each sky draw: 10 x far with the far plane at infinity, 0.99 x far
// over the box's half diagonal as geometry inside the far plane.
class SkyScaleDevice : public RecordingGfxDevice
{
public:
    // The null renderer, which the fixture shaders carry programs for.
    SkyScaleDevice() : RecordingGfxDevice(kGfxRendererNull) {}
    bool IsShaderActive(int) const override { return true; }
    void DrawBuffersImpl(GfxBuffer*, uint32_t, const VertexStreamSource*, int, const DrawBuffersRange*, int, VertexDeclaration*,
        uint32_t) override
    {
        worldScales.push_back(GetWorldMatrix().Get(0, 0));
    }
    std::vector<float> worldScales;
};
} // namespace

// The sky question the skybox drawing asks through the module interface: the running
// headset takes a far plane at infinity, so a stereo camera's sky is drawn there; the
// same device before it runs, and the stereo display (whose record asks for the sky at
// the far plane), do not, and the sky is drawn just inside the far plane.
TEST_F(MockHMDTest, TheRunningHeadsetTakesTheSkyAtInfinityAndTheStereoDisplayDoesNot)
{
    SkyScaleDevice gfx;
    SetGfxDevice(&gfx);
    SetRealGfxDevice(&gfx);
    const bool ownsPassContext = GetDefaultPassContextPtr() == nullptr;
    if (ownsPassContext)
        CreateGlobalShaderPassContext();
    SetScreenManager(new MockHMDTestScreen());
    Shader* skyShader = MakeFixtureShader(FixtureShaderKind::Skybox6);
    Material* sky = Material::CreateMaterial(skyShader, 61);
    GameObject* eyes = CreateGameObjectWithComponents("eyes", "Transform", "Camera", nullptr);
    ASSERT_NE(nullptr, eyes);
    Camera* camera = eyes->QueryComponent<Camera>();
    camera->SetNear(0.3f);
    camera->SetFar(1000.0f);
    camera->SetIsRenderingStereo(true);

    m_Build->enabledVRDevices.push_back(EngineString("stereo"));
    EXPECT_STREQ("stereo", RegisterStereoDisplayBackend());
    // Looked up after both are registered: the list may have moved.
    const VRDeviceDescriptor* found = FindVRDeviceDescriptor(EngineString("split"));
    const VRDeviceDescriptor* stereoDisplay = FindVRDeviceDescriptor(EngineString("stereo"));
    ASSERT_NE(nullptr, found);
    ASSERT_NE(nullptr, stereoDisplay);
    // The headset's record as its initialise fills it, less the eye-texture request
    // (the eye textures are not what is asked here).
    VRDeviceDescriptor headset = *found;
    headset.initialize = [](VRDeviceBackendRecord* record) {
        const bool initialized = MockHMDInitialize(record);
        record->eyeTextureRequest.m_DeviceSetCount = 0;
        return initialized;
    };
    const struct
    {
        const VRDeviceDescriptor* descriptor;
        bool infiniteWhenRunning;
    } cases[] = {{&headset, true}, {stereoDisplay, false}};
    const float kAtInfinity = 10000.0f;
    const float kInsideFarPlane = 571.58f;
    for (const auto& c : cases)
    {
        VRDevice device(*c.descriptor);
        SetVRDeviceModule(&device);
        VRDeviceModuleInterface* module = GetVRDeviceModule();
        EXPECT_FALSE(module->SupportsInfiniteSkybox()) << c.descriptor->deviceName << " before it runs";
        gfx.worldScales.clear();
        DrawSkybox(sky, *camera);
        ASSERT_EQ(6u, gfx.worldScales.size()) << c.descriptor->deviceName;
        EXPECT_NEAR(kInsideFarPlane, gfx.worldScales[0], 0.01f) << c.descriptor->deviceName << " before it runs";

        ASSERT_TRUE(device.Initialize(true)) << c.descriptor->deviceName;
        ASSERT_TRUE(device.IsActive()) << c.descriptor->deviceName;
        EXPECT_EQ(c.infiniteWhenRunning, module->SupportsInfiniteSkybox()) << c.descriptor->deviceName;
        gfx.worldScales.clear();
        DrawSkybox(sky, *camera);
        ASSERT_EQ(6u, gfx.worldScales.size()) << c.descriptor->deviceName;
        EXPECT_NEAR(c.infiniteWhenRunning ? kAtInfinity : kInsideFarPlane, gfx.worldScales[0], 0.01f) << c.descriptor->deviceName;

        device.Shutdown();
        EXPECT_FALSE(module->SupportsInfiniteSkybox()) << c.descriptor->deviceName << " after shutdown";
        SetVRDeviceModule(nullptr);
    }
    DestroyObjectImmediate(eyes);
    DestroyObjectImmediate(sky);
    DestroyObjectImmediate(skyShader);
    ReleaseSkyboxMeshes();
    SetScreenManager(nullptr);
    if (ownsPassContext)
        DestroyGlobalShaderPassContext();
    SetRealGfxDevice(nullptr);
    SetGfxDevice(nullptr);
    TakeXRJournal();
}
