#pragma once

#include "Modules/services/performance/PerformanceEvents.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class ConfigSectionRegistry;
class JSONReadTransfer;
class LoadAwakeQueue;
class Scene;

// The "performance" section of the configuration: whether reporting may send.
struct PerformanceConfigHolder
{
    bool registered = false;
    bool enabled = true;

    void Register(ConfigSectionRegistry& registry);
    void Unregister(ConfigSectionRegistry& registry);
    static void OnPerformanceSection(void* holder, const EngineString& section, JSONReadTransfer& reader);
};

// Measures start-up, scene loads and frames and sends them as "perf" events through
// the connect client while a session runs and reporting is allowed (class 305,
// game-manager slot 23). Main thread.
class PerformanceReportingManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 305;

    PerformanceReportingManager(MemoryLabel label, CreationMode mode);
    ~PerformanceReportingManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void Start();
    void Stop();
    bool IsStarted() const { return m_Started; }
    // The connect settings exist and their analytics or performance block is on.
    static bool IsAllowed();
    bool IsReportingEnabled() const { return m_ScriptEnabled && IsAllowed() && m_Config.enabled; }
    bool IsRunning() const { return m_Started && IsReportingEnabled(); }
    bool GetEnabled() const { return m_ScriptEnabled && IsAllowed() ? m_Config.enabled : false; }
    void SetEnabled(bool enabled);
    void PushActiveFlag();

    // The player-loop stage's work: one frame into the statistics. The frame ends when
    // the target-rate check is done, so the cost of a context event it sends counts in
    // this frame's time.
    void OnFrame();
    void CheckTargetFrameRate();
    void SendRenderingInfo(RenderingInfoEvent& event);
    void SendStartupTime();
    void OnSceneLoadTiming(int32_t buildIndex, float backgroundMs, float integrateMs, float timeSlicedIntegrateMs, float totalMs,
        const EngineString& sceneName);
    const FrameTimeStats& GetFrameStats() const { return m_FrameStats; }
    const PerformanceConfigHolder& GetConfig() const { return m_Config; }

private:
    void SendEvent(ServiceEvent& event, uint32_t version);
    static void OnSessionStateChanged(void* manager, int32_t state, int64_t sessionId, int64_t elapsed);
    static void OnGraphicsInitialized(void* manager);
    static void OnBeforeFirstScene(void* manager);
    static void OnAssembliesDone(void* manager);
    static void OnDomainDone(void* manager);
    static void OnSceneLoadedBeforeAwake(void* manager, int32_t sceneHandle, LoadAwakeQueue& queue, int32_t loadMode);
    static void OnSceneLoadedAfterAwake(void* manager, int32_t sceneHandle, LoadAwakeQueue& queue, int32_t loadMode);
    static void OnSceneUnloaded(void* manager, int32_t sceneHandle);
    static void OnActiveSceneChanged(void* manager, Scene* previous, Scene* next);
    static void OnScenesMerged(void* manager, Scene* source, Scene* destination);

    bool m_Started = false;
    bool m_HooksRegistered = false;
    bool m_ScriptEnabled = false;
    bool m_StartupSent = false;
    double m_GfxDoneTime = 0.0;
    double m_AssembliesDoneTime = 0.0;
    double m_DomainDoneTime = 0.0;
    double m_FirstSceneTime = 0.0;
    double m_SceneInitTime = 0.0;
    ConfigSectionRegistry* m_ConfigRegistry = nullptr;
    PerformanceConfigHolder m_Config;
    FrameTimeStats m_FrameStats;
    int32_t m_LastTargetFrameRate = 0;
    double m_LastFrameTime = 0.0;
};

// The name of a scene load mode in the renderingInfo events ("scene_load" to
// "scene_open_additive_editor" for 0 to 5; empty for any other).
const EngineString& SceneLoadModeName(int32_t loadMode);
PerformanceReportingManager* GetPerformanceReportingManagerOrNull();
void RegisterPerformanceReportingManagerType();
// The module "PerformanceReporting": the manager's class and its engine steps.
void RegisterModule_PerformanceReporting();
// The performance-reporting stage of the player loop.
void PerformanceReportingUpdate();
