#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class FileEntry;

// One asset-bundle cache: a folder on disk and what is known of it in memory.
//
// Layout below the cache root: "__info" (the cache info file), one folder per bundle
// name, in it one folder per cached version named by the version's Hash128 (32
// lower-case hex digits) holding the bundle's files, its "__info" (the version info
// file) and, while a loaded bundle uses it, an exclusively locked "__lock". Other
// processes are held off versions in use by that advisory lock: nothing is deleted
// while a file below it is locked.
//
// The index lists the folders by last use, least recently used first; it is read from
// disk by the thread "ReadCacheIndex" (Initialize with buildIndex) and drives the space
// accounting, eviction (FreeSpace) and expiry (ClearCache with an age).
//
// Threads: the main thread, loading threads and the index thread. The index, the bytes
// used and the folders in use are guarded by a recursive mutex; settings and getters
// take no lock. Reference counted: the manager's list and each writer filling the
// cache hold a reference; the last Release destroys it.
//
// A cache added read-only is only read: nothing below its root is written or deleted
// by the player (no info files, lock files, eviction, expiry or clearing).
//
// Names and paths from the cache folder are outside input: version info files that
// name files outside their folder, and bundle names that would leave the cache root,
// count as not cached.

// A folder of the index: its full path, the bytes of its files and its last use
// (seconds since 1970, 0 when unknown).
struct CachedFolderInfo
{
    EngineString m_Path;
    int64_t m_Size = 0;
    int64_t m_LastAccessTime = 0;
};

// The relative path of a bundle version in a cache: the name without the extension of
// its last component, or, for an empty name, the url's last component cut before the
// first "?" and without its extension; then "/" and the hash's 32 digits. Empty when
// the name (or url component) would lead outside the cache: "..", an absolute path.
EngineString BuildCachedBundlePath(const EngineString& url, const EngineString& name, const Hash128& hash);

// Reads the version info file ("__info") of a version folder: line 1 negative, line 2
// the last use, line 3 the count of names, then the names. False for a missing or
// damaged file; with names, false unless the count's names follow (the names read are
// kept); a count below 1 gives no names and is true when a fourth line exists.
bool ReadVersionInfoFile(const EngineString& folder, int64_t* time, dynamic_array<EngineString>* names);
// Writes the version info file; the time as its low 32 bits. Retries the open.
bool WriteVersionInfoFile(const EngineString& folder, const dynamic_array<EngineString>& names, int64_t time);
bool WriteVersionInfoFile(const EngineString& folder, const dynamic_array<EngineString>& names);

// The (folder, bytes) pairs below a cache root: one per folder holding files, its size
// the sum of the files directly in it; the root's own files are not counted. Ordered
// by path. False when the folder cannot be listed. Sizes keep all 64 bits: a version
// folder past 2 GiB cut to 32 would count negative in the bytes used.
typedef std::map<EngineString, int64_t> FolderSizeSet;
bool CollectFolderSizes(const EngineString& folder, FolderSizeSet& sizes, bool topLevel);

class Cache
{
public:
    static constexpr int32_t kMaximumExpirationDelay = 12960000; // 150 days
    static constexpr int64_t kInitialExpirationTime = 2147483647;

    explicit Cache(MemoryLabel label);
    ~Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The release that reaches 0 destroys the cache under its label.
    void Release();

    // The expiration time becomes now plus the delay, then the cache info file's
    // first line when there is one. Without buildIndex the cache is ready at once;
    // with it the index thread starts. Always true.
    bool Initialize(bool buildIndex);
    // Nothing for a read-only cache or a missing root; refreshExpiration first makes
    // the expiration time now plus the delay.
    void WriteCacheInfo(bool refreshExpiration);
    // The root joined with relative; with create the folder is made when missing and
    // an empty path returned when that fails. Empty for a relative path that would
    // leave the root.
    EngineString GetFullPath(const EngineString& relative, bool create);
    // The version's folder (path) and its file names; false when it is not cached.
    bool ReadVersion(const EngineString& relative, EngineString& path, dynamic_array<EngineString>& names);

    // One exclusive lock on the folder's "__lock" per path, held until UnlockFolder or
    // the cache's destruction. Nothing for a read-only cache.
    void LockFolder(const EngineString& path);
    bool UnlockFolder(const EngineString& path);

    // Deletions that spare versions in use: "AssetBundle '%s' with hash '%s' is still
    // in use. " and false for a version with a locked file. A read-only cache answers
    // true and keeps everything.
    bool ClearCachedVersion(const EngineString& name, const Hash128& hash);
    bool ClearCachedVersions(const EngineString& name, const Hash128& hash, bool keepThisVersion);
    // Everything: false while a folder is in use, locked or cannot be deleted.
    bool ClearCache();
    // The folders not used within the last expiration seconds, unless in use or
    // locked; a read-only cache keeps them. Always true.
    bool ClearCache(int32_t expiration);
    // The sorted distinct hashes of the bundle's cached versions, added to versions.
    void GetCachedVersions(const EngineString& name, std::set<Hash128>& versions);

    // The index (5 operations of the space accounting). A folder whose last use is
    // older than the expiration delay is deleted instead (kept, and indexed, in a
    // read-only cache). A writer's figure for a folder already indexed replaces the
    // entry, the bytes used changing in one step; the index thread's scan never
    // replaces one.
    void AddFolderToIndex(const EngineString& folder, int64_t size);
    void UpdateTimestamp(const EngineString& path, int64_t time);
    // The caller holds the mutex.
    void RemoveEntry(const EngineString& path);
    // The room left under the maximum, bounded by the disk's free bytes.
    int64_t GetAvailableSpace();
    // Evicts the least recently used folders not in use until bytes (taken unsigned)
    // are available; true when they are. When even evicting every such folder could not
    // make the room, nothing is evicted and the result is false; a read-only cache
    // evicts nothing.
    bool FreeSpace(int64_t bytes);

    void SetMaximumDiskSpaceAvailable(int64_t bytes) { m_MaximumAvailableDiskSpace.store(bytes, std::memory_order_relaxed); }
    // Above the maximum: "Cache expiration may not be higher then %d" and the maximum.
    void SetExpirationDelay(int32_t seconds);
    void SetReadOnly(bool readOnly) { m_ReadOnly = readOnly; }
    void SetName(const EngineString& name) { m_Name = name; }
    void SetPath(const EngineString& path) { m_Path = path; }

    const EngineString& GetPath() const { return m_Path; }
    const EngineString& GetName() const { return m_Name; }
    int32_t GetHandle() const { return m_Handle; }
    bool IsReadOnly() const { return m_ReadOnly; }
    bool IsReady() const { return m_Ready.load(std::memory_order_acquire); }
    int64_t GetBytesUsed() const { return m_BytesUsed.load(std::memory_order_relaxed); }
    int64_t GetMaximumDiskSpaceAvailable() const { return m_MaximumAvailableDiskSpace.load(std::memory_order_relaxed); }
    int32_t GetExpirationDelay() const { return m_ExpirationDelay.load(std::memory_order_relaxed); }
    int64_t GetExpirationTime() const { return m_ExpirationTime.load(std::memory_order_relaxed); }
    // The maximum minus the bytes used, at least 0, without asking the disk.
    int64_t GetSpaceFree() const;
    // The index in least-recently-used order (a copy, taken under the mutex).
    std::vector<CachedFolderInfo> GetIndexSnapshot();

private:
    struct ByLastAccess
    {
        bool operator()(const CachedFolderInfo& a, const CachedFolderInfo& b) const { return a.m_LastAccessTime < b.m_LastAccessTime; }
    };
    typedef std::multiset<CachedFolderInfo, ByLastAccess> FolderIndex;

    // With replace (a writer's figure), an entry already there for the folder gives way;
    // without it (the index thread's scan), it stays.
    void AddFolderToIndex(const EngineString& folder, int64_t size, bool replace);
    static void* ReadCacheIndexThread(void* userData);
    void ReadIndex();
    // Asks a running index thread to quit and joins it (a finished one too).
    void StopIndexThread();
    // The folder may be deleted: it exists, is not in use here and holds no locked file.
    bool IsFolderEvictable(const EngineString& path);
    void ReleaseFolderLock(FileEntry* entry, const EngineString& path);

    MemoryLabel m_MemoryLabel;
    std::atomic<int32_t> m_RefCount{1};
    int32_t m_Handle;
    bool m_ReadOnly = false;
    EngineString m_Name;
    EngineString m_Path;
    std::atomic<int64_t> m_ExpirationTime{kInitialExpirationTime};
    std::atomic<int64_t> m_BytesUsed{0};
    std::atomic<int64_t> m_MaximumAvailableDiskSpace{INT64_MAX};
    std::atomic<int32_t> m_ExpirationDelay{kMaximumExpirationDelay};
    Thread m_IndexThread;
    std::mutex m_IndexThreadJoin;
    std::atomic<bool> m_Ready{false};
    Mutex m_Mutex;
    FolderIndex m_FolderIndex;
    std::map<EngineString, FileEntry*> m_FoldersInUse;
};
