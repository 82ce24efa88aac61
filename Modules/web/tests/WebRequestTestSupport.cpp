#include "Modules/web/tests/WebRequestTestSupport.h"

#include "Runtime/files/VirtualFileSystem.h"

#include <cstring>

namespace
{
std::mutex g_LogMutex;
std::vector<std::string> g_Log;

void RecordLog(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t, int32_t, void*)
{
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_Log.emplace_back(message.c_str());
}
} // namespace

EngineString ResolveRedirectForTests(const char* currentUrl, const char* location)
{
    if (strstr(location, "://") != nullptr || location[0] != '/')
        return EngineString(location, strlen(location), kMemWebRequest);
    const char* hostStart = strstr(currentUrl, "://");
    const char* pathStart = hostStart != nullptr ? strchr(hostStart + 3, '/') : nullptr;
    const size_t originLength = pathStart != nullptr ? size_t(pathStart - currentUrl) : strlen(currentUrl);
    EngineString target(currentUrl, originLength, kMemWebRequest);
    target.append(location);
    return target;
}

void WebRequestTest::SetUp()
{
    if (GetBackgroundJobQueue() == nullptr)
    {
        CreateBackgroundJobQueue();
        m_OwnsJobQueue = true;
    }
    if (!VirtualFileSystemExists())
    {
        CreateVirtualFileSystem();
        m_OwnsFileSystem = true;
    }
    GetWebRequestManager().Initialize();
    SetRedirectResolver(ResolveRedirectForTests);
    TakeLog();
    SetLogMessageHandler(RecordLog);
}

void WebRequestTest::TearDown()
{
    RemoveLogMessageHandler(RecordLog);
    SetRedirectResolver(nullptr);
    GetWebRequestManager().Shutdown();
    if (m_OwnsJobQueue)
    {
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        DestroyBackgroundJobQueue();
    }
    if (m_OwnsFileSystem)
        DestroyVirtualFileSystem();
}

void WebRequestTest::WaitUntilDone(QuarnWebRequest& request)
{
    while (!request.IsDone())
    {
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        Thread::Sleep(0.0);
    }
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
}

QuarnWebRequest* WebRequestTest::MakeRequest(const std::string& url, bool withBuffer)
{
    QuarnWebRequest* request = QuarnWebRequest::Create();
    request->SetUrl(url.c_str());
    if (withBuffer)
    {
        DownloadHandlerBuffer* buffer = DownloadHandlerBuffer::Create();
        request->SetDownloadHandler(buffer);
        buffer->Release();
    }
    return request;
}

std::string WebRequestTest::BodyOf(QuarnWebRequest& request)
{
    DownloadHandler* handler = request.GetDownloadHandler();
    if (handler == nullptr || handler->GetData() == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char*>(handler->GetData()), size_t(handler->GetDataSize()));
}

std::vector<std::string> WebRequestTest::TakeLog()
{
    std::lock_guard<std::mutex> lock(g_LogMutex);
    std::vector<std::string> log;
    log.swap(g_Log);
    return log;
}
