#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/ImmediateMode.h"
#include "Runtime/GfxDevice/Instancing.h"
#include "Runtime/objects/ExecutionOrderTable.h"
#include "Runtime/Mono/ManagedAttributeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/player/MainLoop.h"
#include "Runtime/player/PlayerInitialization.h"
#include "Runtime/player/PlayerRender.h"
#include "Runtime/profiler/Profiler.h"
#include "Runtime/profiler/ProfilerGraphicsServices.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/player/tests/PlayerTestSupport.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/Shader.h"
#include "Runtime/shaders/ShaderGlobalProperties.h"
#include "Runtime/shaders/ShaderGlobals.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/loop/TextRenderingModuleInterface.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "platform/linux/input/EventPump.h"
#include "platform/linux/window/ScreenManagerLinux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <unistd.h>

namespace
{
int s_StartCount = 0;
int s_CleanupAsked = 0;
int s_Frames = 0;
int s_Refusals = 0;

void CountStart(void*)
{
    ++s_StartCount;
}

void NoEvents()
{
}

void CountFrame()
{
    ++s_Frames;
}

// Stands for PlayerCleanup: refuses the first s_Refusals quits (clearing both flags,
// as a cancelled quit does), then agrees.
bool AnswerCleanup(bool)
{
    ++s_CleanupAsked;
    if (s_Refusals > 0)
    {
        --s_Refusals;
        GetInputManagerPtr()->CancelQuit();
        return false;
    }
    return true;
}

// Asks for the quit from the second frame on.
void QuitFromTheSecondFrame()
{
    if (++s_Frames >= 2)
        RequestApplicationQuit();
}

class MainLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = NewPlayerTestObject<InputManager>();
        GetManagerContext().SetManager(kManagerInputManager, input);
        s_CleanupAsked = 0;
        s_Frames = 0;
        s_Refusals = 0;
    }
    void TearDown() override
    {
        GetManagerContext().SetManager(kManagerInputManager, nullptr);
        DeleteObject(input);
    }
    InputManager* input = nullptr;
};
} // namespace

TEST_F(MainLoopTest, AQuitPendingBeforeTheFirstIterationStillAsksForTheCleanup)
{
    // For example a script that quit while the first scene loaded synchronously.
    input->RequestQuit();
    MainLoopState state;
    const MainLoopHooks hooks = {NoEvents, CountFrame, AnswerCleanup};
    RunMainLoop(hooks, state);
    EXPECT_EQ(1, s_CleanupAsked);
}

TEST_F(MainLoopTest, ARefusedQuitKeepsTheLoopGoingUntilTheNextRequest)
{
    s_Refusals = 1;
    input->RequestQuit();
    MainLoopState state;
    const MainLoopHooks hooks = {NoEvents, QuitFromTheSecondFrame, AnswerCleanup};
    RunMainLoop(hooks, state);
    EXPECT_EQ(2, s_CleanupAsked);
    EXPECT_EQ(2, s_Frames);
    EXPECT_TRUE(input->m_QuitRequested);
    EXPECT_TRUE(input->m_ShouldQuit);
}

TEST_F(MainLoopTest, FramesPlayUntilAQuitIsAccepted)
{
    MainLoopState state;
    const MainLoopHooks hooks = {NoEvents, QuitFromTheSecondFrame, AnswerCleanup};
    EXPECT_EQ(2, RunMainLoop(hooks, state));
    EXPECT_EQ(1, s_CleanupAsked);
}

// The start-up and shut-down of the whole process run in a child each, since they
// take down what the other tests stand on. Each child's status tells its result.
namespace
{
int RuntimeStartsOnce()
{
    static RegisterRuntimeInitializeAndCleanup s_Counter(CountStart, nullptr);
    RuntimeInitialize();
    RuntimeInitialize();
    const bool once = s_StartCount == 1 && IsRuntimeInitialized();
    RuntimeCleanup();
    RuntimeCleanup();
    return once && !IsRuntimeInitialized() ? 0 : 1;
}

int GraphicsStartPrintsTheVersionOnce()
{
    int versions = 0;
    bool started = true;
    // The null device: no window or GL context is needed to start the graphics side.
    ForcedGfxRenderer = kGfxRendererNull;
    GraphicsSettings* graphics = NewPlayerTestObject<GraphicsSettings>();
    GetManagerContext().SetManager(kManagerGraphicsSettings, graphics);
    const uint32_t beforeFirstScene = GetGlobalCallbacks().beforeFirstSceneLoad.GetCount();
    {
        PlayerLogCapture log;
        started = InitializeEngineGraphics(true) && InitializeEngineGraphics(true);
        const std::string line = "Initialize engine version: ";
        for (size_t at = log.Text().find(line); at != std::string::npos; at = log.Text().find(line, at + 1))
            ++versions;
    }
    // With graphics settings, one before-first-scene callback lets them apply themselves.
    const bool applied = GetGlobalCallbacks().beforeFirstSceneLoad.GetCount() == beforeFirstScene + 1;
    return started && versions == 1 && applied && IsGraphicsInitialized() ? 0 : 1;
}

// Once the graphics side is up, the profiler decides its GPU samples from the device's
// timer-query support, the threading mode and the player loop's playing flag.
int GraphicsStartGivesTheProfilerItsGPUSources()
{
    ForcedGfxRenderer = kGfxRendererNull;
    if (!InitializeEngineGraphics(true))
        return 1;
    CreateProfiler();
    Profiler* profiler = GetProfiler();
    profiler->SetGPUProfiling(true);
    profiler->SetEnabled(true);
    const GfxThreadingMode mode = GetGfxThreadingMode();
    const struct
    {
        bool timerQueries;
        GfxThreadingMode mode;
        bool playing;
        bool sampling;
    } cases[] = {
        {true, kGfxThreadingDirect, true, true},
        {false, kGfxThreadingDirect, true, false},
        {true, kGfxThreadingLegacyJobs, true, false},
        {true, kGfxThreadingNativeJobs, true, false},
        {true, kGfxThreadingThreaded, false, false},
    };
    int failures = 0;
    for (const auto& c : cases)
    {
        GetGraphicsCaps().hasGPUTimerQueries = c.timerQueries;
        SetGfxThreadingMode(c.mode);
        SetWorldPlayingThisFrame(c.playing);
        profiler->NewFrame();
        failures += profiler->IsGPUSamplingThisFrame() != c.sampling;
    }
    profiler->ReleaseGPUResources();
    DestroyProfiler();
    SetGfxThreadingMode(mode);
    return failures == 0 ? 0 : 1;
}

// An XR device that is in use and paces the frames itself, or not.
class PacingXRDevice final : public VRDeviceModuleInterface
{
public:
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    bool IsDeviceActive() override { return true; }
    bool IsStereoEnabled() override { return false; }
    bool PacesPresentation() override { return paces; }

    bool paces = false;
};

// Before it reads GPU timer results the profiler asks the XR device whether it paces
// the frames itself (the read flags then are 1, else 3); without an XR device, no.
int GraphicsStartGivesTheProfilerTheXRDevicesPacing()
{
    ForcedGfxRenderer = kGfxRendererNull;
    if (!InitializeEngineGraphics(true))
        return 1;
    const ProfilerGraphicsServices* services = GetProfilerGraphicsServices();
    if (services == nullptr || services->xrDeviceWantsProfilerReadFlags == nullptr)
        return 2;
    int failures = services->xrDeviceWantsProfilerReadFlags() ? 1 : 0;
    PacingXRDevice xr;
    SetVRDeviceModule(&xr);
    for (bool paces : {true, false, true})
    {
        xr.paces = paces;
        failures += services->xrDeviceWantsProfilerReadFlags() != paces;
    }
    SetVRDeviceModule(nullptr);
    failures += services->xrDeviceWantsProfilerReadFlags() ? 1 : 0;
    return failures == 0 ? 0 : 3;
}

// The graphics start runs the one-time set-up of the shader globals: a global maximum
// LOD a script sets afterwards stays when the first shader is made (here the built-in
// resources hold none), instead of being reset then.
int GraphicsStartSetsUpTheShaderGlobals()
{
    ForcedGfxRenderer = kGfxRendererNull;
    // As at start-up: nothing has set the globals up yet.
    RearmGlobalMaximumShaderLOD();
    SetGlobalMaximumShaderLODValue(123);
    if (!InitializeEngineGraphics(true))
        return 1;
    if (GetGlobalMaximumShaderLOD() != 2147483647)
        return 2;
    Shader::SetGlobalMaximumLOD(300);
    Shader* shader = NewPlayerTestObject<Shader>();
    const int32_t lod = GetGlobalMaximumShaderLOD();
    DeleteObject(shader);
    return lod == 300 ? 0 : 3;
}

// The engine start clears the input system's mouse state and makes the platform's
// screen manager (without a window), which the engine clean-up destroys again.
int EngineStartStartsTheInputSystem()
{
    GetLinuxInputState().m_LastMousePosition = Vector2f(3, 4);
    SetScreenManager(nullptr);
    const bool started = InitializeEngine();
    const bool inputCleared = GetLinuxInputState().m_LastMousePosition == Vector2f();
    const ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();
    const bool screenMade = screen != nullptr && screen->GetWindow() == nullptr;
    CleanupEngine();
    return started && inputCleared && screenMade && GetScreenManagerPtr() == nullptr ? 0 : 1;
}

// The statics the engine makes for its subsystems, each at its step: the pool of
// temporary render textures before the modules start, the device's statics with the
// graphics, the pool's release and the shader properties before the objects are
// deleted, the device's statics after them.
class CountingPool final : public RenderBufferManager
{
public:
    void GarbageCollect(int32_t) override {}
    void ReleaseAll() override { ++releases; }
    int releases = 0;
};
CountingPool s_Pool;
bool s_PoolBeforeModules = false;
bool s_StaticsWithGraphics = false;
int s_ReleasesWhenCleanupStarts = -1;
int s_ReleasesAfterFirstSweep = -1;
bool s_PropertiesGoneBeforeSweeps = false;
bool s_StaticsOutliveObjects = false;
bool s_MessagesGoneBeforeModules = false;

// Counts the registry's clears.
class CountingRendererRegistry final : public RendererRegistry
{
public:
    void UpdateBeforeRender() override {}
    void Clear() override { ++clears; }
    int clears = 0;
};

bool GraphicsStaticsLive()
{
    return IsImmediateModeInitialized() && IsMaterialSystemInitialized() && AreVertexFormatsInitialized() && IsErrorShaderLoaded();
}

// The scripting statics (a type's execution order set after the start stands for them)
// outlive the objects.
bool ScriptingStaticsLive()
{
    return GetExecutionOrderTable().GetTypeExecutionOrder(&GameObject::s_TypeRecord) == 5;
}

// The message table is built once the classes' handlers exist, and emptied after the
// objects are gone.
bool MessagesBuilt()
{
    const MessageDispatchTable& table = GetMessageHandler();
    return table.root != nullptr && table.classCount > 0 && !table.supportBits.empty();
}

void NoteModuleCleanup()
{
    s_MessagesGoneBeforeModules =
        GetMessageHandler().root == nullptr && GetMessageHandler().classCount == 0 && !ScriptingStaticsLive();
}

void NoteModuleStart()
{
    s_PoolBeforeModules = GetRenderBufferManagerPtr() != nullptr;
}

void NoteGraphicsStart()
{
    s_StaticsWithGraphics = GraphicsStaticsLive() && IsInstancingInitialized() && MessagesBuilt();
}

void NoteCleanupStart()
{
    s_ReleasesWhenCleanupStarts = s_Pool.releases;
}

void NoteFirstSweep()
{
    s_ReleasesAfterFirstSweep = s_Pool.releases;
    int32_t texture = 0;
    int32_t dimension = 0;
    s_PropertiesGoneBeforeSweeps = !GetGlobalTextureProperty(FastPropertyName("_QuarnStepTexture"), texture, dimension);
}

void NoteObjectsGone()
{
    s_StaticsOutliveObjects = GraphicsStaticsLive() && GetRenderBufferManagerPtr() == &s_Pool && MessagesBuilt() && ScriptingStaticsLive();
}

int EngineStaticsInOrder()
{
    ForcedGfxRenderer = kGfxRendererNull;
    SetScreenManager(nullptr);
    GetEngineModuleCallbacks()->initialize.Register(NoteModuleStart);
    GetEngineModuleCallbacks()->cleanup.Register(NoteModuleCleanup);
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.engineGraphicsInitialized.Register(NoteGraphicsStart);
    callbacks.engineCleanupStarted.Register(NoteCleanupStart);
    callbacks.engineObjectsDestroyed.Register(NoteFirstSweep);
    callbacks.engineCleanupFinished.Register(NoteObjectsGone);
    if (!InitializeEngine() || MessagesBuilt() || !InitializeEngineGraphics(true))
        return 1;
    GetExecutionOrderTable().SetTypeOrder(&GameObject::s_TypeRecord, ExecutionOrderTable::kNoLoadGroup, 5);
    // Objects destroyed by a scene's unloading make the renderer registry forget what
    // it gathered.
    CountingRendererRegistry registry;
    SetRendererRegistry(&registry);
    callbacks.objectsUnloaded.Invoke();
    // The engine's own pool stands in the slot; the counting one takes its place.
    SetRenderBufferManager(&s_Pool);
    SetGlobalTextureProperty(FastPropertyName("_QuarnStepTexture"), 7, 2);
    CleanupEngine();
    const bool started = s_PoolBeforeModules && s_StaticsWithGraphics;
    const bool released = s_ReleasesWhenCleanupStarts == 0 && s_ReleasesAfterFirstSweep == 1 && s_PropertiesGoneBeforeSweeps;
    const bool freed = s_StaticsOutliveObjects && !GraphicsStaticsLive() && GetRenderBufferManagerPtr() == nullptr &&
        s_MessagesGoneBeforeModules && !IsErrorShaderLoaded();
    // The engine started again keeps one clear per unloading.
    const bool restarted = InitializeEngine() && InitializeEngineGraphics(true) && MessagesBuilt();
    callbacks.objectsUnloaded.Invoke();
    SetRendererRegistry(nullptr);
    return started && released && freed && restarted && s_Pool.releases == 1 && registry.clears == 2 ? 0 : 1;
}

bool s_KeptSurvivedTheFirstSweep = false;
bool s_PlainWentFirst = false;
bool s_ManagersWaited = false;
bool s_RuntimeRootsWentBeforeTheSweeps = false;
int32_t s_RuntimeRoots[2] = {};
int32_t s_StoredKept = 0;
int32_t s_Behaviour = 0;
bool s_BehaviourCleanedUpBeforeTheSweeps = false;

void AfterFirstSweep()
{
    s_PlainWentFirst = RecordingObject::Destroyed() == std::vector<int32_t>{-1};
    s_ManagersWaited = RecordingManager::Destroyed().empty();
    s_KeptSurvivedTheFirstSweep = s_PlainWentFirst;
    // A script component of a stored scene outlives the first sweep with hide flags 4;
    // its script was cleaned up before any sweep.
    const Object* behaviour = FindInstanceIDInTable(s_Behaviour);
    s_BehaviourCleanedUpBeforeTheSweeps =
        behaviour != nullptr && static_cast<const MonoBehaviour*>(behaviour)->IsScriptInstanceCleanedUp();
    // Run-time roots are destroyed before the sweeps whatever their hide flags; a
    // game object read from a file with hide flags 4 is left to the second sweep.
    s_RuntimeRootsWentBeforeTheSweeps = FindInstanceIDInTable(s_RuntimeRoots[0]) == nullptr &&
        FindInstanceIDInTable(s_RuntimeRoots[1]) == nullptr && FindInstanceIDInTable(s_StoredKept) != nullptr;
}

GameObject* MakeGameObject(uint32_t hideFlags, bool withTransform)
{
    GameObject* gameObject = NewPlayerTestObject<GameObject>();
    gameObject->SetHideFlags(hideFlags);
    if (withTransform)
        gameObject->AddComponentAtEnd(NewPlayerTestObject<Transform>());
    return gameObject;
}

int ShutdownOrder()
{
    GameManagerTable& table = GetManagerContext();
    const int32_t slots[] = {0, 3, 27, 10};
    for (int32_t slot : slots)
    {
        RecordingManager* manager = NewPlayerTestObject<RecordingManager>();
        manager->mark = slot;
        table.SetManager(slot, manager);
    }
    RecordingObject* kept = NewPlayerTestObject<RecordingObject>();
    kept->mark = -4;
    kept->SetHideFlags(4);
    RecordingObject* plain = NewPlayerTestObject<RecordingObject>();
    plain->mark = -1;
    s_RuntimeRoots[0] = MakeGameObject(4, true)->GetInstanceID();
    s_RuntimeRoots[1] = MakeGameObject(0, false)->GetInstanceID();
    GameObject* stored = MakeGameObject(4, false);
    stored->SetIsPersistent(true);
    s_StoredKept = stored->GetInstanceID();
    MonoBehaviour* behaviour = NewPlayerTestObject<MonoBehaviour>();
    behaviour->SetHideFlags(4);
    behaviour->SetIsPersistent(true);
    s_Behaviour = behaviour->GetInstanceID();
    GetGlobalCallbacks().engineObjectsDestroyed.Register(AfterFirstSweep);
    CleanupAllObjects();
    const std::vector<int32_t> objects{-1, -4};
    // Slots 27 down to 1, then the player settings' slot 0 in the last sweep.
    const std::vector<int32_t> managers{27, 10, 3, 0};
    const bool sweeps = s_PlainWentFirst && s_ManagersWaited && s_KeptSurvivedTheFirstSweep && s_RuntimeRootsWentBeforeTheSweeps &&
        s_BehaviourCleanedUpBeforeTheSweeps && FindInstanceIDInTable(s_Behaviour) == nullptr;
    return sweeps && RecordingObject::Destroyed() == objects && RecordingManager::Destroyed() == managers ? 0 : 1;
}
} // namespace

namespace
{
// A background job that waits for its own queue to be told to stop, then notes how the
// main queue stands at that moment.
int s_MainQuitModeWhenBackgroundStops = -1;

void NoteMainQueueWhenBackgroundStops(void*)
{
    const JobQueue& background = GetBackgroundJobQueue()->GetQueue();
    while (background.GetQuitMode() == JobQueue::kQuitNone)
        __builtin_ia32_pause();
    s_MainQuitModeWhenBackgroundStops = GetJobQueue().GetQuitMode();
}

// The quit stops the main queue at once and only then lets the background queue
// finish its work, before the job system is destroyed.
int QuitStopsTheJobQueuesBeforeDestroyingThem()
{
    CreateJobSystem();
    GetBackgroundJobQueue()->ScheduleJob(NoteMainQueueWhenBackgroundStops, nullptr);
    const bool quit = PlayerCleanup(true);
    return quit && s_MainQuitModeWhenBackgroundStops == JobQueue::kQuitImmediately && !JobQueueExists() ? 0 : 1;
}
} // namespace

TEST(PlayerLifecycleDeathTest, TheQuitStopsTheJobQueuesBeforeDestroyingThem)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(QuitStopsTheJobQueuesBeforeDestroyingThem()), ::testing::ExitedWithCode(0), "");
}

TEST(PlayerLifecycleDeathTest, TheRuntimeStartsOnceAndCleansUpOnlyWhenStarted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(RuntimeStartsOnce()), ::testing::ExitedWithCode(0), "");
}

TEST(PlayerLifecycleDeathTest, TheGraphicsStartPrintsTheVersionOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(GraphicsStartPrintsTheVersionOnce()), ::testing::ExitedWithCode(0), "");
}

TEST(PlayerLifecycleDeathTest, TheGraphicsStartGivesTheProfilerItsGPUSources)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(GraphicsStartGivesTheProfilerItsGPUSources()), ::testing::ExitedWithCode(0), "");
}

TEST(PlayerLifecycleDeathTest, TheGraphicsStartGivesTheProfilerTheXRDevicesPacing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(GraphicsStartGivesTheProfilerTheXRDevicesPacing()), ::testing::ExitedWithCode(0), "");
}

TEST(PlayerLifecycleDeathTest, TheGraphicsStartSetsUpTheShaderGlobals)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(GraphicsStartSetsUpTheShaderGlobals()), ::testing::ExitedWithCode(0), "");
}

TEST(PlayerLifecycleDeathTest, TheEngineStartStartsTheInputSystem)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(EngineStartStartsTheInputSystem()), ::testing::ExitedWithCode(0), "");
}

namespace
{
// The manager that answers the scripts' component attributes (required components,
// one per GameObject, default execution order) lives from the engine's start to its
// clean-up; without it every such question answers nothing.
int EngineMakesAndFreesTheAttributeManager()
{
    SetScreenManager(nullptr);
    const bool noneBefore = GetManagedAttributeManager() == nullptr;
    const bool started = InitializeEngine();
    const bool made = GetManagedAttributeManager() != nullptr;
    CleanupEngine();
    return noneBefore && started && made && GetManagedAttributeManager() == nullptr ? 0 : 1;
}

// An accepted quit stops the loading queue and frees it.
int AcceptedQuitFreesThePreloadQueue()
{
    SetScreenManager(nullptr);
    if (!InitializeEngine())
        return 1;
    GetPreloadQueue();
    const bool made = GetPreloadQueuePtr() != nullptr;
    const bool quit = PlayerCleanup(true);
    return made && quit && GetPreloadQueuePtr() == nullptr ? 0 : 1;
}
} // namespace

namespace
{
// The engine clean-up waits for the device's pending jobs before it destroys the
// objects. The queue's one worker is kept busy, so the pending job runs only when a
// waiting thread takes it; the first clean-up callback sees whether it did.
std::atomic<bool> s_WorkerBusy{false};
std::atomic<bool> s_ReleaseWorker{false};
std::atomic<bool> s_PendingJobRan{false};
bool s_PendingJobRanBeforeTheObjects = false;

void OccupyWorker(void*)
{
    s_WorkerBusy = true;
    while (!s_ReleaseWorker)
        sched_yield();
}

void NotePendingJob(void*)
{
    s_PendingJobRan = true;
}

void ReleaseWorkerAtCleanupStart()
{
    s_PendingJobRanBeforeTheObjects = s_PendingJobRan;
    s_ReleaseWorker = true;
}

int CleanupWaitsForTheDevicesPendingJobs()
{
    SetJobQueueProcessorCountFunction([] { return 2; });
    SetScreenManager(nullptr);
    if (!InitializeEngine())
        return 1;
    ForcedGfxRenderer = kGfxRendererNull;
    if (!InitializeEngineGraphics(true))
        return 2;
    JobWaitHandle busy;
    ScheduleJob(busy, OccupyWorker, nullptr);
    while (!s_WorkerBusy)
        sched_yield();
    GetGfxDevice()->RegisterPendingJob(NotePendingJob, nullptr, JobWaitHandle());
    GetGlobalCallbacks().engineCleanupStarted.Register(ReleaseWorkerAtCleanupStart);
    CleanupEngine();
    s_ReleaseWorker = true;
    return s_PendingJobRanBeforeTheObjects ? 0 : 3;
}
} // namespace

TEST(PlayerLifecycleDeathTest, TheEngineCleanupWaitsForTheDevicesPendingJobsFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(CleanupWaitsForTheDevicesPendingJobs()), ::testing::ExitedWithCode(0), "");
}

TEST(PlayerLifecycleDeathTest, TheEngineMakesTheAttributeManagerAndItsCleanupFreesIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(EngineMakesAndFreesTheAttributeManager()), ::testing::ExitedWithCode(0), "");
}

namespace
{
// Once the engine runs, the game's folders (persistent data, temporary cache, the
// asset-bundle cache) are named after the company and product of its player
// settings, read when asked; without settings both names are empty.
int EngineNamesTheFoldersAfterThePlayerSettings()
{
    SetScreenManager(nullptr);
    if (!InitializeEngine())
        return 1;
    const bool emptyWithoutSettings = GetCompanyProductName(3) == "_";
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    GetManagerContext().SetManager(kManagerPlayerSettings, settings);
    settings->companyName = "A:B";
    settings->productName = "C.D";
    const bool named = GetCompanyProductName(3) == "A_B_C_D" && GetCompanyProductSubPath(3) == "A_B/C_D";
    settings->productName = "Other";
    const bool readWhenAsked = GetCompanyProductName(3) == "A_B_Other";
    GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
    DeleteObject(settings);
    CleanupEngine();
    return emptyWithoutSettings && named && readWhenAsked ? 0 : 1;
}
} // namespace

TEST(PlayerLifecycleDeathTest, TheEngineNamesTheGamesFoldersAfterThePlayerSettings)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(EngineNamesTheFoldersAfterThePlayerSettings()), ::testing::ExitedWithCode(0), "");
}

TEST(PlayerLifecycleDeathTest, AnAcceptedQuitFreesThePreloadQueue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(AcceptedQuitFreesThePreloadQueue()), ::testing::ExitedWithCode(0), "");
}

namespace
{
// Records the order of the text mesh flush and the render buffers' release.
std::vector<std::string> s_ShutdownSteps;

class FlushRecordingTextModule final : public TextRenderingModuleInterface
{
public:
    TextMeshGenerator* GetTextMeshGenerator(const UTF16String&, Font*, int32_t, int32_t, bool, bool, float, float, float, float, uint32_t,
        int32_t, int32_t) override
    {
        return nullptr;
    }
    Vector2f GetCursorPosition(TextMeshGenerator*, const Rectf&, int32_t) override { return Vector2f(0.0f, 0.0f); }
    int32_t GetCursorIndex(TextMeshGenerator*, const Rectf&, const Vector2f&) override { return 0; }
    void FlushTextMeshGenerators() override { s_ShutdownSteps.push_back("text flush"); }
    int32_t GetCharacterCountThatFits(Font*, const UTF16String&, int32_t, int32_t, float) override { return 0; }
};

class ReleaseRecordingPool final : public RenderBufferManager
{
public:
    void ReleaseAll() override
    {
        s_ShutdownSteps.push_back("render buffers");
        RenderBufferManager::ReleaseAll();
    }
};

int TextMeshesFlushBeforeRenderBuffers()
{
    FlushRecordingTextModule text;
    ReleaseRecordingPool pool;
    SetTextRenderingModule(&text);
    SetRenderBufferManager(&pool);
    CleanupAllObjects();
    SetRenderBufferManager(nullptr);
    SetTextRenderingModule(nullptr);
    // Without the module the step is skipped.
    CleanupAllObjects();
    return s_ShutdownSteps == std::vector<std::string>{"text flush", "render buffers"} ? 0 : 1;
}
} // namespace

namespace
{
// An owner whose clean-up deletes an object the sweep listed after it.
int ASweepSkipsObjectsAnEarlierDeletionTook()
{
    RecordingObject* owner = NewPlayerTestObject<RecordingObject>();
    owner->mark = 1;
    RecordingObject* owned = NewPlayerTestObject<RecordingObject>();
    owned->mark = 2;
    owner->owned = owned->GetInstanceID();
    CleanupAllObjects();
    const std::vector<int32_t>& destroyed = RecordingObject::Destroyed();
    return destroyed.size() == 2 ? 0 : 1;
}
} // namespace

TEST(PlayerLifecycleDeathTest, ASweepSkipsObjectsAnEarlierDeletionTook)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(ASweepSkipsObjectsAnEarlierDeletionTook()), ::testing::ExitedWithCode(0), "");
}

TEST(PlayerLifecycleDeathTest, ShutdownFlushesTextMeshesBeforeTheRenderBuffers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(TextMeshesFlushBeforeRenderBuffers()), ::testing::ExitedWithCode(0), "");
}

TEST(PlayerLifecycleDeathTest, ShutdownDestroysObjectsThenManagersFromTheHighestSlot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(ShutdownOrder()), ::testing::ExitedWithCode(0), "");
}

TEST(PlayerLifecycleDeathTest, EngineStepsMakeAndFreeTheSubsystemStaticsInOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(EngineStaticsInOrder()), ::testing::ExitedWithCode(0), "");
}

namespace
{
// Every fence has passed; the frame is stepped in the render stage.
class PassedFenceDevice : public NullGfxDevice
{
public:
    bool HasGPUFencePassed(void*) override { return true; }
    void ReleaseGPUFenceObject(void*) override {}
};
} // namespace

// A rendered frame recycles the GPU fences its work passed: their versions rise and the
// records go back to the pool.
TEST(PlayerRenderTest, ARenderedFrameRecyclesThePassedGPUFences)
{
    GfxDevice* previous = GetGfxDevice();
    GfxDevice* previousReal = GetRealGfxDeviceUnchecked();
    QuarnDelete(CreateNullGfxDevice(), kMemGfxDevice);
    PassedFenceDevice device;
    ASSERT_TRUE(device.StepsFrameInRender());
    SetGfxDevice(&device);
    SetRealGfxDevice(&device);
    const bool ownPool = GetGPUFencePool() == nullptr;
    if (ownPool)
        CreateGPUFencePool();
    GPUFence* fence = GPUFencePool::CreateFence();
    ASSERT_NE(nullptr, fence);
    fence->deviceFence = &device;
    const int32_t version = fence->GetVersion();
    PlayerRender(false);
    EXPECT_EQ(version + 1, fence->GetVersion());
    EXPECT_EQ(0, fence->GetReferenceCount());
    if (ownPool)
        DestroyGPUFencePool();
    SetGfxDevice(previous);
    SetRealGfxDevice(previousReal);
}
