/*
 * Runs web request tests inside a live engine. A global environment initialises the runtime once
 * before the tests, and the fixture then sets up and takes down the job queue, file system,
 * request manager, redirect resolver and log capture around each test. Requests finish with the
 * help of main-thread jobs, so a test pumps the queue through WaitUntilDone instead of merely
 * sleeping. Messages logged meanwhile gather in one mutex-guarded list that TakeLog empties.
 */
#include "Modules/web/tests/WebRequestTestSupport.h"

#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstring>

namespace
{
// The runtime's initialisation, as the player's start runs it: it makes the request
// manager and the transfers' shared context that every request reaches. The test mains
// do not run it; every binary that compiles this support file gets it before its tests.
class WebRequestTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new WebRequestTestEnvironment);

// Held for each access to g_Log, so a message logged on another thread cannot race with TakeLog.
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
    // An empty location is returned as it is too, because its first character is the terminator
    // and not a slash.
    if (strstr(location, "://") != nullptr || location[0] != '/')
        return EngineString(location, strlen(location), kMemWebRequest);
    const char* hostStart = strstr(currentUrl, "://");
    const char* pathStart = hostStart != nullptr ? strchr(hostStart + 3, '/') : nullptr;
    const size_t originLength = pathStart != nullptr ? size_t(pathStart - currentUrl) : strlen(currentUrl);
    EngineString target(currentUrl, originLength, kMemWebRequest);
    target.append(location);
    return target;
}

LabelTally CountLabelAllocations(MemoryLabel label, const std::function<void()>& work)
{
    MemoryManager& memory = GetMemoryManager();
    // Reset before and read after counting is off, so the tally covers this work alone.
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    work();
    memory.SetLabelCounting(false);
    return LabelTally{memory.GetLabelAllocationCount(label), memory.GetLabelAllocationCount(kMemNewDelete)};
}

void WebRequestTest::SetUp()
{
    // Only what this fixture creates is marked as owned; a queue or file system that already
    // exists outlives the test.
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
    // Emptied before the handler goes in, so messages left by an earlier test do not show up in
    // this one.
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
        // Main-thread jobs still waiting after the manager's shutdown run before their queue goes.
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
    // The request can finish after the last pump in the loop, so one more runs the jobs queued by
    // then.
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

// The length is passed explicitly, so a body with zero bytes in it comes back whole.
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
