#include "Modules/web/CurlTransport.h"
#include "Modules/web/WebError.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"
#include "Runtime/utilities/BuildIdentity.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
typedef LoopbackHttpServer::Request HttpRequest;
typedef LoopbackHttpServer::Response HttpResponse;

// Routes of the redirect and status tests: "/status/<code>[?to=<path>]" answers with
// that code (and "Location" when to is given); everything else echoes method and body.
HttpResponse Route(const HttpRequest& request)
{
    HttpResponse response;
    if (request.path.rfind("/status/", 0) == 0)
    {
        response.status = atoi(request.path.c_str() + 8);
        const size_t to = request.path.find("?to=");
        if (to != std::string::npos)
            response.headers.emplace_back("Location", request.path.substr(to + 4));
        response.body = "status body " + std::to_string(response.status);
        return response;
    }
    if (request.path == "/chunked")
    {
        response.body = std::string(100000, 'c');
        response.chunkSize = 4096;
        return response;
    }
    if (request.path == "/gzip")
    {
        // The body as gzip, which the transfer decodes.
        const std::string plain(50000, 'z');
        z_stream stream{};
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        std::string packed(deflateBound(&stream, plain.size()), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        stream.avail_in = uInt(plain.size());
        stream.next_out = reinterpret_cast<Bytef*>(&packed[0]);
        stream.avail_out = uInt(packed.size());
        deflate(&stream, Z_FINISH);
        packed.resize(stream.total_out);
        deflateEnd(&stream);
        response.headers.emplace_back("Content-Encoding", "gzip");
        response.body = packed;
        return response;
    }
    if (request.path == "/slow")
    {
        response.holdUntilReleased = true;
        return response;
    }
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = request.method + ":" + request.body;
    return response;
}

int g_CurlCleanups = 0;
void CountCurlCleanup()
{
    ++g_CurlCleanups;
}
} // namespace

class CurlTransportRequest : public WebRequestTest
{
protected:
    LoopbackHttpServer server{Route};

    QuarnWebRequest* Run(const std::string& path, int32_t method, const char* body, int32_t redirectLimit = 32)
    {
        QuarnWebRequest* request = MakeRequest(server.Url(path));
        request->SetMethod(method);
        request->SetRedirectLimit(redirectLimit);
        if (body != nullptr)
        {
            UploadHandlerRaw* upload = UploadHandlerRaw::Create(body, strlen(body));
            request->SetUploadHandler(upload);
            upload->Release();
        }
        EXPECT_EQ(0, request->Send());
        WaitUntilDone(*request);
        return request;
    }
};

TEST_F(CurlTransportRequest, GetPostHeadAndTheHeadersSent)
{
    QuarnWebRequest* get = Run("/echo", kHttpVerbGET, nullptr);
    EXPECT_EQ(kWebRequestDone, get->GetState());
    EXPECT_EQ(200, get->GetResponseCode());
    EXPECT_EQ("GET:", BodyOf(*get));
    EXPECT_STREQ("text/plain", get->GetDownloadHandler()->GetContentType().c_str());
    ASSERT_NE(nullptr, get->GetResponseHeaders()->Find("content-length"));
    get->Release();

    QuarnWebRequest* post = Run("/echo", kHttpVerbPOST, "payload");
    EXPECT_EQ("POST:payload", BodyOf(*post));
    EXPECT_FLOAT_EQ(1.0f, post->GetUploadProgress());
    EXPECT_EQ(7u, post->GetUploadedBytes());
    post->Release();

    QuarnWebRequest* gzip = Run("/gzip", kHttpVerbGET, nullptr);
    EXPECT_EQ(kWebRequestDone, gzip->GetState());
    EXPECT_EQ(std::string(50000, 'z'), BodyOf(*gzip));
    gzip->Release();

    QuarnWebRequest* head = Run("/echo", kHttpVerbHEAD, nullptr);
    EXPECT_EQ(kWebRequestDone, head->GetState());
    EXPECT_EQ("", BodyOf(*head));
    head->Release();

    const std::vector<HttpRequest> seen = server.GetRequests();
    ASSERT_EQ(4u, seen.size());
    for (const HttpRequest& request : seen)
    {
        bool expect = true;
        request.Header("Expect", &expect);
        EXPECT_FALSE(expect) << request.method; // the "Expect:" line removes libcurl's
        EXPECT_EQ(std::string("QuarnPlayer/") + GetEngineVersion() + " (QuarnWebRequest/1.0, libcurl/7.51.0-DEV)", request.Header("User-Agent"));
        EXPECT_EQ(GetEngineVersion(), request.Header("X-Quarn-Version"));
    }
    EXPECT_EQ("application/octet-stream", seen[1].Header("Content-Type"));
    EXPECT_NE(std::string::npos, seen[2].Header("Accept-Encoding").find("gzip"));
}

TEST_F(CurlTransportRequest, RedirectsFollowTheirMethodAndBodyRules)
{
    struct Case
    {
        int status;
        int32_t method;
        std::string finalRequest; // method and body the target saw
        bool warns;
    };
    const Case cases[] = {
        {301, kHttpVerbPOST, "POST:", false},
        {308, kHttpVerbPOST, "POST:", false},
        {307, kHttpVerbPOST, "POST:body", false},
        {302, kHttpVerbPOST, "GET:", true},
        {303, kHttpVerbPOST, "GET:", true},
    };
    for (const Case& c : cases)
    {
        for (bool withHandler : {true, false})
        {
            QuarnWebRequest* request = QuarnWebRequest::Create();
            request->SetUrl(server.Url("/status/" + std::to_string(c.status) + "?to=/echo").c_str());
            request->SetMethod(c.method);
            UploadHandlerRaw* upload = UploadHandlerRaw::Create("body", 4);
            request->SetUploadHandler(upload);
            upload->Release();
            if (withHandler)
            {
                DownloadHandlerBuffer* buffer = DownloadHandlerBuffer::Create();
                request->SetDownloadHandler(buffer);
                buffer->Release();
            }
            TakeLog();
            ASSERT_EQ(0, request->Send());
            WaitUntilDone(*request);
            EXPECT_EQ(kWebRequestDone, request->GetState()) << c.status;
            ASSERT_EQ(2u, request->GetResponseCount()) << c.status;
            EXPECT_EQ(c.status, request->GetResponse(0).GetResponseCode());
            EXPECT_EQ(1u, request->GetRedirects().GetCount());
            EXPECT_EQ(server.Url("/echo"), request->GetUrl().c_str());
            const std::vector<HttpRequest> seen = server.GetRequests();
            EXPECT_EQ(c.finalRequest, seen.back().method + ":" + seen.back().body) << c.status;
            if (withHandler)
            {
                // The redirect's own body is not delivered.
                EXPECT_EQ(c.finalRequest, BodyOf(*request)) << c.status;
            }
            const std::vector<std::string> log = TakeLog();
            const std::string warning = "Redirect to " + server.Url("/echo") + " expects a GET, but DownloadHandler is not set";
            const bool warned = std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(warning, 0) == 0; });
            EXPECT_EQ(c.warns && !withHandler, warned) << c.status;
            request->Release();
        }
    }
}

TEST_F(CurlTransportRequest, StatusAndRedirectFailures)
{
    struct Case
    {
        std::string path;
        int32_t redirectLimit;
        int64_t result;
        int32_t state;
        std::string body;
    };
    const Case cases[] = {
        {"/status/404", 32, kWebErrorGenericHttpError, kWebRequestHttpError, "status body 404"},
        {"/status/301?to=/echo", 0, kWebErrorTooManyRedirects, kWebRequestNetworkError, ""},
        {"/status/301?to=/status/302?to=/echo", -1, 0, kWebRequestDone, "GET:"},
        {"/status/301", 32, kWebErrorInvalidRedirect, kWebRequestNetworkError, ""},
        {"/status/307", 32, kWebErrorInvalidRedirect, kWebRequestNetworkError, ""},
        {"/status/300", 32, 0, kWebRequestDone, "status body 300"},
        {"/status/300?to=/echo", 32, 0, kWebRequestDone, "GET:"},
        // A server may not send the player to a local file.
        {"/status/302?to=file:///etc/passwd", 32, kWebErrorUnsupportedProtocol, kWebRequestNetworkError, ""},
        {"/status/302?to=ftp://127.0.0.1/x", 32, kWebErrorUnsupportedProtocol, kWebRequestNetworkError, ""},
    };
    for (const Case& c : cases)
    {
        QuarnWebRequest* request = Run(c.path, kHttpVerbGET, nullptr, c.redirectLimit);
        EXPECT_EQ(c.result, request->GetError()) << c.path;
        EXPECT_EQ(c.state, request->GetState()) << c.path;
        EXPECT_EQ(c.body, BodyOf(*request)) << c.path;
        request->Release();
    }
}

namespace
{
// Writes down the order in which the transport hands over a body: "length N" and
// "data N" entries.
class OrderHandler : public DownloadHandler
{
public:
    static OrderHandler* Create() { return new (NewWithLabel(sizeof(OrderHandler), kMemWebRequest, 16)) OrderHandler(); }
    uint64_t ReceiveData(const void*, uint64_t length) override
    {
        Note("data " + std::to_string(length));
        return length;
    }
    void ReceiveContentLength(uint64_t length) override { Note("length " + std::to_string(length)); }
    void CompleteContent() override { m_Done = true; }
    const uint8_t* GetData() override { return nullptr; }
    uint64_t GetCapacity() override { return 0; }
    uint64_t GetDataSize() override { return 0; }
    float GetProgress() override { return 0.0f; }
    std::vector<std::string> TakeEvents()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::move(m_Events);
    }

private:
    void Note(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.push_back(event);
    }
    std::mutex m_Mutex;
    std::vector<std::string> m_Events;
};
} // namespace

// A script handler delivers the length before the bytes each frame and drops what is
// pending when the request fails: the length must be known before the first byte.
TEST_F(CurlTransportRequest, TheContentLengthComesBeforeTheFirstByte)
{
    const struct
    {
        const char* path;
        const char* length;
    } cases[] = {
        {"/echo", "length 4"},
        {"/status/404", "length 15"},
    };
    for (const auto& c : cases)
    {
        QuarnWebRequest* request = MakeRequest(server.Url(c.path), false);
        OrderHandler* handler = OrderHandler::Create();
        request->SetDownloadHandler(handler);
        ASSERT_EQ(0, request->Send());
        WaitUntilDone(*request);
        const std::vector<std::string> events = handler->TakeEvents();
        handler->Release();
        ASSERT_FALSE(events.empty()) << c.path;
        EXPECT_EQ(c.length, events.front()) << c.path;
        EXPECT_EQ(1, std::count(events.begin(), events.end(), std::string(c.length))) << c.path;
        request->Release();
    }
}

TEST_F(CurlTransportRequest, TransferFailuresMapToResultCodes)
{
    struct Case
    {
        std::string url;
        int32_t method;
        const char* customMethod;
        int32_t timeout;
        int64_t result;
    };
    const ClosedLoopbackPort closed;
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(closed.GetPort()) + "/", kHttpVerbGET, nullptr, 0, kWebErrorCannotConnectToHost},
        {"http://[::1/", kHttpVerbGET, nullptr, 0, kWebErrorMalformattedUrl},
        {"", kHttpVerbGET, nullptr, 0, kWebErrorMalformattedUrl},
        {server.Url("/echo"), kHttpVerbCustom, "", 0, kWebErrorInvalidMethod},
        {server.Url("/slow"), kHttpVerbGET, nullptr, 200, kWebErrorTimeout},
    };
    for (const Case& c : cases)
    {
        QuarnWebRequest* request = MakeRequest(c.url);
        if (c.customMethod != nullptr)
            request->SetCustomMethod(c.customMethod);
        else
            request->SetMethod(c.method);
        request->SetTimeout(c.timeout);
        ASSERT_EQ(0, request->Send());
        WaitUntilDone(*request);
        EXPECT_EQ(c.result, request->GetError()) << c.url;
        EXPECT_EQ(kWebRequestNetworkError, request->GetState()) << c.url;
        request->Release();
    }
    struct CodeCase
    {
        int curl;
        int32_t result;
    };
    const CodeCase codes[] = {{0, 0}, {1, 2}, {3, 5}, {7, 8}, {22, 10}, {28, 14}, {42, 17}, {60, 25}, {61, 26}, {80, 28}, {81, 2}, {-1, 2}};
    for (const CodeCase& c : codes)
        EXPECT_EQ(c.result, MapCurlCode(c.curl)) << c.curl;
}

TEST_F(CurlTransportRequest, ChunkedBodiesAndSharedPumping)
{
    QuarnWebRequest* held = MakeRequest(server.Url("/slow"));
    ASSERT_EQ(0, held->Send());
    QuarnWebRequest* chunked = Run("/chunked", kHttpVerbGET, nullptr);
    EXPECT_EQ(kWebRequestDone, chunked->GetState());
    EXPECT_EQ(std::string(100000, 'c'), BodyOf(*chunked));
    // No Content-Length: progress follows the doubling capacity until done.
    EXPECT_FLOAT_EQ(1.0f, chunked->GetDownloadProgress());
    chunked->Release();
    EXPECT_EQ(kWebRequestRunning, held->GetState());
    server.Release();
    WaitUntilDone(*held);
    EXPECT_EQ(kWebRequestDone, held->GetState());
    held->Release();

    QuarnWebRequest* upload = MakeRequest(server.Url("/echo"));
    upload->SetMethod(kHttpVerbPUT);
    upload->SetChunked(true);
    upload->SetUseHttpContinue(false); // the test server sends no "100 Continue"
    UploadHandlerRaw* body = UploadHandlerRaw::Create("put body", 8);
    upload->SetUploadHandler(body);
    body->Release();
    ASSERT_EQ(0, upload->Send());
    WaitUntilDone(*upload);
    EXPECT_EQ("PUT:put body", BodyOf(*upload));
    upload->Release();
}

TEST_F(CurlTransportRequest, AbortWhileRunningAndShutdown)
{
    QuarnWebRequest* request = MakeRequest(server.Url("/slow"));
    ASSERT_EQ(0, request->Send());
    while (server.GetHeldCount() == 0)
        Thread::Sleep(0.0);
    request->Abort();
    WaitUntilDone(*request);
    EXPECT_EQ(kWebErrorAborted, request->GetError());
    EXPECT_EQ(kWebRequestNetworkError, request->GetState());
    // As below: the pipeline's reference goes on a worker after the state is final, and
    // with it the request's transport and its hold on libcurl.
    while (request->GetReferenceCount() != 1)
        Thread::Sleep(0.0);
    request->Release();

    // Shutdown aborts what still runs; libcurl's global state goes with the last user,
    // the transports' handles included.
    QuarnWebRequest* running = MakeRequest(server.Url("/slow"));
    ASSERT_EQ(0, running->Send());
    g_CurlCleanups = 0;
    SetCurlCleanupObserver(CountCurlCleanup);
    GetWebRequestManager().Shutdown();
    WaitUntilDone(*running);
    EXPECT_EQ(kWebErrorAborted, running->GetError());
    // The pipeline drops its reference on a worker after the state is final; the
    // last release, here, destroys the request and its transport.
    while (running->GetReferenceCount() != 1)
        Thread::Sleep(0.0);
    running->Release();
    EXPECT_EQ(0, GetWebRequestManager().GetCurlReferenceCount());
    EXPECT_EQ(1, g_CurlCleanups);
    SetCurlCleanupObserver(nullptr);
    server.Release();
}

namespace
{
std::mutex g_OutputMutex;
std::string g_Output;
bool CaptureOutput(LogOutputKind, const char* format, va_list args)
{
    char text[1024];
    vsnprintf(text, sizeof(text), format, args);
    std::lock_guard<std::mutex> lock(g_OutputMutex);
    g_Output += text;
    return true;
}

struct ScopedEnvironment
{
    ScopedEnvironment(const char* name, const char* value) : m_Name(name)
    {
        const char* old = getenv(name);
        m_Had = old != nullptr;
        if (m_Had)
            m_Old = old;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (m_Had)
            setenv(m_Name, m_Old.c_str(), 1);
        else
            unsetenv(m_Name);
    }
    const char* m_Name;
    bool m_Had;
    std::string m_Old;
};
} // namespace

TEST_F(CurlTransportRequest, ProxyServerFromTheEnvironmentKeepsItsPasswordOutOfTheLog)
{
    LoopbackHttpServer proxy([](const HttpRequest& request) {
        HttpResponse response;
        response.body = "proxied " + request.path;
        return response;
    });
    const std::string address = "http://user:secret@127.0.0.1:" + std::to_string(proxy.GetPort());
    ScopedEnvironment proxyServer("QUARN_PROXYSERVER", address.c_str());
    ScopedEnvironment noProxy("QUARN_NOPROXY", "example.invalid");
    g_Output.clear();
    SetLogOutputHook(CaptureOutput);
    QuarnWebRequest* request = Run("/echo", kHttpVerbGET, nullptr);
    SetLogOutputHook(nullptr);
    EXPECT_EQ(kWebRequestDone, request->GetState());
    EXPECT_EQ("proxied " + server.Url("/echo"), BodyOf(*request));
    request->Release();

    const std::vector<HttpRequest> seen = proxy.GetRequests();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("Basic dXNlcjpzZWNyZXQ=", seen[0].Header("Proxy-Authorization")); // user:secret
    EXPECT_TRUE(server.GetRequests().empty());
    EXPECT_NE(std::string::npos, g_Output.find("Setting up noproxy from QUARN_NOPROXY environment variable. Setting to: example.invalid\n"));
    const std::string masked = "Setting up proxyserver from QUARN_PROXYSERVER environment variable. Setting to: http://***@127.0.0.1:" +
                               std::to_string(proxy.GetPort()) + "\n";
    EXPECT_NE(std::string::npos, g_Output.find(masked)) << g_Output;
    EXPECT_EQ(std::string::npos, g_Output.find("secret"));
}

// Without QUARN_PROXYSERVER the platform's proxy lookup names the proxy: HTTP_PROXY for
// an http:// request (libcurl itself reads only the lower-case name), its user part
// sent as the proxy's credentials.
TEST_F(CurlTransportRequest, TheEnvironmentsHttpProxyTakesTheRequest)
{
    LoopbackHttpServer proxy([](const HttpRequest& request) {
        HttpResponse response;
        response.body = "proxied " + request.path;
        return response;
    });
    ASSERT_EQ(nullptr, getenv("QUARN_PROXYSERVER"));
    const std::string address = "http://user:secret@127.0.0.1:" + std::to_string(proxy.GetPort());
    ScopedEnvironment httpProxy("HTTP_PROXY", address.c_str());
    ScopedEnvironment noProxy("QUARN_NOPROXY", "example.invalid");
    QuarnWebRequest* request = Run("/echo", kHttpVerbGET, nullptr);
    EXPECT_EQ(kWebRequestDone, request->GetState());
    EXPECT_EQ("proxied " + server.Url("/echo"), BodyOf(*request));
    request->Release();

    const std::vector<HttpRequest> seen = proxy.GetRequests();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("Basic dXNlcjpzZWNyZXQ=", seen[0].Header("Proxy-Authorization")); // user:secret
    EXPECT_TRUE(server.GetRequests().empty());
}

TEST(ProxyCredentials, TheUserPartIsMasked)
{
    EXPECT_STREQ("http://***@127.0.0.1:8080", MaskProxyCredentials("http://user:secret@127.0.0.1:8080").c_str());
    EXPECT_STREQ("***@proxy:3128", MaskProxyCredentials("user:p@ss@proxy:3128").c_str());
    EXPECT_STREQ("http://127.0.0.1:8080", MaskProxyCredentials("http://127.0.0.1:8080").c_str());
}

namespace
{
std::string WriteCertificateFile(const std::string& pem)
{
    char path[] = "/tmp/quarn-web-ca-XXXXXX";
    const int fd = mkstemp(path);
    const ssize_t written = write(fd, pem.data(), pem.size());
    close(fd);
    EXPECT_EQ(ssize_t(pem.size()), written);
    return path;
}
} // namespace

TEST_F(CurlTransportRequest, HttpsTrustsTheAuthoritiesOfSslCertFile)
{
    const TestCertificate served = MakeLoopbackCertificate("quarn loopback");
    const TestCertificate stranger = MakeLoopbackCertificate("quarn stranger");
    LoopbackHttpServer secure(Route, served.certificatePem, served.keyPem);
    const std::string trusted = WriteCertificateFile(served.certificatePem);
    const std::string untrusted = WriteCertificateFile(stranger.certificatePem);
    struct Case
    {
        std::string caFile;
        int64_t result;
        std::string body;
    };
    const Case cases[] = {
        {trusted, 0, "GET:"},
        {untrusted, kWebErrorSSLCACertError, ""},
    };
    for (const Case& c : cases)
    {
        ScopedEnvironment caFile("SSL_CERT_FILE", c.caFile.c_str());
        QuarnWebRequest* request = MakeRequest(secure.Url("/echo"));
        ASSERT_EQ(0, request->Send());
        WaitUntilDone(*request);
        EXPECT_EQ(c.result, request->GetError()) << c.caFile;
        EXPECT_EQ(c.body, BodyOf(*request));
        request->Release();
    }
    unlink(trusted.c_str());
    unlink(untrusted.c_str());
}

TEST(OpenSSLLocking, TheLockTableServesItsCallbackUntilCleanedUp)
{
    SetupOpenSSLLocking();
    SetupOpenSSLLocking(); // once only
    OpenSSLLockingCallback(1, 0, __FILE__, __LINE__);
    OpenSSLLockingCallback(1, 0, __FILE__, __LINE__); // recursive
    OpenSSLLockingCallback(0, 0, __FILE__, __LINE__);
    OpenSSLLockingCallback(0, 0, __FILE__, __LINE__);
    OpenSSLLockingCallback(1, 99999, __FILE__, __LINE__); // outside the table: ignored
    CleanupOpenSSLLocking();
    OpenSSLLockingCallback(1, 0, __FILE__, __LINE__); // after clean-up: ignored
}
