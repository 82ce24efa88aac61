// The native side of QuarnEngine.Caching and QuarnEngine.Cache: three binding files
// (the older Caching calls by name table, the newer Caching calls and the Cache calls).
// Caches are named by their handles; calls ending in "_Injected" pass a Cache by
// pointer to its handle. The checks create their exception and hand it back
// (CacheScriptInterface.h); it is raised here after the marshalled strings are freed.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/Mono/serialization/caching/CacheScriptInterface.h"
#include "Runtime/serialization/caching/CachingManager.h"
#include "Runtime/utilities/Hash128.h"

#include <cstring>

using namespace binding;

namespace
{
// Row of the core class table that Caching_get_index builds its array of. The class found there
// has to be the one whose elements have the layout of CacheIndexElement, because the array memory
// is written through that struct.
constexpr int32_t kCoreClassCacheIndex = 22;
constexpr int32_t kCoreClassHash128 = 76;

// Last step of the checked calls. Callers let their MarshalledString and EngineString locals go
// out of scope first, so that nothing in their frame still waits for a destructor when the raise
// leaves it. A null exception means the check passed, and control simply returns.
inline void RaiseIfSet(ManagedExceptionPtr exception)
{
    if (exception != nullptr)
        scripting::RaiseException(exception);
}

// One element of the managed CacheIndex[]: the folder's name, the low 32 bits of the
// bytes used and of the expiration time.
struct CacheIndexElement
{
    // A managed string reference stored inside the element, so the struct's size depends on the
    // pointer size.
    ManagedStringPtr name;
    int32_t bytesUsed;
    int32_t expires;
};
// With 8-byte pointers the layout is 8 + 4 + 4 = 16. With 4-byte pointers it would be 12 and the
// build would stop here, before the element addresses could fall out of step with the managed
// array.
static_assert(sizeof(CacheIndexElement) == 16, "the managed CacheIndex is 16 bytes");

// QuarnEngine.Caching, older file ---------------------------------------------------

ManagedArrayPtr Caching_get_index()
{
    // Held by reference, so the list must not change between sizing the array and filling it.
    const dynamic_array<Cache*>& caches = GetCachingManager().GetCacheIndexList();
    ManagedArrayPtr array = scripting::CreateArray(GetCoreScriptingClasses().Class(kCoreClassCacheIndex), sizeof(CacheIndexElement),
        int32_t(caches.size()));
    for (size_t i = 0; i < caches.size(); ++i)
    {
        // The elements are structs stored inline in the array, so the fields are written straight
        // through the element's address, with no boxed object between.
        CacheIndexElement* element = static_cast<CacheIndexElement*>(scripting::GetArrayElementAddress(array, int32_t(i), sizeof(CacheIndexElement)));
        element->name = ReturnString(caches[i]->GetName());
        // The narrowing keeps the low 32 bits: 5 GiB (5368709120) arrives in the script as
        // 1073741824, and 3 GiB (3221225472) as -1073741824. Scripts that need the full figure
        // have the 64-bit calls further down.
        element->bytesUsed = int32_t(caches[i]->GetBytesUsed());
        element->expires = int32_t(caches[i]->GetExpirationTime());
    }
    return array;
}

// Shared by both version queries. The marshalled name lives only inside this function, so it is
// already freed when the callers go on to create managed arrays. The caller owns the result array
// and chooses its allocator.
void CollectCachedVersions(ManagedStringPtr assetBundleName, dynamic_array<Hash128>& versions)
{
    const MarshalledString name(assetBundleName);
    GetCachingManager().GetCachedVersions(name.Get(), versions);
}

ManagedArrayPtr Caching_GetCachedVersions(ManagedStringPtr assetBundleName)
{
    dynamic_array<Hash128> versions(kMemTempAlloc);
    CollectCachedVersions(assetBundleName, versions);
    ManagedArrayPtr array = scripting::CreateArray(GetCoreScriptingClasses().Class(kCoreClassHash128), sizeof(Hash128), int32_t(versions.size()));
    // An empty result still returns an array of length zero, but that array has no element 0 to
    // take the address of, so the copy is skipped. Otherwise the hashes go over in one block,
    // since native and managed elements are both sizeof(Hash128) apart.
    if (!versions.empty())
        memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(Hash128)), versions.data(), versions.size() * sizeof(Hash128));
    return array;
}

void Caching_GetCachedVersionsInternal(ManagedStringPtr assetBundleName, ManagedObjectPtr list)
{
    // Tested before the temporary array exists, so the raise leaves no native memory behind.
    if (list == nullptr)
        scripting::RaiseArgumentNullException("outCachedVersions");
    dynamic_array<Hash128> versions(kMemTempAlloc);
    CollectCachedVersions(assetBundleName, versions);
    // The list's storage is handled by FillManagedList; the lambda only copies the hash at index i
    // into the array it is given. It captures versions by reference, which holds because the array
    // outlives the call.
    FillManagedList(list, GetCoreScriptingClasses().Class(kCoreClassHash128), sizeof(Hash128), int32_t(versions.size()),
        [&](ManagedArrayPtr array, int32_t i) {
            memcpy(scripting::GetArrayElementAddress(array, i, sizeof(Hash128)), &versions[size_t(i)], sizeof(Hash128));
        });
}

// The text on the left is the key a managed method is bound by. It is plain data, so the compiler
// can't notice a renamed managed method or a changed parameter list; both sides have to be edited
// together.
const InternalCallEntry kCachingCalls[] = {
    {"QuarnEngine.Caching::GetCachedVersions", Fn(Caching_GetCachedVersions)},
    {"QuarnEngine.Caching::GetCachedVersionsInternal", Fn(Caching_GetCachedVersionsInternal)},
    {"QuarnEngine.Caching::get_index", Fn(Caching_get_index)},
};

// QuarnEngine.Caching, newer file ---------------------------------------------------

Cache& CurrentCache()
{
    // The space and expiration properties of Caching below all go through this one cache, so they
    // describe the cache now chosen for writing and not a sum over the caches. The manager must
    // have a current cache, as the pointer is dereferenced directly.
    return *GetCachingManager().GetCurrentCache();
}

bool Caching_get_compressionEnabled() { return GetCachingManager().GetCompressionEnabled(); }
void Caching_set_compressionEnabled(bool enabled) { GetCachingManager().SetCompressionEnabled(enabled); }
bool Caching_get_ready() { return GetCachingManager().IsReady(); }
int32_t Caching_get_cacheCount() { return GetCachingManager().GetCacheCount(); }
bool Caching_ClearCache() { return GetCachingManager().ClearCache(); }
// A separate name is needed beside ClearCache because the table's keys carry no parameter types,
// so two overloads could not be told apart by the name alone.
bool Caching_ClearCache_Int(int32_t expiration) { return GetCachingManager().ClearCache(expiration); }
int64_t Caching_get_spaceOccupied() { return CurrentCache().GetBytesUsed(); }
int64_t Caching_get_maximumAvailableDiskSpace() { return CurrentCache().GetMaximumDiskSpaceAvailable(); }
int64_t Caching_get_spaceFree() { return CurrentCache().GetSpaceFree(); }
void Caching_set_maximumAvailableDiskSpace(int64_t bytes) { CurrentCache().SetMaximumDiskSpaceAvailable(bytes); }
int32_t Caching_get_expirationDelay() { return CurrentCache().GetExpirationDelay(); }
void Caching_set_expirationDelay(int32_t seconds) { CurrentCache().SetExpirationDelay(seconds); }
// A handle is copied out, never the Cache pointer, so the script holds a plain number that can be
// checked again on its next call.
void Caching_get_defaultCache_Injected(int32_t* cache) { *cache = GetCachingManager().GetDefaultCache()->GetHandle(); }
void Caching_get_currentCacheForWriting_Injected(int32_t* cache) { *cache = CurrentCache().GetHandle(); }

void Caching_set_currentCacheForWriting_Injected(int32_t* cache)
{
    // Starts as null, since that is the value RaiseIfSet reads as success; the check writes here
    // only through the pointer it is given.
    ManagedExceptionPtr exception = nullptr;
    CacheScriptInterface::SetCurrentCacheForWriting(*cache, &exception);
    RaiseIfSet(exception);
}

void Caching_GetCacheAt_Injected(int32_t index, int32_t* cache)
{
    // The output is assigned before the raise, so the script's variable is written even when the
    // index is refused; the exception is what tells the script not to use it.
    ManagedExceptionPtr exception = nullptr;
    *cache = CacheScriptInterface::GetCacheAt(index, &exception);
    RaiseIfSet(exception);
}

void Caching_GetCacheByPath_Injected(ManagedStringPtr cachePath, int32_t* cache)
{
    ManagedExceptionPtr exception = nullptr;
    {
        // The inner block ends the life of the marshalled path before RaiseIfSet runs. Moving the
        // raise inside the block would leave the frame with the string still held.
        const MarshalledString path(cachePath);
        *cache = CacheScriptInterface::GetCacheByPath(path.Get(), &exception);
    }
    RaiseIfSet(exception);
}

void Caching_AddCache_Injected(ManagedStringPtr cachePath, bool isReadonly, int32_t* cache)
{
    // This call has no exception slot: the manager's answer is stored as the handle whatever it
    // is, and the path can therefore live until the function returns.
    const MarshalledString path(cachePath);
    *cache = GetCachingManager().AddCache(path.Get(), isReadonly);
}

bool Caching_RemoveCache_Injected(int32_t* cache)
{
    ManagedExceptionPtr exception = nullptr;
    // The result is kept in a local so that the exception is looked at first; when one is set, the
    // script never sees this value.
    const bool removed = CacheScriptInterface::RemoveCache(*cache, &exception);
    RaiseIfSet(exception);
    return removed;
}

void Caching_MoveCacheBefore_Injected(int32_t* source, int32_t* destination)
{
    ManagedExceptionPtr exception = nullptr;
    // Both handles go to one check, so there is a single slot and at most one exception to raise,
    // whichever of the two was refused.
    CacheScriptInterface::MoveCacheBefore(*source, *destination, &exception);
    RaiseIfSet(exception);
}

void Caching_MoveCacheAfter_Injected(int32_t* source, int32_t* destination)
{
    ManagedExceptionPtr exception = nullptr;
    CacheScriptInterface::MoveCacheAfter(*source, *destination, &exception);
    RaiseIfSet(exception);
}

bool Caching_IsVersionCached_Injected(ManagedStringPtr url, ManagedStringPtr assetBundleName, Hash128* hash)
{
    const MarshalledString urlText(url);
    const MarshalledString name(assetBundleName);
    // The hash comes by pointer because the managed side passes the struct by reference, and it is
    // read during the call. Both strings stay alive until the manager has answered.
    return GetCachingManager().IsVersionCached(urlText.Get(), name.Get(), *hash);
}

bool Caching_MarkAsUsed_Injected(ManagedStringPtr url, ManagedStringPtr assetBundleName, Hash128* hash)
{
    const MarshalledString urlText(url);
    const MarshalledString name(assetBundleName);
    return GetCachingManager().MarkAsUsed(urlText.Get(), name.Get(), *hash);
}

bool Caching_ClearCachedVersions_Injected(ManagedStringPtr assetBundleName, Hash128* hash, bool keepInputVersion)
{
    const MarshalledString name(assetBundleName);
    // The hash and keepInputVersion are handed on together: the flag says how the version named by
    // the hash is treated while the bundle's versions are cleared.
    return GetCachingManager().ClearCachedVersions(name.Get(), *hash, keepInputVersion);
}

bool Caching_ClearCachedVersionInternal_Injected(ManagedStringPtr assetBundleName, Hash128* hash)
{
    const MarshalledString name(assetBundleName);
    return GetCachingManager().ClearCachedVersion(name.Get(), *hash);
}

// Kept apart from kCachingCalls because the two tables are registered by different functions. A
// call added to Caching belongs in one of them, not in both.
const InternalCallEntry kCachingFurtherCalls[] = {
    {"QuarnEngine.Caching::get_compressionEnabled", Fn(Caching_get_compressionEnabled)},
    {"QuarnEngine.Caching::set_compressionEnabled", Fn(Caching_set_compressionEnabled)},
    {"QuarnEngine.Caching::get_ready", Fn(Caching_get_ready)},
    {"QuarnEngine.Caching::get_cacheCount", Fn(Caching_get_cacheCount)},
    {"QuarnEngine.Caching::ClearCache", Fn(Caching_ClearCache)},
    {"QuarnEngine.Caching::ClearCache_Int", Fn(Caching_ClearCache_Int)},
    {"QuarnEngine.Caching::get_spaceOccupied", Fn(Caching_get_spaceOccupied)},
    {"QuarnEngine.Caching::get_maximumAvailableDiskSpace", Fn(Caching_get_maximumAvailableDiskSpace)},
    {"QuarnEngine.Caching::get_spaceFree", Fn(Caching_get_spaceFree)},
    {"QuarnEngine.Caching::set_maximumAvailableDiskSpace", Fn(Caching_set_maximumAvailableDiskSpace)},
    {"QuarnEngine.Caching::get_expirationDelay", Fn(Caching_get_expirationDelay)},
    {"QuarnEngine.Caching::set_expirationDelay", Fn(Caching_set_expirationDelay)},
    {"QuarnEngine.Caching::get_defaultCache_Injected", Fn(Caching_get_defaultCache_Injected)},
    {"QuarnEngine.Caching::get_currentCacheForWriting_Injected", Fn(Caching_get_currentCacheForWriting_Injected)},
    {"QuarnEngine.Caching::set_currentCacheForWriting_Injected", Fn(Caching_set_currentCacheForWriting_Injected)},
    {"QuarnEngine.Caching::GetCacheAt_Injected", Fn(Caching_GetCacheAt_Injected)},
    {"QuarnEngine.Caching::GetCacheByPath_Injected", Fn(Caching_GetCacheByPath_Injected)},
    {"QuarnEngine.Caching::AddCache_Injected", Fn(Caching_AddCache_Injected)},
    {"QuarnEngine.Caching::RemoveCache_Injected", Fn(Caching_RemoveCache_Injected)},
    {"QuarnEngine.Caching::MoveCacheBefore_Injected", Fn(Caching_MoveCacheBefore_Injected)},
    {"QuarnEngine.Caching::MoveCacheAfter_Injected", Fn(Caching_MoveCacheAfter_Injected)},
    {"QuarnEngine.Caching::IsVersionCached_Injected", Fn(Caching_IsVersionCached_Injected)},
    {"QuarnEngine.Caching::MarkAsUsed_Injected", Fn(Caching_MarkAsUsed_Injected)},
    {"QuarnEngine.Caching::ClearCachedVersions_Injected", Fn(Caching_ClearCachedVersions_Injected)},
    {"QuarnEngine.Caching::ClearCachedVersionInternal_Injected", Fn(Caching_ClearCachedVersionInternal_Injected)},
};

// QuarnEngine.Cache ---------------------------------------------------------------

// A handle call: the result, then the exception the check handed back.
template<class Call>
auto CheckedCacheCall(Call call)
{
    // The return type follows the callable, so one template serves the bool, int32_t and int64_t
    // queries. The callable must yield a value: a void result can't be stored in a local, which is
    // why the setters below write the same three steps out by hand.
    ManagedExceptionPtr exception = nullptr;
    auto result = call(&exception);
    RaiseIfSet(exception);
    return result;
}

// IsValid and GetIndex take no exception slot, so a script can ask about a handle whose cache is
// gone and get an answer instead of an exception.
bool Cache_IsValid(int32_t handle) { return CacheScriptInterface::IsValid(handle); }
int32_t Cache_GetIndex(int32_t handle) { return CacheScriptInterface::GetIndex(handle); }
bool Cache_IsReady(int32_t handle)
{
    return CheckedCacheCall([&](ManagedExceptionPtr* e) { return CacheScriptInterface::IsReady(handle, e); });
}
bool Cache_IsReadonly(int32_t handle)
{
    return CheckedCacheCall([&](ManagedExceptionPtr* e) { return CacheScriptInterface::IsReadOnly(handle, e); });
}
ManagedStringPtr Cache_GetPath(int32_t handle)
{
    ManagedExceptionPtr exception = nullptr;
    ManagedStringPtr path = nullptr;
    {
        // Not done through CheckedCacheCall, because its result local would be an EngineString
        // still alive at the raise. Here the text is turned into a managed string inside the block
        // and freed at its end; only then is the exception looked at.
        const EngineString text = CacheScriptInterface::GetPath(handle, &exception);
        path = ReturnString(text);
    }
    RaiseIfSet(exception);
    return path;
}
int64_t Cache_GetSpaceFree(int32_t handle)
{
    return CheckedCacheCall([&](ManagedExceptionPtr* e) { return CacheScriptInterface::GetSpaceFree(handle, e); });
}
int64_t Cache_GetMaximumDiskSpaceAvailable(int32_t handle)
{
    return CheckedCacheCall([&](ManagedExceptionPtr* e) { return CacheScriptInterface::GetMaximumDiskSpaceAvailable(handle, e); });
}
void Cache_SetMaximumDiskSpaceAvailable(int32_t handle, int64_t bytes)
{
    ManagedExceptionPtr exception = nullptr;
    // Written out because the setter returns nothing for CheckedCacheCall to store.
    CacheScriptInterface::SetMaximumDiskSpaceAvailable(handle, bytes, &exception);
    RaiseIfSet(exception);
}
int64_t Cache_GetCachingDiskSpaceUsed(int32_t handle)
{
    return CheckedCacheCall([&](ManagedExceptionPtr* e) { return CacheScriptInterface::GetCachingDiskSpaceUsed(handle, e); });
}
int32_t Cache_GetExpirationDelay(int32_t handle)
{
    return CheckedCacheCall([&](ManagedExceptionPtr* e) { return CacheScriptInterface::GetExpirationDelay(handle, e); });
}
void Cache_SetExpirationDelay(int32_t handle, int32_t seconds)
{
    ManagedExceptionPtr exception = nullptr;
    CacheScriptInterface::SetExpirationDelay(handle, seconds, &exception);
    RaiseIfSet(exception);
}
bool Cache_ClearCache(int32_t handle)
{
    return CheckedCacheCall([&](ManagedExceptionPtr* e) { return CacheScriptInterface::ClearCache(handle, e); });
}
bool Cache_ClearCache_Expiration(int32_t handle, int32_t expiration)
{
    // The lambda captures by reference, which is sound because CheckedCacheCall runs it before
    // returning and does not keep it.
    return CheckedCacheCall([&](ManagedExceptionPtr* e) { return CacheScriptInterface::ClearCacheExpiration(handle, expiration, e); });
}

// The keys repeat the class name: the managed methods themselves are called Cache_IsValid and so
// on, so the prefix after the colons is part of the name and not a mistake.
const InternalCallEntry kCacheCalls[] = {
    {"QuarnEngine.Cache::Cache_IsValid", Fn(Cache_IsValid)},
    {"QuarnEngine.Cache::Cache_IsReady", Fn(Cache_IsReady)},
    {"QuarnEngine.Cache::Cache_IsReadonly", Fn(Cache_IsReadonly)},
    {"QuarnEngine.Cache::Cache_GetPath", Fn(Cache_GetPath)},
    {"QuarnEngine.Cache::Cache_GetIndex", Fn(Cache_GetIndex)},
    {"QuarnEngine.Cache::Cache_GetSpaceFree", Fn(Cache_GetSpaceFree)},
    {"QuarnEngine.Cache::Cache_GetMaximumDiskSpaceAvailable", Fn(Cache_GetMaximumDiskSpaceAvailable)},
    {"QuarnEngine.Cache::Cache_SetMaximumDiskSpaceAvailable", Fn(Cache_SetMaximumDiskSpaceAvailable)},
    {"QuarnEngine.Cache::Cache_GetCachingDiskSpaceUsed", Fn(Cache_GetCachingDiskSpaceUsed)},
    {"QuarnEngine.Cache::Cache_GetExpirationDelay", Fn(Cache_GetExpirationDelay)},
    {"QuarnEngine.Cache::Cache_SetExpirationDelay", Fn(Cache_SetExpirationDelay)},
    {"QuarnEngine.Cache::Cache_ClearCache", Fn(Cache_ClearCache)},
    {"QuarnEngine.Cache::Cache_ClearCache_Expiration", Fn(Cache_ClearCache_Expiration)},
};
} // namespace

void RegisterCachingBindings()
{
    // The tables have internal linkage, so these three functions are the way in from outside. They
    // are separate so that each binding file can be registered on its own.
    RegisterTable(kCachingCalls);
}

void RegisterCachingFurtherBindings()
{
    RegisterTable(kCachingFurtherCalls);
}

void RegisterCacheBindings()
{
    RegisterTable(kCacheCalls);
}
