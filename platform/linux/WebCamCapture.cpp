/*
 * Finds Video4Linux2 cameras, remembers them by device path, and streams frames from one into
 * memory shared with the driver. A scan fills a table that all captures share; opening a camera
 * looks its card name up there, so a scan has to come first. A capture then goes through Open,
 * RequestBuffers and Start, after which AcquireFrame takes a filled buffer from the driver and
 * ReleaseFrame queues it again. The device calls go through one shared table of function pointers,
 * which tests can swap.
 */
#include "platform/linux/WebCamCapture.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace
{
constexpr int32_t kLogError = 0x1;
constexpr int32_t kLogWarning = 0x200;
constexpr int32_t kLogPlain = 0x4;
// The capture buffers asked for, and the stale buffers a capture gives up after.
constexpr uint32_t kCaptureBufferCount = 8;
constexpr int32_t kLostBuffersBeforeStop = 8;
// The kernel numbers at most this many video devices.
constexpr int kMaximumVideoDevices = 256;
// With the 1 ms pause between tries, a device that stays busy holds the calling thread for a
// second or more.
constexpr int kBusyRetries = 1000;
// The largest picture side taken from a driver, and the most padding a row may carry:
// anything larger is no camera's answer.
constexpr uint32_t kLargestSide = 16384;
constexpr uint32_t kLargestRowPadding = 4096;

int RealStat(const char* path, struct stat* info) { return ::stat(path, info); }
// open and ioctl are variadic in the C library, so their addresses do not fit the table's pointer
// types; these wrappers give them fixed signatures.
int RealOpen(const char* path, int flags) { return ::open(path, flags); }
int RealClose(int descriptor) { return ::close(descriptor); }
int RealIoctl(int descriptor, unsigned long request, void* argument) { return ::ioctl(descriptor, request, argument); }
void* RealMmap(void* address, size_t length, int protection, int flags, int descriptor, off_t offset)
{
    return ::mmap(address, length, protection, flags, descriptor, offset);
}
int RealMunmap(void* address, size_t length) { return ::munmap(address, length); }
int RealUsleep(unsigned microseconds) { return ::usleep(microseconds); }

// Filled by position: the order has to follow the fields of VideoDeviceCalls.
const VideoDeviceCalls kRealCalls = {RealStat, RealOpen, RealClose, RealIoctl, RealMmap, RealMunmap, RealUsleep};
// Never null. It is shared by all captures without a lock, so swapping it while a device is open
// would send that device's descriptor to the other set of calls.
const VideoDeviceCalls* s_Calls = &kRealCalls;

// Path to card name, in byte order of the paths.
std::map<std::string, std::string>& CameraTable()
{
    // Built on first use, so the table is ready however early in the program's start it is asked
    // for.
    static std::map<std::string, std::string> s_Table;
    return s_Table;
}

void WebCamLog(int32_t mode, const std::string& message)
{
    LogMessage(message.c_str(), 0, "", __LINE__, mode);
}

// Reads errno, so it has to run before another call can overwrite the failure it describes.
std::string SystemError()
{
    return strerror(errno);
}

// VIDIOC_S_FMT, asked again while the device answers EBUSY.
bool SetFormatWhileBusy(int descriptor, v4l2_format& format)
{
    for (int attempt = 0; attempt < kBusyRetries; ++attempt)
    {
        if (s_Calls->ioctl(descriptor, VIDIOC_S_FMT, &format) == 0)
            return true;
        // Only EBUSY is worth another try; a different error means the request itself was refused.
        if (errno != EBUSY)
            return false;
        s_Calls->usleep(1000);
    }
    return false;
}

// YUYV packs two pixels into four bytes, hence 2 each; RGB32, the only other format Open chooses,
// takes 4.
uint32_t BytesPerPixel(uint32_t pixelFormat)
{
    return pixelFormat == V4L2_PIX_FMT_YUYV ? 2 : 4;
}
} // namespace

const VideoDeviceCalls& GetVideoDeviceCalls()
{
    return *s_Calls;
}

void SetVideoDeviceCallsForTests(const VideoDeviceCalls* calls)
{
    s_Calls = calls != nullptr ? calls : &kRealCalls;
}

void EnumerateVideoDevices()
{
    for (int number = 0; number < kMaximumVideoDevices; ++number)
    {
        char path[32];
        snprintf(path, sizeof(path), "/dev/video%d", number);
        struct stat info;
        // The numbers are contiguous: a gap ends the scan.
        if (s_Calls->stat(path, &info) != 0)
            break;
        const int descriptor = s_Calls->open(path, O_RDWR);
        // A device that cannot be opened is passed over, but unlike a missing path it does not end
        // the scan.
        if (descriptor < 0)
            continue;
        v4l2_capability capability;
        memset(&capability, 0, sizeof(capability));
        if (s_Calls->ioctl(descriptor, VIDIOC_QUERYCAP, &capability) != 0)
        {
            WebCamLog(kLogWarning, FormatString("Error querying %s: %s", path, SystemError().c_str()).c_str());
            s_Calls->close(descriptor);
            continue;
        }
        s_Calls->close(descriptor);
        const uint32_t wanted = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        // Both bits are needed: capture to get pictures at all, and streaming because frames are
        // exchanged through mapped buffers rather than read().
        if ((capability.capabilities & wanted) != wanted)
            continue;
        const char* card = reinterpret_cast<const char*>(capability.card);
        // The card field is a fixed-size array; strnlen keeps the name inside it even when no
        // terminator is found.
        const std::string name(card, strnlen(card, sizeof(capability.card)));
        WebCamLog(kLogPlain, FormatString("Camera %d: %s (%s)", number, name.c_str(), path).c_str());
        // Assigning by path means a second scan renames an existing entry instead of adding
        // another.
        CameraTable()[path] = name;
    }
}

void GetWebCamDevices(dynamic_array<WebCamDeviceEntry>& devices, bool refresh)
{
    if (refresh || CameraTable().empty())
        EnumerateVideoDevices();
    devices.clear();
    for (const auto& [path, card] : CameraTable())
    {
        EngineString name(card.c_str(), card.size());
        int32_t counter = 0;
        // Each clash extends the name already extended, then checks the whole list again. A third
        // "Cam" finds "Cam" taken, becomes "Cam 1", finds that taken too and ends as "Cam 1 2".
        for (;;)
        {
            bool taken = false;
            for (const WebCamDeviceEntry& device : devices)
                taken = taken || device.name == name;
            if (!taken)
                break;
            ++counter;
            name += FormatString(" %d", counter).c_str();
        }
        devices.push_back(WebCamDeviceEntry{name, 1});
    }
}

// Looks only at what earlier scans recorded and never scans itself, so before the first scan no
// name is found. Length and bytes must both match: "Cam" does not find "Cam 1".
EngineString FindWebCamDevicePath(const char* name)
{
    const size_t length = name != nullptr ? strlen(name) : 0;
    for (const auto& [path, card] : CameraTable())
        if (card.size() == length && memcmp(card.data(), name, length) == 0)
            return EngineString(path.c_str(), path.size());
    return EngineString();
}

void ResetWebCamDeviceTable()
{
    CameraTable().clear();
}

V4L2CaptureDevice::V4L2CaptureDevice() : pixelFormat(V4L2_PIX_FMT_YUYV)
{
}

V4L2CaptureDevice::~V4L2CaptureDevice()
{
    Close();
}

void V4L2CaptureDevice::Close()
{
    if (descriptor > 0)
        s_Calls->close(descriptor);
    // Makes a second Close, such as the destructor's after Stop, do nothing instead of closing a
    // number the process may have reused.
    descriptor = -1;
}

bool SetCapturePixelFormat(int descriptor, uint32_t pixelFormat)
{
    v4l2_format format;
    memset(&format, 0, sizeof(format));
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Starting from the current format carries the size negotiated before over to the request; a
    // zeroed structure would ask for a size of 0 x 0.
    if (s_Calls->ioctl(descriptor, VIDIOC_G_FMT, &format) != 0)
        return false;
    format.fmt.pix.pixelformat = pixelFormat;
    if (s_Calls->ioctl(descriptor, VIDIOC_TRY_FMT, &format) != 0)
        return false;
    return SetFormatWhileBusy(descriptor, format);
}

WebCamCapture::~WebCamCapture()
{
    // A texture destroyed while it plays leaves nothing mapped or open.
    Stop();
    DestroyDevice();
}

void WebCamCapture::DestroyDevice()
{
    // Unmapping needs only the addresses kept here, not the descriptor, which is closed by the
    // delete that follows.
    UnmapBuffers();
    delete m_Device;
    m_Device = nullptr;
}

void WebCamCapture::UnmapBuffers()
{
    for (const MappedBuffer& buffer : m_Buffers)
        if (s_Calls->munmap(buffer.address, buffer.length) != 0)
            WebCamLog(kLogError, "Error releasing mapped webcam buffers");
    // The list is emptied even when an unmap failed, so no address is unmapped twice. Pointers
    // handed out by AcquireFrame are dead from here on.
    m_Buffers.clear();
    m_HeldBuffer = -1;
}

uint32_t WebCamCapture::GetPixelFormat() const
{
    return m_Device != nullptr ? m_Device->pixelFormat : 0;
}

uint64_t WebCamCapture::GetFrameSize() const
{
    return m_Device != nullptr ? m_Device->frameSize : 0;
}

uint32_t WebCamCapture::GetRowBytes() const
{
    return m_Device != nullptr ? m_Device->rowBytes : 0;
}

bool WebCamCapture::Open(const char* deviceName, int32_t& width, int32_t& height, float fps)
{
    // Counters of an earlier capture must not leak into this one: a high last sequence would make
    // the new camera's first frames look old.
    m_Open = false;
    m_LastSequence = 0;
    m_LostBuffers = 0;
    const EngineString path = FindWebCamDevicePath(deviceName);
    if (path.empty())
        return false;
    m_DeviceName = EngineString(deviceName);
    DestroyDevice();
    m_Device = new V4L2CaptureDevice();
    // Non-blocking mode is what makes AcquireFrame return at once with EAGAIN when no frame is
    // waiting.
    m_Device->descriptor = s_Calls->open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (m_Device->descriptor <= 0)
        return false;
    const int descriptor = m_Device->descriptor;

    // The frame rate is a wish: when the device refuses it, opening goes on at the device's own
    // rate.
    if (fps > 0.0f)
    {
        v4l2_streamparm parameters;
        memset(&parameters, 0, sizeof(parameters));
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (s_Calls->ioctl(descriptor, VIDIOC_G_PARM, &parameters) == 0)
        {
            // 1 / the rate truncated to whole frames (at least 1, at most what fits).
            const float whole = fps < 1.0f ? 1.0f : fps >= 4294967295.0f ? 4294967295.0f : fps;
            parameters.parm.capture.timeperframe.numerator = 1;
            // 29.97 becomes 29, an interval of 1/29 s; 0.5 is raised to 1, since truncating it
            // would give a denominator of 0.
            parameters.parm.capture.timeperframe.denominator = uint32_t(whole);
            s_Calls->ioctl(descriptor, VIDIOC_S_PARM, &parameters);
        }
    }

    v4l2_format format;
    memset(&format, 0, sizeof(format));
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    v4l2_format wanted;
    memset(&wanted, 0, sizeof(wanted));
    bool sized = s_Calls->ioctl(descriptor, VIDIOC_G_FMT, &format) == 0;
    if (sized)
    {
        // One zero side is enough to replace both, so a request for 640 x 0 also takes the
        // device's current size.
        if (width == 0 || height == 0)
        {
            width = int32_t(format.fmt.pix.width);
            height = int32_t(format.fmt.pix.height);
        }
        wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        wanted.fmt.pix.width = uint32_t(width);
        wanted.fmt.pix.height = uint32_t(height);
        // The trial lets the driver adjust the request to what it can give; the adjusted values in
        // wanted are then set.
        sized = s_Calls->ioctl(descriptor, VIDIOC_TRY_FMT, &wanted) == 0 && SetFormatWhileBusy(descriptor, wanted);
    }
    if (!sized)
    {
        WebCamLog(kLogError, FormatString("Unable to set resolution %d x %d for %s", width, height, deviceName).c_str());
        m_Device->Close();
        return false;
    }

    // Comes after the size because it reads the device's current format back and changes only the
    // pixel format in it.
    if (SetCapturePixelFormat(descriptor, V4L2_PIX_FMT_YUYV))
        m_Device->pixelFormat = V4L2_PIX_FMT_YUYV;
    else
    {
        WebCamLog(kLogWarning, "YUYV unavailable - falling back to RGB32");
        if (!SetCapturePixelFormat(descriptor, V4L2_PIX_FMT_RGB32))
        {
            WebCamLog(kLogError, "No usable formats available!");
            // Nothing will use this device: closed at once.
            m_Device->Close();
            return false;
        }
        m_Device->pixelFormat = V4L2_PIX_FMT_RGB32;
    }

    // A driver sets the size nearest to the request it can give (and may pad the rows):
    // the frames come at the size it now holds, whatever was asked.
    v4l2_format set;
    memset(&set, 0, sizeof(set));
    set.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // If the device cannot tell its format, the size it agreed to above stands in.
    if (s_Calls->ioctl(descriptor, VIDIOC_G_FMT, &set) != 0)
        set = wanted;
    // The upper limit also keeps the row arithmetic below within 32 bits: 16384 pixels of 4 bytes
    // are 65536 bytes.
    if (set.fmt.pix.width == 0 || set.fmt.pix.height == 0 || set.fmt.pix.width > kLargestSide || set.fmt.pix.height > kLargestSide)
    {
        WebCamLog(kLogError, FormatString("Unable to set resolution %d x %d for %s", width, height, deviceName).c_str());
        m_Device->Close();
        return false;
    }
    const int32_t setWidth = int32_t(set.fmt.pix.width);
    const int32_t setHeight = int32_t(set.fmt.pix.height);
    if (setWidth != width || setHeight != height)
        WebCamLog(kLogWarning, FormatString("Webcam %s gives %d x %d pictures instead of the requested %d x %d", deviceName, setWidth, setHeight, width,
            height).c_str());
    width = setWidth;
    height = setHeight;
    // Rows as long as the driver says when they hold a whole row of pixels; packed
    // otherwise.
    const uint32_t pixelBytes = BytesPerPixel(m_Device->pixelFormat);
    const uint32_t packedRow = uint32_t(width) * pixelBytes;
    const uint32_t rowBytes = set.fmt.pix.bytesperline;
    // For 640 YUYV pixels the packed row is 1280 bytes. A stated 1344 is taken, as it is even and
    // within 5376; 0, 1281 or 6000 fall back to 1280.
    m_Device->rowBytes = rowBytes >= packedRow && rowBytes % pixelBytes == 0 && rowBytes <= packedRow + kLargestRowPadding ? rowBytes : packedRow;
    return true;
}

bool WebCamCapture::RequestBuffers(int32_t width, int32_t height)
{
    if (m_Device == nullptr || m_Device->descriptor <= 0)
        return false;
    const uint64_t packedRow = width > 0 ? uint64_t(width) * BytesPerPixel(m_Device->pixelFormat) : 0;
    // The image may be wider than the negotiated picture, so the row is never shorter than the
    // image needs. A 640 x 480 YUYV image with packed rows gives 1280 * 480 = 614400 bytes.
    const uint64_t rowBytes = std::max<uint64_t>(m_Device->rowBytes, packedRow);
    m_Device->frameSize = width > 0 && height > 0 ? rowBytes * uint64_t(height) : 0;
    v4l2_requestbuffers request;
    memset(&request, 0, sizeof(request));
    request.count = kCaptureBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (s_Calls->ioctl(m_Device->descriptor, VIDIOC_REQBUFS, &request) != 0)
    {
        WebCamLog(kLogError, "Device doesn't support mmapped buffers");
        // Nothing will use this device either.
        m_Device->Close();
        return false;
    }
    // The driver writes the number it granted into count. The number is not kept: Start goes
    // through the indices until one fails.
    if (request.count != kCaptureBufferCount)
        WebCamLog(kLogWarning, FormatString("Got %d buffers instead of expected %d, continuing...", int(request.count), int(kCaptureBufferCount)).c_str());
    m_Open = true;
    return true;
}

bool WebCamCapture::Start()
{
    if (!m_Open || m_Device == nullptr)
        return false;
    const int descriptor = m_Device->descriptor;
    // Already mapped when streaming starts again after a pause; only the stream itself is switched
    // on then.
    if (m_Buffers.empty())
    {
        for (uint32_t index = 0; index < kCaptureBufferCount; ++index)
        {
            v4l2_buffer buffer;
            memset(&buffer, 0, sizeof(buffer));
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = index;
            if (s_Calls->ioctl(descriptor, VIDIOC_QUERYBUF, &buffer) != 0)
            {
                WebCamLog(kLogError, FormatString("Error querying buffer status: %s", SystemError().c_str()).c_str());
                // Stopping at the first failure, instead of skipping it, keeps each position in
                // m_Buffers equal to the driver's buffer index, which AcquireFrame relies on.
                break;
            }
            // The length the device gives, which may be less than a frame of the
            // requested size: frames are only delivered when they cover it.
            const size_t length = buffer.length;
            void* address = s_Calls->mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, off_t(buffer.m.offset));
            if (address == MAP_FAILED)
            {
                WebCamLog(kLogError, FormatString("Error mapping buffer (%lu): %s", static_cast<unsigned long>(length), SystemError().c_str()).c_str());
                break;
            }
            // The driver fills only queued buffers, so each is queued before streaming begins.
            if (s_Calls->ioctl(descriptor, VIDIOC_QBUF, &buffer) != 0)
            {
                // Not yet in m_Buffers, so UnmapBuffers would never reach this mapping.
                s_Calls->munmap(address, length);
                break;
            }
            m_Buffers.push_back({address, length});
        }
        if (m_Buffers.empty())
        {
            WebCamLog(kLogError, "Unable to queue capture buffers!");
            return false;
        }
        if (m_Buffers.size() < kCaptureBufferCount)
            WebCamLog(kLogWarning, FormatString("Only able to queue %d buffers, continuing...", int(m_Buffers.size())).c_str());
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (s_Calls->ioctl(descriptor, VIDIOC_STREAMON, &type) != 0)
    {
        WebCamLog(kLogError, FormatString("Error opening video stream: %s", SystemError().c_str()).c_str());
        return false;
    }
    return true;
}

const uint8_t* WebCamCapture::AcquireFrame()
{
    if (!m_Open || m_Device == nullptr)
        return nullptr;
    // Only one frame is held at a time: asking for the next gives the last one back, and its
    // pointer must not be read any more.
    if (m_HeldBuffer >= 0)
        ReleaseFrame();
    v4l2_buffer buffer;
    memset(&buffer, 0, sizeof(buffer));
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (s_Calls->ioctl(m_Device->descriptor, VIDIOC_DQBUF, &buffer) != 0)
    {
        // EAGAIN is the ordinary answer between two frames and would flood the log.
        if (errno != EAGAIN)
            WebCamLog(kLogError, FormatString("Error dequeuing image buffer: %s", SystemError().c_str()).c_str());
        return nullptr;
    }
    // A buffer the capture did not map cannot be queued again.
    if (buffer.index >= m_Buffers.size())
    {
        // The count runs over the whole capture and is not cleared by good frames, because each
        // such buffer is gone from the queue for good.
        if (++m_LostBuffers >= kLostBuffersBeforeStop)
        {
            WebCamLog(kLogError, FormatString("Webcam %s returned %d capture buffers it was never given - stopping the capture", m_DeviceName.c_str(),
                int(m_LostBuffers)).c_str());
            // Stop clears the count and the mappings, so the message has to be written first;
            // later calls return null because the capture is no longer open.
            Stop();
        }
        return nullptr;
    }
    const MappedBuffer& mapped = m_Buffers[buffer.index];
    const uint64_t frameSize = m_Device->frameSize;
    // An equal sequence number passes, so a driver that reports 0 throughout still delivers. The
    // mapping is checked as well as bytesused, since the caller will read a full frame size from
    // it.
    if (buffer.sequence < m_LastSequence || buffer.bytesused < frameSize || mapped.length < frameSize)
    {
        // A rejected frame goes straight back; otherwise the driver would run out of buffers to
        // fill.
        s_Calls->ioctl(m_Device->descriptor, VIDIOC_QBUF, &buffer);
        return nullptr;
    }
    m_LastSequence = buffer.sequence;
    m_HeldBuffer = int32_t(buffer.index);
    return static_cast<const uint8_t*>(mapped.address);
}

void WebCamCapture::ReleaseFrame()
{
    if (m_HeldBuffer < 0 || m_Device == nullptr)
        return;
    v4l2_buffer buffer;
    memset(&buffer, 0, sizeof(buffer));
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = uint32_t(m_HeldBuffer);
    // Cleared before the call so that a second ReleaseFrame does not queue the same buffer twice.
    m_HeldBuffer = -1;
    s_Calls->ioctl(m_Device->descriptor, VIDIOC_QBUF, &buffer);
}

// May be called repeatedly: after the first time nothing is mapped and the descriptor is -1. The
// device object stays, so pixel format, row bytes and frame size can still be read until the next
// Open or destruction.
void WebCamCapture::Stop()
{
    if (m_Device != nullptr)
    {
        UnmapBuffers();
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_Device->descriptor > 0)
            s_Calls->ioctl(m_Device->descriptor, VIDIOC_STREAMOFF, &type);
        m_Device->Close();
    }
    m_Open = false;
    m_LastSequence = 0;
    m_LostBuffers = 0;
}
