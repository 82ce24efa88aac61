// The dispatcher posting stored and fresh blocks to the loopback server, on a worker
// the test runs by hand and a clock it sets: windows, retries, pauses and expiry.
#include "Modules/web/cloud/CloudJobScheduler.h"
#include "Modules/web/cloud/CloudServiceConfig.h"
#include "Modules/web/cloud/SessionEventDispatcher.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/utilities/TimeSinceStartup.h"
#include "platform/linux/files/LinuxFileSystem.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The single worker, run by the test; jobs may be scheduled from the transfer's
// threads meanwhile.
class ManualScheduler : public CloudJobSchedulerBase
{
public:
    bool Start() override { return true; }
    bool Stop() override { return true; }
    bool ScheduleJob(JobFunction function, void* userData) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Jobs.push_back({function, userData});
        return true;
    }
    bool RunOne()
    {
        std::pair<JobFunction, void*> job;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Jobs.empty())
                return false;
            job = m_Jobs.front();
            m_Jobs.erase(m_Jobs.begin());
        }
        job.first(job.second);
        return true;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::pair<JobFunction, void*>> m_Jobs;
};

double g_Now = 0.0;
// The server keeps its answers until released while this is set.
std::atomic<bool> g_HoldAnswers{false};
double ScriptedClock()
{
    return g_Now;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The disk, except that one folder and what it holds cannot be deleted, as a folder
// the player may not change: mounted over the local layer for that folder's paths only
// (the tests run as root, whom permission bits would not stop).
class UndeletableFolder : public LinuxFileSystem
{
public:
    explicit UndeletableFolder(std::string folder) : m_Folder(std::move(folder)) { GetFileSystem()->Mount(this); }
    ~UndeletableFolder() override { GetFileSystem()->Unmount(this); }
    UndeletableFolder(const UndeletableFolder&) = delete;
    UndeletableFolder& operator=(const UndeletableFolder&) = delete;

    bool AcceptsPath(const char* path) override
    {
        const size_t length = m_Folder.size();
        return strncmp(path, m_Folder.c_str(), length) == 0 && (path[length] == '\0' || path[length] == '/');
    }
    bool Delete(FileEntry&, bool) override { return false; }

private:
    std::string m_Folder;
};

// Looks at its request whenever it is polled, as the rest client interface lets a
// client do: the poll reads what a post replaces.
class PollingRestClient : public WebRequestRestClient
{
public:
    bool Update() override
    {
        ++polls;
        if (GetRequest() != nullptr)
            ++pollsWithARequest;
        return false;
    }
    int polls = 0;
    int pollsWithARequest = 0;
};

class SessionEventDispatcherTest : public WebRequestTest
{
protected:
    void SetUp() override
    {
        WebRequestTest::SetUp();
        char folder[] = "/tmp/quarn-cloud-dispatch-XXXXXX";
        root = mkdtemp(folder);
        config.commonUrl = server.Url("/v1/events").c_str();
        config.eventsUrl = server.Url("/v1/objects").c_str();
        config.defaultGroup = 2;
        g_Now = 0.0;
        SetStartupClockReading(ScriptedClock);
        GetTimeSinceStartup();
        ASSERT_TRUE(dispatcher.Init(EngineString(root.c_str()), buffer, sizeof(buffer), Scheduler()));
    }
    void TearDown() override
    {
        dispatcher.Stop();
        client.Release();
        dispatcher.Shutdown();
        SetStartupClockReading(nullptr);
        EXPECT_EQ(0, system(("rm -rf '" + root + "'").c_str()));
        WebRequestTest::TearDown();
    }
    virtual CloudJobSchedulerBase* Scheduler() { return &scheduler; }
    // A block of n events saved under the archive folder, as an earlier run left it;
    // its first event at the given Unix time.
    std::string StoreBlock(size_t n, uint32_t seconds, const std::string& groupKey = "")
    {
        SessionEventBlock block;
        block.archiveRoot = root.c_str();
        block.groupKey = groupKey.c_str();
        block.idSeconds = seconds;
        block.blockId = MakeBlockId(seconds, 7);
        block.headerText = R"({"session":1})";
        block.flags[SessionEventBlock::kHeaderDirty] = true;
        for (size_t i = 0; i < n; ++i)
        {
            EventRecord* record = EventRecord::Create(("{\"n\":" + std::to_string(i) + "}").c_str(), 0);
            block.AddEvent(record);
            record->Release();
        }
        EXPECT_TRUE(block.Save());
        return root + "/" + block.folderName.c_str();
    }
    // Runs the worker and the transfers until nothing is left to do.
    void Pump()
    {
        for (;;)
        {
            if (scheduler.RunOne())
                continue;
            QuarnWebRequest* request = client.GetRequest();
            if (request != nullptr && !request->IsDone())
            {
                GetBackgroundJobQueue()->ExecuteMainThreadJobs();
                std::this_thread::yield();
                continue;
            }
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            if (!scheduler.RunOne())
                return;
        }
    }
    static LoopbackHttpServer::Response Route(const LoopbackHttpServer::Request&)
    {
        LoopbackHttpServer::Response response;
        response.body = "{}";
        response.holdUntilReleased = g_HoldAnswers.load();
        return response;
    }
    std::vector<std::string> Headers(const char* name)
    {
        std::vector<std::string> values;
        for (const LoopbackHttpServer::Request& request : server.GetRequests())
            values.push_back(request.Header(name));
        return values;
    }

    LoopbackHttpServer server{Route};
    std::string root;
    char buffer[SessionEventDispatcher::kReadBufferSize];
    CloudServiceConfig config;
    ManualScheduler scheduler;
    PollingRestClient client;
    SessionEventDispatcher dispatcher{&client};
};
} // namespace

namespace
{
// The dispatcher on a service's own worker thread, with the frames on the test's thread.
class SessionEventDispatcherWorkerTest : public SessionEventDispatcherTest
{
protected:
    void SetUp() override
    {
        worker.Start();
        SessionEventDispatcherTest::SetUp();
    }
    void TearDown() override
    {
        dispatcher.Stop();
        worker.Stop();
        SessionEventDispatcherTest::TearDown();
    }
    CloudJobSchedulerBase* Scheduler() override { return &worker; }

    CloudJobScheduler worker;
};
} // namespace

// Frames poll the rest client while the worker sets up and posts one window after
// another through it: a poll never meets a post. The test learns that the block went
// only from its folder's removal, so nothing of its own orders the two.
TEST_F(SessionEventDispatcherWorkerTest, FramesPollTheClientWhileTheWorkerPostsWindowAfterWindow)
{
    config.eventsPerPost = 1;
    const std::string folder = StoreBlock(8, uint32_t(time(nullptr)));
    ASSERT_TRUE(dispatcher.SetConfig(&config));
    while (Exists(folder))
    {
        dispatcher.Update();
        std::this_thread::yield();
    }
    dispatcher.Update();
    EXPECT_EQ(8u, server.GetRequests().size());
    EXPECT_GT(client.pollsWithARequest, 0);
}

TEST_F(SessionEventDispatcherTest, AStoredBlockGoesOutInWindowsAndItsFolderIsDeleted)
{
    config.eventsPerPost = 2;
    const std::string folder = StoreBlock(5, uint32_t(time(nullptr)));
    ASSERT_TRUE(dispatcher.SetConfig(&config));
    Pump();
    EXPECT_EQ((std::vector<std::string>{"2", "2", "1"}), Headers("event_count"));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Headers("continuous_request"));
    EXPECT_EQ((std::vector<std::string>{"1", "1", "1"}), Headers("data_retry_count"));
    EXPECT_EQ((std::vector<std::string>{"0", "0", "0"}), Headers("expired_session_dropped"));
    const std::vector<LoopbackHttpServer::Request> requests = server.GetRequests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("/v1/events", requests[0].path);
    EXPECT_EQ("{\"common\":{\"session\":1}}\n{\"n\":0}\n{\"n\":1}\n", requests[0].body);
    EXPECT_EQ("{\"common\":{\"session\":1}}\n{\"n\":4}\n", requests[2].body);
    EXPECT_EQ(32u, requests[0].Header("data_block_id").size());
    EXPECT_EQ("application/json", requests[0].Header("Content-Type"));
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(dispatcher.IsIdle());
}

TEST_F(SessionEventDispatcherTest, ExpiredAndDispatchedFoldersGoUnsentAndTheNextPostCountsTheExpired)
{
    config.eventsPerPost = 0;
    config.defaultGroup = 1;
    const uint32_t now = uint32_t(time(nullptr));
    // The listing order is the file system's: the expired folder is scanned first.
    const std::string expired = StoreBlock(3, now - 31 * 24 * 3600);
    ASSERT_TRUE(dispatcher.SetConfig(&config));
    Pump();
    EXPECT_FALSE(Exists(expired));
    EXPECT_TRUE(server.GetRequests().empty());
    const std::string fresh = StoreBlock(2, now);
    dispatcher.RequestArchived();
    Pump();
    const std::vector<LoopbackHttpServer::Request> requests = server.GetRequests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/v1/objects", requests[0].path);
    EXPECT_EQ("{\"header\":{\"session\":1},\"events\":[{\"n\":0},{\"n\":1}]}", requests[0].body);
    EXPECT_EQ("1", requests[0].Header("expired_session_dropped"));
    EXPECT_FALSE(Exists(expired));
    EXPECT_FALSE(Exists(fresh));
}

TEST_F(SessionEventDispatcherTest, FailedPostsWaitTheRetryDelaysAndAResetShortensTheWait)
{
    config.retryDelays.push_back(5);
    config.retryDelays.push_back(30);
    config.retryDelays.push_back(120);
    const ClosedLoopbackPort closed;
    config.commonUrl = ("http://127.0.0.1:" + std::to_string(closed.GetPort()) + "/v1/events").c_str();
    const std::string folder = StoreBlock(1, uint32_t(time(nullptr)));
    ASSERT_TRUE(dispatcher.SetConfig(&config));
    Pump();
    EXPECT_EQ(30, dispatcher.GetWait());
    g_Now = 29.0;
    dispatcher.Update();
    Pump();
    EXPECT_EQ(30, dispatcher.GetWait());
    g_Now = 30.0;
    dispatcher.Update();
    Pump();
    EXPECT_EQ(120, dispatcher.GetWait());
    g_Now = 150.0;
    dispatcher.Update();
    Pump();
    EXPECT_EQ(120, dispatcher.GetWait());
    dispatcher.ResetRetryDelay();
    EXPECT_EQ(5, dispatcher.GetWait());
    // The retry carries its attempt number; nothing was accepted, the folder stays.
    const EngineString* attempt = client.GetRequestHeader("data_retry_count");
    ASSERT_NE(nullptr, attempt);
    EXPECT_STREQ("3", attempt->c_str());
    EXPECT_TRUE(Exists(folder));
}

TEST_F(SessionEventDispatcherTest, PastTheContinuousLimitAPostWaitsThePauseAndCountsAgain)
{
    config.continuousRequestLimit = 2;
    config.continuousRequestPause = 60;
    StoreBlock(3, uint32_t(time(nullptr)));
    ASSERT_TRUE(dispatcher.SetConfig(&config));
    Pump();
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), Headers("continuous_request"));
    EXPECT_EQ(60, dispatcher.GetWait());
    g_Now = 60.0;
    dispatcher.Update();
    Pump();
    EXPECT_EQ((std::vector<std::string>{"1", "2", "1"}), Headers("continuous_request"));
    EXPECT_TRUE(dispatcher.IsIdle());
}

TEST_F(SessionEventDispatcherTest, AnAnswerThatComesWhileStoppedSettlesTheBlockForTheRestart)
{
    // A service session that ends while a post is out, then a new one: the answer
    // must not leave the block in hand for good, or nothing is sent again.
    config.eventsPerPost = 1;
    const std::string folder = StoreBlock(2, uint32_t(time(nullptr)));
    g_HoldAnswers = true;
    ASSERT_TRUE(dispatcher.SetConfig(&config));
    ASSERT_TRUE(scheduler.RunOne());
    while (server.GetHeldCount() == 0)
        std::this_thread::yield();
    ASSERT_TRUE(dispatcher.Stop());
    g_HoldAnswers = false;
    server.Release();
    while (!client.GetRequest()->IsDone())
    {
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        std::this_thread::yield();
    }
    Pump();
    EXPECT_TRUE(dispatcher.IsIdle());

    ASSERT_TRUE(dispatcher.SetConfig(&config));
    Pump();
    const std::vector<LoopbackHttpServer::Request> requests = server.GetRequests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("{\"common\":{\"session\":1}}\n{\"n\":0}\n", requests[0].body);
    // The accepted event left the block; the second goes out after the restart.
    EXPECT_EQ("{\"common\":{\"session\":1}}\n{\"n\":1}\n", requests[1].body);
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(dispatcher.IsIdle());
}

TEST_F(SessionEventDispatcherTest, AGroupThreeBlockPostsEachEventAloneToTheUrlOfItsKey)
{
    config.eventsPerPost = 0;
    const std::string folder = StoreBlock(2, uint32_t(time(nullptr)), "3|" + std::string(server.Url("/v1/custom").c_str()));
    ASSERT_TRUE(dispatcher.SetConfig(&config));
    Pump();
    const std::vector<LoopbackHttpServer::Request> requests = server.GetRequests();
    ASSERT_EQ(2u, requests.size());
    for (size_t i = 0; i < requests.size(); ++i)
    {
        EXPECT_EQ("/v1/custom", requests[i].path);
        // The event's own text: no header line, no batch around it.
        EXPECT_EQ("{\"n\":" + std::to_string(i) + "}", requests[i].body);
        EXPECT_EQ("1", requests[i].Header("event_count"));
    }
    EXPECT_FALSE(Exists(folder));
}

TEST_F(SessionEventDispatcherTest, TheFolderOfTheBlockStillBeingFilledStopsTheArchiveScan)
{
    const std::string folder = StoreBlock(1, uint32_t(time(nullptr)));
    SessionEventBlock filling;
    filling.folderName = folder.substr(root.size() + 1).c_str();
    dispatcher.OnBlockStarted(filling);
    ASSERT_TRUE(dispatcher.SetConfig(&config));
    Pump();
    EXPECT_TRUE(server.GetRequests().empty());
    EXPECT_TRUE(Exists(folder));
    EXPECT_TRUE(dispatcher.IsIdle());
}

// A stored folder that cannot be deleted (here: one already sent, carrying the dispatched
// flag) is remembered with its count in CloudService memory, none of it from the general
// heap, and tried again at the next scan.
TEST_F(SessionEventDispatcherTest, AFolderThatCannotBeDeletedIsRememberedInCloudServiceMemoryAndTriedAgain)
{
    const std::string folder = StoreBlock(1, uint32_t(time(nullptr)));
    SessionEventBlock sent;
    sent.archiveRoot = root.c_str();
    sent.SetDispatched(folder.substr(root.size() + 1).c_str());
    {
        UndeletableFolder kept(folder);
        ASSERT_TRUE(dispatcher.SetConfig(&config));
        const LabelTally tally = CountLabelAllocations(kMemCloudService, [&] { ASSERT_TRUE(scheduler.RunOne()); });
        EXPECT_GE(tally.underLabel, 1u);
        EXPECT_EQ(tally.general, 0u);
        EXPECT_TRUE(Exists(folder));
        EXPECT_TRUE(dispatcher.IsIdle());
    }
    dispatcher.RequestArchived();
    Pump();
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(server.GetRequests().empty());
}

// A group-3 block whose folder cannot be deleted once it was sent has no delete-failed
// report, so no answer comes back to go on from: the stored blocks still go out at once.
TEST_F(SessionEventDispatcherTest, AfterAGroupThreeBlockWhoseFolderStaysTheStoredBlocksGoOut)
{
    const uint32_t now = uint32_t(time(nullptr));
    const std::string stored = StoreBlock(1, now);
    // A block the queue closed and saved, handed over while the dispatcher is idle.
    SessionEventBlock closed;
    closed.archiveRoot = root.c_str();
    closed.groupKey = ("3|" + std::string(server.Url("/v1/custom").c_str())).c_str();
    closed.idSeconds = now;
    closed.blockId = MakeBlockId(now, 8);
    closed.headerText = R"({"session":2})";
    closed.flags[SessionEventBlock::kHeaderDirty] = true;
    EventRecord* record = EventRecord::Create("{\"custom\":1}", 0);
    closed.AddEvent(record);
    record->Release();
    ASSERT_TRUE(closed.Save());
    const std::string closedFolder = root + "/" + closed.folderName.c_str();
    UndeletableFolder kept(closedFolder);

    ASSERT_TRUE(dispatcher.SetConfig(&config));
    dispatcher.OnBlockReady(closed);
    Pump();
    const std::vector<LoopbackHttpServer::Request> requests = server.GetRequests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("/v1/custom", requests[0].path);
    EXPECT_EQ("/v1/events", requests[1].path);
    EXPECT_FALSE(Exists(stored));
    EXPECT_TRUE(Exists(closedFolder));
    EXPECT_TRUE(dispatcher.IsIdle());
}
