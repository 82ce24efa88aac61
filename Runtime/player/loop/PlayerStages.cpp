#include "Runtime/player/loop/PlayerStages_local.h"

#include "Runtime/player/PlayerRender.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/input/InputEventQueue.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/player/loop/PlayerFrame.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/BuildSettings.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceOptions.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/renderers/RendererNodeTable.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/shaders/ShaderPendingWork.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/CustomRenderTextureManager.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/utilities/CommandLine.h"

// The stages the player fills in PlayerLoopTable. A stage whose work belongs to an
// optional system reaches it through a getter that answers null while the system is
// absent, and then does nothing.
namespace
{
// Rows of the core assembly's method table that the stages call.
constexpr int32_t kCoreMethodInvokeOnBeforeRender = 5;
constexpr int32_t kCoreMethodDoSendMouseEvents = 139;
constexpr int32_t kCoreMethodExecuteTasks = 156;

// The run masks of the delayed calls that the stages run.
constexpr int32_t kRunMaskFixedStep = 1;
constexpr int32_t kRunMaskUpdate = 2;
constexpr int32_t kRunMaskBeforeFixedSteps = 4;
constexpr int32_t kRunMaskEndOfFrame = 32;

// A static managed method of the core assembly; nothing while the scripting runtime
// has no table or the assembly lacks the method. Exceptions are logged.
void CallCoreMethod(int32_t row)
{
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    if (table == nullptr || table->Method(row) == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(table->Method(row));
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
}

void CallCoreMethodWithInt(int32_t row, int32_t argument)
{
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    if (table == nullptr || table->Method(row) == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(table->Method(row));
    call.AddInt(argument);
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
}

inline void CallEntry(int32_t entry)
{
    if (PlayerLoopFunction function = PlayerLoopTable[entry])
        function();
}

inline void RunDelayedCalls(int32_t mask)
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->Update(mask);
}

inline void UpdateBehaviours(BehaviourUpdateList* list)
{
    if (list != nullptr)
        list->Update();
}

// Entry 0: waits for the frame's turn, then advances the clocks.
void UpdateFramePacingAndTime()
{
    // The renderers' frame: their previous-frame matrices follow it.
    if (RendererUpdateManager* renderers = GetRendererUpdateManagerPtr())
        renderers->IncrementFrame();
    // A cluster node that may start its frame neither as server nor as client skips
    // the pacing and the clock update: the cluster's frames stay together.
    if (ClusterRendererModuleInterface* cluster = GetClusterRendererModule())
    {
        if (!cluster->IsReadyAsServer() && !cluster->IsReadyAsClient())
            return;
    }
    const FramePacingInputs inputs = GatherFramePacingInputs();
    const float target = ComputeTargetFrameRate(inputs);
    const float wait = ComputeFrameWaitRate(inputs, target);
    TimeManager* time = GetTimeManagerPtr();
    if (time != nullptr && wait > 0.0f)
        time->WaitForTargetFrameRate(wait);
    if (CameraManager* cameras = GetCameraManagerPtr(); cameras != nullptr && cameras->NeedsCameraUpdate())
    {
        IncrementRenderedFrameCount();
        cameras->UpdateCameras();
    }
    if (time == nullptr)
        return;
    time->Update();
    PlayerStages::SyncFrameClocks(*time);
}

void ApplyUploadQualitySettings()
{
    if (AsyncUploadManager* uploads = GetAsyncUploadManagerPtr())
        uploads->ApplyQualitySettings();
}

void UpdateRendererRegistry()
{
    if (!IsGraphicsEnabled())
        return;
    if (RendererRegistry* registry = GetRendererRegistryPtr())
        registry->UpdateBeforeRender();
}

void ClearRendererRegistry()
{
    if (RendererRegistry* registry = GetRendererRegistryPtr())
    {
        registry->Clear();
        registry->EndFrameVisibility();
    }
}

void UpdateNetworkManager()
{
    if (!IsWorldPlayingThisFrame())
        return;
    if (NetworkManager* network = GetNetworkManagerPtr())
        network->NetworkUpdate();
}

void UpdateMasterServer()
{
    if (!IsWorldPlayingThisFrame())
        return;
    if (MasterServerInterface* masterServer = GetMasterServerInterfacePtr())
        masterServer->NetworkUpdate();
}

void UpdateCustomRenderTextures()
{
    if (!IsGraphicsEnabled() || !IsGfxDevice() || !GetGfxDevice()->IsValidState())
        return;
    if (CustomRenderTextureManager* manager = GetCustomRenderTextureManagerPtr())
        manager->Update(0);
}

// Nothing is drawn in batch mode, so what the cameras kept for the frame goes here.
void ClearIntermediateRenderersInBatchMode()
{
    if (!IsGraphicsEnabled() || !IsBatchMode())
        return;
    if (CameraManager* cameras = GetCameraManagerPtr())
        cameras->ClearIntermediateRenderers();
}

void EmptyStage()
{
}

// Entry 95: the frame is drawn and presented at the start of the next one.
void RenderStage()
{
    if (IsGraphicsEnabled() && !IsBatchMode())
        PlayerRender(false);
}

void ExecuteMainThreadJobs()
{
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        queue->ExecuteMainThreadJobs();
}

void UpdatePreloading()
{
    if (PreloadQueue* queue = GetPreloadQueuePtr())
        queue->IntegrateQueuedOperations();
}

// Temporary render textures unused for 15 frames are destroyed.
void RenderBufferMaintenance()
{
    if (RenderBufferManager* buffers = GetRenderBufferManagerPtr())
        buffers->GarbageCollect(15);
    CallEntry(kPlayerLoopHookTextRendering);
}

void DelayedCallsBeforeFixedSteps()
{
    RunDelayedCalls(kRunMaskBeforeFixedSteps);
}

void FixedUpdateBehaviours()
{
    if (IsWorldPlayingThisFrame())
        UpdateBehaviours(GetFixedUpdateBehaviourManager());
}

void DelayedCallsFixedStep()
{
    if (IsWorldPlayingThisFrame())
        RunDelayedCalls(kRunMaskFixedStep);
}

void ExecuteSynchronizationContextTasks()
{
    CallCoreMethod(kCoreMethodExecuteTasks);
}

void SendMouseEvents()
{
    if (!IsWorldPlayingThisFrame())
        return;
    const BuildSettings* settings = GetBuildSettingsPtr();
    if (settings != nullptr && settings->usesOnMouseEvents)
        CallCoreMethodWithInt(kCoreMethodDoSendMouseEvents, 1);
}

void UpdateBehavioursStage()
{
    UpdateBehaviours(GetUpdateBehaviourManager());
}

void DelayedCallsUpdate()
{
    RunDelayedCalls(kRunMaskUpdate);
}

void LateUpdateBehaviours()
{
    UpdateBehaviours(GetLateUpdateBehaviourManager());
}

void BeforeRenderHooks()
{
    CallEntry(kPlayerLoopHookXRBeforeRender);
    CallEntry(127);
    CallEntry(kPlayerLoopHookNativeInput);
    CallEntry(kPlayerLoopHookBeforeRender);
}

void InvokeOnBeforeRender()
{
    CallCoreMethod(kCoreMethodInvokeOnBeforeRender);
}

void CanvasBeforeRenderingHooks()
{
    RunCanvasHooksBeforeRender();
}

void ProcessSubstanceQueue()
{
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->ProcessQueue(0);
}

void PrepareSceneForRenderingStage()
{
    PrepareSceneForRendering();
}

void CanvasAfterUpdateHooks()
{
    RunCanvasHooksAfterRender();
}

void EndOfFrameDelayedCalls()
{
    if (!IsGraphicsEnabled())
        return;
    RunDelayedCalls(kRunMaskEndOfFrame);
    CallEntry(kPlayerLoopHookXREndOfFrame);
}

void XRAfterRenderHook()
{
    if (IsGraphicsEnabled())
        CallEntry(kPlayerLoopHookXRAfterRender);
}

void MemoryFrameMaintenance()
{
    GetMemoryManager().FrameMaintenance(false);
}

void UpdateAllRectTransforms()
{
    RectTransform::UpdateAllRectTransforms();
}

// A cursor hidden in windowed mode is hidden only while the mouse is over the window.
void UpdateCursorInWindow()
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (IsBatchMode() || screen == nullptr)
        return;
    screen->UpdateCursorInsideWindow();
}

void ProcessInputStage()
{
    if (!IsWorldPlayingThisFrame())
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->ProcessInput();
}

// Whether a text field had keyboard input at entry 54, for entry 106.
bool s_TextFieldInputBeforeRender = false;

void RememberTextFieldInput()
{
    const InputManager* input = GetInputManagerPtr();
    s_TextFieldInputBeforeRender = input != nullptr && input->GetTextFieldInput();
}

// A text field that gained the keyboard during the frame starts from still axes.
void ResetAxesForNewTextFieldInput()
{
    InputManager* input = GetInputManagerPtr();
    if (input != nullptr && input->GetTextFieldInput() && !s_TextFieldInputBeforeRender)
        input->ResetInputAxes();
}

void ApplyRequestedResolution()
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->ApplyRequestedResolution();
}

void InputEndFrame()
{
    if (InputManager* input = GetInputManagerPtr())
        input->InputEndFrame();
}

void ClearInputEventQueue()
{
    GetInputEventQueue().Clear();
}
} // namespace

void RegisterPlayerLoopStages()
{
    PlayerLoopFunction* table = PlayerLoopTable;
    table[0] = UpdateFramePacingAndTime;
    table[1] = ApplyUploadQualitySettings;
    table[8] = EmptyStage;
    table[12] = ExecuteMainThreadJobs;
    table[13] = UpdateCursorInWindow;
    table[15] = EmptyStage;
    table[16] = PlayerStages::EarlyPresent;
    table[17] = PlayerStages::ResetFrameStatsUnthreaded;
    table[20] = UpdatePreloading;
    table[21] = UpdateRendererRegistry;
    table[22] = RenderBufferMaintenance;
    table[25] = ProcessInputStage;
    table[28] = DelayedCallsBeforeFixedSteps;
    table[38] = EmptyStage;
    table[41] = FixedUpdateBehaviours;
    table[48] = DelayedCallsFixedStep;
    table[49] = ExecuteSynchronizationContextTasks;
    table[54] = RememberTextFieldInput;
    table[56] = SendMouseEvents;
    table[61] = UpdateBehavioursStage;
    table[63] = DelayedCallsUpdate;
    table[69] = UpdateNetworkManager;
    table[70] = UpdateMasterServer;
    table[74] = LateUpdateBehaviours;
    table[75] = BeforeRenderHooks;
    table[77] = CanvasBeforeRenderingHooks;
    table[82] = DelayedCallsUpdate;
    table[85] = ProcessSubstanceQueue;
    table[86] = UpdateCustomRenderTextures;
    table[87] = PrepareSceneForRenderingStage;
    table[94] = CanvasAfterUpdateHooks;
    table[kPlayerLoopRender] = RenderStage;
    table[96] = ClearIntermediateRenderersInBatchMode;
    table[97] = EndOfFrameDelayedCalls;
    table[99] = PlayerStages::LatePresent;
    table[100] = ClearRendererRegistry;
    table[102] = ApplyRequestedResolution;
    table[103] = InputEndFrame;
    table[104] = ClearInputEventQueue;
    table[105] = ProcessPendingShaderWork;
    table[106] = ResetAxesForNewTextFieldInput;
    table[109] = MemoryFrameMaintenance;
    table[111] = PlayerStages::ResetFrameStatsThreaded;
    table[112] = XRAfterRenderHook;
    // Objects other threads handed over for release on the main thread.
    table[115] = ProcessDeferredDeletes;
    table[kPlayerLoopHookBeforeRender] = InvokeOnBeforeRender;
    // The device's frame step and the transform change dispatch sit below the
    // player-loop table (their areas may not include it): the player fills their
    // entries for them.
    table[kPlayerLoopGfxDeviceUpdate] = GfxDeviceUpdateStage;
    table[kPlayerLoopTransformChanges] = UpdateAllRectTransforms;
    // Performance reporting measures its frames against the pacing's own target.
    SetEffectiveTargetFrameRateFunction(ComputeEffectiveTargetFrameRate);
}
