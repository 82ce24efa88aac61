// A service's back end in a home folder of the test's own: its folders, files,
// configuration downloads against the loopback server, and the manager that owns it.
#include "Modules/web/cloud/CloudWebServicesManager.h"
#include "Modules/web/cloud/SessionEventBlock.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class RecordingServiceListener : public CloudServiceListener
{
public:
    void OnConfigDownloaded(const EngineString& fileName, const EngineString& etag, bool changed, int32_t code) override
    {
        downloads.push_back(std::string(fileName.c_str()) + " etag=" + etag.c_str() + " changed=" + (changed ? "1" : "0") +
                            " code=" + std::to_string(code));
    }
    void OnFileRead(const EngineString& fileName, const EngineString& contents, bool success) override
    {
        reads.push_back(std::string(fileName.c_str()) + "=" + contents.c_str() + (success ? "" : " failed"));
        ++readCount;
    }
    std::atomic<int> readCount{0};
    std::vector<std::string> downloads;
    std::vector<std::string> reads;
};

// A manager made as the start-up reads it, destroyed with its scope.
struct ScopedManager
{
    ScopedManager()
    {
        EnsureTestTypes();
        if (FindTypeByClassID(CloudWebServicesManager::kClassID) == nullptr)
        {
            RegisterCloudWebServicesManagerType();
            GetTypeRegistry()->InitializeAllTypes();
            GetManagerContext().InitializeTypes();
        }
        manager = static_cast<CloudWebServicesManager*>(Object::Produce(&CloudWebServicesManager::s_TypeRecord,
            &CloudWebServicesManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    }
    ~ScopedManager() { DestroyObjectImmediate(manager); }
    CloudWebServicesManager* operator->() { return manager; }
    CloudWebServicesManager* manager;
};

class CloudServiceHandlerTest : public WebRequestTest
{
protected:
    void SetUp() override
    {
        WebRequestTest::SetUp();
        // One home for the whole binary: the platform keeps the first config folder
        // it finds.
        static std::string s_Home;
        if (s_Home.empty())
        {
            char folder[] = "/tmp/quarn-cloud-home-XXXXXX";
            s_Home = mkdtemp(folder);
        }
        home = s_Home;
        const char* saved = getenv("HOME");
        savedHome = saved != nullptr ? saved : "";
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("HOME", savedHome.c_str(), 1);
        EXPECT_EQ(0, system(("rm -rf '" + home + "/.config/quarn3d/Quarn'").c_str()));
        WebRequestTest::TearDown();
    }
    static LoopbackHttpServer::Response Route(const LoopbackHttpServer::Request& request)
    {
        LoopbackHttpServer::Response response;
        if (request.path == "/error")
        {
            response.status = 500;
            response.body = "<html>down</html>";
            return response;
        }
        // Kept until the test lets the server answer.
        response.holdUntilReleased = request.path == "/held";
        response.headers.emplace_back("ETag", "\"v7\"");
        response.body = "{\"" + request.method + "\":\"" + request.path + "\"}";
        return response;
    }
    // Frames until the handler has no configuration download left.
    void RunUntilNoRequests(CloudServiceHandler& handler)
    {
        while (handler.GetPendingConfigRequestCount() != 0)
        {
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            handler.Update();
            std::this_thread::yield();
        }
    }
    CloudRequestHeaders Headers(std::initializer_list<std::pair<const char*, const char*>> pairs)
    {
        CloudRequestHeaders headers(kMemDynamicArray);
        for (const auto& pair : pairs)
            headers.push_back({EngineString(pair.first), EngineString(pair.second)});
        return headers;
    }
    std::string home;
    std::string savedHome;
    LoopbackHttpServer server{Route};
};
} // namespace

TEST_F(CloudServiceHandlerTest, FoldersFilesAndASecondStart)
{
    CloudServiceHandler* handler = nullptr;
    {
    ScopedManager manager;
    handler = manager->GetOrCreateServiceHandler(kCloudServiceAnalytics);
    ASSERT_NE(nullptr, handler);
    EXPECT_EQ(handler, manager->GetOrCreateServiceHandler(kCloudServiceAnalytics));
    EXPECT_EQ(nullptr, manager->GetOrCreateServiceHandler(kCloudServiceUnknownType));
    EXPECT_EQ(nullptr, manager->GetOrCreateServiceHandler(kCloudServiceTypeCount));
    EXPECT_EQ(1u, manager->GetHandlerCount());
    EXPECT_FALSE(handler->WriteFile(EngineString("values"), EngineString("x")));

    ASSERT_TRUE(handler->Start(EngineString("app-1"), 0));
    const std::string service = home + "/.config/quarn3d/Quarn/app-1/Analytics";
    EXPECT_STREQ(service.c_str(), handler->GetServiceFolder().c_str());
    EXPECT_TRUE(Exists(service + "/ArchivedEvents"));
    EXPECT_EQ(1u, manager->GetUpdateListSize());
    EXPECT_FALSE(handler->Start(EngineString("app-2"), 0));
    EXPECT_STREQ(service.c_str(), handler->GetServiceFolder().c_str());

    EXPECT_TRUE(handler->WriteFile(EngineString("values"), EngineString("{\"a\":1}")));
    EngineString read(kMemString);
    EXPECT_TRUE(handler->ReadFile(EngineString("values"), read));
    EXPECT_STREQ("{\"a\":1}", read.c_str());
    EXPECT_TRUE(handler->WriteFile(EngineString("empty"), "", 0));
    EXPECT_FALSE(handler->ReadFile(EngineString("empty"), read));

    RecordingServiceListener listener;
    handler->SetListener(&listener);
    EXPECT_TRUE(handler->ReadFileAsync(EngineString("values")));
    while (listener.readCount.load() == 0)
        std::this_thread::yield();
    ASSERT_TRUE(handler->Stop());
    EXPECT_EQ(std::vector<std::string>{"values={\"a\":1}"}, listener.reads);
    EXPECT_EQ(0u, manager->GetUpdateListSize());

    // Flags 3: the whole service folder goes before the archive folder is made again.
    ASSERT_TRUE(handler->Start(EngineString("app-1"), 3));
    EXPECT_FALSE(Exists(service + "/values"));
    EXPECT_TRUE(Exists(service + "/ArchivedEvents"));
    // Kept beyond the manager: only its reference goes with it.
    handler->AddRef();
    }
    EXPECT_EQ(1, handler->GetReferenceCount());
    EXPECT_TRUE(handler->IsStarted());
    EXPECT_EQ(nullptr, GetCloudWebServicesManagerOrNull());
    handler->Release();
}

TEST_F(CloudServiceHandlerTest, ConfigDownloadsRunOneAfterAnotherAndOnlyACompleteSuccessReplacesTheFile)
{
    ScopedManager manager;
    CloudServiceHandler& handler = *manager->GetOrCreateServiceHandler(kCloudServiceAnalytics);
    RecordingServiceListener listener;
    handler.SetListener(&listener);
    ASSERT_TRUE(handler.Start(EngineString("app"), 0));
    const std::string config = std::string(handler.GetServiceFolder().c_str()) + "/config";

    ASSERT_TRUE(handler.QueueConfigRequest(EngineString("config"), EngineString(server.Url("/first").c_str()),
        Headers({{"If-None-Match", "\"v7\""}}), EngineString("{\"common\":{}}")));
    ASSERT_TRUE(handler.QueueConfigRequest(EngineString("config"), EngineString(server.Url("/error").c_str()), Headers({}), EngineString()));
    EXPECT_EQ(2u, handler.GetPendingConfigRequestCount());
    RunUntilNoRequests(handler);
    EXPECT_EQ((std::vector<std::string>{"config etag=\"v7\" changed=0 code=200", "config etag= changed=1 code=500"}), listener.downloads);
    // The error page did not replace the configuration of the first answer.
    EXPECT_EQ("{\"POST\":\"/first\"}", ReadFile(config));
    EXPECT_FALSE(Exists(config + ".part"));
    EXPECT_EQ(2u, server.GetRequests().size());

    // A download that cannot start is reported at once and does not hold the next.
    listener.downloads.clear();
    GetWebRequestManager().Shutdown();
    ASSERT_TRUE(handler.QueueConfigRequest(EngineString("config"), EngineString(server.Url("/x").c_str()), Headers({}), EngineString()));
    GetWebRequestManager().Initialize();
    ASSERT_TRUE(handler.QueueConfigRequest(EngineString("config"), EngineString(server.Url("/second").c_str()), Headers({}), EngineString()));
    RunUntilNoRequests(handler);
    EXPECT_EQ((std::vector<std::string>{"config etag= changed=1 code=0", "config etag=\"v7\" changed=1 code=200"}), listener.downloads);
    EXPECT_EQ("{\"GET\":\"/second\"}", ReadFile(config));
    handler.Stop();
}

TEST_F(CloudServiceHandlerTest, TheStageDropsStoppedAndEditorHandlers)
{
    ScopedManager manager;
    CloudServiceHandler& analytics = *manager->GetOrCreateServiceHandler(kCloudServiceAnalytics);
    CloudServiceHandler& editor = *manager->GetOrCreateServiceHandler(kCloudServiceEditor);
    ASSERT_TRUE(analytics.Start(EngineString("app"), 0));
    ASSERT_TRUE(editor.Start(EngineString("app"), 0));
    EXPECT_STREQ((home + "/.config/quarn3d/Quarn/app/Editor").c_str(), editor.GetServiceFolder().c_str());
    EXPECT_EQ(2u, manager->GetUpdateListSize());
    // Made, the manager put its stage into the frame.
    ASSERT_EQ(CloudWebServicesUpdate, PlayerLoopTable[10]);
    PlayerLoopTable[10]();
    EXPECT_EQ(1u, manager->GetUpdateListSize());
    analytics.Stop();
    EXPECT_EQ(0u, manager->GetUpdateListSize());
    editor.Stop();
}

TEST_F(CloudServiceHandlerTest, OneHandlerATypeOutlivesTheManagerWhileTheClientHoldsIt)
{
    CloudServiceHandler* held = nullptr;
    {
        ScopedManager manager;
        CloudServiceHandler* analytics = manager->GetOrCreateServiceHandler(kCloudServiceAnalytics);
        ASSERT_NE(nullptr, analytics);
        EXPECT_EQ(analytics, manager->GetOrCreateServiceHandler(kCloudServiceAnalytics));
        EXPECT_EQ(nullptr, manager->GetOrCreateServiceHandler(kCloudServiceUnknownType));
        EXPECT_EQ(nullptr, manager->GetOrCreateServiceHandler(kCloudServiceTypeCount));
        EXPECT_EQ(1u, manager->GetHandlerCount());
        EXPECT_EQ(1, analytics->GetReferenceCount());
        // The connect client's reference.
        analytics->AddRef();
        ASSERT_TRUE(analytics->Start(EngineString("app"), 0));
        held = analytics;
    }
    // The manager let go of its reference only: the handler still runs.
    EXPECT_EQ(1, held->GetReferenceCount());
    EXPECT_TRUE(held->IsStarted());
    EXPECT_EQ(nullptr, GetCloudWebServicesManagerOrNull());
    // The last release stops and frees it without reaching for the gone manager.
    held->Release();
}

// The manager's handler map, its update list and the copy of the map its destruction
// walks take their nodes from CloudService memory, none from the general heap.
TEST_F(CloudServiceHandlerTest, TheManagersMapListAndCopyAreCloudServiceMemory)
{
    std::optional<ScopedManager> manager(std::in_place);
    CloudServiceHandler* analytics = nullptr;
    struct Case
    {
        const char* name;
        std::function<void()> work;
    };
    const Case cases[] = {
        {"handler map", [&] { analytics = (*manager)->GetOrCreateServiceHandler(kCloudServiceAnalytics); }},
        {"update list", [&] { (*manager)->AddToUpdateList(analytics); }},
        {"copy of the map", [&] { manager.reset(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LabelTally tally = CountLabelAllocations(kMemCloudService, c.work);
        EXPECT_GE(tally.underLabel, 1u);
        EXPECT_EQ(tally.general, 0u);
    }
}

namespace
{
// A started analytics handler of its own (no manager) with blocks stored in its archive
// folder as an earlier run leaves them.
class CloudServiceConfigChangeTest : public CloudServiceHandlerTest
{
protected:
    void SetUp() override
    {
        CloudServiceHandlerTest::SetUp();
        handler = CloudServiceHandler::Create(kCloudServiceAnalytics);
        ASSERT_TRUE(handler->Start(EngineString("app"), CloudServiceHandler::kDeleteServiceFolder));
    }
    void TearDown() override
    {
        handler->Release();
        CloudServiceHandlerTest::TearDown();
    }
    std::string StoreBlock(size_t n, uint16_t counter)
    {
        const uint32_t seconds = uint32_t(time(nullptr));
        SessionEventBlock block;
        block.archiveRoot = handler->GetArchiveFolder();
        block.idSeconds = seconds;
        block.blockId = MakeBlockId(seconds, counter);
        block.headerText = R"({"session":1})";
        block.flags[SessionEventBlock::kHeaderDirty] = true;
        for (size_t i = 0; i < n; ++i)
        {
            EventRecord* record = EventRecord::Create(("{\"n\":" + std::to_string(i) + "}").c_str(), 0);
            block.AddEvent(record);
            record->Release();
        }
        EXPECT_TRUE(block.Save());
        return std::string(handler->GetArchiveFolder().c_str()) + "/" + block.folderName.c_str();
    }
    // Until every event of the folder was accepted (the transfers finish on their own
    // threads and the main thread's jobs).
    static void WaitUntilSent(const std::string& folder)
    {
        while (Exists(folder))
        {
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::yield();
        }
    }
    // Until the jobs scheduled so far have run: the worker runs them one at a time.
    void WaitForTheWorker()
    {
        std::atomic<bool> reached{false};
        ASSERT_TRUE(handler->ScheduleJob([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &reached));
        while (!reached.load())
        {
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::yield();
        }
    }
    CloudServiceConfig Config(size_t eventsPerPost, const char* path)
    {
        CloudServiceConfig config;
        config.defaultGroup = 2;
        config.eventsPerPost = int32_t(eventsPerPost);
        config.continuousRequestLimit = 0;
        config.commonUrl = server.Url(path).c_str();
        config.eventsUrl = server.Url("/objects").c_str();
        config.retryDelays.push_back(5);
        return config;
    }

    CloudServiceHandler* handler = nullptr;
};
} // namespace

// A service's settings changed while its dispatcher posts on the service's worker: the
// change meets no job reading the settings, and the posts after it carry the new
// settings and request headers.
TEST_F(CloudServiceConfigChangeTest, ANewConfigWhileTheDispatcherPostsReachesItsLaterPosts)
{
    const std::string first = StoreBlock(3, 1);
    // Made beforehand: between the worker's reads and the change below the main thread
    // takes no lock the worker took, so nothing but the handler itself orders the two.
    const CloudServiceConfig firstConfig = Config(1, "/first");
    const CloudServiceConfig secondConfig = Config(0, "/second");
    CloudRequestHeaders none(kMemDynamicArray);
    CloudRequestHeaders debug(kMemDynamicArray);
    debug.push_back({EngineString("debug_device"), EngineString("true")});

    // The worker is held while the dispatcher's first job (it takes the stored block
    // and posts its first window) and a marker after it are queued.
    std::atomic<bool> open{false};
    ASSERT_TRUE(handler->ScheduleJob(
        [](void* gate) {
            while (!static_cast<std::atomic<bool>*>(gate)->load(std::memory_order_acquire))
                std::this_thread::yield();
        },
        &open));
    ASSERT_TRUE(handler->SetConfig(firstConfig, none));
    // Relaxed on both sides: the test learns that the first job has read the settings,
    // and ThreadSanitizer gets no order from it, so a change that meets those reads is
    // reported.
    std::atomic<bool> passed{false};
    ASSERT_TRUE(handler->ScheduleJob([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true, std::memory_order_relaxed); }, &passed));
    open.store(true, std::memory_order_release);
    while (!passed.load(std::memory_order_relaxed))
        std::this_thread::yield();
    ASSERT_TRUE(handler->SetConfig(secondConfig, debug));
    WaitUntilSent(first);
    WaitForTheWorker();

    const size_t before = server.GetRequests().size();
    ASSERT_GE(before, 1u);
    const std::string second = StoreBlock(2, 2);
    handler->GetDispatcher().RequestArchived();
    WaitUntilSent(second);
    const std::vector<LoopbackHttpServer::Request> requests = server.GetRequests();
    ASSERT_EQ(before + 1, requests.size()) << "no limit per post: the block goes in one";
    const LoopbackHttpServer::Request& last = requests.back();
    EXPECT_EQ("/second", last.path);
    EXPECT_EQ("2", last.Header("event_count"));
    EXPECT_EQ("true", last.Header("debug_device"));
    EXPECT_EQ("{\"common\":{\"session\":1}}\n{\"n\":0}\n{\"n\":1}\n", last.body);
    // The first window went out with the first settings; the rest with either.
    EXPECT_EQ("/first", requests[0].path);
    EXPECT_EQ("1", requests[0].Header("event_count"));
    size_t events = 0;
    for (size_t i = 0; i < before; ++i)
        events += size_t(std::stoul(requests[i].Header("event_count")));
    EXPECT_EQ(3u, events);
    ASSERT_TRUE(handler->Stop());
}

namespace
{
// Comes back on the worker until the dispatcher has no block in hand, then tells the
// test through a relaxed flag: the test learns that the jobs before it let the block
// go, and ThreadSanitizer gets no order from it.
struct BlockLetGoMarker
{
    static void Job(void* data)
    {
        BlockLetGoMarker& marker = *static_cast<BlockLetGoMarker*>(data);
        if (!marker.handler->GetDispatcher().IsIdle())
            marker.handler->ScheduleJob(Job, data);
        else
            marker.reached.store(true, std::memory_order_relaxed);
    }
    CloudServiceHandler* handler;
    std::atomic<bool> reached{false};
};
} // namespace

// A post answered after the dispatcher stopped: its job lets the block go on the worker
// (what is left stays on disk), the service is started again on the main thread, and
// the restart sends the rest from the archive.
TEST_F(CloudServiceConfigChangeTest, AStartAfterTheStoppedDispatchersJobLetItsBlockGoSendsTheRest)
{
    const std::string folder = StoreBlock(2, 1);
    const CloudServiceConfig heldConfig = Config(1, "/held");
    const CloudServiceConfig restartConfig = Config(1, "/second");
    CloudRequestHeaders none(kMemDynamicArray);
    ASSERT_TRUE(handler->SetConfig(heldConfig, none));
    while (server.GetHeldCount() == 0)
        std::this_thread::yield();
    ASSERT_TRUE(handler->StopDispatcher());
    BlockLetGoMarker marker{handler};
    ASSERT_TRUE(handler->ScheduleJob(BlockLetGoMarker::Job, &marker));
    server.Release();
    while (!marker.reached.load(std::memory_order_relaxed))
        std::this_thread::yield();

    ASSERT_TRUE(handler->SetConfig(restartConfig, none));
    WaitUntilSent(folder);
    const std::vector<LoopbackHttpServer::Request> requests = server.GetRequests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("/held", requests[0].path);
    EXPECT_EQ("{\"common\":{\"session\":1}}\n{\"n\":0}\n", requests[0].body);
    EXPECT_EQ("/second", requests[1].path);
    EXPECT_EQ("{\"common\":{\"session\":1}}\n{\"n\":1}\n", requests[1].body);
    ASSERT_TRUE(handler->Stop());
}
