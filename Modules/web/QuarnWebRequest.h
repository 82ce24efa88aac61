#pragma once

#include "Modules/web/WebHeaders.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class DownloadHandler;
class QuarnWebRequest;
class UploadHandler;
class WebTransport;

enum WebRequestState : int32_t
{
    kWebRequestCreated = 1,
    kWebRequestRunning = 2,
    kWebRequestDone = 3,
    kWebRequestNetworkError = 4,
    kWebRequestHttpError = 5,
};

enum HttpVerb : int32_t
{
    kHttpVerbGET = 0,
    kHttpVerbPOST = 1,
    kHttpVerbPUT = 2,
    kHttpVerbHEAD = 3,
    kHttpVerbCustom = 4,
};

// The redirects of one request: a limit (-1 unlimited, else 0-128) and the count
// followed so far.
class RedirectCounter
{
public:
    static constexpr int32_t kMaxLimit = 128;

    // 29 (limit unchanged) above 128 or below the count already taken; a negative
    // limit means unlimited.
    int32_t SetLimit(int32_t limit);
    int32_t GetLimit() const { return m_Limit; }
    uint32_t GetCount() const { return m_Count; }
    // Counts a redirect response; 18 once the count passes the limit.
    int32_t OnResponse(int64_t responseCode);

private:
    int32_t m_Limit = 32;
    uint32_t m_Count = 0;
};

// One transfer attempt's response: its status code and headers.
class WebResponse
{
public:
    WebResponse() = default;
    virtual ~WebResponse() = default;
    virtual int64_t GetResponseCode() const { return m_ResponseCode; }
    virtual void SetResponseCode(int64_t code) { m_ResponseCode = code; }
    virtual bool IsHttpError() const { return m_ResponseCode >= 400; }
    // Neither a redirect nor 100 or 101.
    virtual bool IsFinal() const;
    // 300-308 except 304 and 306.
    virtual bool IsRedirect() const;

    WebHeaders& GetHeaders() { return m_Headers; }
    const WebHeaders& GetHeaders() const { return m_Headers; }

private:
    int64_t m_ResponseCode = 0;
    WebHeaders m_Headers;
};

// The script's async operation of a request; holds a reference on the request until
// it has completed on the main thread.
class WebRequestAsyncOperation : public AsyncOperation
{
public:
    explicit WebRequestAsyncOperation(QuarnWebRequest* request);
    ~WebRequestAsyncOperation() override;
    bool IsDone() const override;
    float GetProgress() const override;
    void InvokeCompletion() override;
    QuarnWebRequest* GetRequest() const { return m_Request; }

private:
    QuarnWebRequest* m_Request;
};

// One HTTP, HTTPS or local-file transfer. Filled by its creator while Created (every
// setter but SetUseHttpContinue returns 31 afterwards), then Send hands it to the
// step pipeline on background jobs, which alone writes the result, the state, the
// responses and, on a followed redirect, the URL and the method. Reference counted:
// the creator, the running pipeline and each async operation hold one; the Release
// that drops the count to zero aborts and destroys it. Getters take no lock.
class QuarnWebRequest
{
public:
    typedef void (*StepFunction)(QuarnWebRequest& request);

    static QuarnWebRequest* Create();

    void AddRef();
    void Release();
    int32_t GetReferenceCount() const { return __atomic_load_n(&m_ReferenceCount, __ATOMIC_ACQUIRE); }

    // The local file transport for local file URLs, else the network transport.
    virtual WebTransport* CreateTransport();
    // 35 unless Created; a recorded error ends the request at once; else 0 and the
    // pipeline runs.
    virtual int32_t Send();
    virtual void Abort();
    virtual float GetDownloadProgress() const;
    virtual uint64_t GetDownloadedBytes() const;
    virtual float GetUploadProgress() const;
    virtual uint64_t GetUploadedBytes() const;

    // The script's start: the operation (count 1, the caller's) or null. exceptionText
    // is set for an InvalidOperationException the binding raises.
    WebRequestAsyncOperation* BeginWebRequest(const char** exceptionText);

    int32_t SetUrl(const char* url);
    int32_t SetMethod(int32_t verb);
    int32_t SetCustomMethod(const char* verb);
    int32_t SetTimeout(int32_t milliseconds);
    int32_t SetChunked(bool chunked);
    int32_t SetUploadHandler(UploadHandler* handler);
    int32_t SetDownloadHandler(DownloadHandler* handler);
    void SetUseHttpContinue(bool use) { m_UseHttpContinue = use; }
    int32_t SetRequestHeader(const char* name, const char* value);
    int32_t SetRedirectLimit(int32_t limit);
    // The script's setter: null, or the exception text and whether it is an
    // ArgumentException (else InvalidOperationException). text holds a formatted one.
    const char* SetRedirectLimitFromScripting(int32_t limit, bool* isArgumentException, EngineString& text);

    // The pipeline's own read: its steps never run while the URL is being replaced.
    const EngineString& GetUrl() const { return m_Url; }
    // Any thread's read: a redirect may replace the URL on a worker meanwhile.
    EngineString GetUrlCopy() const
    {
        MutexAutoLock lock(m_UrlMutex);
        return m_Url;
    }
    int32_t GetMethod() const { return m_Method; }
    const EngineString& GetCustomMethod() const { return m_CustomMethod; }
    int64_t GetError() const { return __atomic_load_n(&m_Result, __ATOMIC_ACQUIRE); }
    int32_t GetState() const { return __atomic_load_n(&m_State, __ATOMIC_ACQUIRE); }
    bool IsModifiable() const { return GetState() == kWebRequestCreated; }
    bool IsDone() const { return GetState() >= kWebRequestDone; }
    bool IsNetworkError() const { return GetState() == kWebRequestNetworkError; }
    bool IsHttpError() const { return GetState() == kWebRequestHttpError; }
    int32_t GetRedirectLimit() const { return m_Redirects.GetLimit(); }
    const RedirectCounter& GetRedirects() const { return m_Redirects; }
    RedirectCounter& GetRedirects() { return m_Redirects; }
    int64_t GetTimeout() const { return m_Timeout; }
    bool GetChunked() const { return m_Chunked; }
    bool GetUseHttpContinue() const { return m_UseHttpContinue; }
    const WebHeaders& GetRequestHeaders() const { return m_RequestHeaders; }
    WebHeaders& GetRequestHeaders() { return m_RequestHeaders; }
    const EngineString* GetRequestHeader(const char* name) const { return m_RequestHeaders.Find(name); }
    // The last response's; 0 / null without one.
    int64_t GetResponseCode() const;
    const WebHeaders* GetResponseHeaders() const;
    size_t GetResponseCount() const { return m_Responses.size(); }
    WebResponse& GetResponse(size_t index) { return *m_Responses[index]; }
    DownloadHandler* GetDownloadHandler() const { return m_DownloadHandler; }
    UploadHandler* GetUploadHandler() const { return m_UploadHandler; }
    WebTransport* GetTransport() const { return __atomic_load_n(&m_Transport, __ATOMIC_ACQUIRE); }
    void* GetScriptingDomain() const { return m_ScriptingDomain; }

    // The pipeline's side (see WebRequestPipeline.cpp).
    // Stores code when the result is still below 2 (the first error wins); the result.
    int64_t StoreResult(int64_t code);
    void SetState(int32_t state) { __atomic_store_n(&m_State, state, __ATOMIC_RELEASE); }
    void PushStep(StepFunction step) { m_Steps.push_back(step); }
    StepFunction PopStep();
    bool HasSteps() const { return !m_Steps.empty(); }
    Mutex& GetStepLock() { return m_StepLock; }
    WebResponse& AppendResponse();
    WebResponse* GetLastResponse() { return m_Responses.empty() ? nullptr : m_Responses.back(); }
    void SetTransport(WebTransport* transport) { __atomic_store_n(&m_Transport, transport, __ATOMIC_RELEASE); }
    void SetRedirectedUrl(const EngineString& url)
    {
        MutexAutoLock lock(m_UrlMutex);
        m_Url = url;
    }
    void SetRedirectedMethod(int32_t verb) { m_Method = verb; }
    // The async operation field; the caller takes over its reference.
    WebRequestAsyncOperation* TakeAsyncOperation();

protected:
    QuarnWebRequest();
    virtual ~QuarnWebRequest();

private:
    int32_t m_ReferenceCount = 1;
    WebTransport* m_Transport = nullptr;
    RedirectCounter m_Redirects;
    WebHeaders m_RequestHeaders;
    dynamic_array<WebResponse*> m_Responses;
    DownloadHandler* m_DownloadHandler = nullptr;
    UploadHandler* m_UploadHandler = nullptr;
    EngineString m_Url;
    mutable Mutex m_UrlMutex;
    int32_t m_Method = kHttpVerbGET;
    EngineString m_CustomMethod;
    int64_t m_Result = 0;
    int32_t m_State = kWebRequestCreated;
    dynamic_array<StepFunction> m_Steps;
    Mutex m_StepLock;
    void* m_ScriptingDomain = nullptr;
    WebRequestAsyncOperation* m_AsyncOperation = nullptr;
    int64_t m_Timeout = 0;
    bool m_Chunked = false;
    bool m_UseHttpContinue = true;
};
