#include "Runtime/Mono/serialization/caching/CacheScriptInterface.h"

#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/serialization/caching/CachingManager.h"

namespace
{
Cache* FindCache(int32_t handle, MonoException** exception)
{
    Cache* cache = GetCachingManager().FindCacheByHandle(handle);
    if (cache == nullptr)
        *exception = scripting::CreateInvalidOperationException("Cache is invalid.");
    return cache;
}
}

namespace CacheScriptInterface
{
bool IsValid(int32_t handle)
{
    return GetCachingManager().FindCacheByHandle(handle) != nullptr;
}

bool IsReady(int32_t handle, MonoException** exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr && cache->IsReady();
}

bool IsReadOnly(int32_t handle, MonoException** exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr && cache->IsReadOnly();
}

EngineString GetPath(int32_t handle, MonoException** exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr ? cache->GetPath() : EngineString();
}

int32_t GetIndex(int32_t handle)
{
    return GetCachingManager().GetCacheIndexByHandle(handle);
}

int64_t GetSpaceFree(int32_t handle, MonoException** exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr ? cache->GetSpaceFree() : 0;
}

int64_t GetMaximumDiskSpaceAvailable(int32_t handle, MonoException** exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr ? cache->GetMaximumDiskSpaceAvailable() : 0;
}

void SetMaximumDiskSpaceAvailable(int32_t handle, int64_t bytes, MonoException** exception)
{
    if (Cache* cache = FindCache(handle, exception))
        cache->SetMaximumDiskSpaceAvailable(bytes);
}

int64_t GetCachingDiskSpaceUsed(int32_t handle, MonoException** exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr ? cache->GetBytesUsed() : 0;
}

int32_t GetExpirationDelay(int32_t handle, MonoException** exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr ? cache->GetExpirationDelay() : 0;
}

void SetExpirationDelay(int32_t handle, int32_t seconds, MonoException** exception)
{
    if (Cache* cache = FindCache(handle, exception))
        cache->SetExpirationDelay(seconds);
}

bool ClearCache(int32_t handle, MonoException** exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr && cache->ClearCache();
}

bool ClearCacheExpiration(int32_t handle, int32_t expiration, MonoException** exception)
{
    Cache* cache = FindCache(handle, exception);
    return cache != nullptr && cache->ClearCache(expiration);
}

int32_t GetCacheAt(int32_t index, MonoException** exception)
{
    CachingManager& manager = GetCachingManager();
    if (index < 0 || index >= manager.GetCacheCount())
    {
        *exception = scripting::CreateIndexOutOfRangeException("Invalid input cache index %d", index);
        return -1;
    }
    return manager.GetCacheAt(index)->GetHandle();
}

bool RemoveCache(int32_t handle, MonoException** exception)
{
    CachingManager& manager = GetCachingManager();
    const int32_t index = manager.GetCacheIndexByHandle(handle);
    if (index < 0)
    {
        *exception = scripting::CreateInvalidOperationException("Input cache is invalid.");
        return false;
    }
    return manager.RemoveCache(index);
}

namespace
{
template<class Move>
void MoveCache(int32_t source, int32_t destination, MonoException** exception, Move move)
{
    CachingManager& manager = GetCachingManager();
    Cache* from = manager.FindCacheByHandle(source);
    if (from == nullptr)
    {
        *exception = scripting::CreateArgumentException("Cache src is invalid.");
        return;
    }
    Cache* to = manager.FindCacheByHandle(destination);
    if (to == nullptr)
    {
        *exception = scripting::CreateArgumentException("Cache dst is invalid.");
        return;
    }
    if (from != to)
        move(manager, from, to);
}
}

void MoveCacheBefore(int32_t source, int32_t destination, MonoException** exception)
{
    MoveCache(source, destination, exception, [](CachingManager& manager, Cache* from, Cache* to) { manager.MoveCacheBefore(from, to); });
}

void MoveCacheAfter(int32_t source, int32_t destination, MonoException** exception)
{
    MoveCache(source, destination, exception, [](CachingManager& manager, Cache* from, Cache* to) { manager.MoveCacheAfter(from, to); });
}

void SetCurrentCacheForWriting(int32_t handle, MonoException** exception)
{
    CachingManager& manager = GetCachingManager();
    Cache* cache = manager.FindCacheByHandle(handle);
    if (cache == nullptr)
    {
        *exception = scripting::CreateInvalidOperationException("The input cache is invalid.");
        return;
    }
    if (cache->IsReadOnly())
    {
        *exception = scripting::CreateInvalidOperationException("The input cache '%s' is readonly.", cache->GetPath().c_str());
        return;
    }
    manager.SetCurrentCache(cache);
}

int32_t GetCacheByPath(const EngineString& path, MonoException** exception)
{
    if (path.empty())
    {
        *exception = scripting::CreateArgumentException("Invalid empty input cache path.");
        return -1;
    }
    Cache* cache = GetCachingManager().FindCacheByPath(path);
    return cache != nullptr ? cache->GetHandle() : -1;
}
}
