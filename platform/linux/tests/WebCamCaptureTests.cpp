// Web cameras over a scripted V4L2 device: the device list, opening and negotiating,
// streaming into the webcam texture, and stopping.
#include "Modules/Audio/video-textures/WebCamTexture.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/threads/Log.h"
#include "platform/linux/WebCamCapture.h"
#include "platform/linux/tests/FakeVideoDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
class WebCamLog
{
public:
    WebCamLog()
    {
        s_Current = this;
        SetLogMessageHandler(Handler);
    }
    ~WebCamLog()
    {
        RemoveLogMessageHandler(Handler);
        s_Current = nullptr;
    }
    // The messages with this text, and how many of them are errors (mode 0x1) and
    // warnings (mode 0x200).
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const auto& [message, mode] : m_Messages)
            count += message == text ? 1 : 0;
        return count;
    }
    int Errors() const
    {
        int count = 0;
        for (const auto& entry : m_Messages)
            count += (entry.second & 0x1) != 0 ? 1 : 0;
        return count;
    }
    int ModeOf(const std::string& text) const
    {
        for (const auto& [message, mode] : m_Messages)
            if (message == text)
                return mode;
        return -1;
    }
    std::string All() const
    {
        std::string all;
        for (const auto& entry : m_Messages)
            all += entry.first + "\n";
        return all;
    }

private:
    static void Handler(const EngineString& message, int32_t, const char*, int32_t, int32_t mode, int32_t, int32_t, void*)
    {
        // The text without the stack trace the log may append.
        if (s_Current != nullptr)
        {
            const std::string text(message.c_str());
            s_Current->m_Messages.emplace_back(text.substr(0, text.find('\n')), mode);
        }
    }
    static WebCamLog* s_Current;
    std::vector<std::pair<std::string, int32_t>> m_Messages;
};
WebCamLog* WebCamLog::s_Current = nullptr;

std::vector<std::string> ListedNames(bool refresh = true)
{
    dynamic_array<WebCamDeviceEntry> devices(kMemWebCam);
    GetWebCamDevices(devices, refresh);
    std::vector<std::string> names;
    for (const WebCamDeviceEntry& device : devices)
    {
        EXPECT_EQ(1u, device.flags);
        names.push_back(device.name.c_str());
    }
    return names;
}

WebCamTexture* MakeWebCam(const char* device, int32_t width = 0, int32_t height = 0, float fps = 0.0f)
{
    void* memory = NewWithLabel(sizeof(WebCamTexture), kMemBaseObject, 16, __FILE__, __LINE__);
    auto* texture = new (memory) WebCamTexture(kMemBaseObject, CreationMode::Default);
    Object::AssignNewInstanceID(texture);
    texture->SetDeviceName(EngineString(device));
    texture->SetRequestedWidth(width);
    texture->SetRequestedHeight(height);
    texture->SetRequestedFPS(fps);
    return texture;
}

struct WebCamTest : ::testing::Test
{
    FakeVideoDevices devices;
    std::vector<WebCamTexture*> textures;

    WebCamTexture* Make(const char* device, int32_t width = 0, int32_t height = 0, float fps = 0.0f)
    {
        textures.push_back(MakeWebCam(device, width, height, fps));
        return textures.back();
    }
    void TearDown() override
    {
        for (WebCamTexture* texture : textures)
            DestroyObjectImmediate(texture);
    }
    // The camera table holds what a scan found.
    void Scan() { ListedNames(); }
};
} // namespace

TEST_F(WebCamTest, TheListFollowsTheDevicePathsAndMakesNamesUnique)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> cameras;
        std::vector<std::string> listed;
    } kCases[] = {
        {"a gap ends the scan", {{"/dev/video0", "First"}, {"/dev/video2", "Third"}}, {"First"}},
        {"suffixes add up", {{"/dev/video0", "Cam"}, {"/dev/video1", "Cam"}, {"/dev/video2", "Cam"}}, {"Cam", "Cam 1", "Cam 1 2"}},
    };
    for (const auto& row : kCases)
    {
        FakeVideoDevices fake;
        for (const auto& [path, card] : row.cameras)
            fake.Add(path, card);
        EXPECT_EQ(row.listed, ListedNames()) << row.what;
    }

    // Paths in byte order: /dev/video10 comes before /dev/video2.
    for (int i = 0; i <= 10; ++i)
        devices.Add("/dev/video" + std::to_string(i), "C" + std::to_string(i));
    EXPECT_EQ((std::vector<std::string>{"C0", "C1", "C10", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9"}), ListedNames());
}

TEST_F(WebCamTest, OnlyStreamingCaptureDevicesAreListedAndEachScanIsLogged)
{
    devices.Add("/dev/video0", "Capture only").capabilities = V4L2_CAP_VIDEO_CAPTURE;
    devices.Add("/dev/video1", "Unreadable").queryCapError = EIO;
    devices.Add("/dev/video2", "Locked").opens = false;
    devices.Add("/dev/video3", "Good");
    WebCamLog log;
    EXPECT_EQ(std::vector<std::string>{"Good"}, ListedNames());
    EXPECT_EQ(1, log.Count("Camera 3: Good (/dev/video3)")) << log.All();
    EXPECT_EQ(1, log.Count(std::string("Error querying /dev/video1: ") + strerror(EIO)));
    EXPECT_EQ(0x200, log.ModeOf(std::string("Error querying /dev/video1: ") + strerror(EIO)));
    EXPECT_EQ(0, devices.OpenDescriptors());

    // Without the refresh flag a filled table is not scanned again; a vanished camera
    // stays listed.
    devices.Find("/dev/video3")->card = "Renamed";
    EXPECT_EQ(std::vector<std::string>{"Good"}, ListedNames(false));
    EXPECT_EQ(std::vector<std::string>{"Renamed"}, ListedNames(true));
}

TEST_F(WebCamTest, OpeningNegotiatesSizeRateAndFormat)
{
    FakeVideoDevices::Camera& camera = devices.Add("/dev/video0", "Cam");
    camera.width = 320;
    camera.height = 240;
    Scan();

    // 0 x 0 takes the camera's size and reports it as the requested size.
    WebCamTexture* whole = Make("Cam", 0, 0, 29.97f);
    whole->Play();
    EXPECT_TRUE(whole->IsPlaying());
    EXPECT_TRUE(whole->IsDeviceOpen());
    EXPECT_EQ(320, whole->GetRequestedWidth());
    EXPECT_EQ(240, whole->GetRequestedHeight());
    EXPECT_EQ(320, whole->GetDataWidth());
    EXPECT_EQ(uint64_t(320 * 240 * 2), whole->GetCapture().GetFrameSize());
    // 29.97 frames a second asks for 1/29 s a frame.
    EXPECT_EQ(1u, camera.timePerFrame.numerator);
    EXPECT_EQ(29u, camera.timePerFrame.denominator);
    EXPECT_EQ(uint32_t(V4L2_PIX_FMT_YUYV), camera.pixelFormat);
    EXPECT_EQ(8, camera.mappings);
    whole->Stop();
    EXPECT_EQ(0, camera.mappings);
    EXPECT_EQ(0, devices.OpenDescriptors());


    // A busy camera is asked again, 1 ms apart, up to 1000 times.
    const struct
    {
        int busy;
        bool opens;
    } kBusy[] = {{999, true}, {2000, false}};
    for (const auto& row : kBusy)
    {
        camera.adjustsSize = false;
        camera.busyAnswers = row.busy;
        camera.setFormatCalls = 0;
        WebCamLog log;
        WebCamTexture* busy = Make("Cam", 64, 48);
        busy->Play();
        EXPECT_EQ(row.opens, busy->IsDeviceOpen()) << row.busy;
        EXPECT_EQ(row.opens ? 1000u + 1u : 1000u, camera.setFormatCalls) << row.busy;
        EXPECT_EQ(row.opens ? 0 : 1, log.Count("Unable to set resolution 64 x 48 for Cam")) << row.busy;
        busy->Stop();
        EXPECT_EQ(0, devices.OpenDescriptors());
    }
}

TEST_F(WebCamTest, RefusedOpeningsAreLoggedAndCloseTheDevice)
{
    FakeVideoDevices::Camera& camera = devices.Add("/dev/video0", "Cam");
    Scan();
    const struct
    {
        const char* what;
        void (*set)(FakeVideoDevices::Camera&);
        std::vector<const char*> messages;
        bool open;
        bool playing;
    } kCases[] = {
        {"size refused", [](FakeVideoDevices::Camera& c) { c.tryFormatError = EINVAL; }, {"Unable to set resolution 32 x 16 for Cam"}, false,
            false},
        {"no YUYV", [](FakeVideoDevices::Camera& c) { c.formats = {V4L2_PIX_FMT_RGB32}; }, {"YUYV unavailable - falling back to RGB32"}, true,
            true},
        {"no format", [](FakeVideoDevices::Camera& c) { c.formats = {}; },
            {"YUYV unavailable - falling back to RGB32", "No usable formats available!"}, false, false},
        {"no mapped buffers", [](FakeVideoDevices::Camera& c) { c.requestBuffersError = EINVAL; }, {"Device doesn't support mmapped buffers"},
            false, false},
        {"nothing queued", [](FakeVideoDevices::Camera& c) { c.queueError = EINVAL; }, {"Unable to queue capture buffers!"}, true, false},
        {"no stream", [](FakeVideoDevices::Camera& c) { c.streamOnError = EIO; },
            {"Error opening video stream: Input/output error"}, true, false},
    };
    for (const auto& row : kCases)
    {
        camera = FakeVideoDevices::Camera();
        camera.path = "/dev/video0";
        row.set(camera);
        WebCamLog log;
        WebCamTexture* texture = Make("Cam", 32, 16);
        texture->Play();
        for (const char* message : row.messages)
            EXPECT_EQ(1, log.Count(message)) << row.what << "\n" << log.All();
        EXPECT_EQ(row.open, texture->IsDeviceOpen()) << row.what;
        EXPECT_EQ(row.playing, texture->IsPlaying()) << row.what;
        // A device the texture cannot use keeps no descriptor open.
        EXPECT_EQ(row.open ? 1 : 0, devices.OpenDescriptors()) << row.what;
        texture->Stop();
        EXPECT_EQ(0, devices.OpenDescriptors()) << row.what;
        EXPECT_EQ(0, camera.mappings) << row.what;
    }

    // A name no camera has opens nothing and logs nothing.
    WebCamLog log;
    WebCamTexture* unknown = Make("Cam 1");
    unknown->Play();
    EXPECT_FALSE(unknown->IsPlaying());
    EXPECT_EQ("", log.All());
}

TEST_F(WebCamTest, FewerBuffersThanAskedStillCapture)
{
    FakeVideoDevices::Camera& camera = devices.Add("/dev/video0", "Cam");
    camera.grantedBuffers = 4;
    Scan();
    WebCamLog log;
    WebCamTexture* texture = Make("Cam", 16, 8);
    texture->Play();
    EXPECT_EQ(1, log.Count("Got 4 buffers instead of expected 8, continuing..."));
    EXPECT_EQ(1, log.Count(std::string("Error querying buffer status: ") + strerror(EINVAL)));
    EXPECT_EQ(1, log.Count("Only able to queue 4 buffers, continuing..."));
    EXPECT_TRUE(texture->IsPlaying());
    EXPECT_EQ(4u, texture->GetCapture().GetMappedBufferCount());
    camera.frames.push_back({.sequence = 1, .fill = 200});
    texture->Update();
    EXPECT_EQ(1u, texture->GetCapture().GetLastSequence());
}

TEST_F(WebCamTest, FramesReachTheImage)
{
    FakeVideoDevices::Camera& camera = devices.Add("/dev/video0", "Cam");
    Scan();

    // YUYV: source row 0 lands in the last image row, A=255 first; the two pixels of a
    // 4:2:2 group share their chroma. Y 16 is black, Y 235 the table's 254, and
    // Y 81 with Cb 90 and Cr 240 a saturated red.
    WebCamTexture* yuyv = Make("Cam", 4, 2);
    yuyv->Play();
    ASSERT_TRUE(yuyv->IsPlaying());
    std::vector<uint8_t> frame = {16, 128, 235, 128, 81, 90, 81, 240, 128, 128, 128, 128, 128, 128, 128, 128};
    camera.frames.push_back({.sequence = 1, .bytes = frame});
    yuyv->Update();
    EXPECT_TRUE(yuyv->DidUpdateThisFrame());
    const uint8_t* image = reinterpret_cast<const uint8_t*>(yuyv->GetImageBuffer());
    const uint8_t kLastRow[16] = {255, 0, 0, 0, 255, 254, 254, 254, 255, 254, 0, 0, 255, 254, 0, 0};
    EXPECT_EQ(0, memcmp(kLastRow, image + 4 * 4, 16));
    for (int i = 0; i < 16; i += 4)
        EXPECT_EQ(255, image[i]);
    yuyv->Stop();
    EXPECT_EQ(nullptr, yuyv->GetImageBuffer());

    // RGB32: copied unchanged.
    camera.formats = {V4L2_PIX_FMT_RGB32};
    WebCamTexture* rgb = Make("Cam", 2, 2);
    rgb->Play();
    ASSERT_TRUE(rgb->IsPlaying());
    std::vector<uint8_t> bytes(16);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    camera.frames.push_back({.sequence = 1, .bytes = bytes});
    rgb->Update();
    EXPECT_EQ(0, memcmp(bytes.data(), rgb->GetImageBuffer(), 16));
}

TEST_F(WebCamTest, OnlyWholeNewFramesFromKnownBuffersAreDelivered)
{
    FakeVideoDevices::Camera& camera = devices.Add("/dev/video0", "Cam");
    Scan();
    WebCamTexture* texture = Make("Cam", 8, 4);
    texture->Play();
    ASSERT_TRUE(texture->IsPlaying());
    const uint32_t frameBytes = 8 * 4 * 2;
    const struct
    {
        const char* what;
        FakeVideoDevices::Frame frame;
        uint32_t lastSequence;
    } kCases[] = {
        {"a frame", {.sequence = 5, .fill = 128}, 5},
        {"the same sequence again", {.sequence = 5, .fill = 128}, 5},
        {"an older frame", {.sequence = 4, .fill = 128}, 5},
        {"shorter than a frame", {.sequence = 9, .bytesUsed = frameBytes - 1, .fill = 128}, 5},
        {"a buffer never mapped", {.index = 8, .sequence = 10}, 5},
        {"a whole new frame", {.sequence = 11, .fill = 128}, 11},
    };
    for (const auto& row : kCases)
    {
        camera.frames.push_back(row.frame);
        texture->Update();
        EXPECT_EQ(row.lastSequence, texture->GetCapture().GetLastSequence()) << row.what;
        EXPECT_TRUE(texture->IsPlaying()) << row.what;
    }
    // Every buffer the capture knows is queued again (seven queued, one held by none).
    EXPECT_EQ(8u, camera.queued.size());

    // Eight buffers the capture never gave stop it.
    for (int i = 0; i < 8; ++i)
        camera.frames.push_back({.index = 100 + i, .sequence = 20});
    for (int i = 0; i < 8; ++i)
        texture->Update();
    EXPECT_FALSE(texture->IsPlaying());
    EXPECT_FALSE(texture->IsDeviceOpen());
    EXPECT_EQ(0, camera.mappings);
    EXPECT_EQ(0, devices.OpenDescriptors());
}

TEST_F(WebCamTest, DeviceBuffersShorterThanAFrameAreNeverReadPast)
{
    // The camera's buffers are a quarter of a 64 x 48 frame.
    FakeVideoDevices::Camera& camera = devices.Add("/dev/video0", "Cam");
    camera.width = 64;
    camera.height = 48;
    camera.bufferLength = 64 * 48 * 2 / 4;
    Scan();
    WebCamTexture* texture = Make("Cam", 64, 48);
    texture->Play();
    ASSERT_TRUE(texture->IsPlaying());
    camera.frames.push_back({.sequence = 1, .fill = 100});
    texture->Update();
    EXPECT_EQ(0u, texture->GetCapture().GetLastSequence());
    EXPECT_FALSE(texture->DidUpdateThisFrame() && texture->GetCapture().GetLastSequence() != 0);
}

TEST_F(WebCamTest, StreamingErrorsPauseAndStop)
{
    FakeVideoDevices::Camera& camera = devices.Add("/dev/video0", "Cam");
    Scan();
    WebCamTexture* texture = Make("Cam", 8, 4);
    texture->Play();
    ASSERT_TRUE(texture->IsPlaying());

    WebCamLog log;
    texture->Update(); // no frame ready: quiet
    camera.frames.push_back({.error = EIO});
    texture->Update();
    EXPECT_EQ(1, log.Errors()) << log.All();
    EXPECT_EQ(1, log.Count(std::string("Error dequeuing image buffer: ") + strerror(EIO)));

    // Pause keeps the camera streaming; Play again maps nothing again.
    texture->Pause();
    EXPECT_FALSE(texture->IsPlaying());
    EXPECT_TRUE(camera.streaming);
    const int mapCalls = camera.mapCalls;
    texture->Play();
    EXPECT_TRUE(texture->IsPlaying());
    EXPECT_EQ(mapCalls, camera.mapCalls);

    // Stop frees the image; a failing unmap is reported.
    camera.munmapError = EINVAL;
    texture->Stop();
    EXPECT_EQ(8, log.Count("Error releasing mapped webcam buffers"));
    EXPECT_EQ(nullptr, texture->GetImageBuffer());
    EXPECT_FALSE(texture->IsDeviceOpen());
    EXPECT_FALSE(camera.streaming);
}

TEST_F(WebCamTest, ATextureDestroyedWhilePlayingReleasesItsCamera)
{
    FakeVideoDevices::Camera& camera = devices.Add("/dev/video0", "Cam");
    Scan();
    WebCamTexture* texture = MakeWebCam("Cam", 8, 4);
    texture->Play();
    ASSERT_TRUE(texture->IsPlaying());
    EXPECT_EQ(8, camera.mappings);
    DestroyObjectImmediate(texture);
    EXPECT_EQ(0, camera.mappings);
    EXPECT_EQ(0, devices.OpenDescriptors());
    EXPECT_FALSE(camera.streaming);
}

namespace
{
// A YUYV picture whose top half is white and bottom half black, rows stride bytes apart.
std::vector<uint8_t> HalfWhiteFrame(uint32_t width, uint32_t height, uint32_t stride)
{
    std::vector<uint8_t> bytes(size_t(stride) * height, 0);
    for (uint32_t row = 0; row < height; ++row)
        for (uint32_t x = 0; x < width; ++x)
        {
            bytes[size_t(row) * stride + 2 * x] = row < height / 2 ? 235 : 16;
            bytes[size_t(row) * stride + 2 * x + 1] = 128;
        }
    return bytes;
}

// A colour byte of an image pixel in either buffer layout (alpha is the first or last).
uint8_t Brightness(const WebCamTexture& texture, int32_t x, int32_t y)
{
    const uint32_t* image = texture.GetImageBuffer();
    return reinterpret_cast<const uint8_t*>(image + size_t(y) * size_t(texture.GetDataWidth()) + size_t(x))[1];
}
} // namespace

TEST_F(WebCamTest, TheTextureTakesTheSizeTheCameraSetAndSaysSoWhenItDiffers)
{
    // A 640 x 480 camera that answers every request with its own size (and, in one case,
    // rows padded to 1344 bytes): every frame is shown whole, rows where the camera put
    // them (the image is stored bottom row first).
    const struct
    {
        int32_t width, height;
        uint32_t bytesPerLine;
        const char* message;
    } kRequests[] = {
        {1280, 720, 0, "Webcam Cam gives 640 x 480 pictures instead of the requested 1280 x 720"},
        {320, 240, 0, "Webcam Cam gives 640 x 480 pictures instead of the requested 320 x 240"},
        {640, 480, 0, nullptr},
        {0, 0, 0, nullptr},
        {640, 480, 1344, nullptr},
    };
    for (const auto& request : kRequests)
    {
        FakeVideoDevices fake;
        FakeVideoDevices::Camera& camera = fake.Add("/dev/video0", "Cam");
        camera.adjustsSize = true;
        camera.bytesPerLine = request.bytesPerLine;
        Scan();
        const std::string what = std::to_string(request.width) + " x " + std::to_string(request.height) + " stride " + std::to_string(request.bytesPerLine);
        WebCamLog log;
        WebCamTexture* texture = Make("Cam", request.width, request.height);
        texture->Play();
        ASSERT_TRUE(texture->IsPlaying()) << what << log.All();
        EXPECT_EQ(640, texture->GetDataWidth()) << what;
        EXPECT_EQ(480, texture->GetDataHeight()) << what;
        // What the script asked for stays asked (a request of 0 x 0 takes the camera's).
        EXPECT_EQ(request.width != 0 ? request.width : 640, texture->GetRequestedWidth()) << what;
        if (request.message != nullptr)
        {
            EXPECT_EQ(1, log.Count(request.message)) << what << log.All();
            EXPECT_EQ(0x200, log.ModeOf(request.message)) << what;
        }
        else
            EXPECT_EQ(std::string::npos, log.All().find("instead of the requested")) << what << log.All();
        EXPECT_EQ(0, log.Errors()) << what << log.All();

        const std::vector<uint8_t> picture = HalfWhiteFrame(640, 480, request.bytesPerLine != 0 ? request.bytesPerLine : 1280);
        int32_t shown = 0;
        for (uint32_t sequence = 1; sequence <= 10; ++sequence)
        {
            camera.frames.push_back({.sequence = sequence, .bytes = picture});
            texture->Update();
            shown += texture->GetCapture().GetLastSequence() == sequence ? 1 : 0;
        }
        EXPECT_EQ(10, shown) << what;
        for (const int32_t x : {0, 321, 639})
        {
            EXPECT_GT(int(Brightness(*texture, x, 479)), 200) << what << " the camera's top row, column " << x;
            EXPECT_GT(int(Brightness(*texture, x, 240)), 200) << what << " the last white row, column " << x;
            EXPECT_LT(int(Brightness(*texture, x, 239)), 50) << what << " the first black row, column " << x;
            EXPECT_LT(int(Brightness(*texture, x, 0)), 50) << what << " the camera's bottom row, column " << x;
        }
        texture->Stop();
        textures.pop_back();
        DestroyObjectImmediate(texture);
    }
}
