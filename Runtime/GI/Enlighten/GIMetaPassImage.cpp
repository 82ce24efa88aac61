/*
 * Renders META pass albedo or emission into a pooled render target, reads it back into a CPU image
 * and delivers the pixels to the caller's buffer. Both entry points meet in RenderAndCopy, which
 * chooses the pixel format, has the image rendered and then copies or filters it. The rendering
 * step saves the device state it changes, draws the entries twice, reads back and restores that
 * state before the target's pixels are reordered for the caller.
 */
#include "Runtime/GI/Enlighten/GIMetaPassImage.h"

#include "Runtime/GI/Enlighten/GIImageFilter.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"

#include <cstring>

namespace
{
constexpr int32_t kMetaImageARGB32 = 5;
constexpr int32_t kMetaImageRGBAHalf = 17;
constexpr int32_t kMetaTargetARGB32 = 0;
constexpr int32_t kMetaTargetARGBHalf = 2;
constexpr int32_t kMetaReadWriteLinear = 1;
constexpr int32_t kMetaReadWriteSRGB = 2;
constexpr int32_t kMetaImageLogError = 1;

bool EmissionFlags(uint32_t flags)
{
    return (flags & (kMetaPassRealtimeEmission | kMetaPassBakedEmission)) != 0;
}

bool RenderAndCopy(int32_t mode, int32_t width, int32_t height, const dynamic_array<MetaPassRendererEntry>& entries,
    uint8_t* destination, int32_t reductions, int32_t filterPasses, uint32_t flags, bool process, const int32_t* const* regions)
{
    // The format follows the flags, while RenderMetaPassImage picks its target by mode, so the two
    // have to agree. The destination needs 8 bytes per pixel with an emission flag and 4 without.
    const bool half = EmissionFlags(flags);
    Image image(width, height, TextureFormat(half ? kMetaImageRGBAHalf : kMetaImageARGB32));
    // On failure the destination has not been touched.
    if (!RenderMetaPassImage(mode, entries, flags, image, mode == kMetaRenderAlbedo))
        return false;
    // Either level may be null: no regions argument and a null map behind it both mean dilation
    // without region limits.
    const int32_t* regionMap = regions != nullptr ? *regions : nullptr;
    if (process)
    {
        Image copy(width, height, image.GetRowBytes(), image.GetFormat(), image.GetImageData());
        if (half)
            FilterAndReduceRGBAHalf(reinterpret_cast<const uint16_t*>(copy.GetImageData()), width, height, reductions, filterPasses,
                reinterpret_cast<uint16_t*>(destination), regionMap);
        else
            FilterAndReduceRGBA32(copy.GetImageData(), width, height, reductions, filterPasses, destination, regionMap);
    }
    else
        memcpy(destination, image.GetImageData(), size_t(width) * size_t(height) * (half ? 8 : 4));
    return true;
}
} // namespace

void SwizzleARGBToRGBA(uint8_t* pixels, int32_t width, int32_t height)
{
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i)
    {
        uint8_t* p = pixels + i * 4;
        // Alpha is saved first because the shift overwrites p[0]. Bytes 10 20 30 40 become 20 30
        // 40 10.
        const uint8_t a = p[0];
        p[0] = p[1];
        p[1] = p[2];
        p[2] = p[3];
        p[3] = a;
    }
}

bool RenderMetaPassImage(int32_t mode, const dynamic_array<MetaPassRendererEntry>& entries, uint32_t flags, ImageReference& image,
    bool swizzle)
{
    GfxDevice* device = GetGfxDevice();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (device == nullptr || pool == nullptr)
        return false;
    const bool albedo = mode == kMetaRenderAlbedo;
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    // Albedo goes through an sRGB 8-bit target and emission through a linear half-float one. The
    // SetSRGBWrite call below follows the same choice.
    RenderTexture* target = pool->GetTempBufferFromFlags(width, height, 0, albedo ? kMetaTargetARGB32 : kMetaTargetARGBHalf, 0,
        albedo ? kMetaReadWriteSRGB : kMetaReadWriteLinear, 1, 0);
    if (target == nullptr)
        return false;
    // Remembers whether the frame was opened here, so that EndFrame never closes a frame the
    // caller had begun.
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();
    const bool sRGBWrite = device->GetSRGBWrite();
    device->SetSRGBWrite(albedo);
    RenderTexture::SetActive(target, 0, -1, 0, 0);
    // Alpha 0 marks albedo texels that no draw covers, which is what dilation looks for. Emission
    // starts as opaque black, so its undrawn texels count as covered and black.
    device->Clear(7, albedo ? ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f} : ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);

    // Must be read before the replacements below, as these copies are what gets restored after the
    // read-back.
    const Matrix4x4f view = device->GetViewMatrix();
    const Matrix4x4f world = device->GetWorldMatrix();
    const Matrix4x4f projection = device->GetProjectionMatrix();
    // The projection inversion SetActive chose for the target stays on: on a device
    // whose texture rows start at the top the image reads back the same way up as on GL.
    Matrix4x4f ortho;
    // The unit square fills the target: with view and world at identity, x = 0.25 falls on column
    // 64 of a target 256 wide.
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    device->SetProjectionMatrix(ortho);
    device->SetViewMatrix(Matrix4x4f::identity);
    device->SetWorldMatrix(Matrix4x4f::identity);

    DrawMetaPassRenderers(flags, entries, mode);
    // Again in wireframe: thin triangles, narrower than a texel, still cover their texels.
    const bool wireframe = device->GetWireframe();
    device->SetWireframe(true);
    DrawMetaPassRenderers(flags, entries, mode);
    device->SetWireframe(wireframe);

    // Has to run while the target is active and before it goes back to the pool. The result is
    // only kept here, so a failed read-back still restores the device.
    const bool read = device->ReadbackImage(image.AsPixelBuffer(), 0, 0, width, height, 0, 0);
    device->SetSRGBWrite(sRGBWrite);
    device->SetProjectionMatrix(projection);
    device->SetViewMatrix(view);
    device->SetWorldMatrix(world);
    pool->ReleaseTempBuffer(target);
    if (beganFrame)
        device->EndFrame();
    if (swizzle)
        SwizzleARGBToRGBA(image.GetImageData(), width, height);
    RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
    return read;
}

bool RenderGIAlbedo(int32_t width, int32_t height, const dynamic_array<MetaPassRendererEntry>& entries, uint8_t* destination,
    int32_t reductions, int32_t filterPasses, uint32_t flags, bool process, const int32_t* const* regions)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || device->GetRenderer() == kGfxRendererNull)
    {
        LogMessage("Error: Global Illumination requires a graphics device to render albedo.", 0, "", 0, kMetaImageLogError);
        return false;
    }
    return RenderAndCopy(kMetaRenderAlbedo, width, height, entries, destination, reductions, filterPasses, flags, process, regions);
}

// A missing device is caught in RenderMetaPassImage, which returns false without a message.
bool RenderGIEmission(int32_t width, int32_t height, const dynamic_array<MetaPassRendererEntry>& entries, uint8_t* destination,
    int32_t reductions, int32_t filterPasses, uint32_t flags, bool process, const int32_t* const* regions)
{
    return RenderAndCopy(kMetaRenderEmission, width, height, entries, destination, reductions, filterPasses, flags, process, regions);
}
