/*
 * Drives a sent web request from preparation to its final state as a small state machine.
 * RunWebRequestSteps pops steps from the request's stack, and a step may push more, so the last
 * one pushed runs first. The end of a transfer reaches OnTransferDone, which stores the result
 * and, for a redirect, puts another attempt on the stack. Steps report failure only through the
 * request's stored result, so later steps still run and must check it before they act. A pause
 * keeps the pipeline's reference to the request.
 */
#include "Modules/web/WebRequestPipeline.h"

#include "Modules/web/DownloadHandler.h"
#include "Modules/web/QuarnWebRequest.h"
#include "Modules/web/UploadHandler.h"
#include "Modules/web/WebError.h"
#include "Modules/web/WebTransport.h"
#include "Runtime/Mono/ScriptingThreadAttachment.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/BuildIdentity.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
RedirectResolver g_RedirectResolver = nullptr;

constexpr int32_t kLogModeWarning = 0x200;

bool HasFailed(const QuarnWebRequest& request)
{
    return request.GetError() >= kWebErrorFirstFailure;
}

void ScheduleRunner(QuarnWebRequest& request)
{
    GetBackgroundJobQueue()->ScheduleJob(RunWebRequestSteps, &request);
}

// A 300 counts as a redirect only with somewhere to go.
bool IsFollowableRedirect(const WebResponse& response)
{
    if (!response.IsRedirect())
        return false;
    // A 302 without a Location still counts here and is left for OnTransferDone to refuse, while a
    // 300 without one goes to CheckResponse like an ordinary answer.
    return response.GetResponseCode() != 300 || response.GetHeaders().Find("Location") != nullptr;
}

void ResolveRedirectUrl(void* data)
{
    QuarnWebRequest& request = *static_cast<QuarnWebRequest*>(data);
    const WebResponse* response = request.GetLastResponse();
    const EngineString* location = response != nullptr ? response->GetHeaders().Find("Location") : nullptr;
    const EngineString target = ResolveRedirectTarget(request.GetUrl().c_str(), location != nullptr ? location->c_str() : "");
    // Stored before the runner is scheduled, because the steps that follow the pause read the
    // request's URL.
    request.SetRedirectedUrl(target);
    ScheduleRunner(request);
}

// A request sent from scripts resolves on a worker attached to the domain it was sent
// in, so a busy main thread does not hold its redirects up.
void ResolveRedirectUrlInDomain(void* data)
{
    QuarnWebRequest& request = *static_cast<QuarnWebRequest*>(data);
    scripting::ScopedThreadAttach attach(static_cast<MonoDomain*>(request.GetScriptingDomain()));
    ResolveRedirectUrl(data);
}

void CompleteContentOnMainThread(void* data)
{
    QuarnWebRequest& request = *static_cast<QuarnWebRequest*>(data);
    request.GetDownloadHandler()->CompleteContent();
    ScheduleRunner(request);
}

void CompleteAsyncOperation(void* data)
{
    WebRequestAsyncOperation* operation = static_cast<WebRequestAsyncOperation*>(data);
    operation->InvokeCompletion();
    operation->Release();
}

// Finish's last part: the handler's own error, the final state, the operation.
void SettleRequest(QuarnWebRequest& request)
{
    if (DownloadHandler* handler = request.GetDownloadHandler())
    {
        const uint32_t code = handler->GetErrorCode();
        if (code != 0)
            request.StoreResult(code);
    }
    // The state is set before the completion job is scheduled, so a completion callback finds the
    // request settled. A failure other than the generic HTTP error ends as a network error.
    const int64_t result = request.GetError();
    request.SetState(result < kWebErrorFirstFailure ? kWebRequestDone
                     : result == kWebErrorGenericHttpError ? kWebRequestHttpError
                                                           : kWebRequestNetworkError);
    if (WebRequestAsyncOperation* operation = request.TakeAsyncOperation())
        GetBackgroundJobQueue()->ScheduleMainThreadJob(CompleteAsyncOperation, operation);
}
} // namespace

void SetRedirectResolver(RedirectResolver resolver)
{
    g_RedirectResolver = resolver;
}

EngineString ResolveRedirectTarget(const char* currentUrl, const char* location)
{
    if (g_RedirectResolver == nullptr)
        return EngineString(kMemWebRequest);
    return g_RedirectResolver(currentUrl, location);
}

// Holds the step lock over the whole run, so a second runner job for the same request waits
// instead of running beside it. Popping null ends the run without a Release, as a later run still
// needs the request. With Finish, Perform, Redirect and null pushed in that order, this run stops
// at the null and the next one starts with Redirect.
void RunWebRequestSteps(void* data)
{
    QuarnWebRequest& request = *static_cast<QuarnWebRequest*>(data);
    request.GetStepLock().Lock();
    for (;;)
    {
        QuarnWebRequest::StepFunction step = request.PopStep();
        if (step == nullptr)
        {
            request.GetStepLock().Unlock();
            return;
        }
        step(request);
        if (!request.HasSteps())
            break;
    }
    // Unlocked first, because Release may destroy the request and its step lock with it.
    request.GetStepLock().Unlock();
    request.Release();
}

void WebRequestPrepareStep(QuarnWebRequest& request)
{
    // Returning does not end the pipeline: later steps see the stored error, and Finish copes with
    // a request that never got a transport.
    if (HasFailed(request))
        return;
    WebHeaders& headers = request.GetRequestHeaders();
    if (UploadHandler* upload = request.GetUploadHandler())
    {
        upload->Rewind();
        if (headers.Find("Content-Type") == nullptr)
        {
            const EngineString& type = upload->GetContentType();
            headers.Set("Content-Type", type.empty() ? "application/octet-stream" : type.c_str(), true);
        }
    }
    headers.Set("X-Quarn-Version", GetEngineVersion(), true);
    if (HasFailed(request))
        return;
    if (DownloadHandler* download = request.GetDownloadHandler())
    {
        const uint32_t code = download->OnBeginRequest();
        if (code != 0 && request.GetError() < kWebErrorFirstFailure)
        {
            request.StoreResult(code);
            return;
        }
    }
    if (request.GetTransport() == nullptr)
        request.SetTransport(request.CreateTransport());
    WebTransport* transport = request.GetTransport();
    // A failure stored before the transport existed could not reach it, so the transport is
    // aborted now and GetError reports 17.
    if (HasFailed(request))
        transport->Abort();
    const int32_t error = transport->GetError();
    if (error != 0)
        request.StoreResult(error);
}

void WebRequestPerformStep(QuarnWebRequest& request)
{
    if (request.GetError() != 0)
        return;
    const WebResponse* previous = request.GetLastResponse();
    if (previous != nullptr && previous->IsFinal())
        return;
    UploadHandler* upload = request.GetUploadHandler();
    // Rewound for each attempt, since an earlier one may have read the body and a 307 has to send
    // it from the start.
    if (upload != nullptr)
        upload->Rewind();
    // A redirect resends the body only for 307; 301, 302, 303 and 308 go without it.
    const bool sendBody = previous == nullptr || !IsFollowableRedirect(*previous) || previous->GetResponseCode() == 307;

    WebResponse& response = request.AppendResponse();
    WebTransport* transport = request.GetTransport();
    int32_t code;
    {
        // The settings die with this block, which may be before a network transfer is over: a
        // transport that works on after Start must keep its own copies.
        TransferSettings settings;
        settings.url = request.GetUrl();
        settings.timeoutMilliseconds = request.GetTimeout();
        settings.method = request.GetMethod();
        settings.customMethod = request.GetCustomMethod();
        settings.chunked = request.GetChunked();
        settings.useHttpContinue = request.GetUseHttpContinue();
        settings.requestHeaders = &request.GetRequestHeaders();
        settings.uploadHandler = sendBody ? upload : nullptr;
        settings.downloadHandler = request.GetDownloadHandler();
        settings.response = &response;
        settings.request = &request;
        code = transport->Start(settings);
    }
    if (code != 0)
        request.StoreResult(code);
    if (HasFailed(request))
    {
        response.SetResponseCode(transport->GetResponseCode());
        return;
    }
    // A synchronous transfer is complete: its code was stored above, hence the 0, and this runner
    // is still looping, so none is scheduled. Otherwise the pause marker is pushed under the step
    // lock, which the pump job needs before it can report the end, so the marker is popped first.
    if (transport->IsSynchronous())
        OnTransferDone(request, 0, false);
    else
        request.PushStep(nullptr);
}

void OnTransferDone(QuarnWebRequest& request, int32_t transferCode, bool scheduleRunner)
{
    WebTransport* transport = request.GetTransport();
    WebResponse* response = request.GetLastResponse();
    if (transferCode != 0)
        request.StoreResult(transferCode);
    if (HasFailed(request))
    {
        if (response != nullptr)
            response->SetResponseCode(transport->GetResponseCode());
    }
    else
    {
        response->SetResponseCode(transport->GetResponseCode());
        if (!IsFollowableRedirect(*response))
        {
            const int32_t error = transport->CheckResponse();
            if (error != 0)
                request.StoreResult(error);
        }
        else
        {
            const int32_t error = request.GetRedirects().OnResponse(response->GetResponseCode());
            if (error >= kWebErrorFirstFailure)
                request.StoreResult(error);
            else if (response->GetHeaders().Find("Location") == nullptr)
                request.StoreResult(kWebErrorInvalidRedirect);
            else
            {
                // Pushed in reverse: the pause is popped first, then the Redirect step, then the
                // next attempt. With scheduleRunner set, two runner jobs follow, one from here and
                // one after the resolve. The first to run only pops the marker and the second
                // carries on, so the URL is resolved by then in either order.
                request.PushStep(WebRequestPerformStep);
                request.PushStep(WebRequestRedirectStep);
                request.PushStep(nullptr);
                // Without a domain recorded at Send the main thread's job stage
                // resolves (the resolver may call into scripts).
                if (request.GetScriptingDomain() != nullptr)
                    GetBackgroundJobQueue()->ScheduleJob(ResolveRedirectUrlInDomain, &request);
                else
                    GetBackgroundJobQueue()->ScheduleMainThreadJob(ResolveRedirectUrl, &request);
            }
        }
    }
    if (scheduleRunner)
        ScheduleRunner(request);
}

void WebRequestRedirectStep(QuarnWebRequest& request)
{
    WebTransport* transport = request.GetTransport();
    const int64_t code = transport->GetResponseCode();
    // Only 302 and 303 switch the method to GET; a 301, 307 or 308 keeps the request's own. A POST
    // answered with 303 is therefore followed by a GET without a body.
    if (code == 302 || code == 303)
    {
        request.SetRedirectedMethod(kHttpVerbGET);
        if (request.GetDownloadHandler() == nullptr)
        {
            const EngineString message = FormatString("Redirect to %s expects a GET, but DownloadHandler is not set", request.GetUrl().c_str());
            LogMessage(message.c_str(), 0, __FILE__, __LINE__, kLogModeWarning);
        }
    }
    // An error stored here makes the Perform step that follows return without a new attempt.
    const int32_t error = transport->CheckResponse();
    if (error != 0)
        request.StoreResult(error);
}

void WebRequestFinishStep(QuarnWebRequest& request)
{
    if (WebTransport* transport = request.GetTransport())
    {
        if (!HasFailed(request))
            transport->OnSuccess();
        transport->Cleanup();
    }
    if (DownloadHandler* handler = request.GetDownloadHandler())
    {
        // The step waits on its worker until the handler is no longer busy. The result is tested
        // only afterwards, so a failure stored meanwhile leads to OnAbort.
        while (handler->IsBusy())
            Thread::Sleep(0.01);
        if (!HasFailed(request))
        {
            handler->OnDownloadFinished();
            if (handler->CompletesOnMainThread())
            {
                // The request stays unsettled over this pause: the step pushed here settles it
                // after CompleteContent has run on the main thread, so a handler error from there
                // still counts.
                request.PushStep(WebRequestFinishAfterMainThread);
                request.PushStep(nullptr);
                GetBackgroundJobQueue()->ScheduleMainThreadJob(CompleteContentOnMainThread, &request);
                return;
            }
            handler->CompleteContent();
        }
        else
            handler->OnAbort();
    }
    SettleRequest(request);
}

void WebRequestFinishAfterMainThread(QuarnWebRequest& request)
{
    SettleRequest(request);
}
