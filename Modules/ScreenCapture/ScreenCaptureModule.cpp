/*
 * Captures the back buffer for three kinds of request: a file written later, a texture and a
 * screen rectangle. A file request only parks a path and a super-size in two statics. The
 * player-loop stage then captures the image and hands it to the store thread, which encodes and
 * frees it. Texture and rectangle requests skip the statics and that thread and finish before they
 * return. Super-sized captures change cameras, texture mip bias and anisotropy limits while they
 * render, and put them back before returning.
 */
#include "Modules/ScreenCapture/ScreenCaptureModule.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/math/Color.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageEncoders.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/TextureSettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr int32_t kFormatRGB24 = 3;
constexpr int32_t kFormatRGBA32 = 4;
// Bounds the cost, which grows with the square: 16 means 256 renderings, and a 1920 × 1080 screen
// becomes a 30720 × 17280 image. It is applied to file requests when noted and again at capture,
// because texture requests arrive there unclamped.
constexpr int32_t kMaxSuperSize = 16;

// Null means that no file request is pending; the super-size alone says nothing about that.
char* s_PendingPath = nullptr;

void ReportError(const char* message)
{
    LogMessage(message, 0, "", 0, 1);
}
std::atomic<int32_t> s_PendingSuperSize{0};
// One thread object serves all file requests, so it must be waited for before it runs again.
Thread s_StoreThread;

// What the store thread owns and frees.
struct StoreRequest
{
    EngineString path{kMemString};
    Image* image = nullptr;
};

void FreePendingPath()
{
    if (s_PendingPath != nullptr)
        FreeWithLabel(s_PendingPath, kMemScreenCapture);
    s_PendingPath = nullptr;
}

void FreeImage(Image* image)
{
    if (image != nullptr)
    {
        image->~Image();
        FreeWithLabel(image, kMemScreenCapture);
    }
}

// Null when the allocation fails. A non-null image may still lack pixel data, so callers check
// GetImageData as well. Release it with FreeImage, which matches the placement new and the memory
// label.
Image* NewImage(int32_t width, int32_t height)
{
    void* memory = MallocWithLabel(sizeof(Image), alignof(Image), kMemScreenCapture, 0, __FILE__, __LINE__);
    return memory != nullptr ? new (memory) Image(width, height, kFormatRGBA32) : nullptr;
}

// Converts to RGB and writes the PNG; logs with the path and the reason when that fails
// (the system's, when the file could not be written).
void StoreImage(Image& image, const EngineString& path)
{
    // Converts the caller's image in place, dropping alpha, so the image is no longer RGBA
    // afterwards.
    image.ReformatImage(image.GetWidth(), image.GetHeight(), kFormatRGB24, 0);
    if (image.GetImageData() == nullptr)
    {
        ReportError(FormatString("Failed to store screen shot (%s): the picture could not be encoded", path.c_str()).c_str());
        return;
    }
    // Cleared first, so that an encoding failure that makes no failing system call is not reported
    // with an older, unrelated error.
    errno = 0;
    if (ConvertImageToPNGFile(image, path))
        return;
    const int error = errno;
    char buffer[128];
    // The returned pointer is used rather than the buffer, since this form of strerror_r may
    // return a fixed string and leave the buffer untouched.
    const char* reason =
        error != 0 ? strerror_r(error, buffer, sizeof(buffer)) : "the picture could not be encoded or the file could not be written";
    ReportError(FormatString("Failed to store screen shot (%s): %s", path.c_str(), reason).c_str());
}

// Thread entry point. It takes over the request and its image and frees both whether or not the
// file could be written.
void* StoreScreenshot(void* userData)
{
    StoreRequest* request = static_cast<StoreRequest*>(userData);
    StoreImage(*request->image, request->path);
    FreeImage(request->image);
    request->~StoreRequest();
    FreeWithLabel(request, kMemScreenCapture);
    return nullptr;
}

// Whole-pixel size of the screen; 0 × 0 without a screen manager.
void ScreenSize(int32_t& width, int32_t& height)
{
    const ScreenManager* screen = GetScreenManagerPtr();
    width = screen != nullptr ? int32_t(std::lround(float(screen->GetWidth()))) : 0;
    height = screen != nullptr ? int32_t(std::lround(float(screen->GetHeight()))) : 0;
}

// The image's own size decides how much is read, starting at x, y. False without a device, without
// pixel memory, or when the device refuses.
bool ReadBackBuffer(Image& image, int32_t x, int32_t y)
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr && image.GetImageData() != nullptr &&
        device->CaptureScreenshot(x, y, image.GetWidth(), image.GetHeight(), image.GetImageData());
}

// A camera as super-size found it: its viewport and its own projection, the automatic
// one or the one a script set, which the capture gives back.
struct SavedCamera
{
    int32_t instanceID;
    Rectf viewport;
    bool customProjection;
    Matrix4x4f projection;
};

struct SavedTexture
{
    int32_t instanceID;
    float mipBias;
};

// Cameras are kept as IDs and looked up at each use, because rendering runs hooks between uses.
// The result is null when the ID no longer leads to a camera.
Camera* CameraByID(int32_t instanceID)
{
    return dynamic_cast<Camera*>(InstanceIDToObject(instanceID));
}

void RecordCameras(dynamic_array<SavedCamera>& cameras)
{
    CameraManager* manager = GetCameraManagerPtr();
    if (manager == nullptr)
        return;
    for (const dynamic_array<int32_t>* list : {&manager->GetOnscreenCameras(), &manager->GetOffscreenCameras()})
        for (int32_t id : *list)
            if (Camera* camera = CameraByID(id))
                cameras.push_back(SavedCamera{id, camera->GetNormalizedViewportRect(), !camera->IsImplicitProjectionMatrix(),
                    camera->GetProjectionMatrix()});
}

// The camera's own projection: its script matrix, or the automatic one.
void RestoreProjection(Camera& camera, const SavedCamera& saved)
{
    if (saved.customProjection)
        camera.SetProjectionMatrix(saved.projection);
    else
        camera.ResetProjectionMatrix();
}

void SharpenTextures(dynamic_array<SavedTexture>& textures, int32_t superSize)
{
    dynamic_array<Object*> found(kMemTempAlloc);
    FindObjectsOfType(&Texture::s_TypeRecord, found);
    // Each tile is rendered at screen size, so mips would be chosen for that size; the bias
    // selects finer ones for the larger result. A super-size of 2 gives -2, and 4 gives -3.
    const float bias = -std::log2(float(superSize)) - 1.0f;
    for (Object* object : found)
    {
        Texture* texture = static_cast<Texture*>(object);
        // Recorded before the bias is changed, and for every texture found, so the restore needs
        // no test for which ones were altered.
        textures.push_back(SavedTexture{texture->GetInstanceID(), texture->GetSettings().m_MipBias});
        if (texture->GetMipmapCount() > 1 && texture->GetDimension() == 2)
            texture->GetSettings().m_MipBias += bias;
        texture->ApplySettings();
    }
}

void RenderDisplayZero()
{
    RunCanvasHooksBeforeRender();
    RunCanvasHooksAfterRender();
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->RenderCameras(0, nullptr);
    GfxDevice* device = GetGfxDevice();
    const bool srgb = device != nullptr && device->GetSRGBWrite();
    // The capture's own order, unlike the live frame's: the immediate-mode GUI first,
    // then the overlay canvases over it.
    if (device != nullptr)
        device->SetSRGBWrite(false);
    RunImmediateGuiHook();
    if (device != nullptr)
        device->SetSRGBWrite(srgb);
    RunCanvasDisplayHook();
}

Image* CaptureSuperSized(int32_t n, int32_t width, int32_t height)
{
    Image* result = NewImage(width * n, height * n);
    Image tile(width, height, kFormatRGBA32);
    // Checked before any camera, texture or device state is touched, so this early return has
    // nothing to put back.
    if (result == nullptr || result->GetImageData() == nullptr || tile.GetImageData() == nullptr)
    {
        FreeImage(result);
        return nullptr;
    }
    GfxDevice* device = GetGfxDevice();
    const bool srgb = device != nullptr && device->GetSRGBWrite();
    dynamic_array<SavedCamera> cameras(kMemTempAlloc);
    RecordCameras(cameras);
    dynamic_array<SavedTexture> textures(kMemTempAlloc);
    SharpenTextures(textures, n);
    int32_t anisoMinimum = 1, anisoMaximum = 16;
    GetAnisoLimits(anisoMinimum, anisoMaximum);
    SetAnisoLimits(16, 16);

    for (int32_t j = 0; j < n; ++j)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            for (const SavedCamera& saved : cameras)
            {
                Camera* camera = CameraByID(saved.instanceID);
                if (camera == nullptr)
                    continue;
                // Starts each tile from the recorded projection; otherwise the offset of the
                // previous tile would still be in the matrix and the shifts would add up.
                RestoreProjection(*camera, saved);
                const Rectf pixels = camera->GetPixelRect();
                Matrix4x4f m = camera->GetProjectionMatrix();
                // The shift in pixels runs from -0.5 upwards in steps of 1/n, and dividing by half
                // the pixel width turns it into clip-space units. With n = 4 and a width of 800, i
                // = 0 gives -0.5 / 400 = -0.00125 and i = 3 gives 0.25 / 400 = 0.000625.
                const float dx = (float(i) / float(n) - 0.5f) / (0.5f * pixels.width);
                const float dy = (float(j) / float(n) - 0.5f) / (0.5f * pixels.height);
                if (camera->GetOrthographic())
                {
                    m.m_Data[12] -= dx;
                    m.m_Data[13] -= dy;
                }
                else
                {
                    // These elements are multiplied by view-space z, and a perspective w is -z, so
                    // after the divide adding here moves the picture the same way as subtracting
                    // from the orthographic translation.
                    m.m_Data[8] += dx;
                    m.m_Data[9] += dy;
                }
                camera->SetProjectionMatrix(m);
            }
            RenderDisplayZero();
            ReadBackBuffer(tile, 0, 0);
            const uint32_t* source = reinterpret_cast<const uint32_t*>(tile.GetImageData());
            uint32_t* destination = reinterpret_cast<uint32_t*>(result->GetImageData());
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    destination[size_t(j + y * n) * size_t(width * n) + size_t(i + x * n)] = source[size_t(y) * size_t(width) + size_t(x)];
        }
    }

    SetAnisoLimits(anisoMinimum, anisoMaximum);
    for (const SavedTexture& saved : textures)
        if (Texture* texture = dynamic_cast<Texture*>(InstanceIDToObject(saved.instanceID)))
        {
            texture->GetSettings().m_MipBias = saved.mipBias;
            texture->ApplySettings();
        }
    for (const SavedCamera& saved : cameras)
        if (Camera* camera = CameraByID(saved.instanceID))
        {
            camera->SetNormalizedViewportRect(saved.viewport);
            // Every tile left a script-style matrix on the camera, so one that had an automatic
            // projection must be reset to it, not given a saved matrix.
            RestoreProjection(*camera, saved);
        }
    if (device != nullptr)
        device->SetSRGBWrite(srgb);
    return result;
}

class ScreenCaptureModule final : public ScreenCaptureModuleInterface
{
public:
    // The leading :: selects the free function; without it the method would call itself.
    bool IsCaptureScreenshotRequested() override { return ::IsCaptureScreenshotRequested(); }
    void UpdateCaptureScreenshot() override { ::UpdateCaptureScreenshot(); }
};

void ScreenCaptureStage()
{
    // Without graphics a pending request is left as it is, not dropped.
    if (IsGraphicsEnabled())
        UpdateCaptureScreenshot();
}

void InitializeScreenCapture()
{
    if (GetScreenCaptureModule() == nullptr)
    {
        void* memory = NewWithLabel(sizeof(ScreenCaptureModule), kMemScreenCapture, 16, __FILE__, __LINE__);
        SetScreenCaptureModule(new (memory) ScreenCaptureModule());
    }
    PlayerLoopTable[kPlayerLoopScreenCapture] = ScreenCaptureStage;
}

void CleanupScreenCapture()
{
    if (ScreenCaptureModuleInterface* module = GetScreenCaptureModule())
    {
        // Unpublished before it is destroyed, so GetScreenCaptureModule does not hand out a dead
        // object.
        SetScreenCaptureModule(nullptr);
        module->~ScreenCaptureModuleInterface();
        FreeWithLabel(module, kMemScreenCapture);
    }
    // Clears the slot only if it still holds this stage, leaving another function installed there
    // alone.
    if (PlayerLoopTable[kPlayerLoopScreenCapture] == ScreenCaptureStage)
        PlayerLoopTable[kPlayerLoopScreenCapture] = nullptr;
    // A request not yet served is dropped, whereas a file already being written is finished.
    FreePendingPath();
    WaitForScreenshotStore();
}
} // namespace

void CaptureScreenshot(const EngineString& path, int32_t superSize)
{
    const EngineString absolute = GetAbsolutePath(path);
    FreePendingPath();
    s_PendingPath = static_cast<char*>(MallocWithLabel(absolute.size() + 1, 16, kMemScreenCapture, 0, __FILE__, __LINE__));
    if (s_PendingPath != nullptr)
        memcpy(s_PendingPath, absolute.c_str(), absolute.size() + 1);
    // Values outside the range are clamped: -3 becomes 0 and 20 becomes 16. Both 0 and 1 lead to a
    // plain capture.
    s_PendingSuperSize.store(std::clamp(superSize, 0, kMaxSuperSize), std::memory_order_relaxed);
}

bool IsCaptureScreenshotRequested()
{
    return s_PendingPath != nullptr;
}

void UpdateCaptureScreenshot()
{
    if (s_PendingPath == nullptr)
        return;
    Image* image = CaptureScreenshotImage(s_PendingSuperSize.load(std::memory_order_relaxed));
    if (image != nullptr)
    {
        void* memory = MallocWithLabel(sizeof(StoreRequest), alignof(StoreRequest), kMemScreenCapture, 0, __FILE__, __LINE__);
        StoreRequest* request = new (memory) StoreRequest();
        request->path = s_PendingPath;
        request->image = image;
        // Waits for the previous file, so captures in quick succession can hold up the frame here,
        // but only one image is written at a time.
        s_StoreThread.WaitForExit(true);
        s_StoreThread.Run(StoreScreenshot, request, 0);
    }
    else
    {
        ReportError("Failed to capture screen shot");
    }
    // Also reached after a failed capture, so a refused request is reported once and not retried
    // every frame.
    FreePendingPath();
}

Image* CaptureScreenshotImage(int32_t superSize)
{
    int32_t width, height;
    ScreenSize(width, height);
    if (superSize >= 2)
        return CaptureSuperSized(std::min(superSize, kMaxSuperSize), width, height);
    Image* image = NewImage(width, height);
    if (image == nullptr)
        return nullptr;
    if (!ReadBackBuffer(*image, 0, 0))
    {
        FreeImage(image);
        return nullptr;
    }
    return image;
}

Texture2D* CaptureScreenshotAsTexture(int32_t superSize)
{
    Image* image = CaptureScreenshotImage(superSize);
    if (image == nullptr)
    {
        ReportError("Failed to capture screen shot");
        return nullptr;
    }
    Texture2D* texture = static_cast<Texture2D*>(
        Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (texture != nullptr)
    {
        texture->Reset();
        texture->Awake(kAwakeComponentCreation);
        if (texture->InitTexture(image->GetWidth(), image->GetHeight(), image->GetFormat(), kTexInitNoFill, 1))
        {
            // The cast relies on captures being 32-bit RGBA, four bytes per pixel, in both the
            // plain and the super-sized path.
            texture->SetAllPixels32(0, reinterpret_cast<const ColorRGBA32*>(image->GetImageData()), image->GetWidth() * image->GetHeight());
            texture->Apply(false, false);
        }
        else
        {
            DestroyObjectImmediate(texture);
            texture = nullptr;
        }
    }
    // The image belongs to this function and is freed whether or not a texture was made.
    FreeImage(image);
    return texture;
}

// Encodes and writes on the calling thread, leaving any pending request and the store thread
// alone.
void CaptureScreenshotRectToFile(const EngineString& path, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Image image(width, height, kFormatRGBA32);
    if (!ReadBackBuffer(image, x, y))
    {
        ReportError("Failed to capture screen shot");
        return;
    }
    StoreImage(image, GetAbsolutePath(path));
}

void WaitForScreenshotStore()
{
    s_StoreThread.WaitForExit(true);
}

// The pointer stays owned here and becomes invalid once the request is served, replaced or cleaned
// up.
const char* GetPendingScreenshotPath()
{
    return s_PendingPath;
}

// Keeps the last requested value after the request has been served.
int32_t GetPendingScreenshotSuperSize()
{
    return s_PendingSuperSize.load(std::memory_order_relaxed);
}

void RegisterModule_ScreenCapture()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterScreenCaptureBindings);
    callbacks.initialize.Register(InitializeScreenCapture);
    callbacks.cleanup.Register(CleanupScreenCapture);
}
