#pragma once

#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/utilities/CallbackArray.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct ColorRGBA;
class MessageDescriptor;
class Scene;

// Loads one scene: on the loading thread the assets its shared-assets file lists for
// preloading, the shared assets and the scene file (never its project-wide
// managers); on the main thread the heavy assets in slices, one more step, then the
// activation: earlier scenes unloaded (single and first-scene loads), the objects
// registered and woken in awake order, and the level-loaded notifications.
class SceneLoadOperation : public ObjectListLoadOperation
{
public:
    explicit SceneLoadOperation(MemoryLabel label);
    ~SceneLoadOperation() override;

    // Takes a reference on the scene.
    void Setup(Scene& scene, const EngineString& path, int32_t mode, bool mustCompleteNextFrame);

    bool GetAllowSceneActivation() const override { return m_AllowSceneActivation; }
    void SetAllowSceneActivation(bool allow) override { m_AllowSceneActivation = allow; }
    void Perform() override;
    bool IntegrateTimeSliced(int32_t budgetMs) override;
    void IntegrateMainThread() override;
    bool MustCompleteNextFrame() override { return m_MustCompleteNextFrame; }
    // Hands the times of the finished load to the scene-load timing callbacks.
    void ReportTimings(float performMs, float integrateMs, float timeSlicedMs, float totalMs) override;
    Scene* GetScene() const { return m_Scene; }

private:
    void ActivateScene();
    void AwakeSceneObjects();

    Scene* m_Scene = nullptr;
    EngineString m_Path;
    LoadAwakeQueue m_AwakeQueue;
    int32_t m_LoadMode = 0;
    bool m_AllowSceneActivation = true;
    bool m_ExtraFrameGiven = false;
    bool m_MustCompleteNextFrame = false;
};

// The times of one finished scene load, in milliseconds.
struct SceneLoadTimings
{
    int32_t buildIndex;
    float performMs;
    float integrateMs;
    float timeSlicedMs;
    float totalMs;
};
// Called on the main thread once a scene load has been integrated, with its times
// and the scene's name (the performance reporting registers here).
typedef CallbackArray<const SceneLoadTimings*, const char*> SceneLoadTimingCallbacks;
SceneLoadTimingCallbacks& GetSceneLoadTimingCallbacks();

// The lighting manager's adoption of a loaded scene's lighting data: single and
// first-scene loads make the scene's lightmaps and GI settings current, additive
// loads merge them. Installed by the lighting code; called with the manager of the
// lighting slot (null when the slot is empty) once the scene is awake.
typedef void (*SceneLightingAdoption)(Object* lightmapSettings, int32_t sceneHandle, LoadAwakeQueue& queue, int32_t loadMode);
void SetSceneLightingAdoption(SceneLightingAdoption adoption);

// Whether the class's objects are integrated in slices before activation.
bool IsDeferredIntegrationType(const TypeRecord* type);

// The realtime-GI module's part in a scene load, published through SetEnlightenModule
// (null when the module is absent, and the scene load then skips every call).
class EnlightenModuleInterface
{
public:
    virtual ~EnlightenModuleInterface() = default;
    // Loading thread: a scene load's work begins.
    virtual void OnSceneLoadStarted() {}
    // Loading thread, in this order, once the scene's objects have been read; only
    // while the dynamic-GI flag of GetWritableDynamicGISettings is set.
    virtual void ReadSceneData() {}
    virtual void PrepareSceneData() {}
    // Main thread: whether the scene's realtime-GI data is ready for the scene to
    // activate; while false the load stays unfinished and asks again next step.
    virtual bool IsReadyForScene(int32_t budgetMs, int32_t sceneHandle, Object* lightmapSettings, int32_t loadMode) = 0;
    // Main thread: the lighting manager adopted a loaded scene.
    virtual void OnSceneLoaded(int32_t /*sceneHandle*/, int32_t /*loadMode*/) {}
    // Main thread: brings the realtime-GI systems and probe sets in line with the active
    // lighting manager's mapping, for one scene (additive) or for all scenes; an
    // unloading scene's share is dropped with (its handle, false, an empty folder) once
    // the mapping no longer lists it.
    virtual void UpdateSceneGIData(int32_t /*sceneHandle*/, bool /*additive*/, const EngineString& /*folder*/) {}
    // The texture format of the realtime lightmaps the module writes (22 HDR, else 4).
    virtual int32_t GetOutputTextureFormat() const { return 4; }
    // Main thread or the animation thread: an animated emission colour of a renderer
    // that has a realtime lightmap.
    virtual void SetRendererEmissionColor(Object& /*renderer*/, const ColorRGBA& /*color*/) {}
};

// "OnLevelWasLoaded" (the build index), sent to every active GameObject after a
// single load.
const MessageDescriptor& GetOnLevelWasLoadedMessage();

// The GameObjects of the running scenes: every GameObject neither stored in a file
// nor carrying hide flag 4, in the order found.
void CollectSceneGameObjects(dynamic_array<int32_t>& out);
// Destroys the GameObjects (roots first, each with its hierarchy, then whatever the
// ids still name), then runs the objects-unloaded callbacks.
void DestroyGameObjects(const dynamic_array<int32_t>& ids);
// Every collected GameObject destroyed (DestroyGameObjects), then the scene manager
// forgets its loaded scenes.
void UnloadAllSceneGameObjects();
// The scene unload before a single or first-scene load is integrated: lets the device
// finish its pending jobs (below), destroys every collected GameObject except the
// survivors of the load and the scene being integrated, lets the scene manager drop
// the scenes it replaces, runs the objects-unloaded callbacks and logs the time it
// took ("UnloadTime: %f ms").
void UnloadSceneGameObjectsTimed();
inline void DestroyWorld()
{
    UnloadSceneGameObjectsTimed();
}
inline void UnloadLoadedSceneObjects()
{
    UnloadSceneGameObjectsTimed();
}
// The same, before a synchronous scene load that its caller starts at once (the XR
// loading screen's first scene).
inline void UnloadSceneObjectsForLoad()
{
    UnloadSceneGameObjectsTimed();
}
// The player's tidy-up after a scene load was integrated: the after-level-load
// callbacks, the release of the render state the old scenes left (below), the emptied
// once-only log registry, the scene's preparation for rendering, the physics manager
// woken again, the delayed calls that wait for a loaded scene (mask 16) and the
// current quality level applied again.
void AfterSceneLoadCleanup();
// What the graphics side drops after a load (the unused temporary render textures,
// the device's cached state), told by the cameras at start-up; without it nothing.
void SetReleaseRenderStateAfterLoadFunction(void (*release)());
// The device finishing its pending jobs before the scene unload destroys objects they
// may read, told by the cameras at start-up; without it nothing.
void SetFinishDeviceJobsBeforeUnloadFunction(void (*finish)());
// The scene's preparation for rendering (the renderers' queued updates, the lights'
// moved transforms), told by the cameras at start-up; without it none is made.
void SetPrepareSceneForRenderingFunction(void (*prepare)());
// The current quality level applied again, told by the quality settings when their
// type registers; without it none is applied.
void SetReapplyQualityLevelFunction(void (*reapply)());
// What runs once a first-scene load finished (the scripts' after-scene-load start-up
// methods), told by the scripting layer when its run-on-load manager's type
// registers; without it nothing runs.
void SetAfterFirstSceneLoadFunction(void (*run)());
inline void PlayerAfterLevelLoad()
{
    AfterSceneLoadCleanup();
}
