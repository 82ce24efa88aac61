// A camera rendered into a cubemap on the software GL driver: the faces of the mask
// come back with the camera's clear colour, the other faces keep their pixels.

#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/legacy-effects/GUIElement.h"
#include "Runtime/legacy-effects/GUITextureDraw.h"
#include "Runtime/legacy-effects/InstancedIntermediateRenderers.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/shaders/ComputeBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include "platform/linux/WindowSystemCalls.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// A core GL context on a 64 x 64 offscreen window (SDL's offscreen driver through
// EGL without an X display) with the GL device over it, and what a camera render
// needs around the device.
class CameraCubemapGLTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        GetGraphicsCaps().Reset();
        GetGLCaps().Clear();
        if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0')
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_TRUE(InitializeVideoSystem()) << GetWindowSystemError();
        // The GL library stays loaded for the whole binary (SDL unloads it with the
        // last GL window otherwise).
        static const bool s_CubemapGLLibraryHeld = HoldGLLibrary();
        (void)s_CubemapGLLibraryHeld;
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
        camera = static_cast<Camera*>(AddComponent(*m_CameraObject, &Camera::s_TypeRecord, nullptr, nullptr));
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA{1.0f, 0.0f, 0.0f, 1.0f});
    }
    void TearDown() override
    {
        if (m_CameraObject != nullptr)
            DestroyObjectImmediate(m_CameraObject);
        for (Object* object : m_Objects)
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
        GetGraphicsCaps().Reset();
        GameObjectTest::TearDown();
    }

    // A readable RGBA32 cubemap whose six faces are filled with the colour.
    Cubemap* MakeFilledCubemap(int32_t size, const ColorRGBA32& color)
    {
        Cubemap* cubemap = static_cast<Cubemap*>(
            Object::Produce(&Cubemap::s_TypeRecord, &Cubemap::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Objects.push_back(cubemap);
        EXPECT_TRUE(cubemap->InitTexture(size, size, 4, kTexInitNone, 6, 1));
        for (int32_t face = 0; face < 6; ++face)
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x)
                    cubemap->SetPixel(face, x, y, ColorRGBA{color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f});
        return cubemap;
    }

    Camera* camera = nullptr;

protected:
    // A 16 x 16 render texture the camera draws into (kept by the test); null when it
    // cannot be created.
    RenderTexture* MakeCameraTarget()
    {
        RenderTexture* target = Keep(static_cast<RenderTexture*>(
            Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
        target->SetWidth(16);
        target->SetHeight(16);
        if (!target->Create())
            return nullptr;
        camera->SetTargetTexture(target);
        return target;
    }
    // The 16 x 16 target's pixels in a readable texture the test keeps; null when it
    // cannot be made.
    Texture2D* ReadBack(RenderTexture& target)
    {
        Texture2D* read = Keep(static_cast<Texture2D*>(
            Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
        if (!read->InitTexture(16, 16, 4))
            return nullptr;
        RenderTexture::SetActive(&target, 0, -1, 0, 0);
        read->ReadPixels(0, 0, 0, 16, 16, 0, 0, false, false);
        return read;
    }
    static std::array<int, 4> Texel(Texture2D& read, int32_t x, int32_t y)
    {
        ColorRGBA32 out[1];
        EXPECT_TRUE(read.GetPixels32Block(x, y, 1, 1, 0, out, 0));
        return std::array<int, 4>{out[0].r, out[0].g, out[0].b, out[0].a};
    }
    ScriptMapper* GetMapper() const { return m_Mapper; }
    GameObject* GetCameraObject() const { return m_CameraObject; }
    template<class T>
    T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }

private:
    GLContext m_Context;
    GfxDevice* m_Device = nullptr;
    GameObject* m_CameraObject = nullptr;
    ScriptMapper* m_Mapper = nullptr;
    Shader* m_BlitShader = nullptr;
    std::vector<Object*> m_Objects;
    bool m_OwnsPassContext = false;
};

std::array<int, 4> CubemapTexel(const Cubemap& cubemap, int32_t face, int32_t x, int32_t y)
{
    const ColorRGBA color = cubemap.GetPixel(face, x, y);
    return {int(color.r * 255.0f + 0.5f), int(color.g * 255.0f + 0.5f), int(color.b * 255.0f + 0.5f), int(color.a * 255.0f + 0.5f)};
}
} // namespace

TEST_F(CameraCubemapGLTest, TheFacesOfTheMaskComeBackWithTheClearColour)
{
    ASSERT_TRUE(GetGraphicsCaps().hasRenderToCubemap);
    const std::array<int, 4> red = {255, 0, 0, 255};
    const std::array<int, 4> green = {0, 255, 0, 255};
    // Faces +X, +Y and +Z, read back directly and supersampled twice over.
    for (int32_t supersampling : {1, 2})
    {
        Cubemap* cubemap = MakeFilledCubemap(8, ColorRGBA32{0, 255, 0, 255});
        ASSERT_TRUE(camera->RenderToCubemap(cubemap, 0x15, supersampling));
        for (int32_t face = 0; face < 6; ++face)
        {
            const std::array<int, 4>& expected = (0x15 & (1 << face)) != 0 ? red : green;
            for (const auto& texel : {std::array<int, 2>{0, 0}, std::array<int, 2>{7, 7}, std::array<int, 2>{3, 5}})
                EXPECT_EQ(expected, CubemapTexel(*cubemap, face, texel[0], texel[1])) << "face " << face << " x" << supersampling;
        }
    }
}

// A green GUI texture on a camera's GUI layer, at the default half tint (which the GUI
// shader doubles), covers the middle of the camera's red picture; the edges stay red.
TEST_F(CameraCubemapGLTest, AGUITextureIsDrawnOverTheCamerasPicture)
{
    CreateGUIElementManager();
    Shader* guiShader = Keep(MakeFixtureShader(FixtureShaderKind::GUITexture));
    GetMapper()->AddShader(*guiShader);
    RenderTexture* target = MakeCameraTarget();
    ASSERT_NE(nullptr, target);
    AddComponent(*GetCameraObject(), &GUILayer::s_TypeRecord, nullptr, nullptr);

    Texture2D* green = Keep(static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    ASSERT_TRUE(green->InitTexture(2, 2, 4));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
            green->SetPixel(0, x, y, ColorRGBA{0.0f, 1.0f, 0.0f, 1.0f});
    green->UploadTexture(false);
    GameObject* elementObject = Keep(MakeGameObject("gui element"));
    elementObject->GetTransformPtr()->SetLocalPosition(Vector3f(0.5f, 0.5f, 0.0f));
    elementObject->GetTransformPtr()->SetLocalScale(Vector3f(0.0f, 0.0f, 1.0f));
    GUITexture* element = static_cast<GUITexture*>(AddComponent(*elementObject, &GUITexture::s_TypeRecord, nullptr, nullptr));
    element->SetPixelInset(Rectf{-4.0f, -4.0f, 8.0f, 8.0f});
    element->SetTexture(green);

    camera->StandaloneRender(kRenderFlagSetRenderTarget, nullptr, "");
    Texture2D* read = ReadBack(*target);
    ASSERT_NE(nullptr, read);
    const auto texel = [&](int32_t x, int32_t y) { return Texel(*read, x, y); };
    const std::array<int, 4> red = {255, 0, 0, 255};
    const std::array<int, 4> greenTexel = {0, 255, 0, 255};
    EXPECT_EQ(greenTexel, texel(8, 8));
    EXPECT_EQ(greenTexel, texel(4, 4));
    EXPECT_EQ(greenTexel, texel(11, 11));
    EXPECT_EQ(red, texel(3, 8));
    EXPECT_EQ(red, texel(12, 8));
    EXPECT_EQ(red, texel(0, 0));

    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    camera->SetTargetTexture(nullptr);
    DestroyObjectImmediate(EnsureGUIMaterials());
    ForgetGUIMaterials();
    DestroyGUIElementManager();
}

// The scripts' instanced and indirect mesh draws on the GL device: a quad drawn at two
// instance matrices with GPU instancing and once more with an indirect draw whose
// arguments lie in a compute buffer, each where its matrix or bounds put it.
TEST_F(CameraCubemapGLTest, InstancedAndIndirectIntermediateDrawsReachTheTarget)
{
    RenderTexture* target = MakeCameraTarget();
    ASSERT_NE(nullptr, target);
    // Sixteen pixels over four units: x and y from -2 to 2.
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(2.0f);
    GetCameraObject()->GetTransformPtr()->SetLocalPosition(Vector3f(0.0f, 0.0f, -10.0f));

    Mesh* quad = Keep(static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    const Vector3f corners[4] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.5f, 0), Vector3f(-0.5f, 0.5f, 0)};
    quad->SetVertices(corners, 4);
    // Both windings, so that no culling mode hides it.
    const uint32_t indices[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    quad->SetTriangles(indices, 12, 0, kPrimitiveTriangles, 0, 0);
    // What the player does once the device's capabilities are known.
    SetupInstancingCapabilities();
    ASSERT_TRUE(IsInstancingSupported());
    Shader* instanced = Keep(MakeFixtureShader(FixtureShaderKind::InstancedError));
    Material* instancedMaterial = Keep(Material::CreateMaterial(instanced, 0));
    instancedMaterial->SetEnableInstancingVariants(true);
    Shader* plain = Keep(MakeFixtureShader(FixtureShaderKind::Error));
    Material* plainMaterial = Keep(Material::CreateMaterial(plain, 0));

    Matrix4x4f matrices[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    matrices[0].SetTranslate(Vector3f(-1.0f, 1.0f, 0.0f));
    matrices[1].SetTranslate(Vector3f(1.0f, 1.0f, 0.0f));
    ASSERT_NE(nullptr, AddInstancedMeshIntermediateRenderer(*quad, 0, instancedMaterial->GetInstanceID(), 0, 0, 0,
                           kIntermediateDefaultSceneMask, 0, matrices, 2, nullptr));
    // Index count, instance count, first index, base vertex, first instance.
    ComputeBuffer arguments(5, 4, 256);
    const uint32_t words[5] = {12, 1, 0, 0, 0};
    arguments.SetData(words, sizeof(words), 0);
    ASSERT_NE(nullptr, AddIndirectMeshIntermediateRenderer(*quad, 0, plainMaterial->GetInstanceID(),
                           AABB(Vector3f(0.0f, -1.0f, 0.0f), Vector3f(0.5f, 0.5f, 0.1f)), nullptr, 0, 0, 0,
                           kIntermediateDefaultSceneMask, 0, arguments.GetBufferID(), 0));

    camera->StandaloneRender(kRenderFlagSetRenderTarget, nullptr, "");
    Texture2D* read = ReadBack(*target);
    ASSERT_NE(nullptr, read);
    const auto texel = [&](int32_t x, int32_t y) { return Texel(*read, x, y); };
    const std::array<int, 4> background = {255, 0, 0, 255};
    const std::array<int, 4> drawn = {255, 0, 255, 255};
    struct Pixel
    {
        const char* what;
        int32_t x, y;
        bool covered;
    };
    const Pixel pixels[] = {
        {"first instance", 4, 12, true},
        {"second instance", 12, 12, true},
        {"indirect draw", 8, 4, true},
        {"between the instances", 8, 12, false},
        {"left of the indirect draw", 3, 4, false},
        {"a corner", 0, 0, false},
    };
    for (const Pixel& p : pixels)
        EXPECT_EQ(p.covered ? drawn : background, texel(p.x, p.y)) << p.what;
    // The draws were for this frame: their list goes with it.
    RendererRegistry::Resize(GetRendererRegistryPtr()->GetIntermediateList(), 0);
    arguments.Release();
    ResetInstancingCapabilities();
}
