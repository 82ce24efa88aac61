#pragma once

#include "Runtime/asset-bundles/AssetBundleLoadOperation.h"
#include "Runtime/files/File.h"
#include "Runtime/files/archive/ArchiveConverter.h"
#include "Runtime/utilities/Hash128.h"

#include <atomic>
#include <cstdint>

class Cache;
class FileAccessor;

// A bundle load whose archive cannot be read in place (streamed compression, a
// legacy format, bytes given in memory, a download): the bytes are fed in pieces to
// the archive converter, which writes a readable archive ("__data", uncompressed or
// in LZ4 chunks of 131072 bytes) into a fresh folder, and the result is then opened
// in place as any archive. With a cache key the folder is made in the caching root's
// "Temp", held by a locked "__lock", and moved to the cache (with its header file)
// once the data is verified; otherwise, or when the cache cannot take it, it is made
// under "mem:/". The folder belongs to the bundle once it loads. A failed load's
// memory folder and its temporary cache folder are deleted with the operation (only
// inside the caching root, never through a symbolic link); a committed cache folder
// is only released.
//
// One thread feeds the operation at a time; the converter may call back on a thread
// of its own, and records failures only through SetResult.
class AssetBundleStreamingLoadOperation : public AssetBundleLoadOperation, public ArchiveConverterCallbacks
{
public:
    AssetBundleStreamingLoadOperation(MemoryLabel label, bool converterWaitsForInput);
    ~AssetBundleStreamingLoadOperation() override;

    float GetProgress() const override;
    void SetPriority(int32_t priority) override;
    // Also ends and destroys the converter, and drops the in-progress reference when
    // the load was still running.
    void Cancel() override;

    // A piece of bundle data; false once the load has failed (the failure recorded).
    bool FeedData(const void* data, uint64_t size);
    // Ends the input: finishes the conversion, checks the CRC of what was written and
    // opens it in place. False records code 9 unless a code is recorded already.
    bool FinishData();
    void SetConverterWaitsForInput(bool waits) { m_ConverterWaitsForInput = waits; }
    // The archive size the header declares, once it is read; else 0.
    uint64_t GetDeclaredArchiveSize() const;

    // The bundle's path relative to a cache root; empty (the default) caches nothing.
    void SetCacheKey(const EngineString& key) { m_CacheKey = key; }
    virtual bool TryLoadFromCache() { return false; }

    bool OnHeaderRead(ArchiveConverter* converter, ArchiveFileReader* reader) override;
    bool OnDirectoryRead(ArchiveConverter* converter, ArchiveFileReader* reader) override;

    // Main thread: integrates the preload queue until this load is done (a recorded
    // failure counts as done at once); the bundle's instance id, 0 for none.
    int32_t WaitForAssetBundle();

protected:
    // Feeds the open file from offset on to the converter in pieces of min(131072, the
    // file's size) bytes through one buffer, then finishes the data; a failed feed
    // stops at once (it has recorded why).
    void FeedFileInChunks(FileAccessor& file, uint64_t offset);
    // A job of the background job queue with the operation as its data (inline when
    // there is no queue).
    void ScheduleJob(void (*job)(void*));
    bool FinishConversion();
    bool PrepareMemoryOutput();
    bool PrepareCacheOutput();
    bool CommitToCache();
    void DestroyConverter();
    void ReleaseCache();

    ArchiveConverter* m_Converter = nullptr;
    // Written by the feeding thread, read by any.
    std::atomic<float> m_ConversionProgress{0.0f};
    File m_LockFile;
    bool m_ConverterWaitsForInput;
    Cache* m_Cache = nullptr;
    EngineString m_CacheKey;
    // m_DataPath is the temporary folder in the caching root's "Temp", not yet moved.
    bool m_DataInCacheTemp = false;
};

// A load from a file, the archive starting m_Offset bytes in: probed in place, or
// read in pieces of min(131072, the file's size) bytes through the converter.
// LoadSync finishes inside the call; LoadAsync does the file work in jobs of the
// background job queue (inline when there is none) and hands the operation to the
// preload queue, which completes it on the main thread.
class AssetBundleFromFileOperation : public AssetBundleStreamingLoadOperation
{
public:
    explicit AssetBundleFromFileOperation(MemoryLabel label);

    // The path, and the path's last component as the bundle's name in messages.
    void SetPath(const EngineString& path);
    void SetOffset(uint64_t offset) { m_Offset = offset; }
    void LoadSync();
    void LoadAsync();

private:
    static void ProbeJob(void* userData);
    static void ReadJob(void* userData);
    void ReadFileInChunks();

    EngineString m_Path;
    uint64_t m_Offset = 0;
};

// A download kept in the bundle cache under its name (or the URL's last component)
// and hash: TryLoadFromCache opens a version an earlier download left, compared with
// the caller's CRC each time; otherwise the downloaded bytes are fed as they arrive.
class AssetBundleCachedDownloadOperation : public AssetBundleStreamingLoadOperation
{
public:
    AssetBundleCachedDownloadOperation(MemoryLabel label, const EngineString& name, const EngineString& url, const Hash128& hash);
    bool TryLoadFromCache() override;

private:
    EngineString m_URL;
    Hash128 m_Hash;
    EngineString m_CacheName;
};

// A load from bytes in memory under the name "Memory": always through the converter
// (even an uncompressed archive), into the in-memory file system. LoadSync finishes
// inside the call; LoadAsync feeds every byte on the calling thread (the converter
// copies them, so the caller's bytes are not used afterwards), finishes the conversion
// in a job of the background job queue and hands the operation to the preload queue.
class AssetBundleFromMemoryOperation : public AssetBundleStreamingLoadOperation
{
public:
    explicit AssetBundleFromMemoryOperation(MemoryLabel label);
    void LoadSync(const void* data, uint64_t size);
    void LoadAsync(const void* data, uint64_t size);

private:
    static void FinishJob(void* userData);
};

// Loads the bundle at path (the archive starting offset bytes in) on the calling
// thread: in place, or read in pieces of at most 131072 bytes through the converter.
// The bundle's instance id, 0 on failure (already logged).
int32_t LoadAssetBundleFromFileNow(const EngineString& path, uint32_t crc, uint64_t offset);
// The bundle held in data (size bytes), loaded on the calling thread under the name
// "Memory"; its instance id, 0 on failure (already logged).
int32_t LoadAssetBundleFromMemoryNow(const void* data, uint64_t size, uint32_t crc);
