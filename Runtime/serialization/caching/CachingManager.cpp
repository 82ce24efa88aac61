/*
 * Keeps the process's ordered list of caches and runs bundle lookups, clearing and temporary
 * folders across it. GetCachingManager builds the single instance and calls Reset, which creates
 * the default cache, deletes expired caches and cleans the temporary folder. Lookups walk m_Caches
 * in order, so the first cache that can read a version wins; a version found under its older name
 * is moved to m_CurrentCacheForWriting. Caches are given up with Release, and the default and
 * current pointers refer to members of the same list, so they must change along with it.
 */
#include "Runtime/serialization/caching/CachingManager.h"

#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/caching/CacheFiles.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/TextConversion.h"
#include "platform/linux/MachineIdentity.h"

#include <set>

namespace
{
CachingManager* s_CachingManager = nullptr;

void CleanupCachingManager(void*)
{
    if (s_CachingManager == nullptr)
        return;
    QuarnDelete(s_CachingManager, kMemCachingManager);
    // Without this, GetCachingManagerPtr would hand out the deleted manager and a later
    // GetCachingManager would not build a new one.
    s_CachingManager = nullptr;
}

// Only the cleanup is registered, with no initialize function: the manager comes into being at the
// first GetCachingManager call.
RegisterRuntimeInitializeAndCleanup s_CachingManagerCleanup(nullptr, CleanupCachingManager);

// The cache returned is configured but not initialized. The caller completes the setup, calls
// Initialize and in the end gives the cache up with Release.
Cache* NewCache(const EngineString& name, const EngineString& root, int64_t maximumBytes)
{
    Cache* cache = QUARN_NEW(Cache, kMemDefault)(kMemDefault);
    cache->SetName(name);
    cache->SetPath(root);
    cache->SetMaximumDiskSpaceAvailable(maximumBytes);
    return cache;
}

int32_t IndexOfCache(const dynamic_array<Cache*>& caches, const Cache* cache)
{
    for (size_t i = 0; i < caches.size(); ++i)
        if (caches[i] == cache)
            return int32_t(i);
    return -1;
}

void ReleaseAll(dynamic_array<Cache*>& caches)
{
    for (Cache* cache : caches)
        cache->Release();
    // Emptied at once so that no released pointer stays in the list.
    caches.clear();
}
}

CachingManager& GetCachingManager()
{
    if (s_CachingManager == nullptr)
    {
        // The pointer is set before Reset runs, so a GetCachingManager call made during Reset
        // finds this instance and does not build a second one.
        s_CachingManager = QUARN_NEW(CachingManager, kMemCachingManager)();
        s_CachingManager->Reset();
    }
    return *s_CachingManager;
}

// Never creates the manager: null before the first GetCachingManager call and again after the
// cleanup.
CachingManager* GetCachingManagerPtr()
{
    return s_CachingManager;
}

CachingManager::CachingManager()
    : m_Caches(kMemDynamicArray)
{
}

CachingManager::~CachingManager()
{
    Clear();
}

EngineString CachingManager::GetCachingRootPath(const EngineString& sub)
{
    const EngineString root = GetUserCacheFolderPath();
    return sub.empty() ? root : AppendPathName(root, sub);
}

void CachingManager::Reset()
{
    // The old caches go first: CreateDefaultCache appends to the list, and the default cache would
    // otherwise stand behind them in every lookup.
    Clear();
    CreateDefaultCache(GetApplicationCacheFolderName(), kUnlimitedDiskSpace);
    // Its only effect: the expired caches of the caching root are deleted.
    dynamic_array<Cache*> collected(kMemTempAlloc);
    // No index is asked for, since the surviving caches are released on the next line.
    CollectCaches(collected, false);
    ReleaseAll(collected);
    CleanupTempFolders();
    m_CompressionEnabled = true;
}

void CachingManager::ReleaseCacheIndexList()
{
    if (m_CacheIndexList == nullptr)
        return;
    ReleaseAll(*m_CacheIndexList);
    QuarnDelete(m_CacheIndexList, kMemCachingManager);
    m_CacheIndexList = nullptr;
}

void CachingManager::Clear()
{
    ReleaseCacheIndexList();
    ReleaseAll(m_Caches);
    m_Caches.Deallocate();
    // Both pointers may refer to caches released above. FindCachedVersion tests them for null
    // before it uses them.
    m_CurrentCacheForWriting = nullptr;
    m_DefaultCache = nullptr;
}

void CachingManager::CreateDefaultCache(const EngineString& name, int64_t maximumBytes)
{
    Cache* cache = NewCache(name, GetCachingRootPath(name), maximumBytes);
    m_DefaultCache = cache;
    m_Caches.push_back(cache);
    cache->Initialize(true);
    m_CurrentCacheForWriting = cache;
}

int32_t CachingManager::AddCache(const EngineString& path, bool readOnly)
{
    EngineString root(path);
    ConvertBackslashesToSlashes(root);
    // The name is the last component of the path as given, before the conversion (a path
    // written with backslashes is named whole); only the root is converted. No reader of
    // an added cache's name depends on it.
    Cache* cache = NewCache(GetLastPathNameComponent(path), root, kUnlimitedDiskSpace);
    // Set before Initialize so that the flag already holds when indexing begins: AddFolderToIndex
    // deletes expired version folders unless the cache is read-only.
    cache->SetReadOnly(readOnly);
    m_Caches.push_back(cache);
    cache->Initialize(true);
    // A handle, not a position: positions in the list shift when caches are removed or moved.
    return cache->GetHandle();
}

// The index must be a valid position in m_Caches, such as a result of GetCacheIndexByHandle other
// than -1.
bool CachingManager::RemoveCache(int32_t index)
{
    Cache* cache = m_Caches[size_t(index)];
    if (cache == m_DefaultCache)
    {
        LogMessage("Cannot remove the default cache.", 0, "", __LINE__, 0x200);
        return false;
    }
    // Writing falls back to the default cache, which cannot be removed, so the current pointer is
    // not left on the cache released below.
    if (cache == m_CurrentCacheForWriting)
        m_CurrentCacheForWriting = m_DefaultCache;
    m_Caches.erase(m_Caches.begin() + index);
    cache->Release();
    return true;
}

void CachingManager::MoveCacheBefore(Cache* cache, Cache* target)
{
    if (cache == target || IndexOfCache(m_Caches, cache) < 0 || IndexOfCache(m_Caches, target) < 0)
        return;
    m_Caches.erase(m_Caches.begin() + IndexOfCache(m_Caches, cache));
    // The target is looked up again because the erase may have shifted it. In A, B, C, moving A
    // before C leaves B, C, finds C at 1 and gives B, A, C.
    m_Caches.insert(m_Caches.begin() + IndexOfCache(m_Caches, target), cache);
}

void CachingManager::MoveCacheAfter(Cache* cache, Cache* target)
{
    if (cache == target || IndexOfCache(m_Caches, cache) < 0 || IndexOfCache(m_Caches, target) < 0)
        return;
    m_Caches.erase(m_Caches.begin() + IndexOfCache(m_Caches, cache));
    // The position is again taken after the erase: in A, B, C, moving A after B finds B at 0,
    // inserts at 1 and gives B, A, C.
    m_Caches.insert(m_Caches.begin() + IndexOfCache(m_Caches, target) + 1, cache);
}

Cache* CachingManager::FindCacheByHandle(int32_t handle) const
{
    const int32_t index = GetCacheIndexByHandle(handle);
    return index < 0 ? nullptr : m_Caches[size_t(index)];
}

int32_t CachingManager::GetCacheIndexByHandle(int32_t handle) const
{
    for (size_t i = 0; i < m_Caches.size(); ++i)
        if (m_Caches[i]->GetHandle() == handle)
            return int32_t(i);
    return -1;
}

// The path gets the same slash conversion that AddCache applies to a root, then is compared
// without regard to case. If several roots match, the earliest in the list is returned.
Cache* CachingManager::FindCacheByPath(const EngineString& path) const
{
    EngineString converted(path);
    ConvertBackslashesToSlashes(converted);
    for (Cache* cache : m_Caches)
        if (StrICmp(cache->GetPath().c_str(), converted.c_str()) == 0)
            return cache;
    return nullptr;
}

// One cache that is not ready makes the whole manager not ready; an empty list counts as ready.
bool CachingManager::IsReady() const
{
    for (Cache* cache : m_Caches)
        if (!cache->IsReady())
            return false;
    return true;
}

// Only the last path component without its query is hashed: "maps/city.bundle?v=2" is reduced to
// "city.bundle". URLs that end in the same file name therefore share the digest, and only a valid
// version hash appended to it tells them apart.
EngineString BuildLegacyCacheName(const EngineString& url, const Hash128& hash)
{
    EngineString last = GetLastPathNameComponent(url);
    const size_t query = last.find('?');
    if (query != EngineString::npos)
        last.resize(query);
    EngineString name = ComputeSHA1HexDigest(last.c_str(), last.size());
    if (hash.IsValid())
        name += Hash128ToString(hash);
    return name;
}

// Callers must go by the result and not by the cache pointer: on false it is either null or the
// cache of an unreadable folder. The search can also change the disk, through the move at its end.
bool CachingManager::FindCachedVersion(const EngineString& url, const EngineString& name, const Hash128& hash, Cache** cache,
    EngineString& path, dynamic_array<EngineString>& names)
{
    const EngineString relative = BuildCachedBundlePath(url, name, hash);
    // The first folder of this version whose header does not read: handed back with its
    // cache when no version is found, for the caller to delete.
    Cache* unreadable = nullptr;
    EngineString unreadablePath;
    const auto notFound = [&] {
        *cache = unreadable;
        path = unreadablePath;
        return false;
    };
    for (Cache* candidate : m_Caches)
    {
        if (candidate->ReadVersion(relative, path, names))
        {
            *cache = candidate;
            return true;
        }
        // Copied aside because path is handed to the next candidate's ReadVersion as well; only
        // the first such folder is kept.
        if (unreadable == nullptr && !path.empty() && IsDirectoryCreated(path))
        {
            unreadable = candidate;
            unreadablePath = path;
        }
    }
    if (url.empty() || m_DefaultCache == nullptr || m_CurrentCacheForWriting == nullptr || m_CurrentCacheForWriting->IsReadOnly())
        return notFound();
    // Stored by an older player under its SHA-1 name: moved to its place in the
    // current cache.
    const EngineString legacy = BuildLegacyCacheName(url, hash);
    // Older names are looked up in the default cache alone, whichever cache is current.
    if (!m_DefaultCache->ReadVersion(legacy, path, names))
        return notFound();
    // From here path means the destination, while names is left as the legacy read filled it.
    path = m_CurrentCacheForWriting->GetFullPath(relative, false);
    if (path.empty() || !ReplaceCacheFile(m_DefaultCache->GetFullPath(legacy, false), path))
        return notFound();
    *cache = m_CurrentCacheForWriting;
    return true;
}

// Not a pure query: a version found under its legacy name is moved into the current cache on the
// way.
bool CachingManager::IsVersionCached(const EngineString& url, const EngineString& name, const Hash128& hash)
{
    Cache* cache = nullptr;
    EngineString path;
    dynamic_array<EngineString> names(kMemTempAlloc);
    return FindCachedVersion(url, name, hash, &cache, path, names);
}

bool CachingManager::MarkAsUsed(const EngineString& url, const EngineString& name, const Hash128& hash)
{
    Cache* cache = nullptr;
    EngineString path;
    dynamic_array<EngineString> names(kMemTempAlloc);
    if (!FindCachedVersion(url, name, hash, &cache, path, names))
        return false;
    // Read once, so that the version file and the index record the same time.
    const int64_t now = GetSystemTimeSeconds();
    // A cache the script added read-only is never written, as the cache's own
    // writers (its info file, its clearing) already hold: the version file keeps
    // its time and only the index in memory is told of the use.
    if (!cache->IsReadOnly())
        WriteVersionInfoFile(path, names, now);
    // The entry is inserted anew with its new time, which moves the folder back in the order in
    // which FreeSpace evicts.
    cache->UpdateTimestamp(path, now);
    return true;
}

bool CachingManager::ClearCache()
{
    // Stops at the first failure: earlier caches are already cleared, later ones are untouched and
    // the index list is kept.
    for (Cache* cache : m_Caches)
        if (!cache->ClearCache())
            return false;
    // The list was collected from folders on disk that may now have changed; the next
    // GetCacheIndexList scans them again.
    ReleaseCacheIndexList();
    return true;
}

// Unlike the full clearing, this visits every cache whatever the single results. The argument is
// an age in seconds: with 3600 at time 10000 the cutoff is 6400, so a folder last used at 6399 is
// due for deletion and one used at 6400 stays.
bool CachingManager::ClearCache(int32_t expiration)
{
    for (Cache* cache : m_Caches)
        cache->ClearCache(expiration);
    return true;
}

bool CachingManager::ClearCachedVersion(const EngineString& name, const Hash128& hash)
{
    bool result = true;
    // The assignment inside the condition keeps the failing result for the return. Caches after
    // the failing one are not visited, and an empty list gives true.
    for (Cache* cache : m_Caches)
        if (!(result = cache->ClearCachedVersion(name, hash)))
            break;
    return result;
}

bool CachingManager::ClearCachedVersions(const EngineString& name, const Hash128& hash, bool keepThisVersion)
{
    bool result = true;
    // Ends at the first failure in the same way as ClearCachedVersion.
    for (Cache* cache : m_Caches)
        if (!(result = cache->ClearCachedVersions(name, hash, keepThisVersion)))
            break;
    return result;
}

bool CachingManager::UnlockFolder(const EngineString& path)
{
    // The first cache that reports success ends the search; false means that none did.
    for (Cache* cache : m_Caches)
        if (cache->UnlockFolder(path))
            return true;
    return false;
}

// One list over all caches, in ascending hash order without repeats: a version cached in
// two caches is one version of the bundle to its caller. (The script calls' description
// of a list cache by cache is not followed: the manager's own contract is the sorted set.)
void CachingManager::GetCachedVersions(const EngineString& name, dynamic_array<Hash128>& versions)
{
    std::set<Hash128> found;
    for (Cache* cache : m_Caches)
        cache->GetCachedVersions(name, found);
    // Appended to whatever the caller's list already holds; those entries are neither removed nor
    // checked for repeats.
    for (const Hash128& hash : found)
        versions.push_back(hash);
}

EngineString CachingManager::GetCachingTempDirectory()
{
    // This folder lies beside the cache folders under the caching root, which is why CollectCaches
    // passes over the name "Temp".
    const EngineString temp = EnsureCacheFolder(GetCachingRootPath(EngineString("Temp")));
    if (temp.empty())
    {
        LogMessage("Failed to get Caching Temp directory!", 0, "", __LINE__, 0x1);
        return EngineString();
    }
    return CreateTemporaryCacheDirectory(temp + "/", 100);
}

void CachingManager::CleanupTempFolders()
{
    const EngineString temp = GetCachingRootPath(EngineString("Temp"));
    if (!IsDirectoryCreated(temp))
        return;
    SortedPathSet entries;
    GetFolderContentsAtPath(temp, entries, kPathNameAbsolute, EngineString());
    for (const EngineString& entry : entries)
    {
        // A download another player is writing keeps its folder.
        if (IsFileCreated(AppendPathName(entry, EngineString("__lock"))) && IsFileLocked(entry))
            continue;
        // Also reached when a "__lock" file exists but is not held, so an abandoned download does
        // not keep its folder.
        DeleteFileOrDirectory(entry);
    }
}

void CachingManager::CollectCaches(dynamic_array<Cache*>& list, bool buildIndex)
{
    // Drops pointers without releasing them, so the list passed in must not own any caches.
    // Afterwards the caller owns those collected and gives them up through ReleaseAll.
    list.clear();
    const EngineString root = GetCachingRootPath(EngineString());
    if (root.empty() || !IsDirectoryCreated(root))
        return;
    SortedPathSet entries;
    GetFolderContentsAtPath(root, entries, kPathNameAbsolute, EngineString());
    for (const EngineString& folder : entries)
    {
        const EngineString name = GetLastPathNameComponent(folder);
        if (!IsDirectoryCreated(folder) || name == "Temp")
            continue;
        // A new object even for a folder that m_Caches already covers, such as the default
        // cache's, so pointers from the two lists cannot be compared to find the same cache.
        Cache* cache = NewCache(name, folder, kUnlimitedDiskSpace);
        cache->Initialize(buildIndex);
        // The boundary second still counts as valid: at time 1000 an expiration time of 1000 is
        // kept and 999 is not.
        if (cache->GetExpirationTime() >= GetSystemTimeSeconds())
        {
            list.push_back(cache);
            continue;
        }
        // A version another running player has locked is not deleted under it.
        if (!IsFileLocked(folder))
            DeleteFileOrDirectory(folder);
        // Needed whether or not the folder was deleted, because this cache never entered the list.
        cache->Release();
    }
}

// Collected on the first call and then reused, so folders added later do not show up. The
// reference and its caches last until ClearCache without an argument succeeds, or Clear runs.
const dynamic_array<Cache*>& CachingManager::GetCacheIndexList()
{
    if (m_CacheIndexList == nullptr)
    {
        m_CacheIndexList = QUARN_NEW(dynamic_array<Cache*>, kMemCachingManager)(kMemDynamicArray);
        CollectCaches(*m_CacheIndexList, true);
    }
    return *m_CacheIndexList;
}
