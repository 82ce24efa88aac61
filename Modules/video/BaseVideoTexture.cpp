/*
 * Holds the pixels of video frames in main memory, uploads them to a device texture, and runs
 * update, pause and stop over all live video textures. Awake puts a texture on a shared list and
 * CleanupOnMainThread takes it off, and the static walks work on that list. InitVideoMemory sets
 * the size, allocates a black image and creates the device texture from it. After that,
 * UploadTextureData sends the current pixels and records whether the texture counts as updated
 * this frame.
 */
#include "Modules/video/BaseVideoTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/TextureSettings.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <limits>
#include <vector>

TypeRecord BaseVideoTexture::s_TypeRecord;

namespace
{
std::vector<BaseVideoTexture*>& VideoTextureList()
{
    static std::vector<BaseVideoTexture*> s_Textures;
    return s_Textures;
}

// A power of two shares no bits with the number below it: 8 & 7 is 0, while 12 & 11 is 8. Zero and
// negative sides are refused first.
bool VideoTextureSideIsPowerOfTwo(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}
} // namespace

BaseVideoTexture::BaseVideoTexture(MemoryLabel label, CreationMode mode) : Texture(label, mode)
{
    m_TexelSizeX = m_TexelSizeY = 1.0f / 16.0f;
}

BaseVideoTexture::~BaseVideoTexture()
{
    // Derived destructors have released theirs; a base without one frees it here.
    if (m_ImageBuffer != nullptr)
        FreeWithLabel(m_ImageBuffer - m_Width, GetMemoryLabel());
}

void BaseVideoTexture::CleanupOnMainThread()
{
    // Without a device, or with an id of 0, there is no device texture to delete.
    if (GfxDevice* device = GetGfxDevice(); device != nullptr && m_TexID != 0)
        device->DeleteTexture(m_TexID);
    std::vector<BaseVideoTexture*>& list = VideoTextureList();
    // Leaves the list before the base cleanup, so no later walk can reach this texture. Does
    // nothing if it was never listed.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    Texture::CleanupOnMainThread();
}

void BaseVideoTexture::Awake(int32_t mode)
{
    Texture::Awake(mode);
    std::vector<BaseVideoTexture*>& list = VideoTextureList();
    // Awake may run more than once on a texture; the search keeps it to one entry, so a walk does
    // not visit it twice.
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
}

bool BaseVideoTexture::ExtractImage(ImageReference& destination, int blitMode) const
{
    uint32_t* buffer = GetImageBuffer();
    // With no pixels the destination is left untouched and the caller gets false.
    if (buffer == nullptr)
        return false;
    const ImageReference source(m_Width, m_Height, m_Width * 4, GetBufferTextureFormat(), reinterpret_cast<uint8_t*>(buffer));
    ImageReference::BlitImage(destination, source, blitMode);
    return true;
}

void BaseVideoTexture::InitVideoMemory(int32_t width, int32_t height)
{
    // The spare row sits before the image: the old buffer goes while its width is known.
    ReleaseVideoMemory();
    // Only a warning: the setup goes on with the requested size.
    if ((!VideoTextureSideIsPowerOfTwo(width) || !VideoTextureSideIsPowerOfTwo(height)) && GetGraphicsCaps().npotSupport == 0)
        LogMessage("Warning! Video texture requires non-power-of-two-textures support in hardware.", 0, "", 0, 0x200, GetInstanceID());
    m_Width = width;
    m_Height = height;
    // A zero side gets a texel size of 1 instead of a division by zero.
    m_TexelSizeX = width != 0 ? 1.0f / float(width) : 1.0f;
    m_TexelSizeY = height != 0 ? 1.0f / float(height) : 1.0f;
    if (m_UseImageBuffer)
    {
        if (height == std::numeric_limits<int32_t>::max())
        {
            LogMessage("integer overflow in addition", 0, "", 0, 0x1, GetInstanceID());
            return;
        }
        // One row more than the image, computed in 64 bits so the product can be checked before
        // use: 640 x 480 needs 640 * 481 = 307840 pixels, or 1231360 bytes.
        const int64_t pixels = int64_t(width) * (int64_t(height) + 1);
        // A refused size returns with the new width and height stored but no buffer, since the old
        // one was released above. The sampler settings are then not applied either.
        if (width < 0 || height < 0 || pixels > std::numeric_limits<int32_t>::max())
        {
            LogMessage("integer overflow in multiplication", 0, "", 0, 0x1, GetInstanceID());
            return;
        }
        uint32_t* allocation = static_cast<uint32_t*>(NewWithLabel(size_t(pixels) * 4, GetMemoryLabel(), 16, __FILE__, __LINE__));
        // Opaque black: 255 in the alpha byte of either layout.
        const uint32_t black = GetBufferTextureFormat() == kVideoFormatARGB32 ? 0xFFu : 0xFF000000u;
        // The fill covers the spare row too. On a little-endian machine 0xFF sets the first byte
        // of a pixel, where ARGB keeps alpha, and 0xFF000000 sets the last, as RGBA needs.
        std::fill(allocation, allocation + pixels, black);
        // Points past the spare row to the first image pixel. Freeing subtracts m_Width again, so
        // the width must not change while this buffer exists.
        m_ImageBuffer = allocation + width;
        // Must follow the assignment above, because it returns early while m_ImageBuffer is null.
        CreateDeviceTexture();
        m_UpdatedThisFrame = true;
    }
    ApplyVideoSamplerSettings();
}

void BaseVideoTexture::ReleaseVideoMemory()
{
    if (m_ImageBuffer == nullptr)
        return;
    FreeWithLabel(m_ImageBuffer - m_Width, GetMemoryLabel());
    // Cleared so that a second release, or the destructor, does not free the block again.
    m_ImageBuffer = nullptr;
}

void BaseVideoTexture::CreateDeviceTexture()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || m_ImageBuffer == nullptr || m_TexID == 0)
        return;
    // The byte count covers width times height only, leaving out the spare row.
    device->UploadTexture2D(m_TexID, 2, reinterpret_cast<const uint8_t*>(m_ImageBuffer), size_t(m_Width) * size_t(m_Height) * 4,
        m_Width, m_Height, GetBufferTextureFormat(), 1, 0, GetActiveTextureColorSpace());
    TextureIdMap::Insert(m_TexID, this);
}

void BaseVideoTexture::ApplyVideoSamplerSettings() const
{
    if (GetGfxDevice() == nullptr || m_TexID == 0)
        return;
    // Video frames are filtered bilinearly, clamped and never mip-mapped.
    GLTextureSettings settings;
    settings.m_FilterMode = 1;
    settings.m_Aniso = 1;
    settings.m_MipBias = 0.0f;
    settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = 1;
    // One odd side is enough: 1024 x 768 counts as non-power-of-two because of 768.
    const bool nonPowerOfTwo = !VideoTextureSideIsPowerOfTwo(m_Width) || !VideoTextureSideIsPowerOfTwo(m_Height);
    settings.Apply(m_TexID, 2, false, GetActiveTextureColorSpace(), 2, nonPowerOfTwo);
}

bool BaseVideoTexture::UploadTextureData()
{
    // A texture that keeps no image buffer has nothing to send and counts as uploaded from the
    // start.
    bool uploaded = !m_UseImageBuffer;
    if (uint32_t* buffer = GetImageBuffer())
    {
        if (GfxDevice* device = GetGfxDevice(); device != nullptr && m_TexID != 0)
            device->UploadTextureSubData2D(m_TexID, reinterpret_cast<const uint8_t*>(buffer), size_t(m_Width) * size_t(m_Height) * 4, 0, 0, 0,
                m_Width, m_Height, GetBufferTextureFormat(), GetActiveTextureColorSpace());
        // Having pixels is what counts: this is true even when no device or texture id was there
        // to take them.
        uploaded = true;
    }
    m_UpdatedThisFrame = uploaded;
    return uploaded;
}

// A texture's own operation may add or remove textures: the walks go by index over
// the live list, so none reaches a texture that has left it.
void BaseVideoTexture::UpdateAllVideoTextures()
{
    std::vector<BaseVideoTexture*>& list = VideoTextureList();
    // All flags are cleared before any texture updates, so a flag set during the walk below
    // belongs to this pass.
    for (BaseVideoTexture* texture : list)
        texture->m_UpdatedThisFrame = false;
    // The size is read on every turn, so textures added during the walk are reached as well.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->IsPlaying())
            list[i]->Update();
}

void BaseVideoTexture::PauseAllVideoTextures()
{
    std::vector<BaseVideoTexture*>& list = VideoTextureList();
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->Pause();
}

void BaseVideoTexture::StopAllVideoTextures()
{
    std::vector<BaseVideoTexture*>& list = VideoTextureList();
    for (size_t i = 0; i < list.size(); ++i)
    {
        // The pointer is kept because Stop may change the list; all three calls must reach the
        // same texture. It is stopped first, then its device data is dropped and uploaded anew.
        BaseVideoTexture* texture = list[i];
        texture->Stop();
        texture->UnloadFromGfxDevice(false);
        texture->UploadToGfxDevice();
    }
}

size_t BaseVideoTexture::GetVideoTextureCount()
{
    return VideoTextureList().size();
}
