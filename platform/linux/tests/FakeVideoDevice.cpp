#include "platform/linux/tests/FakeVideoDevice.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int kFirstDescriptor = 100;
FakeVideoDevices* s_Devices = nullptr;
} // namespace

// The answers, as static functions over the installed set.
struct FakeVideoCalls
{
    static FakeVideoDevices::Camera* Camera(int descriptor)
    {
        const int index = descriptor - kFirstDescriptor;
        if (s_Devices == nullptr || index < 0 || index >= int(s_Devices->m_Cameras.size()))
            return nullptr;
        FakeVideoDevices::Camera& camera = s_Devices->m_Cameras[size_t(index)];
        return camera.openDescriptors > 0 ? &camera : nullptr;
    }

    static uint32_t RowBytes(const FakeVideoDevices::Camera& camera)
    {
        return camera.bytesPerLine != 0 ? camera.bytesPerLine : camera.width * (camera.pixelFormat == V4L2_PIX_FMT_YUYV ? 2 : 4);
    }

    static uint32_t FrameBytes(const FakeVideoDevices::Camera& camera)
    {
        return RowBytes(camera) * camera.height;
    }

    static uint32_t BufferLength(const FakeVideoDevices::Camera& camera)
    {
        return camera.bufferLength != 0 ? camera.bufferLength : FrameBytes(camera);
    }

    static int Fail(int error)
    {
        errno = error;
        return -1;
    }

    static int Stat(const char* path, struct stat* info)
    {
        memset(info, 0, sizeof(*info));
        if (s_Devices->Find(path) != nullptr)
            return 0;
        for (const std::string& other : s_Devices->otherFiles)
            if (other == path)
                return 0;
        return Fail(ENOENT);
    }

    static int Open(const char* path, int)
    {
        FakeVideoDevices::Camera* camera = s_Devices->Find(path);
        if (camera == nullptr || !camera->opens)
            return Fail(camera == nullptr ? ENOENT : EACCES);
        ++camera->openDescriptors;
        return kFirstDescriptor + int(camera - s_Devices->m_Cameras.data());
    }

    static int Close(int descriptor)
    {
        FakeVideoDevices::Camera* camera = Camera(descriptor);
        if (camera == nullptr)
            return Fail(EBADF);
        --camera->openDescriptors;
        camera->streaming = false;
        return 0;
    }

    static int Format(FakeVideoDevices::Camera& camera, unsigned long request, v4l2_format& format)
    {
        if (request == VIDIOC_G_FMT)
        {
            if (camera.getFormatError != 0)
                return Fail(camera.getFormatError);
            format.fmt.pix.width = camera.width;
            format.fmt.pix.height = camera.height;
            format.fmt.pix.pixelformat = camera.pixelFormat;
            format.fmt.pix.bytesperline = RowBytes(camera);
            return 0;
        }
        if (request == VIDIOC_TRY_FMT && camera.tryFormatError != 0)
            return Fail(camera.tryFormatError);
        if (format.fmt.pix.pixelformat != 0 && camera.formats.count(format.fmt.pix.pixelformat) == 0)
            return Fail(EINVAL);
        if (camera.adjustsSize)
        {
            format.fmt.pix.width = camera.width;
            format.fmt.pix.height = camera.height;
        }
        if (request == VIDIOC_S_FMT)
        {
            ++camera.setFormatCalls;
            if (camera.busyAnswers > 0)
            {
                --camera.busyAnswers;
                return Fail(EBUSY);
            }
            camera.width = format.fmt.pix.width;
            camera.height = format.fmt.pix.height;
            if (format.fmt.pix.pixelformat != 0)
                camera.pixelFormat = format.fmt.pix.pixelformat;
            format.fmt.pix.bytesperline = RowBytes(camera);
        }
        return 0;
    }

    static int DequeueFrame(FakeVideoDevices::Camera& camera, v4l2_buffer& buffer)
    {
        if (camera.frames.empty())
            return Fail(EAGAIN);
        FakeVideoDevices::Frame frame = camera.frames.front();
        camera.frames.pop_front();
        if (frame.error != 0)
            return Fail(frame.error);
        int64_t index = frame.index;
        if (index < 0)
        {
            if (camera.queued.empty())
                return Fail(EAGAIN);
            index = camera.queued.front();
        }
        auto queued = std::find(camera.queued.begin(), camera.queued.end(), uint32_t(index));
        if (queued != camera.queued.end())
            camera.queued.erase(queued);
        const uint32_t length = BufferLength(camera);
        const uint32_t used = frame.bytesUsed < 0 ? length : uint32_t(frame.bytesUsed);
        if (index >= 0 && size_t(index) < camera.buffers.size() && camera.buffers[size_t(index)] != nullptr)
        {
            uint8_t* memory = camera.buffers[size_t(index)];
            if (!frame.bytes.empty())
                memcpy(memory, frame.bytes.data(), std::min<size_t>(frame.bytes.size(), length));
            else
                memset(memory, frame.fill, std::min(used, length));
        }
        buffer.index = uint32_t(index);
        buffer.sequence = frame.sequence;
        buffer.bytesused = used;
        return 0;
    }

    static int Ioctl(int descriptor, unsigned long request, void* argument)
    {
        FakeVideoDevices::Camera* found = Camera(descriptor);
        if (found == nullptr)
            return Fail(EBADF);
        FakeVideoDevices::Camera& camera = *found;
        switch (request)
        {
        case VIDIOC_QUERYCAP: {
            if (camera.queryCapError != 0)
                return Fail(camera.queryCapError);
            auto& capability = *static_cast<v4l2_capability*>(argument);
            memset(&capability, 0, sizeof(capability));
            memcpy(capability.card, camera.card.data(), std::min(camera.card.size(), sizeof(capability.card)));
            capability.capabilities = camera.capabilities;
            return 0;
        }
        case VIDIOC_G_PARM:
            return camera.getParameterFails ? Fail(EINVAL) : 0;
        case VIDIOC_S_PARM:
            ++camera.setParameterCalls;
            camera.timePerFrame = static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe;
            return 0;
        case VIDIOC_G_FMT:
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT:
            return Format(camera, request, *static_cast<v4l2_format*>(argument));
        case VIDIOC_REQBUFS: {
            if (camera.requestBuffersError != 0)
                return Fail(camera.requestBuffersError);
            auto& request = *static_cast<v4l2_requestbuffers*>(argument);
            request.count = std::min(request.count, camera.grantedBuffers);
            camera.buffers.assign(request.count, nullptr);
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto& buffer = *static_cast<v4l2_buffer*>(argument);
            if (buffer.index >= camera.buffers.size())
                return Fail(EINVAL);
            buffer.length = BufferLength(camera);
            buffer.m.offset = buffer.index * 4096;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto& buffer = *static_cast<v4l2_buffer*>(argument);
            if (camera.queueError != 0)
                return Fail(camera.queueError);
            if (buffer.index >= camera.buffers.size())
                return Fail(EINVAL);
            camera.queued.push_back(buffer.index);
            return 0;
        }
        case VIDIOC_DQBUF:
            return DequeueFrame(camera, *static_cast<v4l2_buffer*>(argument));
        case VIDIOC_STREAMON:
            if (camera.streamOnError != 0)
                return Fail(camera.streamOnError);
            camera.streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            camera.streaming = false;
            return 0;
        default:
            return Fail(ENOTTY);
        }
    }

    static void* Mmap(void*, size_t length, int, int, int descriptor, off_t offset)
    {
        FakeVideoDevices::Camera* camera = Camera(descriptor);
        if (camera == nullptr)
        {
            errno = EBADF;
            return MAP_FAILED;
        }
        ++camera->mapCalls;
        const size_t index = size_t(offset / 4096);
        if (camera->mmapError != 0 || index >= camera->buffers.size() || length == 0)
        {
            errno = camera->mmapError != 0 ? camera->mmapError : EINVAL;
            return MAP_FAILED;
        }
        // The device's buffer is as long as it says, whatever length is mapped.
        auto* memory = static_cast<uint8_t*>(calloc(1, BufferLength(*camera)));
        camera->buffers[index] = memory;
        ++camera->mappings;
        return memory;
    }

    static int Munmap(void* address, size_t)
    {
        for (FakeVideoDevices::Camera& camera : s_Devices->m_Cameras)
            for (uint8_t*& buffer : camera.buffers)
                if (buffer == address)
                {
                    free(buffer);
                    buffer = nullptr;
                    --camera.mappings;
                    return camera.munmapError != 0 ? Fail(camera.munmapError) : 0;
                }
        return Fail(EINVAL);
    }

    static int Usleep(unsigned)
    {
        ++s_Devices->m_Sleeps;
        return 0;
    }
};

FakeVideoDevices::FakeVideoDevices()
{
    m_Cameras.reserve(64);
    m_Calls = {FakeVideoCalls::Stat, FakeVideoCalls::Open, FakeVideoCalls::Close, FakeVideoCalls::Ioctl, FakeVideoCalls::Mmap,
        FakeVideoCalls::Munmap, FakeVideoCalls::Usleep};
    m_Previous = s_Devices;
    s_Devices = this;
    SetVideoDeviceCallsForTests(&m_Calls);
    ResetWebCamDeviceTable();
}

FakeVideoDevices::~FakeVideoDevices()
{
    for (Camera& camera : m_Cameras)
        for (uint8_t* buffer : camera.buffers)
            free(buffer);
    ResetWebCamDeviceTable();
    // A set made inside another gives the calls back to it.
    s_Devices = m_Previous;
    SetVideoDeviceCallsForTests(m_Previous != nullptr ? &m_Previous->m_Calls : nullptr);
}

FakeVideoDevices::Camera& FakeVideoDevices::Add(const std::string& path, const std::string& card)
{
    m_Cameras.emplace_back();
    m_Cameras.back().path = path;
    m_Cameras.back().card = card;
    return m_Cameras.back();
}

FakeVideoDevices::Camera* FakeVideoDevices::Find(const std::string& path)
{
    for (Camera& camera : m_Cameras)
        if (camera.path == path)
            return &camera;
    return nullptr;
}

int FakeVideoDevices::OpenDescriptors() const
{
    int count = 0;
    for (const Camera& camera : m_Cameras)
        count += camera.openDescriptors;
    return count;
}

int FakeVideoDevices::Mappings() const
{
    int count = 0;
    for (const Camera& camera : m_Cameras)
        count += camera.mappings;
    return count;
}
