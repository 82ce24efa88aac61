/*
 * Fills the player settings with their defaults, moves them to and from stored data, and makes the
 * class known to the type registry. Reset sets defaults and Transfer lists the stored fields; both
 * hand the splash screen part to SplashScreenSettings. One Transfer template serves reading and
 * writing, so the order of its calls is the stored layout, and moving, adding or dropping a line
 * changes the format. RegisterPlayerSettingsType supplies the factory and type record, and the two
 * getters look the object up in its manager slot, checking it against that same record.
 */
#include "Runtime/player/settings/PlayerSettings.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/SerializeObjectImpl.h"

// The address of this record identifies the class: GetType returns it, registration passes it on
// and GetPlayerSettingsPtr tests against it.
TypeRecord PlayerSettings::s_TypeRecord;

// Gives the look of a new project. The two background images and the virtual reality image are not
// touched here, so a second Reset leaves them as they were.
void SplashScreenSettings::Reset()
{
    m_ShowQuarnSplashScreen = true;
    m_ShowQuarnSplashLogo = true;
    m_SplashScreenLogoStyle = 1;
    m_SplashScreenAnimation = 1;
    m_SplashScreenDrawMode = 0;
    // Zooms and aspects are factors, so their neutral value is 1, not the 0 they hold after
    // construction.
    m_SplashScreenBackgroundAnimationZoom = 1.0f;
    m_SplashScreenLogoAnimationZoom = 1.0f;
    m_SplashScreenBackgroundLandscapeAspect = 1.0f;
    m_SplashScreenBackgroundPortraitAspect = 1.0f;
    m_SplashScreenOverlayOpacity = 1.0f;
    // Offset 0,0 with size 1,1 selects the whole image.
    m_SplashScreenBackgroundLandscapeUvs = SettingsRect{0.0f, 0.0f, 1.0f, 1.0f};
    m_SplashScreenBackgroundPortraitUvs = SettingsRect{0.0f, 0.0f, 1.0f, 1.0f};
    m_SplashScreenLogos.clear();
    // The same colour is written out again in Transfer, where it replaces the older default; a
    // change to one needs the other changed too.
    m_SplashScreenBackgroundColor = SettingsColor{35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f};
}

// Runs inside PlayerSettings::Transfer and sets no version of its own, so the version test below
// is about the version of the player settings.
template<class TransferFunction>
void SplashScreenSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_SplashScreenBackgroundColor, "m_SplashScreenBackgroundColor");
    // Other kinds of transfer don't compile this block and keep the colour exactly as stored.
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Data of version 12 and older stored an earlier default colour.
        const SettingsColor oldDefault{34.0f / 255.0f, 44.0f / 255.0f, 54.0f / 255.0f, 1.0f};
        // The upgrade must come after the colour has been read. Version 12 data holding 34, 44, 54
        // becomes 35, 31, 32; version 13 data holding 34, 44, 54 keeps it, and so does version 12
        // data with any channel changed, because the comparison is exact.
        if (transfer.IsVersionAtMost(12) && m_SplashScreenBackgroundColor == oldDefault)
            m_SplashScreenBackgroundColor = SettingsColor{35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f};
    }
    transfer.Transfer(m_ShowQuarnSplashScreen, "m_ShowQuarnSplashScreen");
    transfer.Transfer(m_ShowQuarnSplashLogo, "m_ShowQuarnSplashLogo");
    // The two bools take a byte apiece, so padding is needed before the float that follows.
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
    // Closes the variable-length logo list, so that the references after it start aligned whatever
    // the number of logos.
    transfer.Align();
    transfer.Transfer(m_SplashScreenBackgroundLandscape, "m_SplashScreenBackgroundLandscape");
    transfer.Transfer(m_SplashScreenBackgroundPortrait, "m_SplashScreenBackgroundPortrait");
    transfer.Transfer(m_VirtualRealitySplashScreen, "m_VirtualRealitySplashScreen");
}

// The splash screen part receives this pointer while the object is still being built, which works
// because its constructor just stores it. The defaults come from Reset, not from here.
PlayerSettings::PlayerSettings(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode), m_SplashScreen(this)
{
}

PlayerSettings::~PlayerSettings() = default;

// Fields not set here, such as the product name, the GUID and the cursor, keep the value they had
// before the call.
void PlayerSettings::Reset()
{
    GlobalGameManager::Reset();
    defaultScreenOrientation = 4;
    targetDevice = 2;
    accelerometerFrequency = 60;
    m_SplashScreen.Reset();
    defaultScreenWidth = 1024;
    defaultScreenHeight = 768;
    defaultScreenWidthWeb = 960;
    defaultScreenHeightWeb = 600;
    m_MTRendering = true;
    // Six entries, each holding 1.
    m_StackTraceTypes.resize_initialized(6, 1);
    // These three start at -1 rather than 0, so 0 remains a distinct value.
    iosShowActivityIndicatorOnLoading = -1;
    androidShowActivityIndicatorOnLoading = -1;
    tizenShowActivityIndicatorOnLoading = -1;
    displayResolutionDialog = 1;
    iosAllowHTTPDownload = true;
    allowedAutorotateToPortrait = true;
    allowedAutorotateToPortraitUpsideDown = true;
    allowedAutorotateToLandscapeRight = true;
    allowedAutorotateToLandscapeLeft = true;
    useOSAutorotation = true;
    use32BitDisplayBuffer = true;
    defaultIsFullScreen = true;
    defaultIsNativeResolution = true;
}

// The strings passed along are the stored field names, so renaming a member must leave its string
// alone if older data is to be matched by name.
template<class TransferFunction>
void PlayerSettings::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    // Raise this when the meaning of stored data changes, and test for the earlier versions where
    // the field is read, as the splash screen colour does for 12.
    transfer.SetVersion(15);
    transfer.Transfer(productGUID, "productGUID");
    transfer.Transfer(AndroidProfiler, "AndroidProfiler");
    transfer.Transfer(AndroidFilterTouchesWhenObscured, "AndroidFilterTouchesWhenObscured");
    // Padding after a run of bools or a string is part of the format; without it each later field
    // would be read from the wrong position.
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
    // Called directly instead of through transfer.Transfer, so no parent entry is made for the
    // splash screen and its fields sit between cursorHotspot and the next reference.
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
    // Absorbs the difference between the two layouts: one byte plus padding and two bytes plus
    // shorter padding end at the same position, so the list below is found in both.
    transfer.Align();
    transfer.Transfer(m_StackTraceTypes, "m_StackTraceTypes");
    transfer.Align();
    transfer.Transfer(iosShowActivityIndicatorOnLoading, "iosShowActivityIndicatorOnLoading");
    transfer.Transfer(androidShowActivityIndicatorOnLoading, "androidShowActivityIndicatorOnLoading");
    transfer.Transfer(tizenShowActivityIndicatorOnLoading, "tizenShowActivityIndicatorOnLoading");
    transfer.Transfer(iosAppInBackgroundBehavior, "iosAppInBackgroundBehavior");
    transfer.Transfer(displayResolutionDialog, "displayResolutionDialog");
    // Nine bools run from here to disableDepthAndStencilBuffers and share the single Align after
    // them. A bool inserted in the run moves those behind it.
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
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(PlayerSettings)

PlayerSettings* GetPlayerSettingsPtr()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerPlayerSettings);
    // The type test makes the static_cast valid. An empty slot and a slot holding some other type
    // both give null.
    return manager != nullptr && manager->IsDerivedFrom(&PlayerSettings::s_TypeRecord) ? static_cast<PlayerSettings*>(manager) : nullptr;
}

// Needs the manager to be in its slot already, since the result is dereferenced without a test.
// Code that can run earlier should call GetPlayerSettingsPtr and handle null.
PlayerSettings& GetPlayerSettings()
{
    return *GetPlayerSettingsPtr();
}

void RegisterPlayerSettingsType()
{
    // Static, so the info outlives this call. It is built on the first call, with
    // GlobalGameManager as the base type.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&PlayerSettings::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "PlayerSettings", "", PlayerSettings::kClassID, int32_t(sizeof(PlayerSettings)), false, false);
    // Set before registering, so that the registry receives an info that can already create
    // objects.
    s_Info.factory = ProduceObjectOfClass<PlayerSettings>;
    TypeRegistry::RegisterType(s_Info);
}
