#include "Modules/video/playback/VideoByteStream.h"

#include "Modules/video/playback/VideoMediaInfo.h"
#include "Modules/video/playback/VideoPlayback.h"

#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"

#include <atomic>
#include <string>
#include <thread>

namespace
{
class VideoDownloadStreamTest : public WebRequestTest
{
protected:
    // Opens on a thread of its own (the download blocks it) while this thread runs the
    // main-thread jobs the request needs.
    static bool OpenOnAThread(VideoDownloadStream& stream, const std::string& url, uint64_t offset, uint64_t size)
    {
        std::atomic<bool> done{false};
        bool opened = false;
        std::thread opener([&] {
            opened = stream.Open(url.c_str(), offset, size);
            done.store(true);
        });
        while (!done.load())
        {
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::yield();
        }
        opener.join();
        return opened;
    }
};
} // namespace

TEST_F(VideoDownloadStreamTest, ARangeOfTheDownloadedBody)
{
    std::string body(100, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char(i);
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        if (request.path == "/missing.webm")
        {
            response.status = 404;
            response.body = "not here, but bytes all the same";
        }
        else if (request.path == "/cut.webm")
        {
            response.body = body;
            response.cutBodyAfter = 40;
        }
        else
            response.body = body;
        return response;
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.GetPort());
    struct Case
    {
        const char* path;
        uint64_t offset;
        uint64_t size;
        bool opened;
        uint64_t length;
    };
    const Case cases[] = {
        {"/clip.webm", 0, 0, true, 100},
        {"/clip.webm", 20, 30, true, 30},
        {"/clip.webm", 90, 0, true, 10},
        // Past the end of the body: nothing.
        {"/clip.webm", 120, 0, false, 0},
        // A failed request still yields the bytes that arrived: the server's error
        // page, or the part of the body sent before the connection broke.
        {"/missing.webm", 0, 0, true, 32},
        {"/cut.webm", 0, 0, true, 40},
        {"/cut.webm", 10, 20, true, 20},
        {"/cut.webm", 40, 0, false, 0},
    };
    for (const Case& test : cases)
    {
        VideoDownloadStream stream;
        EXPECT_EQ(OpenOnAThread(stream, base + test.path, test.offset, test.size), test.opened) << test.path << " " << test.offset;
        EXPECT_EQ(stream.GetLength(), test.length);
        if (test.length == 0)
            continue;
        uint8_t first = 0xFF;
        EXPECT_EQ(stream.ReadAt(0, 1, &first), 1u);
        EXPECT_EQ(first, test.path == std::string("/missing.webm") ? uint8_t('n') : uint8_t(test.offset));
    }
    TakeLog();
}

TEST_F(VideoDownloadStreamTest, APlaybackDestroyedWhileItsDownloadWaitsCancelsIt)
{
    // The server answers only when released: the open job's download waits on it.
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = "never sent";
        response.holdUntilReleased = true;
        return response;
    });
    ThreadedVideoPlayback::OpenOptions options;
    options.path = server.Url("/clip.webm");
    options.format = kVideoMediaFormatWebM;
    auto* playback = new ThreadedVideoPlayback(options);
    while (server.GetHeldCount() == 0)
    {
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        std::this_thread::yield();
    }
    // Destroying it cancels the download instead of waiting for the server.
    delete playback;
    server.Release();
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
    TakeLog();
}
