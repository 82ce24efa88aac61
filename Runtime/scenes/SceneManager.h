#pragma once

#include "Runtime/scenes/Scene.h"
#include "Runtime/services/settings/BuildSceneList.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <set>

class PreloadOperation;

// The scripts' scene events: the active scene changed (the previous and the new
// scene's handles, 0 for none), a scene loaded (its handle and load mode), a scene
// unloaded (its handle). The handles go by address, as the scripts' scene value.
// Forwarded to the function the scripting layer installs while its class table is
// built; nothing without one.
enum ScriptSceneEvent : int32_t
{
    kScriptSceneActiveChanged,
    kScriptSceneLoaded,
    kScriptSceneUnloaded,
};
typedef void (*ScriptSceneEventFunction)(ScriptSceneEvent event, int32_t* firstHandle, int32_t* secondHandle, const int32_t* mode);
void SetScriptSceneEventFunction(ScriptSceneEventFunction function);

// Load modes of a scene load.
enum SceneLoadMode : int32_t
{
    kSceneLoadSingle = 0,
    kSceneLoadAdditive = 1,
    kSceneLoadFirstScene = 2,
    // The second additive mode: like mode 1 it leaves the active scene's managers
    // installed. Modes 3 and 4 install the loaded scene's managers as 0 and 2 do.
    kSceneLoadAdditiveKeepingManagers = 5,
};

// What a scene name or build index resolves to.
struct SceneLoadRequest
{
    EngineString scenePath;
    EngineString sceneFile;
    EngineString sharedAssetsPath;
    int32_t buildIndex = -1;
};
bool ResolveSceneToLoad(const EngineString& name, int32_t buildIndex, SceneLoadRequest& out);
// Whether a loaded asset bundle holds the scene and its scene and shared-assets files
// are known to the stored-object manager; fills the three paths of the request.
bool CanLoadSceneFromAssetBundle(const EngineString& name, SceneLoadRequest& out);

// The scenes of the player: the records, the active scene, the scenes being loaded
// and integrated, and the scene whose roots survive loads. Main thread only.
class SceneManager
{
public:
    SceneManager();
    virtual ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    virtual Scene* GetSceneByHandle(int32_t handle);
    virtual bool MergeScenes(Scene& source, Scene& destination);

    Scene* GetSceneByPath(const EngineString& path);
    Scene* GetSceneByName(const EngineString& name);
    Scene* GetSceneByBuildIndex(int32_t index);
    // Appends, in the order of the handles, the scene of every handle that names one
    // (as GetSceneByHandle finds it); handles of no scene are passed over.
    void GetScenesByHandles(const int32_t* handles, size_t count, dynamic_array<Scene*>& out);
    void GetLoadedScenes(dynamic_array<Scene*>& out);
    int32_t GetLoadedSceneCount() const;
    int32_t GetSceneCount() const { return int32_t(m_Scenes.size()); }
    Scene* GetSceneAt(int32_t index) const { return m_Scenes[size_t(index)]; }
    Scene* GetActiveScene() const;
    Scene* GetIntegratingScene() const { return m_Integrating.empty() ? nullptr : m_Integrating.back(); }
    bool SetActiveScene(Scene* scene);
    Scene* CreateScene();
    Scene* CreateAndActivateScene();
    bool RemoveScene(Scene& scene);
    void RemoveLoadingScene(Scene& scene);
    bool DontDestroyOnLoad(Object* object);
    void CollectDontDestroyOnLoadObjects(std::set<int32_t>& out);
    bool FindLevelManagerOwner(const Object& object) const;
    Scene& GetDontDestroyOnLoadScene() { return *m_DontDestroyOnLoad; }

    // Loading and unloading. Operations are returned with the creator's reference
    // (the queue holds another): the caller releases it.
    PreloadOperation* LoadSceneAsync(const EngineString& name, int32_t buildIndex, int32_t mode, bool finishAtOnce);
    PreloadOperation* CreateSceneAndQueueLoad(const EngineString& path, const EngineString& sceneFile, const EngineString& sharedAssetsPath,
        int32_t buildIndex, int32_t mode, bool finishAtOnce, Scene** outScene);
    // The load with finish at once set, waited for until every queued operation has
    // completed; the new scene's record.
    Scene* LoadScene(const EngineString& path, const EngineString& sceneFile, const EngineString& sharedAssetsPath, int32_t buildIndex,
        int32_t mode);
    PreloadOperation* QueueSceneLoad(Scene& scene, const EngineString& sceneFile, int32_t mode, bool finishAtOnce);
    void PushIntegratingScene(Scene& scene) { m_Integrating.push_back(&scene); }
    void DropScenesForSingleLoad();
    void OnSceneLoadFinished(Scene& scene, int32_t mode);
    bool CanUnloadScene(Scene& scene);
    bool UnloadScene(Scene& scene);
    PreloadOperation* UnloadSceneAsync(Scene& scene);
    void UnloadSceneContents(Scene& scene);
    void UnloadLoadingScenes();

private:
    void ChangeActiveScene(Scene* previous, Scene* scene);

    dynamic_array<Scene*> m_Scenes;
    dynamic_array<Scene*> m_Loading;
    Scene* m_Active = nullptr;
    dynamic_array<Scene*> m_Integrating;
    Scene* m_DontDestroyOnLoad;
};

// Null outside the run time's initialisation and clean-up.
SceneManager* GetSceneManagerPtr();
SceneManager& GetSceneManager();
// Made by the run-time initialisation; exposed for tests that need a fresh one.
void CreateSceneManager();
void DestroySceneManager();
