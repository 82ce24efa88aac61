#pragma once

#include "Modules/Audio/video-textures/BaseVideoTexture.h"
#include "Runtime/utilities/EngineString.h"
#include "platform/linux/WebCamCapture.h"

#include <cstdint>
#include <vector>

// A video texture fed by a capture device. The plain texture runs the platform's
// capture devices; a registered provider (WebCamDeviceRegistry) makes textures of
// its own for the devices it names. Frames land in the image buffer, which is also
// what the scripts' pixel reads see. Main thread only.
class WebCamTexture : public BaseVideoTexture
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 158;

    WebCamTexture(MemoryLabel label, CreationMode mode);
    ~WebCamTexture() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // The platform capture (V4L2): Play opens the camera of the device name when it
    // is not open (the image sized to the requested size, or the camera's own when
    // that is 0 x 0, which then becomes the requested size) and starts streaming; a
    // name no camera has opens nothing and logs nothing. Pause leaves the camera
    // streaming; Stop closes it and frees the image. Update takes the camera's newest
    // frame, when it has one, into the image (YUYV converted, RGB32 copied) and
    // uploads it.
    void Play() override;
    void Pause() override;
    void Stop() override;
    void Update() override;
    // The pixel reads refuse while this is false.
    virtual bool IsDeviceOpen() const { return m_Capture.IsOpen(); }
    const WebCamCapture& GetCapture() const { return m_Capture; }
    virtual bool IsVideoVerticallyMirrored() const { return false; }
    virtual int32_t GetVideoRotationAngle() const { return 0; }
    bool GetIsReadable() const override { return m_IsReadable; }

    // The captured image: the image buffer, its size and format (null before the
    // first frame).
    const uint8_t* GetImageData() const { return reinterpret_cast<const uint8_t*>(GetImageBuffer()); }
    int32_t GetImageWidth() const { return GetDataWidth(); }
    int32_t GetImageHeight() const { return GetDataHeight(); }
    TextureFormat GetImageFormat() const { return GetBufferTextureFormat(); }

    const EngineString& GetDeviceName() const { return m_DeviceName; }
    void SetDeviceName(const EngineString& name) { m_DeviceName = name; }
    int32_t GetRequestedWidth() const { return m_RequestedWidth; }
    void SetRequestedWidth(int32_t width) { m_RequestedWidth = width; }
    int32_t GetRequestedHeight() const { return m_RequestedHeight; }
    void SetRequestedHeight(int32_t height) { m_RequestedHeight = height; }
    float GetRequestedFPS() const { return m_RequestedFPS; }
    void SetRequestedFPS(float fps) { m_RequestedFPS = fps; }

protected:
    void SetIsReadable(bool readable) { m_IsReadable = readable; }

private:
    EngineString m_DeviceName;
    int32_t m_RequestedWidth = 0;
    int32_t m_RequestedHeight = 0;
    float m_RequestedFPS = 0.0f;
    bool m_IsReadable = true;
    WebCamCapture m_Capture;
};

// A capture device as scripts list it: its name and flags (bit 0: front facing; the
// platform's cameras have 1).
using WebCamDeviceInfo = WebCamDeviceEntry;

// Named capture devices besides the platform's, each with the function that makes
// its texture. Names are unique and compared byte for byte.
class WebCamDeviceRegistry
{
public:
    using CreateFunction = WebCamTexture* (*)(const char* name);

    // Keeps the first entry of a name.
    static void Register(const char* name, bool frontFacing, CreateFunction create);
    static void Unregister(const char* name);
    static bool Contains(const char* name);
    // The device's texture, null for an unknown name.
    static WebCamTexture* Create(const char* name);
    // Appends every registered device whose name the list does not hold yet.
    static void AppendDevices(dynamic_array<WebCamDeviceInfo>& devices);
};

// The requested device name, else the platform's first camera (from the camera list
// as last scanned), else "no camera available.".
EngineString GetWebCamDeviceName(const WebCamTexture& texture);
