/*
 * Holds the player's project settings as one manager object and passes some of them on to the
 * systems that use them. Transfer reads or writes the fields in a fixed order, with the
 * splash-screen part transferring its own in the middle; CheckConsistency brings some loaded
 * values into range; Awake forwards the stack-trace kinds to the log and, in two modes, the cursor
 * to an installed callback. InitializeClass registers older field names and two functions that
 * report the version and the color space. Those look the instance up at each call, so they also
 * answer while there is none.
 */
#include "Runtime/services/settings/PlayerSettings.h"

#include "Runtime/files/ApplicationInfo.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"

#include <cmath>

TypeRecord PlayerSettings::s_TypeRecord;

namespace
{
// Both start as null by constant initialization, before any dynamic initializer runs, so a call
// from early start-up code finds null and skips the cursor.
constinit DefaultCursorApplier s_DefaultCursorApplier = nullptr;
constinit DefaultCursorReady s_DefaultCursorReady = nullptr;

// The application version scripts and the connected services report: the bundle
// version of the loaded settings, empty while there are none.
EngineString ReadBundleVersion()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? EngineString(settings->bundleVersion.c_str(), settings->bundleVersion.size(), kMemString)
                               : EngineString(kMemString);
}
} // namespace

// The two are replaced together and either may be null: without an applier the cursor is not set
// at all, and without a ready function Awake leaves it alone while PostInitializeClass still
// applies it.
void SetDefaultCursorApplier(DefaultCursorApplier applier, DefaultCursorReady ready)
{
    s_DefaultCursorApplier = applier;
    s_DefaultCursorReady = ready;
}

// PlayerSettings::Reset calls this for its splash part, so a field added to the type needs its
// default here as well.
void SplashScreenSettings::Reset()
{
    m_ShowQuarnSplashScreen = true;
    m_ShowQuarnSplashLogo = true;
    m_SplashScreenLogoStyle = 1;
    m_SplashScreenAnimation = 1;
    m_SplashScreenDrawMode = 0;
    m_SplashScreenBackgroundAnimationZoom = 1.0f;
    m_SplashScreenLogoAnimationZoom = 1.0f;
    m_SplashScreenBackgroundLandscapeAspect = 1.0f;
    m_SplashScreenBackgroundPortraitAspect = 1.0f;
    m_SplashScreenOverlayOpacity = 1.0f;
    m_SplashScreenBackgroundLandscapeUvs = SettingsRect{0.0f, 0.0f, 1.0f, 1.0f};
    m_SplashScreenBackgroundPortraitUvs = SettingsRect{0.0f, 0.0f, 1.0f, 1.0f};
    m_SplashScreenLogos.clear();
    m_SplashScreenBackgroundLandscape = {};
    m_SplashScreenBackgroundPortrait = {};
    // The same color is written out in Transfer as the replacement for the older default; change
    // both together.
    m_SplashScreenBackgroundColor = SettingsColor{35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f};
    m_VirtualRealitySplashScreen = {};
}

template<class TransferFunction>
void SplashScreenSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_SplashScreenBackgroundColor, "m_SplashScreenBackgroundColor");
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Data of version 12 and older stored an earlier default colour.
        const SettingsColor oldDefault{34.0f / 255.0f, 44.0f / 255.0f, 54.0f / 255.0f, 1.0f};
        // Only data of version 12 or older that still holds the old default is moved to the new
        // one; a different color is kept, and version 13 data holding 34, 44, 54 stays as it is.
        // The color has to be transferred first, since the test looks at the loaded value.
        if (transfer.IsVersionAtMost(12) && m_SplashScreenBackgroundColor == oldDefault)
            m_SplashScreenBackgroundColor = SettingsColor{35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f};
    }
    transfer.Transfer(m_ShowQuarnSplashScreen, "m_ShowQuarnSplashScreen");
    transfer.Transfer(m_ShowQuarnSplashLogo, "m_ShowQuarnSplashLogo");
    // The two bools before this would leave the next float at an uneven offset; the padding puts
    // it on an aligned one.
    transfer.Align();
    transfer.Transfer(m_SplashScreenOverlayOpacity, "m_SplashScreenOverlayOpacity");
    transfer.Transfer(m_SplashScreenAnimation, "m_SplashScreenAnimation");
    transfer.Transfer(m_SplashScreenLogoStyle, "m_SplashScreenLogoStyle");
    transfer.Transfer(m_SplashScreenDrawMode, "m_SplashScreenDrawMode");
    transfer.Align();
    transfer.Transfer(m_SplashScreenBackgroundAnimationZoom, "m_SplashScreenBackgroundAnimationZoom");
    transfer.Transfer(m_SplashScreenLogoAnimationZoom, "m_SplashScreenLogoAnimationZoom");
    transfer.Transfer(m_SplashScreenBackgroundLandscapeAspect, "m_SplashScreenBackgroundLandscapeAspect");
    transfer.Transfer(m_SplashScreenBackgroundPortraitAspect, "m_SplashScreenBackgroundPortraitAspect");
    transfer.Transfer(m_SplashScreenBackgroundLandscapeUvs, "m_SplashScreenBackgroundLandscapeUvs");
    transfer.Transfer(m_SplashScreenBackgroundPortraitUvs, "m_SplashScreenBackgroundPortraitUvs");
    transfer.Transfer(m_SplashScreenLogos, "m_SplashScreenLogos");
    transfer.Align();
    transfer.Transfer(m_SplashScreenBackgroundLandscape, "m_SplashScreenBackgroundLandscape");
    transfer.Transfer(m_SplashScreenBackgroundPortrait, "m_SplashScreenBackgroundPortrait");
    transfer.Transfer(m_VirtualRealitySplashScreen, "m_VirtualRealitySplashScreen");
}

PlayerSettings::PlayerSettings(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode), m_SplashScreen(this), m_StackTraceTypes(kMemDynamicArray), preloadedAssets(kMemDynamicArray),
      m_ColorGamuts(kMemDynamicArray)
{
}

PlayerSettings::~PlayerSettings() = default;

void PlayerSettings::Reset()
{
    // Every stored value but the names, identifiers and cloud strings.
    GlobalGameManager::Reset();
    AndroidProfiler = false;
    AndroidFilterTouchesWhenObscured = false;
    // 4 stands for automatic rotation: SetAutoRotationAllowed tests for it before it insists on
    // one allowed orientation.
    defaultScreenOrientation = 4;
    targetDevice = 2;
    useOnDemandResources = false;
    accelerometerFrequency = 60;
    defaultCursor = {};
    cursorHotspot = SettingsVector2();
    m_SplashScreen.Reset();
    m_HolographicTrackingLossScreen = {};
    defaultScreenWidth = 1024;
    defaultScreenHeight = 768;
    defaultScreenWidthWeb = 960;
    defaultScreenHeightWeb = 600;
    m_StereoRenderingPath = 0;
    m_ActiveColorSpace = 0;
    m_MTRendering = true;
    mobileMTRenderingBaked = false;
    // One entry for each log type that Awake forwards, six in all; CheckConsistency restores the
    // same length after a load.
    m_StackTraceTypes.resize_initialized(6, 1);
    iosShowActivityIndicatorOnLoading = -1;
    androidShowActivityIndicatorOnLoading = -1;
    tizenShowActivityIndicatorOnLoading = -1;
    iosAppInBackgroundBehavior = 0;
    displayResolutionDialog = 1;
    iosAllowHTTPDownload = true;
    allowedAutorotateToPortrait = true;
    allowedAutorotateToPortraitUpsideDown = true;
    allowedAutorotateToLandscapeRight = true;
    allowedAutorotateToLandscapeLeft = true;
    useOSAutorotation = true;
    use32BitDisplayBuffer = true;
    preserveFramebufferAlpha = false;
    disableDepthAndStencilBuffers = false;
    androidBlitType = 0;
    defaultIsFullScreen = true;
    defaultIsNativeResolution = true;
    macRetinaSupport = true;
    runInBackground = false;
    captureSingleScreen = false;
    muteOtherAudioSources = false;
    prepareIOSForRecording = false;
    forceIOSSpeakersWhenRecording = false;
    deferSystemGesturesMode = 0;
    hideHomeButton = false;
    submitAnalytics = true;
    usePlayerLog = true;
    bakeCollisionMeshes = false;
    forceSingleInstance = false;
    resizableWindow = false;
    useMacAppStoreValidation = false;
    macAppStoreCategory = "public.app-category.games";
    gpuSkinning = false;
    graphicsJobs = false;
    xboxPIXTextureCapture = false;
    xboxEnableAvatar = false;
    xboxEnableKinect = false;
    xboxEnableKinectAutoTracking = false;
    xboxEnableFitness = false;
    visibleInBackground = true;
    allowFullscreenSwitch = true;
    graphicsJobMode = 0;
    // Mode 0 does not last in this field: Transfer and SetMacFullscreenMode both turn it into 1.
    macFullscreenMode = 2;
    d3d11FullscreenMode = 1;
    xboxSpeechDB = 0;
    xboxEnableHeadOrientation = false;
    xboxEnableGuest = false;
    xboxEnablePIXSampling = false;
    metalFramebufferOnly = false;
    n3dsDisableStereoscopicView = false;
    n3dsEnableSharedListOpt = true;
    n3dsEnableVSync = false;
    xboxOneResolution = 0;
    xboxOneSResolution = 0;
    xboxOneXResolution = 3;
    xboxOneMonoLoggingLevel = 0;
    xboxOneLoggingLevel = 1;
    xboxOneDisableEsram = false;
    xboxOnePresentImmediateThreshold = 0;
    videoMemoryForVertexBuffers = 0;
    psp2PowerMode = 0;
    psp2AcquireBGM = true;
    wiiUTVResolution = 0;
    wiiUGamePadMSAA = 1;
    wiiUSupportsNunchuk = false;
    wiiUSupportsClassicController = false;
    wiiUSupportsBalanceBoard = false;
    wiiUSupportsMotionPlus = false;
    wiiUSupportsProController = false;
    wiiUAllowScreenCapture = true;
    wiiUControllerCount = 0;
    m_SupportedAspectRatios = AspectRatios();
    bundleVersion = "1.0";
    preloadedAssets.clear();
    metroInputSource = kMetroInputSourceDefault;
    wsaTransparentSwapchain = false;
    m_HolographicPauseOnTrackingLoss = true;
    xboxOneDisableKinectGpuReservation = false;
    xboxOneEnable7thCore = false;
    vrSettings = VRSettings();
    protectGraphicsMemory = false;
    useHDRDisplay = false;
    m_ColorGamuts.clear();
    m_ColorGamuts.push_back(0);
    // This 0 is below the range CheckConsistency enforces, so once that has run the value is 30.
    targetPixelDensity = 0;
    resolutionScalingMode = 0;
    androidSupportedAspectRatio = 1;
    androidMaxAspectRatio = 2.1f;
    cloudEnabled = false;
    enableNativePlatformBackendsForNewInputSystem = false;
    disableOldInputManagerSupport = false;
}

void PlayerSettings::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    // Clamps to 0 or 1: a stored 7 becomes 1 and a stored -2 becomes 0. QueryActiveColorSpace
    // answers -1 for missing settings, so a negative value here could be mistaken for that.
    m_ActiveColorSpace = m_ActiveColorSpace < 0 ? 0 : (m_ActiveColorSpace > 1 ? 1 : m_ActiveColorSpace);
    // Keeps the density within 30 to 1000: 0 becomes 30, 5000 becomes 1000, 326 stays.
    targetPixelDensity = targetPixelDensity < 30 ? 30 : (targetPixelDensity > 1000 ? 1000 : targetPixelDensity);
    // Data can bring a list of another length. This cuts a longer one to six and fills a shorter
    // one up with 1, so {2, 0} becomes {2, 0, 1, 1, 1, 1}.
    m_StackTraceTypes.resize_initialized(6, 1);
    if (xboxOnePresentImmediateThreshold > 100)
        xboxOnePresentImmediateThreshold = 100;
}

void PlayerSettings::Awake(int32_t mode)
{
    GlobalGameManager::Awake(mode);
    // Modes other than 1 and 2 do not touch the cursor. When the ready function is absent or
    // answers false, the cursor is skipped here without a retry, and PostInitializeClass is the
    // other place that applies it.
    if ((mode == 1 || mode == 2) && s_DefaultCursorReady != nullptr && s_DefaultCursorReady())
        ApplyDefaultCursor();
    // Hands the loaded kinds to the log. Both bounds matter when the list does not have six
    // entries: with four only four are set, with eight the last two are ignored.
    for (size_t type = 0; type < m_StackTraceTypes.size() && type < 6; ++type)
        SetStackTraceLogType(LogType(type), StackTraceLogType(m_StackTraceTypes[type]));
}

// Passes the cursor as an instance ID with its hotspot, so the applier has to find the object by
// itself. Does nothing while no applier is installed.
void PlayerSettings::ApplyDefaultCursor()
{
    if (s_DefaultCursorApplier != nullptr)
        s_DefaultCursorApplier(defaultCursor.instanceID, cursorHotspot.x, cursorHotspot.y);
}

namespace
{
int QueryActiveColorSpace()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->GetActiveColorSpace() : -1;
}
} // namespace

// Works without an instance: what it installs are functions that look the settings up when they
// are called, so it may run before settings are loaded.
void PlayerSettings::InitializeClass()
{
    SetApplicationVersionReader(ReadBundleVersion);
    // Each pair gives the older stored name first and the name that replaces it second. They have
    // to be registered before older data is read; otherwise a value stored under an older name,
    // such as "iPhoneBundleVersion", is not matched to its field.
    static const char* const kRenamed[][2] = {
        {"defaultWebScreenWidth", "defaultScreenWidthWeb"},
        {"defaultWebScreenHeight", "defaultScreenHeightWeb"},
        {"iPhoneBundleVersion", "bundleVersion"},
        {"enableHWStatistics", "submitAnalytics"},
        {"preloadShaders", "keepLoadedShadersAlive"},
        {"Override IPod Music", "muteOtherAudioSources"},
        {"singlePassStereoRendering", "m_StereoRenderingPath"},
    };
    for (const auto& renamed : kRenamed)
        RegisterRenamedSerializedField("PlayerSettings", renamed[0], renamed[1]);
    SetActiveColorSpaceQuery(QueryActiveColorSpace);
}

void PlayerSettings::PostInitializeClass()
{
    // Covers settings whose Awake skipped the cursor because the ready function was not there or
    // said no: this call leaves out the ready test and needs only the applier. Without settings
    // nothing happens.
    if (PlayerSettings* settings = GetPlayerSettingsPtr())
        settings->ApplyDefaultCursor();
}

bool PlayerSettings::IsAspectRatioSupported(int32_t width, int32_t height) const
{
    // A zero height would divide by zero and a zero width has no useful ratio, so both count as an
    // unknown shape.
    if (width == 0 || height == 0)
        return m_SupportedAspectRatios.others;
    const float ratio = float(width) / float(height);
    // The ratios are about 1.333, 1.25, 1.6 and 1.778, and width and height are not swapped:
    // 1080x1920 gives 0.5625, matches none of them and is left to the others flag.
    const struct
    {
        float value;
        bool allowed;
    } known[] = {
        {4.0f / 3.0f, m_SupportedAspectRatios.fourToThree},
        {5.0f / 4.0f, m_SupportedAspectRatios.fiveToFour},
        {16.0f / 10.0f, m_SupportedAspectRatios.sixteenToTen},
        {16.0f / 9.0f, m_SupportedAspectRatios.sixteenToNine},
    };
    bool matched = false;
    for (const auto& candidate : known)
    {
        // A distance under 0.05 counts as a match, so 1366x768, about 1.779, is taken as 16:9. The
        // ranges around 4:3 and 5:4 overlap: 1.29 is 0.043 from one and 0.04 from the other.
        if (std::fabs(ratio - candidate.value) < 0.05f)
        {
            if (candidate.allowed)
                return true;
            // The search goes on after a forbidden match, because in the overlap a later ratio may
            // still be allowed: with 4:3 off and 5:4 on, 1.29 is accepted.
            matched = true;
        }
    }
    // The others flag decides only for sizes near none of the known ratios, such as 2560x1080 at
    // about 2.37; a forbidden 16:9 is not let in through it.
    return matched ? false : m_SupportedAspectRatios.others;
}

// Orientations are 0 to 3, numbered as in SetAutoRotationAllowed. The 4 that
// defaultScreenOrientation can hold is not one of them and ends in the logged error and false.
bool PlayerSettings::GetAutoRotationAllowed(int32_t orientation) const
{
    switch (orientation)
    {
        case 0: return allowedAutorotateToPortrait;
        case 1: return allowedAutorotateToPortraitUpsideDown;
        case 2: return allowedAutorotateToLandscapeRight;
        case 3: return allowedAutorotateToLandscapeLeft;
        default: break;
    }
    LogMessage("orientation out of range", 0, "", __LINE__, 0x1);
    return false;
}

void PlayerSettings::SetAutoRotationAllowed(int32_t orientation, bool allowed)
{
    switch (orientation)
    {
        case 0: allowedAutorotateToPortrait = allowed; break;
        case 1: allowedAutorotateToPortraitUpsideDown = allowed; break;
        case 2: allowedAutorotateToLandscapeRight = allowed; break;
        case 3: allowedAutorotateToLandscapeLeft = allowed; break;
        // An unknown orientation changes no flag but still runs the check below.
        default: LogMessage("orientation out of range, ignoring", 0, "", __LINE__, 0x1); break;
    }
    // With automatic rotation on, at least one orientation must stay allowed, or the screen would
    // have nothing to turn to. If portrait is the last one and is switched off, it is switched on
    // again at once; with a default orientation other than 4 all four may be off.
    if (!allowedAutorotateToPortrait && !allowedAutorotateToPortraitUpsideDown && !allowedAutorotateToLandscapeRight &&
        !allowedAutorotateToLandscapeLeft && defaultScreenOrientation == 4)
    {
        LogMessage("all orientations are disabled for auto-rotation. Enabling Portrait", 0, "", __LINE__, 0x1);
        allowedAutorotateToPortrait = true;
    }
}

// A type outside the list is answered with 0, which cannot be told from a stored 0.
int32_t PlayerSettings::GetStackTraceType(int32_t logType) const
{
    return logType >= 0 && size_t(logType) < m_StackTraceTypes.size() ? m_StackTraceTypes[logType] : 0;
}

// Sets the stored kind and the log's together, so that GetStackTraceType agrees with what the log
// was given. A type outside the list is dropped without a message.
void PlayerSettings::SetStackTraceType(int32_t logType, int32_t kind)
{
    if (logType < 0 || size_t(logType) >= m_StackTraceTypes.size())
        return;
    m_StackTraceTypes[logType] = kind;
    SetStackTraceLogType(LogType(logType), StackTraceLogType(kind));
}

void PlayerSettings::SetMacFullscreenMode(int32_t mode)
{
    // The same replacement as in Transfer, but logged, so that the caller learns of it; the field
    // itself is not set to 0 here.
    if (mode == 0)
    {
        LogMessage("MacFullscreenMode.CaptureDisplay is deprecated and no longer supported. Will use MacFullscreenMode.FullscreenWindow instead.",
            0, "", __LINE__, 0x200);
        mode = 1;
    }
    macFullscreenMode = mode;
}

void PlayerSettings::SetOculusSharedDepthBuffer(bool value)
{
    // While the world is playing the call only logs and leaves the value unchanged; the two
    // setters below behave the same way.
    if (IsWorldPlaying())
        LogMessage("Oculus Shared Depth Buffer cannot be set while the Editor is in Play mode.", 0, "", __LINE__, 0x200);
    else
        vrSettings.oculus.sharedDepthBuffer = value;
}

void PlayerSettings::SetOculusDashSupport(bool value)
{
    if (IsWorldPlaying())
        LogMessage("Oculus Dash Support cannot be set while the Editor is in Play mode.", 0, "", __LINE__, 0x200);
    else
        vrSettings.oculus.dashSupport = value;
}

void PlayerSettings::SetOculusV2Signing(bool value)
{
    if (IsWorldPlaying())
        LogMessage("Oculus V2Signing cannot be set while the Editor is in Play mode", 0, "", __LINE__, 0x200);
    else
        oculusV2Signing = value;
}

template<class TransferFunction>
void PlayerSettings::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    // The splash part compares the version of the data being read with 12, so this number has to
    // grow when such an upgrade is added. The field order and the Align calls below are the binary
    // layout: a field that is added, moved or dropped shifts what is read after it.
    transfer.SetVersion(15);
    transfer.Transfer(productGUID, "productGUID");
    transfer.Transfer(AndroidProfiler, "AndroidProfiler");
    transfer.Transfer(AndroidFilterTouchesWhenObscured, "AndroidFilterTouchesWhenObscured");
    transfer.Align();
    transfer.Transfer(defaultScreenOrientation, "defaultScreenOrientation");
    transfer.Transfer(targetDevice, "targetDevice");
    transfer.Transfer(useOnDemandResources, "useOnDemandResources");
    transfer.Align();
    transfer.Transfer(accelerometerFrequency, "accelerometerFrequency");
    transfer.Align();
    transfer.Transfer(companyName, "companyName");
    transfer.Align();
    transfer.Transfer(productName, "productName");
    transfer.Align();
    transfer.Transfer(defaultCursor, "defaultCursor");
    transfer.Transfer(cursorHotspot, "cursorHotspot");
    // Called directly and not through transfer.Transfer with a name, so the splash fields lie flat
    // among the player settings and are read under the same version number.
    m_SplashScreen.Transfer(transfer);
    transfer.Transfer(m_HolographicTrackingLossScreen, "m_HolographicTrackingLossScreen");
    transfer.Transfer(defaultScreenWidth, "defaultScreenWidth");
    transfer.Transfer(defaultScreenHeight, "defaultScreenHeight");
    transfer.Transfer(defaultScreenWidthWeb, "defaultScreenWidthWeb");
    transfer.Transfer(defaultScreenHeightWeb, "defaultScreenHeightWeb");
    transfer.Transfer(m_StereoRenderingPath, "m_StereoRenderingPath");
    transfer.Transfer(m_ActiveColorSpace, "m_ActiveColorSpace");
    transfer.Transfer(m_MTRendering, "m_MTRendering");
    // Accepted on reading only: older data kept a second byte here, before the
    // padding; data this player writes holds padding in its place.
    if constexpr (TransferFunction::IsReading())
        transfer.Transfer(mobileMTRenderingBaked, "mobileMTRenderingBaked");
    transfer.Align();
    transfer.Transfer(m_StackTraceTypes, "m_StackTraceTypes");
    transfer.Align();
    transfer.Transfer(iosShowActivityIndicatorOnLoading, "iosShowActivityIndicatorOnLoading");
    transfer.Transfer(androidShowActivityIndicatorOnLoading, "androidShowActivityIndicatorOnLoading");
    transfer.Transfer(tizenShowActivityIndicatorOnLoading, "tizenShowActivityIndicatorOnLoading");
    transfer.Transfer(iosAppInBackgroundBehavior, "iosAppInBackgroundBehavior");
    transfer.Transfer(displayResolutionDialog, "displayResolutionDialog");
    transfer.Transfer(iosAllowHTTPDownload, "iosAllowHTTPDownload");
    transfer.Transfer(allowedAutorotateToPortrait, "allowedAutorotateToPortrait");
    transfer.Transfer(allowedAutorotateToPortraitUpsideDown, "allowedAutorotateToPortraitUpsideDown");
    transfer.Transfer(allowedAutorotateToLandscapeRight, "allowedAutorotateToLandscapeRight");
    transfer.Transfer(allowedAutorotateToLandscapeLeft, "allowedAutorotateToLandscapeLeft");
    transfer.Transfer(useOSAutorotation, "useOSAutorotation");
    transfer.Transfer(use32BitDisplayBuffer, "use32BitDisplayBuffer");
    transfer.Transfer(preserveFramebufferAlpha, "preserveFramebufferAlpha");
    transfer.Transfer(disableDepthAndStencilBuffers, "disableDepthAndStencilBuffers");
    transfer.Align();
    transfer.Transfer(androidBlitType, "androidBlitType");
    transfer.Align();
    transfer.Transfer(defaultIsFullScreen, "defaultIsFullScreen");
    transfer.Transfer(defaultIsNativeResolution, "defaultIsNativeResolution");
    transfer.Transfer(macRetinaSupport, "macRetinaSupport");
    transfer.Transfer(runInBackground, "runInBackground");
    transfer.Transfer(captureSingleScreen, "captureSingleScreen");
    transfer.Transfer(muteOtherAudioSources, "muteOtherAudioSources");
    // This stored name and the next contain spaces and differ from the members' names. They are
    // part of the format: a reader that matches by name loses the value when one is changed.
    transfer.Transfer(prepareIOSForRecording, "Prepare IOS For Recording");
    transfer.Transfer(forceIOSSpeakersWhenRecording, "Force IOS Speakers When Recording");
    transfer.Align();
    transfer.Transfer(deferSystemGesturesMode, "deferSystemGesturesMode");
    transfer.Transfer(hideHomeButton, "hideHomeButton");
    transfer.Transfer(submitAnalytics, "submitAnalytics");
    transfer.Transfer(usePlayerLog, "usePlayerLog");
    transfer.Transfer(bakeCollisionMeshes, "bakeCollisionMeshes");
    transfer.Transfer(forceSingleInstance, "forceSingleInstance");
    transfer.Transfer(resizableWindow, "resizableWindow");
    transfer.Transfer(useMacAppStoreValidation, "useMacAppStoreValidation");
    transfer.Align();
    transfer.Transfer(macAppStoreCategory, "macAppStoreCategory");
    transfer.Align();
    transfer.Transfer(gpuSkinning, "gpuSkinning");
    transfer.Transfer(graphicsJobs, "graphicsJobs");
    transfer.Transfer(xboxPIXTextureCapture, "xboxPIXTextureCapture");
    transfer.Transfer(xboxEnableAvatar, "xboxEnableAvatar");
    transfer.Transfer(xboxEnableKinect, "xboxEnableKinect");
    transfer.Transfer(xboxEnableKinectAutoTracking, "xboxEnableKinectAutoTracking");
    transfer.Transfer(xboxEnableFitness, "xboxEnableFitness");
    transfer.Transfer(visibleInBackground, "visibleInBackground");
    transfer.Transfer(allowFullscreenSwitch, "allowFullscreenSwitch");
    transfer.Align();
    transfer.Transfer(graphicsJobMode, "graphicsJobMode");
    transfer.Transfer(macFullscreenMode, "macFullscreenMode");
    // The capture-display mode is gone: every transfer turns it into a full-screen
    // window, silently (a write still emits the 0 it found).
    if (macFullscreenMode == 0)
        macFullscreenMode = 1;
    transfer.Transfer(d3d11FullscreenMode, "d3d11FullscreenMode");
    transfer.Align();
    transfer.Transfer(xboxSpeechDB, "xboxSpeechDB");
    transfer.Transfer(xboxEnableHeadOrientation, "xboxEnableHeadOrientation");
    transfer.Align();
    // This bool and the one after it are each followed by their own Align, so neither is packed
    // with its neighbor; joining them into one run would move the later fields.
    transfer.Transfer(xboxEnableGuest, "xboxEnableGuest");
    transfer.Align();
    transfer.Transfer(xboxEnablePIXSampling, "xboxEnablePIXSampling");
    transfer.Align();
    transfer.Transfer(metalFramebufferOnly, "metalFramebufferOnly");
    transfer.Transfer(n3dsDisableStereoscopicView, "n3dsDisableStereoscopicView");
    transfer.Transfer(n3dsEnableSharedListOpt, "n3dsEnableSharedListOpt");
    transfer.Transfer(n3dsEnableVSync, "n3dsEnableVSync");
    // The four bools before this fill four bytes, so the integer starts aligned without an Align
    // call; a fifth bool would need one.
    transfer.Transfer(xboxOneResolution, "xboxOneResolution");
    transfer.Transfer(xboxOneSResolution, "xboxOneSResolution");
    transfer.Transfer(xboxOneXResolution, "xboxOneXResolution");
    transfer.Transfer(xboxOneMonoLoggingLevel, "xboxOneMonoLoggingLevel");
    transfer.Transfer(xboxOneLoggingLevel, "xboxOneLoggingLevel");
    transfer.Transfer(xboxOneDisableEsram, "xboxOneDisableEsram");
    transfer.Align();
    transfer.Transfer(xboxOnePresentImmediateThreshold, "xboxOnePresentImmediateThreshold");
    transfer.Transfer(videoMemoryForVertexBuffers, "videoMemoryForVertexBuffers");
    transfer.Transfer(psp2PowerMode, "psp2PowerMode");
    transfer.Transfer(psp2AcquireBGM, "psp2AcquireBGM");
    transfer.Align();
    transfer.Transfer(wiiUTVResolution, "wiiUTVResolution");
    transfer.Transfer(wiiUGamePadMSAA, "wiiUGamePadMSAA");
    transfer.Transfer(wiiUSupportsNunchuk, "wiiUSupportsNunchuk");
    transfer.Transfer(wiiUSupportsClassicController, "wiiUSupportsClassicController");
    transfer.Transfer(wiiUSupportsBalanceBoard, "wiiUSupportsBalanceBoard");
    transfer.Transfer(wiiUSupportsMotionPlus, "wiiUSupportsMotionPlus");
    transfer.Transfer(wiiUSupportsProController, "wiiUSupportsProController");
    transfer.Transfer(wiiUAllowScreenCapture, "wiiUAllowScreenCapture");
    transfer.Align();
    transfer.Transfer(wiiUControllerCount, "wiiUControllerCount");
    transfer.Transfer(m_SupportedAspectRatios, "m_SupportedAspectRatios");
    transfer.Align();
    transfer.Transfer(bundleVersion, "bundleVersion");
    transfer.Align();
    transfer.Transfer(preloadedAssets, "preloadedAssets");
    transfer.Align();
    // The enum travels as a 32-bit integer, which fixes its stored size whatever the enum's own
    // type is. Copying it back delivers a read and leaves a write unchanged.
    int32_t inputSource = int32_t(metroInputSource);
    transfer.Transfer(inputSource, "metroInputSource");
    metroInputSource = MetroInputSource(inputSource);
    transfer.Transfer(wsaTransparentSwapchain, "wsaTransparentSwapchain");
    transfer.Align();
    transfer.Transfer(m_HolographicPauseOnTrackingLoss, "m_HolographicPauseOnTrackingLoss");
    transfer.Transfer(xboxOneDisableKinectGpuReservation, "xboxOneDisableKinectGpuReservation");
    transfer.Transfer(xboxOneEnable7thCore, "xboxOneEnable7thCore");
    transfer.Align();
    transfer.Transfer(vrSettings, "vrSettings");
    transfer.Align();
    transfer.Transfer(protectGraphicsMemory, "protectGraphicsMemory");
    transfer.Align();
    transfer.Transfer(useHDRDisplay, "useHDRDisplay");
    transfer.Align();
    transfer.Transfer(m_ColorGamuts, "m_ColorGamuts");
    transfer.Align();
    transfer.Transfer(targetPixelDensity, "targetPixelDensity");
    transfer.Transfer(resolutionScalingMode, "resolutionScalingMode");
    transfer.Transfer(androidSupportedAspectRatio, "androidSupportedAspectRatio");
    transfer.Transfer(androidMaxAspectRatio, "androidMaxAspectRatio");
    transfer.Align();
    transfer.Transfer(cloudProjectId, "cloudProjectId");
    transfer.Align();
    transfer.Transfer(projectName, "projectName");
    transfer.Align();
    transfer.Transfer(organizationId, "organizationId");
    transfer.Align();
    // The data ends with three bools and no Align, so a wider field added after them needs one
    // first.
    transfer.Transfer(cloudEnabled, "cloudEnabled");
    transfer.Transfer(enableNativePlatformBackendsForNewInputSystem, "enableNativePlatformBackendsForNewInputSystem");
    transfer.Transfer(disableOldInputManagerSupport, "disableOldInputManagerSupport");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(PlayerSettings)

QUARN_INSTANTIATE_TRANSFERS(PlayerSettings);

PlayerSettings* GetPlayerSettingsPtr()
{
    // Null both for an empty slot and for a slot that holds some other type; the type test is what
    // makes the static_cast valid.
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerPlayerSettings);
    return manager != nullptr && manager->IsDerivedFrom(&PlayerSettings::s_TypeRecord) ? static_cast<PlayerSettings*>(manager) : nullptr;
}

PlayerSettings& GetPlayerSettings()
{
    return *GetPlayerSettingsPtr();
}

void RegisterPlayerSettingsType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&PlayerSettings::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "PlayerSettings", "", PlayerSettings::kClassID, int32_t(sizeof(PlayerSettings)), false, false);
    s_Info.factory = ProduceObjectOfClass<PlayerSettings>;
    // Ties the two class-level functions to the registration; without them the older field names,
    // the version and color-space queries and the late cursor setup would be missing.
    s_Info.initializeClass = PlayerSettings::InitializeClass;
    s_Info.postInitializeClass = PlayerSettings::PostInitializeClass;
    TypeRegistry::RegisterType(s_Info);
}
