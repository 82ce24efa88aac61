#include "Runtime/player/loop/PlayerFrame.h"

#include "Runtime/player/loop/PlayerStages_local.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommandLine.h"

namespace
{
// The order of the calls. The entry numbers are fixed by the modules that fill
// them, so the call order differs from the numbering in a few places.
constexpr uint8_t kBeforeFixedSteps[] = {0, 1, 3, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 36, 28, 29, 30, 31, 32, 33, 34, 35, 37};
constexpr uint8_t kFixedStep[] = {38, 51, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50};
constexpr uint8_t kAfterFixedSteps[] = {52, 53, 54, 55, 60, 56, 57, 58, 59,
    // the update block
    61, 63, 62, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 80, 81, 82, 113, 76, 77, 78, 83, 84, 85, 86, 87, 88, 89, 90, 91,
    92, 79, 93, 94, 114,
    // rendering
    95,
    // the end of the frame
    96, 97, 98, 99, 100, 112, 102, 103, 115, 104, 105, 106, 107, 108, 109, 110, 111};

static_assert(sizeof(kBeforeFixedSteps) + sizeof(kFixedStep) + sizeof(kAfterFixedSteps) == 116 - 2,
    "every stage but entry 7 (unused) and entry 101 (a hook) is called once per pass");

template<size_t N>
inline void CallEntries(const uint8_t (&entries)[N])
{
    for (uint8_t entry : entries)
    {
        if (PlayerLoopFunction function = PlayerLoopTable[entry])
            function();
    }
}
} // namespace

void PlayerLoop()
{
    if (IsInsidePlayerLoop())
    {
        LogMessage("An abnormal situation has occurred: the PlayerLoop internal function has been called recursively. Please "
                   "contact Customer Support with a sample project so that we can reproduce the problem and troubleshoot it.",
            0, "", __LINE__, 0x1);
        return;
    }
    SetInsidePlayerLoop(true);
    SetWorldPlayingThisFrame(IsWorldPlaying());

    CallEntries(kBeforeFixedSteps);
    // The time manager bounds the number of steps (its maximum frame delta).
    if (TimeManager* time = GetTimeManagerPtr())
    {
        while (time->StepFixedTime())
        {
            PlayerStages::SyncFrameClocks(*time);
            CallEntries(kFixedStep);
        }
        PlayerStages::SyncFrameClocks(*time);
    }
    CallEntries(kAfterFixedSteps);

    SetInsidePlayerLoop(false);
}

bool IsGfxDeviceThreaded()
{
    // The modes in which the main device is a client whose commands a worker runs.
    const GfxThreadingMode mode = GetGfxThreadingMode();
    return mode == kGfxThreadingThreaded || mode == kGfxThreadingLegacyJobs;
}

namespace
{
// A threaded device, and one that asks for it (Vulkan), present in the late present
// stage and keep their statistics until the frame's end.
bool PresentsAtFrameEnd()
{
    return IsGfxDeviceThreaded() || (IsGfxDevice() && GetGfxDevice()->PresentsAtEndOfFrame());
}
} // namespace

void PresentFrame()
{
    // A device that presents its frames itself owns the present; one that mirrors its
    // eyes into the window leaves it to the player.
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule(); xr != nullptr && xr->HandlesPresent())
        return;
    PresentFrameToWindow();
}

void PresentFrameToWindow()
{
    if (GfxDevice* device = GetGfxDevice())
    {
        device->SetInvertProjectionMatrix(false);
        // A device rendering through an intermediate texture presents it by a blit
        // from the screen's back-buffer texture; the others present their display.
        ScreenManager* screen = GetScreenManagerPtr();
        if (GetGraphicsCaps().PresentsThroughBackBufferBlit() && screen != nullptr)
            device->PresentFrameWithBlitPass(screen->PrepareBackBufferBlit());
        else
            device->PresentFrame();
    }
    SetPresentAtNextFrameStart(false);
}

float ComputeTargetFrameRate(const FramePacingInputs& inputs)
{
    float rate;
    if (inputs.xrActive || !inputs.hasQualitySettings || inputs.vSyncCount <= 0)
        rate = float(inputs.scriptTargetFrameRate);
    else
        rate = float(inputs.refreshRate > 0 ? inputs.refreshRate : 60) / float(inputs.vSyncCount);
    if (rate <= 0.0f)
        return -1.0f;
    return rate > 1000.0f ? 1000.0f : rate;
}

float ComputeFrameWaitRate(const FramePacingInputs& inputs, float targetFrameRate)
{
    if (inputs.xrPresent)
        return inputs.xrActive ? -1.0f : targetFrameRate;
    const int32_t count = inputs.hasQualitySettings ? inputs.vSyncCount : 0;
    // With vertical sync the device's synchronisation paces the frame, unless it
    // cannot sync to that many steps.
    if (count > 0 && inputs.maxDeviceVSyncCount >= count)
        return -1.0f;
    return targetFrameRate < 0.0f ? 1000.0f : targetFrameRate;
}

FramePacingInputs GatherFramePacingInputs()
{
    FramePacingInputs inputs;
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule())
    {
        inputs.xrPresent = true;
        inputs.xrActive = xr->IsDeviceActive();
    }
    if (const QualitySettings* quality = GetQualitySettingsPtr())
    {
        inputs.hasQualitySettings = true;
        inputs.vSyncCount = quality->GetVSyncCount();
    }
    if (const ScreenManager* screen = GetScreenManagerPtr())
        inputs.refreshRate = screen->GetCurrentResolution().refreshRate;
    if (IsGfxDevice())
        inputs.maxDeviceVSyncCount = GetGraphicsCaps().maxSwapInterval;
    inputs.scriptTargetFrameRate = GetTargetFrameRate();
    return inputs;
}

float ComputeEffectiveTargetFrameRate()
{
    return ComputeTargetFrameRate(GatherFramePacingInputs());
}

void PlayerStages::SyncFrameClocks(const TimeManager& time)
{
    FrameClocks& clocks = GetFrameClocks();
    clocks.currentTime = time.GetActiveClock().m_Time;
    clocks.fixedTime = time.GetFixedClock().m_Time;
    clocks.frameTime = time.GetFrameClock().m_Time;
    clocks.frameCount = time.GetFrameCount();
}

// On a device that is not threaded (and does not present at the end of the frame) the
// frame rendered last time is presented at the start of the next frame, so that the
// main thread need not wait for the GPU.
void PlayerStages::EarlyPresent()
{
    if (!IsBatchMode() && IsGfxDevice() && !PresentsAtFrameEnd() && GetPresentAtNextFrameStart())
        PresentFrame();
}

void PlayerStages::LatePresent()
{
    if (!IsGraphicsEnabled() || IsBatchMode() || !IsGfxDevice())
        return;
    GfxDevice& device = *GetGfxDevice();
    if (device.IsInsideFrame())
        device.EndFrame();
    // A device that is not threaded presents only its very first frame here.
    if (PresentsAtFrameEnd() || IsFirstLatePresentPending())
        PresentFrame();
    SetFirstLatePresentPending(false);
}

// A threaded device keeps the statistics of the whole frame until its end. Each reset
// also ends the finished frame's interval and starts counting the next, so that the
// frame's draws are counted and their counts kept for the next frame's readers.
void PlayerStages::ResetFrameStatsUnthreaded()
{
    if (IsGfxDevice() && !PresentsAtFrameEnd())
        GetGfxDevice()->RestartFrameStats();
}

void PlayerStages::ResetFrameStatsThreaded()
{
    if (IsGfxDevice() && PresentsAtFrameEnd())
        GetGfxDevice()->RestartFrameStats();
}
