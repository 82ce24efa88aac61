#pragma once

#include "Runtime/utilities/CallbackArray.h"
#include "Runtime/utilities/dynamic_array_fwd.h"

#include <cstddef>
#include <cstdint>

// Event argument types owned by other subsystems; only pointed to here.
class GameObject;
class Camera;
class Scene;
class MonoScriptCache;
class RendererBase;
class LoadAwakeQueue;
struct UnusedAssetCollectionState;
struct SceneCullingParameters;
struct ActiveLight;
struct CullResults;
struct LogMessageData;
enum LogType : int32_t;

// Number of renderer types that have their own culling callback list.
constexpr int kRendererTypeCallbackCount = 12;

// The process-wide lists through which subsystems announce events to each other:
// the subsystem that owns an event runs its list, other subsystems register into
// it. Scenes are passed by their handle (int32) or their record. The registry is
// constant-initialised static storage, exists before any static initialiser runs
// and is never destroyed. The lists have no lock; see CallbackArray.
//
// Unnamed members keep their place in the record; nothing in the player runs them.
struct CallbackRegistry
{
    typedef CallbackArray<> EventCallbacks;
    typedef CallbackArray<int32_t> SceneHandleCallbacks;
    // scene handle, the loaded objects, load mode
    typedef CallbackArray<int32_t, LoadAwakeQueue&, int32_t> SceneObjectsCallbacks;
    // previous/new active scene, or source/destination of a merge; either may be null
    typedef CallbackArray<Scene*, Scene*> ScenePairCallbacks;
    // culling input, culling output
    typedef CallbackArray<const SceneCullingParameters&, CullResults&> CullAdditionalCallbacks;
    // visible renderers of one type, their count, and the culling parameters of the
    // camera (or of the light, for its shadow casters) that found them
    typedef CallbackArray<RendererBase* const*, size_t, const SceneCullingParameters&> RendererTypeCallbacks;
    // providers of extra lights: the culling input, the kind of light asked for (run
    // once for spot and once for point lights) and the list the providers append to
    typedef CallbackArray<const SceneCullingParameters&, int32_t, dynamic_array<ActiveLight>&> CullExtraCallbacks;
    // the message, its type, whether it is to be shown with a stack trace
    typedef CallbackArray<const LogMessageData&, LogType, bool> LogMessageCallbacks;

    EventCallbacks sceneLoadCompleted;                                  // 0
    EventCallbacks domainReloaded;                                      // 1
    SceneHandleCallbacks sceneUnloading;                                // 2
    EventCallbacks objectsUnloaded;                                     // 3
    EventCallbacks loadingThreadWake;                                   // 4 (background loading thread)
    SceneObjectsCallbacks sceneObjectsLoaded;                           // 5
    SceneObjectsCallbacks sceneObjectsAwoken;                           // 6
    CallbackArray<GameObject&> rootObjectAddedToScene;                  // 7
    CallbackArray<UnusedAssetCollectionState&> collectUnusedAssetRoots; // 8
    CallbackArray<MonoScriptCache*> scriptCacheCreated;                 // 9
    EventCallbacks sceneLoadIntegrated;                                 // 10
    EventCallbacks unused11;                                            // 11
    EventCallbacks globalManagersLoaded;                                // 12
    EventCallbacks beforeGraphicsDeviceCreated;                         // 13
    EventCallbacks engineGraphicsInitialized;                           // 14
    EventCallbacks graphicsManagersLoaded;                              // 15
    EventCallbacks graphicsCapsInitialized;                             // 16
    CallbackArray<int32_t, int32_t, bool> screenSizeChanged;            // 17 width, height, full-screen
    EventCallbacks engineCleanupStarted;                                // 18
    EventCallbacks engineObjectsDestroyed;                              // 19
    EventCallbacks engineCleanupFinished;                               // 20
    EventCallbacks beforeDomainUnload;                                  // 21
    EventCallbacks rebindAllAnimators;                                  // 22 (the Animator's; nothing in the player runs it)
    EventCallbacks unused23;                                            // 23
    EventCallbacks assembliesLoaded;                                    // 24
    EventCallbacks unused25;                                            // 25
    EventCallbacks unused26;                                            // 26
    EventCallbacks unused27;                                            // 27
    EventCallbacks audioConfigurationChanged;                           // 28
    CallbackArray<int32_t, int64_t, int64_t> servicesSessionEvent;      // 29 state, session id, session time
    CallbackArray<bool> pauseChanged;                                   // 30 paused
    EventCallbacks whilePaused;                                         // 31
    EventCallbacks unused32;                                            // 32
    EventCallbacks applicationQuit;                                     // 33
    EventCallbacks unused34;                                            // 34
    EventCallbacks unused35;                                            // 35
    EventCallbacks unused36;                                            // 36
    EventCallbacks unused37;                                            // 37
    EventCallbacks exitPlayMode;                                        // 38
    EventCallbacks beforeFirstSceneLoad;                                // 39
    CallbackArray<Camera&> beforeCameraRender;                          // 40
    CallbackArray<Camera&> beforeStandaloneCameraRender;                // 41
    CullAdditionalCallbacks cullAdditionalObjects;                      // 42
    RendererTypeCallbacks rendererTypeCallbacks[kRendererTypeCallbackCount]; // 43-54, by renderer type index
    LogMessageCallbacks logMessage;                                     // 55 (any logging thread)
    ScenePairCallbacks activeSceneChanged;                              // 56 previous, new
    ScenePairCallbacks scenesMerged;                                    // 57 source, destination
    CullExtraCallbacks cullExtraObjects;                                // 58
    EventCallbacks lightProbesChanged;                                  // 59
    CallbackArray<bool> loadingProgress;                                // 60 blocking
    CallbackArray<int32_t> graphicsDeviceEvent;                         // 61 device event type
};

// The single registry; never null, never replaced.
CallbackRegistry& GetGlobalCallbacks();
