// Fuzz target of the web-camera capture: the input scripts a set of scripted V4L2
// cameras (capabilities, names, sizes, the formats they take, the buffers they grant
// and how long those are, their failures, and the frames they hand out with their
// sequences and used bytes), and drives a webcam texture through listing, opening,
// streaming, pausing and stopping. Nothing may be read or written past a buffer, and
// once the texture is gone no mapping or descriptor may be left.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the scripts of the cameras the unit tests use) into that folder instead.

#include "Modules/RegisterCoreModuleTypes.h"
#include "Modules/Audio/video-textures/WebCamTexture.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/threads/Log.h"
#include "platform/linux/tests/FakeVideoDevice.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace
{
bool QuietLog(LogOutputKind, const char*, va_list)
{
    return false;
}

void StartEngine()
{
    StartFuzzRuntime();
    RegisterCoreModuleTypes();
    GetTypeRegistry()->InitializeAllTypes();
    SetLogOutputHook(QuietLog);
}

// Reads the script; past its end every byte is 0.
class Script
{
public:
    Script(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    uint8_t Byte() { return m_Offset < m_Size ? m_Data[m_Offset++] : 0; }
    uint32_t Word() { return uint32_t(Byte()) | uint32_t(Byte()) << 8; }
    bool Flag() { return (Byte() & 1) != 0; }
    bool AtEnd() const { return m_Offset >= m_Size; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Offset = 0;
};

int Error(uint8_t value)
{
    static const int kErrors[] = {0, EIO, EINVAL, EBUSY, EAGAIN, ENOMEM, EPERM, ENODEV};
    return kErrors[value % 8];
}

// The script's layout, one field after the other (see Run). Writes the seeds.
struct CameraScript
{
    uint8_t camerasAndGaps = 1;   // low 2 bits + 1: cameras; bit 2: the second is /dev/video2
    uint8_t capabilities = 3;     // bit 0 capture, bit 1 streaming
    uint8_t card = 0;             // 0: "Cam", else "Cam<n>"
    uint8_t width = 8, height = 4;
    uint8_t flags = 0;            // bit 0 adjusts size, bit 1 no YUYV, bit 2 no RGB32, bit 3 doesn't open
    uint8_t busy = 0;
    uint8_t errors[8] = {};       // querycap, g_fmt, try_fmt, reqbufs, mmap, qbuf, munmap, streamon
    uint8_t granted = 8;
    uint16_t bufferLength = 0;
    uint8_t requestWidth = 8, requestHeight = 4, fps = 30;
    struct Frame
    {
        uint8_t index;   // 255: the next queued
        uint8_t sequence;
        uint16_t used;   // 65535: whole buffer
        uint8_t error;
        uint8_t action;  // 0 update, 1 pause and play, 2 stop and play
    };
    std::vector<Frame> frames;

    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> bytes = {camerasAndGaps, capabilities, card, width, height, flags, busy};
        bytes.insert(bytes.end(), errors, errors + 8);
        bytes.push_back(granted);
        bytes.push_back(uint8_t(bufferLength));
        bytes.push_back(uint8_t(bufferLength >> 8));
        bytes.insert(bytes.end(), {requestWidth, requestHeight, fps});
        for (const Frame& frame : frames)
            bytes.insert(bytes.end(), {frame.index, frame.sequence, uint8_t(frame.used), uint8_t(frame.used >> 8), frame.error, frame.action});
        return bytes;
    }
};

void Run(const uint8_t* data, size_t size)
{
    Script script(data, size);
    FakeVideoDevices devices;
    const uint8_t layout = script.Byte();
    const int cameras = (layout & 3) + 1;
    const uint8_t capabilities = script.Byte();
    const uint8_t card = script.Byte();
    // Sizes stay small: the image is allocated at the requested size.
    const uint32_t width = script.Byte() % 65;
    const uint32_t height = script.Byte() % 65;
    const uint8_t flags = script.Byte();
    const int busy = script.Byte() % 4;
    uint8_t errors[8];
    for (uint8_t& error : errors)
        error = script.Byte();
    const uint32_t granted = script.Byte() % 13;
    const uint32_t bufferLength = script.Word() % 20000;
    for (int i = 0; i < cameras; ++i)
    {
        const int number = i == 1 && (layout & 4) != 0 ? 2 : i;
        FakeVideoDevices::Camera& camera = devices.Add("/dev/video" + std::to_string(number), card == 0 ? "Cam" : "Cam" + std::to_string(card % 4));
        camera.capabilities = (capabilities & 1 ? V4L2_CAP_VIDEO_CAPTURE : 0) | (capabilities & 2 ? V4L2_CAP_STREAMING : 0);
        camera.width = width;
        camera.height = height;
        camera.adjustsSize = (flags & 1) != 0;
        camera.formats.clear();
        if ((flags & 2) == 0)
            camera.formats.insert(V4L2_PIX_FMT_YUYV);
        if ((flags & 4) == 0)
            camera.formats.insert(V4L2_PIX_FMT_RGB32);
        camera.opens = (flags & 8) == 0;
        camera.busyAnswers = busy;
        camera.queryCapError = Error(errors[0]);
        camera.getFormatError = Error(errors[1]);
        camera.tryFormatError = Error(errors[2]);
        camera.requestBuffersError = Error(errors[3]);
        camera.mmapError = Error(errors[4]);
        camera.queueError = Error(errors[5]) == EAGAIN ? 0 : Error(errors[5]);
        camera.munmapError = Error(errors[6]);
        camera.streamOnError = Error(errors[7]);
        camera.grantedBuffers = granted;
        camera.bufferLength = bufferLength;
    }
    const int32_t requestWidth = script.Byte() % 65;
    const int32_t requestHeight = script.Byte() % 65;
    const float fps = float(script.Byte()) / 3.0f;

    dynamic_array<WebCamDeviceEntry> listed(kMemWebCam);
    GetWebCamDevices(listed, true);
    void* memory = NewWithLabel(sizeof(WebCamTexture), kMemBaseObject, 16, __FILE__, __LINE__);
    auto* texture = new (memory) WebCamTexture(kMemBaseObject, CreationMode::Default);
    Object::AssignNewInstanceID(texture);
    texture->SetDeviceName(listed.empty() ? EngineString("Cam") : listed.back().name);
    texture->SetRequestedWidth(requestWidth);
    texture->SetRequestedHeight(requestHeight);
    texture->SetRequestedFPS(fps);
    texture->Play();

    FakeVideoDevices::Camera* camera = devices.Find("/dev/video0");
    for (int step = 0; step < 64 && !script.AtEnd(); ++step)
    {
        FakeVideoDevices::Frame frame;
        const uint8_t index = script.Byte();
        frame.index = index == 255 ? -1 : index % 12;
        frame.sequence = script.Byte();
        const uint32_t used = script.Word();
        frame.bytesUsed = used == 65535 ? -1 : int64_t(used);
        frame.fill = uint8_t(step * 37);
        frame.error = Error(script.Byte());
        const uint8_t action = script.Byte() % 3;
        if (camera != nullptr)
            camera->frames.push_back(frame);
        texture->Update();
        if (action == 1)
        {
            texture->Pause();
            texture->Play();
        }
        else if (action == 2)
        {
            texture->Stop();
            texture->Play();
        }
    }
    DestroyObjectImmediate(texture);
    // The texture is gone: nothing of its camera may stay mapped or open.
    if (devices.Mappings() != 0 || devices.OpenDescriptors() != 0)
        abort();
}
} // namespace

static int WriteSeedCorpus(const std::string& folder)
{
    std::vector<CameraScript> seeds(5);
    for (CameraScript& seed : seeds)
        seed.frames = {{255, 1, 65535, 0, 0}, {255, 2, 65535, 0, 0}, {255, 2, 65535, 4, 1}, {255, 3, 10, 0, 0}, {9, 4, 65535, 0, 2}};
    seeds[1].granted = 4;
    seeds[2].flags = 2; // RGB32 only
    seeds[3].flags = 1; // adjusts the size
    seeds[3].requestWidth = 32;
    seeds[3].requestHeight = 16;
    seeds[4].camerasAndGaps = 2 | 4; // three cameras, with a gap after the first
    seeds[4].requestWidth = 0;
    seeds[4].requestHeight = 0;
    int number = 0;
    for (const CameraScript& seed : seeds)
    {
        const std::string path = folder + "/seed-" + std::to_string(number++);
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr)
            return 1;
        const std::vector<uint8_t> bytes = seed.Bytes();
        const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (fclose(file) != 0 || !written)
            return 1;
    }
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run(data, size);
    return 0;
}
