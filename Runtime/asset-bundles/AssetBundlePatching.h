#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <vector>

class AssetBundle;
class Object;
struct TypeRecord;

// Replaces loaded bundles by the patch bundles at patchPaths, position by position,
// in place: every object of an old bundle that was alive is destroyed and read again
// from its patch under the same instance id, keeping its managed wrapper, so script
// references stay valid and see the patched data. A patch must carry its old bundle's
// internal name (the bundle object's name); the names are read from the patch
// archives before anything is unloaded, and one mismatch patches nothing. An object
// whose class changed loads with a new wrapper. Main thread; every problem is logged
// as an error.
void PatchAssetBundles(const dynamic_array<AssetBundle*>& bundles, const std::vector<EngineString>& patchPaths);

// The internal name of the bundle archive at path, read from its first serialized
// file through a reader of its own (nothing is mounted or registered); false when
// the archive or its AssetBundle object cannot be read.
bool ReadAssetBundleInternalName(const EngineString& path, EngineString& name);

// The script questions of patching, answered by the scripting layer, which registers
// them when it starts (asset bundles sit below it). Without them script components are
// patched like any object.
struct AssetBundlePatchScriptQueries
{
    // Objects of exactly this class (MonoBehaviour) have their scripts checked.
    const TypeRecord* scriptComponentType;
    // The full class name ("Namespace.Class") of a live script component's script;
    // false when it has none.
    bool (*componentScriptClassName)(Object& component, EngineString& name);
    // The full class name of a script object (MonoScript); false for any other object.
    bool (*scriptClassName)(Object& script, EngineString& name);
};
// Null removes them. The table must stay valid while registered.
void SetAssetBundlePatchScriptQueries(const AssetBundlePatchScriptQueries* queries);

// Steps other systems register to run once a patch has reloaded objects, so that
// what they derived from the old objects is rebuilt. Null removes the step.
typedef void (*AssetBundlePatchRefreshStep)();
void SetAssetBundlePatchRefreshStep(AssetBundlePatchRefreshStep step);
AssetBundlePatchRefreshStep GetAssetBundlePatchRefreshStep();
// Runs the registered step, if any.
void RefreshAfterAssetBundlePatch();
