// The asset bundle download handler against the loopback server: a bundle the
// engine's own writer made arrives fed chunk by chunk into a bundle load; empty and
// corrupt answers fail with their messages; a cached version skips the transfer.
#include "Modules/web/DownloadHandlerAssetBundle.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/core/TypeConversions.h"
#include "Runtime/serialization/caching/CachingManager.h"
#include "Runtime/files/ApplicationFolders.h"
#include "platform/linux/files/UserFolders.h"
#include "tools/quarn-fixture/BundleFixtures.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
void ProvideNames(EngineString& company, EngineString& product)
{
    company = "Quarn";
    product = "WebBundles";
}

class BundleDownloadTest : public WebRequestTest
{
protected:
    void SetUp() override
    {
        WebRequestTest::SetUp();
        EnsureTestTypes(); // AssetBundle and TextAsset among the registered types
        static bool s_ConversionsRegistered = false;
        if (!s_ConversionsRegistered)
            RegisterAllTypeConversions();
        s_ConversionsRegistered = true;
        if (GetAsyncReadManager() == nullptr)
        {
            CreateAsyncReadManager();
            m_OwnsReadManager = true;
        }
        if (GetStoredObjectManagerPtr() == nullptr)
        {
            CreateStoredObjectManager();
            m_OwnsManager = true;
        }
        char folder[] = "/tmp/quarn-web-bundles-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_Root = folder;
        const char* previous = getenv("XDG_CACHE_HOME");
        m_HadCacheHome = previous != nullptr;
        if (m_HadCacheHome)
            m_PreviousCacheHome = previous;
        setenv("XDG_CACHE_HOME", m_Root.c_str(), 1);
        ResetUserFolderCaches();
        SetCompanyProductNamesProvider(ProvideNames);
        mkdir((m_Root + "/quarn3d").c_str(), 0755);
        GetCachingManager().Reset();

        FixtureBundleDescription description;
        description.name = "downloaded";
        description.node = "CAB-downloaded";
        description.textAssets = true;
        description.assets = {{"assets/greeting.txt", 42}};
        const std::string path = m_Root + "/downloaded.bundle";
        ASSERT_TRUE(WriteFixtureBundle(description, path, &m_CRC));
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        for (int c; (c = fgetc(file)) != EOF;)
            s_Bundle.push_back(char(c));
        fclose(file);
    }
    void TearDown() override
    {
        UnloadAllAssetBundles(true);
        GetCachingManager().Clear();
        SetCompanyProductNamesProvider(nullptr);
        if (m_HadCacheHome)
            setenv("XDG_CACHE_HOME", m_PreviousCacheHome.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        ResetUserFolderCaches();
        std::system(("rm -rf " + m_Root).c_str());
        s_Bundle.clear();
        if (m_OwnsManager)
            DestroyStoredObjectManager();
        if (m_OwnsReadManager)
            DestroyAsyncReadManager();
        WebRequestTest::TearDown();
    }

    static LoopbackHttpServer::Response Route(const LoopbackHttpServer::Request& request)
    {
        LoopbackHttpServer::Response response;
        if (request.path == "/bundle")
        {
            response.body = s_Bundle;
            response.chunkSize = 4096; // arrives in several pieces
        }
        else if (request.path == "/corrupt")
            response.body = std::string(20000, 'x');
        return response; // "/empty": a 200 without body
    }

    // Sends the request with the handler; its result code.
    uint32_t Download(const std::string& path, DownloadHandler* handler)
    {
        QuarnWebRequest* request = MakeRequest(server.Url(path), false);
        request->SetDownloadHandler(handler);
        const char* exception = nullptr;
        WebRequestAsyncOperation* operation = request->BeginWebRequest(&exception);
        EXPECT_EQ(nullptr, exception);
        WaitUntilDone(*request);
        const uint32_t result = request->GetError();
        operation->Release();
        request->Release();
        ++m_Requests;
        return result;
    }

    static std::string s_Bundle;
    std::string m_Root;
    uint32_t m_CRC = 0;
    int m_Requests = 0;
    bool m_OwnsManager = false;
    bool m_OwnsReadManager = false;
    bool m_HadCacheHome = false;
    std::string m_PreviousCacheHome;
    LoopbackHttpServer server{Route};
};
std::string BundleDownloadTest::s_Bundle;

const Hash128 kVersion{0x0102030405060708ull, 0x1112131415161718ull};
} // namespace

TEST_F(BundleDownloadTest, ABundleArrivesPieceByPieceAndIsHandedOutOnce)
{
    struct Case
    {
        const char* what;
        uint32_t crc; // 1: the bundle's own
        bool loads;
    };
    const Case cases[] = {{"no check", 0, true}, {"its CRC", 1, true}, {"another CRC", 0x1234u, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const uint32_t crc = c.crc == 1 ? m_CRC : c.crc;
        DownloadHandlerAssetBundle* handler = DownloadHandlerAssetBundle::Create(nullptr, server.Url("/bundle").c_str(), crc);
        EXPECT_EQ(nullptr, handler->GetAssetBundle());
        EXPECT_EQ(0u, Download("/bundle", handler));
        const std::vector<std::string> transferLog = TakeLog();
        EXPECT_TRUE(handler->IsDone());
        EXPECT_EQ(0u, handler->GetDataSize()); // the input has ended
        EXPECT_EQ(s_Bundle.size(), handler->GetReceivedBytes());
        AssetBundle* bundle = handler->GetAssetBundle();
        const std::vector<std::string> log = TakeLog();
        if (!c.loads)
        {
            // The data does not match: the end of the input fails with the load's
            // message, and nothing is handed out.
            EXPECT_EQ(nullptr, bundle);
            EXPECT_EQ(DownloadHandlerAssetBundle::kFailed, handler->GetState());
            ASSERT_EQ(1u, transferLog.size());
            EXPECT_EQ(0u, transferLog[0].rfind("Error while downloading Asset Bundle: CRC Mismatch. Provided 1234, calculated ", 0))
                << transferLog[0];
            EXPECT_TRUE(log.empty());
            handler->Release();
            continue;
        }
        ASSERT_NE(nullptr, bundle);
        EXPECT_TRUE(transferLog.empty());
        EXPECT_TRUE(log.empty()) << (log.empty() ? "" : log[0]);
        EXPECT_EQ(DownloadHandlerAssetBundle::kBundleTaken, handler->GetState());
        EXPECT_EQ(1.0f, handler->GetProgress());
        EXPECT_EQ(bundle, handler->GetAssetBundle());
        handler->Release();
        UnloadAllAssetBundles(true);
    }
}

TEST_F(BundleDownloadTest, EmptyAndCorruptAnswersFailWithTheirMessages)
{
    DownloadHandlerAssetBundle* empty = DownloadHandlerAssetBundle::Create(nullptr, server.Url("/empty").c_str(), 0);
    EXPECT_EQ(19u, Download("/empty", empty));
    EXPECT_EQ(std::vector<std::string>{"Asset Bundle download is complete, but no data have been received\n"}, TakeLog());
    EXPECT_TRUE(empty->IsDone());
    EXPECT_EQ(1.0f, empty->GetProgress());
    EXPECT_EQ(nullptr, empty->GetAssetBundle());
    empty->Release();

    DownloadHandlerAssetBundle* corrupt = DownloadHandlerAssetBundle::Create(nullptr, server.Url("/corrupt").c_str(), 0);
    Download("/corrupt", corrupt);
    const std::vector<std::string> log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(0u, log[0].rfind("Error while downloading Asset Bundle: ", 0)) << log[0];
    EXPECT_TRUE(corrupt->IsDone());
    EXPECT_EQ(1.0f, corrupt->GetProgress());
    EXPECT_EQ(nullptr, corrupt->GetAssetBundle());
    corrupt->Release();
}

namespace
{
std::vector<std::pair<std::string, int32_t>> g_BundleLogModes;

void RecordBundleLogMode(const EngineString& message, int32_t, const char*, int32_t, int32_t mode, int32_t, int32_t, void*)
{
    g_BundleLogModes.emplace_back(message.c_str(), mode);
}
} // namespace

// The handler's errors are logged without a stack trace (the transfer and the script
// that asked are not where they went wrong), and a cached download's messages name
// the bundle by its URL, as the uncached ones do.
TEST_F(BundleDownloadTest, ErrorsComeWithoutAStackTraceAndNameTheBundlesURL)
{
    const std::string url = server.Url("/bundle");
    SetLogMessageHandler(RecordBundleLogMode);
    g_BundleLogModes.clear();
    DownloadHandlerAssetBundle* empty = DownloadHandlerAssetBundle::Create(nullptr, server.Url("/empty").c_str(), 0);
    Download("/empty", empty);
    empty->Release();
    DownloadHandlerAssetBundle* cached = DownloadHandlerAssetBundle::CreateCached(nullptr, url.c_str(), "", kVersion, 1234);
    Download("/bundle", cached);
    cached->Release();
    RemoveLogMessageHandler(RecordBundleLogMode);
    TakeLog();
    ASSERT_EQ(2u, g_BundleLogModes.size());
    EXPECT_EQ("Asset Bundle download is complete, but no data have been received\n", g_BundleLogModes[0].first);
    EXPECT_EQ(0u, g_BundleLogModes[1].first.rfind("Error while downloading Asset Bundle: CRC Mismatch. Provided 4d2, calculated ", 0))
        << g_BundleLogModes[1].first;
    EXPECT_NE(std::string::npos, g_BundleLogModes[1].first.find("Will not load AssetBundle '" + url + "'")) << g_BundleLogModes[1].first;
    for (const auto& [message, mode] : g_BundleLogModes)
        EXPECT_EQ(0x40001, mode) << message;
}

// Both download operations are made under the Default label; only the handler itself
// is web-request memory.
TEST_F(BundleDownloadTest, TheLoadOperationsAreDefaultMemory)
{
    const std::string url = server.Url("/bundle");
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    for (bool cached : {false, true})
    {
        SCOPED_TRACE(cached ? "cached" : "plain");
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        DownloadHandlerAssetBundle* handler = cached ? DownloadHandlerAssetBundle::CreateCached(nullptr, url.c_str(), "labelled", kVersion, 0)
                                                     : DownloadHandlerAssetBundle::Create(nullptr, url.c_str(), 0);
        memory.SetLabelCounting(false);
        EXPECT_EQ(1u, memory.GetLabelAllocationCount(kMemWebRequest));
        EXPECT_GE(memory.GetLabelAllocationCount(kMemDefault), 1u);
        handler->Release();
    }
}

TEST_F(BundleDownloadTest, ACachedVersionSkipsTheTransfer)
{
    const std::string url = server.Url("/bundle");
    DownloadHandlerAssetBundle* first = DownloadHandlerAssetBundle::CreateCached(nullptr, url.c_str(), "downloaded", kVersion, 0);
    EXPECT_EQ(0u, Download("/bundle", first));
    AssetBundle* bundle = first->GetAssetBundle();
    ASSERT_NE(nullptr, bundle);
    first->Release();
    UnloadAllAssetBundles(true);
    const size_t served = server.GetRequests().size();

    // The same name and version again: completed from the cache (result 1), no request.
    DownloadHandlerAssetBundle* second = DownloadHandlerAssetBundle::CreateCached(nullptr, url.c_str(), "downloaded", kVersion, 0);
    EXPECT_EQ(1u, Download("/bundle", second));
    EXPECT_EQ(served, server.GetRequests().size());
    EXPECT_TRUE(second->IsDone());
    EXPECT_NE(nullptr, second->GetAssetBundle());
    second->Release();

    // Another version is downloaded.
    DownloadHandlerAssetBundle* third =
        DownloadHandlerAssetBundle::CreateCached(nullptr, url.c_str(), "downloaded", Hash128(9, 9), 0);
    UnloadAllAssetBundles(true);
    EXPECT_EQ(0u, Download("/bundle", third));
    EXPECT_EQ(served + 1, server.GetRequests().size());
    EXPECT_NE(nullptr, third->GetAssetBundle());
    third->Release();
}
