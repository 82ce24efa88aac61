/*
 * Runs a video texture from a V4L2 capture and keeps the registry of named devices that bring
 * their own textures. Play opens the camera, sizes the image and starts streaming; Update then
 * moves one frame at a time from the capture into the image buffer and uploads it, and Stop undoes
 * both. The registry is one process-wide list that its static methods search by exact name.
 */
#include "Modules/Audio/video-textures/WebCamTexture.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>

TypeRecord WebCamTexture::s_TypeRecord;

namespace
{
struct WebCamRegistryEntry
{
    EngineString name;
    bool frontFacing;
    WebCamDeviceRegistry::CreateFunction create;
};

// Built on first use, so registering works even from another file's static initialiser.
std::vector<WebCamRegistryEntry>& WebCamRegistryEntries()
{
    static std::vector<WebCamRegistryEntry> s_Entries;
    return s_Entries;
}

// Lengths are compared before bytes, so "Ca" does not match "Cam". A null name is looked up as an
// empty one.
std::vector<WebCamRegistryEntry>::iterator FindWebCamRegistryEntry(const char* name)
{
    std::vector<WebCamRegistryEntry>& entries = WebCamRegistryEntries();
    const size_t length = name != nullptr ? strlen(name) : 0;
    return std::find_if(entries.begin(), entries.end(), [&](const WebCamRegistryEntry& entry) {
        return entry.name.size() == length && memcmp(entry.name.c_str(), name != nullptr ? name : "", length) == 0;
    });
}
} // namespace

WebCamTexture::WebCamTexture(MemoryLabel label, CreationMode mode) : BaseVideoTexture(label, mode)
{
}

WebCamTexture::~WebCamTexture()
{
    // The capture (a member) stops itself: nothing stays mapped or open.
    DestroyImageBuffer();
}

void WebCamTexture::Play()
{
    if (!m_Capture.IsOpen())
    {
        const EngineString device = GetWebCamDeviceName(*this);
        int32_t width = m_RequestedWidth;
        int32_t height = m_RequestedHeight;
        // The image takes the size the camera gives; a request of 0 x 0 is replaced by
        // it, any other stays what was asked for.
        if (m_Capture.Open(device.c_str(), width, height, m_RequestedFPS))
        {
            // One zero is enough to replace both: a request of 640 x 0 becomes the camera's size
            // as a whole.
            if (m_RequestedWidth == 0 || m_RequestedHeight == 0)
            {
                m_RequestedWidth = width;
                m_RequestedHeight = height;
            }
            InitVideoMemory(width, height);
            m_Capture.RequestBuffers(width, height);
        }
    }
    // Also reached with a camera that is already open, as after Pause. The base is set playing
    // only once the capture has started.
    if (m_Capture.IsOpen() && m_Capture.Start())
        BaseVideoTexture::Play();
}

void WebCamTexture::Pause()
{
    BaseVideoTexture::Pause();
}

void WebCamTexture::Stop()
{
    // Update calls Stop when IsOpen is already false, so the cleanup depends on HasDevice instead.
    if (m_Capture.HasDevice())
    {
        m_Capture.Stop();
        ReleaseVideoMemory();
    }
    BaseVideoTexture::Stop();
}

void WebCamTexture::Update()
{
    if (!m_Capture.IsOpen())
        return;
    const uint8_t* frame = m_Capture.AcquireFrame();
    if (frame == nullptr)
    {
        // A capture that gave up on its device stops the texture too.
        if (!m_Capture.IsOpen())
            Stop();
        return;
    }
    if (uint32_t* image = GetImageBuffer())
    {
        // Rows are the capture's row bytes apart (a whole number of pixels).
        const size_t rowBytes = m_Capture.GetRowBytes();
        // The converter takes its stride in pixels, and YUYV has two bytes for each: 1280 row
        // bytes are 640 pixels.
        if (m_Capture.GetPixelFormat() == V4L2_PIX_FMT_YUYV)
            ConvertPackedYCbCr422(frame, int32_t(rowBytes / 2));
        else
        {
            // Copied row by row, four bytes a pixel, because the capture's rows may be longer than
            // the image's.
            const size_t width = size_t(GetDataWidth());
            for (int32_t row = 0; row < GetDataHeight(); ++row)
                memcpy(image + size_t(row) * width, frame + size_t(row) * rowBytes, width * 4);
        }
    }
    // The frame goes back to the capture even when there was no image buffer to fill.
    m_Capture.ReleaseFrame();
    UploadTextureData();
}

void WebCamDeviceRegistry::Register(const char* name, bool frontFacing, CreateFunction create)
{
    if (name == nullptr || Contains(name))
        return;
    WebCamRegistryEntries().push_back({EngineString(name), frontFacing, create});
}

void WebCamDeviceRegistry::Unregister(const char* name)
{
    // Erasing the end iterator is undefined, so an unknown name has to be caught first.
    auto entry = FindWebCamRegistryEntry(name);
    if (entry != WebCamRegistryEntries().end())
        WebCamRegistryEntries().erase(entry);
}

bool WebCamDeviceRegistry::Contains(const char* name)
{
    return FindWebCamRegistryEntry(name) != WebCamRegistryEntries().end();
}

// Null can also mean an entry without a function, or a function that returned null itself.
WebCamTexture* WebCamDeviceRegistry::Create(const char* name)
{
    auto entry = FindWebCamRegistryEntry(name);
    if (entry == WebCamRegistryEntries().end() || entry->create == nullptr)
        return nullptr;
    return entry->create(name);
}

void WebCamDeviceRegistry::AppendDevices(dynamic_array<WebCamDeviceInfo>& devices)
{
    for (const WebCamRegistryEntry& entry : WebCamRegistryEntries())
    {
        // Checked against the growing list, so the devices already in it keep their place and
        // flags.
        const bool listed = std::any_of(devices.begin(), devices.end(), [&](const WebCamDeviceInfo& device) { return device.name == entry.name; });
        if (!listed)
            devices.push_back(WebCamDeviceInfo{entry.name, entry.frontFacing ? 1u : 0u});
    }
}

EngineString GetWebCamDeviceName(const WebCamTexture& texture)
{
    // A requested name is returned as it is, without checking that a camera has it.
    if (!texture.GetDeviceName().empty())
        return texture.GetDeviceName();
    // The platform's list, in webcam memory.
    dynamic_array<WebCamDeviceInfo> devices(kMemWebCam);
    GetWebCamDevices(devices, false);
    return devices.empty() ? EngineString("no camera available.") : devices.front().name;
}
