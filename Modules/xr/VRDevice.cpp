/*
 * Drives a headset back end, a table of optional function pointers, through the player's frame.
 * Initialize fills the table, enables the device and puts five stage functions in the player loop;
 * Shutdown takes them out again. Within a frame the stages send each step to the back end directly
 * through SendEvent and, for some steps, also through the graphics device as a render event that
 * comes back in OnRenderThreadEvent. Enabled, present and active are separate states:
 * StartRendering makes the device active only when it is both enabled and present, and
 * StopRendering undoes that. Eye textures are rebuilt late in the frame, before the cameras are
 * updated for rendering.
 */
#include "Modules/xr/VRDevice.h"

#include "Modules/xr/EyeTextureManager.h"
#include "Modules/xr/VRLoadingScreen.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Modules/xr/VRDeviceManager.h"
#include "Modules/xr/VRDeviceRegistration.h"
#include "Modules/xr/VRModule.h"
#include "Modules/xr/VRTrackingState.h"
#include "Modules/services/connect/ConnectClient.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr GfxRendererId kVulkanRenderer = 21;
// The player-loop entries of the device's stages (the hooks are named by the loop).
constexpr int32_t kXRBeforeUpdateEntry = 27;
constexpr int32_t kXRFixedUpdateEntry = 44;

constexpr int32_t kLogWarning = 0x200;
constexpr int32_t kLogError = 0x1;

// The device that the stages and the render-event handler talk to: the one published
// as the XR module, which is always a VRDevice while this module is linked.
VRDevice* CurrentDevice()
{
    // The cast is unchecked, so the published module must be a VRDevice. The result is null when
    // none is published, and callers test for that.
    return static_cast<VRDevice*>(GetVRDeviceModule());
}

// The stages are plain functions because the player loop stores bare function pointers. Each looks
// the device up anew, so a stage that runs with no published device does nothing.
void StageBeforeUpdate()
{
    if (VRDevice* device = CurrentDevice())
        device->OnBeforeUpdate();
}

void StageFixedUpdate()
{
    // Fixed updates reach the back end only in frames in which the world is playing; the other
    // stages have no such condition.
    if (!IsWorldPlayingThisFrame())
        return;
    if (VRDevice* device = CurrentDevice())
        device->OnFixedUpdate();
}

void StageAfterLateUpdate()
{
    if (VRDevice* device = CurrentDevice())
        device->OnAfterLateUpdate();
}

void StageEndOfFrame()
{
    if (VRDevice* device = CurrentDevice())
        device->OnEndOfFrame();
}

void StagePostPresent()
{
    if (VRDevice* device = CurrentDevice())
        device->OnPostPresent();
}

void InvalidateCurrentEyeTextures()
{
    if (VRDevice* device = CurrentDevice())
        device->InvalidateEyeTextures();
}

void SendUserPresenceToConnect(int32_t presence)
{
    if (ConnectClient* client = GetConnectClient())
        client->SendUserPresence(presence);
}

void SendAspectRatioToConnect(float ratio)
{
    if (ConnectClient* client = GetConnectClient())
        client->SendAspectRatio(ratio);
}

void SendMirrorModeToConnect(int32_t mode)
{
    if (ConnectClient* client = GetConnectClient())
        client->SendMirrorMode(mode);
}

// While the device keeps the player paused and its back end has no wait of its own,
// each poll is a tenth of a second apart.
void SleepWhilePaused()
{
    Thread::Sleep(0.1);
}

// Replaceable wait used by UpdatePauseState when the back end has none; SetVRDevicePauseWait keeps
// it from ever being null.
void (*s_PauseWait)() = SleepWhilePaused;

const VRDeviceStatusReporter kConnectReporter = {SendUserPresenceToConnect, SendAspectRatioToConnect, SendMirrorModeToConnect};
// Points at the caller's table without copying it, so a table that is set here must outlive its
// use. The pointer itself is never null, but its entries may be, and are tested before each call.
const VRDeviceStatusReporter* s_Reporter = &kConnectReporter;

// The graphics-access table handed to onRenderEvent: the real device's plug-in brackets.
void BeforePluginRenderOnRealDevice(void*)
{
    if (GfxDevice* device = GetRealGfxDeviceUnchecked())
        device->BeforePluginRender();
}

void AfterPluginRenderOnRealDevice(void*)
{
    if (GfxDevice* device = GetRealGfxDeviceUnchecked())
        device->AfterPluginRender();
}

const VRGraphicsAccess kGraphicsAccess = {{BeforePluginRenderOnRealDevice, AfterPluginRenderOnRealDevice}};

// A stage entry is emptied only while it still holds this module's function.
void EmptyStage(int32_t entry, PlayerLoopFunction function)
{
    // If another module has since put its own function in the entry, that function stays.
    if (PlayerLoopTable[entry] == function)
        PlayerLoopTable[entry] = nullptr;
}

// Render and back-end events carry only a 32-bit integer, so a float travels as its bit pattern:
// 1.0f is sent as 0x3F800000, not as 1. Copying the bytes avoids reading a float through an
// integer pointer, which the language does not define.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Scales within a millionth of each other are the same scale, whatever their size.
bool NearlyEqual(float a, float b)
{
    // The tolerance is absolute: 1.0 and 1.0000005 count as equal, 1.0 and 1.00001 do not.
    return std::fabs(a - b) <= 1e-6f;
}
} // namespace

void SetVRDeviceStatusReporter(const VRDeviceStatusReporter* reporter)
{
    // Null brings back the default reporter, so the calls through s_Reporter need no null test on
    // the table itself.
    s_Reporter = reporter != nullptr ? reporter : &kConnectReporter;
}

void SetVRDevicePauseWait(void (*wait)())
{
    s_PauseWait = wait != nullptr ? wait : SleepWhilePaused;
}

void ReportVRMirrorMode(int32_t mode)
{
    if (s_Reporter->mirrorMode != nullptr)
        s_Reporter->mirrorMode(mode);
}

VRDevice::VRDevice(const VRDeviceDescriptor& descriptor) : m_Descriptor(descriptor)
{
    // Every entry of the table starts out null, which the rest of the class reads as "not offered
    // by this back end". Calls made before Initialize has filled the table therefore fall through
    // to their defaults.
    std::memset(&m_Backend, 0, sizeof(m_Backend));
    // The three hooks are static functions that find the device through the published module, not
    // through this object. They are global, so constructing a second device replaces them and
    // destroying either one clears them.
    SetVRRenderEventHandler(HandleRenderEvent);
    SetVRDeviceEyeTextureInvalidator(InvalidateCurrentEyeTextures);
    SetVRViewportFullTargetQuery(AnswerViewportFullTarget);
}

VRDevice::~VRDevice()
{
    SetVRViewportFullTargetQuery(nullptr);
    SetVRDeviceEyeTextureInvalidator(nullptr);
    SetVRRenderEventHandler(nullptr);
}

// Answers no when no device is published.
bool VRDevice::AnswerViewportFullTarget(const GfxDevice& device)
{
    const VRDevice* xr = CurrentDevice();
    return xr != nullptr && xr->IsViewportFullEyeTarget(device);
}

void VRDevice::HandleRenderEvent(int32_t kind, uint32_t data)
{
    if (VRDevice* device = CurrentDevice())
        device->OnRenderThreadEvent(kind, data);
}

// Direct path to the back end, run on the calling thread at once. IssueRenderEvent is the other
// path, which goes through the graphics device's own order of work.
void VRDevice::SendEvent(int32_t kind, uint32_t data)
{
    if (m_Backend.onEvent != nullptr)
        m_Backend.onEvent(kind, data);
}

void VRDevice::SendEventFloat(int32_t kind, float data)
{
    SendEvent(kind, FloatBits(data));
}

void VRDevice::IssueRenderEvent(int32_t kind, uint32_t data)
{
    // Without a graphics device the event is dropped, so a caller that needs the back end to hear
    // of a step must also use SendEvent.
    if (IsGfxDevice())
        GetGfxDevice()->IssueVRRenderEvent(kind, data);
}

// Waits until the rendering thread has passed a fence inserted now, so everything issued earlier
// has been processed on return. The back end is told of the sync even when there is no graphics
// device and nothing was waited for.
void VRDevice::SyncRenderThread()
{
    if (IsGfxDevice())
    {
        GfxDevice& device = *GetGfxDevice();
        device.WaitOnCPUFence(device.InsertCPUFence());
    }
    SendEvent(kVREventRenderThreadSynced, 0);
}

void VRDevice::ClearCurrentTarget()
{
    // Clears whatever target is bound at the time of the call to transparent black, with depth 1
    // and stencil 0.
    if (IsGfxDevice())
        GetGfxDevice()->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
}

// Works out layout and sample count, fills in a missing size, then has the manager create the
// textures. Returns false only when the manager fails; StartRendering and OnAfterLateUpdate then
// leave VR mode.
bool VRDevice::CreateEyeTextures()
{
    // The stereo rendering path and what the graphics device renders decide the layout
    // (single pass: its single-pass layout; instanced: an array where it can) and
    // whether the eyes are multisampled.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Each missing manager gets a plain default: stereo path 0, a color space that is not linear,
    // one sample and tier path 0.
    const int32_t stereoPath = settings != nullptr ? settings->m_StereoRenderingPath : 0;
    const bool linear = settings != nullptr && settings->GetActiveColorSpace() == 1;
    const QualitySettings* quality = GetQualitySettingsPtr();
    const int32_t qualityAntiAliasing = quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().antiAliasing : 1;
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const int32_t tierPath = graphics != nullptr ? graphics->GetActiveTierSettings().renderingPath : 0;
    // A reference into the back end's record, not a copy, so the size filled in below stays there
    // for later calls.
    EyeTextureRequest& request = m_Backend.eyeTextureRequest;
    const VREyeTextureCapabilities caps = GetVREyeTextureCapabilities();
    const uint32_t layout = VRChooseEyeTextureLayout(stereoPath, request.m_RequestFlags, caps);
    const int32_t antiAliasing = VRChooseEyeTextureSamples(stereoPath, request.m_RequestFlags, qualityAntiAliasing, tierPath, caps);

    // A back end that asks for no texture sets counts as success. No manager is made, which is why
    // other methods test m_EyeTextures for null even while the device is active.
    if (request.m_DeviceSetCount == 0)
        return true;
    if (request.m_Width == 0 || request.m_Height == 0)
    {
        // Without a size of its own the back end gets half the window per eye.
        const ScreenManager* screen = GetScreenManagerPtr();
        // If either dimension is zero, both are replaced. A 1920 by 1080 window gives 960 by 1080
        // for each eye, and GetEyeTextureWidth then works from the stored 960.
        request.m_Width = screen != nullptr ? uint32_t(screen->GetWidth() / 2) : 0;
        request.m_Height = screen != nullptr ? uint32_t(screen->GetHeight()) : 0;
    }
    if (m_EyeTextures == nullptr)
        m_EyeTextures = QUARN_NEW(EyeTextureManager, kMemVR)();
    // Settings and request must be in place before the textures are created, since the creating
    // call is given only the depth choice and the scale.
    m_EyeTextures->SetRenderSettings(layout, linear, antiAliasing);
    m_EyeTextures->SetRequest(request);
    const bool created = m_EyeTextures->CreateEyeTextures(WantsEyeDepth(), m_RenderScale);
    // Creation may have queued work for the rendering thread; waiting here, on failure too, lets
    // the caller go on with that work done.
    SyncRenderThread();
    return created;
}

void VRDevice::ReleaseEyeTexturesAndWait()
{
    // When the manager reports that it released nothing, it is kept and no wait takes place.
    // Otherwise the wait comes before the delete, so the rendering thread has finished with the
    // textures when their owner goes.
    if (m_EyeTextures == nullptr || !m_EyeTextures->ReleaseEyeTextures())
        return;
    SyncRenderThread();
    QuarnDelete(m_EyeTextures, kMemVR);
    m_EyeTextures = nullptr;
}

int32_t VRDevice::GetEyeTextureWidth() const
{
    const uint32_t width = m_Backend.eyeTextureRequest.m_Width;
    // Rounds to the nearest pixel: a requested width of 1001 at scale 0.5 is 500.5, plus 0.5 is
    // 501, and the floor leaves 501. The window size used as a fallback is not scaled.
    if (width != 0)
        return int32_t(std::floor(float(width) * m_RenderScale + 0.5f));
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetWidth() : 0;
}

int32_t VRDevice::GetEyeTextureHeight() const
{
    const uint32_t height = m_Backend.eyeTextureRequest.m_Height;
    if (height != 0)
        return int32_t(std::floor(float(height) * m_RenderScale + 0.5f));
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetHeight() : 0;
}

void VRDevice::GetEyeTextureSize(int32_t& width, int32_t& height)
{
    width = GetEyeTextureWidth();
    height = GetEyeTextureHeight();
}

RenderTexture* VRDevice::GetEyeTexture(int32_t eye)
{
    return m_EyeTextures != nullptr ? m_EyeTextures->GetEyeTexture(eye) : nullptr;
}

void VRDevice::GetEyeTextures(RenderTexture** left, RenderTexture** right)
{
    if (left != nullptr)
        *left = GetEyeTexture(0);
    if (right != nullptr)
        *right = GetEyeTexture(1);
}

// Prefers the manager's own description of its textures. Without a manager it builds one from the
// computed size, so callers get a usable size before any texture exists.
RenderTextureDesc VRDevice::GetEyeTextureDesc() const
{
    RenderTextureDesc desc;
    if (m_EyeTextures != nullptr)
    {
        m_EyeTextures->GetEyeTextureDesc(desc);
        return desc;
    }
    desc.width = GetEyeTextureWidth();
    desc.height = GetEyeTextureHeight();
    desc.flags = 130;
    return desc;
}

void VRDevice::GetEyeTextureDescription(int32_t& dimension, int32_t& volumeDepth, uint32_t& flags)
{
    const RenderTextureDesc desc = GetEyeTextureDesc();
    dimension = desc.dimension;
    volumeDepth = desc.volumeDepth;
    flags = desc.flags;
}

int32_t VRDevice::GetEyeTexturesPerStack()
{
    // Separate layout keeps one texture per eye, hence two; the other layouts, and having no
    // manager at all, count as one.
    return m_EyeTextures != nullptr && m_EyeTextures->GetRequestedLayout() == kEyeTextureSeparate ? 2 : 1;
}

int32_t VRDevice::GetEyeTextureDimension()
{
    constexpr int32_t kTexture2D = 2;
    constexpr int32_t kTexture2DArray = 5;
    // Tests the array bit of the requested layout, so any layout that includes it counts as an
    // array.
    return m_EyeTextures != nullptr && (m_EyeTextures->GetRequestedLayout() & kEyeTextureArray) != 0 ? kTexture2DArray : kTexture2D;
}

int32_t VRDevice::GetEyeDepthFormat()
{
    return IsActive() && m_EyeTextures != nullptr ? m_EyeTextures->GetDepthBufferFormat() : 2;
}

// Fills the back end's table first, since everything after it reads from there. A failing
// initialize entry returns before any stage is installed or the device is enabled.
bool VRDevice::Initialize(bool enabled)
{
    if (m_Descriptor.initialize != nullptr && !m_Descriptor.initialize(&m_Backend))
        return false;
    m_NoAutoTrackingCameras.clear();
    // Set before enabling, so that the first eye textures are already made at this scale. A bias
    // of 0.25 gives a scale of 1.25.
    SetRenderScale(1.0f + m_Backend.renderScaleBias);
    SetEnabled(enabled);
    // Made after SetEnabled, so the first StartRendering runs without tracking;
    // ResetCameraTracking allows for that.
    if (m_Tracking == nullptr)
        m_Tracking = QUARN_NEW(VRTrackingState, kMemVR)(m_Backend, &m_Descriptor);
    FillFrameStages();
    ApplyAudioDevices();
    return true;
}

void VRDevice::FillFrameStages()
{
    // Overwrites whatever the five entries held; nothing is saved for Shutdown to put back.
    PlayerLoopTable[kXRBeforeUpdateEntry] = StageBeforeUpdate;
    PlayerLoopTable[kXRFixedUpdateEntry] = StageFixedUpdate;
    PlayerLoopTable[kPlayerLoopHookXRBeforeRender] = StageAfterLateUpdate;
    PlayerLoopTable[kPlayerLoopHookXREndOfFrame] = StageEndOfFrame;
    PlayerLoopTable[kPlayerLoopHookXRAfterRender] = StagePostPresent;
}

void VRDevice::SetEnabled(bool enabled)
{
    // Repeated calls with the same value do nothing, so the saved orientation is not overwritten
    // by the one forced below.
    if (uint8_t(enabled) == m_Enabled)
        return;
    m_Enabled = enabled;
    if (enabled)
    {
        // Saved before it is changed. Orientations 3 and 4 are left as they are; any other is
        // switched to 3 until the device is disabled.
        SaveScreenOrientation(m_SavedOrientation);
        if (m_SavedOrientation != 3 && m_SavedOrientation != 4)
            SetScreenOrientation(3);
        StartRendering();
    }
    else
    {
        StopRendering();
        RestoreScreenOrientation(m_SavedOrientation);
    }
}

// Can return without making the device active, when it is disabled or no headset is present.
// m_Enabled then stays as it was, and UpdatePresence asks for a reload once the headset appears.
void VRDevice::StartRendering()
{
    ResetCameraTracking();
    m_Present = m_Descriptor.isPresent != nullptr && m_Descriptor.isPresent();
    PollUserPresence();
    m_ShowDeviceView = 1;
    m_Backend.frameIndex = 0;
    if (!m_Enabled || !m_Present)
        return;
    // The flag is set by GetGraphicsAdapter when the descriptor offers a choice of adapter but
    // returned none.
    if (m_Descriptor.getGraphicsAdapter != nullptr && m_AdapterNotChosen)
        LogMessage("If your machine has multiple graphics adapters, Quarn may have created a WindowContext on the wrong adapter. If "
                   "you experience a black screen when playing, please restart the Editor.",
            0, "", __LINE__, kLogWarning);
    // The Vulkan swap chain takes the headset's presentation only when it is made again.
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Asks for the size and mode the screen already has, purely to have the swap chain made again.
    // This is done only on Vulkan and only with vertical sync on.
    if (IsGfxDevice() && GetGfxDevice()->GetRenderer() == kVulkanRenderer && quality != nullptr && quality->GetVSyncCount() > 0)
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
            screen->RequestResolution(screen->GetWidth(), screen->GetHeight(), screen->IsFullScreen() ? 1 : 0, -1);
    }

    // The back end hears of the start first, then the rendering thread, and the sync makes sure
    // that thread has handled it before the device information is read.
    SendEvent(kVREventStartRendering, 0);
    IssueRenderEvent(kVRRenderEventStart, 0);
    SyncRenderThread();
    // Runs before CreateEyeTextures, so anything the back end writes into its record here, such as
    // the eye texture request, is what the textures are built from.
    if (m_Backend.refreshDeviceInfo != nullptr)
        m_Backend.refreshDeviceInfo(&m_Backend);
    // Only a real ratio means anything to analytics.
    if (std::isfinite(m_Backend.aspect) && s_Reporter->aspectRatio != nullptr)
        s_Reporter->aspectRatio(m_Backend.aspect);
    SendEvent(kVREventRenderingStarted, 0);
    const bool built = CreateEyeTextures();
    // Set even when the textures could not be built, because StopRendering sends the stop events
    // and restores the cameras only for an active device.
    m_Active = 1;
    if (!built)
        StopRendering();
}

// Leaves VR mode but not the enabled state, so StartRendering can follow it directly, as in
// UpdatePresence. On an inactive device it still resets camera tracking and releases textures.
void VRDevice::StopRendering()
{
    ResetCameraTracking();
    ReleaseEyeTexturesAndWait();
    // Without a graphics device (a run without graphics) there is no rendering thread to
    // tell, but VR mode is left all the same: an active device is always an enabled one.
    if (m_Active)
    {
        // The reverse of the start: the rendering thread stops and is waited for before the back
        // end is told, so no earlier render event is still under way when it hears the stop event.
        IssueRenderEvent(kVRRenderEventStop, 0);
        SyncRenderThread();
        SendEvent(kVREventStopRendering, 0);
        m_Active = 0;
        // Every camera, in inactive objects too, gets back its own field of view and aspect.
        dynamic_array<Object*> cameras(kMemTempAlloc);
        FindObjectsOfType(&Camera::s_TypeRecord, cameras);
        for (Object* object : cameras)
        {
            Camera* camera = static_cast<Camera*>(object);
            camera->RestoreUserFieldOfView();
            camera->ResetAspect();
        }
    }
    // Clears a pause that had switched the eyes off, so the next start does not begin with eye
    // rendering disabled.
    m_EyeRenderingEnabled = 1;
}

void VRDevice::StopRenderingIfActive()
{
    if (m_Active)
        StopRendering();
}

// The stages go first, so the player loop no longer calls into a device that is being taken apart.
// Tracking is deleted after StopRendering, which still uses it, and the back end gets its shutdown
// event after the rendering thread has finished.
void VRDevice::Shutdown()
{
    EmptyStage(kPlayerLoopHookXRBeforeRender, StageAfterLateUpdate);
    EmptyStage(kPlayerLoopHookXREndOfFrame, StageEndOfFrame);
    EmptyStage(kPlayerLoopHookXRAfterRender, StagePostPresent);
    EmptyStage(kXRFixedUpdateEntry, StageFixedUpdate);
    EmptyStage(kXRBeforeUpdateEntry, StageBeforeUpdate);
    if (m_LoadingScreen != nullptr)
    {
        m_LoadingScreen->DestroyObjects();
        QuarnDelete(m_LoadingScreen, kMemVR);
        m_LoadingScreen = nullptr;
    }
    if (m_Enabled)
    {
        // The same steps as SetEnabled(false), with the orientation given back only if it was
        // saved by enabling.
        m_Enabled = 0;
        StopRendering();
        RestoreScreenOrientation(m_SavedOrientation);
    }
    if (IsGfxDevice())
    {
        if (RenderBufferManager* buffers = GetRenderBufferManagerPtr())
            buffers->GarbageCollect(0);
        // Only a back end that hears the rendering thread has anything there to finish.
        if (m_Backend.onRenderEvent != nullptr)
        {
            IssueRenderEvent(kVRRenderEventShutdown, 0);
            SyncRenderThread();
        }
    }
    QuarnDelete(m_Tracking, kMemVR);
    m_Tracking = nullptr;
    // StopRendering keeps a manager that reported nothing to release, so one may still exist here.
    QuarnDelete(m_EyeTextures, kMemVR);
    m_EyeTextures = nullptr;
    SendEvent(kVREventShutdown, 0);
    if (m_Descriptor.getAudioOutputDeviceId != nullptr)
    {
        // Only a back end that names an output device can have had one set through
        // ApplyAudioDevices, so only then is the choice withdrawn.
        if (AudioModuleInterface* audio = GetAudioModule())
            audio->SetOutputDevice(nullptr);
    }
    m_NoAutoTrackingCameras.clear();
}

// Sync mode 1: the frame's work has run before the eyes are submitted, and is handed
// to the queue after present; mode 2 only the latter.
void VRDevice::FlushVulkanDevice(int32_t kind)
{
    GfxDevice* real = GetRealGfxDeviceUnchecked();
    // The sync modes concern Vulkan alone; on other renderers the event goes straight on to the
    // back end.
    if (real == nullptr || real->GetRenderer() != kGfxRendererVulkan)
        return;
    if (kind == kVRRenderEventSubmit && m_Backend.vulkanSyncMode == 1)
        real->FinishCommands();
    else if (kind == kVRRenderEventPostPresent && (m_Backend.vulkanSyncMode == 1 || m_Backend.vulkanSyncMode == 2))
        real->Flush();
}

void VRDevice::OnRenderThreadEvent(int32_t kind, uint32_t data)
{
    // Comes before the back end's handler, so in sync mode 1 the frame's commands are finished by
    // the time the back end submits the eyes.
    FlushVulkanDevice(kind);
    if (m_Backend.onRenderEvent != nullptr)
        m_Backend.onRenderEvent(kind, data, &kGraphicsAccess);
}

void VRDevice::OnBeforeUpdate()
{
    // A back end may ask to be updated while inactive. It then gets the event and its tracking,
    // but cameras and audio devices are left alone.
    if (!IsActive() && !m_Backend.updateWhileInactive)
        return;
    SendEvent(kVREventBeforeUpdate, m_Backend.frameIndex);
    // A back end that updates while inactive gets its controllers and haptics served
    // too, not only its nodes.
    if (m_Tracking != nullptr)
    {
        m_Tracking->UpdateNodes();
        m_Tracking->UpdateControllers();
        m_Tracking->UpdateHaptics();
    }
    if (!IsActive())
        return;
    UpdateTrackedCameras();
    if (HaveAudioDevicesChanged())
        ApplyAudioDevices();
}

void VRDevice::OnFixedUpdate()
{
    if (IsActive())
        SendEvent(kVREventFixedUpdate, 0);
}

// Last step before rendering. Waiting for the earlier frame, rebuilding textures, selecting the
// frame's set and reading the newest poses happen in this order, so the cameras render with
// current textures and the latest tracking.
void VRDevice::OnAfterLateUpdate()
{
    if (!IsActive())
        return;
    if (m_MirrorClearPending)
    {
        ClearCurrentTarget();
        m_MirrorClearPending = 0;
    }
    // Sync mode 2 waits here for the fence that OnPostPresent inserted in the frame before, which
    // lets the rendering thread run at most about one frame behind. Mode 1 waits in OnEndOfFrame
    // instead.
    if (m_Backend.frameSyncMode == 2)
    {
        if (m_PendingFrameFence != 0)
        {
            if (IsGfxDevice())
                GetGfxDevice()->WaitOnCPUFence(m_PendingFrameFence);
            // Zero means that no fence is pending, so the same fence is not waited for twice.
            m_PendingFrameFence = 0;
        }
        SendEvent(kVREventRenderThreadSynced, 0);
    }
    IssueRenderEvent(kVRRenderEventAfterLateUpdate, m_Backend.frameIndex);
    SendEvent(kVREventAfterLateUpdate, m_Backend.frameIndex);
    // SetRenderScale and InvalidateEyeTextures style changes take effect here, outside the
    // rendering of any eye. With eye rendering off nothing is rebuilt, and UpdatePauseState
    // creates textures when it turns the eyes on again.
    if (m_EyeTexturesInvalid)
    {
        if (m_EyeRenderingEnabled)
        {
            ReleaseEyeTexturesAndWait();
            if (!CreateEyeTextures())
                StopRendering();
        }
        m_EyeTexturesInvalid = 0;
    }
    // Tested again because the rebuild above may have ended with no manager.
    if (m_EyeTextures != nullptr)
        m_EyeTextures->SelectFrame(m_Backend.frameIndex);
    // A second reading of the nodes in the same frame: the first, in OnBeforeUpdate, serves
    // scripts, and this one is closer to the moment of rendering.
    if (m_Tracking != nullptr)
        m_Tracking->UpdateNodes();
    UpdateTrackedCameras();
    SendEvent(kVREventLateUpdateDone, 0);
}

void VRDevice::OnEndOfFrame()
{
    if (!IsActive())
        return;
    // The back end submits the device set: an intermediate set's eyes are copied there first.
    if (m_EyeTextures != nullptr)
        m_EyeTextures->CopyToDeviceTextures(WantsEyeDepth());
    IssueRenderEvent(kVRRenderEventSubmit, m_Backend.frameIndex);
    if (m_Backend.frameSyncMode == 1)
        SyncRenderThread();
    SendEvent(kVREventEndOfFrame, m_Backend.frameIndex);
    // The frame's cameras are done, so SetRenderViewportScale accepts changes again.
    m_ViewportScaleChangeAllowed = 1;
}

void VRDevice::OnPostPresent()
{
    if (!IsActive())
        return;
    IssueRenderEvent(kVRRenderEventPostPresent, m_Backend.frameIndex);
    SendEvent(kVREventPostPresent, m_Backend.frameIndex);
    // Inserted after the frame's present event, so waiting for it in the next OnAfterLateUpdate
    // covers all of this frame's work.
    if (m_Backend.frameSyncMode == 2 && IsGfxDevice())
        m_PendingFrameFence = GetGfxDevice()->InsertCPUFence();
    // Advanced last, so all events of one frame carry the same index: the first frame after a
    // start uses 0 from update through present, the next uses 1.
    m_Backend.frameIndex += 1;
}

// Stores the scale at once but does not touch the textures: an active device only marks them
// invalid. Until the rebuild, GetEyeTextureWidth already reports the new size while existing
// textures keep the old one.
void VRDevice::SetRenderScale(float scale)
{
    if (NearlyEqual(scale, m_RenderScale))
        return;
    if (m_EyeTextures != nullptr)
    {
        const EyeTextureSet* first = m_EyeTextures->GetDeviceSet(0);
        // One eye texture stands for all in the memory check: the first of device set 0 or, if
        // there is no such set, the first intermediate one. A size of 0 means the scaled texture
        // will not fit, and the old scale stays.
        const RenderTexture* texture = first != nullptr ? first->textures[0] : m_EyeTextures->GetIntermediateSet().textures[0];
        if (texture != nullptr && m_EyeTextures->GetEyeTextureMemorySize(*texture, scale) == 0)
        {
            const EngineString message = FormatString("The Requested Render Scale: %f, is too large. Not enough memory to "
                                                      "allocate Eye Textures. VRSettings.renderScale reverted to %f.",
                double(scale), double(m_RenderScale));
            LogMessage(message.c_str(), 0, "", __LINE__, kLogWarning);
            return;
        }
    }
    m_RenderScale = scale;
    if (IsActive())
    {
        SendEventFloat(kVREventRenderScale, m_RenderScale);
        m_EyeTexturesInvalid = 1;
    }
}

void VRDevice::SetRenderViewportScale(float scale)
{
    if (!m_ViewportScaleChangeAllowed)
    {
        LogMessage("Cannot change renderViewportScale while cameras are rendering!", 0, "", __LINE__, kLogError);
        return;
    }
    if (!m_RenderViewportScaleSupported)
    {
        LogMessage("RenderViewportScale is not supported on this rendering path", 0, "", __LINE__, kLogError);
        return;
    }
    // NaN compares false both ways and ends up as 1, the full texture.
    const float clamped = scale < 0.0f ? 0.0f : (scale <= 1.0f ? scale : 1.0f);
    if (NearlyEqual(clamped, m_RenderViewportScale))
        return;
    // Needs no new textures, unlike the render scale; the back end is just told which part of them
    // is used.
    m_RenderViewportScale = clamped;
    SendEventFloat(kVREventViewportScale, m_RenderViewportScale);
}

void VRDevice::SetRenderViewportScaleSupported(bool supported)
{
    // When support is withdrawn at full scale there is nothing to reset, so only the flag changes.
    if (supported || m_RenderViewportScale == 1.0f)
    {
        m_RenderViewportScaleSupported = supported ? 1 : 0;
        return;
    }
    // A scale the path cannot render goes back to the whole texture, by the setter's
    // rules (refused while an eye of this frame is rendering), before further changes
    // are refused.
    LogMessage("RenderViewportScale is not supported on this rendering path", 0, "", __LINE__, kLogError);
    SetRenderViewportScale(1.0f);
    m_RenderViewportScaleSupported = 0;
}

void VRDevice::UpdatePresence()
{
    // Read before the restart check, because StartRendering also updates m_Present and would hide
    // the change.
    const bool wasPresent = m_Present != 0;
    if (m_Backend.checkRestart != nullptr && m_Backend.checkRestart(this))
    {
        StopRendering();
        StartRendering();
    }
    m_Present = m_Descriptor.isPresent != nullptr && m_Descriptor.isPresent();
    PollUserPresence();
    if (bool(m_Present) != wasPresent)
    {
        // A headset that has gone leaves no model name behind; one that has arrived has its
        // details read again.
        if (wasPresent)
            std::memset(m_Backend.modelName, 0, sizeof(m_Backend.modelName));
        else if (m_Backend.refreshDeviceInfo != nullptr)
            m_Backend.refreshDeviceInfo(&m_Backend);
    }
    if (!m_Present)
    {
        StopRenderingIfActive();
        // For example, a headset unplugged while enabled stops rendering and sets this flag, and
        // further polls change nothing. Once it is plugged in again, a single load of the same
        // device is requested and the flag is cleared.
        if (m_Enabled)
            m_ReloadWhenPresent = 1;
    }
    else if (m_ReloadWhenPresent)
    {
        dynamic_array<EngineString> names(kMemTempAlloc);
        names.push_back(GetDeviceNameString());
        RequestVRDeviceLoad(names, m_Enabled != 0, false);
        m_ReloadWhenPresent = 0;
    }
}

// The value -1 means unknown. Going from -1 to 1 is not reported, since it is only the first
// reading; going from 1 to 0 is.
void VRDevice::PollUserPresence()
{
    const int32_t old = m_UserPresence;
    m_UserPresence = -1;
    if (m_Backend.getUserPresence == nullptr)
        return;
    m_UserPresence = m_Backend.getUserPresence();
    if (old != -1 && old != m_UserPresence && s_Reporter->userPresence != nullptr)
        s_Reporter->userPresence(m_UserPresence);
}

bool VRDevice::ShouldPause()
{
    // The headset may be off while the loading screen waits for the first scene.
    if (m_LoadingScreen != nullptr)
        return false;
    return m_Backend.shouldPause != nullptr && m_Backend.shouldPause();
}

bool VRDevice::GetSplashImage() const
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const int32_t id = settings != nullptr ? settings->GetSplashScreenSettings().m_VirtualRealitySplashScreen.instanceID : 0;
    if (id == 0)
        return false;
    // Only tells whether the image exists, but loads it from disk if it is not yet in memory.
    return InstanceIDToObject(id) != nullptr || LoadObjectFromPersistence(id) != nullptr;
}

VRLoadingScreenSettings VRDevice::LoadingScreenSettings() const
{
    VRLoadingScreenSettings settings;
    settings.followMode = m_Descriptor.fixedLoadingScreen == 0 ? 1 : 0;
    return settings;
}

void VRDevice::CreateLoadingScreen()
{
    if (m_LoadingScreen != nullptr)
        return;
    // The factory, when set, replaces the built-in screen entirely.
    if (m_LoadingScreenFactory != nullptr)
        m_LoadingScreen = m_LoadingScreenFactory();
    else
        m_LoadingScreen = QUARN_NEW(VRLoadingScreen, kMemVR)(LoadingScreenSettings(), this);
}

void VRDevice::UpdateLoadingScreen()
{
    // Update returns false once the screen is finished, and it is then deleted. From that point
    // ShouldPause asks the back end again.
    if (m_LoadingScreen == nullptr || m_LoadingScreen->Update(m_LoadingScreenHook))
        return;
    QuarnDelete(m_LoadingScreen, kMemVR);
    m_LoadingScreen = nullptr;
}

// Has two ways to pause. A player that may run in the background keeps running and only loses its
// eye rendering and textures; otherwise the whole player is paused and this call waits a little,
// so a paused loop does not spin.
void VRDevice::UpdatePauseState()
{
    if (m_Backend.shouldPause == nullptr)
        return;
    const bool pause = ShouldPause();
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings != nullptr && settings->runInBackground && !m_Backend.alwaysPausePlayer)
    {
        // The player keeps running; only the eyes stop rendering.
        if (pause && m_EyeRenderingEnabled)
        {
            ClearCurrentTarget();
            m_EyeRenderingEnabled = 0;
            ReleaseEyeTexturesAndWait();
        }
        else if (!pause && !m_EyeRenderingEnabled)
        {
            CreateEyeTextures();
            m_EyeRenderingEnabled = 1;
        }
        return;
    }
    // Marks the change as the device's own for AllowPauseStateChange, which keeps device and
    // application requests apart. It must be cleared straight afterwards, or later application
    // requests would be booked to the device.
    m_DevicePauseRequest = 1;
    SetPlayerPauseState(pause ? kPlayerPausing : kPlayerRunning, true);
    m_DevicePauseRequest = 0;
    if (pause)
    {
        if (m_Backend.waitWhilePaused != nullptr)
            m_Backend.waitWhilePaused();
        else
            s_PauseWait();
    }
}

// Keeps one pause level for the device and one for the application, and allows a change only if it
// is no lower than either. Say the application asked for level 1 and the device then asks for 0:
// the device level becomes 0, but 0 is below 1, so the change is refused. Once the application
// asks for 0 too, it passes.
bool VRDevice::AllowPauseStateChange(int32_t currentState, int32_t newState)
{
    if (m_DevicePauseRequest)
    {
        m_DevicePauseLevel = newState;
        return newState >= std::max(m_DevicePauseLevel, m_AppPauseLevel);
    }
    // The step from pausing to paused completes an earlier request, so it passes without being
    // recorded as a new one.
    if (currentState == kPlayerPausing && newState == kPlayerPaused)
        return true;
    // Refused before the level is recorded, so this request leaves no trace in later decisions.
    if (IsActive() && m_Backend.runInBackground)
        return false;
    m_AppPauseLevel = newState;
    return newState >= std::max(m_DevicePauseLevel, m_AppPauseLevel);
}

void VRDevice::SetPaused(bool paused)
{
    if (!IsActive())
        return;
    // A failure to recover the graphics device is only logged; the back end is still told that the
    // pause has ended.
    if (!paused && IsGfxDevice() && !GetGfxDevice()->HandleInvalidState())
        LogMessage("Could not recreate VR window because GfxDevice is in an invalid state (device lost)", 0, "", __LINE__, 0x4);
    SendEvent(kVREventPause, paused ? 1u : 0u);
    IssueRenderEvent(kVRRenderEventPause, paused ? 1u : 0u);
}

bool VRDevice::CallWhileActiveEntry()
{
    if (!IsActive() || m_Backend.whileActive == nullptr)
        return false;
    // The record's entry answers nothing, so it never asks the player to quit.
    m_Backend.whileActive();
    return false;
}

// Applies the descriptor's audio devices and remembers their ids, which HaveAudioDevicesChanged
// compares on each active update. Nothing is remembered while audio is missing or disabled.
void VRDevice::ApplyAudioDevices()
{
    AudioModuleInterface* audio = GetAudioModule();
    if (audio == nullptr || audio->IsAudioDisabled())
        return;
    if (m_Descriptor.getAudioOutputDeviceId != nullptr)
    {
        const uint8_t(*output)[16] = m_Descriptor.getAudioOutputDeviceId();
        if (audio->SetOutputDevice(reinterpret_cast<const FMOD_GUID*>(output)))
        {
            // The id is asked for again after the switch, so what is stored is the descriptor's
            // answer at that point. It is stored only if the switch succeeded; a missing id is
            // stored as zeros.
            const uint8_t(*again)[16] = m_Descriptor.getAudioOutputDeviceId();
            if (again != nullptr)
                std::memcpy(m_AudioOutputId, *again, 16);
            else
                std::memset(m_AudioOutputId, 0, 16);
        }
        else
        {
            LogMessage("XR: Error setting active audio output driver.  Falling back to default.", 0, "", __LINE__, kLogWarning);
        }
    }
    if (m_Descriptor.getAudioInputDeviceId != nullptr)
    {
        const uint8_t(*input)[16] = m_Descriptor.getAudioInputDeviceId();
        audio->SetPreferredRecordDevice(reinterpret_cast<const FMOD_GUID*>(input));
        if (input != nullptr)
            std::memcpy(m_AudioInputId, *input, 16);
        else
            std::memset(m_AudioInputId, 0, 16);
    }
}

void VRDevice::Recenter()
{
    if (IsActive())
        SendEvent(kVREventRecenter, 0);
}

void VRDevice::ResetCameraTracking()
{
    if (m_Tracking != nullptr)
        m_Tracking->ResetCameraTracking();
}

void VRDevice::StopHaptics()
{
    if (m_Tracking != nullptr)
        m_Tracking->StopHaptics();
}

void VRDevice::GetDeviceModel(EngineString& model)
{
    // The length is bounded by the array, so a name that fills it without a terminating zero is
    // still read correctly.
    model = EngineString(m_Backend.modelName, strnlen(m_Backend.modelName, sizeof(m_Backend.modelName)));
}

Vector3f VRDevice::BoundaryDimensions(int32_t kind)
{
    // Starts at zero, so a back end without this entry, or one that writes nothing, yields zero
    // dimensions.
    VRFloat3 out = {0.0f, 0.0f, 0.0f};
    if (m_Backend.tryGetBoundaryDimensions != nullptr)
        m_Backend.tryGetBoundaryDimensions(&out, kind);
    return Vector3f(out.x, out.y, out.z);
}

void* VRDevice::GetGraphicsAdapter(int32_t renderer)
{
    m_AdapterNotChosen = 0;
    void* adapter = m_Descriptor.getGraphicsAdapter != nullptr ? m_Descriptor.getGraphicsAdapter(renderer) : nullptr;
    // Remembered for the warning in StartRendering, since no adapter was picked for the headset.
    if (adapter == nullptr)
        m_AdapterNotChosen = 1;
    return adapter;
}

bool VRDevice::DisablesVSync()
{
    // Vertical sync stays with the player while the headset asks for a pause, even if the back end
    // normally takes it over.
    return IsActive() && !ShouldPause() && m_Backend.disablesVSync != 0;
}

// Only switches the eyes off; unlike the pause path in UpdatePauseState it keeps their textures.
void VRDevice::DisableEyeRendering(bool clear)
{
    if (clear)
        ClearCurrentTarget();
    m_EyeRenderingEnabled = 0;
}

bool VRDevice::HaveAudioDevicesChanged() const
{
    // Both getters are needed for the check; a back end with just one has its device applied only
    // by Initialize. A getter that returns null counts as unchanged.
    if (m_Descriptor.getAudioOutputDeviceId == nullptr || m_Descriptor.getAudioInputDeviceId == nullptr)
        return false;
    const uint8_t(*output)[16] = m_Descriptor.getAudioOutputDeviceId();
    const uint8_t(*input)[16] = m_Descriptor.getAudioInputDeviceId();
    return (output != nullptr && std::memcmp(*output, m_AudioOutputId, 16) != 0) || (input != nullptr && std::memcmp(*input, m_AudioInputId, 16) != 0);
}

bool VRDevice::ShowCompositorSplash(void* texture, const VRFloat3& position, const VRFloat3& scale)
{
    return IsActive() && m_Backend.showCompositorSplash != nullptr && m_Backend.showCompositorSplash(texture, &position, &scale);
}

void VRDevice::HideCompositorSplash()
{
    if (IsActive() && m_Backend.hideCompositorSplash != nullptr)
        m_Backend.hideCompositorSplash();
}

int32_t VRDevice::GetTrackingSpaceType() const
{
    return m_Backend.getTrackingSpaceType != nullptr ? m_Backend.getTrackingSpaceType() : 0;
}

bool VRDevice::SetTrackingSpaceType(int32_t type)
{
    return m_Backend.setTrackingSpaceType != nullptr && m_Backend.setTrackingSpaceType(type);
}

bool VRDevice::TryGetBoundaryDimensions(VRFloat3* out, int32_t kind)
{
    return out != nullptr && m_Backend.tryGetBoundaryDimensions != nullptr && m_Backend.tryGetBoundaryDimensions(out, kind);
}

bool VRDevice::TryGetBoundaryGeometry(void* points, int32_t kind)
{
    // The back end's entry takes the kind first and the points second, the reverse of this method.
    return points != nullptr && m_Backend.tryGetBoundaryGeometry != nullptr && m_Backend.tryGetBoundaryGeometry(kind, points);
}

bool VRDevice::GetBoundaryVisible() const
{
    return m_Backend.getBoundaryVisible != nullptr && m_Backend.getBoundaryVisible();
}

void VRDevice::SetBoundaryVisible(bool visible)
{
    if (m_Backend.setBoundaryVisible != nullptr)
        m_Backend.setBoundaryVisible(visible ? 1 : 0);
}

bool VRDevice::GetBoundaryConfigured() const
{
    return m_Backend.getBoundaryConfigured != nullptr && m_Backend.getBoundaryConfigured();
}

Vector3f VRDevice::GetNodeLocalPosition(int32_t node) const
{
    // Tracking exists only between Initialize and Shutdown; outside that time nodes sit at the
    // origin, and their rotation is the identity.
    return m_Tracking != nullptr ? m_Tracking->GetNodeLocalPosition(node, 0) : Vector3f::zero;
}

Quaternionf VRDevice::GetNodeLocalRotation(int32_t node) const
{
    return m_Tracking != nullptr ? m_Tracking->GetNodeLocalRotation(node, 0) : Quaternionf::identity;
}

bool VRDevice::GetDisablePositionalTracking() const
{
    return m_Tracking != nullptr && m_Tracking->GetDisablePositionalTracking();
}

void VRDevice::SetDisablePositionalTracking(bool disable)
{
    if (m_Tracking != nullptr)
        m_Tracking->SetDisablePositionalTracking(disable);
}

// Passed on whether or not the device is active, unlike CallAuxiliaryEntryB.
void VRDevice::CallAuxiliaryEntryA(void* argument)
{
    if (m_Backend.auxiliaryEntryA != nullptr)
        m_Backend.auxiliaryEntryA(argument);
}

void VRDevice::CallAuxiliaryEntryB()
{
    if (IsActive() && m_Backend.auxiliaryEntryB != nullptr)
        m_Backend.auxiliaryEntryB();
}
