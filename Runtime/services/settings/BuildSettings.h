#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// What a build contains: the scenes in build order (a scene's build index is its
// position), the plug-ins to load first, the enabled VR devices, build tags, the
// build's identity and flags, the version of the engine that wrote it, the layout
// hashes of classes and scripts, and the renderers to try in order. One instance, in
// manager slot 10, read with the first project-wide managers. Main thread.
class BuildSettings : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 141;

    BuildSettings(MemoryLabel label, CreationMode mode);
    ~BuildSettings() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Builds the scene file names "level0", "level1" ...
    void Awake(int32_t mode) override;

    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The build index of a scene given by name ("Cave") or by path
    // ("Levels/Cave", "Assets/Levels/Cave.quarn"), compared ignoring ASCII case; -1.
    int32_t FindSceneIndex(const EngineString& name) const;
    // FindSceneIndex that logs a miss as an error.
    int32_t RequireSceneIndex(const EngineString& name) const;
    // The path of the scene a name or partial path stands for: the build's own path of
    // the scene when the build lists it (as FindSceneIndex finds it), else the project
    // path the name makes (SceneNameToAssetPath, the form scene bundles are keyed by).
    EngineString GetScenePathFromName(const EngineString& name) const;
    EngineString SceneFileNameAt(int32_t index) const;
    EngineString SceneFileNameFor(const EngineString& name) const;
    // The last path component without extension; empty out of range.
    EngineString SceneNameAt(int32_t index) const;
    // The path without extension and without a leading "Assets/" (any case).
    static EngineString SceneLookupName(const EngineString& path);

    Hash128 GetRuntimeClassHash(const TypeRecord* type) const;
    Hash128 GetScriptHash(const Hash128& script) const;

    struct ClassHash
    {
        const TypeRecord* type;
        Hash128 hash;
    };
    struct ScriptHash
    {
        Hash128 key;
        Hash128 value;
    };

    dynamic_array<EngineString> scenes;
    dynamic_array<EngineString> sceneFileNames;
    dynamic_array<EngineString> preloadedPlugins;
    dynamic_array<EngineString> enabledVRDevices;
    dynamic_array<EngineString> buildTags;
    GUID buildGUID;
    // Sorted by type pointer, then hash.
    dynamic_array<ClassHash> runtimeClassHashes;
    // Ascending by key, as stored.
    dynamic_array<ScriptHash> scriptHashes;
    bool reservedFlags[7] = {};
    bool hasShadows = true;
    bool hasSoftShadows = true;
    bool hasLocalLightShadows = true;
    bool enableDynamicBatching = true;
    bool isDebugBuild = true;
    bool usesOnMouseEvents = true;
    bool hasClusterRendering = false;
    EngineString m_AuthToken;
    EngineString m_Version;
    dynamic_array<int32_t> m_GraphicsAPIs;
};

// The instance in slot 10 (it must exist) / or null while there is none.
BuildSettings& GetBuildSettings();
BuildSettings* GetBuildSettingsPtr();

// The name with "Assets/" put in front unless it begins so (any case) and ".quarn"
// appended unless it ends so (any case).
EngineString SceneNameToAssetPath(const EngineString& name);

// The check that stored build settings come from an engine not older than 5.0.0a1.
bool IsCompatibleBuildVersion(const char* version);

// What reading the build settings of an incompatible version does after it logged
// "Incompatible build settings.": by default the process ends with status 1 (the player
// must not go on with them). Readers of untrusted files that must survive any input (the
// fuzzers) replace it; null restores the default.
using IncompatibleBuildSettingsHandler = void (*)();
void SetIncompatibleBuildSettingsHandler(IncompatibleBuildSettingsHandler handler);

void RegisterBuildSettingsType();
