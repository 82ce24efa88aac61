#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct stat;

// Web cameras as Video4Linux2 capture devices ("/dev/video0", "/dev/video1", ...):
// the device list, and the capture that opens one by its card name, negotiates a
// frame size and pixel format, maps its capture buffers and hands out each new frame.
// The texture that shows the frames lives with the video textures; this is the part
// that talks to the kernel. Main thread only; the device is non-blocking, so taking a
// frame never waits.

// The system calls the capture makes, the real ones by default, so that tests can
// answer for a scripted device. errno carries the failures as usual.
struct VideoDeviceCalls
{
    int (*stat)(const char* path, struct stat* info) = nullptr;
    int (*open)(const char* path, int flags) = nullptr;
    int (*close)(int descriptor) = nullptr;
    int (*ioctl)(int descriptor, unsigned long request, void* argument) = nullptr;
    void* (*mmap)(void* address, size_t length, int protection, int flags, int descriptor, off_t offset) = nullptr;
    int (*munmap)(void* address, size_t length) = nullptr;
    // The pause between the answers of a busy device.
    int (*usleep)(unsigned microseconds) = nullptr;
};

const VideoDeviceCalls& GetVideoDeviceCalls();
// Tests: replaces the calls (null restores the real ones).
void SetVideoDeviceCallsForTests(const VideoDeviceCalls* calls);

// One camera as scripts list it: its name (made unique by a numeric suffix) and flags
// (always 1).
struct WebCamDeviceEntry
{
    EngineString name;
    uint32_t flags = 1;
};

// Scans "/dev/video%d" from 0 up to the first path that does not exist and records
// every device that captures and streams in the camera table (path to card name,
// logging "Camera %d: %s (%s)"). Entries are added or updated, never removed.
void EnumerateVideoDevices();
// The cameras in path order (byte order: /dev/video10 before /dev/video2), scanned
// first when refresh is set or the table is empty. Repeated names get suffixes that
// add up: Cam, Cam 1, Cam 1 2. The list keeps the caller's memory label.
void GetWebCamDevices(dynamic_array<WebCamDeviceEntry>& devices, bool refresh);
// The device path of the first camera (path order) whose card name is exactly name;
// empty when none has it.
EngineString FindWebCamDevicePath(const char* name);
// Tests and the fuzzer: forgets every camera.
void ResetWebCamDeviceTable();

// An open capture device: its descriptor (-1 once closed), pixel format (a V4L2
// four-character code), the bytes from one row of a frame to the next and the size in
// bytes of one frame of the image it fills. Destruction closes a descriptor above 0.
class V4L2CaptureDevice
{
public:
    V4L2CaptureDevice();
    virtual ~V4L2CaptureDevice();
    V4L2CaptureDevice(const V4L2CaptureDevice&) = delete;
    V4L2CaptureDevice& operator=(const V4L2CaptureDevice&) = delete;

    void Close();

    int32_t descriptor = -1;
    uint32_t pixelFormat;
    uint32_t rowBytes = 0;
    uint64_t frameSize = 0;
};

// Asks the device for the pixel format, keeping the rest of its current format; true
// when it accepted it (an EBUSY device is asked again, up to 1000 times, 1 ms apart).
bool SetCapturePixelFormat(int descriptor, uint32_t pixelFormat);

// The capture of one web-camera texture: closed → (Open, then RequestBuffers) open →
// (Start) streaming → (Stop) closed. Pausing the texture leaves the device streaming;
// starting again maps nothing again.
class WebCamCapture
{
public:
    WebCamCapture() = default;
    ~WebCamCapture();
    WebCamCapture(const WebCamCapture&) = delete;
    WebCamCapture& operator=(const WebCamCapture&) = delete;

    // Opens the camera whose card name is deviceName and negotiates the frame rate
    // (fps above 0), the size (width and height 0 ask for the device's current size)
    // and the pixel format (YUYV, else RGB32). The size the device then holds is read
    // back into width and height, with a warning when it is not the one asked for, and
    // with its row stride (packed when the driver states none that fits). False, with
    // the error logged where there is one, leaves the device closed: no such camera (not
    // logged), a device that does not open, a size or formats it refuses.
    bool Open(const char* deviceName, int32_t& width, int32_t& height, float fps);
    // After Open, once the image is sized: the frame size of a width x height image in
    // the chosen format and row stride, and eight capture buffers requested. True when
    // the device granted buffers (then the capture is open).
    bool RequestBuffers(int32_t width, int32_t height);
    // Maps and queues the buffers (the first time only) and starts streaming. False,
    // logged, when nothing could be queued or streaming does not start.
    bool Start();
    // The next frame when the device has one: its bytes (frame size bytes, in the
    // pixel format) until ReleaseFrame, which queues the buffer again. Null when no
    // frame is ready, on an error (logged), and for a frame that is not delivered:
    // one shorter than the frame size, one older than the last delivered, or from a
    // buffer the capture does not know (after eight of those the capture stops).
    const uint8_t* AcquireFrame();
    void ReleaseFrame();
    // Unmaps the buffers, stops streaming and closes the device.
    void Stop();

    bool IsOpen() const { return m_Open; }
    bool HasDevice() const { return m_Device != nullptr; }
    uint32_t GetPixelFormat() const;
    uint64_t GetFrameSize() const;
    // The bytes from one row of a frame to the next (0 without a device).
    uint32_t GetRowBytes() const;
    size_t GetMappedBufferCount() const { return m_Buffers.size(); }
    uint32_t GetLastSequence() const { return m_LastSequence; }

private:
    struct MappedBuffer
    {
        void* address;
        size_t length;
    };
    void DestroyDevice();
    void UnmapBuffers();

    V4L2CaptureDevice* m_Device = nullptr;
    std::vector<MappedBuffer> m_Buffers;
    EngineString m_DeviceName;
    uint32_t m_LastSequence = 0;
    int32_t m_HeldBuffer = -1;
    int32_t m_LostBuffers = 0;
    bool m_Open = false;
};
