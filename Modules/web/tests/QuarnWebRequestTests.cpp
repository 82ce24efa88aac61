/*
 * Checks the life of a web request object from creation to its final state, first through its own
 * calls and then through file URLs. Requests are driven the same way throughout: set up, Send,
 * wait until done, then compare error, state, response code and body. Send returning 0 means only
 * that the request was started; how it went shows after the wait. Objects are reference counted,
 * so a test releases what it created, and a handler attached to a request lives on through the
 * request's own reference. Small handler subclasses count callbacks or refuse data to reach paths
 * that a plain buffer would not.
 */
#include "Modules/web/FileTransport.h"
#include "Modules/web/WebError.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// Counts the aborts it sees; otherwise a buffer.
class CountingHandler : public DownloadHandlerBuffer
{
public:
    // beginCode is what OnBeginRequest will answer. With 0 the request runs as usual; the last
    // test passes 1 to have it finish from the handler alone.
    static CountingHandler* Create(uint32_t beginCode = 0)
    {
        CountingHandler* handler = new (NewWithLabel(sizeof(CountingHandler), kMemWebRequest, 16)) CountingHandler();
        handler->m_BeginCode = beginCode;
        return handler;
    }
    uint32_t OnBeginRequest() override
    {
        // The base class still gets the call, but its result is dropped in favour of the chosen
        // code.
        DownloadHandler::OnBeginRequest();
        return m_BeginCode;
    }
    void OnAbort() override { ++aborts; }
    // Counts first and then forwards, so the buffer still completes as it would without the
    // counter.
    void CompleteContent() override
    {
        ++completions;
        DownloadHandlerBuffer::CompleteContent();
    }
    int aborts = 0;
    int completions = 0;

private:
    uint32_t m_BeginCode = 0;
};
} // namespace

using QuarnWebRequestObject = WebRequestTest;

// Pins the values a request has before any setter is called. The limit of 32 and the true continue
// flag matter to later tests, which change them and look for the difference.
TEST_F(QuarnWebRequestObject, ANewRequestHasItsDefaults)
{
    QuarnWebRequest* request = QuarnWebRequest::Create();
    EXPECT_EQ(kWebRequestCreated, request->GetState());
    EXPECT_EQ(0, request->GetError());
    EXPECT_EQ(kHttpVerbGET, request->GetMethod());
    EXPECT_EQ(32, request->GetRedirectLimit());
    EXPECT_EQ(0, request->GetTimeout());
    EXPECT_FALSE(request->GetChunked());
    EXPECT_TRUE(request->GetUseHttpContinue());
    EXPECT_EQ(0, request->GetResponseCode());
    EXPECT_FLOAT_EQ(0.0f, request->GetDownloadProgress());
    EXPECT_FLOAT_EQ(0.0f, request->GetUploadProgress());
    // The manager counts a request from Create to its last Release. An exact 1 here relies on no
    // other request being alive when the test starts.
    EXPECT_EQ(1u, GetWebRequestManager().GetRequestCount());
    request->Release();
    EXPECT_EQ(0u, GetWebRequestManager().GetRequestCount());
}

TEST_F(QuarnWebRequestObject, AbortBeforeSendingEndsTheRequestWithoutRunningIt)
{
    QuarnWebRequest* request = QuarnWebRequest::Create();
    CountingHandler* handler = CountingHandler::Create();
    request->SetDownloadHandler(handler);
    request->Abort();
    request->Abort(); // the handler hears of it once
    EXPECT_EQ(1, handler->aborts);
    // The first Send after an abort reports the abort and moves the request to its error state. It
    // also uses up the one send a request has, so the next call gets kWebErrorAlreadySent instead.
    EXPECT_EQ(kWebErrorAborted, request->Send());
    EXPECT_EQ(kWebRequestNetworkError, request->GetState());
    EXPECT_EQ(kWebErrorAlreadySent, request->Send());
    request->Release();
    handler->Release();

    QuarnWebRequest* begun = QuarnWebRequest::Create();
    begun->Abort();
    // A marker, so that the check below proves the call wrote null and didn't just leave the
    // variable alone.
    const char* exception = "unset";
    EXPECT_EQ(nullptr, begun->BeginWebRequest(&exception));
    EXPECT_EQ(nullptr, exception);
    EXPECT_EQ(1, begun->GetReferenceCount()); // the operation is gone again
    // Both calls return no operation, so the exception text is what tells an aborted request
    // (null) from one already sent.
    EXPECT_EQ(nullptr, begun->BeginWebRequest(&exception));
    EXPECT_STREQ("QuarnWebRequest has already been sent; cannot begin sending the request again", exception);
    begun->Release();
}

// All rows run on the same request, so their order counts. 129 is refused and must leave the 128
// stored by the row before it; run first, it would leave the default 32. Negative limits aren't
// refused: -5 is stored as -1.
TEST_F(QuarnWebRequestObject, RedirectLimits)
{
    QuarnWebRequest* request = QuarnWebRequest::Create();
    struct Case
    {
        int32_t limit;
        bool argumentException;
        const char* exception;
        int32_t stored;
    };
    const Case cases[] = {
        {128, false, nullptr, 128},
        {129, true, "Cannot set a redirect limit higher than 128 redirects", 128},
        {-5, false, nullptr, -1},
        {0, false, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        // Fresh for each row, so a flag set by the refused 129 can't carry over into the next one.
        bool isArgument = false;
        EngineString text;
        const char* exception = request->SetRedirectLimitFromScripting(c.limit, &isArgument, text);
        if (c.exception == nullptr)
        {
            EXPECT_EQ(nullptr, exception) << c.limit;
        }
        else
        {
            EXPECT_STREQ(c.exception, exception) << c.limit;
        }
        EXPECT_EQ(c.argumentException, isArgument) << c.limit;
        EXPECT_EQ(c.stored, request->GetRedirectLimit()) << c.limit;
    }
    RedirectCounter counter;
    EXPECT_EQ(kWebErrorRedirectLimitInvalid, counter.SetLimit(200));
    // The refused 200 leaves the default in place; it isn't clamped to the maximum.
    EXPECT_EQ(32, counter.GetLimit());
    counter.OnResponse(301);
    counter.OnResponse(304); // not a redirect
    EXPECT_EQ(1u, counter.GetCount());
    request->Release();
}

// Runs the same checks twice: in pass 0 the server holds its answer, so the request is surely
// running, and in pass 1 it has finished.
TEST_F(QuarnWebRequestObject, SettersRefuseARunningOrFinishedRequest)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = "held";
        response.holdUntilReleased = true;
        return response;
    });
    QuarnWebRequest* request = MakeRequest(server.Url("/held"));
    ASSERT_EQ(0, request->Send());
    // Once the server counts a held request, the request has been sent and can't finish until
    // server.Release, so the state checks below don't race with the transfer.
    while (server.GetHeldCount() == 0)
        Thread::Sleep(0.0);
    EXPECT_EQ(kWebRequestRunning, request->GetState());
    for (int pass = 0; pass < 2; ++pass)
    {
        DownloadHandlerBuffer* other = DownloadHandlerBuffer::Create();
        EXPECT_EQ(kWebErrorCannotModifyRequest, request->SetUrl("http://127.0.0.1:1/"));
        EXPECT_EQ(kWebErrorCannotModifyRequest, request->SetMethod(kHttpVerbPOST));
        EXPECT_EQ(kWebErrorCannotModifyRequest, request->SetCustomMethod("PATCH"));
        EXPECT_EQ(kWebErrorCannotModifyRequest, request->SetTimeout(5));
        EXPECT_EQ(kWebErrorCannotModifyRequest, request->SetChunked(true));
        EXPECT_EQ(kWebErrorCannotModifyRequest, request->SetDownloadHandler(other));
        EXPECT_EQ(kWebErrorCannotModifyRequest, request->SetUploadHandler(nullptr));
        EXPECT_EQ(kWebErrorCannotModifyRequest, request->SetRequestHeader("X-A", "1"));
        EXPECT_EQ(kWebErrorCannotModifyRequest, request->SetRedirectLimit(3));
        // The one setter here that still works after Send. The default is true, so false in pass 0
        // and true in pass 1 are both real changes.
        request->SetUseHttpContinue(pass == 1);
        EXPECT_EQ(pass == 1, request->GetUseHttpContinue());
        EXPECT_EQ(kWebErrorAlreadySent, request->Send());
        other->Release();
        if (pass == 0)
        {
            // Ends the running phase. Without it the wait below would never see the request
            // finish.
            server.Release();
            WaitUntilDone(*request);
        }
    }
    // The refused setters must have left no trace: the URL is the first one, and the body is in
    // the first handler, not in one of the refused ones.
    EXPECT_EQ(server.Url("/held"), request->GetUrl().c_str());
    EXPECT_EQ("held", BodyOf(*request));
    EXPECT_EQ(kWebRequestDone, request->GetState());
    EXPECT_FLOAT_EQ(1.0f, request->GetDownloadProgress());
    request->Release();
}

TEST_F(QuarnWebRequestObject, ProgressOfTheAsyncOperation)
{
    QuarnWebRequest* request = QuarnWebRequest::Create();
    // Built directly on a request that is never sent, so the progress comes only from the handlers
    // fed by hand below.
    WebRequestAsyncOperation* operation = QUARN_NEW(WebRequestAsyncOperation, kMemWebRequest)(request);
    EXPECT_FLOAT_EQ(0.0f, operation->GetProgress());
    DownloadHandlerBuffer* download = DownloadHandlerBuffer::Create();
    download->ReceiveContentLength(10);
    const uint8_t bytes[5] = {};
    download->ReceiveData(bytes, 3);
    request->SetDownloadHandler(download);
    // 3 of the 10 announced bytes have arrived, and with no upload handler set the download alone
    // decides: 0.3.
    EXPECT_FLOAT_EQ(0.3f, operation->GetProgress());
    UploadHandlerRaw* upload = UploadHandlerRaw::Create(bytes, 4);
    uint8_t sink[2];
    upload->Read(sink, 1, 2);
    download->ReceiveData(bytes, 2);
    request->SetUploadHandler(upload);
    // Now 5 of 10 bytes are received and 2 of 4 are read for upload. Both directions stand at one
    // half, and so does the operation.
    EXPECT_FLOAT_EQ(0.5f, operation->GetProgress());
    upload->Release();
    download->Release();
    operation->Release();
    request->Release();
}

using FileTransportRequest = WebRequestTest;

TEST(FileUrls, LocalOnlyWhenTheHostIsThisMachine)
{
    struct Case
    {
        const char* url;
        bool local;
        const char* path;
    };
    const Case cases[] = {
        {"file:///tmp/x", true, "/tmp/x"},
        {"FILE:///tmp/x", true, "/tmp/x"},
        {"file:////tmp/x", false, "//tmp/x"},
        {"file://localhost/tmp/x", true, "/tmp/x"},
        {"file://LOCALHOST/tmp/x", true, "/tmp/x"},
        {"file://127.0.0.1/tmp/x", true, "/tmp/x"},
        {"file://localhost.evil/x", false, "localhost.evil/x"},
        {"file://127.0.0.1.evil/x", false, "127.0.0.1.evil/x"},
        {"file://localhost", false, "localhost"},
        {"file://other/tmp/x", false, "other/tmp/x"},
        {"file:///tmp/a%20b", true, "/tmp/a%20b"},
        {"http://localhost/x", false, "http://localhost/x"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.local, IsLocalFileUrl(c.url)) << c.url;
        EXPECT_STREQ(c.path, FileUrlToPath(c.url).c_str()) << c.url;
    }
}

namespace
{
std::string WriteTempFile(const std::string& name, const std::string& contents)
{
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array. Each
    // call gets a folder of its own, so equal file names don't clash.
    char folder[] = "/tmp/quarn-web-XXXXXX";
    const std::string path = std::string(mkdtemp(folder)) + "/" + name;
    // The temporary stream is closed at the end of this statement, so the contents are in the file
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}
} // namespace

TEST_F(FileTransportRequest, ReadsLocalFilesAndRefusesOtherMethods)
{
    // Two full blocks and a remainder of 17 bytes, so the read has to go on past one block and end
    // on a partial one.
    std::string big(FileTransport::kBlockSize * 2 + 17, 'x');
    // A uniform fill would hide bytes that land in the wrong place; the running alphabet can show
    // them.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    // The name holds a space and a literal "%20". The file is found only if the path is used as
    // written, since decoding it would name another file.
    const std::string path = WriteTempFile("body %20.txt", big);
    const std::string empty = WriteTempFile("empty", "");
    struct Case
    {
        std::string url;
        int32_t method;
        int64_t result;
        int32_t state;
        int64_t responseCode;
        std::string body;
    };
    // A missing file counts as an HTTP error with code 404, while a method other than GET fails as
    // a network error with no response code at all.
    const Case cases[] = {
        {"file://" + path, kHttpVerbGET, 0, kWebRequestDone, 200, big},
        {"FILE://localhost" + path, kHttpVerbGET, 0, kWebRequestDone, 200, big},
        {"file://127.0.0.1" + path, kHttpVerbGET, 0, kWebRequestDone, 200, big},
        {"file://" + empty, kHttpVerbGET, 0, kWebRequestDone, 200, ""},
        {"file://" + path + ".missing", kHttpVerbGET, kWebErrorGenericHttpError, kWebRequestHttpError, 404, ""},
        {"file://" + path, kHttpVerbPOST, kWebErrorInvalidMethod, kWebRequestNetworkError, 0, ""},
    };
    for (const Case& c : cases)
    {
        QuarnWebRequest* request = MakeRequest(c.url);
        request->SetMethod(c.method);
        ASSERT_EQ(0, request->Send());
        WaitUntilDone(*request);
        EXPECT_EQ(c.result, request->GetError()) << c.url;
        EXPECT_EQ(c.state, request->GetState()) << c.url;
        EXPECT_EQ(c.responseCode, request->GetResponseCode()) << c.url;
        // Compared inside EXPECT_TRUE so that a failure prints the size and not the whole body.
        EXPECT_TRUE(c.body == BodyOf(*request)) << c.url << ": " << BodyOf(*request).size() << " bytes";
        request->Release();
    }
    unlink(path.c_str());
    unlink(empty.c_str());
}

namespace
{
// Takes only half of each block it is offered.
class ShortHandler : public DownloadHandlerBuffer
{
public:
    static ShortHandler* Create() { return new (NewWithLabel(sizeof(ShortHandler), kMemWebRequest, 16)) ShortHandler(); }
    // Reports the smaller count back to the transport: of a 100-byte block it takes 50, and that
    // shortfall is what the caller must notice.
    uint64_t ReceiveData(const void* bytes, uint64_t length) override
    {
        return DownloadHandlerBuffer::ReceiveData(bytes, length / 2);
    }
};
} // namespace

TEST_F(FileTransportRequest, AHandlerThatTakesLessEndsTheReadAborted)
{
    // A refused part of the last block is lost data too: the read must not end as a success.
    const size_t sizes[] = {FileTransport::kBlockSize + 10, FileTransport::kBlockSize, 100};
    // With one block more than full, data is still left when the first shortfall comes. With
    // exactly one block or 100 bytes, the first block is also the last.
    for (size_t size : sizes)
    {
        const std::string path = WriteTempFile("short", std::string(size, 'q'));
        QuarnWebRequest* request = MakeRequest("file://" + path, false);
        ShortHandler* handler = ShortHandler::Create();
        request->SetDownloadHandler(handler);
        // The request holds its own reference, so the test can let go of the handler before
        // sending.
        handler->Release();
        ASSERT_EQ(0, request->Send());
        WaitUntilDone(*request);
        EXPECT_EQ(kWebErrorAborted, request->GetError()) << size << " bytes";
        EXPECT_EQ(kWebRequestNetworkError, request->GetState()) << size << " bytes";
        request->Release();
        unlink(path.c_str());
    }
}

TEST_F(FileTransportRequest, AHandlerThatCompletesFromItsStoreSkipsTheTransfer)
{
    // No such file exists, so a transfer that ran anyway would end in the 404 error of the earlier
    // test and not in success.
    QuarnWebRequest* request = MakeRequest("file:///nonexistent/quarn", false);
    CountingHandler* handler = CountingHandler::Create(1);
    request->SetDownloadHandler(handler);
    ASSERT_EQ(0, request->Send());
    WaitUntilDone(*request);
    EXPECT_EQ(kWebErrorOKCached, request->GetError());
    EXPECT_EQ(kWebRequestDone, request->GetState());
    // No transport and no response show that the request never got as far as a transfer, yet the
    // handler is completed exactly once.
    EXPECT_EQ(nullptr, request->GetTransport());
    EXPECT_EQ(0u, request->GetResponseCount());
    EXPECT_EQ(1, handler->completions);
    request->Release();
    handler->Release();
}
