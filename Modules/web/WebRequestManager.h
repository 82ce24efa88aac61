#pragma once

#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class DownloadHandlerScript;
class QuarnWebRequest;
class WebTransport;

// The process-wide list of live requests (so that engine clean-up can abort the
// running ones) and the count of users of libcurl's global state: the manager while
// initialised, each registered request and each network transport holding its
// handle. libcurl's global clean-up runs when the count returns to 0.
class WebRequestManager
{
public:
    WebRequestManager();
    virtual ~WebRequestManager();

    void Initialize();
    // Aborts every running request, then drops the manager's libcurl reference.
    void Shutdown();
    bool IsInitialized() const { return m_Initialized; }

    // Before Initialize (or after Shutdown) logs "Cannot create web request without
    // initializing the system" and keeps no record.
    void RegisterRequest(QuarnWebRequest* request);
    void UnregisterRequest(QuarnWebRequest* request);
    size_t GetRequestCount();

    // The script download handlers pumped once per frame on the main thread; a handler
    // joins when it is bound to its managed object and leaves when unbound or finished.
    void AddScriptHandler(DownloadHandlerScript* handler);
    void RemoveScriptHandler(DownloadHandlerScript* handler);
    size_t GetScriptHandlerCount();
    // Main thread: DownloadHandlerScript::Update of every listed handler; a finished one
    // leaves the list.
    void UpdateScriptHandlers();

    virtual void AddCurlReference();
    virtual void ReleaseCurlReference();
    int32_t GetCurlReferenceCount() const { return __atomic_load_n(&m_CurlReferences, __ATOMIC_ACQUIRE); }

private:
    dynamic_array<QuarnWebRequest*> m_Requests;
    Mutex m_RequestLock;
    dynamic_array<DownloadHandlerScript*> m_ScriptHandlers;
    Mutex m_ScriptHandlerLock;
    bool m_Initialized = false;
    int32_t m_CurlReferences = 0;
};

// The one manager: made under WebRequest by the runtime's initialisation and destroyed
// by its clean-up. GetWebRequestManager may be called only in between; the Ptr form
// answers null outside that span (for what is released after the clean-up).
WebRequestManager& GetWebRequestManager();
WebRequestManager* GetWebRequestManagerPtr();

// The libcurl transport of every URL that is not a local file URL.
WebTransport* CreateNetworkTransport();

// OpenSSL's thread-id and locking callbacks, installed at runtime start-up and removed
// at clean-up. OpenSSL 3 locks for itself and ignores them; the calls stay for the
// libraries that use them.
void SetupOpenSSLLocking();
void CleanupOpenSSLLocking();
void OpenSSLThreadId(void* threadId);
void OpenSSLLockingCallback(int mode, int lockIndex, const char* file, int line);

// Called after libcurl's global clean-up (null: none); tests count the calls.
typedef void (*CurlCleanupObserver)();
void SetCurlCleanupObserver(CurlCleanupObserver observer);
