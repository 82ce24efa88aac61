#pragma once

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// The native side of the script types Cache (a cache's handle) and Caching (the
// caching manager). A check that fails creates the managed exception, hands it back
// through exception and returns the fallback result without touching any cache; the
// binding raises it once its own temporaries are freed. Main thread.
namespace CacheScriptInterface
{
// Handle calls: "Cache is invalid." (InvalidOperationException) for a handle of no
// cache in the manager's list, except IsValid and GetIndex, which answer false and -1.
bool IsValid(int32_t handle);
bool IsReady(int32_t handle, MonoException** exception);
bool IsReadOnly(int32_t handle, MonoException** exception);
EngineString GetPath(int32_t handle, MonoException** exception);
int32_t GetIndex(int32_t handle);
int64_t GetSpaceFree(int32_t handle, MonoException** exception);
int64_t GetMaximumDiskSpaceAvailable(int32_t handle, MonoException** exception);
void SetMaximumDiskSpaceAvailable(int32_t handle, int64_t bytes, MonoException** exception);
int64_t GetCachingDiskSpaceUsed(int32_t handle, MonoException** exception);
int32_t GetExpirationDelay(int32_t handle, MonoException** exception);
void SetExpirationDelay(int32_t handle, int32_t seconds, MonoException** exception);
bool ClearCache(int32_t handle, MonoException** exception);
bool ClearCacheExpiration(int32_t handle, int32_t expiration, MonoException** exception);

// Manager calls that check their arguments; the handle results are -1 on failure.
// "Invalid input cache index %d" (IndexOutOfRangeException).
int32_t GetCacheAt(int32_t index, MonoException** exception);
// "Input cache is invalid." (InvalidOperationException).
bool RemoveCache(int32_t handle, MonoException** exception);
// "Cache src is invalid.", then "Cache dst is invalid." (ArgumentException); nothing
// when both name one cache.
void MoveCacheBefore(int32_t source, int32_t destination, MonoException** exception);
void MoveCacheAfter(int32_t source, int32_t destination, MonoException** exception);
// "The input cache is invalid." and "The input cache '%s' is readonly."
// (InvalidOperationException); the current cache then stays.
void SetCurrentCacheForWriting(int32_t handle, MonoException** exception);
// "Invalid empty input cache path." (ArgumentException); -1 when no cache has the path.
int32_t GetCacheByPath(const EngineString& path, MonoException** exception);
}
