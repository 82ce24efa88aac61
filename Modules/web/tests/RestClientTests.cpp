// The cloud back end's HTTP client against the loopback server, and its handlers: the
// private body copy, the forwarding download handler and its detaching.
#include "Modules/web/cloud/CloudWebHandlers.h"
#include "Modules/web/cloud/RestClient.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"

#include <atomic>
#include <string>
#include <thread>

namespace
{
// Accepts all it is given and counts the closing calls. The counters are atomic because a transfer
// may call in from another thread; body and announced are plain, so read them only once the
// transfer is over.
class CollectingSink : public RestDownloadSink
{
public:
    uint64_t ReceiveData(const void* bytes, uint64_t length) override
    {
        body.append(static_cast<const char*>(bytes), size_t(length));
        return length;
    }
    void ReceiveContentLength(uint64_t length) override { announced = length; }
    void CompleteContent() override { ++completions; }
    void OnAbort() override { ++aborts; }
    std::string body;
    uint64_t announced = 0;
    std::atomic<int> completions{0};
    std::atomic<int> aborts{0};
};

class RestClientTest : public WebRequestTest
{
protected:
    // Echoes the method, the body and two headers, so a test can tell from the answer alone what
    // the client sent. An absent header comes back as an empty value.
    static LoopbackHttpServer::Response Route(const LoopbackHttpServer::Request& request)
    {
        LoopbackHttpServer::Response response;
        response.headers.emplace_back("X-Seen-Type", request.Header("Content-Type"));
        response.headers.emplace_back("X-Seen-Custom", request.Header("X-Custom"));
        response.body = request.method + ":" + request.body;
        return response;
    }
    void Finish(WebRequestRestClient& client)
    {
        // A failed ASSERT leaves only this function, not the test that called it; it is here to
        // keep the next line from using a null request.
        ASSERT_NE(nullptr, client.GetRequest());
        WaitUntilDone(*client.GetRequest());
    }
    LoopbackHttpServer server{Route};
};
} // namespace

TEST_F(RestClientTest, PostsACopiedBodyWithItsHeadersAndReadsTheAnswer)
{
    WebRequestRestClient client;
    CollectingSink sink;
    client.SetUrl(server.Url("/v1/events").c_str());
    client.SetDownloadSink(&sink);
    client.SetRequestHeader("content-type", "text/plain");
    // GetContentType misses the lowercase name, so it goes by exact case. The header list does
    // not: setting "Content-Type" replaces the earlier entry, and the count stays 1.
    EXPECT_STREQ("", client.GetContentType().c_str());
    client.SetRequestHeader("Content-Type", "application/json");
    EXPECT_STREQ("application/json", client.GetContentType().c_str());
    EXPECT_EQ(1u, client.RequestHeaders().GetCount());
    client.SetRequestHeader("X-Custom", "1");
    client.SetRequestHeader("Bad Name", "x");
    std::string body = R"({"e":1})";
    client.SetUploadData(body.data(), body.size());
    EXPECT_EQ(0, client.GetResponseCode());
    // Post and Get return true when the request could not be started, so false is the good result.
    ASSERT_FALSE(client.Post());
    // The client copied the body: the caller may reuse its buffer at once.
    body.assign("xxxxxxx");
    Finish(client);
    EXPECT_TRUE(client.IsDone());
    EXPECT_EQ(200, client.GetResponseCode());
    EXPECT_EQ("POST:{\"e\":1}", sink.body);
    EXPECT_EQ(1, sink.completions.load());
    ASSERT_NE(nullptr, client.GetResponseHeader("x-seen-type"));
    EXPECT_STREQ("application/json", client.GetResponseHeader("X-Seen-Type")->c_str());
    EXPECT_STREQ("1", client.GetResponseHeader("X-Seen-Custom")->c_str());
    const size_t count = client.ResponseHeaders().GetCount();
    // Asking a second time must not add the same headers again.
    EXPECT_EQ(count, client.ResponseHeaders().GetCount());

    // Abort of a finished request only releases it; the code stays until the next one.
    client.Abort();
    // With the request released, IsDone is false as well: it speaks of a current request, not of
    // the last one.
    EXPECT_EQ(nullptr, client.GetRequest());
    EXPECT_FALSE(client.IsDone());
    EXPECT_EQ(0, sink.aborts.load());

    // A post without a body sends none; a GET after it.
    sink.body.clear();
    // Clears the body of the first post, which the client would otherwise still hold. The URL and
    // the sink stay set for both requests that follow.
    client.SetUploadData(nullptr, 0);
    ASSERT_FALSE(client.Post());
    Finish(client);
    EXPECT_EQ("POST:", sink.body);
    sink.body.clear();
    ASSERT_FALSE(client.Get());
    Finish(client);
    EXPECT_EQ("GET:", sink.body);
    client.Release();
}

TEST_F(RestClientTest, WithoutTheWebRequestSystemNothingStarts)
{
    // The loopback server is up, so a refusal to start can only come from the stopped manager.
    GetWebRequestManager().Shutdown();
    WebRequestRestClient client;
    client.SetUrl(server.Url("/").c_str());
    EXPECT_TRUE(client.Get());
    EXPECT_EQ(nullptr, client.GetRequest());
    EXPECT_FALSE(client.IsDone());
    // Puts the manager back for the fixture's cleanup and the tests that come after.
    GetWebRequestManager().Initialize();
}

// Reads 10 bytes in pieces of 4, 4 and 2, then 0 for the end; after 8 bytes the progress is 0.8.
// After Rewind the same data is handed out as one chunk, and once Advance has used it up the next
// call returns null and sets the length to 0.
TEST(CloudUploadHandlerReads, PiecesChunksAndProgress)
{
    CloudUploadHandler* handler = CloudUploadHandler::Create("0123456789", 10);
    char buffer[8];
    EXPECT_EQ(4u, handler->Read(buffer, 1, 4));
    EXPECT_EQ(4u, handler->Read(buffer, 1, 4));
    EXPECT_FLOAT_EQ(0.8f, handler->GetProgress());
    EXPECT_EQ(2u, handler->Read(buffer, 1, 4));
    EXPECT_EQ(0u, handler->Read(buffer, 1, 4));
    handler->Rewind();
    uint64_t length = 0;
    ASSERT_NE(nullptr, handler->GetNextChunk(length));
    EXPECT_EQ(10u, length);
    handler->Advance(10);
    EXPECT_EQ(nullptr, handler->GetNextChunk(length));
    EXPECT_EQ(0u, length);
    handler->Release();

    CloudUploadHandler* empty = CloudUploadHandler::Create(nullptr, 0);
    // With no data at all the first read fails, unlike the 0 that marks the end above, and the
    // progress counts as complete.
    EXPECT_EQ(UploadHandler::kReadFailed, empty->Read(buffer, 1, 4));
    EXPECT_FLOAT_EQ(1.0f, empty->GetProgress());
    empty->Release();
}

TEST(CloudDownloadHandlerForwarding, ProgressAndNothingAfterDetach)
{
    CollectingSink sink;
    CloudDownloadHandler* handler = CloudDownloadHandler::Create(&sink);
    // Before a length is known the progress is a fixed half; then 300 of 1200 bytes give 0.25.
    EXPECT_FLOAT_EQ(0.5f, handler->GetProgress());
    handler->ReceiveContentLength(1200);
    std::string piece(300, 'x');
    EXPECT_EQ(300u, handler->ReceiveData(piece.data(), piece.size()));
    EXPECT_FLOAT_EQ(0.25f, handler->GetProgress());
    // The bytes go straight to the sink, so there is no buffer to return, but their number is
    // still counted.
    EXPECT_EQ(nullptr, handler->GetData());
    EXPECT_EQ(300u, handler->GetDataSize());
    handler->Detach();
    // After Detach the handler takes nothing and passes nothing on, so the sink keeps its 300
    // bytes and sees neither the completion nor the abort.
    EXPECT_EQ(0u, handler->ReceiveData(piece.data(), piece.size()));
    handler->CompleteContent();
    handler->OnAbort();
    EXPECT_EQ(300u, sink.body.size());
    EXPECT_EQ(0, sink.completions.load());
    EXPECT_EQ(0, sink.aborts.load());
    handler->Release();
}

// A forwarding call already past the detached test holds detaching back until it has
// returned, so the owner may destroy the sink as soon as Detach returns.
TEST(CloudDownloadHandlerForwarding, DetachWaitsForACallInProgress)
{
    // Stays inside ReceiveData until the test lets it go, then notes whether Detach was still
    // waiting at that moment.
    struct BlockingSink : CollectingSink
    {
        uint64_t ReceiveData(const void* bytes, uint64_t length) override
        {
            inside = true;
            while (!release.load())
                std::this_thread::yield();
            returnedBeforeDetach = !detached.load();
            return CollectingSink::ReceiveData(bytes, length);
        }
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        std::atomic<bool> detached{false};
        // Needs no atomic: the transfer thread writes it, and the test reads it only after joining
        // that thread.
        bool returnedBeforeDetach = false;
    };
    BlockingSink sink;
    CloudDownloadHandler* handler = CloudDownloadHandler::Create(&sink);
    std::thread transfer([&] { handler->ReceiveData("abc", 3); });
    // Detach must start while the call is inside the sink; if it came first, the data would be
    // refused and inside would never be set.
    while (!sink.inside.load())
        std::this_thread::yield();
    std::atomic<bool> detaching{false};
    std::thread owner([&] {
        detaching = true;
        handler->Detach();
        sink.detached = true;
    });
    while (!detaching.load())
        std::this_thread::yield();
    // Give an unguarded Detach every chance to return while the call is inside.
    for (int i = 0; i < 10000 && !sink.detached.load(); ++i)
        std::this_thread::yield();
    EXPECT_FALSE(sink.detached.load());
    // Has to come before the joins: the transfer waits for this flag and Detach waits for the
    // transfer.
    sink.release = true;
    transfer.join();
    owner.join();
    EXPECT_TRUE(sink.returnedBeforeDetach);
    EXPECT_TRUE(sink.detached.load());
    handler->Release();
}
