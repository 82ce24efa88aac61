#include "Modules/Audio/video-textures/BaseVideoTexture.h"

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

bool VideoTextureSideIsPowerOfTwo(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// YCbCr to RGB, BT.601 limited range in integer form. The described lookup tables
// (Y: (298 x (i - 16)) >> 8, Cr to red: (409 x (i - 128) + 128) >> 8, Cr to green:
// (208 x (i - 128) + 128) >> 8, Cb to green: (100 x (i - 128) + 128) >> 8, Cb to blue:
// (516 x (i - 128) + 128) >> 8, arithmetic shifts) are computed directly, each with its
// multiple of 256 taken out of the product (298 = 256 + 42, 409 = 256 + 153,
// 516 = 512 + 4), so that every step fits 16 bits and the compiler converts eight
// pixels at a time; then R = Y' + red, G = Y' - green, B = Y' + blue, clamped to
// 0..255. The results are exactly the tables' (a test compares every Y, Cb, Cr).
inline int16_t ClampToByte(int16_t value)
{
    return value < 0 ? int16_t(0) : value > 255 ? int16_t(255) : value;
}

// Pairs of pixels from groups Y0 Cb Y1 Cr into bytes A=255 R G B each.
void ConvertPackedRow(const uint8_t* __restrict in, uint8_t* __restrict out, int32_t pairs)
{
    for (int32_t pair = 0; pair < pairs; ++pair)
    {
        const int16_t y0 = int16_t(in[4 * pair] - 16);
        const int16_t cb = int16_t(in[4 * pair + 1] - 128);
        const int16_t y1 = int16_t(in[4 * pair + 2] - 16);
        const int16_t cr = int16_t(in[4 * pair + 3] - 128);
        const int16_t luma0 = int16_t(y0 + int16_t(int16_t(42 * y0) >> 8));
        const int16_t luma1 = int16_t(y1 + int16_t(int16_t(42 * y1) >> 8));
        const int16_t red = int16_t(cr + int16_t(int16_t(153 * cr + 128) >> 8));
        const int16_t green = int16_t(int16_t(int16_t(208 * cr + 128) >> 8) + int16_t(int16_t(100 * cb + 128) >> 8));
        const int16_t blue = int16_t(2 * cb + int16_t(int16_t(4 * cb + 128) >> 8));
        uint8_t* pixels = out + 8 * pair;
        pixels[0] = 255;
        pixels[1] = uint8_t(ClampToByte(int16_t(luma0 + red)));
        pixels[2] = uint8_t(ClampToByte(int16_t(luma0 - green)));
        pixels[3] = uint8_t(ClampToByte(int16_t(luma0 + blue)));
        pixels[4] = 255;
        pixels[5] = uint8_t(ClampToByte(int16_t(luma1 + red)));
        pixels[6] = uint8_t(ClampToByte(int16_t(luma1 - green)));
        pixels[7] = uint8_t(ClampToByte(int16_t(luma1 + blue)));
    }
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
    if (GfxDevice* device = GetGfxDevice(); device != nullptr && m_TexID != 0)
        device->DeleteTexture(m_TexID);
    std::vector<BaseVideoTexture*>& list = VideoTextureList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    Texture::CleanupOnMainThread();
}

void BaseVideoTexture::Awake(int32_t mode)
{
    Texture::Awake(mode);
    std::vector<BaseVideoTexture*>& list = VideoTextureList();
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
}

bool BaseVideoTexture::ExtractImage(ImageReference& destination, int blitMode) const
{
    uint32_t* buffer = GetImageBuffer();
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
    if ((!VideoTextureSideIsPowerOfTwo(width) || !VideoTextureSideIsPowerOfTwo(height)) && GetGraphicsCaps().npotSupport == 0)
        LogMessage("Warning! Video texture requires non-power-of-two-textures support in hardware.", 0, "", 0, 0x200, GetInstanceID());
    m_Width = width;
    m_Height = height;
    m_TexelSizeX = width != 0 ? 1.0f / float(width) : 1.0f;
    m_TexelSizeY = height != 0 ? 1.0f / float(height) : 1.0f;
    if (m_UseImageBuffer)
    {
        if (height == std::numeric_limits<int32_t>::max())
        {
            LogMessage("integer overflow in addition", 0, "", 0, 0x1, GetInstanceID());
            return;
        }
        // The buffer's bytes must fit: four a pixel, one spare row.
        const int64_t pixels = int64_t(width) * (int64_t(height) + 1);
        if (width < 0 || height < 0 || pixels * 4 > std::numeric_limits<int32_t>::max())
        {
            LogMessage("integer overflow in multiplication", 0, "", 0, 0x1, GetInstanceID());
            return;
        }
        uint32_t* allocation = static_cast<uint32_t*>(NewWithLabel(size_t(pixels) * 4, GetMemoryLabel(), 16, __FILE__, __LINE__));
        // Opaque black: 255 in the alpha byte of either layout.
        const uint32_t black = GetBufferTextureFormat() == kVideoFormatARGB32 ? 0xFFu : 0xFF000000u;
        std::fill(allocation, allocation + pixels, black);
        m_ImageBuffer = allocation + width;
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
    m_ImageBuffer = nullptr;
}

void BaseVideoTexture::CreateDeviceTexture()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || m_ImageBuffer == nullptr || m_TexID == 0)
        return;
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
    const bool nonPowerOfTwo = !VideoTextureSideIsPowerOfTwo(m_Width) || !VideoTextureSideIsPowerOfTwo(m_Height);
    settings.Apply(m_TexID, 2, false, GetActiveTextureColorSpace(), 2, nonPowerOfTwo);
}

bool BaseVideoTexture::UploadTextureData()
{
    bool uploaded = !m_UseImageBuffer;
    if (uint32_t* buffer = GetImageBuffer())
    {
        if (GfxDevice* device = GetGfxDevice(); device != nullptr && m_TexID != 0)
            device->UploadTextureSubData2D(m_TexID, reinterpret_cast<const uint8_t*>(buffer), size_t(m_Width) * size_t(m_Height) * 4, 0, 0, 0,
                m_Width, m_Height, GetBufferTextureFormat(), GetActiveTextureColorSpace());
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
    for (BaseVideoTexture* texture : list)
        texture->m_UpdatedThisFrame = false;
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

void BaseVideoTexture::ConvertPackedYCbCr422(const uint8_t* source, int32_t stride)
{
    uint32_t* image = GetImageBuffer();
    if (image == nullptr || source == nullptr)
        return;
    const int32_t width = GetDataWidth();
    const int32_t height = GetDataHeight();
    for (int32_t row = 0; row < height; ++row)
    {
        const uint8_t* in = source + size_t(row) * size_t(stride) * 2;
        uint8_t* out = reinterpret_cast<uint8_t*>(image + size_t(height - 1 - row) * size_t(width));
        ConvertPackedRow(in, out, width / 2);
    }
}

namespace
{
// The lookup tables of the planar converter (BT.601 limited range in integers, floor
// shifts): luma, Cr to red, Cr to green, Cb to green, Cb to blue.
struct YCbCrTables
{
    int16_t y[256], crRed[256], crGreen[256], cbGreen[256], cbBlue[256];
    YCbCrTables()
    {
        for (int32_t i = 0; i < 256; ++i)
        {
            y[i] = int16_t((298 * (i - 16)) >> 8);
            crRed[i] = int16_t((409 * (i - 128) + 128) >> 8);
            crGreen[i] = int16_t((208 * (i - 128) + 128) >> 8);
            cbGreen[i] = int16_t((100 * (i - 128) + 128) >> 8);
            cbBlue[i] = int16_t((516 * (i - 128) + 128) >> 8);
        }
    }
};

const YCbCrTables& Tables()
{
    static const YCbCrTables s_Tables;
    return s_Tables;
}

inline uint8_t ClampTable(int32_t value)
{
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// One pixel's red, green and blue at out[0..2].
inline void WriteRGB(const YCbCrTables& tables, uint8_t luma, int32_t red, int32_t green, int32_t blue, uint8_t* out)
{
    const int32_t y = tables.y[luma];
    out[0] = ClampTable(y + red);
    out[1] = ClampTable(y - green);
    out[2] = ClampTable(y + blue);
}
} // namespace

void BaseVideoTexture::ConvertPlanarYCbCr420(const VideoYCbCr420Frame& frame)
{
    uint32_t* image = GetImageBuffer();
    if (image == nullptr || frame.y == nullptr || frame.cb == nullptr || frame.cr == nullptr)
        return;
    const YCbCrTables& tables = Tables();
    const int32_t imageWidth = GetDataWidth();
    // Never past a row of the image, nor above its last row.
    const int32_t width = std::min(frame.width, imageWidth);
    const int32_t height = std::min(frame.height, GetDataHeight());
    // Red, green and blue at bytes 1, 2, 3 of an ARGB32 pixel, 0, 1, 2 of RGBA32.
    const int32_t colourByte = GetBufferTextureFormat() == kVideoFormatARGB32 ? 1 : 0;
    uint8_t* const base = reinterpret_cast<uint8_t*>(image);
    const size_t pitch = size_t(imageWidth) * 4;
    const int32_t step = std::max(frame.chromaStep, 1);
    for (int32_t i = 0; i < height; i += 2)
    {
        const uint8_t* luma0 = frame.y + int64_t(frame.yOffset + i) * frame.lumaStride + frame.xOffset;
        // An odd last row pairs with itself: the source is never read past the picture.
        const uint8_t* luma1 = i + 1 < height ? luma0 + frame.lumaStride : luma0;
        const int64_t chromaOffset = int64_t(frame.yOffset / 2) * frame.chromaStride + frame.xOffset / 2 + (int64_t(i) * frame.chromaStride) / 2;
        const uint8_t* cb = frame.cb + chromaOffset;
        const uint8_t* cr = frame.cr + chromaOffset;
        // Rows height-1-i and the one below it; the last of an odd height is the spare
        // row before the image.
        uint8_t* out0 = base + size_t(height - 1 - i) * pitch + colourByte;
        uint8_t* out1 = out0 - pitch;
        for (int32_t x = 0; x < width; x += 2, cb += step, cr += step)
        {
            const int32_t red = tables.crRed[*cr];
            const int32_t green = tables.crGreen[*cr] + tables.cbGreen[*cb];
            const int32_t blue = tables.cbBlue[*cb];
            WriteRGB(tables, luma0[x], red, green, blue, out0 + 4 * x);
            WriteRGB(tables, luma1[x], red, green, blue, out1 + 4 * x);
            if (x + 1 < width)
            {
                WriteRGB(tables, luma0[x + 1], red, green, blue, out0 + 4 * x + 4);
                WriteRGB(tables, luma1[x + 1], red, green, blue, out1 + 4 * x + 4);
            }
        }
    }
}

void BaseVideoTexture::ConvertPlanarYCbCr(const VideoYCbCr420Frame& frame, int32_t chromaShiftX, int32_t chromaShiftY)
{
    if (chromaShiftX == 1 && chromaShiftY == 1)
    {
        ConvertPlanarYCbCr420(frame);
        return;
    }
    uint32_t* image = GetImageBuffer();
    if (image == nullptr || frame.y == nullptr || frame.cb == nullptr || frame.cr == nullptr)
        return;
    const YCbCrTables& tables = Tables();
    const int32_t imageWidth = GetDataWidth();
    const int32_t width = std::min(frame.width, imageWidth);
    const int32_t height = std::min(frame.height, GetDataHeight());
    const int32_t colourByte = GetBufferTextureFormat() == kVideoFormatARGB32 ? 1 : 0;
    uint8_t* const base = reinterpret_cast<uint8_t*>(image);
    const size_t pitch = size_t(imageWidth) * 4;
    const int64_t step = std::max(frame.chromaStep, 1);
    for (int32_t i = 0; i < height; ++i)
    {
        const uint8_t* luma = frame.y + int64_t(frame.yOffset + i) * frame.lumaStride + frame.xOffset;
        const int64_t chromaRow = int64_t((frame.yOffset + i) >> chromaShiftY) * frame.chromaStride;
        uint8_t* out = base + size_t(height - 1 - i) * pitch + colourByte;
        for (int32_t x = 0; x < width; ++x)
        {
            const int64_t at = chromaRow + int64_t((frame.xOffset + x) >> chromaShiftX) * step;
            const uint8_t cb = frame.cb[at];
            const uint8_t cr = frame.cr[at];
            WriteRGB(tables, luma[x], tables.crRed[cr], tables.crGreen[cr] + tables.cbGreen[cb], tables.cbBlue[cb], out + 4 * x);
        }
    }
}
