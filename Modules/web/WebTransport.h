#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class DownloadHandler;
class QuarnWebRequest;
class UploadHandler;
class WebHeaders;
class WebResponse;

// What one transfer attempt needs, copied from the request by the Perform step.
struct TransferSettings
{
    EngineString url;
    int64_t timeoutMilliseconds = 0;
    int32_t method = 0;
    EngineString customMethod;
    bool chunked = false;
    bool useHttpContinue = true;
    const WebHeaders* requestHeaders = nullptr;
    // Null after a redirect other than 307: the next attempt is sent without a body.
    UploadHandler* uploadHandler = nullptr;
    DownloadHandler* downloadHandler = nullptr;
    WebResponse* response = nullptr;
    QuarnWebRequest* request = nullptr;
};

// Carries the attempts of one request: made by the request's first pipeline step,
// deleted with the request (freed under "WebRequest"). Abort may be called from any
// thread; everything else from the request's pipeline.
class WebTransport
{
public:
    virtual ~WebTransport() = default;
    void Abort() { __atomic_store_n(&m_Aborted, true, __ATOMIC_RELEASE); }
    bool IsAborted() const { return __atomic_load_n(&m_Aborted, __ATOMIC_ACQUIRE); }
    // Frees the resources of the transfer.
    virtual void Cleanup() {}
    // Clean-up for a request that succeeded.
    virtual void OnSuccess() {}
    // 17 once aborted, else 0.
    virtual int32_t GetError();
    // Starts (or, when synchronous, runs to its end) one attempt; a result code.
    virtual int32_t Start(const TransferSettings& settings) = 0;
    // The code for the final response: 10 for an HTTP error where it applies.
    virtual int32_t CheckResponse() { return 0; }
    virtual int64_t GetResponseCode() = 0;
    // True when Start returns with the transfer complete.
    virtual bool IsSynchronous() { return true; }

protected:
    bool m_Aborted = false;
};
