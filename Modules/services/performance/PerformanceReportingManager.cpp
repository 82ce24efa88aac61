/*
 * Collects timings from engine callbacks and sends them as events while a session runs. The
 * constructor hooks the callbacks and a player-loop slot; the session callback then drives Start
 * and Stop. Milestone callbacks only stamp times, which SendStartupTime sends once after a scene
 * has awoken. OnFrame feeds the frame statistics, and each scene or frame-rate change goes through
 * SendRenderingInfo, which writes the statistics and clears them, so an event covers the time
 * since the one before. Sending depends on IsRunning, which tests the switches anew at each call.
 */
#include "Modules/services/performance/PerformanceReportingManager.h"

#include "Modules/services/connect/ConfigSectionRegistry.h"
#include "Modules/services/performance/PerformanceReportingBindings.h"
#include "Modules/services/connect/ConnectClient.h"
#include "Modules/services/connect/ConnectConfig.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/connect/PlayerSession.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <array>

TypeRecord PerformanceReportingManager::s_TypeRecord;

namespace
{
// Index of this stage in PlayerLoopTable; the constructor fills the entry and the destructor
// clears it.
constexpr int32_t kPlayerLoopPerformanceReporting = 37;
const char kPerformanceSection[] = "performance";

// The draw-call and batch counts of the last finished frame (0 without a device). Read
// from the main thread's device: in the threaded modes the real device's record belongs
// to the device thread, and the client holds the counts it fetched from there.
void ReadFrameDrawCounts(float& drawCalls, float& batches)
{
    // Set before the device test, since OnFrame passes in uninitialised variables and uses them
    // whatever happens here.
    drawCalls = batches = 0.0f;
    if (!IsGfxDevice())
        return;
    const GfxDeviceStats::DrawGroup& counted = GetGfxDevice()->GetLastFrameDrawCounts();
    drawCalls = float(int32_t(counted.counts[0]));
    batches = float(int32_t(counted.counts[1]));
}

// Adapter between the plain callback and the member function; manager is the pointer that Start
// registered. The perform time is what the event reports as background time.
void OnSceneLoadTimingEntry(void* manager, const SceneLoadTimings* timings, const char* sceneName)
{
    static_cast<PerformanceReportingManager*>(manager)->OnSceneLoadTiming(
        timings->buildIndex, timings->performMs, timings->integrateMs, timings->timeSlicedMs, timings->totalMs, EngineString(sceneName));
}

// Lets the scene callbacks pass a lookup result or argument on untested: a null scene is reported
// under the text "null".
EngineString SceneNameOf(const Scene* scene)
{
    return scene != nullptr ? scene->GetName() : EngineString("null");
}

// Does nothing, and serves as both the initialize and the cleanup step of the module: the manager
// hooks and unhooks itself in its constructor and destructor.
void PerformanceReportingStep() {}
} // namespace

// The registry is given this holder's address, so the holder must not move or die before
// Unregister. The flag makes a repeated call harmless.
void PerformanceConfigHolder::Register(ConfigSectionRegistry& registry)
{
    if (registered)
        return;
    registry.Register(EngineString(kPerformanceSection), &PerformanceConfigHolder::OnPerformanceSection, this);
    registered = true;
}

void PerformanceConfigHolder::Unregister(ConfigSectionRegistry& registry)
{
    if (!registered)
        return;
    // Names the same section, function and holder as Register did; a change to one call has to be
    // made in the other.
    registry.Unregister(EngineString(kPerformanceSection), reinterpret_cast<void*>(&PerformanceConfigHolder::OnPerformanceSection), this);
    registered = false;
}

// Reads straight into the field that IsReportingEnabled tests, so a section that arrives during a
// session can pause or resume sending without a Stop or Start.
void PerformanceConfigHolder::OnPerformanceSection(void* holder, const EngineString&, JSONReadTransfer& reader)
{
    bool& enabled = static_cast<PerformanceConfigHolder*>(holder)->enabled;
    reader.TransferWith(kPerformanceSection, "ConfigValue", 0, [&] { ReadJsonBool(reader, "enabled", enabled); });
}

namespace
{
// Frames are long against the rate the frame pacing aims at, whole frames a second.
int32_t PacingTargetFrameRate()
{
    // The cast drops any fraction, so CheckTargetFrameRate sees a change only when the whole
    // number differs.
    return int32_t(GetEffectiveTargetFrameRate());
}
} // namespace

PerformanceReportingManager::PerformanceReportingManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode)
{
    // Seeded with the current rate; left at 0, the first check would report a change that never
    // took place.
    m_LastTargetFrameRate = PacingTargetFrameRate();
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.servicesSessionEvent.Register(&PerformanceReportingManager::OnSessionStateChanged, this);
    // The manager is loaded with the graphics half of the global managers, after the
    // engine's graphics start-up has announced itself: that half's loading is the
    // graphics milestone it can see.
    callbacks.graphicsManagersLoaded.Register(&PerformanceReportingManager::OnGraphicsInitialized, this);
    callbacks.beforeFirstSceneLoad.Register(&PerformanceReportingManager::OnBeforeFirstScene, this);
    callbacks.assembliesLoaded.Register(&PerformanceReportingManager::OnAssembliesDone, this);
    callbacks.domainReloaded.Register(&PerformanceReportingManager::OnDomainDone, this);
    callbacks.sceneObjectsLoaded.Register(&PerformanceReportingManager::OnSceneLoadedBeforeAwake, this);
    callbacks.sceneObjectsAwoken.Register(&PerformanceReportingManager::OnSceneLoadedAfterAwake, this);
    callbacks.sceneUnloading.Register(&PerformanceReportingManager::OnSceneUnloaded, this);
    callbacks.activeSceneChanged.Register(&PerformanceReportingManager::OnActiveSceneChanged, this);
    callbacks.scenesMerged.Register(&PerformanceReportingManager::OnScenesMerged, this);
    PlayerLoopTable[kPlayerLoopPerformanceReporting] = PerformanceReportingUpdate;
    m_HooksRegistered = true;
    // Has to be set before the push below, which reads it through IsReportingEnabled.
    m_ScriptEnabled = true;
    PushActiveFlag();
}

// The callbacks and the loop entry lead back to this object, so they must be gone before its
// memory is.
PerformanceReportingManager::~PerformanceReportingManager()
{
    if (m_HooksRegistered)
    {
        CallbackRegistry& callbacks = GetGlobalCallbacks();
        callbacks.servicesSessionEvent.Unregister(&PerformanceReportingManager::OnSessionStateChanged, this);
        callbacks.graphicsManagersLoaded.Unregister(&PerformanceReportingManager::OnGraphicsInitialized, this);
        callbacks.beforeFirstSceneLoad.Unregister(&PerformanceReportingManager::OnBeforeFirstScene, this);
        callbacks.assembliesLoaded.Unregister(&PerformanceReportingManager::OnAssembliesDone, this);
        callbacks.domainReloaded.Unregister(&PerformanceReportingManager::OnDomainDone, this);
        callbacks.sceneObjectsLoaded.Unregister(&PerformanceReportingManager::OnSceneLoadedBeforeAwake, this);
        callbacks.sceneObjectsAwoken.Unregister(&PerformanceReportingManager::OnSceneLoadedAfterAwake, this);
        callbacks.sceneUnloading.Unregister(&PerformanceReportingManager::OnSceneUnloaded, this);
        callbacks.activeSceneChanged.Unregister(&PerformanceReportingManager::OnActiveSceneChanged, this);
        callbacks.scenesMerged.Unregister(&PerformanceReportingManager::OnScenesMerged, this);
        // Clears the entry only while it still holds this stage's function, so a replacement put
        // there by other code survives.
        if (PlayerLoopTable[kPlayerLoopPerformanceReporting] == PerformanceReportingUpdate)
            PlayerLoopTable[kPlayerLoopPerformanceReporting] = nullptr;
        m_HooksRegistered = false;
    }
    // Comes after the session callback is removed, so nothing can start the manager again. It also
    // gives back the load-timing callback and the registry reference if a session is still
    // running.
    Stop();
}

bool PerformanceReportingManager::IsAllowed()
{
    QuarnConnectSettings* const settings = GetConnectSettingsOrNull();
    return settings != nullptr && (settings->GetAnalytics().m_Enabled || settings->GetPerformanceReporting().m_Enabled);
}

// Leaves m_Started and the registrations alone. During a session, switching off pauses frames and
// events through IsRunning, and switching on lets them continue.
void PerformanceReportingManager::SetEnabled(bool enabled)
{
    if (enabled == m_ScriptEnabled)
        return;
    m_ScriptEnabled = enabled;
    PushActiveFlag();
}

// Does nothing without a client. Start pushes again, which covers a client that came into being
// after the constructor ran.
void PerformanceReportingManager::PushActiveFlag()
{
    if (ConnectClient* client = GetConnectClient())
        client->SetServiceEnabled("performance", IsReportingEnabled());
}

void PerformanceReportingManager::Start()
{
    if (m_Started)
        return;
    // Pushed before the test below, so the client also learns that the service is off.
    PushActiveFlag();
    if (!IsReportingEnabled())
        return;
    m_Started = true;
    // Restarts the frame clock, so the first frame of a session isn't measured from 0 or from the
    // last frame of an earlier session.
    m_LastFrameTime = GetTimeSinceStartup();
    GetSceneLoadTimingCallbacks().Register(&OnSceneLoadTimingEntry, this);
    ConnectClient* const client = GetConnectClient();
    // The added reference keeps the registry alive until Stop has unregistered from it, even if
    // the client lets go first. Without a client, m_Config simply keeps its present value.
    if (m_ConfigRegistry == nullptr && client != nullptr)
    {
        m_ConfigRegistry = &client->GetSectionRegistry();
        m_ConfigRegistry->AddRef();
        m_Config.Register(*m_ConfigRegistry);
    }
}

// Undoes Start. The frame statistics and the last configuration value are kept for a later
// session.
void PerformanceReportingManager::Stop()
{
    if (!m_Started)
        return;
    GetSceneLoadTimingCallbacks().Unregister(&OnSceneLoadTimingEntry, this);
    if (m_ConfigRegistry != nullptr)
    {
        // Unregister comes before Release, as dropping the reference may end the registry's life.
        m_Config.Unregister(*m_ConfigRegistry);
        m_ConfigRegistry->Release();
        m_ConfigRegistry = nullptr;
    }
    m_Started = false;
}

// The one way out for the events here; without a client the event is dropped. The version belongs
// to the event kind: 3 for renderingInfo, 1 for the other two.
void PerformanceReportingManager::SendEvent(ServiceEvent& event, uint32_t version)
{
    if (ConnectClient* client = GetConnectClient())
        client->QueueServiceEvent(event, "perf", version, false);
}

void PerformanceReportingManager::OnFrame()
{
    if (!IsRunning())
        return;
    // Runs before this frame is added: after a rate change the old window is sent and cleared, and
    // this frame is the first of the new one.
    CheckTargetFrameRate();
    const double now = GetTimeSinceStartup();
    float drawCalls, batches;
    ReadFrameDrawCounts(drawCalls, batches);
    // The difference is taken in double and only then narrowed, so short frames keep their
    // precision late in a long run.
    m_FrameStats.AddFrame(float(now - m_LastFrameTime), PacingTargetFrameRate(), drawCalls, batches);
    m_LastFrameTime = now;
}

void PerformanceReportingManager::CheckTargetFrameRate()
{
    const int32_t target = PacingTargetFrameRate();
    if (target == m_LastTargetFrameRate)
        return;
    int32_t previous = m_LastTargetFrameRate;
    // Must be stored before SendRenderingInfo, which calls this function again; with the old value
    // still in place the two would recurse without end. On a change from 60 to 30 the event
    // carries 60 as the previous rate and 30 as the target.
    m_LastTargetFrameRate = target;
    RenderingInfoEvent event;
    EngineString context("changed_target_frame_rate");
    event.GetPayload().Transfer(context, "ctx_name");
    event.GetPayload().Transfer(previous, "ctx_prev_frame_rate");
    SendRenderingInfo(event);
}

// Adds the statistics to a payload in which the caller has already put its context members. When
// not running it returns early and leaves the statistics as they are.
void PerformanceReportingManager::SendRenderingInfo(RenderingInfoEvent& event)
{
    if (!IsRunning())
        return;
    // A pending rate change goes out first as an event of its own and takes the gathered frames
    // with it; the caller's event then reports an empty window.
    CheckTargetFrameRate();
    m_FrameStats.WriteTo(event.GetPayload(), PacingTargetFrameRate());
    m_FrameStats.Reset();
    SendEvent(event, 3);
}

// Sent at most once per manager. The flag is set only when running, so if the first scene awakes
// before the session starts, a later scene load sends the event.
void PerformanceReportingManager::SendStartupTime()
{
    if (!IsRunning() || m_StartupSent)
        return;
    m_StartupSent = true;
    StartupTimeEvent event;
    // Seconds to microseconds: 1.25 s becomes 1250000. A milestone that was never stamped stays 0,
    // which Serialize leaves out.
    event.gfxDone = uint64_t(m_GfxDoneTime * 1000000.0);
    event.assembliesDone = uint64_t(m_AssembliesDoneTime * 1000000.0);
    event.domainDone = uint64_t(m_DomainDoneTime * 1000000.0);
    event.firstScene = uint64_t(m_FirstSceneTime * 1000000.0);
    event.sceneInit = uint64_t(m_SceneInitTime * 1000000.0);
    event.sceneDone = uint64_t(GetTimeSinceStartup() * 1000000.0);
    SendEvent(event, 1);
}

void PerformanceReportingManager::OnSceneLoadTiming(int32_t buildIndex, float backgroundMs, float integrateMs, float timeSlicedIntegrateMs,
    float totalMs, const EngineString& sceneName)
{
    // A negative index marks a scene outside the build list, which isn't reported.
    if (!IsRunning() || buildIndex < 0)
        return;
    SceneLoadingTimeEvent event;
    event.sceneName = sceneName;
    event.sceneIndex = buildIndex;
    event.SetTimes(backgroundMs, integrateMs, timeSlicedIntegrateMs, totalMs);
    SendEvent(event, 1);
}

// States other than started and stopped are ignored.
void PerformanceReportingManager::OnSessionStateChanged(void* manager, int32_t state, int64_t, int64_t)
{
    PerformanceReportingManager& self = *static_cast<PerformanceReportingManager*>(manager);
    if (state == kSessionStarted)
        self.Start();
    else if (state == kSessionStopped)
        self.Stop();
}

// Stamps without asking IsRunning, as the other milestone callbacks do, so a milestone passed
// before the session starts isn't lost.
void PerformanceReportingManager::OnGraphicsInitialized(void* manager)
{
    static_cast<PerformanceReportingManager*>(manager)->m_GfxDoneTime = GetTimeSinceStartup();
}

// The end of assembly loading and of the domain's set-up: the first of each is the
// start-up milestone; reloads later in the run leave it.
void PerformanceReportingManager::OnAssembliesDone(void* manager)
{
    PerformanceReportingManager& self = *static_cast<PerformanceReportingManager*>(manager);
    if (self.m_AssembliesDoneTime == 0.0)
        self.m_AssembliesDoneTime = GetTimeSinceStartup();
}

void PerformanceReportingManager::OnDomainDone(void* manager)
{
    PerformanceReportingManager& self = *static_cast<PerformanceReportingManager*>(manager);
    if (self.m_DomainDoneTime == 0.0)
        self.m_DomainDoneTime = GetTimeSinceStartup();
}

void PerformanceReportingManager::OnBeforeFirstScene(void* manager)
{
    static_cast<PerformanceReportingManager*>(manager)->m_FirstSceneTime = GetTimeSinceStartup();
}

// Stamped again at each scene load, so SendStartupTime sees the time of the latest load.
void PerformanceReportingManager::OnSceneLoadedBeforeAwake(void* manager, int32_t, LoadAwakeQueue&, int32_t)
{
    static_cast<PerformanceReportingManager*>(manager)->m_SceneInitTime = GetTimeSinceStartup();
}

void PerformanceReportingManager::OnSceneLoadedAfterAwake(void* manager, int32_t sceneHandle, LoadAwakeQueue&, int32_t loadMode)
{
    PerformanceReportingManager& self = *static_cast<PerformanceReportingManager*>(manager);
    // The start-up event goes first, so the work of building the context event below doesn't count
    // in its scene_done time.
    self.SendStartupTime();
    RenderingInfoEvent event;
    EngineString context("scene_loaded_after_awake");
    EngineString scene = SceneNameOf(GetSceneManager().GetSceneByHandle(sceneHandle));
    EngineString mode = SceneLoadModeName(loadMode);
    event.GetPayload().Transfer(context, "ctx_name");
    event.GetPayload().Transfer(scene, "ctx_scene");
    event.GetPayload().Transfer(mode, "ctx_mode");
    self.SendRenderingInfo(event);
}

void PerformanceReportingManager::OnSceneUnloaded(void* manager, int32_t sceneHandle)
{
    RenderingInfoEvent event;
    EngineString context("unload_scene");
    EngineString scene = SceneNameOf(GetSceneManager().GetSceneByHandle(sceneHandle));
    event.GetPayload().Transfer(context, "ctx_name");
    event.GetPayload().Transfer(scene, "ctx_scene");
    static_cast<PerformanceReportingManager*>(manager)->SendRenderingInfo(event);
}

// Either scene may be null here and then appears as "null".
void PerformanceReportingManager::OnActiveSceneChanged(void* manager, Scene* previous, Scene* next)
{
    RenderingInfoEvent event;
    EngineString context("change_active_scene");
    EngineString previousName = SceneNameOf(previous);
    EngineString nextName = SceneNameOf(next);
    event.GetPayload().Transfer(context, "ctx_name");
    event.GetPayload().Transfer(previousName, "ctx_prev_scene");
    event.GetPayload().Transfer(nextName, "ctx_new_scene");
    static_cast<PerformanceReportingManager*>(manager)->SendRenderingInfo(event);
}

void PerformanceReportingManager::OnScenesMerged(void* manager, Scene* source, Scene* destination)
{
    RenderingInfoEvent event;
    EngineString context("merge_scenes");
    EngineString first = SceneNameOf(source);
    EngineString second = SceneNameOf(destination);
    event.GetPayload().Transfer(context, "ctx_name");
    event.GetPayload().Transfer(first, "ctx_scene1");
    event.GetPayload().Transfer(second, "ctx_scene2");
    static_cast<PerformanceReportingManager*>(manager)->SendRenderingInfo(event);
}

// Passes on only the base class's data: the switches, times and statistics here are run-time state
// and are not serialized.
template<class TransferFunction>
void PerformanceReportingManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(PerformanceReportingManager)

QUARN_INSTANTIATE_TRANSFERS(PerformanceReportingManager);

const EngineString& SceneLoadModeName(int32_t loadMode)
{
    // Made on first use, released at process exit.
    static const std::array<EngineString, 6> s_Names = {EngineString("scene_load"), EngineString("scene_load_additive"),
        EngineString("scene_load_first_scene"), EngineString("scene_open_editor"), EngineString("scene_open_editor_playmode"),
        EngineString("scene_open_additive_editor")};
    // Static because the function returns a reference, which a temporary would leave dangling.
    static const EngineString s_Unnamed;
    return loadMode >= 0 && loadMode < int32_t(s_Names.size()) ? s_Names[size_t(loadMode)] : s_Unnamed;
}

// The cast is unchecked and relies on this slot holding no other class. Callers must handle null.
PerformanceReportingManager* GetPerformanceReportingManagerOrNull()
{
    return static_cast<PerformanceReportingManager*>(GetManagerContext().GetManagerOrNull(kManagerPerformanceReportingManager));
}

// Looks the manager up on every call, so the loop stage holds no pointer that could go stale.
void PerformanceReportingUpdate()
{
    if (PerformanceReportingManager* manager = GetPerformanceReportingManagerOrNull())
        manager->OnFrame();
}

void RegisterPerformanceReportingManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&PerformanceReportingManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "PerformanceReportingManager", "", PerformanceReportingManager::kClassID, int32_t(sizeof(PerformanceReportingManager)), false, false);
    // The factory and module are filled in before the registry is given the record.
    s_Info.factory = ProduceObjectOfClass<PerformanceReportingManager>;
    s_Info.module = "PerformanceReporting";
    TypeRegistry::RegisterType(s_Info);
}

void RegisterModule_PerformanceReporting()
{
    // The class is registered only if a registry exists and the ID is still free, so an earlier
    // registration isn't repeated. The callbacks below are added either way.
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(PerformanceReportingManager::kClassID) == nullptr)
        RegisterPerformanceReportingManagerType();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterPerformanceReportingBindings);
    callbacks.initialize.Register(PerformanceReportingStep);
    callbacks.cleanup.Register(PerformanceReportingStep);
}
