#include "Modules/web/WebRequestManager.h"

#include "Modules/web/DownloadHandlerScript.h"
#include "Modules/web/QuarnWebRequest.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <new>

namespace
{
bool g_CurlInitialized = false;
CurlCleanupObserver g_CurlCleanupObserver = nullptr;
constexpr int32_t kLogModeError = 1;

Mutex* g_OpenSSLLocks = nullptr;
int g_OpenSSLLockCount = 0;

void SetupOpenSSLLockingCallback(void*)
{
    SetupOpenSSLLocking();
}

void CleanupOpenSSLLockingCallback(void*)
{
    CleanupOpenSSLLocking();
}

RegisterRuntimeInitializeAndCleanup s_RegisterOpenSSLLocking(SetupOpenSSLLockingCallback, CleanupOpenSSLLockingCallback, 0);

// The one manager, made by the runtime's initialisation and destroyed by its clean-up
// (after the engine's clean-up has shut it down).
WebRequestManager* s_Manager = nullptr;

void CreateWebRequestManager(void*)
{
    if (s_Manager == nullptr)
        s_Manager = new (NewWithLabel(sizeof(WebRequestManager), kMemWebRequest, 16, __FILE__, __LINE__)) WebRequestManager();
}

void DestroyWebRequestManager(void*)
{
    QuarnDelete(s_Manager, kMemWebRequest);
    s_Manager = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisterManager(CreateWebRequestManager, DestroyWebRequestManager, 0);
} // namespace

void SetupOpenSSLLocking()
{
    if (g_OpenSSLLocks != nullptr)
        return;
    SSL_library_init();
    g_OpenSSLLockCount = CRYPTO_num_locks();
    g_OpenSSLLocks = static_cast<Mutex*>(MallocWithLabel(sizeof(Mutex) * size_t(g_OpenSSLLockCount), alignof(Mutex), kMemWebRequest));
    for (int i = 0; i < g_OpenSSLLockCount; ++i)
        new (&g_OpenSSLLocks[i]) Mutex();
    CRYPTO_THREADID_set_callback(OpenSSLThreadId);
    CRYPTO_set_locking_callback(OpenSSLLockingCallback);
}

void CleanupOpenSSLLocking()
{
    if (g_OpenSSLLocks == nullptr)
        return;
    CRYPTO_THREADID_set_callback(nullptr);
    CRYPTO_set_locking_callback(nullptr);
    for (int i = g_OpenSSLLockCount - 1; i >= 0; --i)
        g_OpenSSLLocks[i].~Mutex();
    FreeWithLabel(g_OpenSSLLocks, kMemWebRequest);
    g_OpenSSLLocks = nullptr;
    g_OpenSSLLockCount = 0;
}

void OpenSSLThreadId(void* threadId)
{
    (void)threadId;
    CRYPTO_THREADID_set_numeric(threadId, static_cast<unsigned long>(Thread::GetCurrentThreadID()));
}

void OpenSSLLockingCallback(int mode, int lockIndex, const char*, int)
{
    if (g_OpenSSLLocks == nullptr || lockIndex < 0 || lockIndex >= g_OpenSSLLockCount)
        return;
    if ((mode & CRYPTO_LOCK) != 0)
        g_OpenSSLLocks[lockIndex].Lock();
    else
        g_OpenSSLLocks[lockIndex].Unlock();
}

WebRequestManager& GetWebRequestManager()
{
    return *s_Manager;
}

WebRequestManager* GetWebRequestManagerPtr()
{
    return s_Manager;
}

void SetCurlCleanupObserver(CurlCleanupObserver observer)
{
    g_CurlCleanupObserver = observer;
}

WebRequestManager::WebRequestManager() : m_Requests(kMemWebRequest), m_ScriptHandlers(kMemWebRequest)
{
}

WebRequestManager::~WebRequestManager() = default;

void WebRequestManager::Initialize()
{
    if (m_Initialized)
        return;
    AddCurlReference();
    m_Initialized = true;
}

void WebRequestManager::Shutdown()
{
    if (!m_Initialized)
        return;
    // Hold a reference on each running request under the lock, abort after releasing
    // it: an abort may end a request, whose destructor takes the lock to unregister.
    dynamic_array<QuarnWebRequest*> running(kMemWebRequest);
    {
        MutexAutoLock lock(m_RequestLock);
        for (QuarnWebRequest* request : m_Requests)
        {
            if (request->GetState() == kWebRequestRunning)
            {
                request->AddRef();
                running.push_back(request);
            }
        }
    }
    for (QuarnWebRequest* request : running)
    {
        request->Abort();
        request->Release();
    }
    m_Initialized = false;
    ReleaseCurlReference();
}

void WebRequestManager::RegisterRequest(QuarnWebRequest* request)
{
    if (!m_Initialized)
    {
        LogMessage("Cannot create web request without initializing the system", 0, __FILE__, __LINE__, kLogModeError);
        return;
    }
    AddCurlReference();
    MutexAutoLock lock(m_RequestLock);
    m_Requests.push_back(request);
}

void WebRequestManager::UnregisterRequest(QuarnWebRequest* request)
{
    bool found = false;
    {
        MutexAutoLock lock(m_RequestLock);
        for (size_t i = 0; i < m_Requests.size(); ++i)
        {
            if (m_Requests[i] == request)
            {
                m_Requests[i] = m_Requests.back();
                m_Requests.pop_back();
                found = true;
                break;
            }
        }
    }
    if (found)
        ReleaseCurlReference();
}

void WebRequestManager::AddScriptHandler(DownloadHandlerScript* handler)
{
    MutexAutoLock lock(m_ScriptHandlerLock);
    m_ScriptHandlers.push_back(handler);
}

void WebRequestManager::RemoveScriptHandler(DownloadHandlerScript* handler)
{
    MutexAutoLock lock(m_ScriptHandlerLock);
    for (size_t i = 0; i < m_ScriptHandlers.size(); ++i)
    {
        if (m_ScriptHandlers[i] == handler)
        {
            m_ScriptHandlers[i] = m_ScriptHandlers.back();
            m_ScriptHandlers.pop_back();
            return;
        }
    }
}

size_t WebRequestManager::GetScriptHandlerCount()
{
    MutexAutoLock lock(m_ScriptHandlerLock);
    return m_ScriptHandlers.size();
}

void WebRequestManager::UpdateScriptHandlers()
{
    // The handlers are updated outside the lock, each held by a reference: a script's
    // ReceiveData may dispose of its own handler (or another one), whose destructor
    // takes the lock to leave the list.
    dynamic_array<DownloadHandlerScript*> handlers(kMemWebRequest);
    {
        MutexAutoLock lock(m_ScriptHandlerLock);
        handlers.reserve(m_ScriptHandlers.size());
        for (DownloadHandlerScript* handler : m_ScriptHandlers)
        {
            if (handler->TryAddRef())
                handlers.push_back(handler);
        }
    }
    for (DownloadHandlerScript* handler : handlers)
    {
        if (handler->Update())
            RemoveScriptHandler(handler);
        handler->Release();
    }
}

size_t WebRequestManager::GetRequestCount()
{
    MutexAutoLock lock(m_RequestLock);
    return m_Requests.size();
}

void WebRequestManager::AddCurlReference()
{
    __atomic_add_fetch(&m_CurlReferences, 1, __ATOMIC_ACQ_REL);
    if (!g_CurlInitialized)
    {
        if (curl_global_init(CURL_GLOBAL_SSL) != CURLE_OK)
            LogMessage("Unable to initialize curl", 0, __FILE__, __LINE__, kLogModeError);
        g_CurlInitialized = true;
    }
}

void WebRequestManager::ReleaseCurlReference()
{
    if (__atomic_sub_fetch(&m_CurlReferences, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    curl_global_cleanup();
    if (g_CurlCleanupObserver != nullptr)
        g_CurlCleanupObserver();
}
