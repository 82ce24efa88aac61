// The handlers that turn a download into an engine asset, against the loopback server:
// textures decoded on the worker and finished on the main thread, audio clips and
// movies made by the audio module over a download stream.
#include "Modules/web/DownloadHandlerAudio.h"
#include "Modules/web/DownloadHandlerTexture.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageEncoders.h"
#include "Runtime/textures/Texture2D.h"

#include <string>
#include <vector>

namespace
{
// A 4 × 2 RGBA image as PNG bytes.
std::string SmallPng()
{
    Image image(4, 2, 4);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
        {
            uint8_t* pixel = image.GetRowPtr(y) + x * 4;
            pixel[0] = uint8_t(60 * x);
            pixel[1] = uint8_t(100 * y);
            pixel[2] = 7;
            pixel[3] = 255;
        }
    dynamic_array<uint8_t> bytes;
    EXPECT_TRUE(ConvertImageToPNGBuffer(image, bytes));
    return std::string(bytes.begin(), bytes.end());
}

class CountingUploadDevice : public NullGfxDevice
{
public:
    void UploadTexture2D(TextureID, int, const uint8_t*, size_t, int, int, int, int, uint32_t, int) override { ++uploads; }
    int uploads = 0;
};

class AssetDownloadTest : public WebRequestTest
{
protected:
    void SetUp() override
    {
        WebRequestTest::SetUp();
        EnsureTestTypes(); // Texture2D among the registered types
        SetGfxDevice(&device);
    }
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        WebRequestTest::TearDown();
    }

    static LoopbackHttpServer::Response Route(const LoopbackHttpServer::Request& request)
    {
        LoopbackHttpServer::Response response;
        if (request.path == "/png")
            response.body = SmallPng();
        else if (request.path == "/html")
            response.body = "<html><body>Not found</body></html>";
        else if (request.path == "/empty")
            response.body.clear();
        else
            response.body = std::string(3000, 'w');
        return response;
    }

    // Sends the request with the handler attached and runs main-thread jobs until it is
    // done; the handler keeps the caller's reference.
    void Download(const std::string& path, DownloadHandler* handler)
    {
        QuarnWebRequest* request = MakeRequest(server.Url(path), false);
        request->SetDownloadHandler(handler);
        const char* exception = nullptr;
        WebRequestAsyncOperation* operation = request->BeginWebRequest(&exception);
        ASSERT_EQ(nullptr, exception);
        WaitUntilDone(*request);
        EXPECT_EQ(0u, request->GetError()) << path;
        operation->Release();
        request->Release();
    }

    CountingUploadDevice device;
    LoopbackHttpServer server{Route};
};
} // namespace

TEST_F(AssetDownloadTest, TexturesAreDecodedFinishedAndHandedToTheScriptOnce)
{
    struct Case
    {
        const char* path;
        bool readable;
        int32_t width, height, format; // width 0: no texture
    };
    const Case cases[] = {
        {"/png", true, 4, 2, 5},
        {"/png", false, 4, 2, 5},
        // An error page decodes to nothing: the 8 × 8 RGB24 fallback, not an error.
        {"/html", true, 8, 8, 3},
        // Nothing to decode: no texture at all.
        {"/empty", true, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + (c.readable ? " readable" : " not readable"));
        DownloadHandlerTexture* handler = DownloadHandlerTexture::Create(nullptr, c.readable);
        bool notFinished = false;
        EXPECT_EQ(nullptr, handler->GetTexture(notFinished));
        EXPECT_TRUE(notFinished);

        device.uploads = 0;
        Download(c.path, handler);
        ASSERT_TRUE(handler->IsDone());
        Texture2D* texture = handler->GetTexture(notFinished);
        EXPECT_FALSE(notFinished);
        if (c.width == 0)
        {
            EXPECT_EQ(nullptr, texture);
            EXPECT_EQ(0, device.uploads);
            handler->Release();
            continue;
        }
        ASSERT_NE(nullptr, texture);
        EXPECT_NE(0, texture->GetInstanceID());
        EXPECT_EQ(texture, InstanceIDToObject(texture->GetInstanceID()));
        EXPECT_EQ(c.width, texture->GetDataWidth());
        EXPECT_EQ(c.height, texture->GetDataHeight());
        EXPECT_EQ(c.format, texture->GetCurrentFormat());
        EXPECT_EQ(c.readable, texture->GetIsReadable());
        EXPECT_EQ(1, device.uploads);
        EXPECT_EQ(0u, texture->GetHideFlags() & DownloadHandlerTexture::kHeldByDownloadFlag);
        // The script owns it now: the handler's end leaves it alone.
        EXPECT_EQ(texture, handler->GetTexture(notFinished));
        handler->Release();
        EXPECT_EQ(c.width, texture->GetDataWidth());
        DeleteObject(texture);
    }
}

TEST_F(AssetDownloadTest, ATextureThatNeverReachedTheMainThreadIsFreedWithItsHandler)
{
    // Decoded on the worker, but the request went before its main-thread completion:
    // the texture has no instance id, so nothing else can own it.
    const std::string png = SmallPng();
    DownloadHandlerTexture* abandoned = DownloadHandlerTexture::Create(nullptr, true);
    abandoned->ReceiveData(png.data(), png.size());
    abandoned->OnDownloadFinished();
    bool notFinished = false;
    EXPECT_EQ(nullptr, abandoned->GetTexture(notFinished));
    EXPECT_TRUE(notFinished);
    abandoned->Release(); // the leak check sees it freed
}

namespace
{
// Records what the web handlers ask of the audio module; each clip or movie it
// "makes" keeps the stream it was handed until the test ends.
class RecordingAudioModule : public AudioModuleInterface
{
public:
    ~RecordingAudioModule() override
    {
        for (SoundDataProvider* stream : streams)
            stream->Release();
    }
    AudioClip* CreateAudioClipFromStream(SoundDataProvider* stream, const char* url, bool realtimeStream, bool compressed,
        int32_t audioType) override
    {
        stream->AddRef();
        streams.push_back(stream);
        calls.push_back(std::string("clip ") + url + " " + std::to_string(realtimeStream) + std::to_string(compressed) + " " +
            std::to_string(audioType));
        return refuse ? nullptr : reinterpret_cast<AudioClip*>(&things[streams.size() % 8]);
    }
    MovieTexture* CreateMovieTextureFromStream(void* source) override
    {
        SoundDataProvider* stream = static_cast<SoundDataProvider*>(source);
        calls.push_back("movie");
        if (refuse)
            return nullptr;
        streams.push_back(stream); // keeps the reference it was handed
        return reinterpret_cast<MovieTexture*>(&things[streams.size() % 8]);
    }

    bool refuse = false;
    std::vector<SoundDataProvider*> streams;
    std::vector<std::string> calls;
    char things[8] = {};
};

struct InstalledAudioModule
{
    InstalledAudioModule() { SetAudioModule(&module); }
    ~InstalledAudioModule() { SetAudioModule(nullptr); }
    RecordingAudioModule module;
};
} // namespace

TEST_F(AssetDownloadTest, AudioAssetsAreMadeOncePerHandlerAndAfreshByTheLegacyCalls)
{
    SetAudioModule(nullptr);
    DownloadHandlerAudioClip* clipHandler = DownloadHandlerAudioClip::Create(nullptr, "http://host/a.wav", 20);
    DownloadHandlerMovieTexture* movieHandler = DownloadHandlerMovieTexture::Create(nullptr);
    // Without audio module nothing is made, and nothing is kept that would stop a
    // later module from making it.
    EXPECT_EQ(nullptr, clipHandler->GetAudioClip());
    EXPECT_EQ(nullptr, movieHandler->GetMovieTexture());
    EXPECT_EQ(nullptr, CreateAudioClipUsingDownloadHandler(*clipHandler, "u", true, true, 1));
    EXPECT_EQ(nullptr, CreateMovieTextureUsingDownloadHandler(*clipHandler));
    {
        InstalledAudioModule audio;
        AudioClip* clip = clipHandler->GetAudioClip();
        ASSERT_NE(nullptr, clip);
        EXPECT_EQ(clip, clipHandler->GetAudioClip());
        MovieTexture* movie = movieHandler->GetMovieTexture();
        ASSERT_NE(nullptr, movie);
        EXPECT_EQ(movie, movieHandler->GetMovieTexture());
        // The legacy calls make a new asset at every call, over any handler.
        DownloadHandlerBuffer* buffer = DownloadHandlerBuffer::Create();
        EXPECT_NE(nullptr, CreateAudioClipUsingDownloadHandler(*buffer, "http://host/b.ogg", true, false, 14));
        EXPECT_NE(nullptr, CreateAudioClipUsingDownloadHandler(*buffer, "http://host/b.ogg", true, false, 14));
        EXPECT_NE(nullptr, CreateMovieTextureUsingDownloadHandler(*buffer));
        EXPECT_NE(nullptr, CreateMovieTextureUsingDownloadHandler(*buffer));
        const std::vector<std::string> expected = {"clip http://host/a.wav 00 20", "movie", "clip http://host/b.ogg 10 14",
            "clip http://host/b.ogg 10 14", "movie", "movie"};
        EXPECT_EQ(expected, audio.module.calls);
        // Each stream holds its handler: the handlers outlive the scripts' releases.
        EXPECT_EQ(2, clipHandler->GetReferenceCount());
        EXPECT_EQ(2, movieHandler->GetReferenceCount());
        EXPECT_EQ(5, buffer->GetReferenceCount());
        for (SoundDataProvider* stream : audio.module.streams)
            EXPECT_EQ(1, static_cast<DownloadHandlerStream*>(stream)->GetReferenceCount());
        buffer->Release();

        // A refused clip or movie leaves no stream behind and nothing stored.
        audio.module.refuse = true;
        DownloadHandlerAudioClip* refused = DownloadHandlerAudioClip::Create(nullptr, "x", 0);
        EXPECT_EQ(nullptr, refused->GetAudioClip());
        EXPECT_EQ(nullptr, CreateMovieTextureUsingDownloadHandler(*refused));
        EXPECT_EQ(2, refused->GetReferenceCount()); // the recorded clip stream only
        audio.module.refuse = false;
        EXPECT_NE(nullptr, refused->GetAudioClip());
        refused->Release();
    }
    clipHandler->Release();
    movieHandler->Release();
}

TEST_F(AssetDownloadTest, TheStreamShowsAGrowingBodyOnlyWhenItsHandlerGuardsTheGrowth)
{
    InstalledAudioModule audio;
    DownloadHandlerAudioClip* clipHandler = DownloadHandlerAudioClip::Create(nullptr, "http://host/c.wav", 0);
    DownloadHandlerBuffer* plain = DownloadHandlerBuffer::Create();
    ASSERT_NE(nullptr, clipHandler->GetAudioClip());
    ASSERT_NE(nullptr, CreateAudioClipUsingDownloadHandler(*plain, "u", false, false, 0));
    SoundDataProvider* guarded = audio.module.streams[0];
    SoundDataProvider* unguarded = audio.module.streams[1];
    const std::string body(1000, 'z');
    for (DownloadHandler* handler : {static_cast<DownloadHandler*>(clipHandler), static_cast<DownloadHandler*>(plain)})
    {
        handler->ReceiveContentLength(4000);
        handler->ReceiveData(body.data(), body.size());
    }
    // While the download runs: the announced size, and the bytes only where their
    // growth is guarded (an unguarded buffer may move under the reader).
    EXPECT_EQ(4000u, guarded->GetSize());
    EXPECT_EQ(1000u, guarded->GetAvailable());
    EXPECT_EQ(clipHandler->GetData(), guarded->GetData());
    EXPECT_FALSE(guarded->IsDone());
    EXPECT_EQ(4000u, unguarded->GetSize());
    EXPECT_EQ(0u, unguarded->GetAvailable());
    EXPECT_EQ(nullptr, unguarded->GetData());
    for (DownloadHandler* handler : {static_cast<DownloadHandler*>(clipHandler), static_cast<DownloadHandler*>(plain)})
        handler->CompleteContent();
    for (SoundDataProvider* stream : {guarded, unguarded})
    {
        EXPECT_TRUE(stream->IsDone());
        EXPECT_EQ(1000u, stream->GetSize());
        stream->Lock();
        EXPECT_EQ(1000u, stream->GetAvailable());
        EXPECT_EQ(0, memcmp(body.data(), stream->GetData(), body.size()));
        stream->Unlock();
    }
    clipHandler->Release();
    plain->Release();
}
