#pragma once

#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ArchiveFileReader;
class FileEntry;

// The ten results of a bundle load; each but Success has a fixed message.
enum AssetBundleLoadResult : int32_t
{
    kAssetBundleLoadSuccess = 0,
    kAssetBundleLoadCancelled = 1,
    kAssetBundleLoadInvalidCRC = 2,
    kAssetBundleLoadCacheInitializationFailed = 3,
    kAssetBundleLoadNotAValidAssetBundle = 4,
    kAssetBundleLoadNoSerializedData = 5,
    kAssetBundleLoadIncompatibleBuild = 6,
    kAssetBundleLoadAlreadyLoaded = 7,
    kAssetBundleLoadReadFailed = 8,
    kAssetBundleLoadDecompressionFailed = 9,
};

// One load of an asset bundle: probes the source's archive, checks the caller's CRC
// over its uncompressed data, mounts the archive under "archive:/", opens its
// serialized files, runs the compatibility checks, finds or makes the AssetBundle
// object, hands it the archive and registers it with the bundle manager. A failure
// leaves nothing mounted or open and is recorded once (the first code wins, from any
// thread) and logged once, as an error, when the load completes.
//
// Reference counted: a new operation holds two references, the creator's and the
// load in progress's, which Complete, HandOverToPreloadQueue or a cancellation
// drops. Create with QUARN_NEW under the label passed to the constructor.
class AssetBundleLoadOperation : public PreloadOperation
{
public:
    explicit AssetBundleLoadOperation(MemoryLabel label);
    ~AssetBundleLoadOperation() override;

    bool IsDone() const override;
    // No work on the preload thread.
    void Perform() override {}
    // Completes on the main thread without dropping a reference (the queue drops its own).
    void IntegrateMainThread() override;
    // Records code 1 unless a code is recorded already.
    virtual void Cancel();

    // Records the first failure; a null message stands for the code's own.
    void SetResult(int32_t code, const char* message);
    int32_t GetResult() const { return __atomic_load_n(&m_Result, __ATOMIC_ACQUIRE); }
    // The code's message with the bundle's name; empty for 0.
    EngineString GetResultMessage(int32_t code) const;
    // A copy of the recorded message; any thread.
    EngineString GetErrorMessage();

    // 0 the archive is open in place (m_ArchiveReader); 1 it must be converted first;
    // -1 failure (a CRC mismatch is recorded; the reader reported anything else).
    // Without closeWhenIdle an archive opened in place keeps its source open until the
    // reader goes (a source that cannot be opened again, a script's stream).
    int32_t TryOpenArchive(const FileEntry& source, uint64_t offset, bool closeWhenIdle = true);
    int32_t TryOpenArchive(const EngineString& path, uint64_t offset);
    // True without reading when no CRC is expected; else compares the CRC-32 of the
    // archive's uncompressed data and records code 2 on a mismatch.
    bool VerifyCRC();
    // Mounts, opens, checks and registers; true when the bundle exists.
    bool CreateAssetBundle();
    // Finishes the load on the calling thread and drops the in-progress reference.
    void Complete();
    void HandOverToPreloadQueue();
    void CloseArchiveReader();

    uint64_t GetCompressedSize() const { return m_CompressedSize; }
    int32_t GetAssetBundleInstanceID() const { return __atomic_load_n(&m_AssetBundleInstanceID, __ATOMIC_ACQUIRE); }
    void SetCRC(uint32_t crc) { m_CRC = crc; }
    void SetName(const EngineString& name) { m_Name = name; }
    const EngineString& GetName() const { return m_Name; }
    void SetCompatibilityChecks(bool enabled) { m_CompatibilityChecks = enabled; }

protected:
    bool CreateAssetBundleObject(const dynamic_array<EngineString>& files);
    // Logs the recorded failure (not a cancellation) and lets the reader go.
    void FinishFailed();

    EngineString m_DataPath;
    bool m_DataInCache = false;
    ArchiveFileReader* m_ArchiveReader = nullptr;
    int32_t m_AssetBundleInstanceID = 0;
    uint32_t m_CRC = 0;
    uint64_t m_CompressedSize = 0;
    int32_t m_Result = 0;
    EngineString m_ErrorMessage;
    Mutex m_ErrorMutex;
    EngineString m_Name;
    bool m_CompatibilityChecks = true;
};

// A node path that stays inside the archive's mount point: relative, without a ".."
// component and without a backslash. Other nodes are never mounted or opened.
bool IsMountableArchiveNodePath(const char* path);
