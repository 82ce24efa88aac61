/*
 * Feeds a downloading bundle straight into a streaming load and later hands the result to the
 * script. OnBeginRequest either finds the bundle in the cache and jumps to kDataComplete, or moves
 * to kDownloading, where ReceiveData feeds the load and CompleteContent ends its input.
 * GetAssetBundle then integrates the load and moves to kBundleTaken; an error or abort leads to
 * kFailed. The state is stored with release and read with acquire order, so what the worker wrote
 * before a change is visible to the thread that sees it.
 */
#include "Modules/web/DownloadHandlerAssetBundle.h"

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleStreamingLoadOperation.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <new>

namespace
{
// An error without a stack trace: the transfer and the asking script are not where
// the bundle went wrong.
constexpr int32_t kLogModeError = 0x40001;
constexpr uint32_t kWebErrorCompletedFromStore = 1;
constexpr uint32_t kWebErrorNoDataReceived = 19;

void LogBundleError(const char* format, const EngineString& text)
{
    LogMessage(FormatString(format, text.c_str()).c_str(), 0, __FILE__, __LINE__, kLogModeError);
}
} // namespace

DownloadHandlerAssetBundle* DownloadHandlerAssetBundle::NewHandler()
{
    // DownloadHandler::Release frees under kMemWebRequest, so the allocation must carry that
    // label.
    return new (NewWithLabel(sizeof(DownloadHandlerAssetBundle), kMemWebRequest, 16, __FILE__, __LINE__)) DownloadHandlerAssetBundle();
}

DownloadHandlerAssetBundle* DownloadHandlerAssetBundle::Create(ManagedObjectPtr scriptingObject, const char* url, uint32_t crc)
{
    DownloadHandlerAssetBundle* handler = NewHandler();
    // The load feeds on bytes as they arrive: its converter waits for more input.
    // The operations are asset-bundle memory (Default); only the handler is the web's.
    AssetBundleStreamingLoadOperation* loader = QUARN_NEW(AssetBundleStreamingLoadOperation, kMemDefault)(kMemDefault, true);
    loader->SetName(EngineString(url != nullptr ? url : ""));
    loader->SetCRC(crc);
    // The handler takes over the reference the new load starts with; CancelAndReleaseLoader gives
    // it back.
    handler->m_Loader = loader;
    handler->SetScriptingObject(scriptingObject);
    return handler;
}

DownloadHandlerAssetBundle* DownloadHandlerAssetBundle::CreateCached(ManagedObjectPtr scriptingObject, const char* url, const char* name,
    const Hash128& hash, uint32_t crc)
{
    DownloadHandlerAssetBundle* handler = NewHandler();
    AssetBundleCachedDownloadOperation* loader = QUARN_NEW(AssetBundleCachedDownloadOperation, kMemDefault)(
        kMemDefault, EngineString(name != nullptr ? name : ""), EngineString(url != nullptr ? url : ""), hash);
    loader->SetCRC(crc);
    handler->m_Loader = loader;
    handler->SetScriptingObject(scriptingObject);
    return handler;
}

DownloadHandlerAssetBundle::~DownloadHandlerAssetBundle()
{
    if (m_Loader != nullptr)
        CancelAndReleaseLoader();
}

void DownloadHandlerAssetBundle::CancelAndReleaseLoader()
{
    if (!m_LoaderCompleted)
    {
        // A load that never reached the main thread still holds its in-progress
        // reference. Cancelling gives it up while the load runs; a load that has
        // failed already keeps it, so it is given up here.
        const bool running = m_Loader->GetResult() == 0;
        m_Loader->Cancel();
        if (!running)
            m_Loader->Release();
    }
    m_BytesProcessed = 0;
    // This is the handler's own reference, dropped whether or not the load completed. The null
    // pointer then makes later ReceiveData and CompleteContent calls return at once.
    m_Loader->Release();
    m_Loader = nullptr;
}

uint64_t DownloadHandlerAssetBundle::ReceiveData(const void* bytes, uint64_t length)
{
    if (m_Loader == nullptr)
        return 0;
    const int32_t state = GetState();
    if (m_AssetBundle != nullptr || state == kFailed)
    {
        // The load has no further use once it failed or its bundle was made, so it goes now
        // instead of with the handler.
        CancelAndReleaseLoader();
        return 0;
    }
    if (state != kDownloading)
        return length; // a cache hit: the bytes are not needed
    if (m_Loader->FeedData(bytes, length))
    {
        m_BytesProcessed += length;
        m_ReceivedBytes += length;
        return length;
    }
    LogBundleError("Error while downloading Asset Bundle: %s", m_Loader->GetErrorMessage());
    // Only the state changes here; the load stays held until a later ReceiveData or
    // CompleteContent call or the destructor lets it go.
    SetState(kFailed);
    return 0;
}

void DownloadHandlerAssetBundle::CompleteContent()
{
    if (m_Loader == nullptr)
        return;
    const int32_t state = GetState();
    if (m_AssetBundle != nullptr || state == kFailed)
    {
        CancelAndReleaseLoader();
        return;
    }
    // After a cache hit the state is already kDataComplete, and the load needs no end of input.
    if (state != kDownloading)
        return;
    if (m_ReceivedBytes == 0)
    {
        // With no bytes counted, kFailed makes GetErrorCode answer 19.
        SetState(kFailed);
        LogMessage("Asset Bundle download is complete, but no data have been received", 0, __FILE__, __LINE__, kLogModeError);
        return;
    }
    const bool finished = m_Loader->FinishData();
    // Reset before SetState, whose release store publishes this write to a thread that then reads
    // the new state.
    m_BytesProcessed = 0;
    if (finished)
    {
        SetState(kDataComplete);
        return;
    }
    LogBundleError("Error while downloading Asset Bundle: %s", m_Loader->GetErrorMessage());
    SetState(kFailed);
}

float DownloadHandlerAssetBundle::GetProgress()
{
    // A failed download has nothing left to wait for, so it reads as full progress without asking
    // the load.
    if (GetState() == kFailed)
        return 1.0f;
    return m_Loader != nullptr ? m_Loader->GetProgress() : 0.0f;
}

uint32_t DownloadHandlerAssetBundle::OnBeginRequest()
{
    DownloadHandler::OnBeginRequest();
    if (m_Loader != nullptr && m_Loader->TryLoadFromCache())
    {
        SetState(kDataComplete);
        return kWebErrorCompletedFromStore;
    }
    SetState(kDownloading);
    return 0;
}

void DownloadHandlerAssetBundle::OnAbort()
{
    const int32_t state = GetState();
    // A complete but untaken bundle (kDataComplete) also turns to kFailed, so GetAssetBundle will
    // not make it any more; a bundle already taken keeps its state.
    if (state != kBundleTaken && state != kFailed)
        SetState(kFailed);
}

bool DownloadHandlerAssetBundle::IsDone()
{
    const int32_t state = GetState();
    if (state == kFailed || state == kDataComplete || state == kBundleTaken)
        return true;
    return m_Loader != nullptr && m_Loader->IsDone();
}

uint32_t DownloadHandlerAssetBundle::GetErrorCode()
{
    return GetState() == kFailed && m_ReceivedBytes == 0 ? kWebErrorNoDataReceived : 0;
}

AssetBundle* DownloadHandlerAssetBundle::GetAssetBundle()
{
    if (GetState() != kDataComplete || m_Loader == nullptr)
        return m_AssetBundle;
    // Integrates the loaded objects on this thread (logging the load's own failure)
    // and gives up the load's in-progress reference.
    m_Loader->Complete();
    // Set right after Complete: otherwise CancelAndReleaseLoader would cancel the load and could
    // give up the in-progress reference a second time.
    m_LoaderCompleted = true;
    const int32_t id = m_Loader->GetAssetBundleInstanceID();
    m_AssetBundle = id != 0 ? static_cast<AssetBundle*>(InstanceIDToObject(id)) : nullptr;
    const int32_t result = m_Loader->GetResult();
    if (result == 0 && m_AssetBundle != nullptr)
    {
        SetState(kBundleTaken);
        return m_AssetBundle;
    }
    // Leaving kDataComplete makes a later call return the stored pointer instead of integrating
    // the load again.
    SetState(kFailed);
    LogBundleError("Error while getting Asset Bundle: %s", m_Loader->GetErrorMessage());
    return m_AssetBundle;
}
