// The native side of QuarnEngine.AssetBundle, AssetBundleCreateRequest,
// AssetBundleRequest and AssetBundleManifest: two name-table binding files. Loads that
// fail are not raised: the load operation has logged why, and the call gives null.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/AssetBundleStreamSource.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleLoadOperation.h"
#include "Runtime/asset-bundles/AssetBundleManifest.h"
#include "Runtime/asset-bundles/AssetBundleRequest.h"
#include "Runtime/asset-bundles/AssetBundleStreamingLoadOperation.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/TextConversion.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstring>
#include <vector>

using namespace binding;

namespace
{
// Slot of the request class in the core scripting classes table, passed to Class() when a wrapper
// is built. This number and the next have to agree with the order of that table, or scripts would
// be handed a request object of another class.
constexpr int32_t kCoreClassAssetBundleCreateRequest = 7;
constexpr int32_t kCoreClassAssetBundleRequest = 8;

// Makes a managed string array with one element for each text, in the same order. An empty list
// gives an array of length 0, not null, so scripts can loop over the result without a test.
ManagedArrayPtr ReturnStrings(const std::vector<EngineString>& texts)
{
    // The string class comes from the common class table; the two request classes come from the
    // core table instead.
    ManagedClassPtr stringClass = GetCommonScriptingClasses().Class(CommonManagedClassTable::kString);
    // The elements are references to strings, so the element size is that of a pointer, whatever
    // the length of the texts.
    ManagedArrayPtr result = scripting::CreateArray(stringClass, sizeof(ManagedStringPtr), int32_t(texts.size()));
    // Each string is created and stored in its slot before the next is made: texts {"a", "b"} fill
    // slots 0 and 1.
    for (size_t i = 0; i < texts.size(); ++i)
        *scripting::GetArrayStringElementAddress(result, int32_t(i)) = ReturnString(texts[i]);
    return result;
}

// QuarnEngine.Object[] of the objects' wrappers, in their order.
ManagedArrayPtr ReturnObjects(const dynamic_array<Object*>& objects)
{
    // The wrappers are gathered first because the array is created from a finished list in one
    // call. The list is scratch memory that ends with this function.
    dynamic_array<ManagedObjectPtr> wrappers(kMemTempAlloc);
    for (Object* object : objects)
        wrappers.push_back(Wrap(object));
    // The element class is that of Object, the common base, so one array can hold assets of
    // different types.
    return scripting::CreateObjectArrayFromList(wrappers.data(), int32_t(wrappers.size()),
        scripting::GetManagedClassOfNativeType(&Object::s_TypeRecord));
}

// The wrapper of a synchronous load's bundle; the binding's reference is dropped.
ManagedObjectPtr FinishSynchronousLoad(AssetBundleLoadOperation* operation)
{
    // The ID is read before the Release, which may destroy the operation and its fields with it.
    const int32_t id = operation->GetAssetBundleInstanceID();
    operation->Release();
    // No success flag is tested here: the ID alone decides whether the script gets a bundle or
    // null.
    return WrapInstanceID(id);
}

// A new AssetBundleCreateRequest bound to the started load, which keeps it; the
// creator's reference passes to the request.
ManagedObjectPtr ReturnCreateRequest(AssetBundleLoadOperation* operation)
{
    // Wrap first, release second. In the other order the operation could be destroyed before the
    // request holds it.
    ManagedObjectPtr request = WrapAsyncOperation(operation, GetCoreScriptingClasses().Class(kCoreClassAssetBundleCreateRequest));
    operation->Release();
    return request;
}

// QuarnEngine.AssetBundle, loads ---------------------------------------------------------

ManagedObjectPtr AssetBundle_LoadFromFile(ManagedStringPtr path, uint32_t crc, uint64_t offset)
{
    // Temp memory is enough, since the operation is finished with and released before this call
    // returns. The label is given twice: once for the allocation and once to the constructor.
    AssetBundleFromFileOperation* operation = QUARN_NEW(AssetBundleFromFileOperation, kMemTempAlloc)(kMemTempAlloc);
    operation->SetCRC(crc);
    // The marshalled text is a temporary that ends with this statement, so no later line may rely
    // on its pointer.
    operation->SetPath(MarshalledString(path).Get());
    operation->SetOffset(offset);
    // The CRC, path and offset must be set by now, because the load works from them. The instance
    // ID is read only after this has returned.
    operation->LoadSync();
    return FinishSynchronousLoad(operation);
}

// Takes the same settings as the synchronous call but gives the script a request in place of a
// bundle. A failed load therefore shows only when the request is asked for its bundle.
ManagedObjectPtr AssetBundle_LoadFromFileAsync(ManagedStringPtr path, uint32_t crc, uint64_t offset)
{
    // The request keeps the operation after this call has returned, so it comes from default
    // memory and not from the temp allocator.
    AssetBundleFromFileOperation* operation = QUARN_NEW(AssetBundleFromFileOperation, kMemDefault)(kMemDefault);
    operation->SetCRC(crc);
    operation->SetPath(MarshalledString(path).Get());
    operation->SetOffset(offset);
    operation->LoadAsync();
    return ReturnCreateRequest(operation);
}

// A null array gives null before any operation is created. An empty array is not caught by that
// test: it goes on to the load with a length of 0.
ManagedObjectPtr AssetBundle_LoadFromMemory(ManagedArrayPtr bytes, uint32_t crc)
{
    if (bytes == nullptr)
        return nullptr;
    // This counts elements, which equals the size in bytes because the element size used below is
    // 1.
    const int32_t length = scripting::GetArrayLength(bytes);
    AssetBundleFromMemoryOperation* operation = QUARN_NEW(AssetBundleFromMemoryOperation, kMemTempAlloc)(kMemTempAlloc);
    operation->SetCRC(crc);
    // The operation reads from the managed array's own storage, starting at element 0; this
    // binding makes no copy of it.
    operation->LoadSync(scripting::GetArrayElementAddress(bytes, 0, 1), uint64_t(length));
    return FinishSynchronousLoad(operation);
}

ManagedObjectPtr AssetBundle_LoadFromMemoryAsync(ManagedArrayPtr bytes, uint32_t crc)
{
    // The script gets null here in place of a request, so there is no request to wait on.
    if (bytes == nullptr)
        return nullptr;
    const int32_t length = scripting::GetArrayLength(bytes);
    AssetBundleFromMemoryOperation* operation = QUARN_NEW(AssetBundleFromMemoryOperation, kMemDefault)(kMemDefault);
    operation->SetCRC(crc);
    operation->LoadAsync(scripting::GetArrayElementAddress(bytes, 0, 1), uint64_t(length));
    return ReturnCreateRequest(operation);
}

// The stream and its buffer size are constructor arguments and not setters, so the operation has
// its source from the start. Only the CRC is left to set before the load.
ManagedObjectPtr AssetBundle_LoadFromStreamInternal(ManagedObjectPtr stream, uint32_t crc, uint32_t managedReadBufferSize)
{
    AssetBundleFromStreamOperation* operation =
        QUARN_NEW(AssetBundleFromStreamOperation, kMemTempAlloc)(kMemTempAlloc, stream, managedReadBufferSize);
    operation->SetCRC(crc);
    operation->LoadSync();
    return FinishSynchronousLoad(operation);
}

// Uses default memory, like the other asynchronous loads, because the request holds the operation
// beyond this call.
ManagedObjectPtr AssetBundle_LoadFromStreamAsyncInternal(ManagedObjectPtr stream, uint32_t crc, uint32_t managedReadBufferSize)
{
    AssetBundleFromStreamOperation* operation =
        QUARN_NEW(AssetBundleFromStreamOperation, kMemDefault)(kMemDefault, stream, managedReadBufferSize);
    operation->SetCRC(crc);
    operation->LoadAsync();
    return ReturnCreateRequest(operation);
}

// QuarnEngine.AssetBundle, a loaded bundle ------------------------------------------------

bool AssetBundle_get_isStreamedSceneAssetBundle(ManagedObjectPtr self)
{
    // The same flag makes LoadableSelf refuse the asset-loading calls, so a script can test it
    // first and avoid the exception.
    return Self<AssetBundle>(self).m_IsStreamedSceneAssetBundle;
}

// Uses plain Self and not LoadableSelf, so a streamed scene bundle raises no exception here.
ManagedObjectPtr AssetBundle_get_mainAsset(ManagedObjectPtr self)
{
    return Wrap(Self<AssetBundle>(self).GetMainAsset());
}

// Answers from the bundle's name lookup alone; no load call is made.
bool AssetBundle_Contains(ManagedObjectPtr self, ManagedStringPtr name)
{
    AssetBundle& bundle = Self<AssetBundle>(self);
    // The name is lowered before the lookup, so "Props/Crate" and "props/crate" ask for the same
    // entry.
    const AssetBundle::Range range = bundle.FindAssetRange(ToLower(MarshalledString(name).Get()));
    // The two ends bound the matching entries. Equal ends mean no match, and several assets under
    // one name still give true.
    return range.first != range.second;
}

// The bundle fills a native list, which is then turned into a managed array. A bundle that adds no
// names gives an empty array.
ManagedArrayPtr AssetBundle_GetAllAssetNames(ManagedObjectPtr self)
{
    std::vector<EngineString> names;
    Self<AssetBundle>(self).GetAllAssetNames(names);
    return ReturnStrings(names);
}

// Has no streamed-scene test, so scripts can ask a bundle of either kind for its scene paths.
ManagedArrayPtr AssetBundle_GetAllScenePaths(ManagedObjectPtr self)
{
    std::vector<EngineString> paths;
    Self<AssetBundle>(self).GetAllScenePaths(paths);
    return ReturnStrings(paths);
}

// The self check and the streamed-scene test of the asset-loading calls, before any
// string is marshalled.
AssetBundle& LoadableSelf(ManagedObjectPtr self)
{
    AssetBundle& bundle = Self<AssetBundle>(self);
    if (bundle.m_IsStreamedSceneAssetBundle)
        scripting::RaiseInvalidOperationException("This method cannot be used on a streamed scene AssetBundle.");
    return bundle;
}

// The name is passed on as the script wrote it; the lowering done in Contains is not repeated in
// this binding.
ManagedObjectPtr AssetBundle_LoadAsset_Internal(ManagedObjectPtr self, ManagedStringPtr name, ManagedTypeObjectPtr type)
{
    AssetBundle& bundle = LoadableSelf(self);
    return Wrap(bundle.LoadAsset(MarshalledString(name).Get(), type));
}

// The bundle appends what it finds to a list, and the script receives the objects in that order.
// If nothing is added, the result is an array of length 0 and not null.
ManagedArrayPtr AssetBundle_LoadAssetWithSubAssets_Internal(ManagedObjectPtr self, ManagedStringPtr name, ManagedTypeObjectPtr type)
{
    AssetBundle& bundle = LoadableSelf(self);
    dynamic_array<Object*> objects(kMemTempAlloc);
    bundle.LoadAssetWithSubAssets(MarshalledString(name).Get(), type, objects);
    return ReturnObjects(objects);
}

// Shared by the two asynchronous asset calls, which differ only in the sub-asset flag. The
// reference is handled as in ReturnCreateRequest: the wrapper is made first, then the creator's
// reference is dropped.
ManagedObjectPtr ReturnAssetRequest(AssetBundle& bundle, ManagedStringPtr name, ManagedTypeObjectPtr type, bool withSubAssets)
{
    // The bundle has already passed the checks of LoadableSelf in the caller; the name is
    // marshalled only here.
    AssetBundleRequest* request = CreateAssetBundleRequest(&bundle, MarshalledString(name).Get(), type, withSubAssets);
    ManagedObjectPtr wrapper = WrapAsyncOperation(request, GetCoreScriptingClasses().Class(kCoreClassAssetBundleRequest));
    request->Release();
    return wrapper;
}

ManagedObjectPtr AssetBundle_LoadAssetAsync_Internal(ManagedObjectPtr self, ManagedStringPtr name, ManagedTypeObjectPtr type)
{
    // LoadableSelf runs while the arguments are evaluated. The name is still a managed string at
    // that point, so the checks keep their place ahead of the marshalling.
    return ReturnAssetRequest(LoadableSelf(self), name, type, false);
}

ManagedObjectPtr AssetBundle_LoadAssetWithSubAssetsAsync_Internal(ManagedObjectPtr self, ManagedStringPtr name, ManagedTypeObjectPtr type)
{
    // The same path as the single-asset request, with the flag set so that sub-assets are
    // included.
    return ReturnAssetRequest(LoadableSelf(self), name, type, true);
}

// The script chooses only the middle argument. The last one is fixed to true by this binding.
void AssetBundle_Unload(ManagedObjectPtr self, bool unloadAllLoadedObjects)
{
    UnloadAssetBundleFiles(Self<AssetBundle>(self), unloadAllLoadedObjects, true);
}

// QuarnEngine.AssetBundle, other static calls ---------------------------------------------

void AssetBundle_UnloadAllAssetBundles(bool unloadAllObjects)
{
    UnloadAllAssetBundles(unloadAllObjects);
}

// The array is a snapshot: bundles loaded or unloaded after the call do not change its length or
// order.
ManagedArrayPtr AssetBundle_GetAllLoadedAssetBundles_Internal()
{
    std::vector<AssetBundle*> bundles;
    GetAllLoadedAssetBundles(bundles);
    dynamic_array<ManagedObjectPtr> wrappers(kMemTempAlloc);
    for (AssetBundle* bundle : bundles)
        wrappers.push_back(Wrap(bundle));
    // The element class is AssetBundle and not Object, so the script gets an array of the exact
    // type. This is why ReturnObjects is not used here.
    return scripting::CreateObjectArrayFromList(wrappers.data(), int32_t(wrappers.size()),
        scripting::GetManagedClassOfNativeType(&AssetBundle::s_TypeRecord));
}

// Retired entry points: whatever they are given, they load nothing.
ManagedObjectPtr AssetBundle_Retired()
{
    // One null answers the three names bound to this function in the table: Load, LoadAsync and
    // LoadAll.
    return nullptr;
}

// QuarnEngine.AssetBundleCreateRequest ----------------------------------------------------

AssetBundleLoadOperation* CreateRequestOperation(ManagedObjectPtr self)
{
    // The downcast is not checked at run time. It holds because the wrappers of this request class
    // are made in ReturnCreateRequest, which is given load operations only. A null pointer stays
    // null through the cast.
    return static_cast<AssetBundleLoadOperation*>(NativeOrNull<AsyncOperation>(self));
}

// Blocks until the load is done, running integration passes of the preload queue on
// this (the main) thread; the request's operation is read anew before each test.
ManagedObjectPtr AssetBundleCreateRequest_get_assetBundle(ManagedObjectPtr self)
{
    // Called for its check of self alone; the result is dropped because the loop fetches the
    // pointer itself.
    HandleSelf<AsyncOperation>(self);
    for (;;)
    {
        // A pointer kept from an earlier turn could be stale if the integration pass led to the
        // request letting go of its operation.
        AssetBundleLoadOperation* operation = CreateRequestOperation(self);
        // A request without an operation can never become done, so the wait ends with an exception
        // and does not loop on.
        if (operation == nullptr)
            scripting::RaiseNullReferenceException("GetRef");
        // A load that is already done returns on the first turn, with no integration pass.
        if (operation->IsDone())
            return WrapInstanceID(operation->GetAssetBundleInstanceID());
        // Gives the load its progress. This thread runs the integration, so merely waiting here
        // could hold up the very work being waited for.
        GetPreloadQueue().IntegrateQueuedOperations();
    }
}

// Affects the load of this one request. The binding only switches the checks off and offers no way
// to switch them on again.
void AssetBundleCreateRequest_DisableCompatibilityChecks(ManagedObjectPtr self)
{
    HandleSelf<AsyncOperation>(self);
    CreateRequestOperation(self)->SetCompatibilityChecks(false);
}

// QuarnEngine.AssetBundleRequest ----------------------------------------------------------

AssetBundleRequest& RequestSelf(ManagedObjectPtr self)
{
    // HandleSelf yields the base type AsyncOperation. The downcast relies on self being a wrapper
    // made in ReturnAssetRequest, since no run-time type test is done.
    return static_cast<AssetBundleRequest&>(HandleSelf<AsyncOperation>(self));
}

// Has no waiting loop of its own, unlike get_assetBundle; what happens before the request is done
// is up to GetAsset.
ManagedObjectPtr AssetBundleRequest_get_asset(ManagedObjectPtr self)
{
    return Wrap(RequestSelf(self).GetAsset());
}

// The request fills the list, and the managed array is built from it as for the synchronous
// sub-asset load.
ManagedArrayPtr AssetBundleRequest_get_allAssets(ManagedObjectPtr self)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    RequestSelf(self).GetAllAssets(objects);
    return ReturnObjects(objects);
}

// Pairs each script method name with its function. The names must match the script declarations
// exactly. Fn brings functions of different signatures to one entry type, so the compiler cannot
// compare parameters with the script side: change both together.
const InternalCallEntry kAssetBundleCalls[] = {
    {"QuarnEngine.AssetBundleCreateRequest::get_assetBundle", Fn(AssetBundleCreateRequest_get_assetBundle)},
    {"QuarnEngine.AssetBundleCreateRequest::DisableCompatibilityChecks", Fn(AssetBundleCreateRequest_DisableCompatibilityChecks)},
    {"QuarnEngine.AssetBundleRequest::get_asset", Fn(AssetBundleRequest_get_asset)},
    {"QuarnEngine.AssetBundleRequest::get_allAssets", Fn(AssetBundleRequest_get_allAssets)},
    {"QuarnEngine.AssetBundle::LoadFromFileAsync", Fn(AssetBundle_LoadFromFileAsync)},
    {"QuarnEngine.AssetBundle::LoadFromFile", Fn(AssetBundle_LoadFromFile)},
    {"QuarnEngine.AssetBundle::LoadFromMemoryAsync", Fn(AssetBundle_LoadFromMemoryAsync)},
    {"QuarnEngine.AssetBundle::LoadFromMemory", Fn(AssetBundle_LoadFromMemory)},
    {"QuarnEngine.AssetBundle::LoadFromStreamAsyncInternal", Fn(AssetBundle_LoadFromStreamAsyncInternal)},
    {"QuarnEngine.AssetBundle::LoadFromStreamInternal", Fn(AssetBundle_LoadFromStreamInternal)},
    {"QuarnEngine.AssetBundle::get_isStreamedSceneAssetBundle", Fn(AssetBundle_get_isStreamedSceneAssetBundle)},
    {"QuarnEngine.AssetBundle::get_mainAsset", Fn(AssetBundle_get_mainAsset)},
    {"QuarnEngine.AssetBundle::Contains", Fn(AssetBundle_Contains)},
    {"QuarnEngine.AssetBundle::GetAllAssetNames", Fn(AssetBundle_GetAllAssetNames)},
    {"QuarnEngine.AssetBundle::GetAllScenePaths", Fn(AssetBundle_GetAllScenePaths)},
    {"QuarnEngine.AssetBundle::LoadAsset_Internal", Fn(AssetBundle_LoadAsset_Internal)},
    {"QuarnEngine.AssetBundle::LoadAssetWithSubAssets_Internal", Fn(AssetBundle_LoadAssetWithSubAssets_Internal)},
    {"QuarnEngine.AssetBundle::LoadAssetAsync_Internal", Fn(AssetBundle_LoadAssetAsync_Internal)},
    {"QuarnEngine.AssetBundle::LoadAssetWithSubAssetsAsync_Internal", Fn(AssetBundle_LoadAssetWithSubAssetsAsync_Internal)},
    {"QuarnEngine.AssetBundle::Unload", Fn(AssetBundle_Unload)},
    {"QuarnEngine.AssetBundle::UnloadAllAssetBundles", Fn(AssetBundle_UnloadAllAssetBundles)},
    {"QuarnEngine.AssetBundle::GetAllLoadedAssetBundles_Internal", Fn(AssetBundle_GetAllLoadedAssetBundles_Internal)},
    {"QuarnEngine.AssetBundle::Load", Fn(AssetBundle_Retired)},
    {"QuarnEngine.AssetBundle::LoadAsync", Fn(AssetBundle_Retired)},
    {"QuarnEngine.AssetBundle::LoadAll", Fn(AssetBundle_Retired)},
};

// QuarnEngine.AssetBundleManifest ---------------------------------------------------------

void AssetBundleManifest_INTERNAL_CALL_GetAssetBundleHash(ManagedObjectPtr self, ManagedStringPtr assetBundleName, Hash128* value)
{
    // Self is resolved in a statement of its own, so that it comes before the marshalling of the
    // name.
    AssetBundleManifest& manifest = Self<AssetBundleManifest>(self);
    const Hash128 hash = manifest.GetAssetBundleHash(MarshalledString(assetBundleName).Get());
    // The hash goes back through the caller's address and not as a return value, so value must
    // point to room for a whole Hash128.
    memcpy(value, &hash, sizeof(Hash128));
}

// Follows the same path as the bundle name lists: the manifest fills a native list and
// ReturnStrings converts it.
ManagedArrayPtr AssetBundleManifest_GetAllAssetBundles(ManagedObjectPtr self)
{
    std::vector<EngineString> names;
    Self<AssetBundleManifest>(self).GetAllAssetBundles(names);
    return ReturnStrings(names);
}

ManagedArrayPtr AssetBundleManifest_GetAllAssetBundlesWithVariant(ManagedObjectPtr self)
{
    std::vector<EngineString> names;
    Self<AssetBundleManifest>(self).GetAllAssetBundlesWithVariant(names);
    return ReturnStrings(names);
}

// A bundle name for which the manifest adds nothing gives an empty array, not null.
ManagedArrayPtr AssetBundleManifest_GetDirectDependencies(ManagedObjectPtr self, ManagedStringPtr assetBundleName)
{
    AssetBundleManifest& manifest = Self<AssetBundleManifest>(self);
    std::vector<EngineString> names;
    manifest.GetDirectDependencies(MarshalledString(assetBundleName).Get(), names);
    return ReturnStrings(names);
}

// Differs from GetDirectDependencies only in the manifest query; the order of self, name and
// result is the same.
ManagedArrayPtr AssetBundleManifest_GetAllDependencies(ManagedObjectPtr self, ManagedStringPtr assetBundleName)
{
    AssetBundleManifest& manifest = Self<AssetBundleManifest>(self);
    std::vector<EngineString> names;
    manifest.GetAllDependencies(MarshalledString(assetBundleName).Get(), names);
    return ReturnStrings(names);
}

// Kept apart from the bundle table so that the manifest calls can be registered on their own.
const InternalCallEntry kAssetBundleManifestCalls[] = {
    {"QuarnEngine.AssetBundleManifest::GetAllAssetBundles", Fn(AssetBundleManifest_GetAllAssetBundles)},
    {"QuarnEngine.AssetBundleManifest::GetAllAssetBundlesWithVariant", Fn(AssetBundleManifest_GetAllAssetBundlesWithVariant)},
    {"QuarnEngine.AssetBundleManifest::INTERNAL_CALL_GetAssetBundleHash", Fn(AssetBundleManifest_INTERNAL_CALL_GetAssetBundleHash)},
    {"QuarnEngine.AssetBundleManifest::GetDirectDependencies", Fn(AssetBundleManifest_GetDirectDependencies)},
    {"QuarnEngine.AssetBundleManifest::GetAllDependencies", Fn(AssetBundleManifest_GetAllDependencies)},
};
}

// Has to run before a script makes its first call to one of these names.
void RegisterAssetBundleBindings()
{
    RegisterTable(kAssetBundleCalls);
}

// Independent of the registration above: neither function registers the names of the other.
void RegisterAssetBundleManifestBindings()
{
    RegisterTable(kAssetBundleManifestCalls);
}
