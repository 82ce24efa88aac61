// A camera for tests of the player from outside, preloaded into it (LD_PRELOAD):
// "/dev/video0" answers as a V4L2 YUYV camera named "Quarn Test Camera" of 64 x 48
// whose every frame is one mid grey (Y, U and V 128); every other "/dev/video%d"
// does not exist. Everything else goes to the real calls.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>

#define CAMERA_PATH "/dev/video0"
#define CAMERA_WIDTH 64
#define CAMERA_HEIGHT 48
// YUYV stores two pixels in four bytes, so a frame takes 64 * 48 * 2 = 6144 bytes.
#define FRAME_BYTES (CAMERA_WIDTH * CAMERA_HEIGHT * 2)
#define BUFFER_COUNT 8

// Number of the latest camera open, or -1 when there is none. The ioctl, mmap and close wrappers
// compare against it to tell the camera's calls from all others.
static int s_Descriptor = -1;
// Memory of each mapped buffer, by buffer index. MapCamera sets an entry and munmap clears it;
// VIDIOC_DQBUF passes over a null entry.
static void* s_Buffers[BUFFER_COUNT];
static int s_Queued[BUFFER_COUNT];
// Count granted by the last VIDIOC_REQBUFS. It never exceeds BUFFER_COUNT, so an index checked
// against it also fits both arrays.
static uint32_t s_BufferCount;
static uint32_t s_Sequence;

// RTLD_NEXT searches the objects loaded after this one. A default lookup could find the wrapper
// itself, which would then call itself without end.
static void* Next(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

static int IsVideoPath(const char* path)
{
    return path != NULL && strncmp(path, "/dev/video", 10) == 0;
}

static int FakeStat(const char* path, struct stat* info)
{
    if (strcmp(path, CAMERA_PATH) != 0)
    {
        errno = ENOENT;
        return -1;
    }
    // Clears every field first, so that the caller reads no leftover values; only the file type (a
    // character device) and the permissions are then set.
    memset(info, 0, sizeof(*info));
    info->st_mode = S_IFCHR | 0660;
    return 0;
}

int stat(const char* path, struct stat* info)
{
    if (IsVideoPath(path))
        return FakeStat(path, info);
    static int (*real)(const char*, struct stat*);
    // The static pointer starts out null, so the lookup runs on first use and its result is kept
    // for later calls. The other wrappers do the same.
    if (real == NULL)
        real = (int (*)(const char*, struct stat*))Next("stat");
    return real(path, info);
}

int stat64(const char* path, struct stat64* info)
{
    if (IsVideoPath(path))
        return FakeStat(path, (struct stat*)info);
    static int (*real)(const char*, struct stat64*);
    if (real == NULL)
        real = (int (*)(const char*, struct stat64*))Next("stat64");
    return real(path, info);
}

static int OpenCamera(const char* path)
{
    if (strcmp(path, CAMERA_PATH) != 0)
    {
        errno = ENOENT;
        return -1;
    }
    // A real descriptor of its own, so that its number is the camera's.
    static int (*real)(const char*, int, ...);
    if (real == NULL)
        real = (int (*)(const char*, int, ...))Next("open");
    // The real open reserves a number in the kernel, so no other file gets it while the camera is
    // open. A failure leaves -1, which the descriptor checks never match.
    s_Descriptor = real("/dev/null", O_RDWR);
    return s_Descriptor;
}

int open(const char* path, int flags, ...)
{
    if (IsVideoPath(path))
        return OpenCamera(path);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
    {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    static int (*real)(const char*, int, ...);
    if (real == NULL)
        real = (int (*)(const char*, int, ...))Next("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    if (IsVideoPath(path))
        return OpenCamera(path);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
    {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    static int (*real)(const char*, int, ...);
    if (real == NULL)
        real = (int (*)(const char*, int, ...))Next("open64");
    return real(path, flags, mode);
}

int close(int descriptor)
{
    // Forgets the number before it is released, because the kernel may give it to another file
    // next, and that file's calls must reach the real functions. The real close below still frees
    // the /dev/null descriptor.
    if (descriptor >= 0 && descriptor == s_Descriptor)
        s_Descriptor = -1;
    static int (*real)(int);
    if (real == NULL)
        real = (int (*)(int))Next("close");
    return real(descriptor);
}

// Plays the part of the driver: returns 0, or -1 with errno set, as ioctl itself would. Requests
// it does not know get ENOTTY.
static int Answer(unsigned long request, void* argument)
{
    switch (request)
    {
    case VIDIOC_QUERYCAP: {
        struct v4l2_capability* capability = argument;
        memset(capability, 0, sizeof(*capability));
        strcpy((char*)capability->driver, "quarn-test");
        strcpy((char*)capability->card, "Quarn Test Camera");
        capability->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
    }
    // The argument is left as it came, so a caller reads back its own values.
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM:
        return 0;
    case VIDIOC_G_FMT:
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        struct v4l2_format* format = argument;
        // The requested size is never refused, only replaced: 640 x 480 comes back as 64 x 48. A
        // pixel format must be YUYV or 0; for VIDIOC_G_FMT the field is output only and is not
        // checked.
        if (request != VIDIOC_G_FMT && format->fmt.pix.pixelformat != 0 && format->fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV)
        {
            errno = EINVAL;
            return -1;
        }
        format->fmt.pix.width = CAMERA_WIDTH;
        format->fmt.pix.height = CAMERA_HEIGHT;
        format->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        format->fmt.pix.bytesperline = CAMERA_WIDTH * 2;
        format->fmt.pix.sizeimage = FRAME_BYTES;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        struct v4l2_requestbuffers* buffers = argument;
        // A request for 12 buffers is granted 8, and the caller learns this from the changed
        // count. After a count of 0 every index is refused.
        if (buffers->count > BUFFER_COUNT)
            buffers->count = BUFFER_COUNT;
        s_BufferCount = buffers->count;
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        struct v4l2_buffer* buffer = argument;
        if (buffer->index >= s_BufferCount)
        {
            errno = EINVAL;
            return -1;
        }
        buffer->length = FRAME_BYTES;
        // The offset is a token for the index: steps of 32768 are page-aligned, as mmap requires,
        // and exceed a frame. Index 2 gives 65536, which MapCamera divides back to 2.
        buffer->m.offset = buffer->index * 4096u * 8u;
        return 0;
    }
    case VIDIOC_QBUF: {
        struct v4l2_buffer* buffer = argument;
        if (buffer->index >= s_BufferCount)
        {
            errno = EINVAL;
            return -1;
        }
        s_Queued[buffer->index] = 1;
        return 0;
    }
    case VIDIOC_DQBUF: {
        struct v4l2_buffer* buffer = argument;
        // The lowest index that is both queued and mapped is taken, whatever the order of
        // queueing.
        for (uint32_t i = 0; i < s_BufferCount; ++i)
            if (s_Queued[i] && s_Buffers[i] != NULL)
            {
                s_Queued[i] = 0;
                // Refilled for each frame, so nothing the player wrote into the buffer survives.
                // MapCamera has checked that the mapping holds a whole frame.
                memset(s_Buffers[i], 128, FRAME_BYTES);
                buffer->index = i;
                buffer->bytesused = FRAME_BYTES;
                buffer->sequence = ++s_Sequence;
                return 0;
            }
        // With no buffer ready the call returns at once instead of waiting.
        errno = EAGAIN;
        return -1;
    }
    // No streaming state is kept; VIDIOC_DQBUF depends only on queued and mapped buffers.
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

int ioctl(int descriptor, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    // The test for >= 0 keeps a caller's -1 from matching the -1 of a closed camera.
    if (descriptor >= 0 && descriptor == s_Descriptor)
        return Answer(request, argument);
    static int (*real)(int, unsigned long, ...);
    if (real == NULL)
        real = (int (*)(int, unsigned long, ...))Next("ioctl");
    return real(descriptor, request, argument);
}

static void* MapCamera(size_t length, off_t offset)
{
    const uint32_t index = (uint32_t)(offset / (4096 * 8));
    // A shorter mapping is refused because VIDIOC_DQBUF writes FRAME_BYTES into it.
    if (index >= s_BufferCount || length < FRAME_BYTES)
    {
        errno = EINVAL;
        return MAP_FAILED;
    }
    static void* (*real)(void*, size_t, int, int, int, off_t);
    if (real == NULL)
        real = (void* (*)(void*, size_t, int, int, int, off_t))Next("mmap");
    // Anonymous memory stands in for device memory. It is writable whatever protection the caller
    // asked for, since VIDIOC_DQBUF fills it from this side.
    void* memory = real(NULL, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED)
        s_Buffers[index] = memory;
    return memory;
}

void* mmap(void* address, size_t length, int protection, int flags, int descriptor, off_t offset)
{
    if (descriptor >= 0 && descriptor == s_Descriptor)
        return MapCamera(length, offset);
    static void* (*real)(void*, size_t, int, int, int, off_t);
    if (real == NULL)
        real = (void* (*)(void*, size_t, int, int, int, off_t))Next("mmap");
    return real(address, length, protection, flags, descriptor, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int descriptor, off64_t offset)
{
    if (descriptor >= 0 && descriptor == s_Descriptor)
        return MapCamera(length, (off_t)offset);
    static void* (*real)(void*, size_t, int, int, int, off64_t);
    if (real == NULL)
        real = (void* (*)(void*, size_t, int, int, int, off64_t))Next("mmap64");
    return real(address, length, protection, flags, descriptor, offset);
}

int munmap(void* address, size_t length)
{
    // Must come before the real unmapping: an entry left behind would make VIDIOC_DQBUF write to
    // memory that is gone.
    for (uint32_t i = 0; i < BUFFER_COUNT; ++i)
        if (s_Buffers[i] == address)
            s_Buffers[i] = NULL;
    static int (*real)(void*, size_t);
    if (real == NULL)
        real = (int (*)(void*, size_t))Next("munmap");
    return real(address, length);
}
