#include "Runtime/asset-bundles/AssetBundleStreamingLoadOperation.h"

#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/serialization/caching/CacheFiles.h"
#include "Runtime/serialization/caching/CachingManager.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
constexpr uint32_t kSerializedFileNodeFlag = 4;
constexpr uint32_t kOutputChunkBytes = 131072;
constexpr uint64_t kReadChunkBytes = 131072;
constexpr int32_t kLogModeWarning = 512;
constexpr int32_t kLockExclusiveNoWait = 2;
constexpr int32_t kLockRelease = 8;

bool HasSerializedFileNode(const ArchiveNodeList* nodes)
{
    if (nodes == nullptr)
        return false;
    for (const ArchiveNode& node : *nodes)
        if ((node.m_Flags & kSerializedFileNodeFlag) != 0 && IsMountableArchiveNodePath(node.m_Path.c_str()))
            return true;
    return false;
}
}

AssetBundleStreamingLoadOperation::AssetBundleStreamingLoadOperation(MemoryLabel label, bool converterWaitsForInput)
    : AssetBundleLoadOperation(label), m_ConverterWaitsForInput(converterWaitsForInput)
{
}

AssetBundleStreamingLoadOperation::~AssetBundleStreamingLoadOperation()
{
    DestroyConverter();
    if (m_LockFile.IsOpen())
    {
        m_LockFile.Lock(kLockRelease);
        m_LockFile.Close();
    }
    if (!m_DataPath.empty() && m_DataInCache)
    {
        if (m_DataInCacheTemp)
        {
            // Deleted only inside the caching root's "Temp" and never through a link.
            const EngineString temp = CachingManager::GetCachingRootPath(EngineString("Temp")) + "/";
            if (strncmp(m_DataPath.c_str(), temp.c_str(), temp.size()) == 0 && m_DataPath.find("/..") == EngineString::npos &&
                !IsSymbolicLink(m_DataPath))
                DeleteFileOrDirectory(m_DataPath);
        }
        else if (CachingManager* caching = GetCachingManagerPtr())
            caching->UnlockFolder(m_DataPath);
        m_DataPath.clear();
    }
    ReleaseCache();
}

void AssetBundleStreamingLoadOperation::ReleaseCache()
{
    if (m_Cache == nullptr)
        return;
    m_Cache->Release();
    m_Cache = nullptr;
}

void AssetBundleStreamingLoadOperation::DestroyConverter()
{
    if (m_Converter == nullptr)
        return;
    QuarnDelete(m_Converter, kMemFile);
    m_Converter = nullptr;
}

float AssetBundleStreamingLoadOperation::GetProgress() const
{
    if (GetAssetBundleInstanceID() != 0)
        return 1.0f;
    return 0.9f * m_ConversionProgress.load(std::memory_order_relaxed) + 0.1f * PreloadOperation::GetProgress();
}

void AssetBundleStreamingLoadOperation::SetPriority(int32_t priority)
{
    AssetBundleLoadOperation::SetPriority(priority);
    if (m_Converter != nullptr)
        m_Converter->SetThreadPriority(priority);
}

void AssetBundleStreamingLoadOperation::Cancel()
{
    const bool running = GetResult() == 0;
    AssetBundleLoadOperation::Cancel();
    if (m_Converter != nullptr)
    {
        uint32_t crc = 0;
        m_Converter->Finish(&crc);
        DestroyConverter();
    }
    if (running)
        Release();
}

uint64_t AssetBundleStreamingLoadOperation::GetDeclaredArchiveSize() const
{
    return m_Converter != nullptr && m_Converter->IsHeaderRead() ? m_Converter->GetSourceSize() : 0;
}

bool AssetBundleStreamingLoadOperation::FeedData(const void* data, uint64_t size)
{
    if (GetResult() != 0 || m_ArchiveReader != nullptr)
        return false;
    if (m_Converter == nullptr)
    {
        m_Converter = QUARN_NEW(ArchiveConverter, kMemFile)(this, m_ConverterWaitsForInput);
        m_Converter->SetThreadPriority(GetPriority());
    }
    if (data != nullptr && size != 0 && m_Converter->Write(data, size) < 0)
    {
        SetResult(kAssetBundleLoadDecompressionFailed, nullptr);
        return false;
    }
    m_ConversionProgress.store(m_Converter->GetProgress(), std::memory_order_relaxed);
    return true;
}

bool AssetBundleStreamingLoadOperation::PrepareMemoryOutput()
{
    // Data that goes to memory is never cached.
    m_CacheKey.clear();
    GetFileSystem()->AcquireMemoryFileSystem();
    // The folder is named after the first node, which comes from the given bytes: a
    // path that would leave "mem:/" is not used.
    const ArchiveNodeList* nodes = m_Converter != nullptr ? m_Converter->GetNodes() : nullptr;
    EngineString base("QuarnAssetBundle");
    if (nodes != nullptr && !nodes->empty() && IsMountableArchiveNodePath((*nodes)[0].m_Path.c_str()))
        base = (*nodes)[0].m_Path;
    m_DataPath = CreateTemporaryCacheDirectory(AppendPathName(EngineString("mem:/"), base), 100);
    m_DataInCache = false;
    // The mount count goes with the folder (to the bundle, or released with it).
    if (m_DataPath.empty())
        GetFileSystem()->ReleaseMemoryFileSystem();
    return !m_DataPath.empty();
}

bool AssetBundleStreamingLoadOperation::PrepareCacheOutput()
{
    if (m_CacheKey.empty())
        return false;
    CachingManager& caching = GetCachingManager();
    ReleaseCache();
    m_Cache = caching.GetCurrentCache();
    if (m_Cache == nullptr)
        return false;
    m_Cache->Retain();
    if (m_Cache->IsReadOnly())
        return false;
    const EngineString target = m_Cache->GetFullPath(m_CacheKey, false);
    if (target.empty())
        return false;
    // A link at the key is removed as a link: nothing it points to is touched. A
    // version folder in use (another download committed it and its bundle is loaded
    // from it) cannot be removed: this load goes to memory instead.
    const bool inUse = IsDirectoryCreated(target) && !IsSymbolicLink(target) && IsFileLocked(target);
    if ((IsDirectoryCreated(target) || IsSymbolicLink(target)) && (inUse || !DeleteFileOrDirectory(target)))
    {
        LogMessage(FormatString("Couldn't remove existing cached file '%s'.", target.c_str()).c_str(), 0, "", __LINE__, kLogModeWarning);
        return false;
    }
    // The estimate comes from the archive's header: a size past the signed range is
    // room no cache has.
    const uint64_t estimate = m_Converter != nullptr ? m_Converter->EstimateOutputSize() : 0;
    const int64_t needed = int64_t(std::min<uint64_t>(estimate, uint64_t(INT64_MAX)));
    if (m_Cache->GetAvailableSpace() < needed && !m_Cache->FreeSpace(needed))
    {
        LogMessage(FormatString("Not enough space in cache to write file '%s'.", target.c_str()).c_str(), 0, "", __LINE__, kLogModeWarning);
        return false;
    }
    const EngineString temp = caching.GetCachingTempDirectory();
    if (temp.empty())
    {
        // The unique folder is made inside GetCachingTempDirectory, which gives nothing
        // when that fails: the warning names the folder it was to be made in instead.
        LogMessage(FormatString("Couldn't create temporary cache directory '%s'!", CachingManager::GetCachingRootPath(EngineString("Temp")).c_str()).c_str(), 0,
            "", __LINE__, kLogModeWarning);
        return false;
    }
    m_DataPath = temp;
    m_DataInCache = true;
    m_DataInCacheTemp = true;
    return true;
}

bool AssetBundleStreamingLoadOperation::CommitToCache()
{
    if (m_CacheKey.empty())
        return true;
    if (m_LockFile.IsOpen())
    {
        m_LockFile.Lock(kLockRelease);
        m_LockFile.Close();
    }
    DeleteFile(AppendPathName(m_DataPath, EngineString("__lock")));
    // Only a cache without a folder fails here; a folder that is missing is made with
    // the key's parent below, and one that cannot be made ends the load without a code
    // of its own (the conversion's failure).
    const EngineString root = m_Cache != nullptr ? m_Cache->GetPath() : EngineString();
    if (root.empty())
    {
        SetResult(kAssetBundleLoadCacheInitializationFailed,
            FormatString("Couldn't create cache folder '%s' when caching AssetBundle '%s'.", m_DataPath.c_str(), m_Name.c_str()).c_str());
        return false;
    }
    const EngineString target = m_Cache->GetFullPath(m_CacheKey, false);
    if (target.empty())
        return false;
    const EngineString parent = GetParentFolder(target);
    if (!IsDirectoryCreated(parent) && !CreateDirectoryRecursive(parent))
        return false;
    // The cache's own move: it refuses a version already in place (another download
    // committed it meanwhile) and reports why a move failed.
    if (!MoveCacheFile(m_DataPath, target))
    {
        SetResult(kAssetBundleLoadCacheInitializationFailed,
            FormatString("Couldn't move cache data '%s' into place '%s' when caching AssetBundle '%s'.", m_DataPath.c_str(), target.c_str(), m_Name.c_str())
                .c_str());
        return false;
    }
    m_DataPath = target;
    m_DataInCacheTemp = false;
    dynamic_array<EngineString> names(kMemTempAlloc);
    names.push_back(EngineString("__data"));
    if (!WriteVersionInfoFile(target, names))
    {
        SetResult(kAssetBundleLoadCacheInitializationFailed, FormatString("Couldn't write cache header file when caching AssetBundle '%s'.", m_Name.c_str()).c_str());
        return false;
    }
    const uint64_t size = GetFileLengthAtPath(AppendPathName(target, EngineString("__data"))) + GetFileLengthAtPath(AppendPathName(target, EngineString("__info")));
    m_Cache->LockFolder(target);
    m_Cache->AddFolderToIndex(target, int64_t(size));
    ReleaseCache();
    return true;
}

bool AssetBundleStreamingLoadOperation::OnHeaderRead(ArchiveConverter* converter, ArchiveFileReader*)
{
    if (!PrepareCacheOutput() && !PrepareMemoryOutput())
    {
        SetResult(kAssetBundleLoadCacheInitializationFailed, nullptr);
        return false;
    }
    SetFileFlags(m_DataPath, 3, 3);
    if (!m_LockFile.Open(AppendPathName(m_DataPath, EngineString("__lock")), 1, 0))
    {
        SetResult(kAssetBundleLoadCacheInitializationFailed, nullptr);
        return false;
    }
    m_LockFile.Lock(kLockExclusiveNoWait);
    const CachingManager* caching = GetCachingManagerPtr();
    const int32_t compression = caching == nullptr || caching->GetCompressionEnabled() ? 2 : 0;
    if (!converter->Init(AppendPathName(m_DataPath, EngineString("__data")).c_str(), compression, kOutputChunkBytes))
    {
        SetResult(kAssetBundleLoadDecompressionFailed, nullptr);
        return false;
    }
    return true;
}

bool AssetBundleStreamingLoadOperation::OnDirectoryRead(ArchiveConverter* converter, ArchiveFileReader*)
{
    if (HasSerializedFileNode(converter->GetNodes()))
        return true;
    SetResult(kAssetBundleLoadNotAValidAssetBundle, nullptr);
    return false;
}

bool AssetBundleStreamingLoadOperation::FinishConversion()
{
    if (m_Converter == nullptr)
        return false;
    uint32_t crc = 0;
    const bool finished = m_Converter->Finish(&crc);
    DestroyConverter();
    if (!finished)
        return false;
    const EngineString data = AppendPathName(m_DataPath, EngineString("__data"));
    if (m_CRC != 0)
    {
        if (crc == 0)
        {
            // A copy: its CRC comes from reading the written archive back.
            if (TryOpenArchive(data, 0) != 0)
                return false;
            CloseArchiveReader();
        }
        else if (crc != m_CRC)
        {
            SetResult(kAssetBundleLoadInvalidCRC,
                FormatString("CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle '%s'", m_CRC, crc, m_Name.c_str()).c_str());
            return false;
        }
        m_CRC = 0;
    }
    if (!CommitToCache())
        return false;
    return TryOpenArchive(AppendPathName(m_DataPath, EngineString("__data")), 0) == 0;
}

bool AssetBundleStreamingLoadOperation::FinishData()
{
    if (GetResult() != 0 || m_ArchiveReader != nullptr)
        return false;
    if (FinishConversion())
    {
        m_ConversionProgress.store(1.0f, std::memory_order_relaxed);
        return true;
    }
    SetResult(kAssetBundleLoadDecompressionFailed, nullptr);
    return false;
}

void AssetBundleStreamingLoadOperation::FeedFileInChunks(FileAccessor& file, uint64_t offset)
{
    file.Seek(int64_t(offset), kFileSeekBegin);
    const uint64_t chunk = std::min<uint64_t>(kReadChunkBytes, file.Size());
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    buffer.resize_uninitialized(size_t(chunk));
    SetConverterWaitsForInput(false);
    for (;;)
    {
        uint64_t read = 0;
        if (chunk == 0 || !file.Read(chunk, buffer.data(), &read) || read == 0)
        {
            FinishData();
            break;
        }
        if (!FeedData(buffer.data(), read))
            break;
    }
}

void AssetBundleStreamingLoadOperation::ScheduleJob(void (*job)(void*))
{
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        queue->ScheduleJob(job, this);
    else
        job(this);
}

int32_t AssetBundleStreamingLoadOperation::WaitForAssetBundle()
{
    // Whole integration passes with the frame's budget: an operation ahead in the queue
    // that finishes its objects in slices gets its time (a step without budget would
    // never let it finish).
    while (!IsDone())
        GetPreloadQueue().IntegrateQueuedOperations();
    return GetAssetBundleInstanceID();
}

AssetBundleFromFileOperation::AssetBundleFromFileOperation(MemoryLabel label)
    : AssetBundleStreamingLoadOperation(label, false)
{
}

void AssetBundleFromFileOperation::SetPath(const EngineString& path)
{
    m_Path = path;
    SetName(GetLastPathNameComponent(path));
}

void AssetBundleFromFileOperation::ReadFileInChunks()
{
    FileAccessor file;
    if (!file.Open(m_Path.c_str(), 0, 0))
        return;
    FeedFileInChunks(file, m_Offset);
    file.Close();
}

void AssetBundleFromFileOperation::LoadSync()
{
    if (TryOpenArchive(m_Path, m_Offset) == 1)
        ReadFileInChunks();
    Complete();
}

void AssetBundleFromFileOperation::LoadAsync()
{
    // The jobs hand the operation to the preload queue: it is made here, on the main
    // thread, not by the first job that asks for it.
    GetPreloadQueue();
    ScheduleJob(ProbeJob);
}

void AssetBundleFromFileOperation::ProbeJob(void* userData)
{
    AssetBundleFromFileOperation& operation = *static_cast<AssetBundleFromFileOperation*>(userData);
    if (operation.GetResult() != kAssetBundleLoadCancelled && operation.TryOpenArchive(operation.m_Path, operation.m_Offset) == 1)
    {
        operation.ScheduleJob(ReadJob);
        return;
    }
    operation.HandOverToPreloadQueue();
}

void AssetBundleFromFileOperation::ReadJob(void* userData)
{
    AssetBundleFromFileOperation& operation = *static_cast<AssetBundleFromFileOperation*>(userData);
    if (operation.GetResult() != kAssetBundleLoadCancelled)
        operation.ReadFileInChunks();
    operation.HandOverToPreloadQueue();
}

int32_t LoadAssetBundleFromFileNow(const EngineString& path, uint32_t crc, uint64_t offset)
{
    AssetBundleFromFileOperation* operation = QUARN_NEW(AssetBundleFromFileOperation, kMemTempAlloc)(kMemTempAlloc);
    operation->SetPath(path);
    operation->SetCRC(crc);
    operation->SetOffset(offset);
    operation->LoadSync();
    const int32_t id = operation->GetAssetBundleInstanceID();
    operation->Release();
    return id;
}

AssetBundleCachedDownloadOperation::AssetBundleCachedDownloadOperation(MemoryLabel label, const EngineString& name, const EngineString& url,
    const Hash128& hash)
    : AssetBundleStreamingLoadOperation(label, true), m_URL(url), m_Hash(hash), m_CacheName(name)
{
    // Its messages name the bundle by where it came from, as an uncached download's do;
    // the name given only picks the cache entry.
    SetName(url);
    SetCacheKey(BuildCachedBundlePath(url, name, hash));
}

bool AssetBundleCachedDownloadOperation::TryLoadFromCache()
{
    if (m_CacheKey.empty())
        return false;
    CachingManager& caching = GetCachingManager();
    Cache* cache = nullptr;
    EngineString folder;
    dynamic_array<EngineString> names(kMemTempAlloc);
    if (!caching.FindCachedVersion(m_URL, m_CacheName, m_Hash, &cache, folder, names))
    {
        // A folder of this version whose header does not read is deleted (unless its
        // cache is read-only), so it does not stay when no download follows.
        if (cache != nullptr && !folder.empty() && !cache->IsReadOnly() && !IsSymbolicLink(folder))
            DeleteFileOrDirectory(folder);
        return false;
    }
    if (cache == nullptr)
        return false;
    // The version's use is recorded where it was found; a read-only cache's files stay
    // as they are.
    const int64_t now = GetSystemTimeSeconds();
    if (!cache->IsReadOnly())
        WriteVersionInfoFile(folder, names, now);
    cache->UpdateTimestamp(folder, now);
    if (TryOpenArchive(AppendPathName(folder, EngineString("__data")), 0) != 0)
    {
        // A version that no longer opens or matches is not kept, unless its cache is
        // read-only; the folder lies inside its cache (the cache's own lookup refuses
        // paths that leave it).
        if (!cache->IsReadOnly() && !IsSymbolicLink(folder))
            DeleteFileOrDirectory(folder);
        return false;
    }
    cache->LockFolder(folder);
    m_DataPath = folder;
    m_DataInCache = true;
    m_DataInCacheTemp = false;
    return true;
}

AssetBundleFromMemoryOperation::AssetBundleFromMemoryOperation(MemoryLabel label)
    : AssetBundleStreamingLoadOperation(label, true)
{
    SetName(EngineString("Memory"));
}

void AssetBundleFromMemoryOperation::LoadSync(const void* data, uint64_t size)
{
    if (FeedData(data, size))
        FinishData();
    Complete();
}

void AssetBundleFromMemoryOperation::LoadAsync(const void* data, uint64_t size)
{
    // Made on the main thread before the job hands the operation to it.
    GetPreloadQueue();
    if (!FeedData(data, size))
    {
        HandOverToPreloadQueue();
        return;
    }
    ScheduleJob(FinishJob);
}

void AssetBundleFromMemoryOperation::FinishJob(void* userData)
{
    AssetBundleFromMemoryOperation& operation = *static_cast<AssetBundleFromMemoryOperation*>(userData);
    if (operation.GetResult() != kAssetBundleLoadCancelled)
        operation.FinishData();
    operation.HandOverToPreloadQueue();
}

int32_t LoadAssetBundleFromMemoryNow(const void* data, uint64_t size, uint32_t crc)
{
    AssetBundleFromMemoryOperation* operation = QUARN_NEW(AssetBundleFromMemoryOperation, kMemTempAlloc)(kMemTempAlloc);
    operation->SetCRC(crc);
    operation->LoadSync(data, size);
    const int32_t id = operation->GetAssetBundleInstanceID();
    operation->Release();
    return id;
}
