// Requests and handlers as game scripts use them, on the module's own assembly against
// the loopback server: the registered calls, the self checks, script handlers fed by
// the per-frame pump, and redirects resolved by the managed WebRequestUtils.
#include "Modules/web/DownloadHandlerScript.h"
#include "Modules/web/WebRequestModule.h"
#include "Modules/web/WebRequestScripting.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageEncoders.h"

#include <set>
#include <string>

namespace
{
// Set once by EnsureWebScriptRuntime; CallObject and CallText look their methods up on it, so they
// can be used only after that has succeeded.
ManagedClassPtr s_Probe = nullptr;
// Filled by the registration observer during the one set-up of the process. Being a set, it holds
// a name once however often it is registered.
std::set<std::string> s_Names;

bool EnsureWebScriptRuntime()
{
    // 0 means not tried, 1 ready and 2 failed. The runtime is set up once per process, and later
    // tests get the remembered answer.
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Failure is noted before the work begins, so each early return below leaves 2 behind and a
    // half-finished set-up is not started again.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    EnsureTestTypes();
    RegisterAllInternalCalls();
    // The observer goes in after RegisterAllInternalCalls and comes out after the four web
    // registrations. The set therefore holds just their names, which the exact counts in the tests
    // rely on.
    scripting::SetInternalCallRegistrationObserver([](const char* name, const void*) { s_Names.insert(name); });
    RegisterWebRequestInternalCalls();
    RegisterWebRequestAudioInternalCalls();
    RegisterWebRequestTextureInternalCalls();
    RegisterWebRequestWWWInternalCalls();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    // The probe assembly is named without a folder, so the current directory is set before
    // anything is loaded.
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({kWebRequestAssembly}, "WebRequestProbe.dll", false);
    if (manager->ReloadAssembly() != 0)
    {
        ADD_FAILURE() << "the web request test assemblies did not load";
        return false;
    }
    s_Probe = scripting::FindClass("WebRequestProbe.dll", "QuarnTests", "WebRequestProbe");
    // Assemblies that load without the probe class still count as a failure, since no test could
    // call anything.
    s_State = s_Probe != nullptr ? 1 : 2;
    return s_State == 1;
}

// A null text or a negative number means that the argument is not passed at all; 0 is passed, as
// for Start with handler kind 0. The text is added before the number, so a probe method has to
// take them in that order.
ManagedObjectPtr CallObject(const char* method, const char* text = nullptr, int32_t number = -1)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    if (text != nullptr)
        call.AddString(text);
    if (number >= 0)
        call.AddInt(number);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = call.InvokeReturningObject(&exception);
    // An exception fails the running test here and the caller gets null, which it must check
    // before it uses the object.
    EXPECT_EQ(nullptr, exception) << method;
    return exception != nullptr ? nullptr : result;
}

std::string CallText(const char* method, ManagedObjectPtr object = nullptr)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    if (object != nullptr)
        call.AddObject(object);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // Unlike CallObject, this does not fail the test itself. The word comes back as the result and
    // shows up in the caller's comparison.
    return exception != nullptr ? "exception" : result.c_str();
}

std::string Pattern(size_t size)
{
    std::string text(size, '\0');
    // The text is the same on each call, and the i / 251 term shifts the letters so that it does
    // not simply alternate between two. Index 0 gives a, 1 gives n and 250 gives a; 251 gives
    // (3263 + 1) % 26 = 14, which is o.
    for (size_t i = 0; i < size; ++i)
        text[i] = char('a' + (i * 13 + i / 251) % 26);
    return text;
}

class WebRequestScriptTest : public WebRequestTest
{
protected:
    void SetUp() override
    {
        WebRequestTest::SetUp();
        ASSERT_TRUE(EnsureWebScriptRuntime());
    }

    // Answers for the loopback server by path alone. It is static because it is passed to the
    // server's constructor and needs nothing from the fixture.
    static LoopbackHttpServer::Response Route(const LoopbackHttpServer::Request& request)
    {
        LoopbackHttpServer::Response response;
        if (request.path == "/a/hop")
        {
            response.status = 302;
            // Relative on purpose: against /a/hop it leads to /final, so a client that merely
            // appended it would ask for the wrong path.
            response.headers.emplace_back("Location", "../final");
            return response;
        }
        // Only the status changes; the request goes on to get the ordinary header and the 13 bytes
        // of "page /missing".
        if (request.path == "/missing")
            response.status = 404;
        // The probe header is echoed, so a script can see both that its request header arrived and
        // that it can read a response header.
        response.headers.emplace_back("X-Answer", request.Header("X-Probe"));
        // 3u << 20 is 3145728 bytes, enough to arrive in several pieces. Other paths get a short
        // text, such as the 11 bytes of "page /small".
        response.body = request.path == "/big" ? Pattern(3u << 20) : "page " + request.path;
        if (request.path == "/image.png")
        {
            Image image(4, 2, 4);
            dynamic_array<uint8_t> png;
            EXPECT_TRUE(ConvertImageToPNGBuffer(image, png));
            // Copied by range because a PNG contains zero bytes, at which a copy from a C string
            // would stop.
            response.body.assign(png.begin(), png.end());
        }
        return response;
    }

    // Starts a request through the probe and runs frames until it is done: main-thread
    // jobs and the web request stage, as the player loop would.
    std::string Run(const std::string& path, int32_t handlerKind)
    {
        ManagedObjectPtr request = CallObject("Start", server.Url(path).c_str(), handlerKind);
        if (request == nullptr)
            return "no request";
        ManagedReference hold;
        // Between the calls only native code knows the request, so a strong reference keeps the
        // wrapper from being collected while the native pointer taken from it is in use.
        hold.AcquireStrong(request);
        QuarnWebRequest* native = static_cast<QuarnWebRequest*>(scripting::GetWrapperNativePointer(request));
        // This thread has to do the player loop's share itself: script handlers get their data
        // only when UpdateWebRequests runs, so merely sleeping here would starve them.
        while (!native->IsDone())
        {
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            UpdateWebRequests();
            Thread::Sleep(0.0);
        }
        // The request can become done after this turn's jobs and update have run. One more round
        // delivers what was queued at the very end, before the script is asked for its summary.
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        UpdateWebRequests();
        const std::string text = CallText("Finished", request);
        hold.Release();
        return text;
    }

    // Each test gets a server of its own, so the list of seen requests starts empty.
    LoopbackHttpServer server{Route};
};
} // namespace

TEST_F(WebRequestScriptTest, TheCoreCallsAreRegisteredUnderTheirFullNames)
{
    const char* names[] = {
        "QuarnEngine.Networking.QuarnWebRequest::BeginWebRequest",
        "QuarnEngine.Networking.QuarnWebRequest::get_responseCode",
        "QuarnEngine.Networking.QuarnWebRequest::SetRedirectLimitFromScripting",
        "QuarnEngine.Networking.QuarnWebRequest::GetResponseHeaderKeys",
        "QuarnEngine.Networking.DownloadHandler::InternalGetByteArray",
        "QuarnEngine.Networking.DownloadHandlerScript::SetPreallocatedBuffer",
        "QuarnEngine.Networking.DownloadHandlerFile::get_removeFileOnAbort",
        "QuarnEngine.Networking.UploadHandlerRaw::InternalGetData",
    };
    for (const char* name : names)
        EXPECT_EQ(1u, s_Names.count(name)) << name;
    size_t requestCalls = 0;
    // rfind with position 0 tests only the beginning of the name. The :: at the end of the prefix
    // keeps out classes whose names merely start the same way.
    for (const std::string& name : s_Names)
        requestCalls += name.rfind("QuarnEngine.Networking.QuarnWebRequest::", 0) == 0 ? 1 : 0;
    // An exact number, so adding or removing a registered call on this class means changing it
    // here and in the total of 63 in the next test.
    EXPECT_EQ(36u, requestCalls);
    // The managed callback table found every entry in the module's assembly.
    const WebRequestScriptingClasses* classes = GetWebRequestScriptingClasses();
    // Stops the test on null, because the checks below read through the pointer.
    ASSERT_NE(nullptr, classes);
    EXPECT_NE(nullptr, classes->receiveData);
    EXPECT_NE(nullptr, classes->getProgress);
    EXPECT_NE(nullptr, classes->completeContent);
    EXPECT_NE(nullptr, classes->receiveContentLength);
    EXPECT_NE(nullptr, classes->asyncOperationClass);
    EXPECT_NE(nullptr, classes->redirectTo);
}

TEST_F(WebRequestScriptTest, TheAssetHandlerCallsAreRegisteredByTheirModulesUnderTheirFullNames)
{
    const char* names[] = {
        "QuarnEngine.Networking.DownloadHandlerAssetBundle::Create",
        "QuarnEngine.Networking.DownloadHandlerAssetBundle::CreateCached_Injected",
        "QuarnEngine.Networking.DownloadHandlerAssetBundle::get_assetBundle",
        "QuarnEngine.Networking.DownloadHandlerAudioClip::Create",
        "QuarnEngine.Networking.DownloadHandlerAudioClip::get_audioClip",
        "QuarnEngine.Networking.DownloadHandlerMovieTexture::Create",
        "QuarnEngine.Networking.DownloadHandlerMovieTexture::get_movieTexture",
        "QuarnEngine.Networking.DownloadHandlerTexture::Create",
        "QuarnEngine.Networking.DownloadHandlerTexture::InternalGetTextureNative",
        "QuarnEngine.Networking.WebRequestWWW::InternalCreateAudioClipUsingDH",
        "QuarnEngine.Networking.WebRequestWWW::InternalCreateMovieTextureUsingDH",
    };
    for (const char* name : names)
        EXPECT_EQ(1u, s_Names.count(name)) << name;
    // The module's whole facility.
    EXPECT_EQ(63u, s_Names.size());
}

TEST_F(WebRequestScriptTest, TexturesArriveThroughTheirHandlerOnceTheRequestIsDone)
{
    NullGfxDevice device;
    // The device is a local object, so it has to be unset before the test returns. The checks in
    // between are EXPECTs, which do not leave the function early.
    SetGfxDevice(&device);
    // During the download the texture call raises; afterwards an image decodes to its
    // size and an HTML page to the 8 x 8 placeholder.
    const std::string early = "early=InvalidOperationException:Texture has not yet finished downloading";
    // Only this part of the summary matters here, hence a search and not a comparison of the whole
    // text.
    EXPECT_NE(std::string::npos, Run("/image.png", 4).find(early + " texture=4x2 same=True"));
    // The body is the plain text "page /page.html", which is no image, so this takes the
    // placeholder path.
    EXPECT_NE(std::string::npos, Run("/page.html", 4).find(early + " texture=8x8 same=True"));
    SetGfxDevice(nullptr);
    // Released handlers raise for their self; the legacy calls for a missing handler.
    EXPECT_EQ("null:_quarn_self|null:_quarn_self|null:_quarn_self|null:_quarn_self|null:_quarn_self", CallText("DisposedAssetCalls"));
}

TEST_F(WebRequestScriptTest, ReleasedObjectsRaiseForTheirSelfAndTheBufferNamesItsHandler)
{
    // Ten calls in order. The ninth is the odd one: it reports the destroyed handler by name,
    // where the others report a null self.
    EXPECT_EQ("null:_quarn_self|null:_quarn_self|null:_quarn_self|null:_quarn_self|null:_quarn_self|"
              "null:_quarn_self|null:_quarn_self|null:_quarn_self|"
              "NullReferenceException:DownloadHandler has already been destroyed|null:_quarn_self",
        CallText("DisposedCalls"));
    EXPECT_EQ("null|null|null", CallText("ErrorStrings"));
}

namespace
{
// Claims a body of the given size without holding it.
class ClaimingHandler : public DownloadHandlerBuffer
{
public:
    // The claimed size is only a number and just 8 bytes exist behind GetData, so a refusal has to
    // come before anything is copied.
    explicit ClaimingHandler(uint64_t size) : m_Size(size) {}
    ~ClaimingHandler() override = default;
    const uint8_t* GetData() override { return m_Bytes; }
    uint64_t GetDataSize() override { return m_Size; }

private:
    uint64_t m_Size;
    uint8_t m_Bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};
} // namespace

TEST_F(WebRequestScriptTest, ABodyTooLargeForOneByteArrayRaisesOutOfMemory)
{
    ManagedObjectPtr wrapper = CallObject("NewBuffer");
    ASSERT_NE(nullptr, wrapper);
    ManagedReference hold;
    hold.AcquireStrong(wrapper);
    // The wrapper's real handler is remembered, because the loop points the wrapper at objects on
    // the stack.
    void* own = scripting::GetWrapperNativePointer(wrapper);
    struct Case
    {
        uint64_t size;
        const char* outcome;
    };
    // Both large sizes exceed the signed 32-bit maximum of 2147483647. The first still fits 32
    // unsigned bits; the second, 4294967296, would become 0 if cut to 32 bits and pass for an
    // empty body.
    const Case cases[] = {
        {8, "ok:8"},
        {uint64_t(3) << 30, "OutOfMemoryException:The downloaded body of 3221225472 bytes is too large for one byte array"},
        {uint64_t(1) << 32, "OutOfMemoryException:The downloaded body of 4294967296 bytes is too large for one byte array"},
    };
    for (const Case& c : cases)
    {
        ClaimingHandler claiming(c.size);
        scripting::SetWrapperNativePointer(wrapper, &claiming);
        EXPECT_EQ(c.outcome, CallText("DataOf", wrapper)) << c.size;
    }
    // The last claiming object is gone by now, so the wrapper must get its own handler back before
    // it is released.
    scripting::SetWrapperNativePointer(wrapper, own);
    hold.Release();
}

TEST_F(WebRequestScriptTest, BeforeAndWhileSendingTheScriptSeesWhatItMayChange)
{
    EXPECT_EQ("header=null keys=0 code=0 modifiable=True limit=32 ArgumentException:Cannot set a redirect limit higher than 128 redirects",
        CallText("Before"));
    // Run returns only after the request has ended, so the test starts this one itself to reach
    // the setters in between.
    ManagedObjectPtr request = CallObject("Start", server.Url("/page").c_str(), 0);
    ASSERT_NE(nullptr, request);
    ManagedReference hold;
    hold.AcquireStrong(request);
    const std::string refused = "InvalidOperationException:Cannot modify request at this time";
    // Six setters raise the same error, the seventh call answers False without raising, and the
    // eighth, a second send, has its own message.
    EXPECT_EQ(refused + "|" + refused + "|" + refused + "|" + refused + "|" + refused + "|" + refused +
                  "|ok:False|InvalidOperationException:QuarnWebRequest has already been sent; cannot begin sending the request again",
        CallText("SettersWhileRunning", request));
    QuarnWebRequest* native = static_cast<QuarnWebRequest*>(scripting::GetWrapperNativePointer(request));
    WaitUntilDone(*native);
    EXPECT_EQ("done=True code=200 net=False http=False error=null header=1 keys=Content-Length,X-Answer body=page /page",
        CallText("Finished", request));
    hold.Release();
}

TEST_F(WebRequestScriptTest, ScriptHandlersReceiveTheBodyThroughThePerFrameStage)
{
    struct Case
    {
        const char* path;
        int32_t handlerKind;
        const char* outcome;
    };
    // The summaries come from the script side. In the first row pieces of at most 1 MiB mean that
    // 3145728 bytes take at least three deliveries, and same=False shows that they did not share
    // one array. The refused row still has code 200, because the status arrived before the body
    // was turned down.
    const Case cases[] = {
        {"/big", 1, "done=True code=200 net=False http=False error=null header=1 keys=Content-Length,X-Answer "
                    "bytes=3145728 largest=<=1MiB length=3145728 completions=1 same=False progress=1"},
        // A preallocated buffer: every piece in the same array, none above its length.
        {"/small", 2, "done=True code=200 net=False http=False error=null header=1 keys=Content-Length,X-Answer "
                      "bytes=11 largest=11 length=11 completions=1 same=True progress=1"},
        // Refusing the first piece ends the request with a write error, never completing.
        {"/big", 3, "done=True code=200 net=True http=False error=Unable to write data header=1 keys=Content-Length,X-Answer "
                    "bytes=0 largest=0 length=any completions=0 same=True progress=1"},
        // An error page still reaches the script; a failed request is not completed.
        {"/missing", 1, "done=True code=404 net=False http=True error=HTTP/1.1 404 header=1 keys=Content-Length,X-Answer "
                        "bytes=13 largest=13 length=13 completions=0 same=True progress=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.outcome, Run(c.path, c.handlerKind)) << c.path << " " << c.handlerKind;
    // After four runs, one of them aborted by its handler and one an HTTP error, no script handler
    // may still be listed with the manager.
    EXPECT_EQ(0u, GetWebRequestManager().GetScriptHandlerCount());
}

TEST_F(WebRequestScriptTest, AnEmptyPreallocatedBufferCountsAsNone)
{
    ManagedObjectPtr handler = CallObject("WithEmptyBuffer");
    ASSERT_NE(nullptr, handler);
    ManagedReference hold;
    hold.AcquireStrong(handler);
    DownloadHandlerScript* native = static_cast<DownloadHandlerScript*>(scripting::GetWrapperNativePointer(handler));
    // A zero-length array is treated as no buffer at all, so the data below must still be accepted
    // and delivered.
    EXPECT_EQ(0, native->GetPreallocatedLength());
    // The handler is fed directly, without a request. All ten bytes are taken, a single Update
    // passes them to the script, and completions stays 0 because nothing ever finished the
    // content.
    ASSERT_EQ(10u, native->ReceiveData("0123456789", 10));
    EXPECT_FALSE(native->Update());
    EXPECT_FALSE(native->IsBusy());
    ManagedMethodCall summary;
    summary.ConstructForInstanceMethodByName(handler, "Summary");
    ManagedObjectPtr exception = nullptr;
    EXPECT_STREQ("bytes=10 largest=10 length=-1 completions=0 same=True progress=1", summary.InvokeReturningString(&exception).c_str());
    hold.Release();
}

TEST_F(WebRequestScriptTest, RedirectLocationsResolveAgainstTheUrlThatAnswered)
{
    struct Case
    {
        const char* current;
        const char* location;
        const char* target;
    };
    // The default port 80 is dropped from the target. A relative location replaces the last
    // segment, so d?q=1 lands in /a/b/, and ../up climbs one folder to /a/up. The fragment #part
    // carries over when the location has none, and an absolute location replaces everything.
    const Case cases[] = {
        {"http://127.0.0.1:80/a/b/c", "/root", "http://127.0.0.1/root"},
        {"http://127.0.0.1:8080/a/b/c", "d?q=1", "http://127.0.0.1:8080/a/b/d?q=1"},
        {"http://127.0.0.1:8080/a/b/c", "../up", "http://127.0.0.1:8080/a/up"},
        {"http://127.0.0.1/a#part", "/b", "http://127.0.0.1/b#part"},
        {"https://host.example/x", "http://other.example/y", "http://other.example/y"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.target, ResolveRedirectThroughScripts(c.current, c.location).c_str()) << c.location;

    // Through the pipeline: the relative hop lands on the server's /final.
    SetRedirectResolver(ResolveRedirectThroughScripts);
    const std::string outcome = Run("/a/hop", 0);
    // The resolver is shared by the whole process, so the one the other tests expect is put back.
    SetRedirectResolver(ResolveRedirectForTests);
    EXPECT_EQ("done=True code=200 net=False http=False error=null header=1 keys=Content-Length,X-Answer body=page /final", outcome);
}

TEST_F(WebRequestScriptTest, AScriptRequestFollowsItsRedirectWhileTheMainThreadIsBusy)
{
    // Sent from a script, the request remembers its domain: the hop is resolved by the
    // managed RedirectTo on a worker attached to it, so the next transfer starts
    // without a single main-thread job having run.
    SetRedirectResolver(ResolveRedirectThroughScripts);
    // Run would execute main-thread jobs while it waits, which is exactly what must not happen
    // here.
    ManagedObjectPtr request = CallObject("Start", server.Url("/a/hop").c_str(), 0);
    ASSERT_NE(nullptr, request);
    ManagedReference hold;
    hold.AcquireStrong(request);
    // The server's own list of requests is the evidence, as it can be read without running
    // anything for the client.
    auto reachedFinal = [this] {
        for (const LoopbackHttpServer::Request& seen : server.GetRequests())
            if (seen.path == "/final")
                return true;
        return false;
    };
    // This loop runs no jobs, so it ends only if the hop gets resolved without the main thread.
    while (!reachedFinal())
        Thread::Sleep(0.001);
    QuarnWebRequest* native = static_cast<QuarnWebRequest*>(scripting::GetWrapperNativePointer(request));
    // The redirect is proven by now, so jobs may run again to bring the request to its end.
    while (!native->IsDone())
    {
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        Thread::Sleep(0.0);
    }
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
    SetRedirectResolver(ResolveRedirectForTests);
    // The request's URL has moved on to the target of the hop, and the code is that of the final
    // answer, not the 302.
    EXPECT_EQ(server.Url("/final"), native->GetUrlCopy().c_str());
    EXPECT_EQ(200, native->GetResponseCode());
    hold.Release();
}
