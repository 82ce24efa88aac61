#pragma once

#include "platform/linux/WebCamCapture.h"

#include <linux/videodev2.h>

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

// A scripted set of V4L2 cameras answering the capture's system calls: each camera
// has a path, a card name, capabilities, a current format that it may adjust
// requests to, the formats it accepts, the buffers it grants and the frames it hands
// out. Installed while it lives (SetVideoDeviceCallsForTests); a set made while
// another lives replaces it until it goes.
class FakeVideoDevices
{
public:
    struct Frame
    {
        int64_t index = -1;        // the buffer it arrives in; -1 takes the next queued one
        uint32_t sequence = 0;
        int64_t bytesUsed = -1;    // -1: the whole buffer
        uint8_t fill = 0;          // written into every byte delivered
        std::vector<uint8_t> bytes = {}; // written instead, when not empty
        int error = 0;             // answered by VIDIOC_DQBUF instead of a frame
    };

    struct Camera
    {
        std::string path;
        std::string card = "Cam";
        bool opens = true;
        int queryCapError = 0;
        uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        uint32_t width = 640;
        uint32_t height = 480;
        bool adjustsSize = false;       // requests come back at the current size
        uint32_t bytesPerLine = 0;      // the rows' stride in bytes (0: packed rows)
        int busyAnswers = 0;            // VIDIOC_S_FMT answers EBUSY this many times first
        int getFormatError = 0;
        int tryFormatError = 0;
        std::set<uint32_t> formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_RGB32};
        bool getParameterFails = false;
        int requestBuffersError = 0;
        uint32_t grantedBuffers = 8;
        uint32_t bufferLength = 0;      // 0: a frame of the current format
        int mmapError = 0;
        int queueError = 0;
        int munmapError = 0;
        int streamOnError = 0;
        std::deque<Frame> frames;

        // What the capture did.
        uint32_t pixelFormat = V4L2_PIX_FMT_YUYV;
        v4l2_fract timePerFrame = {0, 0};
        uint32_t setParameterCalls = 0;
        uint32_t setFormatCalls = 0;
        int openDescriptors = 0;
        int mappings = 0;
        int mapCalls = 0;
        bool streaming = false;
        std::vector<uint8_t*> buffers;
        std::deque<uint32_t> queued;
    };

    FakeVideoDevices();
    ~FakeVideoDevices();
    FakeVideoDevices(const FakeVideoDevices&) = delete;
    FakeVideoDevices& operator=(const FakeVideoDevices&) = delete;

    Camera& Add(const std::string& path, const std::string& card = "Cam");
    Camera* Find(const std::string& path);
    // Paths that exist without being cameras (stat succeeds, open fails).
    std::vector<std::string> otherFiles;
    // Open descriptors and live mappings over every camera.
    int OpenDescriptors() const;
    int Mappings() const;
    uint32_t Sleeps() const { return m_Sleeps; }

private:
    friend struct FakeVideoCalls;
    std::vector<Camera> m_Cameras;
    uint32_t m_Sleeps = 0;
    VideoDeviceCalls m_Calls;
    FakeVideoDevices* m_Previous = nullptr;
};
