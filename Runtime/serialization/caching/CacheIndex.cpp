// The index of a Cache: its background reading, the space accounting, eviction of the
// least recently used folders and expiry by age.

#include "Runtime/serialization/caching/Cache.h"

#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/serialization/caching/CacheFiles.h"
#include "Runtime/serialization/caching/CacheInfoFiles.h"
#include "Runtime/utilities/PathNameUtility.h"

bool CollectFolderSizes(const EngineString& folder, FolderSizeSet& sizes, bool topLevel)
{
    SortedPathSet contents;
    // At the top only folders: the root's own files ("__info") are never counted.
    const uint32_t filter = topLevel ? uint32_t(kEnumerateSkipHiddenFiles | kEnumerateSkipFiles) : 0u;
    if (!GetFolderContentsAtPath(folder, contents, kPathNameAbsolute, EngineString(), filter))
        return false;
    int64_t sum = 0;
    for (const EngineString& path : contents)
    {
        if (IsDirectoryCreated(path))
        {
            // A linked folder is not followed: a link to a folder above would never end.
            if (!IsSymbolicLink(path))
                CollectFolderSizes(path, sizes, false);
        }
        else
            sum += int64_t(GetFileLengthAtPath(path));
    }
    if (sum != 0)
        sizes.emplace(folder, sum);
    return true;
}

void* Cache::ReadCacheIndexThread(void* userData)
{
    static_cast<Cache*>(userData)->ReadIndex();
    return nullptr;
}

void Cache::ReadIndex()
{
    FolderSizeSet sizes;
    if (CollectFolderSizes(m_Path, sizes, true))
    {
        for (const auto& [path, size] : sizes)
        {
            if (IsReady())
                break;
            AddFolderToIndex(path, size, false);
            if (m_IndexThread.IsQuitSignaled())
                break;
        }
    }
    MutexAutoLock lock(m_Mutex);
    WriteCacheInfo(false);
    m_Ready.store(true, std::memory_order_release);
}

void Cache::StopIndexThread()
{
    // A finished thread is joined too; a thread never started (or joined) is not.
    std::lock_guard<std::mutex> join(m_IndexThreadJoin);
    m_IndexThread.WaitForExit(true);
}

void Cache::AddFolderToIndex(const EngineString& folder, int64_t size)
{
    AddFolderToIndex(folder, size, true);
}

void Cache::AddFolderToIndex(const EngineString& folder, int64_t size, bool replace)
{
    InfoFileLines lines;
    int64_t time = 0;
    if (ReadInfoFileLines(AppendPathName(folder, EngineString("__info")), lines))
        time = ParseVersionInfoTime(lines);
    // A read-only cache keeps its expired versions: the player deletes nothing there.
    if (!m_ReadOnly && time > 0 && time < GetSystemTimeSeconds() - GetExpirationDelay())
    {
        DeleteFileOrDirectory(folder);
        return;
    }
    MutexAutoLock lock(m_Mutex);
    // The index's scan and the download that wrote a version can both bring it (the scan
    // listed the folder once the download had moved it in): it is one entry, counted once.
    // The writer measured the folder after writing it, the scan perhaps before (between
    // the move and the version info file): the scan's figure never replaces an entry
    // already there. A folder evicted or cleared since the scan listed it is not counted
    // at all.
    auto entry = m_FolderIndex.begin();
    while (entry != m_FolderIndex.end() && entry->m_Path != folder)
        ++entry;
    const bool indexed = entry != m_FolderIndex.end();
    if (indexed && !replace)
        return;
    const bool exists = IsDirectoryCreated(folder);
    // One change of the bytes used: a reader between the two steps would see the folder
    // uncounted.
    const int64_t change = (exists ? size : 0) - (indexed ? entry->m_Size : 0);
    if (indexed)
        m_FolderIndex.erase(entry);
    if (exists)
        m_FolderIndex.insert(CachedFolderInfo{folder, size, time});
    m_BytesUsed.fetch_add(change, std::memory_order_relaxed);
}

void Cache::UpdateTimestamp(const EngineString& path, int64_t time)
{
    MutexAutoLock lock(m_Mutex);
    for (auto entry = m_FolderIndex.begin(); entry != m_FolderIndex.end(); ++entry)
    {
        if (entry->m_Path != path)
            continue;
        CachedFolderInfo updated = *entry;
        updated.m_LastAccessTime = time;
        m_FolderIndex.erase(entry);
        m_FolderIndex.insert(updated);
        return;
    }
}

void Cache::RemoveEntry(const EngineString& path)
{
    for (auto entry = m_FolderIndex.begin(); entry != m_FolderIndex.end(); ++entry)
    {
        if (entry->m_Path != path)
            continue;
        m_BytesUsed.fetch_sub(entry->m_Size, std::memory_order_relaxed);
        m_FolderIndex.erase(entry);
        return;
    }
}

int64_t Cache::GetAvailableSpace()
{
    int64_t available = GetSpaceFree();
    uint64_t diskFree = 0;
    VirtualFileSystem* fileSystem = GetFileSystem();
    if (fileSystem != nullptr && fileSystem->GetAvailableDiskSpace(m_Path.c_str(), diskFree) && diskFree < uint64_t(available))
        available = int64_t(diskFree);
    return available;
}

bool Cache::IsFolderEvictable(const EngineString& path)
{
    return IsDirectoryCreated(path) && m_FoldersInUse.count(path) == 0 && !IsFileLocked(path);
}

bool Cache::FreeSpace(int64_t bytes)
{
    MutexAutoLock lock(m_Mutex);
    int64_t free = GetAvailableSpace();
    if (uint64_t(bytes) <= uint64_t(free))
        return true;
    if (m_ReadOnly)
        return false;
    // Nothing is evicted for room that eviction cannot make: a size stated by outside
    // data (a download's header) would otherwise empty the cache for a write that then
    // goes elsewhere all the same.
    uint64_t reachable = uint64_t(free);
    for (auto entry = m_FolderIndex.begin(); entry != m_FolderIndex.end() && uint64_t(bytes) > reachable; ++entry)
        if (IsFolderEvictable(entry->m_Path))
            reachable += uint64_t(entry->m_Size);
    if (uint64_t(bytes) > reachable)
        return false;
    for (auto entry = m_FolderIndex.begin(); entry != m_FolderIndex.end() && uint64_t(bytes) > uint64_t(free);)
    {
        auto next = std::next(entry);
        if (IsFolderEvictable(entry->m_Path) && DeleteFileOrDirectory(entry->m_Path))
        {
            m_BytesUsed.fetch_sub(entry->m_Size, std::memory_order_relaxed);
            free += entry->m_Size;
            m_FolderIndex.erase(entry);
        }
        entry = next;
    }
    return uint64_t(free) >= uint64_t(bytes);
}

bool Cache::ClearCache(int32_t expiration)
{
    // A cache added read-only keeps its folders here as in every other clearing.
    if (m_ReadOnly)
        return true;
    const int64_t cutoff = GetSystemTimeSeconds() - int64_t(expiration);
    MutexAutoLock lock(m_Mutex);
    for (auto entry = m_FolderIndex.begin(); entry != m_FolderIndex.end() && entry->m_LastAccessTime < cutoff;)
    {
        auto next = std::next(entry);
        if (IsFolderEvictable(entry->m_Path) && DeleteFileOrDirectory(entry->m_Path))
        {
            m_BytesUsed.fetch_sub(entry->m_Size, std::memory_order_relaxed);
            m_FolderIndex.erase(entry);
        }
        entry = next;
    }
    return true;
}

std::vector<CachedFolderInfo> Cache::GetIndexSnapshot()
{
    MutexAutoLock lock(m_Mutex);
    return std::vector<CachedFolderInfo>(m_FolderIndex.begin(), m_FolderIndex.end());
}
