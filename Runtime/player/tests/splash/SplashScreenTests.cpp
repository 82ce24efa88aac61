#include "Runtime/application/SplashScreen.h"

#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/PlayerSettings.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/cameras/tests/BlitTestSupport.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/textures/Texture2D.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/SplashFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
double s_SplashNow = 0.0;

double ReadSplashClock()
{
    return s_SplashNow;
}

class SplashScreenSize final : public ScreenManager
{
public:
    bool SetResolutionImmediate(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    int32_t width = 1920;
    int32_t height = 1080;
};

// The blit tests' recording device, which also notes the frame, clear and present calls
// in order ("draw" for each drawn quad) and can be made invalid or another renderer.
class SplashDevice : public RecordingBlitDevice
{
public:
    void BeginFrame() override
    {
        RecordingBlitDevice::BeginFrame();
        events.push_back("begin");
    }
    void EndFrame() override
    {
        RecordingBlitDevice::EndFrame();
        events.push_back("end");
    }
    void Clear(uint32_t flags, const ColorRGBAf& color, float depth, uint32_t stencil) override
    {
        events.push_back("clear " + std::to_string(flags) + " " + std::to_string(color.r) + " " + std::to_string(depth) + " " +
            std::to_string(stencil));
    }
    void PresentFrame() override { events.push_back("present"); }
    void PresentFrameWithBlitPass(int32_t pass) override { events.push_back("present blit " + std::to_string(pass)); }
    void SetSRGBWrite(bool enable) override
    {
        sRGBWrite = enable;
        events.push_back(std::string("srgb ") + (enable ? "on" : "off"));
    }
    bool GetSRGBWrite() override { return sRGBWrite; }
    RenderSurfaceBase* GetActiveRenderColorSurface(int index) const override
    {
        return index == 0 && backBuffer.width > 0 ? &backBuffer : RecordingBlitDevice::GetActiveRenderColorSurface(index);
    }
    void SetInvertProjectionMatrix(bool enable) override
    {
        RecordingBlitDevice::SetInvertProjectionMatrix(enable);
        events.push_back(std::string("invert ") + (enable ? "on" : "off"));
    }
    bool IsValidState() override { return valid; }
    bool HandleInvalidState() override
    {
        events.push_back("handle invalid");
        return false;
    }
    void SetRenderer(GfxRendererId renderer) { m_Renderer = renderer; }
    void SetInsideFrame(bool inside) { m_Context.insideFrame = inside; }

    std::vector<std::string> events;
    bool valid = true;
    bool sRGBWrite = false;
    // A back buffer of this size as the current target (none while 0 wide).
    mutable RenderSurfaceBase backBuffer{};
};

// One drawn quad as the splash lays it out: the rectangle, the colour (the vertices
// carry half of it) and the texture rectangle.
struct SplashQuad
{
    float x, y, width, height;
    ColorRGBA color;
    float u, v, uWidth, vHeight;
};

SplashQuad QuadOfDraw(const RecordingBlitDevice::Draw& draw)
{
    const auto* vertices = reinterpret_cast<const ImmediateModeRenderer::Vertex*>(draw.vertices.data());
    const ImmediateModeRenderer::Vertex& first = vertices[0];
    const ImmediateModeRenderer::Vertex& opposite = vertices[2];
    return SplashQuad{first.position[0], first.position[1], opposite.position[0] - first.position[0],
        opposite.position[1] - first.position[1],
        ColorRGBA(2.0f * first.color[0], 2.0f * first.color[1], 2.0f * first.color[2], 2.0f * first.color[3]), first.texCoords[0][0],
        first.texCoords[0][1], opposite.texCoords[0][0] - first.texCoords[0][0], opposite.texCoords[0][1] - first.texCoords[0][1]};
}

// The splash with everything it reads: the recording device as the screen of 1920 x
// 1080, player settings in their slot (the defaults: splash and engine logo on, logo
// style 1, animation 1, the dark background), the built-in resources as the fixture
// writes them (the engine logo 256 x 128, aspect 2), "Hidden/Internal-GUITexture" in the
// shader registry and the clock at 0.
class SplashScreenTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.Reset();
        caps.npotSupport = 2;
        caps.maxTextureSize = 16384;
        // The recording device has no back-buffer surface to measure its viewport against:
        // its clears keep to the viewport, so that the frames clear through the device.
        caps.clearHonoursViewport = true;
        for (bool& supported : caps.supportsTextureFormat)
            supported = true;
        device = new (MallocWithLabel(sizeof(SplashDevice), 16, kMemGfxDevice)) SplashDevice;
        SetGfxDevice(device);
        SetRealGfxDevice(device);
        CreateGlobalShaderPassContext();
        errorShader = MakeFixtureShader(FixtureShaderKind::Error);
        Shader::UseErrorShader(errorShader);
        mapper = static_cast<ScriptMapper*>(
            Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        GetManagerContext().SetManager(kManagerScriptMapper, mapper);
        guiShader = MakeFixtureShader(FixtureShaderKind::GUITexture);
        mapper->AddShader(*guiShader);
        screen = new SplashScreenSize;
        SetScreenManager(screen);
        settings = Keep(NewTestObject<PlayerSettings>());
        settings->Reset();
        GetManagerContext().SetManager(kManagerPlayerSettings, settings);

        char folder[] = "/tmp/splash-tests.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_Folder = folder;
        m_OwnFiles = !VirtualFileSystemExists();
        if (m_OwnFiles)
            CreateVirtualFileSystem();
        m_OwnReader = GetAsyncReadManager() == nullptr;
        if (m_OwnReader)
            CreateAsyncReadManager();
        // Relative paths (the built-in resources' own) resolve against the folder.
        m_PreviousDirectory = VirtualFileSystem::SetCurrentDirectory(folder);
        const std::string written = WriteBuiltinShaderResources(m_Folder);
        ASSERT_FALSE(written.empty());
        CreateStoredObjectManager();
        GetStoredObjectManager().AddPathRemap("Library/quarn default resources", EngineString((m_Folder + "/" + written).c_str()));
        if (GetBuiltinResourceManagerPtr() == nullptr)
            CreateBuiltinResourceManager();
        GetBuiltinResourceManager().InitializeResources();

        SetStartupClockReading(ReadSplashClock);
        SetNow(0.0);
        SplashScreen::ResetForTests();
    }
    void TearDown() override
    {
        SplashScreen::ResetForTests();
        SetStartupClockReading(nullptr);
        SetActiveColorSpaceQuery(nullptr);
        SetVRDeviceModule(nullptr);
        GetBuiltinResourceManager().DestroyAllResources();
        DestroyStoredObjectManager();
        if (m_OwnReader)
            DestroyAsyncReadManager();
        if (m_OwnFiles)
            DestroyVirtualFileSystem();
        GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
        SetScreenManager(nullptr);
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DeleteObject(*it);
        GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
        DeleteObject(mapper);
        DeleteObject(guiShader);
        Shader::UseErrorShader(nullptr);
        DeleteObject(errorShader);
        DestroyGlobalShaderPassContext();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(device, kMemGfxDevice);
        GetGraphicsCaps().Reset();
        VirtualFileSystem::SetCurrentDirectory(m_PreviousDirectory.c_str());
        system(("rm -rf '" + m_Folder + "'").c_str());
    }

    template<typename T>
    T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    SplashScreenSettings& Splash() { return settings->GetSplashScreenSettings(); }
    void SetNow(double seconds)
    {
        s_SplashNow = seconds;
        if (seconds == 0.0)
            GetTimeSinceStartup();
    }
    // The quads of one frame drawn at the time.
    std::vector<SplashQuad> FrameAt(double seconds, bool clear = true)
    {
        SetNow(seconds);
        device->draws.clear();
        SplashScreen::Draw(clear);
        std::vector<SplashQuad> quads;
        for (const RecordingBlitDevice::Draw& draw : device->draws)
            quads.push_back(QuadOfDraw(draw));
        return quads;
    }
    // An uploaded RGBA32 texture.
    Texture2D* MakeTexture(int width, int height)
    {
        Texture2D* texture = Keep(NewTestObject<Texture2D>());
        EXPECT_TRUE(texture->InitTexture(width, height, 4));
        texture->UploadTexture(false);
        return texture;
    }
    // A user logo: a sprite of a texture of the size, covering rect of it.
    Sprite* MakeLogo(int width, int height, Rectf rect)
    {
        Texture2D* texture = MakeTexture(width, height);
        Sprite* sprite = Keep(NewTestObject<Sprite>());
        sprite->SetRect(Rectf{0.0f, 0.0f, rect.width, rect.height});
        sprite->GetWritableRenderData().texture = texture->GetInstanceID();
        sprite->GetWritableRenderData().textureRect = rect;
        return sprite;
    }
    void AddLogo(Sprite* sprite, float duration)
    {
        SplashScreenLogo logo;
        logo.logo.instanceID = sprite != nullptr ? sprite->GetInstanceID() : 0;
        logo.duration = duration;
        Splash().m_SplashScreenLogos.push_back(logo);
    }
    Sprite* EngineLogo()
    {
        return static_cast<Sprite*>(GetBuiltinResourceManager().GetResource(&Sprite::s_TypeRecord, "QuarnSplash-cube.png"));
    }

    SplashDevice* device = nullptr;
    ScriptMapper* mapper = nullptr;
    Shader* errorShader = nullptr;
    Shader* guiShader = nullptr;
    SplashScreenSize* screen = nullptr;
    PlayerSettings* settings = nullptr;

private:
    std::vector<Object*> m_Objects;
    std::string m_Folder;
    EngineString m_PreviousDirectory;
    bool m_OwnFiles = false;
    bool m_OwnReader = false;
};

void ExpectQuad(const SplashQuad& quad, float x, float y, float width, float height, const char* what)
{
    EXPECT_NEAR(quad.x, x, 1e-3f) << what;
    EXPECT_NEAR(quad.y, y, 1e-3f) << what;
    EXPECT_NEAR(quad.width, width, 1e-3f) << what;
    EXPECT_NEAR(quad.height, height, 1e-3f) << what;
}

// The engine logo alone: 2 s of logo, 0.5 s of fade-out; finished at the first check
// 2.5 s or more after the begin, without any FadeOut.
TEST_F(SplashScreenTest, TheEngineLogoAloneShowsTwoSecondsThenFadesOutForHalfASecond)
{
    EXPECT_FALSE(SplashScreen::IsFinished()) << "to be shown and not begun";
    SplashScreen::Begin();
    struct Step
    {
        double time;
        bool fadingOut;
        bool finished;
    };
    for (const Step step : {Step{0.0, false, false}, Step{1.99, false, false}, Step{2.0, true, false}, Step{2.49, true, false},
             Step{2.5, true, true}, Step{9.0, true, true}})
    {
        SetNow(step.time);
        EXPECT_EQ(SplashScreen::IsFinished(), step.finished) << step.time;
        EXPECT_EQ(SplashScreen::IsFadingOut(), step.fadingOut) << step.time;
    }
}

TEST_F(SplashScreenTest, BeforeAnyBeginItIsFinishedOnlyWhenNotToBeShown)
{
    Splash().m_ShowQuarnSplashScreen = false;
    EXPECT_TRUE(SplashScreen::IsFinished());
    EXPECT_FALSE(SplashScreen::IsFadingOut());
    Splash().m_ShowQuarnSplashScreen = true;
    EXPECT_FALSE(SplashScreen::IsFinished());
}

// Logos of 1 and 3 s with the engine logo below: 2 s for the first (its minimum), 3 s
// for the second, the engine logo fading over the whole 5 s in the lower area, the
// user logos fading over their own phases in the upper one.
TEST_F(SplashScreenTest, TwoLogosShowTwoAndThreeSecondsOverTheEngineLogoOfAllFive)
{
    AddLogo(MakeLogo(64, 32, Rectf{0.0f, 0.0f, 64.0f, 32.0f}), 1.0f);
    AddLogo(MakeLogo(64, 64, Rectf{0.0f, 0.0f, 64.0f, 64.0f}), 3.0f);
    SplashScreen::Begin();
    struct Step
    {
        double time;
        float logoAlpha;   // 0: not drawn
        float engineAlpha; // 0: not drawn
        bool fadingOut;
    };
    // The second logo's phase starts at 2 s, where the first one's is over.
    const Step steps[] = {{0.0, 0.0f, 0.0f, false}, {0.4, 0.5f, 0.5f, false}, {1.0, 1.0f, 1.0f, false}, {1.6, 0.5f, 1.0f, false},
        {2.0, 0.0f, 1.0f, false}, {2.4, 0.5f, 1.0f, false}, {4.6, 0.5f, 0.5f, false}, {5.0, 0.0f, 0.0f, true}, {5.49, 0.0f, 0.0f, true}};
    for (const Step& step : steps)
    {
        const std::vector<SplashQuad> quads = FrameAt(step.time);
        ASSERT_FALSE(quads.empty()) << step.time;
        EXPECT_EQ(SplashScreen::IsFadingOut(), step.fadingOut) << step.time;
        size_t next = 1;
        if (step.logoAlpha > 0.0f)
        {
            ASSERT_LT(next, quads.size()) << step.time;
            EXPECT_GE(quads[next].y, 540.0f) << step.time << ": the user logo stands on the middle line";
            EXPECT_NEAR(quads[next].color.a, step.logoAlpha, 1e-4f) << step.time;
            ++next;
        }
        if (step.engineAlpha > 0.0f)
        {
            ASSERT_LT(next, quads.size()) << step.time;
            // The lower area (210, 162, 1500, 270) at the height 0.21 x 1080 about its
            // centre, the aspect-2 logo at its full size (no zoom).
            ExpectQuad(quads[next], 960.0f - 226.8f, 297.0f - 113.4f, 453.6f, 226.8f, "engine logo");
            EXPECT_NEAR(quads[next].color.a, step.engineAlpha, 1e-4f) << step.time;
            EXPECT_EQ(quads[next].color.r, 1.0f) << "logo style 1 tints white";
            ++next;
        }
        EXPECT_EQ(quads.size(), next) << step.time;
    }
    SetNow(5.5);
    EXPECT_TRUE(SplashScreen::IsFinished());
}

// The engine logo alone in 1920 x 1080: the area R = (210, 0, 1500, 1080) at the height
// 0.21 x 1080 = 226.8 about its centre; the aspect-2 logo grows from 1 / (0.05 x 0.6 x 2
// + 1) of that to all of it at the end of its 2 s.
TEST_F(SplashScreenTest, TheEngineLogoAloneIsLaidOutInTheMiddleAreaAtMost226Point8High)
{
    SplashScreen::Begin();
    for (const double time : {0.4, 1.0, 1.6, 1.99})
    {
        const std::vector<SplashQuad> quads = FrameAt(time);
        ASSERT_EQ(quads.size(), 2u) << time;
        const float zoom = 1.0f / (0.05f * 0.6f * float(2.0 - time) + 1.0f);
        ExpectQuad(quads[1], 960.0f - 226.8f * zoom, 540.0f - 113.4f * zoom, 453.6f * zoom, 226.8f * zoom, "engine logo");
        EXPECT_LE(quads[1].height, 226.8f + 1e-3f);
        EXPECT_EQ(quads[1].u, 0.0f);
        EXPECT_EQ(quads[1].uWidth, 1.0f) << "the sprite covers the whole texture";
    }
    // The background covers the screen, the logo is drawn with the channels of its pass
    // (position, colour, first texture coordinate).
    ASSERT_EQ(device->draws.size(), 2u);
    ExpectQuad(QuadOfDraw(device->draws[0]), 0.0f, 0.0f, 1920.0f, 1080.0f, "background");
    EXPECT_EQ(device->draws[1].shaderChannels, (1u << 0) | (1u << 2) | (1u << 3));
}

// A logo reaches full opacity only between 0.8 s from its start and 0.8 s before its
// end; at its ends it is not drawn.
TEST_F(SplashScreenTest, EachLogoFadesInAndOutOverPointEightSeconds)
{
    Splash().m_SplashScreenAnimation = 0;
    SplashScreen::Begin();
    struct Step
    {
        double time;
        float alpha;
    };
    for (const Step step : {Step{0.0, 0.0f}, Step{0.2, 0.25f}, Step{0.8, 1.0f}, Step{1.0, 1.0f}, Step{1.2, 1.0f}, Step{1.4, 0.75f},
             Step{1.9, 0.125f}})
    {
        const std::vector<SplashQuad> quads = FrameAt(step.time);
        if (step.alpha == 0.0f)
        {
            EXPECT_EQ(quads.size(), 1u) << step.time << ": the background only";
            continue;
        }
        ASSERT_EQ(quads.size(), 2u) << step.time;
        EXPECT_NEAR(quads[1].color.a, step.alpha, 1e-4f) << step.time;
        EXPECT_NEAR(quads[1].height, 226.8f, 1e-3f) << step.time << ": no zoom without animation";
    }
}

// Animation 1 zooms by the built-in amounts, 2 by the settings' own, anything else not
// at all: a user logo of a 3 s phase at its start, and the background picture's UV.
TEST_F(SplashScreenTest, TheAnimationChoosesTheZoomOfLogosAndBackground)
{
    Texture2D* picture = MakeTexture(16, 9);
    Splash().m_SplashScreenBackgroundLandscape.instanceID = picture->GetInstanceID();
    Splash().m_SplashScreenBackgroundLandscapeAspect = 16.0f / 9.0f;
    Splash().m_SplashScreenBackgroundAnimationZoom = 0.5f;
    Splash().m_SplashScreenLogoAnimationZoom = 2.0f;
    Splash().m_ShowQuarnSplashLogo = false;
    AddLogo(MakeLogo(100, 100, Rectf{0.0f, 0.0f, 100.0f, 100.0f}), 3.0f);
    struct Case
    {
        int32_t animation;
        float backgroundZoom, logoZoom;
    };
    for (const Case c : {Case{1, 0.2f, 0.6f}, Case{2, 0.5f, 2.0f}, Case{0, 0.0f, 0.0f}, Case{7, 0.0f, 0.0f}})
    {
        Splash().m_SplashScreenAnimation = c.animation;
        SetNow(10.0);
        SplashScreen::Begin();
        const std::vector<SplashQuad> quads = FrameAt(10.4);
        ASSERT_EQ(quads.size(), 2u) << c.animation;
        // The logo: area R at 0.8 of its size and the zoom of the 2.6 s left, square.
        const float logoScale = 0.8f / (0.05f * c.logoZoom * 2.6f + 1.0f);
        EXPECT_NEAR(quads[1].height, 1080.0f * logoScale, 1e-2f) << c.animation;
        EXPECT_NEAR(quads[1].width, 1080.0f * logoScale, 1e-2f) << c.animation;
        // The picture already has the screen's aspect: its UV shrinks from 1 to
        // 1 / (total x z + 1) over the 3 s.
        const float z = 0.05f * c.backgroundZoom;
        const float q = ((3.0f - 0.4f) * z + 1.0f) / (3.0f * z + 1.0f);
        EXPECT_NEAR(quads[0].uWidth, q, 1e-5f) << c.animation;
        EXPECT_NEAR(quads[0].u, (1.0f - q) * 0.5f, 1e-5f) << c.animation;
        EXPECT_EQ(quads[0].color, ColorRGBA::white) << "a picture is drawn untinted";
    }
}

// A background picture covers the screen without stretching: its stored UV rectangle
// cut to the screen's aspect about its centre; the portrait picture (with its own UVs
// and aspect) while the screen is taller than wide and there is one.
TEST_F(SplashScreenTest, TheBackgroundPictureIsCroppedToTheScreenAndTurnsPortraitWhenTall)
{
    Splash().m_SplashScreenAnimation = 0;
    Splash().m_SplashScreenBackgroundLandscape.instanceID = MakeTexture(8, 8)->GetInstanceID();
    Splash().m_SplashScreenBackgroundPortraitUvs = SettingsRect{0.5f, 0.0f, 0.5f, 1.0f};
    Splash().m_SplashScreenBackgroundPortraitAspect = 0.5f;
    const int32_t portrait = MakeTexture(4, 8)->GetInstanceID();
    struct Case
    {
        int32_t width, height;
        float landscapeAspect;
        bool withPortrait;
        SplashQuad expected; // the texture rectangle only
    };
    const Case cases[] = {
        {1920, 1080, 1.0f, true, {0, 0, 0, 0, {}, 0.0f, 0.21875f, 1.0f, 0.5625f}},
        {1920, 1080, 4.0f, true, {0, 0, 0, 0, {}, (1.0f - 1920.0f / 4320.0f) / 2.0f, 0.0f, 1920.0f / 4320.0f, 1.0f}},
        {1080, 1920, 1.0f, true, {0, 0, 0, 0, {}, 0.5f, (1.0f - 960.0f / 1080.0f) / 2.0f, 0.5f, 960.0f / 1080.0f}},
        {1080, 1920, 1.0f, false, {0, 0, 0, 0, {}, 0.21875f, 0.0f, 0.5625f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        screen->width = c.width;
        screen->height = c.height;
        Splash().m_SplashScreenBackgroundLandscapeAspect = c.landscapeAspect;
        Splash().m_SplashScreenBackgroundPortrait.instanceID = c.withPortrait ? portrait : 0;
        SplashScreen::Begin();
        const std::vector<SplashQuad> quads = FrameAt(0.0);
        ASSERT_FALSE(quads.empty());
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " aspect " + std::to_string(c.landscapeAspect);
        ExpectQuad(quads[0], 0.0f, 0.0f, float(c.width), float(c.height), what.c_str());
        EXPECT_NEAR(quads[0].u, c.expected.u, 1e-5f) << what;
        EXPECT_NEAR(quads[0].v, c.expected.v, 1e-5f) << what;
        EXPECT_NEAR(quads[0].uWidth, c.expected.uWidth, 1e-5f) << what;
        EXPECT_NEAR(quads[0].vHeight, c.expected.vHeight, 1e-5f) << what;
    }
}

// The plain background, darkened for light logos and lightened for dark ones by the
// overlay opacity, then (linear space on renderer 16 or 21 only) made linear.
TEST_F(SplashScreenTest, TheBackgroundColourIsCorrectedForTheLogoStyleAndColourSpace)
{
    struct Case
    {
        ColorRGBA stored;
        int32_t style;
        float opacity;
        int colorSpace;
        GfxRendererId renderer;
        ColorRGBA expected;
    };
    const ColorRGBA bright(0.8f, 0.6f, 0.4f, 1.0f);
    const ColorRGBA dark(0.2f, 0.4f, 0.6f, 1.0f);
    const Case cases[] = {
        // k = 0.8: t = 1 - 0.5 / 0.8 = 0.375 towards black.
        {bright, 1, 1.0f, 0, kGfxRendererNull, ColorRGBA(0.5f, 0.375f, 0.25f, 1.0f)},
        {bright, 1, 0.0f, 0, kGfxRendererNull, bright},
        // k = 0.6: t = 1 - 0.5 / 0.6 = 1 / 6; a brightest channel of 0.5 stays.
        {dark, 1, 1.0f, 0, kGfxRendererNull, ColorRGBA(0.2f * 5.0f / 6.0f, 0.4f * 5.0f / 6.0f, 0.5f, 1.0f)},
        {ColorRGBA(0.1f, 0.3f, 0.5f, 1.0f), 1, 1.0f, 0, kGfxRendererNull, ColorRGBA(0.1f, 0.3f, 0.5f, 1.0f)},
        // k = 0.2: t = (1 - 0.5 / 0.8) x 0.5 = 0.1875 towards white.
        {dark, 0, 0.5f, 0, kGfxRendererNull, ColorRGBA(0.35f, 0.5125f, 0.675f, 1.0f)},
        // Any other style: k = 0.4, t = 1 / 6 towards white; a darkest channel of 0.5 stays.
        {bright, 2, 1.0f, 0, kGfxRendererNull, ColorRGBA(0.8f * 5.0f / 6.0f + 1.0f / 6.0f, 0.6f * 5.0f / 6.0f + 1.0f / 6.0f, 0.5f, 1.0f)},
        {ColorRGBA(0.9f, 0.7f, 0.5f, 1.0f), 0, 1.0f, 0, kGfxRendererNull, ColorRGBA(0.9f, 0.7f, 0.5f, 1.0f)},
        {ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f), 1, 1.0f, 1, kGfxRendererVulkan,
            ColorRGBA(GammaToLinearSpace(0.5f), GammaToLinearSpace(0.5f), GammaToLinearSpace(0.5f), 1.0f)},
        {ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f), 1, 1.0f, 1, 16,
            ColorRGBA(GammaToLinearSpace(0.5f), GammaToLinearSpace(0.5f), GammaToLinearSpace(0.5f), 0.5f)},
        {ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f), 1, 1.0f, 1, kGfxRendererOpenGLCore, ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f)},
        {ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f), 1, 1.0f, 0, kGfxRendererVulkan, ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f)},
    };
    static int s_ColorSpace = 0;
    SetActiveColorSpaceQuery([] { return s_ColorSpace; });
    int index = 0;
    for (const Case& c : cases)
    {
        Splash().m_SplashScreenBackgroundColor = SettingsColor{c.stored.r, c.stored.g, c.stored.b, c.stored.a};
        Splash().m_SplashScreenLogoStyle = c.style;
        Splash().m_SplashScreenOverlayOpacity = c.opacity;
        s_ColorSpace = c.colorSpace;
        device->SetRenderer(c.renderer);
        SplashScreen::Begin();
        const std::vector<SplashQuad> quads = FrameAt(0.0);
        ASSERT_FALSE(quads.empty()) << index;
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(quads[0].color[channel], c.expected[channel], 1e-5f) << index << " channel " << channel;
        ++index;
    }
}

// The dark logo style tints the engine logo black.
TEST_F(SplashScreenTest, LogoTintsFollowTheLogoStyle)
{
    Splash().m_SplashScreenLogoStyle = 0;
    SplashScreen::Begin();
    const std::vector<SplashQuad> quads = FrameAt(1.0);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[1].color, ColorRGBA::black);
}

// The fade-out: the background's alpha follows 1 - smoothstep(2e) over the 0.5 s; a
// FadeOut restarts it, and nothing but the background is drawn while it runs.
TEST_F(SplashScreenTest, TheFadeOutFadesTheBackgroundAndFadeOutRestartsIt)
{
    SplashScreen::Begin();
    SetNow(1.0);
    SplashScreen::FadeOut();
    EXPECT_TRUE(SplashScreen::IsFadingOut());
    struct Step
    {
        double time;
        float alpha;
    };
    for (const Step step : {Step{1.0, 1.0f}, Step{1.1, 0.896f}, Step{1.25, 0.5f}, Step{1.4, 0.104f}})
    {
        const std::vector<SplashQuad> quads = FrameAt(step.time, false);
        ASSERT_EQ(quads.size(), 1u) << step.time;
        EXPECT_NEAR(quads[0].color.a, step.alpha, 1e-4f) << step.time;
    }
    SetNow(1.45);
    SplashScreen::FadeOut();
    SetNow(1.9);
    EXPECT_FALSE(SplashScreen::IsFinished()) << "restarted at 1.45";
    SetNow(1.96);
    EXPECT_TRUE(SplashScreen::IsFinished());
    EXPECT_TRUE(FrameAt(2.0).empty()) << "finished: nothing drawn";
}

// Paused, nothing moves; resuming moves the phase on by the pause, not the whole
// sequence's start (the engine logo below keeps its own clock).
TEST_F(SplashScreenTest, APauseFreezesThePhaseAndResumingMovesItOn)
{
    SplashScreen::Begin();
    SetNow(1.0);
    SplashScreen::SetPaused(true);
    SetNow(10.0);
    EXPECT_FALSE(SplashScreen::IsFinished());
    EXPECT_FALSE(SplashScreen::IsFadingOut());
    SplashScreen::SetPaused(false);
    SetNow(10.99);
    SplashScreen::Update();
    EXPECT_FALSE(SplashScreen::IsFadingOut());
    SetNow(11.0);
    SplashScreen::Update();
    EXPECT_TRUE(SplashScreen::IsFadingOut());
    SetNow(11.5);
    EXPECT_TRUE(SplashScreen::IsFinished());
}

// One frame of the start-up loop: the frame begun and ended around the clear and the
// quads, then presented with sRGB writing as the colour space asks, and the device's
// sRGB state and matrices put back.
TEST_F(SplashScreenTest, OneFrameClearsDrawsEndsAndPresents)
{
    SplashScreen::Begin();
    device->sRGBWrite = true;
    const Matrix4x4f projection = device->GetProjectionMatrix();
    const std::vector<float> before(projection.GetPtr(), projection.GetPtr() + 16);
    device->events.clear();
    const int32_t dynamicFrame = GetDynamicBufferFrame();
    FrameAt(1.0);
    EXPECT_EQ(GetDynamicBufferFrame(), dynamicFrame + 1) << "its own frame recycles its quads' chunks";
    const std::vector<std::string> expected = {"begin", "clear 7 " + std::to_string(35.0f / 255.0f) + " 1.000000 0", "end", "srgb off",
        "invert off", "present", "srgb on"};
    EXPECT_EQ(device->events, expected);
    EXPECT_EQ(device->draws.size(), 2u);
    const Matrix4x4f after = device->GetProjectionMatrix();
    EXPECT_EQ(std::vector<float>(after.GetPtr(), after.GetPtr() + 16), before) << "the matrices are put back";

    // Inside a frame (the display hook) the frame is left to its owner; without clear
    // nothing is cleared.
    device->SetInsideFrame(true);
    device->events.clear();
    FrameAt(1.1, false);
    const std::vector<std::string> inside = {"srgb off", "invert off", "present", "srgb on"};
    EXPECT_EQ(device->events, inside);
    EXPECT_EQ(GetDynamicBufferFrame(), dynamicFrame + 1) << "the frame's owner ends its dynamic-buffer frame";
}

// The splash's clear is a target clear like any other: behind a viewport smaller than
// the target (one a camera left) the device's clear, which would reach the whole target,
// gives way to a quad over the viewport, unless the device's clear keeps to the viewport.
TEST_F(SplashScreenTest, TheClearKeepsToAViewportSmallerThanTheTarget)
{
    SplashScreen::Begin();
    GetGraphicsCaps().clearHonoursViewport = false;
    device->backBuffer.width = 1920;
    device->backBuffer.height = 1080;
    device->backBuffer.colorSurface = true;
    const RectInt whole{0, 0, 1920, 1080};
    const RectInt corner{0, 0, 960, 540};
    struct Frame
    {
        long clears;
        size_t draws;
    };
    const auto frame = [&](const RectInt& viewport) {
        device->SetViewport(viewport);
        device->events.clear();
        FrameAt(1.0);
        return Frame{std::count_if(device->events.begin(), device->events.end(), [](const std::string& e) { return e.rfind("clear", 0) == 0; }),
            device->draws.size()};
    };
    const Frame full = frame(whole);
    EXPECT_EQ(full.clears, 1) << "a viewport over the whole target takes the device's clear";
    const Frame partial = frame(corner);
    EXPECT_EQ(partial.clears, 0) << "the device's clear would reach past the viewport";
    EXPECT_EQ(partial.draws, full.draws + 1) << "a quad clears the viewport";
    // A device given no viewport yet (the first frame at start-up) is given the whole
    // target before the clear: no quad is drawn without a viewport (a Vulkan draw needs
    // one), and the clear covers the target.
    const Frame first = frame(RectInt{0, 0, 0, 0});
    EXPECT_EQ(first.clears, 1) << "no viewport yet: the whole target, cleared by the device";
    EXPECT_EQ(first.draws, full.draws);
    GetGraphicsCaps().clearHonoursViewport = true;
    EXPECT_EQ(frame(corner).clears, 1) << "a device clear that keeps to the viewport is taken";
    GetGraphicsCaps().forceQuadClears = true;
    EXPECT_EQ(frame(whole).clears, 0) << "a device that clears by quads only";
    device->backBuffer = RenderSurfaceBase{};
}

TEST_F(SplashScreenTest, AnInvalidDeviceSkipsTheFrameAndAnXRSplashFinishesAtOnce)
{
    SplashScreen::Begin();
    device->valid = false;
    device->events.clear();
    EXPECT_TRUE(FrameAt(0.5).empty());
    EXPECT_EQ(device->events, std::vector<std::string>{"handle invalid"});

    class SplashXR : public VRDeviceModuleInterface
    {
    public:
        bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
        void SetPlayerPaused(bool) override {}
        bool WantsRunInBackground() override { return false; }
        bool IsDeviceActive() override { return true; }
        bool IsStereoEnabled() override { return false; }
        bool ShowsSplashScreen() override { return true; }
    } xr;
    SetVRDeviceModule(&xr);
    device->valid = true;
    device->events.clear();
    EXPECT_TRUE(FrameAt(0.6).empty());
    EXPECT_TRUE(device->events.empty()) << "neither drawn nor presented";
    EXPECT_TRUE(SplashScreen::IsFinished());
}

// A listed engine logo switches the layout off: drawn once, 0.21 x 1080 high at scale
// 1; an entry that does not resolve keeps its 2 s with nothing drawn; without the
// engine logo and logos the phase is the 0 s left from before.
TEST_F(SplashScreenTest, TheLogoListDecidesTheLayout)
{
    Splash().m_SplashScreenAnimation = 0;
    AddLogo(EngineLogo(), 1.0f);
    AddLogo(nullptr, 0.5f);
    SplashScreen::Begin();
    std::vector<SplashQuad> quads = FrameAt(1.0);
    ASSERT_EQ(quads.size(), 2u) << "no second engine logo below";
    ExpectQuad(quads[1], 960.0f - 226.8f, 540.0f - 113.4f, 453.6f, 226.8f, "listed engine logo");
    FrameAt(2.0);
    quads = FrameAt(3.0);
    EXPECT_EQ(quads.size(), 1u) << "the unresolved entry's 2 s show the background only";
    EXPECT_FALSE(SplashScreen::IsFadingOut());
    SetNow(4.0);
    SplashScreen::Update();
    EXPECT_TRUE(SplashScreen::IsFadingOut());

    SplashScreen::ResetForTests();
    Splash().m_SplashScreenLogos.clear();
    Splash().m_ShowQuarnSplashLogo = false;
    SetNow(5.0);
    SplashScreen::Begin();
    SplashScreen::Update();
    EXPECT_TRUE(SplashScreen::IsFadingOut()) << "a phase of 0 s";
}

// The display hook draws (clearing while logos show) until the sequence is over, then
// unloads the engine logo, which the next begin loads again.
TEST_F(SplashScreenTest, TheDisplayHookDrawsUntilFinishedThenUnloadsTheLogo)
{
    device->SetInsideFrame(true);
    SetNow(0.5);
    device->events.clear();
    SplashScreen::RenderDisplayHook();
    EXPECT_FALSE(device->events.empty()) << "to be shown: the hook begins it";
    EXPECT_NE(device->events[0].find("clear 7"), std::string::npos);
    const int32_t logoID = EngineLogo()->GetInstanceID();
    SetNow(2.7);
    device->events.clear();
    SplashScreen::RenderDisplayHook();
    EXPECT_EQ(device->events[0], "srgb off") << "fading out: no clear";
    // The logo phase was over at 2.5 and the fade-out began at the check at 2.7.
    SetNow(3.2);
    device->events.clear();
    SplashScreen::RenderDisplayHook();
    EXPECT_TRUE(device->events.empty());
    EXPECT_EQ(FindInstanceIDInTable(logoID), nullptr) << "unloaded";
    SplashScreen::Begin();
    EXPECT_NE(FindInstanceIDInTable(logoID), nullptr) << "loaded again under its id";
}
} // namespace
