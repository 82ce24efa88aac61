#include "Modules/web/cloud/RestClient.h"

#include "Modules/web/QuarnWebRequest.h"
#include "Modules/web/WebRequestManager.h"
#include "Modules/web/cloud/CloudWebHandlers.h"

#include <cstring>

void DispatchResponseSink::CompleteContent()
{
    __atomic_store_n(&m_Done, true, __ATOMIC_RELEASE);
    __atomic_store_n(&m_Aborted, false, __ATOMIC_RELEASE);
    if (m_Listener != nullptr)
        m_Listener->OnRequestDone(*this);
}

void DispatchResponseSink::OnAbort()
{
    __atomic_store_n(&m_Done, true, __ATOMIC_RELEASE);
    __atomic_store_n(&m_Aborted, true, __ATOMIC_RELEASE);
    if (m_Listener != nullptr)
        m_Listener->OnRequestDone(*this);
}

void DispatchResponseSink::ResetFlags()
{
    __atomic_store_n(&m_Done, false, __ATOMIC_RELEASE);
    __atomic_store_n(&m_Aborted, false, __ATOMIC_RELEASE);
}

RestClient::~RestClient() = default;

WebRequestRestClient::WebRequestRestClient() : m_ContentType(kMemString)
{
}

WebRequestRestClient::~WebRequestRestClient()
{
    Release();
}

void WebRequestRestClient::Release()
{
    if (m_Request != nullptr)
        m_Request->Release();
    m_Request = nullptr;
    if (m_UploadHandler != nullptr)
        m_UploadHandler->Release();
    m_UploadHandler = nullptr;
    if (m_DownloadHandler != nullptr)
    {
        // Nothing reaches the sink after this returns, even from a transfer that is
        // still running on the web request's threads.
        m_DownloadHandler->Detach();
        m_DownloadHandler->Release();
    }
    m_DownloadHandler = nullptr;
}

bool WebRequestRestClient::Start(int32_t method)
{
    Release();
    m_ResponseCode = 0;
    // Emptied so that the new request's headers are copied in once it is done: a map
    // left filled would go on answering with the previous request's.
    m_ResponseHeaders = WebHeaders();
    WebRequestManager* manager = GetWebRequestManagerPtr();
    if (manager == nullptr || !manager->IsInitialized())
        return true;
    m_Request = QuarnWebRequest::Create();
    if (m_Request->GetState() == kWebRequestCreated)
        m_Request->SetUrl(m_Url.c_str());
    if (m_UploadData != nullptr && m_UploadSize != 0)
    {
        m_UploadHandler = CloudUploadHandler::Create(m_UploadData, m_UploadSize);
        m_UploadHandler->SetContentType(m_ContentType.c_str());
    }
    if (m_Sink != nullptr)
        m_DownloadHandler = CloudDownloadHandler::Create(m_Sink);
    if (m_Request->GetState() == kWebRequestCreated)
    {
        m_Request->SetUploadHandler(m_UploadHandler);
        m_Request->SetDownloadHandler(m_DownloadHandler);
        m_Request->SetMethod(method);
    }
    return ApplyHeadersAndSend();
}

bool WebRequestRestClient::ApplyHeadersAndSend()
{
    for (const WebHeaders::Header& header : m_RequestHeaders)
    {
        // A header the request refuses is skipped; the rest still go.
        if (m_Request->GetState() == kWebRequestCreated)
            m_Request->SetRequestHeader(header.name.c_str(), header.value.c_str());
    }
    return m_Request->Send() != 0;
}

bool WebRequestRestClient::IsDone()
{
    return m_Request != nullptr && m_Request->IsDone();
}

void WebRequestRestClient::Abort()
{
    if (m_Request == nullptr)
        return;
    if (m_Request->GetState() == kWebRequestRunning)
        m_Request->Abort();
    Release();
}

int32_t WebRequestRestClient::GetResponseCode()
{
    if (m_Request != nullptr && m_ResponseCode == 0)
        m_ResponseCode = int32_t(m_Request->GetResponseCode());
    return m_ResponseCode;
}

void WebRequestRestClient::SetRequestHeader(const char* name, const char* value)
{
    if (strcmp(name, "Content-Type") == 0)
        m_ContentType.assign(value);
    m_RequestHeaders.Set(name, value, true);
}

WebHeaders& WebRequestRestClient::ResponseHeaders()
{
    if (IsDone() && m_ResponseHeaders.GetCount() == 0)
    {
        if (const WebHeaders* headers = m_Request->GetResponseHeaders())
            for (const WebHeaders::Header& header : *headers)
                m_ResponseHeaders.Set(header.name.c_str(), header.value.c_str(), true);
    }
    return m_ResponseHeaders;
}
