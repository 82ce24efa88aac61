#include "Modules/AssetBundlePatching/AssetBundlePatchingModule.h"

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundlePatching.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/utilities/EngineString.h"

#include <vector>

namespace
{
void AssetBundlePatchingNothing() {}

void InstallPatchRefreshStep(void*)
{
    SetAssetBundlePatchRefreshStep(ReinitializeObjectsAfterPatching);
}

void RemovePatchRefreshStep(void*)
{
    SetAssetBundlePatchRefreshStep(nullptr);
}

RegisterRuntimeInitializeAndCleanup s_PatchRefreshStep(InstallPatchRefreshStep, RemovePatchRefreshStep, 0);

// The bundles' native objects (null for a null element or a destroyed bundle), in a
// growable array of the "DynamicArray" label reserved to the array's length, and the
// paths (empty for a null element); a null array is an empty list. The patcher logs
// what it refuses.
void AssetBundleUtility_PatchAssetBundles(ManagedArrayPtr bundles, ManagedArrayPtr filenames)
{
    dynamic_array<AssetBundle*> natives(kMemDynamicArray);
    const int32_t bundleCount = scripting::GetArrayLength(bundles);
    natives.reserve(size_t(bundleCount));
    for (int32_t i = 0; i < bundleCount; ++i)
    {
        ManagedObjectPtr wrapper = *scripting::GetArrayObjectElementAddress(bundles, i);
        natives.push_back(wrapper != nullptr ? static_cast<AssetBundle*>(scripting::GetWrapperNativePointer(wrapper)) : nullptr);
    }
    std::vector<EngineString> paths;
    const int32_t pathCount = scripting::GetArrayLength(filenames);
    paths.reserve(size_t(pathCount));
    for (int32_t i = 0; i < pathCount; ++i)
    {
        EngineString path;
        scripting::ConvertStringToUTF8Checked(path, *scripting::GetArrayStringElementAddress(filenames, i));
        paths.push_back(path);
    }
    PatchAssetBundles(natives, paths);
}
} // namespace

void RegisterAssetBundleUtilityBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.AssetBundleUtility::PatchAssetBundles",
        reinterpret_cast<const void*>(AssetBundleUtility_PatchAssetBundles));
}

void RegisterModule_AssetBundlePatching()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterAssetBundleUtilityBindings);
    callbacks.initialize.Register(AssetBundlePatchingNothing);
    callbacks.cleanup.Register(AssetBundlePatchingNothing);
}
