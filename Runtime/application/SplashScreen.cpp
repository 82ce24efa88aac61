#include "Runtime/application/SplashScreen.h"

#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/PlayerSettings.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/RenderTargetOperations.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/Texture2D.h"

#include <algorithm>

namespace
{
enum SplashState : int32_t
{
    kSplashIdle = 0,
    kSplashShowingLogos = 1,
    kSplashFadingOut = 2,
    kSplashFinished = 3,
};

constexpr double kSplashMinimumLogoDuration = 2.0;
constexpr double kSplashFadeOutDuration = 0.5;
// Each logo fades in and out over this long at the ends of its time.
constexpr float kSplashLogoFadeDuration = 0.8f;
constexpr uint32_t kSplashMaterialHideFlags = 61;
constexpr const char* kSplashEngineLogoName = "QuarnSplash-cube.png";
// The renderers whose vertex colours are converted to linear by hand in a linear
// colour space.
constexpr GfxRendererId kSplashLinearConversionRenderers[] = {16, kGfxRendererVulkan};

// The module's state; zero at program start. Objects are held by instance id, so that
// one destroyed elsewhere reads as absent.
struct SplashScreenState
{
    int32_t state = kSplashIdle;
    bool paused = false;
    double pauseStartTime = 0.0;
    double splashStartTime = 0.0;
    double phaseStartTime = 0.0;
    double phaseDuration = 0.0;
    int64_t logoIndex = 0;
    float totalDuration = 0.0f;
    bool showEngineLogoBelow = false;
    float backgroundZoom = 0.0f;
    float logoZoom = 0.0f;
    PPtr<Material> splashMaterial;
    PPtr<Sprite> engineLogoSprite;
    float engineLogoAspect = 0.0f;
    PPtr<Texture> currentLogoTexture;
    Rectf currentLogoUV;
    ColorRGBA currentLogoTint;
    float currentLogoAspect = 0.0f;
};
SplashScreenState s_Splash;

const SplashScreenSettings& SplashSettings()
{
    static const SplashScreenSettings s_NoSettings(nullptr);
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->GetSplashScreenSettings() : s_NoSettings;
}

bool IsSplashToBeShown()
{
    return SplashSettings().m_ShowQuarnSplashScreen;
}

int32_t SplashMainTexName()
{
    static const int32_t s_Name = FastPropertyName("_MainTex").index;
    return s_Name;
}

bool IsSplashPhaseOver(double now)
{
    return s_Splash.phaseDuration <= double(float(now - s_Splash.phaseStartTime));
}

double SplashLogoDuration(float duration)
{
    return std::max(double(duration), kSplashMinimumLogoDuration);
}

// The sprite's texture rectangle in texture coordinates; the whole texture without one.
Rectf SplashSpriteUVRect(const Sprite& sprite, const Texture& texture)
{
    const float width = float(texture.GetDataWidth());
    const float height = float(texture.GetDataHeight());
    if (width <= 0.0f || height <= 0.0f)
        return Rectf{0.0f, 0.0f, 1.0f, 1.0f};
    const Rectf& rect = sprite.GetRenderData().textureRect;
    return Rectf{rect.x / width, rect.y / height, rect.width / width, rect.height / height};
}

float SplashSpriteAspect(const Sprite& sprite)
{
    const Rectf& rect = sprite.GetRect();
    return rect.height != 0.0f ? rect.width / rect.height : 1.0f;
}

ColorRGBA SplashEngineLogoTint()
{
    return SplashSettings().m_SplashScreenLogoStyle == 1 ? ColorRGBA::white : ColorRGBA::black;
}

void SelectSplashEngineLogo(const SplashScreenLogo* entry)
{
    s_Splash.phaseDuration = entry != nullptr ? SplashLogoDuration(entry->duration) : kSplashMinimumLogoDuration;
    s_Splash.currentLogoAspect = s_Splash.engineLogoAspect;
    s_Splash.currentLogoTint = SplashEngineLogoTint();
    const Sprite* sprite = s_Splash.engineLogoSprite;
    Texture2D* texture = sprite != nullptr ? sprite->GetRenderData().GetTexture() : nullptr;
    s_Splash.currentLogoTexture = texture;
    s_Splash.currentLogoUV = texture != nullptr ? SplashSpriteUVRect(*sprite, *texture) : Rectf{0.0f, 0.0f, 1.0f, 1.0f};
}

// False, with no logo to draw, past the last entry; the phase length stays.
bool SelectSplashLogo(int64_t index)
{
    const dynamic_array<SplashScreenLogo>& logos = SplashSettings().m_SplashScreenLogos;
    if (index < 0 || uint64_t(index) >= logos.size())
    {
        s_Splash.currentLogoTexture = nullptr;
        return false;
    }
    const SplashScreenLogo& entry = logos[size_t(index)];
    const Sprite* sprite = PPtr<Sprite>(entry.logo.instanceID).Get();
    if (sprite != nullptr && sprite == s_Splash.engineLogoSprite.Get())
    {
        SelectSplashEngineLogo(&entry);
        return true;
    }
    Texture2D* texture = sprite != nullptr ? sprite->GetRenderData().GetTexture() : nullptr;
    // An entry that does not resolve keeps its time with nothing drawn.
    s_Splash.currentLogoTexture = texture;
    if (texture != nullptr)
    {
        s_Splash.currentLogoAspect = SplashSpriteAspect(*sprite);
        s_Splash.currentLogoTint = ColorRGBA::white;
        s_Splash.currentLogoUV = SplashSpriteUVRect(*sprite, *texture);
    }
    s_Splash.phaseDuration = SplashLogoDuration(entry.duration);
    return true;
}

void InitSplash()
{
    const SplashScreenSettings& settings = SplashSettings();
    switch (settings.m_SplashScreenAnimation)
    {
    case 1:
        s_Splash.backgroundZoom = 0.2f;
        s_Splash.logoZoom = 0.6f;
        break;
    case 2:
        s_Splash.backgroundZoom = settings.m_SplashScreenBackgroundAnimationZoom;
        s_Splash.logoZoom = settings.m_SplashScreenLogoAnimationZoom;
        break;
    default:
        s_Splash.backgroundZoom = 0.0f;
        s_Splash.logoZoom = 0.0f;
        break;
    }
    BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr();
    Object* logo = resources != nullptr ? resources->GetResource(&Sprite::s_TypeRecord, kSplashEngineLogoName) : nullptr;
    s_Splash.engineLogoSprite = static_cast<Sprite*>(logo);
    if (logo == nullptr)
        return;
    if (s_Splash.splashMaterial.Get() == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString("Hidden/Internal-GUITexture")) : nullptr;
        s_Splash.splashMaterial = Material::CreateMaterial(shader, kSplashMaterialHideFlags);
    }
    const Sprite& engineLogo = *static_cast<Sprite*>(logo);
    s_Splash.engineLogoAspect = SplashSpriteAspect(engineLogo);

    bool engineLogoListed = false;
    double total = 0.0;
    for (const SplashScreenLogo& entry : settings.m_SplashScreenLogos)
    {
        if (entry.logo.instanceID != 0 && PPtr<Sprite>(entry.logo.instanceID).Get() == &engineLogo)
            engineLogoListed = true;
        total += SplashLogoDuration(entry.duration);
    }
    s_Splash.totalDuration = float(std::max(total, kSplashMinimumLogoDuration));

    s_Splash.logoIndex = 0;
    if (!settings.m_ShowQuarnSplashLogo)
    {
        s_Splash.showEngineLogoBelow = false;
        SelectSplashLogo(0);
        return;
    }
    s_Splash.showEngineLogoBelow = !engineLogoListed;
    if (!SelectSplashLogo(0))
    {
        s_Splash.showEngineLogoBelow = false;
        SelectSplashEngineLogo(nullptr);
    }
}

// The state machine's step; beginFirst lets an idle splash begin.
void AdvanceSplash(bool beginFirst)
{
    if (s_Splash.paused)
        return;
    if (s_Splash.state == kSplashIdle)
    {
        if (!beginFirst)
            return;
        SplashScreen::Begin();
    }
    if (s_Splash.state == kSplashFinished)
        return;
    const double now = GetTimeSinceStartup();
    if (!IsSplashPhaseOver(now))
        return;
    if (s_Splash.state == kSplashShowingLogos)
    {
        s_Splash.logoIndex += 1;
        if (!SelectSplashLogo(s_Splash.logoIndex))
        {
            s_Splash.state = kSplashFadingOut;
            s_Splash.phaseDuration = kSplashFadeOutDuration;
        }
    }
    else if (s_Splash.state == kSplashFadingOut)
    {
        s_Splash.state = kSplashFinished;
    }
    s_Splash.phaseStartTime = now;
}

bool ConvertsSplashColorsToLinear(const GfxDevice& device)
{
    if (GetActiveColorSpace() != kLinearColorSpace)
        return false;
    const GfxRendererId renderer = device.GetRenderer();
    return std::find(std::begin(kSplashLinearConversionRenderers), std::end(kSplashLinearConversionRenderers), renderer) !=
        std::end(kSplashLinearConversionRenderers);
}

ColorRGBA SplashGammaToLinear(const ColorRGBA& color)
{
    return ColorRGBA(GammaToLinearSpace(color.r), GammaToLinearSpace(color.g), GammaToLinearSpace(color.b), color.a);
}

ColorRGBA SplashLerp(const ColorRGBA& from, const ColorRGBA& to, float t)
{
    return ColorRGBA(from.r * (1.0f - t) + to.r * t, from.g * (1.0f - t) + to.g * t, from.b * (1.0f - t) + to.b * t,
        from.a * (1.0f - t) + to.a * t);
}

// The background colour darkened (light logos) or lightened (dark logos) towards the
// middle by the overlay opacity, so that the logos stand out from it.
ColorRGBA SplashCorrectedBackgroundColor(const SplashScreenSettings& settings)
{
    const SettingsColor& stored = settings.m_SplashScreenBackgroundColor;
    ColorRGBA color(stored.r, stored.g, stored.b, stored.a);
    const float opacity = settings.m_SplashScreenOverlayOpacity;
    if (opacity <= 0.0f)
        return color;
    if (settings.m_SplashScreenLogoStyle == 1)
    {
        const float k = std::max(color.r, std::max(color.g, color.b));
        if (k > 0.5f)
            color = SplashLerp(color, ColorRGBA::black, (1.0f - 0.5f / k) * opacity);
    }
    else
    {
        const float k = std::min(color.r, std::min(color.g, color.b));
        if (k < 0.5f)
            color = SplashLerp(color, ColorRGBA::white, (1.0f - 0.5f / (1.0f - k)) * opacity);
    }
    return color;
}

// Rectangle r with the height h about its old vertical centre.
Rectf SplashWithHeightAboutCentre(Rectf r, float height)
{
    r.y += (r.height - height) * 0.5f;
    r.height = height;
    return r;
}

// A rectangle's width and height scaled about its centre.
Rectf SplashScaledAboutCentre(Rectf r, float widthFactor, float heightFactor)
{
    const float width = r.width * widthFactor;
    const float height = r.height * heightFactor;
    r.x += (r.width - width) * 0.5f;
    r.y += (r.height - height) * 0.5f;
    r.width = width;
    r.height = height;
    return r;
}

void DrawSplashQuad(GfxDevice& device, const Rectf& rect, Texture* texture, const ColorRGBA& color, const Rectf& uv)
{
    Material* material = s_Splash.splashMaterial;
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (material == nullptr || context == nullptr)
        return;
    material->SetTexture(SplashMainTexName(), texture);
    const int32_t channels = material->SetPass(0, *context, 0, true);
    if (channels < 0)
        return;
    device.ImmediateBegin(ImmediateModeRenderer::kQuads, channels);
    device.ImmediateColor(color.r * 0.5f, color.g * 0.5f, color.b * 0.5f, color.a * 0.5f);
    device.ImmediateTexCoordAll(uv.x, uv.y, 0.0f);
    device.ImmediateVertex(rect.x, rect.y, 0.0f);
    device.ImmediateTexCoordAll(uv.x, uv.y + uv.height, 0.0f);
    device.ImmediateVertex(rect.x, rect.y + rect.height, 0.0f);
    device.ImmediateTexCoordAll(uv.x + uv.width, uv.y + uv.height, 0.0f);
    device.ImmediateVertex(rect.x + rect.width, rect.y + rect.height, 0.0f);
    device.ImmediateTexCoordAll(uv.x + uv.width, uv.y, 0.0f);
    device.ImmediateVertex(rect.x + rect.width, rect.y, 0.0f);
    device.ImmediateEnd();
}

struct SplashImage
{
    Texture* texture;
    Rectf uv;
    bool zoom;
    bool bottomAligned;
    ColorRGBA tint;
    float aspect;
    float scale;
    double start;
    double end;
};

// The image fitted into the area at its aspect, faded in and out over the ends of its
// time and, with zoom, growing to its full size at the end.
void DrawSplashImage(GfxDevice& device, const Rectf& area, const SplashImage& image, double now)
{
    if (image.texture == nullptr)
        return;
    const float fade = float(std::min(now - image.start, image.end - now)) / kSplashLogoFadeDuration;
    if (fade <= 0.0f)
        return;
    ColorRGBA tint = image.tint;
    tint.a = std::min(fade, 1.0f);
    const float zoom = image.zoom ? 1.0f / (0.05f * s_Splash.logoZoom * float(image.end - now) + 1.0f) : 1.0f;
    const float s = image.scale * zoom;
    Rectf box{0.0f, 0.0f, s * area.width, s * area.height};
    box.x = area.x + (area.width - box.width) * 0.5f;
    box.y = image.bottomAligned ? area.y : area.y + (area.height - box.height) * 0.5f;
    Rectf fitted = box;
    if (box.width > image.aspect * box.height)
        fitted.width = image.aspect * box.height;
    else
        fitted.height = box.width / image.aspect;
    fitted.x = box.x + (box.width - fitted.width) * 0.5f;
    fitted.y = box.y + (box.height - fitted.height) * 0.5f;
    if (ConvertsSplashColorsToLinear(device))
        tint = SplashGammaToLinear(tint);
    DrawSplashQuad(device, fitted, image.texture, tint, image.uv);
}

void DrawSplashBackground(GfxDevice& device, float width, float height, double now)
{
    const SplashScreenSettings& settings = SplashSettings();
    Texture2D* landscape = PPtr<Texture2D>(settings.m_SplashScreenBackgroundLandscape.instanceID).Get();
    Texture2D* portrait = landscape != nullptr ? PPtr<Texture2D>(settings.m_SplashScreenBackgroundPortrait.instanceID).Get() : nullptr;
    ColorRGBA color = landscape != nullptr ? ColorRGBA::white : SplashCorrectedBackgroundColor(settings);
    if (ConvertsSplashColorsToLinear(device))
        color = SplashGammaToLinear(color);
    if (s_Splash.state == kSplashFadingOut && !s_Splash.paused)
    {
        const double elapsed = now - s_Splash.phaseStartTime;
        const float s = elapsed > 0.5 ? 1.0f : std::clamp(float(2.0 * elapsed), 0.0f, 1.0f);
        color.a = 1.0f - (3.0f * s * s - 2.0f * s * s * s);
    }
    const Rectf screen{0.0f, 0.0f, width, height};
    if (landscape == nullptr)
    {
        DrawSplashQuad(device, screen, GetBuiltinWhiteTexture(), color, Rectf{0.0f, 0.0f, 1.0f, 1.0f});
        return;
    }
    const bool usePortrait = portrait != nullptr && height > width;
    const SettingsRect& stored = usePortrait ? settings.m_SplashScreenBackgroundPortraitUvs : settings.m_SplashScreenBackgroundLandscapeUvs;
    const float aspect = usePortrait ? settings.m_SplashScreenBackgroundPortraitAspect : settings.m_SplashScreenBackgroundLandscapeAspect;
    // The part of the picture that covers the screen without stretching.
    const float pictureWidth = height * aspect;
    const bool wider = width > pictureWidth;
    Rectf uv = SplashScaledAboutCentre(Rectf{stored.x, stored.y, stored.width, stored.height}, wider ? 1.0f : width / pictureWidth,
        wider ? pictureWidth / width : 1.0f);
    const float z = 0.05f * s_Splash.backgroundZoom;
    const float total = s_Splash.totalDuration;
    const float q = ((total - float(now - s_Splash.splashStartTime)) * z + 1.0f) / (total * z + 1.0f);
    uv = SplashScaledAboutCentre(uv, q, q);
    DrawSplashQuad(device, screen, usePortrait ? portrait : landscape, color, uv);
}

void DrawSplashLogos(GfxDevice& device, float width, float height, double now)
{
    const float m = std::min(width, height);
    const Rectf area{(width - m) / 4.0f, (height - m) / 4.0f, (width + m) / 2.0f, (height + m) / 2.0f};
    const double phaseEnd = s_Splash.phaseStartTime + s_Splash.phaseDuration;
    Texture* current = s_Splash.currentLogoTexture;
    if (s_Splash.showEngineLogoBelow)
    {
        const Rectf upper{area.x, height / 2.0f, area.width, height / 2.0f};
        DrawSplashImage(device, upper,
            SplashImage{current, s_Splash.currentLogoUV, true, true, s_Splash.currentLogoTint, s_Splash.currentLogoAspect, 0.8f,
                s_Splash.phaseStartTime, phaseEnd},
            now);
        const Sprite* engineLogo = s_Splash.engineLogoSprite;
        Texture2D* engineTexture = engineLogo != nullptr ? engineLogo->GetRenderData().GetTexture() : nullptr;
        if (engineTexture == nullptr)
            return;
        const Rectf below = SplashWithHeightAboutCentre(Rectf{area.x, area.y + 0.15f * area.height, area.width, 0.25f * area.height}, 0.21f * m);
        DrawSplashImage(device, below,
            SplashImage{engineTexture, SplashSpriteUVRect(*engineLogo, *engineTexture), false, false, SplashEngineLogoTint(), s_Splash.engineLogoAspect,
                1.0f, s_Splash.splashStartTime, s_Splash.splashStartTime + s_Splash.totalDuration},
            now);
        return;
    }
    const Sprite* engineLogo = s_Splash.engineLogoSprite;
    const bool isEngineLogo = current != nullptr && engineLogo != nullptr && current == engineLogo->GetRenderData().GetTexture();
    DrawSplashImage(device, isEngineLogo ? SplashWithHeightAboutCentre(area, 0.21f * m) : area,
        SplashImage{current, s_Splash.currentLogoUV, true, false, s_Splash.currentLogoTint, s_Splash.currentLogoAspect,
            isEngineLogo ? 1.0f : 0.8f, s_Splash.phaseStartTime, phaseEnd},
        now);
}

void PresentSplashFrame(GfxDevice& device)
{
    const bool sRGBWrite = device.GetSRGBWrite();
    device.SetSRGBWrite(GetActiveColorSpace() == kLinearColorSpace);
    device.SetInvertProjectionMatrix(false);
    // A device that renders through an intermediate texture presents it by a blit.
    ScreenManager* screen = GetScreenManagerPtr();
    if (GetGraphicsCaps().PresentsThroughBackBufferBlit() && screen != nullptr)
        device.PresentFrameWithBlitPass(screen->PrepareBackBufferBlit());
    else
        device.PresentFrame();
    device.SetSRGBWrite(sRGBWrite);
}
} // namespace

void SplashScreen::Begin()
{
    s_Splash.state = kSplashShowingLogos;
    const double now = GetTimeSinceStartup();
    s_Splash.phaseStartTime = now;
    s_Splash.splashStartTime = now;
    InitSplash();
}

void SplashScreen::Update()
{
    AdvanceSplash(true);
}

bool SplashScreen::IsFinished()
{
    if (s_Splash.state == kSplashIdle)
        return !IsSplashToBeShown();
    AdvanceSplash(false);
    return s_Splash.state == kSplashFinished;
}

bool SplashScreen::IsFadingOut()
{
    return s_Splash.state > kSplashShowingLogos;
}

void SplashScreen::FadeOut()
{
    s_Splash.state = kSplashFadingOut;
    s_Splash.phaseDuration = kSplashFadeOutDuration;
    s_Splash.phaseStartTime = GetTimeSinceStartup();
}

void SplashScreen::Finish()
{
    s_Splash.state = kSplashFinished;
}

void SplashScreen::SetPaused(bool paused)
{
    const double now = GetTimeSinceStartup();
    if (paused)
    {
        s_Splash.paused = true;
        s_Splash.pauseStartTime = now;
        return;
    }
    // The whole sequence's clock (the engine logo below, the background zoom) runs on.
    // Only a paused splash moves its phase: a resume without a pause would push a
    // running phase on by the time since some earlier pause.
    if (s_Splash.paused)
        s_Splash.phaseStartTime += now - s_Splash.pauseStartTime;
    s_Splash.paused = false;
}

void SplashScreen::Draw(bool clear)
{
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule(); xr != nullptr && xr->ShowsSplashScreen())
    {
        s_Splash.state = kSplashFinished;
        return;
    }
    Update();
    GfxDevice* current = GetGfxDevice();
    if (current == nullptr)
        return;
    GfxDevice& device = *current;
    if (!device.IsValidState())
    {
        device.HandleInvalidState();
        return;
    }
    const bool beganFrame = !device.IsInsideFrame();
    if (beganFrame)
        device.BeginFrame();
    if (clear)
    {
        // Cleared as every target is: where the device's clear would reach past a
        // viewport smaller than the target (one a camera left), by a quad over the viewport.
        // A device given no viewport yet (the first frame at start-up) is given the whole
        // target first (the display's rectangle while it knows no target): a quad drawn
        // without one covers nothing, and Vulkan refuses the draw.
        const RectInt viewport = device.GetViewport();
        if (viewport.width <= 0 || viewport.height <= 0)
        {
            const int width = device.GetCurrentTargetWidth();
            const int height = device.GetCurrentTargetHeight();
            if (width > 0 && height > 0)
                device.SetViewport(RectInt{0, 0, width, height});
            else
                GLViewport(GetDisplayRect(0));
        }
        const SettingsColor& setting = SplashSettings().m_SplashScreenBackgroundColor;
        const ColorRGBAf color{setting.r, setting.g, setting.b, setting.a};
        if (ShaderPassContext* context = GetDefaultPassContextPtr())
            ClearCurrentTarget(kGfxClearAll, color, 0, *context, 1.0f);
        else
            device.Clear(kGfxClearAll, color, 1.0f, 0);
    }
    const GfxDeviceMatricesSaver matrices;
    LoadFullScreenPixelMatrix(0);
    // The quads are in screen pixels whatever the last draw left as its world matrix.
    device.SetWorldMatrix(Matrix4x4f::identity);
    const ScreenManager* screen = GetScreenManagerPtr();
    const float width = screen != nullptr ? float(screen->GetWidth()) : 0.0f;
    const float height = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
    const double now = GetTimeSinceStartup();
    if (s_Splash.state != kSplashFinished)
        DrawSplashBackground(device, width, height, now);
    if (s_Splash.state == kSplashShowingLogos)
        DrawSplashLogos(device, width, height, now);
    if (beganFrame)
    {
        // A frame of its own (the start-up loop, where no player frame runs) also ends
        // the dynamic-buffer frame, so that its quads' chunks are recycled.
        if (device.StepsFrameInRender())
            device.AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
        else
            GfxDeviceFrameStep();
        device.EndFrame();
    }
    PresentSplashFrame(device);
}

void SplashScreen::RenderDisplayHook()
{
    if (s_Splash.state != kSplashIdle)
        Update();
    if (s_Splash.state != kSplashIdle || IsSplashToBeShown())
    {
        if (s_Splash.state != kSplashFinished)
        {
            Draw(s_Splash.state < kSplashFadingOut);
            return;
        }
    }
    Cleanup();
}

void SplashScreen::Cleanup()
{
    if (s_Splash.engineLogoSprite.IsNull())
        return;
    if (BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr())
    {
        resources->UnloadResource(&Sprite::s_TypeRecord, kSplashEngineLogoName);
        resources->UnloadResource(&Texture2D::s_TypeRecord, kSplashEngineLogoName);
    }
    s_Splash.engineLogoSprite = PPtr<Sprite>();
}

void SplashScreen::ResetForTests()
{
    Cleanup();
    if (Material* material = s_Splash.splashMaterial.Get())
        DeleteObject(material);
    s_Splash = SplashScreenState();
}
