// The crash reporter against a loopback collector: what is reported and when, the
// repeat counter, the cuts, the limits that stop it, and a reporter destroyed while
// another thread logs.
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/connect/PlayerSession.h"
#include "Modules/web/crash/CrashReporter.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
void LogEntry(const std::string& message, const std::string& stackTrace, LogType type = LogType_Exception)
{
    LogMessageData entry;
    entry.m_Message = message.c_str();
    entry.m_HandlerStackTrace = stackTrace.c_str();
    GetGlobalCallbacks().logMessage.Invoke(entry, type, true);
}

class CrashReporterTest : public WebRequestTest
{
protected:
    static LoopbackHttpServer::Response Route(const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response(); }
    // Main-thread jobs until the server saw this many posts (the ctest time-out is the
    // only bound).
    std::vector<LoopbackHttpServer::Request> WaitForPosts(size_t count)
    {
        while (server.GetRequests().size() < count)
        {
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::yield();
        }
        return server.GetRequests();
    }
    std::string EventUrl() { return server.Url("/crash"); }

    LoopbackHttpServer server{Route};
};
} // namespace

TEST_F(CrashReporterTest, AnExceptionIsPostedAtOnceAndItsRepeatsAtTheFlush)
{
    CrashReporter reporter(EngineString(EventUrl().c_str()), EngineString("proj-1"), 77);
    EXPECT_EQ(server.Url("/crash/proj-1"), reporter.GetUrl().c_str());
    // Errors, asserts, warnings and plain logs never report.
    for (LogType type : {LogType_Error, LogType_Assert, LogType_Warning, LogType_Log})
        LogEntry("NullReferenceException", "at Game.Update ()", type);
    EXPECT_EQ(0u, reporter.GetWaitingCount());

    for (int i = 0; i < 3; ++i)
        LogEntry("NullReferenceException: boom", "at Game.Update ()");
    std::vector<LoopbackHttpServer::Request> posts = WaitForPosts(1);
    ASSERT_EQ(1u, posts.size());
    EXPECT_EQ("POST", posts[0].method);
    EXPECT_EQ("/crash/proj-1", posts[0].path);
    EXPECT_EQ("application/json", posts[0].Header("Content-Type"));
    EXPECT_EQ(0u, posts[0].body.find("{\"project_id\":\"proj-1\",\"deviceid\":\"")) << posts[0].body;
    EXPECT_NE(std::string::npos, posts[0].body.find("\"sessionid\":77,\"message\":\"NullReferenceException: boom\",\"stack_trace\":\"at Game.Update ()\""))
        << posts[0].body;
    EXPECT_NE(std::string::npos, posts[0].body.find("\"counter\":1}")) << posts[0].body;

    EXPECT_EQ(1, reporter.Flush());
    posts = WaitForPosts(2);
    EXPECT_NE(std::string::npos, posts[1].body.find("\"counter\":2}")) << posts[1].body;
    // After a flush the same exception is new again; nothing waits.
    EXPECT_EQ(0, reporter.Flush());

    reporter.SetCaptureExceptions(false);
    LogEntry("Another", "");
    EXPECT_EQ(0u, reporter.GetWaitingCount());
}

// A report is Default memory, its entry in the pending map included (the post's own
// blocks are other labels').
TEST_F(CrashReporterTest, AReportIsDefaultMemory)
{
    CrashReporter reporter(EngineString(EventUrl().c_str()), EngineString("proj-1"), 77);
    const std::string message = "NullReferenceException: first";
    const std::string trace = "at Game.Update ()";
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    LogEntry(message, trace);
    memory.SetLabelCounting(false);
    WaitForPosts(1);
    EXPECT_LE(1u, memory.GetLabelAllocationCount(kMemDefault));
}

TEST_F(CrashReporterTest, LongTextsAreCutAndTheKeyReadsOnlyTheirBeginnings)
{
    const std::string message(300, 'm');
    const std::string stack(70000, 's');
    CrashReporter reporter(EngineString(EventUrl().c_str()), EngineString("p"), 1);
    LogEntry(message, stack);
    // Differs only after byte 255 of the message and 4096 of the stack: the same report.
    LogEntry(message + "tail", std::string(4096, 's') + "other");
    const std::vector<LoopbackHttpServer::Request> posts = WaitForPosts(1);
    EXPECT_NE(std::string::npos, posts[0].body.find("\"message\":\"" + std::string(255, 'm') + "\",")) << posts[0].body.substr(0, 400);
    EXPECT_NE(std::string::npos, posts[0].body.find("\"stack_trace\":\"" + std::string(65535, 's') + "\","));
    EXPECT_EQ(1u, reporter.GetWaitingCount());
    EXPECT_EQ(CrashReporter::MakeKey(EngineString(message.c_str()), EngineString(stack.c_str())),
        CrashReporter::MakeKey(EngineString((message + "x").c_str()), EngineString((std::string(4096, 's') + "y").c_str())));
}

TEST_F(CrashReporterTest, TooManyRepeatsOrTooManyExceptionsStopTheReporter)
{
    {
        CrashReporter repeats(EngineString(EventUrl().c_str()), EngineString("p"), 1);
        for (int i = 0; i < CrashReporter::kMaxRepeats + 1; ++i)
            LogEntry("same", "");
        EXPECT_TRUE(repeats.IsEnabled());
        LogEntry("same", "");
        EXPECT_FALSE(repeats.IsEnabled());
        EXPECT_EQ(0u, repeats.GetWaitingCount());
        // Given up: the waiting repeats went out; nothing more is taken.
        WaitForPosts(2);
        LogEntry("new one", "");
        EXPECT_EQ(0u, repeats.GetWaitingCount());
    }
    const size_t before = WaitForPosts(2).size();
    CrashReporter distinct(EngineString(EventUrl().c_str()), EngineString("p"), 1);
    for (size_t i = 0; i < CrashReporter::kMaxWaitingReports; ++i)
        LogEntry("exception " + std::to_string(i), "");
    EXPECT_TRUE(distinct.IsEnabled());
    LogEntry("exception 100", "");
    EXPECT_FALSE(distinct.IsEnabled());
    // Each was posted when it came (counter 0 after), so giving up posts nothing more.
    EXPECT_EQ(before + 101, WaitForPosts(before + 101).size());
}

TEST_F(CrashReporterTest, OneLogListenerForTheProcessHoweverOftenAssembliesReload)
{
    EnsureCrashLogListener();
    const uint32_t listeners = GetGlobalCallbacks().logMessage.GetCount();
    const uint32_t quitEntries = GetGlobalCallbacks().applicationQuit.GetCount();
    {
        CrashReporter reporter(EngineString(EventUrl().c_str()), EngineString("p"), 1);
        GetGlobalCallbacks().assembliesLoaded.Invoke();
        GetGlobalCallbacks().assembliesLoaded.Invoke();
        EnsureCrashLogListener();
        EXPECT_EQ(listeners, GetGlobalCallbacks().logMessage.GetCount());
        LogEntry("once", "");
        LogEntry("once", "");
        WaitForPosts(1);
        EXPECT_EQ(1, reporter.Flush());
        const std::vector<LoopbackHttpServer::Request> posts = WaitForPosts(2);
        // Counted once per log, not once per reload.
        EXPECT_NE(std::string::npos, posts[1].body.find("\"counter\":1}")) << posts[1].body;
    }
    EXPECT_EQ(listeners, GetGlobalCallbacks().logMessage.GetCount());
    EXPECT_EQ(quitEntries, GetGlobalCallbacks().applicationQuit.GetCount());
}

// Reporters made and destroyed on this thread while a worker logs exceptions; each
// lives until the worker has logged twice more.
// Returns how many exceptions the worker logged.
static int ChurnReportersWhileAWorkerLogs(const std::string& eventUrl, bool capture)
{
    EnsureCrashLogListener();
    std::atomic<bool> stop{false};
    std::atomic<int> logged{0};
    std::thread logger([&] {
        while (!stop.load())
        {
            LogMessageData entry;
            entry.m_Message = "from the worker";
            entry.m_HandlerStackTrace = "";
            GetGlobalCallbacks().logMessage.Invoke(entry, LogType_Exception, false);
            logged.fetch_add(1);
        }
    });
    for (int round = 0; round < 50; ++round)
    {
        CrashReporter* reporter = QUARN_NEW(CrashReporter, kMemDefault)(EngineString(eventUrl.c_str()), EngineString("p"), uint64_t(round));
        reporter->SetCaptureExceptions(capture);
        const int seen = logged.load();
        while (logged.load() < seen + 2)
            std::this_thread::yield();
        QuarnDelete(reporter, kMemDefault);
    }
    stop = true;
    logger.join();
    return logged.load();
}

TEST_F(CrashReporterTest, AReporterDestroyedWhileAnotherThreadLogsIsNeverReached)
{
    ChurnReportersWhileAWorkerLogs(EventUrl(), true);
    // Every reporter took the worker's exception while it lived.
    EXPECT_LE(50u, WaitForPosts(50).size());
}

// The same with capture switched off (the form the thread checker runs: next to no
// web traffic, only what a worker logs before the switch): the worker still reads each
// reporter's switches while the main thread makes and frees reporters.
TEST_F(CrashReporterTest, AQuietReporterDestroyedWhileAnotherThreadLogsIsNeverReached)
{
    EXPECT_LE(100, ChurnReportersWhileAWorkerLogs(EventUrl(), false));
}

TEST_F(CrashReporterTest, TheManagerFollowsTheSession)
{
    if (FindTypeByClassID(CrashReportManager::kClassID) == nullptr)
    {
        RegisterCrashReportManagerType();
        GetTypeRegistry()->InitializeAllTypes();
        GetManagerContext().InitializeTypes();
    }
    auto produce = [](const TypeRecord* type) { return Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default); };
    CrashReportManager* manager = static_cast<CrashReportManager*>(produce(&CrashReportManager::s_TypeRecord));
    PlayerSettings* player = static_cast<PlayerSettings*>(produce(&PlayerSettings::s_TypeRecord));
    QuarnConnectSettings* settings = static_cast<QuarnConnectSettings*>(produce(&QuarnConnectSettings::s_TypeRecord));
    GetManagerContext().SetManager(kManagerCrashReportManager, manager);
    GetManagerContext().SetManager(kManagerPlayerSettings, player);
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, settings);
    settings->GetCrashReporting().m_Enabled = true;
    settings->GetCrashReporting().m_EventUrl = EventUrl().c_str();
    CallbackRegistry& callbacks = GetGlobalCallbacks();

    // No cloud project id: no reporter, and the script switch reads false.
    callbacks.servicesSessionEvent.Invoke(kSessionStarted, 5, 0);
    EXPECT_EQ(nullptr, manager->GetReporter());
    manager->SetCaptureExceptions(true);
    EXPECT_FALSE(manager->GetCaptureExceptions());

    player->cloudProjectId = "proj-9";
    callbacks.servicesSessionEvent.Invoke(kSessionStarted, 5, 0);
    ASSERT_NE(nullptr, manager->GetReporter());
    EXPECT_TRUE(manager->GetCaptureExceptions());
    EXPECT_EQ(server.Url("/crash/proj-9"), manager->GetReporter()->GetUrl().c_str());
    for (int i = 0; i < 3; ++i)
        LogEntry("InvalidOperationException: thrown", "at Game.Start ()");
    WaitForPosts(1);
    callbacks.servicesSessionEvent.Invoke(kSessionPaused, 5, 0);
    const std::vector<LoopbackHttpServer::Request> posts = WaitForPosts(2);
    EXPECT_NE(std::string::npos, posts[0].body.find("\"sessionid\":5,")) << posts[0].body;
    EXPECT_NE(std::string::npos, posts[0].body.find("\"counter\":1}")) << posts[0].body;
    EXPECT_NE(std::string::npos, posts[1].body.find("\"counter\":2}")) << posts[1].body;
    callbacks.servicesSessionEvent.Invoke(kSessionStopped, 5, 0);
    EXPECT_EQ(nullptr, manager->GetReporter());

    GetManagerContext().SetManager(kManagerCrashReportManager, nullptr);
    GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
    GetManagerContext().SetManager(kManagerQuarnConnectSettings, nullptr);
    DestroyObjectImmediate(manager);
    DestroyObjectImmediate(player);
    DestroyObjectImmediate(settings);
}

// The quit's flush waits for its posts: the engine's clean-up right after it aborts
// every request still running, and the repeats' report would be lost.
TEST_F(CrashReporterTest, TheQuitWaitsForItsPostsBeforeTheCleanUpAbortsThem)
{
    CrashReporter reporter(EngineString(EventUrl().c_str()), EngineString("proj-1"), 77);
    for (int i = 0; i < 3; ++i)
        LogEntry("NullReferenceException: at quit", "at Game.OnDestroy ()");
    ASSERT_EQ(1u, WaitForPosts(1).size());
    GetGlobalCallbacks().applicationQuit.Invoke();
    const std::vector<LoopbackHttpServer::Request> posts = server.GetRequests();
    ASSERT_EQ(2u, posts.size()) << "the repeats' post is answered before the quit goes on";
    EXPECT_NE(std::string::npos, posts[1].body.find("\"counter\":2}")) << posts[1].body;
    EXPECT_EQ(0u, reporter.GetWaitingCount());
}
