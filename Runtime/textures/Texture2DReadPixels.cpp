// Texture2D::ReadPixels: the active render target back into the texture's CPU copy.
#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/ImageReference.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

// The rectangle is clipped in two stages, first against the source origin and then against the
// texture, before the device writes straight into the level 0 pixels. Nothing is uploaded here, so
// the GPU texture keeps its old content until a separate upload.
void Texture2D::ReadPixels(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destinationX, int32_t destinationY,
    bool flip, bool recalculateMipMaps)
{
    const auto fail = [this](const char* message) { LogMessage(message, 0, "", __LINE__, 1, GetInstanceID()); };
    if (destinationX < 0 || destinationY < 0 || destinationX >= m_Width || destinationY >= m_Height)
        return fail("Trying to read pixels out of bounds");
    if (width < 0 || height < 0)
        return fail("Negative read pixels rectangle width|height");
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // This message does not stop the read, unlike the other checks, which return after logging.
    if (!device->IsInsideFrame() && device->IsCurrentTargetBackBuffer())
        fail("ReadPixels was called to read pixels from system frame buffer, while not inside drawing frame.");
    if (image < 0 || image >= m_ImageCount || !HasPixelData())
        return fail(FormatString("ReadPixels called on undefined image %d (valid values are 0 - %d", image, m_ImageCount - 1).c_str());
    if (!IsValidReadPixelsFormat(GetCurrentFormat(), int32_t(device->GetRenderer())))
        return fail("Unsupported texture format for ReadPixels - needs to be RGBA32, ARGB32, RGB24, RGBAFloat or RGBAHalf");
    ImageReference level;
    if (!GetWritableImageReference(level, image, 0))
        return fail("Unable to retrieve image reference");
    // The part left of the source is cut off: x = -10 with width = 100 becomes x = 0 with width =
    // 90.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    // With m_Width = 256 and destinationX = 200, a width of 100 shrinks to 56. Clipping above may
    // have made a size negative, so the test for empty comes after both steps.
    width = width < m_Width - destinationX ? width : m_Width - destinationX;
    height = height < m_Height - destinationY ? height : m_Height - destinationY;
    if (width <= 0 || height <= 0)
        return;
    device->ReadbackImage(level.AsPixelBuffer(), x, y, width, height, destinationX, destinationY);
    if (flip)
        ImageReference::ClipImage(level, destinationX, destinationY, width, height).FlipImageY();
    // The read wrote level 0 alone, so the smaller levels would still show the old picture.
    if (recalculateMipMaps && ((m_InitFlags & kTexInitMipChain) != 0 || HasMipMap()))
        RebuildMipMap();
}
