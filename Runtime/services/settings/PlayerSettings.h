/*
 * Declares the record of a project's player settings together with the small value types nested in
 * it. Each value type stores itself through a Transfer template, which hands its fields to the
 * given transfer function under their stored names, so one list of calls fixes names, order and
 * padding. PlayerSettings holds those values directly, and the splash screen part keeps a pointer
 * back to it. The default cursor takes another path: the window layer installs a pair of callbacks
 * first, and the settings then pass their texture and hot spot through them. Most fields are
 * public, so a direct write changes the stored value and triggers nothing else.
 */
#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/services/settings/StoredFieldTypes.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Makes a texture (by instance id; one that is not a 2D texture, or 0, gives the
// system's cursor) with its hot spot the default cursor. The window layer, which owns
// the cursors, installs it at start-up; the settings record only hands its values over.
// `ready` says whether a cursor can be made yet (a graphics device exists): the
// settings' awake applies theirs only then.
using DefaultCursorApplier = void (*)(int32_t textureInstanceID, float hotspotX, float hotspotY);
using DefaultCursorReady = bool (*)();
void SetDefaultCursorApplier(DefaultCursorApplier applier, DefaultCursorReady ready);

// Needed ahead of the full class because SplashScreenSettings keeps a pointer to its owner, while
// PlayerSettings contains a SplashScreenSettings by value and so must be defined after it.
class PlayerSettings;

// One logo of the splash screen and how long it shows.
struct SplashScreenLogo
{
    StoredReference<kPPtrSprite> logo;
    float duration = 0.0f;

    static const char* GetTypeString() { return "SplashScreenLogo"; }
    // The float takes 4 of these 16 bytes, which leaves 12 for the reference. A field added to
    // Transfer has to be counted here too.
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(logo, "logo");
        transfer.Transfer(duration, "duration");
        // Reference and duration come to 16 bytes, so a logo that begins on a four-byte boundary
        // gets no padding here.
        transfer.Align();
    }
};

// Four float channels in the order r, g, b, a. The type string is the name of the stored type, not
// of this struct, so renaming the struct must leave the string alone.
struct SettingsColor
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    static const char* GetTypeString() { return "ColorRGBA"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r");
        transfer.Transfer(g, "g");
        transfer.Transfer(b, "b");
        transfer.Transfer(a, "a");
    }
    // Compares the channels exactly, with no tolerance: 0.0 equals -0.0, and a colour with a NaN
    // channel is unequal even to itself.
    bool operator==(const SettingsColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct SettingsRect
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    static const char* GetTypeString() { return "Rectf"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // States the version of the stored layout before any field is transferred. The colour and
        // vector types beside this one state none.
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
    static constexpr size_t kMinimumSerializedSize = 8;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

// Which window aspect ratios the game allows.
struct AspectRatios
{
    bool fourToThree = true;
    bool fiveToFour = true;
    bool sixteenToTen = true;
    bool sixteenToNine = true;
    bool others = true;

    static const char* GetTypeString() { return "AspectRatios"; }
    // Five bools of one byte each. Transfer adds no padding after them, so a four-byte field
    // stored next would start at offset 5 unless the caller aligns first.
    static constexpr size_t kMinimumSerializedSize = 5;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // These strings are the stored names and cannot be C++ identifiers, hence the different
        // member names. Changing a string breaks the match with data already stored under it.
        transfer.Transfer(fourToThree, "4:3");
        transfer.Transfer(fiveToFour, "5:4");
        transfer.Transfer(sixteenToTen, "16:10");
        transfer.Transfer(sixteenToNine, "16:9");
        transfer.Transfer(others, "Others");
    }
};

// The virtual-reality settings of each device family; stored, never read here.
struct VRSettings
{
    // Has no fields and transfers nothing; it gives the "none" entry a place and a name in the
    // stored layout without adding bytes.
    struct DeviceNone
    {
        static const char* GetTypeString() { return "DeviceNone"; }
        static constexpr size_t kMinimumSerializedSize = 1;
        template<class TransferFunction>
        void Transfer(TransferFunction&)
        {
        }
    };
    struct Cardboard
    {
        int32_t depthFormat = 0;
        bool enableTransitionView = false;
        static const char* GetTypeString() { return "Google"; }
        static constexpr size_t kMinimumSerializedSize = 5;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(depthFormat, "depthFormat");
            // Comes before the bool, not after it. Following a four-byte integer it adds nothing
            // when the struct starts aligned, and the struct then ends unaligned after 5 bytes,
            // which the enclosing VRSettings has to round up.
            transfer.Align();
            transfer.Transfer(enableTransitionView, "enableTransitionView");
        }
    };
    struct Daydream
    {
        int32_t depthFormat = 0;
        bool useSustainedPerformanceMode = false;
        bool enableVideoLayer = false;
        bool useProtectedVideoMemory = false;
        int32_t minimumSupportedHeadTracking = 0;
        int32_t maximumSupportedHeadTracking = 1;
        // Cardboard reports the same type string, so the two are told apart by their field names
        // in VRSettings, not by type.
        static const char* GetTypeString() { return "Google"; }
        // Includes the padding inside the struct: 4 for depthFormat, 3 for the bools, 1 from
        // Align, then 4 and 4 for the head tracking limits, 16 in all.
        static constexpr size_t kMinimumSerializedSize = 16;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(depthFormat, "depthFormat");
            transfer.Transfer(useSustainedPerformanceMode, "useSustainedPerformanceMode");
            transfer.Transfer(enableVideoLayer, "enableVideoLayer");
            transfer.Transfer(useProtectedVideoMemory, "useProtectedVideoMemory");
            // The three bools end at offset 7. Without this step the minimum head tracking value
            // would be stored there instead of at offset 8, and data already written would be
            // misread.
            transfer.Align();
            transfer.Transfer(minimumSupportedHeadTracking, "minimumSupportedHeadTracking");
            transfer.Transfer(maximumSupportedHeadTracking, "maximumSupportedHeadTracking");
        }
    };
    struct HoloLens
    {
        // Starts at 1, where the depthFormat of Cardboard and Daydream starts at 0, so the three
        // defaults cannot be merged.
        int32_t depthFormat = 1;
        bool depthBufferSharingEnabled = false;
        static const char* GetTypeString() { return "HoloLens"; }
        static constexpr size_t kMinimumSerializedSize = 5;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(depthFormat, "depthFormat");
            transfer.Transfer(depthBufferSharingEnabled, "depthBufferSharingEnabled");
            // Rounds the 5 bytes up to 8. The minimum size above leaves this trailing padding out.
            transfer.Align();
        }
    };
    struct Oculus
    {
        bool sharedDepthBuffer = false;
        bool dashSupport = false;
        static const char* GetTypeString() { return "Oculus"; }
        static constexpr size_t kMinimumSerializedSize = 2;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(sharedDepthBuffer, "sharedDepthBuffer");
            transfer.Transfer(dashSupport, "dashSupport");
            transfer.Align();
        }
    };

    DeviceNone none;
    Cardboard cardboard;
    Daydream daydream;
    HoloLens hololens;
    Oculus oculus;

    static const char* GetTypeString() { return "VRSettings"; }
    // The sum of the families' minimum sizes: 5 for cardboard, 16 for daydream, 5 for hololens and
    // 2 for oculus. The empty family adds nothing because its Transfer is empty. With trailing
    // padding the stored form is longer: 8 + 16 + 8 + 4, or 36 bytes.
    static constexpr size_t kMinimumSerializedSize = 28;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(none, "none");
        transfer.Align();
        transfer.Transfer(cardboard, "cardboard");
        // Pads cardboard from 5 to 8 bytes, so that daydream's leading integer starts on a
        // boundary. Cardboard does not do this itself.
        transfer.Align();
        transfer.Transfer(daydream, "daydream");
        transfer.Align();
        transfer.Transfer(hololens, "hololens");
        // HoloLens has already aligned its own end, so this second call adds no bytes; the same
        // holds after oculus.
        transfer.Align();
        transfer.Transfer(oculus, "oculus");
        transfer.Align();
    }
};

// The input source of one other platform, kept as it was stored.
enum MetroInputSource : int32_t
{
    kMetroInputSourceDefault = 0,
};

// Whether the game starts behind a splash screen and how that screen looks. Its
// fields are stored as direct children of the player settings.
class SplashScreenSettings
{
public:
    // Keeps only the address, so the owner may pass itself while it is still being constructed.
    // There is no default constructor, which obliges every PlayerSettings constructor to name this
    // member in its initialiser list.
    explicit SplashScreenSettings(PlayerSettings* owner) : m_Owner(owner) {}
    void Reset();
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Not owned. It points at the object that contains this one, so a plain copy of these settings
    // into another owner would carry the wrong pointer along.
    PlayerSettings* m_Owner;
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
    // Empty after construction, so code that reads a first logo has to check the size.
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
    // One record shared by all instances; GetType returns its address, so types can be compared by
    // pointer.
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 129;

    PlayerSettings(MemoryLabel label, CreationMode mode);
    ~PlayerSettings() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    void CheckConsistency() override;
    // Settings that wake before a graphics device exists leave the cursor alone, and
    // PostInitializeClass applies it later. Settings loaded after that point apply it here.
    void Awake(int32_t mode) override;

    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The old stored names of renamed fields; publishes the colour-space query (which
    // answers -1 while no player settings exist).
    static void InitializeClass();
    // Applies the default cursor once graphics exist (when player settings exist).
    static void PostInitializeClass();
    // Hands the default cursor texture and hot spot to the applier the window layer
    // installed (nothing happens before one is installed).
    void ApplyDefaultCursor();

    int32_t GetActiveColorSpace() const { return m_ActiveColorSpace; }
    // Changes the field and nothing more. The published colour-space query uses -1 for missing
    // settings, so -1 should not be given a meaning as a real colour space.
    void SetActiveColorSpace(int32_t space) { m_ActiveColorSpace = space; }
    bool GetMTRendering() const { return m_MTRendering; }
    void SetMTRendering(bool value) { m_MTRendering = value; }
    bool GetSubmitAnalytics() const { return submitAnalytics; }
    void SetSubmitAnalytics(bool value)
    {
        // The comparison only avoids a redundant write; a changed value sends no notification.
        if (submitAnalytics != value)
            submitAnalytics = value;
    }
    void SetWiiUTVResolution(int32_t value) { wiiUTVResolution = value; }

    bool IsAspectRatioSupported(int32_t width, int32_t height) const;
    // Orientations 0 portrait, 1 upside down, 2 landscape right, 3 landscape left.
    bool GetAutoRotationAllowed(int32_t orientation) const;
    void SetAutoRotationAllowed(int32_t orientation, bool allowed);
    int32_t GetStackTraceType(int32_t logType) const;
    void SetStackTraceType(int32_t logType, int32_t kind);
    void SetMacFullscreenMode(int32_t mode);
    void SetOculusSharedDepthBuffer(bool value);
    void SetOculusDashSupport(bool value);
    // The matching field, oculusV2Signing, is not stored and starts false in a new object, unlike
    // the two flags in vrSettings.oculus, which are part of the stored settings.
    void SetOculusV2Signing(bool value);

    const SplashScreenSettings& GetSplashScreenSettings() const { return m_SplashScreen; }
    // Gives direct access to the member, so the reference is valid only as long as the settings
    // object exists.
    SplashScreenSettings& GetSplashScreenSettings() { return m_SplashScreen; }

    StoredGUID productGUID;
    bool AndroidProfiler = false;
    bool AndroidFilterTouchesWhenObscured = false;
    int32_t defaultScreenOrientation = 0;
    int32_t targetDevice = 0;
    bool useOnDemandResources = false;
    int32_t accelerometerFrequency = 0;
    EngineString companyName;
    EngineString productName;
    // Reaches the window layer in one call with cursorHotspot. Writing either field has no visible
    // effect until ApplyDefaultCursor runs again.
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
    // Separate from m_MTRendering: SetMTRendering leaves this flag as it is.
    bool mobileMTRenderingBaked = false;
    // Empty after construction, so a log type must not be used as an index before the size is
    // checked.
    dynamic_array<int32_t> m_StackTraceTypes;
    int32_t iosShowActivityIndicatorOnLoading = 0;
    int32_t androidShowActivityIndicatorOnLoading = 0;
    int32_t tizenShowActivityIndicatorOnLoading = 0;
    int32_t iosAppInBackgroundBehavior = 0;
    int32_t displayResolutionDialog = 0;
    bool iosAllowHTTPDownload = false;
    // This flag and the next three follow the orientation numbers 0 to 3; orientation 2, for
    // example, is allowedAutorotateToLandscapeRight. Numbers outside that range have no flag.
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
    bool macRetinaSupport = false;
    bool runInBackground = false;
    bool captureSingleScreen = false;
    bool muteOtherAudioSources = false;
    bool prepareIOSForRecording = false;
    bool forceIOSSpeakersWhenRecording = false;
    int32_t deferSystemGesturesMode = 0;
    bool hideHomeButton = false;
    bool submitAnalytics = false;
    bool usePlayerLog = false;
    bool bakeCollisionMeshes = false;
    bool forceSingleInstance = false;
    bool resizableWindow = false;
    bool useMacAppStoreValidation = false;
    EngineString macAppStoreCategory;
    bool gpuSkinning = false;
    bool graphicsJobs = false;
    bool xboxPIXTextureCapture = false;
    bool xboxEnableAvatar = false;
    bool xboxEnableKinect = false;
    bool xboxEnableKinectAutoTracking = false;
    bool xboxEnableFitness = false;
    bool visibleInBackground = false;
    bool allowFullscreenSwitch = false;
    int32_t graphicsJobMode = 0;
    int32_t macFullscreenMode = 0;
    int32_t d3d11FullscreenMode = 0;
    uint32_t xboxSpeechDB = 0;
    bool xboxEnableHeadOrientation = false;
    bool xboxEnableGuest = false;
    bool xboxEnablePIXSampling = false;
    bool metalFramebufferOnly = false;
    bool n3dsDisableStereoscopicView = false;
    bool n3dsEnableSharedListOpt = false;
    bool n3dsEnableVSync = false;
    int32_t xboxOneResolution = 0;
    int32_t xboxOneSResolution = 0;
    int32_t xboxOneXResolution = 0;
    int32_t xboxOneMonoLoggingLevel = 0;
    int32_t xboxOneLoggingLevel = 0;
    bool xboxOneDisableEsram = false;
    uint32_t xboxOnePresentImmediateThreshold = 0;
    int32_t videoMemoryForVertexBuffers = 0;
    int32_t psp2PowerMode = 0;
    bool psp2AcquireBGM = false;
    int32_t wiiUTVResolution = 0;
    int32_t wiiUGamePadMSAA = 0;
    bool wiiUSupportsNunchuk = false;
    bool wiiUSupportsClassicController = false;
    bool wiiUSupportsBalanceBoard = false;
    bool wiiUSupportsMotionPlus = false;
    bool wiiUSupportsProController = false;
    bool wiiUAllowScreenCapture = false;
    int32_t wiiUControllerCount = 0;
    // Every ratio starts out allowed, unlike the plain bools around it, which start false.
    AspectRatios m_SupportedAspectRatios;
    EngineString bundleVersion;
    // Uses the general object kind because one list may refer to assets of different types.
    dynamic_array<StoredReference<kPPtrObject>> preloadedAssets;
    MetroInputSource metroInputSource = kMetroInputSourceDefault;
    bool wsaTransparentSwapchain = false;
    bool m_HolographicPauseOnTrackingLoss = false;
    bool xboxOneDisableKinectGpuReservation = false;
    bool xboxOneEnable7thCore = false;
    VRSettings vrSettings;
    bool protectGraphicsMemory = false;
    bool useHDRDisplay = false;
    dynamic_array<int32_t> m_ColorGamuts;
    int32_t targetPixelDensity = 0;
    int32_t resolutionScalingMode = 0;
    int32_t androidSupportedAspectRatio = 0;
    float androidMaxAspectRatio = 0.0f;
    EngineString cloudProjectId;
    EngineString projectName;
    EngineString organizationId;
    bool cloudEnabled = false;
    bool enableNativePlatformBackendsForNewInputSystem = false;
    bool disableOldInputManagerSupport = false;
    // Not stored.
    bool oculusV2Signing = false;
    EngineString absoluteURL;
};

// A reference cannot express that no settings exist, so code that may run before they are loaded
// should take the pointer form below and test it for null.
PlayerSettings& GetPlayerSettings();
PlayerSettings* GetPlayerSettingsPtr();

void RegisterPlayerSettingsType();
