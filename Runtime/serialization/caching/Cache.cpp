/*
 * Turns bundle names and hashes into folders below a cache root, and reads, locks and clears those
 * folders. BuildCachedBundlePath gives the relative path and GetFullPath joins it to the root; the
 * info-file, locking and clearing code then works on the result. SetPath has to come before
 * Initialize, which looks for the cache's info file under that root and may start the index
 * thread. The clearing methods and LockFolder take the same mutex, so within the process a folder
 * cannot become locked halfway through its deletion.
 */
#include "Runtime/serialization/caching/Cache.h"

#include "Runtime/files/File.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/serialization/caching/CacheFiles.h"
#include "Runtime/serialization/caching/CacheInfoFiles.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"

namespace
{
// Every Cache constructed takes the next handle; handles are never reused.
std::atomic<int32_t> s_NextCacheHandle{0};

// Listing flags of the sub-folders of a folder: hidden files and files left out.
constexpr uint32_t kListDirectoriesOnly = kEnumerateSkipHiddenFiles | kEnumerateSkipFiles;

void WarnVersionInUse(const EngineString& name, const EngineString& hash)
{
    LogMessage(FormatString("AssetBundle '%s' with hash '%s' is still in use. ", name.c_str(), hash.c_str()).c_str(), 0, "", __LINE__, 0x200);
}

// Writes a small text file in one request, retrying the open as the info files do.
bool WriteInfoText(const EngineString& path, const EngineString& text)
{
    File file;
    if (!file.Open(path, 1, File::kRetryOpen))
        return false;
    // No effect on this platform; kept for the file systems that honour it.
    SetFileFlags(path, 10, 10);
    // The result is held back so that the file is closed after a failed write as well.
    const bool written = file.Write(text.c_str(), text.size());
    file.Close();
    return written;
}
}

EngineString BuildCachedBundlePath(const EngineString& url, const EngineString& name, const Hash128& hash)
{
    EngineString folder;
    if (!name.empty())
        folder = DeletePathNameExtension(name);
    else
    {
        // For a url ending in "packs\scene.bundle?v=2" the slashes are unified first, so the last
        // component is "scene.bundle?v=2"; cutting at the "?" and dropping the extension leaves
        // "scene".
        EngineString converted(url);
        ConvertBackslashesToSlashes(converted);
        EngineString last = GetLastPathNameComponent(converted);
        const size_t query = last.find('?');
        if (query != EngineString::npos)
            last.resize(query);
        folder = DeletePathNameExtension(last);
    }
    if (!folder.empty() && !IsRelativePathInsideFolder(folder))
        return EngineString();
    return AppendPathName(folder, Hash128ToString(hash));
}

bool ReadVersionInfoFile(const EngineString& folder, int64_t* time, dynamic_array<EngineString>* names)
{
    InfoFileLines lines;
    if (!ReadInfoFileLines(AppendPathName(folder, EngineString("__info")), lines))
        return false;
    return ParseVersionInfo(lines, time, names);
}

bool WriteVersionInfoFile(const EngineString& folder, const dynamic_array<EngineString>& names, int64_t time)
{
    return WriteInfoText(AppendPathName(folder, EngineString("__info")), FormatVersionInfo(names, time));
}

bool WriteVersionInfoFile(const EngineString& folder, const dynamic_array<EngineString>& names)
{
    return WriteVersionInfoFile(folder, names, GetSystemTimeSeconds());
}

// Relaxed order is enough for the handle: the atomic add alone makes it unique, and no other data
// is published through it.
Cache::Cache(MemoryLabel label)
    : m_MemoryLabel(label), m_Handle(s_NextCacheHandle.fetch_add(1, std::memory_order_relaxed))
{
}

Cache::~Cache()
{
    // A running index thread stops at its next folder.
    m_Ready.store(true, std::memory_order_release);
    // Joined before anything is torn down, because the thread works on this object's members.
    StopIndexThread();
    // The map is swapped out under the mutex and its locks are released afterwards, so the file
    // work runs without holding it.
    std::map<EngineString, FileEntry*> inUse;
    {
        MutexAutoLock lock(m_Mutex);
        inUse.swap(m_FoldersInUse);
    }
    for (auto& [path, entry] : inUse)
        ReleaseFolderLock(entry, path);
}

void Cache::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference. The
    // acquire-release order lets the destroying thread see what other holders wrote before they
    // let go. A caller must not touch the cache after its own Release.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QuarnDelete(this, m_MemoryLabel);
}

bool Cache::Initialize(bool buildIndex)
{
    // The default is stored first, so a missing or unparsable info file leaves it standing. At
    // time 1000 with a delay of 600 the expiration is 1600; a file that holds 5000 then replaces
    // it.
    m_ExpirationTime.store(GetSystemTimeSeconds() + GetExpirationDelay(), std::memory_order_relaxed);
    InfoFileLines lines;
    int64_t expiration = 0;
    if (ReadInfoFileLines(AppendPathName(m_Path, EngineString("__info")), lines) && ParseCacheInfo(lines, expiration))
        m_ExpirationTime.store(expiration, std::memory_order_relaxed);
    if (!buildIndex)
    {
        m_Ready.store(true, std::memory_order_release);
        return true;
    }
    // Cleared before the thread starts, so that IsReady cannot report a state left from an earlier
    // Initialize while the index is being rebuilt.
    m_Ready.store(false, std::memory_order_release);
    {
        MutexAutoLock lock(m_Mutex);
        m_BytesUsed.store(0, std::memory_order_relaxed);
        m_FolderIndex.clear();
    }
    std::lock_guard<std::mutex> join(m_IndexThreadJoin);
    m_IndexThread.SetName("ReadCacheIndex");
    m_IndexThread.Run(ReadCacheIndexThread, this, 0, -1);
    return true;
}

void Cache::WriteCacheInfo(bool refreshExpiration)
{
    if (m_ReadOnly || !IsDirectoryCreated(m_Path))
        return;
    if (refreshExpiration)
        m_ExpirationTime.store(GetSystemTimeSeconds() + GetExpirationDelay(), std::memory_order_relaxed);
    // The index is ordered by last use, so its first entry is the oldest: uses at 300, 100 and 200
    // give 100. An empty index writes 0. The mutex covers only this lookup, not the file write.
    int64_t leastRecentlyUsed = 0;
    {
        MutexAutoLock lock(m_Mutex);
        if (!m_FolderIndex.empty())
            leastRecentlyUsed = m_FolderIndex.begin()->m_LastAccessTime;
    }
    WriteInfoText(AppendPathName(m_Path, EngineString("__info")), FormatCacheInfo(GetExpirationTime(), leastRecentlyUsed));
}

EngineString Cache::GetFullPath(const EngineString& relative, bool create)
{
    if (!IsRelativePathInsideFolder(relative))
        return EngineString();
    EngineString path = AppendPathName(m_Path, relative);
    if (create && EnsureCacheFolder(path).empty())
        return EngineString();
    return path;
}

bool Cache::ReadVersion(const EngineString& relative, EngineString& path, dynamic_array<EngineString>& names)
{
    // Cleared first so that a reused array keeps nothing from an earlier call. When only the info
    // file fails to read, path is still filled in, so the return value alone tells whether the
    // version is cached.
    names.clear();
    path = GetFullPath(relative, false);
    if (path.empty())
        return false;
    return ReadVersionInfoFile(path, nullptr, &names);
}

void Cache::LockFolder(const EngineString& path)
{
    // The lock file would be a write into a cache the script declared read-only
    // (kept on purpose: the cache's other writers skip such a cache too).
    if (m_ReadOnly)
        return;
    MutexAutoLock lock(m_Mutex);
    // Locks are not counted: a second LockFolder for the same path does nothing, and a single
    // UnlockFolder ends the lock however often it was taken.
    if (m_FoldersInUse.count(path) != 0)
        return;
    FileEntry* entry = QUARN_NEW(FileEntry, m_MemoryLabel)(AppendPathName(path, EngineString("__lock")).c_str());
    entry->CreateEmptyFile();
    entry->Lock(kFileLockExclusive);
    // The map owns the entry from here until UnlockFolder or the destructor takes it out.
    m_FoldersInUse.emplace(path, entry);
}

bool Cache::UnlockFolder(const EngineString& path)
{
    FileEntry* entry = nullptr;
    {
        MutexAutoLock lock(m_Mutex);
        auto found = m_FoldersInUse.find(path);
        if (found == m_FoldersInUse.end())
            return false;
        entry = found->second;
        // Erasing under the mutex leaves exactly one caller holding the entry, so two concurrent
        // unlocks cannot both free it; the later one finds nothing and returns false.
        m_FoldersInUse.erase(found);
    }
    ReleaseFolderLock(entry, path);
    return true;
}

// Frees the entry, so the caller must already have removed it from m_FoldersInUse. The path serves
// only to find the lock file again.
void Cache::ReleaseFolderLock(FileEntry* entry, const EngineString& path)
{
    entry->Lock(kFileLockRelease);
    DeleteFile(AppendPathName(path, EngineString("__lock")));
    QuarnDelete(entry, m_MemoryLabel);
}

bool Cache::ClearCachedVersion(const EngineString& name, const Hash128& hash)
{
    if (m_ReadOnly)
        return true;
    const EngineString folder = GetFullPath(BuildCachedBundlePath(EngineString(), name, hash), false);
    if (folder.empty())
        return true;
    // Held from the checks through the deletion, since LockFolder needs it too; RemoveEntry also
    // relies on the caller holding it. A version that does not exist counts as cleared.
    MutexAutoLock lock(m_Mutex);
    if (!IsDirectoryCreated(folder))
        return true;
    if (IsFileLocked(folder))
    {
        WarnVersionInUse(name, Hash128ToString(hash));
        return false;
    }
    RemoveEntry(folder);
    DeleteFileOrDirectory(folder);
    return true;
}

bool Cache::ClearCachedVersions(const EngineString& name, const Hash128& hash, bool keepThisVersion)
{
    if (m_ReadOnly)
        return true;
    const EngineString bundleName = DeletePathNameExtension(name);
    if (!IsRelativePathInsideFolder(bundleName))
        return true;
    const EngineString bundle = AppendPathName(m_Path, bundleName);
    MutexAutoLock lock(m_Mutex);
    SortedPathSet versions;
    GetFolderContentsAtPath(bundle, versions, kPathNameAbsolute, EngineString(), kListDirectoriesOnly);
    for (const EngineString& folder : versions)
    {
        if (!IsDirectoryCreated(folder))
            continue;
        const EngineString folderName = GetLastPathNameComponent(folder);
        // The hash matters only when keepThisVersion is set; otherwise each version found is a
        // candidate.
        if (keepThisVersion && StringToHash128(folderName) == hash)
            continue;
        if (IsFileLocked(folder))
        {
            WarnVersionInUse(name, folderName);
            // Stops at the first locked version without undoing earlier deletions: with three
            // versions and the second locked, the first is gone and the third remains.
            return false;
        }
        RemoveEntry(folder);
        DeleteFileOrDirectory(folder);
    }
    return true;
}

bool Cache::ClearCache()
{
    if (m_ReadOnly)
        return true;
    // Must precede taking the mutex: the index thread needs that mutex to add folders, so joining
    // it while holding the lock could wait forever.
    StopIndexThread();
    MutexAutoLock lock(m_Mutex);
    if (!m_FoldersInUse.empty())
        return false;
    if (IsDirectoryCreated(m_Path))
    {
        if (IsFileLocked(m_Path) || !DeleteFileOrDirectory(m_Path))
            return false;
    }
    // Also reached when the root folder did not exist, so the accounting is reset and the root
    // created in that case too.
    m_BytesUsed.store(0, std::memory_order_relaxed);
    m_FolderIndex.clear();
    EnsureCacheFolder(m_Path);
    return true;
}

void Cache::GetCachedVersions(const EngineString& name, std::set<Hash128>& versions)
{
    // The hash is a placeholder: the version component is cut off again by GetParentFolder, which
    // leaves the bundle's folder. The versions come from the disk, not the index, so they are
    // found even before indexing has finished.
    const EngineString version = GetFullPath(BuildCachedBundlePath(EngineString(), name, Hash128()), false);
    if (version.empty())
        return;
    SortedPathSet folders;
    GetFolderContentsAtPath(GetParentFolder(version), folders, kPathNameAbsolute, EngineString(), kListDirectoriesOnly);
    for (const EngineString& folder : folders)
        if (IsDirectoryCreated(folder))
            versions.insert(StringToHash128(GetLastPathNameComponent(folder)));
}

void Cache::SetExpirationDelay(int32_t seconds)
{
    if (seconds > kMaximumExpirationDelay)
    {
        LogMessage(FormatString("Cache expiration may not be higher then %d", kMaximumExpirationDelay).c_str(), 0, "", __LINE__, 0x1);
        seconds = kMaximumExpirationDelay;
    }
    // Stored before WriteCacheInfo, which computes the new expiration time from it. A delay of
    // 13000000 is first cut to 12960000.
    m_ExpirationDelay.store(seconds, std::memory_order_relaxed);
    WriteCacheInfo(true);
}

int64_t Cache::GetSpaceFree() const
{
    // Negative when the maximum is set below what is already stored: 100 allowed with 130 used
    // gives -30, reported as 0.
    const int64_t free = GetMaximumDiskSpaceAvailable() - GetBytesUsed();
    return free > 0 ? free : 0;
}
