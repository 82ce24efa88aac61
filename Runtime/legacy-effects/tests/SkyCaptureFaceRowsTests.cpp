// The sky drawn into the realtime GI's environment cube and into the ambient probe on
// the GL device (software GL driver) and on the Vulkan device (lavapipe): the faces'
// rows come out in the same order on both, the sky's top where the captures place it.

#include "Runtime/legacy-effects/SkyboxDrawing.h"

#include "Runtime/GI/Enlighten/GIEnvironment.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"

#include <gtest/gtest.h>

#include "platform/linux/WindowSystemCalls.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/VulkanShaderCompiler.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
constexpr int32_t kSkyOnGL = 17;
constexpr int32_t kSkyOnVulkan = 21;
constexpr int32_t kFaceSize = 8;
const char* const kLavapipeDriver = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// What one device's captures hand over: the environment cube and the ambient probe.
struct SkyCaptures
{
    std::vector<float> cube;
    SphericalHarmonicsL2 probe;
};

// The six-sided fixture sky, each side face a gradient from a warm colour at its
// bottom to a blue one at its top, the up face blue and the down face dark, made and
// captured on one device after the other with what a capture needs around it.
class SkyCaptureFaceRows : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        m_OldSettings = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
        m_Settings = static_cast<RenderSettings*>(
            Object::Produce(&RenderSettings::s_TypeRecord, &RenderSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Settings->Reset();
        GetManagerContext().SetManager(kManagerRenderSettings, m_Settings);
    }
    void TearDown() override
    {
        StopDevice();
        GetManagerContext().SetManager(kManagerRenderSettings, m_OldSettings);
        if (m_Settings != nullptr)
            DestroyObjectImmediate(m_Settings);
        GameObjectTest::TearDown();
    }

    // The captures on the device named, started for them and stopped after.
    void Capture(int32_t kind, SkyCaptures& captures)
    {
        StartDevice(kind);
        ASSERT_NE(nullptr, m_Device);
        // The sky's Vulkan programs compiled from its GL text, as the game data carries them.
        SetCompilingVulkanPrograms(true);
        m_SkyShader = MakeFixtureShader(FixtureShaderKind::Skybox6);
        const std::string failure = VulkanProgramFailure();
        SetCompilingVulkanPrograms(false);
        ASSERT_EQ("", failure);
        m_Sky = Material::CreateMaterial(m_SkyShader, 0);
        captures.cube.assign(size_t(6 * kFaceSize * kFaceSize * 4), -1.0f);
        EXPECT_TRUE(RenderSkyboxToCubemap(1.0f, m_Sky, kFaceSize, captures.cube.data()));
        captures.probe.SetZero();
        EXPECT_TRUE(RenderSkyboxToAmbientProbe(m_Sky, captures.probe));
        StopDevice();
    }

private:
    void StartDevice(int32_t kind)
    {
        m_Kind = kind;
        GetGraphicsCaps().Reset();
        if (kind == kSkyOnGL)
        {
            GetGLCaps().Clear();
            if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0')
                setenv("SDL_VIDEODRIVER", "offscreen", 0);
            ASSERT_TRUE(InitializeVideoSystem()) << GetWindowSystemError();
            // The GL library stays loaded for the whole binary.
            static const bool s_SkyCaptureGLLibraryHeld = HoldGLLibrary();
            (void)s_SkyCaptureGLLibraryHeld;
            ResetGLAttributes();
            SetGLContextAttributes(GLLevelOfVersion(4, 5));
            SetGLFramebufferAttributes(false);
            SDL_Window* window = CreateOffscreenWindow(64, 64);
            ASSERT_NE(nullptr, window) << GetWindowSystemError();
            m_Context.window = window;
            m_Context.glContext = CreateSDLGLContext(window);
            ASSERT_NE(nullptr, m_Context.glContext) << GetWindowSystemError();
            SetMasterGraphicsContext(&m_Context);
            m_Device = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0);
        }
        else
        {
            // Lavapipe alone: a loader another test opened may have read other variables.
            UnloadVulkanLibrary();
            ASSERT_EQ(0, access(kLavapipeDriver, R_OK)) << "lavapipe's driver file is missing (mesa-vulkan-drivers)";
            setenv("VK_ICD_FILENAMES", kLavapipeDriver, 1);
            unsetenv("VK_INSTANCE_LAYERS");
            m_Device = CreateGfxDeviceVK();
        }
        ASSERT_NE(nullptr, m_Device) << (kind == kSkyOnGL ? "no GL device" : "no Vulkan device on lavapipe");
        SetRealGfxDevice(m_Device);
        SetGfxDevice(m_Device);
        m_OwnsPassContext = GetDefaultPassContextPtr() == nullptr;
        if (m_OwnsPassContext)
            CreateGlobalShaderPassContext();
        RenderTextureSurfaceMap::Create();
        CreateRenderBufferManager();
        ReleaseSkyboxMeshes();
    }
    void StopDevice()
    {
        if (m_Sky != nullptr)
            DestroyObjectImmediate(m_Sky);
        if (m_SkyShader != nullptr)
            DestroyObjectImmediate(m_SkyShader);
        m_Sky = nullptr;
        m_SkyShader = nullptr;
        if (m_Kind == 0)
            return;
        ReleaseSkyboxMeshes();
        if (m_Device != nullptr)
        {
            RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
            GetRenderBufferManagerPtr()->ReleaseAll();
            DestroyRenderBufferManager();
            RenderTextureSurfaceMap::Destroy();
            if (m_OwnsPassContext)
                DestroyGlobalShaderPassContext();
            SetGfxDevice(nullptr);
            SetRealGfxDevice(nullptr);
            QuarnDelete(m_Device, kMemGfxDevice);
            m_Device = nullptr;
        }
        if (m_Kind == kSkyOnVulkan)
        {
            DestroyVKContextForTests();
            UnloadVulkanLibrary();
            unsetenv("VK_ICD_FILENAMES");
            // Objects the device handed to the deferred queues go on the next two passes.
            ProcessDeferredDeletes();
            ProcessDeferredDeletes();
        }
        else
        {
            SetMasterGraphicsContext(nullptr);
            SetCurrentGraphicsContext(nullptr);
            if (m_Context.glContext != nullptr)
            {
                MakeGLContextCurrent(nullptr, nullptr);
                DeleteGLContext(m_Context.glContext);
            }
            if (m_Context.window != nullptr)
                DestroyWindow(static_cast<SDL_Window*>(m_Context.window));
            m_Context = GLContext();
            GetGLCaps().Clear();
            SetCurrentGLCallLayer(nullptr);
        }
        GetGraphicsCaps().Reset();
        m_Kind = 0;
    }

    GLContext m_Context;
    GfxDevice* m_Device = nullptr;
    int32_t m_Kind = 0;
    RenderSettings* m_Settings = nullptr;
    Object* m_OldSettings = nullptr;
    Shader* m_SkyShader = nullptr;
    Material* m_Sky = nullptr;
    bool m_OwnsPassContext = false;
};

// The texel (x, y) of a face of the environment cube.
const float* Texel(const std::vector<float>& cube, int32_t face, int32_t x, int32_t y)
{
    return &cube[size_t(((face * kFaceSize + y) * kFaceSize + x) * 4)];
}

// Each face is read back and turned upside down before it goes into the cube and the
// probe: a side face holds the sky's bottom in its first rows and its top in its last,
// the up face is the sky's blue top and the down face its dark ground. Both devices hand
// the rows over alike, so both captures come out the same.
TEST_F(SkyCaptureFaceRows, TheSkyIsCapturedTheSameWayUpOnGLAndOnVulkan)
{
    LogCapture log;
    const std::pair<int32_t, const char*> devices[] = {{kSkyOnGL, "GL"}, {kSkyOnVulkan, "Vulkan"}};
    SkyCaptures captures[2];
    for (int i = 0; i < 2; ++i)
    {
        Capture(devices[i].first, captures[i]);
        if (HasFatalFailure())
            return;
    }

    for (int i = 0; i < 2; ++i)
    {
        const std::vector<float>& cube = captures[i].cube;
        const char* device = devices[i].second;
        for (int32_t face : {0, 1, 4, 5})
            for (int32_t x : {0, 3, 7})
            {
                const float* first = Texel(cube, face, x, 0);
                const float* last = Texel(cube, face, x, kFaceSize - 1);
                EXPECT_GT(first[0], last[0] + 0.3f) << device << ": the warm bottom first, face " << face << ", x " << x;
                EXPECT_LT(first[2] + 0.1f, last[2]) << device << ": the blue top last, face " << face << ", x " << x;
            }
        for (int32_t y : {0, 7})
        {
            EXPECT_GT(Texel(cube, 2, 3, y)[2], 0.7f) << device << ": the up face, row " << y;
            EXPECT_LT(Texel(cube, 3, 3, y)[2], 0.25f) << device << ": the down face, row " << y;
        }
    }
    // The same pictures on both devices, face by face and row by row.
    for (int32_t face = 0; face < 6; ++face)
        for (int32_t y = 0; y < kFaceSize; ++y)
            for (int32_t x = 0; x < kFaceSize; ++x)
                for (int32_t channel = 0; channel < 4; ++channel)
                    ASSERT_NEAR(Texel(captures[0].cube, face, x, y)[channel], Texel(captures[1].cube, face, x, y)[channel], 0.02f)
                        << "face " << face << ", texel " << x << ", " << y << ", channel " << channel;
    for (int32_t k = 0; k < 27; ++k)
        EXPECT_NEAR(captures[0].probe[k], captures[1].probe[k], 0.005f) << "coefficient " << k % 9 << " of channel " << k / 9;
    EXPECT_EQ(0, log.Count("Vulkan error"));
    EXPECT_EQ(0, log.Count("Shader Unsupported"));
}
} // namespace
