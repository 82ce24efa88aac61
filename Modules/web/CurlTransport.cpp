/*
 * Runs HTTP and HTTPS transfers through one shared libcurl multi handle. Start configures a
 * transport's easy handle, queues the transport as pending and, when no multi handle exists,
 * creates one and schedules the pump job. The pump moves pending transports into its own active
 * list, drives them and gives each result to the request under its step lock. Meanwhile libcurl
 * calls the static callbacks, which pass headers to the response and body bytes to or from the
 * handlers. The context mutex guards the pending list and the handle's creation and destruction.
 */
#include "Modules/web/CurlTransport.h"

#include "Modules/web/DownloadHandler.h"
#include "Modules/web/QuarnWebRequest.h"
#include "Modules/web/UploadHandler.h"
#include "Modules/web/WebError.h"
#include "Modules/web/WebRequestManager.h"
#include "Modules/web/WebRequestPipeline.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/BuildIdentity.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/TextConversion.h"
#include "platform/linux/ProcessLauncher.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

namespace
{
constexpr int32_t kLogModeError = 1;

// Transfer codes 0-80 to result codes; everything else is 2.
const uint8_t kCurlCodeResults[81] = {
    0, 2, 3, 5, 2, 6, 7, 8, 2, 9,          // 0-9
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,          // 10-19
    2, 2, 10, 11, 2, 2, 12, 13, 14, 2,     // 20-29
    2, 2, 2, 2, 15, 16, 2, 2, 2, 2,        // 30-39
    2, 2, 17, 2, 2, 2, 2, 18, 2, 2,        // 40-49
    2, 2, 19, 20, 20, 21, 22, 2, 23, 24,   // 50-59
    25, 26, 2, 2, 20, 2, 20, 27, 2, 2,     // 60-69
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,          // 70-79
    28,                                    // 80
};

// The shared multi handle, its pending attempts and the one pump job that runs while
// the handle exists.
struct CurlMultiContext
{
    // The pump performs transfers without holding this, so Start can queue work while the network
    // is busy.
    Mutex mutex;
    // Null tells Start that it must create the handle and schedule the pump.
    CURLM* multi = nullptr;
    // Plain pointers, not owned: a queued transport has to stay alive until the pump has finished
    // with it.
    dynamic_array<CurlTransport*> pending{kMemWebRequest};
};

// Made by the runtime's initialisation and destroyed by its clean-up, which runs after
// the job queues have stopped: no pump job is left to use it.
CurlMultiContext* s_Context = nullptr;

void CreateCurlMultiContext(void*)
{
    if (s_Context == nullptr)
        s_Context = QUARN_NEW(CurlMultiContext, kMemWebRequest)();
}

void DestroyCurlMultiContext(void*)
{
    QuarnDelete(s_Context, kMemWebRequest);
    s_Context = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisterCurlMultiContext(CreateCurlMultiContext, DestroyCurlMultiContext, 0);

CurlMultiContext& GetCurlMultiContext()
{
    // There is no null check, so this may be called only between initialisation and clean-up.
    return *s_Context;
}

bool IsHttpUrl(const char* url)
{
    return BeginsWithCaseInsensitive(url, "http://") || BeginsWithCaseInsensitive(url, "https://");
}

void SetupCurlProxy(CURL* easy, const char* url)
{
    if (BeginsWithCaseInsensitive(url, "file://"))
        return;
    const char* noProxy = getenv("QUARN_NOPROXY");
    if (noProxy != nullptr)
        PrintToLog("Setting up noproxy from QUARN_NOPROXY environment variable. Setting to: %s\n", noProxy);
    // The bypass list is set before the proxy source is chosen, so it also applies to a proxy
    // found by GetProxyForURL. The variable replaces the default list rather than adding to it.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy != nullptr ? noProxy : "localhost,127.0.0.1");
    const char* proxy = getenv("QUARN_PROXYSERVER");
    if (proxy == nullptr)
    {
        EngineString address(kMemWebRequest);
        EngineString credentials(kMemWebRequest);
        if (GetProxyForURL(EngineString(url, strlen(url), kMemWebRequest), address, credentials))
        {
            // libcurl copies these option strings, so the local strings may go out of scope before
            // the transfer runs.
            curl_easy_setopt(easy, CURLOPT_PROXY, address.c_str());
            if (!credentials.empty())
                curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, credentials.c_str());
        }
        return;
    }
    // The credentials never reach the log: they go to libcurl on their own.
    PrintToLog("Setting up proxyserver from QUARN_PROXYSERVER environment variable. Setting to: %s\n", MaskProxyCredentials(proxy).c_str());
    CURLU* parts = curl_url();
    char* user = nullptr;
    char* password = nullptr;
    // The guessed scheme lets a plain host:8080 parse. Reading the user name fails when the
    // address has none, and such a proxy goes to libcurl whole in the else branch.
    if (parts != nullptr && curl_url_set(parts, CURLUPART_URL, proxy, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_USER, &user, CURLU_URLDECODE) == CURLUE_OK)
    {
        curl_url_get(parts, CURLUPART_PASSWORD, &password, CURLU_URLDECODE);
        curl_url_set(parts, CURLUPART_USER, nullptr, 0);
        curl_url_set(parts, CURLUPART_PASSWORD, nullptr, 0);
        char* bare = nullptr;
        curl_url_get(parts, CURLUPART_URL, &bare, 0);
        curl_easy_setopt(easy, CURLOPT_PROXY, bare != nullptr ? bare : proxy);
        const EngineString credentials = FormatString("%s:%s", user, password != nullptr ? password : "");
        curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, credentials.c_str());
        curl_free(bare);
    }
    else
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy);
    // These clean-up calls accept null, so a failed parse or a missing password needs no path of
    // its own.
    curl_free(user);
    curl_free(password);
    curl_url_cleanup(parts);
}

// Delivers one transfer's outcome. The pump takes the transport out of the multi handle and the
// active list before calling this and does not touch it afterwards, so the request is free to move
// on.
void FinishTransport(CurlTransport* transport, int32_t code, bool scheduleRunner)
{
    transport->ClearResponse();
    QuarnWebRequest& request = *transport->GetRequest();
    MutexAutoLock lock(request.GetStepLock());
    OnTransferDone(request, code, scheduleRunner);
}

void PumpCurlTransfers(void* data);

// A multi-level failure: every active transfer ends with the code (none for 2).
bool HandleMultiFailure(CurlMultiContext& context, CURLMcode mc, dynamic_array<CurlTransport*>& active)
{
    // A true return tells the pump to end at once because its handle is gone. A false return
    // leaves the handle and the active list as they were, and the pump carries on.
    int32_t result = kWebErrorUnknown;
    bool cleanup = true;
    switch (mc)
    {
    case CURLM_BAD_HANDLE:
        LogMessage("Downloads failed. Please report a bug to Quarn.", 0, __FILE__, __LINE__, kLogModeError);
        // A handle that libcurl calls bad cannot be passed to it again, so both the removals and
        // the final clean-up are skipped.
        cleanup = false;
        break;
    case CURLM_BAD_EASY_HANDLE:
        LogMessage("Download failed (bad easy handle). Please report a bug to Quarn.", 0, __FILE__, __LINE__, kLogModeError);
        return false;
    case CURLM_OUT_OF_MEMORY:
        result = kWebErrorOutOfMemory;
        break;
    case CURLM_INTERNAL_ERROR:
        LogMessage("Downloads failed. Internal libcurl error.", 0, __FILE__, __LINE__, kLogModeError);
        break;
    case CURLM_BAD_SOCKET:
    case CURLM_UNKNOWN_OPTION:
    case CURLM_ADDED_ALREADY:
        LogMessage("Downloads failed. Please report a bug to Quarn.", 0, __FILE__, __LINE__, kLogModeError);
        break;
    default:
        LogMessage(FormatString("Downloads failed. Unknown CURLMcode: %d.\n", int(mc)).c_str(), 0, __FILE__, __LINE__, kLogModeError);
        break;
    }
    dynamic_array<CurlTransport*> copy(active);
    for (CurlTransport* transport : copy)
    {
        // The easy handle is detached before its request hears of the failure, so the request's
        // next step never meets a handle that is still attached.
        if (cleanup)
            curl_multi_remove_handle(context.multi, transport->GetEasyHandle());
        transport->ClearResponse();
        QuarnWebRequest& request = *transport->GetRequest();
        MutexAutoLock lock(request.GetStepLock());
        // The result and response code are stored before the job is queued, so the request's steps
        // find them in place.
        request.StoreResult(result);
        if (WebResponse* response = request.GetLastResponse())
            response->SetResponseCode(transport->GetResponseCode());
        GetBackgroundJobQueue()->ScheduleJob(RunWebRequestSteps, &request);
    }
    MutexAutoLock lock(context.mutex);
    if (cleanup)
        curl_multi_cleanup(context.multi);
    // A Start that ran while the old handle was still set only queued its transport and scheduled
    // nothing. Such leftovers get a new handle and a new pump here, and holding the mutex across
    // the swap keeps another Start from scheduling a second one.
    context.multi = nullptr;
    if (!context.pending.empty())
    {
        context.multi = curl_multi_init();
        GetBackgroundJobQueue()->ScheduleJob(PumpCurlTransfers, &context);
    }
    return true;
}

void PumpCurlTransfers(void* data)
{
    // The inner loop adopts pending transports, performs and collects results until nothing is
    // running. The outer loop goes round again when something was queued after the inner loop last
    // looked.
    CurlMultiContext& context = *static_cast<CurlMultiContext*>(data);
    for (;;)
    {
        dynamic_array<CurlTransport*> active(kMemWebRequest);
        int running = 0;
        for (;;)
        {
            {
                MutexAutoLock lock(context.mutex);
                for (CurlTransport* transport : context.pending)
                {
                    // A multi handle must not be used by two threads at once, so Start only queues
                    // and this job does the adding.
                    active.push_back(transport);
                    curl_multi_add_handle(context.multi, transport->GetEasyHandle());
                }
                context.pending.clear();
            }
            const CURLMcode mc = curl_multi_perform(context.multi, &running);
            if (mc != CURLM_OK && mc != CURLM_CALL_MULTI_PERFORM && HandleMultiFailure(context, mc, active))
                return;
            // More active entries than running transfers means that some have ended. With 3 active
            // and 1 running, messages are read until two transports have been taken out or no
            // message is left.
            while (active.size() > size_t(running))
            {
                int left = 0;
                CURLMsg* message = curl_multi_info_read(context.multi, &left);
                if (message == nullptr)
                    break;
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL* easy = message->easy_handle;
                // The handle and result are copied out first, because removing the easy handle
                // invalidates the message.
                const int32_t code = MapCurlCode(message->data.result);
                curl_multi_remove_handle(context.multi, easy);
                for (size_t i = 0; i < active.size(); ++i)
                {
                    if (active[i]->GetEasyHandle() == easy)
                    {
                        CurlTransport* transport = active[i];
                        // The last entry fills the gap, so the order of the active list is not
                        // kept. The break below stops the scan before the changed list is read
                        // again.
                        active[i] = active.back();
                        active.pop_back();
                        FinishTransport(transport, code, true);
                        break;
                    }
                }
            }
            // Leaving here skips the wait below. That wait lasts at most 10 ms, which bounds how
            // long it can delay the adoption of a newly queued transport, since Start does not
            // wake it.
            if (running == 0)
                break;
            // No CURLM_CALL_MULTI_PERFORM shortcut: libcurl 7.20 and later never return it.
            curl_multi_wait(context.multi, nullptr, 0, 10, nullptr);
        }
        // The emptiness check and the teardown share one lock. A Start that gets in first is
        // picked up by another round; one that comes later sees a null handle and schedules a new
        // pump. With separate locks, a transport could be queued for a pump that is already
        // leaving.
        MutexAutoLock lock(context.mutex);
        if (context.pending.empty())
        {
            curl_multi_cleanup(context.multi);
            context.multi = nullptr;
            return;
        }
    }
}
} // namespace

int32_t MapCurlCode(int curlCode)
{
    // The table has 81 entries, so 80 is the last valid index; -1 and 81 both give
    // kWebErrorUnknown.
    if (curlCode < 0 || curlCode > 80)
        return kWebErrorUnknown;
    return kCurlCodeResults[curlCode];
}

EngineString MaskProxyCredentials(const char* proxy)
{
    // With a scheme, the host part starts after the three characters of "://", which keeps the
    // scheme readable in the log. Without one, the search covers the whole string.
    const char* hostStart = proxy;
    if (const char* scheme = strstr(proxy, "://"))
        hostStart = scheme + 3;
    const char* at = strrchr(hostStart, '@');
    if (at == nullptr)
        return EngineString(proxy, strlen(proxy), kMemWebRequest);
    EngineString masked(proxy, size_t(hostStart - proxy), kMemWebRequest);
    masked.append("***");
    masked.append(at);
    return masked;
}

WebTransport* CreateNetworkTransport()
{
    return QUARN_NEW(CurlTransport, kMemWebRequest)();
}

CurlTransport::CurlTransport()
{
    // The libcurl reference is taken before the handle is made and given back after it is
    // destroyed, so the handle never outlives it.
    GetWebRequestManager().AddCurlReference();
    // A failed init leaves this null, which Start reports as kWebErrorSDKError.
    m_Easy = curl_easy_init();
}

CurlTransport::~CurlTransport()
{
    curl_slist_free_all(m_HeaderList);
    Cleanup();
}

void CurlTransport::Cleanup()
{
    // The handle's libcurl reference goes with it, so that the global clean-up runs
    // once the last user is gone.
    if (m_Easy == nullptr)
        return;
    curl_easy_cleanup(m_Easy);
    m_Easy = nullptr;
    // A transport released after the runtime's clean-up has no manager left to tell.
    if (WebRequestManager* manager = GetWebRequestManagerPtr())
        manager->ReleaseCurlReference();
}

int64_t CurlTransport::GetResponseCode()
{
    // Stays 0 without a handle, and libcurl also reports 0 when no status has been received.
    long code = 0;
    if (m_Easy != nullptr)
        curl_easy_getinfo(m_Easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

int32_t CurlTransport::CheckResponse()
{
    // Call this only after the transfer has ended, because libcurl reads the header list freed
    // here while it runs. A 404 gives the generic HTTP error; 399 and below, including 0 for no
    // response, give kWebErrorOK.
    const int64_t code = GetResponseCode();
    curl_slist_free_all(m_HeaderList);
    m_HeaderList = nullptr;
    return code >= 400 ? kWebErrorGenericHttpError : kWebErrorOK;
}

int32_t CurlTransport::Start(const TransferSettings& settings)
{
    if (IsAborted())
        return kWebErrorAborted;
    if (m_Easy == nullptr)
        return kWebErrorSDKError;
    // A redirect may name any scheme; this handle speaks only http and https.
    if (!IsHttpUrl(settings.url.c_str()))
        return settings.url.empty() ? kWebErrorMalformattedUrl : kWebErrorUnsupportedProtocol;
    // Reset for each attempt, so that a reused transport announces the new body's length.
    m_ContentLengthReported = false;
    m_UploadHandler = settings.uploadHandler;
    m_DownloadHandler = settings.downloadHandler;

    CURL* easy = m_Easy;
    curl_easy_setopt(easy, CURLOPT_URL, settings.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Zero turns the progress callback on. It is what lets an abort stop a transfer while no data
    // is moving.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // libcurl does not follow redirects itself: the redirect response ends the transfer, and
    // WriteCallback drops its body.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Transfers run on a job thread, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const EngineString userAgent = FormatString("QuarnPlayer/%s (QuarnWebRequest/1.0, libcurl/7.51.0-DEV)", GetEngineVersion());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    // One value limits both phases: 5000 allows five seconds for connecting and five for the whole
    // transfer, connecting included. Zero sets neither option.
    if (settings.timeoutMilliseconds != 0)
    {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(settings.timeoutMilliseconds));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(settings.timeoutMilliseconds));
    }
    SetupCurlProxy(easy, settings.url.c_str());
    // Trusted authorities: the system store, or the file SSL_CERT_FILE names.
    if (const char* caFile = getenv("SSL_CERT_FILE"))
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);

    // A list left by an earlier attempt would otherwise leak, and its headers would be mixed with
    // the new ones.
    curl_slist_free_all(m_HeaderList);
    m_HeaderList = nullptr;
    const uint64_t uploadSize = m_UploadHandler != nullptr ? m_UploadHandler->GetRemaining() : 0;
    bool withBody = false;
    switch (settings.method)
    {
    case kHttpVerbGET:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        // A name with nothing after the colon tells libcurl to leave out the header it would add
        // itself, here the request for a 100 Continue reply.
        m_HeaderList = curl_slist_append(m_HeaderList, "Expect:");
        break;
    case kHttpVerbPOST:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // With null post fields, libcurl takes the body from the read callback instead of from
        // memory.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        if (settings.chunked && uploadSize != 0)
            m_HeaderList = curl_slist_append(m_HeaderList, "Transfer-Encoding: chunked");
        if (m_UploadHandler != nullptr)
        {
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadCallback);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(uploadSize));
        }
        else
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        withBody = true;
        break;
    case kHttpVerbCustom:
        if (settings.customMethod.empty())
            return kWebErrorInvalidMethod;
        // This changes only the method name. The fallthrough then sets the request up as an
        // upload, so a custom method sends its body the same way as PUT.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, settings.customMethod.c_str());
        [[fallthrough]];
    case kHttpVerbPUT:
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadCallback);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(uploadSize));
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        withBody = true;
        break;
    case kHttpVerbHEAD:
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        m_HeaderList = curl_slist_append(m_HeaderList, "Expect:");
        break;
    default:
        return kWebErrorInvalidMethod;
    }
    // Waiting for 100 Continue is kept only when the caller asked for it and there are bytes to
    // send. A POST with a 0-byte body gets the suppressing header even if useHttpContinue is set.
    if (withBody && !(settings.useHttpContinue && m_UploadHandler != nullptr && uploadSize != 0))
        m_HeaderList = curl_slist_append(m_HeaderList, "Expect:");
    if (settings.requestHeaders != nullptr)
    {
        for (const WebHeaders::Header& header : *settings.requestHeaders)
        {
            const EngineString line = FormatString("%s: %s", header.name.c_str(), header.value.c_str());
            // The list copies the text, so the line may be destroyed at the end of each round.
            m_HeaderList = curl_slist_append(m_HeaderList, line.c_str());
        }
    }
    // libcurl keeps this pointer without copying the list, so the list has to live until the
    // transfer ends. CheckResponse, the next Start or the destructor frees it.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_HeaderList);
    // Catches an abort that arrived during the setup. Once the transport is queued, the callbacks
    // look for it.
    if (IsAborted())
        return kWebErrorAborted;

    // Both are set before the transport is queued, since the pump may pick it up and run callbacks
    // as soon as the mutex is released.
    m_Response = settings.response;
    m_Request = settings.request;
    CurlMultiContext& context = GetCurlMultiContext();
    MutexAutoLock lock(context.mutex);
    context.pending.push_back(this);
    if (context.multi == nullptr)
    {
        context.multi = curl_multi_init();
        GetBackgroundJobQueue()->ScheduleJob(PumpCurlTransfers, &context);
    }
    return kWebErrorOK;
}

size_t CurlTransport::WriteCallback(char* data, size_t size, size_t count, void* user)
{
    CurlTransport& transport = *static_cast<CurlTransport*>(user);
    // Taking fewer bytes than were offered makes libcurl end the transfer with a write error, so 0
    // stops it.
    if (transport.IsAborted())
        return 0;
    const size_t length = size * count;
    WebResponse* response = transport.m_Response;
    if (response != nullptr)
    {
        // The code is stored before the redirect test, so that the test sees this response's
        // status.
        response->SetResponseCode(transport.GetResponseCode());
        // A 300 without a Location header names no target to go to, so its body is delivered like
        // an ordinary one. With a Location header it is left to the redirect test.
        const bool bareMultipleChoice = response->GetResponseCode() == 300 && response->GetHeaders().Find("Location") == nullptr;
        if (!bareMultipleChoice && response->IsRedirect())
            return length; // a redirect's body is dropped
    }
    // Without a handler the bytes are counted as taken, so the transfer still runs to its end.
    DownloadHandler* handler = transport.m_DownloadHandler;
    if (handler == nullptr)
        return length;
    handler->SetHeadersReceived();
    if (response != nullptr)
        handler->SetContentTypeFromHeaders(response->GetHeaders());
    // libcurl may call the progress callback only after the first bytes: the length is
    // announced before them, so that a handler that passes both on (a script's) never
    // hands out bytes whose length comes too late to be delivered.
    if (!transport.m_ContentLengthReported)
    {
        // A body of unknown length, such as a chunked one, leaves -1 here, which
        // ReportContentLength ignores.
        curl_off_t total = -1;
        if (curl_easy_getinfo(transport.m_Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) == CURLE_OK)
            transport.ReportContentLength(int64_t(total));
    }
    // A handler that returns less than the full length also ends the transfer.
    return size_t(handler->ReceiveData(data, length));
}

void CurlTransport::ReportContentLength(int64_t total)
{
    // Both the write and the progress callback come here, and the flag lets one announcement
    // through per attempt. A total of 0 or -1 leaves the flag unset, so a later call can still
    // announce the real length.
    if (!m_ContentLengthReported && m_DownloadHandler != nullptr && total > 0)
    {
        m_DownloadHandler->ReceiveContentLength(uint64_t(total));
        m_ContentLengthReported = true;
    }
}

size_t CurlTransport::HeaderCallback(char* data, size_t size, size_t count, void* user)
{
    CurlTransport& transport = *static_cast<CurlTransport*>(user);
    const size_t length = size * count;
    // libcurl passes one complete header line per call, without a terminating zero, so the length
    // goes along with it.
    if (length != 0 && transport.m_Response != nullptr)
        transport.m_Response->GetHeaders().ParseHeaderLine(data, length);
    return length;
}

int CurlTransport::ProgressCallback(void* user, int64_t downloadTotal, int64_t, int64_t, int64_t)
{
    CurlTransport& transport = *static_cast<CurlTransport*>(user);
    // A non-zero return makes libcurl abort the transfer.
    if (transport.IsAborted())
        return 1;
    transport.ReportContentLength(downloadTotal);
    return 0;
}

size_t CurlTransport::ReadCallback(char* buffer, size_t size, size_t count, void* user)
{
    CurlTransport& transport = *static_cast<CurlTransport*>(user);
    // Returning 0 would mean the end of the body, so an abort or a missing handler needs libcurl's
    // own abort value.
    if (transport.IsAborted() || transport.m_UploadHandler == nullptr)
        return CURL_READFUNC_ABORT;
    const uint64_t n = transport.m_UploadHandler->Read(buffer, size, count);
    // The failure marker is tested before the cast, so it is never passed on as a byte count.
    if (n == UploadHandler::kReadFailed)
        return CURL_READFUNC_ABORT;
    return size_t(n);
}
