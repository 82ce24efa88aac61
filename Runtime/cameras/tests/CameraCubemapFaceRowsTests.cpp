// A camera rendered into a cubemap on the GL device (software GL driver) and on the
// Vulkan device (lavapipe): a face's rows come back in the
// order of the cubemap's own layout on both, read back directly and supersampled.

#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"

#include <gtest/gtest.h>

#include "platform/linux/WindowSystemCalls.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <array>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int32_t kRowsOnGL = 17;
constexpr int32_t kRowsOnVulkan = 21;
constexpr int32_t kFaceSize = 8;
constexpr int32_t kPositiveZFace = 4;
const char* const kLavapipeDriver = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// A camera at the origin with a red clear colour, a magenta quad ahead of it along +Z and
// above it (world y from 0.25 to 4), and the device named by the parameter with what a
// camera render needs around it.
class CameraCubemapFaceRows : public GameObjectTest, public ::testing::WithParamInterface<int32_t>
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        GetGraphicsCaps().Reset();
        if (GetParam() == kRowsOnGL)
        {
            GetGLCaps().Clear();
            if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0')
                setenv("SDL_VIDEODRIVER", "offscreen", 0);
            ASSERT_TRUE(InitializeVideoSystem()) << GetWindowSystemError();
            // The GL library stays loaded for the whole binary.
            static const bool s_FaceRowsGLLibraryHeld = HoldGLLibrary();
            (void)s_FaceRowsGLLibraryHeld;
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
            ASSERT_NE(nullptr, m_Device);
            SetRealGfxDevice(m_Device);
        }
        else
        {
            // Lavapipe alone: a loader another test opened may have read other variables.
            UnloadVulkanLibrary();
            ASSERT_EQ(0, access(kLavapipeDriver, R_OK)) << "lavapipe's driver file is missing (mesa-vulkan-drivers)";
            setenv("VK_ICD_FILENAMES", kLavapipeDriver, 1);
            unsetenv("VK_INSTANCE_LAYERS");
            m_Device = CreateGfxDeviceVK();
            ASSERT_NE(nullptr, m_Device) << "no Vulkan device on lavapipe";
            SetRealGfxDevice(m_Device);
        }
        SetGfxDevice(m_Device);
        m_OwnsPassContext = GetDefaultPassContextPtr() == nullptr;
        if (m_OwnsPassContext)
            CreateGlobalShaderPassContext();
        RenderTextureSurfaceMap::Create();
        CreateRenderBufferManager();
        // The built-in copy for the supersampled faces' downsampling.
        m_Mapper = static_cast<ScriptMapper*>(
            Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        GetManagerContext().SetManager(kManagerScriptMapper, m_Mapper);
        m_BlitShader = MakeFixtureShader(FixtureShaderKind::BlitCopy);
        m_Mapper->AddShader(*m_BlitShader);
        m_CameraObject = MakeGameObject("cubemap camera");
        m_Camera = static_cast<Camera*>(AddComponent(*m_CameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
        m_Camera->SetClearFlags(kCameraClearSolidColor);
        m_Camera->SetBackgroundColor(ColorRGBA{1.0f, 0.0f, 0.0f, 1.0f});

        m_Quad = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        const Vector3f corners[4] = {Vector3f(-4.0f, 0.25f, 2.0f), Vector3f(4.0f, 0.25f, 2.0f), Vector3f(4.0f, 4.0f, 2.0f), Vector3f(-4.0f, 4.0f, 2.0f)};
        m_Quad->SetVertices(corners, 4);
        // Both windings, so that the faces' inverted culling cannot hide it.
        const uint32_t indices[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        m_Quad->SetTriangles(indices, 12, 0, kPrimitiveTriangles, 0, 0);
        m_ErrorShader = MakeFixtureShader(FixtureShaderKind::Error);
        m_Magenta = Material::CreateMaterial(m_ErrorShader, 0);
    }
    void TearDown() override
    {
        RendererRegistry::Resize(GetRendererRegistryPtr()->GetIntermediateList(), 0);
        if (m_CameraObject != nullptr)
            DestroyObjectImmediate(m_CameraObject);
        for (Object* object : std::initializer_list<Object*>{m_Cubemap, m_Magenta, m_ErrorShader, m_Quad})
            if (object != nullptr)
                DestroyObjectImmediate(object);
        if (Material* blit = GetBlitMaterial(kBlitMaterialCopy))
            DestroyObjectImmediate(blit);
        CleanupBlitMaterials();
        GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
        if (m_Mapper != nullptr)
            DestroyObjectImmediate(m_Mapper);
        if (m_BlitShader != nullptr)
            DestroyObjectImmediate(m_BlitShader);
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
        }
        if (GetParam() == kRowsOnVulkan)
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
            GetGLCaps().Clear();
            SetCurrentGLCallLayer(nullptr);
        }
        GetGraphicsCaps().Reset();
        GameObjectTest::TearDown();
    }

    // Renders face +Z of a new readable RGBA32 cubemap, every face first green.
    Cubemap& RenderPositiveZ(int32_t supersampling)
    {
        if (m_Cubemap != nullptr)
            DestroyObjectImmediate(m_Cubemap);
        m_Cubemap = static_cast<Cubemap*>(
            Object::Produce(&Cubemap::s_TypeRecord, &Cubemap::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        EXPECT_TRUE(m_Cubemap->InitTexture(kFaceSize, kFaceSize, 4, kTexInitNone, 6, 1));
        for (int32_t face = 0; face < 6; ++face)
            for (int32_t y = 0; y < kFaceSize; ++y)
                for (int32_t x = 0; x < kFaceSize; ++x)
                    m_Cubemap->SetPixel(face, x, y, ColorRGBA{0.0f, 1.0f, 0.0f, 1.0f});
        // The draw is queued for every camera, once: each render takes it from the list.
        RendererRegistry::Resize(GetRendererRegistryPtr()->GetIntermediateList(), 0);
        Matrix4x4f identity;
        identity.SetIdentity();
        EXPECT_NE(nullptr,
            AddMeshIntermediateRenderer(identity, m_Quad, m_Magenta->GetInstanceID(), 0, 0, 0, 0, kIntermediateDefaultSceneMask, 0));
        EXPECT_TRUE(m_Camera->RenderToCubemap(m_Cubemap, 1 << kPositiveZFace, supersampling));
        return *m_Cubemap;
    }

    static std::array<int, 4> Texel(const Cubemap& cubemap, int32_t face, int32_t x, int32_t y)
    {
        const ColorRGBA color = cubemap.GetPixel(face, x, y);
        return {int(color.r * 255.0f + 0.5f), int(color.g * 255.0f + 0.5f), int(color.b * 255.0f + 0.5f), int(color.a * 255.0f + 0.5f)};
    }

private:
    GLContext m_Context;
    GfxDevice* m_Device = nullptr;
    GameObject* m_CameraObject = nullptr;
    Camera* m_Camera = nullptr;
    ScriptMapper* m_Mapper = nullptr;
    Shader* m_BlitShader = nullptr;
    Shader* m_ErrorShader = nullptr;
    Material* m_Magenta = nullptr;
    Mesh* m_Quad = nullptr;
    Cubemap* m_Cubemap = nullptr;
    bool m_OwnsPassContext = false;
};

// A face's first rows hold what lies towards the top of the cube's layout: for +Z, world
// +Y. The quad above the camera fills the first rows of the face and never its last, on
// either device, whether the face is read back as drawn or downsampled first.
TEST_P(CameraCubemapFaceRows, WhatIsAboveTheCameraFillsTheFirstRowsOfTheSideFace)
{
    ASSERT_TRUE(GetGraphicsCaps().hasRenderToCubemap);
    LogCapture log;
    const std::array<int, 4> red = {255, 0, 0, 255};
    const std::array<int, 4> magenta = {255, 0, 255, 255};
    for (int32_t supersampling : {1, 2})
    {
        const Cubemap& cubemap = RenderPositiveZ(supersampling);
        for (int32_t x : {0, 3, 7})
        {
            EXPECT_EQ(magenta, Texel(cubemap, kPositiveZFace, x, 0)) << "first row, x " << x << ", x" << supersampling;
            EXPECT_EQ(magenta, Texel(cubemap, kPositiveZFace, x, 2)) << "third row, x " << x << ", x" << supersampling;
            EXPECT_EQ(red, Texel(cubemap, kPositiveZFace, x, 5)) << "sixth row, x " << x << ", x" << supersampling;
            EXPECT_EQ(red, Texel(cubemap, kPositiveZFace, x, 7)) << "last row, x " << x << ", x" << supersampling;
        }
    }
    EXPECT_EQ(0, log.Count("Vulkan error"));
    EXPECT_EQ(0, log.Count("cubemap"));
}

const char* FaceRowsDeviceName(const ::testing::TestParamInfo<int32_t>& info)
{
    return info.param == kRowsOnGL ? "GLCore" : "Vulkan";
}

INSTANTIATE_TEST_SUITE_P(Devices, CameraCubemapFaceRows, ::testing::Values(kRowsOnGL, kRowsOnVulkan), FaceRowsDeviceName);
} // namespace
