#include "Runtime/player/PlayerInitialization.h"
#include "Runtime/services/loop/ModuleServices.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateMode.h"
#include "Runtime/GfxDevice/Instancing.h"
#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/RendererNodeTable.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/CustomRenderTextureManager.h"
#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Object.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/plugins/NativePlugins.h"
#include "Runtime/services/DebuggerWait.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceOptions.h"
#include "Runtime/objects/ExecutionOrderTable.h"
#include "Runtime/Mono/ManagedAttributeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/player/loop/PlayerFrame.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/profiler/ProfilerGraphicsServices.h"
#include "Runtime/services/loop/TextRenderingModuleInterface.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/scenes/GlobalManagers.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/legacy-effects/Skybox.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/Shader.h"
#include "Runtime/shaders/ShaderGlobalProperties.h"
#include "Runtime/GfxDevice/FrameTimingManager.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/shaders/ShaderGlobals.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogOutput.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/BuildIdentity.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "platform/linux/input/EventPump.h"
#include "platform/linux/window/Cursors.h"
#include "platform/linux/window/ScreenManagerLinux.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
bool s_RuntimeInitialized = false;
bool s_GraphicsInitialized = false;
bool s_EngineInitialized = false;

// What the profiler asks of the graphics device and the player loop for its GPU
// samples; the device entries answer for the calling thread's device.
bool ProfilerHasTimerQuerySupport() { return GetGraphicsCaps().hasGPUTimerQueries; }
int32_t ProfilerThreadingMode() { return int32_t(GetGfxThreadingMode()); }
bool ProfilerHasDevice() { return GetGfxDevice() != nullptr; }
ProfilerTimerQuery* ProfilerCreateTimerQuery()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? reinterpret_cast<ProfilerTimerQuery*>(device->CreateTimerQuery()) : nullptr;
}
void ProfilerDeleteTimerQuery(ProfilerTimerQuery* query)
{
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteTimerQuery(reinterpret_cast<GfxTimerQuery*>(query));
}
void ProfilerBeginTimerQueries()
{
    if (GfxDevice* device = GetGfxDevice())
        device->BeginTimerQueries();
}
void ProfilerEndTimerQueries()
{
    if (GfxDevice* device = GetGfxDevice())
        device->EndTimerQueries();
}

// The GPU timer results are read with flags 1 while the XR device in use paces the
// frames itself, else with flags 3.
bool ProfilerXRDevicePacesFrames()
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    return xr != nullptr && xr->PacesPresentation();
}

// No device of the player makes timer queries, so none is measured or read.
const ProfilerGraphicsServices kProfilerGraphicsServices = {
    ProfilerHasTimerQuerySupport, ProfilerThreadingMode, ProfilerHasDevice, ProfilerCreateTimerQuery, ProfilerDeleteTimerQuery,
    ProfilerBeginTimerQueries, ProfilerEndTimerQueries, nullptr, nullptr, ProfilerXRDevicePacesFrames, IsWorldPlayingThisFrame};

// The clock the built-in shader time values are made from.
void ReadTimeForShaders(ShaderTimeValues& out)
{
    if (TimeManager* time = GetTimeManagerPtr())
    {
        out.timeSinceLevelLoad = time->GetTimeSinceLevelLoad();
        out.deltaTime = time->GetActiveClock().m_DeltaTime;
        out.smoothDeltaTime = time->GetActiveClock().m_SmoothDeltaTime;
    }
}

// Deletes, under the held instance-id lock, every object that passes the filter.
template<class Filter>
void SweepObjects(Filter filter)
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    FindAllInstanceIDsOfType(&Object::s_TypeRecord, ids, false);
    for (int32_t id : ids)
    {
        // An earlier deletion's clean-up may have taken this one with it (a text mesh
        // deletes its mesh).
        Object* object = FindInstanceIDInTable(id);
        if (object != nullptr && filter(*object))
            DeleteObjectQuietUnlocked(object);
    }
}

bool IsGameManager(const Object& object)
{
    return object.IsDerivedFrom(&GameManager::s_TypeRecord);
}

// Destroys, with their children, the game objects made at run time (not read from a
// file) that pass the filter.
template<class Filter>
void DestroyRuntimeGameObjects(Filter filter)
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    FindAllInstanceIDsOfType(&GameObject::s_TypeRecord, ids, false);
    for (int32_t id : ids)
    {
        // An earlier destruction may have taken this one with it.
        Object* object = FindInstanceIDInTable(id);
        if (object == nullptr || object->IsPersistent())
            continue;
        GameObject& gameObject = static_cast<GameObject&>(*object);
        if (filter(gameObject))
            DestroyObjectImmediate(&gameObject);
    }
}

// Before the first scene the graphics settings warm up their preloaded shader variants.
void WarmUpPreloadedShadersBeforeFirstScene()
{
    if (GraphicsSettings* graphics = GetGraphicsSettingsPtr())
        graphics->WarmUpPreloadedShaders();
}

// Objects destroyed outside the engine's passes (a scene's unloading) may be renderers
// the registry gathered: it forgets them.
void ClearRendererRegistryOfDestroyedObjects()
{
    if (RendererRegistry* registry = GetRendererRegistryPtr())
        registry->Clear();
}

// Script components left after the run-time roots went (those of stored scenes, and
// behaviours without a game object): in their scripts' execution order, equal orders
// as found, each not yet cleaned up gets its script's clean-up before the sweeps
// delete it without messages.
void CleanupScriptInstances()
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    FindAllInstanceIDsOfType(&MonoBehaviour::s_TypeRecord, ids, false);
    std::stable_sort(ids.begin(), ids.end(), CompareExecutionOrder);
    for (int32_t id : ids)
    {
        Object* object = InstanceIDToObject(id);
        if (object != nullptr && object->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
            static_cast<MonoBehaviour*>(object)->CleanupScriptInstance();
    }
}

bool IsRootWithoutTransformParent(const GameObject& gameObject)
{
    const Transform* transform = gameObject.GetTransformPtr();
    return transform == nullptr || transform->GetParent() == nullptr;
}

// The game's folders are named after the company and product of its player settings,
// read each time a folder is asked for (empty names until the settings are loaded).
void ProvidePlayerSettingsNames(EngineString& company, EngineString& product)
{
    if (const PlayerSettings* settings = GetPlayerSettingsPtr())
    {
        company = settings->companyName;
        product = settings->productName;
    }
}
} // namespace

void RuntimeInitialize()
{
    if (s_RuntimeInitialized)
        return;
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    s_RuntimeInitialized = true;
    GetMemoryManager().InitializeMainThread();
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
}

void RuntimeCleanup()
{
    if (!s_RuntimeInitialized)
        return;
    s_RuntimeInitialized = false;
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    DestroyVirtualFileSystem();
    ResetCurrentDirectory();
    GetMemoryManager().FrameMaintenance(true);
    CleanupLog();
}

bool IsRuntimeInitialized()
{
    return s_RuntimeInitialized;
}

void RegisterBuiltinResourceFiles(const EngineString& resourceFolder)
{
    StoredObjectManager& manager = GetStoredObjectManager();
    manager.AddPathRemap("library/quarn default resources", AppendPathName(resourceFolder, "Resources/quarn default resources"));
    manager.AddPathRemap("resources/quarn_builtin_extra", "Resources/quarn_builtin_extra");
}

bool InitializeEngine()
{
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    if (!s_EngineInitialized)
    {
        // Types, messages and the manager table are made once per process.
        RegisterCoreModuleTypes();
        GetTypeRegistry()->InitializeAllTypes();
        s_EngineInitialized = true;
    }
    // The scripting statics need the types' run-time indices.
    CreateExecutionOrderTable();
    CreateManagedAttributeManager();
    CreateAsyncReadManager();
    SetCompanyProductNamesProvider(ProvidePlayerSettingsNames);
    // The engine clean-up empties the message table; numbering the messages again gives
    // the same indices.
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    // The modules' initialisation may already ask for temporary render textures.
    CreateRenderBufferManager();
    EngineModuleCallbacks& modules = *GetEngineModuleCallbacks();
    RunEngineModuleCallbacksOnce(modules);
    modules.initialize.Invoke();
    // The platform's screen manager (its window opens later, from main) and the input
    // system; main starts the input system again once the player settings exist, and
    // fills the display table once the renderer is chosen (the null renderer has none).
    if (GetScreenManagerPtr() == nullptr)
        CreateScreenManager();
    InitializeInputSystem();
    // Among them the render settings' class initialiser, which makes the light,
    // reflection-probe and proxy-volume managers; then the custom render textures'.
    GetTypeRegistry()->CallClassInitializers();
    InitializeCustomRenderTextureManager();
    RegisterPlayerLoopStages();
    return true;
}

EngineString LoadPlayerSettingsManagers()
{
    return LoadSettingsManagers(EngineString("globalgamemanagers"));
}

EngineString LoadPlayerGameManagersAndAssets()
{
    return LoadGameManagersAndAssets(EngineString("globalgamemanagers"), EngineString("globalgamemanagers.assets"), ~0u);
}

bool PlayerInitEngineNoGraphics(const EngineString& dataFolder, const EngineString& resourceFolder)
{
    WaitForNativeDebugger();
    SetCurrentDirectory(dataFolder);
    CreateStoredObjectManager();
    RegisterBuiltinResourceFiles(resourceFolder);
    if (!InitializeEngine())
    {
        PrintToLog("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }
    GetFileSystem()->MountDataArchive(dataFolder.c_str(), AppendPathName(dataFolder, "data.quarn3d").c_str());
    const EngineString managersPath = AppendPathName(dataFolder, "globalgamemanagers");
    FileEntry entry(managersPath.c_str());
    if (!entry.Exists())
    {
        PrintToLog("No GlobalGameManagers file was found at %s, quitting player!\n", dataFolder.c_str());
        return false;
    }
    const EngineString error = LoadPlayerSettingsManagers();
    if (!error.empty())
    {
        PrintToLog("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    // The build settings' preloaded plug-ins open once the managers are in (nothing
    // without build settings).
    CallbackRegistry::EventCallbacks& loaded = GetGlobalCallbacks().globalManagersLoaded;
    if (!loaded.IsRegistered(LoadPreloadedPlugins))
        loaded.Register(LoadPreloadedPlugins);
    loaded.Invoke();
    return true;
}

namespace
{
int32_t ReadQualityVSyncCount()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetVSyncCount() : 0;
}
}

bool InitializeEngineGraphics(bool batchMode)
{
    if (s_GraphicsInitialized)
        return true;
    PrintToLog("Initialize engine version: %s\n", GetEngineVersionWithRevision());
    if (ScreenManagerLinux* screen = GetScreenManagerLinuxPtr())
        screen->SetBatchMode(batchMode);
    // The device reads no settings and no player clock and names no render texture:
    // it is told them here.
    SetGfxDeviceStatsClock(GetTimeSinceStartup);
    SetScalableBufferVSyncCountSource(ReadQualityVSyncCount);
    // An XR device is created first, so that choosing the renderer and the window can
    // ask it for its adapter and a stereo window.
    GetGlobalCallbacks().beforeGraphicsDeviceCreated.Invoke();
    GfxDeviceCreationArgs args;
    if (const BuildSettings* build = GetBuildSettingsPtr())
    {
        args.builtRenderers = build->m_GraphicsAPIs.data();
        args.builtRendererCount = build->m_GraphicsAPIs.size();
    }
    if (const PlayerSettings* settings = GetPlayerSettingsPtr())
    {
        args.graphicsJobs = settings->graphicsJobs;
        args.graphicsJobMode = settings->graphicsJobMode;
    }
    args.bindDefaultTargets = [] { RenderTexture::SetActive(nullptr, 0, -1, 0, 0); };
    args.beforeRendererCreated = [](int32_t renderer) -> void* {
        VRDeviceModuleInterface* xr = GetVRDeviceModule();
        return xr != nullptr ? xr->GetGraphicsAdapter(renderer) : nullptr;
    };
    if (!InitializeGfxDevice(args))
        return false;
    SetProfilerGraphicsServices(&kProfilerGraphicsServices);
    InitializeScalableBufferManager();
    CreateFrameTimingManager();
    InitializeInstancing();
    InitializeImmediateMode();
    CreateJobSystem();
    // The device and the job system exist: the shader globals' one-time set-up, so
    // that a maximum LOD a script sets from now on outlives the first shader made.
    ResetGlobalMaximumShaderLODOnce();
    InitPropertyNameRegistry();
    InitializeMaterials();
    GetTypeRegistry()->CallClassPostInitializers();
    // The device and its capabilities exist: the built-in textures.
    InitializeBuiltinTextures();
    // Every class has registered its message handlers: inheritance, the support bits,
    // and the check of each handler's parameter type against its message's.
    GetMessageHandler().BuildSupportTable();
    InitializeBuiltinResources();
    InitializeVertexFormats();
    SetShaderTimeSource(ReadTimeForShaders);
    LoadErrorShader();
    CreateGlobalShaderPassContext();
    if (GraphicsSettings* graphics = GetGraphicsSettingsPtr())
    {
        CallbackRegistry::EventCallbacks& beforeFirstScene = GetGlobalCallbacks().beforeFirstSceneLoad;
        if (!beforeFirstScene.IsRegistered(WarmUpPreloadedShadersBeforeFirstScene))
            beforeFirstScene.Register(WarmUpPreloadedShadersBeforeFirstScene);
        graphics->SelectPlatformShaderDefines();
    }
    CallbackRegistry::EventCallbacks& objectsDestroyed = GetGlobalCallbacks().objectsUnloaded;
    if (!objectsDestroyed.IsRegistered(ClearRendererRegistryOfDestroyedObjects))
        objectsDestroyed.Register(ClearRendererRegistryOfDestroyedObjects);
    s_GraphicsInitialized = true;
    GetGlobalCallbacks().engineGraphicsInitialized.Invoke();
    return true;
}

bool IsGraphicsInitialized()
{
    return s_GraphicsInitialized;
}

bool PlayerInitEngineGraphics(bool batchMode)
{
    if (!InitializeEngineGraphics(batchMode))
    {
        PrintToLog("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }
    const EngineString gpuError = CheckGPURequirements(GetGraphicsCaps());
    if (!gpuError.empty())
    {
        PrintToLog("PlayerInitEngineGraphics: GPU not supported; %s\n", gpuError.c_str());
        return false;
    }
    const EngineString error = LoadGameManagersAndAssets(EngineString("globalgamemanagers"), EngineString("globalgamemanagers.assets"), ~0u);
    if (!error.empty())
    {
        PrintToLog("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    SetShaderTimeValues(GetTimeSinceStartup());
    GetGlobalCallbacks().graphicsManagersLoaded.Invoke();
    return true;
}

void CleanupAllObjects()
{
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.engineCleanupStarted.Invoke();
    // Run-time roots first: those with hide flags 4 one pass later.
    DestroyRuntimeGameObjects(
        [](const GameObject& gameObject) { return (gameObject.GetHideFlags() & 4) == 0 && IsRootWithoutTransformParent(gameObject); });
    DestroyRuntimeGameObjects([](const GameObject& gameObject) {
        const Transform* transform = gameObject.GetTransformPtr();
        return transform != nullptr && transform->GetParent() == nullptr;
    });
    CleanupScriptInstances();
    LockInstanceIDTable();
    // Cached text meshes go before the render buffers they may still be drawn with.
    if (TextRenderingModuleInterface* text = GetTextRenderingModule())
        text->FlushTextMeshGenerators();
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        pool->ReleaseAll();
    CleanupShaderProperties();
    // Objects outside the managers; hide flags 4 keep an object one sweep longer.
    SweepObjects([](const Object& object) { return !IsGameManager(object) && (object.GetHideFlags() & 4) == 0; });
    callbacks.engineObjectsDestroyed.Invoke();
    SweepObjects([](const Object& object) { return !IsGameManager(object); });
    GameManagerTable& table = GetManagerContext();
    for (int32_t slot = kGameManagerSlotCount - 1; slot >= 1; --slot)
    {
        Object* manager = table.GetManagerOrNull(slot);
        if (manager == nullptr)
            continue;
        manager->SetIsPersistent(false);
        DeleteObjectQuietUnlocked(manager);
        table.SetManager(slot, nullptr);
    }
    SweepObjects([](const Object&) { return true; });
    // A material still found drops its sheet and caches and builds again on its next use.
    Material::InvalidateAllMaterials();
    UnlockInstanceIDTable();
    callbacks.engineCleanupFinished.Invoke();
}

void CleanupEngine()
{
    // Nothing the device still has to do may touch what is destroyed next.
    if (IsGfxDevice())
    {
        GfxDevice* device = GetGfxDevice();
        device->SyncPendingJobs();
        device->FinishRendering();
    }
    CleanupAllObjects();
    DestroyExecutionOrderTable();
    DestroyManagedAttributeManager();
    GetMessageHandler().Clear();
    // The render settings' class clean-up destroys the class-level managers.
    GetTypeRegistry()->CallClassCleanups();
    CleanupCustomRenderTextureManager();
    CleanupBuiltinTextures();
    EngineModuleCallbacks& modules = *GetEngineModuleCallbacks();
    RunEngineModuleCallbacksOnce(modules);
    modules.cleanup.Invoke();
    CleanupSkyboxStatics();
    CleanupRenderTextures();
    if (s_GraphicsInitialized)
    {
        CleanupShaders();
        DestroyGlobalShaderPassContext();
        CleanupVertexFormats();
        GetBuiltinResourceManager().DestroyAllResources();
        CleanupMaterials();
        CleanupImmediateMode();
        DestroyFrameTimingManager();
        DestroyGfxDevice();
        s_GraphicsInitialized = false;
    }
    CleanupCursors();
    // The screen manager closes its window.
    ReleaseScreenManager();
}

bool PlayerCleanup(bool forcedQuit)
{
    SetPlayerPauseStateValue(kPlayerPaused);
    if (!NotifyApplicationQuit(forcedQuit))
    {
        SetPlayerPauseStateValue(kPlayerRunning);
        return false;
    }
    GetGlobalCallbacks().applicationQuit.Invoke();
    StopPreloading();
    DestroyPreloadQueue();
    PlayerPrefs::Sync();
    CleanupEngine();
    ShutdownInputSystem();
    if (GetSceneManagerPtr() != nullptr)
        DestroySceneManager();
    DestroyStoredObjectManager();
    DestroyAsyncReadManager();
    ShutdownScriptingRuntime();
    // The main queue's workers leave at once; the background queue finishes its work
    // first. Only then are the queues destroyed.
    StopJobQueues();
    DestroyJobSystem();
    return true;
}

// The renderer check: the forced one must be supported, else some entry of the build's
// list, each checked against the game window. Either failure ends the process with
// status 1. The entry that passes is not stored as forced: the device is made from
// the list in its order, and only a forcing option logs "Forcing GfxDevice".
GfxRendererId ChoosePlayerRenderer(void* window)
{
    if (ForcedGfxRenderer != kGfxRendererNone)
    {
        if (!CheckRendererSupported(ForcedGfxRenderer, ForcedGLLevel, window))
        {
            char message[128];
            snprintf(message, sizeof(message), "Forced renderer %d is not supported, exiting", int(ForcedGfxRenderer));
            LogMessage(message, 0, "", __LINE__, 0x1);
            exit(1);
        }
        return ForcedGfxRenderer;
    }
    const BuildSettings* build = GetBuildSettingsPtr();
    if (build == nullptr)
        return kGfxRendererNone;
    for (int32_t renderer : build->m_GraphicsAPIs)
    {
        if (CheckRendererSupported(renderer, ForcedGLLevel, window))
            return GfxRendererId(renderer);
    }
    LogMessage("No supported renderers found, exiting", 0, "", __LINE__, 0x1);
    exit(1);
}
