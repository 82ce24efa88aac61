// An overlay canvas drawn for real: the built-in "UI/Default" shader on the software
// GL driver, the picture read back from the window.

#include "Modules/ui/tests/UITestSupport.h"

#include "Modules/ui/CanvasBatching.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Texture2D.h"
#include "platform/linux/WindowSystemCalls.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// Sets the window, the reported screen size, the viewport and the read-back buffer together, so a
// canvas unit and a pixel coincide in these tests. The sample points and expected edges are worked
// out for 64, with the middle at 32, and must be recalculated if it changes.
constexpr int kSize = 64;

// Gives the canvas code the window's real size without a real display behind it. A resolution
// request reports success but changes nothing, so the size stays 64 x 64 whatever is asked.
class WindowScreen : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return kSize; }
    int32_t GetHeight() const override { return kSize; }
};

// SetUp builds a chain in which each link needs the one before: video system, window, GL context,
// device, then shaders and the mapper. TearDown takes it apart from the other end. Tests in
// between build a canvas, call DrawFrame and compare single pixels of the returned picture.
class CanvasGLTest : public UITest
{
protected:
    void SetUp() override
    {
        // A core context on a 64 x 64 window (SDL's offscreen driver through EGL
        // without an X display); the GL library stays loaded for the whole binary.
        GetGraphicsCaps().Reset();
        GetGLCaps().Clear();
        // SDL reads this variable when video starts, so it has to be set before the next call. The
        // last argument, 0, keeps a driver that the environment already names.
        if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0')
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_TRUE(InitializeVideoSystem()) << GetWindowSystemError();
        // SetUp runs for every test, but a function-local static is initialised once, so the
        // library is held a single time per process.
        static const bool s_CanvasGLLibraryHeld = HoldGLLibrary();
        (void)s_CanvasGLLibraryHeld;
        // SDL applies GL attributes to windows and contexts created afterwards, so these three
        // calls must stay ahead of both creations.
        ResetGLAttributes();
        SetGLContextAttributes(GLLevelOfVersion(4, 5));
        SetGLFramebufferAttributes(false);
        SDL_Window* window = CreateOffscreenWindow(kSize, kSize);
        ASSERT_NE(nullptr, window) << GetWindowSystemError();
        m_Context.window = window;
        m_Context.glContext = CreateSDLGLContext(window);
        ASSERT_NE(nullptr, m_Context.glContext) << GetWindowSystemError();
        SetMasterGraphicsContext(&m_Context);
        m_Device = CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(nullptr, m_Device);
        SetRealGfxDevice(m_Device);
        SetGfxDevice(m_Device);
        CreateGlobalShaderPassContext();
        SetScreenManager(new WindowScreen());
        // The fallback goes in before the real UI shader, so a failed lookup could end in this
        // one. That is why the first test checks the shader's name before it trusts any pixel.
        m_Error = MakeFixtureShader(FixtureShaderKind::Error);
        Shader::UseErrorShader(m_Error);
        m_Mapper = static_cast<ScriptMapper*>(
            Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The mapper becomes the registered manager before "UI/Default" is added to it; the first
        // test then expects the default canvas material to carry that shader.
        GetManagerContext().SetManager(kManagerScriptMapper, m_Mapper);
        m_UIShader = MakeFixtureShader(FixtureShaderKind::UIDefault);
        m_Mapper->AddShader(*m_UIShader);
    }
    void TearDown() override
    {
        // The base class cleans up first, while the meshes, textures, shaders and device that its
        // objects may still refer to exist.
        UITest::TearDown();
        for (Object* object : m_Owned)
            DestroyObjectImmediate(object);
        GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
        // An ASSERT that fails in SetUp returns early, yet GoogleTest still calls TearDown, so
        // every member may still be null here and is tested before use.
        if (m_Mapper != nullptr)
            DestroyObjectImmediate(m_Mapper);
        if (m_UIShader != nullptr)
            DestroyObjectImmediate(m_UIShader);
        // The global pointer is cleared before the shader it names is destroyed, so nothing can
        // pick up a dead shader in between.
        Shader::UseErrorShader(nullptr);
        if (m_Error != nullptr)
            DestroyObjectImmediate(m_Error);
        SetScreenManager(nullptr);
        if (m_Device != nullptr)
        {
            // The pass context is removed while the device is still installed, and both device
            // pointers are cleared before the delete. The GL context outlives all of this, so GL
            // objects freed with the device still have one to belong to.
            DestroyGlobalShaderPassContext();
            SetGfxDevice(nullptr);
            SetRealGfxDevice(nullptr);
            QuarnDelete(m_Device, kMemGfxDevice);
        }
        SetMasterGraphicsContext(nullptr);
        SetCurrentGraphicsContext(nullptr);
        if (m_Context.glContext != nullptr)
        {
            // The context is released from the thread before it is deleted, and it is deleted
            // before its window.
            MakeGLContextCurrent(nullptr, nullptr);
            DeleteGLContext(m_Context.glContext);
        }
        if (m_Context.window != nullptr)
            DestroyWindow(static_cast<SDL_Window*>(m_Context.window));
        GetGLCaps().Clear();
        SetCurrentGLCallLayer(nullptr);
        GetGraphicsCaps().Reset();
    }
    template<class T>
    T* Own(T* object)
    {
        // Returning the argument with its own type lets a creation call be wrapped in place. The
        // object must not be destroyed by the test as well, since TearDown destroys everything in
        // this list.
        m_Owned.push_back(object);
        return object;
    }
    // A quad from (x0, y0) to (x1, y1) in canvas units, its texture coordinates over
    // the whole texture.
    Mesh* QuadMesh(float x0, float y0, float x1, float y1)
    {
        Mesh* mesh = Own(static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
        mesh->Reset();
        // The corners run clockwise from the lower left with y pointing up. For (-16, -8, 16, 8)
        // they are (-16, -8), (-16, 8), (16, 8), (16, -8). The texture coordinates below must keep
        // the same order.
        const Vector3f positions[4] = {Vector3f(x0, y0, 0.0f), Vector3f(x0, y1, 0.0f), Vector3f(x1, y1, 0.0f), Vector3f(x1, y0, 0.0f)};
        const Vector2f uvs[4] = {Vector2f(0.0f, 0.0f), Vector2f(0.0f, 1.0f), Vector2f(1.0f, 1.0f), Vector2f(1.0f, 0.0f)};
        mesh->SetVertices(positions, 4);
        mesh->SetUV2D(0, uvs, 4);
        // Two triangles share the diagonal from corner 0 to corner 2, and both wind the same way,
        // so culling would treat them alike.
        const uint32_t indices[6] = {0, 1, 2, 2, 3, 0};
        mesh->SetIndexFormat(kMeshIndexFormat32);
        EXPECT_TRUE(mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, 0, 0));
        return mesh;
    }
    Texture2D* WhiteTexture()
    {
        Texture2D* white = Own(static_cast<Texture2D*>(
            Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
        EXPECT_TRUE(white->InitTexture(2, 2, 4));
        // White leaves the tint unchanged when the two are multiplied, so the drawn colour is the
        // renderer's own. All texels must be written before the upload below.
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x)
                white->SetPixel(0, x, y, ColorRGBA{1.0f, 1.0f, 1.0f, 1.0f});
        white->UploadTexture(false);
        return white;
    }
    // A white-textured quad tinted red, halfWidth x halfHeight each way around the
    // canvas's middle, where its element is anchored.
    CanvasRenderer* AddRedQuad(Canvas& canvas, Material* material, float halfWidth, float halfHeight)
    {
        GameObject* quadObject = MakeUIObject("quad", canvas.GetGameObjectPtr());
        RectTransform* quadRect = quadObject->QueryComponent<RectTransform>();
        // Equal anchors at one half pin the element to the canvas's middle, pixel 32. A half width
        // of 16 thus covers x from 16 to 48, and a half height of 8 covers y from 24 to 40.
        quadRect->SetAnchorMin(Vector2f(0.5f, 0.5f));
        quadRect->SetAnchorMax(Vector2f(0.5f, 0.5f));
        quadRect->SetAnchoredPosition(Vector2f(0.0f, 0.0f));
        CanvasRenderer* quad = Add<CanvasRenderer>(quadObject);
        quad->SetMesh(QuadMesh(-halfWidth, -halfHeight, halfWidth, halfHeight));
        // The slot count is set first so that slot 0 exists when the material is assigned to it.
        quad->SetMaterialCount(1);
        quad->SetMaterial(material, 0);
        quad->SetTexture(WhiteTexture());
        quad->SetColor(ColorRGBA{1.0f, 0.0f, 0.0f, 1.0f});
        return quad;
    }
    // The frame's canvas work as the loop runs it, over a blue picture.
    std::vector<uint8_t> DrawFrame()
    {
        // Blue shares no channel with the red quad, so a missing draw cannot pass for a drawn one.
        // The order below matters: rectangles, both before-render hooks, the hook of display 0,
        // and the capture last, as it sees only what has been drawn by then.
        m_Device->SetViewport(RectInt{0, 0, kSize, kSize});
        m_Device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
        Registry().UpdateCanvasRects();
        PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderA]();
        PlayerLoopTable[kPlayerLoopHookCanvasBeforeRenderB]();
        RunCanvasDisplayHook(0);
        std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
        EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kSize, kSize, rgba.data()));
        return rgba;
    }
    static std::array<int, 4> At(const std::vector<uint8_t>& image, int x, int y)
    {
        // Four bytes per pixel, rows counted from the bottom: (20, 32) starts at byte (32 * 64 +
        // 20) * 4 = 8272. There is no range check, so x and y must lie within 0 to 63.
        const size_t p = (size_t(y) * kSize + size_t(x)) * 4;
        return {image[p], image[p + 1], image[p + 2], image[p + 3]};
    }

    GfxDevice* m_Device = nullptr;

private:
    // SetUp hands out this member's address as the master context, so TearDown has to reset that
    // pointer before the fixture goes away.
    GLContext m_Context;
    Shader* m_Error = nullptr;
    Shader* m_UIShader = nullptr;
    ScriptMapper* m_Mapper = nullptr;
    std::vector<Object*> m_Owned;
};

// The smallest slice: one overlay canvas, one white-textured quad tinted red through
// the default UI material, 32 x 16 pixels around the middle of the 64 x 64 window;
// clipped to the quad's left half, the right half keeps the background.
TEST_F(CanvasGLTest, AnOverlayQuadIsDrawnWithTheDefaultUIShaderAndItsClipRect)
{
    const std::array<int, 4> red = {255, 0, 0, 255};
    const std::array<int, 4> blue = {0, 0, 255, 255};
    struct Case
    {
        const char* name;
        bool clip;
        std::array<int, 4> leftHalf, rightHalf;
    };
    // The two cases differ in the right half alone, which shows that clipping removes exactly that
    // part.
    const Case cases[] = {{"unclipped", false, red, red}, {"clipped to the left half", true, red, blue}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Canvas* canvas = Add<Canvas>(MakeUIObject("HUD"));
        canvas->SetRenderMode(kCanvasScreenSpaceOverlay);
        Material* uiMaterial = GetDefaultCanvasMaterial();
        ASSERT_NE(nullptr, uiMaterial);
        ASSERT_STREQ("UI/Default", uiMaterial->GetShader()->GetName()) << "the built-in shader, not the error shader";
        CanvasRenderer* quad = AddRedQuad(*canvas, uiMaterial, 16.0f, 8.0f);
        // The rectangle is x, y, width, height: x runs from -16 to 0, which is pixels 16 to 32.
        // The sample at 20 lies inside it and the one at 44 outside.
        if (c.clip)
            quad->EnableRectClipping(Rectf{-16.0f, -8.0f, 16.0f, 16.0f});
        const std::vector<uint8_t> image = DrawFrame();
        ASSERT_EQ(1u, canvas->GetBatchData().m_Batches.size());
        EXPECT_EQ(c.leftHalf, At(image, 20, 32));
        EXPECT_EQ(c.rightHalf, At(image, 44, 32));
        // The quad's lower edge is at y 24 and its left edge at x 16, so 20 and 10 fall just
        // outside.
        EXPECT_EQ(blue, At(image, 32, 20)) << "below the quad";
        EXPECT_EQ(blue, At(image, 10, 32)) << "left of the quad";
        // The material is shared by canvases, so a keyword left on would carry clipping over to
        // the next one drawn with it.
        EXPECT_FALSE(uiMaterial->IsKeywordEnabled("QUARN_UI_CLIP_RECT")) << "the keyword is put back";
        DestroyNow(canvas->GetGameObjectPtr());
    }
    // This material is not in the owned list, so it is destroyed here, before TearDown destroys
    // the shader it uses.
    DestroyObjectImmediate(GetDefaultCanvasMaterial());
}

// Each built-in UI shader compiles and draws its own way over the blue picture: the
// ETC1 one takes the alpha from its alpha texture, the overdraw one adds its constant.
TEST_F(CanvasGLTest, EachBuiltinUIShaderDrawsItsWay)
{
    const struct
    {
        FixtureShaderKind kind;
        const char* name;
        // For the overdraw case, 26 and 10 are what the shader adds to the empty red and green
        // channels. Blue is already at 255 and cannot rise, so it shows nothing of the addition.
        std::array<int, 4> middle;
    } cases[] = {{FixtureShaderKind::UIDefault, "UI/Default", {255, 0, 0, 255}}, {FixtureShaderKind::UIDefaultETC1, "UI/DefaultETC1", {255, 0, 0, 255}},
        {FixtureShaderKind::UIOverdraw, "Hidden/UI/Overdraw", {26, 10, 255, 255}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Shader* shader = Own(MakeFixtureShader(c.kind));
        ASSERT_STREQ(c.name, shader->GetName());
        Material* material = Own(Material::CreateMaterial(shader, 0));
        Canvas* canvas = Add<Canvas>(MakeUIObject("HUD"));
        canvas->SetRenderMode(kCanvasScreenSpaceOverlay);
        CanvasRenderer* quad = AddRedQuad(*canvas, material, 16.0f, 16.0f);
        // Set for all three shaders to keep the cases alike. Every channel of the texture is 1, so
        // the shader that reads its alpha from here stays opaque.
        quad->SetAlphaTexture(WhiteTexture());
        const std::vector<uint8_t> image = DrawFrame();
        EXPECT_EQ(c.middle, At(image, 32, 32));
        // Removes the canvas so the next shader is drawn alone; its material, mesh and textures
        // wait for TearDown.
        DestroyNow(canvas->GetGameObjectPtr());
    }
}
} // namespace
