#pragma once

#include "Modules/web/DownloadHandler.h"
#include "Runtime/utilities/Hash128.h"

#include <cstdint>

class AssetBundle;
class AssetBundleStreamingLoadOperation;

// Turns a downloaded asset bundle into a loaded AssetBundle without keeping the file in
// memory: each chunk is fed at once to a streaming bundle load, which converts it and,
// for the cached form, stores it in the bundle cache. A cached bundle already there
// under the same name and version is loaded from the cache and the transfer skipped
// (the request's result is then 1). The script takes the bundle on the main thread.
//
// Threads: fed, completed and aborted on the transfer's worker; GetAssetBundle,
// GetProgress and IsDone on the main thread, which reads the load only once the state
// reached kDataComplete (written last by the worker).
class DownloadHandlerAssetBundle : public DownloadHandler
{
public:
    enum State : int32_t
    {
        kFailed = -1,
        kCreated = 0,
        kDownloading = 1,
        kDataComplete = 2,
        kBundleTaken = 3,
    };

    // url names the bundle in the load's messages; crc 0 checks nothing.
    static DownloadHandlerAssetBundle* Create(ManagedObjectPtr scriptingObject, const char* url, uint32_t crc);
    static DownloadHandlerAssetBundle* CreateCached(ManagedObjectPtr scriptingObject, const char* url, const char* name, const Hash128& hash,
        uint32_t crc);

    uint64_t ReceiveData(const void* bytes, uint64_t length) override;
    void ReceiveContentLength(uint64_t) override {}
    void CompleteContent() override;
    const uint8_t* GetData() override { return nullptr; }
    // The bytes the load has taken in: 0 before the first and once the input ended.
    uint64_t GetCapacity() override { return m_BytesProcessed; }
    uint64_t GetDataSize() override { return m_BytesProcessed; }
    float GetProgress() override;
    uint32_t OnBeginRequest() override;
    void OnAbort() override;
    bool IsDone() override;
    // 19 after a failure before any byte arrived; 0 otherwise.
    uint32_t GetErrorCode() override;

    // Main thread: the bundle, made on the first call after the data is complete
    // (later calls give the same one); null before, without one, or after a failure.
    AssetBundle* GetAssetBundle();
    int32_t GetState() const { return __atomic_load_n(&m_State, __ATOMIC_ACQUIRE); }

private:
    DownloadHandlerAssetBundle() = default;
    static DownloadHandlerAssetBundle* NewHandler();
    ~DownloadHandlerAssetBundle() override;

    void SetState(int32_t state) { __atomic_store_n(&m_State, state, __ATOMIC_RELEASE); }
    // Stops the load unless it completed (dropping what it converted) and lets it go.
    void CancelAndReleaseLoader();

    AssetBundleStreamingLoadOperation* m_Loader = nullptr;
    AssetBundle* m_AssetBundle = nullptr;
    int32_t m_State = kCreated;
    uint64_t m_BytesProcessed = 0;
    // Complete ran on the main thread: the load's in-progress reference is gone.
    bool m_LoaderCompleted = false;
};
