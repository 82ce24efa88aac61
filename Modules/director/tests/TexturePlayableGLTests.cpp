// The graphics playables on the software GL driver: a mixer blends its two inputs
// through the built-in compositing shader into a texture as large as both, and a
// texture output copies or scales that result into its target.

#include "Modules/director/TexturePlayables.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderTextureSurfaceMap.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture2D.h"
#include "platform/linux/WindowSystemCalls.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace
{
// A core GL context on a small offscreen window with the GL device over it, the
// temporary render-texture pool, and "Hidden/BlitCopy" and "Hidden/Compositing"
// registered by name.
class TexturePlayableGL : public GameObjectTest
{
protected:
    // Each ASSERT here returns from SetUp at once on failure, and TearDown still runs, so the
    // members keep null defaults that TearDown tests before it lets go of anything.
    void SetUp() override
    {
        GameObjectTest::SetUp();
        GetGraphicsCaps().Reset();
        GetGLCaps().Clear();
        // Without a display the window system is pointed at its offscreen driver. The last
        // argument of 0 keeps a driver that the environment has already chosen.
        if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0')
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_TRUE(InitializeVideoSystem()) << GetWindowSystemError();
        // The GL library stays loaded for the whole binary.
        static const bool s_LibraryHeld = HoldGLLibrary();
        (void)s_LibraryHeld;
        ResetGLAttributes();
        // The version attributes and the framebuffer attributes have to be set before the window
        // and its context are created, since creation is what reads them.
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
        // A pass context may already exist when the test starts. Remembering who made it lets
        // TearDown destroy only one that this fixture created.
        m_OwnsPassContext = GetDefaultPassContextPtr() == nullptr;
        if (m_OwnsPassContext)
            CreateGlobalShaderPassContext();
        RenderTextureSurfaceMap::Create();
        CreateRenderBufferManager();
        m_Mapper = static_cast<ScriptMapper*>(
            Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        GetManagerContext().SetManager(kManagerScriptMapper, m_Mapper);
        for (FixtureShaderKind kind : {FixtureShaderKind::BlitCopy, FixtureShaderKind::Compositing})
        {
            // The shaders have to be in the mapper before a test creates a mixer, because the
            // compositing material is made from a shader found by name.
            m_Shaders.push_back(MakeFixtureShader(kind));
            m_Mapper->AddShader(*m_Shaders.back());
        }
        m_Graph = new PlayableGraph();
    }
    // Teardown runs from users to what they use: graph, materials, test objects, shaders,
    // render-texture pool, device, and last the GL context and its window. Deleting the device
    // after its context would leave its GL calls without a context to act on.
    void TearDown() override
    {
        delete m_Graph;
        GetPlayableManager().ProcessPendingCommands();
        // The compositing material exists only if the test created a mixer, and it goes before the
        // shader it was made from.
        if (GetCompositingMaterial() != nullptr)
            ReleaseCompositingMaterial();
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
        // Filled draws through the shared copy material, so one may exist by now. It is destroyed
        // while its shader is still alive.
        if (Material* blit = GetBlitMaterial(kBlitMaterialCopy))
            DestroyObjectImmediate(blit);
        CleanupBlitMaterials();
        GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
        if (m_Mapper != nullptr)
            DestroyObjectImmediate(m_Mapper);
        for (Shader* shader : m_Shaders)
            DestroyObjectImmediate(shader);
        // Nothing between the device assertion and the creation of the pool can leave SetUp, so a
        // device that is not null means that the surface map and the buffer manager exist too.
        if (m_Device != nullptr)
        {
            // No render texture may stay bound as the active target while the pool that owns it is
            // emptied.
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
            // The context is made not current before it is deleted.
            MakeGLContextCurrent(nullptr, nullptr);
            DeleteGLContext(m_Context.glContext);
        }
        if (m_Context.window != nullptr)
            DestroyWindow(static_cast<SDL_Window*>(m_Context.window));
        GetGLCaps().Clear();
        SetCurrentGLCallLayer(nullptr);
        GetGraphicsCaps().Reset();
    }
    // Creates an engine object and records it in m_Objects. TearDown destroys it, so a test must
    // not destroy the result itself.
    template<class T>
    T* Produce()
    {
        T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Objects.push_back(object);
        return object;
    }
    // A texture playable whose output texture holds one colour at that size.
    TexturePlayable* Filled(int width, int height, const ColorRGBA& color)
    {
        // The source is only 4x4. Because all 16 texels have the same colour, stretching it over
        // an output of another size still gives that one colour.
        Texture2D* source = Produce<Texture2D>();
        EXPECT_TRUE(source->InitTexture(4, 4, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                source->SetPixel(0, x, y, color);
        source->UploadTexture(false);
        TexturePlayable* playable = new TexturePlayable();
        m_Graph->AddPlayable(playable);
        // The output texture has to exist before the blit, which draws straight into it. A later
        // ProcessFrame of the mixer then finds it as the input's picture.
        RenderTexture* output = playable->EnsureOutputTexture(width, height);
        EXPECT_NE(nullptr, output);
        // A scale of 1 and an offset of 0 map the whole source onto the whole output.
        const float scale[2] = {1.0f, 1.0f};
        const float offset[2] = {0.0f, 0.0f};
        BlitTexture(*GetDefaultPassContextPtr(), source, output, 0, scale, offset, false);
        return playable;
    }
    // The texel of a render texture, read back through a readable texture.
    std::array<int, 4> Texel(RenderTexture* texture, int x, int y)
    {
        // Each call makes a readable texture as large as the whole render texture, and it lives
        // until TearDown. That is acceptable for a few probes but costly in a loop over many
        // texels.
        Texture2D* read = Produce<Texture2D>();
        EXPECT_TRUE(read->InitTexture(texture->GetWidth(), texture->GetHeight(), 4));
        // ReadPixels takes its pixels from the active render texture, so the texture is bound just
        // for the read and unbound again afterwards.
        RenderTexture::SetActive(texture, 0, -1, 0, 0);
        read->ReadPixels(0, 0, 0, texture->GetWidth(), texture->GetHeight(), 0, 0, false, false);
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        ColorRGBA32 out[1];
        EXPECT_TRUE(read->GetPixels32Block(x, y, 1, 1, 0, out, 0));
        return {out[0].r, out[0].g, out[0].b, out[0].a};
    }

    PlayableGraph* m_Graph = nullptr;

private:
    GLContext m_Context;
    GfxDevice* m_Device = nullptr;
    ScriptMapper* m_Mapper = nullptr;
    std::vector<Shader*> m_Shaders;
    std::vector<Object*> m_Objects;
    bool m_OwnsPassContext = false;
};

// Compares channel by channel with a tolerance of 2 out of 255. A half-weight channel is 0.5 * 255
// = 127.5, which may be stored as 127 or 128, and both have to pass.
bool Near(const std::array<int, 4>& a, const std::array<int, 4>& b)
{
    for (size_t i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > 2)
            return false;
    return true;
}

// Red 256x64 at weight 1 and green 128x128 at weight 0.5: 256x128 of red plus half
// green everywhere (each input is stretched over the whole output).
TEST_F(TexturePlayableGL, AMixerBlendsItsInputsIntoTheLargerSize)
{
    TexturePlayable* red = Filled(256, 64, ColorRGBA{1.0f, 0.0f, 0.0f, 1.0f});
    TexturePlayable* green = Filled(128, 128, ColorRGBA{0.0f, 1.0f, 0.0f, 1.0f});
    // Creating the mixer is also what creates the shared compositing material, so the next
    // assertion would fail if the shader had not been found.
    TextureMixerPlayable* mixer = CreateTextureMixerPlayable(*m_Graph);
    ASSERT_NE(nullptr, GetCompositingMaterial());
    ASSERT_TRUE(m_Graph->Connect(red, 0, mixer, 0, 1.0f));
    ASSERT_TRUE(m_Graph->Connect(green, 0, mixer, 1, 0.5f));
    mixer->ProcessFrame(PlayableFrameData());
    RenderTexture* output = mixer->GetOutputTexture();
    ASSERT_NE(nullptr, output);
    // Width and height are maximised separately: max(256, 128) = 256 and max(64, 128) = 128. The
    // result is thus a size that neither input has.
    EXPECT_EQ(256, output->GetWidth());
    EXPECT_EQ(128, output->GetHeight());
    // Red is 1.0 * 255 = 255 and green is 0.5 * 255, rounded to 128. Alpha is expected to be full
    // although the weights add up to 1.5.
    const std::array<int, 4> expected = {255, 128, 0, 255};
    // The point (255, 127) lies outside both inputs at their own sizes, so it has the blended
    // colour only if each was stretched. The point (100, 30) would lie inside both even without
    // stretching.
    for (const auto& at : {std::array<int, 2>{0, 0}, {255, 127}, {100, 30}})
        EXPECT_PRED2(Near, expected, Texel(output, at[0], at[1])) << at[0] << "," << at[1];
}

// Through a graph's texture output: a target of the result's size gets a copy, one of
// another size a scaled picture of the same colour.
TEST_F(TexturePlayableGL, ATextureOutputFillsItsTargetFromTheMixer)
{
    TexturePlayable* blue = Filled(32, 16, ColorRGBA{0.0f, 0.0f, 1.0f, 1.0f});
    TextureMixerPlayable* mixer = CreateTextureMixerPlayable(*m_Graph);
    // Only port 0 is connected, so the mixer result is the blue input alone, at its own 32x16.
    ASSERT_TRUE(m_Graph->Connect(blue, 0, mixer, 0, 1.0f));
    // The first size equals the mixer's result and takes the copy path, while 8x8 differs and
    // takes the scaling path.
    for (const auto& size : {std::array<int, 2>{32, 16}, {8, 8}})
    {
        TexturePlayableOutput* output = CreateTexturePlayableOutput(*m_Graph, "texture");
        ASSERT_TRUE(output->SetSourcePlayable(mixer));
        RenderTexture* target = Produce<RenderTexture>();
        target->SetWidth(size[0]);
        target->SetHeight(size[1]);
        ASSERT_TRUE(target->Create());
        output->SetTarget(target->GetInstanceID());
        // Evaluating the graph drives the output, which has its source processed and then fills
        // the target. The test does not call ProcessFrame itself.
        m_Graph->Evaluate(0.0);
        EXPECT_PRED2(Near, (std::array<int, 4>{0, 0, 255, 255}), Texel(target, size[0] / 2, size[1] / 2)) << size[0];
        // Destroying the output inside the loop leaves the next round's Evaluate with only its own
        // output and target.
        m_Graph->DestroyOutput(output);
        EXPECT_PRED2(Near, (std::array<int, 4>{0, 0, 0, 0}), Texel(target, 1, 1)) << "a destroyed output clears its target";
    }
}
} // namespace
