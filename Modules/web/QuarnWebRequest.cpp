#include "Modules/web/QuarnWebRequest.h"

#include "Modules/web/DownloadHandler.h"
#include "Modules/web/FileTransport.h"
#include "Modules/web/UploadHandler.h"
#include "Modules/web/WebError.h"
#include "Modules/web/WebRequestManager.h"
#include "Modules/web/WebRequestPipeline.h"
#include "Modules/web/WebTransport.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <new>

int32_t WebTransport::GetError()
{
    return IsAborted() ? kWebErrorAborted : kWebErrorOK;
}

int32_t RedirectCounter::SetLimit(int32_t limit)
{
    if (limit < 0)
    {
        m_Limit = -1;
        return kWebErrorOK;
    }
    if (uint32_t(limit) < m_Count || limit > kMaxLimit)
        return kWebErrorRedirectLimitInvalid;
    m_Limit = limit;
    return kWebErrorOK;
}

int32_t RedirectCounter::OnResponse(int64_t responseCode)
{
    if (responseCode >= 300 && responseCode <= 308 && responseCode != 304 && responseCode != 306)
        ++m_Count;
    if (m_Limit != -1 && m_Count > uint32_t(m_Limit))
        return kWebErrorTooManyRedirects;
    return kWebErrorOK;
}

bool WebResponse::IsRedirect() const
{
    return m_ResponseCode >= 300 && m_ResponseCode <= 308 && m_ResponseCode != 304 && m_ResponseCode != 306;
}

bool WebResponse::IsFinal() const
{
    return !IsRedirect() && m_ResponseCode != 100 && m_ResponseCode != 101;
}

WebRequestAsyncOperation::WebRequestAsyncOperation(QuarnWebRequest* request)
    : AsyncOperation(kMemWebRequest), m_Request(request)
{
    if (m_Request != nullptr)
        m_Request->AddRef();
}

WebRequestAsyncOperation::~WebRequestAsyncOperation()
{
    if (m_Request != nullptr)
        m_Request->Release();
}

bool WebRequestAsyncOperation::IsDone() const
{
    return m_Request == nullptr || m_Request->IsDone();
}

float WebRequestAsyncOperation::GetProgress() const
{
    if (IsDone())
        return 1.0f;
    const int handlers = (m_Request->GetDownloadHandler() != nullptr ? 1 : 0) + (m_Request->GetUploadHandler() != nullptr ? 1 : 0);
    if (handlers == 0)
        return 0.0f;
    const float progress = (m_Request->GetUploadProgress() + m_Request->GetDownloadProgress()) / float(handlers);
    if (progress < 0.0f)
        return 0.0f;
    return std::min(1.0f, progress);
}

void WebRequestAsyncOperation::InvokeCompletion()
{
    AsyncOperation::InvokeCompletion();
    if (m_Request != nullptr)
    {
        QuarnWebRequest* request = m_Request;
        m_Request = nullptr;
        request->Release();
    }
}

QuarnWebRequest* QuarnWebRequest::Create()
{
    QuarnWebRequest* request = new (NewWithLabel(sizeof(QuarnWebRequest), kMemWebRequest, 16, __FILE__, __LINE__)) QuarnWebRequest();
    GetWebRequestManager().RegisterRequest(request);
    return request;
}

QuarnWebRequest::QuarnWebRequest()
    : m_Responses(kMemWebRequest), m_Url(kMemWebRequest), m_CustomMethod(kMemWebRequest), m_Steps(kMemWebRequest)
{
    m_Redirects.SetLimit(32);
}

QuarnWebRequest::~QuarnWebRequest()
{
    // A request released after the runtime's clean-up has no manager left to leave.
    if (WebRequestManager* manager = GetWebRequestManagerPtr())
        manager->UnregisterRequest(this);
    if (m_UploadHandler != nullptr)
        m_UploadHandler->Release();
    if (m_DownloadHandler != nullptr)
        m_DownloadHandler->Release();
    QuarnDelete(m_Transport, kMemWebRequest);
    for (WebResponse* response : m_Responses)
        QuarnDelete(response, kMemWebRequest);
    if (m_AsyncOperation != nullptr)
        m_AsyncOperation->Release();
}

void QuarnWebRequest::AddRef()
{
    __atomic_add_fetch(&m_ReferenceCount, 1, __ATOMIC_RELAXED);
}

void QuarnWebRequest::Release()
{
    if (__atomic_sub_fetch(&m_ReferenceCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    Abort();
    this->~QuarnWebRequest();
    FreeWithLabel(this, kMemWebRequest);
}

WebTransport* QuarnWebRequest::CreateTransport()
{
    if (IsLocalFileUrl(m_Url.c_str()))
        return QUARN_NEW(FileTransport, kMemWebRequest)();
    return CreateNetworkTransport();
}

int64_t QuarnWebRequest::StoreResult(int64_t code)
{
    int64_t current = __atomic_load_n(&m_Result, __ATOMIC_ACQUIRE);
    while (current < kWebErrorFirstFailure && current != code)
    {
        if (__atomic_compare_exchange_n(&m_Result, &current, code, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return code;
    }
    return current;
}

int32_t QuarnWebRequest::Send()
{
    if (GetState() != kWebRequestCreated)
        return kWebErrorAlreadySent;
    const int64_t result = GetError();
    if (result >= kWebErrorFirstFailure)
    {
        if (m_AsyncOperation != nullptr)
        {
            m_AsyncOperation->Release();
            m_AsyncOperation = nullptr;
        }
        SetState(result == kWebErrorGenericHttpError ? kWebRequestHttpError : kWebRequestNetworkError);
        return int32_t(result);
    }
    // No managed runtime loaded (native callers, tests): no domain to remember.
    m_ScriptingDomain = mono_domain_get != nullptr ? scripting::GetCurrentDomain() : nullptr;
    PushStep(WebRequestFinishStep);
    PushStep(WebRequestPerformStep);
    PushStep(WebRequestPrepareStep);
    SetState(kWebRequestRunning);
    AddRef(); // the pipeline's
    GetBackgroundJobQueue()->ScheduleJob(RunWebRequestSteps, this);
    return kWebErrorOK;
}

WebRequestAsyncOperation* QuarnWebRequest::BeginWebRequest(const char** exceptionText)
{
    *exceptionText = nullptr;
    if (GetState() != kWebRequestCreated)
    {
        *exceptionText = "QuarnWebRequest has already been sent; cannot begin sending the request again";
        return nullptr;
    }
    WebRequestAsyncOperation* operation = QUARN_NEW(WebRequestAsyncOperation, kMemWebRequest)(this);
    operation->AddRef();
    m_AsyncOperation = operation;
    const int32_t code = Send();
    if (code < kWebErrorFirstFailure)
        return operation;
    operation->Release();
    if (code != kWebErrorAborted)
        *exceptionText = GetWebErrorString(code);
    return nullptr;
}

void QuarnWebRequest::Abort()
{
    const int32_t state = GetState();
    const int64_t result = GetError();
    if (state == kWebRequestCreated)
    {
        if (result < kWebErrorFirstFailure)
            StoreResult(kWebErrorAborted);
    }
    else if (state == kWebRequestRunning)
    {
        // Before the Prepare step has made the transport there is nothing to tell:
        // record the abort, which Prepare checks once the transport exists. Reading
        // the transport again closes the window in which both could miss each other.
        WebTransport* transport = GetTransport();
        if (transport == nullptr)
        {
            StoreResult(kWebErrorAborted);
            transport = GetTransport();
        }
        if (transport != nullptr)
            transport->Abort();
    }
    else
        return;
    if (m_DownloadHandler != nullptr && result != kWebErrorAborted)
        m_DownloadHandler->OnAbort();
}

float QuarnWebRequest::GetDownloadProgress() const
{
    if (IsDone())
        return 1.0f;
    return m_DownloadHandler != nullptr ? m_DownloadHandler->GetProgress() : 0.0f;
}

uint64_t QuarnWebRequest::GetDownloadedBytes() const
{
    return m_DownloadHandler != nullptr ? m_DownloadHandler->GetReceivedBytes() : 0;
}

float QuarnWebRequest::GetUploadProgress() const
{
    if (IsDone())
        return 1.0f;
    return m_UploadHandler != nullptr ? m_UploadHandler->GetProgress() : 0.0f;
}

uint64_t QuarnWebRequest::GetUploadedBytes() const
{
    return m_UploadHandler != nullptr ? m_UploadHandler->GetBytesSent() : 0;
}

int32_t QuarnWebRequest::SetUrl(const char* url)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    m_Url.assign(url != nullptr ? url : "");
    return kWebErrorOK;
}

int32_t QuarnWebRequest::SetMethod(int32_t verb)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    m_Method = verb;
    m_CustomMethod.assign("", 0);
    return kWebErrorOK;
}

int32_t QuarnWebRequest::SetCustomMethod(const char* verb)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    m_CustomMethod.assign(verb != nullptr ? verb : "");
    m_Method = kHttpVerbCustom;
    return kWebErrorOK;
}

int32_t QuarnWebRequest::SetTimeout(int32_t milliseconds)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    m_Timeout = milliseconds;
    return kWebErrorOK;
}

int32_t QuarnWebRequest::SetChunked(bool chunked)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    m_Chunked = chunked;
    return kWebErrorOK;
}

int32_t QuarnWebRequest::SetUploadHandler(UploadHandler* handler)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    if (handler == m_UploadHandler)
        return kWebErrorOK;
    if (m_UploadHandler != nullptr)
        m_UploadHandler->Release();
    m_UploadHandler = handler;
    if (handler != nullptr)
        handler->AddRef();
    return kWebErrorOK;
}

int32_t QuarnWebRequest::SetDownloadHandler(DownloadHandler* handler)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    if (handler == m_DownloadHandler)
        return kWebErrorOK;
    if (m_DownloadHandler != nullptr)
        m_DownloadHandler->Release();
    m_DownloadHandler = handler;
    if (handler != nullptr)
        handler->AddRef();
    return kWebErrorOK;
}

int32_t QuarnWebRequest::SetRequestHeader(const char* name, const char* value)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    return m_RequestHeaders.SetValidated(name, value, true);
}

int32_t QuarnWebRequest::SetRedirectLimit(int32_t limit)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    return m_Redirects.SetLimit(limit);
}

const char* QuarnWebRequest::SetRedirectLimitFromScripting(int32_t limit, bool* isArgumentException, EngineString& text)
{
    *isArgumentException = false;
    if (!IsModifiable())
        return "QuarnWebRequest has already been sent and its redirect limit cannot be altered";
    if (limit > RedirectCounter::kMaxLimit)
    {
        *isArgumentException = true;
        text = FormatString("Cannot set a redirect limit higher than %d redirects", RedirectCounter::kMaxLimit);
        return text.c_str();
    }
    const int32_t code = m_Redirects.SetLimit(limit);
    return code == kWebErrorOK ? nullptr : GetWebErrorString(code);
}

int64_t QuarnWebRequest::GetResponseCode() const
{
    return m_Responses.empty() ? 0 : m_Responses.back()->GetResponseCode();
}

const WebHeaders* QuarnWebRequest::GetResponseHeaders() const
{
    return m_Responses.empty() ? nullptr : &m_Responses.back()->GetHeaders();
}

QuarnWebRequest::StepFunction QuarnWebRequest::PopStep()
{
    StepFunction step = m_Steps.back();
    m_Steps.pop_back();
    return step;
}

WebResponse& QuarnWebRequest::AppendResponse()
{
    WebResponse* response = QUARN_NEW(WebResponse, kMemWebRequest)();
    m_Responses.push_back(response);
    return *response;
}

WebRequestAsyncOperation* QuarnWebRequest::TakeAsyncOperation()
{
    WebRequestAsyncOperation* operation = m_AsyncOperation;
    m_AsyncOperation = nullptr;
    return operation;
}
