#pragma once

#include "Modules/web/WebHeaders.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class CloudDownloadHandler;
class CloudUploadHandler;
class QuarnWebRequest;

// Receives a response body on the transfer's threads.
class RestDownloadSink
{
public:
    virtual ~RestDownloadSink() = default;
    virtual uint64_t ReceiveData(const void* bytes, uint64_t length) = 0;
    virtual void ReceiveContentLength(uint64_t length) = 0;
    virtual void CompleteContent() = 0;
    virtual void OnAbort() = 0;
};

class DispatchResponseSink;

// Told when a dispatch request's transfer ended (completed or aborted).
class DispatchRequestListener
{
public:
    virtual void OnRequestDone(DispatchResponseSink& sink) = 0;
    virtual ~DispatchRequestListener() = default;
};

// Drops the body and records how the transfer ended.
class DispatchResponseSink : public RestDownloadSink
{
public:
    explicit DispatchResponseSink(DispatchRequestListener* listener = nullptr) : m_Listener(listener) {}
    uint64_t ReceiveData(const void*, uint64_t length) override { return length; }
    void ReceiveContentLength(uint64_t) override {}
    void CompleteContent() override;
    void OnAbort() override;
    bool IsDone() const { return __atomic_load_n(&m_Done, __ATOMIC_ACQUIRE); }
    bool IsAborted() const { return __atomic_load_n(&m_Aborted, __ATOMIC_ACQUIRE); }
    void ResetFlags();
    void SetListener(DispatchRequestListener* listener) { m_Listener = listener; }

protected:
    bool m_Done = false;
    bool m_Aborted = false;
    DispatchRequestListener* m_Listener;
};

// The cloud back end's HTTP client: one request at a time with the URL, body, body
// receiver and request headers kept between requests. Get and Post return true when
// no request could be started. No lock: its owner serialises the calls.
class RestClient
{
public:
    virtual ~RestClient();

    virtual void SetUrl(const char* url) { m_Url.assign(url != nullptr ? url : ""); }
    // The caller's bytes, copied when a request starts.
    virtual void SetUploadData(const void* bytes, uint64_t size)
    {
        m_UploadData = bytes;
        m_UploadSize = size;
    }
    virtual void Release() = 0;
    virtual bool Get() = 0;
    virtual bool Post() = 0;
    virtual bool IsDone() = 0;
    virtual void Abort() = 0;
    virtual bool Update() { return false; }
    virtual void OnUpdated() {}
    virtual int32_t GetResponseCode() = 0;
    virtual void SetDownloadSink(RestDownloadSink* sink) { m_Sink = sink; }
    virtual void SetRequestHeader(const char* name, const char* value) { m_RequestHeaders.Set(name, value, true); }
    virtual const EngineString* GetRequestHeader(const char* name) { return RequestHeaders().Find(name); }
    virtual const EngineString* GetResponseHeader(const char* name) { return ResponseHeaders().Find(name); }
    virtual WebHeaders& RequestHeaders() { return m_RequestHeaders; }
    virtual WebHeaders& ResponseHeaders() { return m_ResponseHeaders; }

    const EngineString& GetUrl() const { return m_Url; }

protected:
    RestClient() : m_Url(kMemString) {}

    EngineString m_Url;
    const void* m_UploadData = nullptr;
    uint64_t m_UploadSize = 0;
    RestDownloadSink* m_Sink = nullptr;
    WebHeaders m_RequestHeaders;
    WebHeaders m_ResponseHeaders;
};

// Over one QuarnWebRequest at a time, with the cloud's own handlers.
class WebRequestRestClient : public RestClient
{
public:
    WebRequestRestClient();
    ~WebRequestRestClient() override;
    WebRequestRestClient(const WebRequestRestClient&) = delete;
    WebRequestRestClient& operator=(const WebRequestRestClient&) = delete;

    void Release() override;
    bool Get() override { return Start(0); }
    bool Post() override { return Start(1); }
    bool IsDone() override;
    void Abort() override;
    int32_t GetResponseCode() override;
    // "Content-Type" spelled exactly so is also the upload's content type.
    void SetRequestHeader(const char* name, const char* value) override;
    WebHeaders& ResponseHeaders() override;
    virtual bool ApplyHeadersAndSend();

    QuarnWebRequest* GetRequest() const { return m_Request; }
    const EngineString& GetContentType() const { return m_ContentType; }

private:
    bool Start(int32_t method);

    QuarnWebRequest* m_Request = nullptr;
    CloudUploadHandler* m_UploadHandler = nullptr;
    CloudDownloadHandler* m_DownloadHandler = nullptr;
    int32_t m_ResponseCode = 0;
    EngineString m_ContentType;
};
