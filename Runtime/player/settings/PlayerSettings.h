/*
 * Declares the player settings object and the small value types it stores. Each value type carries
 * a Transfer template, a type name and a least stored size, so it can be nested in other stored
 * data; PlayerSettings and its SplashScreenSettings part declare their Transfer here and define it
 * in the source file. In-class initialisers give zero values, which Reset or a read then replaces.
 * Other code reaches the one object through GetPlayerSettings or GetPlayerSettingsPtr and reads
 * its public fields directly.
 */
#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/player/settings/StoredFieldTypes.h"
#include "Runtime/serialization/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Declared early because SplashScreenSettings keeps a pointer to its owner, whose full definition
// in turn contains a SplashScreenSettings.
class PlayerSettings;

// One logo of the splash screen and how long it shows.
struct SplashScreenLogo
{
    // Refers to a sprite by stored reference; the struct does not hold the sprite itself.
    StoredReference<kPPtrSprite> logo;
    float duration = 0.0f;

    static const char* GetTypeString() { return "SplashScreenLogo"; }
    // The float takes 4 of these 16 bytes and leaves 12 for the reference. It must follow any
    // change to the fields below.
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(logo, "logo");
        transfer.Transfer(duration, "duration");
        transfer.Align();
    }
};

// Colour with four float channels, where 1.0 stands for 255 in the defaults. Its stored type name
// differs from the C++ name, so renaming the struct leaves the name in the data unchanged.
struct SettingsColor
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    static const char* GetTypeString() { return "ColorRGBA"; }
    // Four floats of 4 bytes.
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r");
        transfer.Transfer(g, "g");
        transfer.Transfer(b, "b");
        transfer.Transfer(a, "a");
    }
    // Exact comparison with no tolerance, which the colour upgrade in
    // SplashScreenSettings::Transfer relies on to leave nearly equal colours alone. A NaN channel
    // makes a colour unequal even to itself.
    bool operator==(const SettingsColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Position and size, not two corners: the full image is 0, 0, 1, 1.
struct SettingsRect
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    static const char* GetTypeString() { return "Rectf"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Belongs to the rectangle's own stored type and is separate from the version of the
        // settings around it.
        transfer.SetVersion(2);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
    }
};

struct SettingsVector2
{
    float x = 0.0f, y = 0.0f;
    static const char* GetTypeString() { return "Vector2f"; }
    // Two floats of 4 bytes.
    static constexpr size_t kMinimumSerializedSize = 8;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

// Whether the game starts behind a splash screen and how that screen looks. Its
// fields are stored as direct children of the player settings.
class SplashScreenSettings
{
public:
    // Stores the owner without using it, as the owner is still under construction at this point.
    explicit SplashScreenSettings(PlayerSettings* owner) : m_Owner(owner) {}
    void Reset();
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Plain back pointer to the settings object that contains this part. It is neither stored nor
    // deleted here.
    PlayerSettings* m_Owner;
    // The zeros here and below are not the project defaults; for example, the zooms are 0 until
    // Reset makes them 1.
    bool m_ShowQuarnSplashScreen = false;
    bool m_ShowQuarnSplashLogo = false;
    int32_t m_SplashScreenLogoStyle = 0;
    int32_t m_SplashScreenAnimation = 0;
    int32_t m_SplashScreenDrawMode = 0;
    float m_SplashScreenBackgroundAnimationZoom = 0.0f;
    float m_SplashScreenLogoAnimationZoom = 0.0f;
    float m_SplashScreenBackgroundLandscapeAspect = 0.0f;
    float m_SplashScreenBackgroundPortraitAspect = 0.0f;
    float m_SplashScreenOverlayOpacity = 0.0f;
    SettingsRect m_SplashScreenBackgroundLandscapeUvs;
    SettingsRect m_SplashScreenBackgroundPortraitUvs;
    // Emptied by Reset, so a project without logos of its own stores an empty list.
    dynamic_array<SplashScreenLogo> m_SplashScreenLogos;
    StoredReference<kPPtrTexture2D> m_SplashScreenBackgroundLandscape;
    StoredReference<kPPtrTexture2D> m_SplashScreenBackgroundPortrait;
    SettingsColor m_SplashScreenBackgroundColor;
    StoredReference<kPPtrTexture2D> m_VirtualRealitySplashScreen;
};

// The project's player settings (class id 129, manager slot 0): identity, default
// screen and the splash screen. Main thread.
class PlayerSettings : public GlobalGameManager
{
public:
    // Shared by all instances and compared by address in type tests.
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 129;

    PlayerSettings(MemoryLabel label, CreationMode mode);
    ~PlayerSettings() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;

    QUARN_DECLARE_OBJECT_SERIALIZE()

    const SplashScreenSettings& GetSplashScreenSettings() const { return m_SplashScreen; }
    // Gives write access to the same member, so a change made through it is what the next write
    // stores.
    SplashScreenSettings& GetSplashScreenSettings() { return m_SplashScreen; }

    // From here on the members follow the stored order, although Transfer alone decides that
    // order.
    StoredGUID productGUID;
    bool AndroidProfiler = false;
    bool AndroidFilterTouchesWhenObscured = false;
    int32_t defaultScreenOrientation = 0;
    int32_t targetDevice = 0;
    bool useOnDemandResources = false;
    int32_t accelerometerFrequency = 0;
    EngineString companyName;
    EngineString productName;
    StoredReference<kPPtrTexture2D> defaultCursor;
    SettingsVector2 cursorHotspot;
    SplashScreenSettings m_SplashScreen;
    StoredReference<kPPtrTexture2D> m_HolographicTrackingLossScreen;
    int32_t defaultScreenWidth = 0;
    int32_t defaultScreenHeight = 0;
    int32_t defaultScreenWidthWeb = 0;
    int32_t defaultScreenHeightWeb = 0;
    int32_t m_StereoRenderingPath = 0;
    int32_t m_ActiveColorSpace = 0;
    bool m_MTRendering = false;
    // Filled from stored data but not written back, so a value read from older data is lost once
    // the settings are written again.
    bool mobileMTRenderingBaked = false;
    // Six entries after Reset; a read replaces them with whatever the data holds, so check the
    // size before indexing.
    dynamic_array<int32_t> m_StackTraceTypes;
    // Reset sets this and the next two to -1, while iosAppInBackgroundBehavior below stays as it
    // is.
    int32_t iosShowActivityIndicatorOnLoading = 0;
    int32_t androidShowActivityIndicatorOnLoading = 0;
    int32_t tizenShowActivityIndicatorOnLoading = 0;
    int32_t iosAppInBackgroundBehavior = 0;
    int32_t displayResolutionDialog = 0;
    bool iosAllowHTTPDownload = false;
    bool allowedAutorotateToPortrait = false;
    bool allowedAutorotateToPortraitUpsideDown = false;
    bool allowedAutorotateToLandscapeRight = false;
    bool allowedAutorotateToLandscapeLeft = false;
    bool useOSAutorotation = false;
    bool use32BitDisplayBuffer = false;
    bool preserveFramebufferAlpha = false;
    bool disableDepthAndStencilBuffers = false;
    int32_t androidBlitType = 0;
    bool defaultIsFullScreen = false;
    bool defaultIsNativeResolution = false;
};

// For code that runs once the manager is in place; the pointer form below returns null when it is
// missing or of another type.
PlayerSettings& GetPlayerSettings();
PlayerSettings* GetPlayerSettingsPtr();

void RegisterPlayerSettingsType();
