#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Cache;

// The process-wide owner of the asset-bundle caches: the input caches searched in
// turn for a cached version, the default cache of this application (created at
// start, never removed), the current cache for writing, the temporary download
// folders and the clean-up of expired caches and abandoned downloads.
//
// Places: the caching root is the user cache folder; the default cache is the folder
// named after the application (company and product) inside it, other folders there are
// the default caches of other applications, and "Temp" holds the downloads in progress.
//
// Main thread: the manager has no lock. The caches it holds are shared with loading
// threads through their reference counts and guard themselves.
class CachingManager
{
public:
    static constexpr int64_t kUnlimitedDiskSpace = INT64_MAX;

    CachingManager();
    ~CachingManager();
    CachingManager(const CachingManager&) = delete;
    CachingManager& operator=(const CachingManager&) = delete;

    // Empties everything, then creates the default cache, deletes the expired caches
    // of the caching root and the abandoned temporary folders.
    void Reset();
    // Releases every cache and the cache index list.
    void Clear();
    void CreateDefaultCache(const EngineString& name, int64_t maximumBytes);

    // The root, or the root joined with sub.
    static EngineString GetCachingRootPath(const EngineString& sub);

    // Appends a cache (its index read in the background); the new handle.
    int32_t AddCache(const EngineString& path, bool readOnly);
    // Not the default cache ("Cannot remove the default cache."); the index must be valid.
    bool RemoveCache(int32_t index);
    void MoveCacheBefore(Cache* cache, Cache* target);
    void MoveCacheAfter(Cache* cache, Cache* target);
    Cache* FindCacheByHandle(int32_t handle) const;
    int32_t GetCacheIndexByHandle(int32_t handle) const;
    // ASCII case-insensitive, backslashes taken as slashes.
    Cache* FindCacheByPath(const EngineString& path) const;

    int32_t GetCacheCount() const { return int32_t(m_Caches.size()); }
    Cache* GetCacheAt(int32_t index) const { return m_Caches[size_t(index)]; }
    Cache* GetDefaultCache() const { return m_DefaultCache; }
    Cache* GetCurrentCache() const { return m_CurrentCacheForWriting; }
    void SetCurrentCache(Cache* cache) { m_CurrentCacheForWriting = cache; }
    bool GetCompressionEnabled() const { return m_CompressionEnabled; }
    void SetCompressionEnabled(bool enabled) { m_CompressionEnabled = enabled; }
    // Every cache's index has been read.
    bool IsReady() const;

    // Looks the version up in list order, then (with a url) under its old SHA-1 name in
    // the default cache, which is moved into the current cache when found (not into a
    // read-only one). Not found: cache and path name the first folder of the version
    // whose header did not read (null and empty when there is none).
    bool FindCachedVersion(const EngineString& url, const EngineString& name, const Hash128& hash, Cache** cache, EngineString& path,
        dynamic_array<EngineString>& names);
    bool IsVersionCached(const EngineString& url, const EngineString& name, const Hash128& hash);
    // Records now as the version's last use; whether it was found. The version info
    // file of a read-only cache's version is left as it is.
    bool MarkAsUsed(const EngineString& url, const EngineString& name, const Hash128& hash);
    // Every cache until one fails; then the cache index list is discarded.
    bool ClearCache();
    bool ClearCache(int32_t expiration);
    bool ClearCachedVersion(const EngineString& name, const Hash128& hash);
    bool ClearCachedVersions(const EngineString& name, const Hash128& hash, bool keepThisVersion);
    bool UnlockFolder(const EngineString& path);
    void GetCachedVersions(const EngineString& name, dynamic_array<Hash128>& versions);

    // A new folder for one download in "Temp"; "Failed to get Caching Temp directory!"
    // and empty when "Temp" cannot be made.
    EngineString GetCachingTempDirectory();
    // Deletes each entry of "Temp" but those holding a locked "__lock".
    void CleanupTempFolders();
    // A cache for each folder of the caching root but "Temp"; expired ones are deleted
    // (unless a file in them is locked) and left out.
    static void CollectCaches(dynamic_array<Cache*>& list, bool buildIndex);
    // Every unexpired cache of the caching root, built on first request, each reading
    // its index; kept until ClearCache() or Clear.
    const dynamic_array<Cache*>& GetCacheIndexList();

private:
    void ReleaseCacheIndexList();

    dynamic_array<Cache*> m_Caches;
    Cache* m_CurrentCacheForWriting = nullptr;
    Cache* m_DefaultCache = nullptr;
    bool m_CompressionEnabled = true;
    dynamic_array<Cache*>* m_CacheIndexList = nullptr;
};

// The manager, created (and Reset) on first use; freed at run-time clean-up.
CachingManager& GetCachingManager();
// Null before the first GetCachingManager and after clean-up.
CachingManager* GetCachingManagerPtr();

// The name a version was cached under by older players: the SHA-1 digits of the url's
// last component (cut before "?"), then the hash's digits unless the hash is zero.
EngineString BuildLegacyCacheName(const EngineString& url, const Hash128& hash);
