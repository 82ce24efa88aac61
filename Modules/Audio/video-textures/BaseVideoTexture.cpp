#include "Modules/Audio/video-textures/BaseVideoTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/TextureSettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/dynamic_array.h"

#include <immintrin.h>

#include <algorithm>
#include <limits>

TypeRecord BaseVideoTexture::s_TypeRecord;

namespace
{
// The live video textures: an array with its storage under "Texture", in a holder under
// "Video", made at start-up (or by the first texture that wakes before it) and freed at
// clean-up.
typedef dynamic_array<BaseVideoTexture*> VideoTextureArray;
VideoTextureArray* s_VideoTextures = nullptr;

void CreateVideoTextureList(void*)
{
    if (s_VideoTextures == nullptr)
        s_VideoTextures = QUARN_NEW(VideoTextureArray, kMemVideo)(kMemTexture);
}

void DestroyVideoTextureList(void*)
{
    if (s_VideoTextures == nullptr)
        return;
    QuarnDelete(s_VideoTextures, kMemVideo);
    s_VideoTextures = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_VideoTextureListLifetime(CreateVideoTextureList, DestroyVideoTextureList, 0);

VideoTextureArray& VideoTextureList()
{
    CreateVideoTextureList(nullptr);
    return *s_VideoTextures;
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
// 516 = 512 + 4), so that every step fits 16 bits and eight pixels convert at a time
// in 16-bit lanes; then R = Y' + red, G = Y' - green, B = Y' + blue, clamped to 0..255. The results are exactly the tables' (a test compares every Y, Cb, Cr).
inline int16_t ClampToByte(int16_t value)
{
    return value < 0 ? int16_t(0) : value > 255 ? int16_t(255) : value;
}

// Four groups Y0 Cb Y1 Cr (16 bytes) into eight pixels A=255 R G B (32 bytes): the
// same 16-bit steps as the scalar form below, eight lanes at a time, the clamp being
// the unsigned saturation of the pack.
inline void ConvertPackedGroupsSSE2(const uint8_t* in, uint8_t* out)
{
    const __m128i groups = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i y = _mm_sub_epi16(_mm_and_si128(groups, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(16));
    const __m128i chroma = _mm_sub_epi16(_mm_srli_epi16(groups, 8), _mm_set1_epi16(128));
    // Each pixel's group's Cb and Cr: lanes Cb Cr of groups 0..3 spread to pixel lanes.
    const __m128i cb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i cr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i half = _mm_set1_epi16(128);
    const __m128i luma = _mm_add_epi16(y, _mm_srai_epi16(_mm_mullo_epi16(y, _mm_set1_epi16(42)), 8));
    const __m128i red = _mm_add_epi16(cr, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(cr, _mm_set1_epi16(153)), half), 8));
    const __m128i green = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(cr, _mm_set1_epi16(208)), half), 8),
        _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(cb, _mm_set1_epi16(100)), half), 8));
    const __m128i blue = _mm_add_epi16(_mm_add_epi16(cb, cb), _mm_srai_epi16(_mm_add_epi16(_mm_slli_epi16(cb, 2), half), 8));
    const __m128i r = _mm_packus_epi16(_mm_add_epi16(luma, red), _mm_setzero_si128());
    const __m128i g = _mm_packus_epi16(_mm_sub_epi16(luma, green), _mm_setzero_si128());
    const __m128i b = _mm_packus_epi16(_mm_add_epi16(luma, blue), _mm_setzero_si128());
    const __m128i ar = _mm_unpacklo_epi8(_mm_set1_epi8(char(0xFF)), r);
    const __m128i gb = _mm_unpacklo_epi8(g, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(ar, gb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(ar, gb));
}

// Eight groups (32 bytes) into sixteen pixels with AVX2. The colour terms are worked
// once per group, in the lanes where its Cb and Cr lie (blue beside red, the two green
// terms summed into the Cb lane), then spread to the group's two pixels; the results
// are those of the steps below. Each 128-bit half works alone until the stores join
// pixels 0-7 and 8-15.
__attribute__((target("avx2"))) void ConvertPackedRowAVX2(const uint8_t* in, uint8_t* out, int32_t blocks)
{
    const __m256i lowByte = _mm256_set1_epi16(0x00FF), sixteen = _mm256_set1_epi16(16), half = _mm256_set1_epi16(128);
    const __m256i k42 = _mm256_set1_epi16(42);
    // Per group lane pair (Cb, Cr): the Cb lanes' mask, 4 x Cb beside 153 x Cr, 100 x Cb beside 208 x Cr.
    const __m256i cbLanes = _mm256_set1_epi32(0x0000FFFF);
    const __m256i blueRed = _mm256_set1_epi32((153 << 16) | 4);
    const __m256i greens = _mm256_set1_epi32((208 << 16) | 100);
    const __m256i spreadCb = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
    const __m256i spreadCr =
        _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
    const __m256i opaque = _mm256_set1_epi16(255);
    for (int32_t block = 0; block < blocks; ++block, in += 32, out += 64)
    {
        const __m256i groups = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i y = _mm256_sub_epi16(_mm256_and_si256(groups, lowByte), sixteen);
        const __m256i luma = _mm256_add_epi16(y, _mm256_srai_epi16(_mm256_mullo_epi16(y, k42), 8));
        const __m256i chroma = _mm256_sub_epi16(_mm256_srli_epi16(groups, 8), half);
        // (2 x Cb, Cr) plus ((4 x Cb + 128) >> 8, (153 x Cr + 128) >> 8): blue and red.
        const __m256i whole = _mm256_add_epi16(chroma, _mm256_and_si256(chroma, cbLanes));
        const __m256i bluesReds = _mm256_add_epi16(whole, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(chroma, blueRed), half), 8));
        const __m256i greenTerms = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(chroma, greens), half), 8);
        const __m256i green = _mm256_add_epi16(greenTerms, _mm256_srli_epi32(greenTerms, 16));
        const __m256i r = _mm256_add_epi16(luma, _mm256_shuffle_epi8(bluesReds, spreadCr));
        const __m256i g = _mm256_sub_epi16(luma, _mm256_shuffle_epi8(green, spreadCb));
        const __m256i b = _mm256_add_epi16(luma, _mm256_shuffle_epi8(bluesReds, spreadCb));
        // Per half: R0..7 G0..7 and 255 x 8 B0..7, interleaved to A R G B.
        const __m256i redsGreens = _mm256_packus_epi16(r, g);
        const __m256i alphasBlues = _mm256_packus_epi16(opaque, b);
        const __m256i ar = _mm256_unpacklo_epi8(alphasBlues, redsGreens);
        const __m256i gb = _mm256_unpackhi_epi8(redsGreens, alphasBlues);
        const __m256i low = _mm256_unpacklo_epi16(ar, gb);
        const __m256i high = _mm256_unpackhi_epi16(ar, gb);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(low, high, 0x31));
    }
}

bool HasAVX2()
{
    static const bool s_HasAVX2 = __builtin_cpu_supports("avx2");
    return s_HasAVX2;
}

// Pairs of pixels from groups Y0 Cb Y1 Cr into bytes A=255 R G B each.
void ConvertPackedRow(const uint8_t* __restrict in, uint8_t* __restrict out, int32_t pairs)
{
    int32_t pair = 0;
    if (HasAVX2())
    {
        ConvertPackedRowAVX2(in, out, pairs / 8);
        pair = pairs / 8 * 8;
    }
    for (; pair + 4 <= pairs; pair += 4)
        ConvertPackedGroupsSSE2(in + 4 * pair, out + 8 * pair);
    for (; pair < pairs; ++pair)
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
    VideoTextureArray& list = VideoTextureList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    Texture::CleanupOnMainThread();
}

void BaseVideoTexture::Awake(int32_t mode)
{
    Texture::Awake(mode);
    VideoTextureArray& list = VideoTextureList();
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
        // The buffer's bytes must fit 31 bits, four a pixel with one spare row, not only
        // its pixels: the image's views measure its rows in signed 32-bit bytes. A
        // negative side is refused even when the product is positive: the image
        // would start before its allocation.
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
    GfxDevice* device = GetCurrentOrMainGfxDevice();
    if (GetGfxDevice() == nullptr || device == nullptr || m_TexID == 0)
        return;
    // Video frames are filtered bilinearly, clamped and never mip-mapped.
    GLTextureSettings settings;
    settings.m_FilterMode = 1;
    settings.m_Aniso = 1;
    settings.m_MipBias = 0.0f;
    settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = 1;
    const bool nonPowerOfTwo = !VideoTextureSideIsPowerOfTwo(m_Width) || !VideoTextureSideIsPowerOfTwo(m_Height);
    GfxTextureParams params;
    settings.BuildParams(params, 2, false, GetActiveTextureColorSpace(), 2, nonPowerOfTwo);
    // The quality settings' anisotropy limits (a forced minimum among them) are for the
    // scene's textures: a frame is always sampled at level 1.
    params.anisoLevel = 1;
    device->SetTextureParams(m_TexID, 2, &params);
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
    VideoTextureArray& list = VideoTextureList();
    for (BaseVideoTexture* texture : list)
        texture->m_UpdatedThisFrame = false;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->IsPlaying())
            list[i]->Update();
}

void BaseVideoTexture::PauseAllVideoTextures()
{
    VideoTextureArray& list = VideoTextureList();
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->Pause();
}

void BaseVideoTexture::StopAllVideoTextures()
{
    VideoTextureArray& list = VideoTextureList();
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
